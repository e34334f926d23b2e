// The blocks that drive joint primitives: the joint actuator (motion or force on a revolute or
// prismatic primitive), the joint stiction actuator (external and friction force, with
// locking below a velocity threshold) and the initial-condition block (initial positions and
// velocities of primitives). The joint they are wired to owns them. An actuator's input
// widths, unit factors and powered code follow the type of the primitive it is attached to.
#ifndef MECH_BLOCKS_JOINTACTUATOR_HPP
#define MECH_BLOCKS_JOINTACTUATOR_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/geometry/Primitive.hpp"

class PrimitiveState;

// The three input blocks of the engine: motion inputs, force inputs and stiction event inputs.
constexpr int N_SFUNCS = 3;

class MECHBUILD_EXPORT CJointActuator : public CIO, public JointActuatorOperations {
public:
    enum StaticField : std::size_t { PRIMITIVE_FIELD = 2 };

    CJointActuator(MechObjKernelInterface* kernel, std::size_t index);
    ~CJointActuator() override;

    MechClass getMechClass() const override { return JOINTACTUATOR; }
    uint64_t getIOCount() const override { return fInputCount; }
    const int32_t* getIOCodes() const override { return nullptr; }
    bool isActuator() const override { return true; }

    // Dialog field 2, "Primitive".
    const pmu::string& getPrimitiveName() const;
    // The factors of input block s (0 to 2), as many as its width; null for an empty block.
    const double* getInputScaling(int s) const;
    virtual int getNumZcFunctions() const = 0;
    virtual int getNumModes() const = 0;
    // Widths, factors and codes for the type of the primitive the joint attaches it to; the
    // joint refuses primitives that are neither revolute nor prismatic first.
    virtual void setPrimitiveType(int type) = 0;
    int getPrimitiveType() const { return fPrimitiveType; }

protected:
    // Block s's width becomes count, with a new array of count factors (none for 0).
    double* setBlock(int s, uint64_t count);

    int32_t fPrimitiveType = 0;
    uint64_t fInputCount = 0;

private:
    double* fFactors[N_SFUNCS] = {nullptr, nullptr, nullptr};
};

// Registered as "JointActuator".
class MECHBUILD_EXPORT CGeneralJointActuator : public CJointActuator {
public:
    enum StaticField : std::size_t {
        ACTUATION_STYLE = 4,
        ANGLE_UNITS = 5,
        ARC_VELOCITY_UNITS = 6,
        ARC_ACCELERATION_UNITS = 7,
        COORD_POSITION_UNITS = 8,
        VELOCITY_UNITS = 9,
        ACCELERATION_UNITS = 10,
        TORQUE_UNITS = 11,
        FORCE_UNITS = 12
    };

    using CJointActuator::CJointActuator;

    // Reads the actuation style: "motion" or "force" in any case, else a block error.
    void compile(RuntimeDataManipulator* manipulator) override;
    // Motion: three block-1 factors (position, velocity, acceleration units), powered code 3.
    // Force: one block-2 factor (torque or force unit), powered code 7.
    void setPrimitiveType(int type) override;
    int getPoweredType() const override { return fPowered; }
    bool hasEvents() const override { return false; }
    const RuntimeData* getLockTolerance() const override { return fLockTolerance; }
    int getNumZcFunctions() const override { return 0; }
    int getNumModes() const override { return 0; }
    bool isMotion() const { return fMotion; }

private:
    bool fMotion = false;
    int32_t fPowered = 0;
    const RuntimeData* fLockTolerance = nullptr;
};

// Registered as "JointStictionActuator".
class MECHBUILD_EXPORT CJointStictionActuator : public CJointActuator {
public:
    enum StaticField : std::size_t {
        EXTERNAL_FORCE_UNITS = 4,
        EXTERNAL_TORQUE_UNITS = 5,
        FRICTIONAL_FORCE_UNITS = 6,
        FRICTIONAL_TORQUE_UNITS = 7
    };
    enum RuntimeField : std::size_t { LOCKING_TOLERANCE = 1 };

    using CJointActuator::CJointActuator;

    // One input; the lock tolerance is the run-time "LockingTolerance".
    void compile(RuntimeDataManipulator* manipulator) override;
    // Two block-2 factors (external and frictional force or torque unit), three block-3
    // factors of 1.
    void setPrimitiveType(int type) override;
    int getPoweredType() const override { return POWERED_FORCE; }
    bool hasEvents() const override { return true; }
    const RuntimeData* getLockTolerance() const override { return fLockTolerance; }
    int getNumZcFunctions() const override { return 4; }
    int getNumModes() const override { return 1; }

private:
    const RuntimeData* fLockTolerance = nullptr;
};

// Registered as "InitialCondition": one primitive state per enabled row of its
// "InitialConditions", converted to SI when the joint gives it to a primitive.
class MECHBUILD_EXPORT CIcActuator : public PlainMechObj {
public:
    enum StaticField : std::size_t { INITIAL_CONDITIONS = 2 };
    enum RuntimeField : std::size_t { RT_INITIAL_CONDITIONS = 1 };

    CIcActuator(MechObjKernelInterface* kernel, std::size_t index);
    // Deletes the states.
    ~CIcActuator() override;

    MechClass getMechClass() const override { return JOINTICACTUATOR; }
    // One state per enabled row, values not yet converted.
    void compile(RuntimeDataManipulator* manipulator) override;
    // Always absorbed by its joint: the assertion "postCompile should not be called on
    // CIcActuator.".
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    const pmu::vector<PrimitiveState*>& getStates() const { return fStates; }
    // The manipulator of its compile, with which the joint converts the states.
    RuntimeDataManipulator* getManipulator() const { return fManipulator; }

private:
    pmu::vector<PrimitiveState*> fStates;
    RuntimeDataManipulator* fManipulator = nullptr;
};

#endif
