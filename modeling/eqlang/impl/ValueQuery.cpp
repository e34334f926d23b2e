/*
 * Queries that pull one scalar out of the values collected along an evaluation path. The caller
 * passes an array of vectors, one for each path value kind, and getScalarValue picks or computes
 * the result from it. A function query reads an entry directly, a constant query ignores the
 * array, and the derivative and mass matrix queries first run another query and then differentiate
 * its result.
 */
#include "eqlang/ValueQuery.hpp"

#include "Errors.hpp"
#include "References.hpp"
#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "eqlang/Context.hpp"

namespace equation_language {

ValueQuery::~ValueQuery() = default;

void ValueQuery::destroy(ValueQuery* query) { delete query; }

pmu::DataTypeId::Type ValueQuery::getDataTypeFromPathValueId(PathValueId::Type kind) {
    return path_value_id_to_type_id(kind);
}

// Any value will do, since only its group is wanted. When all the vectors are empty it asserts and
// returns null, so callers have to check the result.
EquationGroup* ValueQuery::getEquationGroup(pmu::vector<ScalarValue> const* values) {
    for (int kind = 0; kind < PathValueId::NUM_IDS; ++kind) {
        if (!values[kind].empty()) return &values[kind].front().getEquationGroup();
    }
    pmu_assertion("cannot extract EquationGroup from PathValueVector", "elk_eq/elk_valuequery", 83);
    return nullptr;
}

// ---- ConstantQuery

ConstantQuery::ConstantQuery(EquationGroup& group, unsigned char const& value)
    : fConstant(create_constant(group, value)) {}
ConstantQuery::ConstantQuery(EquationGroup& group, char const& value)
    : fConstant(create_constant(group, value)) {}
ConstantQuery::ConstantQuery(EquationGroup& group, unsigned int const& value)
    : fConstant(create_constant(group, value)) {}
ConstantQuery::ConstantQuery(EquationGroup& group, int const& value)
    : fConstant(create_constant(group, value)) {}
ConstantQuery::ConstantQuery(EquationGroup& group, double const& value)
    : fConstant(create_constant(group, value)) {}

// Gives back the reference obtained from create_constant; values handed out earlier hold their own
// and stay usable.
ConstantQuery::~ConstantQuery() { fConstant->releaseReference(); }

// The extra reference is taken over by the returned value, so all results share one node.
ScalarValue ConstantQuery::getScalarValue(pmu::vector<ScalarValue> const*) const {
    return ScalarValue(fConstant->getReference());
}

// ---- DerivativeQuery

DerivativeQuery::DerivativeQuery(ValueQuery const& query, unsigned long element,
                                 unsigned long order)
    : fQuery(query), fElement(element), fOrder(order) {}

ScalarValue DerivativeQuery::getScalarValue(pmu::vector<ScalarValue> const* values) const {
    return fQuery.getScalarValue(values).derivative(fElement, fOrder);
}

// ---- FunctionQuery

FunctionQuery::FunctionQuery(PathValueId::Type kind, unsigned long index)
    : fKind(kind), fIndex(index) {}

ScalarValue FunctionQuery::getScalarValue(pmu::vector<ScalarValue> const* values) const {
    // Checked before fKind is used as an index; the throw stops the read even when the assertion
    // returns.
    if (fKind < 0 || fKind >= PathValueId::NUM_IDS) {
        pmu_assertion("invalid path value kind", __FILE__, __LINE__);
        throw pmu::MessageException("equation_language:equation:InvalidPathValueKind",
                                    pmu::string(), pmu::string(), pmu::string(), pmu::string());
    }
    pmu::vector<ScalarValue> const& list = values[fKind];
    if (fIndex < list.size()) return list[fIndex];
    EquationGroup* group = getEquationGroup(values);
    if (group == nullptr) {
        // No value means no group, hence no context to report through.
        throw pmu::MessageException("equation_language:equation:NoPathValues", pmu::string(),
                                    pmu::string(), pmu::string(), pmu::string());
    }
    // An index past the end reads as zero of the kind's own type, so a missing mode is an INTEGER
    // zero.
    return group->makeZero(getDataTypeFromPathValueId(fKind));
}

// ---- MassMatrixQuery

MassMatrixQuery::MassMatrixQuery(ValueQuery const& query, unsigned long index)
    : fQuery(query), fIndex(index) {}

// Differentiates the residual by the first time derivative of input element fIndex and negates the
// result. For a residual 3 - 2*xdot the coefficient is -2 and the entry returned is 2.
ScalarValue MassMatrixQuery::getScalarValue(pmu::vector<ScalarValue> const* values) const {
    ScalarValue const residual = fQuery.getScalarValue(values);
    ScalarValue const coefficient = residual.derivative(fIndex, 1);
    // The coefficient may vary, but not with the same rate: xdot*xdot has the coefficient 2*xdot,
    // whose derivative 2 is not zero, and raises the error. A constant coefficient needs no second
    // derivative.
    if (!coefficient.isConstant() && !coefficient.derivative(fIndex, 1).isZero()) {
        raise_error(coefficient.getContext(),
                    "equation_language:equation:NonlinearTimeDerivativeTerm");
    }
    return coefficient.applyOperator(ScalarOpId::UMINUS);
}

}  // namespace equation_language
