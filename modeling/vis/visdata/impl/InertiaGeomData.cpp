/*
 * Turns a body's mass and inertia tensor into the solid ellipsoid with the same mass and principal
 * moments. The host's svd supplies moments and axes, a sign check rejects negative moments, and
 * the axes are then reordered into a rotation before the radii are computed. Early returns hand
 * back the record as default-constructed, without the body's color.
 */
#include <cmath>

#include "coreutil/pmu.h"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "math3d/Matrix3x3.hpp"
#include "vis/visdata/ShapeData.hpp"

namespace pm_vis {

namespace {

char const kAssertionPath[] = "mech/InertiaGeomDataI";

// Must pass before the raw data of an svd result is indexed up to element 8.
bool isReal3x3(cxArray const* a) {
    return a && cxIsDouble(a) && !cxIsComplex(a) && !cxIsSparse(a) &&
           cxGetNumberOfDimensions(a) == 2 && cxGetM(a) == 3 && cxGetN(a) == 3;
}

math3d::Vector3 column(double const* data, int j) {
    return math3d::Vector3(data[3 * j], data[3 * j + 1], data[3 * j + 2]);
}

}  // namespace

EllipsoidValues InertiaGeomDataI::getValues() const {
    EllipsoidValues values;
    double const mass = getMass();
    double inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    getInertia(inertia);
    // Keeps tiny, zero and negative masses away from the division below. NaN compares false and
    // goes on.
    if (mass < 1e-10) return values;

    pmc::CxCleaner cleaner;
    cxArray* in = cleaner.createNumericMatrix(pmu::DataTypeId::REAL, pmu::Dimension(3, 3));
    double* data = static_cast<double*>(cxGetData(in));
    for (int k = 0; k < 9; ++k) data[k] = inertia[k];
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    pmc::call_corvex(3, out, 1, &in, "svd");
    for (cxArray* a : out) cleaner.addCxArray(a);
    if (!isReal3x3(out[0]) || !isReal3x3(out[1]) || !isReal3x3(out[2])) {
        pmu_assertion("svd gives U, S and V as 3 x 3 real matrices", kAssertionPath, __LINE__);
        return values;
    }

    double const* U = cxGetPr(out[0]);
    double const* S = cxGetPr(out[1]);
    double const* V = cxGetPr(out[2]);
    math3d::Vector3 const p(S[0], S[4], S[8]);
    math3d::Vector3 const axis[3] = {column(V, 0), column(V, 1), column(V, 2)};

    // Singular values are never negative. A negative principal moment shows instead as a pair
    // of singular vectors pointing opposite ways: v_k' I v_k = S_kk (u_k . v_k) < 0.
    bool valid = p >= math3d::Vector3(0.0, 0.0, 0.0);
    // Scaled by the sum of the moments, so rounding around a zero moment is not taken for a
    // negative one, whatever the units.
    double const tolerance = 1e-12 * (p.x + p.y + p.z);
    for (int k = 0; valid && k < 3; ++k)
        if (p.values()[k] * column(U, k).dot(axis[k]) < -tolerance) valid = false;
    if (!valid) {
        pmu_assertion("Body has one or more negative principal moments.", kAssertionPath, 77);
        return values;
    }

    math3d::Matrix3x3 const M(axis[0], axis[1], axis[2], true);
    math3d::Matrix3x3 R;
    int perm[3] = {0, 1, 2};
    M.orthogonalToMinRotation(R, perm);

    // perm carries each moment along with its axis after the reordering.
    double const q[3] = {p.values()[perm[0]], p.values()[perm[1]], p.values()[perm[2]]};
    double const s = q[0] + q[1] + q[2];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) values.axes[3 * k + c] = R.values()[3 * k + c];
        // From I_k = m (sum of the other two squared radii) / 5. Mass 1 and moments 2, 3, 4 give
        // (9 - 4) * 2.5 = 12.5 for the first axis, a radius of about 3.536. Negative or NaN values
        // end as 0.
        double const v = (s - 2.0 * q[k]) * 2.5 / mass;
        values.radii[k] = v > 0.0 ? std::sqrt(v) : 0.0;
    }
    getColor(values.color);
    return values;
}

}  // namespace pm_vis
