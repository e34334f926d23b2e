#include "Calls.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "CodeFiles.hpp"
#include "InterpInternal.hpp"
#include "Operators.hpp"
#include "corvex_standin/modules.hpp"

namespace interpi {
namespace lang {

namespace {

using corvex_standin::interp::HostFunction;

std::vector<const cxArray*> arraysOf(const Values& values) {
    std::vector<const cxArray*> arrays;
    arrays.reserve(values.size());
    for (const Value& v : values) arrays.push_back(v.get());
    return arrays;
}

Values adoptAll(const std::vector<cxArray*>& arrays) {
    Values out;
    out.reserve(arrays.size());
    for (std::size_t k = 0; k < arrays.size(); ++k) {
        if (!arrays[k]) {
            // A gap: the arrays after it are the caller's still.
            for (std::size_t j = k + 1; j < arrays.size(); ++j)
                if (arrays[j]) cxDestroyArray(arrays[j]);
            break;
        }
        out.push_back(Value::adopt(arrays[k]));
    }
    return out;
}

bool anyObject(const Values& args) {
    for (const Value& v : args)
        if (isObject(v.get())) return true;
    return false;
}

Resolved lookupName(const std::string& name) {
    Resolved r;
    r.name = name;
    if (const HostFunction* fn = findDefined(name)) {
        r.kind = Resolved::Host;
        r.host = fn;
        return r;
    }
    std::string path, extension;
    if (findOnPath(name, path, extension)) {
        if (extension == ".cxea64") {
            const Gateway gateway = extensionGateway(path);
            r.kind = Resolved::Host;
            r.gateway = [gateway](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
                gateway(nlhs, plhs, nrhs, const_cast<const cxArray**>(prhs));
            };
            return r;
        }
        if (extension == ".dnv") {
            // The module driver makes the file's name a host function.
            try {
                corvex_standin::interp::Modules::open(path);
            } catch (const std::runtime_error& e) {
                fail("Corvex:interp:NoModuleDriver", "The file '" + path + "' cannot be opened: " + e.what() + ".");
            }
            if (const HostFunction* fn = findDefined(name)) {
                r.kind = Resolved::Host;
                r.host = fn;
            }
            return r;
        }
        r.kind = Resolved::File;
        r.path = path;
        return r;
    }
    for (ObjectSystem* system : corvex_standin::interp::objectSystems()) {
        if (system->isClass(name)) {
            r.kind = Resolved::Class;
            r.system = system;
            return r;
        }
    }
    return r;
}

struct Entry {
    unsigned long generation = 0;
    Resolved resolved;
};

std::string stemOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

Values callFile(const std::string& path, const Values& args, int nargout) {
    const std::string stem = stemOf(path);
    const FileCode code = codeOfFile(path, stem);
    if (code.kind == FileCode::Code) {
        if (code.unit->script) {
            if (!args.empty()) fail("Corvex:interp:TooManyInputs", "The script " + stem + " takes no input arguments.");
            if (nargout > 0) fail("Corvex:interp:TooManyOutputs", "The script " + stem + " gives no output arguments.");
            runScriptInCaller(code.unit);
            return {};
        }
        if (code.unit->functions.empty()) fail("Corvex:interp:NoFunction", "The file " + path + " defines no function.");
        return callFunction(code.unit, *code.unit->functions.front(), args, nargout);
    }
    // Registered answers go through the file's function object, as the host calls the file.
    inFunctionObject* object = inDispatcherCreateFunctionObject(path.c_str(), 1);
    if (!object) fail("Corvex:interp:CannotReadFile", "The code file '" + path + "' cannot be called.");
    return callHost([object](int nlhs, cxArray** plhs, int nrhs,
                             cxArray** prhs) { inFunctionObjectCall(object, nlhs, plhs, nrhs, prhs); },
                    args, nargout);
}

}  // namespace

unsigned long resolutionGeneration() { return registryGeneration(); }

const Resolved* resolve(const std::string& name) {
    // Entries are changed in place, never removed: call sites keep pointers to them.
    static auto* table = new std::unordered_map<std::string, Entry>;
    Entry& entry = (*table)[name];
    const unsigned long generation = resolutionGeneration();
    if (entry.generation != generation) {
        Resolved r = lookupName(name);
        entry.resolved = std::move(r);
        // Opening a module changes the generation: the entry is current as of now.
        entry.generation = resolutionGeneration();
    }
    return &entry.resolved;
}

std::shared_ptr<const Unit> codeOf(const Resolved& r) {
    if (r.kind != Resolved::File) return nullptr;
    FileCode code = codeOfFile(r.path, stemOf(r.path));
    return code.kind == FileCode::Code ? std::move(code.unit) : nullptr;
}

Values callHost(const HostFunction& fn, const Values& args, int nargout) {
    std::vector<cxArray*> in(args.size());
    for (std::size_t k = 0; k < args.size(); ++k) in[k] = args[k].get();
    const int slots = nargout > 1 ? nargout : 1;
    std::vector<cxArray*> out(static_cast<std::size_t>(slots), nullptr);
    invoke(fn, nargout, out.data(), static_cast<int>(in.size()), in.data());
    return adoptAll(out);
}

Values callResolved(const Resolved& r, const Values& args, int nargout) {
    switch (r.kind) {
    case Resolved::Host: {
        Values out;
        if (anyObject(args) && dispatchToObjects(r.name, args, out)) return out;
        // A copy: the function may redefine its own name while it runs.
        const HostFunction fn = r.host ? *r.host : r.gateway;
        return callHost(fn, args, nargout);
    }
    case Resolved::File: {
        const std::string path = r.path;
        return callFile(path, args, nargout);
    }
    case Resolved::Class: {
        ObjectSystem* system = r.system;
        const std::string name = r.name;
        return {Value::adopt(system->construct(name, arraysOf(args)))};
    }
    case Resolved::None: {
        Values out;
        if (anyObject(args) && dispatchToObjects(r.name, args, out)) return out;
        fail("Corvex:interp:UndefinedFunction", "Undefined function or variable '" + r.name + "'.");
    }
    }
    return {};
}

Values callNamed(const std::string& name, const Values& args, int nargout) {
    return callResolved(*resolve(name), args, nargout);
}

Values callHandle(const Value& handle, const Values& args, int nargout) {
    std::string name;
    if (textOf(handle.get(), name)) return callNamed(name, args, nargout);
    if (!cxIsFunctionHandle(handle.get()))
        fail("Corvex:interp:NotAFunction", "The value called is no function handle.");
    const Value kept = handle;
    return callHost([&kept](int nlhs, cxArray** plhs, int nrhs,
                            cxArray** prhs) { cxInvokeFunctionHandle(kept.get(), nlhs, plhs, nrhs, prhs); },
                    args, nargout);
}

ObjectSystem* systemOf(const Value& v) { return corvex_standin::interp::objectSystemOf(v.get()); }

Values invokeMethod(ObjectSystem* system, const Value& object, const std::string& method, const Values& args) {
    return adoptAll(system->invoke(object.get(), method, arraysOf(args)));
}

bool dispatchToObjects(const std::string& method, const Values& args, Values& out) {
    if (!anyObject(args)) return false;
    const std::vector<const cxArray*> arrays = arraysOf(args);
    for (ObjectSystem* system : corvex_standin::interp::objectSystems()) {
        bool mine = false;
        for (const cxArray* a : arrays) mine = mine || system->owns(a);
        if (!mine) continue;
        std::vector<cxArray*> results;
        if (system->dispatch(method, arrays, results)) {
            out = adoptAll(results);
            return true;
        }
    }
    return false;
}

bool truthOf(const Value& v) {
    const cxArray* a = v.get();
    if (isObject(a)) {
        Values out;
        if (!dispatchToObjects("logical", {v}, out) || out.empty())
            fail("Corvex:interp:NoLogicalValue", std::string("Objects of class ") + cxGetClassName(a) +
                                                     " cannot be converted to a logical value.");
        return truthOf(out.front());
    }
    if (a && !isPlainData(a))
        fail("Corvex:interp:NoLogicalValue", std::string("Conversion to logical from ") + cxGetClassName(a) +
                                                 " is not possible.");
    if (a && !cxIsLogical(a) && !cxIsChar(a))
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
            if (std::isnan(elementAt(a, k))) nanToLogical();
    return isTrue(a);
}

}  // namespace lang

HostFunction pathFunction(const std::string& name) {
    const lang::Resolved* r = lang::asHostCall([&] { return lang::resolve(name); });
    if (r->kind == lang::Resolved::None) return HostFunction();
    if (r->kind == lang::Resolved::Host) return r->host ? *r->host : r->gateway;
    const lang::Resolved copy = *r;
    return [copy](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        lang::asHostCall([&] {
            lang::Values args;
            for (int k = 0; k < nrhs; ++k) args.push_back(lang::Value::borrowedFrom(prhs[k]));
            lang::Values out = lang::callResolved(copy, args, nlhs);
            for (std::size_t k = 0; k < out.size() && k < static_cast<std::size_t>(nlhs > 1 ? nlhs : 1); ++k)
                plhs[k] = out[k].release();
        });
    };
}

}  // namespace interpi
