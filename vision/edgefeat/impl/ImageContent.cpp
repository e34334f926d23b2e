/*
 * Holds an image as separate gray or colour planes of bytes or floats, and converts, resamples,
 * normalises and mirrors them. The type field says which planes the current width and height
 * describe, and most operations branch on it and do nothing for a type they don't handle. A plane
 * is reached through row pointers, but whole-image loops run from row 0 over size pixels and so
 * need its rows to be contiguous. The loaders at the end chain the conversions to turn a file into
 * a float gray image, and the border functions build an enlarged copy.
 */
#include "edgefeat/ImageContent.hpp"

#include "Bilinear.hpp"
#include "Plane.hpp"
#include "Simd.hpp"
#include "common/Check.hpp"
#include "common/InputFile.hpp"
#include "common/fsaux/Filesys.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

namespace qlt {

namespace {

const unsigned kNameBytes = 100;

// Pixels as bytes keep the low 8 bits of the value's integer part.
unsigned char lowByte(float v) { return static_cast<unsigned char>(static_cast<long long>(v)); }

// Index of a sample position clamped to 0 ... n - 1; a position that is not a number gives 0.
int clampIndex(float v, unsigned n) {
    // Written as a negation so that a value that is not a number lands here along with zero and
    // negatives.
    if (!(v > 0.0f)) return 0;
    const float last = static_cast<float>(n - 1);
    // The upper limit is tested before the cast, since a float too large for an int must not be
    // converted. With n = 5, 2.7 gives 2 and 7.9 gives 4.
    return v >= last ? static_cast<int>(n - 1) : static_cast<int>(v);
}

// Pixels 0 ... width - 1 of one row of an interpolated image, eight at a time, from a source
// plane of W x H contiguous pixels; returns the first pixel left to the scalar loop (none). A position
// whose four pixels are not all inside takes the nearest pixel, as in the scalar loop.
EDGEFEAT_AVX2 unsigned interpolateRowAvx2(const float* plane, float* const* rows, unsigned W,
                                          unsigned H, float* out, unsigned width, int k0, int i,
                                          float x, float y, float a, float b, float c, float d) {
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 va = _mm256_set1_ps(a), vc = _mm256_set1_ps(c);
    const __m256 vx = _mm256_set1_ps(x), vy = _mm256_set1_ps(y);
    // The row number is fixed for the whole call, so its share of the position is computed once.
    const __m256 bi = _mm256_set1_ps(b * float(i)), di = _mm256_set1_ps(d * float(i));
    const __m256 lastX = _mm256_set1_ps(float(W - 1)), lastY = _mm256_set1_ps(float(H - 1));
    for (unsigned col = 0; col < width; col += 8) {
        // The last lanes of a row beyond its end are computed and not stored.
        const int valid = width - col >= 8 ? 0xff : (1 << (width - col)) - 1;
        const __m256 k = _mm256_add_ps(_mm256_set1_ps(float(k0 + int(col))), lane);
        // Grouped as (a * k + x) + b * i, like the scalar loop, because another grouping would
        // round differently and make results depend on the processor.
        const __m256 X = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(va, k), vx), bi);
        const __m256 Y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vc, k), vy), di);
        const __m256 inside = plane::insideOf(X, Y, lastX, lastY);
        const __m256 v = plane::blend8(plane, int(W), X, Y, inside);
        if (valid == 0xff) {
            _mm256_storeu_ps(out + col, v);
        } else {
            // Stores just the remaining columns; a full store would run into the next row or past
            // the end of the plane. With three columns left, lanes 0, 1 and 2 are written.
            const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(width - col)),
                                                    _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_ps(out + col, keep, v);
        }
        // Masking with valid keeps lanes beyond the row's end from being written by the loop
        // below.
        int outside = ~_mm256_movemask_ps(inside) & valid;
        if (outside == 0) continue;
        float xs[8], ys[8];
        _mm256_storeu_ps(xs, X);
        _mm256_storeu_ps(ys, Y);
        while (outside != 0) {
            // Takes the lowest set bit as the lane, then the next line clears it: 0110 in binary
            // visits lane 1, then lane 2.
            const int l = __builtin_ctz(unsigned(outside));
            outside &= outside - 1;
            out[col + l] = rows[clampIndex(std::floor(ys[l]), H)][clampIndex(std::floor(xs[l]), W)];
        }
    }
    // Returning the full width leaves the caller's scalar loop nothing to do.
    return width;
}

// The whole interpolated image of width x height pixels (width >= 16) into the contiguous
// plane out, sixteen pixels at a time whatever their rows; as interpolateRowAvx2 otherwise.
EDGEFEAT_AVX512 void interpolateAvx512(const float* plane, float* const* rows, unsigned W,
                                       unsigned H, float* out, unsigned width, unsigned height,
                                       int k0, int i0, float x, float y, float a, float b,
                                       float c, float d) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i cols = _mm512_set1_epi32(int(width)), one = _mm512_set1_epi32(1);
    const __m512i sixteen = _mm512_set1_epi32(16);
    const __m512 va = _mm512_set1_ps(a), vb = _mm512_set1_ps(b);
    const __m512 vc = _mm512_set1_ps(c), vd = _mm512_set1_ps(d);
    const __m512 vx = _mm512_set1_ps(x), vy = _mm512_set1_ps(y);
    const __m512 lastX = _mm512_set1_ps(float(W - 1)), lastY = _mm512_set1_ps(float(H - 1));
    // Column and row of every lane; 16 <= width, so a lane moves on by at most one row.
    __m512i col = lane, row = _mm512_setzero_si512();
    const unsigned n = width * height;
    for (unsigned p = 0; p < n; p += 16) {
        // In the last group the shift sets one bit per remaining pixel: 5 left gives 11111 in
        // binary. The shift is used for fewer than 16 pixels.
        const __mmask16 valid = n - p >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - p)) - 1);
        // The offsets are added as integers before the conversion, and the positions must be taken
        // before col and row move on to the next group.
        const __m512 k = plane::toFloat(_mm512_add_epi32(col, _mm512_set1_epi32(k0)));
        const __m512 i = plane::toFloat(_mm512_add_epi32(row, _mm512_set1_epi32(i0)));
        const __m512 X = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(va, k), vx), _mm512_mul_ps(vb, i));
        const __m512 Y = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(vc, k), vy), _mm512_mul_ps(vd, i));
        col = _mm512_add_epi32(col, sixteen);
        // Lanes past the row's end restart in the next one. With width 20, the second group holds
        // columns 16 to 31: 16 to 19 stay, and 20 to 31 become 0 to 11 one row further down.
        const __mmask16 wrap = _mm512_cmpge_epi32_mask(col, cols);
        col = _mm512_mask_sub_epi32(col, wrap, col, cols);
        row = _mm512_mask_add_epi32(row, wrap, row, one);
        const __mmask16 inside = plane::insideOf16(X, Y, lastX, lastY) & valid;
        _mm512_mask_storeu_ps(out + p, valid, plane::blend16(plane, int(W), X, Y, inside));
        // The vector store has already written these lanes; they are overwritten below with the
        // nearest pixel.
        unsigned outside = valid & ~inside;
        if (outside == 0) continue;
        float xs[16], ys[16];
        _mm512_storeu_ps(xs, X);
        _mm512_storeu_ps(ys, Y);
        while (outside != 0) {
            const int l = __builtin_ctz(outside);
            outside &= outside - 1;
            out[p + l] = rows[clampIndex(std::floor(ys[l]), H)][clampIndex(std::floor(xs[l]), W)];
        }
    }
}

}  // namespace

// A kind that matches none of the four names allocates no plane and reports nothing.
ImageContent::ImageContent(unsigned rows, unsigned cols, const char* kind) {
    if (std::strcmp(kind, "uchar") == 0) initUChar(rows, cols);
    else if (std::strcmp(kind, "float") == 0) initFloat(rows, cols);
    else if (std::strcmp(kind, "3uchar") == 0) init3UChar(rows, cols);
    else if (std::strcmp(kind, "3float") == 0) init3Float(rows, cols);
}

// The value reaches the pixels of the two gray kinds; set() leaves colour planes alone.
ImageContent::ImageContent(unsigned rows, unsigned cols, const char* kind, float value)
    : ImageContent(rows, cols, kind) {
    set(value);
}

// Makes a deep copy of a plain gray image. Other source types, including a gray image that holds
// both floats and bytes, allocate nothing here.
ImageContent::ImageContent(ImageContent* src) {
    if (src->type == GRAY_FLOAT) {
        initFloat(src->height, src->width);
        set(src);
    } else if (src->type == GRAY_UCHAR) {
        initUChar(src->height, src->width);
        set(src);
    }
}

ImageContent::~ImageContent() { releaseAll(); }

void ImageContent::releaseAll() {
    plane::release(fel);
    plane::release(fred);
    plane::release(fgreen);
    plane::release(fblue);
    plane::release(bel);
    plane::release(bred);
    plane::release(bgreen);
    plane::release(bblue);
    delete[] name;
    name = nullptr;
    type = EMPTY;
}

void ImageContent::setGeometry(unsigned rows, unsigned cols) {
    // The product is checked in 64 bits because size is computed in 32: 65536 x 65536 would wrap
    // to 0 there.
    VISION_CHECK(static_cast<unsigned long long>(rows) * cols <= 0xffffffffull);
    // The name buffer is made once and survives later init calls, so reshaping an image keeps its
    // name.
    if (name == nullptr) {
        name = new char[kNameBytes];
        name[0] = '\0';
    }
    width = cols;
    height = rows;
    size = rows * cols;
}

// An init operation replaces the plane it allocates; planes of other kinds stay owned by the
// image until a conversion or the destructor releases them.
void ImageContent::initUChar(unsigned rows, unsigned cols) {
    // Called first so that impossible dimensions are caught before the old plane is released.
    setGeometry(rows, cols);
    plane::release(bel);
    bel = plane::allocate<unsigned char>(rows, cols);
    type = GRAY_UCHAR;
}

void ImageContent::initFloat(unsigned rows, unsigned cols) {
    setGeometry(rows, cols);
    plane::release(fel);
    fel = plane::allocate<float>(rows, cols);
    type = GRAY_FLOAT;
}

void ImageContent::init3UChar(unsigned rows, unsigned cols) {
    setGeometry(rows, cols);
    plane::release(bred);
    plane::release(bgreen);
    plane::release(bblue);
    bred = plane::allocate<unsigned char>(rows, cols);
    bgreen = plane::allocate<unsigned char>(rows, cols);
    bblue = plane::allocate<unsigned char>(rows, cols);
    type = RGB_UCHAR;
}

void ImageContent::init3Float(unsigned rows, unsigned cols) {
    setGeometry(rows, cols);
    plane::release(fred);
    plane::release(fgreen);
    plane::release(fblue);
    fred = plane::allocate<float>(rows, cols);
    fgreen = plane::allocate<float>(rows, cols);
    fblue = plane::allocate<float>(rows, cols);
    type = RGB_FLOAT;
}

void ImageContent::set(float v) {
    // An empty image may have no row 0 to dereference.
    if (size == 0) return;
    if (type == GRAY_FLOAT) {
        std::fill(fel[0], fel[0] + size, v);
    } else if (type == GRAY_UCHAR) {
        std::memset(bel[0], lowByte(v), size);
    }
}

void ImageContent::set(ImageContent* src) {
    // Compares pixel counts, not shapes: a 2 x 6 image is accepted by a 3 x 4 one and copied in
    // raster order. On a mismatch the target keeps its pixels.
    if (src->size != size) {
        std::cout << "error: different image size" << std::endl;
        return;
    }
    if (size == 0) return;
    if (src->type == GRAY_UCHAR && type == GRAY_UCHAR) {
        std::memcpy(bel[0], src->bel[0], size);
    } else if (src->type == GRAY_UCHAR && type == GRAY_FLOAT) {
        for (unsigned k = 0; k < size; ++k) fel[0][k] = src->bel[0][k];
    } else if (src->type == GRAY_FLOAT && type == GRAY_FLOAT) {
        std::memcpy(fel[0], src->fel[0], size * sizeof(float));
    } else if (src->type == GRAY_FLOAT && type == GRAY_UCHAR) {
        // Values outside 0 to 255 wrap rather than saturate: 300 becomes 44 and -1 becomes 255.
        // float2char() stretches such a range instead.
        for (unsigned k = 0; k < size; ++k) bel[0][k] = lowByte(src->fel[0][k]);
    }
}

void ImageContent::crop(ImageContent* src, int cx, int cy) {
    // The target's type chooses the plane, and the source merely has to own a plane of that kind,
    // whatever its own type says.
    const bool floats = type == GRAY_FLOAT && src->fel != nullptr;
    const bool bytes = type == GRAY_UCHAR && src->bel != nullptr;
    if (!floats && !bytes) return;
    // Source pixel (cx, cy) lands on column width / 2 and row height / 2 of the target. With width
    // 5 and cx = 10, columns 8 to 12 are taken. Halves are cast to a signed type before the
    // subtraction, as the start may be negative.
    const long r0 = long(cy) - long(height / 2);
    const long c0 = long(cx) - long(width / 2);
    for (unsigned i = 0; i < height; ++i) {
        const long sr = r0 + long(i);
        // Target pixels that fall outside the source keep what they held, so a caller who wants a
        // defined border fills the target first.
        if (sr < 0 || sr >= long(src->height)) continue;
        for (unsigned j = 0; j < width; ++j) {
            const long sc = c0 + long(j);
            if (sc < 0 || sc >= long(src->width)) continue;
            if (floats) fel[i][j] = src->fel[sr][sc];
            else bel[i][j] = src->bel[sr][sc];
        }
    }
}

// Maps target pixels back into the source: at offset (k, i) from the target's centre the position
// is X = a * k + b * i + x and Y = c * k + d * i + y. Walking over the target this way leaves no
// holes.
void ImageContent::interpolate(ImageContent* src, float x, float y, float a, float b, float c,
                               float d) {
    if (fel == nullptr || src->fel == nullptr || src->size == 0) return;
    const unsigned W = src->width;
    const unsigned H = src->height;
    // Offsets run from -2 to 2 for width 5 and from -2 to 1 for width 4, so the pixel at width / 2
    // samples (x, y) itself.
    const int k0 = -int(width / 2);
    const int i0 = -int(height / 2);
    // Eight or sixteen pixels at a time where the processor allows and the source plane is
    // one block.
    const simd::Level level = simd::level();
    // The vector paths index the source from its first pixel, so its last row must lie exactly
    // where a contiguous plane would put it.
    const bool wide = level >= simd::Level::Avx2 &&
                      src->fel[H - 1] == src->fel[0] + std::size_t(H - 1) * W &&
                      std::size_t(W) * H < 0x20000000u;
    // This path also stores across row ends, so the target has to be contiguous as well. Narrower
    // targets go to the row-wise path below, which needs contiguity of the source alone.
    if (wide && level == simd::Level::Avx512 && width >= 16 && height > 0 &&
        fel[height - 1] == fel[0] + std::size_t(height - 1) * width &&
        std::size_t(width) * height < 0x20000000u) {
        interpolateAvx512(src->fel[0], src->fel, W, H, fel[0], width, height, k0, i0, x, y, a, b,
                          c, d);
        return;
    }
    for (unsigned row = 0; row < height; ++row) {
        const int i = i0 + int(row);
        const unsigned first = wide ? interpolateRowAvx2(src->fel[0], src->fel, W, H, fel[row],
                                                         width, k0, i, x, y, a, b, c, d)
                                    : 0;
        // Covers whole rows when no vector path applies, and is skipped otherwise.
        for (unsigned col = first; col < width; ++col) {
            const int k = k0 + int(col);
            const float X = (a * k + x) + b * i;
            const float Y = (c * k + y) + d * i;
            const float flX = std::floor(X);
            const float flY = std::floor(Y);
            // The strict upper limits leave room for the right and lower neighbours read below,
            // and the casts to int follow the test so that they see values in range.
            if (flX >= 0.0f && flX < float(W - 1) && flY >= 0.0f && flY < float(H - 1)) {
                const int ix = int(flX);
                const int iy = int(flY);
                fel[row][col] =
                    plane::bilinear(src->fel[iy][ix], src->fel[iy][ix + 1], src->fel[iy + 1][ix],
                                    src->fel[iy + 1][ix + 1], X - flX, Y - flY);
            } else {
                // Beyond the interior the floored position is clamped: X = -3 reads column 0, and
                // a position that is not a number fails the test above and reads index 0.
                fel[row][col] = src->fel[clampIndex(flY, H)][clampIndex(flX, W)];
            }
        }
    }
}

void ImageContent::interpolate(ImageContent* src, float x, float y, float sx, float sy,
                               float angle) {
    // The angle is given in degrees.
    const double theta = angle * 6.283185307179586 / 360.0;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    // Dividing by the scales makes them enlargements: at angle 0 with sx = 2, a is 0.5, so two
    // target pixels cover one source pixel. At 90 degrees a step right in the target becomes a
    // step of 1 / sx up in the source.
    interpolate(src, x, y, float(ct / sx), float(st / sy), float(-st / sx), float(ct / sy));
}

float ImageContent::getValue(float x, float y) const {
    if (fel == nullptr) return 0.0f;
    return plane::sampleAt(fel, width, height, x, y);
}

// Here the factors are source steps per target pixel, so fx = 2 halves the width, and the mapping
// starts at the top left pixel rather than the centre. With fx = 0.5, column 3 samples X = 1.5,
// midway between columns 1 and 2.
void ImageContent::scale(ImageContent* src, float fx, float fy) {
    if (fel == nullptr || src->fel == nullptr || src->size == 0) return;
    const int lastC = int(src->width) - 1;
    const int lastR = int(src->height) - 1;
    for (unsigned i = 0; i < height; ++i) {
        const float Y = i * fy;
        const float flY = std::floor(Y);
        const int iy = clampIndex(flY, src->height);
        const float dy = Y - flY;
        for (unsigned j = 0; j < width; ++j) {
            const float X = j * fx;
            const float flX = std::floor(X);
            const int ix = clampIndex(flX, src->width);
            const float dx = X - flX;
            float** p = src->fel;
            // In the last column there is no right neighbour, so the blend is vertical alone; in
            // the last row it is horizontal alone. At the corner and beyond, the clamped pixel is
            // taken as it is.
            float v;
            if (flX < float(lastC) && flY < float(lastR))
                v = plane::bilinear(p[iy][ix], p[iy][ix + 1], p[iy + 1][ix], p[iy + 1][ix + 1], dx,
                                    dy);
            else if (flX == float(lastC) && flY < float(lastR))
                v = (1.0f - dy) * p[iy][ix] + dy * p[iy + 1][ix];
            else if (flY == float(lastR) && flX < float(lastC))
                v = (1.0f - dx) * p[iy][ix] + dx * p[iy][ix + 1];
            else v = p[iy][ix];
            fel[i][j] = v;
        }
    }
}

// Clamps to lo ... hi and stretches that range to 0 ... 255. With lo = 50 and hi = 150 the factor
// is 2.55, so 100 becomes 127.5 in a float plane and 127 in a byte plane. The limits must differ,
// for bytes even after truncation to int, because their difference is a divisor.
void ImageContent::normalize(float lo, float hi) {
    if (size == 0) return;
    if (type == GRAY_FLOAT) {
        const float f = 255.0f / (hi - lo);
        for (unsigned k = 0; k < size; ++k) {
            const float v = std::min(std::max(fel[0][k], lo), hi);
            fel[0][k] = (v - lo) * f;
        }
    } else if (type == GRAY_UCHAR) {
        const int ilo = int(lo);
        const int ihi = int(hi);
        const float f = 255.0f / float(ihi - ilo);
        for (unsigned k = 0; k < size; ++k) {
            const int v = std::min(std::max(int(bel[0][k]), ilo), ihi);
            bel[0][k] = lowByte((v - ilo) * f);
        }
    }
}

// Finds the plane's own extremes and passes them on, so the darkest pixel becomes 0 and the
// brightest about 255.
void ImageContent::normalize() {
    if (size == 0) return;
    float lo = 0.0f;
    float hi = 0.0f;
    if (type == GRAY_FLOAT) {
        lo = *std::min_element(fel[0], fel[0] + size);
        hi = *std::max_element(fel[0], fel[0] + size);
    } else if (type == GRAY_UCHAR) {
        lo = *std::min_element(bel[0], bel[0] + size);
        hi = *std::max_element(bel[0], bel[0] + size);
    } else {
        return;
    }
    // A flat plane has no range to stretch; it becomes 0 rather than the quotient 0 / 0.
    if (lo == hi) {
        set(0.0f);
        return;
    }
    normalize(lo, hi);
}

void ImageContent::flipH() {
    for (unsigned r = 0; r < height; ++r) {
        // Reverses within a row through its row pointer; colour images are left as they are.
        if (type == GRAY_FLOAT) std::reverse(fel[r], fel[r] + width);
        else if (type == GRAY_UCHAR) std::reverse(bel[r], bel[r] + width);
    }
}

void ImageContent::flipV() {
    // Stops at half the height, since going on would swap the rows back. With height 5, rows 0 and
    // 4 and rows 1 and 3 change places and row 2 stays.
    for (unsigned r = 0; r < height / 2; ++r) {
        const unsigned o = height - 1 - r;
        if (type == GRAY_FLOAT) std::swap_ranges(fel[r], fel[r] + width, fel[o]);
        else if (type == GRAY_UCHAR) std::swap_ranges(bel[r], bel[r] + width, bel[o]);
    }
}

void ImageContent::toGRAY() {
    if (type != RGB_UCHAR) return;
    plane::release(bel);
    bel = plane::allocate<unsigned char>(height, width);
    // The bytes are summed as unsigned ints, which hold the total of up to 765, and the mean is
    // truncated: 10, 20 and 31 give 61 / 3 = 20.
    for (unsigned k = 0; k < size; ++k)
        bel[0][k] = static_cast<unsigned char>(
            (unsigned(bred[0][k]) + unsigned(bgreen[0][k]) + unsigned(bblue[0][k])) / 3);
    plane::release(bred);
    plane::release(bgreen);
    plane::release(bblue);
    type = GRAY_UCHAR;
}

// Bytes convert to floats exactly. The byte plane is given up afterwards, unlike in float2char(),
// which keeps both.
void ImageContent::char2float() {
    if (type != GRAY_UCHAR) return;
    plane::release(fel);
    fel = plane::allocate<float>(height, width);
    for (unsigned k = 0; k < size; ++k) fel[0][k] = bel[0][k];
    plane::release(bel);
    type = GRAY_FLOAT;
}

void ImageContent::float2char() {
    // These types count as already having byte pixels, so a repeated call is harmless and silent.
    if (type == GRAY_UCHAR || type == GRAY_FLOAT_UCHAR || type == RGB_UCHAR ||
        type == RGB_FLOAT_UCHAR)
        return;
    if (type != GRAY_FLOAT) {
        std::cout << "wrong buffer type " << type << std::endl;
        return;
    }
    plane::release(bel);
    bel = plane::allocate<unsigned char>(height, width);
    if (size > 0) {
        const float mn = *std::min_element(fel[0], fel[0] + size);
        const float mx = *std::max_element(fel[0], fel[0] + size);
        // A plane within 0 ... 255 is truncated without stretching. Otherwise the whole range is
        // mapped: for -10 ... 500 the factor is 0.5, so 240 becomes 125.
        if (mn < 0.0f || mx > 255.0f) {
            // A flat plane outside the byte range would divide by 0; the factor 0 makes it all 0
            // instead.
            const float sc = (mx == mn) ? 0.0f : 255.0f / (mx - mn);
            std::cout << " min " << mn << " < 0 or max " << mx << " > 255, sc=" << sc << std::endl;
            for (unsigned k = 0; k < size; ++k)
                bel[0][k] = static_cast<unsigned char>(int((fel[0][k] - mn) * sc));
        } else {
            for (unsigned k = 0; k < size; ++k)
                bel[0][k] = static_cast<unsigned char>(int(fel[0][k]));
        }
    }
    // Records that the float plane is still held beside the new bytes.
    type = GRAY_FLOAT_UCHAR;
}

void ImageContent::RGB2rgb() {
    if (fred == nullptr || fgreen == nullptr || fblue == nullptr) return;
    for (unsigned k = 0; k < size; ++k) {
        const float sum = fred[0][k] + fgreen[0][k] + fblue[0][k];
        // Such pixels have no proportions to compute and keep their values; others end with
        // channels that add up to 1, as 50, 100, 50 gives 0.25, 0.5, 0.25.
        if (sum == 0.0f) continue;
        fred[0][k] /= sum;
        fgreen[0][k] /= sum;
        fblue[0][k] /= sum;
    }
}

void ImageContent::RGB2xyY() {
    if (fred == nullptr || fgreen == nullptr || fblue == nullptr) return;
    for (unsigned k = 0; k < size; ++k) {
        // Brings 0 ... 255 down to 0 ... 1 before the matrix. White then gives X = 0.950456, Y = 1
        // and Z = 1.088754, which are stored as about 0.3127, 1 and 0.3582.
        const double R = fred[0][k] / 255.0f;
        const double G = fgreen[0][k] / 255.0f;
        const double B = fblue[0][k] / 255.0f;
        const float X = float(0.412453 * R + 0.35758 * G + 0.180423 * B);
        const float Y = float(0.212671 * R + 0.71516 * G + 0.072169 * B);
        const float Z = float(0.019334 * R + 0.119193 * G + 0.950227 * B);
        const float sum = X + Y + Z;
        // Black has no sum to divide by, so its zeros are stored directly.
        if (sum == 0.0f) {
            fred[0][k] = X;
            fgreen[0][k] = Y;
            fblue[0][k] = Z;
        } else {
            fred[0][k] = X / sum;
            fgreen[0][k] = Y;
            fblue[0][k] = Z / sum;
        }
    }
}

void ImageContent::RGB2lbrg() {
    if (fred == nullptr || fgreen == nullptr || fblue == nullptr) return;
    for (unsigned k = 0; k < size; ++k) {
        // The channels are read into locals first because the results overwrite the planes they
        // come from.
        const float R = fred[0][k];
        const float G = fgreen[0][k];
        const float B = fblue[0][k];
        const float lR = G != 0.0f ? std::log(R) : 0.0f;
        const float lG = G != 0.0f ? std::log(G) : 0.0f;
        const float lB = B != 0.0f ? std::log(B) : 0.0f;
        fblue[0][k] = lG / 5.55f;
        // The offset puts equal channels in the middle: for R = G = B = 100 the logarithms cancel
        // and both this plane and fred get 0.5.
        fgreen[0][k] = (lR - lG + 5.55f) / 11.1f;
        fred[0][k] = (lB - 0.5f * (lG + lR) + 5.55f) / 11.1f;
    }
}

const char* const READABLE_IMAGE_FILES =
    "PNG files of gray, RGB or palette pixels without an alpha channel, binary PGM (P5) and "
    "binary PPM (P6) files";

namespace {

// The float gray image of a file read into image, or null (the image deleted) when it holds
// no 8-bit gray or colour pixels.
ImageContent* gray_float(ImageContent* image) {
    std::cout << "loaded image, width: " << image->x() << ", height: " << image->y()
              << ", type: " << image->getType() << std::endl;
    // The conversions run in this order because char2float() accepts gray bytes alone: colour
    // bytes become gray bytes and then floats, gray bytes skip the first step, and a float gray
    // image passes through both unchanged.
    image->toGRAY();
    image->char2float();
    if (image->getType() == ImageContent::GRAY_FLOAT) return image;
    // The function owns the image it is given, so a rejected one is deleted here and the caller
    // gets null.
    delete image;
    return nullptr;
}

void require_file(const char* image_filename) {
    std::cout << "load_convert_gray_image, loading image from: " << image_filename << std::endl;
    // The string literal is a non-null pointer, so it doesn't alter the condition and merely puts
    // its text into the expression.
    VISION_CHECK_BECAUSE(
        filesys::check_file(image_filename) && "file not found",
        std::string("image ") + image_filename + " " + vision::input_file_problem(image_filename));
}

}  // namespace

// The returned image belongs to the caller and may be null. A missing file is handled differently,
// by the check in require_file().
ImageContent* load_convert_gray_image(const char* image_filename) {
    require_file(image_filename);
    // The reader has said why when the file holds no pixels.
    return gray_float(new ImageContent(image_filename));
}

ImageContent* load_convert_gray_image(const char* image_filename, std::string& problem) {
    require_file(image_filename);
    ImageContent* image = gray_float(new ImageContent(image_filename, problem));
    // A reason already given by the reader is kept; this general one covers a file that was read
    // but holds pixels of another kind.
    if (!image && problem.empty()) problem = "no 8-bit gray or colour pixels";
    return image;
}

}  // namespace qlt

qlt::ImageContent* add_image_border(qlt::ImageContent* qltimg, int b) {
    int bUsed = 0;
    return add_image_border2(qltimg, b, bUsed);
}

// Returns a new image, owned by the caller, with a mirrored border of bUsed pixels on each side.
// The input is left unchanged.
qlt::ImageContent* add_image_border2(qlt::ImageContent* qltimg, int b, int& bUsed) {
    VISION_CHECK(qltimg != 0);
    VISION_CHECK(qltimg->getType() == 2);
    VISION_CHECK(b >= 0);
    VISION_CHECK(qltimg->x() > 0 && qltimg->y() > 0);
    const int w = int(qltimg->x());
    const int h = int(qltimg->y());
    if (b >= w || b >= h) {
        // Mirroring b pixels needs that many in the source, so b is cut to one less than the
        // shorter side: a 4 x 6 image asked for 9 gets 3, and a side of 1 gives no border.
        const int nb = std::min(w, h) - 1;
        std::cout << "add_image_border, warning: border bigger then the image" << std::endl;
        std::cout << "\treducing added border from " << b << " to " << nb << std::endl;
        b = nb;
    }
    qlt::ImageContent* qltimg2 = new qlt::ImageContent();
    qltimg2->initFloat(unsigned(h + 2 * b), unsigned(w + 2 * b));
    VISION_CHECK(qltimg->fel != 0);
    VISION_CHECK(qltimg2->fel != 0);
    float** src = qltimg->fel;
    float** dst = qltimg2->fel;
    for (int r = 0; r < h; ++r) {
        float* out = dst[r + b];
        std::memcpy(out + b, src[r], sizeof(float) * std::size_t(w));
        // The edge pixel itself is repeated: the row 1 2 3 with b = 2 becomes 2 1 1 2 3 3 2.
        for (int k = 0; k < b; ++k) {
            out[b - 1 - k] = src[r][k];
            out[b + w + k] = src[r][w - 1 - k];
        }
    }
    const std::size_t rowBytes = sizeof(float) * std::size_t(w + 2 * b);
    // Runs after the side borders are filled, so copying whole widened rows also fills the
    // corners. The sources are rows of the image proper, hence no copy depends on another.
    for (int k = 0; k < b; ++k) {
        std::memcpy(dst[b - 1 - k], dst[b + k], rowBytes);
        std::memcpy(dst[b + h + k], dst[b + h - 1 - k], rowBytes);
    }
    bUsed = b;
    return qltimg2;
}
