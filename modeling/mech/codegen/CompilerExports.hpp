// The compiler exports: the record of entry points through which the outside engine reaches the
// compiled machines. The engine reads the record's address, printed with "%p", as the value of
// the feature "KinetraCompilerExports"; with the record's mechanism lookup it fetches the engine
// mechanism of a machine by the ids that "MachineId" holds, which also installs the
// code-generation hook in the mechanism record (the pointer at byte 240). When the engine
// generates code for the model it calls the hook, which writes the modules "rt_mechanism",
// "rt_mechanism_data" and "rt_mechanism_map" for every post-compiled machine of the model under
// the prefix that "mech_cg_setup" gives, and hands their names to "mech_cg_finish".
#ifndef MECH_CODEGEN_COMPILEREXPORTS_HPP
#define MECH_CODEGEN_COMPILEREXPORTS_HPP

#include <cstdint>

#include "corvex/cx.h"
#include "mech/MechBuildExport.hpp"
#include "mech/data/EngineRecords.h"

// The published record: the mechanism lookup, the engine-destruction switch (the services',
// mech/data/EngineRecords.h) and the environment's warning function, then a zero word.
struct MechCompilerExportsRecord {
    MechCompilerExports exports;
    void* end;
};
MECHBUILD_EXPORT const MechCompilerExportsRecord* getCompilerExports();

// The compiled models as the engine's entries reach them. The host module's model manager
// (mech/host/ModelManager.hpp) answers, registering itself when the library loads.
class MECHBUILD_EXPORT CompiledModels {
public:
    virtual ~CompiledModels();
    // The engine mechanism of a machine of a model with the code-generation hook installed;
    // null when the model has no such machine (a model id without a record is an assertion).
    virtual Mechanism* installCodeGenerationHook(unsigned long id, unsigned long machine) = 0;
    // Writes the modules of the model's machines.
    virtual void generateCode(unsigned long id) = 0;

    using Instance = CompiledModels* (*)();
    // Keeps the first instance function that is not null; true when kept.
    static bool registerInstance(Instance instance);
};

extern "C" {

// The value of "KinetraCompilerExports": the record's address as "%p" prints it. The context
// is not used.
MECHBUILD_EXPORT void compilerExportsFeatureValue(void* context, cxArray** value);

// The engine mechanism of a machine with the code-generation hook installed; null when the
// model has no such machine or on any failure (a model id without a record is reported as an
// assertion).
MECHBUILD_EXPORT Mechanism* mechExportGetMechanism(uint32_t modelId, uint32_t machineIndex);

// The hook the engine calls to generate the model's modules: 0 on success; 1 on failure with
// the error's message in the buffer (at most size - 1 characters and a terminating 0; nothing
// written for an internal failure). A buffer size of 0 is refused with 1 and nothing written.
MECHBUILD_EXPORT int codeGenerationHook(uint32_t modelId, char* message, uint32_t size);

}  // extern "C"

#endif
