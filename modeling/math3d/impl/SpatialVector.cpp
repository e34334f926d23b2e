/*
 * Implements 6-D vector comparison and arithmetic by applying the Vector3 operators to the angular
 * and linear halves separately; the two halves never mix here.
 */
#include "math3d/SpatialVector.hpp"

namespace math3d {

bool SpatialVector::operator==(SpatialVector const& v) const {
    return angular == v.angular && linear == v.linear;
}

bool SpatialVector::operator!=(SpatialVector const& v) const { return !(*this == v); }

SpatialVector SpatialVector::operator+(SpatialVector const& v) const {
    return SpatialVector(angular + v.angular, linear + v.linear);
}

SpatialVector SpatialVector::operator-(SpatialVector const& v) const {
    return SpatialVector(angular - v.angular, linear - v.linear);
}

}  // namespace math3d
