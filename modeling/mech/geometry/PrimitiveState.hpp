// The initial condition of one joint primitive, as a joint initial-condition block gives it:
// a position and a velocity with their units, converted to SI at run time. Only the records
// marked in use ("IsSet") become objects.
#ifndef MECH_GEOMETRY_PRIMITIVESTATE_HPP
#define MECH_GEOMETRY_PRIMITIVESTATE_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class CompoundRuntimeData;
class CompoundStaticData;
class MechObj;
class PMSerializeRuntimeParameter;
class PMSerializeStaticParameter;
class RuntimeData;
class RuntimeDataManipulator;

class MECHBUILD_EXPORT PrimitiveState : public pmu::AllocatorBase {
public:
    // Fields of one "PrimitiveState" record.
    enum Field {
        FIELD_PRIMITIVE_NAME = 0,
        FIELD_IS_SET = 1,
        FIELD_COORD_POSITION = 2,
        FIELD_COORD_POSITION_UNITS = 3,
        FIELD_ANGLE_UNITS = 4,
        FIELD_VELOCITY = 5,
        FIELD_VELOCITY_UNITS = 6,
        FIELD_ARC_VELOCITY_UNITS = 7
    };

    // One record: static fields 0, 3, 4, 6, 7 text and 1 boolean; run-time fields 2 and 5 data.
    PrimitiveState(MechObj* owner, const CompoundStaticData& s, const CompoundRuntimeData& r);
    // The static schema of a "PrimitiveState" record (the name, IsSet and the four units).
    static PMSerializeStaticParameter* getStaticSchema();
    // A new run-time schema of the records (position and velocity), bound to the block's static
    // field of that index; the caller owns it.
    static PMSerializeRuntimeParameter* createRuntimeSchema(int32_t staticIndex);
    // What the run-time schema asks of one record's run-time field (by field index): the
    // parameter's name, its value kind, and the block error for a value of the wrong shape.
    static pmu::string runtimeParameterName(uint64_t field, const CompoundStaticData& record);
    static int32_t runtimeParameterKind(uint64_t field, const CompoundStaticData& record);
    [[noreturn]] static void runtimeParameterError(uint64_t field, const CompoundStaticData& record);

    // One object per record in use, appended to out (which owns them), after convertUnits when
    // convert is set (otherwise the joint converts each state for its primitive's type). The
    // two arrays must be equally long.
    static void createPrimitiveStates(RuntimeDataManipulator& manipulator, MechObj* owner,
                                      const CompoundStaticData& s, const CompoundRuntimeData& r,
                                      pmu::vector<PrimitiveState*>& out, bool convert = true);

    // Replaces position and velocity with one-value work data in SI: length and linear velocity
    // for a name beginning with 'P', angle and angular velocity for 'R', no values otherwise.
    void convertUnits(RuntimeDataManipulator& manipulator);
    // The same for a primitive of that type (Primitive.hpp's codes): prismatic in length and
    // linear velocity units, revolute in angle and angular velocity units, zero otherwise.
    void convertUnits(RuntimeDataManipulator& manipulator, int primitiveType);
    void print() const;

    const pmu::string& getPrimitiveName() const { return *fPrimitiveName; }
    bool isSet() const { return fIsSet; }
    const RuntimeData* getCoordPosition() const { return fCoordPosition; }
    const RuntimeData* getVelocity() const { return fVelocity; }
    const pmu::string& getCoordPositionUnits() const { return *fCoordPositionUnits; }
    const pmu::string& getAngleUnits() const { return *fAngleUnits; }
    const pmu::string& getVelocityUnits() const { return *fVelocityUnits; }
    const pmu::string& getArcVelocityUnits() const { return *fArcVelocityUnits; }
    MechObj* getOwner() const { return fOwner; }

private:
    const pmu::string* fPrimitiveName;
    bool fIsSet;
    const RuntimeData* fCoordPosition;
    const pmu::string* fCoordPositionUnits;
    const pmu::string* fAngleUnits;
    const RuntimeData* fVelocity;
    const pmu::string* fVelocityUnits;
    const pmu::string* fArcVelocityUnits;
    MechObj* fOwner;
};

// "{", one "\t%f\n" per value, "}\n" through the host console (the primitives' dumps use it).
MECHBUILD_EXPORT void printValuesBlock(const RuntimeData* data);

#endif
