// Marks the interface of liblangutil; everything else of the library stays hidden.
#ifndef DNVL_LANGUTILEXPORT_HPP
#define DNVL_LANGUTILEXPORT_HPP

#define LANGUTIL_EXPORT __attribute__((visibility("default")))

#endif
