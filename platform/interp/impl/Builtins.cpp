#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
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
    if (name[0] == '@')
        raise("Corvex:interp:str2func:AnonymousFunction",
              "str2func of the interpreter takes a function name, not the text of an anonymous function.");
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

// builtin(name, args...): the interpreter's own function of that name, whatever is defined
// over it.
void builtin(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs < 1) raise("Corvex:interp:NotEnoughInputs", "Not enough input arguments for builtin.");
    const std::string name = textInput("builtin", nrhs, prhs, 0);
    const std::map<std::string, HostFunction> own = builtins();
    auto it = own.find(name);
    if (it == own.end())
        raise("Corvex:interp:builtin:UndefinedBuiltin", "'" + name + "' is not a built-in function.");
    it->second(nlhs, plhs, nrhs - 1, prhs + 1);
}

// saveobj(x): the saved form of a value. A plain value is its own saved form; objects of the
// object library get their properties from that library's stand-in, which replaces this one.
void saveobj(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("saveobj", nlhs, 1, nrhs, 1, 1);
    if (cxGetClassID(prhs[0]) == cxOBJECT_CLASS) {
        const char* fields[] = {"class"};
        plhs[0] = cxCreateStructMatrix(1, 1, 1, fields);
        cxSetFieldByNumber(plhs[0], 0, 0, textArray(cxGetClassName(prhs[0])));
        return;
    }
    plhs[0] = prhs[0];
}

// ne_corvexroot: the host's root folder, $CORVEX_ROOT or the stand-ins' folder.
void corvexRoot(int nlhs, cxArray** plhs, int nrhs, cxArray**) {
    checkCounts("ne_corvexroot", nlhs, 1, nrhs, 0, 0);
    const char* root = std::getenv("CORVEX_ROOT");
    plhs[0] = textArray(root && *root ? root : CORVEX_STANDIN_ROOT);
}

// A host variable name: each character other than a letter, digit or '_' becomes '_', and a
// name that does not start with a letter gets an 'x' in front.
std::string variableName(const std::string& text) {
    std::string name;
    for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "x" + name;
    return name;
}

// The texts of a char array or of a cell array of char arrays, with its shape.
std::vector<std::string> namesInput(const char* function, const cxArray* a) {
    std::vector<std::string> names;
    std::string text;
    if (textOf(a, text)) return {text};
    if (a && cxIsCell(a)) {
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
            if (!textOf(cxGetCell(a, k), text))
                raise("Corvex:interp:InvalidInput",
                      std::string(function) + ": every name must be a character array.");
            names.push_back(text);
        }
        return names;
    }
    raise("Corvex:interp:InvalidInput",
          std::string(function) + " takes a character array or a cell array of them.");
}

// The converted names in the shape of the names input.
cxArray* namesOutput(const cxArray* shape, const std::vector<std::string>& names) {
    if (cxIsChar(shape)) return textArray(names.front());
    cxArray* out = cxCreateCellArray(cxGetNumberOfDimensions(shape), cxGetDimensions(shape));
    for (std::size_t k = 0; k < names.size(); ++k) cxSetCell(out, k, textArray(names[k]));
    return out;
}

// pmzf_blocknametovarname(names, others): names made host variable names.
void blockNameToVarName(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("pmzf_blocknametovarname", nlhs, 1, nrhs, 1, 2);
    std::vector<std::string> names = namesInput("pmzf_blocknametovarname", prhs[0]);
    for (std::string& n : names) n = variableName(n);
    plhs[0] = namesOutput(prhs[0], names);
}

// pm_genvarname(names, others): names made host variable names that differ from the others
// and from each other, by a number appended where needed.
void genVarName(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("pm_genvarname", nlhs, 1, nrhs, 1, 2);
    std::vector<std::string> names = namesInput("pm_genvarname", prhs[0]);
    std::set<std::string> taken;
    if (nrhs > 1)
        for (const std::string& o : namesInput("pm_genvarname", prhs[1])) taken.insert(o);
    for (std::string& n : names) {
        const std::string base = variableName(n);
        n = base;
        for (unsigned long k = 1; taken.count(n); ++k) n = base + std::to_string(k);
        taken.insert(n);
    }
    plhs[0] = namesOutput(prhs[0], names);
}

}  // namespace

std::map<std::string, HostFunction> builtins() {
    std::map<std::string, HostFunction> functions = {
        {"feval", feval},
        {"str2func", str2func},
        {"cd", cd},
        {"fileparts", fileparts},
        {"builtin", builtin},
        {"saveobj", saveobj},
        {"ne_corvexroot", corvexRoot},
        {"pmzf_blocknametovarname", blockNameToVarName},
        {"pm_genvarname", genVarName},
    };
    addIndexingBuiltins(functions);
    addPrivateGroups(functions);
    addFileBuiltins(functions);
    for (const auto& extra : extraBuiltins()) functions[extra.first] = extra.second;
    return functions;
}

std::map<std::string, HostFunction>& extraBuiltins() {
    static std::map<std::string, HostFunction> extras;
    return extras;
}

}  // namespace interpi
