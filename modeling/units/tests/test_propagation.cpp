/*
 * Checks the rules that work out the unit of a result from the units of its operands, together
 * with one scale per operand. Each table row parses its operand units, asks the context for the
 * rule and calls propagate, which returns the unit and fills the scales. Further tests combine a
 * rule with pow or division, and check that rule objects are kept, that registered factories
 * cannot be replaced and that operand records hold their own copies.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "UnitsTestSupport.hpp"
#include "coreutil/pmu.h"
#include "units/UnitPropagation.hpp"

namespace units_test {
namespace {

using unit_manager::PropagateOperandInfo;
using unit_manager::UnitExpression;
using unit_manager::UnitPropagationId;

// Infinity marks an operand whose value is not known, so a 0 can still be a known constant.
double const kNone = PropagateOperandInfo::INVALID_SCALAR_CONSTANT;
char const kConversion[] = "unit_manager:expression:InvalidUnitConversion";
char const kExponent[] = "unit_manager:propagation:InvalidExponent";
char const kAffine[] = "unit_manager:expression:AffineUnitInCompoundExpression";
char const kCount[] = "unit_manager:propagation:InvalidNumberOfOperands";

// An operand as plain data. The unit stays text because the table is built before any context
// exists in which it could be parsed.
struct Operand {
    std::string unit;
    bool isZero;
    double constant;
};

// One rule applied to some operands. A scale multiplies its operand's value: adding m and cm gives
// m with scales 1 and 0.01, so 2 m + 50 cm is 2 * 1 + 50 * 0.01 = 2.5 m. Rows that expect an error
// leave the scales empty.
struct RuleCase {
    UnitPropagationId::Type rule;
    std::vector<Operand> operands;
    std::string result;  // canonical text, or an error id
    std::vector<double> scales;
};

// An operand with a unit but no known value.
Operand U(std::string unit) { return Operand{std::move(unit), false, kNone}; }
// An operand with a known value. A value of 0 also sets the zero flag, while NaN compares unequal
// to 0 and does not.
Operand K(std::string unit, double value) { return Operand{std::move(unit), value == 0.0, value}; }
// A known zero. The additive rows let it stand beside any unit: m plus a zero in s stays m with
// scales 1 and 1, and a zero in s before m also gives m. With two zeros the first unit is taken,
// and a zero in m before cm still keeps m.
Operand Z(std::string unit) { return Operand{std::move(unit), true, 0.0}; }

using R = UnitPropagationId;
RuleCase const kRules[] = {
    {R::Identity, {U("m^2")}, "m^2", {1}},
    {R::Identity, {U("degC")}, "degC", {1}},
    {R::Removal, {U("m")}, "1", {1}},
    {R::Additive, {U("m"), U("cm")}, "m", {1, 0.01}},
    {R::Additive, {U("cm"), U("m")}, "cm", {1, 100}},
    {R::Additive, {U("m"), U("1")}, "m", {1, 1}},
    {R::Additive, {U("degC"), U("K")}, "degC", {1, 1}},
    {R::Additive, {U("m"), U("s")}, kConversion, {}},
    {R::Additive, {U("m"), Z("s")}, "m", {1, 1}},
    {R::Additive, {Z("s"), U("m")}, "m", {1, 1}},
    {R::Additive, {Z("s"), Z("m")}, "s", {1, 1}},
    {R::Additive, {Z("m"), U("cm")}, "m", {1, 0.01}},
    {R::Rational, {U("km"), U("m")}, "1", {1, 0.001}},
    {R::Rational, {U("m"), U("s")}, kConversion, {}},
    {R::Rational, {U("m"), Z("s")}, "1", {1, 1}},
    {R::Equation, {U("m"), U("mm")}, "m", {1, 0.001}},
    {R::Equation, {U("m"), U("kg")}, kConversion, {}},
    {R::Equation, {U("m"), K("1", 0)}, "m", {1, 1}},
    {R::Multiplicative, {U("m"), U("s")}, "m*s", {1, 1}},
    {R::Multiplicative, {U("m"), U("m")}, "m^2", {1, 1}},
    {R::Multiplicative, {U("m"), U("1/m")}, "1", {1, 1}},
    {R::LQuotient, {U("s"), U("m")}, "m/s", {1, 1}},
    {R::RQuotient, {U("m"), U("s")}, "m/s", {1, 1}},
    {R::RQuotient, {U("1"), U("s")}, "1/s", {1, 1}},
    {R::Power, {U("m"), K("1", 2)}, "m^2", {1, 1}},
    {R::Power, {U("m"), K("1", 0.5)}, "m^0.5", {1, 1}},
    {R::Power, {U("m"), K("1", 0)}, "1", {1, 1}},
    {R::Power, {U("m"), U("1")}, kExponent, {}},
    {R::Power, {U("m"), K("s", 2)}, kExponent, {}},
    {R::Power, {U("m"), K("1", 1e7)}, kExponent, {}},
    {R::Power, {U("m"), K("1", std::nan(""))}, kExponent, {}},
    {R::Power, {U("1"), U("1")}, "1", {1, 1}},
    {R::Power, {U("1"), U("s")}, kExponent, {}},
    {R::Power, {U("degC"), K("1", 2)}, kAffine, {}},
    {R::Power, {U("degC"), K("1", 1)}, "degC", {1, 1}},
    {R::Logical, {U("m"), U("s")}, "1", {1, 1}},
    {R::Math, {U("1")}, "1", {1}},
    {R::Math, {U("km")}, "1", {1000}},
    {R::Math, {U("degC")}, "1", {1}},
    {R::Sqrt, {U("m^2")}, "m", {1}},
    {R::Sqrt, {U("s")}, "s^0.5", {1}},
    {R::Sqrt, {U("degC")}, kAffine, {}},
    {R::Additive, {U("m")}, kCount, {}},
    {R::Power, {U("m"), K("1", 2), K("1", 2)}, kCount, {}},
    {R::Identity, {U("m"), U("m")}, kCount, {}},
    {R::Math, {}, kCount, {}},
};

// Besides the units, the rows fix what a scale leads to. Comparing km with m yields a plain
// number, with the second operand scaled by 0.001 into km. A math function on km gets the scale
// 1000, so it sees metres, and on degC the scale 1, as a scale cannot carry the offset.
class RuleTable : public UnitsTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTable, ResultUnitAndScales) {
    RuleCase const& c = GetParam();
    pmu::vector<PropagateOperandInfo> operands;
    // The units are parsed only now, in the context of this test, and outside errorOf, so an error
    // caught below comes from the rule and not from a badly written row.
    for (Operand const& o : c.operands)
        operands.push_back(PropagateOperandInfo(parse(o.unit), o.isZero, o.constant));
    // Callers pre-fill the scales with infinity; every entry must be written.
    pmu::vector<double> scales(operands.size(), pmu_get_inf());
    std::string got;
    std::string id = errorOf([&] {
        // The text is taken inside the lambda, as the returned expression does not outlive this
        // statement.
        got = ctx->getUnitPropagation(c.rule).propagate(operands, scales).convertToString().str();
    });
    std::string where = "rule " + std::to_string(c.rule) + " case " + c.result;
    // Error ids hold a colon and unit texts do not. After an error the scales are not looked at.
    if (c.result.find(':') != std::string::npos) {
        EXPECT_EQ(id, c.result) << where;
        return;
    }
    ASSERT_EQ(id, "") << where;
    EXPECT_EQ(got, c.result) << where;
    // Fatal, because the loop below indexes both lists with the same k.
    ASSERT_EQ(scales.size(), c.scales.size()) << where;
    // A scale left at infinity is infinitely far from the expected number, so an entry the rule
    // did not write fails here.
    for (std::size_t k = 0; k < scales.size(); ++k)
        EXPECT_NEAR(scales[k], c.scales[k], 1e-12 * std::fabs(c.scales[k])) << where << " scale " << k;
}

INSTANTIATE_TEST_SUITE_P(Units, RuleTable, ::testing::ValuesIn(kRules));

// Does in two steps what the table's square root row does in one: m^2 passes through the identity
// rule unchanged, and the power 0.5 then gives m.
TEST_F(UnitsTest, SqrtIsIdentityThenHalfPower) {
    pmu::vector<PropagateOperandInfo> operands{PropagateOperandInfo(parse("m^2"), false, kNone)};
    pmu::vector<double> scales(1, pmu_get_inf());
    UnitExpression u = ctx->getUnitPropagation(R::Identity).propagate(operands, scales);
    EXPECT_EQ(u.convertToString(), "m^2");
    // Changes the returned expression, which must not share its later changes with the operand
    // checked below.
    u.pow(0.5);
    EXPECT_EQ(u.convertToString(), "m");
    EXPECT_EQ(operands[0].getUnit().convertToString(), "m^2") << "the operand's copy is untouched";
}

TEST_F(UnitsTest, DerivativeIsIdentityThenDivisionByTime) {
    pmu::vector<PropagateOperandInfo> operands{PropagateOperandInfo(parse("m"), false, kNone)};
    pmu::vector<double> scales(1, pmu_get_inf());
    // Looked up by dimension and not by name, so the code does not depend on what the unit of time
    // is called; here it is s.
    UnitExpression time(ctx->lookupFundamentalUnit("time"));
    UnitExpression u = ctx->getUnitPropagation(R::Identity).propagate(operands, scales) / time;
    EXPECT_EQ(u.convertToString(), "m/s");
    // The same steps with an affine unit. The division succeeds because degC/s is a valid
    // expression, although it could not be converted to K/s.
    operands[0] = PropagateOperandInfo(parse("degC"), false, kNone);
    EXPECT_EQ((ctx->getUnitPropagation(R::Identity).propagate(operands, scales) / time)
                  .convertToString(),
              "degC/s");
}

TEST_F(UnitsTest, RuleObjectsAreMadeOnceAndKept) {
    auto const& additive = ctx->getUnitPropagation(R::Additive);
    // Compares addresses, not contents: the number 2 is the additive rule's id, and asking for it
    // again must return the object made before.
    EXPECT_EQ(&ctx->getUnitPropagation(static_cast<UnitPropagationId::Type>(2)), &additive);
    EXPECT_EQ(additive.getId(), R::Additive);
    EXPECT_EQ(&additive.getContext(), ctx.get());
    // Goes through the ids from 0 up to NUM_IDS, so a rule without a registered factory, or one
    // registered under a wrong id, is found here.
    for (int id = 0; id < UnitPropagationId::NUM_IDS; ++id)
        EXPECT_EQ(ctx->getUnitPropagation(static_cast<UnitPropagationId::Type>(id)).getId(), id);
    // An id past the last rule raises an error and also records an assertion, which the line after
    // it checks.
    EXPECT_EQ(errorOf([&] { ctx->getUnitPropagation(static_cast<UnitPropagationId::Type>(12)); }),
              "unit_manager:propagation:InvalidPropagationId");
    EXPECT_FALSE(corvex_standin::ut::assertions().empty());
}

TEST_F(UnitsTest, RuleRegistrationIsFirstWins) {
    // Returns null on purpose: if it were ever accepted, asking for the power rule at the end of
    // the test could not give a valid object.
    auto factory = [](unit_manager::Context const&) -> unit_manager::UnitPropagation* {
        return nullptr;
    };
    // Refused because the power rule already has a factory.
    EXPECT_FALSE(unit_manager::UnitPropagation::registerFactory(R::Power, factory));
    // Refused because 40 is not the id of any rule.
    EXPECT_FALSE(unit_manager::UnitPropagation::registerFactory(
        static_cast<UnitPropagationId::Type>(40), factory));
    EXPECT_EQ(ctx->getUnitPropagation(R::Power).getId(), R::Power);
}

TEST_F(UnitsTest, OperandInfoKeepsItsOwnCopy) {
    EXPECT_EQ(PropagateOperandInfo::INVALID_SCALAR_CONSTANT, std::numeric_limits<double>::infinity());
    UnitExpression u = parse("m");
    PropagateOperandInfo info(u, true, 0.0);
    // Raises the source to m^3 after the record was made; the record must still say m.
    u.pow(3);
    EXPECT_EQ(info.getUnit().convertToString(), "m");
    EXPECT_TRUE(info.isZero());
    // The constant 0.0 counts as known, because only infinity stands for no constant.
    EXPECT_TRUE(info.isScalarConstant());
    PropagateOperandInfo other(parse("s"), false, kNone);
    EXPECT_FALSE(other.isScalarConstant());
    // The assignment replaces the unit and the constant together. If the old constant stayed, the
    // last line would read infinity.
    other = info;
    EXPECT_EQ(other.getUnit().convertToString(), "m");
    EXPECT_EQ(other.getScalarConstant(), 0.0);
}

TEST_F(StandardUnitsTest, MathSeesAnglesInRadians) {
    pmu::vector<PropagateOperandInfo> operands{PropagateOperandInfo(parse("deg"), false, kNone)};
    pmu::vector<double> scales(1, pmu_get_inf());
    EXPECT_TRUE(ctx->getUnitPropagation(R::Math).propagate(operands, scales).isOne());
    // The scale is the unit's factor to a plain number, so a value of 180 in deg enters the
    // function as pi.
    EXPECT_DOUBLE_EQ(scales[0], M_PI / 180);
}

}  // namespace
}  // namespace units_test
