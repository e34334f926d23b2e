// Unit rules: given the units of an operation's operands, the unit of its result and the factor
// by which each operand's values are multiplied first.
#ifndef UNIT_MANAGER_UNITPROPAGATION_HPP
#define UNIT_MANAGER_UNITPROPAGATION_HPP

#include "coreutil/Allocate.hpp"
#include "units/Base.hpp"
#include "units/UnitExpression.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

// The rules, u0 and u1 being the operands' units, conv(a -> b) UnitExpression::getConversion:
//   Identity        u0                  [1]
//   Removal         "1"                 [1]
//   Additive        u0                  [1, conv(u1 -> u0).factor]
//   Rational        "1"                 [1, conv(u1 -> u0).factor]
//   Equation        u0                  [1, conv(u1 -> u0).factor]
//   Multiplicative  u0*u1               [1, 1]
//   LQuotient       u1/u0               [1, 1]
//   RQuotient       u0/u1               [1, 1]
//   Power           u0^c                [1, s]   c = the exponent's scalar constant times s,
//                                                s its factor into "1"
//   Logical         "1"                 [1, 1]
//   Math            "1"                 [f]      f = factor of u0 into its fundamental
//                                                units (so sin of degrees works in radians),
//                                                1 when u0 holds an affine unit
//   Sqrt            u0^0.5              [1]
// The second operand is so expressed in the first's unit: a plain number there takes that unit
// (2 deg + 3 is 5 deg), while 3 + 2 deg is 3 plus 2 deg in "1". Additive, Rational and
// Equation report conv's errors, except that a zero operand
// (isZero()) combines with any unit: a zero second operand gets the factor 1, and a zero
// first operand whose unit does not convert gives u1 as the result (Additive, Equation).
// Power: an exponent that is not dimensionless, or a base other than "1" whose exponent is not
// a finite scalar constant, reports "unit_manager:propagation:InvalidExponent" (base text,
// exponent text). Identity, Removal, Math and Sqrt take one operand, the others two; another
// count reports "unit_manager:propagation:InvalidNumberOfOperands" (rule name, count).
struct UNITS_EXPORT UnitPropagationId {
    enum Type {
        Identity = 0,
        Removal = 1,
        Additive = 2,
        Rational = 3,
        Equation = 4,
        Multiplicative = 5,
        LQuotient = 6,
        RQuotient = 7,
        Power = 8,
        Logical = 9,
        Math = 10,
        Sqrt = 11
    };
    static constexpr int NUM_IDS = 12;
};

// One operand of a unit rule: its unit (an owned copy), whether its value is known to be zero,
// and its value when it is a scalar constant.
class UNITS_EXPORT PropagateOperandInfo : public pmu::AllocatorBase {
public:
    // +infinity: the operand is not a scalar constant.
    static double const INVALID_SCALAR_CONSTANT;

    PropagateOperandInfo(UnitExpression const& unit, bool isZero, double scalarConstant);

    UnitExpression const& getUnit() const { return fUnit; }
    bool isZero() const { return fIsZero; }
    double getScalarConstant() const { return fScalarConstant; }
    bool isScalarConstant() const { return fScalarConstant != INVALID_SCALAR_CONSTANT; }

private:
    UnitExpression fUnit;
    bool fIsZero;
    double fScalarConstant;
};

class UNITS_EXPORT UnitPropagation : public Base {
public:
    using Factory = UnitPropagation* (*)(Context const& context);

    // Stores the factory of a rule if that rule has none yet (the first registration wins).
    // False for null, an id outside the enumeration or a rule already registered.
    static bool registerFactory(UnitPropagationId::Type id, Factory factory);
    // A new rule object from the registered factory, owned by the caller; null when none is
    // registered. Contexts call this once per rule and keep the object.
    static UnitPropagation* create(UnitPropagationId::Type id, Context const& context);

    ~UnitPropagation() override;

    virtual UnitPropagationId::Type getId() const = 0;
    // Returns the result unit and writes scales[k] for every operand k (scales is resized to
    // the operand count first). Errors go through the context's error operation.
    virtual UnitExpression propagate(pmu::vector<PropagateOperandInfo> const& operands,
                                     pmu::vector<double>& scales) const = 0;

protected:
    explicit UnitPropagation(Context const& context) : Base(context) {}
};

}  // namespace unit_manager

#endif
