// A 3x3 matrix of doubles stored row by row.
#ifndef MATH3D_MATRIX3X3_HPP
#define MATH3D_MATRIX3X3_HPP

#include "math3d/Exceptions.hpp"
#include "math3d/SpatialMathExport.hpp"
#include "math3d/Vector3.hpp"

namespace math3d {

class Quaternion;

class SPATIALMATH_EXPORT Matrix3x3 {
public:
    typedef math3d::BadIndex BadIndex;

    // The identity.
    Matrix3x3();
    // Nine values, row by row.
    explicit Matrix3x3(double const* v);
    // The rotation matrix of a unit quaternion (s, x, y, z).
    explicit Matrix3x3(Quaternion const& q);
    // The three vectors as columns when asColumns is true, as rows otherwise.
    Matrix3x3(Vector3 const& v0, Vector3 const& v1, Vector3 const& v2, bool asColumns);

    // The nine values, row by row: element (r, c) is values()[3r + c].
    double* values() { return v_; }
    double const* values() const { return v_; }
    // Column 0, 1 or 2; another index throws BadIndex.
    Vector3 col(int c) const;
    Matrix3x3 transpose() const;

    bool operator==(Matrix3x3 const& m) const;
    bool operator!=(Matrix3x3 const& m) const;
    Matrix3x3 operator+(Matrix3x3 const& m) const;
    Matrix3x3 operator-(Matrix3x3 const& m) const;
    Matrix3x3 operator*(double s) const;
    Matrix3x3 operator*(Matrix3x3 const& m) const;
    Vector3 operator*(Vector3 const& v) const;

    // For a matrix M with orthonormal columns: among the matrices whose column k is column
    // perm[k] of M, possibly negated, and whose determinant is +1, R is the one of largest
    // trace (the proper rotation nearest to the identity). Candidates are tried with perm in
    // lexicographic order, (0 1 2), (0 2 1), (1 0 2), (1 2 0), (2 0 1), (2 1 0), and for each
    // perm the sign patterns in the order of the 3-bit number whose bit k negates column k;
    // the first candidate of largest trace wins a tie. A singular or non-finite M has no
    // proper candidate: it is reported through pmu_assertion and gives R = identity and
    // perm = (0 1 2). R may be this matrix itself.
    void orthogonalToMinRotation(Matrix3x3& R, int (&perm)[3]) const;

private:
    double v_[9];
};

}  // namespace math3d

#endif
