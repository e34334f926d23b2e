// The twelve unit rules, registered when the library loads.
#include <cmath>

#include "UnitExpressionCore.hpp"
#include "units/Context.hpp"
#include "units/UnitPropagation.hpp"

namespace unit_manager {

namespace {

// Indexed by rule id for error messages, so the names must stay in the order of the ids.
char const* const kRuleNames[UnitPropagationId::NUM_IDS] = {
    "Identity",  "Removal",   "Additive", "Rational", "Equation", "Multiplicative",
    "LQuotient", "RQuotient", "Power",    "Logical",  "Math",     "Sqrt"};

// One class serves all the rules and switches on its id. It holds no other state of its own, so
// propagate can be called repeatedly with results that depend only on the operands and the
// context.
class RuleImpl : public UnitPropagation {
public:
    RuleImpl(Context const& context, UnitPropagationId::Type id)
        : UnitPropagation(context), fId(id) {}

    UnitPropagationId::Type getId() const override { return fId; }

    // Returns the unit of the result and fills scales with the number each operand's value is to
    // be multiplied by before the operation.
    UnitExpression propagate(pmu::vector<PropagateOperandInfo> const& operands,
                             pmu::vector<double>& scales) const override {
        bool unary = fId == UnitPropagationId::Identity || fId == UnitPropagationId::Removal ||
                     fId == UnitPropagationId::Math || fId == UnitPropagationId::Sqrt;
        std::size_t expected = unary ? 1 : 2;
        // Checked before any operand is read, since the code below indexes operands[0] and, for
        // binary rules, operands[1].
        if (operands.size() != expected)
            getContext().error("unit_manager:propagation:InvalidNumberOfOperands", kRuleNames[fId],
                               std::to_string(operands.size()), "", "");
        // Starts every scale at 1, so the cases below write only those that differ.
        scales.assign(expected, 1.0);
        UnitExpression const& u0 = operands[0].getUnit();
        switch (fId) {
            case UnitPropagationId::Identity:
                return u0;
            case UnitPropagationId::Removal:
            // The operands' units are not compared here; the result is "1" whatever they are.
            case UnitPropagationId::Logical:
                return getContext().getOne();
            case UnitPropagationId::Additive:
            case UnitPropagationId::Equation:
                return additive(operands, scales, false);
            // Aligns the operands as for Additive, but the result has no unit, because the scale
            // has already gone into the second operand.
            case UnitPropagationId::Rational:
                return additive(operands, scales, true);
            case UnitPropagationId::Multiplicative:
                return u0 * operands[1].getUnit();
            // Left division divides the second operand by the first, so the order is reversed
            // against RQuotient.
            case UnitPropagationId::LQuotient:
                return operands[1].getUnit() / u0;
            case UnitPropagationId::RQuotient:
                return u0 / operands[1].getUnit();
            case UnitPropagationId::Power:
                return power(operands, scales);
            case UnitPropagationId::Math:
                // A dimensionless function must not depend on the unit the same quantity is
                // held in: degrees reach sin as radians, percent reaches exp as a fraction.
                if (!u0.isAffineUnitInExpression()) scales[0] = u0.getFundamentalConversion().factor;
                return getContext().getOne();
            case UnitPropagationId::Sqrt: {
                // Works on a copy because pow changes its object: m^2 becomes m, and m becomes
                // m^0.5.
                UnitExpression result = u0;
                result.pow(0.5);
                return result;
            }
        }
        return u0;
    }

private:
    // The second operand is expressed in the first's unit; a zero operand combines with any.
    UnitExpression additive(pmu::vector<PropagateOperandInfo> const& operands,
                            pmu::vector<double>& scales, bool dimensionless) const {
        // For m and cm the conversion from cm to m has the factor 0.01, so the second value is
        // scaled by 0.01 and the result is in m.
        UnitExpression const& u0 = operands[0].getUnit();
        UnitExpression const& u1 = operands[1].getUnit();
        UnitConversion c;
        char const* id = nullptr;
        UnitExpression const* culprit = nullptr;
        // Tried before the zero tests, so a zero in a convertible unit is still handled as an
        // ordinary operand and the first unit is kept.
        if (UnitExpressionAccess::tryConversion(u1, u0, c, id, culprit)) {
            scales[1] = c.factor;
            return dimensionless ? getContext().getOne() : u0;
        }
        // Zero has the same value in any scale, so the unit of the other operand is taken. If both
        // are zero, the first operand's unit wins.
        if (operands[1].isZero()) return dimensionless ? getContext().getOne() : u0;
        if (operands[0].isZero()) return dimensionless ? getContext().getOne() : u1;
        u1.getConversion(u0);  // reports the failure
        return u0;
    }

    // The unit of the result depends on the value of the exponent, so that value must be a known
    // constant unless the base is "1".
    UnitExpression power(pmu::vector<PropagateOperandInfo> const& operands,
                         pmu::vector<double>& scales) const {
        UnitExpression const& base = operands[0].getUnit();
        PropagateOperandInfo const& exponent = operands[1];
        UnitExpression const& exponentUnit = exponent.getUnit();
        // An exponent may have a unit only if that reduces to "1" without an offset. With a unit
        // worth 0.01, a constant of 200 gives scales[1] = 0.01 and p = 2, so m becomes m^2.
        if (!exponentUnit.isOne()) {
            if (!exponentUnit.getFundamentalExpression().isOne() ||
                exponentUnit.isAffineUnitInExpression())
                invalidExponent(base, exponentUnit);
            scales[1] = exponentUnit.getFundamentalConversion().factor;
        }
        // Any power of "1" is "1", so a variable exponent is accepted here. The test comes after
        // the scale is set, so the exponent's value is still converted.
        if (base.isOne()) return base;
        double c = exponent.getScalarConstant();
        if (!exponent.isScalarConstant() || !std::isfinite(c)) invalidExponent(base, exponentUnit);
        double p = c * scales[1];
        // The negated comparison would also refuse NaN.
        if (!(std::fabs(p) <= 1e6)) invalidExponent(base, exponentUnit);  // as the parser's bound
        UnitExpression result = base;
        // An affine base is left to pow, which reports an error unless p is 0 or 1.
        result.pow(p);
        return result;
    }

    // Marked noreturn because power goes on after its checks as if they had passed; it relies on
    // error not returning.
    [[noreturn]] void invalidExponent(UnitExpression const& base,
                                      UnitExpression const& exponent) const {
        getContext().error("unit_manager:propagation:InvalidExponent", base.convertToString(),
                           exponent.convertToString(), "", "");
    }

    UnitPropagationId::Type fId;
};

// A factory receives only the context, so the id is fixed as a template argument and each rule
// gets a plain function of its own.
template <UnitPropagationId::Type Id>
UnitPropagation* createRule(Context const& context) {
    return new RuleImpl(context, Id);
}

// Uses &= and not &&, so one refused registration does not stop the others from being tried.
bool registerRules() {
    bool ok = true;
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Identity, &createRule<UnitPropagationId::Identity>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Removal, &createRule<UnitPropagationId::Removal>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Additive, &createRule<UnitPropagationId::Additive>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Rational, &createRule<UnitPropagationId::Rational>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Equation, &createRule<UnitPropagationId::Equation>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Multiplicative, &createRule<UnitPropagationId::Multiplicative>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::LQuotient, &createRule<UnitPropagationId::LQuotient>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::RQuotient, &createRule<UnitPropagationId::RQuotient>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Power, &createRule<UnitPropagationId::Power>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Logical, &createRule<UnitPropagationId::Logical>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Math, &createRule<UnitPropagationId::Math>);
    ok &= UnitPropagation::registerFactory(UnitPropagationId::Sqrt, &createRule<UnitPropagationId::Sqrt>);
    return ok;
}

// Nothing reads the value; the variable exists so that its initialization runs registerRules.
[[maybe_unused]] bool const registered = registerRules();

}  // namespace

}  // namespace unit_manager
