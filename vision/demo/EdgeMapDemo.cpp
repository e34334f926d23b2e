// edgemap_demo [output-folder]
//
// Draws a synthetic gray image (a filled rectangle, a disc and a triangle on a gradient
// background with a little deterministic noise), writes it as "sample.png", computes its
// Canny edges with the feature library and writes them as "sample_edges.png" (edge pixels
// white) into the output folder, the current folder by default.
#include "common/fsaux/Filesys.hpp"
#include "edgefeat/Canny.hpp"
#include "edgefeat/ImageContent.hpp"

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

namespace {

const unsigned kWidth = 320;
const unsigned kHeight = 240;
// Edge detection on the Gaussian derivative of this scale; the thresholds are in gray
// levels per pixel of that derivative.
const float kSigma = 1.5f;
const float kLow = 3.0f;
const float kHigh = 8.0f;

void usage(std::ostream& os)
{
    os << "usage: edgemap_demo [output-folder]\n"
          "  writes sample.png and its Canny edge map sample_edges.png into the folder\n"
          "  (default: the current folder), creating it when it does not exist\n"
          "Exit status: 0 when both images are written; 1 when they cannot be; 2 for a\n"
          "command line it cannot use.\n";
}

bool insideTriangle(float px, float py)
{
    const float ax = 230, ay = 200, bx = 300, by = 200, cx = 265, cy = 130;
    const float d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by);
    const float d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy);
    const float d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Gray level of the scene at a real position; the shapes' borders sit between pixel centres
// so that each edge has one clear gradient maximum.
float sceneAt(float x, float y, float width)
{
    float v = 100.0f + 40.0f * x / width;
    if (x >= 30.3f && x < 130.3f && y >= 40.3f && y < 120.3f)
        v = 220.0f;
    const float dx = x - 110.0f, dy = y - 175.0f;
    if (dx * dx + dy * dy <= 40.0f * 40.0f)
        v = 30.0f;
    if (insideTriangle(x, y))
        v = 190.0f;
    return v;
}

void drawSample(qlt::ImageContent& img)
{
    std::uint32_t noise = 12345u;
    for (unsigned r = 0; r < img.y(); ++r)
        for (unsigned c = 0; c < img.x(); ++c) {
            // 4 x 4 samples per pixel smooth the shapes' outlines.
            float v = 0.0f;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    v += sceneAt(c + (j + 0.5f) / 4 - 0.5f, r + (i + 0.5f) / 4 - 0.5f,
                                 float(img.x()));
            v /= 16.0f;
            noise = noise * 1664525u + 1013904223u;
            v += float(int(noise >> 29) - 4) * 0.5f;  // -2 ... 1.5 gray levels
            img.fel[r][c] = v;
        }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        }
        const char* problem = a.empty()                     ? "an empty folder name"
                              : a.size() > 1 && a[0] == '-' ? "an unknown option"
                              : i > 1                       ? "a second folder"
                                                            : nullptr;
        if (problem) {
            std::cerr << "edgemap_demo: " << problem << ": '" << a << "'\n";
            usage(std::cerr);
            return 2;
        }
        folder = a;
    }
    try {
        if (!filesys::create_dir(QString::fromStdString(folder))) {
            std::cerr << "edgemap_demo: cannot create the folder " << folder << "\n";
            return 1;
        }
        const std::string samplePath = folder + "/sample.png";
        const std::string edgesPath = folder + "/sample_edges.png";

        qlt::ImageContent sample(kHeight, kWidth, "float");
        drawSample(sample);
        qlt::ImageContent edges(kHeight, kWidth, "float", 0.0f);
        cannyEdges(&sample, &edges, kSigma, kLow, kHigh);
        for (unsigned k = 0; k < edges.getSize(); ++k)
            edges.fel[0][k] = edges.fel[0][k] > 0.0f ? 255.0f : 0.0f;

        if (!sample.writePNG(samplePath.c_str())) {
            std::cerr << "edgemap_demo: cannot write " << samplePath << "\n";
            return 1;
        }
        if (!edges.writePNG(edgesPath.c_str())) {
            std::cerr << "edgemap_demo: cannot write " << edgesPath << "\n";
            return 1;
        }
        std::cout << "sample image: " << samplePath << "\n"
                  << "edge map:     " << edgesPath << "\n";
    } catch (const std::exception& e) {
        std::cerr << "edgemap_demo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
