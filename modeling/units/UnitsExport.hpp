// The export macro of libunits: the library's symbols are hidden unless marked with it.
#ifndef UNIT_MANAGER_UNITSEXPORT_HPP
#define UNIT_MANAGER_UNITSEXPORT_HPP

#define UNITS_EXPORT __attribute__((visibility("default")))

#endif
