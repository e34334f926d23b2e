// Writes a complete, small detection experiment into a directory: gray test images, annotation
// lists, the protobuf text files, config/window_param.txt, a hyper-parameter file and a
// trained forest of 37 classes. Shared by partrun's tests and its benchmark.
#ifndef PARTRUN_TESTS_TINYEXPERIMENT_HPP
#define PARTRUN_TESTS_TINYEXPERIMENT_HPP

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "treevote/Forest.hpp"
#include "treevote/TrainingFiles.hpp"

namespace tiny_experiment {

// The annotation box of each image runs from (10, 10) to (width - 10, height - 10), so both sizes
// must exceed 20 to leave it an area.
struct Setup {
    int width = 160;
    int height = 120;
    int num_images = 2;
    int num_parts = 3;             // the last one is not a detection part
    int num_scales = 2;
    double min_scale = 0.8, max_scale = 1.2;
    // With 1 the rotation range is written as 0 to 0; with more it is 0 to 20.
    int num_rotations = 1;
    int forest_trees = 5;
    int forest_depth = 6;
    int forest_samples_per_class = 3;
};

// Paths of what write() made; run partrun with dir as its working directory.
struct Files {
    std::string dir, exp_file, rfconf_file, classifier_file, scoregrid_dir;
    std::vector<std::string> images;
};

// Replaces an existing file; its directory must exist. A failed open leaves the stream failed too,
// so the one test after the write covers both cases.
inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Discs and bars of varying brightness on a noisy background, as an 8-bit PGM file.
inline void writeImage(const std::string& path, int width, int height, unsigned seed) {
    // A fixed seed makes the same call repeat the same pixels with a given standard library.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    struct Disc { double x, y, r, v; };
    std::vector<Disc> discs;
    // The count grows with the area: 160 x 120 gives 3 + 19200 / 8000 = 5 discs, with radii from 6
    // to 20.
    for (int i = 0; i < 3 + width * height / 8000; ++i)
        discs.push_back({u(rng) * width, u(rng) * height, 6 + 14 * u(rng), 255 * u(rng)});
    std::string pixels(static_cast<std::size_t>(width) * height, '\0');
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Tiles 23 wide and 17 high alternate between two levels: (c 0, r 0) lies in 90 to
            // 110, (c 23, r 0) in 130 to 150. The discs are tested in order, so where they overlap
            // the last one wins.
            double v = 90 + 20 * u(rng) + 40 * ((c / 23 + r / 17) % 2);
            for (const Disc& d : discs)
                if (std::hypot(c - d.x, r - d.y) < d.r) v = d.v;
            pixels[static_cast<std::size_t>(r) * width + c] =
                static_cast<char>(static_cast<unsigned char>(std::min(255.0, std::max(0.0, v))));
        }
    }
    // Binary mode matters because a pixel may equal a newline byte, which text mode may translate
    // on some platforms.
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n" << pixels;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The class count must stay equal to hp.numClasses in write(), and the file names are relative,
// unlike the dir-prefixed ones there.
inline std::string hyperParameterText(int trees, int depth) {
    return "Data: { trainData = \"train.data\"; trainLabels = \"train.labels\";\n"
           "        testData = \"\"; testLabels = \"\"; numLabeled = 0; numClasses = 37; };\n"
           "Tree: { maxDepth = " + std::to_string(depth) + "; bagRatio = 1.0;\n"
           "        numRandomFeatures = 0; numProjFeatures = 0; useRandProj = 0; useGPU = 0;\n"
           "        subSampleWR = 1; verbose = 0; useInfoGain = 1; };\n"
           "Forest: { numTrees = " + std::to_string(trees) + "; useSoftVoting = 0;\n"
           "          saveForest = 1; };\n"
           "Output: { saveName = \"forest\"; savePath = \".\"; loadName = \"forest.xml\"; };\n";
}

// Creates the directories first, then fills them, and trains the forest last from the sample
// files. mkdir makes one level only, so the parent of dir must exist. Its result is not tested: an
// existing directory is fine, and a missing one makes the first file write throw.
inline Files write(const std::string& dir, const Setup& setup) {
    Files f;
    f.dir = dir;
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/config").c_str(), 0755);

    std::string list;
    for (int i = 0; i < setup.num_images; ++i) {
        const std::string name = "img" + std::to_string(i) + ".pgm";
        writeImage(dir + "/" + name, setup.width, setup.height, 100 + i);
        f.images.push_back(dir + "/" + name);
        // With the default size the first entry reads "img0.pgm": (10, 10, 150, 110);
        list += "\"" + name + "\": (10, 10, " + std::to_string(setup.width - 10) + ", " +
                std::to_string(setup.height - 10) + ");\n";
    }
    // Both lists name the same images, so the training and test sets are identical.
    writeText(dir + "/train.idl", list);
    writeText(dir + "/test.idl", list);

    std::string parts, windows;
    for (int p = 0; p < setup.num_parts; ++p) {
        // With three parts, part 0 is the root, part 1 carries neither flag and part 2 is excluded
        // from detection.
        parts += "part { part_id: " + std::to_string(p) + " part_pos: " + std::to_string(p) +
                 (p == 0 ? " is_root: true" : "") +
                 (p + 1 == setup.num_parts ? " is_detect: false" : "") + " }\n";
        windows += "part { part_id: " + std::to_string(p) +
                   " window_size_x: 40 window_size_y: 44 pos_offset_x: 20 pos_offset_y: 22 }\n";
    }
    windows += "train_object_height: 100\n";
    writeText(dir + "/parts.txt", parts);
    writeText(dir + "/config/window_param.txt", windows);
    writeText(dir + "/abc.txt", "desc_size: 10\ndesc_step: 8\nfeature_type: \"SHAPEv5\"\n");

    char range[512];
    std::snprintf(range, sizeof range,
                  "min_object_scale: %g\nmax_object_scale: %g\nnum_scale_steps: %d\n"
                  "min_part_rotation: 0\nmax_part_rotation: %d\nnum_rotation_steps: %d\n",
                  setup.min_scale, setup.max_scale, setup.num_scales,
                  setup.num_rotations > 1 ? 20 : 0, setup.num_rotations);
    f.exp_file = dir + "/exp.txt";
    writeText(f.exp_file, "train_dataset: \"" + dir + "/train.idl\"\n" + "test_dataset: \"" +
                              dir + "/test.idl\"\n" + "log_dir: \"" + dir + "/log\"\n" +
                              "part_conf: \"parts.txt\"\nabc_param: \"abc.txt\"\n" + range);
    // Only the path is recorded here; write() does not create this directory.
    f.scoregrid_dir = dir + "/log/exp/test_scoregrid";

    // A forest trained on random rows: its scores mean nothing, but it has every class.
    f.rfconf_file = dir + "/rf.conf";
    writeText(f.rfconf_file, hyperParameterText(setup.forest_trees, setup.forest_depth));
    // Trees, depth and class count repeat what rf.conf says, so change both together.
    HyperParameters hp;
    hp.numTrees = setup.forest_trees;
    hp.maxDepth = setup.forest_depth;
    hp.numClasses = 37;
    hp.saveForest = 1;
    hp.trainData = dir + "/train.data";
    hp.trainLabels = dir + "/train.labels";
    const int rows = 37 * setup.forest_samples_per_class;
    boost::numeric::ublas::matrix<float> x(rows, 3456);
    std::vector<int> y(rows);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 255.0f);
    for (int r = 0; r < rows; ++r) {
        // Labels cycle through the classes, so each gets exactly forest_samples_per_class rows:
        // with 3 there are 111 rows, and class 0 has rows 0, 37 and 74.
        y[r] = r % 37;
        for (int c = 0; c < 3456; ++c) x(r, c) = u(rng);
    }
    // Both files must be written before the Forest is constructed, since hp names them as its
    // training input.
    treevote::writeSamples(hp.trainData, x);
    treevote::writeLabels(hp.trainLabels, y);
    f.classifier_file = dir + "/forest.xml";
    Forest trained(hp, f.classifier_file, true);
    return f;
}

}  // namespace tiny_experiment

#endif
