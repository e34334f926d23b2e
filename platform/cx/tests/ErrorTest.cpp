/*
 * Checks how cx reports trouble. Errors arrive as a thrown KqExceptionEnvelope with an identifier,
 * a message and an optional stack; warnings go to stderr and to a log unless they are switched
 * off. The last error, the recorded error numbers and the warning states are held by the library,
 * not by a test object, so the order of calls inside a test matters. makeStack supplies the array
 * for the tests of who owns an envelope's stack.
 */
#include <vector>

#include "CxFixture.hpp"

namespace {

using Vantrell::KqException::KqExceptionEnvelope;

TEST_F(CxTest, ErrorsCarryIdAndText) {
    try {
        // The text is an argument of "%s", so its per cent signs are data. As the format itself,
        // its "%d" would ask for an argument that is not there.
        cxErrMsgIdAndTxt("pmc:cx:Bad", "%s", "100% %d literal");
        FAIL();
    } catch (const KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "pmc:cx:Bad");
        EXPECT_EQ(e.GetMessage(), "100% %d literal");
        EXPECT_EQ(e.GetStack(), nullptr);
    }
    EXPECT_STREQ(cxGetLastErrMsg(), "100% %d literal");
    try {
        cxErrMsgIdAndTxt("A:b", "%d-%s", 7, "x");
        FAIL();
    } catch (const KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetMessage(), "7-x");
    }
    try {
        cxErrMsgTxt("plain");
        FAIL();
    } catch (const KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "");
        EXPECT_EQ(e.GetMessage(), "plain");
    }
    EXPECT_EQ(cxs::lastError(), "plain");
    cxs::setLastErrorText("trapped");
    EXPECT_STREQ(cxGetLastErrMsg(), "trapped");
}

TEST_F(CxTest, Error73RaisesOrRecords) {
    try {
        cxErrMsg(73);
        FAIL();
    } catch (const KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "Corvex:cx:Error73");
        EXPECT_EQ(e.GetMessage(), "A count does not fit in 32 bits.");
    }
    cxs::setErrMsgReturns(true);
    cxErrMsg(73);  // returns
    // Both calls are listed: the number is recorded even when the call throws.
    EXPECT_EQ(cxs::errMsgNumbers(), (std::vector<int>{73, 73}));
    // Ends the returning mode; otherwise the call below would come back without an error for
    // hostErrorId to name.
    corvex_standin::resetAll();
    EXPECT_EQ(hostErrorId([] { cxErrMsg(73); }), "Corvex:cx:Error73");
}

TEST_F(CxTest, WarningsAreLoggedAndPrinted) {
    ::testing::internal::CaptureStderr();
    cxWarningMsgIdAndTxt("pm:w:One", "%s", "look out");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: look out\n");
    ASSERT_EQ(cxs::warnings().size(), 1u);
    EXPECT_EQ(cxs::warnings()[0].id, "pm:w:One");
    EXPECT_EQ(cxs::warnings()[0].text, "look out");
    // The setter returns the previous mode, and the second call puts 0 back.
    EXPECT_EQ(cxSetErrorMode(3), 0u);
    EXPECT_EQ(cxSetErrorMode(0), 3u);
}

TEST_F(CxTest, WarningsThatAreOffAreNeitherPrintedNorLogged) {
    struct Step {
        const char* id;  // the identifier set, or null for none
        bool on;
        std::vector<bool> shown;  // of "pm:w:One", "pm:w:Two" and a warning without identifier
    } const steps[] = {
        {nullptr, true, {true, true, true}},
        {"pm:w:One", false, {false, true, true}},
        {"all", false, {false, false, false}},
        {"pm:w:Two", true, {false, true, false}},
        {"all", true, {true, true, true}},  // "all" replaces the single states
        {"pm:w:One", false, {false, true, true}},
        {"pm:w:One", true, {true, true, true}},
    };
    // The steps apply in turn.
    for (const Step& step : steps) {
        if (step.id) cxs::setWarningState(step.id, step.on);
        // The log keeps growing over the steps, so just the entries from here on belong to this
        // one; an older "one" must not count as shown.
        const std::size_t before = cxs::warnings().size();
        ::testing::internal::CaptureStderr();
        cxWarningMsgIdAndTxt("pm:w:One", "%s", "one");
        cxWarningMsgIdAndTxt("pm:w:Two", "%s", "two");
        // Without an identifier a warning has no state of its own and follows "all", as the third
        // column of the table shows.
        cxWarningMsgIdAndTxt("", "%s", "plain");
        const std::string printed = ::testing::internal::GetCapturedStderr();
        std::vector<bool> shown;
        for (const char* text : {"one", "two", "plain"}) {
            bool logged = false;
            for (std::size_t k = before; k < cxs::warnings().size(); ++k)
                logged = logged || cxs::warnings()[k].text == text;
            shown.push_back(logged);
            const bool printedIt = printed.find(std::string("Warning: ") + text + "\n") != std::string::npos;
            EXPECT_EQ(printedIt, logged) << text;
        }
        EXPECT_EQ(shown, step.shown) << (step.id ? step.id : "(none)") << " " << step.on;
    }
    // The states listed: "all" first, then the identifiers that differ from it.
    corvex_standin::cx::reset();
    cxs::setWarningState("all", false);
    cxs::setWarningState("pm:w:Two", true);
    cxs::setWarningState("pm:w:One", false);  // as "all" is: not listed
    const auto states = cxs::warningStates();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].id, "all");
    EXPECT_FALSE(states[0].on);
    EXPECT_EQ(states[1].id, "pm:w:Two");
    EXPECT_TRUE(states[1].on);
    corvex_standin::cx::reset();
    EXPECT_TRUE(cxs::warningEnabled("pm:w:One"));
    EXPECT_EQ(cxs::warningStates().size(), 1u);
}

// The stack array of the family's error conversion: file, name, line per frame.
cxArray* makeStack() {
    const char* fields[] = {"file", "name", "line"};
    cxArray* s = cxCreateStructMatrix(2, 1, 3, fields);
    cxSetFieldByNumber(s, 0, 0, cxCreateString("f"));
    cxSetFieldByNumber(s, 0, 1, cxCreateString("g"));
    cxSetFieldByNumber(s, 0, 2, cxCreateDoubleScalar(10));
    // Frame 1 gets a line only; its other two slots stay null. That makes five arrays in a stack:
    // the struct, two strings and two scalars.
    cxSetFieldByNumber(s, 1, 2, cxCreateDoubleScalar(1));
    return s;
}

TEST_F(CxTest, EnvelopesKeepTheirOwnStackCopy) {
    cxArray* stack = makeStack();
    std::vector<KqExceptionEnvelope> kept;
    {
        KqExceptionEnvelope e("I:d", "m", stack, true);
        cxDestroyArray(stack);  // the caller's array goes right after construction
        ASSERT_NE(e.GetStack(), nullptr);
        EXPECT_EQ(cxGetScalar(cxGetField(e.GetStack(), 0, "line")), 10.0);
        KqExceptionEnvelope copy(e);
        EXPECT_NE(copy.GetStack(), e.GetStack());
        EXPECT_TRUE(cxAreMatricesEqual(copy.GetStack(), e.GetStack()));
        KqExceptionEnvelope cause("C:d", "c", e.GetStack(), true);
        // AddCause gets the address of a local that dies with this block, yet the cause is read
        // from kept afterwards, so the envelope must hold its own copy.
        copy.AddCause(&cause);
        KqExceptionEnvelope assigned("x", "y", nullptr, true);
        assigned = copy;
        // Self-assignment must not free the stack before copying from it.
        assigned = assigned;
        kept.push_back(assigned);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].GetIdentifier(), "I:d");
    ASSERT_EQ(kept[0].GetCauses().size(), 1u);
    const cxArray* causeStack = kept[0].GetCauses()[0].GetStack();
    ASSERT_NE(causeStack, nullptr);
    EXPECT_EQ(cxGetM(causeStack), 2u);
    // The envelopes of the block above are gone with their stacks; what lives is the stack of
    // kept[0] and that of its cause.
    EXPECT_EQ(cxs::liveArrays(), 2 * 5);  // two stacks of five arrays each
    kept.clear();
}

TEST_F(CxTest, StackOfAnEnvelopeOutlivesTheHostCall) {
    try {
        cxs::CallContext call;
        cxArray* stack = makeStack();  // a temporary of the call
        KqExceptionEnvelope e("I:d", "m", stack, true);
        // Leaving the block ends the call before the handler runs, which frees the temporary
        // stack. The envelope's copy must not be a temporary of the call, or it would go too.
        throw e;
    } catch (const KqExceptionEnvelope& e) {
        EXPECT_EQ(cxs::temporariesFreed(), 1);
        ASSERT_NE(e.GetStack(), nullptr);
        EXPECT_TRUE(cxs::isLiveArray(e.GetStack()));
        EXPECT_EQ(cxGetM(e.GetStack()), 2u);
    }
}

TEST_F(CxTest, BadArgumentsRaiseHostErrors) {
    EXPECT_EQ(hostErrorId([] { cxCreateNumericMatrix(1, 1, cxCELL_CLASS, cxREAL); }),
              "Corvex:cx:InvalidClass");
    EXPECT_EQ(hostErrorId([] { cxCreateNumericArray(2, nullptr, cxDOUBLE_CLASS, cxREAL); }),
              "Corvex:cx:InvalidArgument");
    // 2^32 * 2^32 * 2^8 is 2^72 elements, which wraps to 0 in a 64-bit size_t, so an unchecked
    // product would pass for an empty array.
    const size_t huge[3] = {size_t(1) << 32, size_t(1) << 32, size_t(1) << 8};
    EXPECT_EQ(hostErrorId([&] { cxCreateNumericArray(3, huge, cxDOUBLE_CLASS, cxREAL); }),
              "Corvex:cx:TooLarge");
    // Here the count, 2^62, still fits, but at 8 bytes per double the size is 2^65 and wraps to 0,
    // so the byte size has to be checked as well.
    const size_t big[2] = {size_t(1) << 31, size_t(1) << 31};
    EXPECT_EQ(hostErrorId([&] { cxCreateNumericArray(2, big, cxDOUBLE_CLASS, cxREAL); }),
              "Corvex:cx:TooLarge");
    EXPECT_EQ(hostErrorId([] { cxGetNumberOfFields(nullptr); }), "Corvex:cx:NullArray");
    EXPECT_EQ(hostErrorId([] { cxCreateObjectMatrix(1, 1, nullptr); }),
              "Corvex:cx:InvalidArgument");
    cxArray* c = cxCreateCellMatrix(2, 2);
    EXPECT_EQ(hostErrorId([&] { cxSetCell(c, 4, nullptr); }), "Corvex:cx:InvalidIndex");
    EXPECT_EQ(hostErrorId([&] { cxSetData(c, nullptr); }), "Corvex:cx:WrongClass");
    cxDestroyArray(c);
    // The pointer is stale but not null, and is reported differently from the null array above.
    EXPECT_EQ(hostErrorId([&] { cxGetCell(c, 0); }), "Corvex:cx:InvalidArray");
    EXPECT_FALSE(cxs::lastError().empty());
}

}  // namespace
