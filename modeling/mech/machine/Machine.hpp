// One connected mechanism of a model while it is compiled and simulated. The machine owns its
// kernel, one mechanical object per block, the connection graph of the blocks, the sixteen
// class bins, the kinematic tree, the transform netlist, the engine's mechanism record, the
// sensor and actuator lists and a reference to its state-vector manager. The model record
// creates a machine for every kernel without an equal among the machines it holds, then
// compiles, post-compiles and activates it.
#ifndef MECH_MACHINE_MACHINE_HPP
#define MECH_MACHINE_MACHINE_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/kernel/MechObj.hpp"

class CEnvironmentBlock;
class CGround;
class CIO;
class MachineEnvironment;
class MachineKernel;
class ModelEnvironment;
class Netlist;
class StateVectorMgr;
class XformNetlist;
struct CutRecord;
struct Mechanism;
struct MachineAnimationHook;
struct pmArrayRead;

class MECHBUILD_EXPORT Machine : public pmu::AllocatorBase {
public:
    // An uncompiled machine over the kernel, which it owns from now on; the connection graph
    // is built from the host's list of the machine's blocks.
    explicit Machine(MachineKernel* kernel);
    // Destroys the objects still in the graph and the detached ones, the graph and the other
    // owned parts, then the kernel.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineKernel* getKernel() const { return kernel; }
    const ModelEnvironment& getModelEnvironment() const;
    const pmu::string& getModelName() const;
    // Null before compile.
    MachineEnvironment* getMachineEnvironment() const { return machineEnvironment; }
    // Takes the environment over (the previous one is destroyed).
    void setMachineEnvironment(MachineEnvironment* environment);
    MechObj* getRoot() const { return root; }
    void setRoot(MechObj* object) { root = object; }
    CGround* getRootGround() const { return rootGround; }
    void setRootGround(CGround* ground) { rootGround = ground; }
    CEnvironmentBlock* getEnvironmentBlock() const { return environmentBlock; }
    void setEnvironmentBlock(CEnvironmentBlock* block) { environmentBlock = block; }

    Netlist* getNetlist() const { return netlist; }
    Tree* getTree() const { return tree; }
    Mechanism* getMechanism() const { return mechanism; }
    // The engine extension block, which the engine and the machine view share as the
    // animation hook; null while there is none.
    MachineAnimationHook* getAnimationHook() const {
        return reinterpret_cast<MachineAnimationHook*>(engineExtension);
    }

    // The object table: entry k is the object of graph element k, or null. Null when empty.
    MechObj** getObjectTable();
    std::size_t getNumObjects() const { return objects.size(); }
    pmu::vector<MechObj*>& getObjects() { return objects; }
    // Gives the object the next index and appends it to the table.
    void appendObject(MechObj* obj);
    // The class bins, indexed by MechClass (empty lists until the first compile step).
    pmu::list<MechObj*>& getBin(MechClass cls) { return bins[cls]; }
    const pmu::list<MechObj*>& getBin(MechClass cls) const { return bins[cls]; }
    // Objects taken out of the graph and the bins that the machine still owns.
    pmu::vector<MechObj*>& getDetached() { return detached; }

    pmu::list<CIO*>& getSensorList() { return sensorList; }
    pmu::list<CIO*>& getActuatorList() { return actuatorList; }
    pmu::vector<CIO*>& getInactiveIO() { return inactiveIO; }

    // The number of blocks: the kernel's block kernels.
    std::size_t getNumBlocks() const;
    // True for fewer than two blocks; otherwise asserts "compiled" and answers the machine
    // environment's VisualizeMachine.
    bool isVisualized() const;
    // False for fewer than two blocks; otherwise asserts "compiled" and answers whether the
    // analysis type is Trimming.
    bool isTrimming() const;
    // Appends the objects: with a tree, each branch's node chain in tree order and then the
    // CONSTRAINT bin; without one, every bin in class order.
    void collectObjects(pmu::list<MechObj*>& out) const;

    bool isCompiled() const { return compiled; }
    void setCompiled(bool value) { compiled = value; }
    bool isPostCompiled() const { return postCompiled; }
    void setPostCompiled(bool value) { postCompiled = value; }

    // The manager of the machine's continuous states (one reference held), or null.
    StateVectorMgr* getStateVectorMgrField() const { return stateVectorMgr; }
    void setStateVectorMgrField(StateVectorMgr* mgr) { stateVectorMgr = mgr; }

    // The engine extension: 64 zeroed bytes, made on first use.
    unsigned char* getEngineExtension();

private:
    MachineKernel* kernel;
    Mechanism* mechanism = nullptr;
    Netlist* netlist = nullptr;
    XformNetlist* transformNetlist = nullptr;
    Tree* tree = nullptr;
    pmu::vector<MechObj*> objects;
    pmu::list<MechObj*> bins[NUM_MECH_CLASSES];
    pmu::vector<MechObj*> detached;
    MachineEnvironment* machineEnvironment = nullptr;
    CGround* rootGround = nullptr;
    CEnvironmentBlock* environmentBlock = nullptr;
    MechObj* root = nullptr;
    pmu::list<CIO*> sensorList;
    pmu::list<CIO*> actuatorList;
    pmu::vector<CIO*> inactiveIO;
    pmu::string identifier;
    pmArrayRead* transform2D = nullptr;
    pmu::vector<pmu::string> sensorNames;
    pmu::vector<pmu::string> actuatorNames;
    pmu::vector<std::size_t> sensorWidths;
    pmu::vector<std::size_t> actuatorWidths;
    bool compiled = false;
    bool postCompiled = false;
    StateVectorMgr* stateVectorMgr = nullptr;
    pmu::list<CutRecord*> cutList;
    unsigned char* engineExtension = nullptr;
};

#endif
