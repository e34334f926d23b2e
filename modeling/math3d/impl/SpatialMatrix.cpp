/*
 * Implements 6x6 matrices block by block, leaving the element work to Matrix3x3 and Vector3.
 * Equality is therefore exact, as it is for the blocks.
 */
#include "math3d/SpatialMatrix.hpp"

namespace math3d {

namespace {

// Matrix3x3's default constructor gives the identity, so zero blocks have to be built from an
// explicit array.
double const zeros[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

}  // namespace

SpatialMatrix::SpatialMatrix() : a11(zeros), a12(zeros), a21(zeros), a22(zeros) {}

SpatialMatrix::SpatialMatrix(Matrix3x3 const& a11_, Matrix3x3 const& a12_,
                             Matrix3x3 const& a21_, Matrix3x3 const& a22_)
    : a11(a11_), a12(a12_), a21(a21_), a22(a22_) {}

bool SpatialMatrix::operator==(SpatialMatrix const& m) const {
    return a11 == m.a11 && a12 == m.a12 && a21 == m.a21 && a22 == m.a22;
}

bool SpatialMatrix::operator!=(SpatialMatrix const& m) const { return !(*this == m); }

SpatialMatrix SpatialMatrix::operator+(SpatialMatrix const& m) const {
    return SpatialMatrix(a11 + m.a11, a12 + m.a12, a21 + m.a21, a22 + m.a22);
}

SpatialMatrix SpatialMatrix::operator-(SpatialMatrix const& m) const {
    return SpatialMatrix(a11 - m.a11, a12 - m.a12, a21 - m.a21, a22 - m.a22);
}

// Each block row yields one half of the result: the top row the angular part, the bottom row the
// linear part.
SpatialVector SpatialMatrix::operator*(SpatialVector const& v) const {
    return SpatialVector(a11 * v.angular + a12 * v.linear, a21 * v.angular + a22 * v.linear);
}

}  // namespace math3d
