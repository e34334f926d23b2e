// The sections of a model's translation: the schema function with its declaration checks and
// attributes, the setup function and the equation function.
#ifndef DNVL_MODELSECTIONS_HPP
#define DNVL_MODELSECTIONS_HPP

#include "lang/langtrans/MExpressionBuilder.hpp"
#include "lang/langtrans/TranslationContext.hpp"
#include "lang/langutil/MemberType.hpp"
#include "lang/langutil/ModelType.hpp"

namespace dnvl {

// One translated attribute.
struct AttributeAssignment {
    pmu::string name;
    pmu::string value;
    unsigned long line;  // of its equals sign
};

class AttributeProcessor : public pmu::AllocatorBase {
public:
    virtual ~AttributeProcessor();
    // The value text of one attribute; line: that of the attribute name.
    virtual pmu::string process(pmu::string const& name, ParseTree const& value,
                                unsigned long line) = 0;
};

// Checks an attribute of a model (Kind = ModelType) or of a declaration block
// (Kind = MemberType) with the host and writes its value.
template <class Kind>
class ModelAttributeProcessor : public AttributeProcessor {
public:
    ModelAttributeProcessor(TranslationContext& context, typename Kind::Value kind,
                            MExpressionBuilder& expressions)
        : fContext(&context), fKind(kind), fExpressions(&expressions) {}
    pmu::string process(pmu::string const& name, ParseTree const& value,
                        unsigned long line) override;

private:
    TranslationContext* fContext;
    typename Kind::Value fKind;
    MExpressionBuilder* fExpressions;
};

// Every AvPair of an AvPairs node, processed in source order before any is written.
pmu::vector<AttributeAssignment> processAttributes(ParseTree const& pairs,
                                                   AttributeProcessor& processor);

// Writes the schema function of a model of one kind.
class DeclarationTranslator {
public:
    DeclarationTranslator(RuntimeEnvironment const& environment, ModelType::Value kind);
    ~DeclarationTranslator();
    DeclarationTranslator(DeclarationTranslator const&) = delete;
    DeclarationTranslator& operator=(DeclarationTranslator const&) = delete;

    void translate(TranslationContext& context, ParseTree const& model);
    void translateBlock(TranslationContext& context, pmu::string const& builder,
                        pmu::string const& member, ParseTree const& block);

private:
    RuntimeEnvironment const* fEnvironment;
    ModelType::Value fKind;
    MExpressionBuilder* fExpressions;
};

// Writes the setup function of a component.
class SetupTranslator {
public:
    explicit SetupTranslator(RuntimeEnvironment const& environment) : fEnvironment(&environment) {}
    void translate(TranslationContext& context, ParseTree const& model);

private:
    RuntimeEnvironment const* fEnvironment;
};

// Writes the equation function of a component.
class EquationTranslator {
public:
    explicit EquationTranslator(RuntimeEnvironment const& environment)
        : fEnvironment(&environment) {}
    void translate(TranslationContext& context, ParseTree const& model);

private:
    RuntimeEnvironment const* fEnvironment;
};

// The argument list "(a,b,...)" of names.
pmu::string argumentList(pmu::vector<pmu::string> const& names);
// Each name made unique in the context.
pmu::vector<pmu::string> uniqueNames(TranslationContext const& context,
                                     pmu::vector<pmu::string> const& bases);

}  // namespace dnvl

#endif
