// The network engine's private group "ne_private" with its scriptable functions, and
// the host's test of variable names.
#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "InterpInternal.hpp"
#include "corvex_standin/cg.hpp"

namespace interpi {

namespace {

void none(int, cxArray**, int, cxArray**) {}

// (status 0, [], ""): the diagnoses found nothing.
void diagnose(int nlhs, cxArray** plhs, int, cxArray**) {
    plhs[0] = cxCreateDoubleScalar(0);
    if (nlhs > 1) plhs[1] = cxCreateDoubleMatrix(0, 0, cxREAL);
    if (nlhs > 2) plhs[2] = cxCreateString("");
}

// (status 0, values [], id "", message ""): a linearization without values.
void linearize(int nlhs, cxArray** plhs, int, cxArray**) {
    plhs[0] = cxCreateDoubleScalar(0);
    if (nlhs > 1) plhs[1] = cxCreateDoubleMatrix(0, 0, cxREAL);
    if (nlhs > 2) plhs[2] = cxCreateString("");
    if (nlhs > 3) plhs[3] = cxCreateString("");
}

void computationalUnits(int, cxArray** plhs, int, cxArray**) {
    const char* units[] = {"m", "s", "kg"};
    cxArray* cell = cxCreateCellMatrix(1, 3);
    for (std::size_t k = 0; k < 3; ++k) cxSetCell(cell, k, cxCreateString(units[k]));
    plhs[0] = cell;
}

}  // namespace

// ---- Compiled equation libraries

struct ModuleState {
    bool current = false;
    std::string folder;  // scripted; empty: $TMPDIR/ne_modules/
};

ModuleState& moduleState() {
    static ModuleState s;
    return s;
}

namespace {

void moduleIsCurrent(int, cxArray** plhs, int, cxArray**) { plhs[0] = cxCreateLogicalScalar(moduleState().current); }

// The source path of the info object given: its "SourceFile" (the object library's "get"), ""
// for anything that is not an object.
std::string sourceFileOf(int nrhs, cxArray** prhs) {
    if (nrhs < 1 || !prhs[0] || cxGetClassID(prhs[0]) != cxOBJECT_CLASS) return "";
    cxArray* name = cxCreateString("SourceFile");
    cxArray* in[2] = {prhs[0], name};
    cxArray* out = nullptr;
    try {
        inCallFcn(1, &out, 2, in, "get");
    } catch (...) {
        cxDestroyArray(name);
        throw;
    }
    cxDestroyArray(name);
    std::string path;
    textOf(out, path);
    cxDestroyArray(out);
    return path;
}

// (folder, module name) of the info object; the folder is made when it is missing.
void modulePath(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    const std::string folder = equationModuleFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        raise("Corvex:interp:ne_getmodulepath:NoFolder", "The module folder " + folder + " cannot be made.");
    plhs[0] = cxCreateString(folder.c_str());
    if (nlhs > 1) plhs[1] = cxCreateString(equationModuleName(sourceFileOf(nrhs, prhs)).c_str());
}

// The loaded library that exports the builder interface of equation libraries, or "" when none
// is loaded. Libraries are linked against it, so that their calls bind to it however the host
// loaded it (a library the host opened on its own does not lend its symbols to others).
std::string builderInterfaceLibrary() {
    std::string found;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
            if (!handle) return 0;
            void* symbol = dlsym(handle, "ne_builder_add_group");
            Dl_info where{};
            const bool known = symbol && dladdr(symbol, &where) && where.dli_fname && *where.dli_fname;
            if (known) *static_cast<std::string*>(data) = where.dli_fname;
            dlclose(handle);
            return known ? 1 : 0;
        },
        &found);
    return found;
}

// Compiles <folder><name>.c of the info object's module, with the library entry of the
// run-time support, into <folder><name>.so (gcc with an argument vector, never a shell).
void buildModule(int, cxArray**, int nrhs, cxArray** prhs) {
    const std::string base = equationModuleFolder() + equationModuleName(sourceFileOf(nrhs, prhs));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(base + ".c", ec))
        raise("Corvex:interp:ne_buildmodule:NoSource", "There is no module source " + base + ".c.");
    std::vector<std::string> inputs = {base + ".c", corvex_standin::cg::rtDirectory() + "/ne_kqi_entry.c"};
    const std::string provider = builderInterfaceLibrary();
    if (!provider.empty()) inputs.push_back(provider);
    const corvex_standin::cg::CompileResult result = corvex_standin::cg::compileSharedLibrary(inputs, base + ".so");
    if (!result.ok())
        raise("Corvex:interp:ne_buildmodule:CompileFailed", "gcc could not build " + base + ".so:\n" + result.output);
}

}  // namespace

std::string equationModuleFolder() {
    std::string folder = moduleState().folder;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ne_modules";
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string equationModuleName(const std::string& sourcePath) {
    if (sourcePath.empty()) return "ne_module";
    const std::size_t slash = sourcePath.rfind('/');
    std::string stem = sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = stem.find('.');
    if (dot != std::string::npos) stem.erase(dot);
    if (stem.size() > 40) stem.erase(40);
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    if (stem.empty() || !std::isalpha(static_cast<unsigned char>(stem[0]))) stem = "m_" + stem;
    // FNV-1a of the whole path: two sources of one file name in different folders get
    // different modules.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : sourcePath) hash = (hash ^ c) * 16777619u;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%08x", static_cast<unsigned>(hash));
    return stem + suffix;
}

void resetEquationModules() { moduleState() = ModuleState(); }

std::map<std::string, HostFunction> nePrivateDefaults() {
    std::map<std::string, HostFunction> group{
        {"ne_runstartup", none},
        {"ne_pre_dc_diagnose", diagnose},
        {"ne_pre_transient_diagnose", diagnose},
        {"ne_linearize", linearize},
        {"ne_setupinfo", none},
        {"ne_prefinishbuilder", none},
        {"ne_postfinishbuilder", none},
        {"ne_updatedependency", none},
        {"ne_computationalunits", computationalUnits},
        {"ne_buildimpl", none},
        {"ne_ismodulecurrent", moduleIsCurrent},
        {"ne_getmodulepath", modulePath},
        {"ne_buildmodule", buildModule},
    };
    addLibraryItemFakes(group);
    return group;
}

}  // namespace interpi

namespace corvex_standin {
namespace interp {

void setModuleCurrent(bool current) { interpi::moduleState().current = current; }
void setModuleFolder(const std::string& folder) { interpi::moduleState().folder = folder; }
std::string moduleFolder() { return interpi::equationModuleFolder(); }
std::string moduleName(const std::string& sourcePath) { return interpi::equationModuleName(sourcePath); }

}  // namespace interp
}  // namespace corvex_standin

extern "C" bool inIsValidVariableName(const char* name) {
    if (!name) return false;
    const std::size_t n = std::char_traits<char>::length(name);
    if (n == 0 || n > 63) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name[0])) return false;
    for (std::size_t k = 1; k < n; ++k)
        if (!letter(name[k]) && !(name[k] >= '0' && name[k] <= '9') && name[k] != '_') return false;
    return true;
}
