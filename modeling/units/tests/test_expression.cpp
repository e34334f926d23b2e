/*
 * Checks conversion, equality, powers, products and canonical text of unit expressions against
 * values worked out by hand. Expressions are mostly parsed from text through the fixture's
 * registry, sometimes changed with operators or pow, and then judged by their conversion, by
 * equality or by their text. A conversion reads as target value = factor * source value + offset.
 * Calls that should fail run inside errorOf, which gives the error id or an empty string, and the
 * texts recorded by the environment are read before another error replaces them.
 */
#include <cmath>
#include <string>

#include "UnitsTestSupport.hpp"
#include "units/Unit.hpp"

namespace units_test {
namespace {

using unit_manager::UnitConversion;
using unit_manager::UnitExpression;

char const kInvalidConversion[] = "unit_manager:expression:InvalidUnitConversion";
char const kAffine[] = "unit_manager:expression:AffineUnitInCompoundExpression";

// One row of the table: a value x in the unit from is factor * x + offset in the unit to, so 20
// degC is 1 * 20 + 273.15 = 293.15 K. Rows with an error leave factor and offset at 0, and these
// are not compared.
struct ConversionCase {
    std::string from;
    std::string to;
    double factor;
    double offset;
    std::string error;  // empty when the conversion exists
};

// Hand values for the small registry.
ConversionCase const kConversions[] = {
    {"km", "m", 1000, 0, ""},
    {"km", "mm", 1e6, 0, ""},
    {"cm", "m", 0.01, 0, ""},
    {"mm", "km", 1e-6, 0, ""},
    {"m", "1", 1, 0, ""},
    {"1", "s", 1, 0, ""},
    {"degC", "K", 1, 273.15, ""},
    {"K", "degC", 1, -273.15, ""},
    {"degC", "degC", 1, 0, ""},
    {"km/ms", "m/s", 1e6, 0, ""},
    {"m/s", "km/ms", 1e-6, 0, ""},
    {"cm^2", "m^2", 1e-4, 0, ""},
    {"m^(1/2)", "km^(1/2)", 1 / std::sqrt(1000.0), 0, ""},
    {"kg*km/ms^2", "kg*m/s^2", 1e9, 0, ""},
    {"degC*m", "degC*m", 1, 0, ""},  // equal expressions need no absolute meaning
    {"m", "s", 0, 0, kInvalidConversion},
    {"m", "m^2", 0, 0, kInvalidConversion},
    {"degC", "m", 0, 0, kInvalidConversion},
    {"degC*m", "K*m", 0, 0, kAffine},
    {"K*m", "degC*m", 0, 0, kAffine},
    {"degC/s", "K/s", 0, 0, kAffine},
    {"1/degC", "1/K", 0, 0, kAffine},
};

// Joins the registry fixture with the table's rows; gtest builds a new fixture for each row, so no
// registry is shared between them.
class ConversionTable : public UnitsTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTable, MatchesHandValues) {
    ConversionCase const& c = GetParam();
    UnitConversion got;
    // Both texts are parsed inside the lambda too, so a row whose text failed to parse would show
    // up as a wrong id and not as an escaped exception.
    std::string id = errorOf([&] { got = parse(c.from).getConversion(parse(c.to)); });
    EXPECT_EQ(id, c.error) << c.from << " -> " << c.to;
    // After an expected error got was never assigned, so there is nothing to compare.
    if (!c.error.empty()) return;
    // The tolerance scales with the factor, because the table runs from 1e-6 to 1e9 and a fixed
    // one would be too loose at one end or too tight at the other. The offset below takes a fixed
    // tolerance, as its expected value is often 0.
    EXPECT_NEAR(got.factor, c.factor, 1e-12 * std::fabs(c.factor)) << c.from << " -> " << c.to;
    EXPECT_NEAR(got.offset, c.offset, 1e-9) << c.from << " -> " << c.to;
}

INSTANTIATE_TEST_SUITE_P(Units, ConversionTable, ::testing::ValuesIn(kConversions));

// A plain number ("1") takes whatever unit it meets, even one with a scale of its own, as it
// takes m; a value in a dimensionless unit with a scale of its own keeps that scale on the way
// into "1", and between named units the factor holds.
TEST_F(UnitsTest, PlainNumbersTakeTheUnitTheyMeetAndDimensionlessScalesHoldIntoOne) {
    // Defined on the empty expression, which is the plain one, so these units have a scale but no
    // dimension.
    ctx->defineDerivedUnit(UnitExpression(*ctx), {0.01, 0}, "pct");
    ctx->defineDerivedUnit(UnitExpression(*ctx), {M_PI / 180, 0}, "deg");
    struct {
        char const* from;
        char const* to;
        double factor;
    } const rows[] = {
        {"1", "pct", 1},    {"1", "deg", 1},           {"1", "km", 1},
        {"1", "deg/s", 1},  {"pct", "1", 0.01},        {"deg", "1", M_PI / 180},
        {"pct", "deg", 0.01 * 180 / M_PI}, {"deg", "pct", M_PI / 180 * 100},
        {"m", "1", 1},      {"degC", "1", 1},          {"pct*m", "cm", 1},
        {"deg*m", "mm", M_PI / 180 * 1000},
    };
    // Two rows traced: pct*m is 0.01 m, which is exactly one cm, so the factor is 1; deg*m into mm
    // is pi/180 m divided by 0.001 m, so pi/180 * 1000.
    for (auto const& r : rows) {
        UnitConversion c = parse(r.from).getConversion(parse(r.to));
        EXPECT_NEAR(c.factor, r.factor, 1e-14 * r.factor) << r.from << " -> " << r.to;
        EXPECT_EQ(c.offset, 0) << r.from << " -> " << r.to;
    }
}

// Exponents that are the same rational number are the same exponent, however they were summed
// or multiplied; the text of an expression reads as before.
TEST_F(UnitsTest, ExponentsThatAreTheSameRationalAreEqual) {
    struct {
        char const* a;
        char const* b;
        char const* text;  // of both
    } const rows[] = {
        {"m^(1/10)*m^(2/10)", "m^(3/10)", "m^0.3"},
        {"m^0.1*m^0.2", "m^0.3", "m^0.3"},
        {"m^(1/3)*m^(1/3)*m^(1/3)", "m", "m"},
        {"(m^(1/7))^7", "m", "m"},
        {"m^(1/7)*m^(6/7)*s^(2/3)", "m*s^(4/6)", "m*s^0.6666666666666666"},
        {"(m^0.7/s^0.1)^3", "m^2.1/s^0.3", "m^2.1/s^0.3"},
        {"m^(1/10)*m^(2/10)/m^(3/10)", "1", "1"},
        {"m^(-1/10)*m^(-2/10)", "1/m^(3/10)", "1/m^0.3"},
        {"m^(999/1000)*m^(1/1000)", "m", "m"},
        {"km^(1/10)*km^(2/10)*s^2", "km^0.3*s^2", "km^0.3*s^2"},
    };
    for (auto const& r : rows) {
        UnitExpression const a = parse(r.a), b = parse(r.b);
        // Compared with the parsed form and not through the text, because two exponents could
        // print alike and still differ.
        EXPECT_TRUE(a == b) << r.a << " vs " << r.b << ": " << a.convertToString().str();
        EXPECT_EQ(a.convertToString(), r.text) << r.a;
        EXPECT_EQ(b.convertToString(), r.text) << r.b;
        UnitConversion c;
        EXPECT_EQ(errorOf([&] { c = a.getConversion(b); }), "") << r.a;
        // Compared exactly: equal expressions must convert with 1 itself, not with a product of
        // powers that comes close. The km row would show such rounding, as its unit has a scale
        // other than 1.
        EXPECT_EQ(c.factor, 1.0) << r.a;
    }
    // Built by the operators and pow, not only by the parser.
    UnitExpression tenth = parse("m");
    // The exponent arrives here as a double and not as text, and three of these tenths must still
    // add up to the same exponent as the parsed 0.3. Summed as doubles, 0.1 + 0.1 + 0.1 is not
    // equal to 0.3.
    tenth.pow(0.1);
    UnitExpression const sum = tenth * tenth * tenth;
    EXPECT_TRUE(sum == parse("m^0.3"));
    UnitExpression third = parse("s");
    // The double nearest to 1/3 has to be taken as the fraction itself, so that raising it to 3
    // gives exactly s again.
    third.pow(1.0 / 3);
    third.pow(3);
    EXPECT_TRUE(third == parse("s"));
    EXPECT_TRUE((parse("m^0.3") / (tenth * tenth)) == tenth);
    // Exponents that differ are kept apart, near as they may be.
    EXPECT_FALSE(parse("m^0.3") == parse("m^0.3000001"));
    // These two exponents lie only about 1e-6 apart (1/1000 - 1/1001 = 1/1001000), so recognising
    // fractions must not merge neighbours with large denominators.
    EXPECT_FALSE(parse("m^(1/1001)") == parse("m^(1/1000)"));
    EXPECT_TRUE(parse("m^(1/1001)*m^(1000/1001)") == parse("m"));
    EXPECT_EQ(errorOf([&] { parse("m^0.3").getConversion(parse("m^0.3000001")); }), kInvalidConversion);
    // Integers print as integers, large and negative ones too.
    EXPECT_EQ(text("m^2*s^-3"), "m^2/s^3");
    // The fraction is reduced before printing: 6/3 is the integer 2.
    EXPECT_EQ(text("m^(6/3)"), "m^2");
    EXPECT_EQ(text("m^999999"), "m^999999");
    EXPECT_EQ(text("m^(-1000000)"), "1/m^1000000");
}

// A conversion whose factor a double cannot hold is refused with both units, whichever way it
// leaves the range; factors that only pass beyond it on the way still convert.
TEST_F(UnitsTest, ConversionsBeyondTheRangeOfNumbersAreRefused) {
    // The largest double is about 1.8e308. Going from km^400 to m^400 needs 1000^400 = 1e1200,
    // which would be infinity, and the reverse needs 1e-1200, which would become 0; both
    // directions are refused.
    char const kRange[] = "unit_manager:expression:ConversionOutOfRange";
    struct {
        char const* from;
        char const* to;
    } const refused[] = {
        {"km^400", "m^400"}, {"m^1000", "mm^1000"}, {"m^400", "km^400"},
        {"mm^1000", "m^1000"}, {"km^200*s", "m^200*ms"}, {"m^400/km^400", "1"},
    };
    for (auto const& r : refused) {
        EXPECT_EQ(errorOf([&] { parse(r.from).getConversion(parse(r.to)); }), kRange) << r.from;
        // Building the expected texts parses and prints again, but this succeeds and so leaves the
        // recorded error alone.
        EXPECT_EQ(env.last.args, (std::vector<std::string>{text(r.from), text(r.to), "", ""})) << r.from;
    }
    // Without a target given by the caller, the second text is the fundamental expression that was
    // to be reached.
    EXPECT_EQ(errorOf([&] { parse("km^400").getFundamentalConversion(); }), kRange);
    EXPECT_EQ(env.last.args, (std::vector<std::string>{"km^400", "m^400", "", ""}));
    EXPECT_EQ(errorOf([&] { parse("mm^1000").getFundamentalConversion(); }), kRange);

    // Single steps of these leave the range while the result stays inside. km^400*mm^400 is 1e1200
    // * 1e-1200 = 1, and km^300 into mm^-200*m^500 is 1e900 / 1e600 = 1e300. Multiplying plain
    // doubles one after the other would meet infinity or zero on the way.
    struct {
        char const* from;
        char const* to;
        double factor;
    } const converted[] = {
        {"km^100", "m^100", 1e300},
        {"km^400*mm^400", "m^800", 1},
        {"km^400", "mm^-400*m^800", 1},
        {"km^300", "mm^-200*m^500", 1e300},
    };
    for (auto const& r : converted) {
        UnitConversion c;
        EXPECT_EQ(errorOf([&] { c = parse(r.from).getConversion(parse(r.to)); }), "") << r.from;
        EXPECT_NEAR(c.factor, r.factor, 1e-12 * r.factor) << r.from;
        EXPECT_EQ(c.offset, 0) << r.from;
    }
    EXPECT_NEAR(parse("km^400*mm^400").getFundamentalConversion().factor, 1, 1e-12);
}

TEST_F(UnitsTest, ConversionErrorsCarryBothTexts) {
    EXPECT_EQ(errorOf([&] { parse("m").getConversion(parse("s")); }), kInvalidConversion);
    EXPECT_EQ(env.last.args, (std::vector<std::string>{"m", "s", "", ""}));
    // The affine unit stands on the target side here, and its expression still comes first in the
    // arguments.
    EXPECT_EQ(errorOf([&] { parse("K*m").getConversion(parse("degC*m")); }), kAffine);
    EXPECT_EQ(env.last.args[0], "degC*m") << "the side holding the affine unit";
}

// Convertibility answers 0 or 1 as a number and raises nothing for the pairs that getConversion
// refuses, which lets a caller ask before converting.
TEST_F(UnitsTest, ConvertibilityIsExactlyZeroOrOne) {
    EXPECT_EQ(parse("km").getConvertibility(parse("mm")), 1);
    EXPECT_EQ(parse("degC").getConvertibility(parse("K")), 1);
    EXPECT_EQ(parse("m").getConvertibility(parse("s")), 0);
    EXPECT_EQ(parse("1").getConvertibility(parse("1")), 1);
    // getConversion is lenient with "1"; convertibility is not.
    EXPECT_EQ(parse("m").getConvertibility(parse("1")), 0);
    // Both sides have the same fundamental expression, K*m, but an offset has no meaning inside a
    // product, so the answer is 0. The next line gives 1 because the two expressions are equal and
    // nothing has to be converted.
    EXPECT_EQ(parse("degC*m").getConvertibility(parse("K*m")), 0);
    EXPECT_EQ(parse("degC*m").getConvertibility(parse("m*degC")), 1);
}

// Looks at the fundamental expressions alone and ignores scales and offsets. That makes it weaker
// than convertibility: degC*m and K*km agree here although one cannot be converted into the other.
TEST_F(UnitsTest, CommensurateComparesFundamentalExpressions) {
    char const* rows[] = {"m", "s"};
    char const* columns[] = {"km", "ms", "kg"};
    int const expected[2][3] = {{1, 0, 0}, {0, 1, 0}};
    // Each row unit meets each column unit: m goes with km, s with ms, and neither with kg.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(parse(rows[i]).commensurate(parse(columns[j])), expected[i][j] == 1)
                << rows[i] << " vs " << columns[j];
    EXPECT_TRUE(parse("degC*m").commensurate(parse("K*km")));
    EXPECT_TRUE(parse("km/ms").commensurate(parse("m/s")));
    EXPECT_FALSE(parse("m").commensurate(parse("1")));
}

TEST_F(UnitsTest, EqualityComparesCanonicalFactors) {
    // Factors are brought into one order and equal units are merged before comparing, so neither
    // the order nor the way of writing counts. Scales do count: km and m differ although one
    // converts into the other.
    EXPECT_TRUE(parse("m*s") == parse("s*m"));
    EXPECT_FALSE(parse("km") == parse("m"));
    EXPECT_TRUE(parse("m/s/s") == parse("m*s^-2"));
    EXPECT_TRUE(parse("m^(1/2)*m^0.5") == parse("m"));
    // A unit that cancels out leaves no factor behind with exponent 0; otherwise this would not
    // equal the empty expression.
    EXPECT_TRUE(parse("m/m") == UnitExpression(*ctx));
    EXPECT_TRUE(parse("1") == ctx->getOne());
    EXPECT_TRUE(ctx->getOne().isOne());
    EXPECT_FALSE(parse("m").isOne());
    EXPECT_TRUE(parse("m") != parse("s"));
}

TEST_F(UnitsTest, PowRaisesInPlaceAndRefusesAffineUnits) {
    UnitExpression m = parse("m");
    m.pow(2);
    EXPECT_EQ(m.convertToString(), "m^2");
    // The power applies to what the object holds by now: 2 * 0.5 brings the exponent back to 1.
    m.pow(0.5);
    EXPECT_TRUE(m == parse("m"));

    UnitExpression t = parse("degC");
    EXPECT_EQ(errorOf([&] { t.pow(2); }), kAffine);
    EXPECT_EQ(errorOf([&] { t.pow(-1); }), kAffine);
    // The exponents 1 and 0 are allowed for an affine unit, because the result is the unit itself
    // or one. This also shows that the two refused calls left t as it was.
    t.pow(1);
    EXPECT_TRUE(t == parse("degC"));
    t.pow(0);
    EXPECT_TRUE(t.isOne());

    UnitExpression x = parse("m*s^2");
    // Every exponent is multiplied, 1 to -0.5 and 2 to -1. Both end up below the line, hence the
    // brackets in the text.
    x.pow(-0.5);
    EXPECT_EQ(x.convertToString(), "1/(m^0.5*s)");
}

TEST_F(UnitsTest, PowWithANonFiniteExponentIsAssertedAndChangesNothing) {
    UnitExpression m = parse("m");
    // Neither exponent raises an error. Each call adds one assertion to the recorded list and
    // leaves the expression as it was, which the count of two below relies on.
    m.pow(std::nan(""));
    m.pow(HUGE_VAL);
    EXPECT_TRUE(m == parse("m"));
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 2u);
}

TEST_F(UnitsTest, CopiesShareUntilChanged) {
    UnitExpression original = parse("m*s");
    UnitExpression copy(original);
    UnitExpression assigned = parse("kg");
    assigned = original;
    // Changes one of three expressions that hold the same value. If the change reached a shared
    // representation, the other two would read m^2*s^2.
    copy.pow(2);
    EXPECT_EQ(original.convertToString(), "m*s");
    EXPECT_EQ(assigned.convertToString(), "m*s");
    EXPECT_EQ(copy.convertToString(), "m^2*s^2");

    assigned = assigned;  // self-assignment keeps the value
    EXPECT_EQ(assigned.convertToString(), "m*s");

    // The exponents subtract, 1 - 2 = -1 for both units, and the result is a new expression.
    UnitExpression quotient = original / copy;
    EXPECT_EQ(quotient.convertToString(), "1/(m*s)");
    EXPECT_EQ(original.convertToString(), "m*s") << "operands unchanged";
    EXPECT_EQ((original * original).convertToString(), "m^2*s^2");

    // The one of the context is not changed through a copy.
    UnitExpression one = ctx->getOne();
    // Assigns a product to the local copy; the context's own one must not see it, since other
    // callers obtain the same one through getOne.
    one = one * parse("m");
    EXPECT_TRUE(ctx->getOne().isOne());

    // A heap copy outliving its source.
    auto* heap = new UnitExpression(parse("km"));
    UnitExpression kept = *heap;
    // The source is gone before the copy is read, so whatever the two share has to live as long as
    // its last holder.
    delete heap;
    EXPECT_EQ(kept.convertToString(), "km");
}

TEST_F(UnitsTest, CanonicalTextFormats) {
    EXPECT_EQ(text("s"), "s");
    EXPECT_EQ(text("1/s"), "1/s");
    EXPECT_EQ(text("1/(s*m)"), "1/(m*s)");
    EXPECT_EQ(text("kg*m^2/s^3/K"), "kg*m^2/(K*s^3)");
    // The text has enough digits for the parser to find the same third again, which the next line
    // checks.
    EXPECT_EQ(text("m^(1/3)"), "m^0.3333333333333333");
    EXPECT_TRUE(parse(text("m^(1/3)")) == parse("m^(1/3)")) << "shortest exact decimal";
    EXPECT_EQ(text("m^(7/4)"), "m^1.75");
    EXPECT_EQ(text("m^0.1"), "m^0.1");
    UnitExpression tiny = parse("m");
    // A very small exponent must also print in a form the parser reads back. The parser refuses e
    // notation such as m^1e6.
    tiny.pow(1e-9);
    EXPECT_TRUE(parse(tiny.convertToString().str()) == tiny) << tiny.convertToString().str();
    EXPECT_EQ(UnitExpression(*ctx).convertToString(), "1");
}

TEST_F(UnitsTest, FundamentalExpressionAndConversion) {
    UnitExpression x = parse("km/ms^2");
    EXPECT_EQ(x.getFundamentalExpression().convertToString(), "m/s^2");
    UnitConversion c = x.getFundamentalConversion();
    // 1000 for km, divided by 0.001 squared for ms^2, gives 1e9.
    EXPECT_DOUBLE_EQ(c.factor, 1e9);
    EXPECT_EQ(c.offset, 0.0);

    UnitExpression t = parse("degC");
    EXPECT_EQ(t.getFundamentalExpression().convertToString(), "K");
    EXPECT_DOUBLE_EQ(t.getFundamentalConversion().offset, 273.15);
    EXPECT_TRUE(t.isAffineUnitInExpression());
    EXPECT_FALSE(parse("K*m").isAffineUnitInExpression());

    UnitExpression compound = parse("degC*m");
    EXPECT_TRUE(compound.isAffineUnitInExpression());
    // The fundamental expression of a compound with an affine unit exists, as it needs no offset.
    // The conversion to it would need one, and is refused.
    EXPECT_EQ(compound.getFundamentalExpression().convertToString(), "K*m");
    EXPECT_EQ(errorOf([&] { compound.getFundamentalConversion(); }), kAffine);
}

TEST_F(UnitsTest, ExpressionOfANullUnitIsRefused) {
    // The cast selects the constructor that takes a unit pointer. A null unit has no context to
    // raise through, so this lambda needs nothing from the fixture; one assertion is recorded
    // besides the exception.
    EXPECT_EQ(errorOf([] { UnitExpression x(static_cast<unit_manager::Unit const*>(nullptr)); }),
              "unit_manager:expression:NullUnit");
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 1u);
}

}  // namespace
}  // namespace units_test
