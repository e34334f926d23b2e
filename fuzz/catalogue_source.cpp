// Catalogue sources as pmmsgc compiles them: a source it refuses names at least one bad line;
// a catalogue it writes loads into the message table with every id it holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "CatalogueSource.hpp"
#include "FuzzSupport.hpp"
#include "coreutil/ClearManager.hpp"
#include "coreutil/MessageTable.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream errors;
    std::string compiled;
    if (!pmmsg::compileCatalogue("source.txt", in, compiled, errors)) {
        if (errors.str().compare(0, 11, "source.txt:") != 0 || !compiled.empty()) std::abort();
        return 0;
    }
    pmfuzz::TempFile file(reinterpret_cast<const std::uint8_t*>(compiled.data()), compiled.size(),
                          "catalogue.pmmsg");
    std::FILE* f = std::fopen(file.path().c_str(), "rb");
    if (!f) std::abort();
    pmu::list<pmu::vector<char>> ids;
    pmu::list<pmu::vector<wchar_t>> texts;
    if (!pmu::MessageTable::loadMessageFile(f, ids, texts)) std::abort();
    std::fclose(f);
    for (const pmu::vector<char>& id : ids) {
        if (!pmu::MessageTable::get()->getMessage(id.data())) std::abort();
        pmfuzz::keep(pmu::MessageTable::get()->formatMessage(id.data(), "a", "b", "c", "d").size());
    }
    // The table points into ids and texts: a host clear empties it before they go.
    pmu::ClearManager::get()->clear();
    return 0;
}
