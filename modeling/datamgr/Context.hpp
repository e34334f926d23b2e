// The data-manager context: the link from values and data types to the client's environment.
#ifndef DATA_MANAGER_CONTEXT_HPP
#define DATA_MANAGER_CONTEXT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "datamgr/DataMgrExport.hpp"
#include "datamgr/RuntimeEnvironment.hpp"

namespace data_manager {

class DATAMGR_EXPORT Context : public pmu::AllocatorBase {
public:
    using Factory = Context* (*)(RuntimeEnvironment const& env);

    // Stores the factory if none is set yet (the first registration wins); false for null or
    // when one is set. The library registers its own when it loads.
    static bool registerContextFactory(Factory factory);
    // A new context that keeps env (which must outlive it) and forwards to it. The caller
    // owns the context. Null, after an assertion, when no factory is registered.
    static Context* create(RuntimeEnvironment const& env);

    virtual ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    virtual RuntimeEnvironment const& getRuntimeEnvironment() const = 0;
    // The environment's unit registry and unit of time.
    virtual unit_manager::Context const& getUnitContext() const = 0;
    virtual unit_manager::UnitExpression const& getTimeUnit() const = 0;
    virtual void print(pmu::string const& text) const = 0;

    // Forwards to the environment's error. Never returns: should the environment return, the
    // same failure is thrown as a pmu::MessageException.
    [[noreturn]] void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                            pmu::string const& a3, pmu::string const& a4) const;

protected:
    Context() = default;
};

}  // namespace data_manager

#endif
