// Scopes and scope items: names, errors, serials, lookup, visiting order, variable types and
// copies of items.
#include <typeinfo>
#include <vector>

#include "IrTestSupport.hpp"
#include "corvex_standin/ut.hpp"

using namespace pmir;
using pmir_test::IrTest;

namespace {

// The generic visitor is called for items of every kind, so functions and modules are collected
// along with variables.
class NameCollector : public GenericConstScopeItemVisitor {
public:
    void visit(ScopeItem const& item) override { names.push_back(item.getName().str()); }
    std::vector<std::string> names;
};

// The typed visitor receives variables only; visitItems passes over the other kinds when given
// this one.
class VariableNames : public ConstScopeItemVisitor<Variable> {
public:
    void visit(Variable const& variable) override { names.push_back(variable.getName().str()); }
    std::vector<std::string> names;
};

std::vector<std::string> namesOf(Scope const& scope) {
    NameCollector collector;
    scope.visitItems(collector);
    return collector.names;
}

}  // namespace

// The suffix is the first free number, starting at 1: with x taken the answer is x1, and with x,
// x1 and x2 taken it is x3. The call reserves nothing, so x1 can still be added by hand
// afterwards.
TEST_F(IrTest, MakeUniqueNameKeepsAFreeNameAndCountsFromOne) {
    Scope& scope = addModule("m").getModuleScope();
    addVariable(scope, "x", real());
    EXPECT_EQ("y", scope.makeUniqueName("y"));
    EXPECT_EQ("x1", scope.makeUniqueName("x"));
    addVariable(scope, "x1", real());
    addVariable(scope, "x2", real());
    EXPECT_EQ("x3", scope.makeUniqueName("x"));
}

struct ScopeErrorCase {
    // Kept as an int so that a row can hold values outside the enumeration, such as 5 and -1; the
    // test casts it when calling.
    int kind;
    char const* name;
    char const* id;
};

void PrintTo(ScopeErrorCase const& c, std::ostream* os) { *os << c.kind << " \"" << c.name << "\""; }

class ScopeErrors : public IrTest, public ::testing::WithParamInterface<ScopeErrorCase> {};

TEST_P(ScopeErrors, AddGenericScopeItemReportsThroughTheEnvironment) {
    ScopeErrorCase const& c = GetParam();
    Scope& scope = addModule("m").getModuleScope();
    // Occupies the name x, which the duplicate rows then clash with. It is also the one item that
    // must remain after the failed call.
    addVariable(scope, "x", real());
    EXPECT_EQ(c.id, pmtest::errorOf([&] {
                  scope.addGenericScopeItem(static_cast<ScopeItemType::Type>(c.kind), c.name);
              }));
    EXPECT_EQ(1u, scope.getNumItems());  // nothing was added
}

// A name clash is refused whatever the kind, as kinds 1 and 2 show. The rows with a bad kind use
// the valid and unused name z, so nothing but the kind can cause their error.
INSTANTIATE_TEST_SUITE_P(
    Table, ScopeErrors,
    ::testing::Values(ScopeErrorCase{1, "x", "pmir:scope:DuplicateScopeItemNames"},
                      ScopeErrorCase{2, "x", "pmir:scope:DuplicateScopeItemNames"},
                      ScopeErrorCase{1, "1bad", "pmir:scope:InvalidIdentifier"},
                      ScopeErrorCase{0, "", "pmir:scope:InvalidIdentifier"},
                      ScopeErrorCase{5, "z", "pmir:scope:InvalidScopeItemType"},
                      ScopeErrorCase{-1, "z", "pmir:scope:InvalidScopeItemType"}));

TEST_F(IrTest, ItemsComeBackAsTheirKindAndNoOther) {
    Scope& scope = addModule("m").getModuleScope();
    // The function is added before the cast to Variable throws, so f stays in the scope and the
    // lookup below can find it.
    EXPECT_THROW((void)dynamic_cast<Variable&>(scope.addGenericScopeItem(ScopeItemType::FUNCTION, "f")),
                 std::bad_cast);
    ScopeItem& v = scope.addGenericScopeItem(ScopeItemType::VARIABLE, "v");
    ScopeItem& n = scope.addGenericScopeItem(ScopeItemType::MODULE, "n");
    EXPECT_EQ(ScopeItemType::FUNCTION, scope.lookupGenericScopeItem("f")->getScopeItemType());
    EXPECT_EQ(ScopeItemType::VARIABLE, v.getScopeItemType());
    EXPECT_EQ(ScopeItemType::MODULE, n.getScopeItemType());
    EXPECT_EQ(&scope, &v.getScope());
}

TEST_F(IrTest, LookupSearchesOnlyTheScopeItself) {
    Module& outer = addModule("outer");
    addVariable(outer.getModuleScope(), "x", real());
    Module& inner = dynamic_cast<Module&>(
        outer.getModuleScope().addGenericScopeItem(ScopeItemType::MODULE, "inner"));
    // The search does not continue in the enclosing scope, so a caller that wants outer names has
    // to walk outwards itself.
    EXPECT_EQ(nullptr, inner.getModuleScope().lookupGenericScopeItem("x"));
    EXPECT_NE(nullptr, outer.getModuleScope().lookupGenericScopeItem("x"));
    EXPECT_EQ(&inner, inner.getModuleScope().getOwner());
    EXPECT_EQ(nullptr, ctx->getGlobalScope().getOwner());
}

TEST_F(IrTest, SerialsIncreaseInCreationOrderAcrossScopes) {
    Scope& a = addModule("a").getModuleScope();
    Scope& b = addModule("b").getModuleScope();
    // The items are added to a, then b, then a again. A counter kept per scope would break the
    // strict order, so the serials must come from one shared sequence. Zero is never given to
    // these items.
    unsigned long s1 = a.addGenericScopeItem(ScopeItemType::VARIABLE, "x").getSerial();
    unsigned long s2 = b.addGenericScopeItem(ScopeItemType::FUNCTION, "x").getSerial();
    unsigned long s3 = a.addGenericScopeItem(ScopeItemType::MODULE, "y").getSerial();
    EXPECT_LT(0u, s1);
    EXPECT_LT(s1, s2);
    EXPECT_LT(s2, s3);
}

TEST_F(IrTest, VisitItemsFollowsInsertionOrderNotNameOrder) {
    Scope& scope = addModule("m").getModuleScope();
    for (char const* name : {"zeta", "alpha", "mid"}) addVariable(scope, name, real());
    addFunction(scope, "beta");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid", "beta"}), namesOf(scope));

    VariableNames variables;
    scope.visitItems(variables);
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid"}), variables.names);
}

TEST_F(IrTest, VariableTypeDefaultsToLogicalAndSetTypeKeepsACopy) {
    Scope& scope = addModule("m").getModuleScope();
    Variable& v = dynamic_cast<Variable&>(scope.addGenericScopeItem(ScopeItemType::VARIABLE, "v"));
    ASSERT_EQ(TypeId::BUILTIN, v.getType().getTypeId());
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, dynamic_cast<BuiltinType const&>(v.getType()).getType());

    // The type is allocated on the heap so that it can be deleted while v is still in use; the
    // checks after the delete hold only if v kept its own copy.
    MatrixType* type = new MatrixType(*ctx, real(), pmu::Dimension(3, 2));
    v.setType(*type);
    EXPECT_NE(static_cast<Type const*>(type), &v.getType());
    delete type;
    ASSERT_EQ(TypeId::MATRIX, v.getType().getTypeId());
    EXPECT_EQ(pmu::Dimension(3, 2), v.getType().getDimension());
    EXPECT_TRUE(v.getType().getBaseType().isEquivalent(real()));
    EXPECT_EQ("REAL[3x2]", v.getType().asString());
}

TEST_F(IrTest, CopyGenericItemInUsesAUniqueNameAndRedirectsOwnVariables) {
    Module& source = addModule("src");
    Variable& g = addVariable(source.getModuleScope(), "g", real());
    Function& f = addFunction(source.getModuleScope(), "f");
    Variable& u = addVariable(f, FunctionScopeType::INPUTS, "u", real());
    Variable& y = addVariable(f, FunctionScopeType::OUTPUTS, "y", real());
    Variable& t = addVariable(f, FunctionScopeType::LOCALS, "t", real());
    *Expression(t) = Expression(OpId::ADD, u, g);
    *Expression(y) = Expression(OpId::MULTIPLY, t, 2.0);
    f.setExported(true);

    Module& target = addModule("dst");
    // Occupies the name f in the target module, which forces the copy to be called f1.
    addFunction(target.getModuleScope(), "f");
    ScopeItem& copyItem = target.getModuleScope().copyGenericItemIn(f);
    Function& copy = dynamic_cast<Function&>(copyItem);
    EXPECT_EQ("f1", copy.getName());
    EXPECT_NE(f.getSerial(), copy.getSerial());
    EXPECT_TRUE(copy.isExported());
    EXPECT_EQ(&target.getModuleScope(), &copy.getScope());

    ASSERT_EQ(2u, copy.getStatements().getNumStatements());
    auto const& first = dynamic_cast<AssignmentStatement const&>(copy.getStatements().getStatement(0));
    auto const& lhs = dynamic_cast<VariableRef const&>(*first.getExpression(0).getData());
    // The copied statement must refer to the copy's own t, found by name, and not to the t of the
    // source function.
    EXPECT_EQ(&copy("t"), &lhs.getVariable());
    auto const& sum = dynamic_cast<Operator const&>(*first.getExpression(1).getData());
    EXPECT_EQ(&copy("u"), &dynamic_cast<VariableRef const&>(*sum.getOperand(0).getData()).getVariable());
    // A module variable is not the function's own: the copy still refers to it.
    EXPECT_EQ(&g, &dynamic_cast<VariableRef const&>(*sum.getOperand(1).getData()).getVariable());

    // Same text apart from the name.
    pmu::string expected = f.asString();
    // Replaces the first "f(", the function's name in the header, by "f1(". The rest of the text
    // must match exactly, including the names of the variables.
    expected.replace(expected.find("f("), 2, "f1(");
    EXPECT_EQ(expected, copy.asString());
    EXPECT_EQ(&copy, first.getExpression(0).resolveFunction());
}

TEST_F(IrTest, CopyGenericItemInCopiesModulesAndVariablesDeeply) {
    Module& m = addModule("m");
    Variable& x = addVariable(m.getModuleScope(), "x", MatrixType(real(), pmu::Dimension(2, 1)));
    Module& inner = dynamic_cast<Module&>(
        m.getModuleScope().addGenericScopeItem(ScopeItemType::MODULE, "inner"));
    addVariable(inner.getModuleScope(), "z", builtin(pmu::DataTypeId::INTEGER));

    Scope& global = ctx->getGlobalScope();
    Module& copy = dynamic_cast<Module&>(global.copyGenericItemIn(m));
    EXPECT_EQ("m1", copy.getName());
    // "module m" has 8 characters and "module m1" has 9, so both remainders start right after the
    // name.
    EXPECT_EQ(m.asString().substr(8), copy.asString().substr(9));  // after "module m" / "m1"

    Variable& xCopy = dynamic_cast<Variable&>(*copy.getModuleScope().lookupGenericScopeItem("x"));
    EXPECT_NE(&x, &xCopy);
    EXPECT_TRUE(xCopy.getType().isEquivalent(x.getType()));
    // Changing the original after the copy shows that the two variables do not share a type: the
    // copy still reports the 2 x 1 matrix.
    x.setType(real());
    EXPECT_EQ("REAL[2x1]", xCopy.getType().asString());
}

TEST_F(IrTest, ItemsOfAnotherContextCopyIntoThisOne) {
    pmir_test::TestEnvironment otherEnv;
    Context* other = Context::create(otherEnv);
    Function& f = addFunction(other->getGlobalScope(), "f");
    // The types must come from the other context too, so that the whole source function belongs to
    // it before it is copied.
    Variable& u = addVariable(f, FunctionScopeType::INPUTS, "u", other->getBuiltinType(pmu::DataTypeId::REAL));
    Variable& y = addVariable(f, FunctionScopeType::OUTPUTS, "y", other->getBuiltinType(pmu::DataTypeId::REAL));
    *Expression(y) = Expression(OpId::SQRT, u);

    Module& m = addModule("m");
    Function& copy = dynamic_cast<Function&>(m.getModuleScope().copyGenericItemIn(f));
    // The source context is deleted before the copy is examined, so a type, variable or node still
    // shared with it would no longer be valid in the checks below.
    delete other;  // the copy shares nothing with the source
    EXPECT_EQ(ctx, &copy.getContext());
    EXPECT_EQ(ctx, &copy("u").getContext());
    EXPECT_EQ("function f(u: REAL) -> (y: REAL)\n  y = sqrt(u)\nend\n", copy.asString());
    auto const& s = dynamic_cast<AssignmentStatement const&>(copy.getStatements().getStatement(0));
    // Checks the expression nodes as well: the right side of the copied assignment must have been
    // rebuilt in ctx, not just the function and its variables.
    EXPECT_EQ(ctx, &s.getExpression(1).getData()->getContext());
}
