/*
 * Keeps one function object per file path and calls the code behind it, either the gateway of a
 * loaded extension library or a script file. inDispatcherCreateFunctionObject checks the path,
 * loads the module and stores the object; inFunctionObjectCall loads the module again if it was
 * unloaded, then chooses the way to run it. Script files with neither code nor a registered
 * function are answered from the outputs given to setScriptOutputs, and those calls are recorded.
 * Objects, records, outputs and unload listeners share one Dispatcher, of which resetDispatcher
 * clears everything but the listeners.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "CodeFiles.hpp"
#include "InterpInternal.hpp"

// The state of one file. library, gateway and loadCount change only for extensions; secondCount
// counts the calls in progress, while useCount is moved by inModuleAddUse and inModuleRemoveUse
// alone. kind has no initial value and must be set before loadModule reads it.
struct inModule {
    enum class Kind { Extension, Script } kind;
    std::string path;
    std::string folder;  // scripts: the file's folder and stem, as recorded for their calls
    std::string stem;
    int useCount = 0;
    bool loaded = false;
    int secondCount = 0;
    int state = 0;
    int loadCount = 0;
    void* library = nullptr;
    interpi::Gateway gateway = nullptr;
};

struct inFunctionObject {
    inModule module;
};

namespace interpi {

namespace {

struct Dispatcher {
    std::map<std::string, std::unique_ptr<inFunctionObject>> objects;
    std::vector<corvex_standin::interp::ScriptCall> scriptCalls;
    std::map<std::string, std::vector<std::shared_ptr<cxArray>>> scriptOutputs;
    std::vector<inModuleUnloadListener> listeners;
};

// Built on first use, so code that runs during static initialization can reach it too.
Dispatcher& dispatcher() {
    static Dispatcher d;
    return d;
}

constexpr int kLoadedIdle = 2;

// Takes the array over: the last shared pointer destroys it, so the caller must not.
std::shared_ptr<cxArray> keepArray(cxArray* a) {
    cxSetArrayScope(a, 0);
    return std::shared_ptr<cxArray>(a, cxDestroyArray);
}

// Used for the first load and for loading again after inModuleUnload. On failure it fills in no
// field of the module, which therefore still counts as not loaded.
bool loadModule(inModule& module, std::string& reason) {
    if (module.kind == inModule::Kind::Extension) {
        Gateway gateway = nullptr;
        void* library = loadExtension(module.path, gateway, reason);
        if (!library) return false;
        module.library = library;
        module.gateway = gateway;
        ++module.loadCount;
    }
    module.loaded = true;
    module.state = kLoadedIdle;
    return true;
}

// A ".p", ".qs" or ".m" file without code and without a registered function: the call is
// recorded and answered from the scripted outputs.
void callScript(const inModule& module, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    Dispatcher& d = dispatcher();
    corvex_standin::interp::ScriptCall call{module.folder, module.stem, nlhs, {}};
    for (int i = 0; i < nrhs; ++i) call.inputs.push_back(keepArray(cxDuplicateArray(prhs[i])));
    // Recorded before the outputs are counted, so a call refused for too many outputs appears in
    // the records as well.
    d.scriptCalls.push_back(std::move(call));
    auto it = d.scriptOutputs.find(module.stem);
    const std::size_t scripted = it == d.scriptOutputs.end() ? 0 : it->second.size();
    if (static_cast<std::size_t>(nlhs) > scripted)
        raise("Corvex:interp:TooManyOutputs", "Too many output arguments for " + module.stem + ".");
    // A call with nlhs = 0 still gets the first scripted output when there is one. With two
    // outputs scripted, nlhs = 0 or 1 gives one and nlhs = 2 gives both, as copies, so the next
    // call finds them unchanged.
    for (std::size_t i = 0; i < scripted && i < static_cast<std::size_t>(nlhs > 1 ? nlhs : 1); ++i)
        plhs[i] = cxDuplicateArray(it->second[i].get());
}

}  // namespace

bool hasScriptOutputs(const std::string& name) { return dispatcher().scriptOutputs.count(name) != 0; }

void resetDispatcher() {
    Dispatcher& d = dispatcher();
    // Libraries of function objects stay loaded, like those found on the path: what they
    // registered while loading must stay valid.
    d.objects.clear();
    d.scriptCalls.clear();
    d.scriptOutputs.clear();
}

// The object stays in the map, so pointers to it remain valid and its next call loads the module
// again.
bool unloadFunctionObject(const std::string& path) {
    auto& objects = dispatcher().objects;
    auto it = objects.find(path);
    if (it == objects.end()) return false;
    inModuleUnload(&it->second->module);
    return true;
}

}  // namespace interpi

extern "C" {

// The dispatcher owns the result, and the same path gives the same object until resetDispatcher
// destroys it. Null means an empty path, no regular file, an unknown suffix or a failed load.
inFunctionObject* inDispatcherCreateFunctionObject(const char* fullpath, int) {
    if (!fullpath || !*fullpath) return nullptr;
    auto& objects = interpi::dispatcher().objects;
    auto it = objects.find(fullpath);
    if (it != objects.end()) return it->second.get();

    if (!interpi::isRegularFile(fullpath)) return nullptr;
    const std::string path = fullpath;
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched in the file name alone, so a dot in a folder does not count: "/a.b/f.m" gives the
    // folder "/a.b", the stem "f" and the suffix ".m". A name such as ".m" has no stem and is
    // refused.
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return nullptr;
    const std::string suffix = file.substr(dot);
    inModule module;
    if (suffix == ".cxea64")
        module.kind = inModule::Kind::Extension;
    else if (suffix == ".p" || suffix == ".qs" || suffix == ".m")
        module.kind = inModule::Kind::Script;
    else
        return nullptr;
    module.path = path;
    module.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    module.stem = file.substr(0, dot);
    std::string reason;
    // Loaded before it is stored: a file that fails leaves no entry behind and can be tried again.
    if (!interpi::loadModule(module, reason)) return nullptr;
    auto object = std::make_unique<inFunctionObject>(inFunctionObject{std::move(module)});
    inFunctionObject* result = object.get();
    objects.emplace(path, std::move(object));
    return result;
}

void inFunctionObjectCall(inFunctionObject* function, int nlhs, cxArray** plhs, int nrhs,
                          cxArray** prhs) {
    if (!function)
        interpi::raise("Corvex:interp:InvalidFunctionObject", "No function object given.");
    inModule& module = function->module;
    if (!module.loaded) {
        std::string reason;
        if (!interpi::loadModule(module, reason))
            interpi::raise("Corvex:interp:InvalidExtensionFile",
                           "Invalid extension file '" + module.path + "': " + reason);
    }
    cxArray* local = nullptr;
    // The callee gets a slot to write to even when the caller passes no plhs; what lands in the
    // local slot is destroyed after the call.
    cxArray** slots = plhs ? plhs : &local;
    // Lowers the count again when the call ends by an exception, too.
    struct CallInProgress {
        inModule& module;
        explicit CallInProgress(inModule& m) : module(m) { ++module.secondCount; }
        ~CallInProgress() { --module.secondCount; }
    } inProgress(module);
    if (module.kind == inModule::Kind::Extension) {
        interpi::invokeGateway(module.gateway, nlhs, slots, nrhs, prhs);
    } else {
        // The module driver names its own function after the file: calling that from the
        // file's function object would call the object again, without end.
        const interpi::lang::FileCode code = interpi::lang::codeOfFile(module.path, module.stem);
        switch (code.kind) {
        case interpi::lang::FileCode::Pcode:
            interpi::invoke(*interpi::findPcode(module.stem), nlhs, slots, nrhs, prhs);
            break;
        case interpi::lang::FileCode::Defined: inCallFcn(nlhs, slots, nrhs, prhs, module.stem.c_str()); break;
        case interpi::lang::FileCode::Code: {
            // This copy keeps the unit alive until the call is over.
            const std::shared_ptr<const interpi::lang::Unit> unit = code.unit;
            interpi::invoke([&unit](int nl, cxArray** pl, int nr,
                                    cxArray** pr) { interpi::lang::runUnitForHost(unit, nl, pl, nr, pr); },
                            nlhs, slots, nrhs, prhs);
            break;
        }
        case interpi::lang::FileCode::Scripted:
            interpi::invoke([&module](int nl, cxArray** pl, int nr,
                                      cxArray** pr) { interpi::callScript(module, nl, pl, nr, pr); },
                            nlhs, slots, nrhs, prhs);
            break;
        }
    }
    if (local) cxDestroyArray(local);
}

const char* inFunctionObjectGetPath(const inFunctionObject* function) {
    return function ? function->module.path.c_str() : "";
}

inModule* inFunctionObjectGetModule(inFunctionObject* function) {
    return function ? &function->module : nullptr;
}

int inModuleGetUseCount(const inModule* module) { return module ? module->useCount : 0; }

void inModuleAddUse(inModule* module) {
    if (module) ++module->useCount;
}

void inModuleRemoveUse(inModule* module) {
    if (module && module->useCount > 0) --module->useCount;
}

bool inModuleIsLoaded(const inModule* module) { return module && module->loaded; }

int inModuleGetSecondCount(const inModule* module) { return module ? module->secondCount : 0; }

int inModuleGetState(const inModule* module) { return module ? module->state : 0; }

const char* inModuleGetPath(const inModule* module) { return module ? module->path.c_str() : ""; }

// Calls no listeners; that is left to inNotifyModuleUnload. Path, counts and the module itself
// remain, so it can be loaded again.
void inModuleUnload(inModule* module) {
    if (!module) return;
    if (module->library) utUnloadLibrary(module->library);
    module->library = nullptr;
    module->gateway = nullptr;
    module->loaded = false;
    module->state = 0;
}

void inAddModuleUnloadListener(inModuleUnloadListener listener) {
    auto& listeners = interpi::dispatcher().listeners;
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void inNotifyModuleUnload(inModule* module) {
    // A copy: a listener may add another one.
    const std::vector<inModuleUnloadListener> listeners = interpi::dispatcher().listeners;
    for (inModuleUnloadListener listener : listeners) listener(module);
}

}  // extern "C"

namespace corvex_standin {
namespace interp {

const std::vector<ScriptCall>& scriptCalls() { return interpi::dispatcher().scriptCalls; }

void setScriptOutputs(const std::string& name, std::vector<cxArray*> outputs) {
    std::vector<std::shared_ptr<cxArray>> kept;
    for (cxArray* a : outputs) {
        if (!a) throw std::invalid_argument("scripted output of '" + name + "' is null");
        kept.push_back(interpi::keepArray(a));
    }
    // Stored last, so a null among the outputs leaves the earlier outputs of that name in place.
    interpi::dispatcher().scriptOutputs[name] = std::move(kept);
}

void setModuleSecondCount(inModule* module, int count) {
    if (module) module->secondCount = count;
}

void setModuleState(inModule* module, int state) {
    if (module) module->state = state;
}

int moduleLoadCount(const inModule* module) { return module ? module->loadCount : 0; }

}  // namespace interp
}  // namespace corvex_standin
