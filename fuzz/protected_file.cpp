// The reader of protected-code files on arbitrary bytes: a bad file is reported as a
// ProtectedFileError, never a crash, and nothing larger than the file can justify is allocated.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvex_standin/pfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        corvex_standin::interp::decodeProtectedBytes(
            std::string(reinterpret_cast<const char*>(data), size));
    } catch (const corvex_standin::interp::ProtectedFileError&) {
    }
    return 0;
}
