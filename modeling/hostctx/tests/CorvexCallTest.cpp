// Host calls, the working folder, paths, function handles of files (row 7), printing.
#include "HostCtxTestSupport.hpp"
#include "corvex/interp.h"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxConversions.hpp"

using namespace hostctx_test;
namespace interp = corvex_standin::interp;

namespace {

// Covers three ends of a call through call_corvex: an output the caller keeps, an output nobody
// asked for, and a failure inside the host function. Each needs different cleanup, so each is
// checked by its own means: array scope, live array count, exception contents.
TEST(CallCorvex, OutputsBelongToTheCallerAndHostErrorsComeBackAsFamilyErrors) {
    interp::define("hostctx_three", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(3);
    });
    corvex_standin::cx::CallContext context;  // as inside a gateway
    cxArray* out = nullptr;
    pmc::call_corvex(1, &out, 0, nullptr, "hostctx_three");
    // A context is open, yet the output must have scope 0. It is therefore not tied to that
    // context, and the test has to destroy it itself below.
    EXPECT_EQ(cxGetArrayScope(out), 0);
    EXPECT_EQ(cxGetScalar(out), 3.0);
    cxDestroyArray(out);

    // hostctx_three writes plhs[0] even when zero outputs are requested, so the next call creates
    // an array that no caller receives. An unchanged live count shows that it was freed.
    long const live = corvex_standin::cx::liveArrays();
    pmc::call_corvex(0, nullptr, 0, nullptr, "hostctx_three");  // the value is destroyed
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);

    interp::define("hostctx_fails", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("hostctx:test:Failed", "%s", "it failed");
    });
    try {
        pmc::call_corvex(1, &out, 0, nullptr, "hostctx_fails");
        // Reached only if call_corvex returns normally. Without it, a lost host error would let
        // the test pass, because the checks sit in the catch block.
        ADD_FAILURE() << "no error";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "hostctx:test:Failed");
        EXPECT_STREQ(e.message(), "it failed");
    }
    EXPECT_EQ(errorOf([] { pmc::call_corvex(0, nullptr, 0, nullptr, "no_such_function"); }),
              "Corvex:interp:UndefinedFunction");
}

TEST(Paths, PartsFullPathsAndTheWorkingFolder) {
    // notdir drops the extension as well as the folder, so the result is "model" and not
    // "model.txt". The extension comes back from split_path, with its dot.
    EXPECT_EQ(pmc::notdir("/x/y/model.txt"), "model");
    EXPECT_EQ(pmc::dirname("/x/y/model.txt"), "/x/y");
    pmu::string folder, name, extension;
    pmc::split_path("/x/y/model.txt", folder, name, extension);
    EXPECT_EQ(extension, ".txt");

    TempFolder temp;
    // Read before the block so that the check after it can prove that the destructor of cwd went
    // back to this folder.
    pmu::string const before = pmc::CwdManager::getCwd();
    {
        pmc::CwdManager cwd(temp.str());
        EXPECT_EQ(pmc::CwdManager::getCwd().str(), temp.str());
        // A relative path gets the working folder in front, backslashes turn into slashes and
        // doubled slashes shrink to one. The next input, "//x", is absolute already, so only its
        // doubled slash changes.
        EXPECT_EQ(pmc::get_full_path("a\\b//c").str(), temp.str() + "/a/b/c");
        EXPECT_EQ(pmc::get_full_path("//x"), "/x");
    }
    EXPECT_EQ(pmc::CwdManager::getCwd(), before);
    // An empty path is an error. It does not stand for the working folder.
    EXPECT_EQ(errorOf([] { pmc::get_full_path(""); }), "pmc:path:InvalidPath");
    EXPECT_EQ(errorOf([] { pmc::CwdManager::setCwd("/no/such/folder/here"); }),
              "Corvex:interp:cd:NonExistentFolder");
}

// Destructors are noexcept by default, so an error escaping from one would end the whole test
// program. Getting past the inner block is therefore the real check here.
TEST(Paths, TheWorkingFolderManagerNeverThrowsFromItsDestructor) {
    TempFolder temp;
    pmu::string const before = pmc::CwdManager::getCwd();
    {
        pmc::CwdManager cwd(temp.str());
        // From now on "cd" fails whenever it is asked to change the folder.
        interp::define("cd", [](int, cxArray** plhs, int nrhs, cxArray**) {
            // Only a call with an argument fails. Without one, "cd" still answers with a folder,
            // so reading the folder works while going back to the old one is refused.
            if (nrhs > 0) cxErrMsgIdAndTxt("hostctx:test:NoCd", "%s", "cd refused");
            plhs[0] = cxCreateString("/");
        });
    }
    // The reset must come before setCwd, which would otherwise meet the refusing "cd" again. The
    // old folder is restored by hand because the destructor had no chance to do it, and later
    // tests would start in the temporary folder.
    interp::reset();
    pmc::CwdManager::setCwd(before);
    EXPECT_EQ(pmc::CwdManager::getCwd(), before);
}

TEST(Paths, CorvexRootAndStringFunctions) {
    EXPECT_FALSE(pmc::CwdManager::getCorvexRoot().empty());
    interp::define("hostctx_number", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(1);
    });
    // The function itself succeeds but returns the double 1. callStringFunction reports a result
    // that is not text as an error and does not convert it.
    EXPECT_EQ(errorOf([] { pmc::CwdManager::callStringFunction("hostctx_number"); }),
              "pmc:cx:StringValueExpected");
}

TEST(Runtime, ProgramNameAndPrinting) {
    corvex_standin::ut::setProgramName("QVR");
    EXPECT_TRUE(pmc::is_compiled_runtime());
    corvex_standin::ut::setProgramName("corvex");
    EXPECT_FALSE(pmc::is_compiled_runtime());
    // A null program name is accepted and counts as not compiled, like "corvex".
    corvex_standin::ut::setProgramName(nullptr);
    EXPECT_FALSE(pmc::is_compiled_runtime());
    corvex_standin::ut::captureOutput(true);
    // Used as a format, this text would make %s and %d read arguments that were not passed.
    // Getting it back unchanged shows that it is printed literally.
    pmc::print_string("100% %s %d");
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "100% %s %d");
    corvex_standin::ut::captureOutput(false);
}

TEST(Handles, TextAndPrivateFunctionHandles) {
    Owned h = own(pmc::string_to_function_handle("sin"));
    EXPECT_STREQ(cxFunctionHandleToString(h.get()), "sin");
    Owned p = own(pmc::get_private_function("pm_profilersupport"));
    EXPECT_EQ(cxGetClassID(p.get()), cxFUNCTION_CLASS);
    Owned d = own(row({1}));
    // Neither a plain double nor a handle made from text has a file behind it. Both give an empty
    // name and no error.
    EXPECT_EQ(pmc::get_function_handle_file_name(d.get()), "");
    EXPECT_EQ(pmc::get_function_handle_file_name(h.get()), "");
}

// ---- row 7: handles on function files

class FileHandles : public HostCtxTest {
protected:
    // folder/name + suffix: the compiled test function for ".cxea64", a script otherwise.
    std::string put(std::string const& name, std::string const& suffix) {
        if (suffix == ".cxea64") {
            // The compiled variant must be a loadable module because a test below calls it, so a
            // real one is copied. copy_file without options fails on an existing target, so a name
            // can be put only once with this suffix in a folder.
            fs::copy_file(HOSTCTX_TESTFN_PATH, temp.str() + "/" + name + suffix);
            return temp.str() + "/" + name + suffix;
        }
        return temp.file(name + suffix, "% script\n");
    }
    // Row 7 receives the folder and the bare name without a suffix, so the choice among the files
    // made by put is left to the row. Both inputs are freed on return, so the handle in the result
    // must not depend on them.
    corvex_standin::cxe::CallResult handleOf(std::string const& name) {
        Owned folder = own(text(temp.str()));
        Owned n = own(text(name));
        return callRow(7, {folder.get(), n.get()});
    }
    // The framework builds a new fixture object for every test, so files put by one test cannot
    // change which file another one finds.
    TempFolder temp;
};

TEST_F(FileHandles, TakeTheCompiledFileFirst) {
    put("fa", ".cxea64");
    put("fa", ".qs");
    corvex_standin::cxe::CallResult r = handleOf("fa");
    ASSERT_TRUE(r.ok());
    cxArray* handle = r.output(0);
    ASSERT_EQ(cxGetClassID(handle), cxFUNCTION_CLASS);
    EXPECT_EQ(pmc::get_function_handle_file_name(handle).str(), temp.str() + "/fa.cxea64");
    Owned s = own(cxFunctionHandleToStruc(handle));
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "type")), "simple");
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "function")), "fa");
    // Calling the handle runs the compiled function: 100 + its input count.
    Owned one = own(row({1}));
    cxArray* out = nullptr;
    // feval takes the handle as the first of its three inputs and passes on the other two. The
    // compiled function thus counts 2 inputs and returns 100 + 2 = 102.
    cxArray* args[] = {handle, one.get(), one.get()};
    pmc::call_corvex(1, &out, 3, args, "feval");
    EXPECT_EQ(cxGetScalar(own(out).get()), 102.0);

    // Two handles on one file are equal.
    corvex_standin::cxe::CallResult again = handleOf("fa");
    EXPECT_TRUE(cxAreMatricesEqual(handle, again.output(0)));
}

TEST_F(FileHandles, FallBackToProtectedThenScriptFiles) {
    put("fb", ".p");
    put("fb", ".qs");
    put("fc", ".qs");
    // The temporary result of handleOf lives until the end of the full expression, so its handle
    // is still valid while the file name is read. Both files exist for "fb", and ".p" wins over
    // ".qs".
    EXPECT_EQ(pmc::get_function_handle_file_name(handleOf("fb").output(0)).str(), temp.str() + "/fb.p");
    EXPECT_EQ(pmc::get_function_handle_file_name(handleOf("fc").output(0)).str(), temp.str() + "/fc.qs");
    // None of the three: an empty double matrix, no error.
    corvex_standin::cxe::CallResult none = handleOf("fd");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(cxIsDouble(none.output(0)));
    EXPECT_EQ(cxGetM(none.output(0)), 0u);
    EXPECT_EQ(cxGetN(none.output(0)), 0u);
}

namespace {
// The listener is a plain function pointer and cannot capture anything, so its count lives in a
// global. Tests compare it with an earlier value, not with a fixed number.
int gUnloads = 0;
void countUnload(inModule*) { ++gUnloads; }
}  // namespace

TEST_F(FileHandles, TheLastHandleUnloadsAnIdleModule) {
    inAddModuleUnloadListener(countUnload);
    std::string const path = put("fe", ".cxea64");
    // Fetches the module before any handle exists, so that its use count and load state can be
    // followed from outside. This lookup adds no lasting use: the count is 1 once a handle has
    // been made.
    inModule* module = inFunctionObjectGetModule(inDispatcherCreateFunctionObject(path.c_str(), 1));
    int const unloads = gUnloads;
    cxArray* h = pmc::path_to_function_handle(temp.str(), "fe");
    cxArray* copy = cxDuplicateArray(h);
    // The handle and its duplicate together count as one use. Destroying the first leaves the
    // module loaded; destroying the second brings the count to 0, unloads the module and calls the
    // listener once.
    EXPECT_EQ(inModuleGetUseCount(module), 1);
    cxDestroyArray(h);
    EXPECT_TRUE(inModuleIsLoaded(module));
    cxDestroyArray(copy);
    EXPECT_EQ(inModuleGetUseCount(module), 0);
    EXPECT_FALSE(inModuleIsLoaded(module));
    EXPECT_EQ(gUnloads, unloads + 1);
}

}  // namespace
