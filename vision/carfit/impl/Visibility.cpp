/*
 * Decides which wireframe edges a viewer on the +z side sees, and measures the distance from a
 * point to a triangle. Each edge test first checks the mesh indices and resets the flags to one
 * false per edge, then sets flags from the face normals or from rays cast at the vertices. The
 * z-buffered variant can also draw the flagged edges, using a per-pixel record of the nearest
 * face. The distance routine stands apart from all this.
 */
#include "carfit/Visibility.hpp"

#include "common/Check.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

double dot(const point& a, const point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool samePair(long a, long b, long u, long v) { return (a == u && b == v) || (a == v && b == u); }

// Every face needs three vertex indices and every edge two, all within the vertex list.
void checkMesh(const Mesh& mesh) {
    const long n = static_cast<long>(mesh.vertices.size());
    for (const triangle& t : mesh.faces) {
        VISION_CHECK(t.vertices.size() >= 3);
        for (int k = 0; k < 3; ++k) VISION_CHECK(t.vertices[k] >= 0 && t.vertices[k] < n);
    }
    for (const edge& e : mesh.edges) {
        VISION_CHECK(e.vertex_a >= 0 && e.vertex_a < n);
        VISION_CHECK(e.vertex_b >= 0 && e.vertex_b < n);
    }
}

bool edgeInFace(const edge& e, const triangle& t) {
    const long v0 = t.vertices[0], v1 = t.vertices[1], v2 = t.vertices[2];
    return samePair(e.vertex_a, e.vertex_b, v0, v1) || samePair(e.vertex_a, e.vertex_b, v1, v2) ||
           samePair(e.vertex_a, e.vertex_b, v0, v2);
}

// Only ever sets flags, so an edge shared by a front and a back face stays visible whatever the
// face order. Edges are matched by vertex pair, not through face_a and face_b.
void flagFaceEdges(const Mesh& mesh, const triangle& t, std::vector<bool>& visible) {
    for (std::size_t k = 0; k < mesh.edges.size(); ++k) {
        if (edgeInFace(mesh.edges[k], t)) visible[k] = true;
    }
}

// Flags the edges of every face whose normal makes an angle with +z that passes the test.
template <class Test>
void flagByNormals(const Mesh& mesh, std::vector<bool>& visible, Test facesViewer) {
    checkMesh(mesh);
    visible.assign(mesh.edges.size(), false);
    for (const triangle& t : mesh.faces) {
        // acos needs a unit normal: z = 1 gives 0 and z = 0 about 1.5708, while a z beyond 1 gives
        // NaN, which passes neither threshold used below.
        if (facesViewer(std::acos(t.normal.z))) flagFaceEdges(mesh, t, visible);
    }
}

}  // namespace

bool Visibility::Point_In_Triangle(const point& p0, const point& p1, const point& p2, point p) {
    const point e1 = p0 - p2;
    const point e2 = p1 - p2;
    const point r = p - p2;
    const double a = dot(e1, e1);
    const double g = dot(e1, e2);
    // u and v solve r = u * e1 + v * e2 from its dot products with e1 and e2. For e1 = (2, 0, 0),
    // e2 = (0, 2, 0) and r = (1, 0.5, 0), v is 0.25 and u is 0.5. Both divisors must be nonzero,
    // which rules out collapsed triangles.
    const double v = (dot(e2, r) - g * dot(e1, r) / a) / (dot(e2, e2) - g * g / a);
    const double u = (dot(e1, r) - v * g) / a;
    return u + v < 1.0;
}

bool Visibility::IntersectionPoint_Triangle_Line(point p1, point p2, point p3, point l1,
                                                 point l2, point& hit) {
    const double x1 = p1.x, y1 = p1.y, z1 = p1.z;
    const double x2 = p2.x, y2 = p2.y, z2 = p2.z;
    const double x3 = p3.x, y3 = p3.y, z3 = p3.z;
    const double k1 = y1 * (z2 - z3) + y2 * (z3 - z1) + y3 * (z1 - z2);
    const double k2 = z1 * (x2 - x3) + z2 * (x3 - x1) + z3 * (x1 - x2);
    const double k3 = x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2);
    const double k4 =
        -(x1 * (y2 * z3 - y3 * z2) + x2 * (y3 * z1 - y1 * z3) + x3 * (y1 * z2 - y2 * z1));
    const double den = k1 * (l2.x - l1.x) + k2 * (l2.y - l1.y) + k3 * (l2.z - l1.z);
    if (std::fabs(den) < 0.0001) return false;
    // The plane is k1 * x + k2 * y + k3 * z + k4 = 0, and t is not limited to 0..1, so the line
    // runs on past l2. For the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) only k3 = 1 is nonzero; l1
    // = (0.2, 0.2, 10) and l2 = (0.2, 0.2, 5) then give den = -5, t = 2 and a hit at z = 0.
    const double t = -(k1 * l1.x + k2 * l1.y + k3 * l1.z + k4) / den;
    hit = l1 + t * (l2 - l1);
    // Corners need their own test: at p1 and p2 the sum u + v is 1, which the strict comparison in
    // Point_In_Triangle rejects.
    if ((hit - p1).length() < 0.001 || (hit - p2).length() < 0.001 ||
        (hit - p3).length() < 0.001)
        return true;
    return Point_In_Triangle(p1, p2, p3, hit);
}

// Minimises the squared distance Q(s, t) from P to B + s * E0 + t * E1 over s >= 0, t >= 0, s + t
// <= 1. Where the unconstrained minimum falls picks one of seven regions: inside the triangle it
// is the answer, elsewhere the best point on an edge is taken. For B = (0, 0, 0), E0 = (2, 0, 0),
// E1 = (0, 2, 0) and P = (1, 0.5, 3), det = 16, s = 8 and t = 4 become 0.5 and 0.25, and Q is 9.
void Visibility::PointTriangleDistance(point P, point B, point E0, point E1, point& closest,
                                       float& squared_distance) {
    float a00, a01, a11, b0, b1, k, det, s, t;
    auto setup = [&]() {
        const point D = B - P;
        a00 = static_cast<float>(dot(E0, E0));
        a01 = static_cast<float>(dot(E0, E1));
        a11 = static_cast<float>(dot(E1, E1));
        b0 = static_cast<float>(dot(E0, D));
        b1 = static_cast<float>(dot(E1, D));
        k = static_cast<float>(dot(D, D));
        det = a00 * a11 - a01 * a01;
        // s and t are still multiplied by det here, so choosing the region needs no division.
        s = a01 * b1 - a11 * b0;
        t = a01 * b0 - a00 * b1;
    };
    setup();
    if (det <= 0.0f) {
        if (E0 != point())
            std::swap(B, E1);
        else
            std::swap(B, E0);
        setup();
        if (det <= 0.0f)
            std::cout << "\n*** E0 and E1 are still linearly dependent!!!! bug in triangle ***";
    }
    auto Q = [&](float ss, float tt) {
        return ss * (a00 * ss + a01 * tt + 2.0f * b0) + tt * (a01 * ss + a11 * tt + 2.0f * b1) + k;
    };
    float q;
    // The closest point on the edge t = 0, or on s = 0, from the unconstrained minimum.
    auto edgeT0 = [&]() {
        t = 0.0f;
        if (b0 >= 0.0f) {
            s = 0.0f;
            q = k;
        } else if (-b0 >= a00) {
            s = 1.0f;
            q = a00 + 2.0f * b0 + k;
        } else {
            s = -b0 / a00;
            // At the minimum a00 * s equals -b0, which shortens Q(s, 0) to this. With a00 = 4, b0
            // = -2 and k = 10.25, s is 0.5 and q is 9.25.
            q = b0 * s + k;
        }
    };
    auto edgeS0 = [&]() {
        s = 0.0f;
        if (b1 >= 0.0f) {
            t = 0.0f;
            q = k;
        } else if (-b1 >= a11) {
            t = 1.0f;
            q = a11 + 2.0f * b1 + k;
        } else {
            t = -b1 / a11;
            q = b1 * t + k;
        }
    };
    const float m = a00 - 2.0f * a01 + a11;
    // Regions 2 and 6, which mirror each other with the roles of s and t (and of their
    // coefficients) swapped: the closest point lies on the edge s + t = 1 or on the edge
    // x = 0. Q is symmetric under the swap.
    auto beyondCorner = [&](float& x, float& y, float axx, float bx, float ayy, float by) {
        // u0 and u1 are half the slopes of Q along x and y at the corner x = 0, y = 1. When u1
        // exceeds u0, moving from there towards x = 1 lowers Q, so the minimum lies on s + t = 1;
        // otherwise it lies on x = 0.
        const float u0 = a01 + bx;
        const float u1 = ayy + by;
        if (u1 > u0) {
            const float n = u1 - u0;
            if (n >= m) {
                x = 1.0f;
                y = 0.0f;
                q = axx + 2.0f * bx + k;
            } else {
                x = n / m;
                y = 1.0f - x;
                // x and y refer to s and t themselves, so both must be set before Q reads them.
                q = Q(s, t);
            }
        } else {
            x = 0.0f;
            if (u1 <= 0.0f) {
                y = 1.0f;
                q = ayy + 2.0f * by + k;
            } else if (by >= 0.0f) {
                y = 0.0f;
                q = k;
            } else {
                y = -by / ayy;
                q = by * y + k;
            }
        }
    };
    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f) {  // region 4
                if (b0 < 0.0f)
                    edgeT0();
                else
                    edgeS0();
            } else {  // region 3
                edgeS0();
            }
        } else if (t < 0.0f) {  // region 5
            edgeT0();
        } else {  // region 0
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
            q = Q(s, t);
        }
    } else if (s < 0.0f) {  // region 2
        beyondCorner(s, t, a00, b0, a11, b1);
    } else if (t < 0.0f) {  // region 6
        beyondCorner(t, s, a11, b1, a00, b0);
    } else {  // region 1
        const float n = a11 + b1 - a01 - b0;
        if (n <= 0.0f) {
            s = 0.0f;
            t = 1.0f;
            q = a11 + 2.0f * b1 + k;
        } else if (n >= m) {
            s = 1.0f;
            t = 0.0f;
            q = a00 + 2.0f * b0 + k;
        } else {
            s = n / m;
            t = 1.0f - s;
            q = Q(s, t);
        }
    }
    // Rounding in float can push q just below zero when P lies on the triangle.
    squared_distance = q < 0.0f ? 0.0f : q;
    closest = B + static_cast<double>(s) * E0 + static_cast<double>(t) * E1;
}

void Visibility::Hidden_line_removal(const Mesh& mesh, std::vector<bool>& visible) {
    // The limit lies just under a right angle (about 1.5707963268), so faces seen edge-on are left
    // out.
    flagByNormals(mesh, visible, [](double angle) { return angle < 1.5707963249999999; });
}

void Visibility::Hidden_line_removal2(const Mesh& mesh, std::vector<bool>& visible) {
    // The limit is about 100.001 degrees, so faces turned slightly away from +z still flag their
    // edges.
    flagByNormals(mesh, visible, [](double angle) { return angle <= 1.7453467032925; });
}

void Visibility::Hidden_line_removal1(const Mesh& mesh, std::vector<bool>& visible) {
    checkMesh(mesh);
    visible.assign(mesh.edges.size(), false);
    double g = 0.0;
    for (const point& v : mesh.vertices)
        g = std::max({g, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    const point eye(0.0, 0.0, 10.0 * g);
    std::vector<bool> seen(mesh.vertices.size(), false);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const point& V = mesh.vertices[i];
        double r = 1e12;
        for (const triangle& t : mesh.faces) {
            point hit;
            if (!IntersectionPoint_Triangle_Line(mesh.vertices[t.vertices[0]],
                                                 mesh.vertices[t.vertices[1]],
                                                 mesh.vertices[t.vertices[2]], eye, V, hit))
                continue;
            r = std::min(r, (hit - eye).length());
            if (i == 0)
                std::printf("\n \n(%f, %f, %f) - (%f, %f, %f)", V.x, V.y, V.z, hit.x, hit.y,
                            hit.z);
        }
        // A vertex is seen when the nearest hit on its ray is the vertex itself; without a hit r
        // stays 1e12 and it is unseen. For a cube with corners at +-1 and the eye at z = 10, the
        // ray to (1, 1, -1) is 11.09 long but meets the face z = 1 at 9.07, so that corner is
        // hidden.
        seen[i] = std::fabs((V - eye).length() - r) < 0.001;
    }
    std::fflush(stdout);
    if (!seen.empty() && !seen[0]) std::cout << "something wrong";
    for (std::size_t k = 0; k < mesh.edges.size(); ++k) {
        if (seen[mesh.edges[k].vertex_a] || seen[mesh.edges[k].vertex_b]) visible[k] = true;
    }
    if (mesh.edges.size() > 8 && !visible[8]) std::cout << "its 8" << std::endl;
}

void Visibility::ZBuffering(const Mesh& mesh, std::vector<bool>& visible,
                            const std::vector<point>& pts2d, cv::Mat& image, bool draw) {
    checkMesh(mesh);
    VISION_CHECK(pts2d.size() >= mesh.vertices.size());
    visible.assign(mesh.edges.size(), false);
    std::vector<bool> front(mesh.faces.size(), false);
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const triangle& t = mesh.faces[i];
        // The limit is about 90.001 degrees, so edge-on faces count as front faces despite
        // rounding.
        if (std::acos(t.normal.z) <= 1.5708137782925) {
            front[i] = true;
            flagFaceEdges(mesh, t, visible);
        }
    }
    // The buffers only shape the drawing; without it nothing further can change.
    if (!draw) return;
    VISION_CHECK(image.type() == CV_8UC3);
    const int W = image.cols, H = image.rows;
    if (W <= 0 || H <= 0) return;
    // Z keeps the largest depth found in each pixel, larger z being nearer to the viewer, and F
    // the index of that face, with -1 for no face. Both run row by row, as y * W + x.
    std::vector<float> Z(static_cast<std::size_t>(W) * H, -1e11f);
    std::vector<long> F(static_cast<std::size_t>(W) * H, -1);

    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        if (!front[i]) continue;
        const std::vector<long>& v = mesh.faces[i].vertices;
        const float Ax = static_cast<float>(pts2d[v[0]].x), Ay = static_cast<float>(pts2d[v[0]].y);
        const float Bx = static_cast<float>(pts2d[v[1]].x), By = static_cast<float>(pts2d[v[1]].y);
        const float Cx = static_cast<float>(pts2d[v[2]].x), Cy = static_cast<float>(pts2d[v[2]].y);
        if (!std::isfinite(Ax) || !std::isfinite(Ay) || !std::isfinite(Bx) ||
            !std::isfinite(By) || !std::isfinite(Cx) || !std::isfinite(Cy))
            continue;
        const float S = (Cy - Ay) * Bx + By * (Ax - Cx) + Cx * Ay - Ax * Cy;
        const float U = (By - Cy) * Ax + (Cx - Bx) * Ay + Bx * Cy - By * Cx;
        const float V = (Bx - Ax) * Cy + (Ay - By) * Cx + By * Ax - Bx * Ay;
        // Written as a negation so that a NaN area is skipped along with a face that projects onto
        // a line.
        if (!(std::fabs(S) > 1e-6f && std::fabs(U) > 1e-6f && std::fabs(V) > 1e-6f)) continue;
        // Corners outside the image rasterise only the part of the face inside it.
        const double xlo = std::max<double>(0.0, std::floor(std::min({Ax, Bx, Cx})));
        const double xhi = std::min<double>(W, std::floor(std::max({Ax, Bx, Cx}) + 1.0f));
        const double ylo = std::max<double>(0.0, std::floor(std::min({Ay, By, Cy})));
        const double yhi = std::min<double>(H, std::floor(std::max({Ay, By, Cy}) + 1.0f));
        const double z0 = mesh.vertices[v[0]].z, z1 = mesh.vertices[v[1]].z,
                     z2 = mesh.vertices[v[2]].z;
        for (int x = static_cast<int>(xlo); x < xhi; ++x) {
            for (int y = static_cast<int>(ylo); y < yhi; ++y) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                // U, S and V are the same signed double area, so the division works for either
                // winding. Each weight is 1 at its own corner and 0 on the opposite side. For A =
                // (0, 0), B = (4, 0), C = (0, 4) the area value is 16, and pixel (1, 1) gets 0.5,
                // 0.25 and 0.25.
                const float w0 = ((Cx - Bx) * fy + (By - Cy) * fx + Bx * Cy - By * Cx) / U;
                const float w1 = ((Cy - Ay) * fx + (Ax - Cx) * fy + Cx * Ay - Ax * Cy) / S;
                const float w2 = ((Ay - By) * fx + (Bx - Ax) * fy + By * Ax - Bx * Ay) / V;
                if (w0 < 0.0f || w0 > 1.0f || w1 < 0.0f || w1 > 1.0f || w2 < 0.0f || w2 > 1.0f)
                    continue;
                const double depth = w0 * z0 + w1 * z1 + w2 * z2;
                const std::size_t cell = static_cast<std::size_t>(y) * W + x;
                if (depth > Z[cell]) {
                    Z[cell] = static_cast<float>(depth);
                    F[cell] = static_cast<long>(i);
                }
            }
        }
    }

    const cv::Vec3b red(0, 0, 255);
    const double far = 1e15;  // beyond this a position does not fit the integer line stepper
    for (std::size_t k = 0; k < mesh.edges.size(); ++k) {
        if (!visible[k]) continue;
        const edge& e = mesh.edges[k];
        const point& pa = pts2d[e.vertex_a];
        const point& pb = pts2d[e.vertex_b];
        if (!(std::fabs(pa.x) < far && std::fabs(pa.y) < far && std::fabs(pb.x) < far &&
              std::fabs(pb.y) < far))
            continue;
        // Lines are cut to the image and its one-pixel rim, where the 3 x 3 lookup can still
        // reach the image; a line with both ends there keeps its pixels.
        cv::Point2l p0(static_cast<long>(pa.x) + 1, static_cast<long>(pa.y) + 1);
        cv::Point2l p1(static_cast<long>(pb.x) + 1, static_cast<long>(pb.y) + 1);
        // Shifted by one, image and rim span 0 to W + 1, the range that clipLine cuts to; after
        // the shift back x runs from -1 to W. A line wholly outside gives false.
        if (!cv::clipLine(cv::Size2l(W + 2, H + 2), p0, p1)) continue;
        p0 -= cv::Point2l(1, 1);
        p1 -= cv::Point2l(1, 1);
        const long dx = std::labs(p1.x - p0.x), dy = std::labs(p1.y - p0.y);
        const long sx = p0.x < p1.x ? 1 : -1, sy = p0.y < p1.y ? 1 : -1;
        const long steps = std::max(dx, dy);
        long x = p0.x, y = p0.y;
        // With dx = 4 and dy = 2, err starts at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3,
        // 1), (4, 2); the steps + 1 rounds include both ends.
        long err = (dx > dy ? dx : -dy) / 2;
        for (long n = 0; n <= steps; ++n) {
            {
                bool own = false;
                for (long cx = x - 1; cx <= x + 1 && !own; ++cx) {
                    for (long cy = y - 1; cy <= y + 1 && !own; ++cy) {
                        if (cx < 0 || cx >= W || cy < 0 || cy >= H) continue;
                        const long f = F[static_cast<std::size_t>(cy) * W + cx];
                        // A pixel is drawn only where one of the edge's own faces shows nearby, so
                        // a nearer face hides the line. The neighbours are searched because an
                        // edge runs along the border of its faces, where rounding may give the
                        // exact pixel to another face. A face_b of -1 also matches pixels without
                        // a face.
                        own = f == e.face_a || f == e.face_b;
                    }
                }
                if (own) {
                    for (long bx = x; bx <= x + 1; ++bx)
                        for (long by = y; by <= y + 1; ++by)
                            if (bx >= 0 && bx < W && by >= 0 && by < H)
                                image.at<cv::Vec3b>(static_cast<int>(by), static_cast<int>(bx)) =
                                    red;
                }
            }
            // Both tests must see the error from before either step.
            const long e2 = err;
            if (e2 > -dx) {
                err -= dy;
                x += sx;
            }
            if (e2 < dy) {
                err += dx;
                y += sy;
            }
        }
    }
}
