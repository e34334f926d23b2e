// Geometry that tests use to check pictures the renderer draws: its projection written out on
// its own from a camera's position, target, up vector, view angle and height, the convex
// outline of projected points, and the distance of a pixel from such an outline. Header-only,
// for tests.
#ifndef CORVEX_STANDIN_GX_OUTLINE_HPP
#define CORVEX_STANDIN_GX_OUTLINE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "corvex/gx.hpp"

namespace corvex_standin {
namespace gx {

typedef std::array<double, 2> P2;

// The projection the renderer documents, written out on its own: the camera's frame from its
// position, target and up vector, then the perspective or orthographic map to pixels.
struct Projector {
    Projector(const ::gx::Camera3D& cam, int width, int height) : W(width), H(height) {
        eye = cam.getPosition();
        gui_objects::Point3d d = cam.getTarget() - eye;
        f = d / d.length();
        gui_objects::Point3d side = f.cross(cam.getUpVector());
        s = side / side.length();
        u = s.cross(f);
        double va = cam.getViewAngle();
        perspective = va > 1e-6 && va < 180;
        focal = perspective ? 1 / std::tan(va / 2 * M_PI / 180) : 0;
        h = cam.getHeight();
    }
    P2 operator()(const gui_objects::Point3d& q) const {
        gui_objects::Point3d d = q - eye;
        double x = s.dot(d), y = u.dot(d), depth = f.dot(d), aspect = double(W) / H, nx, ny;
        if (perspective) {
            nx = focal / aspect * x / depth;
            ny = focal * y / depth;
        } else {
            nx = x / (h * aspect / 2);
            ny = y / (h / 2);
        }
        return {(nx + 1) / 2 * W, (1 - ny) / 2 * H};
    }
    int W, H;
    gui_objects::Point3d eye, f, s, u;
    bool perspective;
    double focal, h;
};

inline double cross(const P2& o, const P2& a, const P2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Convex hull, counter-clockwise in a y-up sense (monotone chain).
inline std::vector<P2> hull(std::vector<P2> p) {
    std::sort(p.begin(), p.end());
    std::vector<P2> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// Distance from q to the outline of the convex polygon: positive inside, negative outside.
inline double signedDistance(const std::vector<P2>& poly, const P2& q) {
    bool inside = true;
    double best = 1e300;
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const P2& a = poly[k];
        const P2& b = poly[(k + 1) % poly.size()];
        if (cross(a, b, q) < 0) inside = false;
        double dx = b[0] - a[0], dy = b[1] - a[1];
        double t = std::clamp(((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(q[0] - a[0] - t * dx, q[1] - a[1] - t * dy));
    }
    return inside ? best : -best;
}

}  // namespace gx
}  // namespace corvex_standin

#endif
