#include "mech/machine/Machine.hpp"

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Branch.hpp"
#include "mech/machine/MachineEnvironment.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/topology/Netlist.hpp"

namespace {

constexpr const char* kSource = "machine";
constexpr std::size_t kEngineExtensionSize = 64;

}  // namespace

Machine::Machine(MachineKernel* kernel) : kernel(kernel) {
    netlist = new Netlist(pmGetMachineDataList(kernel->getMachineData()));
}

Machine::~Machine() {
    // The engine mechanism, the tree, the transform netlist and the cut list are made by the
    // compile steps; a machine that has none of them frees nothing of theirs.
    if (netlist)
        for (uint64_t k = 0; k < netlist->getNumElements(); ++k)
            if (netlist->getElement(k) && k < objects.size()) {
                delete objects[k];
                objects[k] = nullptr;
            }
    for (MechObj* obj : detached) delete obj;
    detached.clear();
    inactiveIO.clear();
    for (auto& bin : bins) bin.clear();
    delete netlist;
    netlist = nullptr;
    sensorList.clear();
    actuatorList.clear();
    if (engineExtension) {
        for (std::size_t offset : {32u, 40u, 48u}) {
            void* p = nullptr;
            __builtin_memcpy(&p, engineExtension + offset, sizeof p);
            utFree(p);
        }
        utFree(engineExtension);
    }
    delete machineEnvironment;
    // The machine's one reference to its state-vector manager; the last holder frees it.
    if (stateVectorMgr) {
        stateVectorMgr->release();
        StateVectorMgr::destroy(stateVectorMgr);
    }
    delete kernel;
}

const ModelEnvironment& Machine::getModelEnvironment() const { return kernel->getModelEnvironment(); }

const pmu::string& Machine::getModelName() const { return kernel->getModelName(); }

void Machine::setMachineEnvironment(MachineEnvironment* environment) {
    if (environment == machineEnvironment) return;
    delete machineEnvironment;
    machineEnvironment = environment;
}

MechObj** Machine::getObjectTable() { return objects.empty() ? nullptr : objects.data(); }

void Machine::appendObject(MechObj* obj) {
    obj->setIndex(objects.size());
    objects.push_back(obj);
}

std::size_t Machine::getNumBlocks() const { return kernel->getKernels().size(); }

bool Machine::isVisualized() const {
    if (getNumBlocks() < 2) return true;
    if (!compiled) throwAssertion(kSource, 733, "compiled", nullptr);
    return machineEnvironment->VisualizeMachine;
}

bool Machine::isTrimming() const {
    if (getNumBlocks() < 2) return false;
    if (!compiled) throwAssertion(kSource, 743, "compiled", nullptr);
    return machineEnvironment->AnalysisType == ENV_TRIMMING;
}

void Machine::collectObjects(pmu::list<MechObj*>& out) const {
    // Every bin in class order. The cutting step that makes the tree comes with the tree's
    // class; the order of a machine with a tree (its branches' node chains, then the
    // constraints) comes with it.
    for (const auto& bin : bins) out.insert(out.end(), bin.begin(), bin.end());
}

unsigned char* Machine::getEngineExtension() {
    if (!engineExtension) {
        engineExtension = static_cast<unsigned char*>(utCalloc(1, kEngineExtensionSize));
        if (!engineExtension) throwMallocError();
    }
    return engineExtension;
}
