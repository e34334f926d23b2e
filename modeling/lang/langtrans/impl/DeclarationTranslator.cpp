/*
 * Writes the host function that builds a model's schema, line by line while the parse tree is
 * walked. The function head comes first, then the base model, descriptions and model attributes,
 * then the member blocks, and last the setup call and the closing lines. Values run through one
 * expression writer, and attributes also through a processor that asks the environment whether a
 * name is allowed and quoted. Member names gather in the context, the base model's before the
 * model's own, which is how a repeated name is noticed. An error thrown midway leaves the lines
 * already written in place.
 */
#include <cstdint>

#include "coreutil/pmu.h"
#include "lang/langparse/MTokenId.hpp"
#include "ModelSections.hpp"
#include "NodeKind.hpp"

namespace dnvl {

namespace {

// Declaration values refer to host names as they are written.
class DeclarationConfig : public MExpressionBuilderConfig {
public:
    pmu::string timeText() override {
        pmu_assertion("shouldn't need time in declaration", "model/DeclarationTranslator", 116);
        return pmu::string();
    }
    pmu::string identifierText(pmu::string const& text) override { return text; }
};

// One stateless configuration serves the expression writers of all declaration translators; they
// do not own it, and it has to outlive them.
DeclarationConfig& declarationConfig() {
    static DeclarationConfig* const config = new DeclarationConfig;  // lives for the process
    return *config;
}

// Records the members of a base model as members of the model being translated.
class DeclarationBaseclassMemberVisitor : public SuperclassMemberVisitor {
public:
    explicit DeclarationBaseclassMemberVisitor(TranslationContext& context) : fContext(&context) {}
    void visit(pmu::string const& name) override { fContext->addMember(name); }

private:
    TranslationContext* fContext;
};

// The overloads on the kind's enum let the attribute processor be written once as a template for
// model and member attributes.
std::uint16_t flagsOf(RuntimeEnvironment const& environment, ModelType::Value kind,
                      pmu::string const& name) {
    return environment.modelAttributeFlags(kind, name);
}
std::uint16_t flagsOf(RuntimeEnvironment const& environment, MemberType::Value kind,
                      pmu::string const& name) {
    return environment.memberAttributeFlags(kind, name);
}
pmu::string kindName(ModelType::Value kind) { return ModelType::name(kind); }
pmu::string kindName(MemberType::Value kind) { return MemberType::name(kind); }

// A value that is one string literal, bracketed or not.
bool isStringLiteral(ParseTree const* value) {
    // Each round steps from a bracket, value, bracket node to its middle child, so (('kg')) ends
    // at 'kg'.
    while (value->isNonTerminal() && value->code() == NonTerminal::ParenExpr && value->count() == 3)
        value = &value->child(1);
    return value->isTerminal() && value->terminalCode() == MTokenId::STRING;
}

}  // namespace

AttributeProcessor::~AttributeProcessor() = default;

template <class Kind>
pmu::string ModelAttributeProcessor<Kind>::process(pmu::string const& name, ParseTree const& value,
                                                   unsigned long line) {
    // The low byte says whether the attribute is allowed, the high byte whether it is quoted:
    // 0x0001 is written as an expression, 0x0101 as text, and 0x0100 is refused. The check
    // precedes the build, so an unsupported name is reported before any trouble in its value.
    std::uint16_t const flags = flagsOf(fContext->environment(), fKind, name);
    bool const allowed = (flags & 0xFF) != 0;
    bool const quoted = (flags >> 8) != 0;
    if (!allowed)
        fContext->throwError("dnvl:declaration:UnsupportedAttribute", line, name, kindName(fKind));
    pmu::string const text = fExpressions->build(value);
    // A quoted attribute takes its value as text: a string literal is that text already; any
    // other value becomes one literal, its quotes doubled so that it cannot end the string.
    if (!quoted || isStringLiteral(&value)) return text;
    return "'" + doubleQuotes(text) + "'";
}

// The member template is defined in this source file alone, so other files can link only against
// the kinds instantiated here.
template class ModelAttributeProcessor<ModelType>;
template class ModelAttributeProcessor<MemberType>;

// Pairs keep their source order and duplicates stay. Children that are no complete name and value
// pair are skipped. Errors point at the name, while the result carries the line of the token
// between name and value.
pmu::vector<AttributeAssignment> processAttributes(ParseTree const& pairs,
                                                   AttributeProcessor& processor) {
    pmu::vector<AttributeAssignment> result;
    for (unsigned long i = 0; i < pairs.count(); ++i) {
        ParseTree const& pair = pairs.child(i);
        if (!isKind(pair, NonTerminal::AvPair) || pair.count() < 3) continue;
        pmu::string const name(pair.child(0).identifier());
        pmu::string value = processor.process(name, pair.child(2), pair.child(0).line());
        result.push_back(AttributeAssignment{name, value, pair.child(1).line()});
    }
    return result;
}

pmu::string argumentList(pmu::vector<pmu::string> const& names) {
    pmu::string text("(");
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text.push_back(',');
        text.append(names[i]);
    }
    text.push_back(')');
    return text;
}

// No chosen name is recorded in the context, so equal bases would receive equal names.
pmu::vector<pmu::string> uniqueNames(TranslationContext const& context,
                                     pmu::vector<pmu::string> const& bases) {
    pmu::vector<pmu::string> names;
    for (pmu::string const& base : bases) names.push_back(context.uniqueName(base));
    return names;
}

DeclarationTranslator::DeclarationTranslator(RuntimeEnvironment const& environment,
                                             ModelType::Value kind)
    : fEnvironment(&environment), fKind(kind),
      fExpressions(MExpressionBuilder::create(declarationConfig())) {}

DeclarationTranslator::~DeclarationTranslator() { delete fExpressions; }

// The context must already hold the file's identifiers, the model name and the description, since
// all of them are read here.
void DeclarationTranslator::translate(TranslationContext& context, ParseTree const& model) {
    BufferWriter& out = *context.writer();
    // Helper names must not hide a name the file uses: if t occurs in it, the member variable
    // becomes t1.
    pmu::string const schema = context.uniqueName("schema");
    pmu::string const builder = context.uniqueName("builder");
    pmu::string const member = context.uniqueName("t");
    pmu::vector<pmu::string> bases;
    fEnvironment->declarationInputArgs(bases);
    pmu::vector<pmu::string> const args = uniqueNames(context, bases);
    pmu::string const className(fEnvironment->schemaBuilderClass(fKind));
    pmu::string const& name = context.modelName();

    out.writeLine("function " + schema + "=" + name + argumentList(args), model.child(2).line());
    out.writeLine(builder + "=" + className + "('" + name + "','" + doubleQuotes(context.fileName()) +
                      "');",
                  model.child(0).line());
    BaseclassInfo const base = baseclass(model);
    if (!base.name.empty()) {
        DeclarationBaseclassMemberVisitor visitor(context);
        // This has to run before the blocks, so that a member repeating an inherited name is
        // refused there.
        fEnvironment->visitSuperclassMembers(name, base.name, visitor);
        out.writeLine(builder + ".extends(" + base.name + ");", base.line);
    }
    ModelDescription const& description = context.modelDescription();
    if (!description.descriptor().empty())
        out.writeLine(builder + ".descriptor=sprintf('" +
                          ModelDescription::processForSprintf(description.descriptor()) + "');",
                      BufferWriter::NO_LINE);
    // Written even when empty, unlike the descriptor. Newlines are escaped to keep the text on one
    // generated line, and sprintf turns them back.
    out.writeLine(builder + ".description=sprintf('" +
                      ModelDescription::processForSprintf(description.description()) + "');",
                  BufferWriter::NO_LINE);
    ModelAttributeProcessor<ModelType> attributes(context, fKind, *fExpressions);
    // All attributes are processed before the first is written, so a refused one leaves no
    // attribute line behind.
    for (AttributeAssignment const& a : processAttributes(model.child(1), attributes))
        out.writeLine(builder + "." + a.name + "=" + a.value + ";", a.line);
    ParseTree const& blocks = model.child(4);
    for (unsigned long i = 0; i < blocks.count(); ++i)
        if (blocks.child(i).isNonTerminal()) translateBlock(context, builder, member, blocks.child(i));
    if (hasSetup(model) || hasEquations(model))
        out.writeLine(fEnvironment->setupCall(builder, args) + ";", BufferWriter::NO_LINE);
    out.writeLine(schema + "=" + builder + ".finish;", BufferWriter::NO_LINE);
    out.writeLine("end", BufferWriter::NO_LINE);
}

void DeclarationTranslator::translateBlock(TranslationContext& context, pmu::string const& builder,
                                           pmu::string const& member, ParseTree const& block) {
    BufferWriter& out = *context.writer();
    ParseTree const& keyword = block.child(0);
    unsigned int const kind = MTokenId::memberType(keyword.terminalCode());
    if (kind == MTokenId::NONE)  // a "components" block: no member kind at all
        context.throwError("dnvl:declaration:UnsupportedMemberType", keyword.line(),
                           pmu::string("components"), ModelType::name(fKind));
    // The cast relies on the NONE check above, because NONE is no member kind.
    MemberType::Value const memberKind = static_cast<MemberType::Value>(kind);
    if (!fEnvironment->isMemberTypeAllowed(fKind, memberKind))
        context.throwError("dnvl:declaration:UnsupportedMemberType", keyword.line(),
                           MemberType::name(memberKind), ModelType::name(fKind));
    ModelAttributeProcessor<MemberType> processor(context, memberKind, *fExpressions);
    // Evaluated once for the block and repeated for each member below; a bad attribute therefore
    // fails even in a block without members.
    pmu::vector<AttributeAssignment> const attributes = processAttributes(block.child(1), processor);
    ParseTree const& items = block.child(2);
    for (unsigned long i = 0; i < items.count(); ++i) {
        ParseTree const& item = items.child(i);
        if (!isKind(item, NonTerminal::ModelItemDeclaration)) continue;
        pmu::string const name(item.child(0).identifier());
        // Covers inherited members, earlier blocks and earlier items of this block alike.
        if (context.isMember(name))
            context.throwError("dnvl:declaration:MemberRedefined", item.child(0).line(), name,
                               pmu::string());
        context.addMember(name);
        // Built before the member's first line goes out, so a value that cannot be expressed
        // leaves no half-written member.
        pmu::string const value = fExpressions->build(item.child(2));
        unsigned long const equalsLine = item.child(1).line();
        // The one member variable is reused for each item, so init, attributes and markup must all
        // be written before the next item reassigns it.
        out.writeLine(member + "=" + builder + "." + MemberType::function(memberKind) + "('" + name +
                          "');",
                      item.child(0).line());
        out.writeLine(member + ".init(" + value + ");", equalsLine);
        for (AttributeAssignment const& a : attributes)
            out.writeLine(member + "." + a.name + "=" + a.value + ";", a.line);
        // The comment belonging to a member is sought from its end to the start of the next
        // non-terminal item, or to the block's closing token after the last one. Terminals in
        // between do not end the search: if the item ends at 40 and the next starts at 90, a
        // comment at 60 is found.
        unsigned long next = ~0ul;
        for (unsigned long j = i + 1; j < items.count() && next == ~0ul; ++j)
            if (items.child(j).isNonTerminal()) next = items.child(j).left();
        if (next == ~0ul) next = block.child(3).left();
        pmu::string const markup = context.markupBetween(item.right(), next);
        if (!markup.empty()) {
            // A host string holds one line: a block comment keeps its first line.
            pmu::string text = markup.size() < 2 ? pmu::string() : markup.substr(2);
            // Without this cut a comment of several lines would make writeLine throw.
            text = text.substr(0, text.find_first_of("\r\n"));
            // For the comment "% rotor's mass" the first two characters are gone by now and the
            // quote is doubled, giving rotor''s mass. A comment with nothing left still writes an
            // empty markup.
            out.writeLine(member + ".markup('" + doubleQuotes(trimLeft(trimRight(text))) + "');",
                          equalsLine);
        }
    }
}

}  // namespace dnvl
