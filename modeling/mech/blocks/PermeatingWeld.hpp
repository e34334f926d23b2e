// The permeating weld (CWeld): the one-primitive weld joint that joins a machine's root ground
// to its permeating body, so that the root has exactly one edge in the kinematic tree. No
// block stands for it; its kernel (CWeldKernel) supplies fixed dialog data (one weld primitive
// "W" referred to World, never cut). The spanning tree never cuts it and its record is never
// built through buildCompileData.
#ifndef MECH_BLOCKS_PERMEATINGWELD_HPP
#define MECH_BLOCKS_PERMEATINGWELD_HPP

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/MechObjKernelInterface.hpp"

// The path "PermeatingWeld"; the weld's static data, shared by every such kernel of the
// process; run-time data of its own.
class MECHBUILD_EXPORT CWeldKernel : public BlocklessKernel {
public:
    explicit CWeldKernel(RuntimeDataManipulator& manipulator);
};

class MECHBUILD_EXPORT CWeld : public CJoint {
public:
    // Object index -1 until the machine appends it.
    explicit CWeld(RuntimeDataManipulator& manipulator);
    // Frees the engine record and the one zero array its pos_0 and rel_0 share, then deletes
    // the kernel.
    ~CWeld() override;

    // The GeneralJointEngine of the weld primitive; its own predecessor; pos_0 = rel_0 = 0.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    // The weld has no bodies of its own: the netlist places it.
    void connectBody(MechObj* body, double edgePort, double bodyPort) override;
    bool isCutJoint() const override { return false; }
    // Both are the assertion that the weld is never cut.
    int getConstraintType() const override;
    void* buildCompileData(RuntimeDataManipulator& manipulator) override;

    GeneralJointEngine* getEngine() const { return fEngine; }

private:
    CWeld(CWeldKernel* kernel);
    CWeldKernel* fKernel;
    GeneralJointEngine* fEngine = nullptr;
};

#endif
