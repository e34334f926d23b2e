// The 64-bit integer classes held exactly. Their arrays keep 8-byte integers, as every integer
// class keeps its own; what is exact besides is the arithmetic: an int64 or uint64 element is
// read as an integer, never by way of a double (which holds no integer beyond 2^53), every
// operation with it is computed as if exactly, the result rounded half away from zero and
// saturated to the class (NaN giving 0), and comparisons with any other number are exact.
// The other integer classes fit doubles and go the doubles' way.
#ifndef CORVEX_INTERP_WIDEINTEGERS_HPP
#define CORVEX_INTERP_WIDEINTEGERS_HPP

#include <cstddef>
#include <cstdint>

#include "SyntaxTree.hpp"
#include "corvex/cx.h"

namespace interpi {
namespace lang {

using Int128 = __int128;

inline bool isWideInteger(cxClassID c) { return c == cxINT64_CLASS || c == cxUINT64_CLASS; }

// A number of a plain data array as it is: an element of a 64-bit integer class as that
// integer, any other as a double (which holds it exactly).
struct Exact {
    bool integer = false;
    Int128 i = 0;
    double d = 0;
};

// Reads the elements of one plain data array (numeric, logical or char) as Exact numbers.
class ExactReader {
public:
    explicit ExactReader(const cxArray* a);
    Exact operator()(std::size_t k) const;

private:
    const cxArray* fArray;
    cxClassID fClass;
    const void* fData;
};

// An integer result on its way into an array: its value, NaN, or beyond every 64-bit class
// (the sign in v).
struct Whole {
    enum Kind : unsigned char { Finite, Huge, NotANumber } kind = Finite;
    Int128 v = 0;
};

// x op y for the operators of arithmetic (plus, minus, times, the divisions and the powers),
// as if exactly; a power of a negative number to a power that is no integer has no real
// result, which raises "Corvex:interp:ComplexResult".
Whole exactArithmetic(Op op, const Exact& x, const Exact& y);
// mod(x, y) (sign of y) and rem(x, y) (sign of x); mod(x, 0) is x, rem(x, 0) NaN.
Whole exactModulo(const Exact& x, const Exact& y, bool signOfDivisor);
Whole exactNegative(const Exact& x);
Whole exactAbs(const Exact& x);
// Stores w into element k of a 64-bit integer class's data block, saturated.
void storeWhole(void* data, cxClassID c, std::size_t k, const Whole& w);
// Element k of a 64-bit integer class's data block.
Int128 wideAt(const void* data, cxClassID c, std::size_t k);
// Element k of a plain data array taken into the integer class c: rounded half away from zero
// and saturated (NaN 0), an integer of another class exactly.
Int128 integerIn(cxClassID c, const cxArray* a, std::size_t k);
// Stores w into element k of an array of an integer class (saturated, NaN 0) or of logical
// class (whether w is other than 0).
void storeInteger(cxArray* a, std::size_t k, const Whole& w);
// n / d rounded half away from zero, for d > 0.
Int128 roundedDivision(Int128 n, Int128 d);

// -1, 0 or 1 as x is less than, equal to or greater than y; 2 when either is NaN.
int compareExact(const Exact& x, const Exact& y);
// Whether op (one of the comparisons) holds for x and y.
bool comparisonHolds(Op op, const Exact& x, const Exact& y);

// The decimal digits of an integer, with its sign.
const char* wholeDigits(Int128 v, char (&buffer)[48]);

}  // namespace lang
}  // namespace interpi

#endif
