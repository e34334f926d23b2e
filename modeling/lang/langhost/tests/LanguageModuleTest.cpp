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
#include "nethost/Application.hpp"
#include "nethost/LibraryItemObc.hpp"

// Checks that a language file is translated into a protected file in a private cache folder, run
// from there, and cleaned up after. Most tests write a .dnv file into a scratch folder, open it as
// a module and call it; opening does not load, so the translation, the cache folder and load
// errors first appear with the call. The fixture reads the cache directory back from disk to see
// what a load or a clear did. Code registered under the file's name stands in for the translated
// code, letting a test count runs and inspect arguments. The last three tests need no module and
// go straight to the gateway table.
extern "C" cxeGatewayFcn* QueryKQFcns_dnvl_kqi(void);
extern "C" KqFcnTable* QueryKQFcnTable_dnvl_kqi(void);

namespace {

using corvex_standin::interp::Modules;
using langhost_test::hostErrorOf;
namespace fs = std::filesystem;

// Gives each test its own preferences folder, and with it an empty cache, so exact folder counts
// can be asserted.
class LanguageModule : public ::testing::Test {
protected:
    // Must run before a module loads, since the cache is looked for below this folder. The path
    // does not exist yet; the load has to create it along with dynavo/cache.
    void SetUp() override { corvex_standin::ut::setPreferencesDirectory(folder.path("prefs")); }
    std::string cacheRoot() const { return folder.path("prefs") + "/dynavo/cache"; }
    std::vector<std::string> cacheFolders() const {
        std::vector<std::string> names;
        // Before the first load there is no cache directory, and iterating a missing one would
        // throw; it counts as holding no folders.
        if (!fs::exists(cacheRoot())) return names;
        for (const auto& e : fs::directory_iterator(cacheRoot())) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to let two listings be
        // compared as whole vectors.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The function is named after the file, so code registered under that name stands in for it.
    // Opening leaves the file unloaded: a test may still change the surroundings before the first
    // call.
    Mlm_file* plainModule(const std::string& name) {
        const std::string path = folder.path(name + ".dnv");
        langhost_test::writeFile(path, "%#M plain host code\nfunction y = " + name + "(x)\ny = x;\nend\n");
        return Modules::open(path);
    }
    double callScalar(Mlm_file* module, double x) {
        cxArray* in = cxCreateDoubleScalar(x);
        cxArray* out = nullptr;
        Modules::call(module, 1, &out, 1, &in);
        // A call that sets no output gives -1, a value none of the registered functions here
        // return, so a missing result fails the comparison instead of crashing on a null array.
        const double v = out ? cxGetScalar(out) : -1;
        if (out) cxDestroyArray(out);
        cxDestroyArray(in);
        return v;
    }
    langhost_test::ScratchFolder folder;
};

TEST_F(LanguageModule, LoadWritesTheProtectedFileIntoANewCacheFolder) {
    int runs = 0;
    // Doubling the input shows that the caller's argument arrives: 21 gives 42 and later 5 gives
    // 10. The counter tells a real second run from a remembered result.
    corvex_standin::interp::definePcode("plain", [&runs](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        ++runs;
        plhs[0] = cxCreateDoubleScalar(nrhs > 0 ? 2 * cxGetScalar(prhs[0]) : 0);
    });
    Mlm_file* module = plainModule("plain");
    EXPECT_EQ(module->kind_query(), 5);
    EXPECT_EQ(callScalar(module, 21), 42);
    const auto folders = cacheFolders();
    ASSERT_EQ(folders.size(), 1u);
    // regex_match must cover the whole name, so exactly 32 uppercase hexadecimal digits pass, with
    // no prefix or suffix.
    EXPECT_TRUE(std::regex_match(folders[0], std::regex("[0-9A-F]{32}")));
    const std::string pfile = cacheRoot() + "/" + folders[0] + "/plain.p";
    ASSERT_TRUE(fs::exists(pfile));
    // Masking with perms::all drops the set-id and sticky bits, which a parent directory may pass
    // on; what remains must be 0700, access for the owner alone.
    EXPECT_EQ((fs::status(cacheRoot() + "/" + folders[0]).permissions() & fs::perms::all),
              fs::perms::owner_all);
    const auto decoded = corvex_standin::interp::decodeProtectedFile(pfile);
    // The output variable y is the first identifier of "function y = plain(x)", so finding it
    // first shows that the stored code decodes to the source's names.
    EXPECT_EQ(decoded.names[0].front(), "y");
    // A plain-code file runs on every call with the caller's arguments.
    EXPECT_EQ(callScalar(module, 5), 10);
    EXPECT_EQ(runs, 2);
}

// With no code registered for it, the protected file runs its own decoded code. The module's
// host function bears the file's name too; taken for the file's code, it called the file again
// without end.
TEST_F(LanguageModule, ProtectedFileWithoutRegisteredCodeRunsItsOwnCode) {
    const std::string path = folder.path("doubled.dnv");
    langhost_test::writeFile(path, "%#M plain host code\nfunction y = doubled(x)\ny = 2 * x + one();\nend\n"
                                   "function z = one()\nz = 1;\nend\n");
    Mlm_file* module = Modules::open(path);
    // The result needs the local function as well: 2 * 4 + 1 = 9, and for 5, 2 * 5 + 1 = 11. Had
    // one() been lost in the protected file, neither could come out.
    EXPECT_EQ(callScalar(module, 4), 9);
    EXPECT_EQ(callScalar(module, 5), 11);
    Modules::clear(module);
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
    // The first call and the call after the clear each loaded once; the clear itself does not
    // load.
    EXPECT_EQ(Modules::loadCount(module), 2);
    const auto second = cacheFolders();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
}

TEST_F(LanguageModule, ReloadWithoutClearReleasesThePreviousFileFirst) {
    // No code is registered under this name because the module is only loaded, never called.
    Mlm_file* module = plainModule("reloaded");
    module->load();
    const auto first = cacheFolders();
    ASSERT_EQ(first.size(), 1u);
    // Loading again with no clear between must not leave the first folder behind: the count stays
    // at one while the name changes.
    module->load();
    const auto second = cacheFolders();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    module->clear();
    EXPECT_TRUE(cacheFolders().empty());
}

TEST_F(LanguageModule, SameTimeAndProcessNeverShareAFolder) {
    // With time and process id frozen, neither can tell two loads apart, so a name made from them
    // alone would repeat.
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
    // Puts the folder of the cleared load back by hand, so the next load meets an existing folder
    // under a name already used. It must take another name rather than adopt this one, which gives
    // two folders.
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
        // This runs inside the call, when the module is loaded, so its one cache folder can be
        // looked up; at(0) throws if there is none.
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
        // Without this a call that returned normally would skip the handler and pass.
        FAIL() << "no host error";
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "my:code:Failed");
        ASSERT_NE(e.GetStack(), nullptr);
        const auto frames = pmc::cxarray_to_stack(e.GetStack());
        ASSERT_EQ(frames.size(), 2u);
        // The reported path has its symbolic links resolved, so the expected one is resolved too;
        // a temporary directory reached through a link would otherwise differ in spelling.
        EXPECT_EQ(std::string(frames[0].file().c_str()), fs::weakly_canonical(folder.path("failing.dnv")).string());
        EXPECT_EQ(std::string(frames[1].file().c_str()), "/elsewhere/other.p");
        EXPECT_EQ(frames[1].line(), 7u);
    }
}

TEST_F(LanguageModule, ModelFileRunsOnceAndHandsOutDuplicates) {
    network_engine::get_network_engine_application();
    network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::ELEMENT_SCHEMA);
    const std::string path = folder.path("Body.dnv");
    langhost_test::writeFile(path, "component Body\n  parameters\n    m = 1;\n  end\nend\n");
    int runs = 0;
    bool gotWrapper = false;
    corvex_standin::interp::definePcode("Body", [&](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        ++runs;
        // The caller passes the number 1, yet the code must see a single function handle: a model
        // file gets the module's wrapper, not the caller's arguments.
        gotWrapper = nrhs == 1 && cxIsFunctionHandle(prhs[0]);
        plhs[0] = cxCreateDoubleScalar(7);
    });
    Mlm_file* module = Modules::open(path);
    cxArray* first = nullptr;
    cxArray* second = nullptr;
    cxArray* ignored = cxCreateDoubleScalar(1);
    Modules::call(module, 1, &first, 1, &ignored);
    Modules::call(module, 1, &second, 0, nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(gotWrapper);
    ASSERT_TRUE(first && second);
    // Each caller destroys its own result, as the loop below does, so handing out the same array
    // twice would free it twice.
    EXPECT_NE(first, second);
    EXPECT_EQ(cxGetScalar(first), 7);
    EXPECT_EQ(cxGetScalar(second), 7);
    for (cxArray* a : {first, second, ignored}) cxDestroyArray(a);
    // A clear forgets the value: the next call runs the code of a new load.
    Modules::clear(module);
    cxArray* third = nullptr;
    Modules::call(module, 1, &third, 0, nullptr);
    EXPECT_EQ(runs, 2);
    cxDestroyArray(third);
}

TEST_F(LanguageModule, WrapperBindsItsExtraArgumentsToTheWrappedFunction) {
    std::vector<double> innerInputs;
    corvex_standin::interp::define("inner", [&](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        for (int k = 0; k < nrhs; ++k) innerInputs.push_back(cxGetScalar(prhs[k]));
        // Returns how many inputs came, so the answer 2 confirms one call argument plus one bound
        // argument.
        plhs[0] = cxCreateDoubleScalar(nrhs);
    });
    double answer = 0;
    corvex_standin::interp::definePcode("Wrapped", [&](int, cxArray** plhs, int, cxArray** prhs) {
        // What a generated schema function does with its wrapper: wrap a local handle.
        cxArray* name = cxCreateString("inner");
        cxArray* local = nullptr;
        inCallFcn(1, &local, 1, &name, "str2func");
        cxArray* bound = cxCreateDoubleScalar(9);
        cxArray* args[3] = {prhs[0], local, bound};
        cxArray* wrapped = nullptr;
        // Calling the wrapper with the handle and 9 yields a new handle that carries the 9 along.
        inCallFcn(1, &wrapped, 3, args, "feval");
        cxArray* callArgs[2] = {wrapped, cxCreateDoubleScalar(5)};
        cxArray* result = nullptr;
        // Calling that handle with 5 reaches inner as (5, 9): the call's own arguments come first,
        // the bound ones after them.
        inCallFcn(1, &result, 2, callArgs, "feval");
        answer = cxGetScalar(result);
        for (cxArray* a : {name, local, bound, wrapped, callArgs[1], result}) cxDestroyArray(a);
        plhs[0] = cxCreateDoubleScalar(0);
    });
    const std::string path = folder.path("Wrapped.dnv");
    langhost_test::writeFile(path, "component Wrapped\nend\n");
    network_engine::get_network_engine_application();
    Mlm_file* module = Modules::open(path);
    cxArray* out = nullptr;
    Modules::call(module, 1, &out, 0, nullptr);
    if (out) cxDestroyArray(out);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(innerInputs, (std::vector<double>{5, 9}));
}

TEST_F(LanguageModule, BasesThatNameEachOtherAreACycle) {
    network_engine::get_network_engine_application();
    network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::ELEMENT_SCHEMA);
    const std::string a = folder.path("A.dnv");
    const std::string b = folder.path("B.dnv");
    langhost_test::writeFile(a, "component A < B\nend\n");
    langhost_test::writeFile(b, "component B < A\nend\n");
    Mlm_file* moduleA = Modules::open(a);
    // B is opened but not called, so its translation can start only from A's.
    Modules::open(b);
    // A's translation resolves B, whose translation asks for A again.
    const auto error = hostErrorOf([&] { Modules::call(moduleA, 1, nullptr, 0, nullptr); });
    EXPECT_EQ(error.id, "dnvl:function:CyclicModelDependency");
    EXPECT_NE(error.message.find("B"), std::string::npos) << error.message;
    // Neither load left a cache folder behind.
    EXPECT_TRUE(cacheFolders().empty());
}

TEST_F(LanguageModule, NoPreferencesFolderMeansNoCache) {
    // Overrides the folder from SetUp before the load. Writing and opening the file happen outside
    // hostErrorOf, so the error checked comes from the call.
    corvex_standin::ut::setPreferencesDirectory("");
    Mlm_file* module = plainModule("nocache");
    const auto error = hostErrorOf([&] { callScalar(module, 0); });
    EXPECT_EQ(error.id, "dnvl:host:NoPreferencesFolder");
}

TEST_F(LanguageModule, MissingFileCannotBeRead) {
    // Opening an absent file must succeed, as it is not guarded here; the read error belongs to
    // the load that the call starts.
    Mlm_file* module = Modules::open(folder.path("absent.dnv"));
    const auto error = hostErrorOf([&] { callScalar(module, 0); });
    EXPECT_EQ(error.id, "dnvl:util:CannotOpenFileForReading");
}

TEST_F(LanguageModule, ALiteralHoldingANulByteIsRefusedAndLeavesNoCache) {
    // Either quote: the protected file cannot store the byte, and a file cut at it would not
    // read back.
    for (const std::string& literal : {std::string("'a\0b'", 5), std::string("\"a\0b\"", 5)}) {
        const std::string path = folder.path("nul.dnv");
        langhost_test::writeFile(path, "%#M plain host code\nfunction y = nul(x)\ny = " + literal + ";\nend\n");
        Mlm_file* module = Modules::open(path);
        const auto error = hostErrorOf([&] { callScalar(module, 0); });
        EXPECT_EQ(error.id, "CORVEX:NullChar") << literal;
        EXPECT_TRUE(cacheFolders().empty()) << literal;
    }
}

TEST(LanguageModuleTable, HasTwoGateways) {
    KqFcnTable* table = QueryKQFcnTable_dnvl_kqi();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 2u);
    // The gateway list ends with a null pointer right after its two entries, in agreement with the
    // table's count.
    EXPECT_EQ(QueryKQFcns_dnvl_kqi()[2], nullptr);
}

TEST(LanguageModuleGateways, EquationGuardNeedsAnEquationHandle) {
    cxeGatewayFcn guard = QueryKQFcns_dnvl_kqi()[0];
    const cxArray* in[2] = {cxCreateDoubleScalar(1), cxCreateDoubleScalar(2)};
    cxArray* out[1] = {nullptr};
    // The second input is a number rather than a function handle, so the guard refuses it before
    // anything is called.
    EXPECT_EQ(hostErrorOf([&] { guard(1, out, 2, in); }).id, "dnvl:eqn:EquationHasNoVariables");
    cxArray* name = cxCreateString("eqn");
    cxArray* handle = nullptr;
    inCallFcn(1, &handle, 1, &name, "str2func");
    const cxArray* withHandle[2] = {in[0], handle};
    // An empty id means the guard returned. The call log then shows that it really called the
    // handle, not merely accepted it.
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
    // Which error the parser picks is left open; what counts is that there is one and that it
    // names the text "unknown", since no file name is passed in.
    EXPECT_NE(error.id, "");
    EXPECT_NE(error.message.find("unknown"), std::string::npos) << error.message;
}

}  // namespace
