// PNG, PGM and PPM files as the detectors load their images: read by content, then converted to
// a gray float image.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "edgefeat/ImageContent.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "image");
    delete qlt::load_convert_gray_image(file.path().c_str());
    return 0;
}
