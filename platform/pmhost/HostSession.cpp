#include "HostSession.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/script.hpp"
#include "corvex_standin/ut_system.hpp"

namespace pmhost {

namespace fs = std::filesystem;
namespace interp = corvex_standin::interp;

namespace {

// The language module's constructor is looked up by name in the global scope, as the host
// finds the module libraries it loaded.
void loadGlobally(const char* path) {
    if (!::dlopen(path, RTLD_NOW | RTLD_GLOBAL)) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("cannot load ") + path + ": " + (why ? why : "unknown error"));
    }
}

}  // namespace

HostSession::HostSession(const std::string& scriptFolder) {
    corvex_standin::ut::setPreferencesDirectory((fs::path(fScratch.path()) / "prefs").string());
    // The folder name ends in a separator: module names are appended to it.
    interp::setModuleFolder((fs::path(fScratch.path()) / "modules" / "").string());
    std::vector<std::string> path{scriptFolder, PMHOST_LIBRARY_FOLDER};
    for (const std::string& folder : interp::defaultPath()) path.push_back(folder);
    interp::setPath(path);

    loadGlobally(PMHOST_LANGHOST);
    const struct {
        const char* name;
        const char* library;
    } modules[] = {{"ne_kqi", PMHOST_NETHOST}, {"dnvl_kqi", PMHOST_LANGHOST}, {"dm_kqi", PMHOST_DATAHOST}};
    for (const auto& m : modules)
        interp::defineModuleRows(m.name, std::make_shared<corvex_standin::cxe::Host>(m.library, m.name));

    // The registry "pmhost_units.qs" of the units folder runs as the data manager first needs units.
    interp::definePrivate("dm_private", "dm_getunitregistries", [](int nlhs, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateCellMatrix(1, 1);
        cxSetCell(plhs[0], 0, cxCreateString(PMHOST_UNITS_FOLDER));
        if (nlhs > 1) plhs[1] = cxCreateString("pmhost_units");
    });
}

}  // namespace pmhost
