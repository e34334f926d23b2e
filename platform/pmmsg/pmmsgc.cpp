// pmmsgc: compiles a message catalogue source into the catalogue file the message table reads.
//
//   pmmsgc <catalogue.txt> <catalogue.pmmsg>
//
// The source and output formats are described in CatalogueSource.hpp. A source with any error
// writes no output and exits with status 1, after naming every bad line as "file:line:
// problem" on standard error.
#include <fstream>
#include <iostream>
#include <string>

#include "CatalogueSource.hpp"
#include "corvex/ut_output_file.hpp"

int main(int argc, char** argv) {
    static const char usage[] =
        "usage: pmmsgc <catalogue.txt> <catalogue.pmmsg>\n"
        "Compiles a message catalogue source (lines \"id<TAB>template\") into the catalogue file\n"
        "the message table reads.\n"
        "Exit status: 0 when written; 1 for a source with errors or a file it cannot write; 2 for\n"
        "a command line it cannot use.\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::cerr << "pmmsgc: unknown option '" << argv[i] << "'\n" << usage;
            return 2;
        }
    if (argc != 3) {
        std::cerr << "pmmsgc: expected two arguments\n" << usage;
        return 2;
    }
    const std::string source = argv[1], target = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": cannot be opened\n";
        return 1;
    }
    std::string out;
    if (!pmmsg::compileCatalogue(source, in, out, std::cerr)) return 1;

    const std::string failed = utio::writeFile(target, out);
    if (!failed.empty()) {
        std::cerr << "pmmsgc: " << failed << "\n";
        return 1;
    }
    return 0;
}
