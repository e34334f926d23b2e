// The blocks attached to constraints: the driver actuator, which feeds a driver's prescribed
// coordinate from signals and gives the unit factors of its inputs, and the constraint sensor,
// which reports the reaction moment and force a constraint transmits.
#ifndef MECH_BLOCKS_CONSTRAINTIO_HPP
#define MECH_BLOCKS_CONSTRAINTIO_HPP

#include <cstddef>
#include <cstdint>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/IO.hpp"

class CConstraint;

// Registered as "ConstraintActuator".
class MECHBUILD_EXPORT CConstraintActuator : public CIO {
public:
    enum StaticField : std::size_t { FIRST_UNITS = 2 };  // six units, table order 0 to 5

    using CIO::CIO;
    // Frees the factors.
    ~CConstraintActuator() override;

    MechClass getMechClass() const override { return CONSTRAINTACTUATOR; }
    uint64_t getIOCount() const override { return fInputCount; }
    const int32_t* getIOCodes() const override { return nullptr; }
    bool isActuator() const override { return true; }
    // The SI factors of the six units (length, velocity, acceleration, angle, angular velocity,
    // angular acceleration).
    void compile(RuntimeDataManipulator* manipulator) override;
    // Run by the driver it belongs to: one input of 2 signals on a velocity driver, 3 on an
    // angle, linear or distance driver.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    // The assertion "constraint != NULL" for null.
    void setConstraint(CConstraint* constraint);
    CConstraint* getConstraint() const { return fConstraint; }
    // The first factor the driver of that constraint type uses: angle, angular velocity and
    // angular acceleration for the angle driver (7); velocity and acceleration for the
    // velocity driver (1); length, velocity and acceleration for the linear and distance
    // drivers (8, 9). Another type is the assertion "Cannot actuate this type of constraint".
    const double* getUnitFactors(int constraintType) const;

private:
    uint64_t fInputCount = 0;
    double* fFactors = nullptr;
    CConstraint* fConstraint = nullptr;
};

// Registered as "ConstraintSensor".
class MECHBUILD_EXPORT CConstraintSensor : public CIO {
public:
    enum StaticField : std::size_t {
        REFERENCE_FRAME = 2,
        SENSED_SIDE = 3,
        REACTION_MOMENT = 4,
        REACTION_FORCE = 5,
        MOMENT_UNITS = 6,
        FORCE_UNITS = 7
    };

    using CIO::CIO;
    // Frees the codes and scales.
    ~CConstraintSensor() override;

    MechClass getMechClass() const override { return CONSTRAINTSENSOR; }
    uint64_t getIOCount() const override { return fCount; }
    const int32_t* getIOCodes() const override { return fCodes; }
    bool isActuator() const override { return false; }
    // The reaction moment (code 15), then the reaction force (14), each of 3 signals in
    // output block 2, as their boxes are checked.
    void compile(RuntimeDataManipulator* manipulator) override;

    // 1 base, 2 follower.
    int getSensedSide() const { return fSensedSide; }
    bool isAbsolute() const { return fAbsolute; }
    const double* getScales() const { return fScales; }

private:
    int32_t fSensedSide = 0;
    uint64_t fCount = 0;
    int32_t* fCodes = nullptr;
    double* fScales = nullptr;
    bool fAbsolute = false;
};

#endif
