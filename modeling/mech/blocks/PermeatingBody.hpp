// The permeating body (CPBody): a massless body that no block stands for, which the machine
// compile adds to every machine and welds to its root ground (CWeld, PermeatingWeld.hpp). It
// carries a copy of the working frame of every ground, at each of the ground's ports, so that
// the joints wired to the grounds hang from it, and it is its own predecessor in the engine's
// tree. Its kernel (CPBodyKernel) stands in for a block with fixed dialog and run-time data.
#ifndef MECH_BLOCKS_PERMEATINGBODY_HPP
#define MECH_BLOCKS_PERMEATINGBODY_HPP

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/MechObjKernelInterface.hpp"

// The path "PermeatingBody"; the static data of a Body block with the units "kg" and
// "kg-m^2", no working frames and a "CG" at the World origin, shared by every such kernel of
// the process; run-time data of its own: zero mass and inertia and the CG's zero position and
// orientation.
class MECHBUILD_EXPORT CPBodyKernel : public BlocklessKernel {
public:
    explicit CPBodyKernel(RuntimeDataManipulator& manipulator);
};

class MECHBUILD_EXPORT CPBody : public CBody {
public:
    // The body over a kernel of its own (object index -1 until the machine appends it), with a
    // copy of the frame of each ground of the list, in list order.
    CPBody(const pmu::list<MechObj*>& grounds, RuntimeDataManipulator& manipulator);
    // Deletes the kernel.
    ~CPBody() override;

    bool hasStaticOutput() const override { return false; }
    bool hasOwnMass() const override { return false; }
    // Its own predecessor, its CG offset minus the CG position, zero mass, identity inertia.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    OBInterface* getStaticOutput() override { return nullptr; }
    // The "CG" frame for -1.0, else the frame at the port.
    WFrame* getWorkingFrame(double portHandle) const override;
    WFrame* getInboardFrame() const override;

private:
    CPBody(CPBodyKernel* kernel, const pmu::list<MechObj*>& grounds);
    CPBodyKernel* fKernel;
};

#endif
