// Shows the visualization's data tree of a small mechanism mirrored into graphics through the
// global factory (a text factory here, which prints the mirrored scene), then how the mirror
// follows a moved body and a removed triad, and the inertia ellipsoid of a turned box against
// the box's closed form.
#include <cmath>
#include <cstdio>

#include "coreutil/DemoCommandLine.hpp"
#include "coreutil/Exception.hpp"
#include "vis/demo/MechanismScene.hpp"
#include "vis/testsupport/VisTestGfx.hpp"

namespace {

// Returns 0 only if the ellipsoid's radii match the closed form and no graphics node is left alive
// at the end.
int run() {
    vis_test::Factory factory;
    // Declared after the factory, so it is destroyed first and puts the previous factory back
    // while this one still exists.
    vis_test::InstalledFactory installed(&factory);
    std::unique_ptr<pm_vis::GroupData> mechanism = vis_demo::buildMechanism();
    vis_test::Viewer viewer;
    viewer.setRootData(mechanism.get());
    std::printf("The data tree mirrored into graphics, one graphics node per data node, chosen by\n"
                "the node's signature (%d nodes):\n%s",
                vis_test::liveGfx(), vis_test::print(viewer.getRootGfx()).c_str());

    // The indices follow the order in which buildMechanism adds children: ground 0, crank 1, link
    // 2. The casts are unchecked, so a change of that order must be made here too.
    auto* link = static_cast<vis_test::BodyNode*>(mechanism->getChild(2));
    auto* crank = static_cast<vis_test::BodyNode*>(mechanism->getChild(1));
    math3d::Transform3 const moved(vis_demo::turn(math3d::Vector3(0, 1, 0), 90.0),
                                   math3d::Vector3(0.5, 0.25, 1.0));
    std::vector<double> const m = vis_test::columnMajor(moved);
    link->setPose(m.data());
    // makeBody puts the triad first in primary, then the centre-of-mass marker, then the inertia;
    // index 2 below relies on the same order.
    crank->removePrimary(crank->primary[0]);
    auto* linkGfx = dynamic_cast<vis_test::TransformGfx*>(
        dynamic_cast<pm_vis::GroupGfxI*>(viewer.getRootGfx())->getChildGfx(link));
    std::printf("\nThe link turned 90 degrees about y and moved, the crank's triad removed:\n%s",
                vis_test::print(viewer.getRootGfx()).c_str());
    std::printf("The link's graphics hold its 4x4 transform, column-major (a row per column):\n");
    // Column c starts at element 4 * c, so the last row printed is the translation, (0.5 0.25 1
    // 1).
    for (int c = 0; c < 4; ++c)
        std::printf("  %s\n", vis_test::numbers(linkGfx->matrix + 4 * c, 4).c_str());

    vis_demo::Box const& box = vis_demo::linkBox();
    auto const* inertia = static_cast<pm_vis::InertiaGeomDataI const*>(link->primary[2]);
    pm_vis::EllipsoidValues const v = inertia->getValues();
    // A solid box has moments m(b^2 + c^2)/12 and a solid ellipsoid m(r2^2 + r3^2)/5, so they
    // agree when r = side * sqrt(5/12). Sides of 0.2, 0.6 and 1.4 give radii of about 0.1291,
    // 0.3873 and 0.9037.
    double const f = std::sqrt(5.0 / 12.0);
    double const closed[3] = {f * box.sides.x, f * box.sides.y, f * box.sides.z};
    std::printf("\nThe link is a box of %g kg, %g x %g x %g m, turned 30 degrees about (1, 1, 0).\n"
                "Its inertia ellipsoid (principal axes from the host's \"svd\"):\n"
                "  radii %s m\n  box sides times sqrt(5/12): %s m\n  axes (rows) %s\n"
                "             %s\n             %s\n",
                box.mass, box.sides.x, box.sides.y, box.sides.z,
                vis_test::numbers(v.radii, 3).c_str(), vis_test::numbers(closed, 3).c_str(),
                vis_test::numbers(v.axes, 3).c_str(), vis_test::numbers(v.axes + 3, 3).c_str(),
                vis_test::numbers(v.axes + 6, 3).c_str());

    bool matches = true;
    // Radii are compared index by index, which needs the box's sides in the order getValues
    // reports; the link's sides ascend.
    for (int k = 0; k < 3; ++k) matches = matches && std::fabs(v.radii[k] - closed[k]) < 1e-9;
    // The root is taken away before the count is read, since the viewer is still in scope and its
    // mirrored nodes would otherwise be counted as alive.
    viewer.setRootData(nullptr);
    return matches && vis_test::liveGfx() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_vis_demo\n"
        "Builds the visualization data tree of a small mechanism (a ground plate, two bodies with\n"
        "triads, centre-of-mass markers and inertia ellipsoids), mirrors it into graphics through\n"
        "a text graphics factory and prints the mirrored scene before and after a change.\n"
        "Exit status: 0 when every step gives what it should; 1 when one does not; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    int const line = pmu::demoCommandLine(argc, argv, "pm_vis_demo", usage);
    // A negative result means the demonstration should run; otherwise the value is already the
    // exit status.
    if (line >= 0) return line;
    try {
        return run();
    } catch (pmu::MessageException const& e) {
        std::fprintf(stderr, "pm_vis_demo: %s: %s\n", e.id(), e.message());
        return 1;
    }
}
