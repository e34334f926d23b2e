/*
 * Represents a unit expression as a reference-counted core holding a list of units with exponents.
 * Products, quotients and powers build a new list and pass it through canonicalize, so that
 * equality becomes a plain element-by-element comparison. Conversions expand both sides into
 * fundamental units, compare those lists, and then divide one side's scale by the other's. A
 * core's list is not changed once the core is built: pow replaces the core, so copies that share
 * the old one keep their value.
 */
#include "units/UnitExpression.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "ContextImpl.hpp"
#include "UnitExpressionCore.hpp"
#include "UnitImpl.hpp"
#include "units/Context.hpp"

namespace unit_manager {

namespace {

char const kInvalidConversion[] = "unit_manager:expression:InvalidUnitConversion";
char const kAffineCompound[] = "unit_manager:expression:AffineUnitInCompoundExpression";
char const kOutOfRange[] = "unit_manager:expression:ConversionOutOfRange";

// Exponents are brought back to the nearest rational of at most this denominator, so that sums
// and products of the fractions a text can write compare exactly.
long long const kMaxExponentDenominator = 1000;

// The order must be total with equal units adjacent, since canonicalize merges only neighbours
// that have the same address. std::less is used because the built-in < on unrelated pointers gives
// no guaranteed order.
bool unitLess(UnitImpl const* a, UnitImpl const* b) {
    int c = a->getName().compare(b->getName());
    if (c != 0) return c < 0;
    return std::less<UnitImpl const*>()(a, b);  // same name from two contexts
}

// The shortest decimal (no exponent notation, which the parser does not read) that reads
// back as exactly e.
pmu::string formatExponent(double e) {
    // The longest fixed text, a value below 1e100 with sign, point and 40 decimals, takes about
    // 142 characters.
    char buffer[512];
    if (e == std::floor(e) && std::fabs(e) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", e);
        return pmu::string(buffer);
    }
    if (std::fabs(e) >= 1e100) {  // cannot arise from parsed text; keep the buffer bounded
        std::snprintf(buffer, sizeof buffer, "%.17g", e);
        return pmu::string(buffer);
    }
    // Raises the precision until the text reads back exactly: 0.5 stops at one decimal, 1/3 at
    // sixteen. If no precision up to 40 does, the 40-decimal text is returned.
    for (int precision = 1; precision <= 40; ++precision) {
        int n = std::snprintf(buffer, sizeof buffer, "%.*f", precision, e);
        double back = 0.0;
        auto result = std::from_chars(buffer, buffer + n, back);
        if (result.ec == std::errc() && back == e) break;
    }
    return pmu::string(buffer);
}

// The exponent is passed apart from f because canonicalText writes denominator factors with the
// sign turned round. An exponent of 1 is left out.
void appendFactor(pmu::string& text, UnitFactor const& f, double exponent) {
    if (!text.empty()) text += '*';
    text += f.unit->getName();
    if (exponent != 1.0) {
        text += '^';
        text += formatExponent(exponent);
    }
}

// Fundamental factors of a list: each unit's fundamental expression raised to its exponent.
FactorList fundamentalFactors(FactorList const& factors) {
    // Exponents multiply through: N^2, with N being kg*m/s^2, gives kg^2, m^2 and s^-4. Different
    // units can expand to the same one (km*mm gives m twice), so the result must be canonicalized
    // before it is compared.
    FactorList out;
    for (UnitFactor const& f : factors) {
        for (UnitFactor const& g : UnitExpressionAccess::factors(f.unit->getFundamentalExpression()))
            out.push_back(UnitFactor{g.unit, g.exponent * f.exponent});
    }
    canonicalize(out);
    return out;
}

// Meaningful only for canonical lists, where equal expressions have equal order. Units are
// compared by address, so units of the same name from two contexts differ. Exponents can be
// compared exactly because snapExponent has removed rounding noise.
bool sameFactors(FactorList const& a, FactorList const& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].unit != b[i].unit || a[i].exponent != b[i].exponent) return false;
    return true;
}

// The conversion into fundamental units of a list without an affine compound.
UnitConversion fundamentalConversionOf(FactorList const& factors) {
    UnitConversion c;
    // Only a lone unit to the first power keeps its offset. Products use the factors alone: km/h
    // gives 1000 * 3600^-1, about 0.2778.
    if (factors.size() == 1 && factors[0].exponent == 1.0)
        return factors[0].unit->getFundamentalConversion();
    for (UnitFactor const& f : factors)
        c.factor *= std::pow(f.unit->getFundamentalConversion().factor, f.exponent);
    return c;
}

// The factor of fundamentalConversionOf in the wider range of long double, for products that
// leave the range of double on the way but may come back into it: km^400*mm^400 is m^800.
long double wideFactorOf(FactorList const& factors) {
    // Used only after the double result has failed inRange. Where long double is no wider than
    // double, it gains nothing.
    long double factor = 1.0L;
    for (UnitFactor const& f : factors)
        factor *= std::pow(static_cast<long double>(f.unit->getFundamentalConversion().factor),
                           static_cast<long double>(f.exponent));
    return factor;
}

// A factor a value can be multiplied by without losing it to overflow or underflow.
bool inRange(double factor) { return std::isnormal(factor) && factor > 0.0; }

}  // namespace

// Removes the rounding error of exponent arithmetic. For 0.1 + 0.2, which is slightly above 0.3,
// the fractions tried are 0/1, 1/3 and 3/10, and the last is within tolerance, so exactly 3.0 /
// 10.0 is returned. A value with no close fraction comes back unchanged: pi passes 3, 22/7,
// 333/106 and 355/113, and the next denominator, 33102, is over the limit.
double snapExponent(double e) {
    double const tolerance = 1e-12 * std::max(1.0, std::fabs(e));
    // Written as a negated comparison so that NaN enters the branch too. NaN and infinity then
    // fail the tolerance test and are returned as they are. The bound also keeps the cast to long
    // long below in range.
    if (!(std::fabs(e) < 1e15)) {  // an integer already, or not finite
        double r = std::round(e);
        return std::fabs(e - r) <= tolerance ? r + 0.0 : e;
    }
    // A rational this close with a small denominator is one of the convergents h/k of e's
    // continued fraction, which are walked until the denominator grows too large.
    double a = std::floor(e);
    double rest = e - a;
    long long h0 = 1, h1 = static_cast<long long>(a), k0 = 0, k1 = 1;
    for (;;) {
        double const value = static_cast<double>(h1) / static_cast<double>(k1);
        if (std::fabs(e - value) <= tolerance) return value + 0.0;  // + 0.0 turns -0 into 0
        // The continued fraction has ended, and going on would divide by zero.
        if (!(rest > 0.0)) return e;
        double const inverse = 1.0 / rest;
        // The next denominator is at least floor(inverse), so an inverse of 1001 or more would
        // exceed the limit anyway. Stopping here also keeps the cast and the products below small.
        if (!(inverse < static_cast<double>(kMaxExponentDenominator + 1))) return e;
        a = std::floor(inverse);
        rest = inverse - a;
        long long const step = static_cast<long long>(a);
        long long const k2 = step * k1 + k0;
        if (k2 > kMaxExponentDenominator) return e;
        long long const h2 = step * h1 + h0;
        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
    }
}

// Works in place: m^0.5, s, m^-0.5 is sorted, the two m factors merge to exponent 0 and are
// dropped, and s alone remains. An empty list stays empty and stands for "1".
void canonicalize(FactorList& factors) {
    std::stable_sort(factors.begin(), factors.end(),
                     [](UnitFactor const& a, UnitFactor const& b) { return unitLess(a.unit, b.unit); });
    // The write position out never passes the read position i, so no entry is overwritten before
    // it has been read.
    std::size_t out = 0;
    for (std::size_t i = 0; i < factors.size();) {
        UnitFactor merged = factors[i];
        std::size_t j = i + 1;
        for (; j < factors.size() && factors[j].unit == merged.unit; ++j)
            merged.exponent += factors[j].exponent;
        // Snapping has to come before the zero test; otherwise a sum that should cancel could
        // leave a factor with a tiny exponent.
        merged.exponent = snapExponent(merged.exponent);
        if (merged.exponent != 0.0) factors[out++] = merged;
        i = j;
    }
    factors.resize(out);
}

// Accepts factors in any order and with repeats. The new core starts with a count of one, which
// the returned expression takes over.
UnitExpression UnitExpressionAccess::make(Context const& context, FactorList factors) {
    canonicalize(factors);
    return UnitExpression(new UnitExpression::Core(&context, std::move(factors)));
}

// Uses the unit's address, not its name, and the exponent's bits, not a rounded decimal, so
// different lists do not collide. Because of the addresses, a key has meaning only within the
// running process.
pmu::string UnitExpressionAccess::key(UnitExpression const& x) {
    pmu::string k;
    char buffer[64];
    for (UnitFactor const& f : x.fCore->fFactors) {
        std::uint64_t bits;
        std::memcpy(&bits, &f.exponent, sizeof bits);
        std::snprintf(buffer, sizeof buffer, "%p:%016llx;", static_cast<void const*>(f.unit),
                      static_cast<unsigned long long>(bits));
        k += buffer;
    }
    return k;
}

// Negative exponents move below the slash: W, K^-1, m^-2 becomes W/(K*m^2), and s^-1 becomes 1/s.
// Two or more denominator factors need the parentheses, or m^2, read from left to right, would
// fall back into the numerator.
pmu::string UnitExpressionAccess::canonicalText(UnitExpression const& x) {
    FactorList const& factors = x.fCore->fFactors;
    pmu::string numerator;
    pmu::string denominator;
    std::size_t numDenominator = 0;
    for (UnitFactor const& f : factors) {
        if (f.exponent > 0) {
            appendFactor(numerator, f, f.exponent);
        } else {
            appendFactor(denominator, f, -f.exponent);
            ++numDenominator;
        }
    }
    if (numDenominator == 0) return numerator.empty() ? pmu::string("1") : numerator;
    pmu::string text = numerator.empty() ? pmu::string("1") : numerator;
    if (numDenominator > 1) return text + "/(" + denominator + ")";
    return text + "/" + denominator;
}

// An offset has a meaning only for a value held in the plain unit: degC alone is accepted, while
// degC/s and degC^2 are compounds.
bool UnitExpressionAccess::hasAffineCompound(UnitExpression const& x) {
    FactorList const& factors = x.fCore->fFactors;
    if (factors.size() == 1 && factors[0].exponent == 1.0) return false;
    for (UnitFactor const& f : factors)
        if (f.unit->isAffine()) return true;
    return false;
}

// Lets a caller test a conversion without raising an error, as the additive rule does;
// getConversion turns the same result into a report. On failure out is the default conversion, and
// culprit, when set, points at one of the two arguments, so it must not outlive them.
bool UnitExpressionAccess::tryConversion(UnitExpression const& from, UnitExpression const& to,
                                         UnitConversion& out, char const*& errorId,
                                         UnitExpression const*& culprit) {
    out = UnitConversion();
    errorId = nullptr;
    culprit = nullptr;
    // A plain number takes the unit it meets, whatever its scale (30 into deg is 30 deg).
    if (from == to || from.isOne()) return true;
    bool const commensurate = from.commensurate(to);
    // Into "1" a dimensionless unit with a scale of its own (percent, deg where rad is "1")
    // keeps that scale; a unit of a dimension is taken as it is.
    if (to.isOne() && !commensurate) return true;
    if (!commensurate) {
        errorId = kInvalidConversion;
        return false;
    }
    if (hasAffineCompound(from) || hasAffineCompound(to)) {
        errorId = kAffineCompound;
        culprit = hasAffineCompound(from) ? &from : &to;
        return false;
    }
    // From degC to degF, a is {1, 273.15} and b is {5/9, 255.372}. The factor is 1 / (5/9) = 1.8
    // and the offset (273.15 - 255.372) / (5/9) = 32, so 100 degC is 212 degF.
    UnitConversion a = fundamentalConversionOf(from.fCore->fFactors);
    UnitConversion b = fundamentalConversionOf(to.fCore->fFactors);
    out.factor = a.factor / b.factor;
    // Equal offsets skip the division, since 0 / 0 would give NaN and reject a conversion whose
    // factor the wide calculation below can still recover.
    out.offset = a.offset == b.offset ? 0.0 : (a.offset - b.offset) / b.factor;
    // A side can overflow or vanish in double although the quotient is ordinary, so the quotient
    // is worked out again in long double before the conversion is given up.
    if (!inRange(out.factor))
        out.factor = static_cast<double>(wideFactorOf(from.fCore->fFactors) /
                                         wideFactorOf(to.fCore->fFactors));
    if (!inRange(out.factor) || !std::isfinite(out.offset)) {
        out = UnitConversion();
        errorId = kOutOfRange;
        return false;
    }
    return true;
}

// An empty factor list is the expression "1".
UnitExpression::UnitExpression(Context const& context)
    : fCore(new Core(&context, FactorList())) {}

UnitExpression::UnitExpression(Unit const* unit) : fCore(nullptr) {
    // The throw stands behind the assertion so that a null unit cannot reach the code below if the
    // assertion returns. A constructor that throws does not run the destructor, so the null fCore
    // is not dereferenced there.
    if (!unit) {
        pmu_assertion("unit != nullptr", __FILE__, __LINE__);
        throw pmu::MessageException("unit_manager:expression:NullUnit", "", "", "", "");
    }
    // Every Unit is a UnitImpl: Unit's constructor is open to UnitImpl only.
    FactorList factors;
    factors.push_back(UnitFactor{static_cast<UnitImpl const*>(unit), 1.0});
    fCore = new Core(&unit->getContext(), std::move(factors));
}

// Takes over the reference the core was created with, so the count is not raised. Passing a core
// that another expression already holds would release it too early.
UnitExpression::UnitExpression(Core* core) : fCore(core) {}

UnitExpression::UnitExpression(UnitExpression const& other) : fCore(other.fCore) {
    ++fCore->fRefs;
}

UnitExpression& UnitExpression::operator=(UnitExpression const& other) {
    ++other.fCore->fRefs;  // first, so that self-assignment keeps the core alive
    if (--fCore->fRefs == 0) delete fCore;
    fCore = other.fCore;
    return *this;
}

UnitExpression::~UnitExpression() {
    if (--fCore->fRefs == 0) delete fCore;
}

Context const& UnitExpression::getContext() const { return *fCore->fContext; }

// An affine compound is reported with the text of the side at fault, other failures with both
// texts. No return follows the last call, so error must not come back.
UnitConversion UnitExpression::getConversion(UnitExpression const& target) const {
    UnitConversion c;
    char const* id = nullptr;
    UnitExpression const* culprit = nullptr;
    if (UnitExpressionAccess::tryConversion(*this, target, c, id, culprit)) return c;
    if (culprit) getContext().error(id, culprit->convertToString(), "", "", "");
    getContext().error(id, convertToString(), target.convertToString(), "", "");
}

// Stricter than getConversion in one way: "1" against m gives 0 here, although a plain number
// converts into any unit. It is looser in another: it does not check whether the factor is in
// range. Equal expressions give 1 even when they are affine compounds.
int UnitExpression::getConvertibility(UnitExpression const& other) const {
    if (*this == other) return 1;
    if (!commensurate(other)) return 0;
    if (UnitExpressionAccess::hasAffineCompound(*this) ||
        UnitExpressionAccess::hasAffineCompound(other))
        return 0;
    return 1;
}

// Compares dimensions and ignores scale: km/h and m/s both expand to m and s^-1.
bool UnitExpression::commensurate(UnitExpression const& other) const {
    if (fCore == other.fCore) return true;
    return sameFactors(fundamentalFactors(fCore->fFactors), fundamentalFactors(other.fCore->fFactors));
}

// Unlike hasAffineCompound, also true for a lone affine unit such as degC.
bool UnitExpression::isAffineUnitInExpression() const {
    for (UnitFactor const& f : fCore->fFactors)
        if (f.unit->isAffine()) return true;
    return false;
}

bool UnitExpression::isOne() const { return fCore->fFactors.empty(); }

// A spelling listed in the context wins; without one, or with a context that is not a ContextImpl,
// the canonical text is used.
pmu::string UnitExpression::convertToString() const {
    pmu::string spelling;
    auto const* context = dynamic_cast<ContextImpl const*>(fCore->fContext);
    if (context && context->findSpelling(*this, spelling)) return spelling;
    return UnitExpressionAccess::canonicalText(*this);
}

// Builds the core directly, without make, because fundamentalFactors has already canonicalized the
// list.
UnitExpression UnitExpression::getFundamentalExpression() const {
    return UnitExpression(new Core(fCore->fContext, fundamentalFactors(fCore->fFactors)));
}

UnitConversion UnitExpression::getFundamentalConversion() const {
    if (UnitExpressionAccess::hasAffineCompound(*this))
        getContext().error(kAffineCompound, convertToString(), "", "", "");
    UnitConversion c = fundamentalConversionOf(fCore->fFactors);
    if (!inRange(c.factor)) c.factor = static_cast<double>(wideFactorOf(fCore->fFactors));
    if (!inRange(c.factor))
        getContext().error(kOutOfRange, convertToString(),
                           getFundamentalExpression().convertToString(), "", "");
    return c;
}

// Changes this expression only; copies keep the old core. A power of 1 leaves even degC alone and
// a power of 0 gives "1" for any unit, so affine units are refused only for other powers. A p that
// is not finite leaves the expression unchanged after the assertion.
void UnitExpression::pow(double p) {
    if (!std::isfinite(p)) {
        pmu_assertion("std::isfinite(p)", __FILE__, __LINE__);
        return;
    }
    if (p == 1.0 || isOne()) return;
    if (p != 0.0 && isAffineUnitInExpression())
        getContext().error(kAffineCompound, convertToString(), "", "", "");
    FactorList factors;
    if (p != 0.0) {
        factors = fCore->fFactors;
        for (UnitFactor& f : factors) {
            f.exponent *= p;
            // Two finite numbers can still overflow when multiplied. The work is done on a copy,
            // so returning here leaves the expression as it was.
            if (!std::isfinite(f.exponent)) {
                pmu_assertion("std::isfinite(f.exponent)", __FILE__, __LINE__);
                return;
            }
        }
        canonicalize(factors);
    }
    // The new core is made before the old one is released, so a failed allocation leaves the
    // expression intact.
    Core* core = new Core(fCore->fContext, std::move(factors));
    if (--fCore->fRefs == 0) delete fCore;
    fCore = core;
}

// Multiplying by "1" shares the other operand's core instead of building a new list. Otherwise the
// lists are joined and make merges repeated units.
UnitExpression UnitExpression::operator*(UnitExpression const& other) const {
    if (fCore->fContext != other.fCore->fContext)
        pmu_assertion("same unit context", __FILE__, __LINE__);
    if (other.isOne()) return *this;
    if (isOne()) return other;
    FactorList factors = fCore->fFactors;
    factors.insert(factors.end(), other.fCore->fFactors.begin(), other.fCore->fFactors.end());
    return UnitExpressionAccess::make(*fCore->fContext, std::move(factors));
}

UnitExpression UnitExpression::operator/(UnitExpression const& other) const {
    if (fCore->fContext != other.fCore->fContext)
        pmu_assertion("same unit context", __FILE__, __LINE__);
    // Only a divisor of "1" has a shortcut; "1" divided by a unit still needs its exponents
    // negated.
    if (other.isOne()) return *this;
    FactorList factors = fCore->fFactors;
    for (UnitFactor f : other.fCore->fFactors) {
        f.exponent = -f.exponent;
        factors.push_back(f);
    }
    return UnitExpressionAccess::make(*fCore->fContext, std::move(factors));
}

// Compares the factors as written, not their meaning: N and kg*m/s^2 are commensurate but not
// equal.
bool UnitExpression::operator==(UnitExpression const& other) const {
    return fCore == other.fCore || sameFactors(fCore->fFactors, other.fCore->fFactors);
}

}  // namespace unit_manager
