// The base of every joint block (CJoint): an edge whose relative motion is an ordered list of
// primitives (weld, revolute, prismatic, spherical) from the dialog's "PrimitiveProps". Joint
// sensors, actuators and initial conditions attach to one primitive by name. Once the
// kinematic tree is known the joint learns whether the tree reaches it through its base or
// its follower, puts its primitives in tree order and fills its engine record Joint, whose
// "compile" record each joint kind builds.
#ifndef MECH_BLOCKS_JOINT_HPP
#define MECH_BLOCKS_JOINT_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/data/EngineRecords.h"

class CIcActuator;
class CJointActuator;
class CJointSensor;
class Primitive;
class PrimitiveList;

// The events of a joint whose actuated primitives have some: the sums of their actuators'
// zero-crossing functions and modes.
class MECHBUILD_EXPORT JointEventData : public MechObjEventData {
public:
    explicit JointEventData(const PrimitiveList* primitives);
    int getNumZcFunctions() const override;
    int getNumModes() const override;
    bool hasEvents() const override { return true; }

private:
    const PrimitiveList* fPrimitives;
};

class MECHBUILD_EXPORT CJoint : public CEdge {
public:
    enum StaticField : std::size_t { CUT_JOINT_FIELD = 2, PRIMITIVE_PROPS_FIELD = 3 };
    enum RuntimeField : std::size_t { RT_PRIMITIVE_PROPS = 1 };

    // The unit factors of the actuators' inputs by input block (motion, force, events); a
    // block without inputs has no record. The records belong to the caller.
    struct InputScaling {
        pmArrayRead* record[3];
    };

    CJoint(MechObjKernelInterface* kernel, std::size_t index);
    // Deletes the attached sensors and actuators, the primitives, the record and the events.
    ~CJoint() override;

    MechClass getMechClass() const override { return JOINT; }
    void* getExecData() override { return fExecData; }
    pmu::list<MechObj*>* getSensors() override { return &fSensors; }
    pmu::list<MechObj*>* getActuators() override { return &fActuators; }
    // The stored state count (computeNumStates).
    unsigned int getEngineDimension() const override { return static_cast<unsigned int>(fNumStates); }
    // One joint state manager per primitive in list order; null for welds and motion-driven
    // primitives (the null entries stay in the list).
    pmu::list<BlockStateMgr*>* createStateMgrs() override;
    MechObjEventData* getEventData() override;
    // Builds the primitive list and the engine record.
    void compile(RuntimeDataManipulator* manipulator) override;
    // Finds the joint's place in the tree (reversing the primitives when the tree reaches it
    // through its follower) and fills the engine record.
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    // A new general constraint that takes over the joint (and owns it from then on).
    CEdge* cut(const MechObj* first, const MechObj* second) override;

    // The dialog's "CutJoint".
    virtual bool isCutJoint() const;
    // The code of the kind's engine record in the constraint engine's type list.
    virtual int getConstraintType() const = 0;
    // The kind's engine record, filled for the primitives in their present order.
    virtual void* buildCompileData(RuntimeDataManipulator& manipulator) = 0;
    // The sensor goes to the primitive its "Primitive" names (CC_JointSensorPrimitiveNotFound
    // naming the joint and the sensor when there is none), which gives it its outputs.
    virtual void addSensor(CJointSensor* sensor);
    // The actuator goes to its primitive, which must be a revolute or prismatic one without
    // an actuator (CC_JointActuatorPrimitiveNotFound, CC_SphericalWeldCannotBeActuated,
    // CC_JointPrimitiveOverActuated with the blocks involved).
    virtual void addActuator(CJointActuator* actuator);
    // Each enabled row of the block gives its primitive an initial condition, in the units of
    // the primitive's type; a missing primitive, a second condition or a condition on a
    // spherical or weld primitive is a block error naming the joint and the block.
    void addIcActuator(CIcActuator* actuator);

    // The axis of primitive i (in World axes once the engine data is built).
    const RuntimeData* getPrimitiveAxis(std::size_t i) const;
    // The axis of primitive i in World axes: the built World axis, or the dialog axis turned
    // with the actual orientations of the joint's frames.
    RuntimeData* getWorldAxis(RuntimeDataManipulator& manipulator, std::size_t i) const;
    // 2 per free or force-driven primitive, 6 more per spherical primitive; stored.
    uint64_t computeNumStates();
    // The joint's weight in the spanning tree's preference (lighter joints enter the tree
    // first): its state count as computeNumStates counts it, 0 without primitives.
    uint64_t updateWeight() const;
    // The record's "type", set once (the assertion "execData->type == UNKNOWNJOINTTYPE").
    void setEngineType(int type);
    // The record's "compile", set once (the assertion "execData->compile == NULL").
    void setCompileData(void* data);
    // The actuators (refilled in primitive order) and their factors by input block.
    InputScaling buildInputScaling();
    // The Sensor record of the attached sensors (refilled in primitive order); n is 0 without
    // sensors. Free it with freeSensorRecord.
    Sensor* buildSensorRecord(RuntimeDataManipulator& manipulator);

    PrimitiveList* getPrimitiveList() const { return fPrimitiveList; }
    Joint* getJointRecord() const { return fExecData; }
    bool isReversed() const { return fReversed; }
    MechObj* getInboardBody() const { return fInboardBody; }
    MechObj* getOutboardBody() const { return fOutboardBody; }
    // The frames of the joint on the inboard and outboard side (base and follower before the
    // tree is known).
    WFrame* getInboardFrame() const { return fReversed ? getFollowerFrame() : getBaseFrame(); }
    WFrame* getOutboardFrame() const { return fReversed ? getBaseFrame() : getFollowerFrame(); }
    const pmu::list<MechObj*>& getIcActuators() const { return fIcActuators; }

protected:
    // Set by the kind's engine data once every axis of the list is a World axis.
    void setAxesInWorld() { fAxesInWorld = true; }
    // Fills a kind's engine record with the sensor record and then the three input scalings.
    template <class Engine>
    void fillSensorsAndInputs(Engine* engine, RuntimeDataManipulator& manipulator) {
        engine->sensor = buildSensorRecord(manipulator);
        const InputScaling scaling = buildInputScaling();
        engine->inputScaling1 = scaling.record[0];
        engine->inputScaling2 = scaling.record[1];
        engine->inputScaling3 = scaling.record[2];
    }
    // Frees what a kind's engine record owns of the joint's making: the three input scalings
    // and the sensor record.
    template <class Engine>
    static void freeInputsAndSensors(Engine* engine) {
        pmFreeArrayRead(engine->inputScaling1);
        pmFreeArrayRead(engine->inputScaling2);
        pmFreeArrayRead(engine->inputScaling3);
        freeSensorRecord(engine->sensor);
    }

private:
    Joint* fExecData = nullptr;
    uint64_t fNumStates = 0;
    bool fReversed = false;
    bool fAxesInWorld = false;
    MechObj* fInboardBody = nullptr;
    MechObj* fOutboardBody = nullptr;
    PrimitiveList* fPrimitiveList = nullptr;
    pmu::list<MechObj*> fSensors;      // CJointSensor objects, owned
    pmu::list<MechObj*> fActuators;    // CJointActuator objects, owned
    pmu::list<MechObj*> fIcActuators;  // CIcActuator objects, owned
    JointEventData* fEventData = nullptr;
};

// The factory base of the joints: static "CutJoint" (on/off) and "PrimitiveProps", run-time
// "PrimitiveProps" (the primitives' axes).
class MECHBUILD_EXPORT CJointFactory : public CEdgeFactory {
public:
    CJointFactory();
};

#endif
