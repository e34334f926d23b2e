/*
 * Evaluates operators on values, elements and units together. The public calls check the operator
 * number, then hand the operands to an Evaluation, which the operator table steers: its row
 * selects the unit rule, the way elements are combined and the result type. Elements are read into
 * column-major matrices of doubles, rescaled as the unit rule asks, computed on, and converted to
 * the result type at the end. Errors in the operands are raised through the first operand's
 * context, which also owns the unit rules and is given to the result.
 */
#include "datamgr/ValueOperator.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "Elements.hpp"
#include "coreutil/pmu.h"
#include "datamgr/Context.hpp"
#include "units/Context.hpp"
#include "units/UnitPropagation.hpp"

namespace data_manager {

namespace {

using unit_manager::UnitPropagationId;

// How an operator combines its operands' elements.
enum class Form { Unary, ElementWise, Matrix };
// Which element type its result has.
enum class Result { Arithmetic, Real, Logical };

// One row of the table. The name also appears in error messages, and operands decides whether a
// second value is passed on to the evaluation.
struct OperatorInfo {
    char const* name;
    unsigned operands;
    UnitPropagationId::Type rule;
    Form form;
    Result result;
};

// Indexed directly by ValueOpId::Type, so the rows must stand in the order of that enumeration. A
// new operator needs its row at the matching place and, unless a matrix routine computes it, a
// case in unary() or binary(), whose defaults hand back the first operand unchanged.
OperatorInfo const kOperators[ValueOpId::NUM_OPERATORS] = {
    {"plus", 2, UnitPropagationId::Additive, Form::ElementWise, Result::Arithmetic},
    {"uplus", 1, UnitPropagationId::Identity, Form::Unary, Result::Arithmetic},
    {"minus", 2, UnitPropagationId::Additive, Form::ElementWise, Result::Arithmetic},
    {"uminus", 1, UnitPropagationId::Identity, Form::Unary, Result::Arithmetic},
    {"mtimes", 2, UnitPropagationId::Multiplicative, Form::Matrix, Result::Arithmetic},
    {"times", 2, UnitPropagationId::Multiplicative, Form::ElementWise, Result::Arithmetic},
    {"mpower", 2, UnitPropagationId::Power, Form::Matrix, Result::Arithmetic},
    {"power", 2, UnitPropagationId::Power, Form::ElementWise, Result::Arithmetic},
    {"mldivide", 2, UnitPropagationId::LQuotient, Form::Matrix, Result::Arithmetic},
    {"mrdivide", 2, UnitPropagationId::RQuotient, Form::Matrix, Result::Arithmetic},
    {"ldivide", 2, UnitPropagationId::LQuotient, Form::ElementWise, Result::Arithmetic},
    {"rdivide", 2, UnitPropagationId::RQuotient, Form::ElementWise, Result::Arithmetic},
    {"eq", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Logical},
    {"ne", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Logical},
    {"lt", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Logical},
    {"gt", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Logical},
    {"le", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Logical},
    {"ge", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Logical},
    {"and", 2, UnitPropagationId::Logical, Form::ElementWise, Result::Logical},
    {"or", 2, UnitPropagationId::Logical, Form::ElementWise, Result::Logical},
    {"sin", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"cos", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"tan", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"asin", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"acos", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"atan", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"atan2", 2, UnitPropagationId::Rational, Form::ElementWise, Result::Real},
    {"log", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"log10", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"sinh", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"cosh", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"tanh", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"exp", 1, UnitPropagationId::Math, Form::Unary, Result::Real},
    {"sqrt", 1, UnitPropagationId::Sqrt, Form::Unary, Result::Real},
    {"abs", 1, UnitPropagationId::Identity, Form::Unary, Result::Arithmetic},
    {"floor", 1, UnitPropagationId::Identity, Form::Unary, Result::Arithmetic},
    {"ceil", 1, UnitPropagationId::Identity, Form::Unary, Result::Arithmetic},
    {"isinf", 1, UnitPropagationId::Removal, Form::Unary, Result::Logical},
    {"isnan", 1, UnitPropagationId::Removal, Form::Unary, Result::Logical},
    {"not", 1, UnitPropagationId::Removal, Form::Unary, Result::Logical},
};

// Must hold before kOperators is indexed; the casts to int let a negative number be rejected too.
bool isValid(ValueOpId::Type op) {
    return static_cast<int>(op) >= 0 && static_cast<int>(op) < ValueOpId::NUM_OPERATORS;
}

pmu::string dimensionText(pmu::Dimension const& d) {
    return std::to_string(d.m()) + "x" + std::to_string(d.n());
}

// x / y with IEEE results spelled out, so that no division by zero is evaluated.
double divide(double x, double y) {
    // A NaN divisor also passes this test and gives NaN. For a zero divisor the signs decide: 1 /
    // 0 is infinity, 1 / -0.0 is minus infinity, and 0 / 0 is NaN.
    if (y != 0.0) return x / y;
    if (x == 0.0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    return (std::signbit(x) != std::signbit(y)) ? -inf : inf;
}

double truth(bool b) { return b ? 1.0 : 0.0; }

// Works on one element. Arguments outside a function's real domain give NaN, as sqrt(-1) does, and
// no error is raised.
double unary(ValueOpId::Type op, double x) {
    switch (op) {
        case ValueOpId::UPLUS: return x;
        case ValueOpId::UMINUS: return -x;
        case ValueOpId::SIN: return std::sin(x);
        case ValueOpId::COS: return std::cos(x);
        case ValueOpId::TAN: return std::tan(x);
        case ValueOpId::ASIN: return std::asin(x);
        case ValueOpId::ACOS: return std::acos(x);
        case ValueOpId::ATAN: return std::atan(x);
        case ValueOpId::LOG: return std::log(x);
        case ValueOpId::LOG10: return std::log10(x);
        case ValueOpId::SINH: return std::sinh(x);
        case ValueOpId::COSH: return std::cosh(x);
        case ValueOpId::TANH: return std::tanh(x);
        case ValueOpId::EXP: return std::exp(x);
        case ValueOpId::SQRT: return std::sqrt(x);
        case ValueOpId::ABS: return std::fabs(x);
        case ValueOpId::FLOOR: return std::floor(x);
        case ValueOpId::CEIL: return std::ceil(x);
        case ValueOpId::ISINF: return truth(std::isinf(x));
        case ValueOpId::ISNAN: return truth(std::isnan(x));
        case ValueOpId::NOT: return truth(x == 0.0);
        default: return x;
    }
}

double binary(ValueOpId::Type op, double x, double y) {
    switch (op) {
        case ValueOpId::PLUS: return x + y;
        case ValueOpId::MINUS: return x - y;
        case ValueOpId::MTIMES:
        case ValueOpId::TIMES: return x * y;
        case ValueOpId::MPOWER:
        case ValueOpId::POWER: return std::pow(x, y);
        case ValueOpId::MLDIVIDE:
        case ValueOpId::LDIVIDE: return divide(y, x);
        case ValueOpId::MRDIVIDE:
        case ValueOpId::RDIVIDE: return divide(x, y);
        case ValueOpId::EQ: return truth(x == y);
        case ValueOpId::NE: return truth(x != y);
        case ValueOpId::LT: return truth(x < y);
        case ValueOpId::GT: return truth(x > y);
        case ValueOpId::LE: return truth(x <= y);
        case ValueOpId::GE: return truth(x >= y);
        case ValueOpId::AND: return truth(x != 0.0 && y != 0.0);
        case ValueOpId::OR: return truth(x != 0.0 || y != 0.0);
        case ValueOpId::ATAN2: return std::atan2(x, y);
        default: return x;
    }
}

// Column-major matrices of doubles.
struct Matrix {
    pmu::Dimension dimension;
    pmu::vector<double> x;

    // Neither index is checked. In a 2x3 matrix, element (1, 2) is at 1 + 2 * 2 = 5, the last one.
    double& at(unsigned long i, unsigned long j) { return x[i + dimension.m() * j]; }
    double at(unsigned long i, unsigned long j) const { return x[i + dimension.m() * j]; }
};

Matrix identity(unsigned long n) {
    Matrix r{pmu::Dimension(n, n), pmu::vector<double>(n * n, 0.0)};
    for (unsigned long i = 0; i < n; ++i) r.at(i, i) = 1.0;
    return r;
}

// The caller must have checked that a has as many columns as b has rows. The innermost loop runs
// down a column, so it steps through adjacent elements. If that shared extent is zero, the result
// is all zeros.
Matrix product(Matrix const& a, Matrix const& b) {
    unsigned long m = a.dimension.m(), k = a.dimension.n(), n = b.dimension.n();
    Matrix r{pmu::Dimension(m, n), pmu::vector<double>(m * n, 0.0)};
    for (unsigned long j = 0; j < n; ++j)
        for (unsigned long l = 0; l < k; ++l) {
            double blj = b.at(l, j);
            for (unsigned long i = 0; i < m; ++i) r.at(i, j) += a.at(i, l) * blj;
        }
    return r;
}

// Needed for right division, which is turned into a left division.
Matrix transpose(Matrix const& a) {
    unsigned long m = a.dimension.m(), n = a.dimension.n();
    Matrix r{pmu::Dimension(n, m), pmu::vector<double>(m * n)};
    for (unsigned long j = 0; j < n; ++j)
        for (unsigned long i = 0; i < m; ++i) r.at(j, i) = a.at(i, j);
    return r;
}

// a \ b for a square a, by Gaussian elimination with partial pivoting. A singular a gives
// non-finite elements.
Matrix solve(Matrix a, Matrix b) {
    // Both arguments are taken by value because elimination overwrites them; b ends up holding the
    // solution. b must have as many rows as a.
    unsigned long n = a.dimension.m(), p = b.dimension.n();
    for (unsigned long c = 0; c < n; ++c) {
        // Takes the element of largest magnitude on or below the diagonal. For the rows (0, 1) and
        // (1, 0) this swaps them and so avoids a zero pivot; the rows of b must follow, or the
        // equations would change.
        unsigned long pivot = c;
        for (unsigned long r = c + 1; r < n; ++r)
            if (std::fabs(a.at(r, c)) > std::fabs(a.at(pivot, c))) pivot = r;
        if (pivot != c) {
            for (unsigned long k = 0; k < n; ++k) std::swap(a.at(c, k), a.at(pivot, k));
            for (unsigned long j = 0; j < p; ++j) std::swap(b.at(c, j), b.at(pivot, j));
        }
        // Clears the column below the pivot. With the rows (1, 1) and (1, 1) and right side (1,
        // 2), f is 1 and the second row becomes (0, 0) with right side 1, so back substitution
        // then yields infinity.
        for (unsigned long r = c + 1; r < n; ++r) {
            double f = divide(a.at(r, c), a.at(c, c));
            if (f == 0.0) continue;
            for (unsigned long k = c; k < n; ++k) a.at(r, k) -= f * a.at(c, k);
            for (unsigned long j = 0; j < p; ++j) b.at(r, j) -= f * b.at(c, j);
        }
    }
    // Back substitution from the last row up, since each row needs the unknowns below it. The test
    // r-- > 0 visits n - 1 down to 0 without an unsigned wrap. For the rows (2, 1) and (0, 4) with
    // right side (4, 8), the second unknown is 2 and the first is (4 - 2) / 2 = 1.
    for (unsigned long j = 0; j < p; ++j)
        for (unsigned long r = n; r-- > 0;) {
            double s = b.at(r, j);
            for (unsigned long k = r + 1; k < n; ++k) s -= a.at(r, k) * b.at(k, j);
            b.at(r, j) = divide(s, a.at(r, r));
        }
    return b;
}

// Carries out one operator on operands it refers to but does not own, so they must outlive it.
// Shape rules are checked in the routines that combine the elements.
class Evaluation {
public:
    // op must already be valid, because the initialiser indexes the table with it.
    Evaluation(ValueOpId::Type op, Value const& a, Value const* b)
        : fOp(op), fInfo(kOperators[op]), fContext(a.getContext()), fA(a), fB(b) {}

    Value run() {
        Matrix A = read(fA, fA.getDataType());
        Matrix B;
        // B is brought to A's element type, which is why the operand order can matter when the
        // types differ and why resultType() looks at A alone.
        if (fB) B = read(*fB, fA.getDataType());
        // This has to come before the computation: besides returning the result's unit, it
        // rescales A and B in place.
        unit_manager::UnitExpression unit = propagate(A, B);
        // NaN is neither true nor false; without this check it would count as true, since it
        // compares unequal to zero. For NOT, B has no elements and passes.
        if (fOp == ValueOpId::AND || fOp == ValueOpId::OR || fOp == ValueOpId::NOT) {
            checkNotNan(A);
            checkNotNan(B);
        }

        Matrix r;
        switch (fInfo.form) {
            case Form::Unary:
                r.dimension = A.dimension;
                r.x.resize(A.x.size());
                for (std::size_t k = 0; k < A.x.size(); ++k) r.x[k] = unary(fOp, A.x[k]);
                break;
            case Form::ElementWise:
                r = elementWise(A, B);
                break;
            case Form::Matrix:
                r = matrix(A, B);
                break;
        }
        pmu::DataTypeId::Type type = resultType();
        unsigned long count = elements::checkedCount(fContext, type, r.dimension);
        // The computation is done in doubles whatever the operand types, so the result is
        // converted to its own type once, here.
        pmu::vector<unsigned char> bytes(count * pmu::get_type_size(type));
        elements::fromDoubles(count, r.x.data(), type, bytes.data());
        return Value(fContext, ValueTraitId::RESOLVED, type, r.dimension, unit, bytes.data());
    }

private:
    // The elements of v, first converted to type, as doubles.
    static Matrix read(Value const& v, pmu::DataTypeId::Type type) {
        void const* data = v.getGenericValue();
        Matrix m{v.getDimension(), pmu::vector<double>(v.getDimension().getNumElements())};
        unsigned long count = m.x.size();
        if (count == 0) return m;
        pmu::DataTypeId::Type own = v.getDataType();
        if (own == type) {
            elements::toDoubles(count, own, data, m.x.data());
        } else {
            // Goes through the target type rather than straight to double, so that any change of
            // value that conversion brings is already in the numbers computed on.
            pmu::vector<unsigned char> converted(count * pmu::get_type_size(type));
            elements::convert(count, own, data, type, converted.data());
            elements::toDoubles(count, type, converted.data(), m.x.data());
        }
        return m;
    }

    // Finds the result's unit and multiplies each operand by the factor the unit rule reports for
    // it.
    unit_manager::UnitExpression propagate(Matrix& A, Matrix& B) const {
        pmu::vector<unit_manager::PropagateOperandInfo> operands;
        double const invalid = unit_manager::PropagateOperandInfo::INVALID_SCALAR_CONSTANT;
        operands.push_back(unit_manager::PropagateOperandInfo(fA.getUnit(), false, invalid));
        if (fB) {
            // A scalar second operand passes its value along, taken before any scaling, because a
            // rule may need it: the unit of a power depends on the exponent. Other operands pass
            // the marker for no known constant.
            double constant = B.dimension.isScalar() ? B.x[0] : invalid;
            operands.push_back(unit_manager::PropagateOperandInfo(fB->getUnit(), false, constant));
        }
        // There must be one entry per operand, as they are used as factors below.
        pmu::vector<double> scales(operands.size(), pmu_get_inf());
        unit_manager::UnitExpression unit =
            fContext.getUnitContext().getUnitPropagation(fInfo.rule).propagate(operands, scales);
        scale(A, scales[0], 0.0);
        if (fB) {
            // Stays zero except for the comparisons EQ to GE with an affine unit on either side;
            // that range test relies on the six being adjacent in the enumeration. With factor 1
            // and offset 273.15, an element 20 of B is compared as 293.15.
            double offset = 0.0;
            // Comparing temperatures on different scales needs the offset as well.
            if (fOp >= ValueOpId::EQ && fOp <= ValueOpId::GE &&
                (fA.getUnit().isAffineUnitInExpression() ||
                 fB->getUnit().isAffineUnitInExpression()))
                offset = fB->getUnit().getConversion(fA.getUnit()).offset;
            scale(B, scales[1], offset);
        }
        return unit;
    }

    // The factor is applied before the offset. A factor of 1 with offset 0 leaves the elements
    // untouched.
    static void scale(Matrix& m, double factor, double offset) {
        if (factor == 1.0 && offset == 0.0) return;
        for (double& x : m.x) x = x * factor + offset;
    }

    void checkNotNan(Matrix const& m) const {
        for (double x : m.x)
            if (std::isnan(x))
                fContext.error("data_manager:value:CanNotConvertNanToLogical", fInfo.name, "", "",
                               "");
    }

    // Equal shapes are paired element by element, and a scalar is repeated to fit the other
    // operand. A scalar with an empty matrix therefore gives an empty result.
    Matrix elementWise(Matrix const& A, Matrix const& B) const {
        Matrix r;
        bool expandA = false, expandB = false;
        if (A.dimension == B.dimension) {
            r.dimension = A.dimension;
        } else if (A.dimension.isScalar()) {
            r.dimension = B.dimension;
            expandA = true;
        } else if (B.dimension.isScalar()) {
            r.dimension = A.dimension;
            expandB = true;
        } else {
            // Does not return, so r.dimension is set whenever the code below runs.
            inconsistent(A, B);
        }
        unsigned long count = r.dimension.getNumElements();
        r.x.resize(count);
        for (unsigned long k = 0; k < count; ++k)
            r.x[k] = binary(fOp, A.x[expandA ? 0 : k], B.x[expandB ? 0 : k]);
        return r;
    }

    // Checks the shapes each matrix operator needs before calling a routine that relies on them.
    Matrix matrix(Matrix const& A, Matrix const& B) const {
        pmu::Dimension const& da = A.dimension;
        pmu::Dimension const& db = B.dimension;
        switch (fOp) {
            case ValueOpId::MTIMES:
                // A scalar on either side scales the other operand, so no inner extents need to
                // match.
                if (da.isScalar() || db.isScalar()) return elementWise(A, B);
                if (da.n() != db.m()) inconsistent(A, B);
                return product(A, B);
            case ValueOpId::MLDIVIDE:
                // Just a scalar divisor is spread over the elements. A 3x3 A with a scalar B goes
                // on and fails the row check below.
                if (da.isScalar()) return elementWise(A, B);
                if (da.m() != da.n()) squareRequired(A);
                if (db.m() != da.m()) inconsistent(A, B);
                return solve(A, B);
            case ValueOpId::MRDIVIDE:
                if (db.isScalar()) return elementWise(A, B);
                if (db.m() != db.n()) squareRequired(B);
                if (da.n() != db.n()) inconsistent(A, B);
                // X * B = A is the same as B' * X' = A', so solving with the transposes and
                // transposing back gives A / B.
                return transpose(solve(transpose(B), transpose(A)));
            default:  // MPOWER
                return matrixPower(A, B);
        }
    }

    // Raises a square matrix to a whole power by repeated squaring.
    Matrix matrixPower(Matrix const& A, Matrix const& B) const {
        // Two scalars use the ordinary power function, so fractional exponents are allowed there.
        if (A.dimension.isScalar() && B.dimension.isScalar()) return elementWise(A, B);
        // The 0.0 merely fills in for a B that is not scalar, which the next test rejects; B could
        // be empty, so its first element is not read.
        double e = B.dimension.isScalar() ? B.x[0] : 0.0;
        // Rejects a base that is not square, and an exponent that is a matrix, NaN, infinite,
        // fractional or beyond 2147483647 in magnitude. A 2x2 matrix to the power 0.5 is thus an
        // error.
        if (!B.dimension.isScalar() || A.dimension.m() != A.dimension.n() || !std::isfinite(e) ||
            e != std::floor(e) || std::fabs(e) > 2147483647.0)
            fContext.error("data_manager:value:UnsupportedMatrixPower",
                           dimensionText(A.dimension), dimensionText(B.dimension), "", "");
        unsigned long n = A.dimension.m();
        // A negative exponent inverts first and then raises the inverse to the magnitude of e. A
        // singular A gives non-finite elements here, not an error.
        Matrix base = e < 0 ? solve(A, identity(n)) : A;
        unsigned long long k = static_cast<unsigned long long>(std::fabs(e));
        Matrix r = identity(n);
        // Each set bit of k multiplies in the current square. For k = 5, r takes A, base becomes
        // A^2 and then A^4, and r ends as A^5. For k = 0 the identity is returned.
        while (k != 0) {
            if (k & 1) r = product(r, base);
            k >>= 1;
            // Skips the squaring after the last bit, whose result would not be used.
            if (k != 0) base = product(base, base);
        }
        return r;
    }

    [[noreturn]] void inconsistent(Matrix const& A, Matrix const& B) const {
        fContext.error("data_manager:value:InconsistentDimensions", fInfo.name,
                       dimensionText(A.dimension), dimensionText(B.dimension), "");
    }
    [[noreturn]] void squareRequired(Matrix const& M) const {
        fContext.error("data_manager:value:SquareMatrixRequired", fInfo.name,
                       dimensionText(M.dimension), "", "");
    }

    // Arithmetic keeps the first operand's type, except that logicals and strings become real, so
    // that true plus true can be 2.
    pmu::DataTypeId::Type resultType() const {
        switch (fInfo.result) {
            case Result::Logical: return pmu::DataTypeId::LOGICAL;
            case Result::Real: return pmu::DataTypeId::REAL;
            case Result::Arithmetic: break;
        }
        pmu::DataTypeId::Type type = fA.getDataType();
        if (type == pmu::DataTypeId::LOGICAL || type == pmu::DataTypeId::STRING)
            return pmu::DataTypeId::REAL;
        return type;
    }

    ValueOpId::Type fOp;
    OperatorInfo const& fInfo;
    Context const& fContext;
    Value const& fA;
    // Null for an operator with one operand.
    Value const* fB;
};

// Must run before the table is indexed. It reports through the operand's context, whereas
// getName() and getNumOperands(), which have no context, use an assertion.
void checkOperator(Value const& a, ValueOpId::Type op) {
    if (!isValid(op))
        a.getContext().error("data_manager:value:InvalidOperator",
                             std::to_string(static_cast<int>(op)), "", "", "");
}

}  // namespace

pmu::string ValueOperator::getName(ValueOpId::Type op) {
    if (!isValid(op)) {
        pmu_assertion("valid ValueOpId", __FILE__, __LINE__);
        // If the assertion returns, the caller gets an empty name instead of a read outside the
        // table.
        return pmu::string();
    }
    return kOperators[op].name;
}

unsigned ValueOperator::getNumOperands(ValueOpId::Type op) {
    if (!isValid(op)) {
        pmu_assertion("valid ValueOpId", __FILE__, __LINE__);
        return 0;
    }
    return kOperators[op].operands;
}

// For an operator with one operand, b is ignored: UMINUS gives -a whatever b is.
Value ValueOperator::call(ValueOpId::Type op, Value const& a, Value const& b) {
    checkOperator(a, op);
    return Evaluation(op, a, kOperators[op].operands == 2 ? &b : nullptr).run();
}

Value ValueOperator::call(ValueOpId::Type op, Value const& a) {
    checkOperator(a, op);
    // Without this check a binary operator would go on with an empty second matrix.
    if (kOperators[op].operands == 2)
        a.getContext().error("data_manager:value:MissingOperand", kOperators[op].name, "", "", "");
    return Evaluation(op, a, nullptr).run();
}

}  // namespace data_manager
