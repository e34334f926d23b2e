/*
 * Runs the translator and the parser on texts held in memory and shapes the results for
 * comparison. translate() turns a raised error into fields of a Translation, and splitLines() and
 * tagged() break the generated code into lines that tests can compare one by one.
 */
#include "TransTestSupport.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "lang/langutil/Exception.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

namespace dnvl_test {

std::vector<std::string> splitLines(std::string const& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // A final newline ends the last line and does not start an empty one: "a\nb\n" gives a and b,
    // "\n" gives one empty line, and an empty text gives none.
    while (start < text.size()) {
        std::string::size_type const eol = text.find('\n', start);
        if (eol == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, eol - start));
        start = eol + 1;
    }
    return lines;
}

std::string tagged(std::string const& code, dnvl::BufferLineMap const& map) {
    std::ostringstream out;
    std::vector<std::string> const lines = splitLines(code);
    for (unsigned long g = 0; g < lines.size(); ++g) {
        auto const mark = map.map().find(g);
        if (mark == map.map().end())
            out << "-";
        else
            out << mark->second;
        out << "\t" << lines[g] << "\n";
    }
    return out.str();
}

Translation translate(RecordingEnvironment const& environment, std::string const& text,
                      std::string const& fileName) {
    Translation t;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(environment));
    pmu::string output;
    try {
        dnvl::TranslationResult const result =
            translator->translate(pmu::string(fileName), pmu::string(text), output);
        t.isModel = result.isModel;
        t.code = output.str();
        t.taggedCode = tagged(t.code, result.lineMap);
    } catch (RaisedError const& e) {
        t.raised = true;
        t.error = e.error;
        // The lines written before the error are kept, so tests can check how far a translation
        // got.
        t.code = output.str();
    }
    t.lines = splitLines(t.code);
    return t;
}

std::vector<std::string> corpusFiles() { return languageFiles(DNVL_TESTDATA); }

std::string corpusPath(std::string const& name) { return std::string(DNVL_TESTDATA) + "/" + name; }

Parsed::Parsed(std::string const& text) : fText(text), fParser(dnvl::Parser::create(nullptr)) {
    // Parses the member copy and not the argument, so the buffer lives as long as the parser and
    // its tree.
    fParser->set_buffer(reinterpret_cast<unsigned char const*>(fText.data()), fText.size(), "test.dnv",
                        dnvl::GOAL_STATEMENTS);
    fRoot = fParser->parse(dnvl::GOAL_FILE);
}

void CatalogueTest::SetUp() {
    // The initialiser of a local static runs once, although SetUp runs before each test. The comma
    // expression discards the call's result and yields true.
    static bool const loaded = (loadCatalogue(DNVL_CATALOGUE), true);
    (void)loaded;
}

}  // namespace dnvl_test
