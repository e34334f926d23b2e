/*
 * Checks the numeric rules that turn assembly mates into locked and free axes. A mate's kind and
 * its two geometry codes yield one translation code and one rotation code. Such codes, passed by
 * hand in the later tests, either build a new axis frame or narrow an existing DofSet, and free
 * rotation axes can also receive a known point. A flag of -1 means locked; 0 and 1 both count as
 * free. The tolerances are globals shared by the tests, so the ApplyConstrain fixture resets them
 * before and after each of its tests.
 */
#include "AssemblyBuilder.hpp"

#include "cadimport/translate/MateGeometry.hpp"

#include <cmath>
#include <tuple>

using namespace pmi_toolkit;
using cadtr::expectVec;

namespace {

// One row of the classification table: g1 and g2 are the geometry codes of side 1 and side 2, in
// that order, followed by the two expected codes. The label appears in the failure message.
struct ClassifyCase {
    const char* label;
    int kind, g1, g2;
    int translation, rotation;
};

// Side order matters: point/cylinder gives rotation code 11 but cylinder/point gives 0. A kind or
// geometry out of range gives 0/11, while a valid pair without an entry gives 9/9. Kind 7 gives
// 3/3 even with geometry 9, so its result must not depend on the geometry range check.
const ClassifyCase kClassifyCases[] = {
    {"lock ignores geometry", 7, 9, 9, 3, 3},
    {"kind above range", 8, 0, 0, 0, 11},
    {"kind below range", -1, 0, 0, 0, 11},
    {"geometry 6 on side 1", 0, 6, 0, 0, 11},
    {"geometry 6 on side 2", 0, 0, 6, 0, 11},
    {"coincident point point", 0, 0, 0, 3, 0},
    {"coincident plane plane", 0, 2, 2, 1, -2},
    {"coincident line plane", 0, 1, 2, 1, -1},
    {"coincident circle circle", 0, 5, 5, 3, -2},
    {"coincident cone circle", 0, 4, 5, 3, -2},
    {"coincident unlisted", 0, 2, 3, 9, 9},
    {"concentric cylinder cylinder", 1, 3, 3, -2, -2},
    {"concentric point cylinder", 1, 0, 3, -2, 11},
    {"concentric cylinder point", 1, 3, 0, -2, 0},
    {"concentric plane plane", 1, 2, 2, 2, 2},
    {"perpendicular line plane", 2, 1, 2, 0, 2},
    {"perpendicular plane line", 2, 2, 1, 0, -2},
    {"parallel line line", 3, 1, 1, 0, -2},
    {"parallel cone cone", 3, 4, 4, 0, -2},
    {"tangent plane cylinder", 4, 2, 3, -2, 11},
    {"tangent point point", 4, 0, 0, 9, 9},
    {"distance point point", 5, 0, 0, 0, 6},
    {"distance point plane", 5, 0, 2, 1, 0},
    {"distance line line", 5, 1, 1, 11, 11},
    {"angle line line", 6, 1, 1, 0, 1},
    {"angle plane plane", 6, 2, 2, 0, -2},
    {"angle line plane", 6, 1, 2, 9, 9},
};

class Classification : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classification, CodesOfKindAndGeometries) {
    const ClassifyCase& c = GetParam();
    const double zero[3] = {0, 0, 0};
    // Null components and zero vectors are enough here, because the expected codes depend on the
    // kind and the two geometries alone.
    boost::shared_ptr<Constrain> mate(
        new Constrain("m", c.kind, nullptr, nullptr, c.g1, c.g2, zero, zero, zero, zero));
    const ConstrainDofCodes codes(mate);
    EXPECT_EQ(codes.translationCode, c.translation) << c.label;
    EXPECT_EQ(codes.rotationCode, c.rotation) << c.label;
    EXPECT_EQ(codes.constrain, mate);
}

INSTANTIATE_TEST_SUITE_P(Table, Classification, ::testing::ValuesIn(kClassifyCases));

TEST(CodeTables, ListedCellsAndDefaults) {
    // Kinds 0..6 list 24, 20, 4, 6, 5, 9 and 2 cells; all others are 9/9, kind 7 is 0/0.
    const int listed[7] = {24, 20, 4, 6, 5, 9, 2};
    for (int k = 0; k < 8; ++k) {
        int count = 0;
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) {
                // Cells are indexed by kind, then by geometry of side 1 and of side 2, each 0 to
                // 5. That is why geometry 6 counts as out of range in the table above.
                const int t = translationCodeTable.cell[k][a][b];
                const int r = rotationCodeTable.cell[k][a][b];
                // The cells of kind 7 hold 0/0 although classifying such a mate gives 3/3, so that
                // result does not come from these tables.
                if (k == 7) {
                    EXPECT_EQ(t, 0);
                    EXPECT_EQ(r, 0);
                } else if (t != 9 || r != 9) {
                    // A cell counts as listed when either table differs from 9, so a new entry
                    // also needs its kind's number in listed raised.
                    ++count;
                }
            }
        if (k < 7) {
            EXPECT_EQ(count, listed[k]) << "kind " << k;
        }
    }
}

TEST(PerpendicularUnitVector, WorkedExamples) {
    double out[3];
    const double z[3] = {0, 0, 1};
    perpendicularUnitVector(z, 1e-5, out);
    EXPECT_DOUBLE_EQ(out[0], -1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    // The cosine of a quarter turn is about 6.1e-17 in doubles, not exactly zero, hence a near
    // comparison for this component.
    EXPECT_NEAR(out[2], 6.123233995736766e-17, 1e-30);

    const double d[3] = {1, 2, 3};
    perpendicularUnitVector(d, 1e-5, out);
    const double r3 = 1.0 / std::sqrt(3.0);
    // The expected vector has 1 in x and y, and z solves the zero dot product: -(1 + 2) / 3 = -1.
    // Scaling (1, 1, -1) to unit length gives these values.
    expectVec(out, r3, r3, -r3);

    const double e[3] = {3, 1, 1};
    perpendicularUnitVector(e, 1e-5, out);
    const double n = std::sqrt(4.0 / 9.0 + 2.0);
    // Here the component solved for is x, the largest of the input: -(1 + 1) / 3 = -2/3, with 1 in
    // y and z. The length before scaling is sqrt(4/9 + 2).
    expectVec(out, -2.0 / 3.0 / n, 1 / n, 1 / n);

    // Along x: a quarter turn about z, keeping the length.
    const double x2[3] = {2, 0, 0};
    perpendicularUnitVector(x2, 1e-5, out);
    expectVec(out, 0, 2, 0, 1e-15);
}

TEST(PerpendicularUnitVector, PerpendicularForAnyDirectionAndFiniteForTinyOnes) {
    const double dirs[][3] = {{0.3, -0.7, 0.2}, {-5, 1, 0.5}, {0, 1, 0}, {0, 3, 1e-9},
                              {1, 1, 1},        {-1, 0.2, -9}};
    for (const auto& d : dirs) {
        double out[3];
        perpendicularUnitVector(d, 1e-5, out);
        EXPECT_NEAR(out[0] * d[0] + out[1] * d[1] + out[2] * d[2], 0.0, 1e-9);
        // The bound is 0.5 rather than a test for length 1, because an input along a coordinate
        // axis can keep its own length, as (2, 0, 0) does above.
        EXPECT_GT(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), 0.5);
    }
    // Each of these is shorter than the 1e-5 tolerance. The result must still be a usable
    // direction, with no division by a vanishing length; a NaN would fail both comparisons.
    const double tiny[][3] = {{0, 0, 0}, {1e-7, 0, 0}, {0, 1e-7, 0}, {0, 0, 1e-9}};
    for (const auto& d : tiny) {
        double out[3];
        perpendicularUnitVector(d, 1e-5, out);
        EXPECT_DOUBLE_EQ(std::fabs(out[0]) + std::fabs(out[1]) + std::fabs(out[2]), 1.0);
        EXPECT_EQ(out[0] * d[0] + out[1] * d[1] + out[2] * d[2], 0.0);
    }
}

// secondIsB tells whether axis 1 should be b itself. It can be false while useSecond is true, as
// for code -2, where axis 1 is still the computed perpendicular of a.
struct FrameCase {
    int code;
    bool useSecond;
    int flags[3];
    bool secondIsB;
};

TEST(BuildAxisFrame, FlagsAndAxesByCode) {
    // The size of the code is the number of locked axes and the sign tells where locking starts: 2
    // locks axes 0 and 1, while -2 locks axes 2 and 1 and leaves axis 0, the direction a, free.
    const FrameCase cases[] = {
        {3, false, {-1, -1, -1}, false}, {2, false, {-1, -1, 1}, false},
        {1, false, {-1, 1, 1}, false},   {1, true, {-1, 1, 1}, true},
        {-1, true, {1, 1, -1}, true},    {-1, false, {1, 1, -1}, false},
        {-2, true, {1, -1, -1}, false},  {-3, false, {-1, -1, -1}, false},
    };
    const double a[3] = {0, 0, 1}, b[3] = {1, 0, 0};
    for (const FrameCase& c : cases) {
        const DofSet set = buildAxisFrame(c.code, a, b, c.useSecond);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(set.flags[k], c.flags[k]) << "code " << c.code << " axis " << k;
        double axis0[3], axis1[3], axis2[3];
        getAxisRow(set.axes, 0, axis0);
        getAxisRow(set.axes, 1, axis1);
        getAxisRow(set.axes, 2, axis2);
        expectVec(axis0, 0, 0, 1);
        if (c.secondIsB)
            expectVec(axis1, 1, 0, 0);
        else
            expectVec(axis1, -1, 0, 6.123233995736766e-17, 1e-20);
        // axis 2 = axis 0 x axis 1
        expectVec(axis2, -axis1[1], axis1[0], 0, 1e-15);
    }
    // Code 0 ignores a and b: identity, all free.
    const DofSet free = buildAxisFrame(0, a, b, true);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(free.axes[i], identity[i]);
    EXPECT_EQ(countFreeDofs(free.flags), 3);
}

// Starts each test with identity axes, all free, and no located axis points, so a test states just
// the restrictions it needs.
class ApplyConstrain : public ::testing::Test {
protected:
    void SetUp() override {
        resetMateTolerances();
        setIdentityAxes(freeSet.axes);
        freeSet.flags[0] = freeSet.flags[1] = freeSet.flags[2] = 1;
        std::fill(points.located, points.located + 3, 0);
        setIdentityAxes(points.points);
    }
    // Keeps a tolerance changed inside a test, such as the angle tolerance of 1.0, from reaching
    // later tests in the same process.
    void TearDown() override { resetMateTolerances(); }

    // Puts the set under test in the rotation or the translation slot according to kind and fills
    // the other slot with freeSet. The rotation code comes before the translation code.
    DofSet apply(DofKind kind, const DofSet& set, const double* d, int rotationCode,
                 int translationCode) {
        const double e[3] = {0, 1, 0}, q[3] = {0, 0, 0};
        return kind == DOF_ROTATION ? applyConstrainToDofs(kind, set, freeSet, points, d, e,
                                                           rotationCode, translationCode, q)
                                    : applyConstrainToDofs(kind, freeSet, set, points, d, e,
                                                           rotationCode, translationCode, q);
    }

    DofSet freeSet;
    AxisPoints points;
};

TEST_F(ApplyConstrain, CodesZeroTwoAndThree) {
    // This direction matches no coordinate axis, so a frame rebuilt around it would show up in the
    // axes comparison. Code 2 leaves the set unchanged here, unlike in buildAxisFrame, where it
    // locks two axes.
    const double d[3] = {0.6, 0.8, 0};
    for (DofKind kind : {DOF_ROTATION, DOF_TRANSLATION}) {
        const DofSet zero = apply(kind, freeSet, d, 0, 0);
        const DofSet two = apply(kind, freeSet, d, 2, 2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(zero.flags[k], 1);
            EXPECT_EQ(two.flags[k], 1);
        }
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(zero.axes[i], freeSet.axes[i]);
            EXPECT_EQ(two.axes[i], freeSet.axes[i]);
        }
        EXPECT_EQ(countFreeDofs(apply(kind, freeSet, d, 3, 3).flags), 0);
    }
}

TEST_F(ApplyConstrain, GeneralDirectionLeavesItAsTheOneFreeAxis) {
    const double r2 = 1.0 / std::sqrt(2.0);
    const double d[3] = {r2, r2, 0};
    // The direction lies at 45 degrees between two free axes and matches neither, so the frame is
    // turned: axis 0 becomes d and stays free, the other two are locked.
    const DofSet out = apply(DOF_TRANSLATION, freeSet, d, 0, -2);
    EXPECT_EQ(out.flags[0], 1);
    EXPECT_EQ(out.flags[1], -1);
    EXPECT_EQ(out.flags[2], -1);
    double axis[3];
    getAxisRow(out.axes, 0, axis);
    expectVec(axis, r2, r2, 0);
}

TEST_F(ApplyConstrain, LockAlongAnAxisAndAcrossIt) {
    // Code 1 along the free x axis locks exactly it (phase 1).
    const double x[3] = {1, 0, 0};
    const DofSet along = apply(DOF_TRANSLATION, freeSet, x, 0, 1);
    EXPECT_EQ(along.flags[0], -1);
    EXPECT_EQ(along.flags[1], 1);
    EXPECT_EQ(along.flags[2], 1);

    // Code -2 along y on a set free only about z: y is across z, so z is locked too.
    DofSet aboutZ = freeSet;
    aboutZ.flags[0] = aboutZ.flags[1] = -1;
    const double y[3] = {0, 1, 0};
    // The mate leaves rotation about y alone and the set allows rotation about z alone; they share
    // no axis, so nothing remains free.
    EXPECT_EQ(countFreeDofs(apply(DOF_ROTATION, aboutZ, y, -2, 1).flags), 0);
}

TEST_F(ApplyConstrain, AngleToleranceOfOneSkipsPhaseOne) {
    // The same input gives -1, 1, 1 under the default tolerance in the test above; the flags below
    // are the reverse, which tells the two phases apart.
    mateAngleTolerance = 1.0;
    const double x[3] = {1, 0, 0};
    // Phase 2 with no axis across d: code 1 keeps axis 0, now along d, and locks 1 and 2.
    const DofSet out = apply(DOF_TRANSLATION, freeSet, x, 0, 1);
    EXPECT_EQ(out.flags[0], 1);
    EXPECT_EQ(out.flags[1], -1);
    EXPECT_EQ(out.flags[2], -1);
}

TEST_F(ApplyConstrain, DistinctParallelRotationAxesLeaveNoRotation) {
    // A rotation about z with a known point at the origin; a second revolute-like mate about
    // a parallel axis through (1, 0, 0) with its translations locked locks it.
    DofSet aboutZ = freeSet;
    aboutZ.flags[0] = aboutZ.flags[1] = -1;
    // Marks the point of axis 2 as known. Component i of the point of axis k is stored at k + 3 *
    // i, so the loop below replaces the identity's (0, 0, 1) with the origin.
    points.located[2] = 1;
    for (int i = 0; i < 3; ++i)
        points.points[2 + 3 * i] = 0.0;
    const double z[3] = {0, 0, 1}, e[3] = {1, 0, 0}, q[3] = {1, 0, 0};
    DofSet locked = freeSet;
    locked.flags[0] = locked.flags[1] = locked.flags[2] = -1;
    const DofSet out =
        applyConstrainToDofs(DOF_ROTATION, aboutZ, locked, points, z, e, -2, 3, q);
    EXPECT_EQ(out.flags[2], -1);

    // The same axis through a point on it keeps the rotation.
    const double onAxis[3] = {0, 0, 4};
    // The point lies 4 away from the known one but along the axis itself, so the two axes
    // coincide. In the case above the offset of 1 ran across the axis.
    const DofSet kept =
        applyConstrainToDofs(DOF_ROTATION, aboutZ, locked, points, z, e, -2, 3, onAxis);
    EXPECT_EQ(kept.flags[2], 1);
}

TEST(FitFreeAxes, LocatedByFreeTranslations) {
    resetMateTolerances();
    DofSet R, T;
    setIdentityAxes(R.axes);
    setIdentityAxes(T.axes);
    double points[9];
    setIdentityAxes(points);
    const double q[3] = {4, 5, 6};
    const auto setFlags = [](DofSet& s, int a, int b, int c) {
        s.flags[0] = a;
        s.flags[1] = b;
        s.flags[2] = c;
    };

    setFlags(R, 1, 1, 1);
    setFlags(T, 1, 1, 1);
    // The argument order is translations first, then rotations, the opposite of
    // applyConstrainToDofs; both are DofSets, so the compiler cannot catch a swap.
    AxisPoints fit = fitFreeAxes(points, T, R, q);
    EXPECT_EQ(fit.located[0] + fit.located[1] + fit.located[2], 0);

    // With one free translation all three free rotation axes count as located, yet their points
    // stay as passed in and are not set to q.
    setFlags(T, -1, 1, -1);
    fit = fitFreeAxes(points, T, R, q);
    EXPECT_EQ(fit.located[0] + fit.located[1] + fit.located[2], 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fit.points[i], points[i]);

    // Free translations in the x-y plane: the rotation about z has no fixed place.
    setFlags(T, 1, 1, -1);
    // Axis 0 is a free rotation within the plane of the free translations, so it is located at q.
    // Axis 1 is a locked rotation and gets no point.
    setFlags(R, 1, -1, 1);
    fit = fitFreeAxes(points, T, R, q);
    EXPECT_EQ(fit.located[0], 1);
    EXPECT_EQ(fit.located[1], 0);
    EXPECT_EQ(fit.located[2], 0);
    double p0[3];
    getAxisRow(fit.points, 0, p0);
    expectVec(p0, 4, 5, 6);

    setFlags(R, -1, -1, -1);
    fit = fitFreeAxes(points, T, R, q);
    EXPECT_EQ(fit.located[0] + fit.located[1] + fit.located[2], 0);
}

TEST(DofFlags, PartitionCountClear) {
    const int32_t flags[3] = {-1, 1, 0};
    int notLocked[3] = {-1, -1, -1}, locked[3] = {7, 7, 7};
    // Indices are packed from the front of each output and unused slots are left alone: flags -1,
    // 1, 0 give notLocked 1, 2 and locked 0, so the fill values -1 and 7 survive behind them.
    partitionDofFlags(flags, notLocked, locked);
    EXPECT_EQ(notLocked[0], 1);
    EXPECT_EQ(notLocked[1], 2);
    EXPECT_EQ(notLocked[2], -1);
    EXPECT_EQ(locked[0], 0);
    EXPECT_EQ(locked[1], 7);
    EXPECT_EQ(countFreeDofs(flags), 2);
    int32_t cleared[3] = {1, -1, 1};
    clearDofFlags(cleared);
    // Clearing writes 0, not 1, and 0 still counts as free.
    EXPECT_EQ(countFreeDofs(cleared), 3);
    EXPECT_EQ(cleared[0] | cleared[1] | cleared[2], 0);

    const double values[4] = {1, 5, 5, 2};
    // Among equal maxima the first one is returned, and an empty range returns its end pointer.
    EXPECT_EQ(maxElementOf(values, values + 4), values + 1);
    EXPECT_EQ(maxElementOf(values, values), values);
}

TEST(MateTolerances, ResetGivesDefaults) {
    // Values that differ from the defaults, so the test fails if the reset misses one of the
    // three.
    mateLengthTolerance = 1;
    mateAngleTolerance = 2;
    mateZeroTolerance = 3;
    resetMateTolerances();
    EXPECT_EQ(mateLengthTolerance, 1e-5);
    EXPECT_EQ(mateAngleTolerance, 1e-5);
    EXPECT_EQ(mateZeroTolerance, 1e-12);
}

}  // namespace
