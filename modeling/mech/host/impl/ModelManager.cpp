/*
 * Keeps one record per model handle and routes the compile of a block diagram and the host's
 * queries to it. The id of a record is its index in the record list, and the handle map leads to
 * that id. A compile comes as compileStart, addMachine for each mechanism, compileEnd and stop,
 * and each call looks its record up afresh. Features registered while the library loads reach the
 * same single manager, through gateways that turn exceptions into host errors.
 */
#include "mech/host/ModelManager.hpp"

#include <cmath>

#include "corvex/cx.h"
#include "coreutil/StringUtil.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/codegen/CompilerExports.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/host/ModelRecord.hpp"
#include "HostEntry.hpp"

namespace {

constexpr const char* kSource = "modelmanager";

// ---- "KinetraChecksum": commands on a model

using ModelCommandFn = void (*)(int nlhs, cxArray** plhs, double handle);

void removeModelCommand(int, cxArray**, double handle) { ModelManager::instance().removeModel(handle); }
void clearModelCommand(int, cxArray**, double handle) { ModelManager::instance().clearModel(handle); }
void compileDataCommand(int nlhs, cxArray** plhs, double handle) {
    if (nlhs >= 1) plhs[0] = ModelManager::instance().getCompileData(handle);
}

pmu::map<pmu::string, ModelCommandFn>& commandTable() {
    static auto* table = new pmu::map<pmu::string, ModelCommandFn>;  // lives until exit
    return *table;
}

// Only outputs that are still null get the empty matrix, so the callers set every slot to null
// before a command runs.
void fillEmptyOutputs(int nlhs, cxArray** plhs) {
    for (int k = 0; k < nlhs; ++k)
        if (!plhs[k]) plhs[k] = cxCreateDoubleMatrix(0, 0, cxREAL);
}

void modelCommandFeature(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs) {
    mechhost::runGateway(kSource, __LINE__, [&] {
        ModelCommandFn fn = nullptr;
        if (nrhs >= 1 && prhs[0] && cxIsChar(prhs[0])) {
            pmu::map<pmu::string, ModelCommandFn>& table = commandTable();
            // Filled on the first command. The keys are lower case because the lookup lowers the
            // given text, so "Remove" finds "remove".
            if (table.empty()) {
                table["remove"] = removeModelCommand;
                table["clear"] = clearModelCommand;
                table["compiledata"] = compileDataCommand;
            }
            pmu::string command;
            cxArrayToString(prhs[0], command);
            auto it = table.find(pmu::lower(command));
            if (it != table.end()) fn = it->second;
        }
        // -1 stands for no model: a missing second input gives it here, and then no command runs
        // and the outputs come back empty.
        const double handle = nrhs >= 2 ? getRootHandle(const_cast<cxArray*>(prhs[1])) : -1.0;
        for (int k = 0; k < nlhs; ++k) plhs[k] = nullptr;
        if (fn && handle != -1.0) fn(nlhs, plhs, handle);
        fillEmptyOutputs(nlhs, plhs);
    });
}

// An id from a number of the host: only a whole number that an unsigned 32-bit id can hold.
bool idOf(double value, unsigned long& id) {
    // The range is tested before the cast, because converting a double outside the target's range
    // is undefined. 3.0 passes as 3, while 2.5, -1.0 and 4294967296.0 are refused.
    if (!std::isfinite(value) || value < 0.0 || value > 4294967295.0 || value != std::floor(value)) return false;
    id = static_cast<unsigned long>(value);
    return true;
}

void machineDataFeature(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs) {
    mechhost::runGateway(kSource, __LINE__, [&] {
        if (nlhs < 1) return;
        for (int k = 0; k < nlhs; ++k) plhs[k] = nullptr;
        // Takes a real double array: first the model id, then the machine's index within that
        // model, counted from 0. Thus [2 0] asks for the first machine of model 2. The test for
        // more than one element keeps ids[1] in bounds.
        if (nrhs >= 1 && prhs[0] && cxIsNumeric(prhs[0]) && !cxIsComplex(prhs[0]) &&
            cxGetNumberOfElements(prhs[0]) > 1 && cxIsDouble(prhs[0])) {
            const double* ids = cxGetPr(prhs[0]);
            unsigned long model = 0, machine = 0;
            if (idOf(ids[0], model) && idOf(ids[1], machine))
                plhs[0] = ModelManager::instance().getMachineData(model, machine);
        }
        fillEmptyOutputs(nlhs, plhs);
    });
}

void expressionDataFeature(int, cxArray** plhs, int nrhs, const cxArray** prhs) {
    mechhost::runGateway(kSource, __LINE__, [&] {
        if (nrhs != 1) throw new ErrExcept(CC_GenericError, "wrong number of input arguments.");
        const double handle = getRootHandle(const_cast<cxArray*>(prhs[0]));
        plhs[0] = ModelManager::instance().getExpressionData(handle);
    });
}

// The manager's features, in the order the host lists them; the engine-dimension features are
// the machine compile's (CompileFeatures.hpp).
const bool featuresRegistered = [] {
    svRegisterFeature("KinetraChecksum", 0, nullptr, modelCommandFeature);
    svRegisterFeature("KinetraMachineData", 0, nullptr, machineDataFeature);
    svRegisterFeature("KinetraCompilerExports", 0, compilerExportsFeatureValue, nullptr);
    svRegisterFeature("KinetraExpressionData", 0, nullptr, expressionDataFeature);
    svRegisterFeature("KinetraModeIteration", 1, nullptr, nullptr);
    return true;
}();

CompiledModels* compiledModels() { return &ModelManager::instance(); }

// The compiler exports reach the models through the manager.
const bool gCompiledModelsRegistered = CompiledModels::registerInstance(&compiledModels);

}  // namespace

ModelManager& ModelManager::instance() {
    (void)featuresRegistered;
    static ModelManager* manager = new ModelManager;  // lives until exit
    return *manager;
}

// Slot 0 holds null from the start, so the first record goes to index 1 and id 0 names no model.
ModelManager::ModelManager() : fModels(1, nullptr) {}

double ModelManager::getModelHandle(const char* name) { return getRootHandle(pmu::string(name)); }

ModelRecord* ModelManager::getModelRecord(unsigned long id) {
    if (!(id < fModels.size() && fModels[id] != nullptr))
        throwAssertion(kSource, __LINE__, "id < models.size() && models[id] != 0", nullptr);
    return fModels[id];
}

// Makes a record when the handle has none, so a query such as getCompileData also creates one for
// a model that was never compiled.
ModelRecord* ModelManager::getModelRecord(double handle) {
    auto it = fHandles.find(handle);
    if (it != fHandles.end()) return fModels[it->second];
    // The id must equal the index that push_back gives the record, as fHandles leads back into
    // fModels by it. Both tables change only after the constructor has returned, so one that
    // throws leaves no entry.
    const unsigned long id = getNextId();
    auto* record = new ModelRecord(id, handle);
    fModels.push_back(record);
    fHandles.emplace(handle, id);
    return record;
}

void ModelManager::removeModel(double handle) {
    auto it = fHandles.find(handle);
    if (it == fHandles.end()) return;
    ModelRecord* record = fModels[it->second];
    // The slot is emptied, not erased, so the ids of the other models keep their meaning. Both
    // tables forget the record before it is destroyed, as its destructor may still have a compile
    // to end.
    fModels[it->second] = nullptr;
    fHandles.erase(it);
    delete record;
}

void ModelManager::compileStart(const char* name) {
    getModelRecord(getModelHandle(name))->compileStart(pmu::string(name));
}

void ModelManager::addMachine(PMMachineData_tag* machineData) {
    getModelRecord(pmGetMachineRootBDHandle(machineData))->addMachine(machineData);
}

void ModelManager::compileEnd(const char* name) { getModelRecord(getModelHandle(name))->compileEnd(); }

void ModelManager::stop(const char* name) { getModelRecord(getModelHandle(name))->stop(); }

cxArray* ModelManager::getMachineData(unsigned long id, unsigned long machine) {
    // Answers null for an unknown id instead of asserting, because these numbers come from the
    // host.
    if (id == 0 || id >= fModels.size() || !fModels[id]) return nullptr;
    return fModels[id]->getMachineData(machine);
}

cxArray* ModelManager::getExpressionData(double handle) { return getModelRecord(handle)->getExpressionData(); }

cxArray* ModelManager::getCompileData(double handle) { return getModelRecord(handle)->getCompileData(); }

void ModelManager::clearModel(double handle) { getModelRecord(handle)->clearMachines(); }

Mechanism* ModelManager::installCodeGenerationHook(unsigned long id, unsigned long machine) {
    Mechanism* mechanism = getModelRecord(id)->getEngineMechanism(machine);
    if (mechanism) mechanism->codeGenerationHook = reinterpret_cast<void*>(&codeGenerationHook);
    return mechanism;
}

void ModelManager::generateCode(unsigned long id) { getModelRecord(id)->generateCode(); }

// ---- The function table's first row

void visualizeModel(int, cxArray**, int nrhs, const cxArray** prhs) {
    mechhost::runGateway(kSource, __LINE__, [&] {
        // A handle without a record passes this test and gets a new record with no machines, so
        // the call then only clears that model's view.
        if (nrhs < 1 || !prhs[0] || !cxIsDouble(prhs[0]) || cxGetNumberOfElements(prhs[0]) != 1)
            throw new ErrExcept(CC_GenericError, "visualizeModel takes the handle of a model.");
        ModelManager::instance().getModelRecord(cxGetScalar(prhs[0]))->visualizeMachines();
    });
}
