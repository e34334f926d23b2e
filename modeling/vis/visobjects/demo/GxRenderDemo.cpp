// Renders the visualization's data tree of a small mechanism (a ground plate, two bodies with
// coordinate triads and inertia ellipsoids): a graphics factory mirrors the tree into the host
// graphics' scene graph, the visualization's camera frames it, and what the camera sees is
// written as a PNG file. Then a body is moved in the data tree and the picture drawn again, to
// show that the scene follows the data.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GxMirror.hpp"
#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_render.hpp"
#include "vis/demo/FolderDemoMain.hpp"
#include "vis/demo/MechanismScene.hpp"
#include "vis/testsupport/VisTestGfx.hpp"

namespace {

namespace sg = corvex_standin::gx;

using vis_gx_demo::lines;

// Writes what the viewer's camera sees into folder/name; prints the path.
bool picture(vis_gx_demo::GxViewer& viewer, const std::string& folder, const char* name) {
    sg::RenderOptions options;
    options.width = 800;
    options.height = 600;
    options.background[0] = 235, options.background[1] = 240, options.background[2] = 248;
    sg::Image image = sg::render(viewer.camera(), options);
    std::string file = (std::filesystem::path(folder) / name).string();
    std::string error;
    if (!sg::writePng(image, file, &error)) {
        std::fprintf(stderr, "pm_gx_render_demo: %s\n", error.c_str());
        return false;
    }
    std::printf("Picture: %s\n", std::filesystem::absolute(file).c_str());
    return true;
}

int run(const std::string& folder) {
    vis_gx_demo::GxFactory factory;
    vis_test::InstalledFactory installed(&factory);
    std::unique_ptr<pm_vis::GroupData> mechanism = vis_demo::buildMechanism();
    std::unique_ptr<pm_vis::ViewerI> made(factory.createViewer());
    auto& viewer = static_cast<vis_gx_demo::GxViewer&>(*made);
    viewer.setRootData(mechanism.get());
    viewer.fitView();
    std::string const before = sg::dumpScene(viewer.scene());
    std::printf("The mechanism's data tree mirrored into the scene graph and framed by the camera:\n%s",
                before.c_str());
    std::filesystem::create_directories(folder);
    if (!picture(viewer, folder, "mechanism.png")) return 1;

    // The same move as the text demonstration's: the link turned 90 degrees about y and moved.
    auto* link = static_cast<vis_test::BodyNode*>(mechanism->getChild(2));
    std::vector<double> const m = vis_test::columnMajor(
        math3d::Transform3(vis_demo::turn(math3d::Vector3(0, 1, 0), 90.0), math3d::Vector3(0.5, 0.25, 1.0)));
    link->setPose(m.data());
    viewer.redraw();
    std::vector<std::string> const old = lines(before);
    std::vector<std::string> const now = lines(sg::dumpScene(viewer.scene()));
    std::printf("\nThe link moved in the data tree; the scene's lines that changed:\n");
    for (std::size_t k = 0; k < now.size(); ++k)
        if (k >= old.size() || now[k] != old[k]) std::printf("%s\n", now[k].c_str());
    if (!picture(viewer, folder, "mechanism-moved.png")) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char usage[] =
        "usage: pm_gx_render_demo [OUTPUT-FOLDER]\n"
        "Mirrors the visualization data tree of a small mechanism (a ground plate, two bodies with\n"
        "triads and inertia ellipsoids) into the scene graph, frames it with the visualization's\n"
        "camera, prints the scene and writes the view as mechanism.png into OUTPUT-FOLDER (default:\n"
        "the current folder); then moves a body in the data tree and writes mechanism-moved.png.\n"
        "Exit status: 0 when the pictures are written; 1 when they cannot be; 2 for a command line\n"
        "it cannot use.\n";
    return vis_demo::folderDemoMain(argc, argv, "pm_gx_render_demo", usage, run);
}
