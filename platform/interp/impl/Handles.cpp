// Function handles of the interpreter's own functions: a local function of a file (kept with
// the file's code) and an anonymous function (kept with the values it captured); and the
// numbers of inputs and outputs that "nargin" and "nargout" give of a function.
#include "Builtin.hpp"
#include "Calls.hpp"
#include "Evaluator.hpp"
#include "InterpInternal.hpp"
#include "corvex_standin/cx.hpp"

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

namespace {

// The record of a handle of one of the kinds above, or null.
template <class Record>
const Record* recordOf(const cxArray* handle) {
    const cxFhCallbacks* kind = corvex_standin::cx::handleKind(handle);
    if (!kind || kind->addRef != addRef<Record>) return nullptr;
    return static_cast<const Record*>(cxGetFunctionHandleRecord(handle));
}

// nargin(f) and nargout(f): how many inputs (outputs) f declares, negative when the last of
// them is varargin (varargout). f is a function handle or the name of a local function of the
// file whose code runs or of a function file on the host path.
Values declaredCount(const char* fn, bool inputs, const Values& args) {
    checkArgs(fn, args, 1, 1);
    const cxArray* f = args[0].get();
    auto count = [](std::size_t n, bool rest) { return number(rest ? -static_cast<double>(n) : static_cast<double>(n)); };
    std::shared_ptr<const Unit> unit;  // keeps the definition while it is read
    const FunctionDef* def = nullptr;
    std::string name;
    if (cxIsFunctionHandle(f)) {
        if (const auto* local = recordOf<LocalRecord>(f)) {
            unit = local->unit;
            def = local->fn;
        } else if (const auto* anonymous = recordOf<AnonymousRecord>(f)) {
            if (!inputs)
                fail("Corvex:interp:nargout:NotAFunctionFile", "nargout cannot count the outputs of an anonymous function.");
            return {count(anonymous->anon->params.size(), anonymous->anon->varargin)};
        } else if (isNamedHandle(f)) {
            name = cxFunctionHandleToString(f);
        } else {
            fail(std::string("Corvex:interp:") + fn + ":NotAFunctionFile",
                 std::string(fn) + " cannot count the " + (inputs ? "inputs" : "outputs") + " of this function handle.");
        }
    } else {
        name = textArg(fn, args, 0);
        if ((unit = runningUnit())) {
            const auto it = unit->byName.find(name);
            if (it != unit->byName.end()) def = it->second;
        }
    }
    if (!def) {
        unit = codeOf(*resolve(name));
        if (unit && unit->script) fail(std::string("Corvex:interp:") + fn + ":NotAFunctionFile", "'" + name + "' is a script.");
        if (unit && !unit->functions.empty()) def = unit->functions.front().get();
    }
    if (!def)
        fail(std::string("Corvex:interp:") + fn + ":NotAFunctionFile",
             "'" + name + "' is not a function of a code file: " + fn + " cannot count its " +
                 (inputs ? "inputs." : "outputs."));
    return {inputs ? count(def->params.size(), def->varargin) : count(def->outputs.size(), def->varargout)};
}

const bool registered = [] {
    addValueBuiltin("nargin", [](const Values& args, int) { return declaredCount("nargin", true, args); });
    addValueBuiltin("nargout", [](const Values& args, int) { return declaredCount("nargout", false, args); });
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
