/*
 * Geometry for directions and edges seen from the origin: where a ray meets a triangle's plane,
 * where two edges cross once pushed out to a sphere, and where a value falls in a sorted list. The
 * three functions share no state. The two geometric ones answer a miss with a default-constructed
 * point, and the list search with 0.
 */
#include "carfit/FaceMapping.hpp"

namespace {

double dot(const point& a, const point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

point onSphere(point p, double radius) {
    // In spherical form x holds the radius, so replacing it slides the point along its ray.
    p.Convert_to_Spherical();
    p.x = radius;
    p.Convert_to_Cartesian();
    return p;
}

}  // namespace

// Writes the hit on the ray along dir as p2 + u * (p0 - p2) + v * (p1 - p2). A ray parallel to the
// plane returns before u and v are set; otherwise they are set even on a miss.
point MapToFace(point p0, point p1, point p2, point dir, double& u, double& v) {
    const point e1 = p0 - p2;
    const point e2 = p1 - p2;
    point n = e1 && e2;
    n.Normalize();
    const double w = dot(n, dir);
    if (w == 0.0) return point();
    const point X = dir * (dot(n, p0) / w);
    const point d = X - p2;
    const double A = dot(e1, e1);
    const double G = dot(e1, e2);
    // Dotting d with both sides gives two linear equations; u is eliminated to find v, which then
    // yields u.
    const double vv = (dot(e2, d) - G * dot(e1, d) / A) / (dot(e2, e2) - G * G / A);
    const double uu = (dot(e1, d) - vv * G) / A;
    u = uu;
    v = vv;
    if (uu + vv < 1.0) return X;
    return point();
}

// Tries 11 by 11 positions on both edges, then narrows each edge around the closest pair and
// repeats until a pass brings no gain.
point Intersect_Edges_on_sphere(point a0, point a1, point b0, point b1, double radius) {
    point A0 = a0, A1 = a1, B0 = b0, B1 = b1;
    double previous = 999999999.0;
    double passMin = 0.0;
    double bestS = 0.0;
    point dB;
    for (;;) {
        const point dA = A1 - A0;
        dB = B1 - B0;
        double bestT = 0.0;
        bestS = 0.0;
        bool first = true;
        double t = 0.0;
        for (int i = 0; i < 11; ++i, t += 0.1) {
            const point PA = onSphere(A0 + t * dA, radius);
            double s = 0.0;
            for (int j = 0; j < 11; ++j, s += 0.1) {
                const point PB = onSphere(B0 + s * dB, radius);
                const double d = (PA - PB).length();
                if (first || d < passMin) {
                    passMin = d;
                    bestT = t;
                    bestS = s;
                    first = false;
                }
            }
        }
        // A pass that does not improve on the last one ends the refinement; the comparison
        // also ends it on a NaN distance.
        if (!(passMin < previous)) break;
        // A best position of 0.3 narrows the edge to 0.2 to 0.4; at 0 only the first tenth is
        // kept.
        const point oldA0 = A0, oldB0 = B0;
        if (bestT == 0.0) {
            A1 = oldA0 + 0.1 * dA;
        } else {
            A0 = oldA0 + (bestT - 0.1) * dA;
            A1 = oldA0 + (bestT + 0.1) * dA;
        }
        if (bestS == 0.0) {
            B1 = oldB0 + 0.1 * dB;
        } else {
            B0 = oldB0 + (bestS - 0.1) * dB;
            B1 = oldB0 + (bestS + 0.1) * dB;
        }
        previous = passMin;
    }
    if (passMin > 0.0001) return point();
    // The loop ends before narrowing, so B0, dB and bestS still belong together.
    return onSphere(B0 + bestS * dB, radius);
}

// Needs ascending values; gives 0 for fewer than three values or an x beyond either end.
long BinarySearch(std::vector<double>& values, double x) {
    const long n = static_cast<long>(values.size());
    if (n < 3) return 0;
    // Leaves out both end entries so that mid - 1 and mid + 1 are valid indices.
    long lo = 1, hi = n - 2;
    while (lo <= hi) {
        const long mid = (lo + hi) / 2;
        if (values[mid] < x) {
            if (values[mid + 1] < x) {
                lo = mid + 1;
                continue;
            }
            return mid + 1;
        }
        if (values[mid] > x) {
            if (values[mid - 1] > x) {
                hi = mid - 1;
                continue;
            }
            return mid + 1;
        }
        if (values[mid] == x) return mid + 1;
        return 0;  // x is not a number
    }
    return 0;
}
