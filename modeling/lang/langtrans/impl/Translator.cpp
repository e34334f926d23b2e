/*
 * Turns the text of a file into host code, either by copying the plain code behind a marker or by
 * parsing a model and running the translator of its kind. TranslatorImpl chooses between the two
 * and passes language errors to the runtime environment. ModelTranslatorImpl parses, fills a fresh
 * context, and then runs the schema, setup and equation passes in that order. Translators of a
 * kind are created on first use and kept for later files.
 */
#include <memory>

#include "coreutil/Exception.hpp"
#include "lang/langparse/MTokenId.hpp"
#include "lang/langparse/Parser.hpp"
#include "lang/langtrans/MExpressionBuilder.hpp"
#include "lang/langutil/Exception.hpp"
#include "NodeKind.hpp"
#include "TranslatorImpl.hpp"

namespace dnvl {

namespace {

pmu::string const& plainCodeMarker() {
    static pmu::string const marker("%#M");
    return marker;
}

}  // namespace

Translator::~Translator() = default;
ModelTranslator::~ModelTranslator() = default;

Translator* Translator::create(RuntimeEnvironment const& environment) {
    return new TranslatorImpl(environment);
}

ModelTranslator* ModelTranslator::create(RuntimeEnvironment const& environment) {
    return new ModelTranslatorImpl(environment);
}

TranslatorImpl::TranslatorImpl(RuntimeEnvironment const& environment)
    : fEnvironment(&environment), fModelTranslator(ModelTranslator::create(environment)) {}

TranslatorImpl::~TranslatorImpl() { delete fModelTranslator; }

// Plain code replaces output, whereas a model's lines are appended to it, so callers should pass
// an empty string. After an error output keeps the lines written up to that point.
TranslationResult TranslatorImpl::translate(pmu::string const& fileName, pmu::string const& source,
                                            pmu::string& output) {
    TranslationResult result(false, BufferLineMap(fileName));
    // A source shorter than the marker compares as unequal, so it goes on to the model path.
    if (source.compare(0, plainCodeMarker().size(), plainCodeMarker()) == 0) {
        pmu::string::size_type const eol = source.find('\n', plainCodeMarker().size());
        if (eol == pmu::string::npos) {
            output = source.substr(plainCodeMarker().size());
        } else {
            output = source.substr(eol + 1);
            result.lineMap.addLine(1, 0);
        }
        return result;
    }
    result.isModel = true;
    try {
        fModelTranslator->translate(fileName, source, output, result.lineMap);
    } catch (Exception const& e) {
        e.issue(*fEnvironment);
        // error() must raise; handing back the lines written before the error as a finished
        // translation would let the host run half a model.
        throw pmu::MessageException("dnvl:translate:ErrorNotRaised", pmu::string(e.id()), fileName,
                                    pmu::string(), pmu::string());
    }
    return result;
}

ModelTranslatorImpl::ModelTranslatorImpl(RuntimeEnvironment const& environment)
    : fEnvironment(&environment) {}

ModelTranslatorImpl::~ModelTranslatorImpl() {
    // A kind that was never asked for is still null, and deleting null does nothing.
    delete fTranslators[ModelType::COMPONENT];
    delete fTranslators[ModelType::DOMAIN];
}

void ModelTranslatorImpl::TranslationMarkupListener::markup(pmu::string& text,
                                                            unsigned long position) {
    // Runs during the parse, so the markups are in the context before a translator asks
    // markupBetween for them.
    fContext->addMarkup(text, position);
}

// The kind indexes an array of two, so it must not exceed DOMAIN. If creation fails the entry
// stays null, and the next call tries again.
ModelTypeTranslator* ModelTranslatorImpl::translatorOf(ModelType::Value kind) {
    if (!fTranslators[kind]) fTranslators[kind] = ModelTypeTranslator::create(kind, *fEnvironment);
    if (!fTranslators[kind])
        throw pmu::MessageException("dnvl:translate:InternalError",
                                    pmu::string("no translator for the model kind ") +
                                        ModelType::name(kind),
                                    pmu::string(), pmu::string(), pmu::string());
    return fTranslators[kind];
}

void ModelTranslatorImpl::translate(pmu::string const& fileName, pmu::string const& source,
                                    pmu::string& output, BufferLineMap& lineMap) {
    BufferWriter writer(&output, &lineMap);
    TranslationContext context(*fEnvironment, fileName, &writer);
    TranslationMarkupListener listener(context);
    // Declared after the context and the listener, so it is destroyed before them. It must also
    // live until the passes below are done, because they read the tree it produced.
    std::unique_ptr<Parser> parser(Parser::create(&listener));
    // The string's own terminator ends the buffer, so that a NUL the file ends with is one of
    // its bytes, refused like any other.
    parser->set_buffer(reinterpret_cast<unsigned char const*>(source.c_str()), source.size() + 1,
                       context.fileName().c_str(), GOAL_STATEMENTS);
    ParseTree const* root = parser->parse(GOAL_FILE);
    // The count is tested before child 0 is read. A file of plain statements can parse and still
    // be refused here, because its first child is not a model.
    if (!root || root->count() == 0 || !isKind(root->child(0), NonTerminal::Model))
        context.throwError("dnvl:model:InvalidModel", 0, pmu::string(), pmu::string());
    ParseTree const& model = root->child(0);
    // Has to precede the passes, since uniqueName avoids only names already collected: a file that
    // uses schema must make the generated variable schema1.
    context.collectIdentifiers(model);
    unsigned int const kind = MTokenId::modelType(model.child(0).terminalCode());
    if (kind == MTokenId::NONE)
        throw pmu::MessageException("dnvl:translate:InternalError",
                                    pmu::string("the model keyword gives no model kind"),
                                    pmu::string(), pmu::string(), pmu::string());
    context.setModelType(static_cast<int>(kind));
    context.setModelName(model.child(2).identifier());
    context.setModelDescription(ModelDescription::fromBuffer(source));
    ModelTypeTranslator* translator = translatorOf(static_cast<ModelType::Value>(kind));
    // UnsupportedConstruct carries a line but no file name, so it is rethrown through the context,
    // which adds the name. The schema pass runs first, so its lines are already in output when a
    // later pass fails.
    try {
        translator->translateSchema(context, model);
        translator->translateSetup(context, model);
        translator->translateEquations(context, model);
    } catch (UnsupportedConstruct const& construct) {
        context.throwError(construct.id(), construct.line(), construct.what(), pmu::string());
    }
}

}  // namespace dnvl
