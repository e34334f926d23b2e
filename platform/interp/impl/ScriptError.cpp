/*
 * Carries errors between the interpreter's ScriptError and the host's envelope in both directions,
 * with id, message, frames and causes. The frame pointer of an entry has no field in the host's
 * struct, so it is null after a round trip.
 */
#include "ScriptError.hpp"

#include <cmath>

#include "Value.hpp"

namespace interpi {
namespace lang {

void fail(const std::string& id, const std::string& message) { throw ScriptError(id, message); }

cxArray* stackArray(const std::vector<StackEntry>& stack) {
    const char* fields[] = {"file", "name", "line", "column"};
    cxArray* s = cxCreateStructMatrix(stack.size(), 1, 4, fields);
    cxSetArrayScope(s, 0);
    for (std::size_t k = 0; k < stack.size(); ++k) {
        cxSetFieldByNumber(s, k, 0, cxCreateString(stack[k].file.c_str()));
        cxSetFieldByNumber(s, k, 1, cxCreateString(stack[k].name.c_str()));
        cxSetFieldByNumber(s, k, 2, cxCreateDoubleScalar(stack[k].line));
        cxSetFieldByNumber(s, k, 3, cxCreateDoubleScalar(stack[k].column));
    }
    return s;
}

std::vector<StackEntry> stackEntries(const cxArray* stack) {
    std::vector<StackEntry> entries;
    if (!stack || !cxIsStruct(stack)) return entries;
    // A line or column that is not a finite positive number below 1e9 reads as 0, the mark for
    // unknown; the bounds also keep the cast to int in range. A value of 12.7 becomes 12.
    auto number = [](const cxArray* a) {
        double v = 0;
        return scalarValue(a, v) && std::isfinite(v) && v > 0 && v < 1e9 ? static_cast<int>(v) : 0;
    };
    for (std::size_t k = 0; k < cxGetNumberOfElements(stack); ++k) {
        StackEntry e;
        e.file = textOrEmpty(cxGetField(stack, k, "file"));
        e.name = textOrEmpty(cxGetField(stack, k, "name"));
        e.line = number(cxGetField(stack, k, "line"));
        e.column = number(cxGetField(stack, k, "column"));
        entries.push_back(e);
    }
    return entries;
}

ScriptError fromEnvelope(const Vantrell::KqException::KqExceptionEnvelope& e) {
    ScriptError error(e.GetIdentifier(), e.GetMessage());
    error.stack = stackEntries(e.GetStack());
    error.causes = e.GetCauses();
    return error;
}

Vantrell::KqException::KqExceptionEnvelope toEnvelope(const ScriptError& e) {
    // An error without frames travels with a null stack rather than an empty struct.
    cxArray* stack = e.stack.empty() ? nullptr : stackArray(e.stack);
    Vantrell::KqException::KqExceptionEnvelope envelope(e.id, e.message, stack, true);
    // stackArray leaves ownership with its caller, so the struct is released once the envelope has
    // been built from it.
    if (stack) cxDestroyArray(stack);
    for (const auto& cause : e.causes) envelope.AddCause(&cause);
    return envelope;
}

}  // namespace lang
}  // namespace interpi
