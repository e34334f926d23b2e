// The engine stand-in: what each mode makes of a connection and its evaluations, and the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corvex/cxs.h"
#include "corvex_standin/cxs.hpp"

namespace {

namespace cs = corvex_standin::cxs;

// Tests start and end with zeroed counts and both variables unset. The reset does not close
// engines, so each test must close what it opens or openEngines will be off in the next one.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        cs::reset();
        unsetenv("CORVEX_STANDIN_CXS");
        unsetenv("CORVEX_STANDIN_CXS_LOG");
    }
    void TearDown() override { SetUp(); }
};

struct ModeCase {
    const char* mode;
    bool opens;
    std::vector<int> answers;  // of four evaluations in a row
};

// Takes the parameter interface beside the Engine fixture, so the plain tests share the same
// set-up.
class EngineModes : public Engine, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EngineModes, AnswerEachEvaluationAsTheModeSays) {
    setenv("CORVEX_STANDIN_CXS", GetParam().mode, 1);
    cxsEngine* engine = cxsOpen(nullptr);
    ASSERT_EQ(engine != nullptr, GetParam().opens);
    if (!engine) {
        EXPECT_EQ(cs::openEngines(), 0);
        return;
    }
    std::vector<int> answers;
    // Four evaluations go past the longest limit among the cases: "die-after=2" answers 0, 0, 1,
    // 1.
    for (int i = 0; i < 4; ++i) answers.push_back(cxsEvalString(engine, "x"));
    EXPECT_EQ(answers, GetParam().answers);
    // Closing succeeds even for an engine that no longer takes commands, since only membership in
    // the live set counts.
    EXPECT_EQ(cxsClose(engine), 0);
    EXPECT_EQ(cs::openEngines(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EngineModes,
    ::testing::Values(ModeCase{"", true, {0, 0, 0, 0}}, ModeCase{"ok", true, {0, 0, 0, 0}},
                      ModeCase{"unavailable", false, {}}, ModeCase{"evalfail", true, {1, 1, 1, 1}},
                      ModeCase{"die-after=2", true, {0, 0, 1, 1}},
                      ModeCase{"die-after=0", true, {1, 1, 1, 1}},
                      // A count that is no plain number sets no limit.
                      ModeCase{"die-after=-1", true, {0, 0, 0, 0}},
                      ModeCase{"die-after=x", true, {0, 0, 0, 0}}));

TEST_F(Engine, AnEngineKeepsTheModeItWasOpenedUnder) {
    // The limit is stored in the handle when it is opened. Unsetting the variable therefore leaves
    // the first engine at one evaluation, so "b" fails, while the second engine has no limit and
    // takes "c".
    setenv("CORVEX_STANDIN_CXS", "die-after=1", 1);
    cxsEngine* first = cxsOpen(nullptr);
    unsetenv("CORVEX_STANDIN_CXS");
    cxsEngine* second = cxsOpen(nullptr);
    EXPECT_EQ(cxsEvalString(first, "a"), 0);
    EXPECT_NE(cxsEvalString(first, "b"), 0);
    EXPECT_EQ(cxsEvalString(second, "c"), 0);
    EXPECT_EQ(cs::commands(), (std::vector<std::string>{"a", "c"}));  // a dead engine hears nothing
    EXPECT_EQ(cs::openEngines(), 2);
    cxsClose(first);
    cxsClose(second);
    EXPECT_EQ(cs::enginesOpened(), 2);
    EXPECT_EQ(cs::enginesClosed(), 2);
}

// A closed handle is only looked up by address in the live set, not read. No engine may be opened
// in between, as it could get the freed address and make the old handle count as open.
TEST_F(Engine, ClosedOrForeignHandlesAreRefusedAndNeverFreedTwice) {
    cxsEngine* engine = cxsOpen(nullptr);
    ASSERT_EQ(cxsClose(engine), 0);
    EXPECT_NE(cxsClose(engine), 0);
    EXPECT_NE(cxsEvalString(engine, "x"), 0);
    EXPECT_NE(cxsClose(nullptr), 0);
    EXPECT_NE(cxsEvalString(nullptr, "x"), 0);
    EXPECT_EQ(cs::enginesClosed(), 1);
    EXPECT_TRUE(cs::commands().empty());
}

TEST_F(Engine, EachEvaluatedCommandIsAppendedToTheNamedLog) {
    // The process id keeps test processes that run side by side from sharing a log.
    const std::string path = ::testing::TempDir() + "cxs_log_" + std::to_string(::getpid());
    std::remove(path.c_str());
    { std::ofstream(path) << "earlier\n"; }
    setenv("CORVEX_STANDIN_CXS_LOG", path.c_str(), 1);
    cxsEngine* engine = cxsOpen(nullptr);
    cxsEvalString(engine, "doc knlink");
    cxsEvalString(engine, "demo corvex 'Kinetra Link'");
    cxsClose(engine);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "earlier\ndoc knlink\ndemo corvex 'Kinetra Link'\n");
    std::remove(path.c_str());
}

}  // namespace
