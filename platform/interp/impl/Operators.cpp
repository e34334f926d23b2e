/*
 * Evaluates the language's operators, ranges, concatenation and equality on arrays. binaryOp and
 * unaryOp check their operands, choose the result class and pass the work to elementwise loops or
 * to dense matrix routines, with LAPACK solving linear systems. Most values are computed as
 * doubles and converted to the result class at the end, but 64-bit integers take an exact route
 * because a double cannot hold all of them. Matrices and cells in brackets are joined row by row
 * through concatenate, while appendInPlace is the shortcut for growing an array. Errors leave
 * through fail.
 */
#include "Operators.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ScriptError.hpp"
#include "WideIntegers.hpp"
#include "corvex_standin/cx.hpp"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, double* work, const int* lwork, int* info);
}

namespace interpi {
namespace lang {

Dims dimsOf(const cxArray* a) {
    const std::size_t* d = cxGetDimensions(a);
    return Dims(d, d + cxGetNumberOfDimensions(a));
}

// Brings dimensions to the form arrays are created with: at least two, and no trailing ones beyond
// the second. {2, 3, 1} becomes {2, 3} and {4} becomes {4, 1}.
Dims normalized(Dims d) {
    while (d.size() > 2 && d.back() == 1) d.pop_back();
    while (d.size() < 2) d.push_back(d.empty() ? 0 : 1);
    return d;
}

std::size_t countOf(const Dims& d) {
    std::size_t n = 1;
    for (std::size_t x : d) n *= x;
    return n;
}

// Missing trailing dimensions count as 1, and an extent of 1 stretches to the other operand's: {3,
// 1} with {1, 4} gives {3, 4}. An extent of 1 against 0 gives 0, so the result is empty rather
// than an error.
Dims broadcast(const Dims& a, const Dims& b, const char* what) {
    const std::size_t n = std::max(a.size(), b.size());
    Dims r(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t x = k < a.size() ? a[k] : 1, y = k < b.size() ? b[k] : 1;
        if (x != y && x != 1 && y != 1)
            fail("Corvex:interp:DimensionMismatch",
                 std::string("Matrix dimensions must agree for '") + what + "'.");
        r[k] = x == 1 ? y : x;
    }
    return r;
}

// Structs cannot be made here, as they need field names; callers create those themselves.
cxArray* newArray(cxClassID c, const Dims& given) {
    const Dims d = normalized(given);
    if (c == cxCHAR_CLASS) return cxCreateCharArray(d.size(), d.data());
    if (c == cxCELL_CLASS) return cxCreateCellArray(d.size(), d.data());
    return cxCreateNumericArray(d.size(), d.data(), c, cxREAL);
}

namespace {

// Relies on the integer classes lying next to each other in the class enumeration, from int8 to
// uint64.
bool isInteger(cxClassID c) { return c >= cxINT8_CLASS && c <= cxUINT64_CLASS; }

void requirePlain(const cxArray* a, const char* what) {
    if (!isPlainData(a))
        fail("Corvex:interp:UndefinedOperator",
             std::string("The operator '") + what + "' is not defined for values of class " +
                 (a ? cxGetClassName(a) : "double") + ".");
    if (cxIsComplex(a)) fail("Corvex:interp:ComplexValue", "Complex values are not supported.");
}

}  // namespace

// An integer class wins over single, and single over double; two different integer classes are
// refused. Logical and char operands compute as double, so true + true is the double 2.
cxClassID arithmeticClass(const cxArray* a, const cxArray* b) {
    const cxClassID ca = cxGetClassID(a), cb = cxGetClassID(b);
    if (isInteger(ca) && isInteger(cb) && ca != cb)
        fail("Corvex:interp:MixedIntegers",
             "Integers can only be combined with integers of the same class, or scalar doubles.");
    if (isInteger(ca)) return ca;
    if (isInteger(cb)) return cb;
    if (ca == cxSINGLE_CLASS || cb == cxSINGLE_CLASS) return cxSINGLE_CLASS;
    return cxDOUBLE_CLASS;
}

namespace {

using Binary = double (*)(double, double);

double add(double x, double y) { return x + y; }
double subtract(double x, double y) { return x - y; }
double multiply(double x, double y) { return x * y; }
double divide(double x, double y) { return x / y; }
double leftDivide(double x, double y) { return y / x; }
// Differs from raiseScalar only in the function that the error names: this one serves '.^', the
// other '^' between scalars.
double raise(double x, double y) {
    if (complexPower(x, y)) complexResult("power", "of a negative number to a non-integer power");
    return std::pow(x, y);
}
double raiseScalar(double x, double y) {
    if (complexPower(x, y)) complexResult("mpower", "of a negative number to a non-integer power");
    return std::pow(x, y);
}
// The comparisons return 1 or 0 as a double, so that they fit the same Binary signature as the
// arithmetic.
double less(double x, double y) { return x < y; }
double lessEqual(double x, double y) { return x <= y; }
double greater(double x, double y) { return x > y; }
double greaterEqual(double x, double y) { return x >= y; }
double equal(double x, double y) { return x == y; }
double notEqual(double x, double y) { return x != y; }
double both(double x, double y) {
    // NaN is refused even where the other operand would already settle the answer, as in 0 & NaN.
    if (std::isnan(x) || std::isnan(y)) nanToLogical();
    return x != 0 && y != 0;
}
double either(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) nanToLogical();
    return x != 0 || y != 0;
}

// The elements of a combination of the 64-bit integer classes, or of a comparison with one,
// computed exactly.
Value wideElementwise(Op op, cxClassID resultClass, const cxArray* a, const cxArray* b, const Dims& da,
                      const Dims& db, const Dims& dr) {
    // Doubles represent whole numbers without gaps only up to 2^53: 9007199254740993 and
    // 9007199254740992 become the same double, and would compare equal if converted first.
    Value result = Value::adopt(newArray(resultClass, dr));
    const ExactReader x(a), y(b);
    if (resultClass == cxLOGICAL_CLASS) {
        cxLogical* out = cxGetLogicals(result.get());
        forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
            out[k] = comparisonHolds(op, x(i), y(j));
        });
        return result;
    }
    void* out = cxGetData(result.get());
    forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
        storeWhole(out, resultClass, k, exactArithmetic(op, x(i), y(j)));
    });
    return result;
}

// Relies on the comparison operators standing together in Op, from Lt to Ne.
bool isComparison(Op op) { return op >= Op::Lt && op <= Op::Ne; }

Value elementwise(Op op, Binary f, cxClassID resultClass, const cxArray* a, const cxArray* b, const char* what) {
    const Dims da = dimsOf(a), db = dimsOf(b);
    const std::size_t na = countOf(da), nb = countOf(db);
    // Scalars with scalars, the case loops run most.
    if (na == 1 && nb == 1 && resultClass == cxDOUBLE_CLASS)
        return number(f(elementAt(a, 0), elementAt(b, 0)));
    // Shapes are matched before any values are read, so a mismatch is reported for empty operands
    // too.
    const Dims dr = broadcast(da, db, what);
    // On this route f is not used; the operation is chosen by op. Logical 'and' and 'or' on 64-bit
    // integers stay on the double route, as conversion to double never turns a nonzero integer
    // into zero.
    if (isWideInteger(resultClass) ||
        (isComparison(op) && (isWideInteger(cxGetClassID(a)) || isWideInteger(cxGetClassID(b)))))
        return wideElementwise(op, resultClass, a, b, da, db, dr);
    cxArray* r = newArray(resultClass, dr);
    Value result = Value::adopt(r);
    const std::size_t n = countOf(dr);
    if (n == 0) return result;
    const std::vector<double> x = doublesOf(a), y = doublesOf(b);
    std::vector<double> out(n);
    forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) { out[k] = f(x[i], y[j]); });
    if (resultClass == cxDOUBLE_CLASS)
        std::memcpy(cxGetPr(r), out.data(), n * sizeof(double));
    else
        cxConvertBufferToType(cxGetData(r), resultClass, out.data(), cxDOUBLE_CLASS, n);
    return result;
}

// Column-major 2-D matrices as doubles.
struct Dense {
    std::size_t m, n;
    std::vector<double> v;
};

Dense denseOf(const cxArray* a, const char* what) {
    if (cxGetNumberOfDimensions(a) > 2)
        fail("Corvex:interp:DimensionMismatch", std::string("'") + what + "' is defined for 2-D matrices only.");
    return {cxGetM(a), cxGetN(a), doublesOf(a)};
}

Value fromDense(const Dense& d, cxClassID c) {
    cxArray* r = newArray(c, {d.m, d.n});
    Value v = Value::adopt(r);
    if (!d.v.empty()) cxConvertBufferToType(cxGetData(r), c, d.v.data(), cxDOUBLE_CLASS, d.v.size());
    return v;
}

// Builds each result column as a sum of the columns of a, weighted by b. For [1 2; 3 4] * [5; 6]
// that is 5 * [1; 3] + 6 * [2; 4] = [17; 39]. The caller must have checked that a.n equals b.m.
Dense product(const Dense& a, const Dense& b) {
    Dense r{a.m, b.n, std::vector<double>(a.m * b.n, 0.0)};
    for (std::size_t j = 0; j < b.n; ++j)
        for (std::size_t k = 0; k < a.n; ++k) {
            const double s = b.v[k + j * b.m];
            if (s == 0) continue;
            for (std::size_t i = 0; i < a.m; ++i) r.v[i + j * a.m] += a.v[i + k * a.m] * s;
        }
    return r;
}

Dense transposeOf(const Dense& a) {
    Dense r{a.n, a.m, std::vector<double>(a.v.size())};
    for (std::size_t i = 0; i < a.m; ++i)
        for (std::size_t j = 0; j < a.n; ++j) r.v[j + i * a.n] = a.v[i + j * a.m];
    return r;
}

// The LAPACK routines declared above take their sizes as int, so a larger extent has to be refused
// before it is narrowed.
int lapackSize(std::size_t n) {
    if (n > 2147483647u) fail("Corvex:interp:TooLarge", "The matrix is too large.");
    return static_cast<int>(n);
}

// a \ b: LU for a square a, least squares otherwise.
Dense solve(Dense a, Dense b) {
    if (a.m != b.m) fail("Corvex:interp:DimensionMismatch", "Matrix dimensions must agree for '\\'.");
    const int m = lapackSize(a.m), n = lapackSize(a.n), nrhs = lapackSize(b.n);
    if (a.m == a.n) {
        std::vector<int> pivots(a.m ? a.m : 1);
        int info = 0;
        // LAPACK requires a leading dimension of at least 1, even for an empty matrix.
        const int ld = std::max(1, m);
        if (m > 0 && nrhs > 0) dgesv_(&m, &nrhs, a.v.data(), &ld, pivots.data(), b.v.data(), &ld, &info);
        // A positive info means that a pivot was exactly zero and no solution was computed. The
        // caller gets a warning and a result filled with infinity instead of an error.
        if (info > 0) {
            cxWarningMsgIdAndTxt("Corvex:interp:SingularMatrix", "Matrix is singular to working precision.");
            for (double& x : b.v) x = HUGE_VAL;
        }
        return b;
    }
    // dgels reads b from this array and writes x back into it, so its columns need room for the
    // longer of the two. With a 2-by-3 matrix, b has 2 rows but x has 3, and ldb is 3.
    const int ldb = std::max({1, m, n});
    std::vector<double> rhs(static_cast<std::size_t>(ldb) * b.n, 0.0);
    for (std::size_t j = 0; j < b.n; ++j)
        for (std::size_t i = 0; i < b.m; ++i) rhs[i + j * ldb] = b.v[i + j * b.m];
    int info = 0, lwork = -1;
    double query = 0;
    const char trans = 'N';
    const int lda = std::max(1, m);
    // With lwork at -1 dgels solves nothing and only returns the best workspace size in query; the
    // second call does the work.
    dgels_(&trans, &m, &n, &nrhs, a.v.data(), &lda, rhs.data(), &ldb, &query, &lwork, &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(lwork);
    dgels_(&trans, &m, &n, &nrhs, a.v.data(), &lda, rhs.data(), &ldb, work.data(), &lwork, &info);
    if (info > 0) fail("Corvex:interp:RankDeficient", "The matrix does not have full rank.");
    Dense x{a.n, b.n, std::vector<double>(a.n * b.n)};
    // Only the first a.n rows of each column are the solution; in the overdetermined case the rows
    // below them are left behind.
    for (std::size_t j = 0; j < b.n; ++j)
        for (std::size_t i = 0; i < a.n; ++i) x.v[i + j * a.n] = rhs[i + j * ldb];
    return x;
}

cxClassID floatClass(const cxArray* a, const cxArray* b) {
    return cxGetClassID(a) == cxSINGLE_CLASS || cxGetClassID(b) == cxSINGLE_CLASS ? cxSINGLE_CLASS : cxDOUBLE_CLASS;
}

bool isScalar(const cxArray* a) { return cxGetNumberOfElements(a) == 1; }

// Expects p to be a scalar and a to be square. Integer and logical matrices give a double result,
// since only single and double come out of floatClass.
Value matrixPower(const cxArray* a, const cxArray* p) {
    double e = 0;
    // NaN fails the comparison with its floor and infinity fails the size limit, so the conversion
    // of e to an integer further down is well defined.
    if (!scalarValue(p, e) || e != std::floor(e) || std::fabs(e) > 1e9)
        fail("Corvex:interp:MatrixPower", "A matrix can only be raised to a whole scalar power.");
    Dense m = denseOf(a, "^");
    if (m.m != m.n) fail("Corvex:interp:DimensionMismatch", "Only a square matrix can be raised to a power.");
    // A negative power inverts the matrix first and then uses the positive exponent: m ^ -3 is
    // inv(m) ^ 3. A singular matrix brings the warning from solve.
    if (e < 0) {
        Dense identity{m.m, m.m, std::vector<double>(m.m * m.m, 0.0)};
        for (std::size_t k = 0; k < m.m; ++k) identity.v[k * (m.m + 1)] = 1;
        m = solve(m, identity);
        e = -e;
    }
    Dense r{m.m, m.m, std::vector<double>(m.m * m.m, 0.0)};
    for (std::size_t k = 0; k < m.m; ++k) r.v[k * (m.m + 1)] = 1;
    // Squares repeatedly, so the number of products grows with the bits of the exponent. For 5,
    // binary 101, r takes m, skips m^2 and takes m^4. A power of 0 never enters the loop and
    // leaves the identity.
    for (auto n = static_cast<unsigned long long>(e); n; n >>= 1) {
        if (n & 1) r = product(r, m);
        // The last squaring is skipped because its result would not be used.
        if (n > 1) m = product(m, m);
    }
    return fromDense(r, floatClass(a, p));
}

Value transposed(const Value& v) {
    const cxArray* a = v.get();
    if (cxGetNumberOfDimensions(a) > 2)
        fail("Corvex:interp:DimensionMismatch", "Transpose is defined for 2-D arrays only.");
    const std::size_t m = cxGetM(a), n = cxGetN(a);
    if (m == 1 || n == 1) {
        // A vector keeps its elements in order: only its shape changes.
        Value r = v;
        // Makes r independent of v before its shape is changed, so that other holders of the array
        // keep the old one.
        r.mutate();
        const std::size_t dims[2] = {n, m};
        cxSetM(r.get(), dims[0]);
        cxSetN(r.get(), dims[1]);
        return r;
    }
    cxArray* r;
    if (cxIsStruct(a)) {
        std::vector<const char*> names;
        for (int f = 0; f < cxGetNumberOfFields(a); ++f) names.push_back(cxGetFieldNameByNumber(a, f));
        r = cxCreateStructMatrix(n, m, static_cast<int>(names.size()), names.data());
    } else {
        r = newArray(cxGetClassID(a), {n, m});
    }
    Value result = Value::adopt(r);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) copyElements(r, j + i * n, a, i + j * m, 1, elementsOf(v));
    return result;
}

}  // namespace

// Reads one element as a double; k must be in range. The common classes are read directly and the
// others converted one at a time. 64-bit integers beyond 2^53 can lose digits here, which is why
// exact work goes through ExactReader.
double elementAt(const cxArray* a, std::size_t k) {
    switch (cxGetClassID(a)) {
    case cxDOUBLE_CLASS: return cxGetPr(a)[k];
    case cxLOGICAL_CLASS: return cxGetLogicals(a)[k] ? 1.0 : 0.0;
    case cxCHAR_CLASS: return cxGetChars(a)[k];
    default: {
        double v = 0;
        const std::size_t size = cxGetElementSize(a);
        cxConvertBufferToType(&v, cxDOUBLE_CLASS, static_cast<const char*>(cxGetData(a)) + k * size,
                              cxGetClassID(a), 1);
        return v;
    }
    }
}

void storeElement(cxArray* a, std::size_t k, double v) {
    switch (cxGetClassID(a)) {
    case cxDOUBLE_CLASS: cxGetPr(a)[k] = v; return;
    case cxLOGICAL_CLASS: cxGetLogicals(a)[k] = v != 0; return;
    default: {
        const std::size_t size = cxGetElementSize(a);
        cxConvertBufferToType(static_cast<char*>(cxGetData(a)) + k * size, cxGetClassID(a), &v, cxDOUBLE_CLASS, 1);
    }
    }
}

// Copies n consecutive elements from src, starting at from, to dst, starting at at; both offsets
// count elements, not bytes. Cell and struct elements are shared or duplicated as how says, while
// plain data is copied, and converted where the classes differ.
void copyElements(cxArray* dst, std::size_t at, const cxArray* src, std::size_t from, std::size_t n, Elements how) {
    if (n == 0) return;
    const cxClassID dc = cxGetClassID(dst), sc = cxGetClassID(src);
    auto element = [how](const cxArray* e) -> cxArray* {
        // An element that was never set stays unset in the copy.
        if (!e) return nullptr;
        return how == Elements::Shared ? corvex_standin::cx::shareArray(e) : cxDuplicateArray(e);
    };
    if (dc == cxCELL_CLASS) {
        for (std::size_t k = 0; k < n; ++k)
            corvex_standin::cx::replaceElement(dst, at + k, element(sc == cxCELL_CLASS ? cxGetCell(src, from + k) : src));
        return;
    }
    if (dc == cxSTRUCT_CLASS) {
        const int fields = cxGetNumberOfFields(src);
        const std::size_t slots = static_cast<std::size_t>(cxGetNumberOfFields(dst));
        for (std::size_t k = 0; k < n; ++k)
            for (int f = 0; f < fields; ++f) {
                // Fields are matched by name, so the two structs may list them in different
                // orders. Each field of src has to exist in dst, as the number found is used as an
                // index without a test.
                const int target = cxGetFieldNumber(dst, cxGetFieldNameByNumber(src, f));
                // The fields of one struct element lie side by side: with 3 fields, field 1 of
                // element 2 is slot 2 * 3 + 1 = 7.
                corvex_standin::cx::replaceElement(dst, (at + k) * slots + static_cast<std::size_t>(target),
                                                   element(cxGetFieldByNumber(src, from + k, f)));
            }
        return;
    }
    const std::size_t ds = cxGetElementSize(dst), ss = cxGetElementSize(src);
    if (dc == sc) {
        std::memcpy(static_cast<char*>(cxGetData(dst)) + at * ds, static_cast<const char*>(cxGetData(src)) + from * ss,
                    n * ds);
        return;
    }
    cxConvertBufferToType(static_cast<char*>(cxGetData(dst)) + at * ds, dc,
                          static_cast<const char*>(cxGetData(src)) + from * ss, sc, n);
}

// Both operands are already evaluated when they arrive, so '&&' and '||' do not short-circuit here
// and act element by element like '&' and '|'. Matrix operators with a suitable scalar operand
// fall back to the elementwise form.
Value binaryOp(Op op, const Value& av, const Value& bv) {
    const cxArray* a = av.get();
    const cxArray* b = bv.get();
    const char* what = opName(op);
    requirePlain(a, what);
    requirePlain(b, what);
    switch (op) {
    case Op::Plus: return elementwise(op, add, arithmeticClass(a, b), a, b, "+");
    case Op::Minus: return elementwise(op, subtract, arithmeticClass(a, b), a, b, "-");
    case Op::Times: return elementwise(op, multiply, arithmeticClass(a, b), a, b, ".*");
    case Op::RDivide: return elementwise(op, divide, arithmeticClass(a, b), a, b, "./");
    case Op::LDivide: return elementwise(op, leftDivide, arithmeticClass(a, b), a, b, ".\\");
    case Op::Power: return elementwise(op, raise, arithmeticClass(a, b), a, b, ".^");
    case Op::Lt: return elementwise(op, less, cxLOGICAL_CLASS, a, b, "<");
    case Op::Le: return elementwise(op, lessEqual, cxLOGICAL_CLASS, a, b, "<=");
    case Op::Gt: return elementwise(op, greater, cxLOGICAL_CLASS, a, b, ">");
    case Op::Ge: return elementwise(op, greaterEqual, cxLOGICAL_CLASS, a, b, ">=");
    case Op::Eq: return elementwise(op, equal, cxLOGICAL_CLASS, a, b, "==");
    case Op::Ne: return elementwise(op, notEqual, cxLOGICAL_CLASS, a, b, "~=");
    case Op::And:
    case Op::AndAnd: return elementwise(op, both, cxLOGICAL_CLASS, a, b, "&");
    case Op::Or:
    case Op::OrOr: return elementwise(op, either, cxLOGICAL_CLASS, a, b, "|");
    case Op::MTimes: {
        // The scalar case has to come before the integer check: an integer matrix times a scalar
        // is allowed, while a product of two integer matrices is not.
        if (isScalar(a) || isScalar(b)) return elementwise(op, multiply, arithmeticClass(a, b), a, b, "*");
        if (isInteger(cxGetClassID(a)) || isInteger(cxGetClassID(b)))
            fail("Corvex:interp:MixedIntegers", "Integer matrices can only be multiplied by scalars.");
        const Dense x = denseOf(a, "*"), y = denseOf(b, "*");
        if (x.n != y.m)
            fail("Corvex:interp:DimensionMismatch", "Inner matrix dimensions must agree for '*'.");
        return fromDense(product(x, y), floatClass(a, b));
    }
    case Op::MRDivide: {
        if (isScalar(b)) return elementwise(op, divide, arithmeticClass(a, b), a, b, "/");
        const Dense x = denseOf(a, "/"), y = denseOf(b, "/");
        // Checked here although solve would also notice the mismatch, so that the message names
        // '/' and not '\'.
        if (x.n != y.n) fail("Corvex:interp:DimensionMismatch", "Matrix dimensions must agree for '/'.");
        return fromDense(transposeOf(solve(transposeOf(y), transposeOf(x))), floatClass(a, b));
    }
    case Op::MLDivide: {
        if (isScalar(a)) return elementwise(op, leftDivide, arithmeticClass(a, b), a, b, "\\");
        return fromDense(solve(denseOf(a, "\\"), denseOf(b, "\\")), floatClass(a, b));
    }
    case Op::MPower:
        if (isScalar(a) && isScalar(b)) return elementwise(op, raiseScalar, arithmeticClass(a, b), a, b, "^");
        if (!isScalar(b)) fail("Corvex:interp:MatrixPower", "The power of '^' must be a scalar.");
        return matrixPower(a, b);
    default: break;
    }
    fail("Corvex:interp:UndefinedOperator", std::string("'") + what + "' is no binary operator.");
}

Value unaryOp(Op op, const Value& av) {
    const cxArray* a = av.get();
    // Transposes come before requirePlain because they also accept cells and structs, which that
    // check refuses.
    if (op == Op::Transpose || op == Op::CTranspose) {
        if (!a || !(isPlainData(a) || cxIsCell(a) || cxIsStruct(a)))
            fail("Corvex:interp:UndefinedOperator", std::string("Transpose is not defined for values of class ") +
                                                        (a ? cxGetClassName(a) : "double") + ".");
        return transposed(av);
    }
    requirePlain(a, opName(op));
    const cxClassID c = cxGetClassID(a);
    const std::size_t n = cxGetNumberOfElements(a);
    if (op == Op::Not) {
        Value r = Value::adopt(newArray(cxLOGICAL_CLASS, dimsOf(a)));
        cxLogical* out = cxGetLogicals(r.get());
        for (std::size_t k = 0; k < n; ++k) {
            const double x = elementAt(a, k);
            if (std::isnan(x)) nanToLogical();
            out[k] = x == 0;
        }
        return r;
    }
    // Logicals and chars turn into doubles under a sign, so -true is the double -1; the other
    // classes keep their own.
    const cxClassID rc = c == cxLOGICAL_CLASS || c == cxCHAR_CLASS ? cxDOUBLE_CLASS : c;
    if (op == Op::UPlus && rc == c) return av;
    // Only negation gets here for 64-bit integers, since unary plus has already returned the value
    // itself.
    if (isWideInteger(c)) {
        Value r = Value::adopt(newArray(c, dimsOf(a)));
        const ExactReader x(a);
        for (std::size_t k = 0; k < n; ++k) storeWhole(cxGetData(r.get()), c, k, exactNegative(x(k)));
        return r;
    }
    if (n == 1 && rc == cxDOUBLE_CLASS) return number(op == Op::UMinus ? -elementAt(a, 0) : elementAt(a, 0));
    Value r = Value::adopt(newArray(rc, dimsOf(a)));
    for (std::size_t k = 0; k < n; ++k) storeElement(r.get(), k, op == Op::UMinus ? -elementAt(a, k) : elementAt(a, k));
    return r;
}

// Gives the number of elements in start:step:stop, and 0 when the step is zero or leads away from
// stop. An infinite quotient or one above most is an error. The caller passes the epsilon of the
// class in which the range is counted.
std::size_t rangeCount(double start, double step, double stop, double most, double epsilon) {
    if (std::isnan(start) || std::isnan(step) || std::isnan(stop))
        fail("Corvex:interp:InvalidRange", "A range cannot have NaN bounds.");
    if (step == 0 || (step > 0 && start > stop) || (step < 0 && start < stop)) return 0;
    const double q = (stop - start) / step;
    if (!std::isfinite(q) || q > most) fail("Corvex:interp:TooLarge", "The range has too many elements.");
    // Makes up for rounding in the quotient. For 0:0.1:0.3 it comes out as 2.9999999999999996,
    // whose floor would lose the last element; the tolerance of about 1.3e-15 lifts it to 3, so
    // the count is 4.
    const double tolerance = 2 * epsilon * std::max(std::fabs(start), std::fabs(stop)) / std::fabs(step);
    return static_cast<std::size_t>(std::floor(q + tolerance)) + 1;
}

Value rangeOf(double start, double step, double stop) {
    const std::size_t n = rangeCount(start, step, stop, 2147483646.0);
    Value r = doubleMatrix(1, n);
    double* p = cxGetPr(r.get());
    // Each element is computed from start, not from its predecessor, so rounding errors do not add
    // up along the range.
    for (std::size_t k = 0; k < n; ++k) p[k] = start + static_cast<double>(k) * step;
    return r;
}

namespace {

// The class of a range: that of its integer bounds, which must be of one class; single when a
// bound is single; char when it runs from text to text; double otherwise.
cxClassID rangeClass(const cxArray* start, const cxArray* step, const cxArray* stop) {
    cxClassID integer = cxUNKNOWN_CLASS;
    bool single = false;
    for (const cxArray* bound : {start, step, stop}) {
        // A null step means that the range was written without one.
        if (!bound) continue;
        const cxClassID c = cxGetClassID(bound);
        if (isInteger(c)) {
            if (integer != cxUNKNOWN_CLASS && integer != c)
                fail("Corvex:interp:MixedIntegers", "The integer bounds of a range must be of one class.");
            integer = c;
        }
        single = single || c == cxSINGLE_CLASS;
    }
    if (integer != cxUNKNOWN_CLASS) return integer;
    if (single) return cxSINGLE_CLASS;
    // The class of the step has no say in this choice once integers and singles are ruled out:
    // 'a':2:'e' is still text.
    return cxIsChar(start) && cxIsChar(stop) ? cxCHAR_CLASS : cxDOUBLE_CLASS;
}

// A range of an integer class: its bounds taken into the class (rounded and saturated), its
// elements computed exactly. A step of another class is rounded but keeps its sign, so that
// uint8(5):-1:0 counts down.
Value integerRange(cxClassID c, const cxArray* start, const cxArray* step, const cxArray* stop) {
    auto inClass = [&](const cxArray* bound, bool isStep) -> Int128 {
        if (std::isnan(elementAt(bound, 0))) fail("Corvex:interp:InvalidRange", "A range cannot have NaN bounds.");
        // Bounds, and steps that are already integers, are taken into the class; only a step of
        // another class goes on to the rounding below.
        if (!isStep || isInteger(cxGetClassID(bound))) return integerIn(c, bound, 0);
        const double most = 1.2676506002282294e30;  // 2^100, a step past every range
        // Limited before the cast because converting an infinite or too large double to a 128-bit
        // integer is undefined.
        return static_cast<Int128>(std::max(-most, std::min(most, std::round(elementAt(bound, 0)))));
    };
    // In 128 bits the difference of two 64-bit bounds cannot overflow, not even across the full
    // uint64 range.
    const Int128 first = inClass(start, false), last = inClass(stop, false), by = step ? inClass(step, true) : 1;
    Int128 n = 0;
    // The division drops the remainder: 1:3:9 gives 8 / 3 + 1 = 3 elements, namely 1, 4 and 7. A
    // step that rounds to 0, such as 0.4, leaves the range empty.
    if (by != 0 && !(by > 0 && first > last) && !(by < 0 && first < last)) n = (last - first) / by + 1;
    if (n > 2147483646) fail("Corvex:interp:TooLarge", "The range has too many elements.");
    Value r = Value::adopt(newArray(c, {1, static_cast<std::size_t>(n)}));
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
        storeInteger(r.get(), k, Whole{Whole::Finite, first + static_cast<Int128>(k) * by});
    return r;
}

}  // namespace

// The bounds must not be empty, as the first element of each is read; a null step counts as 1.
Value rangeOf(const cxArray* start, const cxArray* step, const cxArray* stop) {
    const cxClassID c = rangeClass(start, step, stop);
    if (isInteger(c)) return integerRange(c, start, step, stop);
    const double first = elementAt(start, 0), by = step ? elementAt(step, 0) : 1, last = elementAt(stop, 0);
    if (c == cxDOUBLE_CLASS) return rangeOf(first, by, last);
    // A single range counts its elements to the precision of singles.
    const std::size_t n = rangeCount(first, by, last, 2147483646.0, c == cxSINGLE_CLASS ? FLT_EPSILON : DBL_EPSILON);
    Value r = Value::adopt(newArray(c, {1, n}));
    for (std::size_t k = 0; k < n; ++k) storeElement(r.get(), k, first + static_cast<double>(k) * by);
    return r;
}

// Chars win over integers, integers over single, and logical results only when all parts are
// logical. Of several integer classes the first one decides, so int8 next to int16 gives int8,
// unlike in arithmetic, where the mixture is an error.
cxClassID combinedClass(const std::vector<const cxArray*>& parts) {
    bool anyChar = false, anySingle = false, allLogical = !parts.empty();
    cxClassID integer = cxUNKNOWN_CLASS;
    for (const cxArray* p : parts) {
        const cxClassID c = cxGetClassID(p);
        anyChar = anyChar || c == cxCHAR_CLASS;
        anySingle = anySingle || c == cxSINGLE_CLASS;
        allLogical = allLogical && c == cxLOGICAL_CLASS;
        if (isInteger(c) && integer == cxUNKNOWN_CLASS) integer = c;
    }
    if (anyChar) return cxCHAR_CLASS;
    if (integer != cxUNKNOWN_CLASS) return integer;
    if (anySingle) return cxSINGLE_CLASS;
    return allLogical ? cxLOGICAL_CLASS : cxDOUBLE_CLASS;
}

// A null value leaves the cell's element unset, which valuesEqual treats as [].
Value cellHolding(Value v) {
    Value c = Value::adopt(cxCreateCellMatrix(1, 1));
    if (v) cxSetCell(c.get(), 0, v.share());
    return c;
}

// Joins values along a dimension counted from 1, so 1 stacks them and 2 puts them side by side.
// All other extents have to agree among the parts that are not empty.
Value concatenate(const std::vector<Value>& all, int dimension) {
    std::vector<Value> parts;
    for (const Value& v : all)
        if (v && cxGetNumberOfElements(v.get()) > 0) parts.push_back(v);
    if (parts.empty()) return all.empty() ? emptyMatrix() : all.front() ? all.front() : emptyMatrix();
    // A lone remaining part is returned as it is and keeps its class, whatever the classes of the
    // dropped empty parts.
    if (parts.size() == 1) return parts.front();
    bool anyCell = false, anyStruct = false;
    for (const Value& v : parts) {
        const cxArray* a = v.get();
        if (cxIsCell(a)) anyCell = true;
        else if (cxIsStruct(a)) anyStruct = true;
        else if (!isPlainData(a))
            fail("Corvex:interp:ConcatenationType",
                 std::string("Values of class ") + cxGetClassName(a) + " cannot be concatenated.");
    }
    if (anyStruct && anyCell) fail("Corvex:interp:ConcatenationType", "Structs and cells cannot be concatenated.");
    if (anyCell) {
        // Values next to cells go in as cells of their own.
        for (Value& v : parts)
            if (!cxIsCell(v.get())) v = cellHolding(v);
    }
    const std::size_t d = static_cast<std::size_t>(dimension - 1);
    Dims result = dimsOf(parts.front().get());
    // Joining along a dimension the first part does not have needs an extent of 1 there to add to.
    if (result.size() <= d) result.resize(d + 1, 1);
    std::vector<const cxArray*> arrays;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const cxArray* a = parts[p].get();
        arrays.push_back(a);
        if (p == 0) continue;
        Dims da = dimsOf(a);
        const std::size_t nd = std::max(da.size(), result.size());
        // Padding with ones lets parts with different numbers of dimensions be compared extent by
        // extent.
        da.resize(nd, 1);
        Dims r = result;
        r.resize(nd, 1);
        for (std::size_t k = 0; k < nd; ++k)
            if (k != d && da[k] != r[k])
                fail("Corvex:interp:ConcatenationMismatch",
                     "Dimensions of arrays being concatenated are not consistent.");
        r[d] += da[d];
        result = r;
    }
    cxArray* out;
    if (anyStruct) {
        const cxArray* first = arrays.front();
        std::vector<std::string> names;
        for (int f = 0; f < cxGetNumberOfFields(first); ++f) names.push_back(cxGetFieldNameByNumber(first, f));
        for (const cxArray* a : arrays)
            if (!sameFieldNames(first, a))
                fail("Corvex:interp:ConcatenationMismatch", "Structs with different fields cannot be concatenated.");
        std::vector<const char*> fields;
        for (const std::string& n : names) fields.push_back(n.c_str());
        const Dims nd = normalized(result);
        out = cxCreateStructArray(nd.size(), nd.data(), static_cast<int>(fields.size()), fields.data());
    } else {
        out = newArray(anyCell ? cxCELL_CLASS : combinedClass(arrays), result);
    }
    Value v = Value::adopt(out);
    // Each part adds a block of inner * its extent elements per outer slab.
    std::size_t inner = 1, outer = 1;
    // Stacking a 2-by-3 array on a 1-by-3 one gives inner 1 and outer 3: each column takes 2
    // elements from the first part and then 1 from the second. Side by side there is a single
    // slab, and each part is copied whole.
    for (std::size_t k = 0; k < d; ++k) inner *= result[k];
    for (std::size_t k = d + 1; k < result.size(); ++k) outer *= result[k];
    std::size_t at = 0;
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t p = 0; p < arrays.size(); ++p) {
            const cxArray* a = arrays[p];
            const Dims da = dimsOf(a);
            const std::size_t extent = d < da.size() ? da[d] : 1;
            const std::size_t block = inner * extent;
            copyElements(out, at, a, o * block, block, elementsOf(parts[p]));
            at += block;
        }
    return v;
}

// Extends v with the parts without rebuilding it. Returns false, with v untouched, whenever the
// case is not plain enough, so the caller can still use concatenate; every test therefore comes
// before mutate.
bool appendInPlace(Value& v, const std::vector<Value>& parts, int dimension) {
    const cxArray* a = v.get();
    if (!a || !isPlainData(a) || cxIsComplex(a) || cxGetNumberOfDimensions(a) != 2 || cxGetNumberOfElements(a) == 0)
        return false;
    const std::size_t along = dimension == 1 ? 0 : 1;
    std::size_t extent[2] = {cxGetM(a), cxGetN(a)};
    std::vector<const cxArray*> arrays{a};
    for (const Value& p : parts) {
        const cxArray* b = p.get();
        if (!b || cxGetNumberOfElements(b) == 0) continue;  // passed over, as concatenate does
        if (!isPlainData(b) || cxIsComplex(b) || cxGetNumberOfDimensions(b) != 2) return false;
        const std::size_t be[2] = {cxGetM(b), cxGetN(b)};
        if (be[1 - along] != extent[1 - along]) return false;
        extent[along] += be[along];
        arrays.push_back(b);
    }
    if (arrays.size() == 1) return true;
    // The array can grow in place only if it keeps its class: adding text to a double array would
    // make the whole result char, so that is left to concatenate.
    if (combinedClass(arrays) != cxGetClassID(a)) return false;
    // Taken before the array grows, because both the offsets and the column loop need the old
    // shape.
    const std::size_t rows = cxGetM(a), columns = cxGetN(a);
    cxArray* out = v.mutate();
    // A part that is v's own array (x = [x x]) keeps v from being its only holder: mutate
    // copies it, and the part still reads the array as it was.
    corvex_standin::cx::growArray(out, 2, extent);
    // Counts elements when columns are added, but rows within each column when rows are added.
    std::size_t at = along == 1 ? rows * columns : rows;
    for (std::size_t p = 1; p < arrays.size(); ++p) {
        const cxArray* b = arrays[p];
        if (along == 1) {
            copyElements(out, at, b, 0, cxGetNumberOfElements(b));
            at += cxGetNumberOfElements(b);
        } else {
            const std::size_t m = cxGetM(b);
            // Only the new rows are written, which relies on growArray having kept the old
            // elements at their row and column in the taller array.
            for (std::size_t c = 0; c < columns; ++c) copyElements(out, c * extent[0] + at, b, c * m, m);
            at += m;
        }
    }
    return true;
}

namespace {

// Each row is joined side by side first, and the finished rows are then stacked, so rows may be
// divided differently as long as their total widths agree.
Value joinRows(const std::vector<std::vector<Value>>& rows) {
    std::vector<Value> joined;
    for (const auto& row : rows) joined.push_back(concatenate(row, 2));
    if (joined.empty()) return emptyMatrix();
    return concatenate(joined, 1);
}

}  // namespace

Value matrixOf(const std::vector<std::vector<Value>>& rows) { return joinRows(rows); }

Value cellOf(const std::vector<std::vector<Value>>& rows) {
    std::vector<std::vector<Value>> cells;
    for (const auto& row : rows) {
        std::vector<Value> r;
        // Every value, a cell too, becomes one element: braces nest.
        for (const Value& v : row) r.push_back(cellHolding(v));
        cells.push_back(std::move(r));
    }
    if (cells.empty()) return Value::adopt(cxCreateCellMatrix(0, 0));
    Value v = joinRows(cells);
    // Rows without any values join to an ordinary empty matrix; braces must still give a cell, so
    // that is replaced by a 0-by-0 one.
    return cxIsCell(v.get()) ? v : Value::adopt(cxCreateCellMatrix(0, 0));
}

void complexResult(const char* function, const char* argument) {
    fail("Corvex:interp:ComplexResult", std::string(function) + " " + argument +
                                            " is complex: complex results are not supported.");
}

// True for (-8) ^ (1/3), false for (-2) ^ 3. Infinite and NaN exponents are left to std::pow,
// which gives a real result for them.
bool complexPower(double x, double y) { return x < 0 && std::isfinite(y) && y != std::floor(y); }

void nanToLogical() { fail("Corvex:interp:NaNToLogical", "NaN's cannot be converted to logicals."); }

// Equal counts and each name of b found in a are enough, since names do not repeat within a
// struct; the order may differ.
bool sameFieldNames(const cxArray* a, const cxArray* b) {
    if (cxGetNumberOfFields(a) != cxGetNumberOfFields(b)) return false;
    for (int f = 0; f < cxGetNumberOfFields(b); ++f)
        if (cxGetFieldNumber(a, cxGetFieldNameByNumber(b, f)) < 0) return false;
    return true;
}

// Plain data is compared by value across classes, so 'a' equals 97 and true equals 1 if the
// dimensions agree. NaN equals nothing, itself included. Cells and structs put their elements on
// the pending list, and the first difference found ends the comparison.
bool valuesEqual(const cxArray* first, const cxArray* second) {
    // The pairs left to compare: a loop, not recursion, as values nest as deep as a program
    // makes them.
    std::vector<std::pair<const cxArray*, const cxArray*>> pending{{first, second}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (!a || !b) {
            // An element never set is [], and equals a 0 x 0 array of numbers or text.
            const cxArray* other = a ? a : b;
            // Two unset elements are equal as well: other is then null and the test passes.
            if (other && !(isPlainData(other) && normalized(dimsOf(other)) == Dims{0, 0})) return false;
            continue;
        }
        if (dimsOf(a) != dimsOf(b)) return false;
        const std::size_t n = cxGetNumberOfElements(a);
        if (isPlainData(a) && isPlainData(b)) {
            if (isWideInteger(cxGetClassID(a)) || isWideInteger(cxGetClassID(b))) {
                const ExactReader x(a), y(b);
                for (std::size_t k = 0; k < n; ++k)
                    if (compareExact(x(k), y(k)) != 0) return false;
                continue;
            }
            for (std::size_t k = 0; k < n; ++k)
                if (elementAt(a, k) != elementAt(b, k)) return false;
            continue;
        }
        if (cxGetClassID(a) != cxGetClassID(b)) return false;
        if (cxIsCell(a)) {
            for (std::size_t k = 0; k < n; ++k) pending.emplace_back(cxGetCell(a, k), cxGetCell(b, k));
        } else if (cxIsStruct(a)) {
            if (!sameFieldNames(a, b)) return false;
            for (int f = 0; f < cxGetNumberOfFields(a); ++f) {
                const char* name = cxGetFieldNameByNumber(a, f);
                // The field is fetched by name from both sides, because the two structs may hold
                // their fields in different orders.
                for (std::size_t k = 0; k < n; ++k) pending.emplace_back(cxGetField(a, k, name), cxGetField(b, k, name));
            }
        } else if (cxGetClassID(a) == cxOBJECT_CLASS) {
            for (std::size_t k = 0; k < n; ++k)
                if (cxGetObjects(a)[k] != cxGetObjects(b)[k]) return false;
        } else if (a != b) {
            return false;
        }
    }
    return true;
}

}  // namespace lang
}  // namespace interpi
