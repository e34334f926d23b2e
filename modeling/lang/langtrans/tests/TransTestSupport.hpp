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

namespace dnvl_test {

// One call of error().
struct ReportedError {
    std::string id;
    std::vector<std::string> args;  // the four arguments
};

// Raised by RecordingEnvironment::error (unless it is told to return).
struct RaisedError {
    ReportedError error;
};

class RecordingEnvironment : public dnvl::RuntimeEnvironment {
public:
    using Flags = std::uint16_t;
    static constexpr Flags ALLOWED = 0x0001;
    static constexpr Flags QUOTED = 0x0100;

    // The host's answers: every member kind for components, variables, throughs and
    // parameters for domains; the attributes below; "wrapper" as the extra argument.
    RecordingEnvironment();

    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override;
    char const* schemaBuilderClass(dnvl::ModelType::Value model) const override;
    bool isMemberTypeAllowed(dnvl::ModelType::Value model,
                             dnvl::MemberType::Value member) const override;
    std::uint16_t modelAttributeFlags(dnvl::ModelType::Value model,
                                      pmu::string const& name) const override;
    std::uint16_t memberAttributeFlags(dnvl::MemberType::Value member,
                                       pmu::string const& name) const override;
    void visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                dnvl::SuperclassMemberVisitor& visitor) const override;
    void declarationInputArgs(pmu::vector<pmu::string>& args) const override;
    void setupInputArgs(pmu::vector<pmu::string>& args) const override;
    pmu::string setupCall(pmu::string const& builder,
                          pmu::vector<pmu::string> const& args) const override;
    pmu::string equationCall(pmu::string const& component,
                             pmu::vector<pmu::string> const& args) const override;
    bool isReservedName(pmu::string const& name) const override;

    // Tables of the answers.
    std::set<std::pair<unsigned, unsigned>> memberKinds;          // {model kind, member kind}
    std::map<std::pair<unsigned, std::string>, Flags> modelAttributes;   // {model kind, name}
    std::map<std::pair<unsigned, std::string>, Flags> memberAttributes;  // {member kind, name}
    std::map<std::string, std::vector<std::string>> baseMembers;        // base name -> members
    std::vector<std::string> extraArgs{"wrapper"};
    bool errorReturns = false;  // error() records and returns instead of raising

    // What was asked, one text per call ("modelAttributeFlags 0 Hidden", ...), and the
    // errors reported.
    mutable std::vector<std::string> calls;
    mutable std::vector<ReportedError> errors;
};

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

std::string readFile(std::string const& path);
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
