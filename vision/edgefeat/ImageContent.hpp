// The image container of the feature library: one image as planes of bytes or of floats,
// each plane one contiguous row-major block reached through a table of row pointers, so that
// pixel (row r, column c) of the gray float plane is fel[r][c].
#ifndef VISION_EDGEFEAT_IMAGECONTENT_HPP
#define VISION_EDGEFEAT_IMAGECONTENT_HPP

#include <cstdint>
#include <string>

#include "edgefeat/EdgeFeatExport.hpp"

namespace qlt {

class EDGEFEAT_EXPORT ImageContent {
public:
    // The planes an image holds; other values do not occur.
    enum Type {
        EMPTY = 0,
        GRAY_UCHAR = 1,
        GRAY_FLOAT = 2,
        GRAY_FLOAT_UCHAR = 3,
        RGB_UCHAR = 5,
        RGB_FLOAT = 8,
        RGB_FLOAT_UCHAR = 12
    };

    ImageContent() = default;
    // kind "uchar", "float", "3uchar" or "3float"; any other kind allocates nothing.
    ImageContent(unsigned rows, unsigned cols, const char* kind);
    ImageContent(unsigned rows, unsigned cols, const char* kind, float value);
    // Reads a PNG, PGM or PPM file. When the file cannot be read the image stays empty
    // (type 0) and the reason is written to standard error or standard output.
    explicit ImageContent(const char* path);
    // The same for a caller that reports the failure itself: problem becomes the reason
    // ("unrecognize image format", "PNG not loaded: ...", "PGM/PPM not loaded: ..."), or
    // empty when the image was read, and nothing is written to standard error.
    ImageContent(const char* path, std::string& problem);
    // Copies a gray image of type 1 or 2; other types give an empty image.
    explicit ImageContent(ImageContent* src);
    ~ImageContent();

    ImageContent(const ImageContent&) = delete;
    ImageContent& operator=(const ImageContent&) = delete;

    unsigned x() const { return width; }
    unsigned y() const { return height; }
    unsigned getSize() const { return size; }
    int getType() const { return type; }

    // Plane contents after an init operation are unspecified.
    void initUChar(unsigned rows, unsigned cols);
    void initFloat(unsigned rows, unsigned cols);
    void init3UChar(unsigned rows, unsigned cols);
    void init3Float(unsigned rows, unsigned cols);

    // Type 2: every pixel = v. Type 1: the integer part of v, reduced to its low 8 bits.
    void set(float v);
    // Copies the pixels of a gray image of the same pixel count (types 1 and 2).
    void set(ImageContent* src);

    // Fills this image with the window of its own size centred at (column cx, row cy) of
    // src; pixels of the window outside src keep their values.
    void crop(ImageContent* src, int cx, int cy);
    // Samples the float image src at (a*k + x + b*i, c*k + y + d*i) for the column offset k
    // and row offset i of every pixel from this image's centre.
    void interpolate(ImageContent* src, float x, float y, float a, float b, float c, float d);
    // The same grid rotated by angle (degrees) and stretched by sx, sy about (x, y).
    void interpolate(ImageContent* src, float x, float y, float sx, float sy, float angle);
    // Bilinear value of the float plane at (column x, row y); 0 outside.
    float getValue(float x, float y) const;
    // Pixel (i, j) = src at (column j*fx, row i*fy).
    void scale(ImageContent* src, float fx, float fy);

    void normalize(float lo, float hi);
    void normalize();
    void flipH();
    void flipV();

    void toGRAY();
    void char2float();
    void float2char();
    void RGB2rgb();
    void RGB2xyY();
    void RGB2lbrg();

    // The writers return false, after a message, when nothing could be written.
    bool writePGM(const char* path, unsigned char** plane, const char* comment);
    bool writeR(const char* path);
    bool writeG(const char* path);
    bool writeB(const char* path);
    bool write(const char* path, const char* comment);
    bool write(const char* path);
    bool writePNG(const char* path);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0;
    std::int32_t type = EMPTY;
    float** fel = nullptr;
    float** fred = nullptr;
    float** fgreen = nullptr;
    float** fblue = nullptr;
    // 100 bytes of space for a caller's name; no operation of the library uses it.
    char* name = nullptr;
    unsigned char** bel = nullptr;
    unsigned char** bred = nullptr;
    unsigned char** bgreen = nullptr;
    unsigned char** bblue = nullptr;

private:
    void setGeometry(unsigned rows, unsigned cols);
    // Each loads the file into this empty image and returns "" or why it could not.
    std::string readFile(const char* path);
    std::string readPNG(const char* path);
    std::string readPNM(const char* path, int code);
    bool writePNGFile(const char* path);
    void releaseAll();
};

// 4 for PNG, 1 for "P5", 2 for "Pg", 3 for "P6", else 0 (also when the file cannot be opened).
EDGEFEAT_EXPORT int verif_format(const char* path);

// Reads an image file into a new gray float image owned by the caller. The file must exist
// (stops on `filesys::check_file(image_filename) && "file not found"`); a file whose pixels
// cannot be read as 8-bit gray or colour gives null after a message on standard error.
EDGEFEAT_EXPORT ImageContent* load_convert_gray_image(const char* image_filename);
// The same for a caller that reports the failure itself: a file whose pixels cannot be read
// gives null with problem saying why, and nothing on standard error.
EDGEFEAT_EXPORT ImageContent* load_convert_gray_image(const char* image_filename,
                                                      std::string& problem);

// The image files the readers load, in words for a message.
EDGEFEAT_EXPORT extern const char* const READABLE_IMAGE_FILES;

}  // namespace qlt

// The shape descriptor's name for the image type.
typedef qlt::ImageContent DARY;

// A new float image enlarged by a mirrored border of b pixels on every side, owned by the
// caller; b is reduced to min(width, height) - 1 with a warning when it is too large.
EDGEFEAT_EXPORT qlt::ImageContent* add_image_border(qlt::ImageContent* qltimg, int b);
EDGEFEAT_EXPORT qlt::ImageContent* add_image_border2(qlt::ImageContent* qltimg, int b, int& bUsed);

#endif
