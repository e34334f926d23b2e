// carfit's PCA shape files of the car: the same bytes serve as mean, variance and component
// file, which are read alike.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.hpp"
#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "pca.txt");
    ShapeVector mean;
    ComponentMatrix components;
    std::vector<double> variances;
    pmfuzz::tolerate<FitError>([&] {
        ObjectAlignment::PCA(mean, components, variances, 0, file.path(), file.path(),
                             file.path());
    });
    return 0;
}
