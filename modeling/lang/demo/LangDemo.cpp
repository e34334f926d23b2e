// Parses a language file and prints its parse tree, or the syntax error with its file, line
// and column:  pm_lang_demo CATALOGUE FILE
// CATALOGUE is the source of the "dnvl" message texts (lines "id<TAB>template").
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "lang/langparse/Parser.hpp"
#include "lang/langutil/Exception.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_lang_demo CATALOGUE FILE\n"
        "Parses the language file FILE and prints its parse tree, or its syntax error with file,\n"
        "line and column; CATALOGUE is the message catalogue source of the language's texts.\n"
        "Exit status: 0 when FILE parses; 1 for a syntax error; 2 for a command line it cannot\n"
        "use or a file it cannot read.\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::cerr << "pm_lang_demo: unknown option '" << argv[i] << "'\n" << usage;
            return 2;
        }
    if (argc != 3) {
        std::cerr << "pm_lang_demo: expected two arguments\n" << usage;
        return 2;
    }
    try {
        dnvl_test::loadCatalogue(argv[1]);
    } catch (std::exception const& e) {
        std::cerr << "pm_lang_demo: " << e.what() << "\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "pm_lang_demo: cannot read " << argv[2] << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string const source = text.str();
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    parser->set_buffer(reinterpret_cast<unsigned char const*>(source.data()), source.size(), argv[2],
                       dnvl::GOAL_STATEMENTS);
    try {
        dnvl::ParseTree* tree = parser->parse(dnvl::GOAL_FILE);
        std::cout << "Parse tree of " << argv[2] << ":" << *tree << "\n";
        return 0;
    } catch (dnvl::Exception const& e) {
        dnvl_test::Issued const shown = dnvl_test::issued(e);
        std::cout << "Error " << shown.id << "\n  " << shown.text << "\n";
        return 1;
    }
}
