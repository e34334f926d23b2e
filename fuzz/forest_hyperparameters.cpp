// The random-forest detector's hyper-parameter file (libconfig).
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "FuzzSupport.hpp"
#include "partdetect/partscan_forest/HyperParameterFile.hpp"

// Puts the input bytes in a temporary file because the parser takes a path, and checks none of the
// parsed values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "forest.cfg");
    // std::runtime_error is the one exception type named here as an acceptable refusal of the
    // input.
    pmfuzz::tolerate<std::runtime_error>([&] { parseHyperParameters(file.path()); });
    return 0;
}
