// The host runner's unit registry, run by the interpreter as the runner runs it: every unit it
// defines converted into its fundamental form and compared with what udunits2 gives for the
// same quantity, conversions between units of everyday use, and a script's hand definitions of
// units the registry holds. Each scenario runs in a process of its own (a death test that re-runs
// the test alone), so that the registry is the first to define the process's units.
#include <gtest/gtest-spi.h>
#include <udunits2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "DataHostTestSupport.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/script.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "units/Parser.hpp"

using namespace datahost_test;

namespace {

class HostRegistry : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs a scenario in the death test's process and ends it, 0 when every expectation held; the
// failures go to standard error, which the death test shows.
template <class Scenario>
[[noreturn]] void runAlone(Scenario scenario) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter const reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        scenario();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        ::testing::TestPartResult const& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    std::_Exit(failures == 0 ? 0 : 1);
}

// The runner's registry as the first registry of the process, its calls of "dm_kqi" reaching the
// library's rows; the loaded unit context.
unit_manager::Context* loadRunnerRegistry() {
    interp::defineModuleRows("dm_kqi", std::make_shared<corvex_standin::cxe::Host>(DATAHOST_LIBRARY_PATH, "dm_kqi"));
    scriptRegistries({PMHOST_UNITS_FOLDER}, "pmhost_units", nullptr);
    unit_manager::Context* context = data_manager::get_unit_context();
    EXPECT_TRUE(corvex_standin::cx::warnings().empty()) << corvex_standin::cx::warnings()[0].text;
    return context;
}

// udunits2 with its own database, freed with the object.
class Udunits {
public:
    Udunits() {
        ut_set_error_message_handler(ut_ignore);
        fSystem = ut_read_xml(nullptr);
    }
    ~Udunits() { ut_free_system(fSystem); }
    Udunits(Udunits const&) = delete;
    Udunits& operator=(Udunits const&) = delete;
    bool ready() const { return fSystem != nullptr; }

    // Converts from into to as factor * x + offset; false when udunits cannot.
    bool conversion(std::string const& from, std::string const& to, double& factor, double& offset) const {
        ut_unit* a = ut_parse(fSystem, from.c_str(), UT_ASCII);
        ut_unit* b = ut_parse(fSystem, to.c_str(), UT_ASCII);
        cv_converter* c = a && b ? ut_get_converter(a, b) : nullptr;
        if (c) {
            offset = cv_convert_double(c, 0.0);
            factor = cv_convert_double(c, 1.0) - offset;
            cv_free(c);
        }
        ut_free(a);
        ut_free(b);
        return c != nullptr;
    }

private:
    ut_system* fSystem = nullptr;
};

// A unit of the registry and the same quantity as udunits spells it. udunits' "cal" is the
// International Table calorie and its "oz" the US fluid ounce, so the thermochemical calorie and
// the avoirdupois ounce (a sixteenth of a pound) are named; its "slug" is rounded to 14.5939 kg
// and is given by its definition; its electronvolt is the 1993 value 1.60217733e-19 J, a
// relative 4.3e-7 from the exact one of today's SI; and its degree Fahrenheit comes out 2.3e-14
// from 5/9 K.
struct Spelling {
    char const* unit;
    char const* udunits;
    bool udunitsName;  // a name, which takes the prefix's name ("kiloohm"), not its symbol
    bool prefixed;     // the registry defines it with the prefixes p n u m c k M G
    double tolerance;  // of the factor, relative
};

Spelling const kSpellings[] = {
    {"m", "m", false, true, 1e-15},       {"kg", "kg", false, false, 1e-15},
    {"g", "g", false, true, 1e-15},       {"s", "s", false, true, 1e-15},
    {"A", "A", false, true, 1e-15},       {"K", "K", false, true, 1e-15},
    {"mol", "mol", false, true, 1e-15},   {"cd", "cd", false, true, 1e-15},
    {"rad", "rad", false, true, 1e-15},   {"sr", "sr", false, true, 1e-15},
    {"percent", "percent", false, false, 1e-15},
    {"Hz", "Hz", false, true, 1e-15},     {"N", "N", false, true, 1e-15},
    {"Pa", "Pa", false, true, 1e-15},     {"J", "J", false, true, 1e-15},
    {"W", "W", false, true, 1e-15},       {"C", "C", false, true, 1e-15},
    {"V", "V", false, true, 1e-15},       {"F", "F", false, true, 1e-15},
    {"Ohm", "ohm", true, true, 1e-15},    {"S", "S", false, true, 1e-15},
    {"Wb", "Wb", false, true, 1e-15},     {"T", "T", false, true, 1e-15},
    {"H", "H", false, true, 1e-15},       {"lm", "lm", false, true, 1e-15},
    {"lx", "lx", false, true, 1e-15},     {"Gy", "Gy", false, true, 1e-15},
    {"Sv", "Sv", false, true, 1e-15},     {"kat", "kat", false, true, 1e-15},
    {"min", "min", false, false, 1e-15},  {"h", "h", false, false, 1e-15},
    {"d", "d", false, false, 1e-15},      {"deg", "arc_degree", true, false, 1e-15},
    {"rev", "revolution", true, false, 1e-15},
    {"rpm", "rpm", false, false, 1e-15},  {"degC", "degC", false, false, 1e-15},
    {"degF", "degF", false, false, 5e-14},
    {"l", "l", false, true, 1e-15},       {"L", "L", false, true, 1e-15},
    {"bar", "bar", false, true, 1e-15},   {"atm", "atm", false, false, 1e-15},
    {"Wh", "W.h", false, true, 1e-15},    {"Ah", "A.h", false, true, 1e-15},
    {"cal", "thermochemical_calorie", true, true, 1e-15},
    {"Btu", "Btu", false, false, 1e-15},  {"eV", "eV", false, true, 5e-7},
    {"in", "in", false, false, 1e-15},    {"ft", "ft", false, false, 1e-15},
    {"yd", "yd", false, false, 1e-15},    {"mi", "mi", false, false, 1e-15},
    {"lbm", "lb", false, false, 1e-15},   {"oz", "lb/16", false, false, 1e-15},
    {"lbf", "lbf", false, false, 1e-15},  {"slug", "lbf*s^2/ft", false, false, 1e-15},
    {"psi", "psi", false, false, 1e-15},
};

struct Prefix {
    char const* symbol;
    char const* name;
};
Prefix const kPrefixes[] = {{"p", "pico"},  {"n", "nano"}, {"u", "micro"}, {"m", "milli"},
                            {"c", "centi"}, {"k", "kilo"}, {"M", "mega"},  {"G", "giga"}};

struct Checked {
    std::string unit, udunits;
    double tolerance;
};

// Every unit of the table, and each prefixed one (but the kilogram, a base unit).
std::vector<Checked> checkedUnits() {
    std::vector<Checked> units;
    for (Spelling const& s : kSpellings) {
        units.push_back({s.unit, s.udunits, s.tolerance});
        if (!s.prefixed) continue;
        for (Prefix const& p : kPrefixes) {
            std::string const name = std::string(p.symbol) + s.unit;
            if (name != "kg") units.push_back({name, (s.udunitsName ? p.name : p.symbol) + std::string(s.udunits), s.tolerance});
        }
    }
    return units;
}

class NameCollector : public unit_manager::UnitVisitor {
public:
    void visit(unit_manager::Unit const& unit) override { names.insert(unit.getName().str()); }
    std::set<std::string> names;
};

void scenarioEveryUnitIsUdunitsQuantity() {
    Udunits udunits;
    ASSERT_TRUE(udunits.ready());
    unit_manager::Context* context = loadRunnerRegistry();
    std::unique_ptr<unit_manager::Parser> parser(context->createParser());
    std::set<std::string> checked;
    for (Checked const& u : checkedUnits()) {
        checked.insert(u.unit);
        unit_manager::UnitExpression const x = parser->parse(u.unit);
        unit_manager::UnitConversion const ours = x.getFundamentalConversion();
        std::string const fundamental = x.getFundamentalExpression().convertToString().str();
        double factor = 0, offset = 0;
        // The fundamental form in udunits' reading: a unit of another dimension does not convert.
        ASSERT_TRUE(udunits.conversion(u.udunits, fundamental, factor, offset)) << u.unit << " into " << fundamental;
        EXPECT_NEAR(ours.factor, factor, u.tolerance * factor) << u.unit;
        EXPECT_NEAR(ours.offset, offset, 1e-12 * std::max(1.0, std::fabs(offset))) << u.unit;
    }
    // No unit of the registry goes unchecked, and the table names none it lacks.
    NameCollector registry;
    context->visitUnits(registry);
    EXPECT_EQ(registry.names, checked);
}

TEST_F(HostRegistry, EveryUnitIsTheQuantityUdunitsGivesForIt) {
    EXPECT_EXIT(runAlone(scenarioEveryUnitIsUdunitsQuantity), ::testing::ExitedWithCode(0), "");
}

// Conversions a user asks the registry for (its row 6), between units of two systems or of two
// domains, beside udunits' for the same pair.
struct Pair {
    char const* from;
    char const* to;
    char const* udFrom;
    char const* udTo;
};

Pair const kPairs[] = {
    {"degF", "degC", "degF", "degC"},        {"degC", "degF", "degC", "degF"},
    {"psi", "bar", "psi", "bar"},            {"kWh", "Btu", "kW.h", "Btu"},
    {"kcal", "kJ", "kilothermochemical_calorie", "kJ"},
    {"mAh", "C", "mA.h", "C"},               {"rpm", "rad/s", "rpm", "rad/s"},
    {"rpm", "deg/s", "rpm", "arc_degree/s"}, {"N*m/rad", "N*m/deg", "N*m/rad", "N*m/arc_degree"},
    {"kg*cm^2", "kg*m^2", "kg*cm^2", "kg*m^2"},
    {"kOhm*uF", "ms", "kiloohm*uF", "ms"},   {"V*s/rad", "N*m/A", "V*s/rad", "N*m/A"},
    {"lbf*ft", "N*m", "lbf*ft", "N*m"},      {"slug*ft^2", "kg*m^2", "lbf*s^2*ft", "kg*m^2"},
    {"mi/h", "km/h", "mi/h", "km/h"},        {"l/min", "m^3/s", "l/min", "m^3/s"},
    {"atm", "mbar", "atm", "mbar"},          {"oz*in", "g*cm", "lb/16*in", "g*cm"},
    {"MeV", "pJ", "MeV", "pJ"},              {"mmol/l", "mol/m^3", "mmol/l", "mol/m^3"},
};

void scenarioConversionsBetweenUnitsAreUdunits() {
    Udunits udunits;
    ASSERT_TRUE(udunits.ready());
    loadRunnerRegistry();
    corvex_standin::cxe::Host host(DATAHOST_LIBRARY_PATH, "dm_kqi");
    for (Pair const& p : kPairs) {
        cxArray* in[2] = {text(p.from), text(p.to)};
        corvex_standin::cxe::CallResult r = host.call(5, 1, {in[0], in[1]});
        cxDestroyArray(in[0]);
        cxDestroyArray(in[1]);
        ASSERT_TRUE(r.ok()) << p.from << " -> " << p.to << ": " << r.error().message;
        std::vector<double> const ours = valuesOf(r.output(0));
        double factor = 0, offset = 0;
        ASSERT_TRUE(udunits.conversion(p.udFrom, p.udTo, factor, offset)) << p.udFrom;
        double const tolerance = std::string(p.from) == "MeV" ? 5e-7 : 1e-14;
        EXPECT_NEAR(ours[0], factor, tolerance * factor) << p.from << " -> " << p.to;
        EXPECT_NEAR(ours[1], offset, 1e-12 * std::max(1.0, std::fabs(offset))) << p.from << " -> " << p.to;
    }
}

TEST_F(HostRegistry, ConversionsBetweenUnitsAreThoseOfUdunits) {
    EXPECT_EXIT(runAlone(scenarioConversionsBetweenUnitsAreUdunits), ::testing::ExitedWithCode(0), "");
}

// A script that defines by hand units the registry holds, written the ways a user writes them:
// the same meaning is the registry's own unit, definition and all; another meaning is an error
// that names the unit, and the registry keeps its own.
void scenarioHandDefinitionsOfRegistryUnits() {
    loadRunnerRegistry();
    corvex_standin::cxe::Host host(DATAHOST_LIBRARY_PATH, "dm_kqi");
    auto define = [&](std::size_t row, std::vector<cxArray*> inputs) {
        std::vector<cxArray const*> args(inputs.begin(), inputs.end());
        corvex_standin::cxe::CallResult r = host.call(row - 1, 0, args);
        for (cxArray* a : inputs) cxDestroyArray(a);
        EXPECT_NE(r.outcome(), corvex_standin::cxe::CallResult::Outcome::ForeignException) << r.foreign();
        return r.ok() ? std::string() : r.error().id + ": " + r.error().message;
    };
    struct Same {
        char const* name;
        std::vector<double> conversion;
        char const* definition;
    };
    Same const same[] = {
        {"V", {1}, "kg*m^2/(A*s^3)"}, {"Ohm", {1}, "V/A"},        {"kOhm", {1000}, "Ohm"},
        {"uF", {1e-6}, "F"},          {"mH", {0.001}, "V*s/A"},   {"N", {1}, "kg*m/s^2"},
        {"degF", {5.0 / 9.0, -160.0 / 9.0}, "degC"},            {"rpm", {M_PI / 30}, "rad/s"},
        {"psi", {6894.757293168361}, "Pa"},                     {"kWh", {3.6e6}, "J"},
    };
    EXPECT_EQ(define(1, {text("current"), text("A")}), "");
    for (Same const& s : same)
        EXPECT_EQ(define(3, {text(s.name), row(s.conversion), text(s.definition)}), "") << s.name;
    EXPECT_EQ(define(3, {text("cal"), row({4.1868}), text("J")}),
              "unit_manager:construction:InconsistentUnitDefinition: The unit 'cal' is already defined differently, or "
              "its definition belongs to another unit registry.");
    EXPECT_EQ(define(1, {text("angle"), text("rad")}),
              "unit_manager:construction:InconsistentUnitDefinition: The unit 'rad' is already defined differently, or "
              "its definition belongs to another unit registry.");
    EXPECT_EQ(define(1, {text("charge"), text("A")}),
              "unit_manager:construction:InconsistentUnitDefinition: The unit 'A' is already defined differently, or "
              "its definition belongs to another unit registry.");

    // The registry's units and definitions stand, and nothing was added.
    corvex_standin::cxe::CallResult r = host.call(4, 3, {});
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::vector<std::string> const names = textsOf(r.output(0)), definitions = textsOf(r.output(2));
    std::vector<double> const c = valuesOf(r.output(1));
    auto definitionOf = [&](std::string const& unit) {
        std::size_t const i = std::find(names.begin(), names.end(), unit) - names.begin();
        return i < names.size() ? definitions[i] + " " + std::to_string(c[i]) : std::string("none");
    };
    EXPECT_EQ(definitionOf("V"), "W/A 1.000000");
    EXPECT_EQ(definitionOf("cal"), "J 4.184000");
    EXPECT_EQ(definitionOf("degF"), "K 0.555556");
    EXPECT_EQ(std::count(names.begin(), names.end(), "kOhm"), 1);
    unit_manager::Context const* context = data_manager::get_unit_context();
    EXPECT_EQ(context->lookupFundamentalUnit("angle"), nullptr);
    EXPECT_EQ(context->lookupFundamentalUnit("charge"), nullptr);
}

TEST_F(HostRegistry, HandDefinitionsOfRegistryUnitsKeepTheRegistrysUnits) {
    EXPECT_EXIT(runAlone(scenarioHandDefinitionsOfRegistryUnits), ::testing::ExitedWithCode(0), "");
}

}  // namespace
