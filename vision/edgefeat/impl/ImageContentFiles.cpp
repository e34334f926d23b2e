// Reading and writing PNG, PGM and PPM files of the image container.
#include "edgefeat/ImageContent.hpp"

#include "Plane.hpp"

#include "common/OutputFile.hpp"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace qlt {

namespace {

// Loads PNG, PGM and PPM files into the byte planes of an image container and writes those planes
// back out. Loading starts from the first bytes of the file, which choose between the libpng path
// and the PGM/PPM parser; both return an empty string on success and a reason otherwise. Writing
// first turns float images into bytes, sends the planes through an output file that is committed
// after the last row, and then lets write and writePNG drop the temporary bytes. libpng calls sit
// in functions that hold plain data, because its errors jump past destructors.
const char* const kUnrecognizedFormat = "unrecognize image format";

// Sizes a file may declare: larger values are refused before anything is allocated.
const unsigned long kMaxSide = 1ul << 16;
// This limit bites even when both sides are allowed: 16384 x 16384 is exactly 2^28 and passes,
// while 65536 x 8192 is refused.
const unsigned long kMaxPixels = 1ul << 28;

// What the libpng reader hands back; plain data, because libpng reports errors with longjmp.
struct PngPixels {
    // The dimensions, color type and channel count are filled in at the end of a successful read
    // and mean nothing after a failure.
    unsigned width;
    unsigned height;
    // This is the type the file declares, before any conversion, so a palette file still shows the
    // palette type here while channels says 3.
    int colorType;
    int channels;
    // One malloc block holds all the pixels and rows points into it. After a successful read the
    // caller frees both; on failure the reader has already done so.
    png_bytep data;
    png_bytepp rows;
    // Points to a string literal, so it is never freed.
    const char* problem;
    char libpngMessage[160];  // what libpng said when it gave up, when problem is its failure
};

// libpng's error handler: keeps the message for the reader's reason and goes back to it.
void keepPngError(png_structp png, png_const_charp message) {
    // The error pointer is the PngPixels given to png_create_read_struct. A longer message is cut
    // to fit the array, and the function must end in the jump because libpng does not expect an
    // error handler to return.
    auto* px = static_cast<PngPixels*>(png_get_error_ptr(png));
    std::snprintf(px->libpngMessage, sizeof px->libpngMessage, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// The reader's text for a PNG file it could not load.
std::string pngProblem(const PngPixels& px) {
    std::string problem = std::string("PNG not loaded: ") + px.problem;
    if (px.libpngMessage[0] != '\0') problem += std::string(" (") + px.libpngMessage + ")";
    return problem;
}

// Reads a whole PNG file into px. Nothing here may own a resource through a destructor,
// since a libpng error leaves through longjmp.
bool readPngPixels(const char* path, PngPixels* px) {
    // These fields are cleared before the first possible failure, since the error branch frees
    // both pointers and tests problem whatever point the read had reached.
    px->data = nullptr;
    px->rows = nullptr;
    px->problem = nullptr;
    px->libpngMessage[0] = '\0';
    FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr) {
        px->problem = "the file cannot be opened";
        return false;
    }
    png_byte sig[4];
    if (std::fread(sig, 1, 4, fp) != 4 || png_sig_cmp(sig, 0, 4) != 0) {
        std::fclose(fp);
        px->problem = "no PNG signature";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, px, keepPngError, nullptr);
    if (png == nullptr) {
        std::fclose(fp);
        px->problem = "png_create_read_struct failed";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(fp);
        px->problem = "png_create_info_struct failed";
        return false;
    }
    // Every libpng error after this point lands here. The buffers are reached through px and not
    // through local variables, so pointers stored after setjmp are still valid to read; free
    // accepts the ones that are still null.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        std::free(px->rows);
        std::free(px->data);
        px->rows = nullptr;
        px->data = nullptr;
        // A null problem means libpng itself failed and its message is worth keeping. A problem
        // set before png_error is already the full reason.
        if (px->problem == nullptr)
            px->problem = "libpng could not decode the file";
        else
            px->libpngMessage[0] = '\0';  // the reason is ours, libpng only carried it
        return false;
    }
    png_init_io(png, fp);
    // The signature check has consumed four bytes, and libpng must be told so or it would look for
    // them again.
    png_set_sig_bytes(png, 4);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || (unsigned long)w * h > kMaxPixels) {
        // Calling png_error sends our own refusals through the same cleanup as libpng's failures,
        // so the reason has to be stored before the call.
        px->problem = "the image size is out of range";
        png_error(png, "image size out of range");
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Transparency is ignored: libpng's palette expansion turns a tRNS chunk into an alpha
    // channel, which is stripped again so that the image loads as RGB. Files with an alpha
    // channel of their own keep it (and are refused below).
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_strip_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // 16-bit samples keep their high byte.
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_interlace_handling(png);
    // The conversions must be requested before this call, which makes the row size and channel
    // count describe the converted pixels. For example, a 100-pixel-wide palette image has 300
    // bytes per row from here on, and the buffer is sized from that.
    png_read_update_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    px->data = static_cast<png_bytep>(std::malloc(rowBytes * h));
    px->rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * h));
    if (px->data == nullptr || px->rows == nullptr) {
        px->problem = "out of memory";
        png_error(png, "out of memory");
    }
    // With 300 bytes per row, row 2 starts at byte 600 of the block.
    for (png_uint_32 r = 0; r < h; ++r) px->rows[r] = px->data + r * rowBytes;
    png_read_image(png, px->rows);
    png_read_end(png, nullptr);
    px->width = w;
    px->height = h;
    px->colorType = colorType;
    px->channels = png_get_channels(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return true;
}

// Writes rows of 8-bit gray or RGB pixels into the file at path; on failure *message names
// what failed. Plain data only, for the same reason as the reader.
bool writePngRowsInto(const char* path, png_bytepp rows, unsigned w, unsigned h, int colorType,
                      const char** message) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        *message = "png_create_write_struct error...  ";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *message = "png_create_info_struct error...  ";
        return false;
    }
    // Volatile because fp is assigned after setjmp: without it, its value after a longjmp would be
    // indeterminate and the error branch might not close the file.
    FILE* volatile fp = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (fp != nullptr) std::fclose(fp);
        *message = "setjmp error...  ";
        return false;
    }
    fp = std::fopen(path, "wb");
    if (fp == nullptr) {
        png_destroy_write_struct(&png, &info);
        *message = nullptr;
        // A null message tells the caller that the file could not be opened, as opposed to a
        // libpng or write failure.
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    FILE* done = fp;
    fp = nullptr;
    // Buffered bytes may reach the disk as late as fclose, so a failure here counts as a failed
    // write.
    if (std::fclose(done) != 0) {
        *message = "setjmp error...  ";
        return false;
    }
    return true;
}

// The same into a new file beside path, which replaces an earlier file only when written whole.
bool writePngRows(const char* path, png_bytepp rows, unsigned w, unsigned h, int colorType,
                  const char** message) {
    // This object has a lifetime to respect, so the libpng work is kept in writePngRowsInto, whose
    // setjmp catches errors before they can jump across this frame. Its file must be closed before
    // commit, which that function does.
    vision::OutputFile out(path);
    if (!out.ok()) {
        *message = nullptr;
        return false;
    }
    if (!writePngRowsInto(out.path().c_str(), rows, w, h, colorType, message)) return false;
    if (!out.commit()) {
        *message = "setjmp error...  ";
        return false;
    }
    return true;
}

// The header of a binary PGM (P5) or PPM (P6) file with its comment line.
std::string pnmHeader(const char* kind, const char* comment, unsigned width, unsigned height) {
    // For "P5", "x", 4 and 3 the result is "P5", "# x", "4 3" and "255" on separate lines. The
    // comment must not contain a newline, as the text after it would be read as header fields.
    return std::string(kind) + "\n# " + comment + "\n" + std::to_string(width) + " " +
           std::to_string(height) + "\n255\n";
}

// A header number of the PGM/PPM reader: decimal digits only, at most `limit`.
bool parseHeaderNumber(const std::string& word, unsigned long limit, unsigned long& value) {
    // An empty word or one of more than ten characters is refused and leaves value untouched.
    // Signs and trailing characters fail too: "0640" gives 640, but "+5" and "12#" are refused.
    if (word.empty() || word.size() > 10) return false;
    value = 0;
    for (char ch : word) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + unsigned(ch - '0');
    }
    return value <= limit;
}

// Row r of the three byte planes as interleaved RGB bytes.
void interleaveRow(const ImageContent& img, unsigned r, unsigned char* out) {
    // Needs all three byte planes and room for 3 * width bytes in out; column 2 fills bytes 6, 7
    // and 8.
    for (unsigned c = 0; c < img.width; ++c) {
        out[3 * c] = img.bred[r][c];
        out[3 * c + 1] = img.bgreen[r][c];
        out[3 * c + 2] = img.bblue[r][c];
    }
}

// The writers convert a float image to bytes only for the file: the byte planes go again and
// the image gets back its float type.
void dropWriteBytes(ImageContent& img) {
    // Images that were bytes to begin with match neither branch and keep their planes, which are
    // their real data.
    if (img.type == ImageContent::GRAY_FLOAT_UCHAR) {
        plane::release(img.bel);
        img.type = ImageContent::GRAY_FLOAT;
    } else if (img.type == ImageContent::RGB_FLOAT_UCHAR) {
        plane::release(img.bred);
        plane::release(img.bgreen);
        plane::release(img.bblue);
        img.type = ImageContent::RGB_FLOAT;
    }
}

}  // namespace

// Returns 1 for P5, 2 for Pg, 3 for P6 and 4 for PNG. Zero covers both an unknown format and a
// file that cannot be opened; the latter is also reported on standard output.
int verif_format(const char* path) {
    std::FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr) {
        std::cout << "Unable to open " << path << std::endl;
        return 0;
    }
    unsigned char head[4] = {0, 0, 0, 0};
    const std::size_t n = std::fread(head, 1, 4, fp);
    std::fclose(fp);
    // PNG needs all four bytes, while two are enough for the other formats, so a very short file
    // can still be recognized here and is refused later by its reader.
    if (n == 4 && png_sig_cmp(head, 0, 4) == 0) return 4;
    if (n >= 2 && head[0] == 'P') {
        if (head[1] == '5') return 1;
        if (head[1] == 'g') return 2;
        if (head[1] == '6') return 3;
    }
    return 0;
}

ImageContent::ImageContent(const char* path) {
    const std::string problem = readFile(path);
    // The unrecognized-format reason is told apart by its text and is printed before the path;
    // other reasons follow the path.
    if (problem == kUnrecognizedFormat)
        std::cerr << kUnrecognizedFormat << ": " << path << std::endl;
    else if (!problem.empty()) std::cerr << path << ": " << problem << std::endl;
}

ImageContent::ImageContent(const char* path, std::string& problem) { problem = readFile(path); }

// An empty result means the image was loaded. The format check closes the file, and the chosen
// reader opens it again from the start.
std::string ImageContent::readFile(const char* path) {
    const int code = verif_format(path);
    if (code == 0) return kUnrecognizedFormat;
    return code == 4 ? readPNG(path) : readPNM(path, code);
}

std::string ImageContent::readPNG(const char* path) {
    PngPixels px;
    if (!readPngPixels(path, &px)) return pngProblem(px);
    // This notice does not stop the load: a palette image triggers it and is still stored as RGB.
    // The channel count decides what is accepted.
    if (px.colorType != PNG_COLOR_TYPE_GRAY && px.colorType != PNG_COLOR_TYPE_RGB)
        std::cout << "Attention! strange color type " << px.colorType << std::endl;
    if (px.channels == 1) {
        // The init calls take the height first, then the width.
        initUChar(px.height, px.width);
        for (unsigned r = 0; r < px.height; ++r) std::memcpy(bel[r], px.rows[r], px.width);
    } else if (px.channels == 3) {
        init3UChar(px.height, px.width);
        for (unsigned r = 0; r < px.height; ++r) {
            const png_bytep row = px.rows[r];
            for (unsigned c = 0; c < px.width; ++c) {
                bred[r][c] = row[3 * c];
                bgreen[r][c] = row[3 * c + 1];
                bblue[r][c] = row[3 * c + 2];
            }
        }
    }
    // The buffers are released before the channel count is judged, so images refused for having 2
    // or 4 channels free them as well.
    std::free(px.rows);
    std::free(px.data);
    if (px.channels == 1 || px.channels == 3) return "";
    return "PNG not loaded: " + std::to_string(px.channels) +
           " channels per pixel (only gray and RGB are read)";
}

std::string ImageContent::readPNM(const char* path, int code) {
    std::ifstream in(path, std::ios::binary);
    auto refuse = [](const char* why) { return std::string("PGM/PPM not loaded: ") + why; };
    if (!in) return refuse("the file cannot be opened");
    std::string word;
    in >> word;  // the magic word
    if (!(in >> word)) return refuse("the header ends before the width");
    // Comment lines are skipped between the magic word and the width, however many there are.
    // Extraction stops before the newline, so ignore removes the rest of that same line, even for
    // a lone "#".
    while (!word.empty() && word[0] == '#') {
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (!(in >> word)) return refuse("the header ends before the width");
    }
    unsigned long w = 0, h = 0, maxval = 0;
    if (!parseHeaderNumber(word, kMaxSide, w) || w == 0)
        return refuse("the width must be a whole number from 1 to 65536");
    if (!(in >> word) || !parseHeaderNumber(word, kMaxSide, h) || h == 0)
        return refuse("the height must be a whole number from 1 to 65536");
    if (w * h > kMaxPixels) return refuse("the image has more than 2^28 pixels");
    // A maximum of 255 keeps every sample to one byte. The value is checked but not used for
    // scaling, so samples are stored as they stand in the file.
    if (!(in >> word) || !parseHeaderNumber(word, 255, maxval) || maxval == 0)
        return refuse("the maximum value must be a whole number from 1 to 255");
    // The pixel data is taken to begin right after the newline that ends this header line.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // One byte per pixel for codes 1 and 2, three for P6: 640 x 480 in color needs 921600 bytes.
    const std::size_t count = std::size_t(w) * h * (code == 3 ? 3 : 1);
    const std::streampos start = in.tellg();
    // The remaining length is measured before the buffer is allocated, so a short file with a
    // large declared size is refused cheaply. A failed stream gives a start of -1 and is refused
    // as well; extra bytes after the pixels are accepted.
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    if (!in || start < 0 || end - start < std::streamoff(count))
        return refuse("the pixel data is truncated");
    in.seekg(start);
    std::vector<unsigned char> pixels(count);
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(count));
    if (in.gcount() != std::streamsize(count)) return refuse("the pixel data is truncated");
    if (code == 3) {
        init3UChar(unsigned(h), unsigned(w));
        // Indexing row 0 up to size relies on each plane being one contiguous block with its rows
        // back to back: at width 4, k = 5 is row 1, column 1.
        for (unsigned k = 0; k < size; ++k) {
            bred[0][k] = pixels[3 * k];
            bgreen[0][k] = pixels[3 * k + 1];
            bblue[0][k] = pixels[3 * k + 2];
        }
    } else {
        initUChar(unsigned(h), unsigned(w));
        std::memcpy(bel[0], pixels.data(), count);
    }
    return "";
}

// Writes one byte plane as a gray image, which also serves to save a single channel of a color
// image. The plane must have height rows of width bytes.
bool ImageContent::writePGM(const char* path, unsigned char** plane, const char* comment) {
    if (type == EMPTY) return false;
    float2char();
    if (type != GRAY_UCHAR && type != GRAY_FLOAT_UCHAR && type != RGB_UCHAR &&
        type != RGB_FLOAT_UCHAR)
        return false;
    // Checked before the output file is created, so a missing plane leaves an earlier file at path
    // alone.
    if (plane == nullptr) {
        std::cerr << path << ": no byte plane to write" << std::endl;
        return false;
    }
    vision::OutputFile out(path);
    if (!out.ok()) {
        std::cerr << "Enable to open " << path << std::endl;
        return false;
    }
    bool ok = out.write(pnmHeader("P5", comment, width, height));
    // The first failed write ends the loop and also skips commit, so a partial file does not
    // replace an earlier one.
    for (unsigned r = 0; ok && r < height; ++r) ok = out.write(plane[r], width);
    ok = ok && out.commit();
    if (!ok) std::cerr << path << ": write error" << std::endl;
    return ok;
}

bool ImageContent::writeR(const char* path) { return writePGM(path, bred, ""); }

bool ImageContent::writeG(const char* path) { return writePGM(path, bgreen, ""); }

bool ImageContent::writeB(const char* path) { return writePGM(path, bblue, ""); }

// The header adds its own "# ", so the default comment line in the file reads "# # comments".
bool ImageContent::write(const char* path) { return write(path, "# comments"); }

bool ImageContent::write(const char* path, const char* comment) {
    if (type == EMPTY) return false;
    // Conversion comes before the planes are used below: a float image gets its byte planes and
    // its combined type here, and bel must be read after that.
    float2char();
    if (type == GRAY_UCHAR || type == GRAY_FLOAT_UCHAR) {
        const bool ok = writePGM(path, bel, comment);
        // writePGM leaves the converted bytes in place, so they are dropped here, whether or not
        // the write succeeded.
        dropWriteBytes(*this);
        return ok;
    }
    if (type != RGB_UCHAR && type != RGB_FLOAT_UCHAR) return false;
    bool ok = false;
    vision::OutputFile out(path);
    if (!out.ok()) {
        std::cerr << "Enable to open " << path << std::endl;
    } else {
        ok = out.write(pnmHeader("P6", comment, width, height));
        // One row buffer is reused for the whole image, so the interleaved copy stays at 3 * width
        // bytes.
        std::vector<unsigned char> row(std::size_t(width) * 3);
        for (unsigned r = 0; ok && r < height; ++r) {
            interleaveRow(*this, r, row.data());
            ok = out.write(row.data(), row.size());
        }
        ok = ok && out.commit();
        if (!ok) std::cerr << path << ": write error" << std::endl;
    }
    // Reached on success, on a write error and when the file could not be opened, so the image
    // gets its float type back in each case.
    dropWriteBytes(*this);
    return ok;
}

bool ImageContent::writePNG(const char* path) {
    if (type == EMPTY) return false;
    float2char();
    bool ok = false;
    if (type == GRAY_UCHAR || type == GRAY_FLOAT_UCHAR || type == RGB_UCHAR ||
        type == RGB_FLOAT_UCHAR)
        ok = writePNGFile(path);
    // Runs after writePNGFile has returned, because the gray rows handed to libpng point straight
    // into the byte plane released here.
    dropWriteBytes(*this);
    return ok;
}

bool ImageContent::writePNGFile(const char* path) {
    if (size == 0) {
        std::cout << path << ": an image without pixels is not written" << std::endl;
        return false;
    }
    const bool gray = type == GRAY_UCHAR || type == GRAY_FLOAT_UCHAR;
    std::vector<unsigned char> rgb;
    // libpng takes the whole image as an array of row pointers. Gray rows can point at the plane
    // itself, while color needs a full interleaved copy.
    std::vector<png_bytep> rows(height);
    if (gray) {
        for (unsigned r = 0; r < height; ++r) rows[r] = bel[r];
    } else {
        // Sized once before any row pointer is taken; a later resize could move the buffer and
        // leave rows dangling.
        rgb.resize(std::size_t(size) * 3);
        for (unsigned r = 0; r < height; ++r) {
            rows[r] = rgb.data() + std::size_t(r) * width * 3;
            interleaveRow(*this, r, rows[r]);
        }
    }
    const char* message = nullptr;
    if (writePngRows(path, rows.data(), width, height,
                     gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, &message))
        return true;
    // A null message means the output file could not be created or opened, so the path is named
    // instead.
    if (message != nullptr) std::cout << message << std::endl;
    else std::cout << "Unable to create " << path << std::endl;
    return false;
}

}  // namespace qlt
