/* Math kernels of the mechanics compiler: products, cross products and their time
 * derivatives, a 3x3 determinant, norms and element-wise operations on arrays of doubles.
 * Matrices are column-major: element (r, c) of an m x n matrix is at index r + m c. No
 * function allocates; outputs are supplied by the caller and must not overlap an input unless
 * stated. The run-time manipulations compute with these functions, and generated C code calls
 * the same functions by name (pmMult, pmVec, pmDet3by3, pmVectorFunction,
 * pmConvertToRotationMatrix), so both give the same numbers. */
#ifndef MECH_DATA_MATHKERNELS_H
#define MECH_DATA_MATHKERNELS_H

#include "mech/MechBuildExport.hpp"

#ifdef __cplusplus
extern "C" {
#endif

/* Products. flagA and flagB choose the operand kinds: 1 a general matrix, 2 the shift matrix
 * and 3 the cross-term matrix given by an offset vector; mode 1 y = a b, 2 y = a b', 3 y = a' b.
 * Other flag combinations do nothing. */
MECHBUILD_EXPORT void pmMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB,
                             int colsB, int flagA, int flagB, int mode);
MECHBUILD_EXPORT void pmGeneralMult(double* y, const double* a, const double* b, int rowsA, int colsA,
                                    int rowsB, int colsB, int mode);
/* S = [[I, [r x]], [0, I]] (dimension 6) or [[1, -r1, r0], [0, 1, 0], [0, 0, 1]] (dimension 3);
 * modes 1-3 take S from a (dimension rowsA), modes 4-6 from b (dimension rowsB):
 * 1 S b, 2 S b', 3 S' b, 4 a S, 5 a S', 6 a' S. */
MECHBUILD_EXPORT void pmShiftMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB,
                                  int colsB, int mode);
/* As pmShiftMult with S less the identity. */
MECHBUILD_EXPORT void pmCrossTermMult(double* y, const double* a, const double* b, int rowsA, int colsA,
                                      int rowsB, int colsB, int mode);
/* Cross products of a with each of the colsB columns of b: rowsA 3 gives 3 values per column,
 * rowsA 2 the planar product a0 b(1, j) - a1 b(0, j); other rowsA do nothing. */
MECHBUILD_EXPORT void pmVec(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB,
                            int colsB);
/* y[k sy] = a[k sa] b[k sb] cab + a[k sa] ca + b[k sb] cb while k sa < na. */
MECHBUILD_EXPORT void pmVectorFunction(double* y, const double* a, const double* b, double cab, double ca,
                                       double cb, int na, int strideY, int strideA, int strideB);
MECHBUILD_EXPORT void pmDot3(const double* a, const double* b, double* out);
MECHBUILD_EXPORT double pmDet3by3(const double* m);
MECHBUILD_EXPORT double pmNorm(const double* v, int n);

/* Element-wise on m x n contiguous values; dst may be a or b. */
MECHBUILD_EXPORT void pmCopy(double* dst, const double* src, int m, int n);
MECHBUILD_EXPORT void pmAdd(double* dst, const double* a, const double* b, int m, int n);
MECHBUILD_EXPORT void pmSubtract(double* dst, const double* a, const double* b, int m, int n);

/* Derivatives of products of 3-vectors: the factors, their derivatives in the same order,
 * then the output; s and ds point at one value. */
MECHBUILD_EXPORT void pmCrossDerivative(const double* a, const double* b, const double* da, const double* db,
                                        double* out);
MECHBUILD_EXPORT void pmScaledCross(const double* s, const double* a, const double* b, double* out);
MECHBUILD_EXPORT void pmScaledCrossDerivative(const double* s, const double* a, const double* b, const double* ds,
                                              const double* da, const double* db, double* out);
MECHBUILD_EXPORT void pmTripleCross(const double* a, const double* b, const double* c, double* out);
MECHBUILD_EXPORT void pmTripleCrossDerivative(const double* a, const double* b, const double* c, const double* da,
                                              const double* db, const double* dc, double* out);
MECHBUILD_EXPORT void pmDotDerivative(const double* a, const double* b, const double* da, const double* db,
                                      double* out);
MECHBUILD_EXPORT void pmScaledDot(const double* s, const double* a, const double* b, double* out);
MECHBUILD_EXPORT void pmScaledDotDerivative(const double* s, const double* a, const double* b, const double* ds,
                                            const double* da, const double* db, double* out);

/* y(i, j) = x(rowIndex[i], colIndex[j]), x with leading dimension ldx; the fourth argument is
 * not read. A negative count raises the host's numbered error 73 and copies nothing. */
MECHBUILD_EXPORT void pmGatherByIndex(double* y, const double* x, int ldx, int reserved, int nRows,
                                      const int* rowIndex, int nCols, const int* colIndex);

/* The rotation matrix (nine values, column-major) of the values of a rotation kind 0-13. */
MECHBUILD_EXPORT void pmConvertToRotationMatrix(int kind, const double* values, double* matrix);

#ifdef __cplusplus
}
#endif

#endif
