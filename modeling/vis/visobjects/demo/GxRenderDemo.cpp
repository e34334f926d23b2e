// Builds a small mechanism-like scene in the host graphics' scene graph (a ground plate, two
// bodies with coordinate triads pinned to the view, and an ellipsoid), frames it with the
// visualization's camera, lights it through the view-dependent group, prints the scene and
// writes what the camera sees as a PNG file.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex/gx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_render.hpp"
#include "corvex_standin/gx_shapes.hpp"
#include "vis/visobjects/PMCamera3D.hpp"
#include "vis/visobjects/PMPinContainer.hpp"
#include "vis/visobjects/PMViewDependentGroup.hpp"

namespace {

namespace sg = corvex_standin::gx;
using gui_objects::Matrix4x4d;
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// A rotation of degrees about the unit axis (x, y, z), then a translation.
Matrix4x4d pose(double tx, double ty, double tz, double degrees, double x, double y, double z) {
    double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), k = 1 - c;
    Matrix4x4d m;
    m(0, 0) = c + x * x * k, m(0, 1) = x * y * k - z * s, m(0, 2) = x * z * k + y * s;
    m(1, 0) = y * x * k + z * s, m(1, 1) = c + y * y * k, m(1, 2) = y * z * k - x * s;
    m(2, 0) = z * x * k - y * s, m(2, 1) = z * y * k + x * s, m(2, 2) = c + z * z * k;
    m(0, 3) = tx, m(1, 3) = ty, m(2, 3) = tz;
    return m;
}

// A body: its frame, its box and a triad pinned to the view at its origin.
void addBody(gx::SceneNode& parent, const char* name, const Matrix4x4d& frame, double sx, double sy, double sz,
             const uint8_t rgba[4]) {
    gx::Handle<gx::GXTransform> body = sg::makeTransform(frame);
    body->setDescription(name, C0);
    body->setParent(&parent, C0);
    gx::Handle<gxprimitive::Triangle> box = sg::makeBox(sx, sy, sz, rgba);
    box->setDescription((std::string(name) + " box").c_str(), C0);
    box->setParent(body.get(), C0);
    gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
    pin->setDescription((std::string(name) + " triad").c_str(), C0);
    pin->setParent(body.get(), C0);
    pin->setReorient(true, datatypes::CLIENT_PUBLIC);  // the triad turns with the body
    gx::Handle<gx::GXTransform> content = sg::makeTransform(Matrix4x4d());
    content->setParent(pin.get(), C0);
    gx::Handle<gxprimitive::Line> triad = sg::makeTriad(9, 3);
    triad->setParent(content.get(), C0);
}

int run(const std::string& folder) {
    sg::startGraphics();  // registers the visualization's scene-node classes
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    root->setDescription("scene", C0);
    gx::Handle<gx::PMCamera3D> camera = sg::create<gx::PMCamera3D>("PMCamera3D");
    if (!camera.isValid()) {
        std::fprintf(stderr, "pm_gx_render_demo: the class PMCamera3D is not registered\n");
        return 1;
    }
    camera->setDescription("camera", C0);
    camera->setParent(root.get(), C0);
    camera->setViewAngle(0, C0);  // orthographic: pinned triads sit on their bodies
    camera->setPosition({6, 5, 9}, C0);
    camera->setTarget({0, 0.4, 0}, C0);

    gx::Handle<gx::PMViewDependentGroup> lights = sg::create<gx::PMViewDependentGroup>("PMViewDependentGroup");
    lights->setDescription("lights", C0);
    lights->setParent(camera.get(), C0);
    for (int k = 0; k < 2; ++k) {
        gx::Handle<gx::Light> light = sg::create<gx::Light>("Light");
        light->setLightColor(datatypes::RGBAColor(k ? 0.45 : 0.8, k ? 0.45 : 0.8, k ? 0.5 : 0.75), C0);
        light->setParent(lights.get(), C0);
    }

    gx::Handle<gx::Group> model = sg::create<gx::Group>("Group");
    model->setDescription("mechanism", C0);
    model->setParent(camera.get(), C0);
    const uint8_t grey[4] = {150, 150, 155, 255}, red[4] = {200, 60, 50, 255}, blue[4] = {60, 90, 200, 255},
                  gold[4] = {230, 180, 40, 255};
    gx::Handle<gx::GXTransform> ground = sg::makeTransform(pose(0, -0.05, 0, 0, 0, 1, 0));
    ground->setDescription("ground", C0);
    ground->setParent(model.get(), C0);
    gx::Handle<gxprimitive::Triangle> plate = sg::makeBox(5, 0.1, 3.5, grey);
    plate->setDescription("ground plate", C0);
    plate->setParent(ground.get(), C0);
    addBody(*model, "body 1", pose(-1.3, 0.5, 0.2, 20, 0, 1, 0), 1.2, 0.8, 0.7, red);
    addBody(*model, "body 2", pose(1.0, 0.45, -0.5, -35, 0, 1, 0), 0.9, 0.7, 1.4, blue);
    gx::Handle<gx::GXTransform> inertia = sg::makeTransform(pose(0.2, 1.5, 0.6, 30, 0, 0, 1));
    inertia->setDescription("inertia ellipsoid", C0);
    inertia->setParent(model.get(), C0);
    gx::Handle<gxprimitive::Triangle> ellipsoid = sg::makeEllipsoid(0.7, 0.35, 0.45, 20, 40, gold);
    ellipsoid->setParent(inertia.get(), C0);

    camera->fit();
    sg::updateScene(*root);  // places the lights and the triads for the framed view
    std::fputs(sg::dumpScene(*root).c_str(), stdout);

    sg::RenderOptions options;
    options.width = 800;
    options.height = 600;
    options.background[0] = 235, options.background[1] = 240, options.background[2] = 248;
    sg::Image image = sg::render(*camera, options);
    std::filesystem::create_directories(folder);
    std::string file = (std::filesystem::path(folder) / "mechanism.png").string();
    std::string error;
    if (!sg::writePng(image, file, &error)) {
        std::fprintf(stderr, "pm_gx_render_demo: %s\n", error.c_str());
        return 1;
    }
    std::printf("Picture: %s\n", std::filesystem::absolute(file).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char usage[] =
        "usage: pm_gx_render_demo [OUTPUT-FOLDER]\n"
        "Builds a mechanism-like scene (a ground plate, two bodies with triads, an ellipsoid) in\n"
        "the scene graph, frames it with the visualization's camera, prints the scene and writes\n"
        "the view as mechanism.png into OUTPUT-FOLDER (default: the current folder).\n"
        "Exit status: 0 when the picture is written; 1 when it cannot be; 2 for a command line\n"
        "it cannot use.\n";
    std::string folder = ".";
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "pm_gx_render_demo: unknown option '%s'\n%s", arg.c_str(), usage);
            return 2;
        }
        if (k > 1) {
            std::fprintf(stderr, "pm_gx_render_demo: unexpected argument '%s'\n%s", arg.c_str(), usage);
            return 2;
        }
        folder = arg;
    }
    try {
        return run(folder);
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        std::fprintf(stderr, "pm_gx_render_demo: %s: %s\n", e.GetIdentifier().c_str(), e.GetMessage().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pm_gx_render_demo: %s\n", e.what());
    }
    return 1;
}
