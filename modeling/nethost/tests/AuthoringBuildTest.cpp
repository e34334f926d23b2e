// Row 1, the authoring build: refused while the feature switch the library registers off at
// load is off, and with the switch on a warning, then the text handed to "ne_buildimpl".
#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"

using namespace nethost_test;

namespace {

namespace fm = corvex_standin::flowmara;

char const kFeature[] = "DynavoAuthoringPrototype";
int const kRow = 1;

class AuthoringBuild : public NetHostTest {
protected:
    // Puts a recording function in place of the host's "ne_buildimpl". It notes the text received
    // and how many warnings existed at that moment, which is how a test can tell that the warning
    // came first.
    AuthoringBuild() {
        interp::definePrivate("ne_private", "ne_buildimpl", [this](int, cxArray**, int nrhs, cxArray** prhs) {
            texts.push_back(nrhs == 1 && cxIsChar(prhs[0]) ? textOf(prhs[0]) : "<not one text>");
            warningsBefore.push_back(corvex_standin::cx::warnings().size());
        });
        // Calls made while setting up mustn't count in the tests' call totals.
        interp::clearCallLog();
    }
    // The switch is global and outlives the fixture. Without this, a test that turned it on would
    // break the ones that expect it off.
    ~AuthoringBuild() override { fm::setFeature(kFeature, 0); }

    std::vector<std::string> texts;
    std::vector<std::size_t> warningsBefore;  // at each call of "ne_buildimpl"
};

TEST_F(AuthoringBuild, TheSwitchIsRegisteredOffAtLoad) {
    // Checked apart from the value, since a switch that was never registered could also read as 0.
    EXPECT_TRUE(fm::isFeatureRegistered(kFeature));
    EXPECT_EQ(svIsFeatureEnabled(kFeature), 0);
}

TEST_F(AuthoringBuild, OffItRefusesAndCallsNothingButTheHandlesFetch) {
    Owned text = own(cxCreateString("model"));
    cxe::CallResult r = callRow(kRow, 0, {text.get()});
    EXPECT_EQ(errorId(r), "network_engine:ne_build:NotSupported");
    EXPECT_NE(r.error().message.find("DynavoAuthoringPrototype"), std::string::npos) << r.error().message;
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(callsOf("feval"), 0u);
    EXPECT_EQ(callsOf("ne_private/ne_buildimpl"), 0u);
    EXPECT_LE(callsOf("ne_private"), 1u) << "at most the first call's fetch of the handle";
}

TEST_F(AuthoringBuild, OnItWarnsThenHandsTheTextToTheHost) {
    fm::setFeature(kFeature, 1);
    // Warnings add up across tests, so only the difference counts. With 3 before the call, the
    // host function must see 4.
    std::size_t const before = corvex_standin::cx::warnings().size();
    Owned text = own(cxCreateString("build this"));
    cxe::CallResult r = callRow(kRow, 0, {text.get()});
    ASSERT_TRUE(r.ok()) << errorId(r);
    EXPECT_EQ(texts, std::vector<std::string>{"build this"});
    auto const& warnings = corvex_standin::cx::warnings();
    ASSERT_EQ(warnings.size(), before + 1);
    EXPECT_EQ(warnings.back().id, "network_engine:ne_build:UsingPrototype");
    EXPECT_EQ(warningsBefore, std::vector<std::size_t>{before + 1}) << "the warning comes first";
}

TEST_F(AuthoringBuild, AnErrorOfTheHostFunctionReachesTheCaller) {
    fm::setFeature(kFeature, 1);
    // Replaces the recording function from the fixture, so this call ends in the host function's
    // error.
    interp::definePrivate("ne_private", "ne_buildimpl", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("test:buildimpl:Failed", "%s", "no model");
    });
    Owned text = own(cxCreateString("m"));
    EXPECT_EQ(errorId(callRow(kRow, 0, {text.get()})), "test:buildimpl:Failed");
}

TEST_F(AuthoringBuild, ItTakesOneTextWhateverTheSwitch) {
    Owned text = own(cxCreateString("m"));
    Owned number = own(cxCreateDoubleScalar(1));
    for (int on : {0, 1}) {
        fm::setFeature(kFeature, on);
        // Holds with the switch off too, where NotSupported would otherwise be expected: the
        // inputs are counted before the switch is looked at.
        EXPECT_EQ(errorId(callRow(kRow, 0)), "pmc:cx:InsufficientInputs") << on;
        EXPECT_EQ(errorId(callRow(kRow, 0, {text.get(), text.get()})), "pmc:cx:ExcessiveInputs") << on;
        // Only that some error is raised matters here; which one may depend on the switch.
        EXPECT_NE(errorId(callRow(kRow, 0, {number.get()})), "") << on;
    }
    EXPECT_TRUE(texts.empty());
}

}  // namespace
