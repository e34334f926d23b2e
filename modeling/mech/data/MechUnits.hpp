// The units of the mechanics block dialogs: ten tables, one per physical quantity, of unit
// names with the factor that turns a value in that unit into SI. Names match whole and without
// regard to ASCII case.
#ifndef MECH_DATA_MECHUNITS_HPP
#define MECH_DATA_MECHUNITS_HPP

#include <cstddef>
#include <cstdint>

#include "mech/MechBuildExport.hpp"

class RuntimeData;
class RuntimeDataManipulator;

// The tables, by quantity.
enum UnitTableIndex : unsigned {
    LENGTH_UNITS = 0,
    LINEAR_VELOCITY_UNITS = 1,
    LINEAR_ACCELERATION_UNITS = 2,
    ANGLE_UNITS = 3,
    ANGULAR_VELOCITY_UNITS = 4,
    ANGULAR_ACCELERATION_UNITS = 5,
    MASS_UNITS = 6,
    FORCE_UNITS = 7,
    INERTIA_UNITS = 8,
    TORQUE_UNITS = 9,
    NUM_UNIT_TABLES = 10
};

struct UnitEntry {
    const char* name;
    double factor;  // a value in this unit times factor is the SI value
};

struct UnitTable {
    uint64_t count;
    const UnitEntry* entries;
};

struct UnitTables {
    UnitTable tables[NUM_UNIT_TABLES];
};

// The shared tables, made from the host allocator on the first call (out of memory throws
// PMMallocError) and kept for the process.
MECHBUILD_EXPORT const UnitTables* getUnitTables();

// The factor of unit in one table, 0 when the table has no such unit. A null unit is an
// assertion.
MECHBUILD_EXPORT double lookupUnitFactor(uint64_t count, const UnitEntry* entries, const char* unit);

// The factor of unit in table index; a unit the table lacks throws ErrExcept CC_InvalidUnit
// with the unit as argument.
MECHBUILD_EXPORT double getUnitFactor(const UnitTables* tables, unsigned index, const char* unit);

// Multiplies count values in place by the unit's factor (untouched for a factor of exactly 1).
MECHBUILD_EXPORT void convertToSI(const UnitTables* tables, unsigned index, const char* unit,
                                  double* values, std::size_t count);

// Appends destination = factor(unit) * source to the manipulator's run-time manipulations, so
// that the scaling is also written into the generated code.
MECHBUILD_EXPORT void scaleByUnit(const UnitTables* tables, unsigned index, const char* unit,
                                  RuntimeDataManipulator& manipulator, RuntimeData* source,
                                  RuntimeData* destination);

#endif
