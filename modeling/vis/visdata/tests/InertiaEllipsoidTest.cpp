// The inertia ellipsoid: principal axes and radii of rotated boxes against the box's closed
// form and against LAPACK's decomposition of the same tensor; the degenerate records of tiny
// masses and invalid tensors; host failures of "svd".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"
#include "vis/testsupport/VisTestNodes.hpp"

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info,
                        std::size_t jobuLength, std::size_t jobvtLength);

namespace {

using math3d::Matrix3x3;
using math3d::Vector3;
using vis_test::TestInertia;
namespace interp = corvex_standin::interp;

using Mat = std::array<double, 9>;  // row by row

Mat product(Mat const& a, Mat const& b) {
    Mat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return c;
}

Mat transpose(Mat const& a) {
    Mat t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[3 * j + i] = a[3 * i + j];
    return t;
}

Mat diagonal(double a, double b, double c) { return Mat{a, 0, 0, 0, b, 0, 0, 0, c}; }

Vector3 column(Mat const& a, int j) { return Vector3(a[j], a[3 + j], a[6 + j]); }

double determinant(Mat const& a) {
    return column(a, 0).dot(column(a, 1).cross(column(a, 2)));
}

Mat rotation(Vector3 axis, double degrees) {
    double const half = degrees * M_PI / 360.0;
    Vector3 const u = axis.unit() * std::sin(half);
    Matrix3x3 const R(math3d::Quaternion(std::cos(half), u.x, u.y, u.z));
    Mat m;
    std::copy(R.values(), R.values() + 9, m.begin());
    return m;
}

// The quadratic form x' Q x = 1 of the ellipsoid with the given axes (columns) and radii.
Mat ellipsoidForm(Mat const& axes, double const* radii) {
    return product(product(axes, diagonal(1 / (radii[0] * radii[0]), 1 / (radii[1] * radii[1]),
                                          1 / (radii[2] * radii[2]))),
                   transpose(axes));
}

struct BoxCase {
    const char* what;
    double mass;
    double sides[3];  // along the box's own x, y and z
    Vector3 axis;
    double degrees;
};

class InertiaEllipsoidOfABox : public ::testing::TestWithParam<BoxCase> {};

// The inertia of a box of mass m and sides a, b, c is m (b² + c²) / 12 about its x axis and
// likewise; the solid ellipsoid with the same mass and moments has the semi-axes
// sqrt(5/12) a, sqrt(5/12) b and sqrt(5/12) c along the box's axes.
TEST_P(InertiaEllipsoidOfABox, MatchesTheClosedFormAndLapack) {
    BoxCase const& c = GetParam();
    Mat const R0 = rotation(c.axis, c.degrees);
    std::vector<double> const tensor = vis_test::boxInertia(
        c.mass, Vector3(c.sides[0], c.sides[1], c.sides[2]), Matrix3x3(R0.data()));
    Mat I;
    std::copy(tensor.begin(), tensor.end(), I.begin());
    TestInertia body("body", c.mass, tensor);

    pm_vis::EllipsoidValues const v = body.getValues();
    Mat axes;
    std::copy(v.axes, v.axes + 9, axes.begin());
    for (double x : v.center) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(std::vector<float>(v.color, v.color + 3),
              std::vector<float>(body.color, body.color + 3));

    // A proper rotation whose columns are the box's axes, each with its closed-form radius.
    EXPECT_NEAR(determinant(axes), 1.0, 1e-12);
    Mat const gram = product(transpose(axes), axes);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(gram[k], k % 4 == 0 ? 1.0 : 0.0, 1e-12);
    double const factor = std::sqrt(5.0 / 12.0);
    for (int k = 0; k < 3; ++k) {
        int matched = 0;
        for (int j = 0; j < 3; ++j)
            if (std::fabs(std::fabs(column(axes, k).dot(column(R0, j))) - 1.0) < 1e-9) {
                ++matched;
                EXPECT_NEAR(v.radii[k], factor * c.sides[j], 1e-12) << "axis " << k;
            }
        EXPECT_EQ(matched, 1) << "axis " << k << " is no axis of the box";
    }
    Mat const form = ellipsoidForm(axes, v.radii);
    double const boxRadii[3] = {factor * c.sides[0], factor * c.sides[1], factor * c.sides[2]};
    Mat const expected = ellipsoidForm(R0, boxRadii);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(form[k], expected[k], 1e-9 * std::fabs(expected[0]));

    // Of the proper rotations made of the box's axes, the one nearest to the identity.
    double best = -4.0;
    int const perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (auto const& p : perms)
        for (int signs = 0; signs < 8; ++signs) {
            Mat candidate;
            for (int k = 0; k < 3; ++k) {
                Vector3 col = column(R0, p[k]) * ((signs >> k & 1) ? -1.0 : 1.0);
                candidate[k] = col.x;
                candidate[3 + k] = col.y;
                candidate[6 + k] = col.z;
            }
            if (determinant(candidate) > 0)
                best = std::max(best, candidate[0] + candidate[4] + candidate[8]);
        }
    EXPECT_NEAR(axes[0] + axes[4] + axes[8], best, 1e-12);

    // LAPACK's decomposition of the same tensor pairs each moment with an axis: every axis of
    // the ellipsoid is one of its singular vectors, and its radius that of the vector's moment.
    std::vector<double> a(I.begin(), I.end()), s(3), u(9), vt(9), work(64);
    int const three = 3, lwork = 64;
    int info = -1;
    char const job = 'A';
    dgesvd_(&job, &job, &three, &three, a.data(), &three, s.data(), u.data(), &three, vt.data(),
            &three, work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    double const sum = s[0] + s[1] + s[2];
    for (int k = 0; k < 3; ++k) {
        int matched = 0;
        for (int j = 0; j < 3; ++j) {
            Vector3 const vj(vt[j], vt[3 + j], vt[6 + j]);  // row j of V' (column-major data)
            if (std::fabs(std::fabs(column(axes, k).dot(vj)) - 1.0) < 1e-9) {
                ++matched;
                EXPECT_NEAR(v.radii[k], std::sqrt(5 * (sum - 2 * s[j]) / (2 * c.mass)), 1e-12);
            }
        }
        EXPECT_EQ(matched, 1) << "axis " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, InertiaEllipsoidOfABox,
    ::testing::Values(BoxCase{"upright", 2.0, {1.0, 2.0, 3.0}, Vector3(0, 0, 1), 0.0},
                      BoxCase{"turned", 3.0, {0.4, 1.0, 2.2}, Vector3(0, 0, 1), 30.0},
                      BoxCase{"tilted", 0.7, {2.0, 0.5, 1.2}, Vector3(1, 2, 3), 100.0},
                      BoxCase{"halfTurn", 10.0, {1.0, 1.5, 0.3}, Vector3(1, -1, 0.5), 170.0},
                      BoxCase{"flat", 1.5, {3.0, 2.0, 0.01}, Vector3(-2, 1, 1), 63.0}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.what); });

TEST(InertiaEllipsoid, DiagonalMomentsGiveTheirRadiiAlongTheAxes) {
    TestInertia body("body", 1.0, {2, 0, 0, 0, 3, 0, 0, 0, 4});
    pm_vis::EllipsoidValues const v = body.getValues();
    EXPECT_NEAR(v.radii[0], std::sqrt(2.5 * 5), 1e-12);  // 3.5355...
    EXPECT_NEAR(v.radii[1], std::sqrt(2.5 * 3), 1e-12);  // 2.7386...
    EXPECT_NEAR(v.radii[2], std::sqrt(2.5 * 1), 1e-12);  // 1.5811...
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(v.axes[k], k % 4 == 0 ? 1.0 : 0.0, 1e-12);
}

TEST(InertiaEllipsoid, MomentsBreakingTheTriangleInequalityGiveAZeroRadius) {
    TestInertia body("body", 1.0, {1, 0, 0, 0, 1, 0, 0, 0, 5});
    pm_vis::EllipsoidValues const v = body.getValues();
    EXPECT_NEAR(v.radii[0], std::sqrt(2.5 * 5), 1e-12);
    EXPECT_NEAR(v.radii[1], std::sqrt(2.5 * 5), 1e-12);
    EXPECT_EQ(v.radii[2], 0.0);
}

TEST(InertiaEllipsoid, ATinyMassGivesTheDegenerateRecordWithoutAHostCall) {
    for (double mass : {0.0, 9e-11, -1.0}) {
        interp::clearCallLog();
        TestInertia body("body", mass, {2, 0, 0, 0, 3, 0, 0, 0, 4});
        pm_vis::EllipsoidValues const v = body.getValues();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(v.center[k], 0.0);
            EXPECT_EQ(v.radii[k], 0.0);
        }
        for (auto const& call : interp::callLog()) EXPECT_NE(call.name, "svd") << mass;
    }
    // A NaN mass passes the test and ends in zero radii.
    TestInertia body("body", std::nan(""), {2, 0, 0, 0, 3, 0, 0, 0, 4});
    pm_vis::EllipsoidValues const v = body.getValues();
    for (double r : v.radii) EXPECT_EQ(r, 0.0);
}

// A tensor that is no inertia: the check reports it, the record is degenerate, the host
// arrays are released and the body node is untouched.
TEST(InertiaEllipsoid, NegativePrincipalMomentsAreReportedAndDrawNothing) {
    Mat const R0 = rotation(Vector3(1, 1, 0), 40.0);
    for (Mat const& local : {diagonal(2, 3, -4), diagonal(-1, -1, -1), diagonal(5, -0.5, 3)}) {
        Mat const I = product(product(R0, local), transpose(R0));
        corvex_standin::ut::clearAssertions();
        long const live = corvex_standin::cx::liveArrays();
        TestInertia body("body", 2.0, std::vector<double>(I.begin(), I.end()));
        pm_vis::EllipsoidValues const v = body.getValues();
        for (double r : v.radii) EXPECT_EQ(r, 0.0);
        EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
        auto const& reports = corvex_standin::ut::assertions();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, "Body has one or more negative principal moments.");
        EXPECT_EQ(reports[0].file, "mech/InertiaGeomDataI");
        EXPECT_EQ(reports[0].line, 77);
        EXPECT_EQ(body.mass, 2.0);
    }
    // A singular but valid tensor (a thin rod) is no violation.
    corvex_standin::ut::clearAssertions();
    TestInertia rod("rod", 1.0, {1, 0, 0, 0, 1, 0, 0, 0, 0});
    pm_vis::EllipsoidValues const v = rod.getValues();
    EXPECT_TRUE(corvex_standin::ut::assertions().empty());
    EXPECT_NEAR(v.radii[2], std::sqrt(2.5 * 2), 1e-12);
}

TEST(InertiaEllipsoid, AHostErrorOfSvdPropagatesAndReleasesTheArrays) {
    long const live = corvex_standin::cx::liveArrays();
    TestInertia body("body", 1.0, {2, 0, 0, 0, 3, 0, 0, 0, std::nan("")});
    try {
        body.getValues();
        ADD_FAILURE() << "no error";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "Corvex:interp:svd:matrixWithNaNInf");
    }
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);

    // An "svd" that answers in the wrong shapes is reported, not read out of bounds.
    interp::define("svd", [](int, cxArray** plhs, int, cxArray**) {
        for (int k = 0; k < 3; ++k) plhs[k] = cxCreateDoubleMatrix(2, 2, cxREAL);
    });
    corvex_standin::ut::clearAssertions();
    TestInertia other("other", 1.0, {2, 0, 0, 0, 3, 0, 0, 0, 4});
    pm_vis::EllipsoidValues const v = other.getValues();
    for (double r : v.radii) EXPECT_EQ(r, 0.0);
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 1u);
    EXPECT_EQ(corvex_standin::cx::liveArrays(), live);
}

}  // namespace
