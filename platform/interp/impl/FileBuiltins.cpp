// The file built-ins on the real filesystem ("exist", which knows variables, functions and
// classes as well, "mkdir", "rmdir"), what "clear" does to modules and protected files, and
// the network engine's "eqn" and "ne_reserved".
#include <filesystem>
#include <system_error>
#include <vector>

#include "CodeFiles.hpp"
#include "Evaluator.hpp"
#include "InterpInternal.hpp"
#include "corvex_standin/modules.hpp"
#include "corvex_standin/objects.hpp"

namespace interpi {

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& reservedNames() {
    static std::vector<std::string> names{"across", "through"};
    return names;
}

// exist(name) or exist(name, kind), as the host answers: 1 for a variable of the code that
// runs, 5 for a host function, 2, 3 or 6 for a code, compiled or protected file on the host
// path, 2 for a file, 7 for a folder, 8 for a class, 0 for none; the kinds "var", "builtin",
// "file" (files and folders), "dir" and "class" look for that kind only.
void exist(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("exist", nlhs, 1, nrhs, 1, 2);
    const std::string name = textInput("exist", nrhs, prhs, 0);
    const std::string kind = nrhs > 1 ? textInput("exist", nrhs, prhs, 1) : std::string();
    if (!kind.empty() && kind != "var" && kind != "builtin" && kind != "file" && kind != "dir" && kind != "class")
        raise("Corvex:interp:exist:InvalidKind",
              "The kind '" + kind + "' of exist is not 'var', 'builtin', 'file', 'dir' or 'class'.");
    auto wanted = [&](const char* k) { return kind.empty() || kind == k; };
    std::error_code ec;
    const fs::file_status status = name.empty() ? fs::file_status() : fs::status(name, ec);
    std::string path, extension;
    double answer = 0;
    if (wanted("var") && lang::isVariable(name))
        answer = 1;
    else if (wanted("builtin") && findDefined(name))
        answer = 5;
    else if (wanted("file") && lang::findOnPath(name, path, extension))
        answer = extension == ".cxea64" ? 3 : extension == ".p" ? 6 : 2;
    else if ((wanted("file") || wanted("dir")) && !ec && fs::is_directory(status))
        answer = 7;
    else if (wanted("file") && !ec && fs::is_regular_file(status))
        answer = 2;
    else if (wanted("class"))
        for (corvex_standin::interp::ObjectSystem* system : corvex_standin::interp::objectSystems())
            if (system->isClass(name)) answer = 8;
    plhs[0] = cxCreateDoubleScalar(answer);
}

// mkdir(folder): makes the folder and its missing parents; the output is true on success.
// A failure raises "Corvex:interp:mkdir:Failed" when no output is asked for.
void makeFolder(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("mkdir", nlhs, 1, nrhs, 1, 1);
    const std::string path = textInput("mkdir", nrhs, prhs, 0);
    std::error_code ec;
    fs::create_directories(path, ec);
    const bool made = !ec && fs::is_directory(path, ec);
    if (!made && nlhs < 1)
        raise("Corvex:interp:mkdir:Failed", "Cannot make the folder '" + path + "'.");
    plhs[0] = cxCreateLogicalScalar(made);
}

// rmdir(folder) removes an empty folder; rmdir(folder, "s") the folder with everything in it.
void removeFolder(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("rmdir", nlhs, 1, nrhs, 1, 2);
    const std::string path = textInput("rmdir", nrhs, prhs, 0);
    const std::string option = nrhs > 1 ? textInput("rmdir", nrhs, prhs, 1) : std::string();
    if (!option.empty() && option != "s")
        raise("Corvex:interp:rmdir:InvalidOption", "The option '" + option + "' of rmdir is not 's'.");
    std::error_code ec;
    bool removed = false;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        if (option == "s")
            removed = fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec;
        else
            removed = fs::remove(path, ec) && !ec;
    }
    if (!removed && nlhs < 1)
        raise("Corvex:interp:rmdir:Failed", "Cannot remove the folder '" + path + "'.");
    plhs[0] = cxCreateLogicalScalar(removed);
}

// eqn(...): echoes its inputs as its outputs.
void eqn(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    for (int i = 0; i < nlhs && i < nrhs; ++i) plhs[i] = prhs[i];
}

// ne_reserved(): the reserved names as a 1 x n cell (nothing when no output is asked for).
void neReserved(int nlhs, cxArray** plhs, int nrhs, cxArray**) {
    checkCounts("ne_reserved", nlhs, 1, nrhs, 0, 0);
    if (nlhs < 1) return;
    const auto& names = reservedNames();
    cxArray* cell = cxCreateCellMatrix(1, names.size());
    for (std::size_t k = 0; k < names.size(); ++k) cxSetCell(cell, k, cxCreateString(names[k].c_str()));
    plhs[0] = cell;
}

}  // namespace

void clearFunctionNamed(const std::string& name) {
    if (!clearModuleNamed(name)) unloadFunctionObject(name);
}

void addFileBuiltins(std::map<std::string, HostFunction>& functions) {
    reservedNames() = {"across", "through"};
    functions["exist"] = exist;
    functions["mkdir"] = makeFolder;
    functions["rmdir"] = removeFolder;
    functions["eqn"] = eqn;
    functions["ne_reserved"] = neReserved;
}

}  // namespace interpi

namespace corvex_standin {
namespace interp {

void setReservedNames(const std::vector<std::string>& names) { interpi::reservedNames() = names; }

}  // namespace interp
}  // namespace corvex_standin
