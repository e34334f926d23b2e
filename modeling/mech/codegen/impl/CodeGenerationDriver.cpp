// The code generation of a model's machines: the modules "rt_mechanism", "rt_mechanism_data"
// and "rt_mechanism_map" under the prefix "mech_cg_setup" gives, then "mech_cg_finish" with
// their names.
#include <memory>

#include "corvex/cx.h"
#include "mech/codegen/RTCEmitter.hpp"
#include "mech/codegen/RTMechanismModule.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"

namespace {

void addMachineTables(RTMechanismModule& module, Machine* machine) {
    Mechanism* mechanism = machine->getMechanism();
    const std::size_t n = static_cast<std::size_t>(mechanism->nruntimeData);
    // With a null runtimeData the range is empty whatever nruntimeData says, so saved has no
    // elements and the clearing and restoring loops do nothing.
    pmu::vector<double> saved(mechanism->runtimeData, mechanism->runtimeData + (mechanism->runtimeData ? n : 0));
    const uint8_t engineData = mechanism->engineData;
    for (std::size_t k = 0; k < saved.size(); ++k) mechanism->runtimeData[k] = 0.0;
    mechanism->engineData = 0;
    // The guard refers to saved, so it must be declared after it: locals are destroyed in reverse
    // order, and the values are copied back before the vector goes. This happens whether
    // addMachine returns or throws.
    struct Restore {
        Mechanism* mechanism;
        const pmu::vector<double>& saved;
        uint8_t engineData;
        ~Restore() {
            for (std::size_t k = 0; k < saved.size(); ++k) mechanism->runtimeData[k] = saved[k];
            mechanism->engineData = engineData;
        }
    } restore{mechanism, saved, engineData};
    module.addMachine(machine);
}

void addRuntimeParameters(RTCEmitter& emitter, Machine* machine) {
    RTUserDataList entries;
    machine->getKernel()->getRuntimeDataContext()->getUserData(entries);
    sortUserData(entries);
    emitRuntimeParameters(machine->getRoot()->getFullName(), machine->getIdentifier(), emitter, entries);
}

}  // namespace

void addMachineModules(RTMechanismModule& module, RTCEmitter& data, Machine* machine) {
    // The tables come first because addMachine refuses an identifier that is not valid in C, and
    // then nothing of that machine reaches the data module.
    addMachineTables(module, machine);
    addRuntimeParameters(data, machine);
}

void writeModelModules(double modelHandle, const pmu::vector<Machine*>& machines) {
    CxArrayCleaner cleaner;
    cxArray* ins[1] = {cleaner.createScalarDouble(modelHandle)};
    cxArray* setup = nullptr;
    callFunctionWithTrap(1, &setup, 1, ins, "mech_cg_setup", false);
    cleaner.add(setup);
    // The size is tested before the type, so an empty array of any type means that no modules are
    // wanted, while a non-empty one must be text.
    if (!setup || cxGetNumberOfElements(setup) == 0) return;
    if (!cxIsChar(setup))
        throw new ErrExcept(CC_GenericError, "mech_cg_setup gave no folder for the generated code.");
    pmu::string prefix;
    cxArrayToString(setup, prefix);
    std::unique_ptr<RTMechanismModule> module(new RTMechanismModule(prefix, "rt_mechanism", "rt_mechanism_map"));
    std::unique_ptr<RTCEmitter> emitter(new RTCEmitter(prefix, "rt_mechanism_data"));
    for (Machine* machine : machines) {
        // If no machine is post-compiled, the modules are still finished and reported, just
        // without machines in them.
        if (!machine->isPostCompiled()) continue;
        addMachineModules(*module, *emitter, machine);
    }
    // Both writers must complete their files before mech_cg_finish is called with the module
    // names, so that the host finds finished modules.
    module->finish();
    emitter->close();
    const pmu::string names[3] = {"rt_mechanism", "rt_mechanism_data", "rt_mechanism_map"};
    cxArray* finish[2] = {setup, createCellArrayOfStrings(cleaner, names, names + 3, -1, 1)};
    callFunctionWithTrap(0, nullptr, 2, finish, "mech_cg_finish", false);
}
