/*
 * Carries the host's callbacks into the model manager and answers back-door requests with a
 * machine built just for the request. machineCallback is the junction: machine data with a
 * back-door record goes to serveBackDoor, other data to the manager's compile. A capture is a
 * round trip: requestMachineCapture issues a token and calls the host, the host comes back through
 * the back door, and serveBackDoor trades the token for the slot and puts the machine there.
 * captureMachineForView then takes the machine out of the slot and prepares it for display.
 */
#include "mech/host/CompileCallbacks.hpp"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>

#include "corvex/cx.h"
#include "coreutil/StringUtil.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/host/ModelManager.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/topology/XformNetlist.hpp"
#include "mech/view/MechVisRec.hpp"
#include "HostEntry.hpp"

namespace {

constexpr const char* kSource = "compiler";

// Evaluates and destroys the clean-up object; its errors are of no interest.
void runCleanup(cxArray*& cleanup) {
    if (!cleanup) return;
    cxArray* ins[1] = {cleanup};
    callFunctionWithTrap(0, nullptr, 1, ins, "feval", true);
    cxDestroyArray(cleanup);
    // Cleared through the reference, so another call with the same variable does nothing.
    cleanup = nullptr;
}

// A compile-phase callback: the work between "mech_cleanup" and the evaluation of its result.
template <class Work>
void* compilePhase(int line, Work&& work) {
    // The line is passed in by the callback, since __LINE__ taken here would be the same for every
    // phase.
    return mechhost::runCallback(kSource, line, [&] {
        cxArray* cleanup = nullptr;
        // Stands before the try: if this call throws, the work never starts and there is no object
        // to evaluate.
        callFunctionWithTrap(1, &cleanup, 0, nullptr, "mech_cleanup", false);
        if (cleanup) cxSetArrayScope(cleanup, 0);
        try {
            work();
        } catch (...) {
            runCleanup(cleanup);
            throw;
        }
        runCleanup(cleanup);
    });
}

// ---- Capture tokens: the slots of the captures under way, each named by a text that is used
// once. The texts are drawn from a sequence that starts at a random point, so that no text can
// be told in advance.

class CaptureTokens {
public:
    static CaptureTokens& instance() {
        static auto* tokens = new CaptureTokens;  // lives until exit
        return *tokens;
    }
    pmu::string issue(MachineCaptureSlot* slot) {
        // The text takes 8 characters of prefix, 16 hex digits and the terminator, 25 bytes in
        // all. A value of 255 gives "capture-00000000000000ff".
        char text[32];
        do {
            fNext += 0x9E3779B97F4A7C15ull;  // odd: every value once before any repeats
            std::snprintf(text, sizeof text, "capture-%016" PRIx64, fNext);
        } while (fSlots.count(pmu::string(text)));
        // The slot is only pointed to, not owned, so it must stay valid until its token is taken.
        fSlots.emplace(pmu::string(text), slot);
        return pmu::string(text);
    }
    // The slot of an outstanding token, which is then used up; null for any other text.
    MachineCaptureSlot* take(const pmu::string& token) {
        auto it = fSlots.find(token);
        if (it == fSlots.end()) return nullptr;
        MachineCaptureSlot* slot = it->second;
        fSlots.erase(it);
        return slot;
    }

private:
    CaptureTokens() {
        std::random_device device;
        // Each draw yields 32 bits, so two are joined to fill the state. The cast comes before the
        // shift, which would otherwise push the first draw out of its type.
        fNext = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    pmu::map<pmu::string, MachineCaptureSlot*> fSlots;
    uint64_t fNext;
};

struct MachineDeleter {
    void operator()(Machine* machine) const { delete machine; }
};
using MachinePtr = std::unique_ptr<Machine, MachineDeleter>;

struct EnvironmentDeleter {
    void operator()(ModelEnvironment* environment) const { delete environment; }
};

pmu::string lowerText(const cxArray* array) {
    pmu::string text;
    // A null input gives the empty text, which matches no command.
    if (array) cxArrayToString(array, text);
    return pmu::lower(text);
}

// "getblocks": the block handles of the mechanism and the registered class names.
void serveBlockList(PMMachineData_tag* md, pmMachineBackDoor& record) {
    CxArrayCleaner cleaner;
    if (record.numOutputs >= 1) {
        pmu::vector<double> handles;
        // The connections form a linked list that ends with null; the handles keep its order.
        for (ListItem_tag* item = pmGetMachineDataList(md); item; item = pmGetListItemNextItem(item))
            handles.push_back(pmGetBlockHandle(pmGetListItemConnection(item)));
        cxArray* column = createDoubleMatrix(cleaner, handles.data(), handles.data() + handles.size(), -1, 1);
        // From here the array belongs to the back-door record, so the cleaner must no longer
        // destroy it.
        cleaner.release(column);
        record.outputs[0] = column;
    }
    if (record.numOutputs >= 2) {
        const pmu::vector<pmu::string>& names = ClassRegistry::instance().getClassNames();
        cxArray* column = createCellArrayOfStrings(cleaner, names.data(), names.data() + names.size(), -1, 1);
        cleaner.release(column);
        record.outputs[1] = column;
    }
}

// "getstatemgr": the state vector manager of the compiled machine as a host object, which
// holds a reference of its own.
cxArray* stateManagerOf(Machine& machine) {
    // With at most one kernel nothing is compiled, and serveBackDoor turns the null into an empty
    // matrix.
    if (machine.getKernel()->getKernels().size() <= 1) return nullptr;
    machine.compile();
    // Has to be read before getStateVectorMgr is called, because that call fills the field and the
    // two cases could then no longer be told apart.
    const bool held = machine.getStateVectorMgrField() != nullptr;
    StateVectorMgr* manager = machine.getStateVectorMgr();
    // The first call makes the machine's own reference; the host object needs another.
    if (!held) manager->addRef();
    try {
        return manager->toHostArray();
    } catch (...) {
        // No host object came into being to hold the extra reference, so it is given back here.
        manager->release();
        throw;
    }
}

void serveBackDoor(PMMachineData_tag* md) {
    if (md == nullptr) throwAssertion(kSource, __LINE__, "md != NULL", nullptr);
    // The machine data must carry a back-door record; machineCallback tests this before it comes
    // here.
    pmMachineBackDoor& record = *pmGetMachineBackDoor(md);
    const pmu::string command = record.numInputs >= 1 ? lowerText(record.inputs[0]) : pmu::string();
    // Answered before anything is built: the list needs no evaluated parameters, so it is
    // available even for a mechanism whose kernels cannot be built.
    if (command == "getblocks") {
        serveBlockList(md, record);
        return;
    }
    const double rootHandle = pmGetMachineRootBDHandle(md);
    std::unique_ptr<ModelEnvironment, EnvironmentDeleter> environment(fetchModelEnvironment(rootHandle));
    auto* kernel = new MachineKernel(md, pmu::string(pmGetMachineRootBDName(md)), *environment, rootHandle);
    // Until the Machine below takes the kernel over, a failure has to delete it here.
    try {
        kernel->evaluateBlockParameters();
        kernel->buildKernels();
    } catch (...) {
        delete kernel;
        throw;
    }
    MachinePtr machine(new Machine(kernel));
    cxArray* result = nullptr;
    // Without inputs the machine is still built and then dropped, so building errors are reported
    // and the answer is an empty matrix.
    if (record.numInputs >= 1) {
        if (command == captureCommand()) {
            pmu::string token;
            if (record.numInputs >= 2 && record.inputs[1]) cxArrayToString(record.inputs[1], token);
            // An absent or empty token is no error: nothing is captured and the machine is
            // destroyed on return. A token that is given but not outstanding raises an error.
            if (!token.empty()) {
                MachineCaptureSlot* slot = CaptureTokens::instance().take(token);
                if (!slot) throw new ErrExcept(CC_GenericError, "The capture request names no capture under way.");
                slot->passThrough = record.passThrough;
                // Ownership moves to the slot; without the release the machine would be destroyed
                // at the end of this function.
                slot->machine = machine.release();
            }
        } else if (command == "getstatemgr") {
            result = stateManagerOf(*machine);
        } else {
            throwAssertion(kSource, __LINE__, nullptr, "Bad cmd passed to upDate");
        }
    }
    // A first output that was asked for gets an array in every case. When none was asked for, the
    // result has no taker and is destroyed.
    if (record.numOutputs >= 1) record.outputs[0] = result ? result : cxCreateDoubleMatrix(0, 0, cxREAL);
    else if (result)
        cxDestroyArray(result);
}

// Registers the capture function during static initialisation; the comma operator yields true, so
// the call can serve as an initialiser. compileStartCallback names the constant only to count as a
// use of it.
const bool captureInstalled = (setVisMachineCapture(captureMachineForView), true);

}  // namespace

const pmu::string& captureCommand() {
    static const pmu::string* command = new pmu::string("caputure");  // lives until exit
    return *command;
}

void* compileStartCallback(const void* modelName) {
    (void)captureInstalled;
    return compilePhase(__LINE__, [&] { ModelManager::instance().compileStart(static_cast<const char*>(modelName)); });
}

void* machineCallback(const void* machineData) {
    auto* md = static_cast<PMMachineData_tag*>(const_cast<void*>(machineData));
    // Back-door requests skip the clean-up bracket. Null data falls through to the assertion
    // below, inside the bracket, so that it too is answered with an error record.
    if (md && pmGetMachineBackDoor(md)) return backDoorCallback(md);
    return compilePhase(__LINE__, [&] {
        if (md == nullptr) throwAssertion(kSource, __LINE__, "md != NULL", nullptr);
        ModelManager::instance().addMachine(md);
    });
}

void* compileEndCallback(const void* modelName) {
    return compilePhase(__LINE__, [&] { ModelManager::instance().compileEnd(static_cast<const char*>(modelName)); });
}

void* stopCallback(const void* modelName) {
    return compilePhase(__LINE__, [&] { ModelManager::instance().stop(static_cast<const char*>(modelName)); });
}

void* portHelpCallback(const void* blockHandle) {
    return mechhost::runCallback(kSource, __LINE__, [&] {
        // Tested inside runCallback, so that a null argument becomes an error record instead of an
        // exception passing into the host.
        if (blockHandle == nullptr) throwAssertion(kSource, __LINE__, "block != NULL", nullptr);
        CxArrayCleaner cleaner;
        cxArray* ins[1] = {cleaner.createScalarDouble(*static_cast<const double*>(blockHandle))};
        callFunctionWithTrap(0, nullptr, 1, ins, "mech_pmioporthelp", false);
    });
}

void* backDoorCallback(PMMachineData_tag* machineData) {
    return mechhost::runCallback(kSource, __LINE__, [&] { serveBackDoor(machineData); });
}

void requestMachineCapture(MachineCaptureSlot* slot, double blockHandle) {
    CaptureTokens& tokens = CaptureTokens::instance();
    const pmu::string token = tokens.issue(slot);
    // The token is good for this request only, whether or not the host answers it.
    struct Withdraw {
        CaptureTokens& tokens;
        const pmu::string& token;
        // If the back door already took the token, this finds nothing and does no harm. Otherwise
        // it removes the entry, which would go on pointing to a slot that may be gone, such as the
        // local one of captureMachineForView.
        ~Withdraw() { tokens.take(token); }
    } withdraw{tokens, token};
    CxArrayCleaner cleaner;
    cxArray* ins[4] = {cleaner.createString("TorvanicUpdate"), cleaner.createScalarDouble(blockHandle),
                       cleaner.createString(captureCommand()), cleaner.createString(token)};
    // The back door runs within this call, so a captured machine is already in the slot when it
    // returns.
    callFunctionWithTrap(0, nullptr, 4, ins, "feature", false);
}

Machine* captureMachineForView(double blockHandle) {
    MachineCaptureSlot slot = {nullptr, nullptr};
    try {
        requestMachineCapture(&slot, blockHandle);
    } catch (PRAderuzide* error) {
        // Errors are thrown as pointers, so the one who catches an error also deletes it.
        // Exceptions of other types pass on to the caller.
        delete error;
        return nullptr;
    }
    MachinePtr machine(slot.machine);
    // The slot may be empty although no error was raised. When the transforms cannot be built, the
    // machine is destroyed by its pointer on return.
    if (!machine || !machine->buildVisualTransforms(IGNORE_ERRORS_DURING_COMPILE)) return nullptr;
    return machine.release();
}
