#include "eqlang/Context.hpp"

#include <memory>

#include "coreutil/pmu.h"
#include "eqlang/EquationGroup.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"

namespace equation_language {

Context::ContextFactory Context::smContextFactory = nullptr;
Context::EquationGroupFactory Context::smEquationGroupFactory = nullptr;

RuntimeEnvironment::~RuntimeEnvironment() = default;

Context::~Context() = default;

Context* Context::create(RuntimeEnvironment const& env) {
    if (smContextFactory == nullptr) {
        pmu_assertion("no equation-language context factory registered", __FILE__, __LINE__);
        return nullptr;
    }
    return smContextFactory(env);
}

bool Context::attachContextFactory(ContextFactory factory) {
    if (smContextFactory == nullptr) smContextFactory = factory;
    return true;
}

bool Context::attachEquationFactory(EquationGroupFactory factory) {
    if (smEquationGroupFactory == nullptr) smEquationGroupFactory = factory;
    return true;
}

Context::EquationGroupFactory Context::getEquationGroupFactory() { return smEquationGroupFactory; }

EquationGroup* Context::createEquation() const {
    return createEquationGroup(getUnitContext().getOne());
}

unit_manager::UnitExpression Context::parseExpression(pmu::string const& text) const {
    std::unique_ptr<unit_manager::Parser> parser(getUnitContext().createParser());
    return parser->parse(text);
}

}  // namespace equation_language
