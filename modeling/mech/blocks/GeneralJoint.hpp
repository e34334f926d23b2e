// The joints whose motion is any allowed mix of weld, revolute, prismatic and spherical
// primitives (CGeneralJoint, registered as "Joint"), with the engine record GeneralJointEngine,
// and four kinds that add a run-time check of their axes: the bearing, cylindrical, in-plane
// and planar joints.
#ifndef MECH_BLOCKS_GENERALJOINT_HPP
#define MECH_BLOCKS_GENERALJOINT_HPP

#include <cstddef>
#include <initializer_list>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/EngineRecords.h"

class MECHBUILD_EXPORT CGeneralJoint : public CJoint {
public:
    using CJoint::CJoint;
    // Frees the engine record's lists, input scalings and sensor record.
    ~CGeneralJoint() override;

    // The joint compile, then the primitive rules: at most 3 revolute, 3 prismatic and 1
    // spherical primitive, no revolute with a spherical one, a weld alone, at least one
    // primitive. A broken rule is a block error.
    void compile(RuntimeDataManipulator* manipulator) override;
    int getConstraintType() const override { return GENERALJOINTCONSTRAINTTYPE; }
    // Fills the GeneralJointEngine for the primitives in their present order.
    void* buildCompileData(RuntimeDataManipulator& manipulator) override;
    // The kind's run-time test of its World axes; none for the general joint.
    virtual void checkAxes(RuntimeDataManipulator& manipulator);

    GeneralJointEngine* getEngine() const { return fEngine; }

protected:
    // The World axis of the primitive at dialog position k (counted from the other end
    // on a reversed joint).
    RuntimeData* dialogAxis(std::size_t k) const;
    // The kind's dialog shape: exactly count primitives, those at the dialog positions with an
    // axis; anything else is a block error naming the kind.
    void requireShape(std::size_t count, std::initializer_list<std::size_t> withAxis, const char* kind) const;

private:
    GeneralJointEngine* fEngine = nullptr;
};

// Registered as "BearingJoint": the 3rd and 4th of its four primitives parallel.
class MECHBUILD_EXPORT CBearingJoint : public CGeneralJoint {
public:
    using CGeneralJoint::CGeneralJoint;
    void compile(RuntimeDataManipulator* manipulator) override;
    void checkAxes(RuntimeDataManipulator& manipulator) override;
};

// Registered as "CylindricalJoint": its two primitives parallel.
class MECHBUILD_EXPORT CCylindricalJoint : public CGeneralJoint {
public:
    using CGeneralJoint::CGeneralJoint;
    void compile(RuntimeDataManipulator* manipulator) override;
    void checkAxes(RuntimeDataManipulator& manipulator) override;
};

// Registered as "InplaneJoint": its two primitives not parallel.
class MECHBUILD_EXPORT CInplaneJoint : public CGeneralJoint {
public:
    using CGeneralJoint::CGeneralJoint;
    void compile(RuntimeDataManipulator* manipulator) override;
    void checkAxes(RuntimeDataManipulator& manipulator) override;
};

// Registered as "PlanarJoint": primitives P1, P2 and R1, the prismatic axes not parallel and
// R1 parallel to P2 x P1. That cross product is not normalised, so prismatic axes that are not
// perpendicular fail the second test too (at 60 degrees |P2 x P1| is 0.866).
class MECHBUILD_EXPORT CPlanarJoint : public CGeneralJoint {
public:
    using CGeneralJoint::CGeneralJoint;
    void compile(RuntimeDataManipulator* manipulator) override;
    void checkAxes(RuntimeDataManipulator& manipulator) override;
};

// The tolerance of the parallel tests: |1 - sqrt(|a . b|)| below it is parallel (about 3.62
// degrees between unit axes).
constexpr double kAxisParallelTolerance = 0.001;

#endif
