// A 6x6 spatial matrix of four 3x3 blocks [a11 a12; a21 a22], acting on (angular, linear).
#ifndef MATH3D_SPATIALMATRIX_HPP
#define MATH3D_SPATIALMATRIX_HPP

#include "math3d/Matrix3x3.hpp"
#include "math3d/SpatialMathExport.hpp"
#include "math3d/SpatialVector.hpp"

namespace math3d {

class SPATIALMATH_EXPORT SpatialMatrix {
public:
    // All four blocks zero.
    SpatialMatrix();
    SpatialMatrix(Matrix3x3 const& a11_, Matrix3x3 const& a12_, Matrix3x3 const& a21_,
                  Matrix3x3 const& a22_);

    bool operator==(SpatialMatrix const& m) const;
    bool operator!=(SpatialMatrix const& m) const;
    SpatialMatrix operator+(SpatialMatrix const& m) const;
    SpatialMatrix operator-(SpatialMatrix const& m) const;
    // (a11 angular + a12 linear, a21 angular + a22 linear).
    SpatialVector operator*(SpatialVector const& v) const;

    Matrix3x3 a11, a12, a21, a22;
};

}  // namespace math3d

#endif
