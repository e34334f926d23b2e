// carfit's occluder file: the count, the 100 x 100 masks and the occluder table.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/FitSetup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "occluders.txt");
    pmfuzz::tolerate<FitError>([&] { load_occluders(file.path()); });
    return 0;
}
