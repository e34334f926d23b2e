/*
 * Turns a function name into something callable and runs it for the host's C entry points. A call
 * is logged, counted against the nesting limit, looked up and then run by invoke, which settles
 * who owns the outputs. Lookup tries the defined functions first, then extension libraries on the
 * path, then pathFunction. The function table, call log, library cache, generation counter and
 * depth counter live for the whole process and are shared by all calls. The functions here that
 * change the table also bump the generation counter, and reset() brings the table back to
 * builtins().
 */
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "InterpInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"

namespace interpi {

namespace {

struct Registry {
    std::map<std::string, HostFunction> functions = builtins();
    std::vector<corvex_standin::interp::CallRecord> log;
};

// Built on first use, because static initialisers in other files, such as the one that adds "set",
// call addBuiltin before main and in no fixed order.
Registry& registry() {
    static Registry r;
    return r;
}

// Libraries of ".cxea64" files found on the host path, by full path. They stay loaded for the
// process: what they registered while loading must stay valid.
std::unordered_map<std::string, Gateway>& extensionCache() {
    static std::unordered_map<std::string, Gateway> cache;
    return cache;
}

// The comma expression exists for its side effect: reset is registered while statics are
// initialised, and the value true merely gives the variable something to hold.
const bool resetRegistered =
    (corvex_standin::addResetFunction(&corvex_standin::interp::reset), true);

// Compares pointers, not contents: invoke needs to know whether an output slot holds the caller's
// own array.
bool isInput(const cxArray* a, int nrhs, cxArray** prhs) {
    for (int i = 0; i < nrhs; ++i)
        if (prhs[i] == a) return true;
    return false;
}

// A name that can only be a function name: no folder part, nothing that climbs out of one.
bool isPlainName(const std::string& name) {
    // A NUL inside the name would end the path early in c_str(), so the file tested would not be
    // the one named.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A copy, not a reference into the registry: the function may redefine its own name while it
// runs.
HostFunction lookup(const std::string& name) {
    if (const HostFunction* fn = findDefined(name)) return *fn;
    if (isPlainName(name)) {
        // The first folder that holds a matching regular file wins, in path order.
        for (const std::string& folder : corvex_standin::interp::path()) {
            const std::string candidate = folder + "/" + name + ".cxea64";
            if (!isRegularFile(candidate)) continue;
            char full[IN_MAX_PATH_LENGTH + 1];
            // The full path becomes the key of the library cache; when it cannot be worked out,
            // the candidate path serves as the key instead.
            const std::string fullpath =
                inGetFullPath(candidate.c_str(), full) == 0 ? full : candidate;
            Gateway gateway = extensionGateway(fullpath);
            // Capturing the bare pointer is enough, since a cached library stays loaded. The
            // wrapper only adds the const that the gateway's signature asks for.
            return [gateway](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
                gateway(nlhs, plhs, nrhs, const_cast<const cxArray**>(prhs));
            };
        }
    }
    // Reached when no folder holds an extension of this name, so an extension in the last folder
    // still wins over anything pathFunction would find.
    if (HostFunction fn = pathFunction(name)) return fn;
    raise("Corvex:interp:UndefinedFunction",
          "Undefined function '" + name + "' for the given input arguments.");
}

unsigned long& generation() {
    static unsigned long g = 1;
    return g;
}

// Calls of host functions nested deeper than this are refused rather than allowed to
// exhaust the stack (a function that, through others, ends up calling itself).
constexpr int kMaxHostCallDepth = 600;
int gHostCallDepth = 0;

// Holds one level of nesting for the length of a call, also when the call ends by an exception.
// The constructor raises before it counts, so a refused call, whose destructor does not run,
// leaves the count right. With 600 calls active, the next one is refused.
struct HostCallDepth {
    explicit HostCallDepth(const std::string& name) {
        if (gHostCallDepth >= kMaxHostCallDepth)
            raise("Corvex:interp:RecursionLimit",
                  "Maximum recursion limit reached in a call of '" + name + "': the calls are nested too deeply.");
        ++gHostCallDepth;
    }
    ~HostCallDepth() { --gHostCallDepth; }
    // A copy would lower the count twice for one call.
    HostCallDepth(const HostCallDepth&) = delete;
    HostCallDepth& operator=(const HostCallDepth&) = delete;
};

}  // namespace

unsigned long registryGeneration() { return generation(); }
void registryChanged() { ++generation(); }

void logCall(const std::string& name, int nlhs, int nrhs) {
    // A long-running host calls without end: the older half goes when the log is full.
    std::vector<corvex_standin::interp::CallRecord>& log = registry().log;
    // Dropping half at once means the remaining records are moved once in many calls rather than
    // at each call on a full log.
    if (log.size() >= corvex_standin::interp::kCallLogLimit)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
    log.push_back({name, nlhs, nrhs});
}

// The text goes through "%s" so that a percent sign in a function name or path is not read as a
// format.
void raise(const char* id, const std::string& text) { cxErrMsgIdAndTxt(id, "%s", text.c_str()); }

bool isRegularFile(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts; a path that cannot be
    // examined counts as no file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Leaves text untouched when it returns false. The buffer is one longer than the text because
// cxGetString also writes a terminator, which the final resize cuts off.
bool textOf(const cxArray* a, std::string& text) {
    if (!a || !cxIsChar(a)) return false;
    const std::size_t n = cxGetNumberOfElements(a);
    text.assign(n + 1, '\0');
    cxGetString(a, &text[0], n + 1);
    text.resize(n);
    return true;
}

// i counts from zero while the message counts from one. The range test comes first, so prhs is not
// read past its end.
std::string textInput(const char* function, int nrhs, cxArray** prhs, int i) {
    std::string text;
    if (i >= nrhs || !textOf(prhs[i], text))
        raise("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(i + 1) + " of " +
                                                function + " must be a character array.");
    return text;
}

// Inputs are judged before outputs. Passing nrhs itself as maxIn lifts the upper limit, as "set"
// does.
void checkCounts(const char* function, int nlhs, int maxOut, int nrhs, int minIn, int maxIn) {
    if (nrhs < minIn)
        raise("Corvex:interp:NotEnoughInputs",
              std::string("Not enough input arguments for ") + function + ".");
    if (nrhs > maxIn)
        raise("Corvex:interp:TooManyInputs",
              std::string("Too many input arguments for ") + function + ".");
    if (nlhs > maxOut)
        raise("Corvex:interp:TooManyOutputs",
              std::string("Too many output arguments for ") + function + ".");
}

// Runs fn with the output rules of the host. plhs needs room for at least one slot even when nlhs
// is 0, since a function may hand back a value nobody asked for. On return the non-null slots
// belong to the caller; after an exception all slots are null.
void invoke(const HostFunction& fn, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    const int slots = nlhs > 1 ? nlhs : 1;
    // Cleared first so that, if fn throws, a non-null slot is known to have been filled by fn.
    std::fill(plhs, plhs + slots, nullptr);
    try {
        fn(nlhs, plhs, nrhs, prhs);
    } catch (...) {
        // Outputs made before the failure would leak. One is destroyed only if it is still live,
        // as fn may have destroyed it itself, and only if it is not an input, which the caller
        // still owns.
        for (int i = 0; i < slots; ++i) {
            if (plhs[i] && corvex_standin::cx::isLiveArray(plhs[i]) &&
                !isInput(plhs[i], nrhs, prhs))
                cxDestroyArray(plhs[i]);
            plhs[i] = nullptr;
        }
        throw;
    }
    for (int i = 0; i < slots; ++i) {
        if (!plhs[i]) continue;
        // An input handed back as an output stays the caller's; the output is a copy of it.
        if (isInput(plhs[i], nrhs, prhs)) plhs[i] = cxDuplicateArray(plhs[i]);
        cxSetArrayScope(plhs[i], 1);
    }
}

void invokeGateway(Gateway gateway, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    invoke([gateway](int nl, cxArray** pl, int nr,
                     cxArray** pr) { gateway(nl, pl, nr, const_cast<const cxArray**>(pr)); },
           nlhs, plhs, nrhs, prhs);
}

// The pointer aims into the table and holds until the entry is removed or reset() replaces the
// table, which is why lookup copies the function before it runs.
const HostFunction* findDefined(const std::string& name) {
    auto& functions = registry().functions;
    auto it = functions.find(name);
    return it == functions.end() ? nullptr : &it->second;
}

// Only successful loads are cached, so a file that failed to load is tried again at the next call.
// The library handle is dropped here because cached libraries are not unloaded.
Gateway extensionGateway(const std::string& fullpath) {
    auto& cache = extensionCache();
    auto it = cache.find(fullpath);
    if (it != cache.end()) return it->second;
    Gateway gateway = nullptr;
    std::string reason;
    if (!loadExtension(fullpath, gateway, reason))
        raise("Corvex:interp:InvalidExtensionFile",
              "Invalid extension file '" + fullpath + "': " + reason);
    cache.emplace(fullpath, gateway);
    return gateway;
}

// Returns the library handle, or null with reason filled in. A library without the entry point is
// unloaded again before returning.
void* loadExtension(const std::string& fullpath, Gateway& gateway, std::string& reason) {
    int err = 0;
    void* library = utLoadLibrary(fullpath.c_str(), &err);
    if (!library) {
        reason = utLibraryError();
        return nullptr;
    }
    gateway = reinterpret_cast<Gateway>(utFindSymbolInLibrary(library, "corvexGateway"));
    if (!gateway) {
        reason = "the library does not export corvexGateway";
        utUnloadLibrary(library);
        return nullptr;
    }
    return library;
}

}  // namespace interpi

extern "C" {

int inCallFcn(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs, const char* name) {
    const std::string function = name ? name : "";
    // Logged before any check, so calls that are then refused or name an unknown function appear
    // in the log too.
    interpi::logCall(function, nlhs, nrhs);
    if (nlhs < 0 || nrhs < 0 || (nrhs > 0 && !prhs))
        interpi::raise("Corvex:interp:InvalidArguments",
                       "Invalid argument counts or input list in a call of '" + function + "'.");
    // The host always offers one output slot; a caller without one gets a local slot whose
    // value is dropped.
    const interpi::HostCallDepth depth(function);
    cxArray* local = nullptr;
    cxArray** slots = plhs ? plhs : &local;
    const interpi::HostFunction fn = interpi::lookup(function);
    interpi::invoke(fn, nlhs, slots, nrhs, prhs);
    if (local) cxDestroyArray(local);
    // Failures leave as exceptions, so 0 is the sole return value; inCallFcnWithTrap is what
    // produces 1.
    return 0;
}

// With a non-zero trap, a host error becomes the return value 1 and its message the last error
// text. Exceptions of other types still pass through.
int inCallFcnWithTrap(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs, const char* name,
                      int trap) {
    if (!trap) return inCallFcn(nlhs, plhs, nrhs, prhs, name);
    try {
        return inCallFcn(nlhs, plhs, nrhs, prhs, name);
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        corvex_standin::cx::setLastErrorText(e.GetMessage());
        return 1;
    }
}

}  // extern "C"

namespace corvex_standin {
namespace interp {

void reset() {
    // Modules go first: clearing one still calls host functions and releases function objects.
    interpi::resetModules();
    auto& r = interpi::registry();
    r.functions = interpi::builtins();
    r.log.clear();
    interpi::registryChanged();
    interpi::resetPath();
    interpi::resetDispatcher();
    interpi::resetPrivate();
    interpi::resetLibraryItemFunctions();
    interpi::resetEquationModules();
    setStepLimit(0);
}

void addBuiltin(const std::string& name, HostFunction fn) {
    if (!fn) return;
    // The copy for extraBuiltins has to come before the move below, which empties fn. define
    // writes to the live table alone, and reset() replaces that table.
    interpi::extraBuiltins()[name] = fn;
    interpi::registry().functions[name] = std::move(fn);
    interpi::registryChanged();
}

void define(const std::string& name, HostFunction fn) {
    // An empty function is ignored and leaves an earlier definition in place; undefine is the way
    // to remove one.
    if (!fn) return;
    interpi::registry().functions[name] = std::move(fn);
    interpi::registryChanged();
}

// Once the entry is gone, lookup can reach an extension or path function of the same name that it
// had hidden.
void undefine(const std::string& name) {
    interpi::registry().functions.erase(name);
    interpi::registryChanged();
}

bool isDefined(const std::string& name) { return interpi::findDefined(name) != nullptr; }

// The reference shows the live log: later calls add to it and may drop its older half, so
// references to single records do not last.
const std::vector<CallRecord>& callLog() { return interpi::registry().log; }

void clearCallLog() { interpi::registry().log.clear(); }

}  // namespace interp
}  // namespace corvex_standin
