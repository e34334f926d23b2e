// The translators of the two model kinds, registered when the library loads.
#include "ModelSections.hpp"

namespace dnvl {

namespace {

// A component: the schema, setup and equation functions.
class ComponentTranslator : public ModelTypeTranslator {
public:
    explicit ComponentTranslator(RuntimeEnvironment const& environment)
        : fEnvironment(&environment), fDeclarations(environment, ModelType::COMPONENT),
          fSetup(environment), fEquations(environment) {}

    void translateSchema(TranslationContext& context, ParseTree const& model) override {
        fDeclarations.translate(context, model);
    }
    void translateSetup(TranslationContext& context, ParseTree const& model) override {
        fSetup.translate(context, model);
    }
    void translateEquations(TranslationContext& context, ParseTree const& model) override {
        fEquations.translate(context, model);
    }

private:
    RuntimeEnvironment const* fEnvironment;
    DeclarationTranslator fDeclarations;
    SetupTranslator fSetup;
    EquationTranslator fEquations;
};

// A domain: the schema function only; a setup section or equations are errors.
class DomainTranslator : public ModelTypeTranslator {
public:
    explicit DomainTranslator(RuntimeEnvironment const& environment)
        : fEnvironment(&environment), fDeclarations(environment, ModelType::DOMAIN) {}

    void translateSchema(TranslationContext& context, ParseTree const& model) override {
        fDeclarations.translate(context, model);
    }
    void translateSetup(TranslationContext& context, ParseTree const& model) override {
        if (hasSetup(model))
            context.throwError("dnvl:setup:IllegalSetupInDomain", setupFunction(model).child(0).line(),
                               pmu::string(), pmu::string());
    }
    void translateEquations(TranslationContext& context, ParseTree const& model) override {
        if (hasEquations(model))
            context.throwError("dnvl:equation:IllegalEquationInDomain",
                               equationBlock(model).child(0).line(), pmu::string(), pmu::string());
    }

private:
    RuntimeEnvironment const* fEnvironment;
    DeclarationTranslator fDeclarations;
};

ModelTypeTranslator* makeComponentTranslator(RuntimeEnvironment const& environment) {
    return new ComponentTranslator(environment);
}

ModelTypeTranslator* makeDomainTranslator(RuntimeEnvironment const& environment) {
    return new DomainTranslator(environment);
}

bool const gComponentRegistered =
    ModelTypeTranslator::registerFactory(ModelType::COMPONENT, makeComponentTranslator);
bool const gDomainRegistered =
    ModelTypeTranslator::registerFactory(ModelType::DOMAIN, makeDomainTranslator);

}  // namespace

}  // namespace dnvl
