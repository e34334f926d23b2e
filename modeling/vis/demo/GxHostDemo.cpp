// Opens a viewer of the host graphics on a small scene and records it turning: the test host
// loads libvisgfxhost by its module name and switches it on through its function table, the
// global graphics factory makes the viewer and the graphics of a mechanism model whose body
// holds a convex hull, an ellipsoid, a triad and a part loaded from an STL file that this
// program writes. Each time step of the model's animation records a frame of the window as a
// PNG file, and the recording goes into an AVI video file beside the frames.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex/ut_output_file.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_gui.hpp"
#include "vis/demo/FolderDemoMain.hpp"
#include "vis/demo/MechanismScene.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfx/Viewer.hpp"

namespace {

namespace gui = corvex_standin::gx::gui;
using corvex_standin::cxe::CallResult;

// A wedge of a bracket, 0.6 long, 0.4 high, 0.3 deep, as an ASCII STL file: five faces in
// eight triangles.
void writeBracket(std::string const& file) {
    struct V {
        double x, y, z;
    };
    V const p[6] = {{0, 0, 0}, {0.6, 0, 0}, {0, 0.4, 0}, {0, 0, 0.3}, {0.6, 0, 0.3}, {0, 0.4, 0.3}};
    int const faces[8][3] = {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {0, 3, 5}, {0, 5, 2}, {1, 2, 5}, {1, 5, 4}};
    std::ostringstream out;
    out << "solid bracket\n";
    for (auto const& f : faces) {
        V const a = p[f[0]], b = p[f[1]], c = p[f[2]];
        double const n[3] = {(b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y),
                             (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z),
                             (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)};
        double const len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        out << "  facet normal " << n[0] / len << ' ' << n[1] / len << ' ' << n[2] / len << "\n    outer loop\n";
        for (V const& v : {a, b, c}) out << "      vertex " << v.x << ' ' << v.y << ' ' << v.z << "\n";
        out << "    endloop\n  endfacet\n";
    }
    out << "endsolid bracket\n";
    const std::string failed = utio::writeFile(file, out.str());
    if (!failed.empty()) throw std::runtime_error(failed);
}

// Calls a row of the table with one text; false with the host's message when it fails.
bool callRow(corvex_standin::cxe::Host& host, std::size_t row, char const* word) {
    std::unique_ptr<cxArray, void (*)(cxArray*)> text(cxCreateString(word), cxDestroyArray);
    CallResult r = host.call(row, 0, {text.get()});
    if (!r.ok()) std::fprintf(stderr, "pm_gxhost_demo: %s %s\n", r.error().id.c_str(), r.foreign().c_str());
    return r.ok();
}

int run(std::string const& folder) {
    std::filesystem::create_directories(folder);
    gui::install();
    gui::setImageSize(480, 360);
    gui::setOutputFolder(folder);

    corvex_standin::cxe::Host host(VISGFXHOST_PATH, "pv_gxgfx");
    // The graphics system starts once the library has loaded, registering its scene-node classes.
    corvex_standin::gx::startGraphics();
    if (!callRow(host, 4, "on")) return 1;
    CallResult query = host.call(4, 1);
    std::printf("Host graphics switched %s through libvisgfxhost's table of %zu rows.\n",
                query.ok() && query.output(0) ? corvex_standin::cx::textOf(query.output(0)).c_str() : "?",
                host.rowCount());

    std::string const part = (std::filesystem::path(folder) / "bracket.stl").string();
    writeBracket(part);

    vis_test::TestModel model;
    auto* body = new vis_test::BodyNode("crank");
    auto* hull = new vis_test::TestHull("plate");
    for (double x : {-0.8, 0.8})
        for (double y : {-0.5, 0.5})
            for (double z : {-0.1, 0.1}) hull->points.emplace_back(x, y, z);
    hull->points.emplace_back(0.0, 0.0, 0.45);
    hull->color[0] = 0.55f, hull->color[1] = 0.6f, hull->color[2] = 0.65f;
    auto* ellipsoid = new vis_test::TestEllipsoid("inertia");
    pm_vis::EllipsoidValues& e = ellipsoid->values;
    e.center[0] = 0.2, e.center[2] = 0.35;
    e.radii[0] = 0.45, e.radii[1] = 0.3, e.radii[2] = 0.2;
    e.color[0] = 0.2f, e.color[1] = 0.45f, e.color[2] = 0.85f;
    auto* triad = new vis_test::TestTriad("frame");
    auto* bracket = new vis_test::TestFileGeom("bracket");
    bracket->file = part;
    for (pm_vis::DataI* child : std::vector<pm_vis::DataI*>{hull, ellipsoid, triad, bracket}) body->addPrimary(child);
    model.add(body);

    pm_vis::GfxFactoryI* factory = pm_vis::get_gfx_factory();
    if (!factory) return 1;
    std::unique_ptr<pm_vis::ViewerI> viewer(factory->createViewer());
    viewer->openWindow("pm_gxhost_demo");
    viewer->setRootData(&model);
    viewer->fitView();
    viewer->redraw();
    // The window the viewer opened shows the viewer's root group.
    gui::Window const* shown = nullptr;
    for (int id = 1; id <= gui::windowCount(); ++id)
        if (gui::window(id) && gui::window(id)->open) shown = gui::window(id);
    if (!shown || !shown->root) return 1;
    std::printf("\nThe viewer's scene:\n%s", corvex_standin::gx::dumpScene(*shown->root).c_str());

    // The model asks its graphics to record a frame on each time step, a frame every 0.05 s of
    // the animation's time (20 a second in the video), and to let the camera grow to fit the
    // turning body.
    model.stored.recordAVI = true;
    model.stored.compressAVI = true;
    model.stored.visSampleTime = 0.05;
    model.stored.framesToBeSkipped = 0;
    model.stored.autoFitMode = 2;
    model.optionsChanged.fire();
    int const steps = 60;
    model.started.fire();
    for (int k = 0; k < steps; ++k) {
        std::vector<double> const pose = vis_test::columnMajor(
            math3d::Transform3(vis_demo::turn(math3d::Vector3(0.3, 1.0, 0.2), 360.0 * k / steps), math3d::Vector3(0, 0, 0)));
        body->setPose(pose.data());
        model.timeStep.fire(0.05 * k);
    }
    model.stopped.fire();
    std::vector<std::string> frames;
    std::printf("\nPictures of the window:\n");
    for (std::string const& file : gui::writtenFiles()) {
        if (file.find("-frame") == std::string::npos) std::printf("  %s\n", std::filesystem::absolute(file).c_str());
        else frames.push_back(file);
    }
    if (!frames.empty())
        std::printf("  %zu frames, %s to %s\n", frames.size(), std::filesystem::absolute(frames.front()).c_str(),
                    std::filesystem::path(frames.back()).filename().c_str());
    gui::Window const* recorded = nullptr;
    for (int id = 1; id <= gui::windowCount(); ++id)
        if (gui::window(id) && !gui::window(id)->videoFile.empty()) recorded = gui::window(id);
    if (gui::videoFiles().empty() || !recorded) return 1;
    std::printf("The animation as a video (Motion-JPEG AVI, %d frames, %g a second):\n  %s\n", recorded->videoFrames,
                recorded->videoRate, std::filesystem::absolute(gui::videoFiles().back()).c_str());
    viewer.reset();
    return callRow(host, 4, "off") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static const char usage[] =
        "usage: pm_gxhost_demo [OUTPUT-FOLDER]\n"
        "Loads libvisgfxhost through the test host, switches the host graphics on and opens a viewer\n"
        "on a mechanism model whose body holds a convex hull, an ellipsoid, a triad and a part read\n"
        "from bracket.stl, which it writes into OUTPUT-FOLDER (default: the current folder). It turns\n"
        "the body through sixty time steps and records a frame of the window at each, writing the\n"
        "pictures as PNG files and the recording as a Motion-JPEG AVI file at 20 frames a second\n"
        "into OUTPUT-FOLDER, and prints their names.\n"
        "Exit status: 0 when the pictures and the video are written; 1 when they cannot be; 2 for a\n"
        "command line it cannot use.\n";
    return vis_demo::folderDemoMain(argc, argv, "pm_gxhost_demo", usage, run);
}
