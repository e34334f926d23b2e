// The Gaussian-smoothed image and its derivatives up to the fourth order at one pixel of a
// gray float image (x the column, y the row). The table forms use explicit kernel tables of
// radius n = the integer nearest to 3 sigma, built on first use and rebuilt when called with
// another scale; they return 0 for a pixel closer than n to a border. The tables are
// process-wide and unguarded: evaluations at different scales must not run concurrently.
// Every scale must be positive (stops on "sigma > 0").
#ifndef VISION_EDGEFEAT_POINTDERIVATIVES_HPP
#define VISION_EDGEFEAT_POINTDERIVATIVES_HPP

#include "edgefeat/ImageContent.hpp"

// The shared tables. Entry [n + dy][n + dx] of a table belongs to the pixel dy rows below
// and dx columns right of the centre; a scale of 0 means "not built".
namespace gauss_tables {
extern int size;
extern float g_scale, total;
extern float** table_exp;
extern float x_scale, sum_x;
extern float** table_exp_x;
extern float xx_scale, xy_scale, xxx_scale, xxy_scale, xxyy_scale, xxxy_scale, xxxx_scale,
    lap_scale;
extern float **table_exp_xx, **table_exp_xy, **table_exp_xxx, **table_exp_xxy,
    **table_exp_xxyy, **table_exp_xxxy, **table_exp_xxxx, **table_exp_lap;
}  // namespace gauss_tables

void initGauss(float sigma);
void initGaussX(float sigma);
void initGaussXX(float sigma);
void initGaussXY(float sigma);
void initGaussXXX(float sigma);
void initGaussXXY(float sigma);
void initGaussXXYY(float sigma);
void initGaussXXXY(float sigma);
void initGaussXXXX(float sigma);
void initGaussLap(float sigma);

// Sum of img around (x, y) weighted by T, or by T transposed, over the current radius.
float convolution(int x, int y, qlt::ImageContent* img, float** T);
float inv_convolution(int x, int y, qlt::ImageContent* img, float** T);

float smoothf(int x, int y, qlt::ImageContent* img, float sigma);
float dXf(int x, int y, qlt::ImageContent* img, float sigma);
float dYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXXf(int x, int y, qlt::ImageContent* img, float sigma);
float dYYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXXXf(int x, int y, qlt::ImageContent* img, float sigma);
float dYYYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXXYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXYYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXXYYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXXXYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXYYYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXXXXf(int x, int y, qlt::ImageContent* img, float sigma);
float dYYYYf(int x, int y, qlt::ImageContent* img, float sigma);
float dXX_YYf(int x, int y, qlt::ImageContent* img, float sigma);

// Draws the Laplacian table, scaled to 1 ... 255 about 128, into img around (x, y).
void drawGauss(qlt::ImageContent* img, int x, int y, float sigma);
// Writes a table of the current radius as text, one line per row; false after "not OK" on
// standard output when the file cannot be created.
bool write(float** T, const char* path);

// Anisotropic Gaussian at a point with its own kernel of radii round(3 sigma), limited by the
// image size. Stops on "smoothing scale bigger than image" for an empty image and when the
// window leaves the image.
float smooth(int x, int y, qlt::ImageContent* img, float sigmaX, float sigmaY);

// The recursive filters applied to the (2n + 1)-square window around (x, y), n the radius of
// the last table built, at least 2; the window must lie inside the image.
float smooth(int x, int y, qlt::ImageContent* img, float sigma);
float dX(int x, int y, qlt::ImageContent* img, float sigma);
float dY(int x, int y, qlt::ImageContent* img, float sigma);
float dXX(int x, int y, qlt::ImageContent* img, float sigma);
float dYY(int x, int y, qlt::ImageContent* img, float sigma);
float dXY(int x, int y, qlt::ImageContent* img, float sigma);

#endif
