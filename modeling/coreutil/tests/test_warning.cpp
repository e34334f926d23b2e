/*
 * Checks how a warning travels from the caller to a registered hook or, without one, to the
 * printed output. The fixture removes any hook, empties the recorded calls, adds two message
 * formats and starts capturing output, in that order before each test. Tests then issue warnings
 * through the class or the C function and look at the recorded calls or the captured text. A hook
 * receives the id and the raw arguments, while the printing path looks the id up and formats the
 * message.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "coreutil/MessageTable.hpp"
#include "coreutil/Warning.hpp"
#include "coreutil/pmu.h"
#include "corvex_standin/ut.hpp"

namespace {

using pmu::Warning;

char const kBad[] = "coreutil_test:warning:Bad";
char const kTwo[] = "coreutil_test:warning:Two";

struct HookCall {
    // Holds the pointer as received, without copying the text, so the id must outlive the record.
    // The arrays above do.
    char const* id;
    std::vector<std::string> args;
};

std::vector<HookCall>& hookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}

void recordingHook(char const* id, pmu::vector<pmu::string> const& args) {
    HookCall call{id, {}};
    for (pmu::string const& a : args) call.args.push_back(a.str());
    hookCalls().push_back(call);
}

// Records a call with a null id, so its use in place of recordingHook would show in the id check.
void otherHook(char const*, pmu::vector<pmu::string> const&) { hookCalls().push_back({}); }

void throwingHook(char const*, pmu::vector<pmu::string> const&) {
    throw std::runtime_error("hook failed");
}

class WarningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed because the first registration wins: a hook left by an earlier test would block
        // the one this test registers.
        Warning::resetWarningFunctionForTesting();
        hookCalls().clear();
        pmu::MessageTable::get()->addMessage(kBad, L"bad %s");
        // "%%" prints as a single percent sign, so this format takes two arguments.
        pmu::MessageTable::get()->addMessage(kTwo, L"100%% %s of %s");
        corvex_standin::ut::captureOutput(true);
    }
    void TearDown() override { Warning::resetWarningFunctionForTesting(); }

    static std::string const& printed() { return corvex_standin::ut::capturedOutput(); }
};

TEST_F(WarningTest, FirstRegistrationWins) {
    EXPECT_FALSE(Warning::registerWarningFunction(nullptr));
    EXPECT_TRUE(Warning::registerWarningFunction(recordingHook));
    EXPECT_FALSE(Warning::registerWarningFunction(otherHook));
    EXPECT_FALSE(Warning::registerWarningFunction(nullptr));
    Warning::issueWarning(kBad, "x", "", "", "");
    ASSERT_EQ(hookCalls().size(), 1u);
    // Both sides are char pointers, so this compares addresses: the hook must get the very pointer
    // the caller passed.
    EXPECT_EQ(hookCalls()[0].id, kBad);
}

TEST_F(WarningTest, WithoutHookPrintsTheFormattedText) {
    Warning::issueWarning(kBad, "x", "", "", "");
    EXPECT_EQ(printed(), "Warning: bad x\n");
    corvex_standin::ut::clearCapturedOutput();
    pmu::vector<pmu::string> args;
    // Arguments that look like placeholders must appear literally. "%d" and "%s" give "100% %d of
    // %s", which would fail if the finished text were used as a format again.
    args.push_back("%d");
    args.push_back("%s");
    Warning::issueWarning(kTwo, args);
    EXPECT_EQ(printed(), "Warning: 100%% %d of %s\n");
}

TEST_F(WarningTest, WithoutHookAnUnknownIdPrintsTheId) {
    Warning::issueWarning("coreutil_test:warning:Unknown", "x", "", "", "");
    EXPECT_EQ(printed(), "Warning: coreutil_test:warning:Unknown\n");
}

TEST_F(WarningTest, HookGetsIdAndArgumentsUnformatted) {
    ASSERT_TRUE(Warning::registerWarningFunction(recordingHook));
    Warning::issueWarning(kBad, "x", "", "", "");
    pmu::vector<pmu::string> one;
    one.push_back("only");
    Warning::issueWarning(kTwo, one);
    ASSERT_EQ(hookCalls().size(), 2u);
    EXPECT_EQ(hookCalls()[0].id, kBad);
    // The call with four texts passes all four on, empty ones included, while a vector keeps its
    // own length of one.
    EXPECT_EQ(hookCalls()[0].args, (std::vector<std::string>{"x", "", "", ""}));
    EXPECT_EQ(hookCalls()[1].id, kTwo);
    EXPECT_EQ(hookCalls()[1].args, (std::vector<std::string>{"only"}));
    EXPECT_EQ(printed(), "");
}

TEST_F(WarningTest, FailingHookDoesNotReachTheCaller) {
    ASSERT_TRUE(Warning::registerWarningFunction(throwingHook));
    EXPECT_NO_THROW(Warning::issueWarning(kBad, "x", "", "", ""));
    // The C function has to contain the hook's exception too, since its callers may not expect
    // one.
    EXPECT_NO_THROW(pmu_warning(kBad, "x"));
}

TEST_F(WarningTest, CWarningTakesOneTextPerPlaceholder) {
    pmu_warning(kBad, "x");
    EXPECT_EQ(printed(), "Warning: bad x\n");
    ASSERT_TRUE(Warning::registerWarningFunction(recordingHook));
    pmu_warning(kTwo, "a", "b");
    // A null text reaches the hook as an empty string, and arguments not given are filled up to
    // four in the same way.
    pmu_warning(kBad, static_cast<char const*>(nullptr));
    ASSERT_EQ(hookCalls().size(), 2u);
    EXPECT_EQ(hookCalls()[0].id, kTwo);
    EXPECT_EQ(hookCalls()[0].args, (std::vector<std::string>{"a", "b", "", ""}));
    EXPECT_EQ(hookCalls()[1].args, (std::vector<std::string>{"", "", "", ""}));
    // Still only the line from before the registration: once a hook is set, nothing is printed.
    EXPECT_EQ(printed(), "Warning: bad x\n");
}

}  // namespace
