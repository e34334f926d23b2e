/*
 * Checks the homogeneous 2D transforms of hc and the small matrix and vector routines of
 * boost_math against values worked out by hand. Tests build their inputs with mat and vec and
 * compare whole matrices through expectMatrix. Where arithmetic on the inputs is exact in binary
 * the comparison is exact, elsewhere the tolerance is near rounding error. Violated preconditions
 * are run through stopText, which turns the thrown check into its condition text so that a table
 * can compare it. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>

#include <boost/numeric/ublas/io.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>

#include "common/Check.hpp"
#include "common/homomath/BoostMath.hpp"
#include "common/homomath/HomogeneousCoords.hpp"

namespace {

using boost_math::double_matrix;
using boost_math::double_vector;

// The first row sets the column count, so the other rows must have the same length. An empty list
// gives a 0 x 0 matrix.
double_matrix mat(std::initializer_list<std::initializer_list<double>> rows) {
    double_matrix m(rows.size(), rows.size() ? rows.begin()->size() : 0);
    size_t i = 0;
    for (const auto& r : rows) {
        size_t j = 0;
        for (double v : r) m(i, j++) = v;
        ++i;
    }
    return m;
}

double_vector vec(std::initializer_list<double> values) {
    double_vector v(values.size());
    size_t i = 0;
    for (double x : values) v(i++) = x;
    return v;
}

// With the default tolerance of 0, EXPECT_NEAR demands equal values, though 0 and -0 still count
// as equal. The ASSERT lines leave this helper and not the calling test, which goes on after a
// size mismatch.
void expectMatrix(const double_matrix& actual, const double_matrix& expected,
                  double tolerance = 0) {
    // The sizes must agree before the loops, because the indices run over actual but also address
    // expected.
    ASSERT_EQ(actual.size1(), expected.size1());
    ASSERT_EQ(actual.size2(), expected.size2());
    for (size_t i = 0; i < actual.size1(); ++i)
        for (size_t j = 0; j < actual.size2(); ++j)
            EXPECT_NEAR(actual(i, j), expected(i, j), tolerance) << "at (" << i << ", " << j
                                                                  << ")\n" << actual;
}

// The condition text of the check that fn fails, or "(none)".
std::string stopText(const std::function<void()>& fn) {
    // Other exception types pass through to the test framework, which reports them as a failure of
    // the running test.
    try {
        fn();
    } catch (const vision::CheckFailure& e) {
        return e.condition();
    }
    return "(none)";
}

// Integer inputs are compared exactly; the rotation needs a tolerance because sine and cosine are
// rounded.
TEST(HomogeneousTransforms, BuildAgainstHandValues) {
    expectMatrix(hc::get_translation_matrix(5, -3), mat({{1, 0, 5}, {0, 1, -3}, {0, 0, 1}}));
    expectMatrix(hc::get_scaling_matrix(2), mat({{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}));
    expectMatrix(hc::get_rotation_matrix(M_PI / 6),
                 mat({{std::sqrt(3) / 2, -0.5, 0}, {0.5, std::sqrt(3) / 2, 0}, {0, 0, 1}}),
                 1e-15);
    expectMatrix(hc::get_homogeneous_matrix(mat({{1, 2}, {3, 4}}), 7, 8),
                 mat({{1, 2, 7}, {3, 4, 8}, {0, 0, 1}}));

    // A point carries w = 1 and a direction w = 0. The norm leaves w out: with it, p would give
    // sqrt(26) instead of 5.
    const double_vector p = hc::get_point(3, 4), d = hc::get_vector(3, 4);
    EXPECT_EQ(p(2), 1);
    EXPECT_EQ(d(2), 0);
    EXPECT_EQ(hc::norm(p), 5);
    EXPECT_EQ(hc::norm(d), 5);

    // A rotation by a right angle turns the x direction into the y direction.
    const double_vector r = prod(hc::get_rotation_matrix(M_PI / 2), hc::get_vector(1, 0));
    // M_PI / 2 is itself rounded, so its cosine is about 6e-17 and not 0.
    EXPECT_NEAR(r(0), 0, 1e-15);
    EXPECT_NEAR(r(1), 1, 1e-15);
    EXPECT_EQ(r(2), 0);

    // map_point ignores the last row: no division by w.
    double x, y;
    // x = 2 * 1 + 1 * 2 + 10 = 14 and y = 3 * 2 - 1 = 5. The last row would give w = 5 + 10 + 5 =
    // 20, so a division would show at once.
    hc::map_point(mat({{2, 1, 10}, {0, 3, -1}, {5, 5, 5}}), 1, 2, x, y);
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 5);
}

TEST(HomogeneousTransforms, InverseUndoesScalingAndTranslation) {
    expectMatrix(hc::inverse(hc::get_translation_matrix(5, -3)),
                 hc::get_translation_matrix(-5, 3));
    expectMatrix(hc::inverse(hc::get_scaling_matrix(2)), hc::get_scaling_matrix(0.5));

    // T = translate(4, -6) after scale(2): T^-1 = scale(0.5) after translate(-4, 6).
    const double_matrix T = prod(hc::get_translation_matrix(4, -6), hc::get_scaling_matrix(2));
    const double_matrix Ti = hc::inverse(T);
    // T is (2, 0, 4; 0, 2, -6; 0, 0, 1), so the offsets of the inverse are -4 / 2 = -2 and 6 / 2 =
    // 3.
    expectMatrix(Ti, mat({{0.5, 0, -2}, {0, 0.5, 3}, {0, 0, 1}}));
    double x, y;
    hc::map_point(T, 1.5, -2, x, y);
    // T takes (1.5, -2) to (7, -10), and Ti brings it back. Passing x and y as both input and
    // output also requires map_point to have read both before it writes either.
    hc::map_point(Ti, x, y, x, y);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -2);

    // A general affine map: the product with its inverse is the identity.
    const double_matrix A = mat({{0.8, -1.7, 12.5}, {0.3, 2.2, -4}, {0, 0, 1}});
    expectMatrix(prod(A, hc::inverse(A)), hc::get_scaling_matrix(1), 1e-14);
}

TEST(HomogeneousTransforms, TransformedSizeCountsBetweenCornerPixels) {
    int w, h;
    // Pixels 0 to 9 span a width of 9, not 10, and scaling by 2 doubles that span to 18.
    hc::get_transformed_size(hc::get_scaling_matrix(1), 10, 20, w, h);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 19);
    hc::get_transformed_size(hc::get_scaling_matrix(2), 10, 20, w, h);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 38);
    double xmin, ymin, xmax, ymax;
    // A 3 x 5 image has corners at x 0..2 and y 0..4. The right angle maps (x, y) to (-y, x),
    // which gives x from -4 to 0 and y from 0 to 2.
    hc::get_transformed_bbox(hc::get_rotation_matrix(M_PI / 2), 3, 5, xmin, ymin, xmax, ymax);
    EXPECT_NEAR(xmin, -4, 1e-14);
    EXPECT_NEAR(xmax, 0, 1e-14);
    EXPECT_NEAR(ymin, 0, 1e-14);
    EXPECT_NEAR(ymax, 2, 1e-14);
}

TEST(HomogeneousTransforms, ColumnMinAndMaxTakeTheFirstOfEqualOnes) {
    const double_matrix m = mat({{3, 9}, {1, -2}, {1, 9}});
    EXPECT_EQ(hc::min(column(m, 0)), 1);
    EXPECT_EQ(hc::max(column(m, 1)), 9);
    // A 0 x 1 matrix still has a column 0, so the view itself is valid and the call gets as far as
    // the size check.
    const double_matrix empty(0, 1);
    EXPECT_EQ(stopText([&] { hc::min(column(empty, 0)); }), "c.size() > 0");
}

// One row of the table below: a label for the failure message, the call that must stop, and the
// exact text of the condition it must stop on.
struct StopCase {
    const char* what;
    std::function<void()> call;
    const char* condition;
};

// The texts are compared letter by letter, so rewording a check in the library means changing its
// row here. The rows also pin down that the last row of a transform is compared without tolerance:
// 0.999 and 1e-300 both stop.
TEST(HomomathStops, EveryPreconditionStopsWithItsText) {
    // V and E have the size eig2d asks for, so a row that passes them fails on its one intended
    // condition.
    double_matrix V(2, 2), E(2, 2), out;
    double value, x, y;
    int index;
    double_vector f;
    const StopCase cases[] = {
        {"inverse of 2x3", [] { hc::inverse(double_matrix(2, 3)); },
         "T.size1() == 3 && T.size2() == 3"},
        {"inverse of 3x4", [] { hc::inverse(double_matrix(3, 4)); },
         "T.size1() == 3 && T.size2() == 3"},
        {"inverse, last row 0.999",
         [] { hc::inverse(mat({{1, 0, 0}, {0, 1, 0}, {0, 0, 0.999}})); },
         "T(2, 0) == 0 && T(2, 1) == 0 && T(2, 2) == 1"},
        {"inverse, last row (1e-300, 0, 1)",
         [] { hc::inverse(mat({{1, 0, 0}, {0, 1, 0}, {1e-300, 0, 1}})); },
         "T(2, 0) == 0 && T(2, 1) == 0 && T(2, 2) == 1"},
        {"map_point of 2x3", [&] { hc::map_point(double_matrix(2, 3), 0, 0, x, y); },
         "M.size1() == 3 && M.size2() == 3"},
        {"map_point of 3x2", [&] { hc::map_point(double_matrix(3, 2), 0, 0, x, y); },
         "M.size1() == 3 && M.size2() == 3"},
        {"bbox of 2x2",
         [&] { hc::get_transformed_bbox(double_matrix(2, 2), 4, 4, x, y, x, y); },
         "M.size1() == 3 && M.size2() == 3"},
        {"norm of 2", [] { hc::norm(double_vector(2)); }, "v.size() == 3"},
        {"homogeneous of 3x3", [] { hc::get_homogeneous_matrix(double_matrix(3, 3), 0, 0); },
         "R.size1() == 2 && R.size2() == 2"},
        {"get_min of empty", [&] { boost_math::get_min(double_vector(0), value, index); },
         "v.size() > 0"},
        {"get_max of empty", [&] { boost_math::get_max(double_vector(0), value, index); },
         "v.size() > 0"},
        {"eig2d, E 3x3",
         [&] {
             double_matrix E3(3, 3);
             boost_math::eig2d(mat({{1, 0}, {0, 1}}), V, E3);
         },
         "M.size1() == 2 && M.size2() == 2 && V.size1() == 2 && V.size2() == 2 && "
         "E.size1() == 2 && E.size2() == 2"},
        {"eig2d, not symmetric", [&] { boost_math::eig2d(mat({{1, 2}, {2.0000001, 1}}), V, E); },
         "m21 == m12"},
        {"det of 2x3", [] { boost_math::det(double_matrix(2, 3)); }, "m.size1() == m.size2()"},
        {"inv of 3x2", [&] { boost_math::inv(double_matrix(3, 2), out); },
         "input.size1() == input.size2()"},
        {"negative sigma", [&] { boost_math::get_gaussian_filter(f, -1, true); },
         "sigma >= 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(stopText(c.call), c.condition) << c.what;
}

TEST(BoostMath, DeterminantAndInverse) {
    // Hand values: 0 * 0 - 1 * 1 = -1 and 3 * 6 - 8 * 4 = -14. The 3 x 3 permutation has one row
    // exchange, hence -1 again.
    EXPECT_EQ(boost_math::det(mat({{0, 1}, {1, 0}})), -1);
    EXPECT_EQ(boost_math::det(mat({{3, 8}, {4, 6}})), -14);
    EXPECT_DOUBLE_EQ(boost_math::det(mat({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}})), -1);
    // The second row is twice the first, so the determinant must come out as exactly 0, which inv
    // relies on further down to report the matrix as singular.
    EXPECT_EQ(boost_math::det(mat({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}})), 0);
    EXPECT_NEAR(boost_math::det(mat({{2, -3, 1}, {2, 0, -1}, {1, 4, 5}})), 49, 1e-12);
    EXPECT_EQ(boost_math::det(mat({{-7}})), -7);
    // The determinant of an empty matrix is the empty product, 1.
    EXPECT_EQ(boost_math::det(double_matrix(0, 0)), 1);

    double_matrix out;
    // The determinant is 4 * 6 - 7 * 2 = 10, which gives (6, -7; -2, 4) / 10.
    EXPECT_TRUE(boost_math::inv(mat({{4, 7}, {2, 6}}), out));
    expectMatrix(out, mat({{0.6, -0.7}, {-0.2, 0.4}}), 1e-15);

    const double_matrix A = mat({{2, -3, 1}, {2, 0, -1}, {1, 4, 5}});
    double_matrix Ai(1, 1);  // resized to the input's size
    ASSERT_TRUE(boost_math::inv(A, Ai));
    expectMatrix(prod(A, Ai), hc::get_scaling_matrix(1), 1e-14);

    // A singular 3x3 matrix leaves out as it was; a singular 2x2 one gives non-finite entries.
    double_matrix keep = mat({{9, 9}, {9, 9}});
    EXPECT_FALSE(boost_math::inv(mat({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}), keep));
    expectMatrix(keep, mat({{9, 9}, {9, 9}}));
    // Here 1 * 4 - 2 * 2 = 0 and the result is still true: for 2 x 2 input the return value does
    // not tell whether out is usable.
    EXPECT_TRUE(boost_math::inv(mat({{1, 2}, {2, 4}}), out));
    EXPECT_FALSE(std::isfinite(out(0, 0)));
}

TEST(BoostMath, RoundTakesHalvesUpwards) {
    const double cases[][2] = {{-0.5, 0}, {0.5, 1}, {-1.5, -1}, {2.4999, 2}, {-2.6, -3}, {7, 7}};
    for (const auto& c : cases) EXPECT_EQ(boost_math::round(c[0]), c[1]) << c[0];
}

TEST(BoostMath, Eig2dOfSymmetricMatrices) {
    double_matrix V(2, 2), E(2, 2);
    // Trace 4 and determinant 3 give the eigenvalues 1 and 3; the smaller one comes first on the
    // diagonal of E.
    boost_math::eig2d(mat({{2, 1}, {1, 2}}), V, E);
    expectMatrix(E, mat({{1, 0}, {0, 3}}), 1e-15);
    // An eigenvector's sign is free, so the test compares the two entries with each other instead
    // of with fixed numbers.
    EXPECT_NEAR(V(0, 0), -V(1, 0), 1e-15);  // first column along (1, -1)
    EXPECT_NEAR(boost_math::det(V), 1, 1e-15);

    // A general case checked against M v = lambda v for both columns.
    const double_matrix M = mat({{5, -2}, {-2, 1}});
    boost_math::eig2d(M, V, E);
    // The root of 32 is about 5.657, so the eigenvalues are about 0.172 and 5.828.
    const double disc = std::sqrt(4.0 * 4 + 4 * 4);  // sqrt((a-d)^2 + 4 b^2)
    EXPECT_NEAR(E(0, 0), (6 - disc) / 2, 1e-14);
    EXPECT_NEAR(E(1, 1), (6 + disc) / 2, 1e-14);
    EXPECT_EQ(E(0, 1), 0);
    EXPECT_EQ(E(1, 0), 0);
    const double_matrix MV = prod(M, V);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(MV(i, k), E(k, k) * V(i, k), 1e-14);

    // The diagonal input is in descending order, so the eigenvalues must be exchanged and the
    // columns of V with them: (0, 1) belongs to 1 and (-1, 0) to 3.
    boost_math::eig2d(mat({{3, 0}, {0, 1}}), V, E);
    expectMatrix(E, mat({{1, 0}, {0, 3}}));
    expectMatrix(V, mat({{0, -1}, {1, 0}}));
    boost_math::eig2d(mat({{1, 0}, {0, 3}}), V, E);
    expectMatrix(E, mat({{1, 0}, {0, 3}}));
    expectMatrix(V, mat({{1, 0}, {0, 1}}));
    // expectMatrix cannot tell -0 from 0, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(V(0, 1)));  // a negative zero
}

TEST(BoostMath, VectorFunctions) {
    double value;
    int index;
    // Indices count from 0, and of equal elements the first one is reported: 1 stands at 1 and 2,
    // 5 in the next call likewise.
    boost_math::get_min(vec({3, 1, 1, 2}), value, index);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(index, 1);
    boost_math::get_max(vec({2, 5, 5}), value, index);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(index, 1);

    double_vector v = vec({0, 1, -2});
    boost_math::comp_exp(v);
    EXPECT_EQ(v(0), 1);
    EXPECT_DOUBLE_EQ(v(1), std::exp(1.0));
    EXPECT_DOUBLE_EQ(v(2), std::exp(-2.0));

    double_vector f;
    boost_math::get_gaussian_filter(f, 1, false);
    // Sigma 1 gives three elements on either side of the centre. The outermost lies at distance 3,
    // hence exp(-9 / 2), and the centre stays 1 because nothing is normalised.
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f(3), 1);
    EXPECT_DOUBLE_EQ(f(0), std::exp(-4.5));
    EXPECT_EQ(f(1), f(5));
    boost_math::get_gaussian_filter(f, 1, true);
    double sum = 0;
    for (double t : f) sum += t;
    EXPECT_NEAR(sum, 1, 1e-15);
    // Small sigmas leave just the centre element. Sigma 0 is allowed by the precondition and must
    // give 1 like the others.
    for (double sigma : {0.0, 0.1}) {
        boost_math::get_gaussian_filter(f, sigma, true);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f(0), 1);
    }
}

TEST(BoostMath, PrintWritesEachElementFollowedByABlank) {
    ::testing::internal::CaptureStdout();
    boost_math::print_vector(vec({1, 2.5, -3}));
    boost_math::print_matrix(mat({{1, 2}, {3, 4}}));
    // Fetching the text also ends the capture begun above, so later output reaches the console
    // again.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1 2.5 -3 \n1 2 \n3 4 \n");
}

}  // namespace
