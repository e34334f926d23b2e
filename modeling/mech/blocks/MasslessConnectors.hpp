// The massless connectors: joints that join two bodies through a rigid, massless link whose
// length is the distance between the two working frames, with a revolute or spherical
// primitive at each end: revolute-revolute ("MasslessRR"), revolute-spherical ("MasslessRS")
// and spherical-spherical ("MasslessSS"). Each fills its own engine record; none can be sensed
// or actuated.
#ifndef MECH_BLOCKS_MASSLESSCONNECTORS_HPP
#define MECH_BLOCKS_MASSLESSCONNECTORS_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/EngineRecords.h"

// What the three connectors share: the refusal of sensors and actuators, naming the kind.
class MECHBUILD_EXPORT CMasslessConnector : public CJoint {
public:
    using CJoint::CJoint;

    // ErrExcept CC_SensingActuatingMasslessConnector with the connector's path and kind text,
    // the connector's block attached; nothing is attached.
    void addSensor(CJointSensor* sensor) override;
    void addActuator(CJointActuator* actuator) override;

protected:
    // "Revolute-Revolute", "Revolute-Spherical" or "Spherical-Spherical".
    virtual const char* getKindText() const = 0;
    // The array record of the run-time |pB - pF| of the base and follower frames' actual
    // positions (required base first).
    pmArrayRead* linkLength(RuntimeDataManipulator& manipulator) const;
    // The primitives' World axes from the actual orientations of the frames (required follower
    // first), then the link length; both frames must have their actual values.
    AxisRead* axesAndLength(RuntimeDataManipulator& manipulator, pmArrayRead*& length);
    // The actual orientations of the inboard and outboard frames.
    void frameOrientations(RuntimeDataManipulator& manipulator, pmArrayRead*& inboard, pmArrayRead*& outboard) const;

private:
    [[noreturn]] void refuseIO() const;
};

// Registered as "MasslessRR".
class MECHBUILD_EXPORT CMasslessRR : public CMasslessConnector {
public:
    using CMasslessConnector::CMasslessConnector;
    ~CMasslessRR() override;
    void compile(RuntimeDataManipulator* manipulator) override;
    int getConstraintType() const override { return REVREVCONSTRAINTTYPE; }
    // Two revolutes (else the assertion of their counts): the axes, the length, no reversal.
    void* buildCompileData(RuntimeDataManipulator& manipulator) override;
    RevoluteRevoluteJointEngine* getEngine() const { return fEngine; }

protected:
    const char* getKindText() const override { return "Revolute-Revolute"; }

private:
    RevoluteRevoluteJointEngine* fEngine = nullptr;
};

// Registered as "MasslessRS".
class MECHBUILD_EXPORT CMasslessRS : public CMasslessConnector {
public:
    using CMasslessConnector::CMasslessConnector;
    ~CMasslessRS() override;
    void compile(RuntimeDataManipulator* manipulator) override;
    int getConstraintType() const override { return REVSPHCONSTRAINTTYPE; }
    // A revolute and a spherical (else the assertion of their counts): the axis, the length,
    // the inboard and outboard orientations and the reversal.
    void* buildCompileData(RuntimeDataManipulator& manipulator) override;
    RevoluteSphericalJointEngine* getEngine() const { return fEngine; }

protected:
    const char* getKindText() const override { return "Revolute-Spherical"; }

private:
    RevoluteSphericalJointEngine* fEngine = nullptr;
};

// Registered as "MasslessSS": twelve states of its own, whatever its primitives.
class MECHBUILD_EXPORT CMasslessSS : public CMasslessConnector {
public:
    using CMasslessConnector::CMasslessConnector;
    ~CMasslessSS() override;
    unsigned int getEngineDimension() const override { return 12; }
    // Revolute managers "R1" and "R2", then the manager of the last primitive; a connector
    // without primitives is a block error.
    pmu::list<BlockStateMgr*>* createStateMgrs() override;
    void compile(RuntimeDataManipulator* manipulator) override;
    int getConstraintType() const override { return SPHSPHCONSTRAINTTYPE; }
    // The length and the inboard and outboard orientations.
    void* buildCompileData(RuntimeDataManipulator& manipulator) override;
    SphericalSphericalJointEngine* getEngine() const { return fEngine; }

protected:
    const char* getKindText() const override { return "Spherical-Spherical"; }

private:
    SphericalSphericalJointEngine* fEngine = nullptr;
};

#endif
