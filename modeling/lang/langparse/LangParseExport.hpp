// Marks the interface of liblangparse; everything else of the library stays hidden.
#ifndef DNVL_LANGPARSEEXPORT_HPP
#define DNVL_LANGPARSEEXPORT_HPP

#define LANGPARSE_EXPORT __attribute__((visibility("default")))

#endif
