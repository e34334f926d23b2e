// The function table "dm_kqi" through the test host: the twelve unit rows, their results,
// shapes and errors, on the units the tests' registry defines.
#include <algorithm>

#include "DataHostTestSupport.hpp"

using namespace datahost_test;
namespace cxe = corvex_standin::cxe;

namespace {

// Calls the rows of the function table through a test host and compares values, shapes and error
// identifiers with expected ones. The tests build their inputs as host arrays and hand them to
// call, which frees them, then read the results by output index or the error's identifier. Numeric
// matrices come back column-major, so a conversion of n pairs reads as n factors followed by n
// offsets. The registry keeps what a call adds: units defined through row 3 and spellings listed
// through row 4 serve the calls after them, so the order of calls within a test matters.
class UnitRows : public DataHostTest {
protected:
    UnitRows() : host(DATAHOST_LIBRARY_PATH, "dm_kqi") {}

    // Calls row `row` (counted from 1) with nlhs outputs; the inputs are destroyed afterwards.
    cxe::CallResult call(std::size_t row, std::vector<cxArray*> inputs, int nlhs = 1) {
        // The inputs are owned before the call, so they are freed on each way out, an exception
        // included, and stay valid until the host has returned its result.
        std::vector<Owned> held;
        for (cxArray* a : inputs) held.push_back(own(a));
        // The host counts rows from 0, so row 6 is its index 5. A row of 0 would wrap round to a
        // huge unsigned index.
        return host.call(row - 1, nlhs, std::vector<cxArray const*>(inputs.begin(), inputs.end()));
    }
    // Success gives an empty text, so a comparison with an expected identifier also fails when the
    // call wrongly succeeds. A foreign exception is reported as a failure of its own.
    static std::string errorId(cxe::CallResult const& r) {
        EXPECT_NE(r.outcome(), cxe::CallResult::Outcome::ForeignException) << r.foreign();
        return r.ok() ? "" : r.error().id;
    }

    cxe::Host host;
};

TEST_F(UnitRows, TableHoldsTwelveRowsAndANullEnd) {
    KqFcnTable const& t = host.table();
    EXPECT_EQ(t.count, 12u);
    // Addresses are compared, not contents: the exported query must return the very table the host
    // loaded, and the next line asks the same of its rows.
    EXPECT_EQ(&t, QueryKQFcnTable_dm_kqi());
    EXPECT_EQ(t.rows, QueryKQFcns_dm_kqi());
    for (int i = 0; i < 12; ++i) EXPECT_NE(t.rows[i], nullptr) << i;
    // This reads one entry past the count, so the array needs thirteen entries, the last of them
    // null.
    EXPECT_EQ(t.rows[12], nullptr);
    EXPECT_EQ(t.word1 >> 32, 0u);
}

// Row 6: one source paired with every target, and the other pairings.
TEST_F(UnitRows, Row6PairsAndConverts) {
    // Two targets make two pairs and so two rows: the factors 1000 and 1000000 fill the first
    // column, the two zero offsets the second.
    cxe::CallResult r = call(6, {text("km"), cell(1, 2, {"m", "mm"})});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1000, 1000000, 0, 0}));

    // Lists of equal length pair by position, whatever their orientation: km goes with m (1000)
    // and cm with mm (10), although one list is a row and the other a column.
    r = call(6, {cell(1, 2, {"km", "cm"}), cell(2, 1, {"m", "mm"})});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1000, 10, 0, 0}));
    r = call(6, {cell(1, 3, {"km", "cm", "mm"}), text("m")});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1000, 0.01, 0.001, 0, 0, 0}));

    // No source and one target: no pair, a 0 x 2 matrix.
    r = call(6, {cxCreateCellMatrix(0, 0), text("m")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{0, 2}));

    // Three sources and two targets neither match nor leave one side single. The length cm could
    // not become s either, yet the size error is the one reported.
    EXPECT_EQ(errorId(call(6, {cell(1, 3, {"km", "cm", "mm"}), cell(1, 2, {"m", "s"})})),
              "data_manager:units:InconsistentInputSizes");
    EXPECT_EQ(errorId(call(6, {text("km"), text("s")})), "unit_manager:expression:InvalidUnitConversion");
}

// A factor beyond the range of numbers is an error naming both units, not Inf or NaN; sums of
// fractional exponents that are the same rational convert as equal units.
TEST_F(UnitRows, Row6RefusesFactorsBeyondNumbersAndMatchesRationalExponents) {
    // The factors would be 1000^400 = 1e1200, then 1e3000, both above the largest double of about
    // 1.8e308, and last 1e-1200, which would underflow to 0.
    struct {
        char const* from;
        char const* to;
    } const refused[] = {{"km^400", "m^400"}, {"m^1000", "mm^1000"}, {"m^400", "km^400"}};
    for (auto const& p : refused) {
        cxe::CallResult r = call(6, {text(p.from), text(p.to)});
        EXPECT_EQ(errorId(r), "unit_manager:expression:ConversionOutOfRange") << p.from;
        // There is no error to read after a success, which the expectation above has already
        // reported.
        if (r.ok()) continue;
        EXPECT_NE(r.error().message.find(p.from), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find(p.to), std::string::npos) << r.error().message;
    }
    // The parts are 1e1200 and 1e-1200, each outside the range of a double, but their product is
    // 1. Range must therefore be judged on the whole factor, not on each unit's share.
    cxe::CallResult r = call(6, {text("km^400*mm^400"), text("m^800")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(near(valuesOf(r.output(0))[0], 1.0));

    // In doubles 0.1 + 0.2 is 0.30000000000000004, not 0.3, so an exact factor of 1 needs
    // exponents summed as rationals: 1/10 + 2/10 = 3/10. Into mm^0.3 the factor is 1000^0.3, about
    // 7.94.
    r = call(6, {text("m^(1/10)*m^(2/10)"), cell(1, 2, {"m^(3/10)", "mm^0.3"})});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(valuesOf(r.output(0))[0], 1.0);
    EXPECT_TRUE(near(valuesOf(r.output(0))[1], std::pow(1000.0, 0.3)));
    // Equality and the normal text must follow the same rational sum, or the unit would convert
    // with factor 1 and still compare as different.
    r = call(9, {text("m^(1/10)*m^(2/10)"), text("m^0.3")});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1}));
    r = call(10, {text("m^(1/10)*m^(2/10)")});
    EXPECT_EQ(textOf(r.output(0)), "m^0.3");
}

// Conversions worked by hand: F = 9/5 C + 32 so C = 5/9 F - 160/9; 1 rpm = 2 pi / 60 rad/s.
TEST_F(UnitRows, Row6TemperatureAndAngularSpeedWorkedByHand) {
    cxe::CallResult r = call(6, {text("degF"), text("degC")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::vector<double> const f = valuesOf(r.output(0));
    EXPECT_TRUE(near(f[0], 5.0 / 9.0)) << f[0];
    EXPECT_TRUE(near(f[1], -160.0 / 9.0)) << f[1];
    // Factor and offset work together as factor * x + offset: 212 degF gives 117.78 - 17.78 = 100
    // degC.
    EXPECT_TRUE(near(f[0] * 212 + f[1], 100.0));

    r = call(6, {text("rpm"), text("rad/s")});
    EXPECT_TRUE(near(valuesOf(r.output(0))[0], 0.10471975511965977));
    EXPECT_EQ(valuesOf(r.output(0))[1], 0.0);
}

TEST_F(UnitRows, Row6KindSelectsAColumnExactly) {
    // A third input picks one column of the pair matrix, "linear" the factors and "offset" the
    // offsets, still with one row per pair. From degC the offset is 273.15 into K and 0 into
    // itself.
    cxe::CallResult r = call(6, {text("degC"), cell(1, 2, {"K", "degC"}), text("offset")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{2, 1}));
    EXPECT_TRUE(near(valuesOf(r.output(0))[0], 273.15));
    EXPECT_EQ(valuesOf(r.output(0))[1], 0.0);
    r = call(6, {text("km"), text("m"), text("linear")});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1000}));

    // The kind is matched with its case, so a capital letter makes it unknown, and the message
    // repeats the rejected text.
    r = call(6, {text("km"), text("m"), text("Offset")});
    EXPECT_EQ(errorId(r), "data_manager:units:UnknownConversionType");
    EXPECT_NE(r.error().message.find("Offset"), std::string::npos) << r.error().message;
}

TEST_F(UnitRows, Row3DefinesLinearAndAffineUnitsAndRefusesOtherConversions) {
    ASSERT_TRUE(call(3, {text("dm_test_rankine"), row({5.0 / 9.0}), text("K")}).ok());
    // One number is a factor, two are factor and offset into the definition's unit: x of this unit
    // is 1.8 * x + 32 degC, so 10 gives 50.
    cxe::CallResult r = call(3, {text("dm_test_fahr"), row({1.8, 32}), text("degC")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    r = call(6, {text("dm_test_fahr"), text("degC")});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1.8, 32}));
    r = call(6, {text("dm_test_rankine"), text("K")});
    EXPECT_TRUE(near(valuesOf(r.output(0))[0], 5.0 / 9.0));

    // The refused definitions all use one name, so the single lookup further down can show that
    // none of them was registered.
    r = call(3, {text("dm_test_bad"), row({1, 2, 3}), text("m")});
    EXPECT_EQ(errorId(r), "data_manager:units:IncorrectSize");
    EXPECT_NE(r.error().message.find("3"), std::string::npos) << r.error().message;
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), row({}), text("m")})), "data_manager:units:IncorrectSize");
    // An empty cell holds no definition at all and has its own error, apart from that of an empty
    // conversion.
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), row({2}), cxCreateCellMatrix(0, 0)})),
              "data_manager:units:EmptyUnitDefinition");
    // The character array "2" is not read as the number 2.
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), text("2"), text("m")})), "pmc:cx:NumericValueExpected");
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), row({-1}), text("m")})),
              "unit_manager:construction:InvalidUnitConversion");
    // A unit is one expression; a second is refused, not dropped.
    r = call(3, {text("dm_test_bad"), row({1}), cell(1, 2, {"m", "s"})});
    EXPECT_EQ(errorId(r), "data_manager:units:MultipleUnitDefinitions");
    EXPECT_NE(r.error().message.find("dm_test_bad"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("2"), std::string::npos) << r.error().message;
    // Two equal texts are still two definitions, and a column counts like a row.
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), row({1}), cell(2, 1, {"m", "m"})})),
              "data_manager:units:MultipleUnitDefinitions");
    // A factor into fundamental units beyond the range of numbers.
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), row({1}), text("km^400")})),
              "unit_manager:expression:ConversionOutOfRange");
    // Here the definition alone is in range, 1000^10 = 1e30, and the product with 1e300 is not.
    // The refusal then comes from constructing the unit, with another identifier than above.
    EXPECT_EQ(errorId(call(3, {text("dm_test_bad"), row({1e300}), text("km^10")})),
              "unit_manager:construction:InvalidUnitConversion");
    // The bad definitions left nothing behind.
    EXPECT_EQ(errorId(call(10, {text("dm_test_bad")})), "unit_manager:parse:UnrecognizedUnitName");
    // A list of one text is one unit.
    ASSERT_TRUE(call(3, {text("dm_test_one"), row({1000}), cell(1, 1, {"m"})}).ok());
    r = call(6, {text("dm_test_one"), text("km")});
    EXPECT_TRUE(near(valuesOf(r.output(0))[0], 1.0));
}

TEST_F(UnitRows, Rows8And9CompareEveryPair) {
    // Rows follow the first list and columns the second. Column by column: m converts to km and s
    // does not, s converts to ms and m does not, and neither converts to kg.
    cxe::CallResult r = call(8, {cell(1, 2, {"m", "s"}), cell(1, 3, {"km", "ms", "kg"})});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(cxIsLogical(r.output(0)));
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1, 0, 0, 1, 0, 0}));

    // Row 9 asks for the same unit, not just a convertible one: m*s equals s*m in any order of
    // factors, while km and m differ.
    r = call(9, {cell(1, 2, {"m*s", "km"}), cell(1, 2, {"s*m", "m"})});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1, 0, 0, 0}));
}

TEST_F(UnitRows, Row12FlagsEachTextShapedLikeItsInput) {
    // Column-major: row 1 holds m and an unknown name, row 2 s and kg.
    cxe::CallResult r = call(12, {cell(2, 2, {"m", "s", "no_such_unit", "kg"})});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(cxIsLogical(r.output(0)));
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{1, 1, 0, 1}));
    // A text that cannot be parsed, here for its open parenthesis, is answered with 0 instead of
    // an error.
    r = call(12, {text("m/(s")});
    EXPECT_EQ(valuesOf(r.output(0)), (std::vector<double>{0}));
}

TEST_F(UnitRows, Row7GivesFundamentalFormsShapedLikeItsInput) {
    // The fundamental form carries no factor: km becomes m and rpm becomes rad/s, so the scale has
    // to come from row 6.
    cxe::CallResult r = call(7, {cell(1, 3, {"km", "N", "rpm"})});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(textsOf(r.output(0)), (std::vector<std::string>{"m", "kg*m/s^2", "rad/s"}));
    // A plain text counts as one unit, so the answer is 1 x 1 and not shaped by its two
    // characters.
    r = call(7, {text("mm")});
    EXPECT_EQ(shapeOf(r.output(0)), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(textsOf(r.output(0)), (std::vector<std::string>{"m"}));
}

TEST_F(UnitRows, Row2GivesTheDimensionsAndOnTwoOutputsTheirUnits) {
    cxe::CallResult r = call(2, {}, 1);
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::vector<std::string> const dimensions = textsOf(r.output(0));
    EXPECT_EQ(shapeOf(r.output(0))[1], 1u);
    EXPECT_EQ(r.outputCount(), 1u);
    r = call(2, {}, 2);
    ASSERT_EQ(r.outputCount(), 2u);
    EXPECT_EQ(textsOf(r.output(0)), dimensions);
    std::vector<std::string> const units = textsOf(r.output(1));
    ASSERT_EQ(units.size(), dimensions.size());
    // Finds the unit at the dimension's position, as the two lists run in parallel. The dimension
    // must be present, otherwise the index is one past the end.
    auto at = [&](std::string const& d) {
        return units[std::find(dimensions.begin(), dimensions.end(), d) - dimensions.begin()];
    };
    EXPECT_EQ(at("length"), "m");
    EXPECT_EQ(at("time"), "s");
    EXPECT_EQ(at("temperature"), "K");
}

TEST_F(UnitRows, Row5ListsEveryUnitWithItsConversionAndDefinition) {
    cxe::CallResult r = call(5, {}, 3);
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::vector<std::string> const names = textsOf(r.output(0));
    std::vector<double> const c = valuesOf(r.output(1));
    std::vector<std::string> const definitions = textsOf(r.output(2));
    std::size_t const n = names.size();
    ASSERT_EQ(c.size(), 2 * n);
    ASSERT_EQ(definitions.size(), n);
    EXPECT_EQ(shapeOf(r.output(1)), (std::vector<std::size_t>{n, 2}));
    // The conversions form an n x 2 column-major matrix, so unit i has its factor at c[i] and its
    // offset at c[n + i]. The assertion leaves the lambda before an unknown name can index past
    // the lists.
    auto check = [&](std::string const& unit, double factor, double offset, std::string const& def) {
        std::size_t const i = std::find(names.begin(), names.end(), unit) - names.begin();
        ASSERT_LT(i, n) << unit;
        EXPECT_TRUE(near(c[i], factor)) << unit << " " << c[i];
        EXPECT_TRUE(near(c[n + i], offset)) << unit << " " << c[n + i];
        EXPECT_EQ(definitions[i], def) << unit;
    };
    // A fundamental unit is listed as defined by itself, with factor 1 and offset 0.
    check("m", 1, 0, "m");
    check("km", 1000, 0, "m");
    check("degC", 1, 273.15, "K");
    check("N", 1, 0, "kg*m/s^2");
    // In definition order: the fundamental units of the registry come first.
    EXPECT_EQ(names[0], "m");
    EXPECT_EQ(call(5, {}, 1).outputCount(), 1u);
}

TEST_F(UnitRows, Rows4To11ListSpellingsNormaliseAndFindConvertibleUnits) {
    // Row 4 goes first, so that the calls below run with s^-1 and mm among the listed spellings.
    ASSERT_TRUE(call(4, {cell(1, 2, {"s^-1", "mm"})}).ok());
    cxe::CallResult r = call(10, {text("1/s")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(textOf(r.output(0)), "s^-1");
    // Factors are reordered and repeated divisions merged: two divisions by s become s^2 below the
    // stroke.
    EXPECT_EQ(textOf(call(10, {text("m*kg/s/s")}).output(0)), "kg*m/s^2");

    r = call(11, {text("km")});
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::vector<std::string> const convertible = textsOf(r.output(0));
    EXPECT_EQ(shapeOf(r.output(0))[1], 1u);
    ASSERT_FALSE(convertible.empty());
    // The unit asked about ends the list itself.
    EXPECT_EQ(convertible.back(), "km");
    EXPECT_NE(std::find(convertible.begin(), convertible.end(), "mm"), convertible.end());
    // This spelling was listed above, but it is of another dimension than km and must be left out.
    EXPECT_EQ(std::find(convertible.begin(), convertible.end(), "s^-1"), convertible.end());

    // Spellings before a failing text stay listed.
    EXPECT_EQ(errorId(call(4, {cell(1, 2, {"ms^-1", "no_such_unit"})})), "unit_manager:parse:UnrecognizedUnitName");
}

TEST_F(UnitRows, InputCountsAndClassesAreChecked) {
    // Row 1 needs two inputs, row 2 takes none and row 6 takes two or three, so the calls here
    // step just outside those counts.
    EXPECT_EQ(errorId(call(1, {text("length")})), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(errorId(call(2, {text("x")})), "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(errorId(call(6, {text("m"), text("m"), text("linear"), text("x")})), "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(errorId(call(6, {text("m")})), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(errorId(call(10, {row({1})})), "pmc:cx:StringValueExpected");
    // Row 7 takes a list of texts where row 10 takes one text, hence the different identifiers for
    // the same numeric input.
    EXPECT_EQ(errorId(call(7, {row({1})})), "pmc:cx:InvalidStringArray");
    EXPECT_EQ(errorId(call(10, {text("furlong")})), "unit_manager:parse:UnrecognizedUnitName");
    // The dimension length already has the unit m, so naming another unit for it is an
    // inconsistent definition.
    EXPECT_EQ(errorId(call(1, {text("length"), text("metre")})),
              "unit_manager:construction:InconsistentDimensionDefinition");
}

}  // namespace
