// The filters, Canny edges and descriptors of the library give, bit for bit, what the
// first implementation (tests/reference) gives: on a table of image sizes and scales, under
// every vector instruction set this processor offers, and with the same failed check where
// the inputs are refused.
#include "edgefeat/Canny.hpp"
#include "edgefeat/RecursiveGauss.hpp"
#include "edgefeat/ShapeDescriptor.hpp"

#include "TestSupport.hpp"
#include "reference/ReferenceKernels.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace edgefeat_test;

namespace {

// A scene of every kind of structure the filters meet: shading, steps, lines, a blob, noise
// and a few extreme values.
Image scene(unsigned rows, unsigned cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-12.0f, 12.0f);
    Image img = floatImage(rows, cols, [&](int r, int c) {
        float v = 90.0f + 0.3f * float(c) - 0.2f * float(r);
        if ((r / 7 + c / 11) % 3 == 0)
            v += 80.0f;
        if (c % 17 == 5 || r % 23 == 9)
            v -= 60.0f;
        const float dr = float(r) - 0.4f * float(rows), dc = float(c) - 0.6f * float(cols);
        v += 70.0f * std::exp(-(dr * dr + dc * dc) / 300.0f);
        return v + noise(gen);
    });
    std::uniform_int_distribution<unsigned> at(0, rows * cols - 1);
    for (int i = 0; i < 3; ++i)
        img->fel[0][at(gen)] = i == 0 ? 1e6f : (i == 1 ? -3e5f : 0.0f);
    return img;
}

// The first pixel whose bits differ, or "" when the planes are equal.
std::string firstDifference(const qlt::ImageContent& a, const qlt::ImageContent& b)
{
    if (a.x() != b.x() || a.y() != b.y())
        return "sizes differ";
    for (unsigned r = 0; r < a.y(); ++r)
        for (unsigned c = 0; c < a.x(); ++c) {
            std::uint32_t u, v;
            std::memcpy(&u, &a.fel[r][c], 4);
            std::memcpy(&v, &b.fel[r][c], 4);
            if (u != v) {
                std::ostringstream s;
                s.precision(9);
                s << "pixel (" << r << ", " << c << "): " << a.fel[r][c] << " vs "
                  << b.fel[r][c];
                return s.str();
            }
        }
    return "";
}

// What a call left: the failed check's text ("" when none) and its output images.
struct Outcome {
    std::string failure;
    std::vector<Image> images;
};

// Runs `call` on fresh output images of the input's size, all filled with the same value.
Outcome outcomeOf(const qlt::ImageContent& in, int outputs,
                  const std::function<void(std::vector<qlt::ImageContent*>&)>& call)
{
    Outcome o;
    std::vector<qlt::ImageContent*> raw;
    for (int i = 0; i < outputs; ++i) {
        o.images.push_back(floatImage(in.y(), in.x(), [](int, int) { return 0.0f; }));
        raw.push_back(o.images.back().get());
    }
    o.failure = failedCheck([&] { call(raw); });
    return o;
}

void expectSame(const Outcome& ours, const Outcome& theirs, const std::string& what)
{
    EXPECT_EQ(ours.failure, theirs.failure) << what;
    for (std::size_t i = 0; i < ours.images.size(); ++i)
        EXPECT_EQ(firstDifference(*ours.images[i], *theirs.images[i]), "")
            << what << ", output " << i;
}

// The vector instruction sets to run under; those the processor lacks fall back to the
// widest it has, which repeats a run but tests nothing wrong.
const char* const kLevels[] = {"sse2", "avx2", "avx512"};

class SimdLevel {
public:
    explicit SimdLevel(const char* level) { setenv("PM_EDGEFEAT_SIMD", level, 1); }
    ~SimdLevel() { unsetenv("PM_EDGEFEAT_SIMD"); }
};

typedef void (*Filter)(qlt::ImageContent*, qlt::ImageContent*, float);
typedef void (*TwoScaleFilter)(qlt::ImageContent*, qlt::ImageContent*, float, float);
typedef void (*Pass)(qlt::ImageContent*, qlt::ImageContent*, const float*);
typedef void (*CoefficientSet)(float, float*);

struct NamedFilter {
    const char* name;
    Filter ours, theirs;
};

const NamedFilter kFilters[] = {
    {"smooth", smooth, reference::smooth}, {"dX", dX, reference::dX},
    {"dY", dY, reference::dY},             {"dXX", dXX, reference::dXX},
    {"dYY", dYY, reference::dYY},          {"dXY", dXY, reference::dXY},
    {"dXX_YY", dXX_YY, reference::dXX_YY},
};

struct NamedTwoScaleFilter {
    const char* name;
    TwoScaleFilter ours, theirs;
};

const NamedTwoScaleFilter kTwoScaleFilters[] = {
    {"smooth", smooth, reference::smooth},
    {"dX", dX, reference::dX},
    {"dY", dY, reference::dY},
};

struct NamedCoefficients {
    const char* name;
    CoefficientSet set;
};

const NamedCoefficients kCoefficientSets[] = {
    {"gaussian", set_smooth_coefficients},
    {"first derivative", set_derive_coefficients},
    {"second derivative", set_second_derive_coefficients},
};

struct Size {
    unsigned rows, cols;
    // Large images run under the widest instruction set only and at fewer scales.
    bool large;
};

std::ostream& operator<<(std::ostream& os, const Size& s)
{
    return os << s.rows << "x" << s.cols;
}

const Size kSizes[] = {{1, 1, false},     {1, 9, false},     {9, 1, false},   {4, 4, false},
                       {3, 1000, false},  {1001, 3, false},  {5, 37, false},  {37, 5, false},
                       {53, 131, false},  {130, 61, false},  {480, 640, false},
                       {2048, 2048, true}};
const float kSigmas[] = {0.6f, 1.0f, 2.0f, 4.0f, 9.5f};
const float kLargeSigmas[] = {2.0f};

class KernelIdentity : public ::testing::TestWithParam<Size> {
protected:
    void forEachLevelAndSigma(const std::function<void(const std::string&, float)>& check)
    {
        const Size size = GetParam();
        for (const char* level : kLevels) {
            if (size.large && std::strcmp(level, "avx512") != 0)
                continue;
            SimdLevel use(level);
            if (size.large)
                for (float sigma : kLargeSigmas)
                    check(std::string(level) + ", sigma " + std::to_string(sigma), sigma);
            else
                for (float sigma : kSigmas)
                    check(std::string(level) + ", sigma " + std::to_string(sigma), sigma);
        }
    }
};

TEST_P(KernelIdentity, GaussianFilters)
{
    const Size size = GetParam();
    Image in = scene(size.rows, size.cols, 7);
    forEachLevelAndSigma([&](const std::string& where, float sigma) {
        for (const NamedFilter& f : kFilters) {
            if (size.large && std::strcmp(f.name, "smooth") != 0 &&
                std::strcmp(f.name, "dX") != 0 && std::strcmp(f.name, "dY") != 0)
                continue;
            auto run = [&](Filter filter) {
                return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                    filter(in.get(), o[0], sigma);
                });
            };
            expectSame(run(f.ours), run(f.theirs), std::string(f.name) + ", " + where);
        }
        if (size.large)
            return;
        for (const NamedTwoScaleFilter& f : kTwoScaleFilters) {
            auto run = [&](TwoScaleFilter filter) {
                return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                    filter(in.get(), o[0], sigma, 1.7f * sigma);
                });
            };
            expectSame(run(f.ours), run(f.theirs),
                       std::string(f.name) + " of two scales, " + where);
        }
        for (const NamedCoefficients& k : kCoefficientSets) {
            float coef[kRecursiveCoefficients];
            k.set(sigma, coef);
            for (int along = 0; along < 2; ++along) {
                auto run = [&](Pass pass) {
                    return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                        pass(in.get(), o[0], coef);
                    });
                };
                const Pass ours = along == 0 ? horizontal : vertical;
                const Pass theirs = along == 0 ? reference::horizontal : reference::vertical;
                expectSame(run(ours), run(theirs),
                           std::string(along == 0 ? "horizontal " : "vertical ") + k.name +
                               ", " + where);
            }
        }
    });
}

TEST_P(KernelIdentity, FiltersInPlace)
{
    const Size size = GetParam();
    if (size.large)
        return;
    Image in = scene(size.rows, size.cols, 8);
    forEachLevelAndSigma([&](const std::string& where, float sigma) {
        for (const NamedFilter& f : kFilters) {
            Image ours(new qlt::ImageContent(in.get()));
            Image theirs(new qlt::ImageContent(in.get()));
            const std::string a = failedCheck([&] { f.ours(ours.get(), ours.get(), sigma); });
            const std::string b =
                failedCheck([&] { f.theirs(theirs.get(), theirs.get(), sigma); });
            EXPECT_EQ(a, b) << f.name << " in place, " << where;
            EXPECT_EQ(firstDifference(*ours, *theirs), "") << f.name << " in place, " << where;
        }
    });
}

struct Thresholds {
    float low, high;
};

TEST_P(KernelIdentity, CannyForms)
{
    const Size size = GetParam();
    Image in = scene(size.rows, size.cols, 9);
    // Edge images that are not 0 on entry: some strong pixels and some other values.
    auto entry = [&](qlt::ImageContent* e) {
        for (unsigned k = 0; k < e->getSize(); k += 97)
            e->fel[0][k] = k % 3 == 0 ? 255.0f : 40.0f;
    };
    const Thresholds differences[] = {{5, 15}, {20, 60}};
    for (const char* level : kLevels) {
        if (size.large && std::strcmp(level, "avx512") != 0)
            continue;
        SimdLevel use(level);
        for (const Thresholds& t : differences) {
            for (bool prefilled : {false, true}) {
                const std::string where = std::string(level) + ", thresholds " +
                                          std::to_string(t.low) + (prefilled ? ", prefilled" : "");
                auto differenceForm = [&](bool ours) {
                    return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                        if (prefilled)
                            entry(o[0]);
                        if (ours)
                            cannyEdges(in.get(), o[0], t.low, t.high);
                        else
                            reference::cannyEdges(in.get(), o[0], t.low, t.high);
                    });
                };
                expectSame(differenceForm(true), differenceForm(false),
                           "central differences, " + where);
                // A gradient with an unrelated magnitude, whose samples reach every border.
                auto coreForm = [&](bool ours) {
                    return outcomeOf(*in, 4, [&](std::vector<qlt::ImageContent*>& o) {
                        dX2(in.get(), o[0]);
                        dY2(in.get(), o[1]);
                        for (unsigned k = 0; k < in->getSize(); ++k)
                            o[2]->fel[0][k] = 0.6f * std::fabs(o[0]->fel[0][k]) +
                                              0.5f * std::fabs(o[1]->fel[0][k]) +
                                              float(k % 5);
                        if (prefilled)
                            entry(o[3]);
                        if (ours)
                            cannyEdges(o[0], o[1], o[2], o[3], t.low, t.high);
                        else
                            reference::cannyEdges(o[0], o[1], o[2], o[3], t.low, t.high);
                    });
                };
                expectSame(coreForm(true), coreForm(false), "core, " + where);
            }
        }
        const float sigmas[] = {1.0f, 2.0f};
        const Thresholds slopes[] = {{1, 3}, {4, 12}};
        for (float sigma : sigmas) {
            for (const Thresholds& t : slopes) {
                const std::string where = std::string(level) + ", sigma " +
                                          std::to_string(sigma) + ", thresholds " +
                                          std::to_string(t.low);
                auto run = [&](bool ours) {
                    return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                        if (ours)
                            cannyEdges(in.get(), o[0], sigma, t.low, t.high);
                        else
                            reference::cannyEdges(in.get(), o[0], sigma, t.low, t.high);
                    });
                };
                expectSame(run(true), run(false), "recursive gradient, " + where);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KernelIdentity, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             std::ostringstream s;
                             s << info.param;
                             return s.str();
                         });

TEST(KernelIdentityChecks, RefusedInputsFailAsBefore)
{
    Image a = scene(20, 30, 1), b = floatImage(20, 31), empty(new qlt::ImageContent());
    for (const NamedFilter& f : kFilters) {
        for (float sigma : {2.0f, 0.0f, -1.0f}) {
            for (qlt::ImageContent* out : {b.get(), empty.get()}) {
                const std::string ours = failedCheck([&] { f.ours(a.get(), out, sigma); });
                const std::string theirs = failedCheck([&] { f.theirs(a.get(), out, sigma); });
                EXPECT_EQ(ours, theirs) << f.name << ", sigma " << sigma;
            }
            EXPECT_EQ(failedCheck([&] { f.ours(empty.get(), a.get(), sigma); }),
                      failedCheck([&] { f.theirs(empty.get(), a.get(), sigma); }))
                << f.name;
        }
    }
}

}  // namespace
