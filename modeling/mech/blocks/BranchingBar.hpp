// The Mechanical Branching Bar block: lets one connection line fan out to several blocks. The
// connection rules fold every bar away before the machine compiles; a bar has no mechanics.
#ifndef MECH_BLOCKS_BRANCHINGBAR_HPP
#define MECH_BLOCKS_BRANCHINGBAR_HPP

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/PlainMechObj.hpp"

class MECHBUILD_EXPORT BranchingBar : public PlainMechObj {
public:
    BranchingBar(MechObjKernelInterface* kernel, std::size_t index) : PlainMechObj(kernel, index) {}
    ~BranchingBar() override;

    MechClass getMechClass() const override { return BRANCHINGBAR; }
    void compile(RuntimeDataManipulator*) override {}
    // A bar that survived the connection rules: the forced assertion "postCompile should not
    // be called on BranchingBar."
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
};

#endif
