// Marks the interface of liblangtok; everything else of the library stays hidden.
#ifndef DNVL_LANGTOKEXPORT_HPP
#define DNVL_LANGTOKEXPORT_HPP

#define LANGTOK_EXPORT __attribute__((visibility("default")))

#endif
