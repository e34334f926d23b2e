/*
 * Implements 3x3 matrices stored row by row, so element (r, c) is v_[3 * r + c]. The arithmetic
 * operators fill a local array and build a new matrix from it, leaving both operands untouched.
 * The search for the nearest rotation works on the same array and writes its outputs only at the
 * end.
 */
#include "math3d/Matrix3x3.hpp"

#include <cmath>

#include "coreutil/pmu.h"
#include "math3d/Quaternion.hpp"

namespace math3d {

namespace {

double determinant(double const* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

}  // namespace

Matrix3x3::Matrix3x3() : v_{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0} {}

Matrix3x3::Matrix3x3(double const* v) {
    for (int i = 0; i < 9; ++i) v_[i] = v[i];
}

// The diagonal formulas use w^2 + x^2 + y^2 + z^2 = 1, so q must be a unit quaternion; nothing
// here normalises it. For (h, 0, 0, h) with h^2 = 0.5, v_[0] = 0, v_[1] = -1, v_[3] = 1 and v_[8]
// = 1, a quarter turn about z.
Matrix3x3::Matrix3x3(Quaternion const& q) {
    double const s = q.w, x = q.x, y = q.y, z = q.z;
    v_[0] = 2.0 * (s * s + x * x) - 1.0;
    v_[1] = 2.0 * (x * y - s * z);
    v_[2] = 2.0 * (x * z + s * y);
    v_[3] = 2.0 * (x * y + s * z);
    v_[4] = 2.0 * (s * s + y * y) - 1.0;
    v_[5] = 2.0 * (y * z - s * x);
    v_[6] = 2.0 * (x * z - s * y);
    v_[7] = 2.0 * (y * z + s * x);
    v_[8] = 2.0 * (s * s + z * z) - 1.0;
}

Matrix3x3::Matrix3x3(Vector3 const& v0, Vector3 const& v1, Vector3 const& v2, bool asColumns) {
    Vector3 const* vs[3] = {&v0, &v1, &v2};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            double const e = vs[k]->values()[i];
            if (asColumns)
                v_[3 * i + k] = e;
            else
                v_[3 * k + i] = e;
        }
}

Vector3 Matrix3x3::col(int c) const {
    if (c < 0 || c > 2) throw BadIndex(c);
    return Vector3(v_[c], v_[3 + c], v_[6 + c]);
}

Matrix3x3 Matrix3x3::transpose() const {
    double t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * c + r] = v_[3 * r + c];
    return Matrix3x3(t);
}

// The comparison is exact, and a NaN element makes a matrix unequal even to itself.
bool Matrix3x3::operator==(Matrix3x3 const& m) const {
    for (int i = 0; i < 9; ++i)
        if (!(v_[i] == m.v_[i])) return false;
    return true;
}

bool Matrix3x3::operator!=(Matrix3x3 const& m) const { return !(*this == m); }

Matrix3x3 Matrix3x3::operator+(Matrix3x3 const& m) const {
    double r[9];
    for (int i = 0; i < 9; ++i) r[i] = v_[i] + m.v_[i];
    return Matrix3x3(r);
}

Matrix3x3 Matrix3x3::operator-(Matrix3x3 const& m) const {
    double r[9];
    for (int i = 0; i < 9; ++i) r[i] = v_[i] - m.v_[i];
    return Matrix3x3(r);
}

Matrix3x3 Matrix3x3::operator*(double s) const {
    double r[9];
    for (int i = 0; i < 9; ++i) r[i] = v_[i] * s;
    return Matrix3x3(r);
}

Matrix3x3 Matrix3x3::operator*(Matrix3x3 const& m) const {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] =
                v_[3 * i] * m.v_[j] + v_[3 * i + 1] * m.v_[3 + j] + v_[3 * i + 2] * m.v_[6 + j];
    return Matrix3x3(r);
}

Vector3 Matrix3x3::operator*(Vector3 const& v) const {
    return Vector3(v_[0] * v.x + v_[1] * v.y + v_[2] * v.z,
                   v_[3] * v.x + v_[4] * v.y + v_[5] * v.z,
                   v_[6] * v.x + v_[7] * v.y + v_[8] * v.z);
}

// Tries the column permutations with every sign pattern, 6 * 8 = 48 candidates, and keeps the one
// of largest trace among those with positive determinant. A rotation by angle a has trace 1 + 2
// cos a, so for orthonormal columns this is the smallest turn. perm[k] receives the source column
// of result column k; the signs are not reported.
void Matrix3x3::orthogonalToMinRotation(Matrix3x3& R, int (&perm)[3]) const {
    static int const perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // Permutations 0, 3 and 4 above are even.
    static int const permSign[6] = {1, -1, -1, 1, 1, -1};

    double const det = determinant(v_);
    // A zero or NaN determinant has no sign to select candidates by, so the outputs fall back to
    // the identity.
    if (!std::isfinite(det) || det == 0.0) {
        pmu_assertion("Matrix columns are not orthonormal.", "math3d/Matrix3x3", __LINE__);
        R = Matrix3x3();
        perm[0] = 0;
        perm[1] = 1;
        perm[2] = 2;
        return;
    }
    int const detSign = det > 0.0 ? 1 : -1;

    int bestPerm = 0;
    int bestSigns = 0;
    double bestTrace = 0.0;
    bool found = false;
    for (int p = 0; p < 6; ++p) {
        for (int signs = 0; signs < 8; ++signs) {
            int negations = (signs & 1) + ((signs >> 1) & 1) + ((signs >> 2) & 1);
            int const product = (negations % 2 == 0) ? 1 : -1;
            // The three signs multiply to the sign of the candidate's determinant. With det < 0,
            // swapping columns 0 and 1 gives 1 * -1 * -1 = 1 and passes without a negation.
            if (product * permSign[p] * detSign != 1) continue;
            double trace = 0.0;
            for (int k = 0; k < 3; ++k) {
                // This is diagonal element (k, k) of the candidate, read without building it.
                double const d = v_[3 * k + perms[p][k]];
                trace += ((signs >> k) & 1) ? -d : d;
            }
            // The strict comparison keeps the earliest candidate on a tie, so the unpermuted,
            // unnegated one wins if it is eligible.
            if (!found || trace > bestTrace) {
                found = true;
                bestTrace = trace;
                bestPerm = p;
                bestSigns = signs;
            }
        }
    }

    double r[9];
    for (int k = 0; k < 3; ++k) {
        int const c = perms[bestPerm][k];
        double const s = ((bestSigns >> k) & 1) ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) r[3 * i + k] = s * v_[3 * i + c];
    }
    for (int k = 0; k < 3; ++k) perm[k] = perms[bestPerm][k];
    // R may be this very matrix, so it is assigned only after the last read of v_.
    R = Matrix3x3(r);
}

}  // namespace math3d
