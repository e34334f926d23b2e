// carfit's list of visible parts per viewing sector, "occlusion_tree.txt" in the working
// folder, read for two viewing directions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string home = [] {
        char buffer[4096];
        if (!::getcwd(buffer, sizeof buffer)) std::abort();
        return std::string(buffer);
    }();
    pmfuzz::TempFile file(data, size, "occlusion_tree.txt");
    if (::chdir(pmfuzz::scratchDir().c_str()) != 0) std::abort();
    for (const float azimuth : {45.0f, 200.0f}) {
        std::vector<bool> visible(36, false);
        pmfuzz::tolerate<FitError>(
            [&] { ObjectAlignment::CheckingforVisibleParts(azimuth, 30.0f, visible); });
    }
    if (::chdir(home.c_str()) != 0) std::abort();
    return 0;
}
