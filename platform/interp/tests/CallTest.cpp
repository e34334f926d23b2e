/*
 * Calls functions by name through inCallFcn and inCallFcnWithTrap and checks what reaches the
 * caller: outputs and their lifetime, raised envelopes and trapped status codes. Functions come
 * from the registry filled by interp::define, from the builtins, or from extension files in the
 * folders given to setPath. The registry, call log, path and working folder are shared between
 * calls, and several tests assert an exact log size without resetting first, so they need to start
 * with an empty log. Inside a CallContext the outputs are freed when it ends; tests without one
 * destroy what they receive and often compare live array counts.
 */
#include <unistd.h>

#include <climits>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"

namespace interp = corvex_standin::interp;
using corvex_standin::cx::CallContext;
using Vantrell::KqException::KqExceptionEnvelope;
using namespace interp_test;

namespace {

// "plus": its first input plus 2; with two outputs also the input count.
void definePlus() {
    // Reads prhs[0] without looking at nrhs, so a caller must pass at least one input. The second
    // output is written only on request, because a caller asking for one output may pass a single
    // slot.
    interp::define("plus", [](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        plhs[0] = cxCreateDoubleScalar(cxGetScalar(prhs[0]) + 2.0);
        if (nlhs > 1) plhs[1] = cxCreateDoubleScalar(nrhs);
    });
}

}  // namespace

TEST(InCallFcn, DefinedFunctionFillsOutputsAsTemporaries) {
    definePlus();
    cxArray* x = cxCreateDoubleScalar(5.0);
    // The count is taken after x exists, so x belongs to the baseline. Equality at the end means
    // that both outputs are gone and x is still there.
    const long live = corvex_standin::cx::liveArrays();
    {
        // Ending this context is what frees plhs[0] and plhs[1], so the test must not destroy them
        // itself and must not read them after the block.
        CallContext context;
        cxArray* plhs[2] = {nullptr, nullptr};
        cxArray* prhs[1] = {x};
        EXPECT_EQ(inCallFcn(2, plhs, 1, prhs, "plus"), 0);
        ASSERT_NE(plhs[0], nullptr);
        ASSERT_NE(plhs[1], nullptr);
        EXPECT_EQ(cxGetScalar(plhs[0]), 7.0);
        EXPECT_EQ(cxGetScalar(plhs[1]), 1.0);
        // Scope 1 goes with an output made during the call. An array the caller created outside a
        // context reports 0, as InputHandedBackAsOutputIsCopied checks.
        EXPECT_EQ(cxGetArrayScope(plhs[0]), 1);
    }
    // The call's temporaries died with the host call; the caller's input did not.
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
    EXPECT_TRUE(corvex_standin::cx::isLiveArray(x));
    // ASSERT rather than EXPECT, since the next lines index entry 0 and would read past the end of
    // an empty log.
    ASSERT_EQ(interp::callLog().size(), 1u);
    EXPECT_EQ(interp::callLog()[0].name, "plus");
    EXPECT_EQ(interp::callLog()[0].nlhs, 2);
    EXPECT_EQ(interp::callLog()[0].nrhs, 1);
    cxDestroyArray(x);
}

// A host that calls without end keeps a log of bounded length holding its latest calls.
TEST(InCallFcn, TheLogKeepsTheLatestCallsWithinItsBound) {
    interp::define("nothing", [](int, cxArray**, int, cxArray**) {});
    // Overfills the bound about three times, so old records have to be dropped repeatedly, and the
    // extra 5 keeps the total from being a multiple of the limit when the limit is large.
    std::size_t const calls = 3 * interp::kCallLogLimit + 5;
    cxArray* x = cxCreateDoubleScalar(1.0);
    // Seven slots holding the same array let the input count run from 0 to 6 without further
    // arrays.
    cxArray* prhs[7] = {x, x, x, x, x, x, x};
    for (std::size_t k = 0; k < calls; ++k) {
        CallContext context;
        // The input count serves as a tag for the call number, because name and output count are
        // the same for all of these calls.
        inCallFcn(0, nullptr, static_cast<int>(k % 7), prhs, "nothing");
    }
    cxDestroyArray(x);
    // Entry k must belong to call number calls - size + k. If the limit were 10, there would be 35
    // calls; with 8 records left, entry 0 would be call 27 and its nrhs 27 % 7 = 6.
    std::vector<interp::CallRecord> const& log = interp::callLog();
    ASSERT_LE(log.size(), interp::kCallLogLimit);
    // Old records may be dropped in batches, but at least half the limit has to survive. Without
    // this lower bound an empty log would pass the loop below unnoticed.
    ASSERT_GE(log.size(), interp::kCallLogLimit / 2);
    // In order, the last one the last call.
    for (std::size_t k = 0; k < log.size(); ++k)
        ASSERT_EQ(log[k].nrhs, static_cast<int>((calls - log.size() + k) % 7)) << k;
    EXPECT_EQ(log.back().name, "nothing");
}

TEST(InCallFcn, UnknownNameRaisesUndefinedFunction) {
    cxArray* out = nullptr;
    // The output slot starts as null and must still be null after the failure, so a caller never
    // sees a half-made result.
    const KqExceptionEnvelope e = envelopeOf([&] { inCallFcn(1, &out, 0, nullptr, "no_such_fn"); });
    EXPECT_EQ(e.GetIdentifier(), "Corvex:interp:UndefinedFunction");
    EXPECT_NE(e.GetMessage().find("'no_such_fn'"), std::string::npos) << e.GetMessage();
    EXPECT_EQ(out, nullptr);
    // A call whose name can't be resolved is logged too.
    ASSERT_EQ(interp::callLog().size(), 1u);
    EXPECT_EQ(interp::callLog()[0].name, "no_such_fn");
}

TEST(InCallFcn, EnvelopeOfTheFunctionPassesUnchanged) {
    // Builds an envelope with a stack, a percent sign in its text and a cause, so that a loss of
    // any of these on the way through inCallFcn shows up.
    interp::define("fails", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(1.0);  // written before the failure: must not leak
        const char* fields[] = {"file", "name", "line"};
        cxArray* stack = cxCreateStructMatrix(1, 1, 3, fields);
        // Field 1 is "name" in the list above; the test reads it back by that name.
        cxSetFieldByNumber(stack, 0, 1, cxCreateString("inner_fn"));
        // The "% c" in this text would be taken for a conversion if the message were ever used as
        // a format string.
        KqExceptionEnvelope e("test:fails", "failed with 100% certainty", stack, true);
        // The stack is destroyed before the throw, yet the test reads it from the caught envelope,
        // so the envelope has to keep its own copy.
        cxDestroyArray(stack);
        KqExceptionEnvelope cause("test:cause", "the cause", nullptr, true);
        // The cause is a local that dies when the throw leaves the lambda, so e can't merely
        // remember its address.
        e.AddCause(&cause);
        throw e;
    });
    const long live = corvex_standin::cx::liveArrays();
    {
        // The extra block ends the life of e, and with it the stack array it holds, before live
        // arrays are counted again.
        cxArray* out = nullptr;
        const KqExceptionEnvelope e = envelopeOf([&] { inCallFcn(1, &out, 0, nullptr, "fails"); });
        EXPECT_EQ(e.GetIdentifier(), "test:fails");
        EXPECT_EQ(e.GetMessage(), "failed with 100% certainty");
        ASSERT_NE(e.GetStack(), nullptr);
        EXPECT_EQ(textOf(cxGetField(e.GetStack(), 0, "name")), "inner_fn");
        ASSERT_EQ(e.GetCauses().size(), 1u);
        EXPECT_EQ(e.GetCauses()[0].GetIdentifier(), "test:cause");
        EXPECT_EQ(out, nullptr);
    }
    // Outside any host call nothing else would free the output written before the failure.
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
}

TEST(InCallFcn, TrapTurnsHostErrorIntoStatusAndLastError) {
    interp::define("fails", [](int, cxArray**, int, cxArray**) {
        // The arguments are formatted into the text, so the last error message must read "trapped
        // text".
        cxErrMsgIdAndTxt("test:trap", "trapped %s", "text");
    });
    definePlus();
    cxArray* out = nullptr;
    // The final argument 1 asks for trapping: the error becomes a nonzero status. The last line of
    // this test passes 0 and gets the exception instead.
    EXPECT_NE(inCallFcnWithTrap(1, &out, 0, nullptr, "fails", 1), 0);
    EXPECT_STREQ(cxGetLastErrMsg(), "trapped text");
    // Failing to find the function is trapped in the same way as an error raised inside one.
    EXPECT_NE(inCallFcnWithTrap(1, &out, 0, nullptr, "undefined_here", 1), 0);
    EXPECT_NE(std::string(cxGetLastErrMsg()).find("undefined_here"), std::string::npos);

    // A host error made directly as an envelope sets the text too.
    interp::define("throws", [](int, cxArray**, int, cxArray**) {
        throw KqExceptionEnvelope("test:direct", "direct envelope", nullptr, true);
    });
    EXPECT_NE(inCallFcnWithTrap(1, &out, 0, nullptr, "throws", 1), 0);
    EXPECT_STREQ(cxGetLastErrMsg(), "direct envelope");

    cxArray* x = cxCreateDoubleScalar(1.0);
    // Trapping leaves a successful call alone: status 0 and 1 + 2 = 3 as output. No context is
    // open, so the output is destroyed by hand.
    EXPECT_EQ(inCallFcnWithTrap(1, &out, 1, &x, "plus", 1), 0);
    EXPECT_EQ(cxGetScalar(out), 3.0);
    cxDestroyArray(out);
    cxDestroyArray(x);
    EXPECT_THROW(inCallFcnWithTrap(1, &out, 0, nullptr, "fails", 0), KqExceptionEnvelope);
}

TEST(InCallFcn, ForeignExceptionsAreNotTrapped) {
    // std::bad_alloc is not an envelope. Trapping covers host errors, and other exceptions must
    // reach the caller with their own type even when the trap argument is 1.
    interp::define("bad", [](int, cxArray**, int, cxArray**) { throw std::bad_alloc(); });
    cxArray* out = nullptr;
    EXPECT_THROW(inCallFcnWithTrap(1, &out, 0, nullptr, "bad", 1), std::bad_alloc);
}

TEST(InCallFcn, NoOutputSlotGetsALocalOne) {
    interp::define("answers", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(42.0);
    });
    const long live = corvex_standin::cx::liveArrays();
    // The function writes plhs[0] although nlhs is 0 and plhs is null. The call has to supply a
    // slot of its own and free the 42.0 left in it, since no context is open to do so.
    EXPECT_EQ(inCallFcn(0, nullptr, 0, nullptr, "answers"), 0);
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
}

TEST(InCallFcn, InputHandedBackAsOutputIsCopied) {
    // Returns the caller's own pointer. Passed on uncopied, it would make x a temporary, and the
    // end of the context would free an array the caller still owns.
    interp::define("identity", [](int, cxArray** plhs, int, cxArray** prhs) { plhs[0] = prhs[0]; });
    cxArray* x = cxCreateDoubleScalar(3.0);
    {
        CallContext context;
        cxArray* out = nullptr;
        inCallFcn(1, &out, 1, &x, "identity");
        EXPECT_NE(out, x);
        EXPECT_EQ(cxGetScalar(out), 3.0);
    }
    ASSERT_TRUE(corvex_standin::cx::isLiveArray(x));
    // Scope 0 shows that x itself was not turned into a temporary on its way through the call.
    EXPECT_EQ(cxGetArrayScope(x), 0);
    cxDestroyArray(x);
}

TEST(Feval, ByNameAndByHandle) {
    definePlus();
    cxArray* x = cxCreateDoubleScalar(10.0);
    cxArray* name = cxCreateString("plus");
    cxArray* out[2] = {nullptr, nullptr};
    // The function comes first and its inputs follow, so "plus" sees x as prhs[0] and returns 10 +
    // 2 = 12.
    cxArray* byName[2] = {name, x};
    inCallFcn(2, out, 2, byName, "feval");
    EXPECT_EQ(cxGetScalar(out[0]), 12.0);
    EXPECT_EQ(cxGetScalar(out[1]), 1.0);  // feval passes only the inputs after the function
    cxDestroyArray(out[0]);
    cxDestroyArray(out[1]);

    cxArray* handle = nullptr;
    inCallFcn(1, &handle, 1, &name, "str2func");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(cxGetClassID(handle), cxFUNCTION_CLASS);
    EXPECT_STREQ(cxFunctionHandleToString(handle), "plus");
    cxArray* byHandle[2] = {handle, x};
    inCallFcn(1, out, 2, byHandle, "feval");
    EXPECT_EQ(cxGetScalar(out[0]), 12.0);
    cxDestroyArray(out[0]);

    // Each feval leaves two records, its own and then that of the function it calls, so three
    // calls from the test make five entries.
    const std::vector<std::string> expected = {"feval", "plus", "str2func", "feval", "plus"};
    ASSERT_EQ(interp::callLog().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(interp::callLog()[i].name, expected[i]);
    EXPECT_EQ(interp::callLog()[1].nrhs, 1);
    cxDestroyArray(handle);
    cxDestroyArray(name);
    cxDestroyArray(x);
}

TEST(Feval, NamedHandleDescribesItself) {
    cxArray* name = cxCreateString("some_fn");
    cxArray* handle = nullptr;
    // No function "some_fn" is ever defined. Making a handle doesn't look the name up; the call
    // through feval further down is what fails.
    inCallFcn(1, &handle, 1, &name, "str2func");
    cxArray* description = cxFunctionHandleToStruc(handle);
    ASSERT_NE(description, nullptr);
    ASSERT_EQ(cxGetNumberOfFields(description), 3);
    EXPECT_STREQ(cxGetFieldNameByNumber(description, 0), "function");
    EXPECT_STREQ(cxGetFieldNameByNumber(description, 1), "type");
    EXPECT_STREQ(cxGetFieldNameByNumber(description, 2), "file");
    EXPECT_EQ(textOf(cxGetField(description, 0, "function")), "some_fn");
    EXPECT_EQ(textOf(cxGetField(description, 0, "type")), "simple");
    EXPECT_EQ(textOf(cxGetField(description, 0, "file")), "");
    // A copy of the handle shares the record; both copies can be destroyed.
    cxArray* copy = cxDuplicateArray(handle);
    EXPECT_STREQ(cxFunctionHandleToString(copy), "some_fn");
    cxDestroyArray(handle);
    // The original handle is already destroyed here, so the name must still be reachable through
    // the copy.
    const KqExceptionEnvelope e = envelopeOf([&] {
        cxArray* out = nullptr;
        inCallFcn(1, &out, 1, &copy, "feval");
    });
    EXPECT_EQ(e.GetIdentifier(), "Corvex:interp:UndefinedFunction");
    cxDestroyArray(copy);
    cxDestroyArray(description);
    cxDestroyArray(name);
}

TEST(Feval, BadFunctionArgument) {
    cxArray* out = nullptr;
    EXPECT_EQ(envelopeOf([&] { inCallFcn(1, &out, 0, nullptr, "feval"); }).GetIdentifier(),
              "Corvex:interp:NotEnoughInputs");
    // A number is neither a name nor a handle. feval and str2func both refuse it, each with an
    // identifier of its own.
    cxArray* number = cxCreateDoubleScalar(1.0);
    EXPECT_EQ(envelopeOf([&] { inCallFcn(1, &out, 1, &number, "feval"); }).GetIdentifier(),
              "Corvex:interp:feval:InvalidFunction");
    EXPECT_EQ(envelopeOf([&] { inCallFcn(1, &out, 1, &number, "str2func"); }).GetIdentifier(),
              "Corvex:interp:InvalidInput");
    cxDestroyArray(number);
}

TEST(Registry, DefineReplacesAndResetRestoresBuiltins) {
    interp::define("fileparts", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateString("scripted");
    });
    cxArray* path = cxCreateString("/x/y/model.txt");
    cxArray* out = nullptr;
    inCallFcn(1, &out, 1, &path, "fileparts");
    EXPECT_EQ(textOf(out), "scripted");
    cxDestroyArray(out);

    // Removes the name altogether: the builtin that was replaced does not come back until reset.
    interp::undefine("fileparts");
    EXPECT_FALSE(interp::isDefined("fileparts"));
    EXPECT_THROW(inCallFcn(1, &out, 1, &path, "fileparts"), KqExceptionEnvelope);

    interp::define("extra", [](int, cxArray**, int, cxArray**) {});
    // Gives reset a changed path to undo, besides the extra function and the filled log.
    interp::setPath({"/tmp"});
    interp::reset();
    EXPECT_FALSE(interp::isDefined("extra"));
    EXPECT_TRUE(interp::callLog().empty());
    EXPECT_EQ(interp::path(), interp::defaultPath());
    for (const char* builtin : {"feval", "str2func", "cd", "fileparts"})
        EXPECT_TRUE(interp::isDefined(builtin)) << builtin;
    // Calling the function shows that the builtin's behaviour is back, not just its name: the
    // answer is "/x/y" instead of "scripted".
    inCallFcn(1, &out, 1, &path, "fileparts");
    EXPECT_EQ(textOf(out), "/x/y");
    cxDestroyArray(out);
    cxDestroyArray(path);
}

struct FilepartsCase {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
};

// GoogleTest finds this through the argument's type and uses it to print the parameter. The quotes
// keep the empty path visible.
void PrintTo(const FilepartsCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class Fileparts : public ::testing::TestWithParam<FilepartsCase> {};

// Asks for all three outputs, so a part that is absent must come back as an empty text that can be
// read and destroyed.
TEST_P(Fileparts, SplitsFolderNameExtension) {
    const FilepartsCase& c = GetParam();
    cxArray* path = cxCreateString(c.path);
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    inCallFcn(3, out, 1, &path, "fileparts");
    EXPECT_EQ(textOf(out[0]), c.folder);
    EXPECT_EQ(textOf(out[1]), c.name);
    EXPECT_EQ(textOf(out[2]), c.extension);
    for (cxArray* a : out) cxDestroyArray(a);
    cxDestroyArray(path);
}

// The split falls at the last slash and at the last dot after it: "x/archive.tar.gz" gives "x",
// "archive.tar" and ".gz", while the dot in "a.b/c" stays in the folder. A root folder keeps its
// slash, a trailing slash leaves the name empty, and ".hidden" counts entirely as extension.
INSTANTIATE_TEST_SUITE_P(Paths, Fileparts,
                         ::testing::Values(FilepartsCase{"/x/y/model.txt", "/x/y", "model", ".txt"},
                                           FilepartsCase{"model.txt", "", "model", ".txt"},
                                           FilepartsCase{"/model", "/", "model", ""},
                                           FilepartsCase{"/x/y/", "/x/y", "", ""},
                                           FilepartsCase{"x/archive.tar.gz", "x", "archive.tar",
                                                         ".gz"},
                                           FilepartsCase{"a.b/c", "a.b", "c", ""},
                                           FilepartsCase{"/x/.hidden", "/x", "", ".hidden"},
                                           FilepartsCase{"", "", "", ""}));

TEST(Builtins, FilepartsChecksItsArguments) {
    cxArray* path = cxCreateString("/a/b.c");
    // Four slots, one more than fileparts can fill, so that the request for too many outputs still
    // passes an array of the stated size.
    cxArray* out[4] = {};
    EXPECT_EQ(envelopeOf([&] { inCallFcn(4, out, 1, &path, "fileparts"); }).GetIdentifier(),
              "Corvex:interp:TooManyOutputs");
    EXPECT_EQ(envelopeOf([&] { inCallFcn(1, out, 0, nullptr, "fileparts"); }).GetIdentifier(),
              "Corvex:interp:NotEnoughInputs");
    // With one output only the folder slot is written.
    inCallFcn(1, out, 1, &path, "fileparts");
    EXPECT_EQ(textOf(out[0]), "/a");
    EXPECT_EQ(out[1], nullptr);
    cxDestroyArray(out[0]);
    cxDestroyArray(path);
}

TEST(Builtins, CdChangesAndRestoresTheFolder) {
    TempFolder temp;
    // The working folder belongs to the whole process, so the starting one is kept here and
    // restored at the end.
    char start[PATH_MAX];
    ASSERT_NE(::getcwd(start, sizeof start), nullptr);

    cxArray* out = nullptr;
    inCallFcn(1, &out, 0, nullptr, "cd");
    EXPECT_EQ(textOf(out), start);
    cxDestroyArray(out);

    cxArray* target = cxCreateString(temp.str().c_str());
    out = nullptr;
    inCallFcn(1, &out, 1, &target, "cd");
    EXPECT_EQ(textOf(out), start);  // cd(folder) gives the previous folder
    cxDestroyArray(out);
    char now[PATH_MAX];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    // getcwd returns a path with symbolic links resolved, so this comparison needs temp.str() to
    // be resolved as well.
    EXPECT_EQ(std::string(now), temp.str());

    cxArray* missing = cxCreateString((temp.str() + "/missing").c_str());
    const KqExceptionEnvelope e = envelopeOf([&] { inCallFcn(0, nullptr, 1, &missing, "cd"); });
    EXPECT_EQ(e.GetIdentifier(), "Corvex:interp:cd:NonExistentFolder");
    EXPECT_NE(e.GetMessage().find(temp.str() + "/missing"), std::string::npos);
    // A refused cd must leave the process where it was.
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), temp.str());

    cxArray* back = cxCreateString(start);
    inCallFcn(0, nullptr, 1, &back, "cd");
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, start);
    for (cxArray* a : {target, missing, back}) cxDestroyArray(a);
}

TEST(ExtensionOnPath, FoundByNameInPathOrder) {
    TempFolder temp;
    const std::string good = temp.folder("good");
    const std::string broken = temp.folder("broken");
    fs::copy_file(INTERP_TWICE_PATH, good + "/interp_twice.cxea64");
    // Same file name as the real library but with plain text inside, so the order of the path
    // decides between success and a load error.
    temp.file("broken/interp_twice.cxea64", "not a library");

    cxArray* x = cxCreateDoubleScalar(4.0);
    cxArray* out[2] = {nullptr, nullptr};
    // The folder "empty" was never created, and the search must pass over it. "good" comes before
    // "broken", so the real library answers with 4 * 2 = 8.
    interp::setPath({temp.str() + "/empty", good, broken});
    inCallFcn(2, out, 1, &x, "interp_twice");
    EXPECT_EQ(cxGetScalar(out[0]), 8.0);
    EXPECT_EQ(cxGetScalar(out[1]), 1.0);
    cxDestroyArray(out[0]);
    cxDestroyArray(out[1]);

    // A host error of the compiled function passes unchanged.
    cxArray* text = cxCreateString("no");
    const KqExceptionEnvelope failed =
        envelopeOf([&] { inCallFcn(1, out, 1, &text, "interp_twice"); });
    EXPECT_EQ(failed.GetIdentifier(), "interp_twice:InvalidInput");
    EXPECT_EQ(failed.GetMessage(), "interp_twice needs a double input, got 1 inputs");

    // The first folder that holds the file decides, even when its file is no library.
    interp::setPath({broken, good});
    const KqExceptionEnvelope invalid =
        envelopeOf([&] { inCallFcn(1, out, 1, &x, "interp_twice"); });
    EXPECT_EQ(invalid.GetIdentifier(), "Corvex:interp:InvalidExtensionFile");
    EXPECT_NE(invalid.GetMessage().find(broken + "/interp_twice.cxea64"), std::string::npos);

    // A registered function comes before the path.
    interp::define("interp_twice", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(-1.0);
    });
    inCallFcn(1, out, 1, &x, "interp_twice");
    EXPECT_EQ(cxGetScalar(out[0]), -1.0);
    cxDestroyArray(out[0]);
    cxDestroyArray(text);
    cxDestroyArray(x);
}

TEST(ExtensionOnPath, NamesWithFoldersAreNotLookedUp) {
    TempFolder temp;
    const std::string sub = temp.folder("sub");
    fs::copy_file(INTERP_TWICE_PATH, sub + "/interp_twice.cxea64");
    interp::setPath({temp.str()});
    cxArray* x = cxCreateDoubleScalar(1.0);
    cxArray* out = nullptr;
    // The first name joined to the path folder would lead to an existing file. It must still count
    // as undefined, as must a name that climbs out of the folder and an empty one.
    for (const char* name : {"sub/interp_twice", "../sub/interp_twice", ""})
        EXPECT_EQ(envelopeOf([&] { inCallFcn(1, &out, 1, &x, name); }).GetIdentifier(),
                  "Corvex:interp:UndefinedFunction")
            << name;
    cxDestroyArray(x);
}
