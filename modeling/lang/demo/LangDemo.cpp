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
    if (argc != 3) {
        std::cerr << "usage: pm_lang_demo CATALOGUE FILE\n";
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
