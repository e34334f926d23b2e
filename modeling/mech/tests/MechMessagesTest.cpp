// The mechanics message table: its record, ids by row, and formatting through the host's
// message service (the library registers the table when it loads).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corvex/ut.h"
#include "mech/data/MechMessages.hpp"

namespace {

// Checks the message table from two sides: the raw record, whose ids, names and formats are
// parallel arrays indexed by row, and the texts the host's message service gives for an id. An id
// is the facility 0x2C in the upper half and the row plus one in the lower half, so row 0 is
// 0x2C0001 and row 170 is 0x2C00AB. The helper here formats into 1024 bytes and passes two text
// arguments at most, with null for the others; the message that takes a number calls the service
// directly.
std::string format(unsigned id, const char* a0 = nullptr, const char* a1 = nullptr) {
    char buffer[1024];
    ut_sprintm(utGetMessageContext(), buffer, sizeof buffer, id, a0, a1, nullptr, nullptr);
    return buffer;
}

TEST(MechMessageTable, RecordHoldsEveryRowWithItsTerminators) {
    const utMessageTable& t = MechMessageTable;
    EXPECT_EQ(t.count, 171u);
    EXPECT_EQ(t.facility, 0x2Cu);
    EXPECT_EQ(t.ids[0], 0x2C0001u);
    EXPECT_EQ(t.ids[170], 0x2C00ABu);
    // Index 171 is one past the last row and holds the terminators: an id of all ones, and a null
    // name and format.
    EXPECT_EQ(t.ids[171], 0xFFFFFFFFu);
    EXPECT_EQ(t.names[171], nullptr);
    EXPECT_EQ(t.formats[171], nullptr);
    ASSERT_NE(t.last, nullptr);
    EXPECT_STREQ(t.last, "");
    for (uint32_t row = 0; row < t.count; ++row) {
        // The ids run without a gap, even across rows that have no text. This is what allows a row
        // to be computed from an id by subtraction.
        EXPECT_EQ(t.ids[row], 0x2C0000u + row + 1) << "row " << row;
        // This check is fatal because strncmp below would read through a null name.
        ASSERT_NE(t.names[row], nullptr);
        ASSERT_NE(t.formats[row], nullptr);
        EXPECT_EQ(std::strncmp(t.names[row], "CC_", 3), 0) << t.names[row];
    }
}

// Pairs an id constant with its name as text, so that a constant whose number belongs to another
// row is noticed.
struct NamedRow {
    uint32_t id;
    const char* name;
};

class MechMessageRows : public ::testing::TestWithParam<NamedRow> {};

// Rows around the two free ids and at the ends, by the ids the compiler names them with.
TEST_P(MechMessageRows, NameAndIdAgree) {
    const NamedRow& r = GetParam();
    // CC_MallocError is 0x2C0003 and so gives row 2. An id below the first one wraps to a large
    // unsigned value, which the range check also stops before the arrays are indexed.
    const uint32_t row = r.id - 0x2C0001u;
    ASSERT_LT(row, MechMessageTable.count);
    EXPECT_STREQ(MechMessageTable.names[row], r.name);
    EXPECT_EQ(MechMessageTable.ids[row], r.id);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MechMessageRows,
    ::testing::Values(NamedRow{CC_AssertParamNotFound, "CC_AssertParamNotFound"},
                      NamedRow{CC_MallocError, "CC_MallocError"},
                      NamedRow{CC_FunctionCallError, "CC_FunctionCallError"},
                      NamedRow{CC_InvalidUnit, "CC_InvalidUnit"},
                      NamedRow{CC_InconsistentTrimmingSettings, "CC_InconsistentTrimmingSettings"},
                      NamedRow{CC_MaskStringTooLong, "CC_MaskStringTooLong"},
                      NamedRow{CC_InvalidGravity, "CC_InvalidGravity"},
                      NamedRow{CC_GenericError, "CC_GenericError"},
                      NamedRow{CC_ShowCGLabel, "CC_ShowCGLabel"},
                      NamedRow{CC_AngleDriverName, "CC_AngleDriverName"}));

TEST(MechMessageTable, IdsAreTheListedOnes) {
    // These are literal numbers on purpose: a shift that moved the table and the constants
    // together would pass the name check above but fails here.
    EXPECT_EQ(CC_MallocError, 0x2C0003u);
    EXPECT_EQ(CC_FunctionCallError, 0x2C0009u);
    EXPECT_EQ(CC_InvalidUnit, 0x2C000Du);
    EXPECT_EQ(CC_InconsistentTrimmingSettings, 0x2C0044u);
    // The step from 0x44 to 0x47 passes over the two free ids, which still have rows in the table.
    EXPECT_EQ(CC_MaskStringTooLong, 0x2C0047u);
    EXPECT_EQ(CC_InvalidGravity, 0x2C0049u);  // row 72
    EXPECT_EQ(CC_GenericError, 0x2C004Bu);
    EXPECT_EQ(CC_BodyName, 0x2C00A9u);
    EXPECT_EQ(CC_AngleDriverName, 0x2C00ABu);
}

TEST(MechMessageTable, FormatsWithArguments) {
    // The argument's own full stop is followed by the one in the message text, hence two.
    EXPECT_EQ(format(CC_FunctionCallError, "mech_pick_root", "Undefined function."),
              "Error evaluating function mech_pick_root: Undefined function..");
    char buffer[1024];
    // This message takes an integer, which format() cannot pass, since its arguments are character
    // pointers.
    ut_sprintm(utGetMessageContext(), buffer, sizeof buffer, CC_MaskStringTooLong, 28);
    EXPECT_NE(std::string(buffer).find("The amount of data stored on a block is limited to 28k."),
              std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(std::string(buffer).rfind("Block data exceeding maximum capacity.", 0), 0u);
    EXPECT_EQ(format(CC_GenericError, "Any complete text."), "Any complete text.");
    // The third and fourth arguments are null and print as nothing, which leaves "size -by-" where
    // the matrix size would go.
    EXPECT_EQ(format(CC_InvalidMByNOrientation, "CS2", "Quaternion"),
              "Coordinate system CS2 has invalid axes orientation. Axes orientations in system "
              "Quaternion must evaluate to a real matrix of size -by-.  Check and reconfigure the "
              "axes orientation.");
}

TEST(MechMessageTable, LineBreaksAndTabsAreInTheTexts) {
    EXPECT_STREQ(ut_get_message(utGetMessageContext(), CC_ConstraintRelToleranceLabel),
                 "\t Relative tolerance");
    const std::string warning = ut_get_message(utGetMessageContext(), CC_WarnNoEnvironmentBlock);
    EXPECT_EQ(warning.rfind("\nMachine contains no Machine Environment block.  Kinetra is defaulting to \n", 0), 0u);
    // A line break inside an argument goes through unchanged, so a list of blocks can be passed as
    // one argument.
    EXPECT_EQ(format(CC_SubmachineNotGrounded, "a\nb"),
              "The submachine consisting of the following blocks is not grounded. Connect this "
              "submachine to a Ground block. \na\nb");
    EXPECT_EQ(format(CC_NoConnectionToWorld, "m/G"),
              "Ground block 'm/G' is not connected to any Joint block, so the machine has no connection to the "
              "world.  Connect the Ground block to the machine through a Joint block.");
}

class TextlessRows : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TextlessRows, FormatToTheEmptyText) {
    // An argument is passed all the same, to show that a row without text neither prints it nor
    // fails.
    EXPECT_EQ(format(GetParam(), "ignored"), "");
    EXPECT_STREQ(ut_get_message(utGetMessageContext(), GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, TextlessRows,
                         ::testing::Values(CC_AssertParamNotFound, CC_InvalidTransform,
                                           CC_TooManyPrimitives, CC_WarnUnknownCsys,
                                           CC_WarnCyclicalDependencyInCsysDefinition, 0x2C0045u, 0x2C0046u,
                                           CC_InvalidSimulationMode, CC_ShowCGLabel,
                                           CC_DiagnosticGroupDescription,
                                           CC_OVRRIDBodyVisualizationTypeLabel));

TEST(MechMessageTable, DisplayNamesOfTheBlockClasses) {
    // Display names are ordinary rows of this table, so a class can be registered with the id of
    // its name.
    EXPECT_STREQ(ut_get_message(utGetMessageContext(), CC_SharedEnvironmentName), "Shared Environment");
    EXPECT_STREQ(ut_get_message(utGetMessageContext(), CC_ConstraintSensorName),
                 "Constraint & Driver Sensor");
    EXPECT_STREQ(ut_get_message(utGetMessageContext(), CC_AngleDriverName), "Angle Driver");
}

TEST(MechMessageTable, RegisteringAgainChangesNothing) {
    // The table is registered before any test runs, so these calls are repeats, and lookups must
    // still find the texts afterwards.
    registerMechMessageTable();
    registerMechMessageTable();
    EXPECT_EQ(format(CC_MallocError), "Memory allocation error.");
}

}  // namespace
