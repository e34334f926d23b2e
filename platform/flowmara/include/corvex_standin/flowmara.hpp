// Control of the block-diagram environment stand-in: a test diagram of models and blocks, the
// error records made on blocks and the log of engine-parameter evaluations. Only stand-ins and
// tests include this header.
#ifndef CORVEX_STANDIN_FLOWMARA_HPP
#define CORVEX_STANDIN_FLOWMARA_HPP

#include <memory>
#include <string>
#include <vector>

#include "flowmara/flowmara.hpp"

namespace corvex_standin {
namespace flowmara {

// Removes every model and block and clears the logs.
FLOWMARA_API void reset();

// A new open model (a root block diagram) of that name, with its diagram handle; its model
// record's simulation type starts as simulationType. Throws std::invalid_argument for an
// empty name, one holding '/', or a name already open.
FLOWMARA_API double addModel(const std::string& name, int simulationType = 0);
FLOWMARA_API void setSimulationType(const std::string& model, int simulationType);
// A new block at a full path "model/.../name" below an open model, with its handle. Throws
// std::invalid_argument when the model is not open or the path is taken.
FLOWMARA_API double addBlock(const std::string& path);
// The simulation object of the block (or model) with that handle, null for an unknown one.
FLOWMARA_API const void* blockObject(double handle);

// Objects made by ArrayToZFObject and not yet deleted.
FLOWMARA_API long liveObjects();

// One zfObjectError call: its number, the formatted text and the entries it was given.
struct FLOWMARA_API ErrorRecord {
    unsigned id;
    std::string text;
    int count;
    std::vector<const void*> entries;
};
// The records in the order made; each one's address is what zfObjectError returned.
FLOWMARA_API const std::vector<const ErrorRecord*>& errorRecords();

// The handles pmEvaluateEngineBlockParams was called with, in order (unknown ones included).
FLOWMARA_API const std::vector<double>& evaluatedBlocks();

}  // namespace flowmara
}  // namespace corvex_standin

namespace corvex_standin {
namespace flowmara {

// What pmHaveErrors answers (false after a reset).
FLOWMARA_API void setHaveErrors(bool haveErrors);

// The handle of the block (or model) at a full path, -1 when there is none.
FLOWMARA_API double blockHandle(const std::string& path);

// The records of the queue that starts with head, in queue order (head first).
FLOWMARA_API std::vector<const ErrorRecord*> errorQueue(const void* head);

// One zfWarning call: its number and formatted text.
struct FLOWMARA_API WarningRecord {
    unsigned id;
    std::string text;
};
FLOWMARA_API const std::vector<WarningRecord>& warnings();

// Sets a feature's value (registering it when it is new); the registered gateway of a feature,
// null when there is none.
FLOWMARA_API void setFeature(const std::string& name, int value);
FLOWMARA_API svFeatureGateway featureGateway(const std::string& name);
// The registered value function of a feature, null when there is none.
FLOWMARA_API svFeatureHook featureHook(const std::string& name);
FLOWMARA_API bool isFeatureRegistered(const std::string& name);

// The stored parameter of a block (0 for the root), null when there is none; the store keeps
// the array. setParameter stores a copy of value. Names compare without regard to case. The
// host's "get_param" answers a stored parameter, else a dialog value's expression text (a text
// as it is, numbers as "2" or "[0.8 0.2 0.2]", rows separated by "; ").
FLOWMARA_API const cxArray* parameter(double handle, const std::string& name);
FLOWMARA_API void setParameter(double handle, const std::string& name, const cxArray* value);

// One "mech_set_param" call: the block's handle, the names set in order, and whether the
// block's in-callback flag was set during the call.
struct FLOWMARA_API MechSetParamCall {
    double handle;
    std::vector<std::string> names;
    bool inCallback;
};
FLOWMARA_API const std::vector<MechSetParamCall>& mechSetParamCalls();

// One call of "mech_detectNonVirtualBoundaries", "mech_pick_root", "mech_cutAffordance",
// "mech_constraintOutput", "mech_import_viz_options", "mech_constructSpline", "mech_update",
// "mech_hilite_system", "pvgx_set_guitemplate", "pv_gxvis", "mech_gxdraw", "mech_cleanup",
// "mech_compilesupport", "mech_pmioporthelp", "mech_iconLoad", "mech_cg_setup" or
// "mech_cg_finish", or the run of a clean-up object ("mech_cleanup:run"): the name and
// persistent copies of the inputs (null where an input was null), in call order.
struct FLOWMARA_API MechHostCall {
    std::string name;
    std::vector<std::shared_ptr<cxArray>> inputs;
};
FLOWMARA_API const std::vector<MechHostCall>& mechHostCalls();

}  // namespace flowmara
}  // namespace corvex_standin


// ---- Test diagrams of mechanisms: ports and their lines, evaluated dialog values and the
// machine data of the environment's per-mechanism callback
namespace corvex_standin {
namespace flowmara {

// A new port of a block on the side "LConn" or "RConn", with its handle. The port's parameter
// "Tag" is tag; the block's parameter "PortHandles" is a struct with the fields "LConn" and
// "RConn", each a row of the side's port handles in the order added. Throws
// std::invalid_argument for an unknown block or another side.
FLOWMARA_API double addPort(double block, const std::string& side, const std::string& tag);
// Draws a line between two ports of different blocks. Throws std::invalid_argument for an
// unknown port or two ports of one block.
FLOWMARA_API void connectPorts(double portA, double portB);
// The block of a port, -1 for an unknown port.
FLOWMARA_API double portBlock(double port);

// Sets an evaluated dialog parameter of a block to a copy of value (a name set again, in any
// case, keeps its place and first spelling); pmGetBlockData passes them in the order first set.
FLOWMARA_API void setDialogValue(double block, const std::string& name, const cxArray* value);
// The same for a text value and for a row of numbers.
FLOWMARA_API void setDialogText(double block, const std::string& name, const std::string& text);
FLOWMARA_API void setDialogNumbers(double block, const std::string& name,
                                   const std::vector<double>& values);
// A new block at path whose dialog value "ClassName" is className.
FLOWMARA_API double addMechBlock(const std::string& path, const std::string& className);
// Whether the block takes part in mechanisms (true for every new block): pmGetBlockSimObject
// answers null for the connections of one that does not.
FLOWMARA_API void setTakesPart(double block, bool takesPart);

// How machineData lists a mechanism.
struct FLOWMARA_API MachineDataOrder {
    bool reverseChains = false;  // each chain's connections in the reverse of the drawing order
};
// A new machine-data record of a model's mechanism: one item per block, in the order given;
// each chain holds, after the block's own connection, one connection per line at any of the
// block's ports, in the order the lines were drawn. The record lives until the next reset.
// Throws std::invalid_argument for a model that is not open or an unknown block.
FLOWMARA_API PMMachineData_tag* machineData(const std::string& model,
                                            const std::vector<double>& blocks,
                                            MachineDataOrder order = MachineDataOrder());
// Makes pmGetMachineBackDoor answer record (not owned) for that machine data.
FLOWMARA_API void setMachineBackDoor(PMMachineData_tag* machine, pmMachineBackDoor* record);

}  // namespace flowmara
}  // namespace corvex_standin


// ---- Domains and compiles: the domain-description objects a library's registration fills, the
// callbacks the last registration set, and compiles, stops and back-door requests driven
// through them over the test diagram
namespace corvex_standin {
namespace flowmara {

// A new domain-description object as a host handle of class "Flowmara.ZfDomainInfo" (the
// caller owns the array; the object lives as long as a handle holds it).
FLOWMARA_API cxArray* newDomainInfo();
// Every call made on domain-description objects and their port types since the last reset, in
// call order: "setName Mechanical", "setVersion 1", "setIconLoader mech_iconLoad",
// "setCallback 0", "setting 0", "createPortType blob", "loadIcon blob.jpg", and on a port type
// "blob.setIcon blob.jpg", "blob.setRecord 0 4", "blob.addCompatible env" (the other type's
// name).
FLOWMARA_API const std::vector<std::string>& domainCalls();
// The callback of that index the last registration set, null when none.
FLOWMARA_API zfDomainCallback domainCallback(int index);

// The connected mechanisms of an open model: the blocks with a "ClassName" dialog value,
// grouped by the lines between their ports; each group in the order the blocks were added,
// the groups in the order of their first blocks.
FLOWMARA_API std::vector<std::vector<double>> mechanisms(const std::string& model);
// A compile of the model as the environment runs one: callback 0 with the model's name, 1 with
// the machine data of each of its mechanisms, 2 with the name. The first error record stops
// the compile and is returned; null when every callback succeeded. Throws std::logic_error
// when no callbacks are registered and std::invalid_argument for a model that is not open.
FLOWMARA_API void* compile(const std::string& model);
// Callback 3 with the model's name.
FLOWMARA_API void* stop(const std::string& model);
// Callback 4 with the block's handle.
FLOWMARA_API void* portHelp(double block);

// One callback call: its index, the model name or the first block of the mechanism (its full
// path, for callback 1 and 4), whether it was a back-door request, and the record it returned.
struct FLOWMARA_API CallbackCall {
    int index;
    std::string argument;
    bool backDoor;
    const void* result;
};
FLOWMARA_API const std::vector<CallbackCall>& callbackCalls();

// The back door: the feature "TorvanicUpdate"(block, inputs...) runs callback 1 for the
// mechanism of the block with a back-door record that passes on the further inputs and the
// outputs asked for; its pass-through word is the block's simulation object. A block in no
// mechanism raises "Flowmara:backdoor:NoMechanism", an error record of the callback
// "Flowmara:backdoor:Failed" with the record's text.
constexpr const char* kBackDoorFeature = "TorvanicUpdate";

// What the host function "mech_cg_setup"(model) answers: the text given here, else an empty
// 0 x 0 array (no code wanted). Empty after a reset.
FLOWMARA_API void setCodeGenerationPrefix(const std::string& prefix);

}  // namespace flowmara
}  // namespace corvex_standin

#endif
