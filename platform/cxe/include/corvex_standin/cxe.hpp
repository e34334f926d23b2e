// The test host: loads a host-loadable library, checks its function table and calls its rows
// the way the host does. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_CXE_HPP
#define CORVEX_STANDIN_CXE_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/cxe.h"
#include "corvex/cxe_export.h"

namespace corvex_standin {
namespace cxe {

// A library that the host refuses: it cannot be opened, lacks an export, has a malformed
// table, or its KQInitialize_<module> failed.
class CXE_EXPORT HostLoadError : public std::runtime_error {
public:
    HostLoadError(const std::string& path, const std::string& module, const std::string& reason);
    const std::string& path() const { return path_; }
    const std::string& module() const { return module_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_, module_, reason_;
};

// A host error raised by a gateway, as the host reports it.
struct CXE_EXPORT HostError {
    std::string id;
    std::string message;
    std::shared_ptr<cxArray> stack;  // persistent deep copy, or null
    std::vector<HostError> causes;
};

// The outcome of one gateway call. Owns the outputs: they are destroyed with the result unless
// taken with release().
class CXE_EXPORT CallResult {
public:
    enum class Outcome { Returned, HostError, ForeignException };

    CallResult() = default;
    CallResult(CallResult&& other) noexcept;
    CallResult& operator=(CallResult&& other) noexcept;
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    ~CallResult();

    Outcome outcome() const { return outcome_; }
    bool ok() const { return outcome_ == Outcome::Returned; }
    // After a host error: id, message, stack and causes.
    const HostError& error() const { return error_; }
    // After a foreign exception: "foreign exception escaped gateway: <type>[: <what>]".
    const std::string& foreign() const { return foreign_; }

    // max(nlhs, 1) slots after a return (null where the gateway stored nothing), none otherwise.
    std::size_t outputCount() const { return outputs_.size(); }
    cxArray* output(std::size_t i) const { return outputs_.at(i); }
    // Hands output i to the caller, who must destroy it.
    cxArray* release(std::size_t i);

private:
    friend class Host;
    Outcome outcome_ = Outcome::Returned;
    std::vector<cxArray*> outputs_;
    HostError error_;
    std::string foreign_;
};

// One loaded host-loadable library. Rows are numbered from 0: call(i, ...) calls rows[i].
class CXE_EXPORT Host {
public:
    Host() = default;
    Host(const std::string& path, const std::string& module) { load(path, module); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();

    // Opens the library (RTLD_NOW | RTLD_LOCAL), looks up QueryKQFcns_<module> and
    // QueryKQFcnTable_<module>, checks the table and calls KQInitialize_<module> when the
    // library exports it. Throws HostLoadError and keeps nothing loaded on any failure.
    void load(const std::string& path, const std::string& module);
    // Calls KQTerminate_<module> when exported, then closes the library. The library's code
    // stays mapped (RTLD_NODELETE) so that what it registered with the stand-ins stays valid.
    void unload();
    bool loaded() const { return library_ != nullptr; }

    const KqFcnTable& table() const;
    std::size_t rowCount() const;
    // The result of KQInitialize_<module>, or 0 when the library does not export it.
    int initializeResult() const { return initializeResult_; }

    // Calls row `row` inside a host-call context with nlhs outputs asked for and the inputs,
    // which stay the caller's. Outputs are kept out of the context's clean-up and handed over
    // in the result; a host error or any other exception becomes the result's outcome. The
    // after-call hooks run once the context has closed. A row number past the table throws
    // std::out_of_range, a negative nlhs std::invalid_argument.
    CallResult call(std::size_t row, int nlhs, const std::vector<const cxArray*>& inputs = {});

private:
    void* library_ = nullptr;
    std::string path_, module_;
    KqFcnTable* table_ = nullptr;
    cxeTerminateFcn terminate_ = nullptr;
    int initializeResult_ = 0;
};

// Hooks run after every Host::call, each inside its own host-call context, in the order
// added (the host runs pending requests before it interprets its next command). Hooks stay
// registered across resets.
CXE_EXPORT void addAfterCallHook(std::function<void()> hook);

}  // namespace cxe
}  // namespace corvex_standin

#endif
