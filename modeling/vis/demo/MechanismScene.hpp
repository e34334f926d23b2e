// The small mechanism of the visualization demonstration as a data tree: a ground plate, and
// two bodies, each with a triad at its frame, a centre-of-mass marker and the inertia
// ellipsoid of a box.
#ifndef PM_VIS_DEMO_MECHANISMSCENE_HPP
#define PM_VIS_DEMO_MECHANISMSCENE_HPP

#include <cmath>
#include <memory>
#include <vector>

#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"
#include "vis/testsupport/VisTestNodes.hpp"

namespace vis_demo {

struct Box {
    const char* name;
    double mass;
    math3d::Vector3 sides;
    math3d::Quaternion turn;  // of the box in its body's frame
};

// The turn of the given angle about an axis.
inline math3d::Quaternion turn(math3d::Vector3 const& axis, double degrees) {
    double const half = degrees * M_PI / 360.0;
    math3d::Vector3 const u = axis.unit() * std::sin(half);
    return math3d::Quaternion(std::cos(half), u.x, u.y, u.z);
}

inline Box const& crankBox() {
    static Box const box{"crank", 1.0, math3d::Vector3(0.2, 0.2, 0.8), math3d::Quaternion()};
    return box;
}

inline Box const& linkBox() {
    static Box const box{"link", 2.0, math3d::Vector3(0.2, 0.6, 1.4),
                         turn(math3d::Vector3(1, 1, 0), 30.0)};
    return box;
}

inline vis_test::BodyNode* makeBody(Box const& box, math3d::Transform3 const& pose) {
    auto* body = new vis_test::BodyNode(box.name);
    std::vector<double> const m = vis_test::columnMajor(pose);
    std::copy(m.begin(), m.end(), body->pose);
    auto* triad = new vis_test::TestTriad(std::string(box.name) + " CS");
    triad->hasFrame = true;  // at the body's frame
    body->primary = {triad, new vis_test::TestCenterOfMass(std::string(box.name) + " CG"),
                     new vis_test::TestInertia(
                         std::string(box.name) + " inertia", box.mass,
                         vis_test::boxInertia(box.mass, box.sides, math3d::Matrix3x3(box.turn)))};
    return body;
}

// The root owns the whole tree.
inline std::unique_ptr<pm_vis::GroupData> buildMechanism() {
    auto root = std::make_unique<vis_test::NamedGroupData>("mechanism", true);
    std::vector<double> const down =
        vis_test::columnMajor(math3d::Transform3(math3d::Quaternion(), math3d::Vector3(0, 0, -0.05)));
    auto* ground = new vis_test::NamedTransformData("ground", true, down.data());
    auto* plate = new vis_test::TestHull("plate");
    for (double x : {-1.0, 1.0})
        for (double y : {-1.0, 1.0})
            for (double z : {-0.05, 0.05}) plate->points.push_back(math3d::Vector3(x, y, z));
    ground->add(plate);
    ground->add(new vis_test::TestTriad("world CS"));
    root->add(ground);
    root->add(makeBody(crankBox(), math3d::Transform3(math3d::Quaternion(),
                                                      math3d::Vector3(-0.5, 0, 0.4))));
    root->add(makeBody(linkBox(),
                       math3d::Transform3(turn(math3d::Vector3(1, 0, 0), 20.0),
                                          math3d::Vector3(0.5, 0, 0.8))));
    return root;
}

}  // namespace vis_demo

#endif
