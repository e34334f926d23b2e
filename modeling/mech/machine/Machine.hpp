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
#include "mech/topology/SpanningTree.hpp"

class CEnvironmentBlock;
class CGround;
class CIO;
class CTree;
class MachineEnvironment;
class MachineKernel;
class ModelEnvironment;
class Netlist;
class StateVectorMgr;
class BlockSyntax;
class RuntimeDataManipulator;
class XformNetlist;
class ErrExcept;
struct MachineAnimationHook;
struct Mechanism;
struct MechEngineError;
struct cxArray_tag;
struct pmArrayRead;
struct zfsvErrMsgQueue;

class MECHBUILD_EXPORT Machine : public pmu::AllocatorBase, public OwningMachine {
public:
    // An uncompiled machine over the kernel, which it owns from now on; the connection graph
    // is built from the host's list of the machine's blocks.
    explicit Machine(MachineKernel* kernel);
    // Destroys the objects still in the graph and the detached ones, the graph and the other
    // owned parts, then the kernel.
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineKernel* getKernel() const { return kernel; }
    const ModelEnvironment& getModelEnvironment() const override;
    const pmu::string& getModelName() const;
    // Null before compile.
    MachineEnvironment* getMachineEnvironment() const override { return machineEnvironment; }
    // Takes the environment over (the previous one is destroyed).
    void setMachineEnvironment(MachineEnvironment* environment);
    MechObj* getRoot() const { return root; }
    void setRoot(MechObj* object) { root = object; }
    CGround* getRootGround() const { return rootGround; }
    void setRootGround(CGround* ground) { rootGround = ground; }
    CEnvironmentBlock* getEnvironmentBlock() const { return environmentBlock; }
    void setEnvironmentBlock(CEnvironmentBlock* block) { environmentBlock = block; }
    const CompoundStaticData* getEnvironmentData() const override;

    Netlist* getNetlist() const { return netlist; }
    CTree* getTree() const { return tree; }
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

    // ---- Compile: the blocks become a checked, rooted and cut kinematic structure with World
    // frames and the objects finished against the tree. Errors are ErrExcept objects naming
    // the blocks; on an error the machine is left as far as it got.
    void compile();
    // The rule lists every machine runs, each in registration order (the rules register
    // themselves when the library loads). A null rule is the assertion "syntax != NULL".
    static void addGroundSyntax(BlockSyntax* syntax);
    static void addSyntax(BlockSyntax* syntax);
    static const pmu::list<BlockSyntax*>& getGroundSyntaxes();
    static const pmu::list<BlockSyntax*>& getSyntaxes();
    // Runs one rule over the machine until a pass absorbs and destroys nothing.
    void applySyntax(BlockSyntax* syntax);
    // Sets "MachineId" of every ground to "[0 0]"; a ground that cannot be reset fails the
    // compile (with all such grounds named) rather than keep an earlier machine's id.
    void resetMachineIds();
    // The manager of the machine's continuous states: made and filled on the first call, one
    // more reference on every later call.
    StateVectorMgr* getStateVectorMgr();
    // The spanning tree's cut edges, in the order found.
    const pmu::list<CutRecord>& getCutList() const { return cutList; }
    XformNetlist* getTransformNetlist() const { return transformNetlist; }
    pmArrayRead* getTransform2D() const { return transform2D; }

    // ---- Post-compile: the engine's Mechanism record with its machine data, branches,
    // recursion record, constraint list and warning flags, and the sizes, names and widths of
    // the machine's inputs and outputs. Nothing for a machine of fewer than two blocks.
    void postCompile();
    // One tag and three widths per sensor and per actuator, in list order.
    const pmu::vector<pmu::string>& getSensorNames() const { return sensorNames; }
    const pmu::vector<pmu::string>& getActuatorNames() const { return actuatorNames; }
    const pmu::vector<std::size_t>& getSensorWidths() const { return sensorWidths; }
    const pmu::vector<std::size_t>& getActuatorWidths() const { return actuatorWidths; }
    // The error of the engine's report, or null when its flag is clear: its text, and the
    // blocks of the machine's objects whose full paths its texts name.
    ErrExcept* errorFromEngineReport(const MechEngineError* record) const;
    // What the engine calls through the record: the block-diagram error record of its report
    // (0 when there is none), and the block-info array of the state vector manager.
    static zfsvErrMsgQueue* engineErrorCallback(Mechanism* mechanism);
    static cxArray_tag* blockInfoCallback(Mechanism* mechanism);

    // ---- Activation, model number a and the machine's position b in its model: the sensor
    // and actuator blocks switched on (those of removed dangling joints off), the engine's
    // previous data released, the dimensions set and "MachineId" written as "[a b]" into the
    // root ground block. Nothing unless post-compiled.
    void activate(int model, int position);
    void activateIO(bool on);
    void deactivateIO(const pmu::vector<CIO*>& ios);
    // allowedSimulationDimensions and echoSimulationDimension from the features
    // "KinetraEngineDimension" and "KinetraEngineDimensionEcho" or the Dimensionality.
    void setEngineDimension();
    // The model name, "_" and the host hash of the root block's path in hexadecimal; made once.
    const pmu::string& getIdentifier();
    // What the host reads of a post-compiled machine: null without an engine mechanism,
    // otherwise a new 1 x 1 struct (the caller owns it) with the sensor and actuator tags
    // ("SensorTags", "ActuatorTags": columns of texts) and widths ("SensorWidths",
    // "ActuatorWidths": columns), whether the machine has events ("EventFeedback"), outputs its
    // constraint errors (a trimming machine: "OutputConstraintErrors") and has continuous
    // states ("HasState"), the text of the engine's error report ("Error", empty without one),
    // and gravity: the factor of its unit to m/s^2 ("GravityConversion"), the environment
    // block's tag when gravity is an input signal, else empty ("GravityTag"), and the vector in
    // m/s^2 ("GravityValue", 3 x 1).
    cxArray_tag* getMachineData() const;
    // The compile of a machine that is only to be drawn: bodies, joints, grounds and
    // constraints, their frames propagated with the error mode; false when it failed.
    bool buildVisualTransforms(int errMode);

private:
    void buildObjects();
    void compileObjects();
    void reattachStateVectorMgr();
    void checkSyntax();
    void detectNonVirtualBoundaries();
    void pickRoot();
    void addInertialObjects();
    void cut();
    void setCutAffordance(const char* mark, const pmu::list<MechObj*>& list);
    void checkConstraintsCut();
    void buildTransforms(int errMode);
    void postCompileObjects();
    void fillStateVectorMgr();
    void buildIOLists();
    // Merges b's graph element into a's; b leaves the table and its bin.
    void absorb(std::size_t b, std::size_t a);
    // Takes element k out of the graph, the table and its bin; the caller keeps the object.
    void detach(std::size_t k);
    RuntimeDataManipulator* getManipulator() const;
    void buildEngineRecord();
    void buildMachineData();
    void collectEventSizes();
    void buildIOSizes();
    void freeMechanism();

    MachineKernel* kernel;
    Mechanism* mechanism = nullptr;
    Netlist* netlist = nullptr;
    XformNetlist* transformNetlist = nullptr;
    CTree* tree = nullptr;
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
    pmu::list<CutRecord> cutList;
    unsigned char* engineExtension = nullptr;
};

#endif
