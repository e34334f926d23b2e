// What the library keeps of one block-diagram model from one compile to the next: its machines.
// Between a compile start and a compile end the record receives one call per connected
// mechanism; it builds the mechanism's kernel and either reuses the previous machine of an
// equal kernel, refreshing only its run-time parameters, or compiles a new machine. At compile
// end it keeps the machines of this compile, destroys the previous ones that found no match and
// writes one compile record per machine; the compile kind's handler activates the machines and
// starts or updates the view. The record answers the data queries of the compile features and
// writes the generated modules of its machines.
//
// Every machine the record destroys has first been released by the view; its animation hook is
// switched off whenever a compile starts, so the engine never writes into a view that is being
// rebuilt.
#ifndef MECH_HOST_MODELRECORD_HPP
#define MECH_HOST_MODELRECORD_HPP

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/kernel/MachineKernel.hpp"

class CompilationHandler;
class Machine;
struct Mechanism;
struct PMMachineData_tag;

// One machine of the last completed compile.
struct MECHBUILD_EXPORT CompileRecord_tag {
    double representativeBlock;  // the block handle of the machine's root object
    bool reused;                 // the machine was kept from the compile before
};

// The requests of "mech_compilesupport".
enum CompileSupportAction : int {
    UNKNOWN_ACTION = -1,
    MODEL_ACTION = 0,  // "rtm_callback_model"
    BLOCK_ACTION = 1,  // "rtm_callback_block"
    NACTIONS = 2
};

// "mech_compilesupport"(the action's text, handle); an action outside the two is the assertion
// "action > UNKNOWN_ACTION && action < NACTIONS".
MECHBUILD_EXPORT void compileSupport(CompileSupportAction action, double handle);

class MECHBUILD_EXPORT ModelRecord : public pmu::AllocatorBase {
public:
    // The record of model id and handle, its name asked of the host ("Name"), idle and empty.
    ModelRecord(unsigned long id, double handle);
    // A compile under way is first finished as a failed one; then every machine is destroyed.
    ~ModelRecord();
    ModelRecord(const ModelRecord&) = delete;
    ModelRecord& operator=(const ModelRecord&) = delete;

    // ---- The compile
    void compileStart(const pmu::string& modelName);
    // One connected mechanism. Outside a compile it is refused with an ErrExcept; a failure
    // finishes the compile as a failed one and passes on.
    void addMachine(PMMachineData_tag* machineData);
    void compileEnd();
    // The stop message to the view; the machines are destroyed when the diagram has errors.
    void stop();
    void failCompile();
    // Drops an unfinished compile with every machine, old and new.
    void resetHandler();
    // Destroys every machine (their ids reset first); asserts "!handler".
    void clearMachines();

    // ---- Queries; each result is a new host array (or null) owned by the caller
    cxArray* getCompileData() const;
    // Null while a compile is under way.
    cxArray* getExpressionData() const;
    // The machine data of machine i, null when there is no such machine.
    cxArray* getMachineData(unsigned long i) const;
    Mechanism* getEngineMechanism(unsigned long i) const;
    // Sends every machine to the view again, as an update's compile does.
    void visualizeMachines();

    // ---- Code generation: the three modules of the post-compiled machines of the last compile,
    // once per completed compile, then the stop step. Nothing when no compile completed since.
    void generateCode();

    unsigned long getId() const { return fId; }
    double getHandle() const { return fHandle; }
    const pmu::string& getName() const { return fName; }
    bool isCompiling() const { return fHandler != nullptr; }
    bool isCompileDone() const { return fCompileDone; }
    const pmu::vector<Machine*>& getMachines() const { return fMachines; }
    const pmu::vector<CompileRecord_tag>& getCompileRecords() const { return fCompileRecords; }

private:
    using CompilationMap = pmu::map<const MachineKernel*, Machine*, CmpMachineKernelPtr_tag>;

    void reuseMachine(MachineKernel* kernel, Machine* machine);
    void compileNewMachine(Machine* machine);
    // Releases the machine from the view and destroys it.
    static void deleteMachine(Machine* machine);
    bool holds(const Machine* machine) const;

    unsigned long fId;
    double fHandle;
    pmu::string fName;
    CompilationHandler* fHandler = nullptr;
    pmu::vector<Machine*> fMachines;
    pmu::vector<Machine*> fSuccessfulMachines;
    CompilationMap fCompilationMap;
    pmu::vector<CompileRecord_tag> fCompileRecords;
    bool fCompileDone = false;
};

#endif
