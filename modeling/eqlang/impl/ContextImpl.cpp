/*
 * Implements the context on top of the host's runtime environment. Errors and unit questions go to
 * the environment, new groups come from the registered factory, and the operator dispatch is the
 * context's own. A static initialiser registers makeContext, which is how Context::create reaches
 * this class.
 */
#include "ContextImpl.hpp"

#include "OperatorDispatchImpl.hpp"
#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"

namespace equation_language {

namespace {

Context* makeContext(RuntimeEnvironment const& env) { return new ContextImpl(env); }

bool const sContextFactoryRegistered = Context::attachContextFactory(&makeContext);

}  // namespace

ContextImpl::ContextImpl(RuntimeEnvironment const& env)
    : fEnvironment(env), fDispatch(new OperatorDispatchImpl(*this)) {}

ContextImpl::~ContextImpl() { delete fDispatch; }

// Leaves only by an exception: the environment's own if it throws, otherwise the one thrown below
// with the same id and arguments.
void ContextImpl::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                        pmu::string const& a3, pmu::string const& a4) const {
    fEnvironment.error(id, a1, a2, a3, a4);
    // An environment that returns must not let the caller go on with a bad state.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

unit_manager::Context const& ContextImpl::getUnitContext() const {
    return fEnvironment.getUnitContext();
}

unit_manager::UnitExpression const& ContextImpl::getTimeUnit() const {
    return fEnvironment.getTimeUnit();
}

EquationGroup* ContextImpl::createEquationGroup(unit_manager::UnitExpression const& unit) const {
    EquationGroupFactory factory = getEquationGroupFactory();
    // When the assertion returns, the caller gets null rather than a group.
    if (factory == nullptr) {
        pmu_assertion("no equation-group factory registered", __FILE__, __LINE__);
        return nullptr;
    }
    return factory(*this, unit);
}

OperatorDispatch const& ContextImpl::getOperatorDispatch() const { return *fDispatch; }

}  // namespace equation_language
