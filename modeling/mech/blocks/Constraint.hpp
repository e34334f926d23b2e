// The base of the constraint and driver blocks (CConstraint): an edge between two bodies that
// closes a loop of the kinematic tree instead of entering it. It owns the sensors and
// actuators attached to it and the engine record Constraint, whose "compile" record of the
// kind's "type" each kind supplies. CGeneralConstraint stands in for a joint the spanning tree
// cuts: it takes the joint's place and hands the engine the joint's own record.
#ifndef MECH_BLOCKS_CONSTRAINT_HPP
#define MECH_BLOCKS_CONSTRAINT_HPP

#include <cstddef>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/data/EngineRecords.h"

class CConstraintActuator;
class CConstraintSensor;
class CJoint;

class MECHBUILD_EXPORT CConstraint : public CEdge {
public:
    // A new zero-filled record (type 0), not cut.
    CConstraint(MechObjKernelInterface* kernel, std::size_t index);
    // The cut copy: the edge's kernel, index, compiled flag, ports, bodies and frames, a new
    // record, and already cut.
    explicit CConstraint(const CEdge& edge);
    // Frees the record and deletes the attached sensors and actuators.
    ~CConstraint() override;

    MechClass getMechClass() const override { return CONSTRAINT; }
    void* getExecData() override { return fExecData; }
    pmu::list<MechObj*>* getSensors() override { return &fSensors; }
    pmu::list<MechObj*>* getActuators() override { return &fActuators; }
    unsigned int getEngineDimension() const override { return 0; }
    pmu::list<BlockStateMgr*>* createStateMgrs() override { return nullptr; }
    MechObjEventData* getEventData() override { return nullptr; }
    // The record's "blockName".
    void compile(RuntimeDataManipulator* manipulator) override;
    // The joints carrying the two bodies in the tree and the frames' offsets from the bodies'
    // inboard frames.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    // Marks the constraint cut and returns null; a second cut is the assertion
    // "hasBeenCut == false".
    CEdge* cut(const MechObj* first, const MechObj* second) override;

    void setConstraintType(int type) { fExecData->type = type; }
    int getConstraintType() const { return fExecData->type; }
    // The record's "compile", set once.
    void setCompileData(void* data);
    // The first actuator (the assertion "hasActuators()" without one).
    CConstraintActuator* getActuator();
    // Appends the actuator and tells it its constraint.
    void addActuator(CConstraintActuator* actuator);
    void addSensor(CConstraintSensor* sensor);
    // A new Sensor record of the attached sensors: n is 0 without outputs.
    Sensor* buildSensorRecord(RuntimeDataManipulator& manipulator);
    bool hasBeenCut() const { return fHasBeenCut; }
    Constraint* getConstraintRecord() const { return fExecData; }

private:
    pmu::list<MechObj*> fActuators;  // owned
    pmu::list<MechObj*> fSensors;    // owned
    Constraint* fExecData;
    bool fHasBeenCut = false;
};

class MECHBUILD_EXPORT CConstraintFactory : public CEdgeFactory {};

// The constraint a cut joint becomes; it owns the joint and answers with its sensors,
// actuators and events.
class MECHBUILD_EXPORT CGeneralConstraint : public CConstraint {
public:
    explicit CGeneralConstraint(CJoint* joint);
    // Deletes the joint.
    ~CGeneralConstraint() override;

    pmu::list<MechObj*>* getSensors() override;
    pmu::list<MechObj*>* getActuators() override;
    MechObjEventData* getEventData() override;
    // The constraint part, then the joint's constraint type and engine record.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;

    CJoint* getJoint() const { return fJoint; }

private:
    CJoint* fJoint;
};

#endif
