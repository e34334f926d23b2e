// Marks the interface of liblangtrans; everything else of the library stays hidden.
#ifndef DNVL_LANGTRANSEXPORT_HPP
#define DNVL_LANGTRANSEXPORT_HPP

#define LANGTRANS_EXPORT __attribute__((visibility("default")))

#endif
