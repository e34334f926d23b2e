// The generated modules that rebuild the machines of a model for the outside engine:
// - "rt_mechanism", written through the host's code-generation IR: per machine the exported
//   int32_t variables rt_mech_visited_<id> and rt_mech_visited_loc_<id> (0; the engine's), and
//   the exported getter "Mechanism *rt_get_mechanism_<id>(void)", which on its first call fills
//   static tables with the machine's Mechanism and everything it reaches, as the live records
//   stood when the machine was added, sets its mapRuntimeData to the machine's mapping
//   function and keeps the address; every call returns it;
// - "rt_mechanism_map", written as C text: per machine
//   "boolean_T rt_map_mechanism_params_<id>(Mechanism *mechanism, const real_T *input,
//   char_T *msg, uint32_T msg_size)", which computes mechanism->runtimeData from the run-time
//   parameter vector by the code of the machine's run-time data context and returns 0, or 1
//   with the failed check's message in msg.
// <id> is the machine identifier. Both modules go under the prefix the host gives, their paths
// formed by modulePath, and compile with the generated-code prelude; "rt_mechanism" includes
// "rt_mechanism_map.h".
#ifndef MECH_CODEGEN_RTMECHANISMMODULE_HPP
#define MECH_CODEGEN_RTMECHANISMMODULE_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/cg.h"
#include "mech/MechBuildExport.hpp"

class Machine;
class RTCEmitter;
class RTCodeWriter;

// A code-generation IR context whose memory comes from the host allocator (out of memory
// raises the library's error), whose fatal errors and failed assertions raise PMAssertion and
// whose printed text goes to the host's console.
MECHBUILD_EXPORT CG_Ctx* createMechCgContext();

class MECHBUILD_EXPORT RTMechanismModule : public pmu::AllocatorBase {
public:
    // Opens modulePath(prefix, mapName + ".c") and the ".h" (an ErrExcept names a file that
    // cannot be opened). The IR context is made by the first addMachine.
    RTMechanismModule(const pmu::string& prefix, const pmu::string& moduleName, const pmu::string& mapName);
    // Destroys the IR context and the writer (whose destructor closes map files that finish
    // has not closed).
    ~RTMechanismModule();
    RTMechanismModule(const RTMechanismModule&) = delete;
    RTMechanismModule& operator=(const RTMechanismModule&) = delete;

    // One post-compiled machine: its mapping function into the map files and its getter into
    // the module. The getter's tables are the machine's engine mechanism as it is now (the
    // code generation clears its run-time data and engineData first). A machine identifier
    // that is not a C identifier is refused (ErrExcept) before anything is written.
    void addMachine(Machine* machine);
    // Writes the module "rt_mechanism" (empty without machines) under the prefix and closes
    // the map files. A module the IR library cannot write is a PMAssertion.
    void finish();

    // The function's name constant, after writing the machine's mapping function.
    CG_Const* writeMapFunction(Machine* machine);
    void addMechanismGetter(Machine* machine, CG_Const* mapFunction);

private:
    void createScopes();

    pmu::string fPrefix;
    pmu::string fModuleName;
    pmu::string fMapName;
    CG_Ctx* fContext = nullptr;
    CG_Scope* fModuleScope = nullptr;
    CG_Type* fMechanismPointer = nullptr;
    RTCodeWriter* fWriter = nullptr;
};

// One post-compiled machine as the code generation writes it: its getter and mapping function
// into the module, from its engine mechanism with the run-time data zero and engineData false
// (the mechanism gets both back, also on failure), and its run-time parameters into the data
// module "rt_mechanism_data".
MECHBUILD_EXPORT void addMachineModules(RTMechanismModule& module, RTCEmitter& data, Machine* machine);

// The code generation of a model's machines: "mech_cg_setup" with the model handle gives the
// prefix of the modules, or nothing when none are wanted; then the three modules of the
// post-compiled machines, in the given order, and "mech_cg_finish" with the setup's answer and
// the module names. Host errors raise PMCorvexError; nothing is written after a failure.
MECHBUILD_EXPORT void writeModelModules(double modelHandle, const pmu::vector<Machine*>& machines);

#endif
