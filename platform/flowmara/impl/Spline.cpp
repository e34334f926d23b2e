// The cubic spline of "mech_constructSpline": a space curve through the given points,
// parameterised by its chord length scaled to [0, 1], in the piecewise-polynomial form the
// point-curve constraint reads. The second derivatives at the breaks solve a tridiagonal
// (periodic: cyclic tridiagonal) system; the end conditions are "natural" (no curvature at the
// ends), "not-a-knot" (the first two and the last two pieces are one cubic each) and
// "periodic" (a closed curve, smooth where it closes; the first point is appended when the
// last point is not already the first).
#include <cmath>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "FlowmaraInternal.hpp"

namespace {

using Vector = std::vector<double>;

// Solves the tridiagonal system sub[i] x[i-1] + diag[i] x[i] + super[i] x[i+1] = r[i] in place
// (r becomes x), without pivoting: the systems here are diagonally dominant.
void solveTridiagonal(const Vector& sub, Vector diag, const Vector& super, Vector& r) {
    const std::size_t n = diag.size();
    for (std::size_t i = 1; i < n; ++i) {
        const double m = sub[i] / diag[i - 1];
        diag[i] -= m * super[i - 1];
        r[i] -= m * r[i - 1];
    }
    r[n - 1] /= diag[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) r[i] = (r[i] - super[i] * r[i + 1]) / diag[i];
}

// The same with the corner entries sub[0] (row 0, last column) and super[n-1] (last row,
// column 0), by the Sherman-Morrison correction; n at least 3.
void solveCyclic(const Vector& sub, const Vector& diag, const Vector& super, Vector& r) {
    const std::size_t n = diag.size();
    const double beta = sub[0], alpha = super[n - 1], gamma = -diag[0];
    Vector d = diag;
    d[0] -= gamma;
    d[n - 1] -= alpha * beta / gamma;
    Vector u(n, 0.0);
    u[0] = gamma;
    u[n - 1] = alpha;
    solveTridiagonal(sub, d, super, r);
    solveTridiagonal(sub, d, super, u);
    const double factor = (r[0] + beta * r[n - 1] / gamma) / (1.0 + u[0] + beta * u[n - 1] / gamma);
    for (std::size_t i = 0; i < n; ++i) r[i] -= factor * u[i];
}

// The second derivatives at breaks 0 .. n of one coordinate y over the steps h.
Vector secondDerivatives(const Vector& y, const Vector& h, const std::string& ends) {
    const std::size_t n = h.size();
    Vector slope(n);
    for (std::size_t i = 0; i < n; ++i) slope[i] = (y[i + 1] - y[i]) / h[i];
    Vector m(n + 1, 0.0);
    if (ends == "periodic") {
        Vector sub(n), diag(n), super(n), r(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t before = (i + n - 1) % n;
            sub[i] = h[before];
            diag[i] = 2.0 * (h[before] + h[i]);
            super[i] = h[i];
            r[i] = 6.0 * (slope[i] - slope[before]);
        }
        if (n == 2) {
            // Both neighbours of a break are the other break: a 2 x 2 system.
            const double a = diag[0], b = sub[0] + super[0], c = sub[1] + super[1], d = diag[1];
            const double det = a * d - b * c;
            m[0] = (r[0] * d - b * r[1]) / det;
            m[1] = (a * r[1] - c * r[0]) / det;
        } else {
            solveCyclic(sub, diag, super, r);
            for (std::size_t i = 0; i < n; ++i) m[i] = r[i];
        }
        m[n] = m[0];
        return m;
    }
    if (n == 1) return m;  // a straight line either way
    if (ends == "not-a-knot" && n == 2) {
        // Three points: the one parabola through them.
        const double c = 2.0 * (slope[1] - slope[0]) / (h[0] + h[1]);
        return Vector(3, c);
    }
    // Rows 1 .. n-1 of the interior conditions; natural ends have m[0] = m[n] = 0.
    const std::size_t k = n - 1;
    Vector sub(k), diag(k), super(k), r(k);
    for (std::size_t j = 0; j < k; ++j) {
        const std::size_t i = j + 1;
        sub[j] = h[i - 1];
        diag[j] = 2.0 * (h[i - 1] + h[i]);
        super[j] = h[i];
        r[j] = 6.0 * (slope[i] - slope[i - 1]);
    }
    const bool notAKnot = ends == "not-a-knot";
    if (notAKnot) {
        // m[0] = (1 + h0/h1) m[1] - (h0/h1) m[2], and likewise at the far end.
        const double q0 = h[0] / h[1], qn = h[n - 1] / h[n - 2];
        diag[0] += h[0] * (1.0 + q0);
        super[0] -= h[0] * q0;
        diag[k - 1] += h[n - 1] * (1.0 + qn);
        sub[k - 1] -= h[n - 1] * qn;
    }
    solveTridiagonal(sub, diag, super, r);
    for (std::size_t j = 0; j < k; ++j) m[j + 1] = r[j];
    if (notAKnot) {
        const double q0 = h[0] / h[1], qn = h[n - 1] / h[n - 2];
        m[0] = (1.0 + q0) * m[1] - q0 * m[2];
        m[n] = (1.0 + qn) * m[n - 1] - qn * m[n - 2];
    }
    return m;
}

[[noreturn]] void fail(const char* id, const std::string& text) { flowmarai::raise(id, text); }

}  // namespace

namespace flowmarai {

cxArray* constructSpline(const cxArray* points, const std::string& ends) {
    if (ends != "natural" && ends != "not-a-knot" && ends != "periodic")
        fail("Flowmara:mech_constructSpline:EndConditions",
             "Unknown end conditions '" + ends + "': use natural, not-a-knot or periodic.");
    if (!points || !cxIsDouble(points) || cxIsComplex(points) || cxGetM(points) != 3 ||
        cxGetNumberOfDimensions(points) != 2)
        fail("Flowmara:mech_constructSpline:Points", "The points must be a real 3-by-N matrix.");
    const std::size_t count = cxGetN(points);
    const double* p = cxGetPr(points);
    std::vector<Vector> curve(3);
    for (std::size_t j = 0; j < count; ++j)
        for (int d = 0; d < 3; ++d) {
            if (!std::isfinite(p[3 * j + d]))
                fail("Flowmara:mech_constructSpline:Points", "The points must be finite.");
            curve[d].push_back(p[3 * j + d]);
        }
    if (count < 2) fail("Flowmara:mech_constructSpline:Points", "A curve needs at least two points.");
    if (ends == "periodic" &&
        (curve[0].back() != curve[0][0] || curve[1].back() != curve[1][0] || curve[2].back() != curve[2][0]))
        for (int d = 0; d < 3; ++d) curve[d].push_back(curve[d][0]);

    const std::size_t pieces = curve[0].size() - 1;
    Vector breaks(pieces + 1, 0.0);
    for (std::size_t i = 0; i < pieces; ++i) {
        const double dx = curve[0][i + 1] - curve[0][i], dy = curve[1][i + 1] - curve[1][i],
                     dz = curve[2][i + 1] - curve[2][i];
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(length > 0.0))
            fail("Flowmara:mech_constructSpline:Points",
                 "Points " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " coincide.");
        breaks[i + 1] = breaks[i] + length;
    }
    if (ends == "periodic" && pieces < 2)
        fail("Flowmara:mech_constructSpline:Points", "A closed curve needs two distinct points.");
    const double total = breaks[pieces];
    for (double& b : breaks) b /= total;
    breaks[0] = 0.0;
    breaks[pieces] = 1.0;
    Vector h(pieces);
    for (std::size_t i = 0; i < pieces; ++i) {
        h[i] = breaks[i + 1] - breaks[i];
        if (!(h[i] > 0.0))
            fail("Flowmara:mech_constructSpline:Points", "The points are too close together for a spline.");
    }

    cxArray* coefs = cxCreateDoubleMatrix(3 * pieces, 4, cxREAL);
    double* c = cxGetPr(coefs);
    const std::size_t rows = 3 * pieces;
    for (int d = 0; d < 3; ++d) {
        const Vector& y = curve[d];
        const Vector m = secondDerivatives(y, h, ends);
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::size_t row = 3 * i + d;
            c[row] = (m[i + 1] - m[i]) / (6.0 * h[i]);
            c[row + rows] = m[i] / 2.0;
            c[row + 2 * rows] = (y[i + 1] - y[i]) / h[i] - h[i] * (2.0 * m[i] + m[i + 1]) / 6.0;
            c[row + 3 * rows] = y[i];
        }
    }
    const char* fields[] = {"breaks", "coefs", "pieces", "dim"};
    cxArray* spline = cxCreateStructMatrix(1, 1, 4, fields);
    cxArray* b = cxCreateDoubleMatrix(1, pieces + 1, cxREAL);
    for (std::size_t i = 0; i <= pieces; ++i) cxGetPr(b)[i] = breaks[i];
    cxSetField(spline, 0, "breaks", b);
    cxSetField(spline, 0, "coefs", coefs);
    cxSetField(spline, 0, "pieces", cxCreateDoubleScalar(static_cast<double>(pieces)));
    cxSetField(spline, 0, "dim", cxCreateDoubleScalar(3.0));
    return spline;
}

}  // namespace flowmarai
