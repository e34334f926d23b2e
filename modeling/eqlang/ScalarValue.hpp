// The handle on a symbolic scalar expression that client code copies and assigns.
#ifndef EQUATION_LANGUAGE_SCALARVALUE_HPP
#define EQUATION_LANGUAGE_SCALARVALUE_HPP

#include "coreutil/Types.hpp"
#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/ScalarOpId.hpp"
#include "eqlang/ScalarReference.hpp"
#include "ir/Expression.hpp"

namespace equation_language {

class EquationGroup;
class IrInfo;
class ScalarValue;

// Decides what an assignment to a value stores; set by the matrix that holds the value.
class EQLANG_EXPORT ScalarAssignmentListener : public Base {
public:
    ~ScalarAssignmentListener() override;
    virtual ScalarValue assign(ScalarValue const& value) const = 0;

protected:
    explicit ScalarAssignmentListener(Context const& context) : Base(context) {}
};

// Copying, assigning and destroying only adjust reference counts; expressions are never
// copied.
class EQLANG_EXPORT ScalarValue : public Base {
public:
    // Adopts the reference the creator of node holds.
    explicit ScalarValue(ScalarReference* node);
    // Shares the node; the copy has no listener.
    ScalarValue(ScalarValue const& other);
    // Keeps the listener, so that a container moving its elements keeps their listeners.
    ScalarValue(ScalarValue&& other) noexcept;
    // Stores what this value's listener (when it has one) makes of other; the listener stays.
    ScalarValue& operator=(ScalarValue const& other);
    ~ScalarValue() override;

    ScalarReference* getNode() const { return fNode; }
    // Not owned; null removes it.
    void setAssignmentListener(ScalarAssignmentListener const* listener) { fListener = listener; }
    ScalarAssignmentListener const* getAssignmentListener() const { return fListener; }

    ScalarValue derivative(unsigned long element, unsigned long order) const;
    ScalarValue timeDerivative() const;
    pmu::DataTypeId::Type getDataType() const;
    pmir::Expression getIr(IrInfo const& info) const;
    Variability::Type getVariability() const;
    bool isLinear(Variability::Type level) const;
    bool isEquivalent(ScalarValue const& other) const;

    bool isConstant() const { return getConstantData() != nullptr; }
    void const* getConstantData() const;
    // A constant's value converted to REAL; false (value untouched) for a non-constant.
    bool readConstant(double& value) const;
    // A constant whose value is 0 (read as LOGICAL for LOGICAL values, else as REAL).
    bool isZero() const;

    EquationGroup& getEquationGroup() const;

    // The branch the evaluation path being traced takes on this condition.
    explicit operator bool() const;

    ScalarValue applyOperator(ScalarOpId::Type op) const;
    ScalarValue applyOperator(ScalarOpId::Type op, ScalarValue const& right) const;

    // REAL values become value != 0 (which records a mode when the value changes in time);
    // others are returned unchanged.
    ScalarValue toLogical() const;
    // 1*(x > 0) - 1*(x < 0); the relations record modes like any relation.
    ScalarValue sign() const;
    ScalarValue abs() const;    // x * sign(x)
    ScalarValue neAbs() const;  // x * NeSign(x), without a mode

private:
    ScalarReference* fNode;  // one reference held
    ScalarAssignmentListener const* fListener = nullptr;
};

}  // namespace equation_language

#endif
