// The per-block kernel of a mechanical object: the block's handle, its full path, its object in
// the block-diagram environment and its parsed dialog and run-time data. The run-time data
// context attributes errors to blocks through it.
#ifndef MECH_DATA_MECHOBJKERNELINTERFACE_HPP
#define MECH_DATA_MECHOBJKERNELINTERFACE_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class CompoundRuntimeData;
class CompoundStaticData;
struct zfBlock;

class MECHBUILD_EXPORT MechObjKernelInterface {
public:
    virtual ~MechObjKernelInterface();
    virtual double getHandle() const = 0;
    // Held by the kernel for its whole life: objects and engine records keep pointers to it.
    virtual const pmu::string& getFullName() const = 0;
    // The block-diagram environment's block object, or null.
    virtual zfBlock* getBlock() const = 0;
    virtual CompoundStaticData* getStaticData() const = 0;
    // Null before the block's run-time data are made.
    virtual CompoundRuntimeData* getRuntimeData() const = 0;
};

// The kernel of an object that no block stands for (one the machine adds itself): handle
// -1.0, no block, a fixed path, static data that the caller keeps (shared by every such
// kernel of the process) and run-time data made in the machine's context.
class MECHBUILD_EXPORT BlocklessKernel : public MechObjKernelInterface, public pmu::AllocatorBase {
public:
    BlocklessKernel(const char* path, CompoundStaticData* staticData, CompoundRuntimeData* runtimeData);
    ~BlocklessKernel() override;
    BlocklessKernel(const BlocklessKernel&) = delete;
    BlocklessKernel& operator=(const BlocklessKernel&) = delete;

    double getHandle() const override { return -1.0; }
    const pmu::string& getFullName() const override { return fPath; }
    zfBlock* getBlock() const override { return nullptr; }
    CompoundStaticData* getStaticData() const override { return fStaticData; }
    CompoundRuntimeData* getRuntimeData() const override { return fRuntimeData; }

private:
    pmu::string fPath;
    CompoundStaticData* fStaticData;    // the caller's
    CompoundRuntimeData* fRuntimeData;  // the context's
};

#endif
