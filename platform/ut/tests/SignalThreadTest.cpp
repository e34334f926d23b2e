// The signal-thread test, stack traces, the text services and rounding of the utility stand-in.
#include <gtest/gtest.h>

#include <cmath>

#include "corvex/ut.h"
#include "corvex_standin/ut.hpp"

namespace ut = corvex_standin::ut;

namespace {

// The override lives in state shared by the whole process, so the second half checks that resetAll
// puts the answer back to 1 and later tests don't inherit the 0.
TEST(SignalThread, SettableAndResetToTheSignalThread) {
    EXPECT_EQ(utIsSignalThread(), 1);
    ut::setSignalThread(false);
    EXPECT_EQ(utIsSignalThread(), 0);
    corvex_standin::resetAll();
    EXPECT_EQ(utIsSignalThread(), 1);
}

TEST(SignalThread, StackTracesAreRecorded) {
    utDumpStackTrace(0xFFFFFFFFu, 0, 0);
    utDumpStackTrace(1, 2, 3);
    // Fatal on a wrong count, because the lines below index the records.
    ASSERT_EQ(ut::stackTraceCalls().size(), 2u);
    EXPECT_EQ(ut::stackTraceCalls()[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(ut::stackTraceCalls()[1].skip, 2);
    EXPECT_EQ(ut::stackTraceCalls()[1].flags, 3);
    corvex_standin::resetAll();
    EXPECT_TRUE(ut::stackTraceCalls().empty());
}

TEST(TextServices, CopyLengthAndRounding) {
    char buffer[8] = "xxxxxxx";
    // A count of 4 covers bytes 0 to 3. The buffer starts full of 'x', so a zero at index 3 must
    // have been written by the call, and the 'x' left at index 4 shows it stopped at the count.
    EXPECT_EQ(utStrncpy(buffer, "ab", 4), buffer);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], '\0');
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(utStrlen("Kinetra"), 7u);
    // Halves go away from zero, 2.5 to 3 and -2.5 to -3; rounding half to even would give 2 and
    // -2.
    EXPECT_EQ(utDoubleScalarRound(2.5), 3.0);
    EXPECT_EQ(utDoubleScalarRound(-2.5), -3.0);
    EXPECT_EQ(utDoubleScalarRound(2.4999), 2.0);
    EXPECT_EQ(utDoubleScalarRound(-0.4), -0.0);
    EXPECT_TRUE(std::isnan(utDoubleScalarRound(std::nan(""))));
}

}  // namespace
