/*
 * Carries one model through its compiles and owns the machines made from its mechanisms.
 * compileStart files the machines of the previous compile by kernel; addMachine reuses one with an
 * equal kernel or compiles a new one, and collects it in the successful list; compileEnd makes
 * that list the model's own and destroys what found no match. fHandler is non-null only while a
 * compile is under way, and the clean-up depends on it. After a failure, failCompile runs the same
 * ending with a handler for failed compiles.
 */
#include "mech/host/ModelRecord.hpp"

#include <algorithm>
#include <memory>

#include "corvex/cx.h"
#include "flowmara/flowmara.hpp"
#include "mech/codegen/RTMechanismModule.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/host/CompilationHandler.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/view/MechVisManager.hpp"

namespace {

constexpr const char* kSource = "modelrecord";

// The host text of an action, made on first use and kept for the process.
cxArray* actionText(CompileSupportAction action) {
    static cxArray* texts[NACTIONS] = {nullptr, nullptr};
    static const char* const names[NACTIONS] = {"rtm_callback_model", "rtm_callback_block"};
    if (!texts[action]) texts[action] = createPersistentString(names[action]);
    return texts[action];
}

const char* rootName(const Machine* machine) {
    const MechObj* root = machine->getRoot();
    return root ? root->getFullName().c_str() : "";
}

double rootHandle(const Machine* machine) {
    const MechObj* root = machine->getRoot();
    return root ? root->getHandle() : -1.0;
}

// A new column struct array of n elements with the fields.
cxArray* structColumn(std::size_t n, std::initializer_list<const char*> fields) {
    pmu::vector<const char*> names(fields.begin(), fields.end());
    cxArray* s = cxCreateStructMatrix(n, 1, static_cast<int>(names.size()), names.data());
    if (!s) throwMallocError();
    return s;
}

// The expression data of one machine's run-time parameters into element i of the struct.
void fillExpressionData(cxArray* data, std::size_t i, Machine* machine) {
    cxSetField(data, i, "Root", cxCreateString(rootName(machine)));
    RTUserDataList entries;
    machine->getKernel()->getRuntimeDataContext()->getUserData(entries);
    pmu::vector<pmu::string> expressions;
    // Laid out by columns, all starts before all ends. Two entries (0, 3) and (3, 4) fill it as 0,
    // 3, 3, 4, which the n-by-2 matrix shows as the rows 0 3 and 3 4.
    pmu::vector<double> indexes(2 * entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) {
        pmu::string value;
        entries[j].getDialogValue(value);
        expressions.push_back(value);
        indexes[j] = static_cast<double>(entries[j].first);
        indexes[entries.size() + j] = static_cast<double>(entries[j].end);
    }
    cxSetField(data, i, "Expressions",
               createCellArrayOfStrings(expressions.data(), expressions.data() + expressions.size(), -1, 1));
    cxSetField(data, i, "Indexes", createDoubleMatrix(indexes.data(), indexes.data() + indexes.size(), -1, 2));
}

void disableAnimationHook(Machine* machine) {
    if (MachineAnimationHook* hook = machine->getAnimationHook()) hook->enabled = 0;
}

}  // namespace

void compileSupport(CompileSupportAction action, double handle) {
    // The cast turns a negative action into a huge number, so one comparison refuses both ends.
    // actionText indexes its arrays by the action without a test of its own.
    if (!(static_cast<unsigned>(action) < static_cast<unsigned>(NACTIONS)))
        throwAssertion(kSource, __LINE__, "action > UNKNOWN_ACTION && action < NACTIONS", nullptr);
    CxArrayCleaner cleaner;
    cxArray* ins[2] = {actionText(action), cleaner.createScalarDouble(handle)};
    callFunctionWithTrap(0, nullptr, 2, ins, "mech_compilesupport", false);
}

// ---- Life

ModelRecord::ModelRecord(unsigned long id, double handle) : fId(id), fHandle(handle) {
    cxArray* name = getParam("Name", handle);
    CxArrayCleaner cleaner(name);
    cxArrayToString(name, fName);
}

ModelRecord::~ModelRecord() {
    // A compile still under way is ended first, because clearMachines asserts that no handler is
    // left.
    if (fHandler) failCompile();
    // An exception leaving a destructor would end the process, so the library's errors stop here.
    // They are thrown as pointers, which whoever catches them must delete.
    try {
        resetHandler();
        clearMachines();
    } catch (PRAderuzide* error) {
        // The machines are gone; a diagram that kept an old id has nobody left to tell.
        delete error;
    } catch (PMAssertion* assertion) {
        delete assertion;
    }
}

void ModelRecord::deleteMachine(Machine* machine) {
    MechVisManager::instance().releaseMachine(machine);
    delete machine;
}

bool ModelRecord::holds(const Machine* machine) const {
    return std::find(fMachines.begin(), fMachines.end(), machine) != fMachines.end();
}

// ---- The compile

void ModelRecord::compileStart(const pmu::string& modelName) {
    // Drops a compile that never reached its end, together with all machines of the model. If
    // there was none, the machines stay and can be reused.
    resetHandler();
    // Kernels are built with the model's name, so a new name leaves nothing to reuse.
    if (modelName != fName) {
        clearMachines();
        fName = modelName;
    }
    fCompileDone = false;
    // The engine writes no pose into the view while the machines are compiled again.
    for (Machine* machine : fMachines) disableAnimationHook(machine);
    // Held locally until the last line, so a throw from onStart or an assertion leaves fHandler
    // null and addMachine refuses the mechanisms that follow.
    std::unique_ptr<CompilationHandler> handler(createHandler(fId, fHandle));
    handler->onStart();
    if (!fSuccessfulMachines.empty()) throwAssertion(kSource, __LINE__, "successfulMachines.empty()", nullptr);
    if (!fCompilationMap.empty()) throwAssertion(kSource, __LINE__, "compilationMap.empty()", nullptr);
    // emplace keeps the first of several machines with equal kernels; the others stay out of the
    // map and are destroyed in compileEnd.
    for (Machine* machine : fMachines) fCompilationMap.emplace(machine->getKernel(), machine);
    fSuccessfulMachines.reserve(fCompilationMap.size());
    fHandler = handler.release();
}

void ModelRecord::addMachine(PMMachineData_tag* machineData) {
    // A mechanism can arrive when the compile start failed (its error was answered); there is
    // no compile to add it to.
    if (!fHandler) throw new ErrExcept(CC_GenericError, "A mechanism was sent with no compile of its model under way.");
    MachineKernel* kernel = nullptr;  // until a machine owns it
    Machine* machine = nullptr;       // the machine being compiled or refreshed
    try {
        compileSupport(MODEL_ACTION, fHandle);
        for (ListItem_tag* item = pmGetMachineDataList(machineData); item; item = pmGetListItemNextItem(item))
            compileSupport(BLOCK_ACTION, pmGetBlockHandle(pmGetListItemConnection(item)));
        kernel = new MachineKernel(machineData, fName, fHandler->getModelEnvironment(), fHandle);
        kernel->buildKernels();
        auto match = fCompilationMap.find(kernel);
        if (match != fCompilationMap.end()) {
            machine = match->second;
            // Erased before the reuse, so no second mechanism gets this machine, and the catch
            // block, which passes on the remaining entries, cannot list a machine it has just
            // destroyed.
            fCompilationMap.erase(match);
            reuseMachine(kernel, machine);
            delete kernel;
            kernel = nullptr;
        } else {
            machine = new Machine(kernel);
            // The machine owns the kernel now; the null keeps the catch block from deleting it a
            // second time.
            kernel = nullptr;
            compileNewMachine(machine);
        }
        fHandler->onMachine(machine);
        // Listed last, so a machine that failed in an earlier step is not in the successful list
        // when the catch block destroys it.
        fSuccessfulMachines.push_back(machine);
    } catch (...) {
        delete kernel;
        if (machine) {
            // A reused machine leaves the model's list at once: nothing may destroy it again.
            fMachines.erase(std::remove(fMachines.begin(), fMachines.end(), machine), fMachines.end());
            deleteMachine(machine);
        }
        // Machines not matched yet are counted as successful, so that compileEnd, called by
        // failCompile, keeps them instead of destroying them as gone from the model.
        for (auto& entry : fCompilationMap) fSuccessfulMachines.push_back(entry.second);
        fCompilationMap.clear();
        failCompile();
        throw;
    }
}

void ModelRecord::compileNewMachine(Machine* machine) {
    machine->compile();
    if (fHandler->needsPostCompile() && machine->getNumBlocks() > 1) machine->postCompile();
}

void ModelRecord::reuseMachine(MachineKernel* kernel, Machine* machine) {
    try {
        if (machine->getNumBlocks() > 1) {
            machine->getKernel()->getRuntimeDataContext()->updateParameters(
                kernel->getRuntimeDataContext()->getParameterVector());
            // A kept machine may come from a compile that needed no post-compile; it gets its own
            // now.
            if (fHandler->needsPostCompile() && !machine->isPostCompiled()) machine->postCompile();
        }
    } catch (...) {
        // addMachine destroys the machine next, and deleteMachine alone does not reset its ids.
        machine->resetMachineIds();
        throw;
    }
}

void ModelRecord::compileEnd() {
    if (!fHandler) throwAssertion(kSource, __LINE__, "handler", nullptr);
    // The records are made while fMachines is still the previous list, since holds tells reused
    // from new by it. With A and B before and A and C successful, A is recorded as reused and C as
    // not; then B is destroyed, and A and C remain.
    fCompileRecords.clear();
    fCompileRecords.reserve(fSuccessfulMachines.size());
    for (Machine* machine : fSuccessfulMachines)
        fCompileRecords.push_back(CompileRecord_tag{rootHandle(machine), holds(machine)});
    pmu::vector<Machine*> previous;
    previous.swap(fMachines);
    fMachines = fSuccessfulMachines;
    // The previous machines that found no equal, those of the map and the second ones of equal
    // kernels, are destroyed without touching the diagram.
    for (Machine* machine : previous)
        if (!holds(machine)) deleteMachine(machine);
    fCompilationMap.clear();
    fSuccessfulMachines.clear();
    std::size_t trimming = 0;
    for (Machine* machine : fMachines) trimming += machine->isTrimming() ? 1 : 0;
    // Only a mixture is reported: 1 trimming machine of 3 warns, 0 or 3 of 3 do not.
    if (trimming > 0 && trimming < fMachines.size()) zfWarning(CC_InconsistentTrimmingSettings);
    // Ownership moves to a local pointer before the last call, so even if onCompileEnd throws, the
    // handler is deleted once and fHandler is already null.
    std::unique_ptr<CompilationHandler> handler(fHandler);
    fHandler = nullptr;
    handler->onCompileEnd(fMachines);
    fCompileDone = true;
}

void ModelRecord::stop() {
    resetHandler();
    StopModelMessage message;
    MechVisManager::instance().sendMessage(message, fHandle);
    if (pmHaveErrors()) clearMachines();
}

void ModelRecord::failCompile() {
    delete fHandler;
    // Set to null at once, because fetching the environment or making the next handler can throw,
    // and a stale pointer would be deleted again.
    fHandler = nullptr;
    try {
        fHandler = new FailingCompilationHandler(fId, fHandle, fetchModelEnvironment(fHandle));
        compileEnd();
        stop();
    } catch (PRAderuzide* error) {
        delete error;
        resetHandler();
    } catch (PMAssertion* assertion) {
        delete assertion;
        resetHandler();
    }
}

void ModelRecord::resetHandler() {
    if (!fHandler) return;
    delete fHandler;
    fHandler = nullptr;
    // The machines this compile made are held only by the successful list.
    for (Machine* machine : fSuccessfulMachines)
        if (!holds(machine)) deleteMachine(machine);
    fSuccessfulMachines.clear();
    fCompilationMap.clear();
    clearMachines();
}

void ModelRecord::clearMachines() {
    if (fHandler) throwAssertion(kSource, __LINE__, "!handler", nullptr);
    // Every machine goes, also when the diagram refuses a reset; the first refusal is raised
    // afterwards.
    pmu::vector<Machine*> machines;
    machines.swap(fMachines);
    PRAderuzide* refused = nullptr;
    // If the second and third of three machines refuse, all three are still destroyed, the
    // second's error is thrown and the third's is deleted.
    for (Machine* machine : machines) {
        try {
            machine->resetMachineIds();
        } catch (PRAderuzide* error) {
            if (refused)
                delete error;
            else
                refused = error;
        }
        deleteMachine(machine);
    }
    if (refused) throw refused;
}

// ---- Queries

cxArray* ModelRecord::getCompileData() const {
    cxArray* data = structColumn(fCompileRecords.size(), {"RepresentitiveBlock", "Reused"});
    for (std::size_t i = 0; i < fCompileRecords.size(); ++i) {
        cxSetField(data, i, "RepresentitiveBlock", cxCreateDoubleScalar(fCompileRecords[i].representativeBlock));
        cxSetField(data, i, "Reused", cxCreateLogicalScalar(fCompileRecords[i].reused));
    }
    return data;
}

cxArray* ModelRecord::getExpressionData() const {
    if (fHandler) return nullptr;
    cxArray* data = structColumn(fMachines.size(), {"Root", "Expressions", "Indexes"});
    // Frees the struct if filling it throws; release gives it up just before it goes to the
    // caller.
    CxArrayCleaner cleaner(data);
    for (std::size_t i = 0; i < fMachines.size(); ++i) fillExpressionData(data, i, fMachines[i]);
    cleaner.release(data);
    return data;
}

cxArray* ModelRecord::getMachineData(unsigned long i) const {
    return i < fMachines.size() ? fMachines[i]->getMachineData() : nullptr;
}

Mechanism* ModelRecord::getEngineMechanism(unsigned long i) const {
    return i < fMachines.size() ? fMachines[i]->getMechanism() : nullptr;
}

void ModelRecord::visualizeMachines() {
    // Must outlive the loop, because the messages point to its environment.
    UpdateHandler handler(fId, fHandle, fetchModelEnvironment(fHandle));
    MechVisManager::instance().clearMachines(fHandle);
    for (Machine* machine : fMachines) {
        CompileMachineMessage message(machine, &handler.getModelEnvironment(), true);
        MechVisManager::instance().sendMessage(message, fHandle);
    }
}

void ModelRecord::generateCode() {
    // One compile gives code once: the flag is cleared after the modules are written, so a second
    // call does nothing until another compileEnd. A throw while writing leaves the flag set.
    if (!fCompileDone) return;
    writeModelModules(fHandle, fMachines);
    fCompileDone = false;
    stop();
}
