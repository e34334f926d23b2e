// The language-file host module driven as the host drives it: resolved by Modules::open,
// loaded, called and cleared; and the two gateways of "dnvl_kqi".
#include <gtest/gtest.h>

#include <regex>

#include "PcodeTestSupport.hpp"
#include "corvex/cxe.h"
#include "corvex/interp.h"
#include "corvex_standin/modules.hpp"
#include "corvex_standin/pfile.hpp"
#include "corvex_standin/ut_system.hpp"
#include "hostctx/ExceptionSupport.hpp"

extern "C" cxeGatewayFcn* QueryKQFcns_dnvl_kqi(void);
extern "C" KqFcnTable* QueryKQFcnTable_dnvl_kqi(void);

namespace {

using corvex_standin::interp::Modules;
using langhost_test::hostErrorOf;
namespace fs = std::filesystem;

class LanguageModule : public ::testing::Test {
protected:
    void SetUp() override { corvex_standin::ut::setPreferencesDirectory(folder.file("prefs")); }
    std::string cacheRoot() const { return folder.file("prefs") + "/dynavo/cache"; }
    std::vector<std::string> cacheFolders() const {
        std::vector<std::string> names;
        if (!fs::exists(cacheRoot())) return names;
        for (const auto& e : fs::directory_iterator(cacheRoot())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Mlm_file* plainModule(const std::string& name) {
        const std::string path = folder.file(name + ".dnv");
        langhost_test::writeFile(path, "%#M plain host code\nfunction y = " + name + "(x)\ny = x;\nend\n");
        return Modules::open(path);
    }
    double callScalar(Mlm_file* module, double x) {
        cxArray* in = cxCreateDoubleScalar(x);
        cxArray* out = nullptr;
        Modules::call(module, 1, &out, 1, &in);
        const double v = out ? cxGetScalar(out) : -1;
        if (out) cxDestroyArray(out);
        cxDestroyArray(in);
        return v;
    }
    langhost_test::ScratchFolder folder;
};

TEST_F(LanguageModule, LoadWritesTheProtectedFileIntoANewCacheFolder) {
    int runs = 0;
    corvex_standin::interp::definePcode("plain", [&runs](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        ++runs;
        plhs[0] = cxCreateDoubleScalar(nrhs > 0 ? 2 * cxGetScalar(prhs[0]) : 0);
    });
    Mlm_file* module = plainModule("plain");
    EXPECT_EQ(module->kind_query(), 5);
    EXPECT_EQ(callScalar(module, 21), 42);
    const auto folders = cacheFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0], std::regex("[0-9A-F]{32}")));
    const std::string pfile = cacheRoot() + "/" + folders[0] + "/plain.p";
    ASSERT_TRUE(fs::exists(pfile));
    EXPECT_EQ((fs::status(cacheRoot() + "/" + folders[0]).permissions() & fs::perms::all),
              fs::perms::owner_all);
    const auto decoded = corvex_standin::interp::decodeProtectedFile(pfile);
    EXPECT_EQ(decoded.names[0].front(), "y");
    // A plain-code file runs on every call with the caller's arguments.
    EXPECT_EQ(callScalar(module, 5), 10);
    EXPECT_EQ(runs, 2);
}

TEST_F(LanguageModule, EachLoadHasItsOwnFolderAndClearRemovesIt) {
    corvex_standin::interp::definePcode("again", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(1);
    });
    Mlm_file* module = plainModule("again");
    callScalar(module, 0);
    const auto first = cacheFolders();
    ASSERT_EQ(first.size(), 1u);
    Modules::clear(module);
    EXPECT_TRUE(cacheFolders().empty());
    callScalar(module, 0);  // loads again
    EXPECT_EQ(Modules::loadCount(module), 2);
    const auto second = cacheFolders();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
}

TEST_F(LanguageModule, SameTimeAndProcessNeverShareAFolder) {
    corvex_standin::ut::setRealtime(1000.0);
    corvex_standin::ut::setProcessId(4242);
    for (const char* name : {"one", "two"})
        corvex_standin::interp::definePcode(name, [](int, cxArray** plhs, int, cxArray**) {
            plhs[0] = cxCreateDoubleScalar(1);
        });
    // The same path loaded by two modules at the same time of the same process.
    Mlm_file* a = plainModule("one");
    callScalar(a, 0);
    const auto folders = cacheFolders();
    ASSERT_EQ(folders.size(), 1u);
    Modules::clear(a);
    fs::create_directory(cacheRoot() + "/" + folders[0]);  // a folder of that name is there
    callScalar(a, 0);
    const auto after = cacheFolders();
    EXPECT_EQ(after.size(), 2u);
    Modules::clear(a);
    // The clear removed only its own folder, not the one that was there before.
    EXPECT_EQ(cacheFolders(), folders);
}

TEST_F(LanguageModule, HostErrorsOfTheCodeComeBackWithTheLanguageFile) {
    corvex_standin::interp::definePcode("failing", [this](int, cxArray**, int, cxArray**) {
        const std::string pfile = cacheRoot() + "/" + cacheFolders().at(0) + "/failing.p";
        pmu::vector<pmu::StackFrame> frames{pmu::StackFrame(pfile.c_str(), "failing", 2),
                                            pmu::StackFrame("/elsewhere/other.p", "other", 7)};
        cxArray* stack = pmc::stack_to_cxarray(frames);
        Vantrell::KqException::KqExceptionEnvelope e("my:code:Failed", "it failed", stack, true);
        cxDestroyArray(stack);
        throw e;
    });
    Mlm_file* module = plainModule("failing");
    try {
        Modules::call(module, 0, nullptr, 0, nullptr);
        FAIL() << "no host error";
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "my:code:Failed");
        ASSERT_NE(e.GetStack(), nullptr);
        const auto frames = pmc::cxarray_to_stack(e.GetStack());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(std::string(frames[0].file().c_str()), fs::weakly_canonical(folder.file("failing.dnv")).string());
        EXPECT_EQ(std::string(frames[1].file().c_str()), "/elsewhere/other.p");
        EXPECT_EQ(frames[1].line(), 7u);
    }
}

TEST_F(LanguageModule, NoPreferencesFolderMeansNoCache) {
    corvex_standin::ut::setPreferencesDirectory("");
    Mlm_file* module = plainModule("nocache");
    const auto error = hostErrorOf([&] { callScalar(module, 0); });
    EXPECT_EQ(error.id, "dnvl:host:NoPreferencesFolder");
}

TEST_F(LanguageModule, MissingFileCannotBeRead) {
    Mlm_file* module = Modules::open(folder.file("absent.dnv"));
    const auto error = hostErrorOf([&] { callScalar(module, 0); });
    EXPECT_EQ(error.id, "dnvl:util:CannotOpenFileForReading");
}

TEST(LanguageModuleTable, HasTwoGateways) {
    KqFcnTable* table = QueryKQFcnTable_dnvl_kqi();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 2u);
    EXPECT_EQ(QueryKQFcns_dnvl_kqi()[2], nullptr);
}

TEST(LanguageModuleGateways, EquationGuardNeedsAnEquationHandle) {
    cxeGatewayFcn guard = QueryKQFcns_dnvl_kqi()[0];
    const cxArray* in[2] = {cxCreateDoubleScalar(1), cxCreateDoubleScalar(2)};
    cxArray* out[1] = {nullptr};
    EXPECT_EQ(hostErrorOf([&] { guard(1, out, 2, in); }).id, "dnvl:eqn:EquationHasNoVariables");
    cxArray* name = cxCreateString("eqn");
    cxArray* handle = nullptr;
    inCallFcn(1, &handle, 1, &name, "str2func");
    const cxArray* withHandle[2] = {in[0], handle};
    EXPECT_EQ(hostErrorOf([&] { guard(1, out, 2, withHandle); }).id, "");
    EXPECT_EQ(corvex_standin::interp::callLog().back().name, "eqn");
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(cxGetScalar(out[0]), 1);
    const cxArray* one[1] = {in[0]};
    EXPECT_EQ(hostErrorOf([&] { guard(1, out, 1, one); }).id, "pmc:cx:InsufficientInputs");
}

TEST(LanguageModuleGateways, TextTranslatorTranslatesUnderTheNameUnknown) {
    cxeGatewayFcn translate = QueryKQFcns_dnvl_kqi()[1];
    const cxArray* plain[1] = {cxCreateString("%#M\na = 1;\n")};
    cxArray* out[1] = {nullptr};
    translate(1, out, 1, plain);
    ASSERT_NE(out[0], nullptr);
    const cxArray* bad[1] = {cxCreateString("component (\n")};
    const auto error = hostErrorOf([&] { translate(1, out, 1, bad); });
    EXPECT_NE(error.id, "");
    EXPECT_NE(error.message.find("unknown"), std::string::npos) << error.message;
}

}  // namespace
