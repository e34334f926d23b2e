// The driver constraints, each prescribing one relative coordinate of its two frames: the
// angle between two body-fixed axes (angle driver), the distance between the frames
// (distance driver), one World coordinate of their offset (linear driver), and a linear
// combination of their relative velocities (velocity driver). An attached driver actuator
// supplies the coordinate from signals; without one the driver is fixed.
#ifndef MECH_BLOCKS_DRIVERS_HPP
#define MECH_BLOCKS_DRIVERS_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/data/EngineRecords.h"

class RuntimeData;

// Registered as "AngleDriver".
class MECHBUILD_EXPORT CAngleDriverConstraint : public CConstraint {
public:
    enum StaticField : std::size_t { LEFT_CSYS = 2, RIGHT_CSYS = 3 };
    enum RuntimeField : std::size_t { LEFT_AXIS = 1, RIGHT_AXIS = 2 };

    CAngleDriverConstraint(MechObjKernelInterface* kernel, std::size_t index);
    ~CAngleDriverConstraint() override;
    // The two axes normalised (a zero axis fails at run time).
    void compile(RuntimeDataManipulator* manipulator) override;
    // The axes in World axes, the actuator's angular factors, the sensors.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    AngleDriverConstraintEngine* getEngine() const { return fEngine; }

private:
    AngleDriverConstraintEngine* fEngine;
    RuntimeData* fAxes[2] = {nullptr, nullptr};
};

// Registered as "DistanceDriver".
class MECHBUILD_EXPORT CDistanceDriverConstraint : public CConstraint {
public:
    CDistanceDriverConstraint(MechObjKernelInterface* kernel, std::size_t index);
    ~CDistanceDriverConstraint() override;
    void compile(RuntimeDataManipulator* manipulator) override;
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    DistanceDriverConstraintEngine* getEngine() const { return fEngine; }

private:
    DistanceDriverConstraintEngine* fEngine;
};

// Registered as "LinearDriver".
class MECHBUILD_EXPORT CLinearDriverConstraint : public CConstraint {
public:
    enum StaticField : std::size_t { GLOBAL_COORDINATE = 2 };

    CLinearDriverConstraint(MechObjKernelInterface* kernel, std::size_t index);
    ~CLinearDriverConstraint() override;
    // The World unit vector of "GlobalCoordinate" ("X" 1, "Y" 2, "Z" 3).
    void compile(RuntimeDataManipulator* manipulator) override;
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    LinearDriverConstraintEngine* getEngine() const { return fEngine; }

private:
    LinearDriverConstraintEngine* fEngine;
};

// Registered as "ConstantVelocity": the velocity driver.
class MECHBUILD_EXPORT CCVConstraint : public CConstraint {
public:
    enum StaticField : std::size_t {
        CSYS_OMEGA_BASE = 2,
        CSYS_V_BASE = 3,
        CSYS_OMEGA_FOLLOWER = 4,
        CSYS_V_FOLLOWER = 5,
        UNIT_V = 6,
        UNIT_OMEGA = 7
    };
    enum RuntimeField : std::size_t {
        COEF_OMEGA_BASE = 1,
        COEF_V_BASE = 2,
        COEF_OMEGA_FOLLOWER = 3,
        COEF_V_FOLLOWER = 4
    };

    CCVConstraint(MechObjKernelInterface* kernel, std::size_t index);
    ~CCVConstraint() override;
    // The four coefficients in World axes (the angular ones scaled by the ratio of the two
    // units), the sensors and the actuator's linear velocity and acceleration factors.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    CVConstraintEngine* getEngine() const { return fEngine; }

private:
    CVConstraintEngine* fEngine;
};

#endif
