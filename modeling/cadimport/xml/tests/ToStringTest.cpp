/*
 * Fixes the text format of numbers in both directions: doubles, lists and matrices to text, and
 * text back to doubles and integers. The tables pair an input with its exact expected text or
 * value, so they serve as the definition of rounding, zeroing of tiny values and tolerance for
 * stray characters. A fixture repeats part of this under a global locale with a decimal comma,
 * because the comma is also the list separator.
 */
#include "cadimport/xml/ReadHelper.hpp"
#include "cadimport/xml/ToString.hpp"

#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <vector>

using namespace pmi_toolkit;

namespace {

TEST(ToString, SingleValueTexts) {
    const std::vector<std::pair<double, const char*>> cases = {
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1234567.0, "1.23457e+06"},
        {999999.0, "999999"},
        {1e6, "1e+06"},
        {123456.7, "123457"},
        {1e-6, "1e-06"},
        {0.0001, "0.0001"},
        {0.00001234, "1.234e-05"},
        {1.0 / 3.0, "0.333333"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},  // a single value is not zeroed
        {1e-300, "1e-300"},
        {6.02214076e23, "6.02214e+23"},
        {100.0, "100"},
    };
    for (const auto& c : cases) {
        // The old content shows that the function replaces the text and does not append to it.
        std::string text = "unchanged";
        EXPECT_TRUE(s_ToString(text, c.first));
        EXPECT_EQ(text, c.second) << c.first;
    }
}

// The cases fit a threshold of 1e-12 times the largest magnitude in the list. With 1e6 as the
// largest it is 1e-6, so 2e-6 is kept and 9e-7 becomes 0. Negative zero loses its sign here,
// unlike in a single value.
TEST(ToString, ListsZeroTinyValuesRelativeToTheLargest) {
    const struct {
        std::vector<double> values;
        const char* text;
    } cases[] = {
        {{1, 1e-13, 0}, "1,0,0"},
        {{1e-20, 0, 0}, "1e-20,0,0"},
        {{1e-25, 0, 0}, "0,0,0"},  // the threshold never drops below 1e-24
        {{-0.0, 1, 2}, "0,1,2"},
        {{1e6, 2e-6, 0.5}, "1e+06,2e-06,0.5"},
        {{1e6, 9e-7, 0.5}, "1e+06,0,0.5"},
        {{0.57735026918962584, 0.57735026918962584, 0.57735026918962584},
         "0.57735,0.57735,0.57735"},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, "1,0,0,0,1,0,0,0,1"},
        {{42}, "42"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_TRUE(s_ToString(text, c.values.data(), c.values.size()));
        EXPECT_EQ(text, c.text);
    }
}

TEST(ToString, MatricesAreWrittenRowByRowFromColumnStorage) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::string text;
    EXPECT_TRUE(s_ToString(text, identity, 3, 3));
    EXPECT_EQ(text, "[1,0,0;0,1,0;0,0,1]");
    // The identity looks the same when transposed, so a non-square matrix is needed to show the
    // order. The columns are (1,2), (3,4) and (5,1e-15), which gives the rows 1,3,5 and 2,4,0; the
    // last value falls under the list threshold.
    const double twoByThree[6] = {1, 2, 3, 4, 5, 1e-15};
    EXPECT_TRUE(s_ToString(text, twoByThree, 2, 3));
    EXPECT_EQ(text, "[1,3,5;2,4,0]");
    const double single[1] = {-7.25};
    EXPECT_TRUE(s_ToString(text, single, 1, 1));
    EXPECT_EQ(text, "[-7.25]");
}

// Swaps the global locale around a test. The restore sits in TearDown(), which also runs after a
// fatal assertion.
class GlobalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::locale::global(std::locale(std::locale::classic(), new cadtest::CommaDecimal));
    }
    void TearDown() override { std::locale::global(previous); }
    std::locale previous;
};

TEST_F(GlobalCommaLocale, NumbersStayInTheClassicFormat) {
    // A stream takes the global locale at construction, so the probe has to be created after
    // SetUp() has changed it.
    std::ostringstream probe;
    probe << 1234.5;
    ASSERT_EQ(probe.str(), "1.234,5");  // the global locale is in effect for plain streams

    std::string text;
    EXPECT_TRUE(s_ToString(text, 1234.5));
    EXPECT_EQ(text, "1234.5");
    const double values[3] = {0.5, 1234567.0, -2.25};
    EXPECT_TRUE(s_ToString(text, values, 3));
    EXPECT_EQ(text, "0.5,1.23457e+06,-2.25");

    double read[3];
    // If the reader followed the locale, the first comma would count as a decimal separator and
    // the list would fall apart.
    ASSERT_TRUE(textToDoubles(read, 3, "0.5,1234.5,-2.25"));
    EXPECT_EQ(read[0], 0.5);
    EXPECT_EQ(read[1], 1234.5);
    EXPECT_EQ(read[2], -2.25);
    int32_t id = 0;
    ASSERT_TRUE(textToInt(id, "1234"));
    EXPECT_EQ(id, 1234);
}

// Exactly as many numbers as requested must be found: too few or an empty item fails, while a
// fourth number is ignored. A matrix text fails at its opening bracket.
TEST(ReadNumbers, ListsOfThree) {
    const struct {
        const char* text;
        bool ok;
        double x, y, z;
    } cases[] = {
        {"1,2,3", true, 1, 2, 3},
        {"1,2", false, 0, 0, 0},
        {"1,2,3,4", true, 1, 2, 3},
        {",1,2,3", false, 0, 0, 0},
        {"1,,2", false, 0, 0, 0},
        {"1,2,", false, 0, 0, 0},
        {"1, 2, 3", true, 1, 2, 3},
        {" 1 ,2,3kg", true, 1, 2, 3},  // blanks and trailing text around numbers are ignored
        {"[1,0,0;0,1,0;0,0,1]", false, 0, 0, 0},
        {"1e-3,-2.5E2,+4", true, 1e-3, -250, 4},
        {"a,b,c", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        double out[3] = {0, 0, 0};
        const bool ok = textToDoubles(out, 3, c.text);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The outputs are compared only on success, so callers should not count on their content
        // after a failed read.
        if (c.ok) {
            EXPECT_EQ(out[0], c.x) << c.text;
            EXPECT_EQ(out[1], c.y) << c.text;
            EXPECT_EQ(out[2], c.z) << c.text;
        }
    }
}

TEST(ReadNumbers, SingleValuesAndIntegers) {
    double d = -1;
    EXPECT_TRUE(textToDouble(d, "1.5kg"));
    EXPECT_EQ(d, 1.5);
    EXPECT_TRUE(textToDouble(d, "  -3"));
    EXPECT_EQ(d, -3.0);
    EXPECT_FALSE(textToDouble(d, ""));
    EXPECT_FALSE(textToDouble(d, "abc"));

    // Digits are read up to the first other character. 4294967295 is 2^32 - 1 and wraps to -1 in
    // 32 bits instead of being rejected.
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } ints[] = {{" 7", true, 7},        {"7abc", true, 7}, {"2x", true, 2},
                {"4294967295", true, -1}, {"-12", true, -12}, {"abc", false, 0},
                {"", false, 0}};
    for (const auto& c : ints) {
        // The start value must still be there after a failure, so a caller can preset a default.
        int32_t value = 12345;
        EXPECT_EQ(textToInt(value, c.text), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
    }
}

}  // namespace
