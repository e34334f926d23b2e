// The process-wide owner of one model record per block-diagram model that has been compiled or
// asked about. The compile callbacks reach a record by model name or through the machine data's
// root handle; host code reaches records through the function table's first row and the
// diagnostic features the manager registers when the library loads:
// "KinetraChecksum" (the commands "remove", "clear" and "compiledata" on a model),
// "KinetraMachineData" (a machine's data by the ids "MachineId" holds), "KinetraCompilerExports"
// (the compiler exports record), "KinetraExpressionData" (a model's run-time parameters) and
// the value features "KinetraModeIteration", "KinetraEngineDimension" and
// "KinetraEngineDimensionEcho".
//
// A record's model id is its index in the manager: ids start at 1 and are never used twice,
// also after a record was removed.
#ifndef MECH_HOST_MODELMANAGER_HPP
#define MECH_HOST_MODELMANAGER_HPP

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/codegen/CompilerExports.hpp"

class ModelRecord;
struct Mechanism;
struct PMMachineData_tag;

class MECHBUILD_EXPORT ModelManager : public CompiledModels {
public:
    // Made on first use with slot 0 empty; never destroyed.
    static ModelManager& instance();

    // The root model handle of a model name ("bdroot", then its "Handle"); -1 when the host
    // resolves neither.
    static double getModelHandle(const char* name);
    // The record of an id; a wrong id is the assertion "id < models.size() && models[id] != 0".
    ModelRecord* getModelRecord(unsigned long id);
    // The record of a handle, made with the next id when the handle has none.
    ModelRecord* getModelRecord(double handle);
    // Destroys the handle's record and empties its slot; nothing for an unknown handle.
    void removeModel(double handle);

    void compileStart(const char* name);
    void addMachine(PMMachineData_tag* machineData);
    void compileEnd(const char* name);
    void stop(const char* name);

    // Null unless the id names a record (0 never does).
    cxArray* getMachineData(unsigned long id, unsigned long machine);
    cxArray* getExpressionData(double handle);
    cxArray* getCompileData(double handle);
    void clearModel(double handle);

    // The engine mechanism of a machine, its code-generation hook installed; null when the
    // record has no such machine.
    Mechanism* installCodeGenerationHook(unsigned long id, unsigned long machine) override;
    void generateCode(unsigned long id) override;

    // The number of slots: the id the next new record gets.
    unsigned long getNextId() const { return static_cast<unsigned long>(fModels.size()); }

private:
    ModelManager();
    pmu::map<double, unsigned long> fHandles;
    pmu::vector<ModelRecord*> fModels;
};

// The function table's first row: (handle) sends the model's machines to the view again.
MECHBUILD_EXPORT void visualizeModel(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs);

#endif
