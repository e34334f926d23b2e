/*
 * Exercises the image container: PGM, PPM and PNG files in both directions, how failures are
 * reported, and the operations on images in memory. The file tests write into a temporary
 * directory of their fixture, load the result into a new ImageContent and compare the pixels; PNG
 * kinds that the container does not write itself are produced directly with libpng. The numeric
 * types seen throughout are 0 for nothing loaded, 1 for gray bytes, 2 for float and 5 for colour
 * bytes. Messages are compared too, including whether they go to standard output or standard
 * error, so changing their wording breaks these tests.
 */
#include "edgefeat/ImageContent.hpp"

#include "TestSupport.hpp"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace edgefeat_test;
using qlt::ImageContent;

namespace {

// Binary mode keeps the bytes as stored, which the header and size checks rely on. A file that
// cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces existing content, which the truncation test uses to cut a file in place. The stream
// closes on return, so the bytes are on file before a reader opens it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A gray byte image 3 rows x 4 columns, pixel (r, c) = 40 r + 7 c + 3.
Image grayBytes() {
    // The constructor takes rows before columns. The largest value is 40 * 2 + 7 * 3 + 3 = 104, so
    // nothing wraps in a byte.
    Image img(new ImageContent(3, 4, "uchar"));
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            img->bel[r][c] = static_cast<unsigned char>(40 * r + 7 * c + 3);
    return img;
}

// A colour byte image 2 rows x 3 columns with distinct channels.
Image rgbBytes() {
    // The three formulas differ, so that exchanged channels are noticed: pixel (1, 2) is 62, 166,
    // 155.
    Image img(new ImageContent(2, 3, "3uchar"));
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 3; ++c) {
            img->bred[r][c] = static_cast<unsigned char>(10 + 50 * r + c);
            img->bgreen[r][c] = static_cast<unsigned char>(200 - 30 * r - 2 * c);
            img->bblue[r][c] = static_cast<unsigned char>(77 * c + r);
        }
    return img;
}

// The sizes are asserted first because the loop indexes b with the dimensions of a. A failed
// assertion leaves this helper only, not the calling test.
void expectSameGray(const ImageContent& a, const ImageContent& b) {
    ASSERT_EQ(a.x(), b.x());
    ASSERT_EQ(a.y(), b.y());
    for (unsigned r = 0; r < a.y(); ++r)
        for (unsigned c = 0; c < a.x(); ++c) EXPECT_EQ(a.bel[r][c], b.bel[r][c]) << r << "," << c;
}

void expectSameRgb(const ImageContent& a, const ImageContent& b) {
    ASSERT_EQ(a.x(), b.x());
    ASSERT_EQ(a.y(), b.y());
    for (unsigned r = 0; r < a.y(); ++r)
        for (unsigned c = 0; c < a.x(); ++c) {
            EXPECT_EQ(a.bred[r][c], b.bred[r][c]);
            EXPECT_EQ(a.bgreen[r][c], b.bgreen[r][c]);
            EXPECT_EQ(a.bblue[r][c], b.bblue[r][c]);
        }
}

class ImageFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so file names can repeat between tests
    // without clashing.
    TempDir dir_;
};

TEST_F(ImageFileTest, PgmHeaderAndRoundTrip) {
    Image img = grayBytes();
    const std::string path = dir_.file("g.pgm");
    ASSERT_TRUE(img->write(path.c_str()));
    const std::string bytes = readFile(path);
    // The file gives width before height, the reverse of the constructor. Called without a
    // comment, write() puts a text into the header that has its own # mark, hence the two marks in
    // the line.
    const std::string header = "P5\n# # comments\n4 3\n255\n";
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    // One byte for each of the 3 x 4 pixels and nothing after them.
    EXPECT_EQ(bytes.size(), header.size() + 12);

    // verif_format answers with codes of its own, not with the container types: 1 for this PGM, 3
    // for a PPM, 4 for a PNG and 0 for an unrecognised file.
    EXPECT_EQ(qlt::verif_format(path.c_str()), 1);
    ImageContent back(path.c_str());
    ASSERT_EQ(back.getType(), 1);
    expectSameGray(*img, back);
}

TEST_F(ImageFileTest, PpmRoundTrip) {
    Image img = rgbBytes();
    const std::string path = dir_.file("c.ppm");
    ASSERT_TRUE(img->write(path.c_str(), "colour"));
    // The 17 characters end with the first digit of the maximum value: 3 for the magic line, 9 for
    // the comment, 4 for the size and 1 more.
    EXPECT_EQ(readFile(path).substr(0, 17), "P6\n# colour\n3 2\n2");
    EXPECT_EQ(qlt::verif_format(path.c_str()), 3);
    ImageContent back(path.c_str());
    ASSERT_EQ(back.getType(), 5);
    expectSameRgb(*img, back);
}

TEST_F(ImageFileTest, PgmWithCommentsBetweenMagicAndWidth) {
    const std::string path = dir_.file("comments.pgm");
    // Two comment lines in a row, one without a blank after the mark, must both be skipped before
    // the width is read.
    writeFile(path, std::string("P5\n#first comment\n# second\n2 2\n255\n") + "\x01\x02\x03\x04");
    ImageContent img(path.c_str());
    ASSERT_EQ(img.getType(), 1);
    EXPECT_EQ(img.bel[0][0], 1);
    EXPECT_EQ(img.bel[1][1], 4);
}

TEST_F(ImageFileTest, PngRoundTripGrayAndRgb) {
    Image gray = grayBytes();
    const std::string gpath = dir_.file("g.png");
    ASSERT_TRUE(gray->writePNG(gpath.c_str()));
    EXPECT_EQ(qlt::verif_format(gpath.c_str()), 4);
    ImageContent gback(gpath.c_str());
    ASSERT_EQ(gback.getType(), 1);
    expectSameGray(*gray, gback);

    Image rgb = rgbBytes();
    const std::string cpath = dir_.file("c.png");
    ASSERT_TRUE(rgb->writePNG(cpath.c_str()));
    ImageContent cback(cpath.c_str());
    ASSERT_EQ(cback.getType(), 5);
    expectSameRgb(*rgb, cback);
}

// A float image has to become bytes before it is written. If a value lies outside 0 to 255, the
// whole range is stretched onto 0 to 255; otherwise the fractions are simply cut off.
TEST_F(ImageFileTest, FloatImageIsStretchedWhenOutOfRangeAndTruncatedOtherwise) {
    Image img = floatImage(1, 3);
    img->fel[0][0] = -10;
    img->fel[0][1] = 0;
    img->fel[0][2] = 10;
    const std::string path = dir_.file("f.pgm");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(img->write(path.c_str()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The scale is 255 / (10 - (-10)) = 12.75.
    EXPECT_EQ(out, " min -10 < 0 or max 10 > 255, sc=12.75\n");
    EXPECT_EQ(img->getType(), 2);  // the byte copy is dropped after writing
    ImageContent back(path.c_str());
    ASSERT_EQ(back.getType(), 1);
    EXPECT_EQ(back.bel[0][0], 0);
    // (0 + 10) * 12.75 = 127.5, cut to 127 and not rounded up.
    EXPECT_EQ(back.bel[0][1], 127);
    EXPECT_EQ(back.bel[0][2], 255);

    Image inRange = floatImage(1, 2);
    inRange->fel[0][0] = 99.9f;
    inRange->fel[0][1] = 255.0f;
    const std::string ppath = dir_.file("f.png");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(inRange->writePNG(ppath.c_str()));
    // Nothing is printed when no stretching takes place.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ImageContent pback(ppath.c_str());
    ASSERT_EQ(pback.getType(), 1);
    // 99.9 loses its fraction, where rounding would give 100.
    EXPECT_EQ(pback.bel[0][0], 99);
    EXPECT_EQ(pback.bel[0][1], 255);
}

// PNG files written by libpng's simplified interface, not by the container.
class ForeignPngTest : public ImageFileTest {
protected:
    // Takes the width before the height, unlike the container's constructor. The colour map is a
    // flat list of red, green, blue triples, so its entry count is a third of its size; an empty
    // list means that the format has none.
    std::string writeForeign(const char* name, png_uint_32 format, unsigned w, unsigned h,
                             const std::vector<png_byte>& pixels,
                             const std::vector<png_byte>& colormap = {}) {
        png_image image;
        // libpng's simplified interface requires the structure to be cleared and its version set
        // before use.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = w;
        image.height = h;
        image.format = format;
        image.colormap_entries = png_uint_32(colormap.size() / 3);
        const std::string path = dir_.file(name);
        // A row stride of 0 tells libpng that the rows are packed without gaps.
        const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0,
                                               colormap.empty() ? nullptr : colormap.data());
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the path is returned all the same.
        EXPECT_NE(ok, 0) << image.message;
        return path;
    }
};

TEST_F(ForeignPngTest, GrayAndRgbLoadAsBytes) {
    const std::string g = writeForeign("g.png", PNG_FORMAT_GRAY, 3, 2, {0, 50, 100, 150, 200, 250});
    ImageContent gray(g.c_str());
    ASSERT_EQ(gray.getType(), 1);
    EXPECT_EQ(gray.bel[0][1], 50);
    EXPECT_EQ(gray.bel[1][2], 250);

    const std::string c = writeForeign("c.png", PNG_FORMAT_RGB, 2, 1, {1, 2, 3, 4, 5, 6});
    ImageContent rgb(c.c_str());
    ASSERT_EQ(rgb.getType(), 5);
    EXPECT_EQ(rgb.bred[0][1], 4);
    EXPECT_EQ(rgb.bgreen[0][1], 5);
    EXPECT_EQ(rgb.bblue[0][1], 6);
}

// Pixel 0 has index 1 and becomes 40, 50, 60; pixel 1 has index 0 and becomes 10, 20, 30. The note
// on standard output does not stop the file from loading.
TEST_F(ForeignPngTest, PaletteLoadsAsColourAfterNote) {
    const std::string p =
        writeForeign("p.png", PNG_FORMAT_RGB_COLORMAP, 2, 1, {1, 0}, {10, 20, 30, 40, 50, 60});
    ::testing::internal::CaptureStdout();
    ImageContent img(p.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Attention! strange color type 3\n");
    ASSERT_EQ(img.getType(), 5);
    EXPECT_EQ(img.bred[0][0], 40);
    EXPECT_EQ(img.bblue[0][1], 30);
}

// The same kind of note as for a palette, but four channels have no counterpart in the container,
// so the image stays empty. The note goes to standard output, the reason to standard error.
TEST_F(ForeignPngTest, RgbaLoadsNothingAndSaysWhy) {
    const std::string p = writeForeign("a.png", PNG_FORMAT_RGBA, 1, 1, {1, 2, 3, 4});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ImageContent img(p.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Attention! strange color type 6\n");
    EXPECT_EQ(img.getType(), 0);
    EXPECT_NE(err.find("4 channels"), std::string::npos) << err;
}

// PNG files with a transparency chunk, written by libpng's full interface: the container
// ignores transparency, so palette files load as RGB and gray files as gray, whatever their
// tRNS chunk says; a file with an alpha channel of its own is still refused.
struct TransparencyCase {
    // Serves as the file name and as the suffix of the test name, so it must be unique and consist
    // of letters, digits and underscores.
    const char* name;
    int colorType;
    int bitDepth;
    std::vector<png_byte> row;  // the one row of two pixels, packed as the file holds it
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;  // tRNS of a palette file
    int transGray;                 // tRNS of a gray or RGB file, every sample (-1: none)
    int type;                      // the container's type after loading (0: nothing loaded)
    std::vector<int> pixels;       // gray of both pixels, or red, green, blue of both
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the raw
// bytes of the structure.
void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class PngTransparency : public ImageFileTest,
                        public ::testing::WithParamInterface<TransparencyCase> {
protected:
    // Writes a file of two pixels in one row. The full interface is used because it lets the test
    // choose the bit depth and add a tRNS chunk.
    std::string write(const TransparencyCase& c) {
        const std::string path = dir_.file(std::string(c.name) + ".png");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // An error inside libpng jumps back to this line with a nonzero result, which records a
        // failure and goes on to the common cleanup.
        if (setjmp(png_jmpbuf(png))) {
            ADD_FAILURE() << "libpng could not write " << path;
        } else {
            png_init_io(png, f);
            png_set_IHDR(png, info, 2, 1, c.bitDepth, c.colorType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            // The palette and the transparency have to be set before png_write_info, which writes
            // those chunks ahead of the pixels.
            if (!c.palette.empty())
                png_set_PLTE(png, info, c.palette.data(), int(c.palette.size()));
            if (!c.alphas.empty())
                png_set_tRNS(png, info, c.alphas.data(), int(c.alphas.size()), nullptr);
            if (c.transGray >= 0) {
                png_color_16 trans;
                std::memset(&trans, 0, sizeof trans);
                // The same value goes into all samples, so one field serves gray files and RGB
                // files alike.
                trans.gray = trans.red = trans.green = trans.blue = png_uint_16(c.transGray);
                png_set_tRNS(png, info, nullptr, 0, &trans);
            }
            png_write_info(png, info);
            std::vector<png_byte> row = c.row;
            png_write_row(png, row.data());
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return path;
    }
};

// Standard output is captured and dropped, since palette files print a note there. On standard
// error a successful load must leave nothing.
TEST_P(PngTransparency, TransparencyIsIgnored) {
    const TransparencyCase& c = GetParam();
    const std::string path = write(c);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ImageContent img(path.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(img.getType(), c.type) << err;
    if (c.type == 0) {
        // Only the gray file with an alpha channel gets here: two channels are refused, and with
        // nothing loaded there are no planes to read, so the test ends.
        EXPECT_NE(err.find("PNG not loaded: 2 channels per pixel"), std::string::npos) << err;
        return;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(img.x(), 2u);
    EXPECT_EQ(img.y(), 1u);
    for (unsigned k = 0; k < 2; ++k) {
        if (c.type == 1) {
            EXPECT_EQ(img.bel[0][k], c.pixels[k]) << "pixel " << k;
        } else {
            // Colour expectations are stored as triples, so pixel 1 starts at index 3.
            EXPECT_EQ(img.bred[0][k], c.pixels[3 * k]) << "pixel " << k;
            EXPECT_EQ(img.bgreen[0][k], c.pixels[3 * k + 1]) << "pixel " << k;
            EXPECT_EQ(img.bblue[0][k], c.pixels[3 * k + 2]) << "pixel " << k;
        }
    }
}

const std::vector<png_color> kPalette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

// Where it can, a case marks a pixel in use as transparent, and that pixel must still keep its
// colour: in palette_trns index 0 has alpha 0 and yet loads as 10, 20, 30. In palette4_trns the
// byte 0x12 holds the indices 1 and 2. In gray2_trns 0x70 starts with the two-bit samples 1 and 3,
// which scale by 85 to 85 and 255.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PngTransparency,
    ::testing::Values(
        TransparencyCase{"palette",
                         PNG_COLOR_TYPE_PALETTE,
                         8,
                         {2, 0},
                         kPalette,
                         {},
                         -1,
                         5,
                         {70, 80, 90, 10, 20, 30}},
        TransparencyCase{"palette_trns",
                         PNG_COLOR_TYPE_PALETTE,
                         8,
                         {2, 0},
                         kPalette,
                         {0, 128},
                         -1,
                         5,
                         {70, 80, 90, 10, 20, 30}},
        TransparencyCase{"palette4_trns",
                         PNG_COLOR_TYPE_PALETTE,
                         4,
                         {0x12},
                         kPalette,
                         {255, 0, 0},
                         -1,
                         5,
                         {40, 50, 60, 70, 80, 90}},
        TransparencyCase{"gray_trns", PNG_COLOR_TYPE_GRAY, 8, {50, 200}, {}, {}, 50, 1, {50, 200}},
        TransparencyCase{"gray2_trns", PNG_COLOR_TYPE_GRAY, 2, {0x70}, {}, {}, 1, 1, {85, 255}},
        TransparencyCase{"rgb_trns",
                         PNG_COLOR_TYPE_RGB,
                         8,
                         {1, 2, 3, 4, 5, 6},
                         {},
                         {},
                         4,
                         5,
                         {1, 2, 3, 4, 5, 6}},
        TransparencyCase{
            "gray_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {50, 255, 200, 0}, {}, {}, -1, 0, {}}),
    [](const ::testing::TestParamInfo<TransparencyCase>& info) { return info.param.name; });

TEST_F(ImageFileTest, TruncatedPngLoadsNothing) {
    Image gray = floatImage(40, 40, [](int r, int c) { return float((r * 13 + c * 7) % 256); });
    const std::string path = dir_.file("t.png");
    ASSERT_TRUE(gray->writePNG(path.c_str()));
    const std::string bytes = readFile(path);
    // The first half keeps the signature, so the file is still recognised as a PNG and the failure
    // arises while decoding.
    writeFile(path, bytes.substr(0, bytes.size() / 2));
    ::testing::internal::CaptureStderr();
    ImageContent img(path.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(img.getType(), 0);
    // A failed load must not leave the dimensions of the header behind.
    EXPECT_EQ(img.getSize(), 0u);
    EXPECT_NE(err.find("PNG not loaded"), std::string::npos) << err;
}

struct BadPnm {
    const char* label;
    // Built from a string literal, so it ends at the first zero byte; a case that needs one would
    // have to pass its length.
    std::string bytes;
    // A part of the expected message, not its full text.
    const char* reason;
};

class MalformedPnmTest : public ::testing::TestWithParam<BadPnm> {
protected:
    TempDir dir_;
};

// The message must name the file as well as the reason, because the constructor returns no status
// of its own.
TEST_P(MalformedPnmTest, LoadsNothingAndSaysWhy) {
    const BadPnm& c = GetParam();
    const std::string path = dir_.file("bad.pnm");
    writeFile(path, c.bytes);
    ::testing::internal::CaptureStderr();
    ImageContent img(path.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(img.getType(), 0);
    EXPECT_EQ(img.getSize(), 0u);
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
}

// Several cases aim at 32-bit limits: the height 4294967297 is 2^32 + 1 and would shrink to 1, and
// 65536 x 65536 pixels would shrink to 0. The negative width comes with six bytes, so that its
// sign and not missing data is the ground for refusal. 256 is the first maximum value that a byte
// cannot hold, and truncated_rgb has 5 of its 6 bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, MalformedPnmTest,
    ::testing::Values(BadPnm{"zero_width", "P5\n0 2\n255\n", "width"},
                      BadPnm{"negative_width", "P5\n-3 2\n255\n\x01\x02\x03\x04\x05\x06", "width"},
                      BadPnm{"huge_height", "P5\n2 4294967297\n255\n\x01\x02", "height"},
                      BadPnm{"too_many_pixels", "P6\n65536 65536\n255\n\x01", "pixels"},
                      BadPnm{"text_width", "P5\nabc 2\n255\n\x01\x02", "width"},
                      BadPnm{"missing_height", "P5\n2", "height"},
                      BadPnm{"maxval_zero", "P5\n2 1\n0\n\x01\x02", "maximum value"},
                      BadPnm{"maxval_16bit", "P5\n2 1\n65535\n\x01\x02\x03\x04", "maximum value"},
                      BadPnm{"maxval_256", "P6\n1 1\n256\n\x01\x02\x03", "maximum value"},
                      BadPnm{"truncated_gray", "P5\n4 4\n255\n\x01\x02\x03", "truncated"},
                      BadPnm{"truncated_rgb", "P6\n2 1\n255\n\x01\x02\x03\x04\x05", "truncated"},
                      BadPnm{"comment_only", "P5\n# nothing else\n", "width"}),
    [](const ::testing::TestParamInfo<BadPnm>& info) { return std::string(info.param.label); });

TEST_F(ImageFileTest, UnrecognisedAndMissingFiles) {
    const std::string text = dir_.file("x.txt");
    writeFile(text, "hello");
    EXPECT_EQ(qlt::verif_format(text.c_str()), 0);
    ::testing::internal::CaptureStderr();
    ImageContent img(text.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unrecognize image format: " + text + "\n");
    EXPECT_EQ(img.getType(), 0);

    const std::string missing = dir_.file("missing.png");
    ::testing::internal::CaptureStdout();
    // A missing file gives the same 0 as an unknown format; only the line on standard output tells
    // them apart.
    EXPECT_EQ(qlt::verif_format(missing.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to open " + missing + "\n");
}

// What cannot be read is told once: by the reader on standard error, or to a caller that
// asks for the reason, with nothing on standard error.
TEST_F(ImageFileTest, AReaderThatCannotLoadTellsWhyOnce) {
    Image gray = floatImage(40, 40, [](int r, int c) { return float((r * 13 + c * 7) % 256); });
    const std::string png = dir_.file("whole.png");
    ASSERT_TRUE(gray->writePNG(png.c_str()));
    const std::string bytes = readFile(png);
    struct Case {
        const char* label;
        std::string bytes;
        std::string problem;  // the reason, or its start up to libpng's own words
    } cases[] = {
        {"text", "hello", "unrecognize image format"},
        {"empty", "", "unrecognize image format"},
        {"cut_png", bytes.substr(0, bytes.size() / 2),
         "PNG not loaded: libpng could not decode the file ("},
        {"cut_pgm", "P5\n4 4\n255\n\x01\x02\x03", "PGM/PPM not loaded: the pixel data is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases get the same unrelated extension, so the format has to be recognised from the
        // content.
        const std::string path = dir_.file(std::string(c.label) + ".img");
        writeFile(path, c.bytes);
        // A value that must be replaced, so a reader that left the string untouched would be
        // caught.
        std::string problem = "stale";
        ::testing::internal::CaptureStderr();
        ImageContent img(path.c_str(), problem);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(img.getType(), 0);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The rest of a decoding message is libpng's wording and is not pinned down.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;

        std::string loading = "stale";
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(qlt::load_convert_gray_image(path.c_str(), loading), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ::testing::internal::GetCapturedStdout();
        // The loader must pass on the constructor's reason unchanged. Its standard output is
        // captured separately because it reports its progress there.
        EXPECT_EQ(loading, problem);

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(qlt::load_convert_gray_image(path.c_str()), nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        // The two kinds of line differ in order: an unrecognised format puts the path last, the
        // other reasons put it first.
        const std::string line = problem == "unrecognize image format"
                                     ? problem + ": " + path + "\n"
                                     : path + ": " + problem + "\n";
        EXPECT_EQ(err, line);
    }
    std::string problem = "stale";
    ::testing::internal::CaptureStdout();
    std::unique_ptr<ImageContent> read(qlt::load_convert_gray_image(png.c_str(), problem));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getType(), 2);
    // Success clears the string, so a caller can tell from an empty reason that the load worked.
    EXPECT_EQ(problem, "");
}

TEST_F(ImageFileTest, WritersReportUnwritablePaths) {
    // The parent directories do not exist in the new temporary directory, so opening fails
    // whatever rights the user has.
    const std::string path = dir_.file("no/such/dir/out.png");
    Image img = grayBytes();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(img->writePNG(path.c_str()));
    // The PNG writer complains on standard output, while write() below uses standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to create " + path + "\n");

    const std::string pgm = dir_.file("no/such/dir/out.pgm");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(img->write(pgm.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Enable to open " + pgm + "\n");

    // A float image keeps its type after a failed write.
    Image f = floatImage(2, 2);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(f->writePNG(path.c_str()));
    ::testing::internal::GetCapturedStdout();
    // Writing converts the floats to bytes for a while; the float type must be back on the failure
    // path as well.
    EXPECT_EQ(f->getType(), 2);
}

// A device that accepts the file but fails every write: libpng's error comes back to the
// caller as false, the process goes on, and the device is left alone.
TEST(ImageWriteErrors, FailedWritesAreReportedNotExited) {
    const char* full = "/dev/full";
    // The device is particular to some systems, so the test is skipped where it is absent or not
    // writable.
    if (::access(full, W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Image img = floatImage(64, 64, [](int r, int c) { return float((r * c) % 256); });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(img->writePNG(full));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "setjmp error...  \n");
    // The jump out of libpng must still pass through the step that drops the byte copy.
    EXPECT_EQ(img->getType(), 2);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(img->write(full));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(full) + ": write error\n");
    // A writer that removed its incomplete output would delete the device itself when run with
    // enough rights.
    EXPECT_EQ(::access(full, W_OK), 0);
}

TEST_F(ImageFileTest, LoadConvertGrayImage) {
    Image rgb = rgbBytes();
    const std::string path = dir_.file("c.png");
    ASSERT_TRUE(rgb->writePNG(path.c_str()));
    ::testing::internal::CaptureStdout();
    std::unique_ptr<ImageContent> gray(qlt::load_convert_gray_image(path.c_str()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The line reports the file as loaded, with type 5, before the conversion to gray floats.
    EXPECT_EQ(out, "load_convert_gray_image, loading image from: " + path +
                       "\nloaded image, width: 3, height: 2, type: 5\n");
    ASSERT_TRUE(gray);
    ASSERT_EQ(gray->getType(), 2);
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_EQ(gray->fel[r][c],
                      float((rgb->bred[r][c] + rgb->bgreen[r][c] + rgb->bblue[r][c]) / 3));

    const std::string missing = dir_.file("missing.png");
    ::testing::internal::CaptureStdout();
    // A missing file fails a check, whereas a file that exists but cannot be read returns a null
    // pointer, as the end of this test shows.
    EXPECT_EQ(failedCheck([&] { qlt::load_convert_gray_image(missing.c_str()); }),
              "filesys::check_file(image_filename) && \"file not found\"");
    ::testing::internal::GetCapturedStdout();

    const std::string bad = dir_.file("bad.pgm");
    writeFile(bad, "P5\n2 2\n255\n\x01");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qlt::load_convert_gray_image(bad.c_str()), nullptr);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("truncated"), std::string::npos);
}

TEST(ImageBorder, MirrorsAndReducesTooWideBorder) {
    // 3 rows, 5 columns, pixel (r, c) = 10 r + c.
    Image img = floatImage(3, 5, [](int r, int c) { return float(10 * r + c); });
    // Starts at a value that is no valid border, so the function has to store the width it really
    // used.
    int used = -1;
    ::testing::internal::CaptureStdout();
    std::unique_ptr<ImageContent> big(add_image_border2(img.get(), 4, used));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "add_image_border, warning: border bigger then the image\n"
              "\treducing added border from 4 to 2\n");
    EXPECT_EQ(used, 2);
    // With the border reduced to 2 the size becomes 5 + 2 * 2 = 9 columns and 3 + 2 * 2 = 7 rows.
    ASSERT_EQ(big->x(), 9u);
    ASSERT_EQ(big->y(), 7u);
    for (unsigned r = 0; r < 7; ++r) {
        // rows 0, 1 mirror source rows 1, 0; rows 5, 6 mirror rows 2, 1
        const int sr = r < 2 ? 1 - int(r) : (r > 4 ? 2 - (int(r) - 5) : int(r) - 2);
        // The mirror repeats the edge pixel: going outwards, columns 1 and 0 hold source columns 0
        // and 1, and columns 7 and 8 hold 4 and 3.
        EXPECT_EQ(big->fel[r][1], float(10 * sr + 0)) << r;
        EXPECT_EQ(big->fel[r][0], float(10 * sr + 1)) << r;
        EXPECT_EQ(big->fel[r][7], float(10 * sr + 4)) << r;
        EXPECT_EQ(big->fel[r][8], float(10 * sr + 3)) << r;
        for (int c = 0; c < 5; ++c) EXPECT_EQ(big->fel[r][c + 2], float(10 * sr + c));
    }

    // A border of 0 still returns a new image, which the caller has to delete.
    std::unique_ptr<ImageContent> copy(add_image_border(img.get(), 0));
    ASSERT_EQ(copy->x(), 5u);
    EXPECT_EQ(copy->fel[2][4], 24.0f);
}

// failedCheck yields the text of the condition that failed, so renaming a variable in one of those
// checks changes what is expected here.
TEST(ImageBorder, Preconditions) {
    Image img = floatImage(4, 4);
    EXPECT_EQ(failedCheck([&] { add_image_border(img.get(), -1); }), "b >= 0");
    EXPECT_EQ(failedCheck([&] { add_image_border(nullptr, 1); }), "qltimg != 0");
    ImageContent bytes(4, 4, "uchar", 0);
    EXPECT_EQ(failedCheck([&] { add_image_border(&bytes, 1); }), "qltimg->getType() == 2");
}

// The window is centred on the given point: with 21 pixels a side, its pixel (10, 10) falls on
// source (0, 0). Pixels with no source keep the -1 they had before.
TEST(ImageOps, CropWindowAtCornerFillsOnlyTheInsidePart) {
    Image src = floatImage(30, 30, [](int r, int c) { return float(100 * r + c); });
    Image win = floatImage(21, 21, [](int, int) { return -1.0f; });
    win->crop(src.get(), 0, 0);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) {
            const float want = (r >= 10 && c >= 10) ? float(100 * (r - 10) + (c - 10)) : -1.0f;
            EXPECT_EQ(win->fel[r][c], want) << r << "," << c;
        }
}

TEST(ImageOps, InterpolateIdentityCopiesAndClampsAtBorder) {
    Image src = floatImage(40, 40, [](int r, int c) { return float(3 * r + 7 * c); });
    Image win = floatImage(21, 21);
    // The position is given as column, then row, the reverse of the index order of fel. The four
    // numbers after it form the identity matrix.
    win->interpolate(src.get(), 20, 15, 1, 0, 0, 1);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) EXPECT_EQ(win->fel[r][c], src->fel[15 - 10 + r][20 - 10 + c]);
    // Centred at column 5: columns left of 0 take column 0's values.
    win->interpolate(src.get(), 5, 20, 1, 0, 0, 1);
    EXPECT_EQ(win->fel[10][0], src->fel[20][0]);
    EXPECT_EQ(win->fel[10][4], src->fel[20][0]);
    // Window column c reads source column 5 - 10 + c, so column 5 is the first that needs no
    // clamping and column 6 already reads column 1.
    EXPECT_EQ(win->fel[10][5], src->fel[20][0]);
    EXPECT_EQ(win->fel[10][6], src->fel[20][1]);
    // Half-pixel shift: the mean of two neighbours.
    win->interpolate(src.get(), 20.5f, 15, 1, 0, 0, 1);
    // Columns 20 and 21 of row 15 hold 185 and 192, so the result is 188.5.
    EXPECT_FLOAT_EQ(win->fel[10][10], 0.5f * (src->fel[15][20] + src->fel[15][21]));
    // A quarter turn maps the column offset onto the row direction.
    win->interpolate(src.get(), 20, 20, 1, 1, 90);
    // Three columns to the right of the centre become three rows up, 20 - 3 = 17; a turn the other
    // way would read row 23. The tolerance allows for a cosine that is not exactly 0.
    EXPECT_NEAR(win->fel[10][13], src->fel[17][20], 1e-3);
}

TEST(ImageOps, FlipsAndConversions) {
    Image row4 = floatImage(1, 4, [](int, int c) { return float(c + 1); });
    row4->flipH();
    EXPECT_EQ(row4->fel[0][0], 4.0f);
    EXPECT_EQ(row4->fel[0][3], 1.0f);
    // An odd width as well, where the middle pixel has no partner and must stay in place.
    Image row3 = floatImage(1, 3, [](int, int c) { return float(c + 1); });
    row3->flipH();
    EXPECT_EQ(row3->fel[0][0], 3.0f);
    EXPECT_EQ(row3->fel[0][1], 2.0f);
    Image col = floatImage(3, 1, [](int r, int) { return float(r); });
    col->flipV();
    EXPECT_EQ(col->fel[0][0], 2.0f);

    Image rgb = rgbBytes();
    // (62 + 166 + 155) / 3 = 127 in integer arithmetic.
    const int mean = (rgb->bred[1][2] + rgb->bgreen[1][2] + rgb->bblue[1][2]) / 3;
    rgb->toGRAY();
    ASSERT_EQ(rgb->getType(), 1);
    EXPECT_EQ(rgb->bel[1][2], mean);
    // The conversions work in place and build on each other: toGRAY turns type 5 into 1, and
    // char2float turns 1 into 2.
    rgb->char2float();
    ASSERT_EQ(rgb->getType(), 2);
    EXPECT_EQ(rgb->fel[1][2], float(mean));

    ImageContent bytes(2, 2, "uchar", 300.7f);
    // The fill value loses its fraction and then wraps to a byte, 300 - 256 = 44.
    EXPECT_EQ(bytes.bel[1][1], 300 % 256);
    ImageContent small(1, 1, "float");
    ::testing::internal::CaptureStdout();
    // Sizes that differ are answered with a message on standard output.
    small.set(&bytes);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error: different image size\n");
}

// The flags of the mapping that holds p, as /proc/self/smaps gives them ("rd wr ... hg"), or
// "" when no mapping holds it.
std::string mappingFlags(const void* p) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long lo = 0, hi = 0;
        // smaps mixes address lines with "Key: value" lines. In an address line the first colon,
        // that of the device number, comes after the first blank; in a key line it comes before.
        if (std::sscanf(line.c_str(), "%llx-%llx ", &lo, &hi) == 2 && line.find(':') > line.find(' '))
            inside = lo <= at && at < hi;
        else if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return line.substr(8) + " ";
    }
    return "";
}

// Planes of 4 MiB and more ask the system for 2 MiB pages (smaps flag "hg"), whose misses of
// the address cache the column passes of wide images meet a row at a time; smaller ones come
// from the heap. Every plane is written end to end and released.
TEST(ImagePlanes, LargePlanesAskForLargePages) {
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good())
        GTEST_SKIP() << "the system has no large pages for processes";
    struct Case {
        unsigned rows, cols;
        const char* type;
        bool large;
    };
    // 1024 x 1024 floats are exactly 4 MiB and so test the limit itself, as does each byte plane
    // of the 2048 x 2048 colour image. The 1100 x 1000 colour image has planes of about 1.1 MB,
    // and 480 x 640 floats take about 1.2 MB.
    const Case cases[] = {{2048, 2048, "float", true}, {1024, 1024, "float", true},
                          {1100, 1000, "3uchar", false}, {2048, 2048, "3uchar", true},
                          {480, 640, "float", false}, {1, 1, "float", false}};
    for (const Case& c : cases) {
        ImageContent img(c.rows, c.cols, c.type, 7.0f);
        const bool floats = std::string(c.type) == "float";
        const std::size_t n = std::size_t(c.rows) * c.cols;
        // A float image has one plane and a colour image three, each looked up by its own address;
        // the unused places are null and skipped.
        const void* planes[] = {floats ? static_cast<const void*>(img.fel[0]) : img.bred[0],
                                floats ? nullptr : img.bgreen[0], floats ? nullptr : img.bblue[0]};
        for (const void* plane : planes) {
            if (plane == nullptr) continue;
            const std::string flags = mappingFlags(plane);
            // An empty result would mean that the address was not found, which must not pass for a
            // plane without the flag.
            ASSERT_FALSE(flags.empty()) << c.rows << "x" << c.cols << " " << c.type;
            EXPECT_EQ(flags.find(" hg ") != std::string::npos, c.large)
                << c.rows << "x" << c.cols << " " << c.type << ":" << flags;
        }
        if (floats) {
            EXPECT_EQ(img.fel[c.rows - 1][c.cols - 1], 7.0f);
            img.fel[0][0] = 1.0f;
            // Indexing the first row up to n - 1 relies on the rows lying one after another in a
            // single plane.
            img.fel[0][n - 1] = 2.0f;
        } else {
            img.bblue[c.rows - 1][c.cols - 1] = 3;
            img.bred[0][n - 1] = 4;
        }
    }
}

}  // namespace
