// The forest's training files: the same bytes read as a samples file and as a labels file.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "FuzzSupport.hpp"
#include "treevote/TrainingFiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "training.txt");
    pmfuzz::tolerate<std::runtime_error>([&] { treevote::readSamples(file.path()); });
    pmfuzz::tolerate<std::runtime_error>([&] { treevote::readLabels(file.path()); });
    return 0;
}
