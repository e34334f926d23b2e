// The export macro of libspatialmath: the library's symbols are hidden unless marked with it.
#ifndef MATH3D_SPATIALMATHEXPORT_HPP
#define MATH3D_SPATIALMATHEXPORT_HPP

#define SPATIALMATH_EXPORT __attribute__((visibility("default")))

#endif
