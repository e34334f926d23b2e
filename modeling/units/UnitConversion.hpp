// A linear-plus-offset conversion between two units.
#ifndef UNIT_MANAGER_UNITCONVERSION_HPP
#define UNIT_MANAGER_UNITCONVERSION_HPP

#include "units/UnitsExport.hpp"

namespace unit_manager {

// A value x in the source unit is factor * x + offset in the target unit.
struct UNITS_EXPORT UnitConversion {
    double factor = 1.0;
    double offset = 0.0;
};

}  // namespace unit_manager

#endif
