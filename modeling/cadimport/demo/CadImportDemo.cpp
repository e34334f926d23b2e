// Prints a mechanism model file as host code sees it through the class package "pmimport":
// libcadbind loaded by module name in the test host, the file read with the static
// "readFromXML" of "pmimport.KNModel" and walked with the package's methods.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "PackageModelView.hpp"
#include "corvex_standin/cxe.hpp"

namespace {
const char kUsage[] =
    "usage: pm_cadimport_demo MODEL-FILE\n"
    "Reads the mechanism XML file MODEL-FILE through the class package \"pmimport\" and prints\n"
    "its bodies, joints and grounds, and those of the subsystems of its sub-assemblies.\n"
    "Exit status: 0 when the file was read, 1 when it was not, 2 for a wrong command line.\n";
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
