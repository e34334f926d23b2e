// The leaf nodes of scalar expressions (constants and references to input elements,
// parameter elements and modes) and the group's inputs and parameters they refer to.
#ifndef EQUATION_LANGUAGE_IMPL_REFERENCES_HPP
#define EQUATION_LANGUAGE_IMPL_REFERENCES_HPP

#include "eqlang/EquationGroup.hpp"
#include "eqlang/HostInterfaces.hpp"
#include "eqlang/ScalarReference.hpp"
#include "eqlang/ScalarValue.hpp"

namespace equation_language {

// T is one of unsigned char (LOGICAL), double (REAL), int (INTEGER), unsigned int (UINTEGER)
// and char (STRING).
template <class T>
class Constant : public ScalarReferenceShim<Constant<T>> {
public:
    // Initialises the base through its full template name because the base depends on T.
    Constant(EquationGroup& group, T value) : ScalarReferenceShim<Constant<T>>(group), fValue(value) {}

    ScalarValue derivative(unsigned long element, unsigned long order) const override;
    ScalarValue timeDerivative() const override;
    // The pointer refers to a T inside this node, so it is valid only while the node lives, and
    // getDataType tells the reader how to interpret it. The other leaf nodes return null to show
    // that they hold no constant.
    void const* getConstantData() const override { return &fValue; }
    pmu::DataTypeId::Type getDataType() const override;
    pmir::Expression getIr(IrInfo const& info) const override;
    // Linear here means linear in the inputs: among the leaf nodes only InputReference answers
    // true.
    bool isLinear(Variability::Type) const override { return false; }
    Variability::Type getVariability() const override { return Variability::CONSTANT; }
    // Uses the comparison of T: for double, 0.0 equals -0.0 and a NaN constant does not equal even
    // itself.
    bool isEqual(Constant const& other) const override { return fValue == other.fValue; }

private:
    T fValue;
};

// New constant nodes holding one reference, owned by the caller.
ScalarReference* create_constant(EquationGroup& group, unsigned char value);
// The argument's type, not its value, selects the data type of the constant, so callers should
// pass exactly the type they want.
ScalarReference* create_constant(EquationGroup& group, double value);
ScalarReference* create_constant(EquationGroup& group, int value);
ScalarReference* create_constant(EquationGroup& group, unsigned int value);
ScalarReference* create_constant(EquationGroup& group, char value);

// One input of a group; its elements are numbered from offset in the group's numbering.
class Input : public Base {
public:
    // Reports "equation_language:input:InvalidTimeUnit" for a time input whose unit is not
    // commensurate with the context's time unit.
    Input(EquationGroup& group, InputInfo const& info, unsigned long offset);
    ~Input() override;

    pmu::DataTypeId::Type getDataType() const { return fInfo->getDataType(); }
    unit_manager::UnitExpression const& getUnit() const { return fInfo->getUnit(); }
    pmu::Dimension const& getDimension() const { return fInfo->getDimension(); }
    bool isTime() const { return fInfo->isTime(); }
    // Here element is the index within this input, without the offset, and order is the number of
    // time derivatives taken.
    pmir::Expression getIr(IrInfo const& info, unsigned long element, unsigned long order) const {
        return fInfo->getIr(info, element, order);
    }
    InputInfo const& getInfo() const { return *fInfo; }
    // Group-wide number of this input's element 0; adding a local element index gives the number
    // that InputReference::derivative expects.
    unsigned long getOffset() const { return fOffset; }
    EquationGroup& getEquationGroup() const { return *fGroup; }

    // The order-0 reference to element (row, column).
    ScalarValue makeReference(unsigned long row, unsigned long column);

private:
    // Neither the group nor the info is owned. Both are kept by address and must outlive the
    // input.
    EquationGroup* fGroup;
    InputInfo const* fInfo;
    unsigned long fOffset;
};

// One parameter of a group. It has no offset, unlike Input, because elements are numbered only for
// differentiation and nothing is differentiated with respect to a parameter.
class Parameter : public Base {
public:
    Parameter(EquationGroup& group, ParameterInfo const& info);
    ~Parameter() override;

    // Virtual so that a derived class can replace the host's answer;
    // ParameterReference::getVariability takes its result from here.
    virtual bool isParameter() const { return fInfo->isParameter(); }

    pmu::DataTypeId::Type getDataType() const { return fInfo->getDataType(); }
    unit_manager::UnitExpression const& getUnit() const { return fInfo->getUnit(); }
    pmu::Dimension const& getDimension() const { return fInfo->getDimension(); }
    pmir::Expression getIr(IrInfo const& info, unsigned long element) const {
        return fInfo->getIr(info, element);
    }

    EquationGroup& getEquationGroup() const { return *fGroup; }

    // The reference to element (row, column), which keeps a pointer to this parameter.
    ScalarValue makeReference(unsigned long row, unsigned long column);

private:
    // Both pointers are borrowed, so the group and the host's info must outlive the parameter.
    EquationGroup* fGroup;
    ParameterInfo const* fInfo;
};

// One element of an input at one time-derivative order. Input, element and order together identify
// the variable, and equality compares all three.
class InputReference : public ScalarReferenceShim<InputReference> {
public:
    InputReference(Input& input, unsigned long element, unsigned long order);

    // The element argument is group-wide, while fElement is local to the input.
    ScalarValue derivative(unsigned long element, unsigned long order) const override;
    ScalarValue timeDerivative() const override;
    void const* getConstantData() const override { return nullptr; }
    pmu::DataTypeId::Type getDataType() const override { return fInput->getDataType(); }
    pmir::Expression getIr(IrInfo const& info) const override;
    // A variable is linear in itself, so the level does not matter.
    bool isLinear(Variability::Type) const override { return true; }
    Variability::Type getVariability() const override { return Variability::CONTINUOUS; }
    bool isEqual(InputReference const& other) const override;

private:
    Input* fInput;
    unsigned long fElement;
    // 0 is the input itself, and each timeDerivative of a non-time input adds 1.
    unsigned long fOrder;
};

// One element of a parameter. It differentiates to 0 like a constant, yet it reports no constant
// data, as its value is not in the node.
class ParameterReference : public ScalarReferenceShim<ParameterReference> {
public:
    ParameterReference(Parameter& parameter, unsigned long element);

    ScalarValue derivative(unsigned long element, unsigned long order) const override;
    ScalarValue timeDerivative() const override;
    void const* getConstantData() const override { return nullptr; }
    pmu::DataTypeId::Type getDataType() const override { return fParameter->getDataType(); }
    pmir::Expression getIr(IrInfo const& info) const override;
    bool isLinear(Variability::Type) const override { return false; }
    // Asked of the parameter on each call, not stored when the node is made.
    Variability::Type getVariability() const override;
    bool isEqual(ParameterReference const& other) const override;

private:
    Parameter* fParameter;
    unsigned long fElement;
};

// The value of the group's mode index; made only by the group.
class Mode : public ScalarReferenceShim<Mode> {
public:
    // The index is stored unchecked and gets its meaning from the group, which turns it into IR.
    Mode(EquationGroup& group, unsigned long index);

    ScalarValue derivative(unsigned long element, unsigned long order) const override;
    ScalarValue timeDerivative() const override;
    void const* getConstantData() const override { return nullptr; }
    // Matches the LOGICAL type of the relation node from which a comparison creates its mode.
    pmu::DataTypeId::Type getDataType() const override { return pmu::DataTypeId::LOGICAL; }
    pmir::Expression getIr(IrInfo const& info) const override;
    bool isLinear(Variability::Type) const override { return false; }
    Variability::Type getVariability() const override { return Variability::DISCRETE; }
    // Only the index is compared; the group is not part of this test.
    bool isEqual(Mode const& other) const override { return fIndex == other.fIndex; }

private:
    unsigned long fIndex;
};

}  // namespace equation_language

#endif
