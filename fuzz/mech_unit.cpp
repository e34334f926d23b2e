// Fuzzes the lookup of the mechanics dialogs' unit texts: the input is a unit text, looked up
// in every unit table and converted; an unknown unit is ErrExcept CC_InvalidUnit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A dialog gives a C string: the text ends at its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* unit = text.c_str();
    const UnitTables* tables = getUnitTables();
    for (unsigned t = 0; t < NUM_UNIT_TABLES; ++t) {
        double values[3] = {1.0, -2.5, 1e300};
        try {
            convertToSI(tables, t, unit, values, 3);
            if (getUnitFactor(tables, t, unit) == 0.0) __builtin_trap();
        } catch (ErrExcept* e) {
            if (e->getId() != CC_InvalidUnit) __builtin_trap();
            delete e;
        }
    }
    return 0;
}
