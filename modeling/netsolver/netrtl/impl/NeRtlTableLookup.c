/* The table-lookup blocks y = f(x) and z = f(x, y): three interpolation methods (1 linear,
 * 2 piecewise cubic from coefficient or derivative tables, 3 cubic spline), three extrapolation
 * methods (1 linear, 2 hold the edge value, 3 continue the edge interval). The lookup is
 * evaluated on the branch the current modes select, not on a fresh comparison with the range. */
#include <math.h>
#include <stdint.h>

#include "coreutil/pmu.h"
#include "netsolver/netrtl/NeRtlBlocks.h"

#define OUT_REAL(output) ((double*)(output))
#define OUT_BYTE(output) ((unsigned char*)(output))
#define OUT_INT(output) ((int32_t*)(output))

static const char kSource1d[] = "nertl_fl/nertl_ps_1d_tlu";
static const char kSource2d[] = "nertl_fl/nertl_ps_2d_tlu";

enum { INTERP_LINEAR = 1, INTERP_CUBIC = 2, INTERP_SPLINE = 3 };
enum { EXTRAP_LINEAR = 1, EXTRAP_HOLD = 2, EXTRAP_CONTINUE = 3 };
enum { ORDER_VALUE = 0, ORDER_SLOPE = 1 };

/* Method code 1, 2 or 3 from its parameter value; 0 (after a report) for anything else. */
static int read_method_code(const double* value, const char* message, const char* source) {
    if (*value == 1.0) return 1;
    if (*value == 2.0) return 2;
    if (*value == 3.0) return 3;
    pmu_assertion(message, source, __LINE__);
    return 0;
}

/* Breakpoints must be finite and strictly ascending: a repeated breakpoint would make an
 * interval of zero width. */
static int breakpoints_valid(const double* t, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (!isfinite(t[i])) return 0;
        if (i > 0 && !(t[i] > t[i - 1])) return 0;
    }
    return 1;
}

/* The first j >= 1 with x <= t[j]; the last interval when x is beyond the table. */
static int32_t scan_interval(const double* t, int32_t n, double x) {
    for (int32_t j = 1; j < n; ++j) {
        if (x <= t[j]) return j;
    }
    return n - 1;
}

/* Value of the cubic spline through (t, y) with second derivatives y2 at x, the interval found
 * by bisection. */
static double spline_at(const double* t, const double* y, const double* y2, int32_t n, double x) {
    int32_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int32_t k = (hi + lo) / 2;
        if (t[k] > x)
            hi = k;
        else
            lo = k;
    }
    const double h = t[hi] - t[lo];
    const double a = (t[hi] - x) / h;
    const double b = (x - t[lo]) / h;
    return a * y[lo] + b * y[hi] +
           ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * h * h / 6.0;
}

/* Second derivatives of the natural cubic spline (zero at both ends) through (t, y); work holds
 * n doubles. */
static void natural_spline(const double* t, const double* y, int32_t n, double* y2, double* work) {
    y2[0] = 0.0;
    work[0] = 0.0;
    for (int32_t i = 1; i < n - 1; ++i) {
        const double sig = (t[i] - t[i - 1]) / (t[i + 1] - t[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        const double jump =
            (y[i + 1] - y[i]) / (t[i + 1] - t[i]) - (y[i] - y[i - 1]) / (t[i] - t[i - 1]);
        work[i] = (6.0 * jump / (t[i + 1] - t[i - 1]) - sig * work[i - 1]) / p;
    }
    y2[n - 1] = 0.0;
    for (int32_t k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + work[k];
}

static double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

/* ==== 1-D lookup ============================================================================== */

typedef struct Lookup1d {
    const double* t; /* n breakpoints */
    const double* y; /* n values */
    int32_t n;
    int interpolation;
    int extrapolation;
    const double* c;  /* 4 (n - 1) coefficients, interval-major with stride n - 1 */
    const double* y2; /* n second derivatives */
} Lookup1d;

static void* lookup1d_setup(const void* unused, const double* const* p, const int32_t* sizes) {
    (void)unused;
    if (!p || !sizes || !p[0] || !p[1] || !p[2] || !p[3]) {
        pmu_assertion("Table lookup parameters are missing.", kSource1d, __LINE__);
        return NULL;
    }
    const int32_t n = sizes[0];
    if (n < 2) {
        pmu_assertion("Table lookup needs at least two breakpoints.", kSource1d, __LINE__);
        return NULL;
    }
    if (!breakpoints_valid(p[0], n)) {
        pmu_assertion("Table lookup breakpoints must be finite and strictly ascending.", kSource1d,
                      __LINE__);
        return NULL;
    }
    const int interpolation = read_method_code(p[2], "invalid interpolation method", kSource1d);
    const int extrapolation = read_method_code(p[3], "invalid extrapolation method", kSource1d);
    if ((interpolation == INTERP_CUBIC && !p[4]) || (interpolation == INTERP_SPLINE && !p[5])) {
        pmu_assertion("Table lookup is missing the table of its interpolation method.", kSource1d,
                      __LINE__);
        return NULL;
    }
    Lookup1d* d = (Lookup1d*)pmu_calloc(1, sizeof(Lookup1d));
    if (!d) return NULL;
    d->t = p[0];
    d->y = p[1];
    d->n = n;
    d->interpolation = interpolation;
    d->extrapolation = extrapolation;
    d->c = p[4];
    d->y2 = p[5];
    return d;
}

static void lookup1d_cleanup(void* data) { pmu_free(data); }

/* Value (order 0) or slope (order 1) at x; m0 below the range, m1 above it. */
static double lookup1d_eval(const Lookup1d* d, double x, int32_t m0, int32_t m1, int order) {
    if (order != ORDER_VALUE && order != ORDER_SLOPE) {
        pmu_assertion("Invalid interpolated value requested.", kSource1d, __LINE__);
        return 0.0;
    }
    const double* t = d->t;
    const double* y = d->y;
    const int32_t n = d->n;
    if (m0 != 0 || m1 != 0) {
        const int32_t a = m0 != 0 ? 0 : n - 2; /* the edge interval [a, a + 1] */
        const int32_t edge = m0 != 0 ? 0 : n - 1;
        if (d->extrapolation == EXTRAP_LINEAR) {
            const double slope = (y[a + 1] - y[a]) / (t[a + 1] - t[a]);
            return order == ORDER_SLOPE ? slope : y[edge] + slope * (x - t[edge]);
        }
        if (d->extrapolation == EXTRAP_HOLD) return order == ORDER_SLOPE ? 0.0 : y[edge];
    }
    const int32_t j = scan_interval(t, n, x);
    switch (d->interpolation) {
    case INTERP_LINEAR: {
        const double slope = (y[j] - y[j - 1]) / (t[j] - t[j - 1]);
        return order == ORDER_SLOPE ? slope : y[j - 1] + slope * (x - t[j - 1]);
    }
    case INTERP_CUBIC: {
        const double h = x - t[j - 1];
        const int32_t stride = n - 1;
        double value = d->c[j - 1];
        double slope = 0.0;
        for (int k = 1; k < 4; ++k) {
            slope = slope * h + value;
            value = value * h + d->c[(j - 1) + k * stride];
        }
        return order == ORDER_SLOPE ? slope : value;
    }
    case INTERP_SPLINE: {
        const double delta = t[j] - t[j - 1];
        const double a = (t[j] - x) / delta;
        const double b = (x - t[j - 1]) / delta;
        const double* y2 = d->y2;
        if (order == ORDER_SLOPE)
            return (y[j] - y[j - 1]) / delta - (3.0 * a * a - 1.0) * delta * y2[j - 1] / 6.0 +
                   (3.0 * b * b - 1.0) * delta * y2[j] / 6.0;
        return a * y[j - 1] + b * y[j] +
               ((a * a * a - a) * y2[j - 1] + (b * b * b - b) * y2[j]) * delta * delta / 6.0;
    }
    default:
        pmu_assertion("Invalid interpolation method requested.", kSource1d, __LINE__);
        return 0.0;
    }
}

static void lookup1d_f(const double* u, const int32_t* m, void* data, void* out) {
    const Lookup1d* d = (const Lookup1d*)data;
    OUT_REAL(out)[0] = (d ? lookup1d_eval(d, u[0], m[0], m[1], ORDER_VALUE) : 0.0) - u[1];
}

static void vmf_true(const double* u, const int32_t* m, void* data, void* out) {
    (void)u, (void)m, (void)data;
    OUT_BYTE(out)[0] = 1;
}

static void lookup1d_dfp(const double* u, const int32_t* m, void* data, void* out) {
    (void)u, (void)m, (void)data;
    OUT_BYTE(out)[0] = 1;
    OUT_BYTE(out)[1] = 1;
}

static void lookup1d_df(const double* u, const int32_t* m, void* data, void* out) {
    const Lookup1d* d = (const Lookup1d*)data;
    OUT_REAL(out)[0] = d ? lookup1d_eval(d, u[0], m[0], m[1], ORDER_SLOPE) : 0.0;
    OUT_REAL(out)[1] = -1.0;
}

static void lookup1d_zc(const double* u, const int32_t* m, void* data, void* out) {
    (void)m;
    const Lookup1d* d = (const Lookup1d*)data;
    OUT_REAL(out)[0] = d ? u[0] - d->t[0] : 0.0;
    OUT_REAL(out)[1] = d ? u[0] - d->t[d->n - 1] : 0.0;
}

static void lookup1d_mode(const double* u, const int32_t* m, void* data, void* out) {
    (void)m;
    const Lookup1d* d = (const Lookup1d*)data;
    OUT_INT(out)[0] = d ? u[0] < d->t[0] : 0;
    OUT_INT(out)[1] = d ? u[0] > d->t[d->n - 1] : 0;
}

static const NeRtlEqEntry kLookup1dEquations[1] = {
    {.mMethods = {[NE_EQ_F] = lookup1d_f,
                  [NE_EQ_VMF] = vmf_true,
                  [NE_EQ_DF_P] = lookup1d_dfp,
                  [NE_EQ_DF] = lookup1d_df},
     .mMassIndex = -1},
};

static const NeRtlEqInfo kLookup1d = {
    .mSetup = lookup1d_setup,
    .mCleanup = lookup1d_cleanup,
    .mGroupMethods = {lookup1d_zc, lookup1d_mode, NULL, NULL},
    .mGroupMethodSizes = {2, 2, 0, 0},
    .mNumEquations = 1,
    .mEquations = kLookup1dEquations,
};

const NeRtlEqInfo* nertl_ps_1d_tlu(void) { return &kLookup1d; }

/* ==== 2-D lookup ============================================================================== */

typedef struct Lookup2d {
    const double* x; /* nx first-axis breakpoints */
    const double* y; /* ny second-axis breakpoints */
    const double* z; /* nx x ny, Z(i, j) at i + nx j */
    int32_t nx;
    int32_t ny;
    int interpolation;
    int extrapolation;
    const double* zx;  /* dZ/dx, like z */
    const double* zy;  /* dZ/dy, like z */
    const double* zxy; /* d2Z/dxdy, like z */
    const double* z2;  /* second derivatives along the second axis, like z */
    /* Work storage taken at set-up so that evaluation allocates nothing. */
    double* axisValues; /* nx: the second-axis splines evaluated at y */
    double* axisSecond; /* nx: second derivatives of the natural spline through them */
    double* axisWork;   /* nx */
    double* rowValues;  /* ny: Z(i, .) */
    double* rowSecond;  /* ny: second derivatives of Z(i, .) */
} Lookup2d;

static void lookup2d_cleanup(void* data) {
    Lookup2d* d = (Lookup2d*)data;
    if (!d) return;
    pmu_free(d->axisValues);
    pmu_free(d->axisSecond);
    pmu_free(d->axisWork);
    pmu_free(d->rowValues);
    pmu_free(d->rowSecond);
    pmu_free(d);
}

static void* lookup2d_setup(const void* unused, const double* const* p, const int32_t* sizes) {
    (void)unused;
    if (!p || !sizes || !p[0] || !p[1] || !p[2] || !p[3] || !p[4]) {
        pmu_assertion("Table lookup parameters are missing.", kSource2d, __LINE__);
        return NULL;
    }
    const int32_t nx = sizes[0], ny = sizes[1];
    if (nx < 2 || ny < 2) {
        pmu_assertion("Table lookup needs at least two breakpoints along each axis.", kSource2d,
                      __LINE__);
        return NULL;
    }
    if (!breakpoints_valid(p[0], nx) || !breakpoints_valid(p[1], ny)) {
        pmu_assertion("Table lookup breakpoints must be finite and strictly ascending.", kSource2d,
                      __LINE__);
        return NULL;
    }
    const int interpolation = read_method_code(p[3], "invalid interpolation method", kSource2d);
    const int extrapolation = read_method_code(p[4], "invalid extrapolation method", kSource2d);
    if ((interpolation == INTERP_CUBIC && (!p[6] || !p[7] || !p[8])) ||
        (interpolation == INTERP_SPLINE && !p[9])) {
        pmu_assertion("Table lookup is missing the table of its interpolation method.", kSource2d,
                      __LINE__);
        return NULL;
    }
    Lookup2d* d = (Lookup2d*)pmu_calloc(1, sizeof(Lookup2d));
    if (!d) return NULL;
    d->x = p[0];
    d->y = p[1];
    d->z = p[2];
    d->nx = nx;
    d->ny = ny;
    d->interpolation = interpolation;
    d->extrapolation = extrapolation;
    d->zx = p[6];
    d->zy = p[7];
    d->zxy = p[8];
    d->z2 = p[9];
    d->axisValues = (double*)pmu_calloc((size_t)nx, sizeof(double));
    d->axisSecond = (double*)pmu_calloc((size_t)nx, sizeof(double));
    d->axisWork = (double*)pmu_calloc((size_t)nx, sizeof(double));
    d->rowValues = (double*)pmu_calloc((size_t)ny, sizeof(double));
    d->rowSecond = (double*)pmu_calloc((size_t)ny, sizeof(double));
    if (!d->axisValues || !d->axisSecond || !d->axisWork || !d->rowValues || !d->rowSecond) {
        lookup2d_cleanup(d);
        return NULL;
    }
    return d;
}

/* Modes of the 2-D lookup: 0 x below, 1 x above, 2 y below, 3 y above the range. */
typedef struct Cell {
    int32_t i, j;   /* lower corner */
    double dx, dy;  /* cell sizes */
    double t, u;    /* local coordinates at the unclamped point */
    int xOut, yOut; /* the axis's mode is set */
} Cell;

static Cell find_cell(const Lookup2d* d, double x, double y, const int32_t* m) {
    Cell c;
    if (m[0] != 0)
        c.i = 0;
    else if (m[1] != 0)
        c.i = d->nx - 2;
    else
        c.i = scan_interval(d->x, d->nx, x) - 1;
    if (m[2] != 0)
        c.j = 0;
    else if (m[3] != 0)
        c.j = d->ny - 2;
    else
        c.j = scan_interval(d->y, d->ny, y) - 1;
    c.dx = d->x[c.i + 1] - d->x[c.i];
    c.dy = d->y[c.j + 1] - d->y[c.j];
    c.t = (x - d->x[c.i]) / c.dx;
    c.u = (y - d->y[c.j]) / c.dy;
    c.xOut = m[0] != 0 || m[1] != 0;
    c.yOut = m[2] != 0 || m[3] != 0;
    return c;
}

static double z_at(const Lookup2d* d, const double* table, int32_t i, int32_t j) {
    return table[i + (int64_t)d->nx * j];
}

/* The bilinear formula of the cell at local (t, u), with its gradient in x and y. */
static double bilinear(const Lookup2d* d, const Cell* c, double t, double u, double* gx,
                       double* gy) {
    const double z00 = z_at(d, d->z, c->i, c->j), z10 = z_at(d, d->z, c->i + 1, c->j);
    const double z11 = z_at(d, d->z, c->i + 1, c->j + 1), z01 = z_at(d, d->z, c->i, c->j + 1);
    *gx = ((1.0 - u) * (z10 - z00) + u * (z11 - z01)) / c->dx;
    *gy = ((1.0 - t) * (z01 - z00) + t * (z11 - z10)) / c->dy;
    return (1.0 - t) * (1.0 - u) * z00 + t * (1.0 - u) * z10 + t * u * z11 + (1.0 - t) * u * z01;
}

/* Local coordinate fixed at the cell's edge on an axis whose mode is set. */
static double edge_coordinate(const int32_t* m, int lowerMode, double local) {
    if (m[lowerMode] != 0) return 0.0;
    if (m[lowerMode + 1] != 0) return 1.0;
    return local;
}

/* Bicubic value and local gradient (d/dt, d/du) of the cell from the corner values and the
 * derivative tables scaled by the cell sizes. The polynomial's coefficient matrix is
 * H F H^T, H the cubic Hermite basis and F the corner data ordered (value at 0, value at 1,
 * slope at 0, slope at 1) along each axis. */
static double bicubic(const Lookup2d* d, const Cell* c, double t, double u, double* gt,
                      double* gu) {
    static const double h[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};
    /* The cell's corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1). */
    const int32_t ci[4] = {c->i, c->i + 1, c->i + 1, c->i};
    const int32_t cj[4] = {c->j, c->j, c->j + 1, c->j + 1};
    double cornerZ[4], cornerZx[4], cornerZy[4], cornerZxy[4];
    for (int k = 0; k < 4; ++k) {
        cornerZ[k] = z_at(d, d->z, ci[k], cj[k]);
        cornerZx[k] = z_at(d, d->zx, ci[k], cj[k]) * c->dx;
        cornerZy[k] = z_at(d, d->zy, ci[k], cj[k]) * c->dy;
        cornerZxy[k] = z_at(d, d->zxy, ci[k], cj[k]) * c->dx * c->dy;
    }
    /* Corner k of (a, b) in {0, 1}^2: (0,0) 0, (1,0) 1, (1,1) 2, (0,1) 3. */
    static const int corner[2][2] = {{0, 3}, {1, 2}};
    double f[4][4];
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const int k = corner[a][b];
            f[a][b] = cornerZ[k];
            f[a + 2][b] = cornerZx[k];
            f[a][b + 2] = cornerZy[k];
            f[a + 2][b + 2] = cornerZxy[k];
        }
    }
    double hf[4][4];
    double coefficients[16]; /* coefficient of t^a u^b at 4 a + b */
    for (int a = 0; a < 4; ++a)
        for (int s = 0; s < 4; ++s) {
            double sum = 0.0;
            for (int r = 0; r < 4; ++r) sum += h[a][r] * f[r][s];
            hf[a][s] = sum;
        }
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            double sum = 0.0;
            for (int s = 0; s < 4; ++s) sum += hf[a][s] * h[b][s];
            coefficients[4 * a + b] = sum;
        }
    /* Horner in t over the polynomials in u of each power of t. */
    double value = 0.0, dt = 0.0, du = 0.0;
    for (int a = 3; a >= 0; --a) {
        const double* row = coefficients + 4 * a;
        const double pu = ((row[3] * u + row[2]) * u + row[1]) * u + row[0];
        const double dpu = (3.0 * row[3] * u + 2.0 * row[2]) * u + row[1];
        if (a >= 1) dt = dt * t + a * pu;
        value = value * t + pu;
        du = du * t + dpu;
    }
    *gt = dt;
    *gu = du;
    return value;
}

/* Cubic spline along the second axis for each first-axis breakpoint, then the natural spline
 * through those values along the first axis; the point is clamped to the table. */
static double spline2d(Lookup2d* d, double x, double y) {
    const int32_t nx = d->nx, ny = d->ny;
    x = clamp(x, d->x[0], d->x[nx - 1]);
    y = clamp(y, d->y[0], d->y[ny - 1]);
    for (int32_t i = 0; i < nx; ++i) {
        for (int32_t j = 0; j < ny; ++j) {
            d->rowValues[j] = z_at(d, d->z, i, j);
            d->rowSecond[j] = z_at(d, d->z2, i, j);
        }
        d->axisValues[i] = spline_at(d->y, d->rowValues, d->rowSecond, ny, y);
    }
    natural_spline(d->x, d->axisValues, nx, d->axisSecond, d->axisWork);
    return spline_at(d->x, d->axisValues, d->axisSecond, nx, x);
}

/* Value at (x, y) under the modes m; with gradient != NULL also [df/dx, df/dy] (methods 1 and 2
 * and linear extrapolation; the spline has no analytic gradient here). */
static double lookup2d_eval(Lookup2d* d, double x, double y, const int32_t* m, double* gradient) {
    const Cell c = find_cell(d, x, y, m);
    double gx = 0.0, gy = 0.0, value = 0.0;
    if ((c.xOut || c.yOut) && d->extrapolation == EXTRAP_LINEAR) {
        value = bilinear(d, &c, c.t, c.u, &gx, &gy);
    } else {
        switch (d->interpolation) {
        case INTERP_LINEAR: {
            /* Off the first axis, hold clamps and continuation keeps the cell's formula; off the
             * second axis the edge row is held. The gradient along an axis outside is 0. */
            const double t =
                (c.xOut && d->extrapolation != EXTRAP_CONTINUE) ? edge_coordinate(m, 0, c.t) : c.t;
            const double u = edge_coordinate(m, 2, c.u);
            value = bilinear(d, &c, t, u, &gx, &gy);
            if (c.xOut) gx = 0.0;
            if (c.yOut) gy = 0.0;
            break;
        }
        case INTERP_CUBIC: {
            double gt = 0.0, gu = 0.0;
            value =
                bicubic(d, &c, edge_coordinate(m, 0, c.t), edge_coordinate(m, 2, c.u), &gt, &gu);
            gx = c.xOut ? 0.0 : gt / c.dx;
            gy = c.yOut ? 0.0 : gu / c.dy;
            break;
        }
        case INTERP_SPLINE: value = spline2d(d, x, y); break;
        default:
            pmu_assertion("Invalid interpolation method requested.", kSource2d, __LINE__);
            value = 0.0;
            break;
        }
    }
    if (gradient) {
        gradient[0] = gx;
        gradient[1] = gy;
    }
    return value;
}

static void lookup2d_f(const double* u, const int32_t* m, void* data, void* out) {
    Lookup2d* d = (Lookup2d*)data;
    OUT_REAL(out)[0] = (d ? lookup2d_eval(d, u[0], u[1], m, NULL) : 0.0) - u[2];
}

static void lookup2d_dfp(const double* u, const int32_t* m, void* data, void* out) {
    (void)u, (void)m, (void)data;
    OUT_BYTE(out)[0] = 1;
    OUT_BYTE(out)[1] = 1;
    OUT_BYTE(out)[2] = 1;
}

/* Forward-difference step of the spline's Jacobian. */
static double difference_step(double x) { return fabs(x) < 0.001 ? 0.001 : 0.001 * fabs(x); }

static void lookup2d_df(const double* u, const int32_t* m, void* data, void* out) {
    Lookup2d* d = (Lookup2d*)data;
    double gradient[2] = {0.0, 0.0};
    if (d && d->interpolation == INTERP_SPLINE) {
        const double hx = difference_step(u[0]), hy = difference_step(u[1]);
        const double f0 = lookup2d_eval(d, u[0], u[1], m, NULL);
        gradient[0] = (lookup2d_eval(d, u[0] + hx, u[1], m, NULL) - f0) / hx;
        gradient[1] = (lookup2d_eval(d, u[0], u[1] + hy, m, NULL) - f0) / hy;
    } else if (d) {
        lookup2d_eval(d, u[0], u[1], m, gradient);
    }
    OUT_REAL(out)[0] = gradient[0];
    OUT_REAL(out)[1] = gradient[1];
    OUT_REAL(out)[2] = -1.0;
}

static void lookup2d_zc(const double* u, const int32_t* m, void* data, void* out) {
    (void)m;
    const Lookup2d* d = (const Lookup2d*)data;
    double* o = OUT_REAL(out);
    o[0] = d ? u[0] - d->x[0] : 0.0;
    o[1] = d ? u[0] - d->x[d->nx - 1] : 0.0;
    o[2] = d ? u[1] - d->y[0] : 0.0;
    o[3] = d ? u[1] - d->y[d->ny - 1] : 0.0;
}

static void lookup2d_mode(const double* u, const int32_t* m, void* data, void* out) {
    (void)m;
    const Lookup2d* d = (const Lookup2d*)data;
    int32_t* o = OUT_INT(out);
    o[0] = d ? u[0] < d->x[0] : 0;
    o[1] = d ? u[0] > d->x[d->nx - 1] : 0;
    o[2] = d ? u[1] < d->y[0] : 0;
    o[3] = d ? u[1] > d->y[d->ny - 1] : 0;
}

static const NeRtlEqEntry kLookup2dEquations[1] = {
    {.mMethods = {[NE_EQ_F] = lookup2d_f,
                  [NE_EQ_VMF] = vmf_true,
                  [NE_EQ_DF_P] = lookup2d_dfp,
                  [NE_EQ_DF] = lookup2d_df},
     .mMassIndex = -1},
};

static const NeRtlEqInfo kLookup2d = {
    .mSetup = lookup2d_setup,
    .mCleanup = lookup2d_cleanup,
    .mGroupMethods = {lookup2d_zc, lookup2d_mode, NULL, NULL},
    .mGroupMethodSizes = {4, 4, 0, 0},
    .mNumEquations = 1,
    .mEquations = kLookup2dEquations,
};

const NeRtlEqInfo* nertl_ps_2d_tlu(void) { return &kLookup2d; }
