// The writer of protected-code files on arbitrary text, read back by the independent reader: a
// text the writer refuses raises a host error and leaves no file; a file it writes reads back
// without error to the token stream of the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/pfile.hpp"
#include "lang/langhost/ProtectedFileWriter.hpp"
#include "lang/langhost/tests/StoredTokens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = pmfuzz::scratchDir() + "/written.p";
    try {
        dnvl::writeProtectedFile(pmu::string(text.data(), text.size()), pmu::string(path.c_str()));
    } catch (const Vantrell::KqException::KqExceptionEnvelope&) {
        if (std::FILE* left = std::fopen(path.c_str(), "rb")) {
            std::fclose(left);
            std::abort();  // a refused text left a file behind
        }
        return 0;
    }
    corvex_standin::interp::DecodedProtectedFile file;
    try {
        file = corvex_standin::interp::decodeProtectedFile(path);
    } catch (const corvex_standin::interp::ProtectedFileError&) {
        std::abort();  // the reader refuses what the writer wrote
    }
    std::remove(path.c_str());
    std::vector<std::pair<std::uint32_t, std::string>> read;
    for (const auto& item : file.items) read.emplace_back(item.code, file.textOf(item));
    if (read != langhost_test::storedTokens(text)) std::abort();
    return 0;
}
