// Loading of compiled equation libraries, and the files the live managers hold loaded.
#include "nethost/LibraryEquationManager.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

#include "coreutil/Exception.hpp"
#include "corvex/ut.h"
#include "netkernel/network/Element.hpp"
#include "netkernel/system/Equation.hpp"
// After the kernel's headers: their method ids stand.
#include "ne_kqi_pub.h"

namespace network_engine {

static_assert(sizeof(NeGatewayInfo) == 3 * sizeof(void*), "the gateway record is three words");
static_assert(offsetof(NeGatewayInfo, setup) == 2 * sizeof(void*), "the set-up function is word 2");

namespace {

// What tells one build of a library file from the next.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    long long mtimeSeconds;
    long mtimeNanoseconds;

    bool operator==(FileIdentity const& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               mtimeSeconds == o.mtimeSeconds && mtimeNanoseconds == o.mtimeNanoseconds;
    }
};

struct LoadedFile {
    FileIdentity identity;
    unsigned long managers;
};

// The library files live managers have loaded, by resolved path. The loader keeps one image per
// file and hands it back to every later load of the path while it is open, so a file rebuilt in
// the meantime must not be taken for loaded.
pmu::map<pmu::string, LoadedFile>& loadedFiles() {
    static auto* const files = new pmu::map<pmu::string, LoadedFile>();
    return *files;
}

[[noreturn]] void unableToLoad() {
    throw pmu::MessageException("network_engine:library_equation_manager:UnableToLoadLibrary", "",
                                "", "", "");
}

// The resolved path and identity of the file a path names; false when there is none. A name
// without '/' is searched for by the loader, so nothing here can tell which file it finds.
bool identify(pmu::string const& path, pmu::string& key, FileIdentity& identity) {
    if (path.find('/') == pmu::string::npos) return false;
    char resolved[PATH_MAX];
    struct stat info;
    if (!realpath(path.c_str(), resolved) || stat(resolved, &info) != 0) return false;
    key = resolved;
    identity = FileIdentity{info.st_dev, info.st_ino, info.st_size,
                            static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
    return true;
}

// Unloads the library and stops counting its file as loaded by one more manager.
void release(void*& library, pmu::string& key) {
    if (library) utUnloadLibrary(library);
    library = nullptr;
    if (key.empty()) return;
    auto it = loadedFiles().find(key);
    if (it != loadedFiles().end() && --it->second.managers == 0) loadedFiles().erase(it);
    key.clear();
}

}  // namespace

LibraryEquationManager::LibraryEquationManager(pmu::string const& path)
    : fPath(path), fLibrary(nullptr), fGateway{nullptr, nullptr, nullptr} {
    pmu::string key;
    FileIdentity identity{};
    bool const known = identify(fPath, key, identity);
    if (known) {
        auto it = loadedFiles().find(key);
        if (it != loadedFiles().end() && !(it->second.identity == identity))
            throw pmu::MessageException(
                "network_engine:library_equation_manager:LibraryChangedWhileLoaded", fPath, "", "",
                "");
    }

    int failed = 0;
    fLibrary = utLoadLibrary(fPath.c_str(), &failed);
    if (!fLibrary || failed) {
        if (fLibrary) utUnloadLibrary(fLibrary);
        fLibrary = nullptr;
        unableToLoad();
    }
    void* entry = utFindSymbolInLibrary(fLibrary, "cxeFunction");
    if (!entry) entry = utFindSymbolInLibrary(fLibrary, "_cxeFunction");
    if (!entry) {
        utUnloadLibrary(fLibrary);
        fLibrary = nullptr;
        unableToLoad();
    }

    if (known) {
        auto inserted = loadedFiles().emplace(key, LoadedFile{identity, 0});
        ++inserted.first->second.managers;
        fLoadKey = key;
    }
    try {
        reinterpret_cast<NeLibraryEntryFcn>(entry)(reinterpret_cast<NeGatewayInfo*>(&fGateway));
    } catch (...) {
        release(fLibrary, fLoadKey);
        throw;
    }
}

LibraryEquationManager::~LibraryEquationManager() { release(fLibrary, fLoadKey); }

bool is_library_in_folder(pmu::string const& path, pmu::string const& folder) {
    char file[PATH_MAX];
    char directory[PATH_MAX];
    struct stat info;
    if (path.empty() || folder.empty() || !realpath(path.c_str(), file) ||
        !realpath(folder.c_str(), directory) || stat(file, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    pmu::string const resolved(file);
    std::size_t const slash = resolved.rfind('/');
    // The root folder resolves to "/" itself; any other folder has no trailing '/'.
    return slash != pmu::string::npos && resolved.substr(0, slash == 0 ? 1 : slash) == directory;
}

EquationGroup* LibraryEquationManager::setupEquations(LibraryElementBuilder& builder) {
    if (!fGateway.setup) return nullptr;
    auto setup = reinterpret_cast<NeLibrarySetupFcn>(fGateway.setup);
    return reinterpret_cast<EquationGroup*>(
        setup(reinterpret_cast<NeLibraryElementBuilder*>(&builder)));
}

}  // namespace network_engine
