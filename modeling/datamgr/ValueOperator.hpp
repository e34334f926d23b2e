// The forty value operators: arithmetic, comparison, logic and elementary functions on values,
// with the result unit given by the unit library's rules.
#ifndef DATA_MANAGER_VALUEOPERATOR_HPP
#define DATA_MANAGER_VALUEOPERATOR_HPP

#include "coreutil/String.hpp"
#include "datamgr/DataMgrExport.hpp"
#include "datamgr/Value.hpp"

namespace data_manager {

// The numbers are the host's method order, so they never change.
struct DATAMGR_EXPORT ValueOpId {
    enum Type {
        PLUS = 0, UPLUS = 1, MINUS = 2, UMINUS = 3,
        MTIMES = 4, TIMES = 5, MPOWER = 6, POWER = 7,
        MLDIVIDE = 8, MRDIVIDE = 9, LDIVIDE = 10, RDIVIDE = 11,
        EQ = 12, NE = 13, LT = 14, GT = 15, LE = 16, GE = 17, AND = 18, OR = 19,
        SIN = 20, COS = 21, TAN = 22, ASIN = 23, ACOS = 24, ATAN = 25, ATAN2 = 26,
        LOG = 27, LOG10 = 28, SINH = 29, COSH = 30, TANH = 31, EXP = 32, SQRT = 33,
        ABS = 34, FLOOR = 35, CEIL = 36, ISINF = 37, ISNAN = 38, NOT = 39
    };
    static constexpr int NUM_OPERATORS = 40;
};

// How call computes, a and b being the operands and u0, u1 their units:
// - b is first converted to a's element type, rounded and saturated as in
//   Value::createConvertedValue; the values are then computed in double after each operand is
//   multiplied by its scale from the unit rule.
// - Unit rules: plus, minus Additive; uplus, uminus, abs, floor, ceil Identity; times, mtimes
//   Multiplicative; ldivide, mldivide LQuotient; rdivide, mrdivide RQuotient; power, mpower
//   Power (a scalar b is the exponent constant); eq ... ge and atan2 Rational; and, or Logical;
//   sin ... atan, log, log10, sinh, cosh, tanh, exp Math; sqrt Sqrt; isinf, isnan, not
//   Removal. The rules' errors (incommensurate operands of plus, say) pass through. The
//   comparisons also apply the offset between affine units, so 20 degC > 280 K holds.
// - Element-wise operators pair equal dimensions or expand a 1 x 1 operand; other shapes:
//   "data_manager:value:InconsistentDimensions" (name, a's "mxn", b's "mxn", "").
// - mtimes is the matrix product; mldivide and mrdivide solve square systems (a \ b, a / b) by
//   Gaussian elimination with partial pivoting; mpower raises a square matrix to an integer
//   power. With a 1 x 1 operand where the element-wise form applies, they act element-wise.
//   A non-square matrix where one is needed: "data_manager:value:SquareMatrixRequired"
//   (name, "mxn", "", ""); a matrix power that is not a square matrix to a finite integer:
//   "data_manager:value:UnsupportedMatrixPower" (a's "mxn", b's "mxn", "", "").
// - Result element type: LOGICAL for comparisons, and, or, not, isinf, isnan; REAL for
//   sin ... atan2, log ... exp, sqrt; otherwise a's type, REAL in place of LOGICAL and STRING.
//   Integer results are rounded to nearest (halves away from zero) and saturated at the type's
//   range; NaN gives 0, so integer division by zero gives the type's limit or 0, never a trap.
// - Division by zero follows IEEE (x / 0 is a signed infinity, 0 / 0 NaN); a singular system
//   gives non-finite elements. Functions outside their real domain (sqrt(-1), log(-1)) give NaN.
// - A NaN operand of and, or, not: "data_manager:value:CanNotConvertNanToLogical" (name, "",
//   "", ""). isinf and isnan of integer, logical and string values are false.
// - The result is a new resolved value in a's context with no attributes.
class DATAMGR_EXPORT ValueOperator {
public:
    // The lower-case name ("plus" ... "not"); "" (after an assertion) for an invalid id.
    static pmu::string getName(ValueOpId::Type op);
    // 1 or 2; 0 (after an assertion) for an invalid id.
    static unsigned getNumOperands(ValueOpId::Type op);

    // Applies op; b is read only when op takes two operands. An invalid id:
    // "data_manager:value:InvalidOperator" (the id) through a's context.
    static Value call(ValueOpId::Type op, Value const& a, Value const& b);
    // For one-operand operators; a two-operand op: "data_manager:value:MissingOperand"
    // (name, "", "", "").
    static Value call(ValueOpId::Type op, Value const& a);

    ValueOperator() = delete;
};

}  // namespace data_manager

#endif
