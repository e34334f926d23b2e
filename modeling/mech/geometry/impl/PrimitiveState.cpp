/*
 * Builds the initial conditions in use from the paired static and run-time records, and queues the
 * scaling of their position and velocity to SI. createPrimitiveStates filters the records and, if
 * asked, calls convertUnits, which picks the unit pair by primitive type. The states keep pointers
 * into the records, so these must outlive them.
 */
#include "mech/geometry/PrimitiveState.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"

PrimitiveState::PrimitiveState(MechObj* owner, const CompoundStaticData& s, const CompoundRuntimeData& r)
    : fPrimitiveName(&s.getString(FIELD_PRIMITIVE_NAME)),
      fIsSet(s.getBoolean(FIELD_IS_SET)),
      fCoordPosition(r.getData(FIELD_COORD_POSITION)),
      fCoordPositionUnits(&s.getString(FIELD_COORD_POSITION_UNITS)),
      fAngleUnits(&s.getString(FIELD_ANGLE_UNITS)),
      fVelocity(r.getData(FIELD_VELOCITY)),
      fVelocityUnits(&s.getString(FIELD_VELOCITY_UNITS)),
      fArcVelocityUnits(&s.getString(FIELD_ARC_VELOCITY_UNITS)),
      fOwner(owner) {}

void PrimitiveState::createPrimitiveStates(RuntimeDataManipulator& manipulator, MechObj* owner,
                                           const CompoundStaticData& s, const CompoundRuntimeData& r,
                                           pmu::vector<PrimitiveState*>& out, bool convert) {
    if (s.size() != r.size()) throwAssertion("primitivestate", __LINE__, "sdata.getSize() == rdata.getSize()", nullptr);
    // With the room reserved up front, the push_back below need not reallocate, so it cannot fail
    // and lose the new state.
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const CompoundStaticData* record = s.getCompound(i);
        if (!record->getBoolean(FIELD_IS_SET)) continue;
        const CompoundRuntimeData* values = r.getCompound(i);
        PrimitiveState* state = new PrimitiveState(owner, *record, *values);
        try {
            if (convert) state->convertUnits(manipulator);
        } catch (...) {
            // The state is not in out yet, so it has to be deleted here; those appended earlier
            // stay with the owner of out.
            delete state;
            throw;
        }
        out.push_back(state);
    }
}

void PrimitiveState::convertUnits(RuntimeDataManipulator& manipulator) {
    // "P1" is taken as prismatic and "R2" as revolute; an empty name or another letter gives type
    // 0.
    const char first = fPrimitiveName->empty() ? '\0' : (*fPrimitiveName)[0];
    convertUnits(manipulator, first == 'P' ? PRISMATIC : first == 'R' ? REVOLUTE : 0);
}

void PrimitiveState::convertUnits(RuntimeDataManipulator& manipulator, int primitiveType) {
    if (!fIsSet) return;
    const UnitTables* tables = getUnitTables();
    RuntimeData* p = manipulator.createWork(1);
    RuntimeData* v = manipulator.createWork(1);
    RuntimeData* position = const_cast<RuntimeData*>(fCoordPosition);
    RuntimeData* velocity = const_cast<RuntimeData*>(fVelocity);
    if (primitiveType == PRISMATIC) {
        // A position of 5 in mm becomes 0.005, and a velocity is scaled by its own unit.
        scaleByUnit(tables, LENGTH_UNITS, fCoordPositionUnits->c_str(), manipulator, position, p);
        scaleByUnit(tables, LINEAR_VELOCITY_UNITS, fVelocityUnits->c_str(), manipulator, velocity, v);
    } else if (primitiveType == REVOLUTE) {
        scaleByUnit(tables, ANGLE_UNITS, fAngleUnits->c_str(), manipulator, position, p);
        scaleByUnit(tables, ANGULAR_VELOCITY_UNITS, fArcVelocityUnits->c_str(), manipulator, velocity, v);
    }
    // The converted data replaces the original while the unit names stay, so a second call would
    // scale again: 5 mm would end as 0.000005.
    fCoordPosition = p;
    fVelocity = v;
}

void printValuesBlock(const RuntimeData* data) {
    utPrintf("{\n");
    // Null data prints as an empty pair of braces.
    if (data)
        for (unsigned int i = 0; i < data->count; ++i) utPrintf("\t%f\n", data->values[i]);
    utPrintf("}\n");
}

void PrimitiveState::print() const {
    utPrintf("PrimitiveName = %s\n", fPrimitiveName->c_str());
    utPrintf("IsSet         = %s\n", fIsSet ? "on" : "off");
    utPrintf("Position      = ");
    printValuesBlock(fCoordPosition);
    utPrintf("Velocity      = ");
    printValuesBlock(fVelocity);
}
