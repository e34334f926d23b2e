/*
 * Evaluates Gaussian smoothing and derivatives up to the fourth order at one pixel, in two ways.
 * The functions ending in f build a square weight table for sigma, sum the image around the pixel
 * with it and divide by the total of the Gaussian table. The tables, their radius and that total
 * are global and replaced when sigma changes, so an evaluation first runs its init function, and
 * calls on several threads must not overlap. The functions without the f run a recursive filter
 * over a window with the radius the last table left behind, except smooth with two scales, which
 * computes its weights directly.
 */
#include "edgefeat/PointDerivatives.hpp"

#include "Plane.hpp"
#include "common/Check.hpp"
#include "common/OutputFile.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <iostream>
#include <vector>

using qlt::ImageContent;

namespace gauss_tables {
// Radius n of the Gaussian table last built. The tables are read with it, so one built for another
// sigma must be refreshed before use. A table's side is 2n + 1 and offset 0 sits at index n.
int size = 0;
// The sigma table_exp was built for, and the sum of its entries, the divisor that lets a constant
// image keep its value under smoothf.
float g_scale = 0, total = 0;
float** table_exp = nullptr;
// sum_x adds the x weights of the centre row from the left edge to the centre; dXf and dYf divide
// by it.
float x_scale = 0, sum_x = 0;
float** table_exp_x = nullptr;
// Each derivative table remembers its own sigma, so switching between derivatives at one sigma
// rebuilds nothing.
float xx_scale = 0, xy_scale = 0, xxx_scale = 0, xxy_scale = 0, xxyy_scale = 0, xxxy_scale = 0,
      xxxx_scale = 0, lap_scale = 0;
float **table_exp_xx = nullptr, **table_exp_xy = nullptr, **table_exp_xxx = nullptr,
      **table_exp_xxy = nullptr, **table_exp_xxyy = nullptr, **table_exp_xxxy = nullptr,
      **table_exp_xxxx = nullptr, **table_exp_lap = nullptr;
}  // namespace gauss_tables

namespace gt = gauss_tables;

namespace {

// The integer nearest to v, a half going to the even integer.
int nearestInt(float v) { return int(std::nearbyint(v)); }

// The entries are not set here; the caller has to fill all (2n + 1) x (2n + 1) of them.
float** newTable(int n) {
    return qlt::plane::allocate<float>(unsigned(2 * n + 1), unsigned(2 * n + 1));
}

// Rebuilds `table` for sigma as the Gaussian table times poly(dy, dx, s), s = sigma^2, when
// it was built for another scale; the Gaussian table is brought to sigma first.
template <typename Poly>
void buildDerivative(float sigma, float& scale, float**& table, Poly poly) {
    // Needed even when this table is current: another sigma may have been used since, and size and
    // total must match again before the table is read.
    initGauss(sigma);
    if (scale == sigma && table != nullptr) return;
    qlt::plane::release(table);
    const int n = gt::size;
    table = newTable(n);
    const float s = sigma * sigma;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx)
            table[n + dy][n + dx] = poly(float(dy), float(dx), s) * gt::table_exp[n + dy][n + dx];
    // Stored last. As release has set the table to null, an allocation that throws leaves a state
    // which the next call rebuilds.
    scale = sigma;
}

// True when the whole window of side 2n + 1 lies in the image: with n = 3 and a width of 10, x may
// be 3 to 6.
bool inside(int x, int y, const ImageContent* img, int n) {
    return x >= n && y >= n && x + n < int(img->x()) && y + n < int(img->y());
}

void checkImage(const ImageContent* img) { VISION_CHECK(img != 0 && img->fel != 0); }

// The window of radius `size` around (x, y) as a float image, for the recursive evaluation.
struct Window {
    // The radius is that of the last table built, not one derived from the filter's sigma. The
    // recursive passes need 4 samples a line, so it must be at least 2 (side 5; radius 1 gives
    // only 3). A window reaching over the border fails the check, where convolve returns 0.
    Window(int x, int y, ImageContent* img) {
        checkImage(img);
        const int n = gt::size;
        VISION_CHECK(x - n >= 0 && y - n >= 0 && x + n < int(img->x()) && y + n < int(img->y()));
        in.initFloat(unsigned(2 * n + 1), unsigned(2 * n + 1));
        out.initFloat(unsigned(2 * n + 1), unsigned(2 * n + 1));
        for (int r = 0; r <= 2 * n; ++r)
            for (int c = 0; c <= 2 * n; ++c) in.fel[r][c] = img->fel[y - n + r][x - n + c];
    }
    // Reads the radius again, so no table may be rebuilt between the construction and this call.
    float centre() const { return out.fel[gt::size][gt::size]; }
    ImageContent in, out;
};

// The sum of the image around (x, y) weighted by T (indexed [dy][dx], or [dx][dy] when
// transposed); 0 without a table or too near the border.
float convolve(int x, int y, ImageContent* img, float** T, bool transposed) {
    checkImage(img);
    const int n = gt::size;
    if (T == nullptr || !inside(x, y, img, n)) return 0;
    float s = 0;
    // The transposed read swaps dx and dy, so a table of x derivatives serves y as well: the
    // weight for dy = 0, dx = 1 then comes from row n + 1, column n.
    for (int dx = -n; dx <= n; ++dx)
        for (int dy = -n; dy <= n; ++dy)
            s += img->fel[y + dy][x + dx] * (transposed ? T[n + dx][n + dy] : T[n + dy][n + dx]);
    return s;
}

// The recursive filter's result at (x, y), computed over the window around it.
float atPoint(void (*filter)(ImageContent*, ImageContent*, float), int x, int y, ImageContent* img,
              float sigma) {
    // The filter sees only the window and goes on with copies of its edge samples, so the value
    // can differ from that of the same filter run over the whole image.
    Window w(x, y, img);
    filter(&w.in, &w.out, sigma);
    return w.centre();
}

}  // namespace

void initGauss(float sigma) {
    VISION_CHECK(sigma > 0);
    if (sigma == gt::g_scale && gt::table_exp != nullptr) return;
    qlt::plane::release(gt::table_exp);
    // The table reaches 3 sigma, the profile 5 sigma for the fold below. Halves round to even:
    // sigma 1.5 gives n = 4 (from 4.5) and m = 8 (from 7.5).
    const int n = nearestInt(3 * sigma);
    const int m = nearestInt(5 * sigma);
    std::vector<float> g(std::size_t(std::max(n, m)) + 1, 0.0f);
    for (int i = 0; i <= m; ++i) g[i] = std::exp(float(i * i) / (sigma * sigma * (-2.0f)));
    // Mirrors the tail beyond n back into the table. With sigma 1, n = 3 and m = 5, so g[4] is
    // added to g[2] and g[5] to g[1]. The test n - i >= 0 ends the fold at tiny scales, such as
    // sigma 0.16 with n = 0 and m = 1.
    for (int i = 1; i <= m - n && n - i >= 0; ++i) g[n - i] += g[n + i];
    gt::size = n;
    gt::table_exp = newTable(n);
    gt::total = 0;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            const float v = g[std::abs(dy)] * g[std::abs(dx)];
            gt::table_exp[n + dy][n + dx] = v;
            gt::total += v;
        }
    gt::g_scale = sigma;
}

// The weights are positive left of the centre and negative right of it, so dXf is positive where
// brightness falls to the right and negative where it rises.
void initGaussX(float sigma) {
    const float before = gt::x_scale;
    buildDerivative(sigma, gt::x_scale, gt::table_exp_x,
                    [](float, float dx, float s) { return -(dx / s); });
    // A rebuild at the same sigma gives the same sum, so only a changed scale matters. For sigma 1
    // the sum is 3 * 0.0111 + 2 * 0.1357 + 0.6065, about 0.911.
    if (before != gt::x_scale || gt::sum_x == 0) {
        const int n = gt::size;
        gt::sum_x = 0;
        for (int dx = -n; dx <= 0; ++dx) gt::sum_x += gt::table_exp_x[n][n + dx];
    }
}

// The weights are negative within sigma of the centre column and positive beyond: for sigma 1 the
// factor is -1 at dx = 0, 0 at dx = 1 and 3 at dx = 2.
void initGaussXX(float sigma) {
    buildDerivative(sigma, gt::xx_scale, gt::table_exp_xx,
                    [](float, float dx, float s) { return dx * dx / (s * s) - 1 / s; });
}

void initGaussXY(float sigma) {
    buildDerivative(sigma, gt::xy_scale, gt::table_exp_xy,
                    [](float dy, float dx, float s) { return dx * dy / (s * s); });
}

void initGaussXXX(float sigma) {
    buildDerivative(sigma, gt::xxx_scale, gt::table_exp_xxx,
                    [](float, float dx, float s) { return (dx / (s * s)) * (3 - dx * dx / s); });
}

// Second order in x and first in y; dXYYf reads the same table transposed.
void initGaussXXY(float sigma) {
    buildDerivative(sigma, gt::xxy_scale, gt::table_exp_xxy,
                    [](float dy, float dx, float s) { return (dy / (s * s)) * (1 - dx * dx / s); });
}

// The product of the second-order factors of both axes, (dx^2 / s^2 - 1 / s)(dy^2 / s^2 - 1 / s),
// multiplied out.
void initGaussXXYY(float sigma) {
    buildDerivative(sigma, gt::xxyy_scale, gt::table_exp_xxyy, [](float dy, float dx, float s) {
        const float s2 = s * s, s3 = s2 * s, s4 = s3 * s;
        return 1 / s2 - dx * dx / s3 - dy * dy / s3 + dx * dx * dy * dy / s4;
    });
}

void initGaussXXXY(float sigma) {
    buildDerivative(sigma, gt::xxxy_scale, gt::table_exp_xxxy, [](float dy, float dx, float s) {
        return (dx * dy / (s * s * s)) * (dx * dx / s - 3);
    });
}

// The polynomial is nested in dx^2 / s: for sigma 1 the factor is 3 at dx = 0 and 3 - 1 * (6 - 1)
// = -2 at dx = 1.
void initGaussXXXX(float sigma) {
    buildDerivative(sigma, gt::xxxx_scale, gt::table_exp_xxxx, [](float, float dx, float s) {
        return (1 / (s * s)) * (3 - (dx * dx / s) * (6 - dx * dx / s));
    });
}

// The XX table comes first because it is the source and because building it sets size for this
// sigma. Adding its transpose covers both axes, so dXX_YYf needs a single convolution.
void initGaussLap(float sigma) {
    initGaussXX(sigma);
    if (sigma == gt::lap_scale && gt::table_exp_lap != nullptr) return;
    qlt::plane::release(gt::table_exp_lap);
    const int n = gt::size;
    gt::table_exp_lap = newTable(n);
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx)
            gt::table_exp_lap[n + dy][n + dx] =
                gt::table_exp_xx[n + dy][n + dx] + gt::table_exp_xx[n + dx][n + dy];
    gt::lap_scale = sigma;
}

// T must belong to the sigma of the last init call, since gt::size decides how far it is read.
float convolution(int x, int y, ImageContent* img, float** T) {
    return convolve(x, y, img, T, false);
}

float inv_convolution(int x, int y, ImageContent* img, float** T) {
    return convolve(x, y, img, T, true);
}

// A pixel closer than the radius to the border gives 0, not an average over the part that fits.
float smoothf(int x, int y, ImageContent* img, float sigma) {
    initGauss(sigma);
    return convolution(x, y, img, gt::table_exp) / gt::total;
}

// Divides by sum_x besides total, which the higher derivatives do not.
float dXf(int x, int y, ImageContent* img, float sigma) {
    initGaussX(sigma);
    return convolution(x, y, img, gt::table_exp_x) / gt::total / gt::sum_x;
}

// Reads the x table transposed, so sum_x, taken along x, is the right divisor for y too.
float dYf(int x, int y, ImageContent* img, float sigma) {
    initGaussX(sigma);
    return inv_convolution(x, y, img, gt::table_exp_x) / gt::total / gt::sum_x;
}

float dXXf(int x, int y, ImageContent* img, float sigma) {
    initGaussXX(sigma);
    return convolution(x, y, img, gt::table_exp_xx) / gt::total;
}

float dYYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXX(sigma);
    return inv_convolution(x, y, img, gt::table_exp_xx) / gt::total;
}

float dXYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXY(sigma);
    return convolution(x, y, img, gt::table_exp_xy) / gt::total;
}

float dXXXf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXX(sigma);
    return convolution(x, y, img, gt::table_exp_xxx) / gt::total;
}

float dYYYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXX(sigma);
    return inv_convolution(x, y, img, gt::table_exp_xxx) / gt::total;
}

float dXXYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXY(sigma);
    return convolution(x, y, img, gt::table_exp_xxy) / gt::total;
}

float dXYYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXY(sigma);
    return inv_convolution(x, y, img, gt::table_exp_xxy) / gt::total;
}

float dXXYYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXYY(sigma);
    return convolution(x, y, img, gt::table_exp_xxyy) / gt::total;
}

float dXXXYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXXY(sigma);
    return convolution(x, y, img, gt::table_exp_xxxy) / gt::total;
}

float dXYYYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXXY(sigma);
    return inv_convolution(x, y, img, gt::table_exp_xxxy) / gt::total;
}

float dXXXXf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXXX(sigma);
    return convolution(x, y, img, gt::table_exp_xxxx) / gt::total;
}

float dYYYYf(int x, int y, ImageContent* img, float sigma) {
    initGaussXXXX(sigma);
    return inv_convolution(x, y, img, gt::table_exp_xxxx) / gt::total;
}

float dXX_YYf(int x, int y, ImageContent* img, float sigma) {
    initGaussLap(sigma);
    return convolution(x, y, img, gt::table_exp_lap) / gt::total;
}

// Paints the table of dXX_YYf around (x, y), with weight 0 shown as 128 and the larger extreme 127
// away from it. For sigma 1 the centre weight is -2 and the highest about 0.27, so the scale is
// 63.5 and the values run from 1 to about 145. Where the window does not fit, the image stays
// unchanged.
void drawGauss(ImageContent* img, int x, int y, float sigma) {
    checkImage(img);
    initGaussLap(sigma);
    const int n = gt::size;
    float d = 0, e = 1000;
    for (int r = 0; r <= 2 * n; ++r)
        for (int c = 0; c <= 2 * n; ++c) {
            d = std::max(d, gt::table_exp_lap[r][c]);
            e = std::min(e, gt::table_exp_lap[r][c]);
        }
    const float scale = d < std::fabs(e) ? 127 / std::fabs(e) : 127 / d;
    if (!inside(x, y, img, n)) return;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx)
            img->fel[y + dy][x + dx] = gt::table_exp_lap[n + dy][n + dx] * scale + 128;
}

// T is read with side 2 * gt::size + 1, so it must belong to the last sigma used. Each table row
// becomes one line of text.
bool write(float** T, const char* path) {
    vision::OutputFile file(path);
    if (!file.ok() || T == nullptr) {
        std::cout << "not OK\n";
        return false;
    }
    std::ostringstream out;
    const int n = gt::size;
    for (int r = 0; r <= 2 * n; ++r) {
        for (int c = 0; c <= 2 * n; ++c) out << T[r][c] << " ";
        out << "\n";
    }
    if (!file.write(out.str()) || !file.commit()) {
        std::cout << "not OK\n";
        return false;
    }
    return true;
}

// Works out its weights on the spot with a separate scale for each axis, and neither reads nor
// changes the tables.
float smooth(int x, int y, ImageContent* img, float sigmaX, float sigmaY) {
    checkImage(img);
    VISION_CHECK(sigmaX > 0 && sigmaY > 0);
    const int W = int(img->x()), H = int(img->y());
    // Limits the radius to that of a window centred in the image: a width of 10 allows at most 4,
    // a window of 9 columns. A pixel away from the middle can still fail the position check below.
    const int rx = std::min((W - 1) / 2, nearestInt(3 * sigmaX));
    const int ry = std::min((H - 1) / 2, nearestInt(3 * sigmaY));
    if (W < 2 * rx + 1 || H < 2 * ry + 1) {
        std::cout << "smoothing scale bigger than image" << std::endl;
        VISION_CHECK(false && "smoothing scale bigger than image");
    }
    VISION_CHECK(x - rx >= 0 && y - ry >= 0 && x + rx < W && y + ry < H);
    float sum = 0, weights = 0;
    for (int i = -ry; i <= ry; ++i)
        for (int j = -rx; j <= rx; ++j) {
            const float k = std::exp(float(j * j) / (sigmaX * (-2 * sigmaX)) +
                                     float(i * i) / (-2 * sigmaY * sigmaY));
            sum += img->fel[y + i][x + j] * k;
            weights += k;
        }
    // Dividing by the weights really used keeps a constant image constant even where the limited
    // radius cuts the Gaussian short.
    return sum / weights;
}

// The type of atPoint's parameter picks the overload of smooth that filters whole images with one
// sigma. As in the functions below, an init function must have run before, because the window
// takes its radius from gt::size.
float smooth(int x, int y, ImageContent* img, float sigma) {
    return atPoint(smooth, x, y, img, sigma);
}

float dX(int x, int y, ImageContent* img, float sigma) { return atPoint(dX, x, y, img, sigma); }

float dY(int x, int y, ImageContent* img, float sigma) { return atPoint(dY, x, y, img, sigma); }

float dXX(int x, int y, ImageContent* img, float sigma) { return atPoint(dXX, x, y, img, sigma); }

float dYY(int x, int y, ImageContent* img, float sigma) { return atPoint(dYY, x, y, img, sigma); }

float dXY(int x, int y, ImageContent* img, float sigma) { return atPoint(dXY, x, y, img, sigma); }
