// The five callbacks of the "Mechanical" domain and their companions: the server of back-door
// requests that the environment passes through the per-mechanism callback ("getblocks",
// "caputure" and "getstatemgr") and the request that has the environment capture an uncompiled
// machine of a block's mechanism for the view.
//
// Each compile-phase callback brackets its work with the host's clean-up object
// ("mech_cleanup", evaluated with "feval" afterwards, also when the work failed) and answers
// null, or the error record of what failed: the library's error, or an internal failure's
// record after an assertion or any other exception.
//
// A capture never takes an address from host text: requestMachineCapture issues a token that
// names its slot for the one request, and the back door fills only the slot of a token that is
// outstanding; any other text is refused.
#ifndef MECH_HOST_COMPILECALLBACKS_HPP
#define MECH_HOST_COMPILECALLBACKS_HPP

#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class Machine;
struct PMMachineData_tag;

// Callback 0, compile start; the argument is the model name.
MECHBUILD_EXPORT void* compileStartCallback(const void* modelName);
// Callback 1, once per connected mechanism (or a back-door request); the argument is the
// machine data.
MECHBUILD_EXPORT void* machineCallback(const void* machineData);
// Callback 2, compile end, and 3, simulation stop; the argument is the model name.
MECHBUILD_EXPORT void* compileEndCallback(const void* modelName);
MECHBUILD_EXPORT void* stopCallback(const void* modelName);
// Callback 4: the host's port help ("mech_pmioporthelp") of the block whose handle the
// argument points to.
MECHBUILD_EXPORT void* portHelpCallback(const void* blockHandle);

// Serves the back-door request of the machine data (a null one is the assertion
// "md != NULL"): with the command of input 0 in lower case, "getblocks" answers the handles of
// the mechanism's blocks (output 0) and the registered class names (output 1); any other
// command builds the mechanism's uncompiled machine, and then "caputure" hands it to the slot
// of the token in input 1, "getstatemgr" answers the state vector manager of the compiled
// machine; another command is the assertion "Bad cmd passed to upDate".
MECHBUILD_EXPORT void* backDoorCallback(PMMachineData_tag* machineData);

// The command word of a capture, "caputure".
MECHBUILD_EXPORT const pmu::string& captureCommand();

// What a capture fills: the machine (the slot's owner takes it over) and the back-door record's
// pass-through word.
struct MECHBUILD_EXPORT MachineCaptureSlot {
    Machine* machine;
    void* passThrough;
};

// Asks the host ("feature"("TorvanicUpdate", block, "caputure", token)) to capture the
// uncompiled machine of the block's mechanism into the slot; the slot stays as it was when
// nothing is captured. Host errors raise PMCorvexError.
MECHBUILD_EXPORT void requestMachineCapture(MachineCaptureSlot* slot, double blockHandle);

// The view's machine of an edited block: the captured machine with its visual transforms
// built, owned by the caller; null when none can be made.
MECHBUILD_EXPORT Machine* captureMachineForView(double blockHandle);

#endif
