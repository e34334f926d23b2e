// The filters, Canny edges and descriptors of the library give, bit for bit, what the
// first implementation (tests/reference) gives: on a table of image sizes and scales, under
// every vector instruction set this processor offers, and with the same failed check where
// the inputs are refused.
#include "edgefeat/Canny.hpp"
#include "edgefeat/RecursiveGauss.hpp"
#include "edgefeat/ShapeDescriptor.hpp"

#include "TestSupport.hpp"
#include "reference/Agreement.hpp"
#include "reference/ReferenceKernels.hpp"

#include <xmmintrin.h>

#include <cfloat>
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
Image scene(unsigned rows, unsigned cols, unsigned seed) {
    // A fixed seed makes mt19937 produce the same sequence on every run, so a reported pixel can
    // be found again.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-12.0f, 12.0f);
    Image img = floatImage(rows, cols, [&](int r, int c) {
        float v = 90.0f + 0.3f * float(c) - 0.2f * float(r);
        // Integer division cuts the plane into tiles of 7 rows by 11 columns, and every third
        // diagonal of tiles is raised by 80. In the top row, columns 0 to 10 give 0 and are
        // raised, columns 11 to 32 give 1 or 2 and are not, and column 33 gives 3 and is raised
        // again.
        if ((r / 7 + c / 11) % 3 == 0) v += 80.0f;
        // One-pixel dark lines at columns 5, 22, 39 ... and rows 9, 32, 55 ...; where two cross,
        // the 60 is taken off only once.
        if (c % 17 == 5 || r % 23 == 9) v -= 60.0f;
        // The blob sits at 40% of the height and 60% of the width, so it scales its position but
        // not its spread: its 70 falls to about 26 at a distance of 17.3 pixels, where the
        // exponent is -1.
        const float dr = float(r) - 0.4f * float(rows), dc = float(c) - 0.6f * float(cols);
        v += 70.0f * std::exp(-(dr * dr + dc * dc) / 300.0f);
        return v + noise(gen);
    });
    // Both bounds are inclusive, hence the -1. The image needs at least one pixel, since with none
    // the unsigned bound would wrap round.
    std::uniform_int_distribution<unsigned> at(0, rows * cols - 1);
    // The index runs over the whole image through row 0, which relies on the rows lying one after
    // the other in memory. Positions may coincide and the last write wins: in a 1 x 1 image all
    // three hit the same pixel, which ends as 0.
    for (int i = 0; i < 3; ++i) img->fel[0][at(gen)] = i == 0 ? 1e6f : (i == 1 ? -3e5f : 0.0f);
    return img;
}

// The first pixel whose bits differ, or "" when the planes are equal.
std::string firstDifference(const qlt::ImageContent& a, const qlt::ImageContent& b) {
    // The sizes must be compared first, because the loops below take a's bounds and index b with
    // them.
    if (a.x() != b.x() || a.y() != b.y()) return "sizes differ";
    for (unsigned r = 0; r < a.y(); ++r)
        for (unsigned c = 0; c < a.x(); ++c) {
            // The bits are compared rather than the floats, so that 0 and -0 count as different
            // and two NaNs with equal bits count as equal. memcpy reads them without breaking the
            // aliasing rules.
            std::uint32_t u, v;
            std::memcpy(&u, &a.fel[r][c], 4);
            std::memcpy(&v, &b.fel[r][c], 4);
            if (u != v) {
                std::ostringstream s;
                // Nine significant digits are enough to tell any two different floats apart, so
                // the two printed values never look alike.
                s.precision(9);
                s << "pixel (" << r << ", " << c << "): " << a.fel[r][c] << " vs " << b.fel[r][c];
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
                  const std::function<void(std::vector<qlt::ImageContent*>&)>& call) {
    Outcome o;
    std::vector<qlt::ImageContent*> raw;
    // Rows come from y() and columns from x(), in the order floatImage takes them. The raw
    // pointers stay valid while the vector grows, because growth moves the Image handles and not
    // the images they point to.
    for (int i = 0; i < outputs; ++i) {
        o.images.push_back(floatImage(in.y(), in.x(), [](int, int) { return 0.0f; }));
        raw.push_back(o.images.back().get());
    }
    // The call's failed check is turned into text here, so a refusal can be compared like any
    // other result, and whatever the call wrote before it is kept in the images.
    o.failure = failedCheck([&] { call(raw); });
    return o;
}

// Compares the images even when a check failed, so both sides must also leave the same pixels
// behind on refusal. Both outcomes must hold the same number of images, since the loop takes its
// count from ours alone.
void expectSame(const Outcome& ours, const Outcome& theirs, const std::string& what) {
    EXPECT_EQ(ours.failure, theirs.failure) << what;
    for (std::size_t i = 0; i < ours.images.size(); ++i)
        EXPECT_EQ(firstDifference(*ours.images[i], *theirs.images[i]), "")
            << what << ", output " << i;
}

// The vector instruction sets to run under; those the processor lacks fall back to the
// widest it has, which repeats a run but tests nothing wrong.
const char* const kLevels[] = {"sse2", "avx2", "avx512"};

// Holds the level for the length of a scope, so that an early return or a failed ASSERT cannot
// carry it into the next run. The destructor unsets the variable instead of bringing back an
// earlier value, so two of these must not be nested.
class SimdLevel {
public:
    explicit SimdLevel(const char* level) { setenv("PM_EDGEFEAT_SIMD", level, 1); }
    ~SimdLevel() { unsetenv("PM_EDGEFEAT_SIMD"); }
};

// The parameter lists of these types also choose between overloads: smooth, dX and dY exist with
// one scale and with two, and the type of the table entry decides which one its address means.
typedef void (*Filter)(qlt::ImageContent*, qlt::ImageContent*, float);
typedef void (*TwoScaleFilter)(qlt::ImageContent*, qlt::ImageContent*, float, float);
typedef void (*Pass)(qlt::ImageContent*, qlt::ImageContent*, const float*);
typedef void (*CoefficientSet)(float, float*);

struct NamedFilter {
    const char* name;
    // Ours comes first and the reference second. Swapping them in a table entry would still
    // compile, but would turn the two values round in every failure message.
    Filter ours, theirs;
};

// GaussianFilters picks the filters for large images by the names "smooth", "dX" and "dY", so
// renaming one of these entries would silently drop it from the large run.
const NamedFilter kFilters[] = {
    {"smooth", smooth, reference::smooth},
    {"dX", dX, reference::dX},
    {"dY", dY, reference::dY},
    {"dXX", dXX, reference::dXX},
    {"dYY", dYY, reference::dYY},
    {"dXY", dXY, reference::dXY},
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

// Only the library's own coefficient functions stand here. The passes of both sides are given the
// same array, so a difference points to the pass itself and not to its coefficients.
const NamedCoefficients kCoefficientSets[] = {
    {"gaussian", set_smooth_coefficients},
    {"first derivative", set_derive_coefficients},
    {"second derivative", set_second_derive_coefficients},
};

struct Size {
    unsigned rows, cols;
    // Larger images run under the widest instruction set only, the largest also with fewer
    // scales, filters and thresholds: the small ones exercise every instance.
    bool large;
    // Limits the run to the widest instruction set but keeps every scale, filter and threshold.
    // The default lets the entries of kSizes leave it out.
    bool medium = false;
};

// Gives the sizes in failure messages and also the names of the test instances, such as 5x37, so
// it may print only characters that googletest allows in a test name.
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.rows << "x" << s.cols; }

// Planes of 16 columns and more are also swept sixteen pixels at a time across rows: 4 x 16
// is the smallest, 21 x 21 the descriptor's patch.
const Size kSizes[] = {{1, 1, false},    {1, 9, false},           {9, 1, false},
                       {4, 4, false},    {3, 1000, false},        {1001, 3, false},
                       {5, 37, false},   {37, 5, false},          {4, 16, false},
                       {21, 21, false},  {19, 17, false},         {53, 131, false},
                       {130, 61, false}, {480, 640, false, true}, {2048, 2048, true}};
const float kSigmas[] = {0.6f, 1.0f, 2.0f, 4.0f, 9.5f};
const float kLargeSigmas[] = {2.0f};

class KernelIdentity : public ::testing::TestWithParam<Size> {
protected:
    // Calls `check` once for each pair of level and scale: 3 x 5 = 15 times for a small size, 5
    // times for a medium one and once for a large one. The string it passes on tells a failure
    // message which pair it was.
    void forEachLevelAndSigma(const std::function<void(const std::string&, float)>& check) {
        const Size size = GetParam();
        for (const char* level : kLevels) {
            // "avx512" stands for the widest set here: on a processor without it the run falls
            // back to the widest there is, so these sizes are still tested.
            if ((size.large || size.medium) && std::strcmp(level, "avx512") != 0) continue;
            // Must outlive the calls to `check` below, which run the filters while the level is
            // set.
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

TEST_P(KernelIdentity, GaussianFilters) {
    const Size size = GetParam();
    Image in = scene(size.rows, size.cols, 7);
    forEachLevelAndSigma([&](const std::string& where, float sigma) {
        for (const NamedFilter& f : kFilters) {
            if (size.large && std::strcmp(f.name, "smooth") != 0 &&
                std::strcmp(f.name, "dX") != 0 && std::strcmp(f.name, "dY") != 0)
                continue;
            // Both sides go through the same lambda, so they differ in nothing but the function
            // called. The input is shared between them, while outcomeOf gives each its own output.
            auto run = [&](Filter filter) {
                return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                    filter(in.get(), o[0], sigma);
                });
            };
            expectSame(run(f.ours), run(f.theirs), std::string(f.name) + ", " + where);
        }
        // Leaves only this call of the lambda, not the test. For a large size there is just one
        // such call.
        if (size.large) return;
        for (const NamedTwoScaleFilter& f : kTwoScaleFilters) {
            auto run = [&](TwoScaleFilter filter) {
                return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                    // The second scale differs from the first, for example 3.4 beside 2, so that
                    // exchanging the two would change the result.
                    filter(in.get(), o[0], sigma, 1.7f * sigma);
                });
            };
            expectSame(run(f.ours), run(f.theirs),
                       std::string(f.name) + " of two scales, " + where);
        }
        for (const NamedCoefficients& k : kCoefficientSets) {
            float coef[kRecursiveCoefficients];
            k.set(sigma, coef);
            // Each coefficient set is run through both directions, so every pass is checked on its
            // own and not only as part of a whole filter.
            for (int along = 0; along < 2; ++along) {
                auto run = [&](Pass pass) {
                    return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                        pass(in.get(), o[0], coef);
                    });
                };
                const Pass ours = along == 0 ? horizontal : vertical;
                const Pass theirs = along == 0 ? reference::horizontal : reference::vertical;
                expectSame(
                    run(ours), run(theirs),
                    std::string(along == 0 ? "horizontal " : "vertical ") + k.name + ", " + where);
            }
        }
    });
}

TEST_P(KernelIdentity, FiltersInPlace) {
    const Size size = GetParam();
    if (size.large) return;
    Image in = scene(size.rows, size.cols, 8);
    forEachLevelAndSigma([&](const std::string& where, float sigma) {
        for (const NamedFilter& f : kFilters) {
            // Each side has an image of its own, made anew from `in` for every filter, because the
            // result is written over the input and would otherwise become the input of the next
            // filter.
            Image ours(new qlt::ImageContent(in.get()));
            Image theirs(new qlt::ImageContent(in.get()));
            const std::string a = failedCheck([&] { f.ours(ours.get(), ours.get(), sigma); });
            const std::string b = failedCheck([&] { f.theirs(theirs.get(), theirs.get(), sigma); });
            EXPECT_EQ(a, b) << f.name << " in place, " << where;
            EXPECT_EQ(firstDifference(*ours, *theirs), "") << f.name << " in place, " << where;
        }
    });
}

struct Thresholds {
    float low, high;
};

TEST_P(KernelIdentity, CannyForms) {
    const Size size = GetParam();
    Image in = scene(size.rows, size.cols, 9);
    // Edge images that are not 0 on entry: some strong pixels and some other values.
    auto entry = [&](qlt::ImageContent* e) {
        // Touches every 97th pixel. As 97 leaves 1 when divided by 3, every third of these is 255
        // and the rest are 40: pixels 0 and 291 are strong, 97 and 194 are not. Even a 1 x 1 image
        // gets its one strong pixel.
        for (unsigned k = 0; k < e->getSize(); k += 97) e->fel[0][k] = k % 3 == 0 ? 255.0f : 40.0f;
    };
    const Thresholds differences[] = {{5, 15}, {20, 60}};
    for (const char* level : kLevels) {
        if ((size.large || size.medium) && std::strcmp(level, "avx512") != 0) continue;
        SimdLevel use(level);
        for (const Thresholds& t : differences) {
            for (bool prefilled : {false, true}) {
                // A large image keeps a single run here, with thresholds 5 and 15 and edges that
                // are 0 on entry.
                if (size.large && (prefilled || t.low != 5)) continue;
                // The low threshold alone identifies the pair, as no two pairs in a table share
                // it.
                const std::string where = std::string(level) + ", thresholds " +
                                          std::to_string(t.low) + (prefilled ? ", prefilled" : "");
                auto differenceForm = [&](bool ours) {
                    return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                        // Written inside the call, because outcomeOf has just filled the image
                        // with 0. Both sides get the same pattern.
                        if (prefilled) entry(o[0]);
                        if (ours) cannyEdges(in.get(), o[0], t.low, t.high);
                        else reference::cannyEdges(in.get(), o[0], t.low, t.high);
                    });
                };
                expectSame(differenceForm(true), differenceForm(false),
                           "central differences, " + where);
                // A gradient with an unrelated magnitude, whose samples reach every border.
                auto coreForm = [&](bool ours) {
                    // The outputs are the two gradient planes, the magnitude and the edges, in
                    // that order. All four are compared, so a side that changed its gradient or
                    // magnitude differently from the other would show as well.
                    return outcomeOf(*in, 4, [&](std::vector<qlt::ImageContent*>& o) {
                        dX2(in.get(), o[0]);
                        dY2(in.get(), o[1]);
                        // The magnitude is deliberately not the length of the gradient: with
                        // differences 10 and -4 at pixel 7 it is 6 + 2 + 2 = 10. The last term
                        // steps through 0 ... 4 and keeps flat areas from having one equal value.
                        for (unsigned k = 0; k < in->getSize(); ++k)
                            o[2]->fel[0][k] = 0.6f * std::fabs(o[0]->fel[0][k]) +
                                              0.5f * std::fabs(o[1]->fel[0][k]) + float(k % 5);
                        if (prefilled) entry(o[3]);
                        if (ours) cannyEdges(o[0], o[1], o[2], o[3], t.low, t.high);
                        else reference::cannyEdges(o[0], o[1], o[2], o[3], t.low, t.high);
                    });
                };
                expectSame(coreForm(true), coreForm(false), "core, " + where);
            }
        }
        const float sigmas[] = {1.0f, 2.0f};
        const Thresholds slopes[] = {{1, 3}, {4, 12}};
        for (float sigma : sigmas) {
            for (const Thresholds& t : slopes) {
                // A large image keeps only scale 2 with thresholds 1 and 3.
                if (size.large && (sigma != 2.0f || t.low != 1)) continue;
                const std::string where = std::string(level) + ", sigma " + std::to_string(sigma) +
                                          ", thresholds " + std::to_string(t.low);
                auto run = [&](bool ours) {
                    return outcomeOf(*in, 1, [&](std::vector<qlt::ImageContent*>& o) {
                        if (ours) cannyEdges(in.get(), o[0], sigma, t.low, t.high);
                        else reference::cannyEdges(in.get(), o[0], sigma, t.low, t.high);
                    });
                };
                expectSame(run(true), run(false), "recursive gradient, " + where);
            }
        }
    }
}

// Black with two bright squares in opposite corners: far from them the filters' tails decay
// through the subnormal range at every scale below, along the rows and down the columns.
Image squares() {
    // The background is exactly 0, with no noise as in scene(), because anything added to the
    // tails would lift them out of the subnormal range.
    return floatImage(300, 320, [](int r, int c) {
        if (r >= 8 && r < 32 && c >= 10 && c < 34) return 200.0f;
        if (r >= 262 && r < 292 && c >= 280 && c < 314) return 90.0f;
        return 0.0f;
    });
}

// The calling thread must not treat subnormal operands as zero while this counts: with that bit of
// the control word set, the comparison with 0 takes a subnormal for 0 and the count is 0.
int subnormalsIn(const qlt::ImageContent& img) {
    int n = 0;
    for (unsigned k = 0; k < img.getSize(); ++k)
        n += img.fel[0][k] != 0.0f && std::fabs(img.fel[0][k]) < FLT_MIN;
    return n;
}

// The filters flush the tails' subnormal values to zero (which keeps their time independent
// of the image), agree with the first implementation as reference::disagreement states, and
// give the calling thread its floating-point control word back, whether or not the caller
// flushes subnormals itself. Canny edges, far above the tails, are the same bit for bit.
TEST(KernelTails, SubnormalTailsFlushedAndControlWordRestored) {
    Image in = squares();
    const float scale = reference::largestMagnitude(*in);
    // kControl leaves out the six lowest bits, the sticky exception flags, which ordinary
    // arithmetic may set. kFlush joins bit 15, which flushes subnormal results to zero, and bit 6,
    // which reads subnormal operands as zero.
    const unsigned kControl = ~0x3fu, kFlush = 0x8040u;
    // Kept to be put back at the end, so that later tests run with the control word this one
    // found. The checks in between are EXPECT and not ASSERT, so a failure does not skip that
    // step.
    const unsigned entry = _mm_getcsr();
    const float sigmas[] = {0.6f, 1.0f, 2.0f, 4.0f};
    for (const char* level : kLevels) {
        SimdLevel use(level);
        for (bool callerFlushes : {false, true}) {
            _mm_setcsr(callerFlushes ? entry | kFlush : entry & ~kFlush);
            const unsigned caller = _mm_getcsr() & kControl;
            for (float sigma : sigmas) {
                // One scale is enough for a caller that flushes, as this case is about the control
                // word.
                if (callerFlushes && sigma != 2.0f) continue;
                const std::string where = std::string(level) + ", sigma " + std::to_string(sigma) +
                                          (callerFlushes ? ", caller flushes" : "");
                // Summed over all filters of one scale, so the fixture is good enough if at least
                // one of them leaves a subnormal value.
                int firstSubnormals = 0;
                for (const NamedFilter& f : kFilters) {
                    Image ours = floatImage(in->y(), in->x()), first = floatImage(in->y(), in->x());
                    f.ours(in.get(), ours.get(), sigma);
                    // Has to come before the control word is set again below, which would hide a
                    // change the filter left behind.
                    EXPECT_EQ(_mm_getcsr() & kControl, caller) << f.name << ", " << where;
                    // The reference runs with subnormals kept whatever the caller's setting, since
                    // its unflushed tails are what ours are measured against.
                    _mm_setcsr(entry & ~kFlush);
                    f.theirs(in.get(), first.get(), sigma);
                    // Back to the caller's setting, which the next filter of ours must meet on
                    // entry.
                    _mm_setcsr(callerFlushes ? entry | kFlush : entry & ~kFlush);
                    firstSubnormals += subnormalsIn(*first);
                    EXPECT_EQ(subnormalsIn(*ours), 0) << f.name << ", " << where;
                    EXPECT_EQ(reference::disagreement(*ours, *first, scale), "")
                        << f.name << ", " << where;
                }
                // The steps below need subnormals kept: with the caller flushing, the count of the
                // reference's subnormals would be 0 and the check of the fixture would fail.
                if (callerFlushes) continue;
                // Without subnormal values in the reference's output, finding none in ours would
                // prove nothing.
                EXPECT_GT(firstSubnormals, 0) << "the fixture, " << where;
                Image ours = floatImage(in->y(), in->x()), first = floatImage(in->y(), in->x());
                cannyEdges(in.get(), ours.get(), sigma, 1.0f, 3.0f);
                reference::cannyEdges(in.get(), first.get(), sigma, 1.0f, 3.0f);
                EXPECT_EQ(firstDifference(*ours, *first), "") << "Canny, " << where;
            }
        }
    }
    _mm_setcsr(entry);
}

// The lambda names each instance after its size. The names must differ, so a size may stand only
// once in kSizes.
INSTANTIATE_TEST_SUITE_P(Sizes, KernelIdentity, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             std::ostringstream s;
                             s << info.param;
                             return s.str();
                         });

// Normalised 21 x 21 patches sampled from a scene as the descriptor grid samples them:
// shifted, rotated and stretched, so that every kind of edge occurs.
std::vector<Image> patches(unsigned count, unsigned seed) {
    Image img = scene(160, 200, seed);
    std::mt19937 gen(seed);
    // The centres stay at least 15 pixels inside the scene of 200 columns and 160 rows.
    std::uniform_real_distribution<float> x(15, 185), y(15, 145), turn(-3.2f, 3.2f),
        stretch(0.6f, 1.8f);
    std::vector<Image> out;
    for (unsigned i = 0; i < count; ++i) {
        Image p = floatImage(21, 21);
        // Every seventh patch is flat: number 6 is filled with 77, number 13 with 128. Of 400
        // patches 57 are flat and 343 sampled, which leaves room above the 300 that must have
        // votes.
        if (i % 7 == 6) {
            p->set(i % 2 ? 128.0f : 77.0f);  // no contrast: no votes
        } else {
            const float a = turn(gen), s = stretch(gen);
            // The four factors form a rotation by `a` times the stretch `s`. With a = 0 and s =
            // 1.5 they are 1.5, 0, 0, 1.5.
            p->interpolate(img.get(), x(gen), y(gen), s * std::cos(a), -s * std::sin(a),
                           s * std::sin(a), s * std::cos(a));
            // The patch mask must exist by now; the fixture's SetUp makes it before a test calls
            // this function.
            normalize(p.get(), 0, 0, 0);
        }
        out.push_back(std::move(p));
    }
    return out;
}

TEST(SamplingIdentity, InterpolatedPatchesAsBefore) {
    std::mt19937 gen(5);
    // For the largest source, 200 columns by 160 rows, x runs from -30 to 230 and y, after its
    // factor 0.8, from -24 to 184, so patches overhang every side. The two small sources are
    // mostly missed or covered whole.
    std::uniform_real_distribution<float> at(-30, 230), turn(-3.2f, 3.2f), stretch(0.3f, 2.5f);
    for (const Size& size : {Size{160, 200, false}, Size{7, 9, false}, Size{1, 40, false}}) {
        Image img = scene(size.rows, size.cols, 11);
        for (const char* level : kLevels) {
            SimdLevel use(level);
            for (int n = 0; n < 300; ++n) {
                // Patches of odd and even sides, partly or wholly outside the source.
                const unsigned side = 1 + unsigned(n % 23);
                // Sides run from 1 to 23 and the width exceeds the height by 0, 1 or 2, so
                // non-square patches occur too: n = 22 gives 23 rows and 24 columns.
                Image ours = floatImage(side, side + n % 3),
                      theirs = floatImage(side, side + n % 3);
                const float a = turn(gen), s = stretch(gen), x = at(gen), y = at(gen) * 0.8f;
                ours->interpolate(img.get(), x, y, s * std::cos(a), -s * std::sin(a),
                                  s * std::sin(a), s * std::cos(a));
                reference::interpolate(theirs.get(), img.get(), x, y, s * std::cos(a),
                                       -s * std::sin(a), s * std::sin(a), s * std::cos(a));
                ASSERT_EQ(firstDifference(*ours, *theirs), "")
                    << level << ", patch " << n << " of a " << size << " image";
                // Normalisation is compared only for patches that fit in the 21 x 21 mask; larger
                // ones end with the comparison of their samples.
                if (ours->x() > 21 || ours->y() > 21) continue;
                // This test has no fixture to prepare the mask, so it is made here before the
                // first normalize.
                initPatchMask(21);
                // Set aside before normalize overwrites the samples, so that normalize1 starts
                // from the same values.
                Image ours1(new qlt::ImageContent(ours.get()));
                Image theirs1(new qlt::ImageContent(theirs.get()));
                // The calls run inside the assertion: it compares the failed checks' texts, and
                // the pixels they leave are compared below.
                ASSERT_EQ(failedCheck([&] { normalize(ours.get(), 0, 0, 0); }),
                          failedCheck([&] { reference::normalize(theirs.get(), 0, 0, 0); }));
                normalize1(ours1.get(), 0, 0, 0);
                reference::normalize1(theirs1.get(), 0, 0, 0);
                ASSERT_EQ(firstDifference(*ours, *theirs), "") << level << ", normalize " << n;
                ASSERT_EQ(firstDifference(*ours1, *theirs1), "") << level << ", normalize1 " << n;
            }
        }
    }
}

class DescriptorIdentity : public ::testing::Test {
protected:
    // The mask is needed by normalize and normalize1 when the patches are made, and the two index
    // matrices go unchanged to the reference and to every form of the descriptor.
    void SetUp() override {
        initPatchMask(21);
        qlt::precompute_patch_idx(lcpos_, lrpos_, 10, 3, 4);
    }
    // Every form of the descriptor on every patch against the first implementation's bins and
    // working images; more than leastWithVotes patches must have votes.
    void expectFirstImplementationsBins(const std::vector<Image>& patches, int leastWithVotes,
                                        const char* level);
    qlt::PatchIndexMatrix lcpos_, lrpos_;
};

// Patches that normalize did not make whole numbers 0 ... 255: fractional values, values
// beyond 255, and an edge along a column of zeros of both signs, whose vertical differences
// are zeros of both signs too (atan2 gives them pi and -pi).
std::vector<Image> unusualPatches(unsigned seed) {
    Image img = scene(160, 200, seed);
    std::vector<Image> out;
    // Six patches of each kind: 0 is scaled by normalize1, 1 is multiplied by 3 and 2 stays as
    // interpolated. With the four edges below that makes 22 patches, of which more than 12 must
    // have votes.
    for (int kind = 0; kind < 3; ++kind) {
        for (int n = 0; n < 6; ++n) {
            Image p = floatImage(21, 21);
            p->interpolate(img.get(), 30.0f + 17.3f * n, 40.0f + 11.1f * n, 1.1f, 0.2f, -0.2f, 1.1f);
            if (kind == 0) normalize1(p.get(), 0, 0, 0);
            if (kind == 1)
                for (unsigned k = 0; k < p->getSize(); ++k) p->fel[0][k] *= 3.0f;
            out.push_back(std::move(p));
        }
    }
    const int edge = 10;
    for (int shift = 0; shift < 4; ++shift) {
        out.push_back(floatImage(21, 21, [&](int r, int c) {
            // The sign changes every two rows: with shift 0, rows 0 and 1 hold 0, rows 2 and 3
            // hold -0. Rows two apart therefore always differ in sign, and `shift` moves the
            // pattern through its four phases.
            if (c == edge) return (r + shift) % 4 < 2 ? 0.0f : -0.0f;
            // 100 to the left of the edge column and 0 to its right make the horizontal difference
            // there negative. This is what turns a zero vertical difference into an angle of pi or
            // -pi; with a positive one the angle would be a zero.
            return c < edge - 1 ? 10.0f : c == edge - 1 ? 100.0f : c == edge + 1 ? 0.0f : 5.0f;
        }));
    }
    return out;
}

TEST_F(DescriptorIdentity, EveryFormGivesTheFirstImplementationsBins) {
    for (const char* level : kLevels) {
        SimdLevel use(level);
        expectFirstImplementationsBins(patches(400, 3), 300, level);
        expectFirstImplementationsBins(unusualPatches(4), 12, level);
    }
}

void DescriptorIdentity::expectFirstImplementationsBins(const std::vector<Image>& patches,
                                                        int leastWithVotes, const char* level) {
    SCOPED_TRACE(level);
    // One describer serves all patches in turn, so anything it carried over from one patch to the
    // next would show as a difference.
    qlt::ShapeDescriber describer(lcpos_, lrpos_);
    int withVotes = 0;
    for (const Image& p : patches) {
        std::vector<float> theirs(qlt::ShapeSize, 0.0f), table(theirs), four(theirs), nine(theirs);
        // The reference works on an image of its own, so nothing it does to its input can reach
        // the forms run after it.
        Image refPatch(new qlt::ImageContent(p.get()));
        DARY *m0 = nullptr, *a0 = nullptr, *x0 = nullptr, *y0 = nullptr, *e0 = nullptr;
        reference::QLTcomputeShape(lcpos_, lrpos_, refPatch.get(), theirs, m0, a0, x0, y0, e0);
        std::vector<Image> ref;
        // Hands the working images to Image handles, which release them at the end of this patch.
        for (DARY* d : {m0, a0, x0, y0, e0}) ref.emplace_back(d);

        describer.compute(p.get(), table);
        qlt::QLTcomputeShape(lcpos_, lrpos_, p.get(), four);
        DARY *m1 = nullptr, *a1 = nullptr, *x1 = nullptr, *y1 = nullptr, *e1 = nullptr;
        qlt::QLTcomputeShape(lcpos_, lrpos_, p.get(), nine, m1, a1, x1, y1, e1);
        std::vector<Image> ours;
        for (DARY* d : {m1, a1, x1, y1, e1}) ours.emplace_back(d);

        // memcmp compares the bytes of the floats, 4 for each bin, so 0 and -0 differ here too.
        EXPECT_EQ(0, std::memcmp(table.data(), theirs.data(), 4 * theirs.size()));
        EXPECT_EQ(0, std::memcmp(four.data(), theirs.data(), 4 * theirs.size()));
        EXPECT_EQ(0, std::memcmp(nine.data(), theirs.data(), 4 * theirs.size()));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(firstDifference(*ours[i], *ref[i]), "") << "working image " << i;
        // A first bin of -2147483648 is taken as the sign of a patch without votes, and all other
        // patches are counted.
        withVotes += theirs[0] != -2147483648.0f;
    }
    // Guards the fixture: if nearly all patches were without votes, equal bins would say little
    // about the voting.
    EXPECT_GT(withVotes, leastWithVotes);
}

TEST_F(DescriptorIdentity, RefusedInputsFailAsBefore) {
    qlt::PatchIndexMatrix narrow;
    narrow.resize(21, 20, false);
    Image patch = floatImage(21, 21, [](int r, int c) { return float(r * c % 7); });
    Image wrong = floatImage(20, 21);
    std::vector<float> good(96, 0.0f), shorter(95, 0.0f);
    struct Case {
        const qlt::PatchIndexMatrix *lc, *lr;
        qlt::ImageContent* img;
        std::vector<float>* vec;
    };
    // The first four cases each break one thing: the vector's length, the image's size, one
    // matrix, then the other. The last breaks them all, so it also pins down which check is
    // reported first.
    const Case cases[] = {{&lcpos_, &lrpos_, patch.get(), &shorter},
                          {&lcpos_, &lrpos_, wrong.get(), &good},
                          {&narrow, &lrpos_, patch.get(), &good},
                          {&lcpos_, &narrow, patch.get(), &good},
                          {&narrow, &narrow, wrong.get(), &shorter}};
    for (const Case& c : cases) {
        // Built outside failedCheck, even from the narrow matrices: the refusal is expected from
        // compute and not from the constructor.
        qlt::ShapeDescriber describer(*c.lc, *c.lr);
        const std::string expected =
            failedCheck([&] { reference::QLTcomputeShape(*c.lc, *c.lr, c.img, *c.vec); });
        // Without this, two sides that both accepted the input would agree on "" and the case
        // would pass.
        ASSERT_NE(expected, "");
        EXPECT_EQ(failedCheck([&] { describer.compute(c.img, *c.vec); }), expected);
        EXPECT_EQ(failedCheck([&] { qlt::QLTcomputeShape(*c.lc, *c.lr, c.img, *c.vec); }),
                  expected);
    }
}

TEST(KernelIdentityChecks, RefusedInputsFailAsBefore) {
    Image a = scene(20, 30, 1), b = floatImage(20, 31), empty(new qlt::ImageContent());
    for (const NamedFilter& f : kFilters) {
        // The scales 0 and -1 come on top of an output of the wrong size, so the order in which
        // the checks are made has to agree as well.
        for (float sigma : {2.0f, 0.0f, -1.0f}) {
            for (qlt::ImageContent* out : {b.get(), empty.get()}) {
                const std::string ours = failedCheck([&] { f.ours(a.get(), out, sigma); });
                const std::string theirs = failedCheck([&] { f.theirs(a.get(), out, sigma); });
                EXPECT_EQ(ours, theirs) << f.name << ", sigma " << sigma;
            }
            // The roles are exchanged here: the input is the empty image and the output has
            // pixels.
            EXPECT_EQ(failedCheck([&] { f.ours(empty.get(), a.get(), sigma); }),
                      failedCheck([&] { f.theirs(empty.get(), a.get(), sigma); }))
                << f.name;
        }
    }
}

}  // namespace
