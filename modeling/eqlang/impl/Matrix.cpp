/*
 * Implements a matrix of symbolic scalar values that share a type, a unit and a dimension.
 * Constructors fill the elements through pushBack(), which ties each one to the matrix's own
 * assignment listener. Element access checks its indices and raises errors through the context.
 * Unit conversion, subscripting and scaled assignment are built on that access, so they share its
 * checks, and they create their constants through the equation group.
 */
#include "eqlang/Matrix.hpp"

#include "Errors.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/MatrixOperator.hpp"
#include "eqlang/TypeConversion.hpp"
#include "units/Context.hpp"

namespace equation_language {

// ---- Listener

ElementAssignmentListener::ElementAssignmentListener(EquationGroup& group, pmu::DataTypeId::Type type)
    : ScalarAssignmentListener(group.getContext()), fZero(group.makeZero(type)) {}

ElementAssignmentListener::~ElementAssignmentListener() = default;

// Passes the value on unchanged, so no type conversion takes place here.
ScalarValue ElementAssignmentListener::assign(ScalarValue const& value) const { return value; }

// ---- Construction

Matrix::Matrix(EquationGroup& group, pmu::DataTypeId::Type type,
               unit_manager::UnitExpression const& unit, pmu::Dimension const& dimension)
    : Base(group.getContext()),
      fGroup(&group),
      fType(type),
      fUnit(new unit_manager::UnitExpression(unit)),
      fDimension(dimension),
      fListener(new ElementAssignmentListener(group, type)) {
    // The listener already exists at this point, as pushBack() needs it. A dimension without
    // elements gives an empty list.
    unsigned long const count = dimension.getNumElements();
    fElements.reserve(count);
    for (unsigned long k = 0; k < count; ++k) pushBack(group.makeZero(type));
}

Matrix::Matrix(EquationGroup& group, pmu::DataTypeId::Type type,
               unit_manager::UnitExpression const& unit, pmu::Dimension const& dimension,
               void const* data)
    : Base(group.getContext()),
      fGroup(&group),
      fType(type),
      fUnit(new unit_manager::UnitExpression(unit)),
      fDimension(dimension),
      fListener(new ElementAssignmentListener(group, type)) {
    unsigned long const count = dimension.getNumElements();
    std::size_t const size = type_id_to_type_size(type);
    unsigned char const* bytes = static_cast<unsigned char const*>(data);
    fElements.reserve(count);
    // Elements are read at a stride of the type's size: with 8 bytes each, element 3 starts at
    // byte 24. The buffer must hold count elements of that type.
    for (unsigned long k = 0; k < count; ++k) pushBack(group.makeConstant(type, bytes + k * size));
}

Matrix::Matrix(EquationGroup& group, double value)
    : Base(group.getContext()),
      fGroup(&group),
      fType(pmu::DataTypeId::REAL),
      fUnit(new unit_manager::UnitExpression(group.getContext().getUnitContext())),
      fDimension(1, 1),
      fListener(new ElementAssignmentListener(group, pmu::DataTypeId::REAL)) {
    pushBack(group.makeConstant(value));
}

// Takes only the group and dimension from shape; the elements start as zeros.
Matrix::Matrix(Matrix const& shape, pmu::DataTypeId::Type type,
               unit_manager::UnitExpression const& unit)
    : Matrix(*shape.fGroup, type, unit, shape.fDimension) {}

// Unit and listener are created anew rather than shared, because each matrix deletes its own. The
// copied elements are therefore attached to the new listener.
Matrix::Matrix(Matrix const& other)
    : Base(other.getContext()),
      fGroup(other.fGroup),
      fType(other.fType),
      fUnit(new unit_manager::UnitExpression(*other.fUnit)),
      fDimension(other.fDimension),
      fListener(new ElementAssignmentListener(*other.fGroup, other.fType)) {
    fElements.reserve(other.fElements.size());
    for (ScalarValue const& element : other.fElements) pushBack(element);
}

Matrix& Matrix::operator=(Matrix const& other) {
    // Needed because clearing fElements below would otherwise destroy the source of the copy.
    if (this == &other) return *this;
    fType = other.fType;
    *fUnit = *other.fUnit;
    fDimension = other.fDimension;
    fElements.clear();
    fElements.reserve(other.fElements.size());
    for (ScalarValue const& element : other.fElements) pushBack(element);
    return *this;
}

Matrix::~Matrix() {
    delete fUnit;
    // Elements hold a pointer to the listener, so they are destroyed before it.
    fElements.clear();
    delete fListener;
}

void Matrix::pushBack(ScalarValue const& value) {
    fElements.push_back(value);
    // Attached to the stored element rather than to the argument, which may belong to another
    // matrix.
    fElements.back().setAssignmentListener(fListener);
}

// Does not return, which lets the index checks below go straight on to the access.
void Matrix::raise(char const* id) const {
    raise_error(getContext(), id);
}

// ---- Elements

ScalarValue const& Matrix::operator()(unsigned long k) const {
    // k counts from zero; being unsigned, a negative number passed in becomes huge and fails here
    // too.
    if (k >= fElements.size()) raise("equation_language:matrix:IndexOutOfRange");
    return fElements[k];
}

ScalarValue& Matrix::operator()(unsigned long k) {
    if (k >= fElements.size()) raise("equation_language:matrix:IndexOutOfRange");
    return fElements[k];
}

ScalarValue const& Matrix::operator()(unsigned long i, unsigned long j) const {
    // Each subscript is checked alone, since one that is too large can still combine with the
    // other into a valid linear index.
    if (i >= fDimension.m()) raise("equation_language:matrix:IndexOutOfRange");
    if (j >= fDimension.n()) raise("equation_language:matrix:IndexOutOfRange");
    return fElements[fDimension.computeIndex(i, j)];
}

ScalarValue& Matrix::operator()(unsigned long i, unsigned long j) {
    if (i >= fDimension.m()) raise("equation_language:matrix:IndexOutOfRange");
    if (j >= fDimension.n()) raise("equation_language:matrix:IndexOutOfRange");
    return fElements[fDimension.computeIndex(i, j)];
}

Matrix::operator bool() const {
    // Only a 1 by 1 matrix has a single truth value, so empty and larger ones raise an error.
    if (!fDimension.isScalar()) raise("equation_language:matrix:ScalarArrayRequiredForBoolCast");
    return static_cast<bool>(fElements[0]);
}

// ---- Units

void Matrix::setUnit(unit_manager::UnitExpression const& unit) const { *fUnit = unit; }

// Relabels a copy without rescaling: the numbers stay as they are, unlike in convertUnit(). This
// matrix keeps its unit because the copy owns another.
Matrix Matrix::removeUnit() const {
    Matrix result(*this);
    result.setUnit(getContext().getUnitContext().getOne());
    return result;
}

// The factor leads from other's unit to this matrix's unit; swapping the two would give the
// inverse direction.
double Matrix::computeConversion(Matrix const& other) const {
    return other.fUnit->getConversion(*fUnit).factor;
}

Matrix Matrix::convertUnit(unit_manager::UnitExpression const& unit) const {
    Matrix result(*this, fType, unit);
    ScalarValue const factor = fGroup->makeConstant(fUnit->getConversion(unit).factor);
    for (unsigned long k = 0; k < fElements.size(); ++k) {
        // The zeros from the constructor are overwritten one by one. With a factor of 1000 an
        // element 2 becomes 2000; a factor of 1 is still multiplied.
        result(k) = fElements[k].applyOperator(ScalarOpId::TIMES, factor);
    }
    return result;
}

// Tells unit propagation what is known about the values: a constant scalar with its value, an
// all-zero matrix, or nothing. A matrix of 0 and 5 falls in the last group, and so does one of 5
// and 5.
unit_manager::PropagateOperandInfo Matrix::propagateInfo() const {
    double value = 0.0;
    if (fDimension.isScalar()) {
        if (fElements[0].readConstant(value)) {
            return unit_manager::PropagateOperandInfo(*fUnit, value == 0.0, value);
        }
    } else {
        // Stays true for a matrix without elements, which therefore counts as zero.
        bool allZero = true;
        for (ScalarValue const& element : fElements) {
            if (!element.readConstant(value) || !(value == 0.0)) {
                allZero = false;
                break;
            }
        }
        if (allZero) return unit_manager::PropagateOperandInfo(*fUnit, true, 0.0);
    }
    return unit_manager::PropagateOperandInfo(
        *fUnit, false, unit_manager::PropagateOperandInfo::INVALID_SCALAR_CONSTANT);
}

// ---- Host indexing

Matrix Matrix::subsReference(pmu::SubsRef const& subscript) const {
    Matrix result(*fGroup, fType, *fUnit, subscript.dimension());
    pmu::vector<unsigned long> const& index = subscript.index();
    // More indices than the subscript's dimension has room for are refused; fewer leave zeros at
    // the end. Each index is also checked against this matrix when it is read.
    if (index.size() > result.fElements.size()) raise("equation_language:matrix:IndexOutOfRange");
    for (unsigned long k = 0; k < index.size(); ++k) result(k) = (*this)(index[k]);
    return result;
}

void Matrix::subsAsgn(unsigned long k, double factor, ScalarValue const& value) {
    // The value is scaled before it is stored: a factor of 0.001 turns 5 into 0.005. An invalid k
    // is noticed only at the assignment.
    ScalarValue const scaled = value.applyOperator(ScalarOpId::TIMES, fGroup->makeConstant(factor));
    (*this)(k) = scaled;
}

MatrixOperatorManager& Matrix::getMatrixOperatorManager() const { return MatrixOperatorManager::get(); }

}  // namespace equation_language
