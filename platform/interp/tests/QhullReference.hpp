// The hull of points as Qhull computes it when run directly (unjoggled, "Qt"): an independent
// reference for the tests of "convhulln" and of the hulls drawn with it.
#ifndef INTERP_QHULL_REFERENCE_HPP
#define INTERP_QHULL_REFERENCE_HPP

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

extern "C" {
#include "libqhull_r/qhull_ra.h"
}

namespace qhull_test {

using Point = std::array<double, 3>;

// Qhull's own hull of the points, unjoggled: its facet planes (outward unit normal, offset) and
// its vertices.
struct Reference {
    std::vector<std::pair<Point, double>> planes;
    std::set<int> vertices;
    double volume = 0;
};

inline Reference reference(std::vector<Point> p) {
    Reference r;
    std::vector<coordT> coords;
    for (const Point& q : p) coords.insert(coords.end(), q.begin(), q.end());
    qhT qh_qh;
    qhT* qh = &qh_qh;
    FILE* quiet = std::fopen("/dev/null", "w");
    qh_zero(qh, quiet);
    char command[] = "qhull Qt";
    int status = qh_new_qhull(qh, 3, static_cast<int>(p.size()), coords.data(), False, command, nullptr, quiet);
    EXPECT_EQ(status, 0);
    if (status == 0) {
        facetT* facet;
        FORALLfacets {
            r.planes.push_back({{facet->normal[0], facet->normal[1], facet->normal[2]}, facet->offset});
        }
        vertexT* vertex;
        FORALLvertices { r.vertices.insert(qh_pointid(qh, vertex->point)); }
        qh_getarea(qh, qh->facet_list);
        r.volume = qh->totvol;
    }
    int curlong = 0, totlong = 0;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
    std::fclose(quiet);
    return r;
}

inline double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Checks triangles (0-based point numbers) with their outward unit normals as the hull of the
// points: every point lies on the inner side of every triangle, every triangle lies in one of
// Qhull's facet planes and faces the same way, and the triangles use Qhull's hull vertices.
inline void expectHullOf(const std::vector<Point>& points, const std::vector<std::array<int, 3>>& faces,
                         const std::vector<Point>& normals, double tolerance) {
    const Reference ref = reference(points);
    ASSERT_FALSE(ref.planes.empty());
    ASSERT_EQ(faces.size(), normals.size());
    std::set<int> used;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::array<int, 3>& t = faces[f];
        used.insert(t.begin(), t.end());
        const Point& n = normals[f];
        const Point& a = points[t[0]];
        for (const Point& q : points) EXPECT_LE(dot(n, {q[0] - a[0], q[1] - a[1], q[2] - a[2]}), tolerance);
        bool found = false;
        for (const auto& plane : ref.planes) {
            bool on = true;
            for (int v : t) on = on && std::fabs(dot(plane.first, points[v]) + plane.second) < tolerance;
            if (on && dot(plane.first, n) > 1 - 1e-3) found = true;
        }
        EXPECT_TRUE(found) << "triangle " << t[0] << " " << t[1] << " " << t[2] << " is on no facet of Qhull's hull";
    }
    EXPECT_EQ(used, ref.vertices);
    for (const Point& q : points)
        for (const auto& plane : ref.planes) EXPECT_LE(dot(plane.first, q) + plane.second, tolerance);
}

}  // namespace qhull_test

#endif
