// The data IR info factory and the emission of values as IR.
#include "DataManagerTestSupport.hpp"
#include "datamgr/DataIrInfo.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"

namespace datamgr_test {
namespace {

using data_manager::DataIrInfo;
using data_manager::Value;
using data_manager::ValueTraitId;

using pmtest::IrEnvironment;

// The smallest concrete info object: it hands out the function it was given. The function is not
// owned and must outlive the object.
class TestIrInfo : public DataIrInfo {
public:
    TestIrInfo(pmir::Function& function, int maker) : fFunction(&function), maker(maker) {}
    pmir::Function& getFunction() override { return *fFunction; }

    pmir::Function* fFunction;
    // Tells which factory built the object. Tests that construct one directly pass 0.
    int maker;
};

DataIrInfo* makeFirst(pmir::Function& f) { return new TestIrInfo(f, 1); }
DataIrInfo* makeSecond(pmir::Function& f) { return new TestIrInfo(f, 2); }

// Builds a module m with a function f that has one REAL output y, the target into which the tests
// emit. The casts are to references, so a scope item of the wrong kind throws during set-up.
class ValueIrTest : public DataManagerTest {
protected:
    ValueIrTest() : ir(pmir::Context::create(irEnv)) {
        pmir::Module& module = dynamic_cast<pmir::Module&>(
            ir->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"));
        function = &dynamic_cast<pmir::Function&>(
            module.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "f"));
        pmir::Variable& y = dynamic_cast<pmir::Variable&>(
            function->getFunctionScope(pmir::FunctionScopeType::OUTPUTS)
                .addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "y"));
        y.setType(ir->getBuiltinType(pmu::DataTypeId::REAL));
        output = &y;
    }
    // The destructor body runs before the members are destroyed, so irEnv is still alive while the
    // context that was created from it is deleted.
    ~ValueIrTest() override { delete ir; }

    IrEnvironment irEnv;
    // Owned by the fixture. The function and output pointers below refer to items inside it and
    // become invalid with it.
    pmir::Context* ir;
    pmir::Function* function;
    pmir::Variable* output;
};

// Only a null factory is refused with false. A second registration also returns true but changes
// nothing, so the return value does not tell whether the factory is in use; the maker number does.
// The expected 1 holds only if no other factory was registered earlier in the process.
TEST_F(ValueIrTest, FactoryFirstRegistrationWins) {
    EXPECT_FALSE(DataIrInfo::registerFactory(nullptr));
    EXPECT_TRUE(DataIrInfo::registerFactory(&makeFirst));
    EXPECT_TRUE(DataIrInfo::registerFactory(&makeSecond));
    std::unique_ptr<DataIrInfo> info(DataIrInfo::create(*function));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1, dynamic_cast<TestIrInfo&>(*info).maker);
    EXPECT_EQ(function, &info->getFunction());
}

// A scalar is emitted as a literal, with no local variable and no statement of its own. The unit m
// does not show up in the emitted text.
TEST_F(ValueIrTest, ScalarBecomesAConstant) {
    TestIrInfo info(*function, 0);
    Value v = real({2.5}, "m");
    pmir::Expression e = v.getIr(info);
    ASSERT_NE(nullptr, e.getData());
    EXPECT_EQ(pmir::ExpressionDataType::CONSTANT, e.getData()->getExpressionDataType());
    EXPECT_EQ(&*ir, &e.getContext());
    *pmir::Expression(*output) = e;
    EXPECT_EQ("function f() -> (y: REAL)\n  y = 2.5\nend\n", function->asString());

    // The last two values are built without data and read as zero, which prints as 0u for UINTEGER
    // and false for LOGICAL.
    struct Case {
        Value value;
        char const* text;
    } const cases[] = {
        {integer({-3}), "-3"},
        {Value(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::UINTEGER, pmu::Dimension()), "0u"},
        {Value(*ctx, ValueTraitId::RESOLVED, pmu::DataTypeId::LOGICAL, pmu::Dimension()), "false"},
    };
    for (Case const& c : cases) EXPECT_EQ(c.text, c.value.getIr(info).asString());
}

// A value with several elements can't be a literal, so getIr adds a local variable and one
// assignment per element to the function, then returns a reference to the variable. Calling it
// thus changes the function each time.
TEST_F(ValueIrTest, MatrixBecomesAFilledLocalVariable) {
    TestIrInfo info(*function, 0);
    Value v = real({1, 2, 3, 4, 5, 6}, "m", pmu::Dimension(2, 3));
    v.getAttributes().setName("k");
    pmir::Expression e = v.getIr(info);
    EXPECT_EQ(pmir::ExpressionDataType::VARIABLE_REF, e.getData()->getExpressionDataType());
    EXPECT_EQ("k", e.asString());
    pmir::Expression again = v.getIr(info);  // a second emission gets its own variable
    EXPECT_EQ("k1", again.asString());
    // Data is stored by column and indices start at 0, so the second number goes to k(1, 0) and
    // the third to k(0, 1). Declarations are listed ahead of the statements, which keep the order
    // of emission.
    EXPECT_EQ(
        "function f() -> (y: REAL)\n"
        "  var k: REAL[2x3]\n"
        "  var k1: REAL[2x3]\n"
        "  k(0, 0) = 1.0\n"
        "  k(1, 0) = 2.0\n"
        "  k(0, 1) = 3.0\n"
        "  k(1, 1) = 4.0\n"
        "  k(0, 2) = 5.0\n"
        "  k(1, 2) = 6.0\n"
        "  k1(0, 0) = 1.0\n"
        "  k1(1, 0) = 2.0\n"
        "  k1(0, 1) = 3.0\n"
        "  k1(1, 1) = 4.0\n"
        "  k1(0, 2) = 5.0\n"
        "  k1(1, 2) = 6.0\n"
        "end\n",
        function->asString());
}

// The value's name is only a wish. A name already taken gets a number appended, and one that is
// not an identifier, such as a name with a space, is replaced by "value".
TEST_F(ValueIrTest, VariableNamesAvoidInputsAndOutputs) {
    TestIrInfo info(*function, 0);
    Value v = integer({1, 2});
    v.getAttributes().setName("y");  // the output's name
    EXPECT_EQ("y1", v.getIr(info).asString());
    Value unnamed = integer({1, 2});
    unnamed.getAttributes().setName("not valid");
    EXPECT_EQ("value", unnamed.getIr(info).asString());
    // Looked up among the locals to show that the variable was really created there, with the
    // element type and shape of the value.
    pmir::Variable const& made = dynamic_cast<pmir::Variable const&>(
        *function->getFunctionScope(pmir::FunctionScopeType::LOCALS).lookupGenericScopeItem("value"));
    EXPECT_EQ("INTEGER[1x2]", made.getType().asString());
}

// The error has to come before the function is touched, so no half-filled variable is left among
// the locals.
TEST_F(ValueIrTest, UnresolvedValueCannotBeEmitted) {
    TestIrInfo info(*function, 0);
    EXPECT_EQ("data_manager:value:QueryUnresolvedValue", errorOf([&] { unresolved().getIr(info); }));
    EXPECT_EQ(0u, function->getFunctionScope(pmir::FunctionScopeType::LOCALS).getNumItems());
}

}  // namespace
}  // namespace datamgr_test
