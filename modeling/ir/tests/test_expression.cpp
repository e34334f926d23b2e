// Expression nodes and handles: operators, constants, matrix references, ranges, calls, custom
// nodes, reference counts, equivalence, printing and cloning.
#include <cstring>
#include <string>
#include <vector>

#include "IrTestSupport.hpp"
#include "corvex_standin/ut.hpp"

using namespace pmir;
using pmir_test::IrTest;
namespace ut = corvex_standin::ut;

namespace {

// One expected row per operator. The parameterised test below checks the arity, the type rules,
// the function name and the printed text of an operator against it.
struct OperatorCase {
    OpId::Type op;
    unsigned arity;
    // True for the rows written with an operator symbol. For these the test expects a null generic
    // type and a null function name; the other rows must have both.
    bool native;
    // For a non-native row the part before the first parenthesis is also the expected function
    // name, so such a row has to be written as name(arguments).
    char const* text;  // printed with operands a (and b)
};

// Every operator once.
OperatorCase const kOperators[] = {
    {OpId::LOGICAL_NOT, 1, true, "!a"},       {OpId::LOGICAL_AND, 2, true, "a && b"},
    {OpId::LOGICAL_OR, 2, true, "a || b"},     {OpId::UNARY_MINUS, 1, true, "-a"},
    {OpId::ADD, 2, true, "a + b"},             {OpId::MINUS, 2, true, "a - b"},
    {OpId::MULTIPLY, 2, true, "a * b"},        {OpId::DIVISION, 2, true, "a / b"},
    {OpId::LESS, 2, true, "a < b"},            {OpId::GREATER, 2, true, "a > b"},
    {OpId::LESS_OR_EQUAL, 2, true, "a <= b"},  {OpId::GREATER_OR_EQUAL, 2, true, "a >= b"},
    {OpId::EQUAL, 2, true, "a == b"},          {OpId::NOT_EQUAL, 2, true, "a != b"},
    {OpId::SQRT, 1, false, "sqrt(a)"},         {OpId::EXP, 1, false, "exp(a)"},
    {OpId::LOG, 1, false, "log(a)"},           {OpId::LOG10, 1, false, "log10(a)"},
    {OpId::SIN, 1, false, "sin(a)"},           {OpId::COS, 1, false, "cos(a)"},
    {OpId::TAN, 1, false, "tan(a)"},           {OpId::ASIN, 1, false, "asin(a)"},
    {OpId::ACOS, 1, false, "acos(a)"},         {OpId::ATAN, 1, false, "atan(a)"},
    {OpId::SINH, 1, false, "sinh(a)"},         {OpId::COSH, 1, false, "cosh(a)"},
    {OpId::TANH, 1, false, "tanh(a)"},         {OpId::SIGN, 1, false, "sign(a)"},
    {OpId::ATAN2, 2, false, "atan2(a, b)"},    {OpId::POW, 2, false, "pow(a, b)"},
};

// GoogleTest finds this overload through the namespace of its argument and uses it to describe the
// parameter, so a failing row is reported as "a + b" and not as raw bytes.
void PrintTo(OperatorCase const& c, std::ostream* os) { *os << c.text; }

class OperatorTable : public IrTest, public ::testing::WithParamInterface<OperatorCase> {};

}  // namespace

// Builds the same operator twice, first by filling the slots of a bare node and then through the
// Expression constructors, and requires equal structure and equal text from both ways.
TEST_P(OperatorTable, ArityNativeFlagTypeAndText) {
    OperatorCase const& c = GetParam();
    Function& f = addFunction(addModule("m").getModuleScope(), "f");
    Variable& a = addVariable(f, FunctionScopeType::INPUTS, "a", real());
    Variable& b = addVariable(f, FunctionScopeType::INPUTS, "b", real());

    // The checks down to the function name run while the operand slots are still empty, so the
    // REAL type of a function operator cannot come from its operands here.
    Operator* node = new Operator(*ctx, c.op);
    EXPECT_EQ(c.arity, node->getNumOperands());
    EXPECT_EQ(c.arity, OpId::getNumOperands(c.op));
    EXPECT_EQ(c.native, node->isNative());
    EXPECT_EQ(ExpressionDataType::OPERATOR, node->getExpressionDataType());
    if (c.native) {
        EXPECT_EQ(nullptr, node->getGenericType());
        EXPECT_EQ(nullptr, OpId::getFunctionName(c.op));
    } else {
        EXPECT_TRUE(node->getGenericType()->isEquivalent(real()));
        // For "atan2(a, b)" the parenthesis is at position 5, so the expected function name is the
        // first five characters, "atan2".
        EXPECT_EQ(std::string(c.text).substr(0, std::string(c.text).find('(')),
                  OpId::getFunctionName(c.op));
    }
    node->setOperand(0, Expression(a));
    // A unary operator has slot 0 alone; writing slot 1 there would record an assertion, as the
    // out-of-range test below shows.
    if (c.arity == 2) node->setOperand(1, Expression(b));
    // The handle adds its own reference to the one the creator got from new. Releasing the
    // creator's reference afterwards leaves e as the sole owner, and node stays usable as long as
    // e lives.
    Expression e(node);
    node->releaseReference();
    EXPECT_EQ(c.text, e.asString());
    // The operator itself belongs to no function; f is found through the variables it reads.
    EXPECT_EQ(&f, e.resolveFunction());

    Expression built = c.arity == 1 ? Expression(c.op, a) : Expression(c.op, a, b);
    EXPECT_TRUE(built.isEquivalent(e));
    EXPECT_EQ(c.text, built.asString());
    // Cloning into the function that already owns a and b maps both variables to themselves, so
    // the clone must still compare equal.
    EXPECT_TRUE(e.clone(f).isEquivalent(e));
}

// Each row of the table runs as a test of its own. A new operator needs a row there and a change
// to the count of 30 checked in the next test.
INSTANTIATE_TEST_SUITE_P(AllThirty, OperatorTable, ::testing::ValuesIn(kOperators));

TEST_F(IrTest, TimesIsMultiplyAndInvalidIdsHaveNoOperands) {
    // Pins the numeric value, which is also the zero-based position of MULTIPLY in kOperators.
    EXPECT_EQ(6, OpId::TIMES);
    EXPECT_EQ(30, OpId::NUM_OPERATORS);
    // Valid ids run from 0 to 29, so 30 is the first value past the end and must report no
    // operands.
    EXPECT_EQ(0u, OpId::getNumOperands(static_cast<OpId::Type>(30)));
    // Assertions are recorded and not fatal in these tests. Clearing the list first makes the
    // count below cover just the construction of the invalid node.
    ut::clearAssertions();
    Operator* node = new Operator(*ctx, static_cast<OpId::Type>(31));
    EXPECT_EQ(1u, ut::assertions().size());
    EXPECT_EQ(0u, node->getNumOperands());
    // Even a node with an invalid id can be owned, released and printed; its text carries the raw
    // number.
    Expression e(node);
    node->releaseReference();
    EXPECT_EQ("<invalid operator 31>", e.asString());
}

TEST_F(IrTest, OperandSlotsOutOfRangeAreAssertedNotWritten) {
    Operator* node = new Operator(*ctx, OpId::SQRT);
    ut::clearAssertions();
    // SQRT has slot 0 only, so index 1 is one past the end. The write and the read that follows
    // each record one assertion, which gives the expected 2, and the read returns an empty handle.
    node->setOperand(1, Expression(*ctx, 1.0));
    EXPECT_TRUE(node->getOperand(1).isEmpty());
    EXPECT_EQ(2u, ut::assertions().size());
    node->releaseReference();

    // A binary operator built with one operand keeps an empty second slot.
    ut::clearAssertions();
    Expression half(OpId::ADD, Expression(*ctx, 1.0));
    EXPECT_EQ(1u, ut::assertions().size());
    EXPECT_EQ("1.0 + <empty>", half.asString());
}

// The builders take the variables as parameters, so the lambdas need no captures. The name is
// shown only when a row fails.
struct PrintCase {
    char const* name;
    std::function<Expression(Variable&, Variable&, Variable&)> build;
    char const* text;
};

TEST_F(IrTest, PrintingUsesTheFewestParentheses) {
    Function& f = addFunction(addModule("m").getModuleScope(), "f");
    Variable& a = addVariable(f, FunctionScopeType::INPUTS, "a", real());
    Variable& b = addVariable(f, FunctionScopeType::INPUTS, "b", real());
    Variable& c = addVariable(f, FunctionScopeType::INPUTS, "c", real());
    using O = OpId;
    // The tree alone decides the parentheses. MINUS(MINUS(a, b), c) prints as "a - b - c", while
    // MINUS(a, MINUS(b, c)) must keep them because dropping them would change the meaning. A minus
    // before another minus, or before -3, is also parenthesised so that the signs do not run
    // together. In the last row a single index is given and the second one prints as its default
    // 0.
    std::vector<PrintCase> cases = {
        {"mul binds tighter", [](Variable& a, Variable& b, Variable& c) { return Expression(O::ADD, a, Expression(O::MULTIPLY, b, c)); }, "a + b * c"},
        {"sum under product", [](Variable& a, Variable& b, Variable& c) { return Expression(O::MULTIPLY, Expression(O::ADD, a, b), c); }, "(a + b) * c"},
        {"left assoc", [](Variable& a, Variable& b, Variable& c) { return Expression(O::MINUS, Expression(O::MINUS, a, b), c); }, "a - b - c"},
        {"right grouping", [](Variable& a, Variable& b, Variable& c) { return Expression(O::MINUS, a, Expression(O::MINUS, b, c)); }, "a - (b - c)"},
        {"divide right", [](Variable& a, Variable& b, Variable& c) { return Expression(O::DIVISION, a, Expression(O::MULTIPLY, b, c)); }, "a / (b * c)"},
        {"not of and", [](Variable& a, Variable& b, Variable&) { return Expression(O::LOGICAL_NOT, Expression(O::LOGICAL_AND, a, b)); }, "!(a && b)"},
        {"double minus", [](Variable& a, Variable&, Variable&) { return Expression(O::UNARY_MINUS, Expression(O::UNARY_MINUS, a)); }, "-(-a)"},
        {"minus constant", [](Variable&, Variable&, Variable&) { return Expression(O::UNARY_MINUS, Expression(-3)); }, "-(-3)"},
        {"or of and", [](Variable& a, Variable& b, Variable& c) { return Expression(O::LOGICAL_OR, Expression(O::LOGICAL_AND, a, b), c); }, "a && b || c"},
        {"compare sums", [](Variable& a, Variable& b, Variable& c) { return Expression(O::LESS, Expression(O::ADD, a, b), c); }, "a + b < c"},
        {"call of sum", [](Variable& a, Variable& b, Variable&) { return Expression(O::POW, Expression(O::ADD, a, b), 2.0); }, "pow(a + b, 2.0)"},
        {"element of sum", [](Variable& a, Variable& b, Variable&) { return Expression(O::ADD, a, b)(Expression(1)); }, "(a + b)(1, 0)"},
    };
    for (PrintCase const& c2 : cases) EXPECT_EQ(c2.text, c2.build(a, b, c).asString()) << c2.name;
}

TEST_F(IrTest, ConstantsCarryTypeAndBytes) {
    struct Case {
        Expression e;
        pmu::DataTypeId::Type type;
        char const* text;
    };
    double d = 0.25;
    // The C++ type of the argument chooses the data type: unsigned char becomes LOGICAL, while
    // plain char becomes STRING. The code after the loop reads entries 1 and 4 by position, so new
    // rows belong at the end.
    Case cases[] = {
        {Expression(*ctx, 2.0), pmu::DataTypeId::REAL, "2.0"},
        {Expression(*ctx, d), pmu::DataTypeId::REAL, "0.25"},
        {Expression(*ctx, 1e300), pmu::DataTypeId::REAL, "1e+300"},
        {Expression(*ctx, 0.1), pmu::DataTypeId::REAL, "0.1"},
        {Expression(*ctx, -3), pmu::DataTypeId::INTEGER, "-3"},
        {Expression(*ctx, 5u), pmu::DataTypeId::UINTEGER, "5u"},
        {Expression(*ctx, static_cast<unsigned char>(1)), pmu::DataTypeId::LOGICAL, "true"},
        {Expression(*ctx, 'a'), pmu::DataTypeId::STRING, "'a'"},
        {Expression(*ctx, '\n'), pmu::DataTypeId::STRING, "'\\x0a'"},
    };
    for (Case const& c : cases) {
        ASSERT_EQ(ExpressionDataType::CONSTANT, c.e.getData()->getExpressionDataType());
        Constant const& k = dynamic_cast<Constant const&>(*c.e.getData());
        EXPECT_EQ(c.type, dynamic_cast<BuiltinType const&>(k.getType()).getType());
        // Addresses are compared here, so the constant must refer to the very type object that
        // builtin() returns; an equal copy would fail.
        EXPECT_EQ(&builtin(c.type), &k.getType());
        EXPECT_EQ(c.text, c.e.asString());
        EXPECT_FALSE(c.e.isLValue());
    }
    // The value is reachable only through an untyped pointer, so its bytes are copied into a
    // variable of the matching type: 8 bytes for the double 0.25 and 4 for the int -3.
    double readBack;
    std::memcpy(&readBack, dynamic_cast<Constant const&>(*cases[1].e.getData()).getGenericValue(), 8);
    EXPECT_EQ(0.25, readBack);
    int minus3;
    std::memcpy(&minus3, dynamic_cast<Constant const&>(*cases[4].e.getData()).getGenericValue(), 4);
    EXPECT_EQ(-3, minus3);

    int seven = 7;
    // The value is passed by address and must really have the type named by the id. The new
    // constant comes with one reference that belongs to the caller, which is released once wrapped
    // holds its own.
    Constant* made = Constant::createScalarConstant(*ctx, pmu::DataTypeId::INTEGER, &seven);
    EXPECT_EQ(1u, made->getReferenceCount());
    Expression wrapped(made);
    made->releaseReference();
    EXPECT_TRUE(wrapped.isEquivalent(Expression(*ctx, 7)));
    EXPECT_FALSE(wrapped.isEquivalent(Expression(*ctx, 7u)));  // another element type
    EXPECT_FALSE(wrapped.isEquivalent(Expression(*ctx, 7.0)));
}

TEST_F(IrTest, ContextFreeConstantsUseTheContextOfTheLastObjectMade) {
    pmir_test::TestEnvironment otherEnv;
    // Creating a context also makes it the current one, so the constant 2.0 below, built without
    // naming a context, lands in other.
    Context* other = Context::create(otherEnv);
    EXPECT_EQ(other, Context::getCurrentContext());
    EXPECT_EQ(other, &Expression(2.0).getContext());

    // Adding an item to a scope of ctx is enough to switch the current context back, and the
    // constants that follow depend on this.
    Function& f = addFunction(ctx->getGlobalScope(), "f");  // an object made in ctx
    EXPECT_EQ(ctx, Context::getCurrentContext());
    Expression i(3);
    // An unsigned long is stored as an INTEGER and prints as "4", unlike an unsigned int, which
    // keeps its own type and prints with a "u" suffix.
    Expression n(static_cast<unsigned long>(4));
    Expression l(static_cast<unsigned char>(0));
    EXPECT_EQ(ctx, &i.getData()->getContext());
    EXPECT_EQ("4", n.asString());
    EXPECT_EQ(pmu::DataTypeId::INTEGER, dynamic_cast<Constant const&>(*n.getData()).getDataType());
    EXPECT_EQ("false", l.asString());

    Expression inOther(*other, 1.0);
    EXPECT_EQ(other, Context::getCurrentContext());
    // Deleting the current context leaves none at all; there is no fallback to ctx, although ctx
    // still exists. A constant made without a context then has to report an error.
    delete other;
    EXPECT_EQ(nullptr, Context::getCurrentContext());
    EXPECT_EQ("pmir:context:NoCurrentContext", pmtest::errorOf([] { Expression(1.5); }));
    Expression touch(f);  // makes ctx current again
    EXPECT_EQ(ctx, Context::getCurrentContext());
}

TEST_F(IrTest, IndexConstantsAboveIntMaxAreClipped) {
    // The constant below names no context and takes the current one, so a handle tied to ctx is
    // made first.
    Expression current(*ctx);
    ut::clearAssertions();
    // The value is 1099511627776, far above the largest int. It is reduced to 2147483647 and one
    // assertion is recorded; it does not wrap around.
    Expression big(static_cast<unsigned long>(1) << 40);
    EXPECT_EQ(1u, ut::assertions().size());
    EXPECT_EQ("2147483647", big.asString());
}

TEST_F(IrTest, MatrixRefStartsAtIntegerZeroAndTakesTheElementType) {
    Function& f = addFunction(addModule("m").getModuleScope(), "f");
    Variable& m = addVariable(f, FunctionScopeType::LOCALS, "m", MatrixType(real(), pmu::Dimension(3, 4)));
    // Built from the matrix alone, the node fills both indices itself with the integer constant 0.
    MatrixRef* node = new MatrixRef(Expression(m));
    Expression e(node);
    node->releaseReference();
    for (int k = 0; k < 2; ++k) {
        Expression index = node->getIndex(k);
        ASSERT_EQ(ExpressionDataType::CONSTANT, index.getData()->getExpressionDataType());
        // Equivalence also compares the element type, so this fails if the default index were an
        // unsigned or a REAL zero.
        EXPECT_TRUE(index.isEquivalent(Expression(*ctx, 0)));
    }
    EXPECT_EQ(ExpressionDataType::MATRIX_REF, node->getExpressionDataType());
    // The reference has the type of one element, REAL, and not the 3 x 4 matrix type of m.
    EXPECT_TRUE(node->getGenericType()->isEquivalent(real()));
    EXPECT_TRUE(node->isLValue());
    EXPECT_EQ(&f, node->resolveFunction());
    EXPECT_EQ("m(0, 0)", e.asString());

    // A single index sets the first position and leaves the second at its default, so this is m(2,
    // 0).
    Expression one = m(Expression(*ctx, 2));
    EXPECT_EQ("m(2, 0)", one.asString());
    Expression two = Expression(m)(Expression(*ctx, 1), Expression(*ctx, 3));
    MatrixRef const& ref = dynamic_cast<MatrixRef const&>(*two.getData());
    EXPECT_TRUE(ref.getIndex(0).isEquivalent(Expression(*ctx, 1)));
    EXPECT_TRUE(ref.getIndex(1).isEquivalent(Expression(*ctx, 3)));
    EXPECT_TRUE(ref.getExpression().isEquivalent(Expression(m)));
    EXPECT_FALSE(one.isEquivalent(two));
}

TEST_F(IrTest, ColonIsHalfOpen) {
    Function& f = addFunction(addModule("m").getModuleScope(), "f");
    Variable& x = addVariable(f, FunctionScopeType::OUTPUTS, "x", MatrixType(real(), pmu::Dimension(10, 1)));
    // The first bound is included and the last is not: 5 to 8 covers elements 5, 6 and 7, so the
    // type has 8 - 5 = 3 rows.
    Expression sub = Expression(x)(Colon(5, 8));
    ASSERT_EQ(ExpressionDataType::SUB_MATRIX, sub.getData()->getExpressionDataType());
    SubMatrix const& node = dynamic_cast<SubMatrix const&>(*sub.getData());
    EXPECT_EQ(5u, node.getFirst());
    EXPECT_EQ(8u, node.getLast());
    EXPECT_EQ(pmu::Dimension(3, 1), node.getGenericType()->getDimension());  // 3 elements
    EXPECT_TRUE(node.getGenericType()->getBaseType().isEquivalent(real()));
    EXPECT_TRUE(sub.isLValue());
    EXPECT_EQ("x[5:8)", sub.asString());
    EXPECT_FALSE(sub.isEquivalent(Expression(x)(Colon(5, 9))));
    EXPECT_TRUE(sub.isEquivalent(Expression(x)(Colon(5, 8))));

    ut::clearAssertions();
    // The last bound lies below the first, so 2 - 4 gives no valid size. One assertion is recorded
    // and the type gets 0 rows.
    Expression backwards = Expression(x)(Colon(4, 2));
    EXPECT_EQ(1u, ut::assertions().size());
    EXPECT_EQ(0u, dynamic_cast<SubMatrix const&>(*backwards.getData()).getGenericType()->getDimension().m());
}

TEST_F(IrTest, NodesLiveAsLongAsTheirLastReference) {
    // The count of live blocks is taken before the inner block opens and compared after it closes.
    // The braces matter, because the handles must be destroyed before the second count.
    long before = ut::liveBlocks();
    {
        Operator* node = new Operator(*ctx, OpId::ADD);
        EXPECT_EQ(1u, node->getReferenceCount());
        Expression outer(ctx->getBuiltinType(pmu::DataTypeId::REAL).getContext());
        {
            // From here the count is followed step by step: 2 with the handle, 1 after the creator
            // releases, 2 with the copy and 3 once outer holds the node too.
            Expression e(node);
            EXPECT_EQ(2u, node->getReferenceCount());
            node->releaseReference();
            EXPECT_EQ(1u, node->getReferenceCount());
            Expression copy = e;
            EXPECT_EQ(2u, node->getReferenceCount());
            outer = copy;
            EXPECT_EQ(3u, node->getReferenceCount());
            outer = outer;  // self-assignment keeps the node
            EXPECT_EQ(3u, node->getReferenceCount());
        }
        // Both e and copy went out of scope, so the node survives through outer alone.
        EXPECT_EQ(1u, node->getReferenceCount());
        EXPECT_EQ(node, outer.getData());
        // Assigning another expression releases the old node and frees it, so the raw pointer node
        // must not be used after this line.
        outer = Expression(*ctx, 1.0);  // drops the last reference

        // Clients that keep handles on the heap release them through Base::destroy.
        Operator* shared = new Operator(*ctx, OpId::SIN);
        Expression* held = new Expression(shared);
        shared->releaseReference();
        // Destroying the heap handle also gives up the last reference to the SIN node. A null
        // pointer is accepted and ignored.
        Base::destroy(held);
        Base::destroy(nullptr);
    }
    EXPECT_EQ(before, ut::liveBlocks());
}

TEST_F(IrTest, SeparatelyBuiltExpressionsCompareStructurally) {
    Function& f = addFunction(addModule("m").getModuleScope(), "f");
    Variable& a = addVariable(f, FunctionScopeType::INPUTS, "a", real());
    Variable& b = addVariable(f, FunctionScopeType::INPUTS, "b", real());
    // The two sums are made by different routes: a variable against a handle on it, and a constant
    // with a named context against a plain double. They must still be equivalent.
    Expression first(OpId::ADD, a, Expression(*ctx, 2.0));
    Expression second(OpId::ADD, Expression(a), 2.0);
    EXPECT_TRUE(first.isEquivalent(second));
    EXPECT_EQ(first.asString(), second.asString());
    EXPECT_EQ("a + 2.0", first.asString());
    // Each of the next four comparisons changes one thing: the constant, the variable, the
    // operator, or the order of the operands. The last shows that ADD is not treated as
    // commutative.
    EXPECT_FALSE(first.isEquivalent(Expression(OpId::ADD, a, 3.0)));
    EXPECT_FALSE(first.isEquivalent(Expression(OpId::ADD, b, 2.0)));
    EXPECT_FALSE(first.isEquivalent(Expression(OpId::MINUS, a, 2.0)));
    EXPECT_FALSE(first.isEquivalent(Expression(OpId::ADD, 2.0, a)));
    EXPECT_FALSE(first.isEquivalent(Expression(*ctx)));
    EXPECT_TRUE(Expression(*ctx).isEquivalent(Expression(*ctx)));
    EXPECT_EQ("<empty>", Expression(*ctx).asString());
}

TEST_F(IrTest, FunctionCallsHaveOneSlotPerCalleeInput) {
    Scope& scope = addModule("m").getModuleScope();
    Function& g = addFunction(scope, "g");
    addVariable(g, FunctionScopeType::INPUTS, "p", real());
    addVariable(g, FunctionScopeType::INPUTS, "q", builtin(pmu::DataTypeId::INTEGER));
    // An output adds no argument slot; it supplies the type of the call, REAL[2x1].
    addVariable(g, FunctionScopeType::OUTPUTS, "r", MatrixType(real(), pmu::Dimension(2, 1)));
    Function& f = addFunction(scope, "f");
    Variable& u = addVariable(f, FunctionScopeType::INPUTS, "u", real());

    FunctionCallBuilder builder(g);
    // Arguments fill the slots in the order they are streamed. With both inputs of g set, the
    // third one below records an assertion and is dropped, so the call still has two operands.
    builder << Expression(OpId::MULTIPLY, u, 2.0) << Expression(*ctx, 4);
    ut::clearAssertions();
    builder << Expression(*ctx, 5);  // g has two inputs
    EXPECT_EQ(1u, ut::assertions().size());
    Expression call = builder.getExpression();
    FunctionCall const& node = dynamic_cast<FunctionCall const&>(*call.getData());
    EXPECT_EQ(2u, node.getNumOperands());
    EXPECT_EQ(&g, node.getCalledFunction());
    EXPECT_EQ(ExpressionDataType::FUNCTION_REF, node.getFunction().getData()->getExpressionDataType());
    EXPECT_EQ("g(u * 2.0, 4)", call.asString());
    EXPECT_EQ("REAL[2x1]", call.getGenericType()->asString());
    EXPECT_EQ(&f, call.resolveFunction());  // through the argument; g's reference resolves to none

    // Without the builder the slots exist from the start, one per input of g, and stay empty until
    // they are set.
    FunctionCall* bare = new FunctionCall(Expression(g));
    EXPECT_TRUE(bare->getOperand(0).isEmpty());
    EXPECT_TRUE(bare->getOperand(1).isEmpty());
    bare->releaseReference();
}

namespace {

class TestCgBuilderTag {};

// A client node: name(operands...), typed as a 2 x 1 REAL matrix.
class Probe : public CustomExpressionDataShim<Probe> {
public:
    // The operands are copied into the node's own vector. The matrix type is a member as well, so
    // that getType can return a reference that lives as long as the node.
    Probe(Context const& context, std::string name, std::vector<Expression> operands)
        : CustomExpressionDataShim<Probe>(context),
          fName(std::move(name)),
          fOperands(operands.begin(), operands.end()),
          fType(context, context.getBuiltinType(pmu::DataTypeId::REAL), pmu::Dimension(2, 1)) {}

    pmu::string asString() const override {
        pmu::string text = pmu::string(fName) + "<";
        for (std::size_t i = 0; i < fOperands.size(); ++i)
            text += (i ? "," : "") + fOperands[i].asString();
        return text + ">";
    }
    // Clones each operand for the target function and builds the new node in the target's context.
    // The result carries one reference, which passes to the caller.
    ExpressionData* clone(Function const& target) const override {
        std::vector<Expression> operands;
        for (Expression const& e : fOperands) operands.push_back(e.clone(target));
        return new Probe(target.getContext(), fName, operands);
    }
    Type const& getType() const override { return fType; }
    unsigned long getNumOperands() const override { return fOperands.size(); }
    Expression getOperand(unsigned long i) const override { return fOperands[i]; }
    CustomCgBuilder* getCustomCgBuilder() const override { return nullptr; }
    // Receives a node already known to be a Probe. The operand counts are compared before the
    // loop, so indexing other.fOperands stays in range.
    bool isEquivalentTo(Probe const& other) const {
        if (fName != other.fName || fOperands.size() != other.fOperands.size()) return false;
        for (std::size_t i = 0; i < fOperands.size(); ++i)
            if (!fOperands[i].isEquivalent(other.fOperands[i])) return false;
        return true;
    }

private:
    std::string fName;
    pmu::vector<Expression> fOperands;
    MatrixType fType;
};

// A second custom class with no operands. Its isEquivalentTo accepts any other OtherProbe, and it
// is used to check that nodes of different custom classes never compare equal to a Probe.
class OtherProbe : public CustomExpressionDataShim<OtherProbe> {
public:
    explicit OtherProbe(Context const& context)
        : CustomExpressionDataShim<OtherProbe>(context), fType(context, pmu::DataTypeId::REAL) {}
    pmu::string asString() const override { return "other"; }
    ExpressionData* clone(Function const& target) const override { return new OtherProbe(target.getContext()); }
    Type const& getType() const override { return fType; }
    unsigned long getNumOperands() const override { return 0; }
    Expression getOperand(unsigned long) const override { return Expression(getContext()); }
    CustomCgBuilder* getCustomCgBuilder() const override { return nullptr; }
    bool isEquivalentTo(OtherProbe const&) const { return true; }

private:
    BuiltinType fType;
};

// Takes over the creator's reference: the count goes from 1 to 2 with the handle and back to 1 on
// release, so the returned handle owns the node.
Expression wrap(ExpressionData* node) {
    Expression e(node);
    node->releaseReference();
    return e;
}

}  // namespace

TEST_F(IrTest, CustomNodesResolveCompareAndCloneThroughTheClient) {
    Scope& scope = addModule("m").getModuleScope();
    Variable& global = addVariable(scope, "g", real());
    Function& f = addFunction(scope, "f");
    Variable& u = addVariable(f, FunctionScopeType::INPUTS, "u", real());

    Expression probe = wrap(new Probe(*ctx, "call", {Expression(global), Expression(OpId::SIN, u)}));
    EXPECT_EQ(ExpressionDataType::CUSTOM, probe.getData()->getExpressionDataType());
    EXPECT_EQ(&f, probe.resolveFunction());  // the first operand resolves to none, the second to f
    EXPECT_FALSE(probe.isLValue());
    EXPECT_EQ("REAL[2x1]", probe.getGenericType()->asString());
    EXPECT_EQ("call<g,sin(u)>", probe.asString());

    Expression same = wrap(new Probe(*ctx, "call", {Expression(global), Expression(OpId::SIN, u)}));
    Expression renamed = wrap(new Probe(*ctx, "other", {Expression(global), Expression(OpId::SIN, u)}));
    EXPECT_TRUE(probe.isEquivalent(same));
    EXPECT_FALSE(probe.isEquivalent(renamed));
    EXPECT_FALSE(probe.isEquivalent(wrap(new OtherProbe(*ctx))));
    EXPECT_FALSE(probe.isEquivalent(Expression(global)));

    // Inside an assignment, cloned with its function.
    Variable& y = addVariable(f, FunctionScopeType::OUTPUTS, "y", MatrixType(real(), pmu::Dimension(2, 1)));
    *Expression(y) = probe;
    Function& copy = dynamic_cast<Function&>(scope.copyGenericItemIn(f));
    // In an assignment, expression 0 is the left side and expression 1 the right side, so the
    // cloned probe is read from index 1.
    auto const& s = dynamic_cast<AssignmentStatement const&>(copy.getStatements().getStatement(0));
    Expression cloned = s.getExpression(1);
    EXPECT_EQ("call<g,sin(u)>", cloned.asString());
    EXPECT_EQ(&copy, cloned.resolveFunction());
    EXPECT_FALSE(cloned.isEquivalent(probe));  // it reads the copy's u
}

TEST_F(IrTest, ExpressionCloneMapsOnlyTheSourceFunctionsVariables) {
    Scope& scope = addModule("m").getModuleScope();
    Function& f = addFunction(scope, "f");
    Variable& u = addVariable(f, FunctionScopeType::INPUTS, "u", real());
    Variable& w = addVariable(f, FunctionScopeType::LOCALS, "w", real());
    Function& g = addFunction(scope, "g");
    Variable& gu = addVariable(g, FunctionScopeType::INPUTS, "u", real());
    addVariable(g, FunctionScopeType::OUTPUTS, "w", real());  // same name, other scope kind

    Expression e(OpId::ADD, u, w);
    // A variable is matched by name and by scope kind together. The input u finds g's input u,
    // while the local w does not match g's output w.
    Expression c = e.clone(g);
    Operator const& op = dynamic_cast<Operator const&>(*c.getData());
    EXPECT_EQ(&gu, &dynamic_cast<VariableRef const&>(*op.getOperand(0).getData()).getVariable());
    // g has no local w: the reference stays on f's.
    EXPECT_EQ(&w, &dynamic_cast<VariableRef const&>(*op.getOperand(1).getData()).getVariable());
    EXPECT_TRUE(e.clone(f).isEquivalent(e));
}
