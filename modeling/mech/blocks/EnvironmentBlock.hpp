// The Machine Environment block: one machine's settings (gravity, dimensionality, analysis
// mode, tolerances, constraint solver, linearization and visualization) in its dialog. A
// machine without such a block gets a default one whose dialog values are the settings saved
// with the model ("mech_machine_environment").
#ifndef MECH_BLOCKS_ENVIRONMENTBLOCK_HPP
#define MECH_BLOCKS_ENVIRONMENTBLOCK_HPP

#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/PlainMechObj.hpp"

class MachineEnvironment;
class MachineKernel;

// The kernel of a default environment block: handle -1.0, the full path
// "__EnvironmentBlock__", no block, static data made from the model's saved settings (entries
// 2 to 22, as a block of the model has them) and no run-time data.
class MECHBUILD_EXPORT CEnvironmentBlockKernel : public MechObjKernelInterface,
                                                 public pmu::AllocatorBase {
public:
    // Calls "mech_machine_environment" with the model name; its host errors propagate.
    explicit CEnvironmentBlockKernel(const pmu::string& modelName);
    ~CEnvironmentBlockKernel() override;
    CEnvironmentBlockKernel(const CEnvironmentBlockKernel&) = delete;
    CEnvironmentBlockKernel& operator=(const CEnvironmentBlockKernel&) = delete;

    double getHandle() const override { return -1.0; }
    const pmu::string& getFullName() const override;
    zfBlock* getBlock() const override { return nullptr; }
    CompoundStaticData* getStaticData() const override { return fStaticData; }
    CompoundRuntimeData* getRuntimeData() const override { return nullptr; }

private:
    CompoundStaticData* fStaticData;
};

class MECHBUILD_EXPORT CEnvironmentBlock : public PlainMechObj {
public:
    // A block of the model: its tag is the IO tag of its full path.
    CEnvironmentBlock(MechObjKernelInterface* kernel, std::size_t index);
    ~CEnvironmentBlock() override;

    // The default block of the machine kernel's model (only the model name is used); it owns
    // its own kernel. A null kernel is the assertion "kernel != NULL".
    static CEnvironmentBlock* createDefault(RuntimeDataManipulator* manipulator,
                                            const MachineKernel* kernel);
    // The same for a model name.
    static CEnvironmentBlock* createDefault(RuntimeDataManipulator* manipulator,
                                            const pmu::string* modelName);

    MechClass getMechClass() const override { return ENVIRONMENT; }
    // Fills the machine environment from static entries 2 to 22 (in the dialog's units).
    void compile(RuntimeDataManipulator* manipulator) override;
    void postCompile(RuntimeDataManipulator*, Tree*, MechObj**) override {}

    // The record; the caller owns it and a second call returns null.
    MachineEnvironment* takeMachineEnvironment();
    const MachineEnvironment* getMachineEnvironment() const { return fEnvironment; }
    const pmu::string& getTag() const { return fTag; }

private:
    CEnvironmentBlock(CEnvironmentBlockKernel* ownKernel);
    MachineEnvironment* fEnvironment;
    pmu::string fTag;
    CEnvironmentBlockKernel* fOwnKernel = nullptr;
};

#endif
