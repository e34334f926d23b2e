// Switching sensor and actuator blocks on and off: each block gets "ActiveIO" and "Width"
// (the sum of its three widths) in one "mech_set_param" call under its in-callback flag; copies
// of the function object own their own state text; a host error propagates. And the compile
// features registered when the library loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/machine/ActivateIO.hpp"
#include "mech/machine/CompileFeatures.hpp"
#include "CaughtError.hpp"
#include "TestKernel.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace cx = corvex_standin::cx;
using mechtest::TestKernel;

// A sensor block with the widths a test gives it.
class WidthIO : public CIO {
public:
    WidthIO(MechObjKernelInterface* kernel, uint64_t w0, uint64_t w1, uint64_t w2) : CIO(kernel, 0) {
        fWidths[0] = w0;
        fWidths[1] = w1;
        fWidths[2] = w2;
    }
    MechClass getMechClass() const override { return BODYSENSOR; }
    void compile(RuntimeDataManipulator*) override {}
    uint64_t getIOCount() const override { return 0; }
    const int32_t* getIOCodes() const override { return nullptr; }
    bool isActuator() const override { return false; }
};

class ActivateIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        corvex_standin::ut::captureOutput(true);
        fm::addModel("m");
    }
    void TearDown() override {
        for (CIO* io : ios) delete io;
        for (TestKernel* k : kernels) delete k;
        corvex_standin::ut::captureOutput(false);
    }
    CIO* io(const std::string& path, uint64_t w0, uint64_t w1, uint64_t w2, bool inDiagram = true) {
        const double h = inDiagram ? fm::addBlock(path) : -1.0;
        kernels.push_back(new TestKernel(h, path, inDiagram ? blockFromHandle(h) : nullptr));
        ios.push_back(new WidthIO(kernels.back(), w0, w1, w2));
        return ios.back();
    }
    static std::string text(const std::string& path, const char* name) {
        return cx::textOf(fm::parameter(fm::blockHandle(path), name));
    }

    std::vector<TestKernel*> kernels;
    std::vector<CIO*> ios;
};

TEST_F(ActivateIOTest, EachBlockGetsItsStateAndTheSumOfItsWidths) {
    io("m/Sensor", 3, 0, 6);
    io("m/Actuator", 0, 0, 0);
    std::for_each(ios.begin(), ios.end(), ActivateIO(true));
    EXPECT_EQ(text("m/Sensor", "ActiveIO"), "on");
    EXPECT_EQ(text("m/Sensor", "Width"), "9");
    EXPECT_EQ(text("m/Actuator", "ActiveIO"), "on");
    EXPECT_EQ(text("m/Actuator", "Width"), "0");
    const auto& calls = fm::mechSetParamCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.names, (std::vector<std::string>{"ActiveIO", "Width"}));
        EXPECT_TRUE(call.inCallback);
    }
    EXPECT_EQ(calls[0].handle, fm::blockHandle("m/Sensor"));
    // The flag is restored after the call.
    EXPECT_FALSE(pmGetInCallback(ios[0]->getBlock()));

    std::for_each(ios.begin(), ios.end(), ActivateIO(false));
    EXPECT_EQ(text("m/Sensor", "ActiveIO"), "off");
    EXPECT_EQ(text("m/Sensor", "Width"), "9");
}

TEST_F(ActivateIOTest, ACopyOwnsItsOwnStateText) {
    io("m/Sensor", 1, 2, 3);
    // The parameter store keeps its own copies: give it both parameters before counting.
    ActivateIO(false)(ios[0]);
    const long before = cx::liveArrays();
    {
        ActivateIO on(true);
        EXPECT_EQ(cx::textOf(on.getStateValue()), "on");
        {
            ActivateIO copy(on);
            EXPECT_NE(copy.getStateValue(), on.getStateValue());
            EXPECT_EQ(cx::textOf(copy.getStateValue()), "on");
        }
        // The first object's text outlives the copy, and outlives the calls it is used in.
        on(ios[0]);
        on(ios[0]);
        EXPECT_EQ(cx::textOf(on.getStateValue()), "on");
        EXPECT_EQ(text("m/Sensor", "Width"), "6");
    }
    EXPECT_EQ(cx::liveArrays(), before);
}

TEST_F(ActivateIOTest, AHostErrorPropagatesAndLeaksNothing) {
    CIO* missing = io("m/Gone", 1, 1, 1, false);
    const long before = cx::liveArrays();
    {
        ActivateIO on(true);
        PMCorvexError* e = caughtError<PMCorvexError>([&] { on(missing); });
        ASSERT_NE(e, nullptr);
        EXPECT_NE(std::string(e->getMessage()).find("mech_set_param"), std::string::npos);
        delete e;
    }
    EXPECT_EQ(cx::liveArrays(), before);
}

TEST(CompileFeatures, AreRegisteredAtLoadWithTheirDefaults) {
    for (const char* name : {kEnvironmentWarningFeature, kEngineDimensionFeature, kEngineDimensionEchoFeature})
        EXPECT_TRUE(fm::isFeatureRegistered(name)) << name;
    EXPECT_STREQ(kEnvironmentWarningFeature, "KinetraEnvironmentWarning");
    EXPECT_STREQ(kEngineDimensionFeature, "KinetraEngineDimension");
    EXPECT_STREQ(kEngineDimensionEchoFeature, "KinetraEngineDimensionEcho");
    EXPECT_EQ(svIsFeatureEnabled(kEnvironmentWarningFeature), 1);
    EXPECT_EQ(svIsFeatureEnabled(kEngineDimensionFeature), 0);
    EXPECT_EQ(svIsFeatureEnabled(kEngineDimensionEchoFeature), 0);
    fm::setFeature(kEngineDimensionFeature, 3);
    EXPECT_EQ(svIsFeatureEnabled(kEngineDimensionFeature), 3);
}

}  // namespace
