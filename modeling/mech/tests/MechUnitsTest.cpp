// The unit tables of the block dialogs: lookups by table, case and whole names, the angle
// factors computed from pi, and conversion in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"

namespace {

// Tests unit conversion at three levels: lookupUnitFactor searches one table and returns 0 for a
// name it lacks, getUnitFactor selects the table by index and throws an invalid-unit error in that
// case, and convertToSI multiplies an array in place by the factor. The parameterized cases run
// the first two on the same input, with 0 as the mark of a unit to be refused. Errors are thrown
// as heap pointers, so the test that catches one deletes it.
struct UnitCase {
    unsigned table;
    const char* unit;
    double factor;  // 0: the table has no such unit
};

// Makes a failing case print its table and unit instead of the bytes of the structure.
std::ostream& operator<<(std::ostream& os, const UnitCase& c) {
    return os << "table " << c.table << " \"" << c.unit << "\"";
}

// The error getUnitFactor throws for a unit, or null.
ErrExcept* unitError(unsigned table, const char* unit) {
    try {
        getUnitFactor(getUnitTables(), table, unit);
    } catch (ErrExcept* e) {
        // The error passes to the caller, who deletes it.
        return e;
    }
    return nullptr;
}

class UnitLookup : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitLookup, FactorOrInvalidUnit) {
    const UnitCase& c = GetParam();
    const UnitTable& t = getUnitTables()->tables[c.table];
    // The comparison is exact. The rpm factor, for example, must be the table's rounded 0.10472
    // and not 2 * pi / 60, which is about 0.1047198.
    EXPECT_EQ(lookupUnitFactor(t.count, t.entries, c.unit), c.factor);
    if (c.factor != 0) {
        EXPECT_EQ(getUnitFactor(getUnitTables(), c.table, c.unit), c.factor);
        return;
    }
    ErrExcept* e = unitError(c.table, c.unit);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), CC_InvalidUnit);
    // The error quotes the unit as it was given, with its capitals: "Kgs" stays "Kgs" although the
    // search ignores case.
    EXPECT_STREQ(e->getArg(0), c.unit);
    EXPECT_EQ(std::string(e->getMessage()),
              std::string("Unit ") + c.unit +
                  " is invalid. Please select one of the available units in the dialog.");
    delete e;
}

// These sixteen digits give the double nearest to pi, which the exact comparisons of the angle
// factors need.
const double pi = 3.141592653589793;

// Case is ignored but the whole name has to match: "mM" is found, while "mmm", "mms" and " m" are
// not. A name counts only within its table, so "m/s" is refused as a length and accepted as a
// velocity or an acceleration.
INSTANTIATE_TEST_SUITE_P(
    Tables, UnitLookup,
    ::testing::Values(
        UnitCase{LENGTH_UNITS, "mm", 0.001}, UnitCase{LENGTH_UNITS, "MM", 0.001},
        UnitCase{LENGTH_UNITS, "mM", 0.001}, UnitCase{LENGTH_UNITS, "m", 1},
        UnitCase{LENGTH_UNITS, "mi", 1609.344}, UnitCase{LENGTH_UNITS, "UM", 1e-06},
        UnitCase{LENGTH_UNITS, "m/s", 0}, UnitCase{LENGTH_UNITS, "mmm", 0},
        UnitCase{LENGTH_UNITS, "mms", 0}, UnitCase{LENGTH_UNITS, "", 0},
        UnitCase{LENGTH_UNITS, " m", 0},
        UnitCase{LINEAR_VELOCITY_UNITS, "m/s", 1}, UnitCase{LINEAR_VELOCITY_UNITS, "cm/min", 0.000166667},
        UnitCase{LINEAR_VELOCITY_UNITS, "KMPH", 0.277777778},
        UnitCase{LINEAR_ACCELERATION_UNITS, "m/s", 1}, UnitCase{LINEAR_ACCELERATION_UNITS, "m/s^2", 1},
        UnitCase{LINEAR_ACCELERATION_UNITS, "mi/h-s", 0.44704},
        UnitCase{ANGLE_UNITS, "deg", pi / 180}, UnitCase{ANGLE_UNITS, "rev", 2 * pi},
        UnitCase{ANGLE_UNITS, "Rad", 1}, UnitCase{ANGLE_UNITS, "degree", 0},
        UnitCase{ANGULAR_VELOCITY_UNITS, "deg/S", pi / 180},
        UnitCase{ANGULAR_VELOCITY_UNITS, "Hz", 6.283185307179586},
        UnitCase{ANGULAR_VELOCITY_UNITS, "kHz", pi * 2000},
        UnitCase{ANGULAR_VELOCITY_UNITS, "MHz", pi * 2e6},
        UnitCase{ANGULAR_VELOCITY_UNITS, "ghz", pi * 2e9},
        UnitCase{ANGULAR_VELOCITY_UNITS, "rpm", 0.10472},
        UnitCase{ANGULAR_VELOCITY_UNITS, "rev/min", 0.10472},
        UnitCase{ANGULAR_VELOCITY_UNITS, "deg", 0},
        UnitCase{ANGULAR_ACCELERATION_UNITS, "rpm/s", 0.10472},
        UnitCase{ANGULAR_ACCELERATION_UNITS, "deg/s", pi / 180},
        UnitCase{ANGULAR_ACCELERATION_UNITS, "deg/s^2", pi / 180},
        UnitCase{MASS_UNITS, "kg", 1}, UnitCase{MASS_UNITS, "lbm", 0.45359237},
        UnitCase{MASS_UNITS, "slug", 14.5939029}, UnitCase{MASS_UNITS, "Kgs", 0},
        UnitCase{FORCE_UNITS, "n", 1}, UnitCase{FORCE_UNITS, "lbf", 4.448222},
        UnitCase{INERTIA_UNITS, "kg*m^2", 1}, UnitCase{INERTIA_UNITS, "lbm-in^2", 0.00029264},
        UnitCase{INERTIA_UNITS, "slug*in", 0.0094154},
        UnitCase{TORQUE_UNITS, "N*m", 1}, UnitCase{TORQUE_UNITS, "ft-lb", 1.35582},
        UnitCase{TORQUE_UNITS, "lb-in", 0.112985}));

TEST(MechUnits, EveryTableRejectsTheEmptyUnit) {
    // The loop runs to the number of tables, so a table added later is tested too.
    for (unsigned t = 0; t < NUM_UNIT_TABLES; ++t) {
        ErrExcept* e = unitError(t, "");
        ASSERT_NE(e, nullptr) << "table " << t;
        EXPECT_EQ(e->getId(), CC_InvalidUnit);
        delete e;
    }
}

TEST(MechUnits, TablesHaveTheirEntriesInOrder) {
    const UnitTables* t = getUnitTables();
    // The array is sized by the number of tables. A table added without a count here gets 0 and
    // fails the comparison.
    const uint64_t counts[NUM_UNIT_TABLES] = {9, 16, 20, 3, 8, 5, 7, 4, 28, 13};
    for (unsigned k = 0; k < NUM_UNIT_TABLES; ++k) EXPECT_EQ(t->tables[k].count, counts[k]) << k;
    EXPECT_STREQ(t->tables[LENGTH_UNITS].entries[0].name, "cm");
    // Index 12 is the last of the 13 torque units, so this also pins the end of the table.
    EXPECT_STREQ(t->tables[TORQUE_UNITS].entries[12].name, "N*m");
    EXPECT_EQ(getUnitTables(), t) << "one shared record";
}

TEST(MechUnits, NullUnitIsAnAssertion) {
    const UnitTable& t = getUnitTables()->tables[LENGTH_UNITS];
    PMAssertion* a = nullptr;
    try {
        // A null name raises an assertion, unlike an empty or unknown one, for which the lookup
        // returns 0.
        lookupUnitFactor(t.count, t.entries, nullptr);
    } catch (PMAssertion* caught) {
        a = caught;
    }
    ASSERT_NE(a, nullptr);
    delete a;
}

TEST(MechUnits, ConvertToSIInPlace) {
    std::vector<double> v = {0.1, 1.0 / 3.0, -7.25};
    const std::vector<double> original = v;
    convertToSI(getUnitTables(), MASS_UNITS, "kg", v.data(), v.size());
    // The factor for kg is 1, so the values must keep every bit. 0.1 and 1/3 have no exact binary
    // form and would show extra rounding.
    EXPECT_EQ(std::memcmp(v.data(), original.data(), v.size() * sizeof(double)), 0);
    convertToSI(getUnitTables(), MASS_UNITS, "g", v.data(), v.size());
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k], original[k] * 0.001);
    // Conversions add up because they work in place: the first value is now 0.1 * 0.001 * (pi /
    // 180). With a count of 1 the second value keeps its result from the gram conversion.
    convertToSI(getUnitTables(), ANGLE_UNITS, "deg", v.data(), 1);
    EXPECT_EQ(v[0], original[0] * 0.001 * (pi / 180));
    EXPECT_EQ(v[1], original[1] * 0.001) << "only count values";
}

TEST(MechUnits, UnknownUnitConvertsNothing) {
    std::vector<double> v = {1, 2, 3};
    ErrExcept* e = nullptr;
    try {
        // The unit is refused before any value is changed, so a caller that catches the error
        // still has its original numbers.
        convertToSI(getUnitTables(), LENGTH_UNITS, "furlong", v.data(), v.size());
    } catch (ErrExcept* caught) {
        e = caught;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->getArg(0), "furlong");
    delete e;
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
}

}  // namespace
