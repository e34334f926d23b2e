// carfit's command line, one argument per line of the input: every command line ends in a
// status of the program's own, 1 or 2 (no fit succeeds without its files), nothing escaping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "carfit/CarFitProgram.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int status = pmfuzz::runCommandLine("carfit", data, size, run_carfit);
    if (status != 1 && status != 2) std::abort();
    return 0;
}
