/*
 * Checks the geometry helpers and the hidden-line methods of Visibility against hand-worked
 * values. The first tests cover point-in-triangle, line-triangle and point-triangle distance, the
 * last also against a slower reference computed here by other means. The rest build small meshes
 * whose faces look along +z or are turned from it, run the hidden-line methods and compare one
 * flag per edge, in the order of the add_edge calls. The z-buffer tests also read back the red
 * pixels drawn into an OpenCV image.
 */
#include "carfit/Visibility.hpp"

#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const double kDeg = 3.14159265358979323846 / 180.0;

// Sets the normal by hand instead of deriving it from the corners, so a test can tilt it without
// moving a vertex.
triangle face(long a, long b, long c, point normal) {
    triangle t;
    t.add(a);
    t.add(b);
    t.add(c);
    t.normal = normal;
    return t;
}

struct InsideCase {
    const char* name;
    point p;
    bool inside;
};

TEST(PointInTriangle, TestsOnlyTheSumOfTheCoordinates) {
    const point p0(0, 0, 0), p1(4, 0, 0), p2(0, 4, 0);
    // The expected values follow u + v <= 1 with u the weight of p0 and v that of p1. At (2, -1,
    // 0) the weights are 0.75 and 0.5, sum 1.25, so false; at (3, 3, 0) they are -0.5 and 0.75,
    // sum 0.25, so true although u is negative; at p2 both are 0.
    const InsideCase cases[] = {
        {"centroid", point(4.0 / 3, 4.0 / 3, 0), true},
        {"beyond p0-p1", point(2, -1, 0), false},  // u + v > 1
        {"beyond p1-p2, u < 0", point(3, 3, 0), true},
        {"at p2", point(0, 4, 0), true},
        {"far beyond p0", point(-5, -5, 0), false},
    };
    for (const InsideCase& c : cases)
        EXPECT_EQ(Visibility::Point_In_Triangle(p0, p1, p2, c.p), c.inside) << c.name;
}

TEST(LineTriangle, ParallelCornerAndInterior) {
    const point a(0, 0, 1), b(2, 0, 1), c(0, 2, 1);
    // A recognisable start value: the line at z = 3 runs parallel to the triangle's plane z = 1,
    // and the check after the call shows that hit is left alone when there is no intersection.
    point hit(7, 7, 7);
    EXPECT_FALSE(Visibility::IntersectionPoint_Triangle_Line(a, b, c, point(0, 0, 3),
                                                             point(1, 1, 3), hit));
    EXPECT_EQ(hit, point(7, 7, 7));

    // The line drops from z = 10 to z = -8 and so meets z = 1 halfway, at (2, 0, 1). That is
    // exactly corner b, which counts as a hit.
    EXPECT_TRUE(Visibility::IntersectionPoint_Triangle_Line(a, b, c, point(0, 0, 10),
                                                            point(4, 0, -8), hit));
    EXPECT_NEAR(hit.x, 2, 1e-12);
    EXPECT_NEAR(hit.y, 0, 1e-12);
    EXPECT_NEAR(hit.z, 1, 1e-12);

    EXPECT_TRUE(Visibility::IntersectionPoint_Triangle_Line(a, b, c, point(0.5, 0.5, 5),
                                                            point(0.5, 0.5, 0), hit));
    EXPECT_NEAR(hit.z, 1, 1e-12);
    // This line does cross the plane z = 1, but at (-3, -3), outside the triangle, so crossing the
    // plane alone is not enough.
    EXPECT_FALSE(Visibility::IntersectionPoint_Triangle_Line(a, b, c, point(-3, -3, 5),
                                                             point(-3, -3, 0), hit));
}

// Independent reference: the nearest of the plane foot (when inside) and the three sides.
double nearestOnSegment(const point& p, const point& a, const point& b) {
    const point d = b - a;
    double t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) /
               (d.x * d.x + d.y * d.y + d.z * d.z);
    // Clamping to 0..1 turns the foot on the infinite line into the nearest point of the segment:
    // beyond an end, that end is taken. The division above needs a and b to differ.
    t = std::max(0.0, std::min(1.0, t));
    const point q = a + t * d;
    return (p - q).length();
}

// Takes the same corner-and-two-sides form as PointTriangleDistance, with corners B, B + E0 and B
// + E1, but returns the plain distance, not its square. The sign of the normal does not matter,
// because h and n change sign together in the foot and only |h| is compared.
double referenceDistance(const point& P, const point& B, const point& E0, const point& E1) {
    const point c0 = B, c1 = B + E0, c2 = B + E1;
    double best = std::min({nearestOnSegment(P, c0, c1), nearestOnSegment(P, c1, c2),
                            nearestOnSegment(P, c2, c0)});
    point n = E0 && E1;
    n.Normalize();
    const point r = P - B;
    const double h = r.x * n.x + r.y * n.y + r.z * n.z;
    const point foot = P - h * n;
    // Barycentric coordinates of the foot.
    const point f = foot - B;
    const double a00 = E0.x * E0.x + E0.y * E0.y + E0.z * E0.z;
    const double a01 = E0.x * E1.x + E0.y * E1.y + E0.z * E1.z;
    const double a11 = E1.x * E1.x + E1.y * E1.y + E1.z * E1.z;
    const double b0 = f.x * E0.x + f.y * E0.y + f.z * E0.z;
    const double b1 = f.x * E1.x + f.y * E1.y + f.z * E1.z;
    // Zero when E0 and E1 are parallel, so the reference holds only for a triangle with area. For
    // the sides used below it is 9.25 * 7.5 - 2.75 * 2.75 = 61.8125.
    const double det = a00 * a11 - a01 * a01;
    const double s = (a11 * b0 - a01 * b1) / det, t = (a00 * b1 - a01 * b0) / det;
    // The plane distance counts only when the foot lies inside or on the border; elsewhere the
    // nearest point is on a side, which best already holds.
    if (s >= 0 && t >= 0 && s + t <= 1) best = std::min(best, std::fabs(h));
    return best;
}

TEST(PointTriangleDistance, AllRegionsAgainstAReference) {
    const point B(1, 2, 0.5), E0(3, 0.5, 0), E1(0.5, 2.5, 1);
    // Points around the triangle in every region of the (s, t) plane.
    for (double s = -1.0; s <= 2.01; s += 0.25) {
        for (double t = -1.0; t <= 2.01; t += 0.25) {
            for (double h : {-0.7, 0.0, 1.3}) {
                point n = E0 && E1;
                n.Normalize();
                const point P = B + s * E0 + t * E1 + h * n;
                point closest;
                // If the call left q unset, the square root of -1 would be NaN and the comparison
                // below would fail. q is a squared distance in single precision, hence the
                // tolerance that grows with the reference.
                float q = -1;
                Visibility::PointTriangleDistance(P, B, E0, E1, closest, q);
                const double ref = referenceDistance(P, B, E0, E1);
                EXPECT_NEAR(std::sqrt(q), ref, 1e-4 * (1 + ref)) << s << " " << t << " " << h;
                EXPECT_NEAR((P - closest).length(), ref, 1e-4 * (1 + ref));
            }
        }
    }
}

TEST(PointTriangleDistance, HandCases) {
    const point B(0, 0, 0), E0(2, 0, 0), E1(0, 2, 0);
    point closest;
    float q;
    Visibility::PointTriangleDistance(point(0.5, 0.5, 3), B, E0, E1, closest, q);
    EXPECT_EQ(closest, point(0.5, 0.5, 0));
    EXPECT_FLOAT_EQ(q, 9.0f);
    // Nearest is the corner B + E0 = (2, 0, 0), at squared distance 3 * 3 + 1 * 1 = 10.
    Visibility::PointTriangleDistance(point(5, -1, 0), B, E0, E1, closest, q);
    EXPECT_EQ(closest, point(2, 0, 0));
    EXPECT_FLOAT_EQ(q, 10.0f);
    Visibility::PointTriangleDistance(B, B, E0, E1, closest, q);
    EXPECT_EQ(closest, B);
    EXPECT_EQ(q, 0.0f);
}

// One triangle in the plane z = 0 facing +z, with its three edges.
Mesh singleFace(point normal = point(0, 0, 1)) {
    Mesh m;
    m.vertices = {point(-1, -1, 0), point(1, -1, 0), point(0, 1, 0)};
    m.faces.push_back(face(0, 1, 2, normal));
    m.add_edge(0, 1);
    m.add_edge(1, 2);
    m.add_edge(0, 2);
    // Comes after the faces and edges have been added, since it relates the two; an edge added
    // later, as in the next test, is not covered by this call.
    m.adjoining_faces_in_edge_struct();
    return m;
}

std::vector<bool> allOf(std::size_t n, bool v) { return std::vector<bool>(n, v); }

TEST(HiddenLines, AFaceIsSeenFromTheFrontOnly) {
    Mesh m = singleFace();
    m.add_edge(1, 5);  // in no face
    // Vertices 3, 4 and 5 make index 5 of the extra edge valid before any method reads the mesh.
    m.vertices.emplace_back(9, 9, 9);
    m.vertices.emplace_back(9, 9, 8);
    m.vertices.emplace_back(9, 8, 9);
    // Starts with the wrong length on purpose: the result must have one flag for each of the four
    // edges.
    std::vector<bool> visible(2, true);
    Visibility::Hidden_line_removal(m, visible);
    EXPECT_EQ(visible, (std::vector<bool>{true, true, true, false}));

    // Turned away by a half turn about y, normals with it.
    Mesh back = m;
    back.Rotate_around_axis(180, Y_AXIS, true);
    Visibility::Hidden_line_removal(back, visible);
    EXPECT_EQ(visible, allOf(4, false));
    Visibility::Hidden_line_removal2(back, visible);
    EXPECT_EQ(visible, allOf(4, false));
    cv::Mat image(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
    Visibility::ZBuffering(back, visible, back.vertices, image, false);
    EXPECT_EQ(visible, allOf(4, false));
}

struct ThresholdCase {
    double degrees;
    bool first, second, zbuffer;
};

TEST(HiddenLines, NormalAngleThresholds) {
    // The normal is tilted by the given angle from +z, and each method has its own cut. The first
    // changes between 89.9 and 90.0005 degrees, the second between 100.0 and 100.002. The z-buffer
    // still accepts 90.0005, where the cosine is about -0.000009, but not 90.002, where it is
    // about -0.000035.
    const ThresholdCase cases[] = {
        {0, true, true, true},       {89.9, true, true, true},   {90.0005, false, true, true},
        {90.002, false, true, false}, {95, false, true, false},  {100.0, false, true, false},
        {100.002, false, false, false}, {180, false, false, false},
    };
    for (const ThresholdCase& c : cases) {
        const double a = c.degrees * kDeg;
        const Mesh m = singleFace(point(std::sin(a), 0, std::cos(a)));
        std::vector<bool> v;
        Visibility::Hidden_line_removal(m, v);
        EXPECT_EQ(v, allOf(3, c.first)) << c.degrees;
        Visibility::Hidden_line_removal2(m, v);
        EXPECT_EQ(v, allOf(3, c.second)) << c.degrees;
        cv::Mat image(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
        Visibility::ZBuffering(m, v, m.vertices, image, false);
        EXPECT_EQ(v, allOf(3, c.zbuffer)) << c.degrees;
    }
}

TEST(HiddenLines, RaysFromTheEye) {
    Mesh m = singleFace();
    std::vector<bool> v;
    ::testing::internal::CaptureStdout();
    Visibility::Hidden_line_removal1(m, v);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, allOf(3, true));

    // A second, nearer face over the first hides its vertices; its own stay visible.
    Mesh two;
    // The small triangle at z = 0 lies wholly behind the large one at z = 1. Edges 0 to 2 belong
    // to the small one and edges 3 to 5 to the large one, which gives the three false flags
    // followed by three true ones.
    two.vertices = {point(-0.2, -0.2, 0), point(0.2, -0.2, 0), point(0, 0.2, 0),
                    point(-3, -3, 1), point(3, -3, 1), point(0, 3, 1)};
    two.faces = {face(0, 1, 2, point(0, 0, 1)), face(3, 4, 5, point(0, 0, 1))};
    for (auto [a, b] : {std::pair{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}})
        two.add_edge(a, b);
    ::testing::internal::CaptureStdout();
    Visibility::Hidden_line_removal1(two, v);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_NE(out.find("something wrong"), std::string::npos);

    Mesh noFaces;
    noFaces.vertices = {point(0, 0, 0), point(1, 0, 0)};
    noFaces.add_edge(0, 1);
    ::testing::internal::CaptureStdout();
    Visibility::Hidden_line_removal1(noFaces, v);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, allOf(1, false));
}

bool isRed(const cv::Mat& image, int x, int y) {
    // OpenCV addresses a pixel by row, then column, and stores colours as blue, green, red.
    return image.at<cv::Vec3b>(y, x) == cv::Vec3b(0, 0, 255);
}

// Face 0 far (z = 0), face 1 near (z = 1) and over the middle of face 0's top side.
Mesh overlapping() {
    Mesh m;
    // x and y double as pixel positions, because the tests pass these same vertices as the
    // projected points.
    m.vertices = {point(5, 5, 0),  point(30, 5, 0),  point(5, 30, 0),
                  point(15, 2, 1), point(35, 2, 1), point(15, 20, 1)};
    m.faces = {face(0, 1, 2, point(0, 0, 1)), face(3, 4, 5, point(0, 0, 1))};
    for (auto [a, b] : {std::pair{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}})
        m.add_edge(a, b);
    m.adjoining_faces_in_edge_struct();
    return m;
}

TEST(ZBuffer, NearerFaceHidesTheOtherOnesEdge) {
    const Mesh m = overlapping();
    cv::Mat image(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    std::vector<bool> v;
    Visibility::ZBuffering(m, v, m.vertices, image, false);
    // With the last argument false nothing may be drawn. The reshape to one channel is needed
    // because countNonZero does not take colour images.
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
    std::vector<bool> byNormals;
    Visibility::Hidden_line_removal(m, byNormals);
    EXPECT_EQ(v, byNormals);

    Visibility::ZBuffering(m, v, m.vertices, image, true);
    EXPECT_EQ(v, allOf(6, true));
    EXPECT_TRUE(isRed(image, 8, 5));    // far face's top side where it is the nearest surface
    EXPECT_TRUE(isRed(image, 9, 6));    // 2 x 2 block
    // On row 5 the near face spans x = 15 to about 31.7, so it covers the far face's top side from
    // x = 15 to its end at 30. Columns 22 and 26 fall in that stretch, column 8 does not.
    EXPECT_FALSE(isRed(image, 22, 5));  // the same side under the near face
    EXPECT_FALSE(isRed(image, 26, 5));
    EXPECT_TRUE(isRed(image, 25, 2));   // near face's top side
    EXPECT_TRUE(isRed(image, 15, 12));  // near face's left side
    EXPECT_TRUE(isRed(image, 5, 20));   // far face's left side, uncovered
    EXPECT_FALSE(isRed(image, 20, 20)); // no edge there

    // Swapping the depths puts the far face's side on top again.
    Mesh swapped = m;
    // Lifts the three corners of face 0 from z = 0 to z = 2, above face 1 at z = 1.
    for (int i = 0; i < 3; ++i) swapped.vertices[i].z = 2;
    cv::Mat again(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    Visibility::ZBuffering(swapped, v, swapped.vertices, again, true);
    EXPECT_TRUE(isRed(again, 22, 5));
}

TEST(ZBuffer, CornersOutsideTheImageAreClipped) {
    Mesh m = overlapping();
    std::vector<point> pts = m.vertices;
    // Only the projected points change, the mesh keeps its vertices. The far face's top side now
    // runs along row 5 past the right border, so column 38 must still be drawn; the near face gets
    // one corner left of and above the image and one that is not a number.
    pts[1] = point(300, 5, 0);
    pts[4] = point(-50, -70, 1);
    pts[5] = point(NAN, 3, 1);
    cv::Mat image(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    std::vector<bool> v;
    Visibility::ZBuffering(m, v, pts, image, true);
    EXPECT_TRUE(isRed(image, 5, 20));
    EXPECT_TRUE(isRed(image, 38, 5));

    // Four points for six vertices, and below a corner index of 17, must raise CheckFailure
    // instead of reading past the end.
    std::vector<point> tooFew(pts.begin(), pts.begin() + 4);
    EXPECT_THROW(Visibility::ZBuffering(m, v, tooFew, image, true), vision::CheckFailure);
    Mesh bad = m;
    bad.faces[0].vertices[2] = 17;
    EXPECT_THROW(Visibility::Hidden_line_removal(bad, v), vision::CheckFailure);
}

}  // namespace
