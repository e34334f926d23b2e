// The road of a language file inside the host: the file translated into host-language code
// (printed with the source line of each generated line), that code written as a protected-code
// file, and what a reader of such files finds in it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "coreutil/Exception.hpp"
#include "lang/demo/DemoInputs.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/pfile.hpp"
#include "lang/langhost/KqRuntimeEnvironment.hpp"
#include "lang/langhost/ProtectedFileWriter.hpp"
#include "lang/langtrans/Translator.hpp"
#include "lang/testsupport/LangTestSupport.hpp"
#include "nethost/Application.hpp"
#include "nethost/LibraryItemObc.hpp"

namespace {

// The spelling of the host tokens that carry no name.
const char* spelling(std::uint32_t code) {
    // Only tokens without a name table get here. Code 13, for instance, gives "==", and a code not
    // in the list gives "?", so an unlisted token still shows its place in the stream.
    switch (code) {
    case 1: return "+"; case 2: return "-"; case 3: return "*"; case 4: return "/";
    case 5: return "\\"; case 6: return "^"; case 7: return ".*"; case 8: return "./";
    case 9: return ".\\"; case 10: return ".^"; case 11: return "'"; case 12: return ".'";
    case 13: return "=="; case 15: return "~="; case 16: return "<"; case 20: return "<=";
    case 21: return ">"; case 22: return ">="; case 23: return "&"; case 25: return "|";
    case 28: return "&&"; case 30: return "||"; case 31: return "~"; case 32: return "=";
    case 33: return "!"; case 50: return "("; case 51: return ")"; case 52: return "[";
    case 53: return "]"; case 54: return "{"; case 55: return "}"; case 56: return ",";
    case 57: return ";"; case 60: return ":"; case 61: return "."; case 62: return "@";
    case 80: return "function"; case 81: return "end"; case 82: return "if"; case 83: return "elseif";
    case 84: return "else"; case 85: return "for"; case 86: return "while"; case 87: return "switch";
    case 88: return "case"; case 89: return "otherwise"; case 90: return "return";
    case 91: return "break"; case 92: return "continue"; case 93: return "try"; case 94: return "catch";
    case 95: return "global";
    default: return "?";
    }
}

const char kName[] = "pm_langhost_demo";

// Takes one file down the whole road: read, translate, print, write, decode, print again. An
// unreadable input and a failed write are reported here with status 1. Other failures leave as
// exceptions, which main turns into the same status.
int run(const std::string& file, const std::string& output) {
    std::string text, problem;
    if (!dnvl_demo::readWhole(file, text, problem)) {
        std::cerr << kName << ": " << problem << "\n";
        return 1;
    }

    // The builder classes of the network host library answer the translator's questions.
    network_engine::get_network_engine_application();
    // The returned builders are not used. The environment below looks the builder classes up by
    // name and keeps what it finds, a missing class counting as one that accepts nothing, so these
    // calls have to come before the first translation.
    network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::ELEMENT_SCHEMA);
    network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::DOMAIN_SCHEMA);
    // Declared ahead of the translator, which is created on it, so that it is destroyed after the
    // translator.
    dnvl::KqRuntimeEnvironment environment;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(environment));
    pmu::string code;
    // The call fills code with the generated text; the result carries the line map and whether the
    // file defines a model.
    const dnvl::TranslationResult result =
        translator->translate(file.c_str(), pmu::string(text), code);

    std::cout << "-- generated host-language code (" << (result.isModel ? "a model" : "plain code")
              << "); left: the line of " << file << " it stems from\n";
    std::istringstream lines(code.c_str());
    std::string line;
    for (unsigned long k = 0; std::getline(lines, line); ++k) {
        const unsigned long source = result.lineMap.mapLine(k);
        if (source == ~0UL)
            std::printf("     -  %s\n", line.c_str());
        else
            std::printf("  %4lu  %s\n", source + 1, line.c_str());
    }

    // The file name is fixed, whatever the input is called.
    const std::string pfile = output + "/Mass.p";
    try {
        // The host error is caught here, although main handles the same type, because only here
        // can the message name the file that could not be written.
        dnvl::writeProtectedFile(code, pfile.c_str());
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        std::cerr << kName << ": cannot write " << pfile << ": " << e.GetIdentifier() << ": "
                  << e.GetMessage() << "\n";
        return 1;
    }
    // Reads the file back from disk, so the rest of the listing shows what was stored and not what
    // is still in memory. A decoding error goes to main.
    const auto decoded = corvex_standin::interp::decodeProtectedFile(pfile);
    std::cout << "\n-- " << pfile << ": versions " << decoded.version1 << " " << decoded.version2
              << ", scramble start " << decoded.startIndex << ", check value 0x" << std::hex
              << decoded.storedCheck << std::dec << " (recomputed alike), " << decoded.itemCount
              << " tokens, body " << decoded.bodyLength << " bytes compressed from "
              << decoded.plainLength << "\n";
    // The position is the table number, so the labels must stay in table order and there must be
    // at least CORVEX_PFILE_NAME_TABLES of them.
    static const char* const tables[] = {"names", "fields", "numbers", "strings", "handle names",
                                         "double-quoted strings", "table 6"};
    for (int t = 0; t < CORVEX_PFILE_NAME_TABLES; ++t) {
        // Tables without entries get no line in the listing.
        if (decoded.names[t].empty()) continue;
        std::cout << "   " << tables[t] << ":";
        for (const auto& n : decoded.names[t]) std::cout << " " << n;
        std::cout << "\n";
    }
    std::cout << "-- the token stream read back, one generated line per line:\n  ";
    // Code 103 ends a generated line and prints as a line break. For the other items a table
    // number of 0 or more means the text comes from that name table; a negative one means the code
    // itself is spelled out.
    for (const auto& item : decoded.items) {
        if (item.code == 103)
            std::cout << "\n  ";
        else
            std::cout << (item.table >= 0 ? decoded.textOf(item) : spelling(item.code)) << " ";
    }
    std::cout << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is given only when it is the sole argument. Together with others, "--help" is refused
    // by the loop below as an unknown option, with status 2.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << "usage: pm_langhost_demo CATALOGUE FILE.dnv OUTPUT-FOLDER\n"
                     "Translates FILE.dnv, prints the generated code with its line map, writes\n"
                     "its protected-code file into OUTPUT-FOLDER and prints what a reader of\n"
                     "that file finds in it. CATALOGUE is the message catalogue source of the\n"
                     "language's texts.\n"
                     "Exit status: 0 when the file translates and its protected file reads back; 1\n"
                     "when it does not, or when the catalogue, the file or the folder cannot be\n"
                     "used (the message on standard error says why); 2 for a command line it\n"
                     "cannot use.\n";
        return 0;
    }
    // Runs before the count is checked, so a mistyped option is named instead of answered with the
    // usage line. A path that begins with "-" has to be given as "./-name". An empty argument
    // passes, its first character being the terminator.
    for (int k = 1; k < argc; ++k)
        if (argv[k][0] == '-') {
            std::cerr << "pm_langhost_demo: unknown option '" << argv[k] << "'\n";
            return 2;
        }
    if (argc != 4) {
        std::cerr << "usage: pm_langhost_demo CATALOGUE FILE.dnv OUTPUT-FOLDER\n";
        return 2;
    }
    try {
        std::string problem;
        // The catalogue comes first because the errors of the later steps take their texts from
        // it.
        if (!dnvl_demo::loadCheckedCatalogue(argv[1], problem)) {
            std::cerr << kName << ": " << problem << "\n";
            return 1;
        }
        return run(argv[2], argv[3]);
    } catch (const pmu::Exception& e) {
        std::cerr << kName << ": " << e.what() << "\n";
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        std::cerr << kName << ": " << e.GetIdentifier() << ": " << e.GetMessage() << "\n";
    } catch (const corvex_standin::interp::ProtectedFileError& e) {
        std::cerr << kName << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << kName << ": " << e.what() << "\n";
    }
    // Reached only from the handlers above, since both ways through the try block return.
    return 1;
}
