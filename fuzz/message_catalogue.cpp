// Message catalogue files as the message table loads them; a catalogue that loads must yield a
// template for each id it added.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "coreutil/ClearManager.hpp"
#include "coreutil/MessageTable.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "catalogue.pmmsg");
    std::FILE* f = std::fopen(file.path().c_str(), "rb");
    if (!f) std::abort();
    pmu::list<pmu::vector<char>> ids;
    pmu::list<pmu::vector<wchar_t>> texts;
    if (pmu::MessageTable::loadMessageFile(f, ids, texts)) {
        for (const pmu::vector<char>& id : ids)
            if (!pmu::MessageTable::get()->getMessage(id.data())) std::abort();
    }
    std::fclose(f);
    // The table points into ids and texts: a host clear empties it before they go.
    pmu::ClearManager::get()->clear();
    return 0;
}
