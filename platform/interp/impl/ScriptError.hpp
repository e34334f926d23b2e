// Errors raised while host-language code runs: an id, a text and the frames the error passed,
// innermost first. They leave the interpreter as host error envelopes (the frames as the
// host's stack struct, with the fields "file", "name", "line" and "column") and come back into
// it from host functions the same way.
#ifndef CORVEX_INTERP_SCRIPTERROR_HPP
#define CORVEX_INTERP_SCRIPTERROR_HPP

#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"

namespace interpi {
namespace lang {

struct StackEntry {
    std::string file;
    std::string name;
    int line = 0;    // from 1; 0 when unknown
    int column = 0;  // from 1; 0 when unknown
    const void* frame = nullptr;  // the interpreter's frame that added it, null for others
};

class ScriptError {
public:
    ScriptError(std::string id, std::string message) : id(std::move(id)), message(std::move(message)) {}
    std::string id;
    std::string message;
    std::vector<StackEntry> stack;
    std::vector<Vantrell::KqException::KqExceptionEnvelope> causes;
};

// Raises a ScriptError.
[[noreturn]] void fail(const std::string& id, const std::string& message);

ScriptError fromEnvelope(const Vantrell::KqException::KqExceptionEnvelope& e);
Vantrell::KqException::KqExceptionEnvelope toEnvelope(const ScriptError& e);
// The host's stack struct of the entries (n x 1, persistent); the caller owns it.
cxArray* stackArray(const std::vector<StackEntry>& stack);
// The entries of a host stack struct (fields it lacks read as empty).
std::vector<StackEntry> stackEntries(const cxArray* stack);

// Runs fn, turning a ScriptError into the host error it stands for: for code the host calls
// into the interpreter from outside.
template <class Fn>
auto asHostCall(Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const ScriptError& e) {
        throw toEnvelope(e);
    }
}

}  // namespace lang
}  // namespace interpi

#endif
