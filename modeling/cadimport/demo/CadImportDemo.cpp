// Prints a mechanism model file as host code sees it through the class package "pmimport":
// libcadbind loaded by module name in the test host, the file read with the static
// "readFromXML" of "pmimport.KNModel" and walked with the package's methods.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "PackageModelView.hpp"
#include "corvex_standin/cxe.hpp"

namespace {
const char kUsage[] =
    "usage: pm_cadimport_demo MODEL-FILE\n"
    "Reads the mechanism XML file MODEL-FILE through the class package \"pmimport\" and prints\n"
    "its bodies, joints and grounds, and those of the subsystems of its sub-assemblies.\n"
    "Exit status: 0 when the file was read, 1 when it was not, 2 for a wrong command line.\n";

// Why the path cannot be read as a model file, or "" when it can: the package's reader says
// only "XML Read error" for any file it cannot read.
std::string fileProblem(const char* path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "it does not exist";
    if (!std::filesystem::exists(status)) return ec.message();
    if (std::filesystem::is_directory(status)) return "it is a folder, not a file";
    if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
    std::ifstream in(path, std::ios::binary);
    return in ? "" : std::strerror(errno);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc >= 2 && argv[1][0] == '-')
            std::fprintf(stderr, "pm_cadimport_demo: unknown option '%s'\n%s", argv[1], kUsage);
        else
            std::fprintf(stderr, "pm_cadimport_demo: one model file is needed\n%s", kUsage);
        return 2;
    }
    const std::string problem = fileProblem(argv[1]);
    if (!problem.empty()) {
        std::cerr << "pm_cadimport_demo: cannot read " << argv[1] << ": " << problem << '\n';
        return 1;
    }
    try {
        corvex_standin::cxe::Host host(CADBIND_LIBRARY, "pmi_kqi");
        const cadimport_demo::ModelView view = cadimport_demo::readThroughPackage(argv[1]);
        cadimport_demo::print(std::cout, view);
        if (!view.error.empty()) {
            std::cerr << "pm_cadimport_demo: " << argv[1] << ": " << view.error << '\n';
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "pm_cadimport_demo: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
