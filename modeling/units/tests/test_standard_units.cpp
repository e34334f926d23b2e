/*
 * Checks unit conversions against factors and offsets worked out by hand, and the registry of
 * standard units against expected names, counts and error ids. A parameterized test turns each
 * table row into a case, parsing both unit strings and comparing the conversion between them. The
 * other tests query the fixture's context directly, except the last, which builds a second context
 * to hold a conflicting definition.
 */
#include <cmath>
#include <string>

#include "UnitsTestSupport.hpp"

namespace units_test {
namespace {

// A value converts as to = from * factor + offset, with the offset in the target unit: 212 degF
// gives 212 * 5/9 - 160/9 = 100 degC.
struct StandardCase {
    std::string from;
    std::string to;
    double factor;
    double offset;
};

// Independent hand values.
StandardCase const kCases[] = {
    {"km", "m", 1000, 0},
    {"mm", "m", 0.001, 0},
    {"degC", "K", 1, 273.15},
    {"degF", "K", 5.0 / 9, 459.67 * 5 / 9},
    {"degF", "degC", 5.0 / 9, -160.0 / 9},
    {"degC", "degF", 1.8, 32},
    {"rpm", "rad/s", 2 * M_PI / 60, 0},
    {"km/h", "m/s", 1 / 3.6, 0},
    {"N*m", "J", 1, 0},
    {"kW*h", "J", 3.6e6, 0},
    {"bar", "kPa", 100, 0},
    {"MPa", "N/mm^2", 1, 0},
    {"atm", "Pa", 101325, 0},
    {"l", "m^3", 1e-3, 0},
    {"ml", "cm^3", 1, 0},
    {"deg", "rad", M_PI / 180, 0},
    {"rev", "deg", 360, 0},
    {"Hz", "1/s", 1, 0},
    {"kHz", "1/ms", 1, 0},
    {"mA*ms", "C", 1e-6, 0},
    {"V*A", "W", 1, 0},
    {"Ohm", "V/A", 1, 0},
    {"kOhm*uF", "ms", 1, 0},
    {"mH/Ohm", "ms", 1, 0},
    {"F*V", "C", 1, 0},
    {"mi", "km", 1.609344, 0},
    {"ft", "in", 12, 0},
    {"d", "min", 1440, 0},
    {"mg", "g", 1e-3, 0},
    {"us", "ns", 1000, 0},
    {"nm", "um", 1e-3, 0},
    {"kN", "N", 1000, 0},
    {"MJ", "kJ", 1000, 0},
    {"MW", "kW", 1000, 0},
    {"mV*kV", "V^2", 1, 0},
    {"pF", "nF", 1e-3, 0},
    {"uA", "mA", 1e-3, 0},
};

class StandardConversions : public StandardUnitsTest,
                            public ::testing::WithParamInterface<StandardCase> {};

TEST_P(StandardConversions, MatchHandValues) {
    StandardCase const& c = GetParam();
    unit_manager::UnitConversion got = parse(c.from).getConversion(parse(c.to));
    // The tolerance scales with the expected factor, so 1e-6 is held as tightly as 101325; a row's
    // factor must therefore be positive.
    EXPECT_NEAR(got.factor, c.factor, 1e-12 * c.factor) << c.from << " -> " << c.to;
    // This tolerance is absolute because most rows expect 0, where a relative one would leave no
    // room for rounding.
    EXPECT_NEAR(got.offset, c.offset, 1e-9) << c.from << " -> " << c.to;
}

INSTANTIATE_TEST_SUITE_P(Units, StandardConversions, ::testing::ValuesIn(kCases));

TEST_F(StandardUnitsTest, AngleIsADimensionOfItsOwn) {
    // Both units are per time, but rpm reduces to rad/s and Hz to 1/s, and the angle left over
    // blocks the conversion.
    EXPECT_EQ(errorOf([&] { parse("rpm").getConversion(parse("Hz")); }),
              "unit_manager:expression:InvalidUnitConversion");
    EXPECT_FALSE(parse("rad").commensurate(parse("1")));
    EXPECT_EQ(ctx->lookupFundamentalUnit("angle")->getName(), "rad");
    EXPECT_EQ(parse("rpm").getFundamentalExpression().convertToString(), "rad/s");
}

TEST_F(StandardUnitsTest, FundamentalDimensionsAndTimeUnit) {
    pmu::vector<pmu::string> dims;
    pmu::vector<pmu::string> units;
    ctx->getFundamentalDimensions(dims, units);
    // The names are expected in alphabetical order with the units parallel to them, so
    // luminous_intensity at index 4 pairs with cd.
    EXPECT_EQ(dims, (pmu::vector<pmu::string>{"amount", "angle", "current", "length",
                                              "luminous_intensity", "mass", "temperature",
                                              "time"}));
    EXPECT_EQ(units, (pmu::vector<pmu::string>{"mol", "rad", "A", "m", "cd", "kg", "K", "s"}));
    EXPECT_EQ(ctx->lookupFundamentalUnit("time")->getName(), "s");
}

TEST_F(StandardUnitsTest, DefiningTwiceChangesNothing) {
    EXPECT_EQ(errorOf([&] { unit_manager::defineStandardUnits(*ctx); }), "");
    struct Counter : unit_manager::UnitVisitor {
        void visit(unit_manager::Unit const&) override { ++count; }
        int count = 0;
    } first;
    ctx->visitUnits(first);
    // Eight is the number of fundamental units listed in the test above and 52 that of the other
    // units, so a unit added to the standard set changes this sum.
    EXPECT_EQ(first.count, 8 + 52);
}

TEST_F(StandardUnitsTest, ConflictingRegistryIsReported) {
    TestEnvironment otherEnv;
    std::unique_ptr<unit_manager::Context> other(unit_manager::Context::create(otherEnv));
    // Length has to be tied to another unit name before the standard set brings in m, or there
    // would be no conflict to report.
    other->defineFundamentalUnit("length", "metre");
    EXPECT_EQ(errorOf([&] { unit_manager::defineStandardUnits(*other); }),
              "unit_manager:construction:InconsistentDimensionDefinition");
}

}  // namespace
}  // namespace units_test
