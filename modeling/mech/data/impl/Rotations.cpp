// Rotation parameterizations: the table of kinds, the matrix builders and the axis and angle
// of a rotation matrix.
#include "mech/data/Rotations.hpp"

#include <cmath>

#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"

namespace {

const char kSource[] = "rotations";

// Axis 0 = X, 1 = Y, 2 = Z.
template <int A>
void elementary(double angle, double* m) {
    double c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 9; ++k) m[k] = 0.0;
    // For Y (A = 1) this gives i = 2 and j = 0, so +s lands in m[6], row 0 and column 2, and -s in
    // m[2].
    const int i = (A + 1) % 3, j = (A + 2) % 3;  // the plane of the rotation, right-handed
    m[A + 3 * A] = 1.0;
    m[i + 3 * i] = c;
    m[j + 3 * j] = c;
    m[j + 3 * i] = s;   // (j, i)
    m[i + 3 * j] = -s;  // (i, j)
}

// y = a b for column-major 3x3 matrices. y must not overlap a or b, because its elements are
// written while both are still being read.
void product3(const double* a, const double* b, double* y) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            y[r + 3 * c] = a[r] * b[3 * c] + a[r + 3] * b[1 + 3 * c] + a[r + 6] * b[2 + 3 * c];
}

template <int A, int B, int C>
void euler(const double* angles, double* matrix) {
    // The result is R_A(angles[0]) R_B(angles[1]) R_C(angles[2]), so a column vector is turned
    // about C first and A last. Angles are in radians. The partial product needs its own array
    // since product3 cannot work in place.
    double ra[9], rb[9], rc[9], ab[9];
    elementary<A>(angles[0], ra);
    elementary<B>(angles[1], rb);
    elementary<C>(angles[2], rc);
    product3(ra, rb, ab);
    product3(ab, rc, matrix);
}

// One row for each parameterization. dataKind tells what the builder reads: 1 for three angles, 2
// for four quaternion values, 3 for nine matrix elements. It also selects the checks in
// validateRotation.
struct RotationKind {
    const char* name;
    const char* cName;
    RotationMatrixBuilder builder;
    int dataKind;
};

// The position of a row is its kind number, which getRotationNameTable pairs with the name. Moving
// a row therefore renumbers the kinds, and a new row needs NUM_ROTATIONS raised with it.
const RotationKind kKinds[NUM_ROTATIONS] = {
    {"Euler X-Y-X", "EulerXYXToRotationMatrix", EulerXYXToRotationMatrix, 1},
    {"Euler X-Y-Z", "EulerXYZToRotationMatrix", EulerXYZToRotationMatrix, 1},
    {"Euler X-Z-X", "EulerXZXToRotationMatrix", EulerXZXToRotationMatrix, 1},
    {"Euler X-Z-Y", "EulerXZYToRotationMatrix", EulerXZYToRotationMatrix, 1},
    {"Euler Y-X-Y", "EulerYXYToRotationMatrix", EulerYXYToRotationMatrix, 1},
    {"Euler Y-X-Z", "EulerYXZToRotationMatrix", EulerYXZToRotationMatrix, 1},
    {"Euler Y-Z-X", "EulerYZXToRotationMatrix", EulerYZXToRotationMatrix, 1},
    {"Euler Y-Z-Y", "EulerYZYToRotationMatrix", EulerYZYToRotationMatrix, 1},
    {"Euler Z-X-Y", "EulerZXYToRotationMatrix", EulerZXYToRotationMatrix, 1},
    {"Euler Z-X-Z", "EulerZXZToRotationMatrix", EulerZXZToRotationMatrix, 1},
    {"Euler Z-Y-X", "EulerZYXToRotationMatrix", EulerZYXToRotationMatrix, 1},
    {"Euler Z-Y-Z", "EulerZYZToRotationMatrix", EulerZYZToRotationMatrix, 1},
    {"Quaternion", "QuatToRotationMatrix", QuatToRotationMatrix, 2},
    {"3x3 Transform", "RotMToRotationMatrix", RotMToRotationMatrix, 3},
};

// The accessors below go through this check, so a kind outside 0 to NUM_ROTATIONS - 1 raises an
// assertion before the table is indexed.
const RotationKind& kindOf(int kind) {
    if (kind < 0 || kind >= NUM_ROTATIONS) throwAssertion(kSource, __LINE__, "rotn < NUM_ROTATIONS", nullptr);
    return kKinds[kind];
}

// The unit quaternion (w >= 0) of a column-major matrix, by the largest of the trace and the
// diagonal elements.
math3d::Quaternion quaternionOf(const double* m) {
    // Transposes the storage order: element (0, 1) is m[3] in the column-major input and goes to
    // position 1 here. Passing m directly would give the inverse rotation.
    const double rowMajor[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    return math3d::Quaternion(math3d::Matrix3x3(rowMajor));
}

}  // namespace

// Each wrapper gives one axis order a plain function whose address the table can hold. The
// template arguments are axis numbers in the order of the name, so Z-Y-X is <2, 1, 0>.
void EulerXYXToRotationMatrix(const double* v, double* m) { euler<0, 1, 0>(v, m); }
void EulerXYZToRotationMatrix(const double* v, double* m) { euler<0, 1, 2>(v, m); }
void EulerXZXToRotationMatrix(const double* v, double* m) { euler<0, 2, 0>(v, m); }
void EulerXZYToRotationMatrix(const double* v, double* m) { euler<0, 2, 1>(v, m); }
void EulerYXYToRotationMatrix(const double* v, double* m) { euler<1, 0, 1>(v, m); }
void EulerYXZToRotationMatrix(const double* v, double* m) { euler<1, 0, 2>(v, m); }
void EulerYZXToRotationMatrix(const double* v, double* m) { euler<1, 2, 0>(v, m); }
void EulerYZYToRotationMatrix(const double* v, double* m) { euler<1, 2, 1>(v, m); }
void EulerZXYToRotationMatrix(const double* v, double* m) { euler<2, 0, 1>(v, m); }
void EulerZXZToRotationMatrix(const double* v, double* m) { euler<2, 0, 2>(v, m); }
void EulerZYXToRotationMatrix(const double* v, double* m) { euler<2, 1, 0>(v, m); }
void EulerZYZToRotationMatrix(const double* v, double* m) { euler<2, 1, 2>(v, m); }

// Reads the scalar part last, as x, y, z, w, and writes a column-major matrix.
void QuatToRotationMatrix(const double* q, double* m) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    double n = x * x + y * y + z * z + w * w;
    // Scales to unit length only when the squared norm is off by more than 2e-13, which leaves
    // nearly unit input untouched. For (0, 0, 0, 2), n = 4 and s = 2, so w becomes 1 and the
    // matrix is the identity. A norm too close to zero is not divided by, and an all-zero input
    // gives an all-zero matrix.
    if (n > 1e-13 && std::fabs(n - 1.0) > 2e-13) {
        double s = std::sqrt(n);
        x /= s;
        y /= s;
        z /= s;
        w /= s;
    }
    // With z = w = sqrt(0.5) and x = y = 0, m[0] is 0, m[1] is 1 and m[3] is -1, a quarter turn
    // about Z.
    m[0] = w * w + x * x - y * y - z * z;
    m[3] = 2.0 * (x * y - w * z);
    m[6] = 2.0 * (x * z + w * y);
    m[1] = 2.0 * (x * y + w * z);
    m[4] = w * w - x * x + y * y - z * z;
    m[7] = 2.0 * (y * z - w * x);
    m[2] = 2.0 * (x * z - w * y);
    m[5] = 2.0 * (y * z + w * x);
    m[8] = w * w - x * x - y * y + z * z;
}

void RotMToRotationMatrix(const double* rotation, double* xform) {
    if (!rotation) throwAssertion(kSource, __LINE__, "rotation", nullptr);
    if (!xform) throwAssertion(kSource, __LINE__, "xform", nullptr);
    // Going through a quaternion replaces a slightly distorted input by a proper rotation, where a
    // plain copy would keep the distortion. The input is fully read before xform is written, so
    // both may be the same array.
    math3d::Quaternion q = quaternionOf(rotation);
    const double xyzw[4] = {q.x, q.y, q.z, q.w};
    QuatToRotationMatrix(xyzw, xform);
}

const char* rotationName(int kind) { return kindOf(kind).name; }
bool rotationUsesAngleUnits(int kind) { return kindOf(kind).dataKind == 1; }
int rotationDataKind(int kind) { return kindOf(kind).dataKind; }
const char* rotationCName(int kind) { return kindOf(kind).cName; }
RotationMatrixBuilder rotationMatrixBuilder(int kind) { return kindOf(kind).builder; }

// Adds the checks to the manipulator's sequence: they run now on the present values and again at
// each later parameter update. Angles have no constraint, so kinds with dataKind 1 add nothing.
void validateRotation(int kind, RuntimeDataManipulator& m, RuntimeData* values) {
    switch (kindOf(kind).dataKind) {
    case 2: {
        // The length itself is tested, not its square: 0.995 passes the 0.01 tolerance and 1.02
        // does not.
        RuntimeData* s = m.createWork(1);
        m.dot(values, values, s);
        m.sqrt(s, s);
        m.requireOne(s, 0.01, CC_NonUnitQuat, "", "", "", "");
        break;
    }
    case 3: {
        // The determinant must be near +1, which turns away reflections: with -1 the distance from
        // one is 2.
        RuntimeData* d = m.createWork(1);
        m.det3(values, d);
        m.requireOne(d, 0.05, CC_NonOrthoRotMat, "", "", "", "");
        // Mode 3 is the one dot uses to get a scalar from two columns, so this is the transpose of
        // the matrix times the matrix. The determinant alone is not enough: a diagonal of 2, 0.5,
        // 1 has determinant 1, but its product has the diagonal 4, 0.25, 1.
        RuntimeData* product = m.createWork(9);
        m.multiply(values, values, product, 3, 3, 3, 3, 3);
        m.requireIdentity(product, 0.05, CC_NonOrthoRotMat, "", "", "", "");
        break;
    }
    default:
        break;
    }
}

// Built on the first call and kept for the life of the program; callers share the one table.
EnumStrParameter* getRotationNameTable() {
    static EnumStrParameter* table = [] {
        auto* t = new EnumStrParameter();
        for (int k = 0; k < NUM_ROTATIONS; ++k) t->addValue(kKinds[k].name, k);
        return t;
    }();
    return table;
}

void rotationMatrixToVectorAngle(const double* matrix, double* result) {
    // Through the unit quaternion (w >= 0): the angle 2 atan2(|v|, w) keeps full precision near
    // 0 and near pi, and the axis v / |v| keeps its signs, which the off-diagonal elements give
    // even at a half turn.
    math3d::Quaternion q = quaternionOf(matrix);
    double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Without rotation no axis is defined, and dividing by s would give NaN, so the X axis with
    // angle 0 is returned.
    if (s == 0.0) {
        result[0] = 1.0;
        result[1] = result[2] = result[3] = 0.0;
        return;
    }
    result[0] = q.x / s;
    result[1] = q.y / s;
    result[2] = q.z / s;
    // Since w >= 0 the arctangent lies between 0 and pi/2 and the angle between 0 and pi. A
    // quarter turn has s = w = sqrt(0.5), so atan2 gives pi/4 and the result is pi/2.
    result[3] = 2.0 * std::atan2(s, q.w);
}
