// Draws the scene below a 3-D camera: triangles with a depth buffer and flat shading, then lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_render.hpp"

namespace corvex_standin {
namespace gx {

namespace {

using gui_objects::Matrix4x4d;
using gui_objects::Point3d;
using gui_objects::Point4d;

// Triangles and segments in the camera's coordinates; pin is the index of the node that pins
// them to the screen, -1 for the scene's own.
struct Tri {
    // Corners after the transforms above the node are applied; View::toView() still has to run
    // before they can be projected.
    Point3d p[3];
    // Unshaded, on a scale where 1 becomes the byte 255; values outside 0 to 1 are clamped only in
    // byteOf().
    double rgb[3];
    int pin = -1;
};
struct Seg {
    Point3d a, b;
    double rgb[3];
    // In pixels; Raster::line() rounds it to a whole number and draws at least 1.
    double width;
    int pin = -1;
};
struct Lamp {
    Point3d position;
    double rgb[3];
};
// collect() fills these lists in one walk before anything is drawn, because shading the first
// triangle already needs the complete set of lamps, and the pinned content is drawn in a second
// pass over the same lists.
struct Scene {
    std::vector<Tri> triangles;
    std::vector<Seg> segments;
    std::vector<Lamp> lamps;
    std::vector<Point3d> pins;  // the origins of the nodes that pin their content
};

Point3d through(const Matrix4x4d& m, const Point3d& p) { return (m * Point4d(p)).project(); }

void toRgb(const unsigned char c[4], double rgb[3]) {
    for (int k = 0; k < 3; ++k) rgb[k] = c[k] / 255.0;
}

void mean(const gxprimitive::Primitive& p, const uint32_t* v, int n, double rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    // Each vertex adds its n-th part: a segment with red 255 at one end and 0 at the other gets
    // 0.5.
    for (int k = 0; k < n; ++k) {
        unsigned char c[4];
        p.getColor(v[k], c);
        for (int j = 0; j < 3; ++j) rgb[j] += c[j] / 255.0 / n;
    }
}

// The colour of face (or segment) k with vertices v.
void colourOf(const gxprimitive::Primitive& p, std::size_t k, const uint32_t* v, int n, double rgb[3]) {
    unsigned char c[4];
    // Shading is flat, so vertex colours are averaged into one; a binding other than face or
    // vertex takes colour 0 for the whole primitive.
    switch (p.getColorBinding()) {
    case datatypes::BINDING_FACE:
        p.getColor(k, c);
        toRgb(c, rgb);
        break;
    case datatypes::BINDING_VERTEX:
        mean(p, v, n, rgb);
        break;
    default:
        p.getColor(0, c);
        toRgb(c, rgb);
    }
}

// A pinned node inside pinned content adds no pin of its own: the content is on the screen already.
void collect(::gx::SceneNode& node, const Matrix4x4d& model, Scene& scene, bool start, int pin) {
    // Returning before the children are visited hides the whole subtree, its lamps included.
    if (!node.isVisible()) return;
    // The root is itself a camera, so start, true only in the call from render(), keeps the walk
    // from ending at once.
    if (!start && dynamic_cast<::gx::Camera*>(&node)) return;  // another camera's view
    Matrix4x4d m = model;
    // The node's own matrix stands on the right and so acts on a point first, then those of its
    // ancestors. Working on the copy m leaves the siblings' placement alone.
    if (auto* t = dynamic_cast<::gx::GXTransform*>(&node)) m = model * t->getMatrix4x4d();
    // pin is passed by value, so a new index holds for this node and its subtree but not for its
    // siblings.
    if (pin < 0 && node.pinsContentToScreen()) {
        pin = static_cast<int>(scene.pins.size());
        scene.pins.push_back(through(m, Point3d(0, 0, 0)));
    }
    if (auto* tri = dynamic_cast<gxprimitive::Triangle*>(&node)) {
        std::vector<Point3d> v = tri->getVertices();
        std::vector<std::array<uint32_t, 3>> faces = tri->getTriangles();
        for (std::size_t k = 0; k < faces.size(); ++k) {
            Tri t;
            for (int j = 0; j < 3; ++j) t.p[j] = through(m, v[faces[k][j]]);
            colourOf(*tri, k, faces[k].data(), 3, t.rgb);
            t.pin = pin;
            scene.triangles.push_back(t);
        }
    } else if (auto* line = dynamic_cast<gxprimitive::Line*>(&node)) {
        std::vector<Point3d> v = line->getVertices();
        std::vector<std::pair<uint32_t, uint32_t>> segs = line->getSegments();
        for (std::size_t k = 0; k < segs.size(); ++k) {
            Seg s;
            s.a = through(m, v[segs[k].first]);
            s.b = through(m, v[segs[k].second]);
            uint32_t ends[2] = {segs[k].first, segs[k].second};
            colourOf(*line, k, ends, 2, s.rgb);
            s.width = line->getLineWidth();
            s.pin = pin;
            scene.segments.push_back(s);
        }
    } else if (auto* model = dynamic_cast<gxosg::ModelFile*>(&node)) {
        // In this branch model is the node and hides the matrix parameter of that name; the
        // placement to use is m.
        const gxosg::ModelMesh& mesh = model->getMesh();
        const datatypes::RGBAColor& c = model->getColor();
        for (const std::array<uint32_t, 3>& f : mesh.triangles) {
            Tri t;
            for (int j = 0; j < 3; ++j) t.p[j] = through(m, mesh.vertices[f[j]]);
            t.rgb[0] = c.red;
            t.rgb[1] = c.green;
            t.rgb[2] = c.blue;
            t.pin = pin;
            scene.triangles.push_back(t);
        }
    } else if (auto* light = dynamic_cast<::gx::Light*>(&node)) {
        const datatypes::RGBAColor& c = light->getLightColor();
        scene.lamps.push_back({through(m, light->getPosition()), {c.red, c.green, c.blue}});
    }
    // Reached for each kind of node, so a primitive or light may have children as well; they
    // inherit both the placement and the pin.
    std::vector<::gx::SceneNode*> children = node.getChildren();
    for (::gx::SceneNode* child : children) collect(*child, m, scene, false, pin);
}

// A point on the screen: pixel coordinates and a depth key that is larger for nearer points.
struct ScreenPoint {
    // key is 1/distance in perspective, but the view z in orthographic views and for pinned
    // content. Keys of different scales must not meet in one depth buffer.
    double x, y, key;
};

// Turns scene points into pixels in two steps, toView() and toScreen(). View coordinates look
// along negative z, so a point before the eye has z below 0.
class View {
public:
    View(const ::gx::Camera3D& camera, int width, int height) : fW(width), fH(height) {
        fV = camera.getViewMatrix();
        double va = camera.getViewAngle();
        // The cast comes before the division: whole numbers would make 320 / 240 equal 1.
        fAspect = static_cast<double>(width) / height;
        // Angles such as 0 or 180 select the orthographic view. render() repeats this test for the
        // shading, and the two must agree.
        fPerspective = va > 1e-6 && va < 180;
        // va * pi / 360 is half the angle in radians: 90 degrees give a factor of 1, 30 degrees
        // about 3.73.
        fF = fPerspective ? 1.0 / std::tan(va * M_PI / 360.0) : 0;
        fHeight = camera.getHeight();
        double dist = (camera.getPosition() - camera.getTarget()).length();
        // The near plane scales with the distance from eye to target: 10 gives 0.001. The floor of
        // 1e-9 keeps toScreen() from dividing by zero when the two coincide.
        fNear = fPerspective ? std::max(1e-4 * dist, 1e-9) : 0.0;
    }
    Point3d toView(const Point3d& p) const { return through(fV, p); }
    // The plane itself counts as in front.
    bool inFront(const Point3d& v) const { return v.z <= -fNear; }
    double clipPlane() const { return -fNear; }
    ScreenPoint toScreen(const Point3d& v) const {
        double nx, ny, key;
        if (fPerspective) {
            double d = -v.z;
            nx = fF / fAspect * v.x / d;
            ny = fF * v.y / d;
            // 1/d, unlike d, varies linearly across the screen, so Raster may interpolate it with
            // plain weights and still get the right depth.
            key = 1.0 / d;
        } else {
            nx = v.x / (fHeight * fAspect / 2);
            ny = v.y / (fHeight / 2);
            key = v.z;
        }
        // Maps -1..1 to the picture's size and turns y over, since row 0 is at the top. With a
        // height of 4 and 100 rows, an orthographic y of 0.5 gives ny 0.25 and screen y 37.5.
        return {(nx + 1) / 2 * fW, (1 - ny) / 2 * fH, key};
    }
    // Whether content pinned at o (view coordinates) is drawn: the camera sees o and has a
    // height to measure the content by.
    bool showsPinnedAt(const Point3d& o) const {
        return inFront(o) && std::isfinite(fHeight) && fHeight != 0;
    }
    // A point v of content pinned at o: drawn as an orthographic view of the camera's height
    // would draw it, moved so that o lies where this view sees o. Its depth key is its view z.
    ScreenPoint toPinnedScreen(const Point3d& v, const Point3d& o) const {
        ScreenPoint at = toScreen(o);
        // Pixels per unit, with no division by depth: pinned content keeps its size however far
        // the eye is. A height of 120 in a picture of 120 rows makes a unit one pixel.
        double k = fH / fHeight;
        return {at.x + (v.x - o.x) * k, at.y - (v.y - o.y) * k, v.z};
    }

private:
    Matrix4x4d fV;
    int fW, fH;
    double fAspect, fF = 0, fHeight = 0, fNear = 0;
    bool fPerspective;
};

// The part of a polygon (view coordinates) in front of the clipping plane.
std::vector<Point3d> clip(const std::vector<Point3d>& poly, const View& view) {
    std::vector<Point3d> out;
    double z0 = view.clipPlane();
    // Walking the edges in order keeps the corners in order; a triangle comes out with no corners,
    // three or four.
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const Point3d& a = poly[k];
        const Point3d& b = poly[(k + 1) % poly.size()];
        bool ina = view.inFront(a), inb = view.inFront(b);
        if (ina) out.push_back(a);
        if (ina != inb) {
            // The ends lie on different sides, so the divisor is not zero. With the plane at
            // -0.001, a.z = -5.001 and b.z = 4.999, t is 0.5.
            double t = (z0 - a.z) / (b.z - a.z);
            out.push_back(a + (b - a) * t);
        }
    }
    return out;
}

// Holds a reference to the image and a depth buffer sized once from it, so the image must outlive
// the raster and keep its size. Triangles and lines both reach the pixels through plot().
class Raster {
public:
    // Minus infinity stands for nothing drawn yet; each finite key is larger.
    Raster(Image& image) : fImage(image), fDepth(static_cast<std::size_t>(image.width) * image.height,
                                                -std::numeric_limits<double>::infinity()) {}

    void triangle(ScreenPoint a, ScreenPoint b, ScreenPoint c, const uint8_t rgb[3]) {
        double area = edge(a, b, c.x, c.y);
        // Written as a negation so that a NaN area is turned away too, along with slivers too thin
        // to divide by.
        if (!(std::fabs(area) > 1e-12)) return;
        // With a positive area, inside means that none of the three weights is negative; the swap
        // lets both windings be drawn.
        if (area < 0) {
            std::swap(b, c);
            area = -area;
        }
        int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        int x1 = std::min(fImage.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        int y1 = std::min(fImage.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                // Each weight belongs to the corner opposite its edge: at corner a, w0 equals the
                // area and the others are 0, so the key below becomes a.key.
                double w0 = edge(b, c, px, py), w1 = edge(c, a, px, py), w2 = edge(a, b, px, py);
                if (!covers(w0, b, c) || !covers(w1, c, a) || !covers(w2, a, b)) continue;
                double key = (w0 * a.key + w1 * b.key + w2 * c.key) / area;
                plot(x, y, key, rgb, false);
            }
    }

    void line(ScreenPoint a, ScreenPoint b, double width, const uint8_t rgb[3]) {
        int w = std::max(1, static_cast<int>(std::lround(width)));
        // Must precede the step count, which would otherwise grow with the segment's full length.
        if (!cutToImage(a, b, w)) return;
        // One step per pixel of the longer axis leaves no gaps; the minimum of 1 avoids dividing
        // by zero when both ends coincide.
        double steps = std::max(1.0, std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y))));
        for (double s = 0; s <= steps; ++s) {
            // One rounding per coordinate: a step of exactly a pixel lands on each pixel.
            double x = a.x + (b.x - a.x) * s / steps, y = a.y + (b.y - a.y) * s / steps;
            double key = a.key + (b.key - a.key) * s / steps;
            // Centres a block of w pixels on the point: x = 50 with w = 3 covers columns 49 to 51,
            // x = 37.5 with w = 1 covers column 37.
            int i0 = static_cast<int>(std::floor(x - w / 2.0 + 0.5));
            int j0 = static_cast<int>(std::floor(y - w / 2.0 + 0.5));
            for (int j = j0; j < j0 + w; ++j)
                for (int i = i0; i < i0 + w; ++i) plot(i, j, key, rgb, true);
        }
    }

    // Forgets the depths drawn so far: what is drawn next lies over them.
    void clearDepth() {
        std::fill(fDepth.begin(), fDepth.end(), -std::numeric_limits<double>::infinity());
    }

private:
    // Cuts the segment to the part that can touch the image, so that the steps along it stay
    // within the picture's size; false when no part can, or an end is no point.
    bool cutToImage(ScreenPoint& a, ScreenPoint& b, int w) const {
        // The part kept is t0..t1 along the segment; each axis can only narrow it, and an empty
        // range means the segment misses the picture.
        double t0 = 0, t1 = 1;
        const double d[2] = {b.x - a.x, b.y - a.y}, from[2] = {a.x, a.y};
        // The margin leaves room for the width: a line of 3 pixels in a picture 100 wide is kept
        // from -4 to 104, since its centre may lie outside while its border shows.
        const double low[2] = {-w - 1.0, -w - 1.0},
                     high[2] = {fImage.width + w + 1.0, fImage.height + w + 1.0};
        for (int k = 0; k < 2; ++k) {
            if (!std::isfinite(from[k]) || !std::isfinite(d[k])) return false;
            // Parallel to these two borders: dividing by d would fail, and the segment is either
            // wholly outside or not limited by this axis.
            if (d[k] == 0) {
                if (from[k] < low[k] || from[k] > high[k]) return false;
                continue;
            }
            double ta = (low[k] - from[k]) / d[k], tb = (high[k] - from[k]) / d[k];
            t0 = std::max(t0, std::min(ta, tb));
            t1 = std::min(t1, std::max(ta, tb));
        }
        if (t0 > t1) return false;
        const ScreenPoint start = a;
        auto at = [&](double t) {
            return ScreenPoint{start.x + t * (b.x - start.x), start.y + t * (b.y - start.y),
                               start.key + t * (b.key - start.key)};
        };
        // at() reads b by reference, so both new ends are computed before b is overwritten; start
        // is a copy for the same reason.
        ScreenPoint end = at(t1);
        a = at(t0);
        b = end;
        return true;
    }
    // Twice the signed area of a, b and the point; for (0,0), (1,0) and (0,1) it is 1.
    static double edge(const ScreenPoint& a, const ScreenPoint& b, double px, double py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    }
    // A centre on an edge belongs to exactly one of the two triangles that share the edge.
    static bool covers(double w, const ScreenPoint& a, const ScreenPoint& b) {
        if (w > 0) return true;
        if (w < 0) return false;
        // The neighbouring triangle runs along the shared edge in the opposite direction, so dx
        // and dy change sign and just one of the two accepts: dy = 5 passes here, -5 there.
        double dx = b.x - a.x, dy = b.y - a.y;
        return dy > 0 || (dy == 0 && dx < 0);
    }
    void plot(int x, int y, double key, const uint8_t rgb[3], bool overlay) {
        // Triangles are limited to the picture already, but a wide line's blocks may hang over its
        // border.
        if (x < 0 || y < 0 || x >= fImage.width || y >= fImage.height) return;
        double& d = fDepth[static_cast<std::size_t>(y) * fImage.width + x];
        // Among triangles the first drawn keeps a tie. A line may lie slightly behind, by a
        // ten-thousandth of its key, so it shows on a surface it lies in: key 0.1 still beats
        // 0.10001. The 1e-12 keeps some tolerance at key 0.
        bool nearer = overlay ? key + 1e-4 * (std::fabs(key) + 1e-12) >= d : key > d;
        if (!nearer) return;
        d = key;
        uint8_t* p = &fImage.rgba[(static_cast<std::size_t>(y) * fImage.width + x) * 4];
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
    }

    Image& fImage;
    std::vector<double> fDepth;
};

// Clamping first keeps the cast in range; 0.5 gives 127.5, rounded to 128.
uint8_t byteOf(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// The flat-shaded colour of a triangle.
void shade(const Tri& t, const Scene& scene, const ::gx::Camera3D& camera, bool perspective, double ambient,
           uint8_t out[3]) {
    Point3d n = (t.p[1] - t.p[0]).cross(t.p[2] - t.p[0]);
    double len = n.length();
    Point3d centre = (t.p[0] + t.p[1] + t.p[2]) / 3.0;
    // In perspective the direction to the eye differs per triangle; an orthographic view has one
    // for the whole scene.
    Point3d toEye = perspective ? camera.getPosition() - centre : camera.getPosition() - camera.getTarget();
    double light[3] = {0, 0, 0};
    // A triangle without area has no normal and gets the ambient part alone.
    if (len > 0) {
        n = n / len;
        // The normal is turned towards the eye, so winding does not matter and either side of a
        // face can be lit.
        if (n.dot(toEye) < 0) n = n * -1.0;
        auto add = [&](const Point3d& at, const double rgb[3]) {
            Point3d l = at - centre;
            double ll = l.length();
            double c = ll > 0 ? std::max(0.0, n.dot(l / ll)) : 0.0;
            for (int k = 0; k < 3; ++k) light[k] += c * rgb[k];
        };
        // With no lamps a white one at the eye takes over; the orthographic form gives faces of
        // equal tilt equal light wherever they are.
        if (scene.lamps.empty()) {
            const double white[3] = {1, 1, 1};
            add(perspective ? camera.getPosition() : centre + toEye, white);
        }
        for (const Lamp& lamp : scene.lamps) add(lamp.position, lamp.rgb);
    }
    // The sum of the lamps is capped at full light. A colour byte of 200 with ambient 0.2 gives 40
    // unlit and 200 fully lit; ambient 1 gives the plain colour.
    for (int k = 0; k < 3; ++k) out[k] = byteOf(t.rgb[k] * (ambient + (1 - ambient) * std::min(1.0, light[k])));
}

}  // namespace

Image render(::gx::Camera3D& camera, const RenderOptions& options) {
    Image image;
    // Sizes out of range give an empty image; the largest accepted picture takes 16384 * 16384 * 4
    // bytes, 1 GiB.
    if (options.width < 1 || options.height < 1 || options.width > 16384 || options.height > 16384) return image;
    image.width = options.width;
    image.height = options.height;
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::size_t k = 0; k < image.rgba.size(); ++k) image.rgba[k] = options.background[k % 4];

    // Must come before collect(), which copies the geometry: later changes would not reach this
    // picture.
    if (options.update) updateScene(camera);
    Scene scene;
    collect(camera, Matrix4x4d(), scene, true, -1);
    View view(camera, image.width, image.height);
    double va = camera.getViewAngle();
    bool perspective = va > 1e-6 && va < 180;
    double ambient = std::clamp(options.ambient, 0.0, 1.0);
    Raster raster(image);

    for (const Tri& t : scene.triangles) {
        if (t.pin >= 0) continue;
        uint8_t rgb[3];
        // Shaded from the whole triangle before clipping, so the pieces of a cut one share a
        // colour.
        shade(t, scene, camera, perspective, ambient, rgb);
        std::vector<Point3d> poly = clip({view.toView(t.p[0]), view.toView(t.p[1]), view.toView(t.p[2])}, view);
        // A fan from corner 0: four corners give (0,1,2) and (0,2,3), an empty polygon nothing.
        for (std::size_t k = 1; k + 1 < poly.size(); ++k)
            raster.triangle(view.toScreen(poly[0]), view.toScreen(poly[k]), view.toScreen(poly[k + 1]), rgb);
    }
    // Lines follow the triangles, so their tolerance in plot() is weighed against finished
    // surfaces.
    for (const Seg& s : scene.segments) {
        if (s.pin >= 0) continue;
        Point3d a = view.toView(s.a), b = view.toView(s.b);
        bool ina = view.inFront(a), inb = view.inFront(b);
        if (!ina && !inb) continue;
        if (ina != inb) {
            // The end behind the plane moves onto it; toScreen() needs points in front of the eye.
            Point3d cut = a + (b - a) * ((view.clipPlane() - a.z) / (b.z - a.z));
            (ina ? b : a) = cut;
        }
        uint8_t rgb[3] = {byteOf(s.rgb[0]), byteOf(s.rgb[1]), byteOf(s.rgb[2])};
        raster.line(view.toScreen(a), view.toScreen(b), s.width, rgb);
    }
    if (scene.pins.empty()) return image;

    // Pinned content lies over the whole scene, its parts ordered among themselves by depth.
    raster.clearDepth();
    std::vector<Point3d> pins;
    for (const Point3d& o : scene.pins) pins.push_back(view.toView(o));
    auto pinned = [&](const Point3d& p, int pin) {
        return view.toPinnedScreen(view.toView(p), pins[pin]);
    };
    for (const Tri& t : scene.triangles) {
        // Pinned content is not clipped corner by corner: its origin alone decides whether it is
        // drawn, and toPinnedScreen() does not divide by the corners' depth.
        if (t.pin < 0 || !view.showsPinnedAt(pins[t.pin])) continue;
        uint8_t rgb[3];
        shade(t, scene, camera, perspective, ambient, rgb);
        raster.triangle(pinned(t.p[0], t.pin), pinned(t.p[1], t.pin), pinned(t.p[2], t.pin), rgb);
    }
    for (const Seg& s : scene.segments) {
        if (s.pin < 0 || !view.showsPinnedAt(pins[s.pin])) continue;
        uint8_t rgb[3] = {byteOf(s.rgb[0]), byteOf(s.rgb[1]), byteOf(s.rgb[2])};
        raster.line(pinned(s.a, s.pin), pinned(s.b, s.pin), s.width, rgb);
    }
    return image;
}

}  // namespace gx
}  // namespace corvex_standin
