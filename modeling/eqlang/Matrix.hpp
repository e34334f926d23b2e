// The value type of the equation language: a rectangular array of symbolic scalars with one
// element type, one unit and one dimension, elements column-major.
#ifndef EQUATION_LANGUAGE_MATRIX_HPP
#define EQUATION_LANGUAGE_MATRIX_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/SubsRef.hpp"
#include "coreutil/Types.hpp"
#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/MatrixOpId.hpp"
#include "eqlang/ScalarValue.hpp"
#include "units/UnitExpression.hpp"
#include "units/UnitPropagation.hpp"

namespace equation_language {

class EquationGroup;
class Matrix;
class MatrixOperatorManager;

// The listener of every element of one matrix: it stores assigned values unchanged.
class EQLANG_EXPORT ElementAssignmentListener : public ScalarAssignmentListener {
public:
    ElementAssignmentListener(EquationGroup& group, pmu::DataTypeId::Type type);
    ~ElementAssignmentListener() override;
    ScalarValue assign(ScalarValue const& value) const override;

private:
    ScalarValue fZero;
};

// A matrix refers to, and must not outlive, its group; every element belongs to that group.
// Copies share the elements' expression nodes, never the unit, dimension or element vector.
// Errors ("equation_language:matrix:...") go through the context and do not return.
class EQLANG_EXPORT Matrix : public Base {
public:
    // Every element the group's zero of type.
    Matrix(EquationGroup& group, pmu::DataTypeId::Type type, unit_manager::UnitExpression const& unit,
           pmu::Dimension const& dimension);
    // Constants read from column-major data of m*n elements of type.
    Matrix(EquationGroup& group, pmu::DataTypeId::Type type, unit_manager::UnitExpression const& unit,
           pmu::Dimension const& dimension, void const* data);
    // 1 x 1 REAL dimensionless constant.
    Matrix(EquationGroup& group, double value);
    // Zeros of type in unit, shaped like shape and in shape's group.
    Matrix(Matrix const& shape, pmu::DataTypeId::Type type, unit_manager::UnitExpression const& unit);
    Matrix(Matrix const& other);
    // Takes the other's type, unit, dimension and elements; the group stays this matrix's.
    Matrix& operator=(Matrix const& other);
    ~Matrix() override;

    EquationGroup& getEquationGroup() const { return *fGroup; }
    pmu::DataTypeId::Type getDataType() const { return fType; }
    unit_manager::UnitExpression const& getUnit() const { return *fUnit; }
    pmu::Dimension const& getDimension() const { return fDimension; }
    unsigned long getNumElements() const { return fElements.size(); }

    // Element k (column-major); assigning to the non-const form goes through the listener.
    // "equation_language:matrix:IndexOutOfRange" for k >= m*n, i >= m or j >= n.
    ScalarValue const& operator()(unsigned long k) const;
    ScalarValue& operator()(unsigned long k);
    ScalarValue const& operator()(unsigned long i, unsigned long j) const;
    ScalarValue& operator()(unsigned long i, unsigned long j);

    // The branch the path being traced takes on the one element;
    // "equation_language:matrix:ScalarArrayRequiredForBoolCast" unless 1 x 1.
    explicit operator bool() const;

    // Relabels; the elements are not touched.
    void setUnit(unit_manager::UnitExpression const& unit) const;
    // A dimensionless copy sharing the elements, not rescaled.
    Matrix removeUnit() const;
    // The factor that turns values in other's unit into this matrix's unit.
    double computeConversion(Matrix const& other) const;
    // The values multiplied by the factor into unit and labelled so. The offset is not
    // applied: affine units convert as differences (the "affine" operator converts absolute
    // values).
    Matrix convertUnit(unit_manager::UnitExpression const& unit) const;
    // This matrix as an operand of a unit rule: its unit, whether it is all zero, and its
    // value when it is a 1 x 1 constant.
    unit_manager::PropagateOperandInfo propagateInfo() const;

    // The elements at the subscript's positions, shaped as the subscript; positions beyond
    // the elements, or more positions than the subscript's shape holds, report IndexOutOfRange.
    Matrix subsReference(pmu::SubsRef const& subscript) const;
    // Element k = value times the constant factor (the factor converts the value's unit into
    // this matrix's, see computeConversion).
    void subsAsgn(unsigned long k, double factor, ScalarValue const& value);

    // Binary operators; the double forms first make a 1 x 1 matrix of the double in this
    // matrix's group.
    Matrix operator+(Matrix const& b) const;
    Matrix operator-(Matrix const& b) const;
    Matrix operator*(Matrix const& b) const;  // element-wise
    Matrix mtimes(Matrix const& b) const;
    Matrix mldivide(Matrix const& b) const;
    Matrix mrdivide(Matrix const& b) const;
    Matrix pow(Matrix const& b) const;  // element-wise
    Matrix mpower(Matrix const& b) const;
    Matrix atan2(Matrix const& b) const;
    Matrix operator/(Matrix const& b) const;  // element-wise
    Matrix operator==(Matrix const& b) const;
    Matrix operator!=(Matrix const& b) const;
    Matrix operator<(Matrix const& b) const;
    Matrix operator>(Matrix const& b) const;
    Matrix operator<=(Matrix const& b) const;
    Matrix operator>=(Matrix const& b) const;
    Matrix operator&(Matrix const& b) const;
    Matrix operator|(Matrix const& b) const;
    // The residuals this - b as a column; each must depend on an input.
    Matrix eqn(Matrix const& b) const;
    // This matrix converted into b's unit.
    Matrix convertUnit(Matrix const& b) const;

    Matrix operator+(double b) const;
    Matrix operator-(double b) const;
    Matrix operator*(double b) const;
    Matrix mtimes(double b) const;
    Matrix mldivide(double b) const;
    Matrix mrdivide(double b) const;
    Matrix pow(double b) const;
    Matrix mpower(double b) const;
    Matrix atan2(double b) const;
    Matrix operator/(double b) const;
    Matrix operator==(double b) const;
    Matrix operator!=(double b) const;
    Matrix operator<(double b) const;
    Matrix operator>(double b) const;
    Matrix operator<=(double b) const;
    Matrix operator>=(double b) const;
    Matrix operator&(double b) const;
    Matrix operator|(double b) const;
    Matrix eqn(double b) const;
    Matrix convertUnit(double b) const;

    // Unary operators.
    Matrix operator+() const;
    Matrix operator-() const;
    Matrix sqrt() const;
    Matrix exp() const;
    Matrix log() const;
    Matrix log10() const;
    Matrix sin() const;
    Matrix cos() const;
    Matrix tan() const;
    Matrix asin() const;
    Matrix acos() const;
    Matrix atan() const;
    Matrix sinh() const;
    Matrix cosh() const;
    Matrix tanh() const;
    Matrix abs() const;
    Matrix sign() const;
    Matrix neabs() const;
    Matrix nesign() const;
    Matrix transpose() const;
    Matrix ctranspose() const;
    Matrix operator~() const;  // keeps the element type
    Matrix any() const;
    Matrix all() const;
    Matrix der() const;  // time derivative, in unit per time unit
    Matrix affine() const;  // into fundamental units, offset applied
    Matrix linear() const;  // into fundamental units, factor only

    // The operator of id applied to this matrix (and b).
    Matrix invoke(BinaryMatrixOpId::Type id, Matrix const& b) const;
    Matrix invoke(UnaryMatrixOpId::Type id) const;
    MatrixOperatorManager& getMatrixOperatorManager() const;

private:
    // Appends a copy of value that carries this matrix's listener; the dimension stays.
    void pushBack(ScalarValue const& value);
    [[noreturn]] void raise(char const* id) const;

    EquationGroup* fGroup;
    pmu::DataTypeId::Type fType;
    unit_manager::UnitExpression* fUnit;  // owned; replaceable through a const matrix
    pmu::Dimension fDimension;
    pmu::vector<ScalarValue> fElements;
    ElementAssignmentListener* fListener;  // owned; every element points to it
};

}  // namespace equation_language

#endif
