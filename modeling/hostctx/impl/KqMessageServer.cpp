// The catalogue server and the start-up hooks that libhostctx installs when it loads.
#include "hostctx/KqMessageServer.hpp"

#include <cstdio>

#include "coreutil/Warning.hpp"
#include "corvex/interp.h"
#include "hostctx/CorvexCall.hpp"

namespace pmc {

KqMessageServer::~KqMessageServer() { unload(); }

void KqMessageServer::load(pmu::MessageTable&) {
    if (!is_compiled_runtime()) return;
    inPath* path = inPathLookup(inPathGetCurrent());
    if (!path) return;
    if (!inPathHasManager(path)) {
        inPathRelease(path);
        return;
    }
    static char const* const entries[] = {"pmmsg", nullptr};
    inPathSearchState* search = inPathSearch(path, nullptr, entries, 0, 0, 0);
    while (char const* file = search ? inPathSearchNext(search) : nullptr) {
        std::FILE* in = std::fopen(file, "rb");
        if (!in) continue;
        if (!fTexts) fTexts = new pmu::list<pmu::vector<wchar_t>>();
        if (!fIds) fIds = new pmu::list<pmu::vector<char>>();
        // A file of another version or a damaged one adds nothing; the next is read.
        pmu::MessageTable::loadMessageFile(in, *fIds, *fTexts);
        std::fclose(in);
    }
    inPathSearchRelease(search);
    inPathRelease(path);
}

void KqMessageServer::unload() {
    delete fIds;
    fIds = nullptr;
    delete fTexts;
    fTexts = nullptr;
}

pmu::string location_to_string(pmu::Location const& location) {
    char line[24];
    std::snprintf(line, sizeof line, "%lu", location.line());
    pmu::MessageTable* table = pmu::MessageTable::get();
    static char const* const id = "pmc:location:LocationString";
    // Without the catalogue's words the location keeps its plain form.
    if (!table->getMessage(id)) return location.file() + ":" + line;
    return table->formatMessage(id, location.file(), line, "", "");
}

void issue_host_warning(char const* id, pmu::vector<pmu::string> const& args) {
    pmu::MessageTable* table = pmu::MessageTable::get();
    pmu::string const idText = pmu::MessageTable::getIdString(id);
    pmu::string const text = table->formatMessage(id, args);
    cxWarningMsgIdAndTxt(idText.c_str(), "%s", text.c_str());
}

namespace {

// The results of the three registrations made at load; nothing reads them.
struct StartupFlags {
    bool server;
    bool location;
    bool warning;
};

StartupFlags const gStartup = {
    pmu::MessageTable::get()->addServer(new KqMessageServer()),
    pmu::Location::registerToStringFcn(&location_to_string),
    pmu::Warning::registerWarningFunction(&issue_host_warning),
};

}  // namespace

}  // namespace pmc
