// Translates a language file into host-language code and prints the code with the source
// line of each generated line, or the translation error on standard error:
//   pm_langtrans_demo CATALOGUE FILE
// CATALOGUE is the source of the "dnvl" message texts (lines "id<TAB>template"). The host's
// answers about its builder classes come from a recording environment that answers as the
// network engine's builders do.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "DemoInputs.hpp"
#include "coreutil/Exception.hpp"
#include "lang/langtrans/Translator.hpp"
#include "lang/testsupport/LangTestSupport.hpp"
#include "lang/testsupport/RecordingEnvironment.hpp"

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_langtrans_demo CATALOGUE FILE\n"
        "Translates the language file FILE into host-language code and prints each generated\n"
        "line with the line of FILE it stems from, or the translation error with file and line\n"
        "on standard error; CATALOGUE is the message catalogue source of the language's texts.\n"
        "A file that defines no component or domain, an empty one among them, is a translation\n"
        "error.\n"
        "Exit status: 0 when FILE translates; 1 for a translation error; 2 for a command line\n"
        "it cannot use, or a catalogue or a file it cannot read.\n";
    std::string source;
    int const status = dnvl_demo::catalogueAndFile(argc, argv, "pm_langtrans_demo", usage, source);
    if (status >= 0) return status;
    dnvl_test::RecordingEnvironment environment;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(environment));
    pmu::string code;
    try {
        dnvl::TranslationResult const result =
            translator->translate(pmu::string(argv[2]), pmu::string(source), code);
        std::cout << (result.isModel ? "Host code of the model file " : "Host code of the file ")
                  << argv[2] << " (generated line, line of the file, code):\n";
        std::istringstream lines(code.str());
        std::string line;
        for (unsigned long g = 0; std::getline(lines, line); ++g)
            std::printf("%4lu %4lu  %s\n", g + 1, result.lineMap.mapLine(g) + 1, line.c_str());
        std::cout << "Line map marks (generated -> source, counted from 0):";
        for (auto const& mark : result.lineMap.map()) std::cout << " " << mark.first << "->" << mark.second;
        std::cout << "\n";
        return 0;
    } catch (dnvl_test::RaisedError const& e) {
        pmu::MessageException const shown(e.error.id.c_str(), e.error.args[0], e.error.args[1],
                                          e.error.args[2], e.error.args[3]);
        std::cerr << "Error " << shown.id() << "\n  " << shown.message() << "\n";
        return 1;
    } catch (pmu::Exception const& e) {
        std::cerr << "Error " << e.id() << "\n  " << e.message() << "\n";
        return 1;
    }
}
