// The process-wide error buffer: catalogue formatting, the text an id without catalogue text
// brings as its next argument, restart and append, and the buffer-full text on overflow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coreutil/MessageTable.hpp"
#include "netsolver/netsolver/NeSolverErrors.h"

namespace {

const char* const kCicFailure = "network_engine:dae_errors:NE_DAE_CIC_Failure";
const char* const kNonconvergence = "network_engine:dae_errors:NE_DAE_nlsolve_nonconvergence";
const char* const kBufferFull = "network_engine:dae_errors:NE_DAE_error_buffer_full";
const char* const kEcho = "netsolver_test:echo";
// An id without catalogue text: its next argument is the message.
const char* const kFree = "netsolver_test:free_text";
const char* const kInitializer = "Error message initializer: should not be user-visible.\n";

void registerTestTexts() {
    pmu::MessageTable* table = pmu::MessageTable::get();
    table->addMessage(kCicFailure, L"CIC failed at %s.");
    table->addMessage(kNonconvergence, L"Nonlinear solve did not converge (%s). ");
    table->addMessage(kBufferFull, L"[error buffer full]");
    table->addMessage(kEcho, L"%s");
}

std::string buffer() { return nes_getErrorMsg(); }

class ErrorBuffer : public ::testing::Test {
protected:
    void SetUp() override { registerTestTexts(); }
};

struct WriteCase {
    const char* title;
    bool restart;
    const char* id;
    const char* argument;
    std::string expected;  // the buffer after "Before. " and the write
};

// A catalogue id formats its template with the arguments; any other id takes the next argument
// as the message, as it stands.
TEST_F(ErrorBuffer, WritesCatalogueTextsAndFreeTexts) {
    const std::vector<WriteCase> cases = {
        {"catalogue id, restart", true, kCicFailure, "t = 0", "CIC failed at t = 0."},
        {"catalogue id, append", false, kCicFailure, "t = 1", "Before. CIC failed at t = 1."},
        {"other id, restart", true, kFree, "The solve is not available.",
         "The solve is not available."},
        {"other id, append", false, kFree, "More.", "Before. More."},
        {"a text with a format sign is not formatted", true, kFree, "100%s done", "100%s done"},
        {"the id is not the text", true, "The id itself.", "The text.", "The text."},
        {"a null text writes nothing", false, kFree, nullptr, "Before. "},
    };
    for (const WriteCase& c : cases) {
        nes_prepareErrorMsg(true, kFree, "Before. ");
        const char* result = nes_prepareErrorMsg(c.restart, c.id, c.argument);
        EXPECT_EQ(result, c.id) << c.title;
        EXPECT_EQ(buffer(), c.expected) << c.title;
    }
}

TEST_F(ErrorBuffer, ComposedFailureKeepsInnerThenOuterWithTheSameArgument) {
    const char* inner = nes_prepareErrorMsg(true, kNonconvergence, "diagnosis");
    const char* outer = nes_prepareErrorMsg(false, kCicFailure, "diagnosis");
    EXPECT_EQ(inner, kNonconvergence);
    EXPECT_EQ(outer, kCicFailure);
    EXPECT_EQ(buffer(), "Nonlinear solve did not converge (diagnosis). CIC failed at diagnosis.");
}

TEST_F(ErrorBuffer, OverflowEndsWithTheBufferFullTextAndARestartDropsIt) {
    const std::string chunk(1000, 'a');
    nes_prepareErrorMsg(true, kEcho, chunk.c_str());
    for (int i = 0; i < 4; ++i) nes_prepareErrorMsg(false, kEcho, chunk.c_str());
    const std::string full = buffer();
    const std::string tail = "[error buffer full]";
    ASSERT_EQ(full.size(), NES_ERROR_BUFFER_SIZE - 1);
    EXPECT_EQ(full.substr(full.size() - tail.size()), tail);
    EXPECT_EQ(full.substr(0, 4000), std::string(4000, 'a'));

    // A later message stands alone: the buffer-full text is not left in front of it.
    nes_prepareErrorMsg(true, kCicFailure, "t = 2");
    EXPECT_EQ(buffer(), "CIC failed at t = 2.");
    nes_prepareErrorMsg(false, kFree, "Next.");
    EXPECT_EQ(buffer(), "CIC failed at t = 2.Next.");
}

// The buffer-full message has no text to give; a template that still holds "%s" gets empty
// texts, not whatever lies where arguments would be.
TEST_F(ErrorBuffer, BufferFullTemplateWithPlaceholdersGetsEmptyTexts) {
    pmu::MessageTable::get()->addMessage(kBufferFull, L"[full%s:%s:%s:%s]");
    const std::string chunk(3000, 'f');
    nes_prepareErrorMsg(true, kFree, chunk.c_str());
    nes_prepareErrorMsg(false, kFree, chunk.c_str());
    const std::string full = buffer();
    ASSERT_EQ(full.size(), NES_ERROR_BUFFER_SIZE - 1);
    EXPECT_EQ(full.substr(full.size() - 9), "[full:::]");
    const size_t kept = NES_ERROR_BUFFER_SIZE - 10;
    EXPECT_EQ(full.substr(0, kept), std::string(kept, 'f'));
}

TEST_F(ErrorBuffer, ExactlyFullBufferIsAnOverflowOneShortIsNot) {
    // 4094 characters fit without the buffer-full text; 4095 fill the buffer and count as full.
    const std::string fits(NES_ERROR_BUFFER_SIZE - 2, 'b');
    nes_prepareErrorMsg(true, kFree, fits.c_str());
    EXPECT_EQ(buffer(), fits);
    const std::string overflows(NES_ERROR_BUFFER_SIZE - 1, 'c');
    nes_prepareErrorMsg(true, kFree, overflows.c_str());
    EXPECT_NE(buffer(), overflows);
    EXPECT_EQ(buffer().size(), NES_ERROR_BUFFER_SIZE - 1);
    EXPECT_NE(buffer().find("[error buffer full]"), std::string::npos);
}

TEST_F(ErrorBuffer, AppendingToAFullBufferKeepsItTerminatedAndFull) {
    const std::string chunk(3000, 'd');
    nes_prepareErrorMsg(true, kFree, chunk.c_str());
    nes_prepareErrorMsg(false, kFree, chunk.c_str());
    nes_prepareErrorMsg(false, kCicFailure, "t = 3");
    nes_prepareErrorMsg(false, kFree, "tail");
    EXPECT_EQ(std::strlen(nes_getErrorMsg()), NES_ERROR_BUFFER_SIZE - 1);
    const std::string full = buffer();
    EXPECT_EQ(full.substr(full.size() - 19), "[error buffer full]");
}

// Each of these runs in a fresh process, where nothing has been written or registered yet.
class ErrorBufferFreshProcessDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ErrorBufferFreshProcessDeathTest, HoldsTheInitializerUntilTheFirstMessage) {
    EXPECT_EXIT(std::_Exit(buffer() == kInitializer ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorBufferFreshProcessDeathTest, FirstAppendDoesNotKeepTheInitializerOrBufferFullText) {
    EXPECT_EXIT(
        {
            nes_prepareErrorMsg(false, kFree, "First message.");
            std::_Exit(buffer() == "First message." ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorBufferFreshProcessDeathTest, OverflowWithoutACatalogueTextEndsWithTheId) {
    EXPECT_EXIT(
        {
            const std::string chunk(3000, 'e');
            nes_prepareErrorMsg(true, kFree, chunk.c_str());
            nes_prepareErrorMsg(false, kFree, chunk.c_str());
            const std::string full = buffer();
            const std::string id = kBufferFull;
            const bool ok = full.size() == NES_ERROR_BUFFER_SIZE - 1 &&
                            full.substr(full.size() - id.size()) == id;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
