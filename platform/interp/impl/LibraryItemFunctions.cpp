// The host functions around library items: the current file name, "edit" and "clear", and the
// recording fakes of the network engine's builder functions.
#include <memory>

#include "InterpInternal.hpp"

namespace {

using corvex_standin::interp::LibraryCall;

struct State {
    std::string fileName;
    std::vector<std::pair<std::string, std::shared_ptr<cxArray>>> fields;
    std::vector<LibraryCall> calls;
};

State& state() {
    static State s;
    return s;
}

std::string describe(const cxArray* a) {
    std::string text;
    if (interpi::textOf(a, text)) return text;
    if (!a) return "<null>";
    return std::string("<") + (cxGetClassID(a) == cxOBJECT_CLASS ? "object " : "") + cxGetClassName(a) + ">";
}

void record(const std::string& name, int nrhs, cxArray** prhs) {
    LibraryCall call{name, {}};
    for (int i = 0; i < nrhs; ++i) call.inputs.push_back(describe(prhs[i]));
    state().calls.push_back(std::move(call));
}

void fileName(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    interpi::checkCounts("pm_qsfilename", nlhs, 1, nrhs, 0, 0);
    record("pm_qsfilename", nrhs, prhs);
    plhs[0] = cxCreateString(state().fileName.c_str());
}

void edit(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    interpi::checkCounts("edit", nlhs, 0, nrhs, 0, 1);
    record("edit", nrhs, prhs);
}

void clear(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    interpi::checkCounts("clear", nlhs, 0, nrhs, 0, nrhs);
    record("clear", nrhs, prhs);
    // A name of a language file's module or a protected file's path is forgotten as well.
    for (int i = 0; i < nrhs; ++i) {
        std::string name;
        if (interpi::textOf(prhs[i], name)) interpi::clearFunctionNamed(name);
    }
}

void setField(cxArray* object, const char* field, cxArray* value) {
    cxArray* in[3] = {object, cxCreateString(field), value};
    std::unique_ptr<cxArray, void (*)(cxArray*)> name(in[1], cxDestroyArray);
    inCallFcn(0, nullptr, 3, in, "set");
}

void setupInfo(int, cxArray**, int nrhs, cxArray** prhs) {
    record("ne_setupinfo", nrhs, prhs);
    std::string path;
    if (nrhs < 2 || !interpi::textOf(prhs[0], path) || cxGetClassID(prhs[1]) != cxOBJECT_CLASS) return;
    const std::size_t slash = path.rfind('/');
    std::unique_ptr<cxArray, void (*)(cxArray*)> source(cxCreateString(path.c_str()), cxDestroyArray);
    std::unique_ptr<cxArray, void (*)(cxArray*)> folder(
        cxCreateString(slash == std::string::npos ? "" : path.substr(0, slash).c_str()), cxDestroyArray);
    setField(prhs[1], "SourceFile", source.get());
    setField(prhs[1], "Directory", folder.get());
    // The compiled equation library of the item, where "ne_getmodulepath" puts its source and
    // "ne_buildmodule" builds it.
    const std::string module = interpi::equationModuleFolder() + interpi::equationModuleName(path);
    std::unique_ptr<cxArray, void (*)(cxArray*)> eqnSource(cxCreateString((module + ".c").c_str()), cxDestroyArray);
    std::unique_ptr<cxArray, void (*)(cxArray*)> eqnLib(cxCreateString((module + ".so").c_str()), cxDestroyArray);
    setField(prhs[1], "GeneratedEqnSource", eqnSource.get());
    setField(prhs[1], "GeneratedEqnLib", eqnLib.get());
    for (const auto& f : state().fields) setField(prhs[1], f.first.c_str(), f.second.get());
}

// "ne_postprocesscg"(files, header): recorded with its three texts, the source and header
// names of the cell first; the files are left as they are.
void postprocessCg(int, cxArray**, int nrhs, cxArray** prhs) {
    LibraryCall call{"ne_postprocesscg", {}};
    for (int i = 0; i < nrhs; ++i) {
        if (prhs[i] && cxIsCell(prhs[i])) {
            for (std::size_t k = 0; k < cxGetNumberOfElements(prhs[i]); ++k) call.inputs.push_back(describe(cxGetCell(prhs[i], k)));
        } else {
            call.inputs.push_back(describe(prhs[i]));
        }
    }
    state().calls.push_back(std::move(call));
}

interpi::HostFunction recorder(const std::string& name) {
    return [name](int, cxArray**, int nrhs, cxArray** prhs) { record(name, nrhs, prhs); };
}

const bool registered = [] {
    corvex_standin::interp::addBuiltin("pm_qsfilename", fileName);
    corvex_standin::interp::addBuiltin("edit", edit);
    corvex_standin::interp::addBuiltin("clear", clear);
    return true;
}();

}  // namespace

namespace interpi {

void resetLibraryItemFunctions() { state() = State(); }

void addLibraryItemFakes(std::map<std::string, HostFunction>& group) {
    (void)registered;
    group["ne_setupinfo"] = setupInfo;
    group["ne_postprocesscg"] = postprocessCg;
    for (const char* name : {"ne_prefinishbuilder", "ne_postfinishbuilder", "ne_updatedependency"})
        group[name] = recorder(name);
}

}  // namespace interpi

namespace corvex_standin {
namespace interp {

void setCurrentFileName(const std::string& name) { state().fileName = name; }

void setSetupInfoField(const std::string& field, cxArray* value) {
    if (value) cxSetArrayScope(value, 0);
    state().fields.emplace_back(field, std::shared_ptr<cxArray>(value, cxDestroyArray));
}

const std::vector<LibraryCall>& libraryCalls() { return state().calls; }
void clearLibraryCalls() { state().calls.clear(); }

}  // namespace interp
}  // namespace corvex_standin
