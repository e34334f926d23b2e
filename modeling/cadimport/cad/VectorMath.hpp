// Small operations on plain double arrays. A 3x3 matrix is nine doubles stored column by
// column (element (r, c) at index r + 3c). A 4x4 homogeneous matrix is sixteen doubles, four
// to a row, acting on row vectors: rows 0-2 hold scale * (the columns of R), row 3 the
// translation, so that A * B applies A first.
#pragma once

#include "cadimport/CadToolkitExport.hpp"

namespace pmi_toolkit {

CADTOOLKIT_EXPORT double dot3(const double* a, const double* b);
CADTOOLKIT_EXPORT void dot3(const double* a, const double* b, double& out);
CADTOOLKIT_EXPORT void cross3(const double* a, const double* b, double* out);
CADTOOLKIT_EXPORT void add3(const double* a, const double* b, double* out);
CADTOOLKIT_EXPORT void subtract3(const double* a, const double* b, double* out);
CADTOOLKIT_EXPORT double norm3(const double* a);
// True when norm3(a x b) < tol (strictly).
CADTOOLKIT_EXPORT bool isParallel3(const double* a, const double* b, double tol);
CADTOOLKIT_EXPORT void multiplyMatVec3(const double* M, const double* v, double* out);
CADTOOLKIT_EXPORT void setIdentity3(double* M);
// out = s * (R x) + t.
CADTOOLKIT_EXPORT void transformPoint3(const double* R, const double* t, const double* x, double s,
                                       double* out);
CADTOOLKIT_EXPORT void toHomogeneous4(const double* R, const double* t, double s, double* H);
// C = A * B, row by row. C must not alias A or B.
CADTOOLKIT_EXPORT void multiplyMat4(const double* A, const double* B, double* C);
// s is the length of the first row of s*R; a zero s gives the identity R (and t as stored).
CADTOOLKIT_EXPORT void fromHomogeneous4(const double* H, double* R, double* t, double& s);
// The transform that applies the inner (deeper) one first, then the outer one.
CADTOOLKIT_EXPORT void composeScaledTransforms(const double* innerR, const double* innerT,
                                               double innerS, const double* outerR,
                                               const double* outerT, double outerS, double* R,
                                               double* t, double& s);

}  // namespace pmi_toolkit
