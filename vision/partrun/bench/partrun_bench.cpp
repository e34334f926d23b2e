// Times the forest detection run on generated 640 x 480 images with 36 parts, 3 scales and
// 1 rotation, and the descriptor grids of the same scales alone. Not a test: it prints
// seconds per image. Usage: partrun_bench [work_dir]; without one it works in a directory
// under /tmp that it removes at the end.
#include <unistd.h>

#include <chrono>
#include <cmath>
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

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The descriptor grids that one image's detection computes, without the scoring.
void descriptorGrids(const PartExperiment& exp, qlt::ImageContent* img, double max_diag) {
    const ExpParam& e = exp.m_exp_param;
    const AbcDetectorParam& abc = exp.m_abc_param;
    for (unsigned s = 0; s < e.num_scale_steps(); ++s) {
        const double scale = value_from_index(e.min_object_scale(), e.max_object_scale(),
                                              e.num_scale_steps(), s);
        const int desc_size = static_cast<int>(std::floor(abc.desc_size() * scale + 0.5));
        int used = 0;
        std::unique_ptr<qlt::ImageContent> bordered(add_image_border2(
            img, static_cast<int>(std::ceil(desc_size + 0.5 * scale * max_diag)), used));
        const double window_step =
            std::max(1.0, abc.window_desc_step_ratio() * abc.desc_step() * scale);
        boost_math::double_vector x_axis(2), y_axis(2);
        x_axis(0) = 1, x_axis(1) = 0, y_axis(0) = 0, y_axis(1) = 1;
        FeatureGrid grid(bordered->width, bordered->height, x_axis, y_axis, window_step,
                         desc_size);
        qlt::ImageContent *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        unsigned columns = 0, rows = 0;
        part_detect::computeDescriptorGrid(bordered.get(), grid, "SHAPEv5", false, a, b, c, d,
                                           false, "", columns, rows);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir =
        argc > 1 ? argv[1] : "/tmp/partrun_bench_" + std::to_string(getpid());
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

    // The run's own console lines would drown the figures.
    std::ostringstream sink;
    std::streambuf* console = std::cout.rdbuf(sink.rdbuf());
    PartExperiment exp;
    exp.init(QString::fromStdString(files.exp_file));
    const auto detect_start = std::chrono::steady_clock::now();
    part_detect::partdetect(exp, 0, setup.num_images - 1, false, false, files.rfconf_file,
                            files.classifier_file);
    const double detect = secondsSince(detect_start) / setup.num_images;

    const double max_diag = std::hypot(40.0, 44.0);
    const auto desc_start = std::chrono::steady_clock::now();
    for (const std::string& path : files.images) {
        std::unique_ptr<qlt::ImageContent> img(qlt::load_convert_gray_image(path.c_str()));
        descriptorGrids(exp, img.get(), max_diag);
    }
    const double desc = secondsSince(desc_start) / setup.num_images;
    std::cout.rdbuf(console);

    std::cout << "images: " << setup.num_images << " of " << setup.width << " x " << setup.height
              << ", parts: " << setup.num_parts << ", scales: " << setup.num_scales
              << ", rotations: " << setup.num_rotations << ", forest: " << setup.forest_trees
              << " trees of depth " << setup.forest_depth << "\n"
              << "detection (descriptors, forest, 36 score-grid files): " << detect
              << " s per image\n"
              << "descriptor grids alone: " << desc << " s per image" << std::endl;
    if (argc <= 1) std::filesystem::remove_all(dir);
    return 0;
}
