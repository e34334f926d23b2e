// The inputs of the language demonstrations: the message catalogue source, every line checked
// as the catalogue compiler checks it before its texts are loaded, and the language file, read
// whole. A catalogue or a file that cannot be used is refused with its name and the reason.
// Header-only; the demonstrations link pmmsg_source.
#ifndef DNVL_DEMO_DEMOINPUTS_HPP
#define DNVL_DEMO_DEMOINPUTS_HPP

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "CatalogueSource.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

namespace dnvl_demo {

// Why the path cannot be read as a file, or "" when it can be opened as one.
inline std::string fileProblem(std::string const& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "it does not exist" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    std::ifstream in(path, std::ios::binary);
    return in ? "" : std::strerror(errno);
}

// The whole file into text; false with the reason ("cannot read <path>: ...").
inline bool readWhole(std::string const& path, std::string& text, std::string& problem) {
    std::string const why = fileProblem(path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (why.empty()) content << in.rdbuf();
    if (!why.empty() || in.bad()) {
        problem = "cannot read " + path + ": " + (why.empty() ? "a read error" : why);
        return false;
    }
    text = content.str();
    return true;
}

// Loads the catalogue's texts into the process-wide message table when every line is one the
// catalogue compiler takes and there is at least one; false with the reason otherwise, the
// first bad lines named "<path>:<line>: <problem>".
inline bool loadCheckedCatalogue(char const* path, std::string& problem) {
    std::string source;
    if (!readWhole(path, source, problem)) {
        problem = "cannot read the catalogue " + problem.substr(std::strlen("cannot read "));
        return false;
    }
    std::istringstream in(source);
    std::ostringstream errors;
    std::string compiled;
    if (!pmmsg::compileCatalogue(path, in, compiled, errors)) {
        std::istringstream lines(errors.str());
        std::string line, shown;
        int count = 0;
        while (std::getline(lines, line))
            if (++count <= 5) shown += "\n  " + line;
        if (count > 5) shown += "\n  and " + std::to_string(count - 5) + " more lines";
        problem = std::string("the catalogue ") + path + " cannot be used:" + shown;
        return false;
    }
    // Header, version and entry count: 16 bytes.
    if (compiled.size() <= 16) {
        problem = std::string("the catalogue ") + path + " holds no message";
        return false;
    }
    dnvl_test::loadCatalogue(path);
    return true;
}

// The command line of the language demonstrations, "NAME CATALOGUE FILE": --help prints the
// usage on standard output; an option, a wrong count of arguments, a catalogue or a file that
// cannot be used is refused on standard error. Loads the catalogue and reads FILE into text.
// Returns -1 when the demonstration is to run, otherwise the status to end with.
inline int catalogueAndFile(int argc, char** argv, char const* name, char const* usage,
                            std::string& text) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::cerr << name << ": unknown option '" << argv[i] << "'\n" << usage;
            return 2;
        }
    if (argc != 3) {
        std::cerr << name << ": expected two arguments\n" << usage;
        return 2;
    }
    std::string problem;
    if (!loadCheckedCatalogue(argv[1], problem) || !readWhole(argv[2], text, problem)) {
        std::cerr << name << ": " << problem << "\n";
        return 2;
    }
    return -1;
}

}  // namespace dnvl_demo

#endif
