// What every model-type translator works on: the state of one model translation
// (TranslationContext), the writer of the generated lines (BufferWriter), the model-kind
// registry of model-type translators and the queries on the Model node.
#ifndef DNVL_TRANSLATIONCONTEXT_HPP
#define DNVL_TRANSLATIONCONTEXT_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langparse/ParseTree.hpp"
#include "lang/langtrans/BufferLineMap.hpp"
#include "lang/langtrans/LangTransExport.hpp"
#include "lang/langtrans/ModelDescription.hpp"
#include "lang/langutil/ModelType.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"

namespace dnvl {

// Appends generated lines to a text and records the source line of each in a line map.
class LANGTRANS_EXPORT BufferWriter {
public:
    static constexpr unsigned long NO_LINE = ~0ul;

    // Neither is owned; both must outlive the writer.
    BufferWriter(pmu::string* output, BufferLineMap* lineMap);

    // Appends text and a newline as the next generated line; a source line other than
    // NO_LINE is recorded as the line's origin. A text holding a newline would be written
    // as several host lines under one count, so it is refused: pmu::MessageException
    // "dnvl:translate:LineHoldsNewline" is thrown and nothing is written.
    void writeLine(pmu::string const& text, unsigned long sourceLine);

    pmu::string* output() const { return fOutput; }
    BufferLineMap* lineMap() const { return fLineMap; }
    // The number of lines written so far.
    unsigned long lineCount() const { return fNextLine; }

private:
    pmu::string* fOutput;
    BufferLineMap* fLineMap;
    std::uint64_t fNextLine = 0;
};

class LANGTRANS_EXPORT TranslationContext {
public:
    struct Markup {
        std::uint64_t position;
        pmu::string text;
    };

    // environment and writer are not owned.
    TranslationContext(RuntimeEnvironment const& environment, pmu::string const& fileName,
                       BufferWriter* writer);
    TranslationContext(TranslationContext const&) = delete;
    TranslationContext& operator=(TranslationContext const&) = delete;

    RuntimeEnvironment const& environment() const { return *fEnvironment; }
    pmu::string const& fileName() const { return fFileName; }
    BufferWriter* writer() const { return fWriter; }

    pmu::string const& modelName() const { return fModelName; }
    void setModelName(pmu::string const& name) { fModelName = name; }
    // A ModelType::Value; -1 until set.
    int modelType() const { return fModelType; }
    void setModelType(int kind) { fModelType = kind; }
    ModelDescription const& modelDescription() const { return fDescription; }
    void setModelDescription(ModelDescription const& description) { fDescription = description; }

    // Records a comment of the file with its start position, in the order reported.
    void addMarkup(pmu::string const& text, std::uint64_t position);
    // The text of the first recorded comment after position from, looking no further than
    // the first one at or after position to; empty when there is none.
    pmu::string markupBetween(std::uint64_t from, std::uint64_t to) const;
    pmu::vector<Markup> const& markups() const { return fMarkups; }

    // Every ID token text of tree becomes an identifier.
    void collectIdentifiers(ParseTree const& tree);
    void addIdentifier(pmu::string const& name);
    bool isIdentifier(pmu::string const& name) const;
    // A member is an identifier too.
    void addMember(pmu::string const& name);
    bool isMember(pmu::string const& name) const;
    // base, or base with 1, 2, ... appended, whichever first is no identifier of the file.
    // The result is recorded nowhere.
    pmu::string uniqueName(pmu::string const& base) const;

    // Throws FileLineException(id, the file name, line, text1, text2).
    [[noreturn]] void throwError(char const* id, unsigned long line, pmu::string const& text1,
                                 pmu::string const& text2) const;

private:
    RuntimeEnvironment const* fEnvironment;
    pmu::string fFileName;
    ModelDescription fDescription;
    BufferWriter* fWriter;
    pmu::string fModelName;
    int fModelType = -1;
    pmu::vector<Markup> fMarkups;
    pmu::set<pmu::string> fIdentifiers;
    pmu::set<pmu::string> fMembers;
};

// Writes the host functions of one model kind. Made by its factory with the global operator
// new and deleted through the virtual destructor.
class LANGTRANS_EXPORT ModelTypeTranslator {
public:
    using Factory = ModelTypeTranslator* (*)(RuntimeEnvironment const& environment);

    virtual ~ModelTypeTranslator();
    // Called in this order for every file of the kind.
    virtual void translateSchema(TranslationContext& context, ParseTree const& model) = 0;
    virtual void translateSetup(TranslationContext& context, ParseTree const& model) = 0;
    virtual void translateEquations(TranslationContext& context, ParseTree const& model) = 0;

    // Stores the factory of a model kind; the first registration of a kind wins (false for
    // every later one, which changes nothing).
    static bool registerFactory(ModelType::Value kind, Factory factory);
    // A new translator from the kind's factory; null when the kind has none.
    static ModelTypeTranslator* create(ModelType::Value kind, RuntimeEnvironment const& environment);
};

using ModelTypeTranslatorFactory = ModelTypeTranslator::Factory;

// The base model named by a Model node: its dotted name and the line of its first name, or
// the empty text and all-ones.
struct LANGTRANS_EXPORT BaseclassInfo {
    pmu::string name;
    unsigned long line;
};

// Queries on the Model node, child numbers as the parser builds it.
LANGTRANS_EXPORT ParseTree const& equationBlock(ParseTree const& model);
LANGTRANS_EXPORT ParseTree const& setupFunction(ParseTree const& model);
LANGTRANS_EXPORT bool hasEquations(ParseTree const& model);
LANGTRANS_EXPORT bool hasSetup(ParseTree const& model);
LANGTRANS_EXPORT BaseclassInfo baseclass(ParseTree const& model);

}  // namespace dnvl

#endif
