// Times the forest detection run on generated 640 x 480 images with 36 parts, 3 scales and
// 1 rotation, and the descriptor grids of the same scales alone. Not a test: it prints
// seconds per image. Usage: partrun_bench [WORK-FOLDER]; without one it works in a folder
// under the temporary folder that it removes at the end.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "../tests/TinyExperiment.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan_forest/ForestPartDetect.hpp"
#include "tests/BenchSupport.hpp"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of this process since start: on a shared machine the figure that stays
// near what one idle core takes, where the elapsed time grows with the other programs' load.
double cpuSecondsSince(std::clock_t start) {
    // The clock adds up the time of all threads, so with several threads this can exceed the
    // elapsed time. The cast comes before the division to keep the fractions of a second.
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The descriptor grids that one image's detection computes, without the scoring.
void descriptorGrids(const PartExperiment& exp, qlt::ImageContent* img, double max_diag) {
    const ExpParam& e = exp.m_exp_param;
    const AbcDetectorParam& abc = exp.m_abc_param;
    // Each scale gets its own border, step and grid, and the grid is dropped at the end of the
    // round, since just the time to compute it matters here.
    for (unsigned s = 0; s < e.num_scale_steps(); ++s) {
        const double scale = value_from_index(e.min_object_scale(), e.max_object_scale(),
                                              e.num_scale_steps(), s);
        // Adding 0.5 before floor rounds to the nearest integer: a size of 10 at scale 1.25 gives
        // 12.5 and so 13.
        const int desc_size = static_cast<int>(std::floor(abc.desc_size() * scale + 0.5));
        int used = 0;
        // The border is one descriptor plus half the scaled window diagonal, which leaves room for
        // a window centred on the image edge. A descriptor size of 10 at scale 1 with a diagonal
        // of 59.46 gives ceil(10 + 29.73) = 40 pixels.
        std::unique_ptr<qlt::ImageContent> bordered(add_image_border2(
            img, static_cast<int>(std::ceil(desc_size + 0.5 * scale * max_diag)), used));
        // The step grows with the scale but stays at 1 pixel or more, so a product of 0.8 becomes
        // 1.
        const double window_step =
            std::max(1.0, abc.window_desc_step_ratio() * abc.desc_step() * scale);
        boost_math::double_vector x_axis(2), y_axis(2);
        // Unit axes stand for the one unrotated pass, which matches the single rotation set up in
        // measure.
        x_axis(0) = 1, x_axis(1) = 0, y_axis(0) = 0, y_axis(1) = 1;
        FeatureGrid grid(bordered->width, bordered->height, x_axis, y_axis, window_step,
                         desc_size);
        qlt::ImageContent *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        unsigned columns = 0, rows = 0;
        part_detect::computeDescriptorGrid(bordered.get(), grid, "SHAPEv5", false, a, b, c, d,
                                           false, "", columns, rows);
    }
}

// The image size and the counts of images, parts, scales, rotations and trees are repeated here as
// plain text, so they have to be changed together with the setup in measure.
const char* const kUsage =
    "usage: partrun_bench [WORK-FOLDER]\n"
    "Times the forest detection of partrun on two generated 640 x 480 images (36 parts,\n"
    "3 scales, 1 rotation, a forest of 30 trees of depth 15) and the descriptor grids\n"
    "alone, and prints the seconds per image, elapsed and of processor time. The experiment\n"
    "is generated in WORK-FOLDER, which is kept; without one, in a folder under the\n"
    "temporary folder that is removed.\n"
    "Exit status: 0 after the measurement; 1 when it fails; 2 for a command line it cannot\n"
    "use.\n";

// Returns 1 when the folder cannot be entered; other failures leave as exceptions, which main
// reports. The process stays in the work folder after the return.
int measure(const std::string& dir) {
    tiny_experiment::Setup setup;
    setup.width = 640;
    setup.height = 480;
    setup.num_images = 2;
    setup.num_parts = 36;
    setup.num_scales = 3;
    setup.num_rotations = 1;
    setup.forest_trees = 30;
    setup.forest_depth = 15;
    setup.forest_samples_per_class = 20;
    std::cout << "generating the experiment in " << dir << std::endl;
    const tiny_experiment::Files files = tiny_experiment::write(dir, setup);
    if (chdir(dir.c_str()) != 0) {
        std::cerr << "partrun_bench: cannot enter " << dir << std::endl;
        return 1;
    }

    // The run's own console lines would drown the figures; its failures come back as
    // exceptions, reported once both streams are restored.
    std::ostringstream sink;
    // Both streams write into sink from here on, and the old buffers are kept so they can be put
    // back.
    std::streambuf* console = std::cout.rdbuf(sink.rdbuf());
    std::streambuf* errors = std::cerr.rdbuf(sink.rdbuf());
    // Puts the streams back when an exception leaves the function. It is declared after sink and
    // so destroyed before it, which means the streams do not end up pointing at a destroyed
    // buffer.
    struct Restore {
        std::streambuf* console;
        std::streambuf* errors;
        ~Restore() {
            std::cout.rdbuf(console);
            std::cerr.rdbuf(errors);
        }
    } restore{console, errors};
    // Loading the experiment happens before the clocks are read, so it is not part of the
    // detection time.
    PartExperiment exp;
    exp.init(QString::fromStdString(files.exp_file));
    const auto detect_start = std::chrono::steady_clock::now();
    const std::clock_t detect_cpu_start = std::clock();
    // The image range includes both ends: with 2 images it runs from 0 to 1, and the total is
    // divided by 2 below.
    part_detect::partdetect(exp, 0, setup.num_images - 1, false, false, files.rfconf_file,
                            files.classifier_file);
    const double detect = secondsSince(detect_start) / setup.num_images;
    const double detect_cpu = cpuSecondsSince(detect_cpu_start) / setup.num_images;

    // The diagonal is about 59.46 pixels. It is a fixed figure that sets the border width in
    // descriptorGrids, so it does not follow a change of the generated windows by itself.
    const double max_diag = std::hypot(40.0, 44.0);
    const auto desc_start = std::chrono::steady_clock::now();
    const std::clock_t desc_cpu_start = std::clock();
    for (const std::string& path : files.images) {
        // Reading each image lies inside the timed part, so the figures for the grids include
        // loading and converting the file.
        std::unique_ptr<qlt::ImageContent> img(qlt::load_convert_gray_image(path.c_str()));
        descriptorGrids(exp, img.get(), max_diag);
    }
    const double desc = secondsSince(desc_start) / setup.num_images;
    const double desc_cpu = cpuSecondsSince(desc_cpu_start) / setup.num_images;
    // The streams must be back before the figures are printed, or those would land in sink too.
    // Restore sets the same buffers once more at the end of the function, which changes nothing.
    std::cout.rdbuf(console);
    std::cerr.rdbuf(errors);

    std::cout << "images: " << setup.num_images << " of " << setup.width << " x " << setup.height
              << ", parts: " << setup.num_parts << ", scales: " << setup.num_scales
              << ", rotations: " << setup.num_rotations << ", forest: " << setup.forest_trees
              << " trees of depth " << setup.forest_depth << "\n"
              << "detection (descriptors, forest, 36 score-grid files): " << detect
              << " s per image, " << detect_cpu << " s of processor time\n"
              << "descriptor grids alone: " << desc << " s per image, " << desc_cpu
              << " s of processor time" << std::endl;
    pm_bench::rows::method("two generated " + std::to_string(setup.width) + " x " + std::to_string(setup.height) +
                           " images, one run; partrun's own heap settings (its mallopt); processor time beside "
                           "the elapsed time, which the load of other programs changes more");
    const std::string work = "forest detection of one image: " + std::to_string(setup.num_parts) + " parts, " +
                             std::to_string(setup.num_scales) + " scales, " + std::to_string(setup.forest_trees) +
                             " trees of depth " + std::to_string(setup.forest_depth) +
                             ", descriptors, scoring and the score-grid files";
    // The rows repeat the figures printed above, except that the grids alone are given in
    // processor time and not in elapsed time.
    pm_bench::rows::row(work + ", elapsed", detect, "s per image");
    pm_bench::rows::row(work + ", processor time", detect_cpu, "s per image");
    pm_bench::rows::row("the descriptor grids alone, processor time", desc_cpu, "s per image");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap settings partrun runs with.
    mallopt(M_MMAP_MAX, 0);
    // With no separate mappings allowed, large blocks come from the heap, and free memory at its
    // top goes back to the system just above 1 GiB. Big image and grid buffers are thus reused
    // from one image to the next without new page faults. Both settings have to precede the large
    // allocations to affect them.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // A lone "-" counts as a folder name, since an option needs at least two characters. A
        // second folder is refused because dir is already set, and an empty argument because it
        // would look like no folder at all.
        if ((a.size() > 1 && a[0] == '-') || !dir.empty() || a.empty()) {
            std::cerr << "partrun_bench: "
                      << (a.empty() ? "an empty WORK-FOLDER" : a[0] == '-' ? "unknown option "
                                                                           : "unexpected ")
                      << a << "\n" << kUsage;
            return 2;
        }
        dir = a;
    }
    // Remembered before dir gets a value, because just the folder chosen here may be deleted at
    // the end; one named by the user is kept.
    const bool scratch = dir.empty();
    if (scratch)
        dir = (std::filesystem::temp_directory_path() /
               ("partrun_bench_" + std::to_string(getpid())))
                  .string();
    // Holds the failure status until measure returns, so an exception leads to 1 without being set
    // in the handler.
    int status = 1;
    try {
        // The path has to be absolute before measure changes the working directory; a relative one
        // would then point somewhere else.
        dir = std::filesystem::absolute(dir).string();
        status = measure(dir);
    } catch (const std::exception& e) {
        std::cerr << "partrun_bench: " << e.what() << std::endl;
    }
    if (scratch) {
        // With an error code the removal reports problems without throwing, so a folder that
        // cannot be deleted does not change the exit status of the measurement.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return status;
}
