/*
 * Checks the context as the registry of units: creating it, defining units, looking them up,
 * visiting them and listing spellings. Definitions are made through the context and then examined
 * through the returned unit pointers, through visitors and through parsed text. Much rests on
 * identity, because defining the same thing again must return the pointer already held. Failed
 * definitions must leave no trace, which is checked by counting the units afterwards, so the
 * counts depend on the nine units of the small registry.
 */
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "UnitsTestSupport.hpp"
#include "units/Unit.hpp"

namespace units_test {
namespace {

using unit_manager::Unit;
using unit_manager::UnitConversion;
using unit_manager::UnitExpression;

char const kInvalidName[] = "unit_manager:construction:InvalidUnitName";
char const kInvalidConversion[] = "unit_manager:construction:InvalidUnitConversion";
char const kInconsistentUnit[] = "unit_manager:construction:InconsistentUnitDefinition";
char const kInconsistentDimension[] = "unit_manager:construction:InconsistentDimensionDefinition";

// Notes the names in the order of the visit and copies them, so the list does not depend on the
// units.
class NameCollector : public unit_manager::UnitVisitor {
public:
    void visit(Unit const& unit) override { names.push_back(unit.getName().str()); }
    std::vector<std::string> names;
};

// Turns expressions into their texts so that content and order are compared in one step, and a
// mismatch prints readable units.
std::vector<std::string> texts(pmu::vector<UnitExpression> const& list) {
    std::vector<std::string> out;
    for (UnitExpression const& x : list) out.push_back(x.convertToString().str());
    return out;
}

// Uses no fixture, because creating the context is itself what is tested.
TEST(UnitsContextTest, CreateReportsThroughTheGivenEnvironment) {
    TestEnvironment env;
    std::unique_ptr<unit_manager::Context> ctx(unit_manager::Context::create(env));
    ASSERT_NE(ctx, nullptr);
    // Compares addresses: the context must use the caller's environment, not a copy, or the
    // records read below would stay empty.
    EXPECT_EQ(&ctx->getRuntimeEnvironment(), &env);
    EXPECT_EQ(errorOf([&] { ctx->error("unit_manager:test:Raised", "a", "b", "", ""); }),
              "unit_manager:test:Raised");
    EXPECT_EQ(env.last.args, (std::vector<std::string>{"a", "b", "", ""}));
    // The library's own factory was registered first and stays.
    EXPECT_FALSE(unit_manager::Context::registerContextFactory(
        [](unit_manager::RuntimeEnvironment const&) -> unit_manager::Context* { return nullptr; }));
    // A null factory is answered with false and does not raise an error.
    EXPECT_FALSE(unit_manager::Context::registerContextFactory(nullptr));
}

// An environment whose error wrongly returns.
class ReturningEnvironment : public unit_manager::RuntimeEnvironment {
public:
    void error(char const*, pmu::string const&, pmu::string const&, pmu::string const&,
               pmu::string const&) const override {}
    void print(pmu::string const&) const override {}
};

TEST(UnitsContextTest, ErrorNeverReturnsEvenWhenTheEnvironmentDoes) {
    ReturningEnvironment env;
    std::unique_ptr<unit_manager::Context> ctx(unit_manager::Context::create(env));
    ctx->defineFundamentalUnit("length", "m");
    std::unique_ptr<unit_manager::Parser> parser(ctx->createParser());
    // This environment throws nothing, so the exception can only come from the library, which must
    // not go on parsing after it has reported an error.
    EXPECT_EQ(errorOf([&] { parser->parse("m^"); }), "unit_manager:parse:UnitSyntaxError");
}

TEST_F(UnitsTest, FundamentalDimensionsInNameOrder) {
    pmu::vector<pmu::string> dims;
    pmu::vector<pmu::string> units;
    // Fills two lists that belong together by index: mass is at 1 in the first and its unit kg at
    // 1 in the second. The order is that of the dimension names, although the fixture defined time
    // before mass.
    ctx->getFundamentalDimensions(dims, units);
    EXPECT_EQ(dims, (pmu::vector<pmu::string>{"length", "mass", "temperature", "time"}));
    EXPECT_EQ(units, (pmu::vector<pmu::string>{"m", "kg", "K", "s"}));
}

TEST_F(UnitsTest, LookupFundamentalUnit) {
    Unit const* time = ctx->lookupFundamentalUnit("time");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->getName(), "s");
    EXPECT_TRUE(UnitExpression(time) == parse("s"));
    // An unknown dimension gives null and no error, so callers have to test the result.
    EXPECT_EQ(ctx->lookupFundamentalUnit("charge"), nullptr);
}

TEST_F(UnitsTest, VisitUnitsInDefinitionOrder) {
    NameCollector collector;
    ctx->visitUnits(collector);
    // Fundamental and derived units come in one sequence, as the fixture defined them. Sorting by
    // name or by kind would put them differently.
    EXPECT_EQ(collector.names,
              (std::vector<std::string>{"m", "s", "kg", "K", "km", "cm", "mm", "ms", "degC"}));
}

TEST_F(UnitsTest, UnitsKnowTheirDefinitionAndFundamentalConversion) {
    Unit const* m = ctx->lookupFundamentalUnit("length");
    EXPECT_TRUE(m->isFundamental());
    // A fundamental unit is its own definition, with factor 1 and offset 0.
    EXPECT_EQ(m->getExpression().convertToString(), "m");
    EXPECT_EQ(m->getFundamentalConversion().factor, 1.0);
    EXPECT_EQ(m->getFundamentalConversion().offset, 0.0);
    EXPECT_EQ(&m->getContext(), ctx.get());

    // A unit on a derived, affine unit: x in "t2" is 2x + 1 degC, that is 2x + 274.15 K.
    Unit const* t2 = ctx->defineDerivedUnit(parse("degC"), {2, 1}, "t2");
    EXPECT_FALSE(t2->isFundamental());
    EXPECT_EQ(t2->getExpression().convertToString(), "degC");
    EXPECT_DOUBLE_EQ(t2->getFundamentalConversion().factor, 2);
    EXPECT_DOUBLE_EQ(t2->getFundamentalConversion().offset, 274.15);
    // On the way to degC the offset of degC is taken off again: 274.15 - 273.15 = 1, with the
    // factor still 2.
    UnitConversion c = parse("t2").getConversion(parse("degC"));
    EXPECT_DOUBLE_EQ(c.factor, 2);
    EXPECT_DOUBLE_EQ(c.offset, 1);

    // A derived unit's listing as the host writes it: {fu / fe, ou - oe} of unit and definition.
    struct Listing : unit_manager::UnitVisitor {
        void visit(Unit const& u) override {
            // Works on km alone; the visitor is called for the other units as well and ignores
            // them.
            if (u.getName() != "km") return;
            UnitConversion fu = u.getFundamentalConversion();
            UnitConversion fe = u.getExpression().getFundamentalConversion();
            // Dividing the unit's conversion by that of its definition gives back the numbers used
            // to define it: 1000 / 1 for km in terms of m, and 0 - 0 for the offset.
            factor = fu.factor / fe.factor;
            offset = fu.offset - fe.offset;
            definition = u.getExpression().convertToString().str();
        }
        // Starts with values that differ from the expected 1000 and 0, so the test fails if km is
        // never visited.
        double factor = 0, offset = -1;
        std::string definition;
    } listing;
    ctx->visitUnits(listing);
    EXPECT_EQ(listing.factor, 1000);
    EXPECT_EQ(listing.offset, 0);
    EXPECT_EQ(listing.definition, "m");
}

// Adds nothing to the fixture; it gives the definition tests a suite name of their own.
class DefinitionErrors : public UnitsTest {};

TEST_F(DefinitionErrors, ConstructionRules) {
    UnitExpression m = parse("m");
    // The factor must be a finite number above 0 and the offset finite. With a factor of 0 a value
    // could not be converted back.
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {0, 0}, "bad"); }), kInvalidConversion);
    EXPECT_EQ(env.last.args[0], "bad");
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {-1, 0}, "bad"); }), kInvalidConversion);
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {std::nan(""), 0}, "bad"); }),
              kInvalidConversion);
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {1, HUGE_VAL}, "bad"); }), kInvalidConversion);
    // A name must not start with a digit, be empty or contain a space.
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {2, 0}, "1bad"); }), kInvalidName);
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {2, 0}, ""); }), kInvalidName);
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {2, 0}, "a b"); }), kInvalidName);
    // The name km is taken with the factor 1000, so 2 contradicts it. The next call keeps the
    // number and changes the dimension, which is refused too.
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {2, 0}, "km"); }), kInconsistentUnit);
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(parse("s"), {1000, 0}, "km"); }),
              kInconsistentUnit);
    // The numbers agree with m, but a name held by a fundamental unit cannot be defined as a
    // derived one.
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(m, {1, 0}, "m"); }), kInconsistentUnit);
    // A product with an affine unit has no conversion to fundamental units, so nothing can be
    // defined on it.
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(parse("degC*m"), {1, 0}, "dm"); }),
              "unit_manager:expression:AffineUnitInCompoundExpression");
    // An identical redefinition gives the existing unit.
    Unit const* km = ctx->defineDerivedUnit(m, {1000, 0}, "km");
    EXPECT_EQ(km->getName(), "km");
    EXPECT_EQ(ctx->defineDerivedUnit(m, {1000, 0}, "km"), km);

    Unit const* metre = ctx->lookupFundamentalUnit("length");
    EXPECT_EQ(ctx->defineFundamentalUnit("length", "m"), metre);
    // A dimension has one fundamental unit. The error names the dimension, the unit it has and the
    // one refused, in that order.
    EXPECT_EQ(errorOf([&] { ctx->defineFundamentalUnit("length", "ft"); }), kInconsistentDimension);
    EXPECT_EQ(env.last.args, (std::vector<std::string>{"length", "m", "ft", ""}));
    // Unit names are shared between both kinds: km is a derived unit already and cannot become a
    // fundamental one.
    EXPECT_EQ(errorOf([&] { ctx->defineFundamentalUnit("charge", "km"); }), kInconsistentUnit);
    EXPECT_EQ(errorOf([&] { ctx->defineFundamentalUnit("charge", "C-1"); }), kInvalidName);
    EXPECT_EQ(errorOf([&] { ctx->defineFundamentalUnit("", "C"); }), kInvalidName);

    // Nothing of the failed definitions was kept.
    NameCollector collector;
    ctx->visitUnits(collector);
    // Four fundamental and five derived units, as the fixture left them; the repeated definitions
    // above added nothing.
    EXPECT_EQ(collector.names.size(), 9u);
}

// A unit defined again in other words but with the same meaning is the unit held, definition
// and all; a meaning apart by more than rounding is refused.
TEST_F(DefinitionErrors, RedefinitionOfTheSameMeaningGivesTheUnitHeld) {
    // Keeps the pointers of the first definitions for comparison. In degF the offset is 459.67 * 5
    // / 9, so 32 degF is (32 + 459.67) * 5 / 9 = 273.15 K.
    std::map<std::string, Unit const*> const held = {
        {"N", ctx->defineDerivedUnit(parse("kg*m/s^2"), {1, 0}, "N")},
        {"degF", ctx->defineDerivedUnit(parse("K"), {5.0 / 9.0, 459.67 * 5.0 / 9.0}, "degF")},
        {"km", ctx->defineDerivedUnit(parse("m"), {1000, 0}, "km")},
    };
    struct Case {
        char const* name;
        char const* definition;
        UnitConversion conversion;
        bool same;
    };
    // Sameness is judged after reduction to fundamental units. For N, kg*km/s^2 times 0.001 is
    // 1000 * 0.001 = 1. For degF, -160/9 from degC plus 273.15 gives the same 255.372 as from K.
    // For km, 1e5 cm is 1000 m, but 1e5 mm is only 100 m. A factor off by 1e-13 passes as
    // rounding, and one off by 1e-9 does not.
    Case const cases[] = {
        {"N", "kg*km/s^2", {0.001, 0}, true},
        {"N", "km*kg/(s*ms)", {1e-6, 0}, true},
        {"N", "kg*m/s^2", {1 + 1e-13, 0}, true},
        {"N", "kg*m/s^2", {1 + 1e-9, 0}, false},
        {"N", "kg*m^2/s^2", {1, 0}, false},
        {"degF", "degC", {5.0 / 9.0, -160.0 / 9.0}, true},
        {"degF", "K", {5.0 / 9.0, 0}, false},
        {"degC", "K", {1, 0}, false},
        {"km", "cm", {1e5, 0}, true},
        {"km", "mm", {1e5, 0}, false},
        {"m", "cm", {100, 0}, false},  // a fundamental unit is never derived
    };
    for (Case const& c : cases) {
        Unit const* unit = nullptr;
        std::string const error = errorOf([&] { unit = ctx->defineDerivedUnit(parse(c.definition), c.conversion, c.name); });
        if (c.same) {
            EXPECT_EQ(error, "") << c.name << " := " << c.definition;
            // The very pointer held must come back; a second unit object with equal numbers would
            // not do.
            EXPECT_EQ(unit, held.at(c.name)) << c.name << " := " << c.definition;
        } else {
            EXPECT_EQ(error, kInconsistentUnit) << c.name << " := " << c.definition;
        }
    }
    // The first definition stays as written, although N was later also given in km and ms.
    EXPECT_EQ(held.at("N")->getExpression().convertToString(), "kg*m/s^2");
    EXPECT_EQ(held.at("degF")->getExpression().convertToString(), "K");
    NameCollector collector;
    ctx->visitUnits(collector);
    // The nine units of the fixture plus N and degF; km was there before.
    EXPECT_EQ(collector.names.size(), 11u);
}

TEST_F(UnitsTest, DefinitionsFromAnotherContextAreRefused) {
    TestEnvironment otherEnv;
    std::unique_ptr<unit_manager::Context> other(unit_manager::Context::create(otherEnv));
    other->defineFundamentalUnit("length", "m");
    // Has the same name and dimension as this registry's m, but belongs to a unit of the other
    // context.
    UnitExpression foreign(other->lookupFundamentalUnit("length"));
    EXPECT_EQ(errorOf([&] { ctx->defineDerivedUnit(foreign, {2, 0}, "dm2"); }), kInconsistentUnit);
    // Comparing across contexts gives false and raises nothing, whereas defining a unit on such an
    // expression is an error.
    EXPECT_FALSE(foreign == parse("m"));
}

TEST_F(UnitsTest, ConvertibleExpressionsInListingOrderThenTheExpression) {
    ctx->addUnitExpression("mm");
    ctx->addUnitExpression("s");
    ctx->addUnitExpression("m");
    pmu::vector<UnitExpression> out;
    ctx->getConvertibleUnitExpressions(parse("km"), out);
    // s is left out as it does not convert to km. The others keep the order in which they were
    // listed, not sorted by size or name, and km follows last because it is not listed itself.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"mm", "m", "km"}));

    out.clear();
    ctx->getConvertibleUnitExpressions(parse("m"), out);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"mm", "m"})) << "m is listed: not twice";

    out.assign(1, parse("kg"));
    // Nothing convertible to K is listed, so just K itself is added. The function never clears the
    // vector, so a caller that reuses one has to do it, as above.
    ctx->getConvertibleUnitExpressions(parse("K"), out);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"kg", "K"})) << "appended to what was there";
}

TEST_F(UnitsTest, ListedSpellingIsPreferredAndListedOnce) {
    // The small registry has no N, so it is defined before the spellings that use it.
    ctx->defineDerivedUnit(parse("kg*m/s^2"), {1, 0}, "N");
    ctx->addUnitExpression("N*m");
    EXPECT_EQ(text("m*N"), "N*m");
    EXPECT_EQ(text("m/s"), "m/s") << "before listing: canonical";
    ctx->addUnitExpression("m*s^-1");
    // A listed spelling is found by equality with its parsed form: m/s equals m*s^-1 and is from
    // now on printed as it was listed.
    EXPECT_EQ(text("m/s"), "m*s^-1");
    // m/ms converts to the listed expression but is not equal to it, so it keeps its canonical
    // text.
    EXPECT_EQ(text("m/ms"), "m/ms") << "an expression not listed";
    ctx->addUnitExpression("m * N");  // equal to a listed one: ignored
    EXPECT_EQ(text("N*m"), "N*m");
    EXPECT_EQ(text("kg*m^2/s^2"), "kg*m^2/s^2") << "N*m is not equal to its fundamental form";
    // A spelling is parsed when it is listed, so a malformed text or an unknown name fails here
    // and not at the first use.
    EXPECT_EQ(errorOf([&] { ctx->addUnitExpression("N*"); }), "unit_manager:parse:UnitSyntaxError");
    EXPECT_EQ(errorOf([&] { ctx->addUnitExpression("Nm"); }),
              "unit_manager:parse:UnrecognizedUnitName");
    pmu::vector<UnitExpression> out;
    ctx->getConvertibleUnitExpressions(parse("N*m"), out);
    // The expression asked for is listed already and is not added a second time; the listed m*s^-1
    // does not convert to it.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"N*m"}));
}

TEST_F(UnitsTest, VisitorMayDefineUnitsWhileVisiting) {
    struct Definer : unit_manager::UnitVisitor {
        // Copies the expression, so visit can define a unit without parsing during the traversal.
        Definer(unit_manager::Context& c, UnitExpression const& m) : context(c), metre(m) {}
        void visit(Unit const& u) override {
            ++count;
            // Adds a unit while the last one of the fixture is being visited. The registry grows
            // under the traversal, which must neither break nor stop early.
            if (u.getName() == "degC") context.defineDerivedUnit(metre, {2, 0}, "dm2");
        }
        unit_manager::Context& context;
        UnitExpression metre;
        int count = 0;
    } definer(*ctx, parse("m"));
    ctx->visitUnits(definer);
    // The nine units of the fixture plus dm2, which is reached in the same pass. dm2 has another
    // name than degC and so triggers no further definition.
    EXPECT_EQ(definer.count, 10);
}

}  // namespace
}  // namespace units_test
