/*
 * Checks how a file on disk becomes a callable function object: an extension library, a script
 * with a registered C++ function of its stem, a script with outputs set beforehand, and files that
 * give no object. A test puts its file in a TempFolder, asks the dispatcher for the object of that
 * path and reaches the module behind it for its load state and counts. The call log and the
 * script-call records of the interp namespace tell which way a call went, and the checks on their
 * sizes need them empty when a test starts.
 */
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"

namespace interp = corvex_standin::interp;
using Vantrell::KqException::KqExceptionEnvelope;
using namespace interp_test;

namespace {

// The list is a function-local static so that the unload listener, which is handed just the
// module, has somewhere to write. It outlives a test, so clear it before counting entries.
std::vector<inModule*>& unloaded() {
    static std::vector<inModule*> modules;
    return modules;
}

void recordUnload(inModule* module) { unloaded().push_back(module); }

}  // namespace

TEST(FunctionObject, ExtensionFileIsLoadedCalledUnloadedAndReloaded) {
    TempFolder temp;
    const std::string file = temp.str() + "/twice.cxea64";
    // Objects are kept one per path, so a copy of the library under a path of its own starts with
    // a load count of 1.
    fs::copy_file(INTERP_TWICE_PATH, file);

    inFunctionObject* function = inDispatcherCreateFunctionObject(file.c_str(), 1);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(inDispatcherCreateFunctionObject(file.c_str(), 1), function);  // one per path
    EXPECT_STREQ(inFunctionObjectGetPath(function), file.c_str());
    inModule* module = inFunctionObjectGetModule(function);
    EXPECT_TRUE(inModuleIsLoaded(module));
    EXPECT_EQ(inModuleGetState(module), 2);
    EXPECT_EQ(inModuleGetSecondCount(module), 0);
    EXPECT_EQ(inModuleGetUseCount(module), 0);
    EXPECT_EQ(interp::moduleLoadCount(module), 1);

    cxArray* x = cxCreateDoubleScalar(2.5);
    cxArray* out = nullptr;
    {
        // The output's scope is read while this context is open. After the block, out is not read
        // again until the next call has written a new pointer into it.
        corvex_standin::cx::CallContext context;
        inFunctionObjectCall(function, 1, &out, 1, &x);
        EXPECT_EQ(cxGetScalar(out), 5.0);
        EXPECT_EQ(cxGetArrayScope(out), 1);
    }

    inModuleAddUse(module);
    inModuleAddUse(module);
    inModuleRemoveUse(module);
    EXPECT_EQ(inModuleGetUseCount(module), 1);
    inModuleRemoveUse(module);
    // The third removal against two adds: the count stops at 0 and does not go to -1.
    inModuleRemoveUse(module);
    EXPECT_EQ(inModuleGetUseCount(module), 0);

    inAddModuleUnloadListener(recordUnload);
    inAddModuleUnloadListener(recordUnload);  // added once
    unloaded().clear();
    inModuleUnload(module);
    inNotifyModuleUnload(module);
    EXPECT_FALSE(inModuleIsLoaded(module));
    EXPECT_EQ(inModuleGetState(module), 0);
    // Unload and notification together, with a listener added twice, must leave exactly one entry.
    EXPECT_EQ(unloaded(), std::vector<inModule*>{module});

    // A call after the unload loads the library again.
    inFunctionObjectCall(function, 1, &out, 1, &x);
    EXPECT_EQ(cxGetScalar(out), 5.0);
    EXPECT_TRUE(inModuleIsLoaded(module));
    // The module object survives its unload, so its count goes on from 1 to 2.
    EXPECT_EQ(interp::moduleLoadCount(module), 2);
    cxDestroyArray(out);
    cxDestroyArray(x);
}

TEST(FunctionObject, ScriptCallsTheRegisteredFunctionOfItsStem) {
    TempFolder temp;
    const std::string file = temp.file("model.qs", "% script");
    // Statics, because the function is defined before its module exists and the lambda captures
    // nothing.
    static inModule* module = nullptr;
    static int secondCountSeen = -1;
    interp::define("model", [](int, cxArray** plhs, int nrhs, cxArray**) {
        secondCountSeen = inModuleGetSecondCount(module);
        // Adding nrhs makes a wrong input count visible: a call without inputs must give 100, not
        // 101.
        plhs[0] = cxCreateDoubleScalar(100.0 + nrhs);
    });
    inFunctionObject* function = inDispatcherCreateFunctionObject(file.c_str(), 1);
    ASSERT_NE(function, nullptr);
    module = inFunctionObjectGetModule(function);
    EXPECT_TRUE(inModuleIsLoaded(module));
    EXPECT_EQ(inModuleGetState(module), 2);

    cxArray* out = nullptr;
    inFunctionObjectCall(function, 1, &out, 0, nullptr);
    EXPECT_EQ(cxGetScalar(out), 100.0);
    EXPECT_EQ(secondCountSeen, 1);  // a call in progress
    EXPECT_EQ(inModuleGetSecondCount(module), 0);
    // The call log has the entry and the script-call records have none, which shows that the
    // registered function took the call.
    ASSERT_EQ(interp::callLog().size(), 1u);
    EXPECT_EQ(interp::callLog()[0].name, "model");
    EXPECT_TRUE(interp::scriptCalls().empty());
    cxDestroyArray(out);
}

TEST(FunctionObject, ScriptWithoutFunctionIsRecordedAndScripted) {
    TempFolder temp;
    const std::string file = temp.file("pkg/helper.p", "protected");
    interp::setScriptOutputs("helper", {cxCreateDoubleScalar(5.0), cxCreateString("two")});
    inFunctionObject* function = inDispatcherCreateFunctionObject(file.c_str(), 1);
    ASSERT_NE(function, nullptr);

    cxArray* in[2] = {cxCreateDoubleScalar(1.0), cxCreateString("arg")};
    // The third slot stays unused by the first call; it is there for the later one that asks for
    // three outputs.
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    inFunctionObjectCall(function, 2, out, 2, in);
    EXPECT_EQ(cxGetScalar(out[0]), 5.0);
    EXPECT_EQ(textOf(out[1]), "two");

    ASSERT_EQ(interp::scriptCalls().size(), 1u);
    const interp::ScriptCall& call = interp::scriptCalls()[0];
    EXPECT_EQ(call.folder, temp.str() + "/pkg");
    EXPECT_EQ(call.name, "helper");
    EXPECT_EQ(call.nlhs, 2);
    ASSERT_EQ(call.inputs.size(), 2u);
    EXPECT_EQ(cxGetScalar(call.inputs[0].get()), 1.0);
    EXPECT_EQ(textOf(call.inputs[1].get()), "arg");
    EXPECT_NE(call.inputs[0].get(), in[0]);  // the record keeps its own copies

    // Two outputs were set for this script and three are asked for. The refused call is recorded
    // all the same, so the record count goes from 1 to 2.
    const KqExceptionEnvelope e =
        envelopeOf([&] { inFunctionObjectCall(function, 3, out + 0, 0, nullptr); });
    EXPECT_EQ(e.GetIdentifier(), "Corvex:interp:TooManyOutputs");
    EXPECT_EQ(interp::scriptCalls().size(), 2u);
    for (cxArray* a : {out[0], out[1], in[0], in[1]}) cxDestroyArray(a);
}

TEST(FunctionObject, NoObjectForMissingForeignOrBrokenFiles) {
    TempFolder temp;
    const std::string text = temp.file("notes.txt");
    const std::string broken = temp.file("broken.cxea64", "not a library");
    // A folder whose name ends like a script's: the extension alone must not be enough.
    const std::string folder = temp.folder("dir.qs");
    EXPECT_EQ(inDispatcherCreateFunctionObject((temp.str() + "/absent.qs").c_str(), 1), nullptr);
    EXPECT_EQ(inDispatcherCreateFunctionObject(text.c_str(), 1), nullptr);
    EXPECT_EQ(inDispatcherCreateFunctionObject(broken.c_str(), 1), nullptr);
    EXPECT_EQ(inDispatcherCreateFunctionObject(folder.c_str(), 1), nullptr);
    EXPECT_EQ(inDispatcherCreateFunctionObject(nullptr, 1), nullptr);
}

TEST(FunctionObject, ModuleCountsCanBeScripted) {
    TempFolder temp;
    const std::string file = temp.file("f.qs");
    inModule* module = inFunctionObjectGetModule(inDispatcherCreateFunctionObject(file.c_str(), 1));
    interp::setModuleSecondCount(module, 3);
    interp::setModuleState(module, 1);
    EXPECT_EQ(inModuleGetSecondCount(module), 3);
    EXPECT_EQ(inModuleGetState(module), 1);
    interp::reset();
    // After a reset the dispatcher makes a fresh object for the same file.
    inModule* fresh = inFunctionObjectGetModule(inDispatcherCreateFunctionObject(file.c_str(), 1));
    // The values 3 and 1 set before the reset must not show up in the new module.
    EXPECT_EQ(inModuleGetSecondCount(fresh), 0);
    EXPECT_EQ(inModuleGetState(fresh), 2);
}
