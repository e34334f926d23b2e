/*
 * Computes with 64-bit integers without losing digits to a double. ExactReader turns elements into
 * Exact numbers, the arithmetic functions combine two of them into a Whole, and storeWhole or
 * storeInteger saturates that into the target class. A pair of integers is worked out in 128 bits;
 * an integer paired with a double has the double split into whole and fraction, or into an odd
 * mantissa and a power of two, so that rounding happens once, at the end. Pairs of doubles go
 * through long double. Results too large for the classes travel as Huge with only a sign, and the
 * size checks before shifts keep these within 128 bits.
 */
#include "WideIntegers.hpp"

#include <cmath>
#include <limits>

#include "Operators.hpp"

namespace interpi {
namespace lang {

namespace {

using UInt128 = unsigned __int128;

// Magnitudes from 2^100 on are past every 64-bit class by far: they only saturate.
constexpr UInt128 kHuge = static_cast<UInt128>(1) << 100;

// The number of bits up to the highest one set, 0 for 0: 5 gives 3. The halves are tested first
// because __builtin_clzll is undefined for 0.
int bitLength(UInt128 v) {
    const std::uint64_t high = static_cast<std::uint64_t>(v >> 64), low = static_cast<std::uint64_t>(v);
    if (high) return 128 - __builtin_clzll(high);
    return low ? 64 - __builtin_clzll(low) : 0;
}

// Converts to unsigned before negating, so that even the lowest Int128 has a magnitude.
UInt128 magnitudeOf(Int128 v) { return v < 0 ? -static_cast<UInt128>(v) : static_cast<UInt128>(v); }

Whole nan() { return {Whole::NotANumber, 0}; }
Whole huge(bool negative) { return {Whole::Huge, negative ? -1 : 1}; }
Whole finite(Int128 v) { return {Whole::Finite, v}; }
Whole signedWhole(bool negative, UInt128 m) {
    // Below 2^100 the magnitude fits an Int128 with either sign, so the cast that follows cannot
    // overflow.
    if (m >= kHuge) return huge(negative);
    const Int128 v = static_cast<Int128>(m);
    return finite(negative ? -v : v);
}

// n / d rounded half away from zero (d > 0).
UInt128 roundedQuotient(UInt128 n, UInt128 d) {
    // Comparing r with d - r asks whether 2r >= d without a doubling that could overflow. For 7 /
    // 2, q is 3 and r is 1, and 1 >= 1 rounds up to 4.
    const UInt128 q = n / d, r = n % d;
    return r >= d - r ? q + 1 : q;
}

// A long double rounded half away from zero; a long double holds every 64-bit integer.
Whole wholeOf(long double r) {
    if (std::isnan(r)) return nan();
    // Catches the infinities as well, and keeps the cast to Int128 in range.
    if (std::fabs(r) >= 1.2676506002282294e30L) return huge(r < 0);  // 2^100
    return finite(static_cast<Int128>(std::round(r)));
}

long double asLong(const Exact& x) { return x.integer ? static_cast<long double>(x.i) : static_cast<long double>(x.d); }

// A finite non-zero double as m * 2^e with m odd.
struct Dyadic {
    bool negative;
    std::uint64_t m;
    int e;
};
// 0.75 becomes 3 * 2^51 with e = -53, and dropping the 51 trailing zero bits leaves m = 3 and e =
// -2. Zero must be kept out by the caller, since __builtin_ctzll is undefined for it.
Dyadic dyadicOf(double d) {
    int x = 0;
    const double f = std::frexp(std::fabs(d), &x);
    std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int e = x - 53;
    const int zeros = __builtin_ctzll(m);
    m >>= zeros;
    e += zeros;
    return {std::signbit(d), m, e};
}

// s + f rounded half away from zero, for an integer s and -1 < f < 1.
Whole roundSum(Int128 s, double f) {
    if (f == 0) return finite(s);
    // The sum is negative when s is, as f is smaller than 1 in size. Both are then mirrored, so
    // that halves move away from zero: s = -3 with f = 0.5 becomes 3 and -0.5, stays at 3 and
    // returns -3 for -2.5.
    const bool negative = s < 0 || (s == 0 && f < 0);
    if (negative) {
        s = -s;
        f = -f;
    }
    // s + f > 0 here: f > 0 rounds up from s at a half; f < 0 stays at s down to a half below.
    const Int128 r = f > 0 ? s + (f >= 0.5 ? 1 : 0) : (f >= -0.5 ? s : s - 1);
    return finite(negative ? -r : r);
}

Whole add(const Exact& x, const Exact& y) {
    if (x.integer && y.integer) return finite(x.i + y.i);
    if (!x.integer && !y.integer) return wholeOf(static_cast<long double>(x.d) + static_cast<long double>(y.d));
    const Int128 a = x.integer ? x.i : y.i;
    const double d = x.integer ? y.d : x.d;
    if (std::isnan(d)) return nan();
    if (std::fabs(d) >= 1.2676506002282294e30) return huge(d < 0);  // the integer does not count
    // Splitting d loses nothing, and only the fraction is left to round. With a = 2^53 + 1 and d =
    // 0.5 the result is 2^53 + 2, where a sum in doubles could not even hold a.
    const double t = std::trunc(d);
    return roundSum(a + static_cast<Int128>(t), d - t);
}

Whole multiply(const Exact& x, const Exact& y) {
    if (x.integer && y.integer) return signedWhole((x.i < 0) != (y.i < 0), magnitudeOf(x.i) * magnitudeOf(y.i));
    if (!x.integer && !y.integer) return wholeOf(static_cast<long double>(x.d) * static_cast<long double>(y.d));
    const Int128 a = x.integer ? x.i : y.i;
    const double d = x.integer ? y.d : x.d;
    if (std::isnan(d)) return nan();
    if (std::isinf(d)) return a == 0 ? nan() : huge((a < 0) != (d < 0));
    // Zeros leave here because dyadicOf needs a non-zero number; zero times infinity has already
    // given NaN.
    if (d == 0 || a == 0) return finite(0);
    const Dyadic b = dyadicOf(d);
    const bool negative = (a < 0) != b.negative;
    const UInt128 p = magnitudeOf(a) * b.m;  // at most 64 + 53 bits
    // More than 100 bits after the shift means at least 2^100, so the shift is made only when its
    // result fits.
    if (b.e >= 0) return bitLength(p) + b.e > 100 ? huge(negative) : signedWhole(negative, p << b.e);
    const int k = -b.e;
    if (k > 118) return finite(0);  // p < 2^117: below a half
    // The shift drops k bits, and the highest of them is worth a half. For 3 * 0.5, p is 3 and k
    // is 1: q is 1, the dropped bit is set, and 1.5 becomes 2.
    UInt128 q = p >> k;
    if ((p >> (k - 1)) & 1) ++q;
    return signedWhole(negative, q);
}

// x / y.
Whole divide(const Exact& x, const Exact& y) {
    if (x.integer && y.integer) {
        // Division by zero saturates towards the sign of x, and 0 / 0 is NaN, which is stored as
        // 0.
        if (y.i == 0) return x.i == 0 ? nan() : huge(x.i < 0);
        return signedWhole((x.i < 0) != (y.i < 0), roundedQuotient(magnitudeOf(x.i), magnitudeOf(y.i)));
    }
    if (!x.integer && !y.integer) return wholeOf(static_cast<long double>(x.d) / static_cast<long double>(y.d));
    if (x.integer) {
        const Int128 a = x.i;
        const double d = y.d;
        if (std::isnan(d)) return nan();
        if (std::isinf(d)) return finite(0);
        // signbit, unlike d < 0, also sees the sign of a negative zero: 5 / -0.0 saturates
        // downwards.
        if (d == 0) return a == 0 ? nan() : huge((a < 0) != std::signbit(d));
        if (a == 0) return finite(0);
        const Dyadic b = dyadicOf(d);
        const bool negative = (a < 0) != b.negative;
        const UInt128 n = magnitudeOf(a);
        const int la = bitLength(n), lm = bitLength(b.m);
        if (b.e >= 0) {
            if (lm + b.e > 66) return finite(0);  // the divisor is more than twice n
            return signedWhole(negative, roundedQuotient(n, static_cast<UInt128>(b.m) << b.e));
        }
        const int k = -b.e;
        // The quotient is at least 2^(la + k - lm - 1): from 2^66 on it only saturates.
        if (la + k - lm - 1 >= 66) return huge(negative);
        // Multiplies both sides by 2^k to make the divisor an integer: 5 / 0.75 becomes 20 / 3,
        // which is 6 with remainder 2 and rounds to 7. The check above limits n << k to 119 bits.
        return signedWhole(negative, roundedQuotient(n << k, b.m));
    }
    const double d = x.d;
    const Int128 a = y.i;
    if (std::isnan(d)) return nan();
    if (a == 0) return d == 0 ? nan() : huge(std::signbit(d));
    if (std::isinf(d)) return huge((d < 0) != (a < 0));
    if (d == 0) return finite(0);
    const Dyadic b = dyadicOf(d);
    const bool negative = b.negative != (a < 0);
    const UInt128 n = magnitudeOf(a);
    const int la = bitLength(n), lm = bitLength(b.m);
    if (b.e >= 0) {
        if (lm + b.e > 128) return huge(negative);  // at least 2^128 over at most 2^64
        return signedWhole(negative, roundedQuotient(static_cast<UInt128>(b.m) << b.e, n));
    }
    const int k = -b.e;
    if (la + k > 127) return finite(0);  // the divisor is more than twice m
    // Here the power of two moves to the divisor: 2.5 / 5 is 5 / (5 << 1), exactly a half, and
    // rounds to 1.
    return signedWhole(negative, roundedQuotient(b.m, n << k));
}

// Whether a value is an integer, and that integer when it is one below 2^100.
bool integralValue(const Exact& x, Int128& v, bool& huge) {
    huge = false;
    if (x.integer) {
        v = x.i;
        return true;
    }
    if (!std::isfinite(x.d) || x.d != std::trunc(x.d)) return false;
    huge = std::fabs(x.d) >= 1.2676506002282294e30;
    // From 2^100 on v holds only the sign, so callers must look at huge before they use v as a
    // number.
    v = huge ? (x.d < 0 ? -1 : 1) : static_cast<Int128>(x.d);
    return true;
}

// x ^ y; name is the function a complex result is reported by.
Whole power(const Exact& x, const Exact& y, const char* name) {
    Int128 base = 0, exponent = 0;
    bool hugeBase = false, hugeExponent = false;
    if (integralValue(x, base, hugeBase) && integralValue(y, exponent, hugeExponent)) {
        const bool odd = !hugeExponent && (exponent & 1);  // every double from 2^53 on is even
        // Comes before the tests of the base, so 0 ^ 0 is 1. A huge exponent cannot pass for 0, as
        // its v is 1 or -1.
        if (exponent == 0) return finite(1);
        if (base == 0 && !hugeBase) return exponent > 0 ? finite(0) : huge(false);
        // Without the test of hugeBase, a huge base would pass for 1 or -1, the values that stand
        // for its sign.
        if (!hugeBase && (base == 1 || base == -1)) return finite(base < 0 && odd ? -1 : 1);
        if (exponent < 0) {
            // |base| >= 2: only 1 / 2 rounds away from zero.
            if (!hugeBase && !hugeExponent && exponent == -1 && (base == 2 || base == -2)) return finite(base < 0 ? -1 : 1);
            return finite(0);
        }
        const bool negative = base < 0 && odd;
        // The base is at least 2 in size here, so an exponent of 128 or more gives at least 2^128.
        if (hugeBase || hugeExponent || exponent >= 128) return huge(negative);
        UInt128 result = 1, square = magnitudeOf(base);
        // Squares the base once per bit of the exponent and multiplies in the squares whose bit is
        // set. For 3 ^ 5 the result takes 3, skips 9 and takes 81, giving 243.
        for (Int128 e = exponent;;) {
            if (e & 1) {
                // Factors of a and b bits have a product of at least 2^(a + b - 2), so a sum above
                // 101 means 2^100 or more.
                if (bitLength(result) + bitLength(square) > 101) return huge(negative);
                result *= square;
            }
            e >>= 1;
            if (!e) break;
            // A square of 52 bits or more would reach 2^102, and a remaining exponent bit is sure
            // to use it. The break has to come first, or a large base to the power 1 would
            // saturate for a square it never needs.
            if (bitLength(square) > 51) return huge(negative);
            square *= square;
        }
        return signedWhole(negative, result);
    }
    // Reached when either number has a fraction, is infinite or is NaN.
    const long double b = asLong(x), e = asLong(y);
    if (complexPower(static_cast<double>(b), static_cast<double>(e)))
        complexResult(name, "of a negative number to a non-integer power");
    return wholeOf(std::pow(b, e));
}

}  // namespace

// Keeps the array and its data pointer without owning them, so the array must outlive the reader
// and keep its data block.
ExactReader::ExactReader(const cxArray* a) : fArray(a), fClass(cxGetClassID(a)), fData(cxGetData(a)) {}

Exact ExactReader::operator()(std::size_t k) const {
    Exact x;
    if (isWideInteger(fClass)) {
        x.integer = true;
        x.i = wideAt(fData, fClass, k);
    } else {
        x.d = fClass == cxDOUBLE_CLASS ? static_cast<const double*>(fData)[k] : elementAt(fArray, k);
    }
    return x;
}

Int128 wideAt(const void* data, cxClassID c, std::size_t k) {
    // Any class other than int64 is read as uint64, so callers test isWideInteger first.
    return c == cxINT64_CLASS ? static_cast<Int128>(static_cast<const std::int64_t*>(data)[k])
                              : static_cast<Int128>(static_cast<const std::uint64_t*>(data)[k]);
}

Int128 integerIn(cxClassID c, const cxArray* a, std::size_t k) {
    // Lets copyElements convert into a 1 x 1 array of the target class, then reads the element
    // back from there.
    Value one = Value::adopt(newArray(c, {1, 1}));
    copyElements(one.get(), 0, a, k, 1);
    return isWideInteger(c) ? wideAt(cxGetData(one.get()), c, 0) : static_cast<Int128>(elementAt(one.get(), 0));
}

void storeInteger(cxArray* a, std::size_t k, const Whole& w) {
    const cxClassID c = cxGetClassID(a);
    if (isWideInteger(c)) {
        storeWhole(cxGetData(a), c, k, w);
        return;
    }
    // Every other integer class saturates on the way in from a double.
    const double v = w.kind == Whole::NotANumber ? std::nan("") : w.kind == Whole::Huge ? HUGE_VAL * static_cast<double>(w.v)
                                                                                        : static_cast<double>(w.v);
    storeElement(a, k, v);
}

Int128 roundedDivision(Int128 n, Int128 d) {
    // Rounds the magnitude and puts the sign back: -7 / 2 gives 4 and then -4. A negative d would
    // turn into a huge unsigned divisor.
    const UInt128 q = roundedQuotient(magnitudeOf(n), static_cast<UInt128>(d));
    return n < 0 ? -static_cast<Int128>(q) : static_cast<Int128>(q);
}

Whole exactArithmetic(Op op, const Exact& x, const Exact& y) {
    switch (op) {
    case Op::Plus: return add(x, y);
    case Op::Minus: {
        // Negates both fields, as only one of them counts. The 128 bits leave room for the
        // negative of any uint64, so 3 - 5 stays -2 until it is stored, where uint64 makes it 0.
        Exact negated = y;
        negated.i = -y.i;
        negated.d = -y.d;
        return add(x, negated);
    }
    case Op::Times:
    case Op::MTimes: return multiply(x, y);
    case Op::RDivide:
    case Op::MRDivide: return divide(x, y);
    case Op::LDivide:
    case Op::MLDivide: return divide(y, x);
    case Op::Power: return power(x, y, "power");
    case Op::MPower: return power(x, y, "mpower");
    default: return nan();
    }
}

Whole exactModulo(const Exact& x, const Exact& y, bool signOfDivisor) {
    // fmod is exact, and a long double holds every 64-bit integer and every double.
    const long double a = asLong(x), b = asLong(y);
    if (signOfDivisor && b == 0) return wholeOf(a);
    long double r = std::fmod(a, b);
    // fmod takes the sign of a, so a non-zero remainder of the other sign is moved by one divisor:
    // for mod(-7, 3), -1 becomes 2, while rem keeps -1.
    if (signOfDivisor && r != 0 && (r < 0) != (b < 0)) r += b;
    return wholeOf(r);
}

Whole exactNegative(const Exact& x) {
    // The negative of the lowest int64 is 2^63, which fits here and saturates to 2^63 - 1 when
    // stored in an int64.
    if (x.integer) return finite(-x.i);
    return wholeOf(-static_cast<long double>(x.d));
}

Whole exactAbs(const Exact& x) {
    if (x.integer) return finite(x.i < 0 ? -x.i : x.i);
    return wholeOf(std::fabs(static_cast<long double>(x.d)));
}

void storeWhole(void* data, cxClassID c, std::size_t k, const Whole& w) {
    // Holds for Huge too, whose v is -1 or 1, so one flag picks the end to saturate to.
    const bool negative = w.v < 0;
    if (c == cxINT64_CLASS) {
        std::int64_t& out = static_cast<std::int64_t*>(data)[k];
        constexpr Int128 lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
        if (w.kind == Whole::NotANumber) out = 0;
        else if (w.kind == Whole::Huge || w.v < lo || w.v > hi) out = negative ? lo : hi;
        else out = static_cast<std::int64_t>(w.v);
        return;
    }
    std::uint64_t& out = static_cast<std::uint64_t*>(data)[k];
    constexpr Int128 hi = std::numeric_limits<std::uint64_t>::max();
    if (w.kind == Whole::NotANumber || negative) out = 0;
    else if (w.kind == Whole::Huge || w.v > hi) out = std::numeric_limits<std::uint64_t>::max();
    else out = static_cast<std::uint64_t>(w.v);
}

int compareExact(const Exact& x, const Exact& y) {
    if (x.integer && y.integer) return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
    if (!x.integer && !y.integer) {
        if (std::isnan(x.d) || std::isnan(y.d)) return 2;
        return x.d < y.d ? -1 : x.d > y.d ? 1 : 0;
    }
    const Int128 a = x.integer ? x.i : y.i;
    const double d = x.integer ? y.d : x.d;
    const int flip = x.integer ? 1 : -1;  // the result is that of a against d, turned for d against a
    // Returned before the turn by flip, which would make the 2 a -2.
    if (std::isnan(d)) return 2;
    int c;
    // The two bounds settle infinities and very large doubles by sign alone, and keep the cast to
    // Int128 below in range.
    if (d >= 1.2676506002282294e30) {
        c = -1;
    } else if (d <= -1.2676506002282294e30) {
        c = 1;
    } else {
        // Compares a with the whole part of d and lets the fraction settle a tie: 3 against 3.5
        // gives -1, and -3 against -3.5 gives 1.
        const double t = std::trunc(d);
        const Int128 whole = static_cast<Int128>(t);
        if (a != whole) c = a < whole ? -1 : 1;
        else c = d > t ? -1 : d < t ? 1 : 0;
    }
    return c * flip;
}

bool comparisonHolds(Op op, const Exact& x, const Exact& y) {
    // With a NaN, c is 2, which fails every test below but that of Ne.
    const int c = compareExact(x, y);
    switch (op) {
    case Op::Lt: return c == -1;
    case Op::Le: return c == -1 || c == 0;
    case Op::Gt: return c == 1;
    case Op::Ge: return c == 1 || c == 0;
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    default: return false;
    }
}

const char* wholeDigits(Int128 v, char (&buffer)[48]) {
    // Writes backwards from the end, so the returned pointer lies somewhere inside buffer and is
    // good only as long as buffer is. The longest Int128 takes 39 digits, a sign and the
    // terminator, 41 of the 48 characters.
    char* p = buffer + sizeof buffer;
    *--p = '\0';
    UInt128 m = magnitudeOf(v);
    // Tests after the first digit, so that 0 is written as "0".
    do {
        *--p = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m);
    if (v < 0) *--p = '-';
    return p;
}

}  // namespace lang
}  // namespace interpi
