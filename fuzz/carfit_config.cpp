// carfit's configuration file of key-and-value lines, read, checked and turned into the list of
// part scales as carfit does before a fit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ParameterFiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "carfit.conf");
    Parameters params = Parameters();
    pmfuzz::tolerate<FitError>([&] {
        read_configuration_file(file.path(), params);
        validate_parameters(params, file.path());
        const std::vector<float> scales = part_scales(params);
        pmfuzz::keep(nearest_part_scale(scales, 1.0f));
    });
    return 0;
}
