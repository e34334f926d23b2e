#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "corvex_standin/ut.hpp"
#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"

using math3d::Matrix3x3;
using math3d::Quaternion;
using math3d::Vector3;

namespace {

double const h = std::sqrt(0.5);

void expectMatrix(double const (&expected)[9], Matrix3x3 const& m, double tol = 1e-12) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(expected[i], m.values()[i], tol) << "element " << i;
}

void expectMatrix(Matrix3x3 const& expected, Matrix3x3 const& m, double tol = 1e-12) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(expected.values()[i], m.values()[i], tol) << "element " << i;
}

double determinant(Matrix3x3 const& m) {
    return m.col(0).dot(m.col(1).cross(m.col(2)));
}

Matrix3x3 rotationZ(double c, double s) {
    double const v[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    return Matrix3x3(v);
}

}  // namespace

TEST(Matrix3x3, Constructors) {
    expectMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, Matrix3x3());
    double const v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Matrix3x3 const fromArray(v);
    EXPECT_EQ(0, std::memcmp(v, fromArray.values(), sizeof v));
    Vector3 const c0(1, 2, 3), c1(4, 5, 6), c2(7, 8, 9);
    Matrix3x3 const byColumns(c0, c1, c2, true);
    double const columns[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    EXPECT_EQ(0, std::memcmp(columns, byColumns.values(), sizeof columns));
    Matrix3x3 const byRows(c0, c1, c2, false);
    EXPECT_TRUE(byRows == fromArray);
    EXPECT_TRUE(byColumns.transpose() == byRows);
    EXPECT_TRUE(byColumns != byRows);
}

TEST(Matrix3x3, FromQuaternion) {
    expectMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, Matrix3x3(Quaternion(1, 0, 0, 0)));
    expectMatrix({0, -1, 0, 1, 0, 0, 0, 0, 1}, Matrix3x3(Quaternion(h, 0, 0, h)));
    expectMatrix({1, 0, 0, 0, 0, -1, 0, 1, 0}, Matrix3x3(Quaternion(h, h, 0, 0)));
    expectMatrix({0, 0, 1, 0, 1, 0, -1, 0, 0}, Matrix3x3(Quaternion(h, 0, h, 0)));
    // A third of a turn about (1, 1, 1) cycles the axes x -> y -> z.
    expectMatrix({0, 0, 1, 1, 0, 0, 0, 1, 0}, Matrix3x3(Quaternion(0.5, 0.5, 0.5, 0.5)));
}

TEST(Matrix3x3, Columns) {
    Matrix3x3 const m(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9), true);
    EXPECT_EQ(Vector3(1, 2, 3), m.col(0));
    EXPECT_EQ(Vector3(4, 5, 6), m.col(1));
    EXPECT_EQ(Vector3(7, 8, 9), m.col(2));
    EXPECT_THROW(m.col(3), Matrix3x3::BadIndex);
    EXPECT_THROW(m.col(-1), Matrix3x3::BadIndex);
    try {
        m.col(3);
    } catch (Matrix3x3::BadIndex const& e) {
        EXPECT_EQ(3, e.index());
        EXPECT_STREQ("math3d: index 3 is outside 0 to 2", e.what());
    }
}

TEST(Matrix3x3, Arithmetic) {
    double const a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    double const b[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    Matrix3x3 const A(a), B(b);
    expectMatrix({2, 4, 6, 8, 10, 12, 14, 16, 20}, A * 2.0);
    expectMatrix({4, 9, 13, 13, 21, 28, 22, 34, 47}, A * B);
    expectMatrix({3, 2, 4, 5, 8, 6, 7, 9, 14}, A + B);
    expectMatrix({-1, 2, 2, 3, 2, 6, 7, 7, 6}, A - B);
    EXPECT_EQ(Vector3(-2, -2, -3), A * Vector3(1, 0, -1));
    EXPECT_TRUE(A * Matrix3x3() == A);
}

// Each case: M, then the expected R and perm, all worked out by hand.
struct MinRotationCase {
    char const* name;
    Matrix3x3 m;
    Matrix3x3 r;
    int perm[3];
};

void PrintTo(MinRotationCase const& c, std::ostream* os) { *os << c.name; }

class OrthogonalToMinRotation : public ::testing::TestWithParam<MinRotationCase> {};

TEST_P(OrthogonalToMinRotation, PicksTheProperRotationOfLargestTrace) {
    MinRotationCase const& c = GetParam();
    Matrix3x3 r;
    int perm[3] = {-1, -1, -1};
    c.m.orthogonalToMinRotation(r, perm);
    expectMatrix(c.r, r);
    EXPECT_EQ(c.perm[0], perm[0]);
    EXPECT_EQ(c.perm[1], perm[1]);
    EXPECT_EQ(c.perm[2], perm[2]);
}

double const c30 = std::sqrt(3.0) / 2.0;

INSTANTIATE_TEST_SUITE_P(
    HandCases, OrthogonalToMinRotation,
    ::testing::Values(
        // Columns (e2, e1, e3): a reflection; swapping the first two columns is proper.
        MinRotationCase{"swap", Matrix3x3(Vector3::J, Vector3::I, Vector3::K, true),
                        Matrix3x3(), {1, 0, 2}},
        // A half turn about z: negating two columns gives the identity.
        MinRotationCase{"halfTurn", Matrix3x3(-Vector3::I, -Vector3::J, Vector3::K, true),
                        Matrix3x3(), {0, 1, 2}},
        // Columns (-e3, e1, e2): an even permutation with one negated column.
        MinRotationCase{"cycleNegated", Matrix3x3(-Vector3::K, Vector3::I, Vector3::J, true),
                        Matrix3x3(), {1, 2, 0}},
        // Minus the identity: negating all three columns is proper.
        MinRotationCase{"inversion", Matrix3x3(-Vector3::I, -Vector3::J, -Vector3::K, true),
                        Matrix3x3(), {0, 1, 2}},
        // 30 degrees about z is already nearest (trace 1 + sqrt 3).
        MinRotationCase{"rz30", rotationZ(c30, 0.5), rotationZ(c30, 0.5), {0, 1, 2}},
        // 60 degrees about z: columns (-col1, col0, col2) form -30 degrees, trace 1 + sqrt 3,
        // larger than the 2 of the matrix itself.
        MinRotationCase{"rz60", rotationZ(0.5, c30), rotationZ(c30, -0.5), {1, 0, 2}},
        // 45 degrees: the matrix and its swapped form tie exactly; the identity perm comes first.
        MinRotationCase{"rz45tie", rotationZ(h, h), rotationZ(h, h), {0, 1, 2}}),
    [](::testing::TestParamInfo<MinRotationCase> const& info) { return info.param.name; });

// M = R0 with its columns permuted and negated, for every permutation and sign pattern (both
// determinants): the nearest proper rotation is R0 again, found at the permutation used.
TEST(Matrix3x3, OrthogonalToMinRotationRecoversASmallRotation) {
    Vector3 const axis = Vector3(1, 2, 3).unit();
    double const half = 0.5 * 20.0 * M_PI / 180.0;
    Matrix3x3 const r0(Quaternion(std::cos(half), std::sin(half) * axis.x,
                                  std::sin(half) * axis.y, std::sin(half) * axis.z));
    int const perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (auto const& sigma : perms) {
        for (int signs = 0; signs < 8; ++signs) {
            Vector3 cols[3];
            for (int k = 0; k < 3; ++k)
                cols[sigma[k]] = ((signs >> k) & 1) ? -r0.col(k) : r0.col(k);
            Matrix3x3 const m(cols[0], cols[1], cols[2], true);
            Matrix3x3 r;
            int perm[3];
            m.orthogonalToMinRotation(r, perm);
            SCOPED_TRACE(testing::Message() << "sigma " << sigma[0] << sigma[1] << sigma[2]
                                            << " signs " << signs);
            expectMatrix(r0, r);
            EXPECT_NEAR(1.0, determinant(r), 1e-12);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(sigma[k], perm[k]);
        }
    }
}

TEST(Matrix3x3, OrthogonalToMinRotationInPlace) {
    Matrix3x3 m(Vector3::J, Vector3::I, Vector3::K, true);
    int perm[3];
    m.orthogonalToMinRotation(m, perm);
    expectMatrix(Matrix3x3(), m);
}

TEST(Matrix3x3, OrthogonalToMinRotationOfASingularMatrix) {
    double const zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double const nan = std::nan("");
    double const withNan[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
    for (double const* v : {zeros, withNan}) {
        corvex_standin::ut::clearAssertions();
        Matrix3x3 r(zeros);
        int perm[3] = {2, 2, 2};
        Matrix3x3(v).orthogonalToMinRotation(r, perm);
        expectMatrix(Matrix3x3(), r);
        EXPECT_EQ(0, perm[0]);
        EXPECT_EQ(1, perm[1]);
        EXPECT_EQ(2, perm[2]);
        auto const& log = corvex_standin::ut::assertions();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ("Matrix columns are not orthonormal.", log[0].text);
        EXPECT_EQ("math3d/Matrix3x3", log[0].file);
    }
    corvex_standin::ut::clearAssertions();
}
