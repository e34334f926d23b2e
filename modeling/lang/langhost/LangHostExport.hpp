// Marks the interface of liblanghost; everything else of the library stays hidden.
#ifndef DNVL_LANGHOSTEXPORT_HPP
#define DNVL_LANGHOSTEXPORT_HPP

#define LANGHOST_EXPORT __attribute__((visibility("default")))

#endif
