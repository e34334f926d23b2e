// The library's context: forwards to the host's runtime environment and owns the scalar
// operator dispatch.
#ifndef EQUATION_LANGUAGE_IMPL_CONTEXTIMPL_HPP
#define EQUATION_LANGUAGE_IMPL_CONTEXTIMPL_HPP

#include "eqlang/Context.hpp"

namespace equation_language {

// A declaration is enough for the pointer member; the destructor is defined where the full type is
// known, as delete requires.
class OperatorDispatchImpl;

class ContextImpl : public Context {
public:
    explicit ContextImpl(RuntimeEnvironment const& env);
    ~ContextImpl() override;

    [[noreturn]] void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                            pmu::string const& a3, pmu::string const& a4) const override;
    unit_manager::Context const& getUnitContext() const override;
    unit_manager::UnitExpression const& getTimeUnit() const override;
    // The caller receives the new group as a raw pointer, or null when no factory is registered.
    EquationGroup* createEquationGroup(unit_manager::UnitExpression const& unit) const override;
    OperatorDispatch const& getOperatorDispatch() const override;

private:
    // Not owned; it must outlive the context. It is declared before fDispatch so that it is bound
    // when the dispatch is constructed from this context.
    RuntimeEnvironment const& fEnvironment;
    OperatorDispatchImpl* fDispatch;  // owned
};

}  // namespace equation_language

#endif
