/*
 * Checks the conversions between unit or type codes and their texts. Tables whose codes run
 * without gaps and convert both ways share one loop, which tries each text in both directions and
 * then near misses and codes just outside the range. Joint kinds and error codes have tests of
 * their own, because two joint codes share a text and errors are only converted to text here.
 */
#include "cadimport/cad/EnumText.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pmi_toolkit;

namespace {

struct EnumCase {
    const char* table;
    std::function<int32_t(const std::string&)> fromText;
    std::function<std::string(int32_t)> toText;
    std::vector<std::string> texts;  // text of value first, first + 1, ...
    int32_t first;
    // -1 for the tables that start at 0, but 0 for the primitives, whose codes start at 1.
    int32_t unlistedValue;  // what an unknown text converts to
};

std::vector<EnumCase> enumCases() {
    using namespace util;
    // The position of a text in its list fixes the code expected for it, so a new text must go
    // where its code falls: "lbm" is the fourth mass unit and must be 3.
    return {
        {"mass", fromStrToMassUnit, fromMassUnitToStr, {"kg", "g", "mg", "lbm", "oz", "slug"}, 0, -1},
        {"length", fromStrToLengthUnit, fromLengthUnitToStr,
         {"m", "cm", "mm", "km", "in", "ft", "mi", "yd"}, 0, -1},
        {"area", fromStrToSAreaUnit, fromSAreaUnitToStr,
         {"m^2", "cm^2", "mm^2", "km^2", "in^2", "ft^2", "mi^2", "yd^2"}, 0, -1},
        {"volume", fromStrToVolUnit, fromVolUnitToStr,
         {"m^3", "cm^3", "mm^3", "km^3", "in^3", "ft^3", "mi^3", "yd^3"}, 0, -1},
        {"inertia", fromStrToInertiaUnit, fromInertiaUnitToStr,
         {"g*cm^2", "kg*m^2", "slug*in^2", "slug*ft^2", "lbm*in^2", "lbm*ft^2"}, 0, -1},
        {"angle", fromStrToAngleUnit, fromAngleUnitToStr, {"rad", "deg", "rev"}, 0, -1},
        {"rotation", fromStrToRotType, fromRotTypeToStr,
         {"Quaternion", "3x3 Transform", "Euler X-Y-X", "Euler X-Y-Z", "Euler X-Z-X",
          "Euler X-Z-Y", "Euler Y-X-Y", "Euler Y-Z-Y", "Euler Y-X-Z", "Euler Y-Z-X",
          "Euler Z-X-Y", "Euler Z-X-Z", "Euler Z-Y-X", "Euler Z-Y-Z"},
         0, -1},
        {"primitive", fromStrToPrimType, fromPrimTypeToStr,
         {"weld", "prismatic", "revolute", "spherical"}, 1, 0},
    };
}

TEST(EnumText, EveryTableConvertsBothWaysAndRejectsNearMisses) {
    for (const EnumCase& c : enumCases()) {
        // Adds the table's name to a failure message, since the same checks run for every table.
        SCOPED_TRACE(c.table);
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const int32_t value = c.first + static_cast<int32_t>(i);
            EXPECT_EQ(c.fromText(c.texts[i]), value) << c.texts[i];
            EXPECT_EQ(c.toText(value), c.texts[i]);
            std::string upper = c.texts[i];
            // The cast to unsigned char keeps the argument in the range toupper accepts; a
            // negative char would be undefined behaviour.
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // A text without lower-case letters would come out unchanged and still be a valid
            // text, so it must not be expected to fail.
            if (upper != c.texts[i]) {
                EXPECT_EQ(c.fromText(upper), c.unlistedValue) << upper;
            }
            // Matching must not trim: one blank before or after the text makes it unknown.
            EXPECT_EQ(c.fromText(" " + c.texts[i]), c.unlistedValue);
            EXPECT_EQ(c.fromText(c.texts[i] + " "), c.unlistedValue);
        }
        EXPECT_EQ(c.fromText(""), c.unlistedValue);
        EXPECT_EQ(c.toText(c.first - 1), "");
        // One past the last code: 0 + 6 = 6 for mass, 1 + 4 = 5 for the primitives.
        EXPECT_EQ(c.toText(c.first + static_cast<int32_t>(c.texts.size())), "");
        // Repeats the check of first - 1 for tables that start at 0, but is a new case for the
        // primitives, where first - 1 is 0.
        EXPECT_EQ(c.toText(-1), "");
    }
}

// Kept out of the shared loop because code 7 does not survive a round trip: it is written as
// "SimpleJoint", which reads back as 1, while only the text "Weld" reads as 7.
TEST(EnumText, JointKindsWriteWeldAsSimpleJointButReadWeld) {
    const std::vector<std::pair<int32_t, const char*>> toText = {
        {1, "SimpleJoint"},         {2, "MasslessConnector"},   {3, "MasslessConnectorRR"},
        {4, "MasslessConnectorRS"}, {5, "MasslessConnectorSS"}, {6, "MasslessConnectorPS"},
        {7, "SimpleJoint"},         {0, ""},                    {8, ""},
        {-1, ""}};
    for (const auto& c : toText)
        EXPECT_EQ(util::fromJointTypeToStr(c.first), c.second) << c.first;
    const std::vector<std::pair<const char*, int32_t>> toValue = {
        {"SimpleJoint", 1},         {"MasslessConnector", 2},   {"MasslessConnectorRR", 3},
        {"MasslessConnectorRS", 4}, {"MasslessConnectorSS", 5}, {"MasslessConnectorPS", 6},
        {"Weld", 7},                {"weld", 0},                {"", 0},
        {"simplejoint", 0}};
    for (const auto& c : toValue)
        EXPECT_EQ(util::fromStrToJointType(c.first), c.second) << c.first;
}

// Code 0 gives an empty text, but unlike the other tables a code outside the list, such as -1,
// gives "Unknown Error" instead of an empty text.
TEST(EnumText, ErrorTexts) {
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {0, ""},
        {1, "Generic Failure"},
        {2, "CAD model not set"},
        {3, "XML Read error"},
        {4, "Unhandled constraint"},
        {5, "Invalid con comps"},
        {6, "Unsupported inertia units"},
        {7, "Unknown Error"},
        {-1, "Unknown Error"}};
    for (const auto& c : cases)
        EXPECT_EQ(util::fromErrorToStr(c.first), c.second) << c.first;
}

}  // namespace
