// The screw joint ("ScrewJoint"): rotation and translation along one axis coupled by the
// dialog's "Pitch" in "Units" per revolution, which the engine reads in metres per radian.
#ifndef MECH_BLOCKS_SCREWJOINT_HPP
#define MECH_BLOCKS_SCREWJOINT_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/EngineRecords.h"

class MECHBUILD_EXPORT CScrewJoint : public CJoint {
public:
    enum StaticField : std::size_t { UNITS_FIELD = 5 };
    enum RuntimeField : std::size_t { RT_PITCH = 3 };

    using CJoint::CJoint;
    // Frees the record with its sensor record and input scalings.
    ~CScrewJoint() override;

    // The joint compile (a block error it raises comes after the record is made), then the
    // run-time pitch "Pitch" / 2 pi times the factor of "Units". A joint without primitives
    // is a block error.
    void compile(RuntimeDataManipulator* manipulator) override;
    int getConstraintType() const override { return SCREWCONSTRAINTTYPE; }
    // Axes, events, lock tolerances, the first primitive's powered codes, initial conditions,
    // sensors and input scalings, for the primitives in their present order.
    void* buildCompileData(RuntimeDataManipulator& manipulator) override;

    ScrewJointEngine* getEngine() const { return fEngine; }

private:
    ScrewJointEngine* fEngine = nullptr;
};

#endif
