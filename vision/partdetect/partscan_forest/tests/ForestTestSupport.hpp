// Synthetic images and forests for the tests of the forest detector.
#ifndef PARTDETECT_PARTSCAN_FOREST_TESTS_FORESTTESTSUPPORT_HPP
#define PARTDETECT_PARTSCAN_FOREST_TESTS_FORESTTESTSUPPORT_HPP

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edgefeat/ImageContent.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"
#include "treevote/Forest.hpp"
#include "treevote/TrainingFiles.hpp"

namespace forest_test {

// A unique path prefix for the running test's files.
inline std::string tempPrefix() {
    return ::testing::TempDir() + "forest_" + partdetect_test::unique_test_name() + "_";
}

// A gray float image of background 100 with faint noise and, at each centre, a bright disc of
// radius 12 around a dark disc of radius 5.
inline std::unique_ptr<qlt::ImageContent> patternImage(
    int width, int height, const std::vector<std::pair<int, int>>& centres, unsigned seed) {
    std::unique_ptr<qlt::ImageContent> img(new qlt::ImageContent(height, width, "float", 100.0f));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            float v = 100.0f + noise(rng);
            for (const auto& p : centres) {
                const double d = std::hypot(c - p.first, r - p.second);
                if (d <= 5) v = 30.0f;
                else if (d <= 12) v = 220.0f;
            }
            img->fel[r][c] = v;
        }
    }
    return img;
}

// A forest trained in memory (nothing saved) on the given rows and labels.
inline std::unique_ptr<Forest> trainForest(const boost::numeric::ublas::matrix<float>& x,
                                           const std::vector<int>& y, int numClasses,
                                           const std::string& prefix, int numTrees = 25) {
    HyperParameters hp;
    hp.numTrees = numTrees;
    hp.maxDepth = 10;
    hp.numClasses = numClasses;
    hp.trainData = prefix + "train_x.txt";
    hp.trainLabels = prefix + "train_y.txt";
    treevote::writeSamples(hp.trainData, x);
    treevote::writeLabels(hp.trainLabels, y);
    std::unique_ptr<Forest> f(new Forest(hp, "", true));
    std::remove(hp.trainData.c_str());
    std::remove(hp.trainLabels.c_str());
    return f;
}

}  // namespace forest_test

#endif
