// Test support of the translator: a runtime environment that answers as the host does for the
// network engine's builder classes (from tables a test can change) and records every question
// and every error it is given, and helpers that translate texts and show the result with the
// line tags of the map.
#ifndef DNVL_TRANSTESTSUPPORT_HPP
#define DNVL_TRANSTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/langparse/ParseTree.hpp"
#include "lang/langparse/Parser.hpp"
#include "lang/langtrans/Translator.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"
#include "lang/testsupport/LangTestSupport.hpp"
#include "lang/testsupport/RecordingEnvironment.hpp"

namespace dnvl_test {

// The generated text with the line tags of its map: one line per generated line, the
// source line of the mark there (counted from 0) or "-", a tab, and the line.
std::string tagged(std::string const& code, dnvl::BufferLineMap const& map);

// The result of translating one text.
struct Translation {
    bool raised = false;        // error() was called
    ReportedError error;        // its arguments
    bool isModel = false;
    std::string code;
    std::string taggedCode;     // tagged(code, map)
    std::vector<std::string> lines;
};

// Translates text as the file fileName with a fresh translator over environment.
Translation translate(RecordingEnvironment const& environment, std::string const& text,
                      std::string const& fileName = "test.dnv");

// The lines of a text, without their newlines.
std::vector<std::string> splitLines(std::string const& text);

// The *.dnv files of the corpus, sorted.
std::vector<std::string> corpusFiles();
std::string corpusPath(std::string const& name);

// A parsed text, kept alive with its parser; the tree of a statement file.
class Parsed {
public:
    explicit Parsed(std::string const& text);
    dnvl::ParseTree const& root() const { return *fRoot; }

private:
    std::string fText;
    std::unique_ptr<dnvl::Parser> fParser;
    dnvl::ParseTree* fRoot = nullptr;
};

// Loads the "dnvl" message texts once per test program.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace dnvl_test

#endif
