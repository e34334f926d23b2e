// int64 and uint64 arithmetic and comparisons against exact rational arithmetic (GMP): the
// language computes them as if exactly, rounds half away from zero and saturates to the class,
// NaN giving 0. Operands are the classes' edges, integers beyond 2^53 and doubles of every
// kind (fractions, huge ones, signed zeros, Inf and NaN), with the operator function forms.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"

namespace {

using corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// An operand: an integer of the class, or a double.
struct Operand {
    // Chooses the field that counts: i when true, d when false. __int128 holds the ranges of both
    // int64 and uint64, so one type serves the two classes.
    bool integer;
    __int128 i;
    double d;
};

// Gives the text for failure messages, and for integers also the digits that Rational parses, so
// the integer form must stay plain decimal. For doubles, 17 significant digits identify the value
// uniquely.
std::string shown(const Operand& x) {
    if (!x.integer) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", x.d);
        return std::string(text) + " (double)";
    }
    // The digits are written from the end of the buffer backwards. The longest __int128 needs 39
    // digits, a sign and the terminator, 41 characters in all.
    char buffer[48];
    char* p = buffer + sizeof buffer;
    *--p = '\0';
    // The conversion to unsigned comes before the negation, so even the lowest __int128 has a
    // magnitude without signed overflow.
    unsigned __int128 m = x.i < 0 ? -static_cast<unsigned __int128>(x.i) : static_cast<unsigned __int128>(x.i);
    // The body runs once even for zero, which gives "0" and not an empty string.
    do {
        *--p = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m);
    if (x.i < 0) *--p = '-';
    return p;
}

// The class applies to integer operands only; a double operand stays a double scalar whatever c
// is. An integer must already lie within the class, since the cast would wrap it silently.
OwnedArray arrayOf(const Operand& x, cxClassID c) {
    if (!x.integer) return own(cxCreateDoubleScalar(x.d));
    cxArray* a = cxCreateNumericMatrix(1, 1, c, cxREAL);
    if (c == cxINT64_CLASS)
        static_cast<std::int64_t*>(cxGetData(a))[0] = static_cast<std::int64_t>(x.i);
    else
        static_cast<std::uint64_t*>(cxGetData(a))[0] = static_cast<std::uint64_t>(x.i);
    return own(a);
}

// An exact rational, from an operand.
struct Rational {
    // Owns GMP storage: each constructor initializes q and the destructor clears it. Copying is
    // deleted because two objects would clear the same storage.
    mpq_t q;
    Rational() { mpq_init(q); }
    explicit Rational(const Operand& x) {
        mpq_init(q);
        if (!x.integer) {
            // The conversion from a double is exact, but it needs a finite value: Inf and NaN must
            // be dealt with before a Rational is built.
            mpq_set_d(q, x.d);
            return;
        }
        // GMP has no setter for __int128, so the integer goes through its decimal text.
        const std::string digits = shown(x);
        mpq_set_str(q, digits.c_str(), 10);
    }
    ~Rational() { mpq_clear(q); }
    Rational(const Rational&) = delete;
    Rational& operator=(const Rational&) = delete;
};

// What the class holds of an exact value: rounded half away from zero, saturated.
__int128 stored(const mpq_t q, cxClassID c) {
    // Works on the magnitude and puts the sign back afterwards, because a floor on negative values
    // would round halves towards plus infinity. For -5/2: (2 * 5 + 2) / (2 * 2) = 3, so the result
    // is -3.
    mpz_t n, d, r;
    mpz_inits(n, d, r, nullptr);
    mpz_abs(n, mpq_numref(q));
    mpz_set(d, mpq_denref(q));
    // floor((2|n| + d) / 2d)
    mpz_mul_2exp(n, n, 1);
    mpz_add(n, n, d);
    mpz_mul_2exp(d, d, 1);
    mpz_fdiv_q(r, n, d);
    if (mpq_sgn(q) < 0) mpz_neg(r, r);
    const __int128 lo = c == cxINT64_CLASS ? std::numeric_limits<std::int64_t>::min() : 0;
    const __int128 hi = c == cxINT64_CLASS ? static_cast<__int128>(std::numeric_limits<std::int64_t>::max())
                                           : static_cast<__int128>(std::numeric_limits<std::uint64_t>::max());
    __int128 v;
    mpz_t bound;
    mpz_init(bound);
    mpz_set_si(bound, c == cxINT64_CLASS ? std::numeric_limits<std::int64_t>::min() : 0);
    // Anything at or below the lower bound is settled here. For uint64 that bound is 0, so every
    // negative value gives 0.
    if (mpz_cmp(r, bound) <= 0) {
        v = lo;
    } else {
        // The bound is given as text because the uint64 maximum does not fit the signed argument
        // of mpz_set_si.
        mpz_set_str(bound, c == cxINT64_CLASS ? "9223372036854775807" : "18446744073709551615", 10);
        if (mpz_cmp(r, bound) >= 0) {
            v = hi;
        } else {
            // Within the class: the low and high halves of its two's complement.
            const bool negative = mpz_sgn(r) < 0;
            // mpz_get_ui gives the low 64 bits of the magnitude, then the shift brings down the
            // rest. The sign is saved beforehand and applied to the joined value.
            mpz_abs(r, r);
            const std::uint64_t low = mpz_get_ui(r);
            mpz_tdiv_q_2exp(r, r, 64);
            const std::uint64_t high = mpz_get_ui(r);
            const __int128 m = (static_cast<__int128>(high) << 64) | low;
            v = negative ? -m : m;
        }
    }
    mpz_clears(n, d, r, bound, nullptr);
    return v;
}

// Only Value comes with a number in the rational output; for the other three the kind says
// everything.
enum class Kind { Value, PlusInfinity, MinusInfinity, NotANumber };

// x op y exactly, with the floating rules of Inf and NaN where a double is one of them.
Kind reference(const std::string& op, const Operand& x, const Operand& y, mpq_t out) {
    // For an integer operand this double may be rounded. That does no harm, as it only serves to
    // spot Inf and NaN and to apply their rules; finite results come from the rationals below.
    const double fx = x.integer ? static_cast<double>(x.i) : x.d, fy = y.integer ? static_cast<double>(y.i) : y.d;
    const bool finite = std::isfinite(fx) && std::isfinite(fy);
    const bool divide = op == "rdivide" || op == "ldivide";
    // ldivide divides the second operand by the first, so the roles are swapped once here and both
    // divisions share the code below.
    const Operand& num = op == "ldivide" ? y : x;
    const Operand& den = op == "ldivide" ? x : y;
    const double fn = op == "ldivide" ? fy : fx, fd = op == "ldivide" ? fx : fy;
    // Meant for a NaN or infinite r only: a finite value would be reported as an infinity by its
    // sign.
    auto byDouble = [](double r) {
        if (std::isnan(r)) return Kind::NotANumber;
        return r > 0 ? Kind::PlusInfinity : Kind::MinusInfinity;
    };
    if (!finite) {
        if (op == "plus") return byDouble(fx + fy);
        if (op == "minus") return byDouble(fx - fy);
        if (op == "times") {
            if (std::isnan(fx * fy)) return Kind::NotANumber;
            if ((x.integer && x.i == 0) || (y.integer && y.i == 0)) return Kind::NotANumber;
            return byDouble(fx * fy);
        }
        // At least one side is Inf or NaN here. A finite number over an infinity gives zero, which
        // is returned as an exact 0; an infinity over a finite number stays infinite.
        const double r = fn / fd;
        if (std::isnan(r)) return Kind::NotANumber;
        if (std::isinf(r)) return byDouble(r);
        mpq_set_ui(out, 0, 1);
        return Kind::Value;
    }
    const Rational a(x), b(y);
    if (divide) {
        const Rational n(num), d(den);
        // A rational has no negative zero, so the sign of a zero divisor is read from the double:
        // 5 / -0.0 is minus infinity and -7 / -0.0 plus infinity. An integer zero counts as
        // positive, and 0 / 0 is NaN. mpq_div must not be reached with a zero divisor.
        if (mpq_sgn(d.q) == 0) {
            if (mpq_sgn(n.q) == 0) return Kind::NotANumber;
            const bool negative = (mpq_sgn(n.q) < 0) != (!den.integer && std::signbit(fd));
            return negative ? Kind::MinusInfinity : Kind::PlusInfinity;
        }
        mpq_div(out, n.q, d.q);
        return Kind::Value;
    }
    // Both divisions have returned by now, so exactly one of these three applies.
    if (op == "plus") mpq_add(out, a.q, b.q);
    if (op == "minus") mpq_sub(out, a.q, b.q);
    if (op == "times") mpq_mul(out, a.q, b.q);
    return Kind::Value;
}

// Turns the outcome into what the class can hold: NaN gives 0 and the infinities give the class's
// limits, so minus infinity is 0 for uint64. The rational is read only when the kind is Value.
__int128 storedKind(Kind k, const mpq_t q, cxClassID c) {
    const __int128 lo = c == cxINT64_CLASS ? std::numeric_limits<std::int64_t>::min() : 0;
    const __int128 hi = c == cxINT64_CLASS ? static_cast<__int128>(std::numeric_limits<std::int64_t>::max())
                                           : static_cast<__int128>(std::numeric_limits<std::uint64_t>::max());
    switch (k) {
    case Kind::NotANumber: return 0;
    case Kind::PlusInfinity: return hi;
    case Kind::MinusInfinity: return lo;
    default: return stored(q, c);
    }
}

// Widens to __int128 so that results of both classes compare with the expected value without a
// sign mix-up. Any class other than int64 is read as uint64, so callers must know the class.
__int128 resultOf(const cxArray* a) {
    if (cxGetClassID(a) == cxINT64_CLASS) return static_cast<const std::int64_t*>(cxGetData(a))[0];
    return static_cast<const std::uint64_t*>(cxGetData(a))[0];
}

// The integers of a class worth trying: its edges, around 2^53 and 2^63, and random ones.
std::vector<__int128> integersOf(cxClassID c, std::mt19937_64& random) {
    // 9007199254740993 is 2^53 + 1, which no double holds, and the values next to 2^62 are lost in
    // a double as well. Arithmetic that passed through doubles would give wrong answers for them.
    std::vector<__int128> v = {0, 1, 2, 3, 7, 10, 9007199254740992, 9007199254740993, 9007199254740995,
                               (static_cast<__int128>(1) << 62) + 1, 4611686018427387903};
    if (c == cxINT64_CLASS) {
        for (__int128 x : {-1, -2, -7, -10}) v.push_back(x);
        v.push_back(std::numeric_limits<std::int64_t>::max());
        v.push_back(std::numeric_limits<std::int64_t>::min());
        v.push_back(-9007199254740993);
        // Shifting by 0 to 59 bits spreads the random values over many magnitudes; a plain 64-bit
        // draw would nearly always be huge. The shift is done on the signed value and so keeps
        // negative ones negative.
        for (int k = 0; k < 12; ++k) v.push_back(static_cast<std::int64_t>(random()) >> (random() % 60));
    } else {
        v.push_back(std::numeric_limits<std::uint64_t>::max());
        v.push_back(static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()) - 1);
        v.push_back(static_cast<__int128>(1) << 63);
        for (int k = 0; k < 12; ++k) v.push_back(random() >> (random() % 60));
    }
    return v;
}

// The halves test the rounding of ties, 2^63 and 2^64 lie just above the class maxima, and the
// scaled fractions reach magnitudes up to 2^70, past both classes.
std::vector<double> doubles(std::mt19937_64& random) {
    std::vector<double> v = {0.0,  -0.0, 0.5,    -0.5,   1.5,    -2.5,   0.25, 3.7,  -1234.25, 1e-300, 2.0, -3.0,
                             9007199254740992.0, 9223372036854775808.0, 18446744073709551616.0, -9223372036854775808.0,
                             1e20, -1e30,  1e300,  HUGE_VAL, -HUGE_VAL, std::nan("")};
    std::uniform_real_distribution<double> fraction(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-70, 70);
    for (int k = 0; k < 12; ++k) v.push_back(std::ldexp(fraction(random), exponent(random)));
    return v;
}

// Tries each integer of the class with every operand, in both orders, so doubles also appear on
// the left. The fixed seed makes each run use the same operands.
TEST(WideIntegers, ArithmeticIsExactThenRoundedAndSaturated) {
    std::mt19937_64 random(20240607);
    int checked = 0;
    for (cxClassID c : {cxINT64_CLASS, cxUINT64_CLASS}) {
        const std::vector<__int128> ints = integersOf(c, random);
        std::vector<Operand> others;
        for (__int128 i : ints) others.push_back({true, i, 0});
        for (double d : doubles(random)) others.push_back({false, 0, d});
        for (__int128 i : ints)
            for (const Operand& y : others)
                for (bool swapped : {false, true})
                    for (const char* op : {"plus", "minus", "times", "rdivide", "ldivide"}) {
                        const Operand x{true, i, 0};
                        const Operand& first = swapped ? y : x;
                        const Operand& second = swapped ? x : y;
                        OwnedArray a = arrayOf(first, c), b = arrayOf(second, c);
                        cxArray* in[2] = {a.get(), b.get()};
                        cxArray* out = nullptr;
                        inCallFcn(1, &out, 2, in, op);
                        // Owned before the class is asserted, so a failed ASSERT, which leaves the
                        // test, still frees the result.
                        OwnedArray result = own(out);
                        ASSERT_EQ(cxGetClassID(out), c) << op;
                        mpq_t q;
                        mpq_init(q);
                        // The reference gets the operands in the same order as the call, which
                        // matters for minus and the two divisions.
                        const Kind k = reference(op, first, second, q);
                        const __int128 expected = storedKind(k, q, c);
                        mpq_clear(q);
                        // Streams cannot print __int128, so the check is a plain comparison and
                        // the message shows the values through shown().
                        EXPECT_TRUE(resultOf(out) == expected)
                            << op << "(" << shown(first) << ", " << shown(second) << ") of " << cxGetClassName(out)
                            << " is " << shown({true, resultOf(out), 0}) << ", not " << shown({true, expected, 0});
                        ++checked;
                    }
    }
    // Guards against lists that shrink unnoticed. At present int64 gives 30 * 64 * 10 = 19200
    // checks and uint64 26 * 60 * 10 = 15600.
    EXPECT_GT(checked, 10000);
}

// The integer is always on the left. The expected answer comes from one exact ordering, from which
// all six operators are derived.
TEST(WideIntegers, ComparisonsWithAnyNumberAreExact) {
    std::mt19937_64 random(7);
    for (cxClassID c : {cxINT64_CLASS, cxUINT64_CLASS}) {
        const std::vector<__int128> ints = integersOf(c, random);
        std::vector<Operand> others;
        for (__int128 i : ints) others.push_back({true, i, 0});
        for (double d : doubles(random)) others.push_back({false, 0, d});
        // 2^62 lies between two of the integers tried, both of which round to it as doubles. The
        // last literal itself rounds to 2^63, so the int64 maximum must compare as less than it,
        // not equal.
        for (double d : {9007199254740994.0, 4611686018427387904.0, 9223372036854775807.0}) others.push_back({false, 0, d});
        for (__int128 i : ints)
            for (const Operand& y : others) {
                const Operand x{true, i, 0};
                const double fy = y.integer ? 0 : y.d;
                int order = 2;  // unordered
                if (y.integer || std::isfinite(fy)) {
                    const Rational a(x), b(y);
                    order = mpq_cmp(a.q, b.q);
                    // mpq_cmp promises only a sign, so the result is reduced to -1, 0 or 1; a raw
                    // 2 would be taken for unordered.
                    order = order < 0 ? -1 : order > 0 ? 1 : 0;
                } else if (!std::isnan(fy)) {
                    // The integer is finite, so it is below plus infinity and above minus
                    // infinity.
                    order = fy > 0 ? -1 : 1;
                }
                for (const char* op : {"lt", "le", "gt", "ge", "eq", "ne"}) {
                    const std::string o = op;
                    // When the double is NaN, only "ne" holds.
                    const bool expected = order == 2 ? o == "ne"
                                          : o == "lt" ? order < 0
                                          : o == "le" ? order <= 0
                                          : o == "gt" ? order > 0
                                          : o == "ge" ? order >= 0
                                          : o == "eq" ? order == 0
                                                      : order != 0;
                    OwnedArray a = arrayOf(x, c), b = arrayOf(y, c);
                    cxArray* in[2] = {a.get(), b.get()};
                    cxArray* out = nullptr;
                    inCallFcn(1, &out, 2, in, op);
                    OwnedArray result = own(out);
                    ASSERT_TRUE(cxIsLogical(out));
                    EXPECT_EQ(cxGetLogicals(out)[0], expected) << op << "(" << shown(x) << ", " << shown(y) << ")";
                }
            }
    }
}

// Exponents are doubles, with 63, 64 and 65 around the width of the classes: 2^63 already
// saturates int64, while uint64 still holds it and saturates at 2^64.
TEST(WideIntegers, PowersModAndRemAreExact) {
    std::mt19937_64 random(11);
    for (cxClassID c : {cxINT64_CLASS, cxUINT64_CLASS}) {
        const std::vector<__int128> ints = integersOf(c, random);
        for (__int128 base : ints)
            for (int e : {-3, -2, -1, 0, 1, 2, 3, 5, 17, 31, 40, 63, 64, 65, 200}) {
                OwnedArray a = arrayOf({true, base, 0}, c), b = own(cxCreateDoubleScalar(e));
                cxArray* in[2] = {a.get(), b.get()};
                cxArray* out = nullptr;
                inCallFcn(1, &out, 2, in, "power");
                OwnedArray result = own(out);
                mpq_t q;
                mpq_init(q);
                Kind k = Kind::Value;
                // Zero to a negative power is an infinity, which saturates to the class maximum.
                // It is kept away from mpq_inv, which cannot invert zero.
                if (base == 0 && e < 0) {
                    k = Kind::PlusInfinity;
                } else {
                    const Rational b0({true, base, 0});
                    mpz_t p;
                    mpz_init(p);
                    // The power is computed in full whatever its size, and saturation comes only
                    // at the end. A negative exponent then inverts it: 2^-1 = 1/2 rounds to 1, and
                    // 2^-2 = 1/4 to 0.
                    mpz_pow_ui(p, mpq_numref(b0.q), static_cast<unsigned long>(std::abs(e)));
                    mpq_set_z(q, p);
                    if (e < 0) mpq_inv(q, q);
                    mpz_clear(p);
                }
                const __int128 expected = storedKind(k, q, c);
                mpq_clear(q);
                EXPECT_TRUE(resultOf(out) == expected) << shown({true, base, 0}) << " .^ " << e << " of " << cxGetClassName(out)
                                                       << " is " << shown({true, resultOf(out), 0});
            }
        std::vector<Operand> divisors;
        for (__int128 i : ints) divisors.push_back({true, i, 0});
        // Fractional and negative divisors make remainders that need rounding or saturation, and
        // 1e20 is larger than any value of either class.
        for (double d : {3.0, -3.0, 2.5, -0.75, 1e20, 10.0, 7.0}) divisors.push_back({false, 0, d});
        for (__int128 i : ints)
            for (const Operand& y : divisors)
                for (bool modulo : {true, false}) {
                    OwnedArray a = arrayOf({true, i, 0}, c), b = arrayOf(y, c);
                    cxArray* in[2] = {a.get(), b.get()};
                    cxArray* out = nullptr;
                    inCallFcn(1, &out, 2, in, modulo ? "mod" : "rem");
                    OwnedArray result = own(out);
                    const Rational x({true, i, 0}), d(y);
                    mpq_t q;
                    mpq_init(q);
                    Kind k = Kind::Value;
                    // With a zero divisor mod gives x back, while rem is NaN and so stored as 0.
                    if (mpq_sgn(d.q) == 0) {
                        if (modulo) mpq_set(q, x.q);
                        else k = Kind::NotANumber;
                    } else {
                        // x - f(x / d) * d with f floor (mod) or truncation (rem).
                        mpq_t t;
                        mpz_t whole;
                        mpq_init(t);
                        mpz_init(whole);
                        mpq_div(t, x.q, d.q);
                        // Floor and truncation differ when the quotient is negative: for -7 and 3
                        // the floor is -3, so mod is -7 + 9 = 2, and truncation gives -2, so rem
                        // is -1.
                        if (modulo) mpz_fdiv_q(whole, mpq_numref(t), mpq_denref(t));
                        else mpz_tdiv_q(whole, mpq_numref(t), mpq_denref(t));
                        mpq_set_z(t, whole);
                        mpq_mul(t, t, d.q);
                        mpq_sub(q, x.q, t);
                        mpq_clear(t);
                        mpz_clear(whole);
                    }
                    // The remainder is rounded only here: mod(1, -0.75) is 1 - 1.5 = -0.5, which
                    // is stored as -1 in int64 and as 0 in uint64.
                    const __int128 expected = storedKind(k, q, c);
                    mpq_clear(q);
                    EXPECT_TRUE(resultOf(out) == expected)
                        << (modulo ? "mod(" : "rem(") << shown({true, i, 0}) << ", " << shown(y) << ") of "
                        << cxGetClassName(out) << " is " << shown({true, resultOf(out), 0}) << ", not "
                        << shown({true, expected, 0});
                }
    }
}

}  // namespace
