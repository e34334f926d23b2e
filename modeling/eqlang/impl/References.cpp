/*
 * These are the leaves at which the recursive walks over an expression end, both differentiation
 * and IR generation. Constants, parameters and modes differentiate to 0, while an input reference
 * gives 1 with respect to itself and raises its order with each time derivative. Inputs and
 * parameters turn a row and column into a linear element index and hand out references that point
 * back to them, so they must outlive those references. IR for inputs and parameters comes from the
 * host's info objects, and IR for modes from the group.
 */
#include "References.hpp"

#include "Errors.hpp"
#include "eqlang/Context.hpp"
#include "ir/Context.hpp"

namespace equation_language {

namespace {

// The primary template has no definition, so a Constant of an unlisted type fails to compile
// instead of getting a wrong data type.
template <class T>
struct ConstantType;
template <>
struct ConstantType<unsigned char> {
    static constexpr pmu::DataTypeId::Type value = pmu::DataTypeId::LOGICAL;
};
template <>
struct ConstantType<double> {
    static constexpr pmu::DataTypeId::Type value = pmu::DataTypeId::REAL;
};
template <>
struct ConstantType<int> {
    static constexpr pmu::DataTypeId::Type value = pmu::DataTypeId::INTEGER;
};
template <>
struct ConstantType<unsigned int> {
    static constexpr pmu::DataTypeId::Type value = pmu::DataTypeId::UINTEGER;
};
template <>
struct ConstantType<char> {
    static constexpr pmu::DataTypeId::Type value = pmu::DataTypeId::STRING;
};

}  // namespace

// ---- Constants

template <class T>
ScalarValue Constant<T>::derivative(unsigned long, unsigned long) const {
    // The zero is made from a double whatever T is, so the derivative of an INTEGER constant is
    // not itself an INTEGER constant.
    return this->getEquationGroup().makeConstant(0.0);
}

template <class T>
ScalarValue Constant<T>::timeDerivative() const {
    return this->getEquationGroup().makeConstant(0.0);
}

template <class T>
pmu::DataTypeId::Type Constant<T>::getDataType() const {
    return ConstantType<T>::value;
}

template <class T>
pmir::Expression Constant<T>::getIr(IrInfo const& info) const {
    return pmir::Expression(info.getIrContext(), fValue);
}

// The member definitions are in this source file, so other files can only link against the types
// instantiated here. A new T needs a line here as well as a ConstantType specialization.
template class Constant<unsigned char>;
template class Constant<double>;
template class Constant<int>;
template class Constant<unsigned int>;
template class Constant<char>;

// Overload resolution picks the data type: 1 gives INTEGER and 1.0 gives REAL. A bool promotes to
// int, so a logical value has to be passed as unsigned char to become LOGICAL.
ScalarReference* create_constant(EquationGroup& group, unsigned char value) {
    return new Constant<unsigned char>(group, value);
}
ScalarReference* create_constant(EquationGroup& group, double value) {
    return new Constant<double>(group, value);
}
ScalarReference* create_constant(EquationGroup& group, int value) {
    return new Constant<int>(group, value);
}
ScalarReference* create_constant(EquationGroup& group, unsigned int value) {
    return new Constant<unsigned int>(group, value);
}
ScalarReference* create_constant(EquationGroup& group, char value) {
    return new Constant<char>(group, value);
}

// ---- Inputs and parameters

Input::Input(EquationGroup& group, InputInfo const& info, unsigned long offset)
    : Base(group.getContext()), fGroup(&group), fInfo(&info), fOffset(offset) {
    unit_manager::UnitExpression const& timeUnit = getContext().getTimeUnit();
    // timeDerivative later asks for the conversion factor between these two units, which exists
    // only if they measure the same quantity.
    if (info.isTime() && !info.getUnit().commensurate(timeUnit)) {
        raise_error(getContext(), "equation_language:input:InvalidTimeUnit",
                    info.getUnit().convertToString(), timeUnit.convertToString());
    }
}

Input::~Input() = default;

// The index is local to this input. The offset is left out here and added when the reference is
// compared with a group-wide element number.
ScalarValue Input::makeReference(unsigned long row, unsigned long column) {
    return ScalarValue(new InputReference(*this, getDimension().computeIndex(row, column), 0));
}

Parameter::Parameter(EquationGroup& group, ParameterInfo const& info)
    : Base(group.getContext()), fGroup(&group), fInfo(&info) {}

Parameter::~Parameter() = default;

ScalarValue Parameter::makeReference(unsigned long row, unsigned long column) {
    return ScalarValue(new ParameterReference(*this, getDimension().computeIndex(row, column)));
}

// ---- References

InputReference::InputReference(Input& input, unsigned long element, unsigned long order)
    : ScalarReferenceShim<InputReference>(input.getEquationGroup()),
      fInput(&input),
      fElement(element),
      fOrder(order) {}

// The element argument counts across the whole group: with offset 3, local element 1 is group
// element 4. Orders are independent variables, so the order-1 reference has derivative 0 with
// respect to order 0 of the same element.
ScalarValue InputReference::derivative(unsigned long element, unsigned long order) const {
    bool const self = fInput->getOffset() + fElement == element && fOrder == order;
    return getEquationGroup().makeConstant(self ? 1.0 : 0.0);
}

// Time is the one input whose rate is known, so its derivative is a constant and its second
// derivative is 0. Any other input gets a new reference to the same element, one order higher.
ScalarValue InputReference::timeDerivative() const {
    if (!fInput->isTime()) return ScalarValue(new InputReference(*fInput, fElement, fOrder + 1));
    // d(time)/d(time), expressed in the input's unit.
    double const factor = getContext().getTimeUnit().getConversion(fInput->getUnit()).factor;
    return getEquationGroup().makeConstant(factor);
}

pmir::Expression InputReference::getIr(IrInfo const& info) const {
    return fInput->getIr(info, fElement, fOrder);
}

// Inputs are compared by address, so two Input objects made from the same info count as different.
bool InputReference::isEqual(InputReference const& other) const {
    return fInput == other.fInput && fElement == other.fElement && fOrder == other.fOrder;
}

ParameterReference::ParameterReference(Parameter& parameter, unsigned long element)
    : ScalarReferenceShim<ParameterReference>(parameter.getEquationGroup()),
      fParameter(&parameter),
      fElement(element) {}

ScalarValue ParameterReference::derivative(unsigned long, unsigned long) const {
    return getEquationGroup().makeConstant(0.0);
}

ScalarValue ParameterReference::timeDerivative() const {
    return getEquationGroup().makeConstant(0.0);
}

pmir::Expression ParameterReference::getIr(IrInfo const& info) const {
    return fParameter->getIr(info, fElement);
}

// Values the host does not flag as true parameters may change, but only discretely, which is why
// timeDerivative is 0 in both cases.
Variability::Type ParameterReference::getVariability() const {
    return fParameter->isParameter() ? Variability::PARAMETER : Variability::DISCRETE;
}

bool ParameterReference::isEqual(ParameterReference const& other) const {
    return fParameter == other.fParameter && fElement == other.fElement;
}

Mode::Mode(EquationGroup& group, unsigned long index)
    : ScalarReferenceShim<Mode>(group), fIndex(index) {}

// A mode is treated as constant between its switches, so it adds nothing to a derivative.
ScalarValue Mode::derivative(unsigned long, unsigned long) const {
    return getEquationGroup().makeConstant(0.0);
}

ScalarValue Mode::timeDerivative() const { return getEquationGroup().makeConstant(0.0); }

pmir::Expression Mode::getIr(IrInfo const& info) const {
    return getEquationGroup().getModeIr(info, fIndex);
}

}  // namespace equation_language
