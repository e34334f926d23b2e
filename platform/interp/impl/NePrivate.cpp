// The network engine's private group "ne_private" with its fourteen scriptable functions, and
// the host's test of variable names.
#include <cstdlib>
#include <filesystem>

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

void moduleIsCurrent(int, cxArray** plhs, int, cxArray**) { plhs[0] = cxCreateLogicalScalar(false); }

std::string moduleFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/ne_modules";
}

const char* const kModuleName = "ne_module";

void modulePath(int nlhs, cxArray** plhs, int, cxArray**) {
    plhs[0] = cxCreateString(moduleFolder().c_str());
    if (nlhs > 1) plhs[1] = cxCreateString(kModuleName);
}

// Compiles <folder>/<name>.c of the default module path into <folder>/<name>.so, as the
// code-generation stand-in builds generated C (gcc with an argument vector, never a shell).
void buildModule(int, cxArray**, int, cxArray**) {
    const std::string base = moduleFolder() + "/" + kModuleName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(base + ".c", ec))
        raise("Corvex:interp:ne_buildmodule:NoSource", "There is no module source " + base + ".c.");
    if (!corvex_standin::cg::compileSharedLibrary({base + ".c"}, base + ".so").ok())
        raise("Corvex:interp:ne_buildmodule:CompileFailed", "gcc could not build " + base + ".so.");
}

}  // namespace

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
        {"ne_postprocesscg", none},
    };
    addLibraryItemFakes(group);
    return group;
}

}  // namespace interpi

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
