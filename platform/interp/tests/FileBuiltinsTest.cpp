// "exist", "mkdir" and "rmdir" on the real filesystem, "clear", "eqn" and "ne_reserved".
#include <gtest/gtest.h>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/modules.hpp"

namespace {

using interp_test::envelopeOf;
using interp_test::TempFolder;

// A null kind leaves out the second argument altogether: the call then passes one input, and the
// empty slot in[1] is neither handed over nor destroyed.
double existOf(const std::string& path, const char* kind) {
    cxArray* in[2] = {cxCreateString(path.c_str()), kind ? cxCreateString(kind) : nullptr};
    cxArray* out = nullptr;
    inCallFcn(1, &out, kind ? 2 : 1, in, "exist");
    const double v = cxGetScalar(out);
    cxDestroyArray(out);
    cxDestroyArray(in[0]);
    if (in[1]) cxDestroyArray(in[1]);
    return v;
}

// For built-ins called as statements: texts in, no outputs asked for.
void call0(const char* name, std::vector<std::string> const& args) {
    std::vector<cxArray*> in;
    for (const auto& a : args) in.push_back(cxCreateString(a.c_str()));
    inCallFcn(0, nullptr, static_cast<int>(in.size()), in.data(), name);
    for (cxArray* a : in) cxDestroyArray(a);
}

TEST(FileBuiltins, ExistMkdirRmdirWorkOnTheFilesystem) {
    TempFolder tmp;
    const std::string folder = tmp.str() + "/a/b";
    const std::string file = tmp.file("f.txt", "x");
    EXPECT_EQ(existOf(folder, "dir"), 0);
    // Neither a nor a/b exists yet, so this one call has to create the parent as well.
    call0("mkdir", {folder});
    EXPECT_EQ(existOf(folder, "dir"), 7);
    EXPECT_EQ(existOf(folder, nullptr), 7);
    // The kind narrows the answer: asked for a folder, an existing file gives 0, while without a
    // kind the same path gives 2.
    EXPECT_EQ(existOf(file, "dir"), 0);
    EXPECT_EQ(existOf(file, nullptr), 2);
    tmp.file("a/b/inner.txt", "y");
    // Without "s" a folder that is not empty stays.
    EXPECT_EQ(envelopeOf([&] { call0("rmdir", {folder}); }).GetIdentifier(),
              "Corvex:interp:rmdir:Failed");
    // With "s" the folder goes together with a/b and inner.txt. The file beside it, f.txt, must
    // still be found afterwards.
    call0("rmdir", {tmp.str() + "/a", "s"});
    EXPECT_EQ(existOf(tmp.str() + "/a", "dir"), 0);
    EXPECT_EQ(existOf(file, "file"), 2);
}

TEST(FileBuiltins, RmdirRemovesNoFileAndFollowsNoLink) {
    TempFolder tmp;
    const std::string target = tmp.folder("target");
    tmp.file("target/keep.txt", "k");
    // The link points at a folder with a file in it, so a removal that followed the link would
    // take keep.txt along. Both the error and the surviving file are checked.
    std::filesystem::create_directory_symlink(target, tmp.str() + "/link");
    EXPECT_EQ(envelopeOf([&] { call0("rmdir", {tmp.str() + "/link", "s"}); }).GetIdentifier(),
              "Corvex:interp:rmdir:Failed");
    EXPECT_TRUE(std::filesystem::exists(target + "/keep.txt"));
    // The second refusal: a path that names a plain file is not a folder to remove, not even with
    // "s".
    EXPECT_EQ(envelopeOf([&] { call0("rmdir", {target + "/keep.txt", "s"}); }).GetIdentifier(),
              "Corvex:interp:rmdir:Failed");
}

TEST(FileBuiltins, EqnEchoesItsInputsAndNeReservedAnswersTheNames) {
    cxArray* in[2] = {cxCreateDoubleScalar(4), cxCreateString("x")};
    cxArray* out[2] = {nullptr, nullptr};
    inCallFcn(2, out, 2, in, "eqn");
    EXPECT_EQ(cxGetScalar(out[0]), 4);
    EXPECT_EQ(interp_test::textOf(out[1]), "x");
    for (cxArray* a : {in[0], in[1], out[0], out[1]}) cxDestroyArray(a);

    cxArray* names = nullptr;
    inCallFcn(1, &names, 0, nullptr, "ne_reserved");
    ASSERT_TRUE(cxIsCell(names));
    // The list has two names unless a test sets others; setReservedNames replaces the list, so
    // "only" is then found at index 0.
    ASSERT_EQ(cxGetNumberOfElements(names), 2u);
    EXPECT_EQ(interp_test::textOf(cxGetCell(names, 1)), "through");
    cxDestroyArray(names);
    corvex_standin::interp::setReservedNames({"only"});
    inCallFcn(1, &names, 0, nullptr, "ne_reserved");
    EXPECT_EQ(interp_test::textOf(cxGetCell(names, 0)), "only");
    cxDestroyArray(names);
    inCallFcn(0, nullptr, 0, nullptr, "ne_reserved");  // no outputs: nothing to hand back
}

TEST(FileBuiltins, ClearUnloadsTheFunctionObjectOfAProtectedFile) {
    TempFolder tmp;
    const std::string path = tmp.file("code.p", "x");
    inFunctionObject* f = inDispatcherCreateFunctionObject(path.c_str(), 1);
    ASSERT_NE(f, nullptr);
    // Creating the object already loads its module; without this check the unloaded state after
    // "clear" would prove nothing.
    EXPECT_TRUE(inModuleIsLoaded(inFunctionObjectGetModule(f)));
    call0("clear", {path});
    EXPECT_FALSE(inModuleIsLoaded(inFunctionObjectGetModule(f)));
    call0("clear", {"nothingOfThatName"});  // only recorded
    // The last entry is read because other calls may stand before it in the log.
    EXPECT_EQ(corvex_standin::interp::callLog().back().name, "clear");
}

TEST(FileBuiltins, PcodeFunctionStandsForTheCodeOfProtectedFiles) {
    TempFolder tmp;
    const std::string path = tmp.file("code.p", "x");
    int runs = 0;
    corvex_standin::interp::define("code", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(1);
    });
    // Both definitions share the name "code" and differ in their result. A call through the .p
    // file must give 2 with one run counted, so the protected-code definition goes before the
    // plain one.
    corvex_standin::interp::definePcode("code", [&runs](int, cxArray** plhs, int, cxArray**) {
        ++runs;
        plhs[0] = cxCreateDoubleScalar(2);
    });
    cxArray* out = nullptr;
    inFunctionObjectCall(inDispatcherCreateFunctionObject(path.c_str(), 1), 1, &out, 0, nullptr);
    EXPECT_EQ(cxGetScalar(out), 2);
    EXPECT_EQ(runs, 1);
    cxDestroyArray(out);
}

}  // namespace
