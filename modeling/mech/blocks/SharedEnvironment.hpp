// The Shared Environment block: a block of the mechanics library with no part in a machine's
// physics. The connection rules bind it to joints, constraints and bodies; it has no engine
// record, no states, no events and no view output, and its compile does nothing.
#ifndef MECH_BLOCKS_SHAREDENVIRONMENT_HPP
#define MECH_BLOCKS_SHAREDENVIRONMENT_HPP

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/PlainMechObj.hpp"

class MECHBUILD_EXPORT SharedEnvironment : public PlainMechObj {
public:
    SharedEnvironment(MechObjKernelInterface* kernel, std::size_t index) : PlainMechObj(kernel, index) {}
    ~SharedEnvironment() override;

    MechClass getMechClass() const override { return SHAREDENVIRONMENT; }
    void compile(RuntimeDataManipulator*) override {}
    // Never reached for this block: the forced assertion "postCompile should not be called on
    // SharedEnvironment."
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
};

#endif
