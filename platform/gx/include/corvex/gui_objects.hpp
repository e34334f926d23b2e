// Geometry of the host graphics system: points, 4 x 4 matrices, axis-aligned bounding volumes,
// the owner of a temporary host array, and the registry of initialization callbacks that run
// when the graphics system starts.
#ifndef CORVEX_GUI_OBJECTS_HPP
#define CORVEX_GUI_OBJECTS_HPP

#include <cstddef>
#include <vector>

#include "corvex/cx.h"
#include "corvex/gx_export.h"

namespace gui_objects {

struct GX_EXPORT Point3d {
    double x = 0, y = 0, z = 0;
    Point3d() = default;
    Point3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    Point3d operator+(const Point3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3d operator-(const Point3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Point3d operator/(double s) const { return {x / s, y / s, z / s}; }
    bool operator==(const Point3d& o) const { return x == o.x && y == o.y && z == o.z; }
    double dot(const Point3d& o) const { return x * o.x + y * o.y + z * o.z; }
    Point3d cross(const Point3d& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const;
};

// A homogeneous point.
struct GX_EXPORT Point4d {
    double x = 0, y = 0, z = 0, w = 1;
    Point4d() = default;
    Point4d(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    explicit Point4d(const Point3d& p) : x(p.x), y(p.y), z(p.z), w(1) {}
    // The point divided by its w.
    Point3d project() const { return {x / w, y / w, z / w}; }
};

// A 4 x 4 matrix of doubles; (r, c) counts rows and columns from 0. Identity by default.
class GX_EXPORT Matrix4x4d {
public:
    Matrix4x4d();
    double& operator()(int r, int c) { return m[r][c]; }
    double operator()(int r, int c) const { return m[r][c]; }
    Matrix4x4d operator*(const Matrix4x4d& o) const;
    Point4d operator*(const Point4d& p) const;
    // The inverse (Gauss-Jordan with partial pivoting); a singular matrix gives NaN entries.
    Matrix4x4d inverse() const;
    // From and to sixteen doubles in column-major order.
    static Matrix4x4d fromColumnMajor(const double* values);
    void toColumnMajor(double* values) const;

private:
    double m[4][4];
};

// An axis-aligned box, or empty. An empty volume reports centre and widths 0.
class GX_EXPORT BoundingVolume {
public:
    BoundingVolume();  // empty
    BoundingVolume(const Point3d& min, const Point3d& max);
    bool isEmpty() const { return fEmpty; }
    const Point3d& getMin() const { return fMin; }
    const Point3d& getMax() const { return fMax; }
    // Grows the box to hold the point.
    void add(const Point3d& p);
    // The union; an empty operand changes nothing.
    BoundingVolume& operator+=(const BoundingVolume& other);
    Point3d getCenter() const;
    Point3d getWidths() const;

private:
    bool fEmpty;
    Point3d fMin, fMax;
};

// The axis-aligned box of the eight corners of vol taken through m (each divided by its w);
// empty for an empty volume.
GX_EXPORT BoundingVolume transform(const Matrix4x4d& m, const BoundingVolume& vol);

// Destroys the host array it holds when it goes out of scope.
class GX_EXPORT CxArrayDtor {
public:
    explicit CxArrayDtor(cxArray* a = nullptr) : fArray(a) {}
    ~CxArrayDtor() { cxDestroyArray(fArray); }
    CxArrayDtor(const CxArrayDtor&) = delete;
    CxArrayDtor& operator=(const CxArrayDtor&) = delete;
    cxArray* get() const { return fArray; }
    cxArray* release() {
        cxArray* a = fArray;
        fArray = nullptr;
        return a;
    }

private:
    cxArray* fArray;
};

typedef void (*InitializationCallback)();

// Callbacks that run once each when the graphics system starts (libraries add them from
// their static initialisers).
class GX_EXPORT InitializationCallbackRegistrar {
public:
    void addCallback(InitializationCallback callback);  // a callback added twice runs once
    // Runs the callbacks that have not run yet, in the order added.
    void runPending();
    std::size_t size() const { return fCallbacks.size(); }

private:
    struct Entry {
        InitializationCallback callback;
        bool done;
    };
    std::vector<Entry> fCallbacks;
};

GX_EXPORT InitializationCallbackRegistrar& get_initialization_callback_registry();

}  // namespace gui_objects

#endif
