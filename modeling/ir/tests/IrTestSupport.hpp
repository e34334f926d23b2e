// A runtime environment that throws as the host's does, and a fixture with one context.
#ifndef PMIR_TESTS_IRTESTSUPPORT_HPP
#define PMIR_TESTS_IRTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "coreutil/Exception.hpp"
#include "ir/Context.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"

namespace pmir_test {

class TestEnvironment : public pmir::RuntimeEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2,
               pmu::string const& a3, pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    // The C identifier rule.
    bool isValidIdentifier(pmu::string const& name) const override {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
        for (char c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        }
        return true;
    }
};

class IrTest : public ::testing::Test {
protected:
    IrTest() : ctx(pmir::Context::create(env)) {}
    ~IrTest() override { delete ctx; }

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

    // The message id of the family error that f raises; "" when it raises none.
    template <class F>
    static std::string errorIdOf(F f) {
        try {
            f();
        } catch (pmu::Exception const& e) {
            return e.id();
        }
        return "";
    }

    TestEnvironment env;
    pmir::Context* ctx;
};

}  // namespace pmir_test

#endif
