/*
 * Holds the lifetime and the shared state of a machine: the netlist made from the kernel's data,
 * the object table whose slots match netlist indexes, the bins that group the same objects by
 * class, and the engine's mechanism record. The compile fills these and the destructor takes them
 * down in a fixed order. Queries about the environment read what the compile stored, so they need
 * a compiled machine once there are two or more blocks.
 */
#include "mech/machine/Machine.hpp"

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/EnvironmentBlock.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/Tree.hpp"
#include "mech/topology/XformNetlist.hpp"

namespace {

constexpr const char* kSource = "machine";
constexpr std::size_t kEngineExtensionSize = sizeof(MachineAnimationHook);

}  // namespace

Machine::Machine(MachineKernel* kernel) : kernel(kernel) {
    netlist = new Netlist(pmGetMachineDataList(kernel->getMachineData()));
}

// The engine goes first, while the mechanism it is handed still exists. Objects are deleted
// through the table, which is walked by netlist element, so this must come before the netlist is
// deleted. Objects that left the table are reached through the detached list instead; the bins,
// the inactive list and the sensor and actuator lists only point at objects and are just cleared.
Machine::~Machine() {
    if (mechanism && mechanism->destroyEngine && getEngineFlag()) mechanism->destroyEngine(mechanism);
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
    delete tree;
    tree = nullptr;
    delete netlist;
    netlist = nullptr;
    delete transformNetlist;
    transformNetlist = nullptr;
    sensorList.clear();
    actuatorList.clear();
    if (MachineAnimationHook* hook = getAnimationHook()) {
        utFree(hook->rotations);
        utFree(hook->positions);
        utFree(hook->time);
        utFree(engineExtension);
    }
    freeMechanism();
    delete machineEnvironment;
    // The machine's one reference to its state-vector manager; the last holder frees it.
    if (stateVectorMgr) {
        stateVectorMgr->release();
        StateVectorMgr::destroy(stateVectorMgr);
    }
    delete kernel;
}

// Works from the inside out, since the pointers to the inner records are read from the outer ones.
// The final null makes a second call return at once.
void Machine::freeMechanism() {
    if (!mechanism) return;
    utFree(mechanism->engineError);
    if (mechanism->branch) {
        for (int32_t i = 0; i < mechanism->nbranches; ++i)
            if (Branch* b = mechanism->branch[i]) {
                utFree(b->body);
                utFree(b->joint);
                utFree(b);
            }
        utFree(mechanism->branch);
    }
    utFree(mechanism->constraint);
    if (MachineData* data = mechanism->data) {
        if (Recursion* r = data->recurse) {
            if (r->trunkConnectors)
                for (int32_t i = 0; i < r->nTrunkBranches; ++i)
                    if (Connect* c = r->trunkConnectors[i]) {
                        utFree(c->branch);
                        utFree(c);
                    }
            utFree(r->trunkConnectors);
            utFree(r->trunk);
            utFree(r->leaf);
            utFree(r);
        }
        pmFreeArrayRead(data->gravity);
        utFree(data);
    }
    utFree(mechanism->warningFlags);
    utFree(mechanism);
    mechanism = nullptr;
}

const ModelEnvironment& Machine::getModelEnvironment() const { return kernel->getModelEnvironment(); }

const CompoundStaticData* Machine::getEnvironmentData() const {
    return environmentBlock ? environmentBlock->getStaticData() : nullptr;
}

const pmu::string& Machine::getModelName() const { return kernel->getModelName(); }

void Machine::setMachineEnvironment(MachineEnvironment* environment) {
    // Without this test, passing the environment already held would delete it and keep a dangling
    // pointer.
    if (environment == machineEnvironment) return;
    delete machineEnvironment;
    machineEnvironment = environment;
}

MechObj** Machine::getObjectTable() { return objects.empty() ? nullptr : objects.data(); }

void Machine::appendObject(MechObj* obj) {
    // The index must equal the slot the object is about to take: with five objects in the table
    // the new one gets index 5.
    obj->setIndex(objects.size());
    objects.push_back(obj);
}

std::size_t Machine::getNumBlocks() const { return kernel->getKernels().size(); }

bool Machine::isVisualized() const {
    if (getNumBlocks() < 2) return true;
    // The environment is stored while compiling, so it must not be read before; machines of fewer
    // than two blocks are answered above without it.
    if (!compiled) throwAssertion(kSource, 733, "compiled", nullptr);
    return machineEnvironment->VisualizeMachine;
}

bool Machine::isTrimming() const {
    if (getNumBlocks() < 2) return false;
    if (!compiled) throwAssertion(kSource, 743, "compiled", nullptr);
    return machineEnvironment->AnalysisType == ENV_TRIMMING;
}

void Machine::collectObjects(pmu::list<MechObj*>& out) const {
    // Before the loops are cut there is no tree, and the bins give the order. Afterwards the
    // objects come branch by branch, in node order, with the constraints last; nodes without an
    // object are skipped.
    if (!tree) {
        for (const auto& bin : bins) out.insert(out.end(), bin.begin(), bin.end());
        return;
    }
    for (const CBranch* branch : tree->getBranches())
        for (uint64_t node : branch->getNodes())
            if (node < objects.size() && objects[node]) out.push_back(objects[node]);
    out.insert(out.end(), bins[CONSTRAINT].begin(), bins[CONSTRAINT].end());
}

StateVectorMgr* Machine::getStateVectorMgr() {
    if (stateVectorMgr) return stateVectorMgr->addRef();
    // The member is set before the fill, because fillStateVectorMgr works on the member and
    // returns at once while it is null.
    stateVectorMgr = new StateVectorMgr(rootGround, nullptr);
    fillStateVectorMgr();
    return stateVectorMgr;
}

unsigned char* Machine::getEngineExtension() {
    if (!engineExtension) {
        // Zeroed memory, so that pointers in the extension start out null; later calls return the
        // same block.
        engineExtension = static_cast<unsigned char*>(utCalloc(1, kEngineExtensionSize));
        if (!engineExtension) throwMallocError();
    }
    return engineExtension;
}
