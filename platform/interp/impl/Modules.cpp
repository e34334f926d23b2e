/*
 * Keeps the registry of compiled modules, keyed by full path, and makes each callable by name in
 * the interpreter. Opening a path finds a constructor among the loaded libraries by the file's
 * extension, builds the module and defines a function that goes back through Modules::call. A
 * module is loaded by its first call, not by opening it, and is loaded again by the first call
 * after a clear. Discarding removes a module from the registry before deleting it.
 */
#include <dlfcn.h>

#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "InterpInternal.hpp"
#include "corvex/modules.hpp"
#include "corvex/ut.h"
#include "corvex_standin/modules.hpp"

// ---- Module classes

Mdispatcher::Mdispatcher() = default;
Mdispatcher::~Mdispatcher() = default;

namespace {

// A request for zero bytes asks for one, so that a null block can only mean failure. Blocks from
// here go back through utFree in the matching operator delete.
void* hostAllocate(std::size_t size) {
    void* block = utMalloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

Mlm_file::Mlm_file(Mdispatcher* dispatcher, const char* path, const mpDir& dir)
    : fDispatcher(dispatcher), fPath(path ? path : ""), fDir(dir) {}

Mlm_file::~Mlm_file() {
    // A handle's destructor must not find itself in the list again.
    std::vector<Mfh_file*> functions;
    functions.swap(fFunctions);
    for (Mfh_file* f : functions) delete f;
}

int Mlm_file::kind_query() const { return 0; }
void Mlm_file::load() {}
void Mlm_file::clear() {}

void Mlm_file::get_aspects(int ints[3], bool bools[3]) const {
    ints[0] = 1;
    ints[1] = 0;
    ints[2] = static_cast<int>(fPath.size());
    bools[0] = true;
    bools[1] = false;
    bools[2] = fDir.onPath;
}

void* Mlm_file::operator new(std::size_t size) { return hostAllocate(size); }
void Mlm_file::operator delete(void* block) { utFree(block); }

Mfh_file::Mfh_file(Mdispatcher* dispatcher, Mlm_file* module, void*, void*, int aspect0,
                   int aspect1, int aspect2, bool aspect3, bool aspect4, bool aspect5)
    : fDispatcher(dispatcher), fModule(module), fInts{aspect0, aspect1, aspect2},
      fBools{aspect3, aspect4, aspect5} {
    // Registering here hands the handle to its module, whose destructor deletes it; a handle with
    // a module must therefore be made with new and not be deleted elsewhere.
    if (fModule) fModule->fFunctions.push_back(this);
}

Mfh_file::~Mfh_file() = default;

void Mfh_file::call(int, cxArray**, int, cxArray**) {
    interpi::raise("Corvex:interp:NotCallable",
                   "The function of '" + (fModule ? fModule->path() : std::string()) +
                       "' cannot be called.");
}

void Mfh_file::get_aspects(int ints[3], bool bools[3]) const {
    for (int k = 0; k < 3; ++k) {
        ints[k] = fInts[k];
        bools[k] = fBools[k];
    }
}

void* Mfh_file::operator new(std::size_t size) { return hostAllocate(size); }
void Mfh_file::operator delete(void* block) { utFree(block); }

// ---- The driver

namespace interpi {

namespace {

struct ModuleEntry {
    Mlm_file* module = nullptr;
    std::string name;  // the file's name without folder and extension
    bool loaded = false;
    // Counts completed loads; clearing a module does not set it back.
    int loads = 0;
};

struct ModuleRegistry {
    Mdispatcher dispatcher;
    std::map<std::string, ModuleEntry> byPath;  // full path → entry
    std::map<std::string, HostFunction> pcode;
};

ModuleRegistry& modules() {
    // Never destroyed: the modules open at exit stay open, as in the host, and their code may
    // still be called by static destructors of other libraries.
    static ModuleRegistry* r = new ModuleRegistry;
    return *r;
}

// The map is keyed by path, so finding an entry by its module is a linear search. Null means that
// the module is not registered.
ModuleEntry* entryOf(const Mlm_file* module) {
    for (auto& e : modules().byPath)
        if (e.second.module == module) return &e.second;
    return nullptr;
}

// The name a file is called by: its stem, qualified by the package folders ("+pkg") it lies
// in ("/lib/+foundation/+mechanical/spring.dnv" is "foundation.mechanical.spring").
void splitName(const std::string& path, std::string& name, std::string& extension) {
    std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot separates the extension: "a.b.dnv" gives the name "a.b" and the extension
    // "dnv". Without a dot the extension stays empty.
    const std::size_t dot = file.rfind('.');
    name = dot == std::string::npos ? file : file.substr(0, dot);
    extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    // Walks up from the file one folder at a time, putting each package name in front. In the
    // example above, "+mechanical" and then "+foundation" are added, and "lib" ends the walk
    // because it has no plus sign.
    while (slash != std::string::npos && slash > 0) {
        const std::size_t before = path.rfind('/', slash - 1);
        const std::string folder = path.substr(before == std::string::npos ? 0 : before + 1,
                                               slash - (before == std::string::npos ? 0 : before + 1));
        if (folder.size() < 2 || folder[0] != '+') break;
        name = folder.substr(1) + "." + name;
        slash = before;
    }
}

}  // namespace

const HostFunction* findPcode(const std::string& name) {
    auto& pcode = modules().pcode;
    auto it = pcode.find(name);
    return it == pcode.end() ? nullptr : &it->second;
}

// Clears the module of a language file named by its name or full path; false when no module
// has that name.
bool clearModuleNamed(const std::string& text) {
    // The first match in path order is cleared and the search stops there. The entry stays
    // registered, so the module can still be called and then loads again.
    for (auto& e : modules().byPath) {
        if (e.first == text || e.second.name == text) {
            corvex_standin::interp::Modules::clear(e.second.module);
            return true;
        }
    }
    return false;
}

bool definedByModule(const std::string& name) {
    for (const auto& e : modules().byPath)
        if (e.second.name == name) return true;
    return false;
}

void resetModules() {
    corvex_standin::interp::Modules::discardAll();
    modules().pcode.clear();
}

}  // namespace interpi

namespace corvex_standin {
namespace interp {

Mlm_file* Modules::open(const std::string& path) {
    char full[IN_MAX_PATH_LENGTH + 1];
    if (inGetFullPath(path.c_str(), full) != 0) throw std::runtime_error("invalid path: " + path);
    auto& registry = interpi::modules();
    auto it = registry.byPath.find(full);
    // Opening the same full path again returns the existing module; the constructor is not run
    // twice.
    if (it != registry.byPath.end()) return it->second.module;
    std::string name, extension;
    interpi::splitName(full, name, extension);
    // For a file ending in ".dnv" the symbol is "__constructor_lm_dnv", so a library supports an
    // extension by exporting that name.
    const std::string symbol = "__constructor_lm_" + extension;
    void* found = dlsym(RTLD_DEFAULT, symbol.c_str());
    if (!found) throw std::runtime_error("no loaded library supplies " + symbol);
    auto constructor = reinterpret_cast<MlmConstructor>(found);
    mpDir dir;
    const std::string text = full;
    dir.folder = text.substr(0, text.rfind('/'));
    Mlm_file* module = constructor(&registry.dispatcher, full, &dir);
    if (!module) throw std::runtime_error(symbol + " made no module for " + text);
    interpi::ModuleEntry entry;
    entry.module = module;
    entry.name = name;
    // The entry has to be in place for the function defined next, since Modules::call raises an
    // error for a module it cannot find in the registry.
    registry.byPath.emplace(text, entry);
    define(name, [module](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        Modules::call(module, nlhs, plhs, nrhs, prhs);
    });
    return module;
}

void Modules::call(Mlm_file* module, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    interpi::ModuleEntry* entry = interpi::entryOf(module);
    if (!entry) interpi::raise("Corvex:interp:UnknownModule", "The module is not open.");
    if (!entry->loaded) {
        module->load();
        // Set only once load has returned: a load that throws is not counted and is tried again at
        // the next call.
        entry->loaded = true;
        ++entry->loads;
    }
    if (module->functions().empty())
        interpi::raise("Corvex:interp:NotCallable", "The module '" + module->path() + "' has no function.");
    // Receives an output when the caller passes no plhs, and is destroyed after the call.
    cxArray* local = nullptr;
    module->functions().front()->call(nlhs, plhs ? plhs : &local, nrhs, prhs);
    if (local) cxDestroyArray(local);
}

bool Modules::isLoaded(const Mlm_file* module) {
    const interpi::ModuleEntry* entry = interpi::entryOf(module);
    return entry && entry->loaded;
}

void Modules::clear(Mlm_file* module) {
    interpi::ModuleEntry* entry = interpi::entryOf(module);
    if (!entry || !entry->loaded) return;
    // The flag falls before the module's own clear runs, so even if that throws, the next call
    // loads the module again.
    entry->loaded = false;
    module->clear();
}

void Modules::discardAll() {
    auto& registry = interpi::modules();
    while (!registry.byPath.empty()) {
        auto it = registry.byPath.begin();
        Mlm_file* module = it->second.module;
        // The name is copied because erasing the entry destroys it, and undefine still needs it
        // afterwards.
        const std::string name = it->second.name;
        try {
            clear(module);
        } catch (...) {
            // A module that fails to clear is still discarded.
        }
        // Erased before the module is deleted, so that no lookup made during its destruction can
        // find it.
        registry.byPath.erase(it);
        undefine(name);
        delete module;
    }
}

int Modules::loadCount(const Mlm_file* module) {
    const interpi::ModuleEntry* entry = interpi::entryOf(module);
    return entry ? entry->loads : 0;
}

void definePcode(const std::string& name, HostFunction fn) {
    // An empty function is ignored and leaves any earlier definition of the name in place.
    if (fn) interpi::modules().pcode[name] = std::move(fn);
}

}  // namespace interp
}  // namespace corvex_standin
