/*
 * Implements the vector and matrix helpers behind the placement code. Points are mapped directly
 * by transformPoint3, while two placements are combined by turning each into a 4x4 matrix,
 * multiplying, and splitting the product again. Functions that read an input after producing part
 * of the result buffer it first, except multiplyMat4.
 */
#include "cadimport/cad/VectorMath.hpp"

#include <cmath>

namespace pmi_toolkit {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void dot3(const double* a, const double* b, double& out) { out = dot3(a, b); }

void cross3(const double* a, const double* b, double* out) {
    // All three components are computed before any is stored, so out may be a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void add3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + b[i];
}

void subtract3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

double norm3(const double* a) { return std::sqrt(dot3(a, a)); }

bool isParallel3(const double* a, const double* b, double tol) {
    double c[3];
    cross3(a, b, c);
    // The length of a x b grows with both input lengths, so tol is not an angle. A zero vector
    // passes for any positive tol.
    return norm3(c) < tol;
}

void multiplyMatVec3(const double* M, const double* v, double* out) {
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = M[i] * v[0] + M[i + 3] * v[1] + M[i + 6] * v[2];
    for (int i = 0; i < 3; ++i)
        out[i] = r[i];
}

void setIdentity3(double* M) {
    // Indices 0, 4 and 8 are the diagonal.
    for (int i = 0; i < 9; ++i)
        M[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void transformPoint3(const double* R, const double* t, const double* x, double s, double* out) {
    // The buffer lets out be the same array as x, as callers that chain placements need.
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = s * (R[i] * x[0] + R[i + 3] * x[1] + R[i + 6] * x[2]) + t[i];
    for (int i = 0; i < 3; ++i)
        out[i] = r[i];
}

void toHomogeneous4(const double* R, const double* t, double s, double* H) {
    for (int k = 0; k < 3; ++k) {
        // Column k of R becomes row k of H, because H acts on row vectors.
        for (int j = 0; j < 3; ++j)
            H[4 * k + j] = s * R[3 * k + j];
        H[4 * k + 3] = 0.0;
    }
    H[12] = t[0];
    H[13] = t[1];
    H[14] = t[2];
    H[15] = 1.0;
}

void multiplyMat4(const double* A, const double* B, double* C) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += A[4 * i + k] * B[4 * k + j];
            C[4 * i + j] = sum;
        }
}

void fromHomogeneous4(const double* H, double* R, double* t, double& s) {
    // Elements 0, 4 and 8 hold the first row of s*R, whose length is |s| for a rotation R. A
    // negative scale therefore comes back positive, with its sign moved into R.
    s = std::sqrt(H[0] * H[0] + H[4] * H[4] + H[8] * H[8]);
    if (s == 0.0) {
        // A zero scale collapses the placement to a point; no rotation can be recovered.
        setIdentity3(R);
    } else {
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                R[3 * k + j] = H[4 * k + j] / s;
    }
    t[0] = H[12];
    t[1] = H[13];
    t[2] = H[14];
}

void composeScaledTransforms(const double* innerR, const double* innerT, double innerS,
                             const double* outerR, const double* outerT, double outerS,
                             double* R, double* t, double& s) {
    // Both inputs are expanded into local matrices before any output is written, so outputs may
    // overlap inputs. With row vectors the inner matrix stands on the left to be applied first.
    double inner[16], outer[16], product[16];
    toHomogeneous4(innerR, innerT, innerS, inner);
    toHomogeneous4(outerR, outerT, outerS, outer);
    multiplyMat4(inner, outer, product);
    fromHomogeneous4(product, R, t, s);
}

}  // namespace pmi_toolkit
