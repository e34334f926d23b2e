// The Mechanical Branching Bar block: lets one connection line fan out to several blocks. The
// connection rules fold every bar away before the machine compiles; a bar has no mechanics.
#ifndef MECH_BLOCKS_BRANCHINGBAR_HPP
#define MECH_BLOCKS_BRANCHINGBAR_HPP

#include "mech/MechBuildExport.hpp"
#include "mech/kernel/MechObj.hpp"

class MECHBUILD_EXPORT BranchingBar : public MechObj {
public:
    BranchingBar(MechObjKernelInterface* kernel, std::size_t index) : MechObj(kernel, index) {}
    ~BranchingBar() override;

    MechClass getMechClass() const override { return BRANCHINGBAR; }
    void* getExecData() override { return nullptr; }
    pmu::list<MechObj*>* getSensors() override { return nullptr; }
    pmu::list<MechObj*>* getActuators() override { return nullptr; }
    unsigned int getEngineDimension() const override { return 0; }
    pmu::list<BlockStateMgr*>* createStateMgrs() override { return nullptr; }
    bool hasStaticOutput() const override { return false; }
    MechObjEventData* getEventData() override { return nullptr; }
    void compile(RuntimeDataManipulator*) override {}
    // A bar that survived the connection rules: the forced assertion "postCompile should not
    // be called on BranchingBar."
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    OBInterface* getStaticOutput() override { return nullptr; }
};

#endif
