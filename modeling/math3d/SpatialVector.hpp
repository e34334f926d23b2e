// A 6-D spatial vector: angular part, then linear part.
#ifndef MATH3D_SPATIALVECTOR_HPP
#define MATH3D_SPATIALVECTOR_HPP

#include "math3d/SpatialMathExport.hpp"
#include "math3d/Vector3.hpp"

namespace math3d {

class SPATIALMATH_EXPORT SpatialVector {
public:
    constexpr SpatialVector() : angular(), linear() {}
    constexpr SpatialVector(Vector3 const& angular_, Vector3 const& linear_)
        : angular(angular_), linear(linear_) {}

    // Exact comparison of all six components.
    bool operator==(SpatialVector const& v) const;
    bool operator!=(SpatialVector const& v) const;
    SpatialVector operator+(SpatialVector const& v) const;
    SpatialVector operator-(SpatialVector const& v) const;

    Vector3 angular;
    Vector3 linear;
};

}  // namespace math3d

#endif
