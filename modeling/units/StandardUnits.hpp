// A default registry of SI units for clients without unit definitions of their own.
#ifndef UNIT_MANAGER_STANDARDUNITS_HPP
#define UNIT_MANAGER_STANDARDUNITS_HPP

#include "units/UnitsExport.hpp"

namespace unit_manager {

class Context;

// Defines, in this order, the fundamental units
//   length m, mass kg, time s, current A, temperature K, amount mol,
//   luminous_intensity cd, angle rad
// and derived units
//   length   mm cm km um nm in ft mi         mass     g mg
//   time     ms us ns min h d                frequency Hz kHz
//   angle    deg rev rpm                     force    N kN
//   energy   J kJ MJ                         power    W kW MW
//   pressure Pa kPa MPa bar atm              volume   l ml
//   electric V mV kV mA uA Ohm kOhm C F uF nF pF H mH
//   temperature degC (K + 273.15) degF (5/9 K + 459.67*5/9)
// The radian is a fundamental unit of its own dimension "angle", not dimensionless: angular
// speeds convert among themselves (rpm -> rad/s is 2*pi/60) but not into Hz. Raises the
// context's construction errors when a name is already taken by a different definition.
UNITS_EXPORT void defineStandardUnits(Context& context);

}  // namespace unit_manager

#endif
