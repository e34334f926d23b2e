// The kernel's one context implementation: it forwards to the client's runtime environment.
#ifndef NETWORK_ENGINE_CONTEXTIMPL_HPP
#define NETWORK_ENGINE_CONTEXTIMPL_HPP

#include "netkernel/foundation/Context.hpp"

namespace network_engine {

class ContextImpl : public Context {
public:
    // The environment is not owned and must outlive the context.
    explicit ContextImpl(RuntimeEnvironment const& env) : fEnv(env) {}
    ~ContextImpl() override;

    data_manager::Context const& getDataManagerContext() const override;
    // Both through the data-manager context, so that the kernel, the data manager and the
    // units share one registry and one time unit.
    unit_manager::Context const& getUnitContext() const override;
    unit_manager::UnitExpression const& getTimeUnit() const override;
    pmu::string const& getReferenceNodeName() const override;
    bool isValidName(pmu::string const& name) const override;
    // Should the environment return, the failure is thrown as a pmu::MessageException.
    [[noreturn]] void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                            pmu::string const& a3, pmu::string const& a4) const override;
    void run(Functor& functor) const override;
    void print(pmu::string const& text) const override;
    Network* createNetwork(pmu::string const& name) const override;

private:
    RuntimeEnvironment const& fEnv;
};

}  // namespace network_engine

#endif
