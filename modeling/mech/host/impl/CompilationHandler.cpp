/*
 * Translates the phases of a model compile into messages for the machine view and chooses the
 * handler that does so. Messages go through one helper to the MechVisManager singleton under the
 * model's handle, while ids are written directly into the machines. createHandler reads the
 * model's parameters, fetches its environment and passes both ids and environment to the new
 * handler.
 */
#include "mech/host/CompilationHandler.hpp"

#include <memory>
#include <utility>

#include "corvex/cx.h"
#include "coreutil/StringUtil.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/view/MechVisManager.hpp"

namespace {

constexpr const char* kSource = "compilationhandler";

// A message made for the call and gone after it.
template <class Message, class... Args>
void post(double modelHandle, Args&&... args) {
    Message message(std::forward<Args>(args)...);
    MechVisManager::instance().sendMessage(message, modelHandle);
}

// The lower-case text of a model parameter.
pmu::string lowerParameter(const char* name, double modelHandle) {
    cxArray* value = getParam(name, modelHandle);
    // The cleaner holds the array from here on, so it is destroyed even when the text conversion
    // throws.
    CxArrayCleaner cleaner(value);
    pmu::string text;
    cxArrayToString(value, text);
    return pmu::lower(text);
}

}  // namespace

CompilationHandler::CompilationHandler(unsigned long modelId, double modelHandle, ModelEnvironment* environment)
    : fModelId(modelId), fModelHandle(modelHandle), fModelEnvironment(environment) {}

CompilationHandler::~CompilationHandler() { delete fModelEnvironment; }

// The position in the vector becomes the machine's id: for model id 3 and two machines the pairs
// are (3, 0) and (3, 1). Reordering the vector would therefore change the ids.
void CompilationHandler::activateMachines(pmu::vector<Machine*>& machines) {
    for (std::size_t i = 0; i < machines.size(); ++i)
        machines[i]->activate(static_cast<int>(fModelId), static_cast<int>(i));
}

void UpdateHandler::onStart() { post<InitializeModelMessage>(getModelHandle()); }

void UpdateHandler::onMachine(Machine* machine) {
    post<CompileMachineMessage>(getModelHandle(), machine, &getModelEnvironment(), true);
}

void UpdateHandler::onCompileEnd(pmu::vector<Machine*>& machines) {
    // Ids are assigned before the message goes out, so whatever the view does in response meets
    // activated machines.
    activateMachines(machines);
    post<UpdateModelMessage>(getModelHandle());
}

void SimulationHandler::onStart() { post<InitializeModelMessage>(getModelHandle()); }

void SimulationHandler::onMachine(Machine* machine) {
    // A machine may have no hook. Switching it off must precede the message that gives the machine
    // to the view.
    if (MachineAnimationHook* hook = machine->getAnimationHook()) hook->enabled = 0;
    post<CompileMachineMessage>(getModelHandle(), machine, &getModelEnvironment(), false);
}

void SimulationHandler::onCompileEnd(pmu::vector<Machine*>& machines) {
    activateMachines(machines);
    post<StartModelMessage>(getModelHandle());
}

void FailingCompilationHandler::onCompileEnd(pmu::vector<Machine*>& machines) {
    for (Machine* machine : machines) machine->resetMachineIds();
}

// The status outranks the mode: "Updating" gives an update handler even in accelerator mode. With
// any other status, the mode "Rapid-Accelerator" is lowered and gives the external handler.
CompilationHandler* createHandler(unsigned long modelId, double modelHandle) {
    enum Kind { UPDATE, NORMAL, ACCELERATOR, EXTERNAL };
    Kind kind;
    if (lowerParameter("SimulationStatus", modelHandle) == "updating") {
        kind = UPDATE;
    } else {
        const pmu::string mode = lowerParameter("SimulationMode", modelHandle);
        if (mode == "normal")
            kind = NORMAL;
        else if (mode == "accelerator")
            kind = ACCELERATOR;
        else if (mode == "external" || mode == "rapid-accelerator")
            kind = EXTERNAL;
        else
            throwAssertion(kSource, __LINE__, nullptr, "unknown simulation mode");
    }
    // Fetched only once the kind is known, so an unknown mode fails before this work is done.
    std::unique_ptr<ModelEnvironment> environment(fetchModelEnvironment(modelHandle));
    CompilationHandler* handler = nullptr;
    switch (kind) {
    case UPDATE:
        handler = new UpdateHandler(modelId, modelHandle, environment.get());
        break;
    case NORMAL:
        handler = new NormalSimulationHandler(modelId, modelHandle, environment.get());
        break;
    case ACCELERATOR:
        handler = new AcceleratorSimulationHandler(modelId, modelHandle, environment.get());
        break;
    case EXTERNAL:
        handler = new ExternalSimulationHandler(modelId, modelHandle, environment.get());
        break;
    }
    // Ownership passes only after the handler exists. If its construction throws, the unique_ptr
    // still deletes the environment; without the release both would delete it.
    environment.release();
    return handler;
}
