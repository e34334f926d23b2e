#include "CodeFiles.hpp"

#include <sys/stat.h>

#include <fstream>
#include <unordered_map>

#include "Evaluator.hpp"
#include "InterpInternal.hpp"
#include "Lexer.hpp"
#include "Parser.hpp"
#include "corvex_standin/pfile.hpp"

namespace interpi {
namespace lang {

namespace {

// Code files larger than this are refused rather than read.
constexpr off_t kMaxFileSize = 64L * 1024 * 1024;

struct CachedUnit {
    struct timespec modified {};
    off_t size = 0;
    std::shared_ptr<const Unit> unit;  // null: the file holds no code
};

std::unordered_map<std::string, CachedUnit>& cache() {
    // Never destroyed: units may still run from static destructors of other libraries.
    static auto* c = new std::unordered_map<std::string, CachedUnit>;
    return *c;
}

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

std::shared_ptr<const Unit> parseFile(const std::string& path, off_t size) {
    if (size > kMaxFileSize) fail("Corvex:interp:FileTooLarge", "The code file '" + path + "' is too large.");
    if (extensionOf(path) == ".p") {
        corvex_standin::interp::DecodedProtectedFile decoded;
        try {
            decoded = corvex_standin::interp::decodeProtectedFile(path);
        } catch (const corvex_standin::interp::ProtectedFileError&) {
            return nullptr;  // no code the interpreter can run
        }
        std::shared_ptr<Unit> unit = parseUnit(path, lexProtected(decoded));
        return unit->holdsCode ? unit : nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("Corvex:interp:CannotReadFile", "The code file '" + path + "' cannot be read.");
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::shared_ptr<Unit> unit = parseText(path, text);
    return unit->holdsCode ? unit : nullptr;
}

}  // namespace

std::shared_ptr<const Unit> unitOfFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        fail("Corvex:interp:CannotReadFile", "The code file '" + path + "' cannot be read.");
    auto& c = cache();
    auto it = c.find(path);
    if (it != c.end() && it->second.size == info.st_size && it->second.modified.tv_sec == info.st_mtim.tv_sec &&
        it->second.modified.tv_nsec == info.st_mtim.tv_nsec)
        return it->second.unit;
    CachedUnit entry;
    entry.modified = info.st_mtim;
    entry.size = info.st_size;
    entry.unit = parseFile(path, info.st_size);
    c[path] = entry;
    return entry.unit;
}

std::shared_ptr<const Unit> unitOfText(const std::string& file, const std::string& text) {
    return parseText(file, text);
}

bool findOnPath(const std::string& name, std::string& path, std::string& extension) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    // "a.b.c" lies in the package folders +a/+b as c.
    std::string relative;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (dot == std::string::npos) {
            relative += part;
            break;
        }
        relative += "+" + part + "/";
        start = dot + 1;
    }
    static const char* const kExtensions[] = {".cxea64", ".p", ".qs", ".m", ".dnv"};
    for (const std::string& folder : corvex_standin::interp::path()) {
        for (const char* e : kExtensions) {
            const std::string candidate = folder + "/" + relative + e;
            if (!isRegularFile(candidate)) continue;
            char full[IN_MAX_PATH_LENGTH + 1];
            path = inGetFullPath(candidate.c_str(), full) == 0 ? full : candidate;
            extension = e;
            return true;
        }
    }
    return false;
}

FileCode codeOfFile(const std::string& path, const std::string& stem) {
    FileCode code;
    if (findPcode(stem)) {
        code.kind = FileCode::Pcode;
        return code;
    }
    if (findDefined(stem) && !definedByModule(stem)) {
        code.kind = FileCode::Defined;
        return code;
    }
    if (hasScriptOutputs(stem)) {
        code.kind = FileCode::Scripted;
        return code;
    }
    code.unit = unitOfFile(path);
    code.kind = code.unit ? FileCode::Code : FileCode::Scripted;
    return code;
}

void runUnitForHost(const std::shared_ptr<const Unit>& unit, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    asHostCall([&] {
        Values args;
        args.reserve(static_cast<std::size_t>(nrhs));
        for (int k = 0; k < nrhs; ++k) args.push_back(Value::borrowedFrom(prhs[k]));
        if (unit->script) {
            if (nrhs > 0) fail("Corvex:interp:TooManyInputs", "A script takes no input arguments.");
            if (nlhs > 0) fail("Corvex:interp:TooManyOutputs", "A script gives no output arguments.");
            runScriptInCaller(unit);
            return;
        }
        if (unit->functions.empty()) fail("Corvex:interp:NoFunction", "The file " + unit->file + " defines no function.");
        Values out = callFunction(unit, *unit->functions.front(), args, nlhs);
        for (std::size_t k = 0; k < out.size() && k < static_cast<std::size_t>(nlhs > 1 ? nlhs : 1); ++k)
            plhs[k] = out[k].release();
    });
}

}  // namespace lang
}  // namespace interpi
