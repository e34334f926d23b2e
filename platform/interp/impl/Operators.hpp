// Arithmetic, comparison and logical operators of the host language on plain data arrays
// (numeric, logical and char), with the host's class rules and implicit expansion of
// singleton dimensions; matrix products and divisions (LAPACK's LU and least squares);
// transposes; ranges; and the concatenation of arrays, cells and structs. Objects never reach
// these: the evaluator hands their operators to their classes.
#ifndef CORVEX_INTERP_OPERATORS_HPP
#define CORVEX_INTERP_OPERATORS_HPP

#include <cstddef>
#include <vector>

#include "SyntaxTree.hpp"
#include "Value.hpp"

namespace interpi {
namespace lang {

using Dims = std::vector<std::size_t>;

Dims dimsOf(const cxArray* a);
// Trailing singleton dimensions beyond the second dropped.
Dims normalized(Dims d);
std::size_t countOf(const Dims& d);
// A new zero-filled array of a plain data class, a cell (empty slots) of these dimensions.
cxArray* newArray(cxClassID c, const Dims& d);

// The dimensions of a combination of arrays of dimensions a and b with implicit expansion of
// singleton dimensions; "Corvex:interp:DimensionMismatch" (naming what) when they do not agree.
Dims broadcast(const Dims& a, const Dims& b, const char* what);
// Calls fn(k, i, j) for each element k of that combination (of dimensions r): i and j the
// elements of the operands it takes.
template <class Fn>
void forEachPair(const Dims& a, const Dims& b, const Dims& r, Fn fn) {
    const std::size_t n = countOf(r), na = countOf(a), nb = countOf(b);
    if (n == 0) return;
    if (na == n && nb == n) {
        for (std::size_t k = 0; k < n; ++k) fn(k, k, k);
    } else if (na == 1) {
        for (std::size_t k = 0; k < n; ++k) fn(k, 0, k);
    } else if (nb == 1) {
        for (std::size_t k = 0; k < n; ++k) fn(k, k, 0);
    } else {
        // The index into each operand from the result's subscripts.
        const std::size_t nd = r.size();
        std::vector<std::size_t> sub(nd, 0), strideA(nd), strideB(nd);
        std::size_t sa = 1, sb = 1;
        for (std::size_t k = 0; k < nd; ++k) {
            const std::size_t xa = k < a.size() ? a[k] : 1, xb = k < b.size() ? b[k] : 1;
            strideA[k] = xa == 1 ? 0 : sa;
            strideB[k] = xb == 1 ? 0 : sb;
            sa *= xa;
            sb *= xb;
        }
        std::size_t ia = 0, ib = 0;
        for (std::size_t k = 0; k < n; ++k) {
            fn(k, ia, ib);
            for (std::size_t d = 0; d < nd; ++d) {
                ia += strideA[d];
                ib += strideB[d];
                if (++sub[d] < r[d]) break;
                ia -= strideA[d] * r[d];
                ib -= strideB[d] * r[d];
                sub[d] = 0;
            }
        }
    }
}

Value binaryOp(Op op, const Value& a, const Value& b);
Value unaryOp(Op op, const Value& a);
// start:step:stop as a row vector of doubles; element k is start + k * step.
Value rangeOf(double start, double step, double stop);
// start:step:stop (step null: start:stop) of the bounds' first elements, in the class the
// language gives it: that of integer bounds (which must be of one class, "Corvex:interp:
// MixedIntegers"), computed exactly in it; single when a bound is single; char from text to
// text; double otherwise.
Value rangeOf(const cxArray* start, const cxArray* step, const cxArray* stop);
// The number of its elements, at most `most` + 1 ("Corvex:interp:TooLarge" beyond), the stop
// taken to be reached within the rounding of numbers of that epsilon.
std::size_t rangeCount(double start, double step, double stop, double most, double epsilon = 2.220446049250313e-16);
// Elements joined along dimension 1 (vertical) or 2 (horizontal); empty [] elements are
// passed over.
Value concatenate(const std::vector<Value>& parts, int dimension);
// concatenate({v, parts...}, dimension) made in v itself, when v is a plain data array
// (a matrix, not complex) whose class and elements the result keeps: it grows in place, its
// elements staying where they are, copied first only when another value holds its array.
// False, v untouched, when the result must be made anew.
bool appendInPlace(Value& v, const std::vector<Value>& parts, int dimension);
// A whole [ ... ] or { ... } literal: each row joined horizontally, then the rows vertically.
Value matrixOf(const std::vector<std::vector<Value>>& rows);
Value cellOf(const std::vector<std::vector<Value>>& rows);
// A 1 x 1 cell holding v.
Value cellHolding(Value v);
// The class of arithmetic on a and b: the integer class of either (two integer classes must
// be one, "Corvex:interp:MixedIntegers"), else single when either is single, else double.
cxClassID arithmeticClass(const cxArray* a, const cxArray* b);
// The result class of combining plain data arrays as the host does.
cxClassID combinedClass(const std::vector<const cxArray*>& parts);
// Element k of a plain data array as a double, and a double stored into element k.
double elementAt(const cxArray* a, std::size_t k);
void storeElement(cxArray* a, std::size_t k, double v);
// How the elements of a cell or struct reach another: shared with the interpreter's own
// value they come from, or copied from a caller's array, which may change once its call is over.
enum class Elements : bool { Copied, Shared };
inline Elements elementsOf(const Value& v) { return v.borrowed() ? Elements::Copied : Elements::Shared; }
// Copies n elements of src from `from` into dst at `at`, converting between plain classes;
// cells and structs get src's elements (dst has the struct's fields) in place of those they
// held, copies of them unless they are to be shared.
void copyElements(cxArray* dst, std::size_t at, const cxArray* src, std::size_t from, std::size_t n,
                  Elements how = Elements::Copied);
// Whether two structs have the same fields, in any order.
bool sameFieldNames(const cxArray* a, const cxArray* b);
// Whether two values are equal as "isequal" sees them (classes of numbers may differ).
bool valuesEqual(const cxArray* a, const cxArray* b);

// The interpreter has no complex numbers: a function whose real argument has no real result
// raises "Corvex:interp:ComplexResult" naming the function and the argument ("of a negative
// number").
[[noreturn]] void complexResult(const char* function, const char* argument);
// Whether x ^ y is complex: a negative base to a finite power that is no integer.
bool complexPower(double x, double y);
// NaN as a logical value: "Corvex:interp:NaNToLogical".
[[noreturn]] void nanToLogical();

}  // namespace lang
}  // namespace interpi

#endif
