// A unit expression: a product of units of one context raised to real exponents, shared
// copy-on-write between copies.
#ifndef UNIT_MANAGER_UNITEXPRESSION_HPP
#define UNIT_MANAGER_UNITEXPRESSION_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "units/UnitConversion.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

class Context;
class Unit;

// The canonical form is a list of (unit, exponent) factors sorted by unit name (byte-wise),
// each unit once, no zero exponent; an exponent within 1e-12 (relative above 1) of a rational
// whose denominator is at most 1000 is snapped to the double nearest that rational, so that
// m^(1/3) cubed is exactly m and m^(1/10)*m^(2/10) is m^(3/10). The empty list is the
// dimensionless "1".
//
// Affine units (a fundamental offset, such as degC) may appear in products and quotients, so
// that a temperature rate "degC/s" can be written, but such a compound has no meaningful
// absolute conversion: converting it reports "unit_manager:expression:AffineUnitInCompoundExpression",
// and so does raising any expression that holds an affine unit to a power other than 0 or 1.
//
// Errors go through the context's error operation, which does not return. An expression must
// not outlive the context of its units.
class UNITS_EXPORT UnitExpression : public pmu::AllocatorBase {
public:
    // The dimensionless "1" of the context.
    explicit UnitExpression(Context const& context);
    // The unit with exponent 1. A null unit is a caller fault: asserted, then thrown as
    // "unit_manager:expression:NullUnit".
    explicit UnitExpression(Unit const* unit);
    UnitExpression(UnitExpression const& other);
    UnitExpression& operator=(UnitExpression const& other);
    ~UnitExpression();

    Context const& getContext() const;

    // {factor, offset} that turns a value in this expression into target. {1, 0} when both are
    // equal and when this is "1": a plain number takes the unit it meets, be it m, deg or
    // percent. Into "1", an expression commensurate with it (a dimensionless unit with a scale
    // of its own: percent, or deg where rad is "1") converts by its scale, and any other is
    // taken as it is, {1, 0}. Incommensurate expressions:
    // "unit_manager:expression:InvalidUnitConversion" (this text, target text); an affine unit
    // in a compound on either side: "unit_manager:expression:AffineUnitInCompoundExpression"
    // (that side's text); a factor that overflows or underflows a double (km^400 into m^400):
    // "unit_manager:expression:ConversionOutOfRange" (this text, target text).
    UnitConversion getConversion(UnitExpression const& target) const;
    // 1 when the two are equal or commensurate without an affine unit in a compound, else 0.
    // The "1" leniency of getConversion does not count: m and "1" are not convertible.
    int getConvertibility(UnitExpression const& other) const;
    // Both reduce to the same fundamental expression.
    bool commensurate(UnitExpression const& other) const;
    // Some factor is an affine unit.
    bool isAffineUnitInExpression() const;
    bool isOne() const;

    // The spelling listed with Context::addUnitExpression for an equal expression, else the
    // canonical text: positive exponents joined by "*", then "/" and the negative ones
    // (parenthesised when more than one), exponent 1 omitted, others "^e" with integers
    // written without a fraction and other values as the shortest decimal that reads back
    // exactly ("m^0.5", "kg*m/s^2", "1/(m*s)"); "1" for dimensionless. The text parses back
    // to an equal expression.
    pmu::string convertToString() const;

    // A copy with every unit replaced by its fundamental units.
    UnitExpression getFundamentalExpression() const;
    // {factor, offset} into getFundamentalExpression(); the offset is non-zero only for a lone
    // affine unit. An affine unit in a compound: AffineUnitInCompoundExpression; a factor
    // beyond the range of a double: ConversionOutOfRange (this text, the fundamental text).
    UnitConversion getFundamentalConversion() const;

    // In place: every exponent times p; p = 0 gives "1". An expression holding an affine unit
    // and p not 0 or 1: AffineUnitInCompoundExpression. A p that is not finite, or a result
    // exponent that is not, is asserted and leaves the expression unchanged.
    void pow(double p);

    UnitExpression operator*(UnitExpression const& other) const;
    UnitExpression operator/(UnitExpression const& other) const;
    // Identical canonical lists: "m*s" == "s*m", but "N" != "kg*m/s^2" and "km" != "m".
    bool operator==(UnitExpression const& other) const;
    bool operator!=(UnitExpression const& other) const { return !(*this == other); }

private:
    class Core;
    explicit UnitExpression(Core* core);  // adopts one reference

    Core* fCore;

    friend class UnitExpressionAccess;
};

}  // namespace unit_manager

#endif
