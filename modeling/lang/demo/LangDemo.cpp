// Parses a language file and prints its parse tree, or the syntax error with its file, line
// and column on standard error:  pm_lang_demo CATALOGUE FILE
// CATALOGUE is the source of the "dnvl" message texts (lines "id<TAB>template").
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "DemoInputs.hpp"
#include "lang/langparse/Parser.hpp"
#include "lang/langutil/Exception.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_lang_demo CATALOGUE FILE\n"
        "Parses the language file FILE and prints its parse tree, or its syntax error with file,\n"
        "line and column on standard error; CATALOGUE is the message catalogue source of the\n"
        "language's texts. An empty file is a file of no statements, whose tree is printed.\n"
        "Exit status: 0 when FILE parses; 1 for a syntax error; 2 for a command line it cannot\n"
        "use, or a catalogue or a file it cannot read.\n";
    std::string source;
    int const status = dnvl_demo::catalogueAndFile(argc, argv, "pm_lang_demo", usage, source);
    if (status >= 0) return status;
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    // The string's terminator ends the buffer: a NUL the file ends with is refused as its own.
    parser->set_buffer(reinterpret_cast<unsigned char const*>(source.c_str()), source.size() + 1,
                       argv[2], dnvl::GOAL_STATEMENTS);
    try {
        dnvl::ParseTree* tree = parser->parse(dnvl::GOAL_FILE);
        std::cout << "Parse tree of " << argv[2] << ":" << *tree << "\n";
        return 0;
    } catch (dnvl::Exception const& e) {
        dnvl_test::Issued const shown = dnvl_test::issued(e);
        std::cerr << "Error " << shown.id << "\n  " << shown.text << "\n";
        return 1;
    }
}
