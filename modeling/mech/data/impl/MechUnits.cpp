/*
 * Converts values from named units to SI by multiplying them with a factor from one of ten tables,
 * one table per physical quantity. A caller gets the shared tables from getUnitTables and passes
 * them on with a table index and a unit name. getUnitFactor finds the factor and throws for an
 * unknown unit; convertToSI applies it to numbers at once, while scaleByUnit hands it to a
 * manipulator for values that stay run-time data.
 */
#include "mech/data/MechUnits.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"

namespace {

const char kSource[] = "mechunits";

// The double nearest to pi; the angle factors are computed from it.
constexpr double kPi = 3.141592653589793;

// A factor is the size of the unit in SI, so a value is multiplied by it: 3 ft become 3 * 0.3048 =
// 0.9144 m. No factor may be 0, because lookupUnitFactor returns 0 for an unknown name.
const UnitEntry kLength[] = {{"cm", 0.01},  {"ft", 0.3048},   {"in", 0.0254},
                             {"km", 1000},  {"m", 1},         {"mi", 1609.344},
                             {"mm", 0.001}, {"um", 1e-06},    {"yd", 0.9144}};

// Units per minute or hour have the time already divided out: ft/min is 0.3048 / 60 = 0.00508 and
// km/h is 1000 / 3600 = 0.277777778.
const UnitEntry kLinearVelocity[] = {
    {"cm/s", 0.01},        {"cm/min", 0.000166667}, {"ft/s", 0.3048},   {"fps", 0.3048},
    {"ft/min", 0.00508},   {"fpm", 0.00508},        {"in/s", 0.0254},   {"km/s", 1000},
    {"kmph", 0.277777778}, {"km/h", 0.277777778},   {"m/s", 1},         {"mi/s", 1609.344},
    {"mph", 0.44704},      {"mi/h", 0.44704},       {"mm/s", 0.001},    {"yd/s", 0.9144}};

const UnitEntry kLinearAcceleration[] = {
    {"cm/s^2", 0.01},        {"ft/s^2", 0.3048},      {"in/s^2", 0.0254},  {"km/s^2", 1000},
    {"kmph/s", 0.277777778}, {"km/h-s", 0.277777778}, {"m/s^2", 1},        {"mi/s^2", 1609.344},
    {"mph/s", 0.44704},      {"mi/h-s", 0.44704},     {"mm/s^2", 0.001},   {"yd/s^2", 0.9144},
    {"cm/s", 0.01},          {"ft/s", 0.3048},        {"in/s", 0.0254},    {"km/s", 1000},
    {"m/s", 1},              {"mi/s", 1609.344},      {"mm/s", 0.001},     {"yd/s", 0.9144}};

const UnitEntry kAngle[] = {{"rev", kPi + kPi}, {"deg", kPi / 180}, {"rad", 1}};

// Frequencies count as full turns, so 1 Hz is 2 pi rad/s; rpm is 2 pi / 60, rounded to 0.10472.
const UnitEntry kAngularVelocity[] = {
    {"deg/s", kPi / 180},     {"rad/s", 1},   {"Hz", kPi + kPi},  {"kHz", kPi * 2000},
    {"MHz", kPi * 2e6},       {"GHz", kPi * 2e9}, {"rpm", 0.10472}, {"rev/min", 0.10472}};

const UnitEntry kAngularAcceleration[] = {{"deg/s^2", kPi / 180}, {"rad/s^2", 1},
                                          {"rpm/s", 0.10472},     {"deg/s", kPi / 180},
                                          {"rad/s", 1}};

const UnitEntry kMass[] = {{"g", 0.001},          {"kg", 1},
                           {"lbm", 0.45359237},   {"mg", 1e-06},
                           {"oz", 0.0283495231},  {"slug", 14.5939029},
                           {"ton", 1016.047}};

const UnitEntry kForce[] = {{"dyn", 1e-05}, {"lb", 4.448222}, {"lbf", 4.448222}, {"N", 1}};

const UnitEntry kInertia[] = {
    {"g-cm^2", 1e-07},        {"g*cm^2", 1e-07},        {"kg-m^2", 1},
    {"kg*m^2", 1},            {"lb-ft/s^2", 1.3558174}, {"lb*ft/s^2", 1.3558174},
    {"lbm-ft^2", 0.0421401},  {"lbm*ft^2", 0.0421401},  {"lbm-in^2", 0.00029264},
    {"lbm*in^2", 0.00029264}, {"slug-ft^2", 1.35582},   {"slug*ft^2", 1.35582},
    {"slug-in^2", 0.0094154}, {"slug*in^2", 0.0094154}, {"g-cm", 1e-07},
    {"g*cm", 1e-07},          {"kg-m", 1},              {"kg*m", 1},
    {"lb-ft/s", 1.3558174},   {"lb*ft/s", 1.3558174},   {"lbm-ft", 0.0421401},
    {"lbm*ft", 0.0421401},    {"lbm-in", 0.00029264},   {"lbm*in", 0.00029264},
    {"slug-ft", 1.35582},     {"slug*ft", 1.35582},     {"slug-in", 0.0094154},
    {"slug*in", 0.0094154}};

const UnitEntry kTorque[] = {{"dyn-cm", 1e-07},   {"dyn*cm", 1e-07},   {"lbf-in", 0.112985},
                             {"lbf*in", 0.112985}, {"lb-in", 0.112985},  {"in-lb", 0.112985},
                             {"lbf-ft", 1.35582},  {"lbf*ft", 1.35582},  {"lb-ft", 1.35582},
                             {"ft-lb", 1.35582},   {"ft*lb", 1.35582},   {"N-m", 1},
                             {"N*m", 1}};

// Takes the row count from the array type, so a row added to a table is counted without further
// change.
template <std::size_t N>
constexpr UnitTable table(const UnitEntry (&entries)[N]) {
    return UnitTable{N, entries};
}

// The position in this list is the index that getUnitFactor takes: 0 is length, 3 is angle and 9
// is torque. Reordering it would silently apply the factors of another quantity.
const UnitTables kTables = {{table(kLength), table(kLinearVelocity), table(kLinearAcceleration),
                             table(kAngle), table(kAngularVelocity), table(kAngularAcceleration),
                             table(kMass), table(kForce), table(kInertia), table(kTorque)}};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, independent of the locale. The loop stops at the end of the shorter
// string, and the last comparison then rejects a mere prefix, such as "m" against "mm".
bool equalIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (asciiLower(*a) != asciiLower(*b)) return false;
    return *a == *b;
}

}  // namespace

// Makes the shared copy on the first call and returns the same pointer afterwards. The copy is
// shallow: its entries still point to the constant arrays above.
const UnitTables* getUnitTables() {
    static UnitTables* shared = nullptr;  // never freed
    if (!shared) {
        auto* copy = static_cast<UnitTables*>(utCalloc(1, sizeof(UnitTables)));
        if (!copy) throwMallocError();
        *copy = kTables;
        // The pointer is set after the copy is complete, so a failed allocation leaves it null and
        // the next call tries again.
        shared = copy;
    }
    return shared;
}

// Scans in table order and returns the first match, ignoring case: "KM" finds 1000 in the length
// table. The result 0.0 means that the unit is unknown.
double lookupUnitFactor(uint64_t count, const UnitEntry* entries, const char* unit) {
    const char* v_string = unit;
    MECH_ASSERT(v_string != NULL, kSource);
    for (uint64_t k = 0; k < count; ++k)
        if (equalIgnoringCase(entries[k].name, unit)) return entries[k].factor;
    return 0.0;
}

double getUnitFactor(const UnitTables* tables, unsigned index, const char* unit) {
    MECH_ASSERT(index < NUM_UNIT_TABLES, kSource);
    const UnitTable& t = tables->tables[index];
    const double factor = lookupUnitFactor(t.count, t.entries, unit);
    // ErrExcept copies the unit name, so the caller's string need not outlive the throw.
    if (factor == 0.0) throw new ErrExcept(CC_InvalidUnit, unit);
    return factor;
}

// Scales in place, so calling it twice converts twice. With "ft", {2, 5} becomes {0.6096, 1.524}.
// The unit is checked even when count is 0.
void convertToSI(const UnitTables* tables, unsigned index, const char* unit, double* values,
                 std::size_t count) {
    const double factor = getUnitFactor(tables, index, unit);
    // An SI unit needs no multiplication, and the values stay untouched.
    if (factor == 1.0) return;
    for (std::size_t k = 0; k < count; ++k) values[k] *= factor;
}

// The scaling of a value that stays run-time data: a manipulation, also written as C.
void scaleByUnit(const UnitTables* tables, unsigned index, const char* unit, RuntimeDataManipulator& manipulator,
                 RuntimeData* source, RuntimeData* destination) {
    // The factor is looked up now, so an unknown unit throws before the manipulator is called.
    manipulator.scale(getUnitFactor(tables, index, unit), source, destination);
}
