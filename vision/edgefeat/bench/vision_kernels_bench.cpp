// Times the feature library's kernels against OpenCV on one thread, in one process, the two
// sides of each comparison run in turn: the recursive Gaussian (sigma 1, 2, 4) and its
// derivatives against cv::GaussianBlur of the float image (replicated border), Canny edges
// of the recursive gradient against cv::GaussianBlur, conversion to 8 bits and cv::Canny,
// and the descriptor grid against the library's first implementation of it. The images are a
// generated scene, squares on black (whose flat black areas the filters' tails decay over,
// through the subnormal range), and photographs named on the command line, each at every
// size. Every result is first checked: the library's against that first implementation (see
// tests/reference/Agreement.hpp), the Gaussian against OpenCV's within the accuracy of the
// recursive approximation.
#include "edgefeat/Canny.hpp"
#include "edgefeat/ImageContent.hpp"
#include "edgefeat/RecursiveGauss.hpp"
#include "edgefeat/ShapeDescriptor.hpp"

#include "../impl/Simd.hpp"
#include "../tests/reference/Agreement.hpp"
#include "../tests/reference/ReferenceKernels.hpp"
#include "tests/BenchSupport.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Image = std::unique_ptr<qlt::ImageContent>;

const char kUsage[] =
    "usage: vision_kernels_bench [--sizes WxH[,WxH...]] [--runs N] [--photos FILE[,FILE...]]\n"
    "                            [--help]\n"
    "\n"
    "Times the recursive Gaussian, its derivatives, Canny edges and the descriptor grid of\n"
    "libedgefeat against OpenCV (one thread) on a generated scene, the Gaussian and Canny edges\n"
    "also on squares on black and on the photographs given, each pair run in turn N times, and\n"
    "prints the medians, the median of the per-pair ratios and the library's time per pixel.\n"
    "Before timing it checks every result against the library's first implementation (bit for\n"
    "bit, but for the tails that decay through the subnormal range) and the Gaussian against\n"
    "OpenCV's. It names the processor and the vector instructions the library chose.\n"
    "\n"
    "  --sizes   image sizes, width x height (default 640x480,2048x2048)\n"
    "  --runs    timed runs of each side (default 15; the descriptor grid and the first\n"
    "            implementation take a third of them, at least 3)\n"
    "  --photos  PNG, PGM or PPM files, read as gray and resized to every size\n"
    "\n"
    "PM_EDGEFEAT_SIMD=sse2 or avx2 lowers the vector instructions the library may use.\n"
    "\n"
    "Exit status: 0 when every check holds; 1 when one fails or a photograph cannot be read;\n"
    "2 for a command line it cannot use.\n";

struct Size {
    int width, height;
};

struct Options {
    std::vector<Size> sizes{{640, 480}, {2048, 2048}};
    int runs = 15;
    std::vector<std::string> photos;
};

// Parses the command line into o; false after a message on standard error.
bool parse(int argc, char** argv, Options& o, bool& help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        }
        if ((a == "--sizes" || a == "--runs" || a == "--photos") && i + 1 >= argc) {
            std::fprintf(stderr, "vision_kernels_bench: %s needs a value\n", a.c_str());
            return false;
        }
        if (a == "--sizes") {
            o.sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                int w = 0, h = 0;
                char x = 0, rest = 0;
                if (std::sscanf(item.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' ||
                    w < 8 || h < 8 || w > 16384 || h > 16384) {
                    std::fprintf(stderr,
                                 "vision_kernels_bench: --sizes: '%s' is not WxH with sides "
                                 "8 ... 16384\n",
                                 item.c_str());
                    return false;
                }
                o.sizes.push_back({w, h});
            }
            if (o.sizes.empty()) {
                std::fprintf(stderr, "vision_kernels_bench: --sizes: no size given\n");
                return false;
            }
        } else if (a == "--photos") {
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                if (!item.empty()) o.photos.push_back(item);
            if (o.photos.empty()) {
                std::fprintf(stderr, "vision_kernels_bench: --photos: no file given\n");
                return false;
            }
        } else if (a == "--runs") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000) {
                std::fprintf(stderr, "vision_kernels_bench: --runs: '%s' is not 1 ... 1000\n",
                             argv[i]);
                return false;
            }
            o.runs = int(n);
        } else {
            std::fprintf(stderr, "vision_kernels_bench: unknown option '%s' (see --help)\n",
                         a.c_str());
            return false;
        }
    }
    return true;
}

// A gray scene with what photographs have: shading, objects with soft and hard outlines,
// texture and sensor noise, in whole gray levels 0 ... 255.
Image scene(int width, int height, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    std::vector<float> v(std::size_t(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            v[std::size_t(r) * width + c] =
                70.0f + 60.0f * float(c) / float(width) + 30.0f * float(r) / float(height);
    const int objects = 40 + width * height / 20000;
    for (int i = 0; i < objects; ++i) {
        const float cx = u(gen) * width, cy = u(gen) * height;
        const float rx = (0.02f + 0.12f * u(gen)) * width, ry = (0.02f + 0.12f * u(gen)) * height;
        const float level = 255.0f * u(gen) - 128.0f, soft = 1.0f + 6.0f * u(gen);
        const bool box = u(gen) < 0.5f;
        const float texture = u(gen) < 0.3f ? 12.0f : 0.0f, period = 3.0f + 8.0f * u(gen);
        const int r0 = std::max(0, int(cy - ry - 3 * soft)),
                  r1 = std::min(height, int(cy + ry + 3 * soft) + 1);
        const int c0 = std::max(0, int(cx - rx - 3 * soft)),
                  c1 = std::min(width, int(cx + rx + 3 * soft) + 1);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const float dx = (float(c) - cx) / rx, dy = (float(r) - cy) / ry;
                const float d =
                    box ? std::max(std::fabs(dx), std::fabs(dy)) : std::sqrt(dx * dx + dy * dy);
                const float inside = 1.0f / (1.0f + std::exp((d - 1.0f) * rx / soft));
                float& p = v[std::size_t(r) * width + c];
                p += inside * (0.5f * level - 0.3f * p + texture * std::sin(float(c + r) / period));
            }
    }
    Image img(new qlt::ImageContent(unsigned(height), unsigned(width), "float"));
    for (std::size_t k = 0; k < v.size(); ++k)
        img->fel[0][k] = std::round(std::min(255.0f, std::max(0.0f, v[k] + noise(gen))));
    return img;
}

// Squares on black in whole gray levels: two rows of them, a quarter of the smaller side
// apart, with large flat black areas between and around them.
Image squares(int width, int height) {
    Image img(new qlt::ImageContent(unsigned(height), unsigned(width), "float", 0.0f));
    const int side = std::max(2, std::min(width, height) / 8), gap = std::min(width, height) / 4;
    int level = 0;
    for (int r0 = gap / 2; r0 + side <= height; r0 += side + gap)
        for (int c0 = gap / 2; c0 + side <= width; c0 += side + gap, ++level)
            for (int r = r0; r < r0 + side; ++r)
                for (int c = c0; c < c0 + side; ++c) img->fel[r][c] = float(90 + 40 * (level % 4));
    return img;
}

// A photograph as a gray image of the given size in whole gray levels, or null after a
// message on standard error.
Image photo(const std::string& path, const Size& s) {
    if (std::filesystem::is_directory(path)) {
        std::fprintf(stderr, "vision_kernels_bench: cannot read %s: it is a folder, not a file\n",
                     path.c_str());
        return nullptr;
    }
    if (!std::ifstream(path).good()) {
        std::fprintf(stderr, "vision_kernels_bench: cannot read %s\n", path.c_str());
        return nullptr;
    }
    Image gray(qlt::load_convert_gray_image(path.c_str()));
    if (!gray || gray->getSize() == 0) {
        std::fprintf(stderr, "vision_kernels_bench: %s is not an image it can read\n",
                     path.c_str());
        return nullptr;
    }
    const cv::Mat src(int(gray->y()), int(gray->x()), CV_32F, gray->fel[0]);
    cv::Mat sized;
    const bool smaller = s.width < src.cols && s.height < src.rows;
    cv::resize(src, sized, cv::Size(s.width, s.height), 0, 0,
               smaller ? cv::INTER_AREA : cv::INTER_CUBIC);
    Image img(new qlt::ImageContent(unsigned(s.height), unsigned(s.width), "float"));
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c)
            img->fel[r][c] = std::round(std::min(255.0f, std::max(0.0f, sized.at<float>(r, c))));
    return img;
}

cv::Mat asMat(qlt::ImageContent& img) {
    return cv::Mat(int(img.y()), int(img.x()), CV_32F, img.fel[0]);
}

double secondsOf(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Times ours and theirs in turn, runs times each after one untimed run of each; prints the
// medians, the median of the ratios ours / theirs and our median per pixel.
void compare(const std::string& kernel, const std::string& image, const Size& s,
             const std::string& versus, int runs, const std::function<void()>& ours,
             const std::function<void()>& theirs) {
    ours();
    theirs();
    std::vector<double> a, b, ratio;
    for (int i = 0; i < runs; ++i) {
        a.push_back(secondsOf(ours));
        b.push_back(secondsOf(theirs));
        ratio.push_back(a.back() / b.back());
    }
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    std::printf("%-16s %-10s %-10s %10.3f %10.3f %7.2f %8.2f   %s\n", kernel.c_str(),
                image.c_str(), size, 1e3 * median(a), 1e3 * median(b), median(ratio),
                1e9 * median(a) / (double(s.width) * s.height), versus.c_str());
    std::fflush(stdout);
    pm_bench::rows::row(kernel + ", " + image + ", " + size, median(a), "s", median(ratio), versus);
}

bool sameBits(const qlt::ImageContent& a, const qlt::ImageContent& b) {
    return a.getSize() == b.getSize() &&
           std::memcmp(a.fel[0], b.fel[0], sizeof(float) * a.getSize()) == 0;
}

int failures = 0;

void verdict(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("CHECK FAILED: %s\n", what.c_str());
    }
}

// The descriptor grid of the part detector at step 8 and descriptor size 10: a normalised
// 21 x 21 patch sampled at every grid position inside the image, described by `describe`;
// the first implementation samples and normalises the patches with its own code too.
struct DescriptorGrid {
    DescriptorGrid(qlt::ImageContent* image, bool first)
        : img(image), patch(21, 21, "float", 0.0f), firstSampling(first) {
        initPatchMask(21);
        qlt::precompute_patch_idx(lcpos, lrpos, 10, 3, 4);
        const int step = 8, lo = 11;
        for (int y = lo; y <= int(img->y()) - lo; y += step)
            for (int x = lo; x <= int(img->x()) - lo; x += step) at.push_back({x, y});
        bins.assign(at.size() * qlt::ShapeSize, 0.0f);
    }
    void run(const std::function<void(qlt::ImageContent*, std::vector<float>&)>& describe) {
        std::vector<float> vec(qlt::ShapeSize);
        for (std::size_t i = 0; i < at.size(); ++i) {
            const float x = float(at[i].first), y = float(at[i].second);
            if (firstSampling) {
                reference::interpolate(&patch, img, x, y, 1, 0, 0, 1);
                reference::normalize(&patch, 0, 0, 0);
            } else {
                patch.interpolate(img, x, y, 1, 0, 0, 1);
                normalize(&patch, 0, 0, 0);
            }
            std::fill(vec.begin(), vec.end(), 0.0f);
            describe(&patch, vec);
            std::copy(vec.begin(), vec.end(), bins.begin() + i * qlt::ShapeSize);
        }
    }
    qlt::ImageContent* img;
    qlt::ImageContent patch;
    qlt::PatchIndexMatrix lcpos, lrpos;
    std::vector<std::pair<int, int>> at;
    std::vector<float> bins;
    bool firstSampling;
};

typedef void (*Filter)(qlt::ImageContent*, qlt::ImageContent*, float);

// The sampled Gaussian of sigma and its first and second derivatives, over the taps
// cv::GaussianBlur takes for a float image (8 sigma + 1, odd), for cv::sepFilter2D.
struct GaussianKernels {
    explicit GaussianKernels(double sigma) : sigma(sigma) {
        const int taps = int(std::lround(sigma * 8 + 1)) | 1, half = taps / 2;
        for (cv::Mat& m : kernels) m.create(taps, 1, CV_32F);
        double sum = 0;
        for (int i = -half; i <= half; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
        for (int i = -half; i <= half; ++i) {
            const double g = std::exp(-0.5 * i * i / (sigma * sigma)) / sum, s2 = sigma * sigma;
            kernels[0].at<float>(i + half) = float(g);
            kernels[1].at<float>(i + half) = float(-i / s2 * g);
            kernels[2].at<float>(i + half) = float((double(i) * i / (s2 * s2) - 1 / s2) * g);
        }
    }
    const cv::Mat& of(int order) const { return kernels[order]; }
    // Whether ours is theirs or minus theirs away from the borders, within a tenth of the
    // largest magnitude there (the recursive filters approximate the sampled kernels).
    bool agree(const qlt::ImageContent& ours, const cv::Mat& theirs) const {
        const int m = int(std::ceil(8 * sigma));
        double largest = 0, same = 0, turned = 0;
        for (int r = m; r < theirs.rows - m; ++r)
            for (int c = m; c < theirs.cols - m; ++c) {
                const double a = ours.fel[r][c], b = theirs.at<float>(r, c);
                largest = std::max(largest, std::fabs(b));
                same = std::max(same, std::fabs(a - b));
                turned = std::max(turned, std::fabs(a + b));
            }
        return std::min(same, turned) <= 0.1 * largest;
    }
    double sigma;
    cv::Mat kernels[3];
};

// The processor's name as the system gives it, or "" when it does not.
std::string processorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.compare(0, 10, "model name") == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    return "";
}

const char* instructionSet() {
    switch (qlt::simd::level()) {
    case qlt::simd::Level::Avx512: return "AVX-512";
    case qlt::simd::Level::Avx2: return "AVX2";
    default: return "SSE2";
    }
}

// Every kernel of the library on one image of size s, named `name`: the Gaussian and Canny
// edges on every image, with `all` also the derivatives and the descriptor grid.
void benchImage(const std::string& name, qlt::ImageContent* img, const Size& s, int runs,
                bool all) {
    Image out(new qlt::ImageContent(unsigned(s.height), unsigned(s.width), "float"));
    Image ref(new qlt::ImageContent(unsigned(s.height), unsigned(s.width), "float"));
    cv::Mat src = asMat(*img), dst(s.height, s.width, CV_32F), bytes, edges8;
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    const std::string at = std::string(" of ") + name + " at " + size;
    const float scale = reference::largestMagnitude(*img);
    auto agrees = [&](const std::string& what) {
        const std::string d = reference::disagreement(*out, *ref, scale);
        verdict(d.empty(), what + at + (d.empty() ? "" : ": " + d));
    };

    // The Gaussian against OpenCV's, away from the borders where the two treat the image
    // differently: within 0.5 gray levels.
    for (float sigma : {1.0f, 2.0f, 4.0f}) {
        smooth(img, out.get(), sigma);
        reference::smooth(img, ref.get(), sigma);
        agrees("smooth, sigma " + std::to_string(sigma));
        cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        const int m = int(std::ceil(8 * sigma));
        float worst = 0;
        for (int r = m; r < s.height - m; ++r)
            for (int c = m; c < s.width - m; ++c)
                worst = std::max(worst, std::fabs(out->fel[r][c] - dst.at<float>(r, c)));
        verdict(worst < 0.5f, "smooth against GaussianBlur, sigma " + std::to_string(sigma) + at +
                                  ": " + std::to_string(worst));
        compare(
            "smooth sigma " + std::to_string(int(sigma)), name, s, "cv::GaussianBlur", runs,
            [&] { smooth(img, out.get(), sigma); },
            [&] {
                cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
            });
    }

    // The derivatives against OpenCV computing the same thing: cv::sepFilter2D with the
    // sampled Gaussian's derivative along one axis and the Gaussian or its derivative along the
    // other, over the taps cv::GaussianBlur takes at sigma 2; the Laplacian as the two
    // separable second-derivative filters and their sum. Both sides are checked to agree away
    // from the borders, up to the sign (OpenCV correlates, so its odd kernels turn the sign).
    struct Named {
        const char* name;
        Filter ours, first;
        int orderX, orderY;  // the derivatives' orders; the Laplacian is marked by orderX 2, orderY 2
    };
    const Named derivatives[] = {
        {"dX", dX, reference::dX, 1, 0},    {"dY", dY, reference::dY, 0, 1},
        {"dXX", dXX, reference::dXX, 2, 0}, {"dYY", dYY, reference::dYY, 0, 2},
        {"dXY", dXY, reference::dXY, 1, 1}, {"dXX_YY", dXX_YY, reference::dXX_YY, 2, 2}};
    const GaussianKernels k(2.0);
    cv::Mat second(s.height, s.width, CV_32F);
    for (const Named& d : derivatives) {
        if (!all) break;
        d.ours(img, out.get(), 2.0f);
        d.first(img, ref.get(), 2.0f);
        agrees(d.name);
        const bool laplacian = d.orderX == 2 && d.orderY == 2;
        auto theirs = [&] {
            if (laplacian) {
                cv::sepFilter2D(src, dst, CV_32F, k.of(2), k.of(0), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
                cv::sepFilter2D(src, second, CV_32F, k.of(0), k.of(2), cv::Point(-1, -1), 0,
                                cv::BORDER_REPLICATE);
                cv::add(dst, second, dst);
            } else {
                cv::sepFilter2D(src, dst, CV_32F, k.of(d.orderX), k.of(d.orderY), cv::Point(-1, -1), 0,
                                cv::BORDER_REPLICATE);
            }
        };
        theirs();
        verdict(k.agree(*out, dst), std::string(d.name) + " against cv::sepFilter2D" + at);
        compare(std::string(d.name) + " sigma 2", name, s,
                laplacian ? "cv::sepFilter2D twice (d2/dx2 and d2/dy2 of the Gaussian) + cv::add"
                          : "cv::sepFilter2D, the Gaussian's derivatives",
                runs, [&] { d.ours(img, out.get(), 2.0f); }, theirs);
    }

    // Canny edges of the gradient at sigma 2, bit for bit the first implementation's: the
    // magnitudes that pass the thresholds lie far above the tails. OpenCV's 3 x 3 Sobel
    // gradient is 8 times the slope, so its thresholds are 8 times ours.
    const float low = 2.0f, high = 6.0f;
    auto ourCanny = [&] {
        out->set(0.0f);
        cannyEdges(img, out.get(), 2.0f, low, high);
    };
    ourCanny();
    ref->set(0.0f);
    reference::cannyEdges(img, ref.get(), 2.0f, low, high);
    verdict(sameBits(*out, *ref), "Canny" + at);
    compare("Canny sigma 2", name, s, "GaussianBlur + 8 bits + cv::Canny", runs, ourCanny, [&] {
        cv::GaussianBlur(src, dst, cv::Size(0, 0), 2.0, 2.0, cv::BORDER_REPLICATE);
        dst.convertTo(bytes, CV_8U);
        cv::Canny(bytes, edges8, 8 * low, 8 * high);
    });

    if (all && std::size_t(s.width) * s.height <= 640u * 480u) {
        DescriptorGrid ours(img, false), first(img, true);
        qlt::ShapeDescriber describer(ours.lcpos, ours.lrpos);
        auto table = [&](qlt::ImageContent* p, std::vector<float>& v) { describer.compute(p, v); };
        auto perPatch = [&](qlt::ImageContent* p, std::vector<float>& v) {
            reference::QLTcomputeShape(first.lcpos, first.lrpos, p, v);
        };
        ours.run(table);
        first.run(perPatch);
        verdict(ours.bins == first.bins, "descriptor grid" + at);
        compare(
            "descriptor grid", name, s,
            "first implementation (" + std::to_string(ours.at.size()) + " descriptors)",
            std::max(3, runs / 3), [&] { ours.run(table); }, [&] { first.run(perPatch); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool help = false;
    if (!parse(argc, argv, o, help)) return 2;
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Every photograph is read before anything is timed.
    std::vector<std::vector<Image>> photos(o.photos.size());
    for (std::size_t p = 0; p < o.photos.size(); ++p)
        for (const Size& s : o.sizes) {
            photos[p].push_back(photo(o.photos[p], s));
            if (!photos[p].back()) return 1;
        }
    cv::setNumThreads(1);
    std::printf("processor: %s\nvector instructions of the library: %s\n\n",
                processorName().c_str(), instructionSet());
    pm_bench::rows::method(std::string("one thread, the library with ") + instructionSet() +
                           "; each pair of calls run in turn " + std::to_string(o.runs) +
                           " times after one untimed run of each, the median of each side's times and the "
                           "median of the per-pair ratios; every result checked first against the first "
                           "implementation and against the peer");
    std::printf("%-16s %-10s %-10s %10s %10s %7s %8s   %s\n", "kernel", "image", "size", "ours ms",
                "other ms", "ratio", "ns/pixel", "other");
    for (std::size_t i = 0; i < o.sizes.size(); ++i) {
        const Size& s = o.sizes[i];
        Image img = scene(s.width, s.height, unsigned(s.width * 31 + s.height));
        benchImage("scene", img.get(), s, o.runs, true);
        img = squares(s.width, s.height);
        benchImage("squares", img.get(), s, o.runs, false);
        for (std::size_t p = 0; p < photos.size(); ++p)
            benchImage(std::filesystem::path(o.photos[p]).stem().string(), photos[p][i].get(), s,
                       o.runs, false);
    }
    if (failures > 0) {
        std::printf("%d checks failed\n", failures);
        return 1;
    }
    std::printf("all results agree\n");
    return 0;
}
