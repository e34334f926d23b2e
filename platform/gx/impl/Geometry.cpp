// Points, matrices, bounding volumes, colours, matrix conversion, initialization callbacks.
#include <cmath>
#include <cstring>
#include <utility>

#include "GxInternal.hpp"

namespace gui_objects {

// Does the arithmetic of the scene graph: 4 x 4 matrices, boxes that grow around points, and the
// conversion of host arrays to and from these types. Matrices are stored by row and multiply
// column vectors, while host arrays are stored by column, so data crosses over through
// fromColumnMajor and toColumnMajor. Boxes carry an empty flag that each operation respects. A
// registry also runs start-up callbacks once each.
double Point3d::length() const { return std::sqrt(x * x + y * y + z * z); }

Matrix4x4d::Matrix4x4d() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// Applied to a point, the product a * b acts with b first and then a.
Matrix4x4d Matrix4x4d::operator*(const Matrix4x4d& o) const {
    Matrix4x4d p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += m[r][k] * o.m[k][c];
            p.m[r][c] = s;
        }
    return p;
}

Point4d Matrix4x4d::operator*(const Point4d& p) const {
    const double v[4] = {p.x, p.y, p.z, p.w};
    double out[4];
    for (int r = 0; r < 4; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3] * v[3];
    return {out[0], out[1], out[2], out[3]};
}

// Gauss-Jordan elimination on the matrix with the identity to its right: the row steps that turn
// the left half into the identity turn the right half into the inverse. A singular matrix gives
// NaN in every element instead of an error, so callers have to test for that.
Matrix4x4d Matrix4x4d::inverse() const {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        // The row with the largest value in the column becomes the pivot, which avoids dividing by
        // a small number and keeps rounding errors down.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (a[pivot][col] == 0.0) {
            Matrix4x4d bad;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) bad.m[r][c] = std::nan("");
            return bad;
        }
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        // Copied first, because the loop overwrites a[col][col] with 1 and the later columns would
        // then be divided by 1.
        double d = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            double f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    Matrix4x4d inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv.m[r][c] = a[r][c + 4];
    return inv;
}

Matrix4x4d Matrix4x4d::fromColumnMajor(const double* values) {
    Matrix4x4d out;
    // Element (r, c) sits at c * 4 + r, so values 12 to 14 become the translation in the last
    // column.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out.m[r][c] = values[c * 4 + r];
    return out;
}

void Matrix4x4d::toColumnMajor(double* values) const {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) values[c * 4 + r] = m[r][c];
}

BoundingVolume::BoundingVolume() : fEmpty(true) {}

// Starts empty and adds both points, so the corners may come in any order and min and max still
// end up right.
BoundingVolume::BoundingVolume(const Point3d& min, const Point3d& max) : fEmpty(true) {
    add(min);
    add(max);
}

void BoundingVolume::add(const Point3d& p) {
    // The first point sets both corners; comparing with the unset corners would pull the box
    // towards them.
    if (fEmpty) {
        fMin = fMax = p;
        fEmpty = false;
        return;
    }
    fMin = {std::fmin(fMin.x, p.x), std::fmin(fMin.y, p.y), std::fmin(fMin.z, p.z)};
    fMax = {std::fmax(fMax.x, p.x), std::fmax(fMax.y, p.y), std::fmax(fMax.z, p.z)};
}

BoundingVolume& BoundingVolume::operator+=(const BoundingVolume& other) {
    // Adding an empty volume must change nothing, since its corners are no real points.
    if (!other.fEmpty) {
        add(other.fMin);
        add(other.fMax);
    }
    return *this;
}

Point3d BoundingVolume::getCenter() const { return fEmpty ? Point3d() : (fMin + fMax) * 0.5; }
Point3d BoundingVolume::getWidths() const { return fEmpty ? Point3d() : fMax - fMin; }

BoundingVolume transform(const Matrix4x4d& m, const BoundingVolume& vol) {
    BoundingVolume out;
    if (vol.isEmpty()) return out;
    const Point3d& lo = vol.getMin();
    const Point3d& hi = vol.getMax();
    // The bits of k choose low or high for x, y and z: k = 5 takes high x, low y, high z. All
    // eight corners are needed because a rotation can make any of them the extreme one. The result
    // is again axis-aligned, so it can be larger than the turned box.
    for (int k = 0; k < 8; ++k) {
        Point3d corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
        out.add((m * Point4d(corner)).project());
    }
    return out;
}

void InitializationCallbackRegistrar::addCallback(InitializationCallback callback) {
    // Null and repeated callbacks are ignored, so one that has already run does not run again when
    // it is added a second time.
    if (!callback) return;
    for (const Entry& e : fCallbacks)
        if (e.callback == callback) return;
    fCallbacks.push_back({callback, false});
}

void InitializationCallbackRegistrar::runPending() {
    // A callback may add others; those run in this pass too.
    for (std::size_t k = 0; k < fCallbacks.size(); ++k) {
        if (fCallbacks[k].done) continue;
        // Marked before the call, so a callback that itself calls runPending is not entered again.
        fCallbacks[k].done = true;
        fCallbacks[k].callback();
    }
}

InitializationCallbackRegistrar& get_initialization_callback_registry() {
    static auto* registry = new InitializationCallbackRegistrar;  // libraries add from static init
    return *registry;
}

}  // namespace gui_objects

namespace datatypes {

ColorBase::~ColorBase() = default;

cxArray* RGBAColor::getColorAsArray() const {
    cxArray* a = cxCreateDoubleMatrix(1, 4, cxREAL);
    double* p = cxGetPr(a);
    p[0] = red, p[1] = green, p[2] = blue, p[3] = alpha;
    return a;
}

}  // namespace datatypes

namespace gx {
namespace objConvert {

gui_objects::Matrix4x4d toMatrix4x4d(const cxArray* array) {
    // Anything but a real 4 x 4 double matrix gives the identity, not an error.
    if (!array || !cxIsDouble(array) || cxIsComplex(array) || cxGetNumberOfDimensions(array) != 2 ||
        cxGetM(array) != 4 || cxGetN(array) != 4)
        return gui_objects::Matrix4x4d();
    return gui_objects::Matrix4x4d::fromColumnMajor(cxGetPr(array));
}

}  // namespace objConvert

namespace detail {

void raise(const char* id, const std::string& message) { cxErrMsgIdAndTxt(id, "%s", message.c_str()); }

cxArray* keep(const cxArray* a) {
    // Only the copy's scope is changed; the caller's array stays under the host's own management.
    cxArray* copy = cxDuplicateArray(a);
    cxSetArrayScope(copy, 0);
    return copy;
}

}  // namespace detail
}  // namespace gx
