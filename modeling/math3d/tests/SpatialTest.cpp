/*
 * Checks the spatial vector and matrix operators on small integers, which doubles hold exactly, so
 * exact equality can be used throughout.
 */
#include <gtest/gtest.h>

#include "math3d/SpatialMatrix.hpp"
#include "math3d/SpatialVector.hpp"

using math3d::Matrix3x3;
using math3d::SpatialMatrix;
using math3d::SpatialVector;
using math3d::Vector3;

TEST(SpatialVector, ValuesAndArithmetic) {
    SpatialVector const zero;
    EXPECT_EQ(Vector3(), zero.angular);
    EXPECT_EQ(Vector3(), zero.linear);
    SpatialVector const a(Vector3(1, 2, 3), Vector3(4, 5, 6));
    SpatialVector const b(Vector3(1, 1, 1), Vector3(0, 0, 2));
    EXPECT_EQ(SpatialVector(Vector3(2, 3, 4), Vector3(4, 5, 8)), a + b);
    EXPECT_EQ(SpatialVector(Vector3(0, 1, 2), Vector3(4, 5, 4)), a - b);
    EXPECT_TRUE(a != b);
    // Only the last linear component differs, so a comparison that stopped at the angular half
    // would fail here.
    EXPECT_TRUE(a != SpatialVector(Vector3(1, 2, 3), Vector3(4, 5, 7)));
    EXPECT_FALSE(a != a);
}

TEST(SpatialMatrix, BlocksActOnAngularThenLinear) {
    SpatialMatrix const zero;
    double const zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Matrix3x3(zeros), zero.a11);
    EXPECT_EQ(Matrix3x3(zeros), zero.a22);
    double const d[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    double const s[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    Matrix3x3 const I, D(d), S(s);
    SpatialMatrix const m(I, D, S, I * 2.0);
    // The top half is (1, 2, 3) + (2, 3, 4) = (3, 5, 7), the bottom (2, 3, 1) + (2, 2, 2) = (4, 5,
    // 3).
    SpatialVector const v(Vector3(1, 2, 3), Vector3(1, 1, 1));
    // (I w + D l, S w + 2 l)
    EXPECT_EQ(SpatialVector(Vector3(3, 5, 7), Vector3(4, 5, 3)), m * v);
    SpatialMatrix const sum = m + m;
    EXPECT_EQ(I * 2.0, sum.a11);
    EXPECT_EQ(D * 2.0, sum.a12);
    EXPECT_EQ(S * 2.0, sum.a21);
    EXPECT_EQ(I * 4.0, sum.a22);
    EXPECT_EQ(zero, m - m);
    EXPECT_TRUE(m != zero);
    // Only a22 differs, the last block compared.
    EXPECT_FALSE(m == SpatialMatrix(I, D, S, I));
}
