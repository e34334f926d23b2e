// car_demo_data: the data of the car demo.
//
//   car_demo_data model FOLDER
//       writes the hand-made car's mean_pca.txt, pc_pca.txt and variance_pca.txt into FOLDER
//   car_demo_data scene FOLDER [--width W] [--height H] [--train-per-sector N]
//                              [--test-images N] [--seed S] [--trees N] [--depth N]
//                              [--layers N] [--particles N] [--rounds N]
//       writes a scene folder (demo/CarScene.hpp): training and test images of the car at known
//       poses, annotation lists, the experiment, the forest's hyper-parameters, carfit's inputs
//       and the truth
//   car_demo_data synthetic FOLDER --image-no I [--spread PIXELS]
//       score grids made directly from the projected parts of test image I, for carfit
//   car_demo_data compare FOLDER --image-no I [--results DIR] [--max-centre-error PIXELS]
//                                [--max-azimuth-error DEGREES]
//       prints carfit's fit of test image I next to the true pose; exit status 1 when the fit
//       is off by more than the tolerances (defaults 6 pixels and 15 degrees)
//
// Exit status: 0 on success, 1 when something cannot be read or written or a fit is off its
// truth, 2 on a usage error.
#include "demo/CarScene.hpp"
#include "carfit/testsupport/CarModel.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>

namespace {

const char* const kUsage =
    "usage: car_demo_data model FOLDER\n"
    "       car_demo_data scene FOLDER [--width W] [--height H] [--train-per-sector N]\n"
    "                                  [--test-images N] [--seed S] [--trees N]\n"
    "                                  [--depth N] [--layers N] [--particles N] [--rounds N]\n"
    "       car_demo_data synthetic FOLDER --image-no I [--spread PIXELS]\n"
    "       car_demo_data compare FOLDER --image-no I [--results DIR]\n"
    "                                    [--max-centre-error PIXELS] [--max-azimuth-error DEG]\n"
    "       car_demo_data --help\n";

const char* const kHelp =
    "Writes and checks the data of the car demo:\n"
    "  model      the hand-made car's shape model files (mean_pca.txt, pc_pca.txt,\n"
    "             variance_pca.txt) into FOLDER\n"
    "  scene      a scene folder: training and test images of the car at known poses, the\n"
    "             annotation lists, the experiment, the forest's hyper-parameters, carfit's\n"
    "             inputs and the truth\n"
    "  synthetic  score grids made directly from the true parts of test image I, and a\n"
    "             carfit configuration that reads them\n"
    "  compare    carfit's fit of test image I next to the true pose; exit status 1 when it\n"
    "             is off by more than the tolerances (6 pixels, 15 degrees by default)\n"
    "Exit status: 0 on success; 1 when something cannot be read or written, or a fit is off\n"
    "its truth; 2 for a command line it cannot use.\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The "--name value" pairs after the folder; only the names in allowed are accepted.
std::map<std::string, std::string> options_of(int argc, char** argv,
                                              std::initializer_list<const char*> allowed) {
    std::map<std::string, std::string> options;
    for (int i = 3; i < argc; i += 2) {
        const std::string name = argv[i];
        bool known = false;
        for (const char* a : allowed) known = known || name == std::string("--") + a;
        if (!known) throw UsageError("unknown option " + name);
        if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
        options[name.substr(2)] = argv[i + 1];
    }
    return options;
}

double number(const std::map<std::string, std::string>& options, const char* name,
              double fallback, double min, double max) {
    auto it = options.find(name);
    if (it == options.end()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0' || !(v >= min && v <= max))
        throw UsageError("--" + std::string(name) + " " + it->second + ": expected a number in " +
                         std::to_string(min) + " .. " + std::to_string(max));
    return v;
}

int integer(const std::map<std::string, std::string>& options, const char* name, int fallback,
            int min, int max) {
    const double v = number(options, name, fallback, min, max);
    if (v != std::floor(v)) throw UsageError("--" + std::string(name) + ": expected an integer");
    return static_cast<int>(v);
}

int required_image(const std::map<std::string, std::string>& options) {
    if (!options.count("image-no")) throw UsageError("--image-no is required");
    return integer(options, "image-no", 0, 0, 100000);
}

int compare(const std::string& folder, const std::map<std::string, std::string>& options) {
    const int image_no = required_image(options);
    const std::string results =
        options.count("results") ? options.at("results") : folder + "/results";
    const double max_centre = number(options, "max-centre-error", 6.0, 0.0, 1e6);
    const double max_azimuth = number(options, "max-azimuth-error", 15.0, 0.0, 180.0);
    const car_demo::Scene scene = car_demo::read_scene(folder);
    if (image_no >= static_cast<int>(scene.test.size()))
        throw std::runtime_error(folder + "/truth.txt has no test image " +
                                 std::to_string(image_no));
    const car_demo::SceneImage& t = scene.test[image_no];
    const car_demo::Fit fit =
        car_demo::read_fit(results, image_no, scene.settings.width, scene.settings.height);
    const double centre_error =
        std::hypot(fit.centre_x - t.pose.centre_x, fit.centre_y - t.pose.centre_y);
    const double azimuth_error = car_demo::angle_difference(fit.azimuth, t.pose.azimuth);
    std::printf("image %d (%s)\n", image_no, t.name.c_str());
    std::printf("  %-6s azimuth %6.1f  elevation %5.1f  scale %5.3f  centre (%6.1f, %6.1f)"
                "  score %.1f\n",
                "fitted", fit.azimuth, fit.elevation, fit.scale, fit.centre_x, fit.centre_y,
                fit.score);
    std::printf("  %-6s azimuth %6.1f  elevation %5.1f  scale %5.3f  centre (%6.1f, %6.1f)\n",
                "true", t.pose.azimuth, t.pose.elevation, t.pose.scale, t.pose.centre_x,
                t.pose.centre_y);
    const car_demo::Hypothesis& h = t.hypothesis;
    // The image list's viewpoint is an appearance angle, 90 degrees less than the azimuth it
    // stands for; both are printed so that the line reads against the two above.
    const int listed_azimuth = (h.viewpoint + 90) % 360;
    std::printf("  %-6s viewpoint %3d (azimuth %3d), box centre (%6.1f, %6.1f), %.1f px off "
                "the true centre\n",
                "listed", h.viewpoint, listed_azimuth, 0.5 * (h.x1 + h.x2), 0.5 * (h.y1 + h.y2),
                std::hypot(0.5 * (h.x1 + h.x2) - t.pose.centre_x,
                           0.5 * (h.y1 + h.y2) - t.pose.centre_y));
    const bool good = centre_error <= max_centre && azimuth_error <= max_azimuth;
    std::printf("  centre off by %.1f px, azimuth by %.1f degrees: %s (tolerance %.0f px, %.0f "
                "degrees)\n",
                centre_error, azimuth_error, good ? "recovered" : "NOT recovered", max_centre,
                max_azimuth);
    return good ? 0 : 1;
}

int run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        }
    if (argc > 1 && argv[1][0] == '-') throw UsageError(std::string("unknown option ") + argv[1]);
    if (argc < 3) throw UsageError("a command and a folder are required");
    const std::string command = argv[1], folder = argv[2];
    if (command == "model") {
        options_of(argc, argv, {});
        carscene::write_shape_model(carscene::hand_made_model(), folder);
        std::cout << "shape model written to " << folder << "/{mean,pc,variance}_pca.txt\n";
        return 0;
    }
    if (command == "scene") {
        const auto options = options_of(argc, argv,
                                        {"width", "height", "train-per-sector", "test-images",
                                         "seed", "trees", "depth", "layers", "particles",
                                         "rounds"});
        car_demo::SceneSettings settings;
        settings.width = integer(options, "width", settings.width, 64, 4096);
        settings.height = integer(options, "height", settings.height, 64, 4096);
        settings.train_per_sector = integer(options, "train-per-sector", settings.train_per_sector, 0, 100);
        settings.test_images = integer(options, "test-images", settings.test_images, 1, 1000);
        settings.seed = static_cast<unsigned>(integer(options, "seed", 1, 0, 1 << 30));
        settings.trees = integer(options, "trees", settings.trees, 1, 1000);
        settings.depth = integer(options, "depth", settings.depth, 1, 100);
        settings.layers = integer(options, "layers", settings.layers, 1, 100);
        settings.particles = integer(options, "particles", settings.particles, 1, 1000);
        settings.rounds = integer(options, "rounds", settings.rounds, 1, 1000);
        const car_demo::Scene scene = car_demo::write_scene(folder, settings);
        std::cout << "scene written to " << folder << ": " << scene.train.size()
                  << " training and " << scene.test.size() << " test images of " << settings.width
                  << " x " << settings.height << "\n";
        return 0;
    }
    if (command == "synthetic") {
        const auto options = options_of(argc, argv, {"image-no", "spread"});
        const int image_no = required_image(options);
        const float spread = static_cast<float>(number(options, "spread", 4.0, 0.5, 100.0));
        car_demo::write_synthetic_grids(folder, image_no, spread);
        std::cout << "synthetic score grids of test image " << image_no << " written to "
                  << folder << "/synthetic\n";
        return 0;
    }
    if (command == "compare")
        return compare(folder, options_of(argc, argv,
                                          {"image-no", "results", "max-centre-error",
                                           "max-azimuth-error"}));
    throw UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "car_demo_data: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "car_demo_data: " << e.what() << "\n";
        return 1;
    }
}
