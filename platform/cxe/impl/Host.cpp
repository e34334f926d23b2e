/*
 * Loads a module library, checks its function table, and calls its gateways by row number, turning
 * whatever they throw into a result value. Host::load stores its state only once every check and
 * the module's initializer have passed, so a refused library leaves the host empty. Host::call
 * runs the gateway inside a call context, moves outputs or error details into a CallResult, and
 * then runs the hooks shared by all hosts in the process. The CallResult owns its output arrays
 * until release() hands one out.
 */
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

#include "corvex/KqException.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"

namespace corvex_standin {
namespace cxe {

namespace {

// A table with more rows than this is taken for garbage rather than walked.
constexpr uint64_t kMaxRows = 1u << 16;

// A function-local static is built on first use, so a hook can be registered from another source
// file's static initializer.
std::vector<std::function<void()>>& afterCallHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

void destroyArray(cxArray* a) { cxDestroyArray(a); }

// Copies everything out of the envelope, because the result outlives the handler that holds it.
// The stack array is duplicated and given scope 0 like the outputs in Host::call, and causes are
// converted recursively, keeping their nesting.
HostError toHostError(const Vantrell::KqException::KqExceptionEnvelope& envelope) {
    HostError error;
    error.id = envelope.GetIdentifier();
    error.message = envelope.GetMessage();
    if (const cxArray* stack = envelope.GetStack()) {
        cxArray* copy = cxDuplicateArray(stack);
        cxSetArrayScope(copy, 0);
        error.stack.reset(copy, destroyArray);
    }
    for (const auto& cause : envelope.GetCauses()) error.causes.push_back(toHostError(cause));
    return error;
}

// Gives a useful answer only inside a catch handler, where an exception is current.
std::string currentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown type";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails. The demangled buffer comes from
    // malloc, so it is freed once copied; free accepts null.
    std::string name = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    return name;
}

// Takes a null library when dlopen itself failed and there is nothing to close. Otherwise the
// handle is closed before the throw, so no refusal leaks it.
[[noreturn]] void refuseLibrary(void* library, const std::string& path, const std::string& module,
                                const std::string& reason) {
    if (library) dlclose(library);
    throw HostLoadError(path, module, reason);
}

template <class Fn>
Fn findSymbol(void* library, const std::string& name) {
    // Clears any older error text, so that it is not mistaken for one from this lookup. A missing
    // symbol comes back as null, and the caller decides whether that matters.
    dlerror();
    return reinterpret_cast<Fn>(dlsym(library, name.c_str()));
}

}  // namespace

HostLoadError::HostLoadError(const std::string& path, const std::string& module,
                             const std::string& reason)
    : std::runtime_error("cannot load module '" + module + "' from " + path + ": " + reason),
      path_(path),
      module_(module),
      reason_(reason) {}

CallResult::CallResult(CallResult&& other) noexcept
    : outcome_(other.outcome_),
      outputs_(std::move(other.outputs_)),
      error_(std::move(other.error_)),
      foreign_(std::move(other.foreign_)) {
    // The source must keep no pointers, or both destructors would destroy the same arrays.
    other.outputs_.clear();
}

CallResult& CallResult::operator=(CallResult&& other) noexcept {
    // Without this test, self-assignment would destroy the arrays and then keep pointers to them.
    if (this != &other) {
        for (cxArray* a : outputs_) cxDestroyArray(a);
        outcome_ = other.outcome_;
        outputs_ = std::move(other.outputs_);
        other.outputs_.clear();
        error_ = std::move(other.error_);
        foreign_ = std::move(other.foreign_);
    }
    return *this;
}

CallResult::~CallResult() {
    for (cxArray* a : outputs_) cxDestroyArray(a);
}

// Passes ownership of output i to the caller. The slot stays in place as null, so the other
// indexes do not shift and a second release of i returns null; an index out of range throws before
// anything changes.
cxArray* CallResult::release(std::size_t i) {
    cxArray* a = outputs_.at(i);
    outputs_[i] = nullptr;
    return a;
}

Host::~Host() {
    // A failing KQTerminate must not escape a destructor; unload() reports it when called.
    try {
        unload();
    } catch (...) {
    }
}

void Host::load(const std::string& path, const std::string& module) {
    if (library_)
        throw HostLoadError(path, module, "this host already holds module '" + module_ + "'");
    // Throws on every call, so the code after each failed check is not reached.
    auto refuse = [&](void* library, const std::string& reason) {
        refuseLibrary(library, path, module, reason);
    };
    // RTLD_NODELETE: a library registers features, types and message tables with the
    // stand-ins while it loads; unmapping it would leave those registries pointing nowhere.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        // Read at once, since a later dl call may replace the text.
        const char* text = dlerror();
        refuse(nullptr, std::string("dlopen failed: ") + (text ? text : "unknown error"));
    }
    const std::string rowsName = "QueryKQFcns_" + module;
    const std::string tableName = "QueryKQFcnTable_" + module;
    auto queryRows = findSymbol<cxeQueryFcnsFcn>(library, rowsName);
    if (!queryRows) refuse(library, "missing export " + rowsName);
    auto queryTable = findSymbol<cxeQueryFcnTableFcn>(library, tableName);
    if (!queryTable) refuse(library, "missing export " + tableName);

    KqFcnTable* table = queryTable();
    if (!table) refuse(library, tableName + " returned null");
    cxeGatewayFcn* rows = queryRows();
    // Together with the comparison that follows, this proves that rows is not null before it is
    // indexed.
    if (!table->rows) refuse(library, "the table record has no row array");
    if (table->rows != rows)
        refuse(library, "the table record's row array is not the one " + rowsName + " returns");
    if (table->word1 >> 32) refuse(library, "the first word has a non-zero high half");
    if (table->word2 >> 32) refuse(library, "the second word has a non-zero high half");
    // The count decides how far the walk below reads, so it is bounded first. A count of 3 then
    // requires rows[0] to rows[2] to be set and rows[3] to be null.
    if (table->count > kMaxRows)
        refuse(library, "implausible row count " + std::to_string(table->count));
    for (uint64_t i = 0; i < table->count; ++i)
        if (!rows[i])
            refuse(library, "row " + std::to_string(i) + " is null but the count is " +
                                std::to_string(table->count));
    if (rows[table->count])
        refuse(library, "the row array does not end with a null entry after " +
                            std::to_string(table->count) + " rows");

    int initializeResult = 0;
    // The initializer is optional, and 0 stands as the result when it is absent. It runs only
    // after the table has been accepted; if it throws, the library is refused like one with a bad
    // table.
    if (auto initialize = findSymbol<cxeInitializeFcn>(library, "KQInitialize_" + module)) {
        try {
            initializeResult = initialize();
        } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
            refuse(library, "KQInitialize_" + module + " raised " + e.GetIdentifier() + ": " +
                                e.GetMessage());
        } catch (...) {
            refuse(library, "KQInitialize_" + module + " threw " + currentExceptionType());
        }
    }
    library_ = library;
    path_ = path;
    module_ = module;
    table_ = table;
    // May be null, as the export is optional; unload() tests it.
    terminate_ = findSymbol<cxeTerminateFcn>(library, "KQTerminate_" + module);
    initializeResult_ = initializeResult;
}

// Does nothing when no module is loaded. The members are cleared before the terminate function
// runs, so if that throws, the host is already empty and a second unload() returns at once.
void Host::unload() {
    if (!library_) return;
    void* library = library_;
    cxeTerminateFcn terminate = terminate_;
    library_ = nullptr;
    table_ = nullptr;
    terminate_ = nullptr;
    initializeResult_ = 0;
    // Closes the library on every way out, after terminate has returned or while its exception
    // passes to the caller.
    struct Closer {
        void* library;
        ~Closer() { dlclose(library); }
    } closer{library};
    if (terminate) terminate();
}

const KqFcnTable& Host::table() const {
    if (!table_) throw std::logic_error("no module loaded");
    return *table_;
}

std::size_t Host::rowCount() const { return static_cast<std::size_t>(table().count); }

// Bad arguments and a host without a module throw from here, while a failure inside the gateway is
// reported in the result. rowCount() throws when nothing is loaded, so table_ can be used directly
// after the first test.
CallResult Host::call(std::size_t row, int nlhs, const std::vector<const cxArray*>& inputs) {
    if (row >= rowCount())
        throw std::out_of_range("row " + std::to_string(row) + " of module '" + module_ +
                                "', which has " + std::to_string(rowCount()) + " rows");
    if (nlhs < 0) throw std::invalid_argument("nlhs must not be negative");
    if (inputs.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::invalid_argument("too many inputs for one gateway call");
    cxeGatewayFcn gateway = table_->rows[row];
    CallResult result;
    {
        cx::CallContext context;
        // A gateway may store an array in plhs[0] even when no output was asked for, so nlhs 0 and
        // 1 both give one slot, and 3 gives three.
        std::vector<cxArray*> plhs(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);
        // The gateway gets its own copy of the input pointers: it may not change them, and a
        // faulty one that does cannot reach the caller's list.
        std::vector<const cxArray*> prhs(inputs);
        try {
            gateway(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
            // Reached only when the gateway returned normally; after an exception outputs_ stays
            // empty. The scope is set to 0 while the context still exists, before the result takes
            // the arrays over.
            for (cxArray* a : plhs)
                if (a) cxSetArrayScope(a, 0);
            result.outputs_ = plhs;
        } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
            result.outcome_ = CallResult::Outcome::HostError;
            result.error_ = toHostError(e);
        } catch (const std::exception& e) {
            // Anything other than a host envelope is reduced to text: the type name, plus what()
            // where the exception has one.
            result.outcome_ = CallResult::Outcome::ForeignException;
            result.foreign_ =
                "foreign exception escaped gateway: " + currentExceptionType() + ": " + e.what();
        } catch (...) {
            result.outcome_ = CallResult::Outcome::ForeignException;
            result.foreign_ = "foreign exception escaped gateway: " + currentExceptionType();
        }
    }
    // Hooks run in the order they were added, after the gateway's context has ended and after
    // failed calls too, each in a context of its own. An exception from a hook leaves call(), and
    // the result's destructor then destroys the outputs.
    for (const auto& hook : afterCallHooks()) {
        cx::CallContext context;
        hook();
    }
    return result;
}

// Ignores an empty function, because calling one would throw std::bad_function_call after every
// gateway call.
void addAfterCallHook(std::function<void()> hook) {
    if (hook) afterCallHooks().push_back(std::move(hook));
}

}  // namespace cxe
}  // namespace corvex_standin
