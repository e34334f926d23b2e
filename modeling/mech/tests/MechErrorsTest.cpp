// Errors and assertions of the mechanics compiler: the banner, the blocks and nesting of
// ErrExcept, the error records, message texts and the out-of-memory reserve.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace ut = corvex_standin::ut;

class MechErrorsTest : public ::testing::Test {
protected:
    void SetUp() override { ut::captureOutput(true); }
    void TearDown() override { ut::captureOutput(false); }
};

// A full-width banner line. title() pads to the same 73 columns, so a change of width has to be
// made in both.
std::string rule() { return std::string(73, '-') + "\n"; }
std::string title() {
    // The title has 18 characters, so 24 spaces before it leave 73 - 24 - 18 = 31 after it.
    return std::string(24, ' ') + "Torvanic Assertion" + std::string(73 - 24 - 18, ' ') + "\n";
}

TEST_F(MechErrorsTest, AssertionBannerWithCondition) {
    ut::clearCapturedOutput();
    // Nothing is thrown here: making and deleting the object is enough to print the banner and
    // take the stack trace.
    delete new PMAssertion("cxcleaner", 42, "iter != fCxArrayList.end()", "extra text");
    EXPECT_EQ(ut::capturedOutput(),
              "\n" + rule() + title() + rule() +
                  "\tAssertion Failed iter != fCxArrayList.end() at line 42 of file "
                  "\"cxcleaner\".\n\textra text\n\n\n");
    ASSERT_EQ(ut::stackTraceCalls().size(), 1u);
    EXPECT_EQ(ut::stackTraceCalls()[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(ut::stackTraceCalls()[0].skip, 0);
    EXPECT_EQ(ut::stackTraceCalls()[0].flags, 0);
}

TEST_F(MechErrorsTest, ForcedAssertionOffTheSignalThread) {
    // Off the signal thread the banner is still printed, but no stack trace is taken.
    ut::setSignalThread(false);
    ut::clearCapturedOutput();
    // A null condition selects the "Forced Assertion" wording, and a null extra text drops the
    // indented line after the sentence.
    delete new PMAssertion("machine", 7, nullptr, nullptr);
    EXPECT_EQ(ut::capturedOutput(), "\n" + rule() + title() + rule() +
                                        "\tForced Assertion at line 7 of file \"machine\".\n\n\n");
    EXPECT_TRUE(ut::stackTraceCalls().empty());
}

}  // namespace

namespace {

// Distinct block handles (addresses are all the errors look at).
const void* block(int k) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x1000 + 16 * k)); }

TEST_F(MechErrorsTest, TenBlocksGivenKeepTheFirstEight) {
    const void* blocks[10];
    // The handles are 16 bytes apart, from block(0) = 0x1000 to block(9) = 0x1090, so no two
    // compare equal.
    for (int k = 0; k < 10; ++k) blocks[k] = block(k);
    // Eight is the capacity. The last two handles are dropped without an exception, and the host
    // record gets the same eight.
    ErrExcept* e = new ErrExcept(blocks, 10, CC_InvalidMass);
    ASSERT_EQ(e->getNumBlocks(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(e->getBlock(k), block(k));
    fm::ErrorRecord* record = reinterpret_cast<fm::ErrorRecord*>(e->getError());
    EXPECT_EQ(record->count, 8);
    EXPECT_EQ(record->entries, std::vector<const void*>(blocks, blocks + 8));
    delete e;
}

TEST_F(MechErrorsTest, AddBlockSkipsDuplicatesAndStillReachesNestedErrors) {
    ErrExcept* holder = nullptr;
    // With a null holder the error passed in becomes the holder; the next one is then nested in
    // it.
    ErrExcept::accumulate(holder, new ErrExcept(CC_InvalidAxis, "R1"));
    ErrExcept* nested = new ErrExcept(CC_InvalidMass);
    // The holder owns the nested error from here on. The raw pointer is good for looking at it
    // until the holder is deleted.
    ErrExcept::accumulate(holder, nested);
    for (int k = 0; k < 8; ++k) holder->addBlock(block(k));
    holder->addBlock(block(3));  // held already
    EXPECT_EQ(holder->getNumBlocks(), 8u);
    holder->addBlock(block(8));  // a ninth
    EXPECT_EQ(holder->getNumBlocks(), 8u);
    // The last slot still holds its first occupant: a block that arrives when the list is full
    // does not replace an older one.
    EXPECT_EQ(holder->getBlock(7), block(7));
    // The nested error got every handle, the ninth too, until it was full itself.
    ASSERT_EQ(nested->getNumBlocks(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(nested->getBlock(k), block(k));
    delete holder;
}

TEST_F(MechErrorsTest, NestedBlocksFollowTheHolder) {
    ErrExcept* holder = new ErrExcept(CC_InvalidAxis, "R1");
    ErrExcept* nested = new ErrExcept(CC_InvalidMass);
    nested->addBlock(block(5));
    ErrExcept::accumulate(holder, nested);
    // Blocks pass down from the holder, never up to it. The nested error keeps its own block first
    // and ends with blocks 5 and 1, while the holder has block 1 alone.
    holder->addBlock(block(1));
    ASSERT_EQ(nested->getNumBlocks(), 2u);
    EXPECT_EQ(nested->getBlock(0), block(5));
    EXPECT_EQ(nested->getBlock(1), block(1));
    EXPECT_EQ(holder->getNumBlocks(), 1u);
    delete holder;
}

TEST_F(MechErrorsTest, AccumulateGathersErrorsInOrder) {
    ErrExcept* holder = nullptr;
    // A null error is ignored: without a holder the holder stays null, and with one nothing is
    // nested.
    ErrExcept::accumulate(holder, nullptr);
    EXPECT_EQ(holder, nullptr);
    ErrExcept* first = new ErrExcept(CC_InvalidAxis, "R1");
    ErrExcept::accumulate(holder, first);
    EXPECT_EQ(holder, first);
    ErrExcept::accumulate(holder, new ErrExcept(CC_InvalidMass));
    ErrExcept::accumulate(holder, new ErrExcept(CC_UnknownCsys, "CS7"));
    ErrExcept::accumulate(holder, nullptr);
    // The holder does not count itself, so three errors give two nested ones but three records in
    // the queue.
    EXPECT_EQ(holder->getNumNested(), 2u);

    // The list can hold records made earlier, so the test compares its growth and not its length.
    const std::size_t before = fm::errorRecords().size();
    void* head = holder->getError();
    // Asking the holder alone is enough: its own record heads the queue and the nested ones follow
    // in the order they were accumulated.
    const auto queue = fm::errorQueue(head);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0]->id, CC_InvalidAxis);
    EXPECT_EQ(queue[0]->text,
              "Joint primitive R1 has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  "
              "Check and reconfigure primitive axis vector.");
    EXPECT_EQ(queue[1]->id, CC_InvalidMass);
    EXPECT_EQ(queue[2]->id, CC_UnknownCsys);
    EXPECT_EQ(fm::errorRecords().size(), before + 3);

    // Asked again: the same record, nothing queued a second time.
    EXPECT_EQ(holder->getError(), head);
    EXPECT_EQ(fm::errorRecords().size(), before + 3);
    EXPECT_EQ(fm::errorQueue(head).size(), 3u);
    delete holder;
    EXPECT_EQ(ut::liveBlocks(), 0) << "arguments, nested errors and their lists are freed";
}

TEST_F(MechErrorsTest, MessageFillsTheArgumentsInOrder) {
    ErrExcept* e = new ErrExcept(CC_FunctionCallError, "get_param", "no such block", nullptr, nullptr);
    EXPECT_STREQ(e->getMessage(), "Error evaluating function get_param: no such block.");
    delete e;
    PMCorvexError* c = new PMCorvexError("bdroot", "Invalid block handle 3.");
    EXPECT_STREQ(c->getErrorText(), "Invalid block handle 3.");
    // The doubled full stop is expected: the argument ends in one and the message text adds its
    // own.
    EXPECT_STREQ(c->getMessage(), "Error evaluating function bdroot: Invalid block handle 3..");
    EXPECT_EQ(c->getId(), CC_FunctionCallError);
    delete c;
}

TEST_F(MechErrorsTest, MessageIsCutAt1023Characters) {
    const std::string longText(3000, 'x');
    ErrExcept* e = new ErrExcept(CC_GenericError, longText.c_str());
    // With the terminator this makes 1024 bytes. A longer text is cut, not refused.
    EXPECT_EQ(std::string(e->getMessage()), longText.substr(0, 1023));
    delete e;
}

TEST_F(MechErrorsTest, ArgumentsAreCopiesAndNullStaysNull) {
    char text[] = "CS1";
    ErrExcept* e = new ErrExcept(CC_UnknownCsys, text, nullptr, "b", nullptr);
    // Changing the caller's buffer must not reach the error, which would happen if it had kept the
    // pointer.
    text[0] = 'X';
    EXPECT_STREQ(e->getArg(0), "CS1");
    EXPECT_EQ(e->getArg(1), nullptr);
    EXPECT_STREQ(e->getArg(2), "b");
    EXPECT_EQ(e->getArg(3), nullptr);
    // New arguments replace the old ones, nulls included: slot 2 held "b" and is null afterwards.
    e->setArguments("names", nullptr, nullptr, "d");
    EXPECT_STREQ(e->getArg(0), "names");
    EXPECT_EQ(e->getArg(2), nullptr);
    EXPECT_STREQ(e->getArg(3), "d");
    PMAssertion* raised = nullptr;
    try {
        // Valid indexes are 0 to 3. The assertion is thrown by pointer, so the test keeps it and
        // deletes it after the check.
        e->getArg(4);
    } catch (PMAssertion* a) {
        raised = a;
    }
    EXPECT_NE(raised, nullptr);
    delete raised;
    EXPECT_NE(ut::capturedOutput().find("Assertion Failed i < 4 "), std::string::npos);
    delete e;
}

TEST_F(MechErrorsTest, ZeroSizedAllocationTakesNothing) {
    // The number of calls is compared because a block taken and freed at once would leave the live
    // count unchanged.
    const long calls = ut::allocationCalls();
    // Called through a pointer: a compiler may take a direct call of operator new as non-null.
    void* (*volatile allocate)(std::size_t) = &PRAderuzide::operator new;
    EXPECT_EQ(allocate(0), nullptr);
    EXPECT_EQ(ut::allocationCalls(), calls);
}

TEST_F(MechErrorsTest, ErrorsComeFromTheHostAllocator) {
    const long live = ut::liveBlocks();
    ErrExcept* e = new ErrExcept(CC_InvalidUnit, "furlong");
    // The test asks for more blocks, not for an exact number, since the object and its argument
    // copy may be allocated separately.
    EXPECT_GT(ut::liveBlocks(), live);
    delete e;
    EXPECT_EQ(ut::liveBlocks(), live);
}

TEST_F(MechErrorsTest, OutOfMemoryWhileMakingAnError) {
    ut::failAllocationsFrom(1);
    PRAderuzide* caught = nullptr;
    try {
        // The allocation for the ErrExcept fails before the object exists, so its operator new
        // throws a PMMallocError. That is why the handler names a different type from the throw
        // expression.
        throw new ErrExcept(CC_InvalidMass);
    } catch (PMMallocError* e) {
        caught = e;
    }
    // Allocation works again before the checks, because a failing ASSERT leaves the test at once
    // and would otherwise leave the failure switched on.
    ut::failAllocationsFrom(0);
    ASSERT_NE(caught, nullptr);
    EXPECT_STREQ(caught->getMessage(), "Memory allocation error.");
    delete caught;
}

// The reserve of ten blocks carries the first ten out-of-memory errors; the eleventh cannot be
// reported and stops the process. Run in a fresh process, whose reserve no other test used.
int tenErrorsFromTheReserve() {
    int reported = 0;
    for (int k = 0; k < 10; ++k) {
        try {
            throwMallocError();
        } catch (PMMallocError* e) {
            auto* record = reinterpret_cast<const fm::ErrorRecord*>(e->getError());
            // A wrong record or text just lowers the count, and the caller turns a count other
            // than ten into a failure.
            if (record && record->id == CC_MallocError && record->count == 0 &&
                std::string(e->getMessage()) == "Memory allocation error.")
                ++reported;
            // Deleting an error does not refill the reserve: these ten are alive one at a time,
            // and the eleventh still stops the process.
            delete e;
        }
    }
    return reported;
}

// The threadsafe style starts the test program anew and runs this test from the top, so the twenty
// errors made first are made in the child too and must leave its reserve whole.
TEST_F(MechErrorsTest, ReserveCarriesTenOutOfMemoryErrors) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // While the host has memory the reserve is left alone.
    for (int k = 0; k < 20; ++k) {
        try {
            throwMallocError();
        } catch (PMMallocError* e) {
            delete e;
        }
    }
    // Exit code 5 comes without the expected text, so the death test also fails if the reserve
    // runs out early.
    EXPECT_DEATH(
        {
            ut::failAllocationsFrom(1);
            if (tenErrorsFromTheReserve() != 10) std::_Exit(5);
            throwMallocError();
        },
        "reserve for reporting it is used up");
}

TEST_F(MechErrorsTest, BlockDiagramEntryAnswersErrorsWithRecords) {
    // A body that throws nothing gives null, the answer for success.
    EXPECT_EQ(runBlockDiagramEntry("compiler", 10, [] {}), nullptr);

    zfsvErrMsgQueue* record = runBlockDiagramEntry("compiler", 11, [] {
        throw new ErrExcept(CC_InvalidUnit, "furlong");
    });
    ASSERT_NE(record, nullptr);
    // The record stays readable although the wrapper has already deleted the error it was made
    // from.
    auto* r = reinterpret_cast<const fm::ErrorRecord*>(record);
    EXPECT_EQ(r->id, CC_InvalidUnit);
    EXPECT_EQ(r->text, "Unit furlong is invalid. Please select one of the available units in the dialog.");
    EXPECT_EQ(ut::liveBlocks(), 0) << "the error is deleted";
}

TEST_F(MechErrorsTest, AssertionAtABlockDiagramEntryIsAnErrorNotSuccess) {
    zfsvErrMsgQueue* record = runBlockDiagramEntry("modelmanager", 77, [] {
        // The condition is false, so the macro throws an assertion. The wrapper answers with a
        // generic error that names the entry, since null would mean success.
        MECH_ASSERT(1 + 1 == 3, "machine");
    });
    ASSERT_NE(record, nullptr);
    auto* r = reinterpret_cast<const fm::ErrorRecord*>(record);
    EXPECT_EQ(r->id, CC_GenericError);
    EXPECT_NE(r->text.find("modelmanager"), std::string::npos);
    ASSERT_EQ(ut::assertions().size(), 1u);
    EXPECT_EQ(ut::assertions()[0].text, " Forced Assertion: ");
    // The report carries the name and line given to the wrapper. The failed condition itself is
    // found in the printed banner.
    EXPECT_EQ(ut::assertions()[0].file, "modelmanager");
    EXPECT_EQ(ut::assertions()[0].line, 77);
    EXPECT_EQ(ut::assertions()[0].title, "Torvanic Assertion");
    EXPECT_NE(ut::capturedOutput().find("Assertion Failed 1 + 1 == 3 "), std::string::npos);
}

TEST_F(MechErrorsTest, AssertionIsReportedOnlyOnTheSignalThread) {
    ut::setSignalThread(false);
    // The caller still gets a record on another thread; just the report to the host is left out.
    EXPECT_NE(runBlockDiagramEntry("compiler", 5, [] { throwAssertion("x", 1, nullptr, nullptr); }),
              nullptr);
    EXPECT_TRUE(ut::assertions().empty());
}

TEST_F(MechErrorsTest, HostGatewayRaisesTheErrorText) {
    std::string message;
    try {
        runHostGateway("featuregateway", 3, [] { throw new ErrExcept(CC_InvalidUnit, "inch"); });
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        message = e.GetMessage();
    }
    // If nothing had been thrown, the message would still be empty and this comparison would fail.
    EXPECT_EQ(message, "Unit inch is invalid. Please select one of the available units in the dialog.");
    EXPECT_EQ(ut::liveBlocks(), 0);

    // Text left from the first call must not satisfy the search below.
    message.clear();
    try {
        runHostGateway("featuregateway", 4, [] { throwAssertion("x", 1, "a", nullptr); });
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        message = e.GetMessage();
    }
    EXPECT_NE(message.find("featuregateway"), std::string::npos);
    EXPECT_EQ(ut::assertions().size(), 1u);
}

}  // namespace
