// Function handles of the interpreter's own functions: a local function of a file (kept with
// the file's code) and an anonymous function (kept with the values it captured).
#include "Evaluator.hpp"

namespace interpi {
namespace lang {

namespace {

struct LocalRecord {
    long references;
    std::shared_ptr<const Unit> unit;
    const FunctionDef* fn;
};

struct AnonymousRecord {
    long references;
    std::shared_ptr<const Unit> unit;
    std::shared_ptr<AnonymousFunction> anon;
    std::vector<Value> captured;
};

template <class Record>
void addRef(void* record) {
    if (record) ++static_cast<Record*>(record)->references;
}

template <class Record>
void release(void* record) {
    auto* r = static_cast<Record*>(record);
    if (r && --r->references <= 0) delete r;
}

bool sameRecord(const void* a, const void* b) { return a && a == b; }

const char* localName(const void* record) { return static_cast<const LocalRecord*>(record)->fn->name.c_str(); }
const char* anonymousText(const void* record) {
    return static_cast<const AnonymousRecord*>(record)->anon->text.c_str();
}

cxArray* describe(const char* function, const char* type, const std::string& file) {
    const char* fields[] = {"function", "type", "file"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
    cxSetFieldByNumber(s, 0, 0, cxCreateString(function));
    cxSetFieldByNumber(s, 0, 1, cxCreateString(type));
    cxSetFieldByNumber(s, 0, 2, cxCreateString(file.c_str()));
    return s;
}
cxArray* localStruct(const void* record) {
    const auto* r = static_cast<const LocalRecord*>(record);
    return describe(r->fn->name.c_str(), "scopedfunction", r->unit->file);
}
cxArray* anonymousStruct(const void* record) {
    const auto* r = static_cast<const AnonymousRecord*>(record);
    return describe(r->anon->text.c_str(), "anonymous", r->unit ? r->unit->file : std::string());
}

// Runs a call of a handle for the host: inputs stay the caller's, outputs become its own.
template <class Body>
void hostCall(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs, Body body) {
    asHostCall([&] {
        Values args;
        args.reserve(static_cast<std::size_t>(nrhs > 0 ? nrhs : 0));
        for (int k = 0; k < nrhs; ++k) args.push_back(Value::borrowedFrom(prhs[k]));
        Values out = body(args);
        const std::size_t slots = static_cast<std::size_t>(nlhs > 1 ? nlhs : 1);
        for (std::size_t k = 0; k < out.size() && k < slots; ++k) plhs[k] = out[k].release();
    });
}

void invokeLocal(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    const auto* r = static_cast<const LocalRecord*>(record);
    hostCall(nlhs, plhs, nrhs, prhs, [&](const Values& args) { return callFunction(r->unit, *r->fn, args, nlhs); });
}

void invokeAnonymous(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    const auto* r = static_cast<const AnonymousRecord*>(record);
    hostCall(nlhs, plhs, nrhs, prhs, [&](const Values& args) {
        return evaluateAnonymous(r->unit, *r->anon, r->captured, r->anon->text, args, nlhs);
    });
}

void registerKinds() {
    // The array stand-in keeps handle kinds across resets, so one registration is enough.
    static const bool registered = [] {
        static const cxFhCallbacks local = {addRef<LocalRecord>, release<LocalRecord>, sameRecord, localName, localStruct};
        static const cxFhCallbacks anonymous = {addRef<AnonymousRecord>, release<AnonymousRecord>, sameRecord,
                                                anonymousText, anonymousStruct};
        cxFunctionHandleRegistration(&local);
        cxFunctionHandleRegistration(&anonymous);
        return true;
    }();
    (void)registered;
}

// The caller's arrays are copied: the handle may outlive the call that gave them.
Value kept(const Value& v) {
    if (!v || !v.borrowed()) return v;
    return Value::adopt(cxDuplicateArray(v.get()));
}

}  // namespace

Value localHandle(const std::shared_ptr<const Unit>& unit, const FunctionDef& fn) {
    registerKinds();
    auto* record = new LocalRecord{1, unit, &fn};
    try {
        return Value::adopt(cxCreateFunctionHandle(invokeLocal, record, addRef<LocalRecord>, release<LocalRecord>));
    } catch (...) {
        delete record;
        throw;
    }
}

Value anonymousHandle(const Frame& frame, const std::shared_ptr<AnonymousFunction>& anon) {
    registerKinds();
    auto* record = new AnonymousRecord{1, frame.unit, anon, {}};
    try {
        record->captured.reserve(anon->captures.size());
        for (const auto& c : anon->captures)
            record->captured.push_back(c.second >= 0 && static_cast<std::size_t>(c.second) < frame.vars.size()
                                           ? kept(frame.vars[c.second])
                                           : Value());
        return Value::adopt(
            cxCreateFunctionHandle(invokeAnonymous, record, addRef<AnonymousRecord>, release<AnonymousRecord>));
    } catch (...) {
        delete record;
        throw;
    }
}

}  // namespace lang
}  // namespace interpi
