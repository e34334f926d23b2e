/*
 * Holds the state of one file's translation and the helpers that the translators of the model
 * kinds share. BufferWriter appends generated lines and notes the source line of each. The context
 * gathers markups, identifiers and members, which markupBetween, uniqueName and isMember then
 * query, so gathering must come before asking. A table of factories leads from a model kind to its
 * translator, and the free functions at the end read the parts of a model tree by fixed child
 * positions.
 */
#include "lang/langtrans/TranslationContext.hpp"

#include <string>

#include "coreutil/Exception.hpp"
#include "coreutil/FactorySlot.hpp"
#include "lang/langparse/MTokenId.hpp"
#include "lang/langutil/Exception.hpp"
#include "NodeKind.hpp"

namespace dnvl {

namespace {

// Adds the text of every ID terminal to a context's identifiers.
class AddIdentifierVisitor : public ParseTreeVisitor {
public:
    explicit AddIdentifierVisitor(TranslationContext& context) : fContext(&context) {}
    bool wants(int tokenId) override { return tokenId == MTokenId::ID; }
    void visit(ParseTree const& terminal) override { fContext->addIdentifier(terminal.identifier()); }

private:
    TranslationContext* fContext;
};

// Indexed by ModelType::Value, so registerFactory and create both check the kind against DOMAIN
// before they touch an entry.
pmu::FactorySlot<ModelTypeTranslator::Factory> gFactories[2];

}  // namespace

BufferWriter::BufferWriter(pmu::string* output, BufferLineMap* lineMap)
    : fOutput(output), fLineMap(lineMap) {}

// A call must give exactly one generated line. A line end inside the text would add a line that
// fNextLine does not count, and later marks would point at the wrong lines. The check comes first,
// so a refused text leaves output and map unchanged.
void BufferWriter::writeLine(pmu::string const& text, unsigned long sourceLine) {
    if (text.find_first_of("\r\n") != pmu::string::npos)
        throw pmu::MessageException("dnvl:translate:LineHoldsNewline", text, pmu::string(),
                                    pmu::string(), pmu::string());
    // fNextLine is still the index of the line about to be appended, so the mark has to be added
    // before the increment. NO_LINE leaves the generated line without a mark.
    if (sourceLine != NO_LINE) fLineMap->addLine(sourceLine, fNextLine);
    fOutput->append(text);
    fOutput->push_back('\n');
    ++fNextLine;
}

TranslationContext::TranslationContext(RuntimeEnvironment const& environment,
                                       pmu::string const& fileName, BufferWriter* writer)
    : fEnvironment(&environment), fFileName(fileName), fWriter(writer) {}

void TranslationContext::addMarkup(pmu::string const& text, std::uint64_t position) {
    fMarkups.push_back(Markup{position, text});
}

pmu::string TranslationContext::markupBetween(std::uint64_t from, std::uint64_t to) const {
    // The early break is right only while fMarkups is in ascending order of position; addMarkup
    // appends without sorting, so markups must be added in source order. Both bounds are
    // exclusive: with markups at 10 and 20, the range 10 to 30 gives the one at 20, and the range
    // 10 to 20 gives an empty text.
    for (Markup const& markup : fMarkups) {
        if (markup.position >= to) break;
        if (markup.position > from) return markup.text;
    }
    return pmu::string();
}

void TranslationContext::collectIdentifiers(ParseTree const& tree) {
    AddIdentifierVisitor visitor(*this);
    tree.visit(visitor);
}

void TranslationContext::addIdentifier(pmu::string const& name) { fIdentifiers.insert(name); }

bool TranslationContext::isIdentifier(pmu::string const& name) const {
    return fIdentifiers.count(name) != 0;
}

void TranslationContext::addMember(pmu::string const& name) {
    // The name goes into both sets, so uniqueName also avoids members whose names do not occur in
    // the parsed file.
    fMembers.insert(name);
    fIdentifiers.insert(name);
}

bool TranslationContext::isMember(pmu::string const& name) const {
    return fMembers.count(name) != 0;
}

pmu::string TranslationContext::uniqueName(pmu::string const& base) const {
    pmu::string candidate = base;
    // Tries base, base1, base2 and so on: with schema and schema1 taken, the result is schema2.
    // The result is not recorded as an identifier, so a second call with the same base gives the
    // same name again.
    for (unsigned long counter = 1; isIdentifier(candidate); ++counter)
        candidate = base + pmu::string(std::to_string(counter));
    return candidate;
}

void TranslationContext::throwError(char const* id, unsigned long line, pmu::string const& text1,
                                    pmu::string const& text2) const {
    throw FileLineException(id, fFileName, line, text1, text2);
}

ModelTypeTranslator::~ModelTypeTranslator() = default;

bool ModelTypeTranslator::registerFactory(ModelType::Value kind, Factory factory) {
    return kind <= ModelType::DOMAIN && gFactories[kind].keepFirst(factory);
}

// Gives null for a kind out of range or without a registered factory, which translatorOf turns
// into an error. The caller owns the returned translator.
ModelTypeTranslator* ModelTypeTranslator::create(ModelType::Value kind,
                                                 RuntimeEnvironment const& environment) {
    if (kind > ModelType::DOMAIN || !gFactories[kind].get()) return nullptr;
    return gFactories[kind].get()(environment);
}

ParseTree const& equationBlock(ParseTree const& model) { return model.child(6); }

// Valid only after hasSetup has returned true, since that is what checks that child 5 holds a
// function definition.
ParseTree const& setupFunction(ParseTree const& model) { return model.child(5).child(0); }

bool hasEquations(ParseTree const& model) {
    ParseTree const& block = model.child(6);
    // A block with fewer than two children has no statement list to look into. In the list only
    // non-terminals count, so bare tokens alone do not make equations.
    if (!isKind(block, NonTerminal::EquationBlock) || block.count() < 2) return false;
    ParseTree const& statements = block.child(1);
    for (unsigned long i = 0; i < statements.count(); ++i)
        if (statements.child(i).isNonTerminal()) return true;
    return false;
}

bool hasSetup(ParseTree const& model) {
    ParseTree const& statement = model.child(5);
    return isKind(statement, NonTerminal::NonExprStmt) && statement.count() == 1 &&
           isKind(statement.child(0), NonTerminal::ClosedFcnDef);
}

BaseclassInfo baseclass(ParseTree const& model) {
    ParseTree const& base = model.child(3);
    BaseclassInfo info{pmu::string(), ParseTree::NO_LINE};
    if (!isKind(base, NonTerminal::Baseclass)) return info;
    // Joins the parts with dots, so the children lib and Base give lib.Base. Without a base class
    // the name stays empty and the line stays NO_LINE.
    for (unsigned long i = 0; i < base.count(); ++i) {
        if (i) info.name.push_back('.');
        info.name.append(base.child(i).identifier());
    }
    if (base.count()) info.line = base.child(0).line();
    return info;
}

}  // namespace dnvl
