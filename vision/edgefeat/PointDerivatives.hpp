// The Gaussian-smoothed image and its derivatives up to the fourth order at one pixel of a
// gray float image (x the column, y the row). The table forms use explicit kernel tables of
// radius n = the integer nearest to 3 sigma, built on first use and rebuilt when called with
// another scale; they return 0 for a pixel closer than n to a border. The tables are
// process-wide and unguarded: evaluations at different scales must not run concurrently.
// Every scale must be positive (stops on "sigma > 0").
#ifndef VISION_EDGEFEAT_POINTDERIVATIVES_HPP
#define VISION_EDGEFEAT_POINTDERIVATIVES_HPP

#include "edgefeat/EdgeFeatExport.hpp"
#include "edgefeat/ImageContent.hpp"

// The shared tables. Entry [n + dy][n + dx] of a table belongs to the pixel dy rows below
// and dx columns right of the centre; a scale of 0 means "not built".
namespace gauss_tables {
extern EDGEFEAT_EXPORT int size;
extern EDGEFEAT_EXPORT float g_scale, total;
extern EDGEFEAT_EXPORT float** table_exp;
extern EDGEFEAT_EXPORT float x_scale, sum_x;
extern EDGEFEAT_EXPORT float** table_exp_x;
extern EDGEFEAT_EXPORT float xx_scale, xy_scale, xxx_scale, xxy_scale, xxyy_scale, xxxy_scale,
    xxxx_scale, lap_scale;
extern EDGEFEAT_EXPORT float **table_exp_xx, **table_exp_xy, **table_exp_xxx, **table_exp_xxy,
    **table_exp_xxyy, **table_exp_xxxy, **table_exp_xxxx, **table_exp_lap;
}  // namespace gauss_tables

EDGEFEAT_EXPORT void initGauss(float sigma);
EDGEFEAT_EXPORT void initGaussX(float sigma);
EDGEFEAT_EXPORT void initGaussXX(float sigma);
EDGEFEAT_EXPORT void initGaussXY(float sigma);
EDGEFEAT_EXPORT void initGaussXXX(float sigma);
EDGEFEAT_EXPORT void initGaussXXY(float sigma);
EDGEFEAT_EXPORT void initGaussXXYY(float sigma);
EDGEFEAT_EXPORT void initGaussXXXY(float sigma);
EDGEFEAT_EXPORT void initGaussXXXX(float sigma);
EDGEFEAT_EXPORT void initGaussLap(float sigma);

// Sum of img around (x, y) weighted by T, or by T transposed, over the current radius.
EDGEFEAT_EXPORT float convolution(int x, int y, qlt::ImageContent* img, float** T);
EDGEFEAT_EXPORT float inv_convolution(int x, int y, qlt::ImageContent* img, float** T);

EDGEFEAT_EXPORT float smoothf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXXf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dYYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXXXf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dYYYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXXYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXYYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXXYYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXXXYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXYYYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXXXXf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dYYYYf(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXX_YYf(int x, int y, qlt::ImageContent* img, float sigma);

// Draws the Laplacian table, scaled to 1 ... 255 about 128, into img around (x, y).
EDGEFEAT_EXPORT void drawGauss(qlt::ImageContent* img, int x, int y, float sigma);
// Writes a table of the current radius as text, one line per row; false after "not OK" on
// standard output when the file cannot be created.
EDGEFEAT_EXPORT bool write(float** T, const char* path);

// Anisotropic Gaussian at a point with its own kernel of radii round(3 sigma), limited by the
// image size. Stops on "smoothing scale bigger than image" for an empty image and when the
// window leaves the image.
EDGEFEAT_EXPORT float smooth(int x, int y, qlt::ImageContent* img, float sigmaX, float sigmaY);

// The recursive filters applied to the (2n + 1)-square window around (x, y), n the radius of
// the last table built, at least 2; the window must lie inside the image.
EDGEFEAT_EXPORT float smooth(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dX(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dY(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXX(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dYY(int x, int y, qlt::ImageContent* img, float sigma);
EDGEFEAT_EXPORT float dXY(int x, int y, qlt::ImageContent* img, float sigma);

#endif
