// The three base classes every mechanical block class stands on: the block kernel made from the
// host's view of a block (MechObjKernel), the per-class factory (MechObjFactory) and the
// mechanical object the machine compiles (MechObj). Block classes derive from them and
// override by position, so the virtual operations keep their order.
#ifndef MECH_KERNEL_MECHOBJ_HPP
#define MECH_KERNEL_MECHOBJ_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/MechObjKernelInterface.hpp"
#include "mech/data/RuntimeData.hpp"
#include "mech/data/StaticData.hpp"

class BlockStateMgr;
class MachineEnvironment;
class MechObjFactory;
class ModelEnvironment;
class OBInterface;
class RuntimeDataCreator;
class RuntimeDataManipulator;

// The machine's kinematic tree as an object's post-compile reads it. The machine's tree of
// branches (CTree, mech/topology/Tree.hpp) is the one the machine hands its objects.
class MECHBUILD_EXPORT Tree {
public:
    // The object index before i on the way from the root; an index outside the tree is an
    // assertion.
    virtual std::size_t getParent(std::size_t i) const = 0;

protected:
    ~Tree() = default;
};

// The machine an object belongs to, as the object sees it: the settings a block reads of its
// machine. The machine (mech/machine/Machine.hpp) is the one implementation.
class MECHBUILD_EXPORT OwningMachine {
public:
    virtual ~OwningMachine();
    // The static data of the machine's environment block; null when it has none.
    virtual const CompoundStaticData* getEnvironmentData() const = 0;
    // Null before compile.
    virtual MachineEnvironment* getMachineEnvironment() const = 0;
    virtual const ModelEnvironment& getModelEnvironment() const = 0;
};

// The block kind of a mechanical object; the machine keeps one bin of objects per value.
enum MechClass : int32_t {
    NONE = 0,
    BRANCHINGBAR = 1,
    BODY = 2,
    JOINT = 3,
    GROUND = 4,
    INERTIAL = 5,
    BODYSENSOR = 6,
    BODYACTUATOR = 7,
    JOINTSENSOR = 8,
    JOINTACTUATOR = 9,
    JOINTICACTUATOR = 10,
    CONSTRAINT = 11,
    CONSTRAINTSENSOR = 12,
    CONSTRAINTACTUATOR = 13,
    ENVIRONMENT = 14,
    SHAREDENVIRONMENT = 15,
    NUM_MECH_CLASSES = 16
};

// The name of a class value ("BODY"), "(end)" for NUM_MECH_CLASSES, null outside 0..16.
MECHBUILD_EXPORT const char* mechClassName(int cls);

// Event counts of an object that drives the engine's zero crossings and modes.
class MECHBUILD_EXPORT MechObjEventData : public pmu::AllocatorBase {
public:
    virtual ~MechObjEventData();
    virtual int getNumZcFunctions() const = 0;
    virtual int getNumModes() const = 0;
    virtual bool hasEvents() const = 0;
};

// The default block kernel: what the machine kernel read from the host for one block.
class MECHBUILD_EXPORT MechObjKernel : public MechObjKernelInterface, public pmu::AllocatorBase {
public:
    MechObjKernel(double handle, MechObjFactory* factory, const pmu::string& fullName, zfBlock* block);
    // Deletes the static data; the run-time data belong to the run-time data context.
    ~MechObjKernel() override;
    MechObjKernel(const MechObjKernel&) = delete;
    MechObjKernel& operator=(const MechObjKernel&) = delete;

    double getHandle() const override { return handle; }
    const pmu::string& getFullName() const override { return fullName; }
    zfBlock* getBlock() const override { return block; }
    CompoundStaticData* getStaticData() const override { return staticData; }
    CompoundRuntimeData* getRuntimeData() const override { return runtimeData; }

    MechObjFactory* getFactory() const { return factory; }
    // Parses the block's dialog values with the factory's schemas; the run-time data are told
    // the block's full path. Parse errors propagate as ErrExcept (nothing is kept then).
    void buildData(RuntimeDataCreator& creator, const ParameterValueMap& parameters);
    // Feeds the static data into the digest (nothing before buildData).
    void addToChecksum(pmu::MD5& md5) const;
    // The block class's object for this kernel, owned by the caller.
    class MechObj* createObject(std::size_t index, const pmu::vector<double>& portHandles);

private:
    double handle;
    MechObjFactory* factory;
    pmu::string fullName;
    zfBlock* block;
    CompoundStaticData* staticData = nullptr;
    CompoundRuntimeData* runtimeData = nullptr;
};

// One per block class, living for the whole process; registered by class name.
class MECHBUILD_EXPORT MechObjFactory : public pmu::AllocatorBase {
public:
    // Both schemas start with static field 0 "ClassName" (a string, message "%s").
    MechObjFactory();
    virtual ~MechObjFactory();
    MechObjFactory(const MechObjFactory&) = delete;
    MechObjFactory& operator=(const MechObjFactory&) = delete;

    // Builds the class's object for the kernel; port handles as the netlist lists them.
    virtual class MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                                  const pmu::vector<double>& portHandles) = 0;

    void addStaticField(const pmu::string& name, uint64_t index, const StaticParameter* parser,
                        uint64_t messageId, const char* messageArg);
    void addRuntimeField(const char* name, unsigned int index, RuntimeParameter* parameter,
                         MechMessageId messageId, const char* messageArg);
    StaticSchema* getStaticSchema() const { return staticSchema; }
    RuntimeSchema* getRuntimeSchema() const { return runtimeSchema; }

private:
    StaticSchema* staticSchema;
    RuntimeSchema* runtimeSchema;
};

// The mechanical object of one block.
class MECHBUILD_EXPORT MechObj : public pmu::AllocatorBase {
public:
    MechObj(MechObjKernelInterface* kernel, std::size_t index);
    // Releases nothing: each block class frees what it owns; the kernel is not owned.
    virtual ~MechObj();
    MechObj(const MechObj&) = delete;
    MechObj& operator=(const MechObj&) = delete;

    virtual MechClass getMechClass() const = 0;
    // The compiled engine record (still owned by the object), or null.
    virtual void* getExecData() = 0;
    virtual pmu::list<MechObj*>* getSensors() = 0;
    virtual pmu::list<MechObj*>* getActuators() = 0;
    virtual unsigned int getEngineDimension() const = 0;
    // A new list of new state managers, or null; the caller deletes the list.
    virtual pmu::list<BlockStateMgr*>* createStateMgrs() = 0;
    virtual bool hasSensors();
    virtual bool hasActuators();
    virtual bool hasStaticOutput() const = 0;
    virtual MechObjEventData* getEventData() = 0;
    virtual void compile(RuntimeDataManipulator* manipulator) = 0;
    virtual void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) = 0;
    virtual OBInterface* getStaticOutput() = 0;

    MechObjKernelInterface* getKernel() const { return kernel; }
    double getHandle() const { return kernel->getHandle(); }
    const pmu::string& getFullName() const { return kernel->getFullName(); }
    zfBlock* getBlock() const { return kernel->getBlock(); }
    CompoundStaticData* getStaticData() const { return kernel->getStaticData(); }
    CompoundRuntimeData* getRuntimeData() const { return kernel->getRuntimeData(); }
    // Dialog field 0, "ClassName".
    const pmu::string& getClassName() const;
    // The class registry's display text of the object's class.
    const pmu::string& getClassDisplayName() const;

    std::size_t getIndex() const { return index; }
    void setIndex(std::size_t i) { index = i; }
    OwningMachine* getMachine() const { return machine; }
    void setMachine(OwningMachine* m) { machine = m; }
    bool isCompiled() const { return compiled; }

protected:
    // Fails the assertion "postCompile should not be called on <class name>".
    [[noreturn]] void refusePostCompile() const;
    void setCompiled(bool value) { compiled = value; }

private:
    MechObjKernelInterface* kernel;
    std::size_t index;
    OwningMachine* machine = nullptr;
    bool compiled = false;
};

#endif
