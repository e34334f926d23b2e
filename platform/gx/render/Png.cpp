// PNG files of rendered images, through QImage (no window system needed).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstring>

#include "corvex/ut_output_file.hpp"
#include "corvex_standin/gx_render.hpp"

namespace corvex_standin {
namespace gx {

// Encodes the image as PNG in memory first and only then passes the bytes to utio::writeFile, so a
// failed encoding never touches the path. Failures go through one lambda that stores the reason,
// if wanted, and yields false.
bool writePng(const Image& image, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The row copies below rely on an exact buffer size: 2 x 3 pixels need 24 bytes.
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return fail("the image is empty");
    // This format keeps bytes in R, G, B, A order on any machine, so rows copy unchanged.
    QImage out(image.width, image.height, QImage::Format_RGBA8888);
    if (out.isNull()) return fail("no memory for an image of " + std::to_string(image.width) + " x " +
                                  std::to_string(image.height) + " pixels");
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y), image.pixel(0, y), static_cast<std::size_t>(image.width) * 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !out.save(&buffer, "PNG")) return fail("cannot write " + path);
    const std::string failed = utio::writeFile(path, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // An empty string means success, and *error then keeps its old value.
    return failed.empty() || fail(failed);
}

}  // namespace gx
}  // namespace corvex_standin
