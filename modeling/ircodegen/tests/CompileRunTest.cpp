// IR modules lowered, given data tables from both array initialisers, run through the
// pre-emission pipeline, emitted, compiled by gcc and loaded: every exported function gives,
// on seeded random inputs, what the tree-walking evaluator gives for the same IR.
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>

#include "IrCgTestSupport.hpp"
#include "ircodegen/ArrayInitializer.hpp"
#include "ircodegen/testsupport/IrHarness.hpp"
#include "testutil/Random.hpp"

using namespace ircgtest;
using pmir::Colon;
using pmir::Function;
using pmir::FunctionCallBuilder;

namespace {

// Builds small IR modules, one per Case, and checks that compiled code and evaluator agree on
// them. A builder adds one exported function and, in some cases, a helper that must be inlined
// away. The test compiles the module together with the tables of addTables, then feeds the same
// random inputs to both sides and compares the outputs element by element with sameBits. Input
// names matter: randomInput chooses the range by name, so a builder that needs a bounded value has
// to use the matching one.
struct Case {
    char const* name;
    void (*build)(IrCgTest&, pmir::Module&);
    std::uint64_t ulpLimit;  // 0: bit for bit
};

// An IR expression of a named item of f.
Expression E(Function& f, char const* name) { return Expression(f(name)); }
Expression op(OpId::Type id, Expression const& a) { return Expression(id, a); }
Expression op(OpId::Type id, Expression const& a, Expression const& b) { return Expression(id, a, b); }

void nativeOperators(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "ops");
    t.input(f, "a", t.real());
    t.input(f, "b", t.real());
    t.input(f, "i", t.integer());
    // The divisor of the integer division; randomInput never gives 0 for this name.
    t.input(f, "d", t.integer());
    t.input(f, "p", t.logical());
    t.input(f, "q", t.logical());
    // Each operator writes an element of its own, so a mismatch reports the operator through the
    // element index.
    t.output(f, "r", t.matrix(t.real(), 5, 1));
    t.output(f, "c", t.matrix(t.logical(), 6, 1));
    t.output(f, "l", t.matrix(t.logical(), 4, 1));
    t.output(f, "k", t.matrix(t.integer(), 5, 1));
    Expression a = E(f, "a"), b = E(f, "b"), i = E(f, "i"), d = E(f, "d"), p = E(f, "p"), q = E(f, "q");
    OpId::Type arith[] = {OpId::ADD, OpId::MINUS, OpId::MULTIPLY, OpId::DIVISION};
    for (int k = 0; k < 4; ++k) *f("r")(Expression(k)) = op(arith[k], a, b);
    *f("r")(Expression(4)) = op(OpId::UNARY_MINUS, op(OpId::ADD, a, op(OpId::MULTIPLY, b, b)));
    OpId::Type compare[] = {OpId::LESS, OpId::GREATER, OpId::LESS_OR_EQUAL, OpId::GREATER_OR_EQUAL, OpId::EQUAL,
                            OpId::NOT_EQUAL};
    for (int k = 0; k < 6; ++k) *f("c")(Expression(k)) = op(compare[k], a, b);
    *f("l")(Expression(0)) = op(OpId::LOGICAL_AND, p, q);
    *f("l")(Expression(1)) = op(OpId::LOGICAL_OR, p, q);
    *f("l")(Expression(2)) = op(OpId::LOGICAL_NOT, p);
    *f("l")(Expression(3)) = op(OpId::LOGICAL_AND, op(OpId::LESS, i, d), op(OpId::LOGICAL_NOT, op(OpId::EQUAL, i, d)));
    // Inputs lie in -6..6, so the integer results stay small: the negated sum below is at most 42
    // in size and cannot overflow.
    for (int k = 0; k < 4; ++k) *f("k")(Expression(k)) = op(arith[k], i, d);
    *f("k")(Expression(4)) = op(OpId::UNARY_MINUS, op(OpId::ADD, i, op(OpId::MULTIPLY, d, d)));
}

void mathCalls(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "maths");
    t.input(f, "u", t.real());  // in (0.05, 0.95)
    t.input(f, "v", t.real());  // in (0.5, 3)
    // Seven functions of v, six of u and the three calls at the end fill the 16 elements; a
    // further call needs a larger size here.
    t.output(f, "y", t.matrix(t.real(), 16, 1));
    Expression u = E(f, "u"), v = E(f, "v");
    // v is at least 0.5, which keeps the square root and the logarithms within their domain.
    OpId::Type ofV[] = {OpId::SQRT, OpId::LOG, OpId::LOG10, OpId::SIN, OpId::COS, OpId::ATAN, OpId::TANH};
    // u stays below 1 in size, as the arcsine and arccosine require.
    OpId::Type ofU[] = {OpId::EXP, OpId::TAN, OpId::ASIN, OpId::ACOS, OpId::SINH, OpId::COSH};
    // Runs on through both loops and the three calls below, so elements 0 to 6 belong to ofV, 7 to
    // 12 to ofU and 13 to 15 to the rest.
    int k = 0;
    for (OpId::Type id : ofV) *f("y")(Expression(k++)) = op(id, v);
    for (OpId::Type id : ofU) *f("y")(Expression(k++)) = op(id, u);
    *f("y")(Expression(k++)) = op(OpId::SIGN, op(OpId::MINUS, u, Expression(0.5)));
    *f("y")(Expression(k++)) = op(OpId::ATAN2, u, op(OpId::UNARY_MINUS, v));
    *f("y")(Expression(k++)) = op(OpId::POW, v, op(OpId::MULTIPLY, u, Expression(3.0)));
}

// Some paths leave z or n unassigned. With x = -1 and y = 2 no branch sets either, and the last
// statement still adds w = -2 to z, so the value an output starts with is compared as well.
void nestedIfs(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "branches");
    t.input(f, "x", t.real());
    t.input(f, "y", t.real());
    t.output(f, "z", t.real());
    t.output(f, "n", t.integer());
    t.local(f, "w", t.real());
    Expression x = E(f, "x"), y = E(f, "y");
    *E(f, "w") = op(OpId::MULTIPLY, x, y);
    f.If(op(OpId::GREATER, x, Expression(0.0)));
    f.If(op(OpId::GREATER, y, x));
    *E(f, "z") = Expression(1.0);
    *E(f, "n") = Expression(1);
    f.Else();
    *E(f, "z") = op(OpId::ADD, E(f, "w"), Expression(2.0));
    // Closes the inner If, so the Else that follows belongs to the test of x.
    f.End();
    f.Else();
    f.If(op(OpId::LESS, y, Expression(0.0)));
    *E(f, "z") = op(OpId::MINUS, x, y);
    *E(f, "n") = Expression(3);
    f.Else();
    // Equality is a realistic case only because randomInput rounds some of the reals to whole
    // numbers.
    f.If(op(OpId::EQUAL, y, Expression(0.0)));
    *E(f, "n") = Expression(4);
    f.End();
    f.End();
    f.End();
    *E(f, "z") = op(OpId::ADD, E(f, "z"), E(f, "w"));
}

// The order of the assignments shows in the result. With row 1 and col 0, B(1,0) first becomes
// 2*A(1,0) + A(2,3), and the last statement must copy that new value to B(0,1), not the one that
// came from A.
void matrixElements(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "elements");
    t.input(f, "A", t.matrix(t.real(), 3, 4));
    t.input(f, "row", t.integer());  // 0..2
    t.input(f, "col", t.integer());  // 0..3
    t.output(f, "B", t.matrix(t.real(), 3, 4));
    t.output(f, "s", t.real());
    *E(f, "B") = E(f, "A");
    *E(f, "s") = op(OpId::MULTIPLY, f("A")(E(f, "row"), E(f, "col")), Expression(2.0));
    *f("B")(E(f, "row"), E(f, "col")) = op(OpId::ADD, E(f, "s"), f("A")(Expression(2), Expression(3)));
    *f("B")(Expression(0), Expression(1)) = f("B")(Expression(1), Expression(0));
}

// The end of a Colon is exclusive: Colon(2, 5) covers elements 2, 3 and 4, which fit the three of
// y. z ends as x0, x1, x0, x1, x2, x2 + x0, since its last element is computed after the range has
// been overwritten.
void subMatrices(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "ranges");
    t.input(f, "x", t.matrix(t.real(), 6, 1));
    t.output(f, "y", t.matrix(t.real(), 3, 1));
    t.output(f, "z", t.matrix(t.real(), 6, 1));
    *E(f, "y") = E(f, "x")(Colon(2, 5));
    *E(f, "z") = E(f, "x");
    *E(f, "z")(Colon(2, 5)) = E(f, "x")(Colon(0, 3));
    *f("z")(Expression(5)) = op(OpId::ADD, f("y")(Expression(0)), f("z")(Expression(2)));
}

void laterFunction(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "caller");
    t.input(f, "x", t.real());
    t.input(f, "v", t.matrix(t.real(), 2, 1));
    t.output(f, "y", t.real());
    // Added after its caller and not exported, so the call has to be resolved to a function that
    // comes later in the module and then inlined.
    Function& g = t.addFunction(m, "scaled", false);
    t.input(g, "a", t.real());
    t.input(g, "w", t.matrix(t.real(), 2, 1));
    t.input(g, "b", t.real());
    t.output(g, "c", t.real());
    // Has the same name as the caller's output; after inlining the two must remain separate
    // variables.
    t.local(g, "y", t.real());
    *E(g, "y") = op(OpId::MULTIPLY, E(g, "a"), E(g, "b"));
    *E(g, "c") = op(OpId::ADD, E(g, "y"), g("w")(Expression(1)));
    FunctionCallBuilder call(g);
    // Arguments follow the order of g's inputs a, w, b, so the result is x * 3 + v[1] + 1.
    call << E(f, "x") << E(f, "v") << Expression(3.0);
    *E(f, "y") = op(OpId::ADD, call.getExpression(), Expression(1.0));
}

// The evaluator takes a custom node as twice its first argument plus its second, so y is (2a + b)
// - (2b + 1). The arguments count differently, which makes a swap visible.
void customNodes(IrCgTest& t, pmir::Module& m) {
    Function& f = t.addFunction(m, "custom");
    t.input(f, "a", t.real());
    t.input(f, "b", t.real());
    t.output(f, "y", t.real());
    *E(f, "y") = op(OpId::MINUS, t.custom(E(f, "a"), E(f, "b")), t.custom(E(f, "b"), Expression(1.0)));
}

// Names that C, its library or the module already give something: the function is named
// like one of its locals, inputs and locals like keywords, library functions (sin, which the
// body also calls), macros and the module's tables; an inlined function brings its own x, x1
// and m2, so that the function holds several of each.
void takenNames(IrCgTest& t, pmir::Module& m) {
    Function& g = t.addFunction(m, "scale", false);
    for (char const* name : {"x", "x1", "m2"}) t.input(g, name, t.real());
    t.output(g, "int", t.real());
    t.local(g, "NULL", t.real());
    *E(g, "NULL") = op(OpId::MULTIPLY, E(g, "x"), E(g, "x1"));
    *E(g, "int") = op(OpId::ADD, E(g, "NULL"), E(g, "m2"));
    Function& f = t.addFunction(m, "m2");
    for (char const* name : {"sin", "main", "double"}) t.input(f, name, t.real());
    t.output(f, "table_a", t.real());
    for (char const* name : {"m2", "x1", "x", "INFINITY", "NE_DS_H", "__x"}) t.local(f, name, t.real());
    *E(f, "m2") = op(OpId::SIN, E(f, "sin"));
    *E(f, "x1") = op(OpId::ADD, E(f, "main"), E(f, "m2"));
    *E(f, "x") = op(OpId::MULTIPLY, E(f, "double"), E(f, "x1"));
    *E(f, "INFINITY") = op(OpId::MINUS, E(f, "x"), Expression(1.0));
    *E(f, "NE_DS_H") = op(OpId::MULTIPLY, E(f, "INFINITY"), E(f, "sin"));
    *E(f, "__x") = op(OpId::ADD, E(f, "NE_DS_H"), E(f, "m2"));
    FunctionCallBuilder call(g);
    // The caller's x, __x and x1 go to the inputs x, x1 and m2 of scale. A mix-up between equal
    // names of the two functions would change x * __x + x1.
    call << E(f, "x") << E(f, "__x") << E(f, "x1");
    *E(f, "table_a") = op(OpId::ADD, call.getExpression(), op(OpId::SIN, E(f, "x")));
}

// GoogleTest finds this overload through the namespace of Case and prints the name; without it, it
// would show the raw bytes of the struct.
void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

// The two cases that call library maths functions may differ by 4 units in the last place; the
// others must match exactly. A name also serves as module name, directory name and test suffix, so
// it must be unique and made of letters and digits.
Case const kCases[] = {
    {"native", nativeOperators, 0}, {"math", mathCalls, 4},       {"ifs", nestedIfs, 0},
    {"matrix", matrixElements, 0},  {"submatrix", subMatrices, 0}, {"call", laterFunction, 0},
    {"custom", customNodes, 0},     {"names", takenNames, 4},
};

// Draws each element on its own, in a range set by the variable's name and type. Names without a
// rule get reals in -4..4, integers in -6..6, and 0 or 1 for other types.
Val randomInput(pmir::Variable const& v, pmtest::Random& random) {
    pmu::DataTypeId::Type t = elementTypeOf(v.getType());
    std::size_t n = elementCountOf(v.getType());
    std::string name = v.getName().c_str();
    Val out = Val::zeros(t, n);
    for (Num& e : out.elements) {
        switch (t) {
            case pmu::DataTypeId::REAL: {
                double x = name == "u" ? random.uniform(0.05, 0.95)
                           : name == "v" ? random.uniform(0.5, 3.0) : random.uniform(-4.0, 4.0);
                // Rounds about three in ten of the free reals, so that zeros and equal operands
                // occur. u and v are left alone because rounding could take them out of their
                // range: 0.96 and 0.3 would become 1 and 0.
                if (name != "u" && name != "v" && random.uniform(0, 1) < 0.3) x = std::round(x);
                e = Num::real(x);
                break;
            }
            case pmu::DataTypeId::INTEGER: {
                std::int64_t k = name == "row" ? random.integer(0, 2) : name == "col" ? random.integer(0, 3)
                                                                                       : random.integer(-6, 6);
                // d is used as a divisor, so a zero is replaced.
                if (name == "d" && k == 0) k = 5;
                e = Num::integer(static_cast<std::int32_t>(k));
                break;
            }
            default: e = convert(Num::integer(static_cast<std::int32_t>(random.integer(0, 1))), t); break;
        }
    }
    return out;
}

// Adds tables of both initialisers and an exported function that reads them.
void addTables(CG_Ctx& ctx, CG::Scope& scope) {
    CG::TypeFactory types(ctx);
    CG::VarFactory vars(scope);
    double a[3] = {1.5, -2.0, 4.25}, b[2] = {0.5, 8.0};
    // The initialiser dies when the lambda returns, but the variable it finished is still used
    // below.
    auto table = [&](char const* name, double const* values, int n) {
        std::unique_ptr<pmir::StaticArrayInitializer> s(pmir::StaticArrayInitializer::create(vars, &ctx, types.doubleType(), name));
        s->setStatic();
        // With n = 0 the loop never touches values, which is why the empty table can pass a null
        // pointer.
        for (int k = 0; k < n; ++k) s->add(values + k);
        return s->finish();
    };
    CG::Var* ta = table("table_a", a, 3);
    CG::Var* tb = table("table_b", b, 2);
    // Read by no function; the test looks for its NULL definition in the source.
    table("table_empty", nullptr, 0);
    CG::FcnBuilder builder(scope, "table_value", nullptr, false);
    // The output is declared on the builder, before create() makes the function.
    CG::Var* y = builder.createOutput(types.doubleType(), "y");
    CG::Fcn* f = builder.create();
    f->setFlags(CG_FLAG_EXPORT);
    CG::NodeFactory nodes(f->cfg());
    std::unique_ptr<pmir::DynamicArrayInitializer> d(
        pmir::DynamicArrayInitializer::create(vars, nodes, types.pointerType(types.readOnlyType(types.doubleType())), "table_ptrs"));
    // The order sets the index: table_a becomes element 0 and table_b element 1.
    d->add(ta);
    d->add(tb);
    // finish() appends the assignments that fill table_ptrs to the end of the function, so it has
    // to come before the statement below that reads them.
    CG::Var* ptrs = d->finish();
    CG::ConstFactory consts(ctx);
    auto element = [&](CG::Expr* array, int k) {
        CG::Expr* index = nodes.constExpr(consts.signedInt32Const(k));
        return nodes.elementExpr(array, &index, 1);
    };
    // table_ptrs[1][1] + table_ptrs[0][2], that is 8.0 + 4.25 = 12.25, the value the test expects.
    CG::Expr* value = nodes.binaryExpr(CG::BinaryOp::Add, element(element(nodes.derefExpr(nodes.varExpr(ptrs)), 1), 1),
                                       element(element(nodes.derefExpr(nodes.varExpr(ptrs)), 0), 2));
    CG::RegionFactory regions(nodes, nullptr);
    f->cfg().insert(f->cfg().endEdge(), regions.basicBlock(nodes.exprStmt(nodes.assignExpr(nodes.varExpr(y), value))));
}

// Results of different types never match, and non-real ones are compared as integers. With a
// limit, reals may be that many units in the last place apart. Without one the bits must agree, so
// 0.0 and -0.0 differ, but two NaNs match whatever their bits, as 0/0 need not give the same
// pattern on both sides.
bool sameBits(Num const& a, Num const& b, std::uint64_t ulpLimit) {
    if (a.type != b.type) return false;
    if (!a.isReal()) return a.i == b.i;
    if (ulpLimit) return ulps(a.r, b.r) <= ulpLimit;
    return std::memcmp(&a.r, &b.r, 8) == 0 || (std::isnan(a.r) && std::isnan(b.r));
}

class CompileRun : public IrCgTest, public ::testing::WithParamInterface<Case> {};

}  // namespace

TEST_P(CompileRun, CompiledCodeAgreesWithTheEvaluator) {
    Case const& c = GetParam();
    pmir::Module& m = addModule(c.name);
    c.build(*this, m);
    // Counted after the IR module has been built, so that the comparison below sees only what the
    // compilation leaves behind.
    long blocks = corvex_standin::ut::liveBlocks();
    corvex_standin::cg::ScratchDir dir(c.name);
    CompiledModule compiled;
    ASSERT_TRUE(compiled.build(m, dir.path(), addTables)) << compiled.error() << compiled.source();
    EXPECT_EQ(blocks, corvex_standin::ut::liveBlocks()) << "the code-generation context left blocks behind";
    EXPECT_TRUE(corvex_standin::ut::assertions().empty())
        << corvex_standin::ut::assertions()[0].text << " at " << corvex_standin::ut::assertions()[0].file;

    auto tableValue = reinterpret_cast<double (*)(void)>(compiled.symbol("table_value"));
    ASSERT_NE(nullptr, tableValue);
    // Shows that the tables of both initialisers survived the pipeline, emission and loading.
    EXPECT_EQ(8.0 + 4.25, tableValue());
    EXPECT_NE(std::string::npos, compiled.source().find("static double *table_empty = NULL;"));

    Evaluator evaluator;
    // The meaning of a custom node for the evaluator; it has to stay equal to what the lowered
    // node computes.
    evaluator.setCustomSemantics([](pmir::CustomExpressionData const&, std::vector<Val> const& args) {
        return Val::scalar(Num::real(2.0 * args[0].at(0).asReal() + args[1].at(0).asReal()));
    });
    // A fixed seed, so that a failing trial comes back on the next run.
    pmtest::Random random(20240517u);
    int functions = 0;
    struct Exported : pmir::ConstScopeItemVisitor<pmir::Function> {
        using pmir::ConstScopeItemVisitor<pmir::Function>::visit;
        // Sorts the functions by whether they are exported: in is called and compared, out must
        // have disappeared.
        void visit(pmir::Function const& f) override { (f.isExported() ? in : out).push_back(&f); }
        std::vector<pmir::Function const*> in, out;
    } exported;
    m.getModuleScope().visitItems(exported);
    for (pmir::Function const* f : exported.in) {
        ++functions;
        auto ins = variablesOf(f->getConstFunctionScope(pmir::FunctionScopeType::INPUTS));
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<Val> inputs;
            // Drawn in the order of the function's inputs, since both calls below take them by
            // position.
            for (pmir::Variable const* v : ins) inputs.push_back(randomInput(*v, random));
            std::vector<Val> expected = evaluator.call(*f, inputs);
            std::vector<Val> actual = compiled.call(*f, inputs);
            // Stops before the loops index both lists with the same k.
            ASSERT_EQ(expected.size(), actual.size());
            for (std::size_t k = 0; k < expected.size(); ++k)
                for (std::size_t e = 0; e < expected[k].elements.size(); ++e)
                    ASSERT_TRUE(sameBits(expected[k].elements[e], actual[k].elements[e], c.ulpLimit))
                        << f->getName().c_str() << " output " << k << " element " << e << " trial " << trial
                        << ": evaluator " << expected[k].elements[e].asReal() << ", compiled "
                        << actual[k].elements[e].asReal() << "\n" << compiled.source();
        }
    }
    // Guards against a module without exported functions, for which the loop above would pass
    // without comparing anything. table_value is not counted, as it is not part of the IR module.
    EXPECT_EQ(1, functions);
    // Functions that are not exported were inlined and are gone.
    for (pmir::Function const* f : exported.out) {
        EXPECT_EQ(nullptr, compiled.symbol(f->getName().c_str()));
        // The name followed by a parenthesis would show a definition or a call that is still
        // there.
        EXPECT_EQ(std::string::npos, compiled.source().find(std::string(f->getName().c_str()) + "("))
            << compiled.source();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, CompileRun, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });
