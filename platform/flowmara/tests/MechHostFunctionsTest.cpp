// The mechanics host functions of the stand-in: the cubic spline of "mech_constructSpline"
// checked against splines solved independently here (all piece conditions of one dense
// system), its refusals, the functions that answer from their inputs or only record, and block
// parameter names that compare without regard to case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"

namespace fm = corvex_standin::flowmara;
using corvex_standin::hostErrorId;
using corvex_standin::cx::own;
using corvex_standin::cx::textOf;
using Owned = corvex_standin::cx::OwnedArray;

namespace {

using Vector = std::vector<double>;
using Points = std::vector<Vector>;  // one (x, y, z) per point

// Elements are stored by column, so point j fills elements 3j to 3j + 2. The y of point 2, for
// example, is element 7.
Owned matrixOf(const Points& points) {
    Owned m = own(cxCreateDoubleMatrix(3, points.size(), cxREAL));
    for (std::size_t j = 0; j < points.size(); ++j)
        for (int d = 0; d < 3; ++d) cxGetPr(m.get())[3 * j + d] = points[j][d];
    return m;
}

// Borrows its inputs: the caller keeps owning them, so one array can serve several calls. One
// output is requested even from functions called for their effect.
Owned call(const char* name, std::vector<cxArray*> inputs) {
    cxArray* out = nullptr;
    inCallFcn(1, &out, static_cast<int>(inputs.size()), inputs.data(), name);
    return own(out);
}

Owned spline(const Points& points, const char* ends) {
    Owned m = matrixOf(points);
    Owned e = own(cxCreateString(ends));
    return call("mech_constructSpline", {m.get(), e.get()});
}

// A missing field gives an empty vector, so the comparison in the test fails with a message
// instead of reading through null. The values are copied and outlive the struct.
Vector field(const cxArray* s, const char* name) {
    const cxArray* f = cxGetField(s, 0, name);
    if (!f) return {};
    return Vector(cxGetPr(f), cxGetPr(f) + cxGetNumberOfElements(f));
}

// Solves A x = b (n x n, row-major) by elimination with partial pivoting.
Vector solveDense(std::vector<Vector> a, Vector b) {
    const std::size_t n = b.size();
    // The row exchange is necessary, not just a gain in accuracy. The first equation from piecesOf
    // is d = y[0], with its one nonzero in column 3, so a[0][0] is 0 and would otherwise be the
    // first divisor. Both arguments are taken by value, so the elimination works on copies.
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double m = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k) a[r][k] -= m * a[c][k];
            b[r] -= m * b[c];
        }
    }
    Vector x(n);
    // Back substitution from the last unknown to the first. The index is unsigned, so it is tested
    // before it is decremented: the body sees n - 1 down to 0 and the loop ends without wrapping
    // around inside it.
    for (std::size_t c = n; c-- > 0;) {
        double v = b[c];
        for (std::size_t k = c + 1; k < n; ++k) v -= a[c][k] * x[k];
        x[c] = v / a[c][c];
    }
    return x;
}

// The cubic pieces S_i(s) = a s^3 + b s^2 + c s + d (s from the piece's break) of one
// coordinate y over the steps h, from the 4n conditions: values at both ends of each piece,
// equal first and second derivatives at inner breaks, and two end conditions. Result: a, b, c,
// d of piece 0, then of piece 1, ...
Vector piecesOf(const Vector& y, const Vector& h, const std::string& ends) {
    // The equations have to add up to 4n for a square system: 2n end values, 2(n - 1) joins at
    // inner breaks and 2 end conditions. For n = 3 that is 6 + 4 + 2 = 12.
    const std::size_t n = h.size(), size = 4 * n;
    std::vector<Vector> a;
    Vector rhs;
    // Appends an equation of zeros with right side 0 and returns its coefficients. The reference
    // points into a vector that grows, so it must not be used after the next call of row().
    // Conditions that equal zero leave rhs alone; the others set rhs.back() right after their row.
    auto row = [&]() -> Vector& {
        a.emplace_back(size, 0.0);
        rhs.push_back(0.0);
        return a.back();
    };
    // Column of an unknown: coefficients count 0 to 3 for a, b, c, d, so b of piece 2 is column 9.
    auto at = [](std::size_t piece, int coefficient) { return 4 * piece + coefficient; };
    // Two equations per piece. At s = 0 just d remains, which gives d = y[i]; at s = h[i] the full
    // cubic must give y[i + 1]. Together they also make the curve continuous.
    for (std::size_t i = 0; i < n; ++i) {
        row()[at(i, 3)] = 1;
        rhs.back() = y[i];
        Vector& end = row();
        end[at(i, 0)] = h[i] * h[i] * h[i];
        end[at(i, 1)] = h[i] * h[i];
        end[at(i, 2)] = h[i];
        end[at(i, 3)] = 1;
        rhs.back() = y[i + 1];
    }
    // The first and second derivative of piece i at its end minus those of piece j at its start.
    auto slopeJoin = [&](std::size_t i, std::size_t j) {
        // The slope at the end of piece i is 3ah² + 2bh + c, and at the start of piece j it is c
        // alone. The subtraction uses -= so that a piece joined to itself would have its c terms
        // cancel instead of overwriting one another.
        Vector& r = row();
        r[at(i, 0)] = 3 * h[i] * h[i];
        r[at(i, 1)] = 2 * h[i];
        r[at(i, 2)] = 1;
        r[at(j, 2)] -= 1;
    };
    auto curvatureJoin = [&](std::size_t i, std::size_t j) {
        // The second derivative at the end of piece i is 6ah + 2b, and at the start of piece j it
        // is 2b.
        Vector& r = row();
        r[at(i, 0)] = 6 * h[i];
        r[at(i, 1)] = 2;
        r[at(j, 1)] -= 2;
    };
    // Written as i + 1 < n, the loop covers the n - 1 inner breaks and does nothing for a single
    // piece.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        slopeJoin(i, i + 1);
        curvatureJoin(i, i + 1);
    }
    // The two end conditions become joins as well: the end of the last piece runs into the start
    // of piece 0 with equal slope and curvature. Equal values need no equation here, since the
    // caller closes the points.
    if (ends == "periodic") {
        slopeJoin(n - 1, 0);
        curvatureJoin(n - 1, 0);
    } else if (ends == "natural" || n == 1) {
        // Curvature zero at both ends: b = 0 on the first piece, and 6ah + 2b = 0 at the end of
        // the last. A single not-a-knot piece comes here too, as it has no inner break; the result
        // is the straight line. From x = 0 to 2 with h = 1 it is a = b = 0, c = 2, d = 0.
        row()[at(0, 1)] = 1;
        Vector& r = row();
        r[at(n - 1, 0)] = 6 * h[n - 1];
        r[at(n - 1, 1)] = 2;
    } else if (n == 2) {
        // Not-a-knot through three points: the parabola.
        row()[at(0, 0)] = 1;
        // Without cubic terms, the equal slope and curvature at the one inner break make both
        // pieces the same parabola. The general rule below would state a0 = a1 twice for two
        // pieces and leave the system singular.
        row()[at(1, 0)] = 1;
    } else {
        // The third derivative of a piece is 6a, so equal a on the first two pieces, and on the
        // last two, makes it continuous at the first and last inner break. Three pieces are the
        // fewest for which these are two different equations.
        Vector& first = row();
        first[at(0, 0)] = 1;
        first[at(1, 0)] = -1;
        Vector& last = row();
        last[at(n - 2, 0)] = 1;
        last[at(n - 1, 0)] = -1;
    }
    return solveDense(a, rhs);
}

struct SplineCase {
    const char* name;
    const char* ends;
    Points points;
    // The expected number of pieces. It also tells the test whether the curve has to be closed: as
    // many pieces as points means that the first point is appended.
    std::size_t pieces;
};

// Carries no state; each case builds its own spline, and the parameter holds its inputs and
// expected piece count.
class SplineCases : public ::testing::TestWithParam<SplineCase> {};

TEST_P(SplineCases, MatchesTheSplineSolvedFromAllPieceConditions) {
    const SplineCase& c = GetParam();
    Owned s = spline(c.points, c.ends);
    ASSERT_TRUE(cxIsStruct(s.get()));
    EXPECT_EQ(field(s.get(), "dim"), Vector{3});
    EXPECT_EQ(field(s.get(), "pieces"), Vector{static_cast<double>(c.pieces)});

    // The curve's points, closed for a periodic curve; the breaks are its chord lengths
    // scaled to [0, 1].
    Points p = c.points;
    // PeriodicSquare has 4 points and 4 pieces, so its first point is repeated at the end.
    // PeriodicClosed has 4 points but 3 pieces and stays as given, as do the curves that aren't
    // periodic, with one piece fewer than points.
    if (c.pieces == p.size()) p.push_back(p.front());
    Vector breaks = {0};
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        breaks.push_back(breaks.back() + std::hypot(p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1],
                                                    p[i + 1][2] - p[i][2]));
    // Dividing in place works because breaks.back() is the last element visited, so the total
    // stays intact until it becomes 1 itself. The closed square has chords 1, 2, 1, 2 and total 6,
    // which gives the breaks 0, 1/6, 1/2, 2/3, 1.
    for (double& b : breaks) b /= breaks.back();
    const Vector got = field(s.get(), "breaks");
    // Stops the test on a wrong length, because the loop below indexes got up to c.pieces. The two
    // ends are then compared exactly, the inner breaks with a tolerance.
    ASSERT_EQ(got.size(), c.pieces + 1);
    EXPECT_EQ(got.front(), 0.0);
    EXPECT_EQ(got.back(), 1.0);
    for (std::size_t i = 0; i <= c.pieces; ++i) EXPECT_NEAR(got[i], breaks[i], 1e-15) << "break " << i;

    const cxArray* coefs = cxGetField(s.get(), 0, "coefs");
    ASSERT_EQ(cxGetM(coefs), 3 * c.pieces);
    ASSERT_EQ(cxGetN(coefs), 4u);
    Vector h;
    // The steps come from the breaks computed here, not from those returned, so the expected
    // coefficients don't depend on the result under test.
    for (std::size_t i = 0; i < c.pieces; ++i) h.push_back(breaks[i + 1] - breaks[i]);
    for (int d = 0; d < 3; ++d) {
        Vector y;
        for (const Vector& point : p) y.push_back(point[d]);
        // The three coordinates share the steps and are solved as separate systems.
        const Vector want = piecesOf(y, h, c.ends);
        // The tolerance grows with the largest expected coefficient, as a and b become large when
        // steps are short. Starting at 1 keeps it from dropping below 1e-9 for flat coordinates.
        double scale = 1;
        for (double w : want) scale = std::max(scale, std::fabs(w));
        // The rows run through the coordinates within a piece, and the columns are a, b, c, d.
        // With 5 pieces there are 15 rows, so d of piece 2 in y is row 7, column 3, element 7 + 45
        // = 52.
        for (std::size_t i = 0; i < c.pieces; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(cxGetPr(coefs)[3 * i + d + j * 3 * c.pieces], want[4 * i + j], 1e-9 * scale)
                    << "piece " << i << " coordinate " << d << " coefficient " << j;
    }
}

// The last point differs from the first, so the periodic case has to add a sixth piece back to the
// start.
const Points kHelix = {{1, 0, 0}, {0, 1, 0.1}, {-1, 0, 0.2}, {0, -1, 0.3}, {1, 0, 0.4}, {0.5, 0.5, 0.6}};
// Four corners of a 1 by 2 rectangle. The unequal sides give unequal steps, so mixing up the steps
// of neighbouring pieces would change the result.
const Points kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}};

INSTANTIATE_TEST_SUITE_P(
    Curves, SplineCases,
    ::testing::Values(SplineCase{"NaturalHelix", "natural", kHelix, 5},
                      SplineCase{"NotAKnotHelix", "not-a-knot", kHelix, 5},
                      SplineCase{"NotAKnotFourPoints", "not-a-knot", kSquare, 3},
                      SplineCase{"NotAKnotThreePoints", "not-a-knot", {{0, 0, 0}, {1, 1, 0}, {3, 0, 1}}, 2},
                      SplineCase{"NaturalLine", "natural", {{0, 0, 0}, {2, 1, 0}}, 1},
                      SplineCase{"NotAKnotLine", "not-a-knot", {{0, 0, 0}, {2, 1, 0}}, 1},
                      // Closed by the spline: the first point follows the last.
                      SplineCase{"PeriodicSquare", "periodic", kSquare, 4},
                      SplineCase{"PeriodicTwoPoints", "periodic", {{0, 0, 0}, {1, 1, 1}}, 2},
                      SplineCase{"PeriodicHelix", "periodic", kHelix, 6},
                      // Closed already: no piece is added.
                      SplineCase{"PeriodicClosed", "periodic", {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 0, 0}}, 3}),
    [](const ::testing::TestParamInfo<SplineCase>& info) { return info.param.name; });

TEST(MechSpline, ANaturalSplineThroughThreeEvenPointsHasTheHandComputedMiddleCurvature) {
    // Breaks 0, 0.5, 1 with y = 0, 1, 0: slopes 2 and -2. The curvature at the middle break is
    // M = 6 (s1 - s0) / (2 (h0 + h1)) = 6 (-2 - 2) / 2 = -12, so b = M / 2 = -6 on piece 1 and
    // piece 0 is a = M / (6 h0) = -4, c = s0 - h0 M / 6 = 3.
    Owned s = spline({{0, 0, 0}, {0.5, 1, 0}, {1, 0, 0}}, "natural");
    // The pointer leads into the struct, so s has to stay alive while the coefficients are read.
    const cxArray* coefs = cxGetField(s.get(), 0, "coefs");
    const double* c = cxGetPr(coefs);
    // Three coordinates times two pieces; the factor of rows in the indices below selects the
    // coefficient column.
    const std::size_t rows = 6;
    // Coordinate y (d = 1) of piece 0 is row 1, of piece 1 row 4.
    EXPECT_NEAR(c[1 + 0 * rows], -4, 1e-12);
    EXPECT_NEAR(c[1 + 1 * rows], 0, 1e-12);
    EXPECT_NEAR(c[1 + 2 * rows], 3, 1e-12);
    EXPECT_NEAR(c[1 + 3 * rows], 0, 1e-12);
    // On piece 1, b is half the middle curvature, and d is the value 1 at the middle break, where
    // that piece starts.
    EXPECT_NEAR(c[4 + 1 * rows], -6, 1e-12);
    EXPECT_NEAR(c[4 + 3 * rows], 1, 1e-12);
    // Both chords are sqrt(1.25) long: the breaks are 0, 0.5 and 1.
    EXPECT_EQ(field(s.get(), "breaks"), (Vector{0, 0.5, 1}));
}

TEST(MechSpline, RefusesWhatItCannotFit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Refusal {
        Points points;
        const char* ends;
        const char* id;
    };
    // The names of the end conditions are matched with regard to case, so "Natural" is refused.
    // The point sets fail for too few points, for a repeated neighbour, which gives a chord of
    // length 0, and for a coordinate that is not a number. Two equal periodic points have total
    // length 0, by which the breaks could not be scaled.
    const std::vector<Refusal> refusals = {
        {kSquare, "clamped", "Flowmara:mech_constructSpline:EndConditions"},
        {kSquare, "Natural", "Flowmara:mech_constructSpline:EndConditions"},
        {{{1, 2, 3}}, "natural", "Flowmara:mech_constructSpline:Points"},
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, "natural", "Flowmara:mech_constructSpline:Points"},
        {{{0, 0, 0}, {nan, 0, 0}}, "natural", "Flowmara:mech_constructSpline:Points"},
        {{{0, 0, 0}, {0, 0, 0}}, "periodic", "Flowmara:mech_constructSpline:Points"}};
    for (const Refusal& r : refusals)
        EXPECT_EQ(hostErrorId([&] { spline(r.points, r.ends); }), r.id) << r.ends << " " << r.points.size();
    // Two rows instead of three: the shape is refused with the same id as unusable points.
    Owned flat = own(cxCreateDoubleMatrix(2, 3, cxREAL));
    Owned ends = own(cxCreateString("natural"));
    EXPECT_EQ(hostErrorId([&] { call("mech_constructSpline", {flat.get(), ends.get()}); }),
              "Flowmara:mech_constructSpline:Points");
}

TEST(MechHostFunctions, RootIsTheFirstGroundAndNoBlockCrossesABoundary) {
    Owned handles = own(cxCreateDoubleMatrix(3, 1, cxREAL));
    const double values[] = {7.5, 3.5, 9.5};
    for (int k = 0; k < 3; ++k) cxGetPr(handles.get())[k] = values[k];
    // The root is the first handle in the input, not the smallest: 7.5 wins over 3.5.
    EXPECT_EQ(cxGetScalar(call("mech_pick_root", {handles.get()}).get()), 7.5);
    Owned crossing = call("mech_detectNonVirtualBoundaries", {handles.get()});
    // No crossing is reported as an empty 0 x 1 double array and not as a null output.
    EXPECT_EQ(cxGetM(crossing.get()), 0u);
    EXPECT_EQ(cxGetN(crossing.get()), 1u);
    EXPECT_TRUE(cxIsDouble(crossing.get()));
    Owned none = own(cxCreateDoubleMatrix(0, 1, cxREAL));
    EXPECT_EQ(hostErrorId([&] { call("mech_pick_root", {none.get()}); }), "Corvex:interp:InvalidInput");
    // The third record is the refused call with the empty input, so a call is recorded even when
    // it ends in an error. The exact count also needs a record list that was empty when the test
    // began.
    ASSERT_EQ(fm::mechHostCalls().size(), 3u);
    EXPECT_EQ(fm::mechHostCalls()[0].name, "mech_pick_root");
    EXPECT_EQ(cxGetPr(fm::mechHostCalls()[0].inputs[0].get())[2], 9.5);
    EXPECT_EQ(fm::mechHostCalls()[1].name, "mech_detectNonVirtualBoundaries");
}

TEST(MechHostFunctions, MarkingFunctionsRecordTheirInputs) {
    Owned mark = own(cxCreateString("on"));
    Owned joints = own(cxCreateDoubleMatrix(2, 1, cxREAL));
    cxGetPr(joints.get())[0] = 4.5;
    cxGetPr(joints.get())[1] = 6.5;
    cxArray* cut[2] = {mark.get(), joints.get()};
    // Called for its effect: no output is requested, so the output pointer may be null.
    inCallFcn(0, nullptr, 2, cut, "mech_cutAffordance");
    Owned add = own(cxCreateString("add"));
    Owned root = own(cxCreateDoubleScalar(2.5));
    cxArray* output[2] = {add.get(), root.get()};
    inCallFcn(0, nullptr, 2, output, "mech_constraintOutput");
    // The array was already an input of the previous call and is used again, since the calls leave
    // ownership with the test.
    cxArray* model[1] = {root.get()};
    inCallFcn(0, nullptr, 1, model, "mech_import_viz_options");
    const auto& calls = fm::mechHostCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "mech_cutAffordance");
    EXPECT_EQ(textOf(calls[0].inputs[0].get()), "on");
    EXPECT_EQ(cxGetPr(calls[0].inputs[1].get())[1], 6.5);
    EXPECT_EQ(calls[1].name, "mech_constraintOutput");
    EXPECT_EQ(textOf(calls[1].inputs[0].get()), "add");
    EXPECT_EQ(cxGetScalar(calls[1].inputs[1].get()), 2.5);
    EXPECT_EQ(calls[2].name, "mech_import_viz_options");
    EXPECT_EQ(cxGetScalar(calls[2].inputs[0].get()), 2.5);
    // The reference calls leads into the record list, so its entries are read before the reset
    // empties it.
    corvex_standin::resetAll();
    EXPECT_TRUE(fm::mechHostCalls().empty());
}

TEST(BlockParameterNames, CompareWithoutRegardToCase) {
    fm::addModel("m");
    const double g = fm::addBlock("m/Ground");
    Owned h = own(cxCreateDoubleScalar(g));
    Owned first = own(cxCreateString("MachineID"));
    Owned second = own(cxCreateString("MachineId"));
    Owned zeros = own(cxCreateString("[0 0]"));
    Owned ids = own(cxCreateString("[1 0]"));
    cxArray* reset[3] = {h.get(), first.get(), zeros.get()};
    inCallFcn(0, nullptr, 3, reset, "set_param");
    // This call differs from the one above in both the function and the spelling "MachineId". It
    // still has to hit the same parameter, so "[0 0]" is gone and all three spellings read below
    // give "[1 0]".
    cxArray* activate[3] = {h.get(), second.get(), ids.get()};
    inCallFcn(0, nullptr, 3, activate, "mech_set_param");
    Owned lower = own(cxCreateString("machineid"));
    EXPECT_EQ(textOf(call("get_param", {h.get(), lower.get()}).get()), "[1 0]");
    EXPECT_EQ(textOf(call("get_param", {h.get(), first.get()}).get()), "[1 0]");
    EXPECT_EQ(textOf(fm::parameter(g, "MACHINEID")), "[1 0]");
    // "handle" was never set on this block; it is answered with the block's own handle.
    Owned handle = own(cxCreateString("handle"));
    EXPECT_EQ(cxGetScalar(call("get_param", {h.get(), handle.get()}).get()), g);

    // Dialog values likewise: one value per name in any case, at its first place and spelling.
    fm::setDialogText(g, "CoordPositionUnits", "m");
    fm::setDialogText(g, "ClassName", "Ground");
    // Overwrites the first value in another spelling. The list then has two entries, not three:
    // "CoordPositionUnits" keeps its place and spelling and now holds "cm".
    fm::setDialogText(g, "coordpositionunits", "cm");
    PMMachineData_tag* md = fm::machineData("m", {g});
    std::vector<std::pair<std::string, std::string>> seen;
    // The lambda has no captures, so the list is passed through the last argument and cast back to
    // its exact type inside.
    pmGetBlockData(
        pmGetListItemConnection(pmGetMachineDataList(md)),
        [](const char* name, const cxArray* value, void* out) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name, textOf(value));
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"CoordPositionUnits", "cm"},
                                                                       {"ClassName", "Ground"}}));
}

}  // namespace

namespace {

TEST(MechViewFunctions, DrawingWindowsAndTheGraphicsSwitch) {
    // -1 is passed as the window when there is none yet; opening returns the number that later
    // calls use.
    Owned none = own(cxCreateDoubleScalar(-1));
    Owned open = own(cxCreateString("openwindow"));
    Owned setup = own(cxCreateString("animationsetup"));
    Owned closing = own(cxCreateString("closewindow"));
    EXPECT_EQ(cxGetScalar(call("mech_gxdraw", {none.get(), open.get()}).get()), 1.0);
    EXPECT_EQ(cxGetScalar(call("mech_gxdraw", {none.get(), open.get()}).get()), 2.0) << "each window its own number";
    Owned window = own(cxCreateDoubleScalar(2));
    Owned shown = call("mech_gxdraw", {window.get(), setup.get()});
    EXPECT_EQ(cxGetM(shown.get()), 1u);
    EXPECT_EQ(cxGetN(shown.get()), 0u) << "no bodies added yet";
    call("mech_gxdraw", {window.get(), closing.get()});
    // Two kinds of refusal: the command is missing, then the command is a number instead of text.
    // Both are recorded like the calls that succeed.
    EXPECT_EQ(hostErrorId([&] { call("mech_gxdraw", {window.get()}); }), "Corvex:interp:InvalidInput");
    EXPECT_EQ(hostErrorId([&] { call("mech_gxdraw", {window.get(), window.get()}); }), "Corvex:interp:InvalidInput");

    // Without an input the function just reports the switch, which starts as "off".
    EXPECT_EQ(textOf(call("pv_gxvis", {}).get()), "off");
    Owned on = own(cxCreateString("on"));
    call("pv_gxvis", {on.get()});
    EXPECT_EQ(textOf(call("pv_gxvis", {}).get()), "on");
    Owned maybe = own(cxCreateString("maybe"));
    EXPECT_EQ(hostErrorId([&] { call("pv_gxvis", {maybe.get()}); }), "Corvex:interp:InvalidInput");
    // The refused value must leave the switch as it was, so it still reads "on".
    EXPECT_EQ(textOf(call("pv_gxvis", {}).get()), "on");

    const auto& calls = fm::mechHostCalls();
    // Six drawing calls, two of them refused, and five switch calls, one of them refused. The
    // close is therefore record 3, and switching to "on" is record 7, after the first query at 6.
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[3].name, "mech_gxdraw");
    EXPECT_EQ(textOf(calls[3].inputs[1].get()), "closewindow");
    EXPECT_EQ(cxGetScalar(calls[3].inputs[0].get()), 2.0);
    EXPECT_EQ(calls[7].name, "pv_gxvis");
    EXPECT_EQ(textOf(calls[7].inputs[0].get()), "on");
    corvex_standin::resetAll();
    // The reset puts back the switch and the window numbering as well as clearing the records, so
    // the next window is number 1 again.
    EXPECT_EQ(textOf(call("pv_gxvis", {}).get()), "off");
    EXPECT_EQ(cxGetScalar(call("mech_gxdraw", {none.get(), open.get()}).get()), 1.0);
}

TEST(MechViewFunctions, UpdateHighlightAndTemplateOnlyRecord) {
    Owned model = own(cxCreateString("pendulum"));
    Owned mode = own(cxCreateString("find"));
    for (const char* name : {"mech_update", "mech_hilite_system", "pvgx_set_guitemplate"}) {
        // The same two arrays serve all three calls. A return value of 0 means success, and no
        // output is requested.
        cxArray* inputs[2] = {model.get(), mode.get()};
        EXPECT_EQ(inCallFcn(0, nullptr, 2, inputs, name), 0) << name;
    }
    const auto& calls = fm::mechHostCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "mech_update");
    EXPECT_EQ(calls[1].name, "mech_hilite_system");
    EXPECT_EQ(calls[2].name, "pvgx_set_guitemplate");
    EXPECT_EQ(textOf(calls[2].inputs[1].get()), "find");
}

}  // namespace

namespace {

TEST(BlockParameterNames, NameIsTheLastNameOfThePathUnlessStored) {
    const double m = fm::addModel("robot");
    const double arm = fm::addBlock("robot/Arm/Upper arm");
    // The model's path is a single name and is returned whole. The block's path is cut at the last
    // slash and not at the space, so "robot/Arm/Upper arm" gives "Upper arm". The query uses
    // "name" in lower case.
    for (const auto& c : std::vector<std::pair<double, std::string>>{{m, "robot"}, {arm, "Upper arm"}}) {
        Owned h = own(cxCreateDoubleScalar(c.first));
        Owned name = own(cxCreateString("name"));
        EXPECT_EQ(textOf(call("get_param", {h.get(), name.get()}).get()), c.second);
    }
    Owned stored = own(cxCreateString("Shown arm"));
    // A stored value takes precedence over the name taken from the path.
    fm::setParameter(arm, "Name", stored.get());
    Owned h = own(cxCreateDoubleScalar(arm));
    Owned name = own(cxCreateString("Name"));
    EXPECT_EQ(textOf(call("get_param", {h.get(), name.get()}).get()), "Shown arm");
}

}  // namespace
