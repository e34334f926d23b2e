// The primitives of a joint, its elementary degrees of freedom (weld, revolute, prismatic,
// spherical), built from the joint's "PrimitiveProps" records. Actuators, sensors and initial
// conditions attach to a primitive found by name; the list produces the per-primitive arrays
// of the joint's engine record.
#ifndef MECH_GEOMETRY_PRIMITIVE_HPP
#define MECH_GEOMETRY_PRIMITIVE_HPP

#include <cstdint>
#include <vector>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/EngineRecords.h"

class CompoundRuntimeData;
class CompoundStaticData;
class EnumStrParameter;
class MechObj;
class PMSerializeRuntimeParameter;
class PMSerializeStaticParameter;
class PrimitiveState;
class RuntimeData;
class RuntimeDataManipulator;

// Primitive type codes.
enum PrimitiveType : int32_t { WELD = 1, REVOLUTE = 2, PRISMATIC = 3, SPHERICAL = 4 };
// The frame whose axes an axis is given in.
enum ReferenceFrameCode : int32_t { BASE = 0, FOLLOWER = 1, WORLD = 2 };
// Engine codes.
enum PrimitiveEngineCode : int32_t {
    EVENT_FROM_ACTUATOR = 2,
    EVENT_NONE = 5,
    POWERED_MOTION = 3,
    POWERED_NONE = 6,
    POWERED_FORCE = 7,
    ICPOWERED_SET = 3,
    ICPOWERED_NONE = 6
};

// The dialog texts of the primitive types and reference frames, matched in lower case; a text
// outside a table is an ErrExcept naming the field.
MECHBUILD_EXPORT EnumStrParameter* getPrimitiveTypeTable();
MECHBUILD_EXPORT EnumStrParameter* getReferenceFrameTable();

// What a primitive asks of the joint actuator attached to it.
class MECHBUILD_EXPORT JointActuatorOperations {
public:
    virtual ~JointActuatorOperations();
    // 3 for motion, 7 for force actuation.
    virtual int getPoweredType() const = 0;
    virtual bool hasEvents() const = 0;
    // One value.
    virtual const RuntimeData* getLockTolerance() const = 0;
};

// The axis in World axes: for WORLD the axis itself, for BASE and FOLLOWER a new 3-value work
// datum R * axis with R that side's 3x3 orientation. Another code is the assertion "Unknown csys".
MECHBUILD_EXPORT RuntimeData* rotateAxis(RuntimeDataManipulator& manipulator, int referenceFrame, RuntimeData* axis,
                                         RuntimeData* baseOrientation, RuntimeData* followerOrientation);

class MECHBUILD_EXPORT Primitive : public pmu::AllocatorBase {
public:
    // Fields of one "Primitive" record.
    enum Field { NAME = 0, REFERENCE_FRAME = 1, AXIS = 2, TYPE = 3 };

    Primitive(RuntimeDataManipulator& manipulator, const CompoundStaticData& s, const CompoundRuntimeData& r);
    // The static schema of a "Primitive" record (Name, ReferenceFrame, Type), made once.
    static PMSerializeStaticParameter* getStaticSchema();
    // The run-time schema of the records (the axis), bound to a joint's static field 3, made once.
    static PMSerializeRuntimeParameter* getRuntimeSchema();
    // A new run-time schema of the records, bound to the block's static field of that index;
    // the caller owns it.
    static PMSerializeRuntimeParameter* createRuntimeSchema(int32_t staticIndex);
    // What the run-time schema asks of one record's run-time field (by field index): the
    // parameter's name, its value kind, and the block error for a value of the wrong shape.
    static pmu::string runtimeParameterName(uint64_t field, const CompoundStaticData& record);
    static int32_t runtimeParameterKind(uint64_t field, const CompoundStaticData& record);
    [[noreturn]] static void runtimeParameterError(uint64_t field, const CompoundStaticData& record);
    ~Primitive();
    Primitive(const Primitive&) = delete;
    Primitive& operator=(const Primitive&) = delete;

    // Replaces the axis by its unit copy, with a test raising CC_InvalidAxis (the name) for a
    // zero axis; nothing for primitives without an axis.
    void normalizeAxis(RuntimeDataManipulator& manipulator);
    void addActuator(JointActuatorOperations* actuator);
    void addSensor(MechObj* sensor);
    void addInitialCondition(const PrimitiveState* state);
    void print() const;

    const pmu::string& getName() const { return *fName; }
    const RuntimeData* getAxis() const { return fAxis; }
    void setAxis(const RuntimeData* axis) { fAxis = axis; }
    int getReferenceFrame() const { return fReferenceFrame; }
    int getType() const { return fType; }
    int getEvent() const { return fEvent; }
    int getIcPowered() const { return fIcPowered; }
    int getPowered() const { return fPowered; }
    const RuntimeData* getLockTolerance() const { return fLockTolerance; }
    const RuntimeData* getIcPosition() const { return fIcPosition; }
    const RuntimeData* getIcVelocity() const { return fIcVelocity; }
    void setEvent(int v) { fEvent = v; }
    void setIcPowered(int v) { fIcPowered = v; }
    void setPowered(int v) { fPowered = v; }
    void setLockTolerance(const RuntimeData* d) { fLockTolerance = d; }
    void setIcPosition(const RuntimeData* d) { fIcPosition = d; }
    void setIcVelocity(const RuntimeData* d) { fIcVelocity = d; }
    bool hasAxis() const { return fType == REVOLUTE || fType == PRISMATIC; }
    bool isActuated() const { return fActuator != nullptr; }
    bool hasSensors() const { return fSensors != nullptr && !fSensors->empty(); }
    JointActuatorOperations* getActuator() const { return fActuator; }
    const pmu::list<MechObj*>* getSensors() const { return fSensors; }
    const PrimitiveState* getInitialCondition() const { return fInitialCondition; }

private:
    const pmu::string* fName;
    const RuntimeData* fAxis = nullptr;
    int32_t fReferenceFrame;
    int32_t fType;
    int32_t fEvent = EVENT_NONE;
    int32_t fIcPowered = ICPOWERED_NONE;
    int32_t fPowered = POWERED_NONE;
    const RuntimeData* fLockTolerance;
    const RuntimeData* fIcPosition;
    const RuntimeData* fIcVelocity;
    pmu::list<MechObj*>* fSensors = nullptr;
    JointActuatorOperations* fActuator = nullptr;
    const PrimitiveState* fInitialCondition = nullptr;
};

class MECHBUILD_EXPORT PrimitiveList : public pmu::AllocatorBase {
public:
    PrimitiveList() = default;
    // Destroys every primitive.
    ~PrimitiveList();
    PrimitiveList(const PrimitiveList&) = delete;
    PrimitiveList& operator=(const PrimitiveList&) = delete;

    // One primitive per run-time record, each with its axis normalised. The block errors of all
    // records are gathered and thrown together (the list is destroyed then).
    static PrimitiveList* create(RuntimeDataManipulator& manipulator, const CompoundStaticData& s,
                                 const CompoundRuntimeData& r);

    std::size_t getNumPrimitives() const { return fPrimitives.size(); }
    const pmu::vector<Primitive*>& getPrimitives() const { return fPrimitives; }
    void add(Primitive* primitive);
    // Exact, case-sensitive comparison of the whole name; null or -1 when none.
    Primitive* findPrimitive(const char* name) const;
    int indexOfPrimitive(const char* name) const;
    int countByType(int type) const;
    int countByPowered(int powered) const;
    // New records for the caller (pmFreeIntArray, pmFreeFlagArray); values null when empty.
    NameArrayRead* getTypeList() const;
    IndexArrayRead* getEventList() const;
    IndexArrayRead* getPoweredList() const;
    IndexArrayRead* getIcPoweredList() const;
    // Re-expresses every axis in World axes (replacing the primitives' axes) and returns their
    // list record, which lives as long as the context.
    AxisRead* getAxisRecord(RuntimeDataManipulator& manipulator, RuntimeData* baseOrientation,
                            RuntimeData* followerOrientation);
    // One value per primitive, in list order, as one work datum's array record.
    pmArrayRead* getLockTolerances(RuntimeDataManipulator& manipulator) const;
    pmArrayRead* getIcPositions(RuntimeDataManipulator& manipulator) const;
    pmArrayRead* getIcVelocities(RuntimeDataManipulator& manipulator) const;
    bool hasEvents() const;
    void reverse();
    void print() const;

private:
    pmArrayRead* concatenated(RuntimeDataManipulator& manipulator,
                              const RuntimeData* (Primitive::*field)() const) const;
    IndexArrayRead* codeList(int (Primitive::*field)() const) const;
    pmu::vector<Primitive*> fPrimitives;
};

#endif
