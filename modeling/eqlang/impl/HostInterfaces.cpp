/*
 * Supplies the shared, non-abstract parts of the host interfaces: record deletion and finding
 * input and output variables by name in the scopes of the current IR function.
 */
#include "eqlang/HostInterfaces.hpp"

#include "eqlang/Matrix.hpp"
#include "ir/Scope.hpp"

namespace equation_language {

EquationFunction::~EquationFunction() = default;
IrInfo::~IrInfo() = default;
EmitterRec::~EmitterRec() = default;
InputInfo::~InputInfo() = default;
ParameterInfo::~ParameterInfo() = default;

// Uses delete, so the record must come from new; null is harmless.
void EmitterRec::destroy(EmitterRec* record) { delete record; }

pmir::Context const& IrInfo::getIrContext() const { return getFunction().getContext(); }

namespace {

pmir::Variable* lookupVariable(pmir::Function& function, pmir::FunctionScopeType::Type kind,
                               pmu::string const& name) {
    pmir::ScopeItem* item = function.getFunctionScope(kind).lookupGenericScopeItem(name);
    // Gives null both when the name is absent and when the item found is not a variable, so
    // callers cannot tell the two apart.
    return dynamic_cast<pmir::Variable*>(item);
}

}  // namespace

pmir::Variable* IrInfo::lookupInputVariable(pmu::string const& name) const {
    return lookupVariable(getFunction(), pmir::FunctionScopeType::INPUTS, name);
}

pmir::Variable* IrInfo::lookupOutputVariable(pmu::string const& name) const {
    return lookupVariable(getFunction(), pmir::FunctionScopeType::OUTPUTS, name);
}

}  // namespace equation_language
