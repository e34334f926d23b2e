// The gear constraint: couples the rotations of two bodies that turn on revolute (or
// cylindrical) joints about a common third body, in the ratio of two pitch radii. The
// spanning tree finds the two gear joints and the common body; after the kinematic tree
// exists the gear hands the engine, for each side, the walk of tree joints whose angles add up
// to that side's rotation, with their signs, when every walk joint turns about the gear
// joint's axis line.
#ifndef MECH_BLOCKS_GEARCONSTRAINT_HPP
#define MECH_BLOCKS_GEARCONSTRAINT_HPP

#include <cstddef>
#include <cstdint>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/data/EngineRecords.h"

class CCylindricalJoint;
class CGeneralJoint;
class CJoint;
class RuntimeData;

// The tests that make an edge a gear joint; all are pure.
struct MECHBUILD_EXPORT GearValidator {
    static const CCylindricalJoint* asCylindricalJoint(const MechObj* edge);
    // The axis of "P1" ("R1") when the joint has exactly one prismatic (revolute) primitive.
    static const RuntimeData* getPrismaticAxis(const CJoint* joint);
    static const RuntimeData* getRevoluteAxis(const CJoint* joint);
    // A general joint without prismatic primitives whose single revolute is "R1".
    static const CGeneralJoint* isRevoluteJoint(const MechObj* edge);
    // A cylindrical joint, or a general joint of one revolute and one prismatic primitive.
    static const CGeneralJoint* isCylindricalJointCandidate(const MechObj* edge);
    static const CGeneralJoint* isValidGearJoint(const MechObj* edge);
    // Nothing for a revolute or cylindrical joint; for a candidate a run-time test that its
    // two axes are parallel (CC_InvalidGearConfiguration).
    static void checkJointAxes(RuntimeDataManipulator& manipulator, const MechObj* joint);
};

// One entry of a walk: the edge and the direction the walk takes through it.
struct GearPathEdge_tag {
    const MechObj* edge;
    int direction;  // +1 towards the root, -1 away from it
};

// Registered as "GearConstraint".
class MECHBUILD_EXPORT CGearConstraint : public CConstraint {
public:
    enum StaticField : std::size_t { BASE_RADIUS_UNITS = 2, FOLLOWER_RADIUS_UNITS = 3 };
    enum RuntimeField : std::size_t { BASE_RADIUS = 1, FOLLOWER_RADIUS = 2 };

    CGearConstraint(MechObjKernelInterface* kernel, std::size_t index);
    // Frees the sensor record, the walk arrays and the engine record.
    ~CGearConstraint() override;

    // The radii in metres, each with a run-time test that it is positive.
    void compile(RuntimeDataManipulator* manipulator) override;
    // The walks, their signs and the gear axes. The verdict and the signs come from the World
    // axes of the walk joints and the World positions of their base frames; a run-time test
    // refuses parameter values that would change them.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    // The gear path the spanning tree finds: the two geared bodies (on the base and follower
    // ports), their gear joints and the common body.
    void setGearPath(MechObj* baseBody, MechObj* followerBody, MechObj* baseJoint, MechObj* followerJoint,
                     MechObj* commonBody);
    MechObj* getBaseGearBody() const { return fBaseGearBody; }
    MechObj* getFollowerGearBody() const { return fFollowerGearBody; }
    MechObj* getBaseGearJoint() const { return fBaseGearJoint; }
    MechObj* getFollowerGearJoint() const { return fFollowerGearJoint; }
    MechObj* getCommonBody() const { return fCommonBody; }
    GearConstraintEngine* getEngine() const { return fEngine; }

private:
    GearConstraintEngine* fEngine;
    MechObj* fBaseGearBody = nullptr;
    MechObj* fFollowerGearBody = nullptr;
    MechObj* fBaseGearJoint = nullptr;
    MechObj* fFollowerGearJoint = nullptr;
    MechObj* fCommonBody = nullptr;
};

#endif
