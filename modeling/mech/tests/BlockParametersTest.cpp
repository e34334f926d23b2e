// Host calls by name and block parameters, against the block-diagram stand-in's diagram and
// parameter store.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CaughtError.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace interp = corvex_standin::interp;

class BlockParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = fm::addModel("robot");
        body = fm::addBlock("robot/Body");
        joint = fm::addBlock("robot/Arm/Joint");
    }
    double model = 0, body = 0, joint = 0;
};

template <class Fn>
PMCorvexError* hostCallError(Fn fn) {
    return caughtError<PMCorvexError>(fn);
}

// The last argument decides what becomes of a host error: with true the call returns normally,
// with false it raises a PMCorvexError that the catcher must delete. Either way the caller's error
// mode, here 5, has to survive the call.
TEST_F(BlockParametersTest, FailingHostFunctionRaisesUnlessQuiet) {
    interp::define("mech_failing", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("Test:failing", "The block is gone.");
    });
    const unsigned mode = cxSetErrorMode(5);
    callFunctionWithTrap(0, nullptr, 0, nullptr, "mech_failing", true);
    // cxSetErrorMode returns the mode it replaces, so setting 5 again reads the current mode
    // without changing it.
    EXPECT_EQ(cxSetErrorMode(5), 5u) << "the error mode is restored";

    PMCorvexError* e = hostCallError([] { callFunctionWithTrap(0, nullptr, 0, nullptr, "mech_failing", false); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->getMessage(), "Error evaluating function mech_failing: The block is gone..");
    EXPECT_STREQ(e->getErrorText(), "The block is gone.");
    delete e;
    EXPECT_EQ(cxSetErrorMode(mode), 5u);
}

// The host function fills plhs[0] even when no output is asked for. With a count of 0 the caller
// has no pointer to free, so the call itself must destroy the array; with 1 the array passes to
// the caller.
TEST_F(BlockParametersTest, UnrequestedOutputIsNotLeaked) {
    interp::define("mech_answers", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(42);
    });
    callFunctionWithTrap(0, nullptr, 0, nullptr, "mech_answers", false);
    EXPECT_EQ(corvex_standin::cx::liveArrays(), 0);
    cxArray* out = nullptr;
    callFunctionWithTrap(1, &out, 0, nullptr, "mech_answers", false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(cxGetScalar(out), 42);
    cxDestroyArray(out);
}

TEST_F(BlockParametersTest, CountsBeyond32BitsAreRefused) {
    // 1 << 31 is 2147483648, one more than the largest 32-bit int. The refusal comes through as a
    // host error although the quiet argument is true.
    EXPECT_EQ(corvex_standin::hostErrorId([] {
                  callFunctionWithTrap(uint64_t(1) << 31, nullptr, 0, nullptr, "mech_answers", true);
              }),
              "Corvex:cx:Error73");
}

// getParam takes name then handle, or path then name, so the place of the name differs between the
// two. The arrays it returns belong to the caller, and handle 0 addresses the root.
TEST_F(BlockParametersTest, ParametersByHandleAndPath) {
    setParam("Tag", "CS1", body);
    cxArray* byHandle = getParam("Tag", body);
    cxArray* byPath = getParam("robot/Body", "Tag");
    EXPECT_EQ(corvex_standin::cx::textOf(byHandle), "CS1");
    EXPECT_EQ(corvex_standin::cx::textOf(byPath), "CS1");
    cxDestroyArray(byHandle);
    cxDestroyArray(byPath);

    setParam("CurrentSystem", "robot", 0);  // the root
    ASSERT_NE(fm::parameter(0, "CurrentSystem"), nullptr);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(0, "CurrentSystem")), "robot");

    cxArray* handle = getParam("Handle", joint);
    EXPECT_EQ(cxGetScalar(handle), joint);
    cxDestroyArray(handle);
    EXPECT_EQ(corvex_standin::cx::liveArrays(), 2)
        << "the store's copies of the two values; the temporary arguments are gone";
}

TEST_F(BlockParametersTest, UnknownParameterIsAHostCallError) {
    PMCorvexError* e = hostCallError([&] { cxDestroyArray(getParam("NoSuchParameter", body)); });
    ASSERT_NE(e, nullptr);
    // rfind with start 0 can match at position 0 alone, so this tests that the message begins with
    // the prefix; the host's own text may follow it.
    EXPECT_EQ(std::string(e->getMessage()).rfind("Error evaluating function get_param: ", 0), 0u);
    delete e;
    e = hostCallError([] { setParam("Tag", "x", 12345.0); });
    ASSERT_NE(e, nullptr);
    delete e;
}

// The root is the top model, not the direct parent: "robot/Arm/Joint" gives the handle of "robot".
// An unknown path or handle gives -1.0 instead of an error, and no lookup may leave an array
// behind.
TEST_F(BlockParametersTest, RootHandleOfABlock) {
    EXPECT_EQ(getRootHandle(pmu::string("robot/Arm/Joint")), model);
    EXPECT_EQ(getRootHandle(joint), model);
    EXPECT_EQ(getRootHandle(pmu::string("nowhere/Block")), -1.0);
    EXPECT_EQ(getRootHandle(999.0), -1.0);
    EXPECT_EQ(corvex_standin::cx::liveArrays(), 0);
}

TEST_F(BlockParametersTest, SetParamsUnderTheInCallbackFlag) {
    cxArray* on = cxCreateString("on");
    cxArray* width = cxCreateString("6");
    const pmu::vector<pmu::string> names = {pmu::string("ActiveIO"), pmu::string("Width")};
    setParams("robot/Arm/Joint", names, pmu::vector<cxArray*>{on, width});
    ASSERT_EQ(fm::mechSetParamCalls().size(), 1u);
    EXPECT_EQ(fm::mechSetParamCalls()[0].handle, joint);
    EXPECT_EQ(fm::mechSetParamCalls()[0].names, (std::vector<std::string>{"ActiveIO", "Width"}));
    EXPECT_TRUE(fm::mechSetParamCalls()[0].inCallback);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(joint, "Width")), "6");
    EXPECT_FALSE(pmGetInCallback(blockFromHandle(joint))) << "restored";
    EXPECT_TRUE(corvex_standin::cx::isLiveArray(on)) << "the values stay the caller's";

    setParam(pmu::string("robot/Arm/Joint"), pmu::string("ActiveIO"), width);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(joint, "ActiveIO")), "6");
    cxDestroyArray(on);
    cxDestroyArray(width);
}

TEST_F(BlockParametersTest, SetParamsWithMismatchedListsFailsBeforeTheHost) {
    corvex_standin::ut::captureOutput(true);
    zfBlock* b = blockFromPath("robot/Body");
    pmSetInCallback(b, false);
    cxArray* v = cxCreateString("x");
    PMAssertion* a = nullptr;
    try {
        setParams("robot/Body", {pmu::string("A"), pmu::string("B")}, pmu::vector<cxArray*>{v});
    } catch (PMAssertion* caught) {
        a = caught;
    }
    corvex_standin::ut::captureOutput(false);
    ASSERT_NE(a, nullptr);
    delete a;
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("params.size() == values.size()"), std::string::npos);
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("\"sim_io\""), std::string::npos);
    EXPECT_TRUE(fm::mechSetParamCalls().empty());
    EXPECT_FALSE(pmGetInCallback(b));
    cxDestroyArray(v);
}

// Each guard puts back the flags it found. The outer one finds false and sets true; the inner one
// finds true, so the flag stays true when it ends and drops to false with the outer guard. The
// unknown handle 4242.0 in the list is passed over without an error.
TEST_F(BlockParametersTest, NestedGuardsRestoreInTurn) {
    zfBlock* b = blockFromHandle(body);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, blockFromPath("robot/Body"));
    EXPECT_EQ(blockFromHandle(4242.0), nullptr);
    EXPECT_EQ(blockFromPath("robot/None"), nullptr);
    EXPECT_EQ(fm::liveObjects(), 0);
    {
        InCallbackGuard outer(pmu::vector<double>{body, 4242.0, joint});
        EXPECT_TRUE(pmGetInCallback(b));
        {
            InCallbackGuard inner(pmu::vector<pmu::string>{pmu::string("robot/Body")});
            EXPECT_TRUE(pmGetInCallback(b));
        }
        EXPECT_TRUE(pmGetInCallback(b)) << "the inner guard restores true";
    }
    EXPECT_FALSE(pmGetInCallback(b)) << "the outer guard restores the first flag";
    EXPECT_FALSE(pmGetInCallback(blockFromHandle(joint)));
}

// ---- Shapes of finite real matrices

struct ShapeCase {
    const char* label;
    std::size_t rows, cols;
    // A positive pair asks for exactly that shape. A positive m with n = 0 asks for a vector of m
    // values, row or column. One negative number -k beside a positive one accepts a non-zero
    // multiple of k: with 2 and -3, 2 by 6 passes and 2 by 5 fails. Two negatives, or a negative
    // with 0, are refused.
    int m, n;
    bool accepted;
};

class FiniteRealMatrix : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FiniteRealMatrix, ShapeRule) {
    const ShapeCase& c = GetParam();
    cxArray* a = cxCreateDoubleMatrix(c.rows, c.cols, cxREAL);
    EXPECT_EQ(isFiniteRealMatrix(a, c.m, c.n), c.accepted);
    cxDestroyArray(a);
}

// In the last case 65536 * 65536 is 4294967296, which wraps to 0 in 32 bits, so sizes multiplied
// in that width could be mistaken for a request for an empty matrix.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FiniteRealMatrix,
    ::testing::Values(ShapeCase{"RowOfFiveAnyLength", 1, 5, 1, -1, true},
                      ShapeCase{"EmptyRowAnyLength", 1, 0, 1, -1, false},
                      ShapeCase{"TwoRowsAnyLength", 2, 5, 1, -1, false},
                      ShapeCase{"ColumnOfThree", 3, 1, 3, 0, true},
                      ShapeCase{"RowOfThree", 1, 3, 3, 0, true},
                      ShapeCase{"ThreeByThreeAsVector", 3, 3, 3, 0, false},
                      ShapeCase{"FourVector", 4, 1, 4, 0, true},
                      ShapeCase{"Scalar", 1, 1, 1, 1, true},
                      ShapeCase{"ScalarGivenRow", 1, 2, 1, 1, false},
                      ShapeCase{"Matrix", 3, 3, 3, 3, true},
                      ShapeCase{"MatrixTransposed", 2, 3, 3, 2, false},
                      ShapeCase{"ColumnsOfThree", 2, 6, 2, -3, true},
                      ShapeCase{"ColumnsNotMultiple", 2, 5, 2, -3, false},
                      ShapeCase{"RowsMultiple", 6, 2, -3, 2, true},
                      ShapeCase{"RowsNotMultiple", 5, 2, -3, 2, false},
                      ShapeCase{"BothNegative", 3, 3, -1, -1, false},
                      ShapeCase{"EmptyByZero", 0, 0, 0, 0, true},
                      ShapeCase{"NegativeWithZero", 1, 3, -3, 0, false},
                      // A product that overflows 32 bits is no zero size.
                      ShapeCase{"HugeProduct", 65536, 1, 65536, 65536, false}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.label); });

// Apart from the null pointer and the three-dimensional array, the inputs fit the requested shape,
// so the refusal must come from their values or class. Index 4 is the middle of nine values, so
// looking at the first or last one is not enough.
TEST(FiniteRealMatrixValues, NonFiniteComplexAndOtherClassesFail) {
    cxArray* m = cxCreateDoubleMatrix(3, 3, cxREAL);
    EXPECT_TRUE(isFiniteRealMatrix(m, 3, 3));
    cxGetPr(m)[4] = std::nan("");
    EXPECT_FALSE(isFiniteRealMatrix(m, 3, 3));
    cxGetPr(m)[4] = -HUGE_VAL;
    EXPECT_FALSE(isFiniteRealMatrix(m, 3, 3));
    cxDestroyArray(m);
    cxArray* c = cxCreateDoubleMatrix(3, 3, cxCOMPLEX);
    EXPECT_FALSE(isFiniteRealMatrix(c, 3, 3));
    cxDestroyArray(c);
    cxArray* s = cxCreateNumericMatrix(3, 3, cxSINGLE_CLASS, cxREAL);
    EXPECT_FALSE(isFiniteRealMatrix(s, 3, 3));
    cxDestroyArray(s);
    cxArray* t = cxCreateString("abc");
    EXPECT_FALSE(isFiniteRealMatrix(t, 1, 3));
    cxDestroyArray(t);
    EXPECT_FALSE(isFiniteRealMatrix(nullptr, 1, 1));
    // 1 by 3 by 2 holds six values, so a check by element count would take it for the vector of
    // six asked for; the third dimension must rule it out.
    const std::size_t dims[3] = {1, 3, 2};
    cxArray* three = cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL);
    ASSERT_EQ(cxGetNumberOfDimensions(three), 3u);
    EXPECT_FALSE(isFiniteRealMatrix(three, 6, 0));
    cxDestroyArray(three);
}

}  // namespace
