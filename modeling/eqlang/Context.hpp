// The equation-language context: the link from groups, values and matrices to the host's
// runtime environment, and the home of the scalar operator dispatch.
#ifndef EQUATION_LANGUAGE_CONTEXT_HPP
#define EQUATION_LANGUAGE_CONTEXT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/RuntimeEnvironment.hpp"
#include "units/UnitExpression.hpp"

namespace equation_language {

class EquationGroup;
class OperatorDispatch;

class EQLANG_EXPORT Context : public pmu::AllocatorBase {
public:
    using ContextFactory = Context* (*)(RuntimeEnvironment const& env);
    using EquationGroupFactory = EquationGroup* (*)(Context const& context,
                                                    unit_manager::UnitExpression const& unit);

    // A new context over env (which must outlive it), owned by the caller; null, after an
    // assertion, when no factory is registered.
    static Context* create(RuntimeEnvironment const& env);
    // Keep the first factory registered; later ones are ignored. Always true.
    static bool attachContextFactory(ContextFactory factory);
    static bool attachEquationFactory(EquationGroupFactory factory);
    static EquationGroupFactory getEquationGroupFactory();

    virtual ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    // Reports through the runtime environment and never returns.
    [[noreturn]] virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                    pmu::string const& a3, pmu::string const& a4) const = 0;
    virtual unit_manager::Context const& getUnitContext() const = 0;
    virtual unit_manager::UnitExpression const& getTimeUnit() const = 0;
    // A new, empty group whose equations are expressed in unit; the caller owns it.
    virtual EquationGroup* createEquationGroup(unit_manager::UnitExpression const& unit) const = 0;
    virtual OperatorDispatch const& getOperatorDispatch() const = 0;

    // A new, empty group with dimensionless equations; the caller owns it.
    EquationGroup* createEquation() const;
    // The unit expression a text denotes; parse errors are the unit library's.
    unit_manager::UnitExpression parseExpression(pmu::string const& text) const;

protected:
    Context() = default;
};

}  // namespace equation_language

#endif
