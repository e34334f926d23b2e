// Test doubles of the host interfaces and a fixture with a context, a group and an IR function.
#ifndef EQUATION_LANGUAGE_TESTS_EQLANGTESTSUPPORT_HPP
#define EQUATION_LANGUAGE_TESTS_EQLANGTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coreutil/Exception.hpp"
#include "eqlang/ConditionQuery.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/HostInterfaces.hpp"
#include "eqlang/Matrix.hpp"
#include "eqlang/ScalarValue.hpp"
#include "eqlang/ValueQuery.hpp"
#include "ir/Context.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"
#include "testutil/ErrorOf.hpp"
#include "testutil/TestEnvironments.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"

namespace eqlang_test {

namespace el = equation_language;

using pmtest::errorOf;

using pmtest::IrEnvironment;
using pmtest::UnitEnvironment;

// The host's environment: errors throw, units are the standard registry, time is in timeUnit.
class Environment : public el::RuntimeEnvironment {
public:
    explicit Environment(char const* timeUnit = "s")
        : fUnits(unit_manager::Context::create(fUnitEnvironment)),
          fTime((unit_manager::defineStandardUnits(*fUnits), parse(timeUnit))) {}

    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        lastArgs = {a1.str(), a2.str(), a3.str(), a4.str()};
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const&) const override {}
    unit_manager::Context const& getUnitContext() const override { return *fUnits; }
    unit_manager::UnitExpression const& getTimeUnit() const override { return fTime; }

    unit_manager::UnitExpression parse(std::string const& text) const {
        std::unique_ptr<unit_manager::Parser> parser(fUnits->createParser());
        return parser->parse(text);
    }

    mutable std::vector<std::string> lastArgs;

private:
    UnitEnvironment fUnitEnvironment;
    std::unique_ptr<unit_manager::Context> fUnits;
    unit_manager::UnitExpression fTime;
};

// An IR binding over one function. Modes read the input "modes", time the input "t".
class TestIrInfo : public el::IrInfo {
public:
    explicit TestIrInfo(pmir::Function& function, bool modesSupplied = false)
        : fFunction(function), fModesSupplied(modesSupplied) {}
    pmir::Function& getFunction() const override { return fFunction; }
    bool isModeSupplied(unsigned long) const override { return fModesSupplied; }
    pmir::Expression getModeIr(unsigned long index) const override {
        return pmir::Expression(*lookupInputVariable("modes"))(
            pmir::Expression(getIrContext(), static_cast<int>(index)));
    }
    pmir::Expression getTimeIr() const override { return pmir::Expression(*lookupInputVariable("t")); }
    void reserved() const override {}

private:
    pmir::Function& fFunction;
    bool fModesSupplied;
};

// The IR input variable name (all of it when the dimension is scalar, else its element).
inline pmir::Expression inputIr(el::IrInfo const& info, std::string const& name,
                                pmu::Dimension const& dimension, unsigned long element) {
    pmir::Variable* variable = info.lookupInputVariable(name.c_str());
    if (variable == nullptr) throw std::runtime_error("no IR input " + name);
    if (dimension.isScalar()) return pmir::Expression(*variable);
    return pmir::Expression(*variable)(
        pmir::Expression(info.getIrContext(), static_cast<int>(element)));
}

// Reads the IR variable named after the input ("x"; its first derivative "x_d1" and so on);
// a scalar input is the variable itself, otherwise its element.
class TestInputInfo : public el::InputInfo {
public:
    TestInputInfo(std::string name, unit_manager::UnitExpression const& unit,
                  pmu::Dimension dimension = pmu::Dimension(1, 1), bool isTime = false,
                  pmu::DataTypeId::Type type = pmu::DataTypeId::REAL)
        : fName(std::move(name)), fUnit(unit), fDimension(dimension), fIsTime(isTime), fType(type) {}
    pmu::DataTypeId::Type getDataType() const override { return fType; }
    unit_manager::UnitExpression const& getUnit() const override { return fUnit; }
    pmu::Dimension const& getDimension() const override { return fDimension; }
    bool isTime() const override { return fIsTime; }
    pmir::Expression getIr(el::IrInfo const& info, unsigned long element,
                           unsigned long order) const override {
        std::string name = order == 0 ? fName : fName + "_d" + std::to_string(order);
        return inputIr(info, name, fDimension, element);
    }

private:
    std::string fName;
    unit_manager::UnitExpression fUnit;
    pmu::Dimension fDimension;
    bool fIsTime;
    pmu::DataTypeId::Type fType;
};

class TestParameterInfo : public el::ParameterInfo {
public:
    TestParameterInfo(std::string name, unit_manager::UnitExpression const& unit,
                      pmu::Dimension dimension = pmu::Dimension(1, 1), bool isParameter = true)
        : fName(std::move(name)), fUnit(unit), fDimension(dimension), fIsParameter(isParameter) {}
    pmu::DataTypeId::Type getDataType() const override { return pmu::DataTypeId::REAL; }
    unit_manager::UnitExpression const& getUnit() const override { return fUnit; }
    pmu::Dimension const& getDimension() const override { return fDimension; }
    bool isParameter() const override { return fIsParameter; }
    pmir::Expression getIr(el::IrInfo const& info, unsigned long element) const override {
        return inputIr(info, fName, fDimension, element);
    }

private:
    std::string fName;
    unit_manager::UnitExpression fUnit;
    pmu::Dimension fDimension;
    bool fIsParameter;
};

// Collects the emitted values as text and, when given an output variable, assigns each to
// element index of it in the IR function.
class RecordingEmitter : public el::EmitterRec {
public:
    explicit RecordingEmitter(std::vector<std::string>& log, pmir::Variable* output = nullptr,
                              unsigned index = 0)
        : fLog(log), fOutput(output), fIndex(index) {}
    void emit(el::IrInfo& info, pmir::Expression const& value) override {
        fLog.push_back(value.asString().str());
        if (fOutput != nullptr) {
            *pmir::Expression(*fOutput)(pmir::Expression(info.getIrContext(), fIndex)) = value;
        }
    }

private:
    std::vector<std::string>& fLog;
    pmir::Variable* fOutput;
    unsigned fIndex;
};

// An equation function written in C++ on the symbolic values.
class LambdaFunction : public el::EquationFunction {
public:
    using Body = std::function<el::Matrix(pmu::vector<el::Matrix> const&)>;
    explicit LambdaFunction(Body body) : fBody(std::move(body)) {}
    el::Matrix evaluate(pmu::vector<el::Matrix> const& inputs) const override {
        ++calls;
        return fBody(inputs);
    }
    mutable int calls = 0;

private:
    Body fBody;
};

// The elements of a matrix of constants, column-major; a failure (and NaN) for an element that
// is not a constant.
inline std::vector<double> values(el::Matrix const& m) {
    std::vector<double> result;
    for (unsigned long k = 0; k < m.getNumElements(); ++k) {
        double v = std::nan("");
        EXPECT_TRUE(m(k).readConstant(v)) << "element " << k << " is not a constant";
        result.push_back(v);
    }
    return result;
}

// Numeric value of an IR expression: variables by name (element k of "v" as "v(k)").
double evaluateIr(pmir::Expression const& e, std::map<std::string, double> const& values);

class EqlangTest : public ::testing::Test {
protected:
    EqlangTest() : EqlangTest("s") {}
    explicit EqlangTest(char const* timeUnit)
        : env(timeUnit), context(el::Context::create(env)), group(context->createEquation()) {}
    ~EqlangTest() override {
        for (auto* q : queries) el::ValueQuery::destroy(q);
        captured.clear();
        group.reset();
        context.reset();
    }

    unit_manager::UnitExpression unit(std::string const& text) const { return env.parse(text); }
    unit_manager::UnitExpression one() const { return env.getUnitContext().getOne(); }

    el::ScalarValue c(double v) { return group->makeConstant(v); }
    el::ScalarValue ci(int v) { return group->makeConstant(pmu::DataTypeId::INTEGER, &v); }

    // Adds a scalar (or shaped) REAL input; the returned info is owned by the fixture.
    TestInputInfo& addInput(std::string const& name, std::string const& unitText = "1",
                            pmu::Dimension d = pmu::Dimension(1, 1), bool isTime = false) {
        inputs.push_back(std::make_unique<TestInputInfo>(name, unit(unitText), d, isTime));
        group->addInput(*inputs.back());
        return *inputs.back();
    }
    el::Matrix addParameter(std::string const& name, std::string const& unitText = "1",
                            pmu::Dimension d = pmu::Dimension(1, 1), bool isParameter = true) {
        parameters.push_back(std::make_unique<TestParameterInfo>(name, unit(unitText), d, isParameter));
        return group->addParameter(*parameters.back());
    }
    // A matrix of REAL constants, column-major.
    el::Matrix reals(std::vector<double> const& values, unsigned long m, unsigned long n,
                     std::string const& unitText = "1") {
        return el::Matrix(*group, pmu::DataTypeId::REAL, unit(unitText), pmu::Dimension(m, n),
                          values.data());
    }
    static double real(el::ScalarValue const& v) {
        double x = std::nan("");
        EXPECT_TRUE(v.readConstant(x)) << "not a constant";
        return x;
    }

    // Evaluates the group once with a function that keeps its input matrices in captured and
    // returns the scalar 0; the symbolic inputs stay usable afterwards.
    void trace() {
        LambdaFunction f([this](pmu::vector<el::Matrix> const& in) {
            captured.assign(in.begin(), in.end());
            return el::Matrix(*group, 0.0);
        });
        group->evaluate(f);
    }
    // Element k of input i after trace().
    el::ScalarValue in(std::size_t i, unsigned long k = 0) const { return captured.at(i)(k); }

    Environment env;
    std::unique_ptr<el::Context> context;
    std::unique_ptr<el::EquationGroup> group;
    std::vector<std::unique_ptr<TestInputInfo>> inputs;
    std::vector<std::unique_ptr<TestParameterInfo>> parameters;
    std::vector<el::ValueQuery*> queries;
    std::vector<el::Matrix> captured;
};

// A fixture with an IR function "f" in module "m" whose inputs are given by name and type.
class IrFixture {
public:
    IrFixture() : ctx(pmir::Context::create(irEnv)) {
        auto& module = dynamic_cast<pmir::Module&>(
            ctx->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"));
        function = &dynamic_cast<pmir::Function&>(
            module.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "f"));
    }
    ~IrFixture() { delete ctx; }

    pmir::Variable& addVariable(pmir::FunctionScopeType::Type kind, char const* name,
                                pmu::DataTypeId::Type type = pmu::DataTypeId::REAL,
                                pmu::Dimension d = pmu::Dimension(1, 1)) {
        auto& variable = dynamic_cast<pmir::Variable&>(
            function->getFunctionScope(kind).addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
        if (d.isScalar()) {
            variable.setType(ctx->getBuiltinType(type));
        } else {
            variable.setType(pmir::MatrixType(ctx->getBuiltinType(type), d));
        }
        return variable;
    }
    pmir::Variable& input(char const* name, pmu::Dimension d = pmu::Dimension(1, 1)) {
        return addVariable(pmir::FunctionScopeType::INPUTS, name, pmu::DataTypeId::REAL, d);
    }

    IrEnvironment irEnv;
    pmir::Context* ctx;
    pmir::Function* function;
};

}  // namespace eqlang_test

#endif
