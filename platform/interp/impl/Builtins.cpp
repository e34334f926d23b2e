#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "InterpInternal.hpp"

namespace interpi {

namespace {

cxArray* textArray(const std::string& text) { return cxCreateString(text.c_str()); }

std::string currentFolder() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            raise("Corvex:interp:cd:NoCurrentFolder",
                  std::string("The current folder cannot be read: ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// feval(f, args...): f is a function handle or the name of a function.
void feval(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs < 1) raise("Corvex:interp:NotEnoughInputs", "Not enough input arguments for feval.");
    if (cxIsFunctionHandle(prhs[0])) {
        cxInvokeFunctionHandle(prhs[0], nlhs, plhs, nrhs - 1, prhs + 1);
        return;
    }
    std::string name;
    if (!textOf(prhs[0], name))
        raise("Corvex:interp:feval:InvalidFunction",
              "Argument 1 of feval must be a function handle or a function name.");
    inCallFcn(nlhs, plhs, nrhs - 1, prhs + 1, name.c_str());
}

void str2func(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("str2func", nlhs, 1, nrhs, 1, 1);
    const std::string name = textInput("str2func", nrhs, prhs, 0);
    if (name.empty())
        raise("Corvex:interp:str2func:InvalidName", "str2func needs a function name.");
    plhs[0] = createNamedHandle(name);
}

// cd: the current folder; cd(folder): makes folder current and gives the previous one.
void cd(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("cd", nlhs, 1, nrhs, 0, 1);
    const std::string previous = currentFolder();
    if (nrhs == 1) {
        const std::string folder = textInput("cd", nrhs, prhs, 0);
        if (folder.empty() || ::chdir(folder.c_str()) != 0)
            raise("Corvex:interp:cd:NonExistentFolder",
                  "Cannot CD to " + folder + " (Name is nonexistent or not a folder).");
        if (nlhs < 1) return;
    }
    plhs[0] = textArray(previous);
}

// fileparts(path): folder (no trailing '/', except a root folder), name, extension (from the
// last '.' of the file part, the dot included).
void fileparts(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("fileparts", nlhs, 3, nrhs, 1, 1);
    const std::string path = textInput("fileparts", nrhs, prhs, 0);
    std::string folder, file = path;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        file = path.substr(slash + 1);
    }
    std::string name = file, extension;
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos) {
        name = file.substr(0, dot);
        extension = file.substr(dot);
    }
    const std::string parts[3] = {folder, name, extension};
    for (int i = 0; i < (nlhs > 1 ? nlhs : 1); ++i) plhs[i] = textArray(parts[i]);
}

}  // namespace

std::map<std::string, HostFunction> builtins() {
    return {{"feval", feval}, {"str2func", str2func}, {"cd", cd}, {"fileparts", fileparts}};
}

}  // namespace interpi
