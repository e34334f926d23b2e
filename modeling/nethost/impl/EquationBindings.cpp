// The equation-language bindings of host-language equations.
#include "nethost/EquationBindings.hpp"

#include "datamgr/DataTypeRec.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "ir/Scope.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/system/Scope.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/MatrixObc.hpp"

namespace network_engine {

// ---- runtime environment

EqlRuntimeEnvironment::~EqlRuntimeEnvironment() = default;

void EqlRuntimeEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                  pmu::string const& a3, pmu::string const& a4) const {
    fContext->error(id, a1, a2, a3, a4);
}

void EqlRuntimeEnvironment::print(pmu::string const& text) const { fContext->print(text); }

unit_manager::Context const& EqlRuntimeEnvironment::getUnitContext() const {
    return fContext->getUnitContext();
}

unit_manager::UnitExpression const& EqlRuntimeEnvironment::getTimeUnit() const {
    return fContext->getTimeUnit();
}

// ---- equation function

EvaluationArgumentBuilder::~EvaluationArgumentBuilder() = default;

// The function array is duplicated, so the caller keeps its own array and may free it. The
// argument builder is held by address only, so it must outlive this object. A null function stays
// null.
NeEquationFunction::NeEquationFunction(EvaluationArgumentBuilder const& arguments,
                                       cxArray const* function)
    : fArguments(&arguments), fFunction(function ? cxDuplicateArray(function) : nullptr) {}

NeEquationFunction::~NeEquationFunction() { cxDestroyArray(fFunction); }

// Builds the input and parameter structures, calls the function through feval with both of them,
// and converts the single result to a matrix.
equation_language::Matrix NeEquationFunction::evaluate(
    pmu::vector<equation_language::Matrix> const& inputs) const {
    pmc::CxCleaner cleaner;
    // Both pointers start as null so that the catch block works on defined values even if the
    // builder throws before it sets either one.
    cxArray* inputStructure = nullptr;
    cxArray* parameterStructure = nullptr;
    try {
        fArguments->buildEvaluationArguments(inputs, inputStructure, parameterStructure);
    } catch (...) {
        // The cleaner does not hold the structures yet, so whatever the builder made before it
        // failed has to be released here before the exception goes on.
        cxDestroyArray(inputStructure);
        cxDestroyArray(parameterStructure);
        throw;
    }
    cleaner.addCxArray(inputStructure);
    cleaner.addCxArray(parameterStructure);
    // feval takes the function first and its arguments after it, so the order here is fixed.
    // fFunction is not given to the cleaner, because this object owns it and needs it for the next
    // evaluation.
    cxArray* in[] = {fFunction, inputStructure, parameterStructure};
    cxArray* out = nullptr;
    pmc::call_corvex(1, &out, 3, in, "feval");
    cleaner.addCxArray(out);
    // The conversion runs before the cleaner goes out of scope, so the result array still exists
    // while it is read.
    return cxarray_to_matrix(out);
}

// ---- argument infos

pmir::Expression argument_ir(pmir::Function& function, pmu::string const& irName,
                             pmu::Dimension const& dimension, unsigned long element) {
    // A scalar is returned as the item itself, with no index, and the element number is ignored.
    // Otherwise the element is one linear number: for a 2 by 3 argument, element 4 gives item(4).
    pmir::ScopeItem& item = function(irName);
    if (dimension.isScalar()) return pmir::Expression(item);
    return item(pmir::Expression(item.getContext(), static_cast<unsigned int>(element)));
}

KqParameterInfo::~KqParameterInfo() = default;

pmu::DataTypeId::Type KqParameterInfo::getDataType() const { return fType->getDataType(); }

unit_manager::UnitExpression const& KqParameterInfo::getUnit() const { return fType->getUnit(); }

pmu::Dimension const& KqParameterInfo::getDimension() const { return fType->getDimension(); }

pmir::Expression KqParameterInfo::getIr(equation_language::IrInfo const& info,
                                        unsigned long element) const {
    return argument_ir(info.getFunction(), *fIrName, fType->getDimension(), element);
}

KqTimeInputInfo::~KqTimeInputInfo() = default;

// The time unit is asked from the current context on each call and is not stored here.
unit_manager::UnitExpression const& KqTimeInputInfo::getUnit() const {
    return get_kq_context()->getTimeUnit();
}

pmu::Dimension const& KqTimeInputInfo::getDimension() const {
    // Allocated once and not freed, so the returned reference stays valid until the program ends,
    // even while static objects are destroyed.
    static pmu::Dimension const* const scalar = new pmu::Dimension(1, 1);
    return *scalar;
}

pmir::Expression KqTimeInputInfo::getIr(equation_language::IrInfo const& info, unsigned long,
                                        unsigned long) const {
    return pmir::Expression(info.getFunction()(*fIrName));
}

KqVariableInputInfo::~KqVariableInputInfo() = default;

unit_manager::UnitExpression const& KqVariableInputInfo::getUnit() const {
    return fVariable->getUnit();
}

pmu::Dimension const& KqVariableInputInfo::getDimension() const {
    return fVariable->getDimension();
}

pmir::Expression KqVariableInputInfo::getIr(equation_language::IrInfo const& info,
                                            unsigned long element, unsigned long order) const {
    // For an order other than 0 the result is the constant 0.0, whatever the element is, and the
    // function's scope is not searched for the variable.
    if (order != 0) return pmir::Expression(info.getIrContext(), 0.0);
    return argument_ir(info.getFunction(), *fIrName, fVariable->getDimension(), element);
}

// ---- emitter

NeEmitterRec::~NeEmitterRec() = default;

void NeEmitterRec::emit(equation_language::IrInfo&, pmir::Expression const& value) {
    pmir::Expression const index(fOutput->getContext(), static_cast<unsigned int>(fIndex));
    *pmir::Expression (*fOutput)(index) = value;
}

}  // namespace network_engine
