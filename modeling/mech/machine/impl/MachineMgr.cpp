#include "mech/machine/MachineMgr.hpp"

#include <cstring>

#include "mech/data/MechErrors.hpp"
#include "mech/machine/Machine.hpp"

namespace {

// The registry reports its assertions under the machine kernel's source name.
constexpr const char* kSource = "machinekernel";

const char* orEmpty(const char* text) { return text ? text : ""; }

struct MachineEntry {
    const char* id;  // the model name of the kernel of the first machine filed
    pmu::list<Machine*> machines;
};

pmu::list<MachineEntry>* machineList = nullptr;

pmu::list<MachineEntry>::iterator findEntry(const char* id) {
    auto it = machineList->begin();
    for (; it != machineList->end(); ++it)
        if (std::strcmp(orEmpty(it->id), orEmpty(id)) == 0) break;
    return it;
}

}  // namespace

void MachineMgr::initialize() {
    if (!machineList) machineList = new pmu::list<MachineEntry>();
}

void MachineMgr::addMachine(Machine* machine) {
    initialize();
    const char* idStr = machine->getModelName().c_str();
    MECH_ASSERT(idStr != NULL, kSource);
    auto it = findEntry(idStr);
    if (it != machineList->end()) {
        it->machines.push_front(machine);
        return;
    }
    machineList->push_front(MachineEntry{idStr, pmu::list<Machine*>{machine}});
}

void MachineMgr::removeMachines(const char* id) {
    if (!machineList) return;
    auto it = findEntry(id);
    if (it == machineList->end()) return;
    // The entry's id lives in one of its machines: drop the entry first.
    pmu::list<Machine*> machines;
    machines.swap(it->machines);
    machineList->erase(it);
    for (Machine* m : machines) delete m;
}

const pmu::list<Machine*>* MachineMgr::findMachines(const char* id) {
    if (!machineList) return nullptr;
    auto it = findEntry(id);
    return it == machineList->end() ? nullptr : &it->machines;
}
