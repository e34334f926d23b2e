// "convhulln": the hull of a box and of random clouds, checked against Qhull's own facets (run
// here directly, without joggling), and the refusals of bad input and of options that are no
// part of computing a hull.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "InterpTestSupport.hpp"
#include "QhullReference.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"

using corvex_standin::hostErrorId;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;
using qhull_test::Point;
using qhull_test::reference;
using Face = std::array<int, 3>;  // 0-based

// Lays the points out by column, one row per point: with 4 points, the y of point 2 goes to index
// 1 * 4 + 2 = 6.
cxArray* pointsArray(const std::vector<Point>& p) {
    cxArray* a = cxCreateDoubleMatrix(p.size(), 3, cxREAL);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (int c = 0; c < 3; ++c) cxGetPr(a)[c * p.size() + i] = p[i][c];
    return a;
}

// The texts are handed over to the cell, so they are not destroyed separately.
cxArray* cellOf(const std::vector<std::string>& texts) {
    cxArray* c = cxCreateCellMatrix(1, texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) cxSetCell(c, k, cxCreateString(texts[k].c_str()));
    return c;
}

// Corner numbers in faces are 0-based, ready to index the point list.
struct Hull {
    std::vector<Face> faces;
    double volume = 0;
};

// convhulln(points[, options]) with both outputs.
Hull convhulln(const std::vector<Point>& p, const std::vector<std::string>* options) {
    Owned x = own(pointsArray(p));
    Owned o = own(options ? cellOf(*options) : nullptr);
    // Without options the second entry is null, and the input count of 1 keeps it out of the call.
    cxArray* in[2] = {x.get(), o.get()};
    cxArray* out[2] = {nullptr, nullptr};
    EXPECT_EQ(inCallFcn(2, out, options ? 2 : 1, in, "convhulln"), 0);
    Owned k = own(out[0]), v = own(out[1]);
    Hull h;
    EXPECT_EQ(cxGetN(k.get()), 3u);
    const std::size_t m = cxGetM(k.get());
    for (std::size_t f = 0; f < m; ++f) {
        Face face;
        for (int c = 0; c < 3; ++c) {
            // Corner numbers arrive as doubles, by column and counted from 1. They must be whole
            // and within 1 to the number of points before 1 is taken off, since the tests index
            // with them.
            double id = cxGetPr(k.get())[c * m + f];
            EXPECT_EQ(id, std::floor(id));
            EXPECT_GE(id, 1);
            EXPECT_LE(id, static_cast<double>(p.size()));
            face[c] = static_cast<int>(id) - 1;
        }
        h.faces.push_back(face);
    }
    h.volume = cxGetScalar(v.get());
    return h;
}

Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
using qhull_test::dot;
// The order of the corners sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). The
// corners must not lie on one line, or the length is zero and the division yields no usable
// normal.
Point rightHandNormal(const std::vector<Point>& p, const Face& f) {
    Point n = cross(sub(p[f[1]], p[f[0]]), sub(p[f[2]], p[f[0]]));
    double l = std::sqrt(dot(n, n));
    return {n[0] / l, n[1] / l, n[2] / l};
}

TEST(Convhulln, TheBoxHasTwelveOutwardTriangles) {
    std::vector<Point> box;
    // Bits 0, 1 and 2 of k choose x, y and z, so k = 5 gives the corner (2, 0, 5). The volume is 2
    // * 3 * 5 = 30, and six sides of two triangles each make twelve.
    for (int k = 0; k < 8; ++k) box.push_back({k & 1 ? 2.0 : 0.0, k & 2 ? 3.0 : 0.0, k & 4 ? 5.0 : 0.0});
    const Point centre = {1, 1.5, 2.5};
    const std::vector<std::string> joggled = {"QJ", "Pp"};
    // The cast gives both list entries the same type; a bare nullptr beside a pointer would not
    // compile here.
    for (const std::vector<std::string>* options : {static_cast<const std::vector<std::string>*>(nullptr), &joggled}) {
        Hull h = convhulln(box, options);
        ASSERT_EQ(h.faces.size(), 12u);
        EXPECT_NEAR(h.volume, 30.0, 1e-6);
        std::set<int> used;
        for (const Face& f : h.faces) {
            used.insert(f.begin(), f.end());
            Point n = rightHandNormal(box, f);
            // Each triangle lies in one side of the box and faces away from its centre.
            Point c = {(box[f[0]][0] + box[f[1]][0] + box[f[2]][0]) / 3, (box[f[0]][1] + box[f[1]][1] + box[f[2]][1]) / 3,
                       (box[f[0]][2] + box[f[1]][2] + box[f[2]][2]) / 3};
            EXPECT_GT(dot(n, sub(c, centre)), 0);
            // For a unit normal this sum is 1 only along an axis; a slanted one such as (0.6, 0.8,
            // 0) gives 1.4.
            EXPECT_NEAR(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0, 1e-6);
        }
        EXPECT_EQ(used.size(), 8u);
    }
}

class ConvhullnCloud : public ::testing::TestWithParam<unsigned> {};

TEST_P(ConvhullnCloud, HoldsEveryPointOnQhullsOwnFacets) {
    std::mt19937 random(GetParam());
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    // The parameter is both seed and size: 1 gives 12 points, 20 gives 145.
    std::vector<Point> cloud(5 + GetParam() * 7);
    for (Point& q : cloud) q = {coordinate(random), 2 * coordinate(random), 0.5 * coordinate(random)};
    const std::vector<std::string> joggled = {"QJ", "Pp"};
    Hull h = convhulln(cloud, &joggled);
    ASSERT_FALSE(h.faces.empty());
    EXPECT_NEAR(h.volume, reference(cloud).volume, 1e-9);
    // Normals are collected in the same order as the faces, as the check below takes the two lists
    // together.
    std::vector<Point> normals;
    for (const Face& f : h.faces) normals.push_back(rightHandNormal(cloud, f));
    qhull_test::expectHullOf(cloud, h.faces, normals, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvhullnCloud, ::testing::Values(1u, 2u, 3u, 7u, 20u));

TEST(Convhulln, FlatInputNeedsJoggling) {
    // All five points have z = 0, so they enclose no volume and the plain call fails. QJ has Qhull
    // shift the input slightly, which yields a very thin hull of at least four triangles.
    std::vector<Point> square = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.5, 0}};
    Owned x = own(pointsArray(square));
    cxArray* in[1] = {x.get()};
    cxArray* out[1] = {nullptr};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(1, out, 1, in, "convhulln"); }), "Corvex:interp:convhulln:QhullError");
    const std::vector<std::string> joggled = {"QJ", "Pp"};
    Hull h = convhulln(square, &joggled);
    EXPECT_GE(h.faces.size(), 4u);
    EXPECT_NEAR(h.volume, 0.0, 1e-6);
}

struct BadCall {
    const char* what;
    std::vector<Point> points;
    int columns;  // of the point array; 3 unless another shape is tried
    std::vector<std::string> options;
    const char* id;
};

class ConvhullnRefuses : public ::testing::TestWithParam<BadCall> {};

TEST_P(ConvhullnRefuses, WithItsError) {
    const BadCall& c = GetParam();
    // For another column count only the number of points is used; their coordinates are not copied
    // in.
    Owned x = own(c.columns == 3 ? pointsArray(c.points) : cxCreateDoubleMatrix(c.points.size(), c.columns, cxREAL));
    Owned o = own(cellOf(c.options));
    cxArray* in[2] = {x.get(), o.get()};
    cxArray* out[1] = {nullptr};
    // An empty option list means a call with one input, not a call with an empty cell.
    EXPECT_EQ(hostErrorId([&] { inCallFcn(1, out, c.options.empty() ? 1 : 2, in, "convhulln"); }), c.id) << c.what;
}

const std::vector<Point> kTetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Each case spoils one aspect of an otherwise acceptable call. "QJ" and "Pp" are accepted as
// separate texts elsewhere, but "QJ Pp" in one text is refused.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConvhullnRefuses,
    ::testing::Values(BadCall{"two columns", kTetra, 2, {}, "Corvex:interp:convhulln:InvalidInput"},
                      BadCall{"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3, {}, "Corvex:interp:convhulln:NotEnoughPoints"},
                      BadCall{"a NaN", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, NAN}}, 3, {}, "Corvex:interp:convhulln:NonFinite"},
                      BadCall{"an output file", kTetra, 3, {"QJ", "TO hull.txt"}, "Corvex:interp:convhulln:UnsupportedOption"},
                      BadCall{"an input file", kTetra, 3, {"TI points.txt"}, "Corvex:interp:convhulln:UnsupportedOption"},
                      BadCall{"two options in one text", kTetra, 3, {"QJ Pp"}, "Corvex:interp:convhulln:UnsupportedOption"},
                      BadCall{"a print option", kTetra, 3, {"Fv"}, "Corvex:interp:convhulln:UnsupportedOption"}),
    [](const ::testing::TestParamInfo<BadCall>& info) {
        // GoogleTest doesn't allow spaces in parameter names, so "a print option" becomes
        // "a_print_option". The texts must also differ from one another.
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(Convhulln, OptionsMustBeTexts) {
    Owned x = own(pointsArray(kTetra));
    Owned number = own(cxCreateDoubleScalar(1));
    Owned cell = own(cxCreateCellMatrix(1, 1));
    cxSetCell(cell.get(), 0, cxCreateDoubleScalar(2));
    // Covers a number given directly and a number inside a cell; both must raise the same error.
    for (cxArray* options : {number.get(), cell.get()}) {
        cxArray* in[2] = {x.get(), options};
        cxArray* out[1] = {nullptr};
        EXPECT_EQ(hostErrorId([&] { inCallFcn(1, out, 2, in, "convhulln"); }), "Corvex:interp:convhulln:InvalidOptions");
    }
    // One option may also come as a plain text.
    Owned text = own(cxCreateString("QJ"));
    cxArray* in[2] = {x.get(), text.get()};
    cxArray* out[1] = {nullptr};
    ASSERT_EQ(inCallFcn(1, out, 2, in, "convhulln"), 0);
    Owned k = own(out[0]);
    // A tetrahedron has exactly four faces.
    EXPECT_EQ(cxGetM(k.get()), 4u);
}

}  // namespace
