// Feature-vector files as the classifier tools load them.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "stumpboost/FeatureVector.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "vector.fv");
    FeatureVector vector;
    vector.load(file.path());
    return 0;
}
