/*
 * Holds the linear shape model and the random steps of the fit. PCA reads mean, components and
 * variances; ApplyShapeConfiguration adds weighted components to the mean; the
 * GenerateRandomConfiguration methods draw a new configuration around a current one, repeating a
 * draw until it meets its windows. Their normal deviates come from gasdev, which draws on ran1.
 * Both keep state in this file's globals besides the caller's seed, so all callers share one
 * sequence, results depend on the order of calls, and concurrent calls need outside locking.
 */
#include "TextFiles.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The generator state shared by ran1 and gasdev; iy is 0 until the first seeding.
std::int64_t g_iy = 0;
// Shuffle table of earlier generator states, from which ran1 picks its outputs.
std::int64_t g_iv[32];
// 1 while g_gset holds the second deviate of a pair that gasdev has not handed out yet.
int g_iset = 0;
float g_gset = 0.0f;

// A redraw loop that has not met its window after this many draws never will in practice: the
// window is empty or lies far outside the step sizes.
constexpr long kMaxRedraws = 1000000;

// Computes 16807 * seed mod 2147483647 without forming the full product, using 2147483647 = 127773
// * 16807 + 2836. Seed 1 gives 16807; seed 127773 gives k = 1 and -2836, which the correction
// below turns into 2147480811. The seed must lie in 1 to 2147483646, since 0 would stay 0 forever.
void park_miller_step(std::int64_t* seed) {
    const std::int64_t k = *seed / 127773;
    *seed = 16807 * (*seed - k * 127773) - 2836 * k;
    if (*seed < 0) *seed += 2147483647;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::unique_ptr<std::FILE, FileCloser> open_model_file(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "r"));
    // On some platforms fopen also succeeds on a directory, so a non-null handle alone is not
    // accepted.
    if (!f || !carfit_text::readable_file(path))
        throw FitError(carfit_text::cannot_open("shape model file", path));
    return f;
}

void read_value(std::FILE* f, const std::string& path, long index, long count, double& value) {
    // index counts the numbers read so far, so the message gives how many were usable. Text that
    // is not a number ends the count just like the end of the file.
    if (std::fscanf(f, "%lf", &value) != 1)
        throw FitError("shape model file '" + path + "' holds " + std::to_string(index) +
                       " numbers; " + std::to_string(count) + " are needed");
}

[[noreturn]] void window_not_met(const char* what) {
    throw FitError(std::string("no random step meets the ") + what + " after " +
                   std::to_string(kMaxRedraws) + " draws; check the configured windows");
}

// A step size of 0 returns the current value unchanged; if that value misses its window, no redraw
// can help and the caller's loop runs to its limit.
float draw(const CarConfiguration& c, const std::vector<float>& sigma, std::size_t i,
           std::int64_t* seed) {
    return c.values[i] + ObjectAlignment::gasdev(seed) * sigma[i];
}

// Gives next current's counts and its first count values, each drawn around current's and
// redrawn while missed(i, v) names a window that v misses (null when v is accepted).
template <class Missed>
void draw_values(const CarConfiguration& current, CarConfiguration& next,
                 const std::vector<float>& step_sizes, std::size_t count, std::int64_t* seed,
                 Missed missed) {
    next.shape_count = current.shape_count;
    next.angle_count = current.angle_count;
    // next must not be the same object as current, whose values are still read by the draws below.
    next.values.clear();
    for (std::size_t i = 0; i < count; ++i) {
        float v = draw(current, step_sizes, i, seed);
        for (long tries = 1;; ++tries) {
            const char* window = missed(i, v);
            if (!window) break;
            if (tries >= kMaxRedraws) window_not_met(window);
            v = draw(current, step_sizes, i, seed);
        }
        next.values.push_back(v);
    }
}

// An offset drawn around offset until the object's extent, centred at offset + canvas / 2,
// lies inside the canvas (from 1).
float draw_offset(float offset, float step, float canvas, float extent, std::int64_t* seed,
                  const char* what) {
    // For a canvas of 640 and an extent of 200 the centre must lie from 101 to below 540, so the
    // offset lies from -219 to below 220. An extent of canvas - 1 or more leaves no valid offset
    // and ends in the throw.
    for (long tries = 1;; ++tries) {
        if (tries > kMaxRedraws) window_not_met(what);
        const float x = offset + ObjectAlignment::gasdev(seed) * step;
        const double px = static_cast<double>(x) + canvas / 2.0;
        if (px - extent / 2.0 >= 1.0 && px + extent / 2.0 < canvas) return x;
    }
}

// extra is 2 for the methods that also move the offsets: their steps follow those of the values,
// horizontal first.
void check_steps(const CarConfiguration& current, const std::vector<float>& step_sizes,
                 std::size_t extra) {
    if (step_sizes.size() < current.values.size() + extra)
        throw FitError("the random step needs " + std::to_string(current.values.size() + extra) +
                       " step sizes, " + std::to_string(step_sizes.size()) + " were given");
}

}  // namespace

float ran1(std::int64_t* seed) {
    // Seeds on a seed of 0 or below, and on the very first call whatever the seed.
    if (*seed <= 0 || g_iy == 0) {
        *seed = (-*seed < 1) ? 1 : -*seed;
        // The first 8 of the 40 steps only warm the generator up; the last 32 fill the table from
        // the top down.
        for (int j = 39; j >= 0; --j) {
            park_miller_step(seed);
            if (j < 32) g_iv[j] = *seed;
        }
        g_iy = g_iv[0];
    }
    park_miller_step(seed);
    // 67108864 is 2^26 and g_iy stays below 2^31, so j lies in 0 to 31. The previous output
    // chooses the slot, and the new state refills it, which breaks up the correlation between
    // successive steps.
    const int j = static_cast<int>(g_iy / 67108864);
    g_iy = g_iv[j];
    g_iv[j] = *seed;
    const float temp = static_cast<float>(g_iy * (1.0 / 2147483647.0));
    // Rounding to float can turn the largest quotients into exactly 1, so the result is capped
    // just below it.
    const double bound = 1.0 - 1.2e-7;
    return (static_cast<double>(temp) > bound) ? static_cast<float>(bound) : temp;
}

int ObjectAlignment::shape_size(int object_class) { return object_class == 0 ? 60 : 44; }

// Polar method: each accepted point (a, b) gives two normal deviates. One is returned and the
// other kept for the next call, so every second call leaves the seed untouched.
float ObjectAlignment::gasdev(std::int64_t* seed) {
    // A negative seed asks for a new sequence, so a deviate left over from the old one must not
    // leak into it.
    if (*seed < 0) g_iset = 0;
    if (g_iset == 1) {
        g_iset = 0;
        return g_gset;
    }
    float a, b, rsq;
    // Only points inside the unit circle are used, and 0 is excluded because the logarithm and the
    // division below need rsq > 0. For a = b = 0.5, rsq is 0.5, fac about 1.665 and both deviates
    // about 0.833.
    do {
        a = static_cast<float>(2.0 * ran1(seed) - 1.0);
        b = static_cast<float>(2.0 * ran1(seed) - 1.0);
        rsq = a * a + b * b;
    } while (rsq >= 1.0f || rsq == 0.0f);
    const float fac =
        static_cast<float>(std::sqrt(-2.0 * static_cast<double>(std::log(rsq)) / rsq));
    g_gset = a * fac;
    g_iset = 1;
    return b * fac;
}

void ObjectAlignment::PCA(ShapeVector& mean, ComponentMatrix& components,
                          std::vector<double>& variances, int object_class,
                          const std::string& mean_file, const std::string& variance_file,
                          const std::string& component_file) {
    const int n = shape_size(object_class);
    // Everything is read into locals and swapped out at the end, so a missing or short file leaves
    // the caller's model as it was.
    ShapeVector m(n);
    ComponentMatrix c(n, std::vector<double>(n));
    std::vector<double> v(n, 0.0);
    {
        auto f = open_model_file(mean_file);
        for (int i = 0; i < n; ++i) read_value(f.get(), mean_file, i, n, m[i]);
    }
    {
        auto f = open_model_file(component_file);
        const long total = static_cast<long>(n) * n;
        // The file lists one component after another, while c is indexed by coordinate first: with
        // n = 60, number 61 goes to c[1][1], the second coordinate of the second component.
        for (long k = 0; k < total; ++k) read_value(f.get(), component_file, k, total, c[k % n][k / n]);
    }
    {
        auto f = open_model_file(variance_file);
        for (int i = 0; i < n; ++i) read_value(f.get(), variance_file, i, n, v[i]);
    }
    mean.swap(m);
    components.swap(c);
    variances.swap(v);
}

void ObjectAlignment::ApplyShapeConfiguration(const ShapeVector& mean,
                                              const ComponentMatrix& components,
                                              const std::vector<double>& variances,
                                              const CarConfiguration& configuration,
                                              ShapeVector& shape, int object_class) {
    const int n = shape_size(object_class);
    const int k = configuration.shape_count;
    if (static_cast<int>(mean.size()) < n || static_cast<int>(components.size()) < n ||
        static_cast<int>(variances.size()) < n)
        throw FitError("the shape model holds fewer than " + std::to_string(n) + " values");
    // More than n coefficients would run the column index below 0.
    if (k < 0 || k > n || static_cast<int>(configuration.values.size()) < k)
        throw FitError("a configuration has " + std::to_string(k) +
                       " shape coefficients, more than it or the model holds");
    shape.assign(mean.begin(), mean.begin() + n);
    for (int j = 0; j < k; ++j) {
        // Coefficients count columns from the last one backwards: with n = 60, coefficient 0
        // weights column 59 and coefficient 1 column 58. The columns and the variances share this
        // order, so the model files must be changed together.
        const int c = n - 1 - j;
        const double coefficient = configuration.values[j];
        for (int i = 0; i < n; ++i) {
            if (static_cast<int>(components[i].size()) < n)
                throw FitError("the shape model's component rows are short");
            shape[i] += variances[c] * coefficient * components[i][c];
        }
    }
}

// By their use below, F1 and F2 are the canvas size, F3 and F4 the object's size at scale 1, and
// F5 to F10 the limits of azimuth, elevation and scale in pairs.
void ObjectAlignment::GenerateRandomConfiguration2(
    const CarConfiguration& current, CarConfiguration& next, const std::vector<float>& step_sizes,
    std::int64_t* seed, float F1, float F2, float F3, float F4, float F5, float F6, float F7,
    float F8, float F9, float F10, const Parameters& params, int occluder_count,
    const std::vector<std::vector<int>>& /*occluder_table*/) {
    if (current.values.empty()) throw FitError("a configuration without values has no scale");
    // The count is the divisor of the final modulo, so 0 cannot be let through.
    if (occluder_count < 1) throw FitError("the random step needs at least one occluder");
    check_steps(current, step_sizes, 2);
    const std::size_t n = current.values.size();
    const int K = current.shape_count;
    // The scale, the last value, is drawn below together with the offsets.
    draw_values(current, next, step_sizes, n - 1, seed, [&](std::size_t i, float v) -> const char* {
        const int ii = static_cast<int>(i);
        if (ii < K) return (std::fabs(v) > 3.0f) ? "shape coefficient bound of 3" : nullptr;
        if (ii == K) return (v < F5 || v > F6) ? "azimuth window" : nullptr;
        if (ii == K + 1) return (v < F7 || v > F8) ? "elevation window" : nullptr;
        return nullptr;
    });
    const double cx = (params.X1_fullbbx + params.X2_fullbbx) / 2.0;
    const double W = params.X2_fullbbx - params.X1_fullbbx;
    const double cy = (params.Y1_fullbbx + params.Y2_fullbbx) / 2.0;
    const double H = params.Y2_fullbbx - params.Y1_fullbbx;
    // The object's centre may stray from the centre of the full box by a tenth of its size, cut
    // off at 1 and the canvas size: a box from 100 to 300 allows 180 to 220.
    const double x_lo = static_cast<float>(std::max(1.0, cx - 0.1 * W));
    const double x_hi = static_cast<float>(std::min(static_cast<double>(F1), cx + 0.1 * W));
    const double y_lo = static_cast<float>(std::max(1.0, cy - 0.1 * H));
    const double y_hi = static_cast<float>(std::min(static_cast<double>(F2), cy + 0.1 * H));
    for (long tries = 1;; ++tries) {
        if (tries > kMaxRedraws) window_not_met("scale window with the box inside the canvas");
        // Scale and both offsets are drawn before any test and redrawn together, because whether
        // the box fits depends on all of them. Each try thus takes three deviates, and changing
        // that alters the sequence for a given seed.
        const float s = current.values[n - 1] + gasdev(seed) * step_sizes[n - 1];
        const float x = current.offset_x + gasdev(seed) * step_sizes[n];
        const float y = current.offset_y + gasdev(seed) * step_sizes[n + 1];
        if (s < F9 || s > F10) continue;
        // The extent grows with the drawn scale: F3 = 200 and s = 1.1 give a half width of 110, so
        // on a 640 canvas px must lie from 111 to below 530. px is the offset moved from the
        // canvas centre to image coordinates.
        const double half_w = static_cast<double>(F3 * s) / 2.0;
        const double half_h = static_cast<double>(F4 * s) / 2.0;
        const double px = static_cast<double>(x) + F1 / 2.0;
        const double py = static_cast<double>(y) + F2 / 2.0;
        if (px - half_w < 1.0 || px + half_w >= F1) continue;
        if (py - half_h < 1.0 || py + half_h >= F2) continue;
        if (px < x_lo || px > x_hi || py < y_lo || py > y_hi) continue;
        // draw_values stopped one short, so this puts the scale back in its place as the last
        // value.
        next.values.push_back(s);
        next.offset_x = x;
        next.offset_y = y;
        break;
    }
    // Comes from the C library's generator, not from seed, so repeating a run also needs the same
    // srand state.
    next.occluder = std::rand() % occluder_count;
}

// Differs from GenerateRandomConfiguration2 in drawing the scale with the other values and each
// offset on its own, with F3 and F4 used unscaled as the extents. next's occluder is not touched.
void ObjectAlignment::GenerateRandomConfiguration1(const CarConfiguration& current,
                                                   CarConfiguration& next,
                                                   const std::vector<float>& step_sizes,
                                                   std::int64_t* seed, float F1, float F2,
                                                   float F3, float F4, float F5, float F6,
                                                   float F7, float F8, float F9, float F10) {
    check_steps(current, step_sizes, 2);
    const std::size_t n = current.values.size();
    const int K = current.shape_count;
    draw_values(current, next, step_sizes, n, seed, [&](std::size_t i, float v) -> const char* {
        const int ii = static_cast<int>(i);
        bool reject;
        if (ii < K) reject = std::fabs(v) > 3.0f;
        else if (ii == K) reject = v < F5 || v > F6;
        else if (ii == K + 1) reject = v < F7 || v > F8;
        else reject = i == n - 1 && (v < F9 || v > F10);
        return reject ? "windows of the configuration values" : nullptr;
    });
    next.offset_x = draw_offset(current.offset_x, step_sizes[n], F1, F3, seed,
                                "canvas for the horizontal offset");
    next.offset_y = draw_offset(current.offset_y, step_sizes[n + 1], F2, F4, seed,
                                "canvas for the vertical offset");
}

// Steps the values alone: next keeps whatever offsets and occluder it had, so the caller must set
// them if they matter.
void ObjectAlignment::GenerateRandomConfiguration(const CarConfiguration& current,
                                                  CarConfiguration& next,
                                                  const std::vector<float>& step_sizes,
                                                  std::int64_t* seed) {
    check_steps(current, step_sizes, 0);
    const std::size_t n = current.values.size();
    const int K = current.shape_count;
    draw_values(current, next, step_sizes, n, seed, [&](std::size_t i, float v) -> const char* {
        const int ii = static_cast<int>(i);
        // Shape coefficients stay within 3 either way, elevation within 30, and the last value, if
        // it lies past the elevation, between 0.8666 and 1.13333. Azimuth has no window here and
        // can drift beyond a full turn.
        bool reject = false;
        if (ii < K) reject = std::fabs(v) > 3.0f;
        else if (ii == K + 1) reject = std::fabs(v) > 30.0f;
        else if (ii != K && i == n - 1)
            reject = static_cast<double>(v) > 1.13333 || static_cast<double>(v) < 0.8666;
        return reject ? "windows of the configuration values" : nullptr;
    });
}
