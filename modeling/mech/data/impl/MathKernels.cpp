// The math kernels: plain C entry points on arrays of doubles, column-major.
#include "mech/data/MathKernels.h"

#include <cmath>

#include "corvex/cx.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/Rotations.hpp"

namespace {

const char kSource[] = "mathkernels";

// Used by the general and the structured products alike, so the message reads the same for both.
[[noreturn]] void unrecognizedMode() {
    throwAssertion(kSource, __LINE__, nullptr, "Unrecognized flag passed to pmGeneralMult\n");
}

// All three components are computed before the first is stored, so y may be the same array as a or
// b.
inline void cross3(const double* a, const double* b, double* y) {
    double y0 = a[1] * b[2] - a[2] * b[1];
    double y1 = a[2] * b[0] - a[0] * b[2];
    double y2 = a[0] * b[1] - a[1] * b[0];
    y[0] = y0;
    y[1] = y1;
    y[2] = y2;
}

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = S v or S' v for the structured matrix S of the offset r (dimension 6 or 3), with the
// identity part left out for the cross-term matrix. v and out are read and written with their
// strides; v is read completely before out is written.
void applyStructured(const double* r, int dim, bool transposed, bool identity, const double* v, int vs, double* out,
                     int os) {
    // Sized for the larger dimension; with dim 3 only the first three entries of each are used.
    double w[6];
    double in[6];
    for (int k = 0; k < dim; ++k) in[k] = v[k * vs];
    if (dim == 6) {
        // S = [[I, [r x]], [0, I]]: S v = (r x v2, 0) + identity part; S' v = (0, -r x v1) + ...
        if (!transposed) {
            // in + 3 is v2, the second half of the vector. With r = (1, 0, 0) and v2 = (0, 1, 0)
            // the first half of w becomes (0, 0, 1).
            cross3(r, in + 3, w);
            w[3] = w[4] = w[5] = 0.0;
        } else {
            w[0] = w[1] = w[2] = 0.0;
            // The transpose of [r x] is its negative, hence the cross product first and the three
            // sign changes after it.
            cross3(r, in, w + 3);
            w[3] = -w[3];
            w[4] = -w[4];
            w[5] = -w[5];
        }
    } else {
        // S = [[1, -r1, r0], [0, 1, 0], [0, 0, 1]].
        if (!transposed) {
            // With r = (2, 3) and v = (1, 4, 5), w[0] is -3*4 + 2*5 = -2. Adding the identity part
            // gives (-1, 4, 5).
            w[0] = -r[1] * in[1] + r[0] * in[2];
            w[1] = w[2] = 0.0;
        } else {
            // For the same r and v, w is (0, -3, 2), and with the identity part the result is (1,
            // 1, 7).
            w[0] = 0.0;
            w[1] = -r[1] * in[0];
            w[2] = r[0] * in[0];
        }
    }
    for (int k = 0; k < dim; ++k) out[k * os] = identity ? in[k] + w[k] : w[k];
}

// One operand is structured and comes as its offset vector only, not as a full matrix: a in modes
// 1 to 3, b in modes 4 to 6. Each case feeds the other operand to applyStructured one row or
// column at a time, so the structured matrix is never formed.
void structuredMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB,
                    int mode, bool identity) {
    if (mode < 1 || mode > 6) unrecognizedMode();
    // The structured matrix is square, and its size is the row count given for that operand.
    int dim = mode <= 3 ? rowsA : rowsB;
    // For other sizes y is left as it was and no error is raised.
    if (dim != 6 && dim != 3) return;
    switch (mode) {
    case 1:  // S b: column j of b
        for (int j = 0; j < colsB; ++j) applyStructured(a, dim, false, identity, b + j * dim, 1, y + j * dim, 1);
        break;
    case 2:  // S b': row j of b (rowsB x dim)
        // A stride of rowsB walks along row j of the column-major b, and the result is stored as
        // column j of y.
        for (int j = 0; j < rowsB; ++j) applyStructured(a, dim, false, identity, b + j, rowsB, y + j * dim, 1);
        break;
    case 3:  // S' b
        for (int j = 0; j < colsB; ++j) applyStructured(a, dim, true, identity, b + j * dim, 1, y + j * dim, 1);
        break;
    case 4:  // a S: row i of a times S is (S' row')'
        // Input and output both step by rowsA, since a row of a becomes a row of y.
        for (int i = 0; i < rowsA; ++i) applyStructured(b, dim, true, identity, a + i, rowsA, y + i, rowsA);
        break;
    case 5:  // a S'
        for (int i = 0; i < rowsA; ++i) applyStructured(b, dim, false, identity, a + i, rowsA, y + i, rowsA);
        break;
    default:  // 6, a' S: column i of a (dim x colsA) gives row i of y (colsA x dim)
        for (int i = 0; i < colsA; ++i) applyStructured(b, dim, true, identity, a + i * dim, 1, y + i, colsA);
        break;
    }
}

}  // namespace

extern "C" {

void pmMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB, int flagA,
            int flagB, int mode) {
    // Flag 1 marks a plain operand, 2 a shift matrix and 3 a cross-term matrix. When b is the
    // structured one, adding 3 moves modes 1 to 3 to 4 to 6: flagB 2 with mode 2 calls pmShiftMult
    // with mode 5, a S'. Combinations matched by no branch leave y untouched.
    if (flagA == 1 && flagB == 1)
        pmGeneralMult(y, a, b, rowsA, colsA, rowsB, colsB, mode);
    else if (flagA == 2)
        pmShiftMult(y, a, b, rowsA, colsA, rowsB, colsB, mode);
    else if (flagB == 2)
        pmShiftMult(y, a, b, rowsA, colsA, rowsB, colsB, mode + 3);
    else if (flagA == 3)
        pmCrossTermMult(y, a, b, rowsA, colsA, rowsB, colsB, mode);
    else if (flagB == 3)
        pmCrossTermMult(y, a, b, rowsA, colsA, rowsB, colsB, mode + 3);
}

void pmGeneralMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB,
                   int mode) {
    if (mode < 1 || mode > 3) unrecognizedMode();
    // A 1 by 1 operand scales the other whatever its shape, so the inner dimensions need not match
    // here.
    if (rowsA == 1 && colsA == 1) {
        double s = a[0];
        if (mode == 2) {
            // Mode 2 asks for b', so y is colsB x rowsB. With b of 2 by 3, element (0, 1) at b[2]
            // goes to y[1].
            for (int i = 0; i < rowsB; ++i)
                for (int j = 0; j < colsB; ++j) y[j + colsB * i] = s * b[i + rowsB * j];
        } else {
            for (int k = 0; k < rowsB * colsB; ++k) y[k] = s * b[k];
        }
        return;
    }
    // The same shortcut with b as the scalar; here it is mode 3 that transposes the other operand.
    if (rowsB == 1 && colsB == 1) {
        double s = b[0];
        if (mode == 3) {
            for (int i = 0; i < rowsA; ++i)
                for (int j = 0; j < colsA; ++j) y[j + colsA * i] = a[i + rowsA * j] * s;
        } else {
            for (int k = 0; k < rowsA * colsA; ++k) y[k] = a[k] * s;
        }
        return;
    }
    if (mode == 1) {  // (rowsA x colsA)(rowsB x colsB), colsA = rowsB
        // y is cleared and then summed into, so it must not overlap a or b.
        for (int k = 0; k < rowsA * colsB; ++k) y[k] = 0.0;
        // With k outside i, the inner loop runs down one column of a and one of y, which are
        // contiguous in column-major storage.
        for (int j = 0; j < colsB; ++j)
            for (int k = 0; k < colsA; ++k) {
                double bkj = b[k + rowsB * j];
                for (int i = 0; i < rowsA; ++i) y[i + rowsA * j] += a[i + rowsA * k] * bkj;
            }
    } else if (mode == 2) {  // a b': (rowsA x colsA)(colsB x rowsB), colsA = colsB
        for (int k = 0; k < rowsA * rowsB; ++k) y[k] = 0.0;
        // b is read as b(j, k) in place of b(k, j), which gives the transpose without building it.
        for (int j = 0; j < rowsB; ++j)
            for (int k = 0; k < colsA; ++k) {
                double bjk = b[j + rowsB * k];
                for (int i = 0; i < rowsA; ++i) y[i + rowsA * j] += a[i + rowsA * k] * bjk;
            }
    } else {  // a' b: (colsA x rowsA)(rowsB x colsB), rowsA = rowsB
        for (int k = 0; k < colsA * colsB; ++k) y[k] = 0.0;
        for (int j = 0; j < colsB; ++j)
            for (int i = 0; i < colsA; ++i)
                for (int k = 0; k < rowsA; ++k) y[i + colsA * j] += a[k + rowsA * i] * b[k + rowsB * j];
    }
}

// Product with the full structured matrix, identity part included.
void pmShiftMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB, int mode) {
    structuredMult(y, a, b, rowsA, colsA, rowsB, colsB, mode, true);
}

// Product with the off-diagonal part alone. It equals the pmShiftMult result minus the plain
// operand.
void pmCrossTermMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB,
                     int mode) {
    structuredMult(y, a, b, rowsA, colsA, rowsB, colsB, mode, false);
}

// Crosses the single vector a with each column of b. With rowsA 2 each column gives one number: a
// = (1, 2) and b = (3, 4) give 1*4 - 2*3 = -2. For other values of rowsA nothing is written.
void pmVec(double* y, const double* a, const double* b, int rowsA, int, int, int colsB) {
    if (rowsA == 3) {
        for (int j = 0; j < colsB; ++j) cross3(a, b + 3 * j, y + 3 * j);
    } else if (rowsA == 2) {
        for (int j = 0; j < colsB; ++j) y[j] = a[0] * b[1 + 2 * j] - a[1] * b[2 * j];
    }
}

void pmVectorFunction(double* y, const double* a, const double* b, double cab, double ca, double cb, int na,
                      int strideY, int strideA, int strideB) {
    // na counts the doubles spanned in a, not the results: na = 6 with strideA = 3 gives two
    // results. strideA must be positive for p to reach end.
    const double* end = a + na;
    for (const double *p = a, *q = b; p < end; p += strideA, q += strideB, y += strideY)
        *y = (*p) * cab * (*q) + (*p) * ca + (*q) * cb;
}

void pmDot3(const double* a, const double* b, double* out) { *out = dot3(a, b); }

// Expands along m[0] to m[2], the first column in column-major order. A transposed matrix has the
// same determinant, so row-major input gives the same value up to rounding. The diagonal matrix 2,
// 3, 4 gives 24.
double pmDet3by3(const double* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[8] * m[3] - m[5] * m[6]) +
           m[2] * (m[7] * m[3] - m[4] * m[6]);
}

// Returns 0 for n = 0; the vector (3, 4) gives 5.
double pmNorm(const double* v, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

void pmCopy(double* dst, const double* src, int m, int n) {
    for (int k = 0; k < m * n; ++k) dst[k] = src[k];
}

void pmAdd(double* dst, const double* a, const double* b, int m, int n) {
    for (int k = 0; k < m * n; ++k) dst[k] = a[k] + b[k];
}

void pmSubtract(double* dst, const double* a, const double* b, int m, int n) {
    for (int k = 0; k < m * n; ++k) dst[k] = a[k] - b[k];
}

// Product rule for a x b. The operand order must be kept in both terms, because swapping a cross
// product changes its sign. The sums go through locals, so out may be one of the inputs.
void pmCrossDerivative(const double* a, const double* b, const double* da, const double* db, double* out) {
    double u[3], v[3];
    cross3(a, db, u);
    cross3(da, b, v);
    for (int k = 0; k < 3; ++k) out[k] = u[k] + v[k];
}

void pmScaledCross(const double* s, const double* a, const double* b, double* out) {
    double u[3];
    cross3(a, b, u);
    for (int k = 0; k < 3; ++k) out[k] = *s * u[k];
}

// s (a x b)' + s' (a x b), with the scalars passed by pointer like the vectors.
void pmScaledCrossDerivative(const double* s, const double* a, const double* b, const double* ds, const double* da,
                             const double* db, double* out) {
    double d[3], u[3];
    pmCrossDerivative(a, b, da, db, d);
    cross3(a, b, u);
    for (int k = 0; k < 3; ++k) out[k] = *s * d[k] + *ds * u[k];
}

// Computes a x (b x c), and the bracketing matters: for a = b = (1, 0, 0) and c = (0, 1, 0) the
// result is (0, -1, 0), while (a x b) x c would be zero.
void pmTripleCross(const double* a, const double* b, const double* c, double* out) {
    double u[3];
    cross3(b, c, u);
    cross3(a, u, out);
}

// Treats b x c as one vector, giving a x (b x c)' + a' x (b x c).
void pmTripleCrossDerivative(const double* a, const double* b, const double* c, const double* da, const double* db,
                             const double* dc, double* out) {
    double inner[3], bc[3], u[3], v[3];
    pmCrossDerivative(b, c, db, dc, inner);  // b' x c + b x c'
    cross3(b, c, bc);
    cross3(a, inner, u);
    cross3(da, bc, v);
    for (int k = 0; k < 3; ++k) out[k] = u[k] + v[k];
}

void pmDotDerivative(const double* a, const double* b, const double* da, const double* db, double* out) {
    *out = dot3(a, db) + dot3(da, b);
}

void pmScaledDot(const double* s, const double* a, const double* b, double* out) { *out = *s * dot3(a, b); }

void pmScaledDotDerivative(const double* s, const double* a, const double* b, const double* ds, const double* da,
                           const double* db, double* out) {
    *out = *s * (dot3(a, db) + dot3(da, b)) + *ds * dot3(a, b);
}

// Picks the listed rows and columns of x into a packed nRows by nCols matrix. Indices count from 0
// and are not range-checked: with ldx = 4, row 2 and column 1 read x[6].
void pmGatherByIndex(double* y, const double* x, int ldx, int, int nRows, const int* rowIndex, int nCols,
                     const int* colIndex) {
    // A negative count is reported and leaves y unwritten. A zero count is no error; the loops
    // just don't run.
    if (nRows < 0 || nCols < 0) {
        cxErrMsg(73);
        return;
    }
    for (int j = 0; j < nCols; ++j)
        for (int i = 0; i < nRows; ++i)
            y[i + nRows * j] = x[rowIndex[i] + static_cast<long>(ldx) * colIndex[j]];
}

// The entry point named in the C that ConvertToRotationMatrixFunction writes. It uses the same
// builder lookup as that class's compute, so both produce the same matrix.
void pmConvertToRotationMatrix(int kind, const double* values, double* matrix) {
    rotationMatrixBuilder(kind)(values, matrix);
}

}  // extern "C"
