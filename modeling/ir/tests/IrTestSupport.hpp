// A runtime environment that throws as the host's does, and a fixture with one context.
#ifndef PMIR_TESTS_IRTESTSUPPORT_HPP
#define PMIR_TESTS_IRTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <string>

#include "coreutil/Exception.hpp"
#include "ir/Context.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"
#include "testutil/ErrorOf.hpp"
#include "testutil/TestEnvironments.hpp"

namespace pmir_test {

// Throws as the host does; identifiers follow the C rule.
using TestEnvironment = pmtest::IrEnvironment;

// Gives each test a fresh context and short helpers for filling it. The helpers add through
// addGenericScopeItem, so an invalid or duplicate name raises the same error as in direct use.
class IrTest : public ::testing::Test {
protected:
    IrTest() : ctx(pmir::Context::create(env)) {}
    ~IrTest() override { delete ctx; }

    // The context owns the returned type, so the reference must not outlive the fixture.
    pmir::BuiltinType const& builtin(pmu::DataTypeId::Type type) const {
        return ctx->getBuiltinType(type);
    }
    pmir::Module& addModule(pmu::string const& name) {
        return dynamic_cast<pmir::Module&>(
            ctx->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, name));
    }
    static pmir::Function& addFunction(pmir::Scope& scope, pmu::string const& name) {
        return dynamic_cast<pmir::Function&>(
            scope.addGenericScopeItem(pmir::ScopeItemType::FUNCTION, name));
    }
    // The variable stores its own clone of type, so a test may pass a temporary MatrixType.
    static pmir::Variable& addVariable(pmir::Scope& scope, pmu::string const& name,
                                       pmir::Type const& type) {
        pmir::Variable& variable = dynamic_cast<pmir::Variable&>(
            scope.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
        variable.setType(type);
        return variable;
    }
    static pmir::Variable& addVariable(pmir::Function& function, pmir::FunctionScopeType::Type kind,
                                       pmu::string const& name, pmir::Type const& type) {
        return addVariable(function.getFunctionScope(kind), name, type);
    }
    pmir::Type const& real() const { return builtin(pmu::DataTypeId::REAL); }

    // Must be declared before ctx: it has to exist when the constructor passes it to
    // Context::create, and the context keeps referring to it until the destructor deletes ctx.
    TestEnvironment env;
    pmir::Context* ctx;
};

}  // namespace pmir_test

#endif
