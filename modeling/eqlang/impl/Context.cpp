/*
 * Creates contexts and equation groups through two process-wide factory slots, so that callers
 * need not know the implementing classes. The implementations fill the slots during static
 * initialisation, which must have happened before create() is called.
 */
#include "eqlang/Context.hpp"

#include <memory>

#include "coreutil/FactorySlot.hpp"
#include "eqlang/EquationGroup.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"

namespace equation_language {

namespace {

pmu::FactorySlot<Context::ContextFactory> gContextFactory;
pmu::FactorySlot<Context::EquationGroupFactory> gEquationGroupFactory;

}  // namespace

RuntimeEnvironment::~RuntimeEnvironment() = default;

Context::~Context() = default;

Context* Context::create(RuntimeEnvironment const& env) {
    return gContextFactory.create("no equation-language context factory registered", __FILE__,
                                  __LINE__, env);
}

bool Context::attachContextFactory(ContextFactory factory) {
    gContextFactory.keepFirst(factory);
    // The constant result lets a namespace-scope bool be initialised with this call, which runs
    // the registration.
    return true;
}

bool Context::attachEquationFactory(EquationGroupFactory factory) {
    gEquationGroupFactory.keepFirst(factory);
    return true;
}

Context::EquationGroupFactory Context::getEquationGroupFactory() {
    return gEquationGroupFactory.get();
}

EquationGroup* Context::createEquation() const {
    return createEquationGroup(getUnitContext().getOne());
}

unit_manager::UnitExpression Context::parseExpression(pmu::string const& text) const {
    // Each call uses a parser of its own, freed even when parse() throws.
    std::unique_ptr<unit_manager::Parser> parser(getUnitContext().createParser());
    return parser->parse(text);
}

}  // namespace equation_language
