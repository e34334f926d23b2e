// partrun's command line, one argument per line of the input: every command line ends in a
// status of the program's own, 1 or 2 (no run succeeds without its files), nothing escaping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "partrun/PartrunProgram.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int status = pmfuzz::runCommandLine("partrun", data, size, run_partrun);
    if (status != 1 && status != 2) std::abort();
    return 0;
}
