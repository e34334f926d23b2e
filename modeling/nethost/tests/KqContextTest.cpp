// The kernel context, its start-up and environments, the private-function handles and the
// reserved names.
#include <cstdlib>

#include "coreutil/Exception.hpp"
#include "corvex_standin/ut.hpp"
#include "ir/Context.hpp"
#include "netkernel/network/BuildException.hpp"
#include "hostctx/CorvexCall.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"

using namespace nethost_test;
namespace ne = network_engine;

namespace {

// The key of the start-up function in the call log: the folder and the name given to
// definePrivate, joined by a slash.
char const* const kStartup = "ne_private/ne_runstartup";

// The first request of the process for the context runs in a process of its own: the test
// program is started again for each of these tests, so the context does not exist yet.
class FirstContext : public ::testing::Test {
protected:
    // In this style the child process runs the program afresh instead of continuing from a fork of
    // the parent, which may already hold a context. It has to be set before EXPECT_EXIT starts the
    // child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Start-up code that asks for the context itself gets the stored one.
bool startupSucceedsOnceAndReentersTheStoredContext() {
    // Filled from inside the start-up function, while the outer request for the context is still
    // running. That inner request must return the stored context; starting the start-up again
    // would recurse without end.
    ne::Context const* seenInside = nullptr;
    interp::definePrivate("ne_private", "ne_runstartup",
                          [&](int, cxArray**, int, cxArray**) { seenInside = ne::get_kq_context(); });
    ne::Context const* first = ne::get_kq_context();
    ne::Context const* second = ne::get_kq_context();
    // Three requests are made, two from here and one from inside the start-up, yet the log must
    // show a single start-up call.
    return first && first == second && seenInside == first && callsOf(kStartup) == 1;
}

TEST_F(FirstContext, StartupRunsOnceAndMayAskForTheContext) {
    // The work happens in the child, where a failed expectation wouldn't reach the parent's
    // results. The outcome is therefore a bool, passed on as the exit status: 0 for true, 1 for
    // false.
    EXPECT_EXIT(std::exit(startupSucceedsOnceAndReentersTheStoredContext() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

// A failing start-up reaches every caller, each of whom runs it again, until one succeeds;
// from then on every caller gets the context, the one start-up code saw, and the start-up is
// not run again.
bool failingStartupIsRaisedUntilOneSucceeds() {
    // Captured by reference, so clearing it later makes the same registered function succeed.
    bool failing = true;
    ne::Context const* seenInside = nullptr;
    interp::definePrivate("ne_private", "ne_runstartup", [&](int, cxArray**, int, cxArray**) {
        // Stored before the error is raised, since cxErrMsgIdAndTxt doesn't return.
        seenInside = ne::get_kq_context();
        if (failing) cxErrMsgIdAndTxt("Corvex:test:StartupFailed", "start-up failed");
    });
    std::string const first = pmtest::errorOf([] { ne::get_kq_context(); });
    std::string const second = pmtest::errorOf([] { ne::get_kq_context(); });
    // Saved now because the third start-up overwrites seenInside. Its equality with the final
    // context shows that a failure keeps the stored context rather than making a new one.
    ne::Context const* failedInside = seenInside;
    failing = false;
    ne::Context const* started = ne::get_kq_context();
    ne::Context const* again = ne::get_kq_context();
    // Three start-ups for four requests: two that fail and one that succeeds; the fourth request
    // finds the context started.
    return first == "Corvex:test:StartupFailed" && second == first && started && started == again &&
           failedInside == started && callsOf(kStartup) == 3;
}

TEST_F(FirstContext, AFailedStartupIsRaisedToEveryCallerUntilOneSucceeds) {
    EXPECT_EXIT(std::exit(failingStartupIsRaisedUntilOneSucceeds() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

// ---- the environment

struct NameCase {
    // Also printed when a check fails, so the offending name can be told from the others.
    char const* name;
    bool valid;
};

class ValidName : public ::testing::TestWithParam<NameCase> {};

// The environment and the context are asked the same question and must agree, since callers may
// hold either one.
TEST_P(ValidName, HostVariableNamesThatAreNotReserved) {
    ne::KQRuntimeEnvironment const env;
    EXPECT_EQ(env.isValidName(GetParam().name), GetParam().valid) << GetParam().name;
    EXPECT_EQ(ne::get_kq_context()->isValidName(GetParam().name), GetParam().valid);
}

// The cases cover reserved words, a wrong first character, a forbidden character and the length
// limit: the name of 63 characters passes and the one of 64 doesn't. "Build" passes beside "build"
// because reserved names are matched by case.
INSTANTIATE_TEST_SUITE_P(
    Names, ValidName,
    ::testing::Values(NameCase{"R1", true}, NameCase{"x_2", true}, NameCase{"Build", true},
                      NameCase{"build", false}, NameCase{"element", false}, NameCase{"input", false},
                      NameCase{"source", false}, NameCase{"item_type", false}, NameCase{"1a", false},
                      NameCase{"", false}, NameCase{"_a", false}, NameCase{"a b", false},
                      NameCase{"a-b", false},
                      NameCase{"a23456789012345678901234567890123456789012345678901234567890123", true},
                      NameCase{"a234567890123456789012345678901234567890123456789012345678901234", false}));

TEST(ReservedNames, TheListOfTwentySixHoldsTwentyThreeNames) {
    // A name added to the reserved ones or taken from them changes this count, and also which
    // names isValidName accepts.
    EXPECT_EQ(ne::get_reserved_names().size(), 23u);
    EXPECT_TRUE(ne::is_reserved_name("interface_output"));
    EXPECT_FALSE(ne::is_reserved_name("Element"));
}

TEST(KqEnvironment, PrintsTextAsItStands) {
    ne::KQRuntimeEnvironment const env;
    corvex_standin::ut::captureOutput(true);
    // The percent signs would be read as conversions if the text were used as a format string; it
    // has to be passed on as data.
    env.print("100% of %s, %d and %%\n");
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "100% of %s, %d and %%\n");
}

TEST(KqEnvironment, ErrorsAreMessageExceptionsWithTheirArguments) {
    ne::KQRuntimeEnvironment const env;
    EXPECT_EQ(env.getReferenceNodeName(), "nek_reference_node_name_123_XXX");
    try {
        // The two arguments fill the message in order: "middle" is quoted as the refused value and
        // the second text becomes the list of choices. The call leaves by throwing, so reaching
        // the next line is a failure.
        env.error("network_engine:portlocator_type:UnknwownPortLocation", "middle", "'top' or 'left'", "", "");
        FAIL() << "error returned";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "network_engine:portlocator_type:UnknwownPortLocation");
        EXPECT_STREQ(e.message(), "'middle' is no port location: use 'top' or 'left'.");
    }
}

// Throws by value, as kernel code does through error; run has to turn this into the exception
// thrown by pointer.
struct Failing : ne::Functor {
    void run() override { throw pmu::MessageException("network_engine:checksum:InvalidChecksumSize", "", "", "", ""); }
};
struct Counting : ne::Functor {
    int runs = 0;
    void run() override { ++runs; }
};

TEST(KqEnvironment, RunTurnsAFamilyErrorIntoASingleBuildErrorThrownByPointer) {
    ne::KQRuntimeEnvironment const env;
    // A functor that doesn't throw is run exactly once and run returns normally.
    Counting counting;
    env.run(counting);
    EXPECT_EQ(counting.runs, 1);
    Failing failing;
    try {
        env.run(failing);
        FAIL() << "run returned";
    } catch (ne::SingleBuildException* e) {
        EXPECT_EQ(e->getNurAderuzides(), 1u);
        // A single build error is its own one entry, so code that walks a list of errors can treat
        // it like a collection.
        EXPECT_EQ(e->getException(0), e);
        EXPECT_EQ(pmu::string(e->getId()), "network_engine:checksum:InvalidChecksumSize");
        EXPECT_EQ(pmu::string(e->getMessage()), "A checksum must have four elements.");
        // Nothing else frees the exception; it goes through the kernel's destroy rather than a
        // plain delete.
        ne::Base::destroy(e);
    }
}

TEST(IrEnvironment, ErrorsAndNamesGoToTheKernelContext) {
    ne::IrRuntimeEnvironment const env(*ne::get_kq_context());
    // Refused as a reserved name, whereas "2x" is refused for its first character; both rules come
    // from the kernel context given to the constructor.
    EXPECT_FALSE(env.isValidIdentifier("build"));
    EXPECT_FALSE(env.isValidIdentifier("2x"));
    EXPECT_TRUE(env.isValidIdentifier("x2"));
    EXPECT_EQ(pmtest::errorOf([&] { env.error("network_engine:checksum:InvalidChecksumSize", "", "", "", ""); }),
              "network_engine:checksum:InvalidChecksumSize");
}

TEST(IrEnvironment, EveryCallMakesANewIrContextTheCallerOwns) {
    pmir::Context* a = ne::create_ir_context();
    pmir::Context* b = ne::create_ir_context();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // The contexts are separate but share one runtime environment, so deleting either must leave
    // that environment alone.
    EXPECT_EQ(&a->getRuntimeEnvironment(), &b->getRuntimeEnvironment());
    EXPECT_FALSE(a->getRuntimeEnvironment().isValidIdentifier("element"));
    delete a;
    delete b;
}

TEST(PrivateFunctions, AHandleOutlivesTheHostCallAndCallsThePrivateFunction) {
    // The caller owns the handle and destroys it at the end, after the call that uses it.
    cxArray* handle = ne::get_private_function("ne_computationalunits");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(cxGetClassID(handle), cxFUNCTION_CLASS);
    cxArray* in[1] = {handle};
    cxArray* out[1] = {nullptr};
    // Drops whatever getting the handle has logged, so the count below covers the "feval" alone.
    interp::clearCallLog();
    pmc::call_corvex(1, out, 1, in, "feval");
    EXPECT_EQ(callsOf("ne_private/ne_computationalunits"), 1u);
    // Fatal, because the next line reads a cell of the result. The index counts from zero, so "kg"
    // is the third unit.
    ASSERT_TRUE(cxIsCell(out[0]));
    EXPECT_EQ(textOf(cxGetCell(out[0], 2)), "kg");
    cxDestroyArray(out[0]);
    cxDestroyArray(handle);
}

TEST(PrivateFunctions, AnUnknownNameIsTheHostsError) {
    // The host's error comes through with its own identifier. The destroy matters only if a handle
    // is returned after all, which would otherwise leak.
    EXPECT_EQ(pmtest::errorOf([] { cxDestroyArray(ne::get_private_function("ne_nosuchfunction")); }),
              "Corvex:interp:UndefinedFunction");
}

}  // namespace
