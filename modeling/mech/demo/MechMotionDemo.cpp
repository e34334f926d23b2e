// pm_mech_motion_demo: the double pendulum and the parallelogram four-bar of the mechanics demo
// swing under gravity in the engine stand-in. Each is compiled as a machine, shown by the
// machine view in a viewer of the host graphics (libvisgfxhost, loaded by its module name), and
// stepped for a few seconds: at each recorded step the engine poses the bodies through the
// machine's animation hook, the viewer draws a frame, and the recording goes into an AVI video
// beside its PNG frames. A plot of each machine's first hinge angle against time, read back by a
// joint sensor, is written as PNG and SVG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_gui.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/kinetra.hpp"
#include "corvex_standin/kinetra_records.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/plot.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/ModelOptionTexts.hpp"
#include "mech/view/MechVisManager.hpp"
#include "mech/view/MechVisRec.hpp"
#include "mech/view/VisModel.hpp"
#include "vis/visgfx/Viewer.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace gui = corvex_standin::gx::gui;
namespace kin = corvex_standin::kinetra;
namespace plot = corvex_standin::plot;

const char kName[] = "pm_mech_motion_demo";
const char kUsage[] =
    "usage: pm_mech_motion_demo [OUTPUT-FOLDER]\n"
    "Compiles a double pendulum and a parallelogram four-bar as machines, shows each in a viewer of\n"
    "the host graphics and lets it swing under gravity for a few seconds in the engine stand-in\n"
    "(Bullet's articulated bodies): the engine poses the bodies through the machine's animation\n"
    "hook at each recorded step, and the viewer records the frames as PNG files and an AVI video.\n"
    "Writes a plot of the pendulum's upper hinge angle and the four-bar's left pivot angle against\n"
    "time as PNG and SVG. The folder defaults to the current one.\n"
    "Exit status: 0 when both machines moved and their videos were written; 1 when a step fails;\n"
    "2 for a command line it cannot use.\n";

const double kSeconds = 4.0;
// A frame every 40 ms of simulated time: the pace at which the viewer plays a video whose
// frames come without a sample time.
const int kFramesPerSecond = 25;

// The model environment the view reads: visualized during simulation.
void defineModelEnvironment() {
    corvex_standin::interp::define("mech_model_environment", [](int, cxArray** plhs, int, cxArray**) {
        OBInterface* o = corvex_standin::obd::construct("MECH.ModelEnvironment", {});
        auto* env = static_cast<ModelEnvironment*>(o->getObject());
        env->VisOnUpdateDiagram = false;
        env->VisDuringSimulation = true;
        plhs[0] = corvex_standin::obd::handleOf(o);
        OBInterface::dispose(o);
    });
}

struct Run {
    std::string title;
    std::vector<double> times, angles;  // the sensed angle, deg
    std::string video;
    int frames = 0;
    double rate = 0;  // the video's frames a second
};

// Compiles the machine of the model's blocks, shows it, swings it and closes its view; the
// video's path and the sensed angle over time go into run.
bool swing(const std::string& model, const std::vector<double>& blocks, const std::string& folder, Run& run) {
    const double handle = fm::blockHandle(model);
    mechtest::ModelTexts texts = mechtest::modelOptionDefaults();
    texts["FramesToBeSkipped"] = "0";
    texts["AnimationDelay"] = "0";
    texts["AutoFitVis"] = "off";
    texts["CamHeight"] = "-1";
    texts["OVRRIDBodyVisualizationType"] = "CONVHULL";  // the bars as bars
    texts["VisBackgroundColor"] = "[0.9 0.9 0.95]";
    texts["VisSampleTime"] = "-1";  // every step the engine records is a frame
    mechtest::setModelTexts(handle, texts);
    Machine machine(mechdiagram::readKernel(model, blocks));
    machine.compile();
    machine.postCompile();
    ModelEnvironment environment;
    environment.VisOnUpdateDiagram = false;
    environment.VisDuringSimulation = true;
    MechVisManager& views = MechVisManager::instance();
    CompileMachineMessage compiled(&machine, &environment, false);
    views.sendMessage(compiled, handle);
    MechVisRec* record = views.findRecord(handle);
    if (!record || !record->getViewModel()) {
        std::fprintf(stderr, "%s: the machine view of %s was not made\n", kName, model.c_str());
        return false;
    }
    StartModelMessage started;
    views.sendMessage(started, handle);
    // The host restores the viewer settings stored with the model: the machine view's
    // orthographic camera, which the camera's fitting and the pinned triads are made for.
    mech::VisModel* viewModel = record->getViewModel();
    viewModel->viewerOptionsChanged.fire();
    record->getViewer()->fitView();
    pm_vis::MechModelOptions options;
    viewModel->getOptions(options, false);
    options.recordAVI = false;
    options.compressAVI = true;
    options.autoFitMode = 2;  // the camera grows to hold the swinging machine
    options.aviFileName = (std::filesystem::path(folder) / (model + ".avi")).string();
    viewModel->setOptions(options, false);
    viewModel->optionsChanged.fire();

    cxArray* data = machine.getMachineData();
    kin::Settings settings = kin::settingsOf(data);
    cxDestroyArray(data);
    settings.step = 1e-3;
    kin::Simulation simulation(machine.getMechanism(), settings);
    auto sense = [&] {
        for (const kin::SensorReading& r : simulation.sensorReadings())
            if (r.code == corvex_standin::kinetra::rec::SENSE_POSITION) {
                run.times.push_back(simulation.time());
                run.angles.push_back(r.value);
                break;
            }
    };
    // The machine at its initial conditions, unrecorded: the camera grows to hold it before the
    // first frame, which each time step records before it fits the camera again.
    simulation.run(0.0, 1, sense);
    options.recordAVI = true;
    viewModel->setOptions(options, false);
    viewModel->optionsChanged.fire();
    simulation.run(kSeconds, 1000 / kFramesPerSecond, sense);
    double distance = 0, angle = 0;
    for (const kin::CutResidual& r : simulation.cutResiduals()) {
        distance = std::max(distance, r.distance);
        angle = std::max(angle, r.angle);
    }
    std::printf("%s: %d bodies, %d cut joints, stepped to %g s at 1 ms", run.title.c_str(), simulation.bodyCount(),
                machine.getMechanism()->nconstraints, simulation.time());
    if (machine.getMechanism()->nconstraints > 0)
        std::printf(", cut joint gap at the end %.1e m and %.1e rad", distance, angle);
    std::printf("\n");
    StopModelMessage stopped;
    views.sendMessage(stopped, handle);
    for (int id = 1; id <= gui::windowCount(); ++id) {
        const gui::Window* w = gui::window(id);
        if (w && w->videoFile == options.aviFileName) {
            run.video = w->videoFile;
            run.frames = w->videoFrames;
            run.rate = w->videoRate;
        }
    }
    CloseMessage close;
    views.sendMessage(close, handle);
    views.releaseMachine(&machine);
    if (run.video.empty() || run.frames <= 1) {
        std::fprintf(stderr, "%s: no video of the %s was written\n", kName, run.title.c_str());
        return false;
    }
    // A machine moved when its sensed angle went more than a degree from where it started.
    double moved = 0;
    for (double a : run.angles) moved = std::max(moved, std::fabs(a - run.angles.front()));
    if (run.angles.empty() || !(moved > 1.0)) {
        std::fprintf(stderr, "%s: the sensed angle of the %s did not change over the run\n", kName,
                     run.title.c_str());
        return false;
    }
    return true;
}

int run(const std::string& folder) {
    std::filesystem::create_directories(folder);
    corvex_standin::ut::captureOutput(true);
    gui::install();
    gui::setImageSize(480, 360);
    gui::setOutputFolder(folder);
    corvex_standin::cxe::Host host(VISGFXHOST_PATH, "pv_gxgfx");
    corvex_standin::gx::startGraphics();
    std::unique_ptr<cxArray, void (*)(cxArray*)> on(cxCreateString("on"), cxDestroyArray);
    if (!host.call(4, 0, {on.get()}).ok()) {
        std::fprintf(stderr, "%s: the host graphics did not switch on\n", kName);
        return 1;
    }
    defineModelEnvironment();

    Run pendulum;
    pendulum.title = "double pendulum, the upper arm released at 90 degrees";
    mechdiagram::Diagram d = mechdiagram::drawPendulum();
    d.blocks.push_back(mechdiagram::drawInitialCondition("pendulum/IC", d.joint1, "R1", M_PI / 2));
    d.blocks.push_back(mechdiagram::drawAngleSensor("pendulum/Angle", d.joint1));
    if (!swing(d.model, d.blocks, folder, pendulum)) return 1;

    Run fourBar;
    fourBar.title = "parallelogram four-bar, the cranks released at 60 degrees";
    mechdiagram::FourBar f = mechdiagram::drawFourBar(3);
    const double phi = M_PI / 3;
    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC1", f.joints[0], "R1", phi));
    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC2", f.joints[1], "R1", phi));
    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC3", f.joints[2], "R1", -phi));
    f.blocks.push_back(mechdiagram::drawAngleSensor("fourbar/Angle", f.joints[0]));
    if (!swing(f.model, f.blocks, folder, fourBar)) return 1;

    // One axes a machine, each named by its title: both curves span the whole height, so a
    // legend inside either corner would hide part of them.
    plot::Figure figure;
    figure.rows = 2;
    for (const Run* r : {&pendulum, &fourBar}) {
        plot::Axes& axes = figure.axes[r == &pendulum ? 1 : 2];
        axes.title = r == &pendulum ? "Double pendulum, upper hinge (Kinetra stand-in on Bullet)"
                                    : "Parallelogram four-bar, left pivot";
        axes.xLabel = "t in s";
        axes.yLabel = "angle in deg";
        axes.grid = true;
        plot::Series s;
        s.x = r->times;
        s.y = r->angles;
        s.colour = plot::seriesColour(r == &pendulum ? 0 : 1);
        axes.series.push_back(s);
    }
    std::printf("\nPictures:\n");
    for (const char* extension : {".png", ".svg"}) {
        const std::string file = (std::filesystem::path(folder) / (std::string("hinge_angles") + extension)).string();
        plot::write(figure, file);
        std::printf("  %s\n", std::filesystem::absolute(file).c_str());
    }
    std::printf("Videos (Motion-JPEG AVI), their PNG frames beside them:\n");
    for (const Run* r : {&pendulum, &fourBar})
        std::printf("  %s (%d frames, %g a second)\n", std::filesystem::absolute(r->video).c_str(),
                    r->frames, r->rate);
    host.call(4, 0, {std::unique_ptr<cxArray, void (*)(cxArray*)>(cxCreateString("off"), cxDestroyArray).get()});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = ".";
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (k > 1 || (arg.size() > 1 && arg[0] == '-')) {
            std::fprintf(stderr, "%s: bad argument '%s'\n%s", kName, arg.c_str(), kUsage);
            return 2;
        }
        folder = arg;
    }
    try {
        return run(folder);
    } catch (const kin::EngineError& e) {
        std::fprintf(stderr, "%s: %s\n", kName, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kName, e.what());
    } catch (ErrExcept* e) {
        std::fprintf(stderr, "%s: %s\n", kName, e->getMessage());
        delete e;
    } catch (PMAssertion* a) {
        delete a;
    }
    return 1;
}
