// Structure of lowered modules: names, signatures, the pipelines' order, placeholders,
// constants, voided inputs, type lowering and the sanity checks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "IrCgTestSupport.hpp"
#include "coreutil/Exception.hpp"
#include "testutil/ErrorOf.hpp"

using namespace ircgtest;
using pmir::Colon;
using pmir::Function;
namespace ut = corvex_standin::ut;

namespace {

// Looks the variable up by its model name in f and wraps it. Assigning through the dereferenced
// expression, as in *E(f, "y") = ..., adds a statement to f.
Expression E(Function& f, char const* name) { return Expression(f(name)); }

std::vector<std::string> varNames(CG::Scope& scope) { return names(scope); }

// Removals are left out so that a comparison of the pipeline's steps does not depend on which
// symbols they happen to delete. rfind with position 0 is a test for the prefix.
std::vector<std::string> passLogWithoutRemovals() {
    std::vector<std::string> out;
    for (std::string const& e : corvex_standin::cg::passLog())
        if (e.rfind("CG::Scope::remove(", 0) != 0) out.push_back(e);
    return out;
}

// Matches a whole entry, arguments included, not a part of one.
bool logged(std::string const& entry) {
    auto const& log = corvex_standin::cg::passLog();
    return std::find(log.begin(), log.end(), entry) != log.end();
}

}  // namespace

TEST_F(IrCgTest, LocalsGetUniqueNamesFromTheirBase) {
    pmir::Module& m = addModule("names");
    Function& f = addFunction(m, "f");
    input(f, "u", real());
    output(f, "y", real());
    Expression sum = E(f, "u");
    // The order matters, since counters are handed out as names are met: x must come before x1,
    // and w7 before w to show that a later local's own name is already reserved.
    for (char const* name : {"x", "x1", "gain12", "u", "w7", "w"}) {
        Expression v(local(f, name, real()));
        *v = Expression(pmir::OpId::ADD, E(f, "u"), Expression(1.0));
        // Every local is read by the final sum, so none is unused when the pipeline prunes
        // variables, and all of them show up in the names below.
        sum = Expression(pmir::OpId::ADD, sum, v);
    }
    *E(f, "y") = sum;
    CG::Scope* scope = lower(m);
    CG::Fcn* lowered = functionNamed(*scope, "f");
    ASSERT_NE(nullptr, lowered);
    // x1 after x is x0; gain12 alone is gain; a local named like an input counts from 0; w7
    // does not take the name w, which the model gave another local.
    EXPECT_EQ((std::vector<std::string>{"x", "x0", "gain", "u0", "w0", "w"}), varNames(lowered->localScope()));
}

// The inputs hold y and y1 before the output y is named. The output goes on to y2, unlike a local,
// which would count from 0.
TEST_F(IrCgTest, AnOutputNamedLikeAnInputGetsTheNextFreeCounter) {
    pmir::Module& m = addModule("outputs");
    Function& f = addFunction(m, "f");
    input(f, "y", real());
    input(f, "y1", real());
    output(f, "y", real());
    output(f, "z", real());
    *E(f, "z") = E(f, "y1");
    CG::Scope* scope = lower(m);
    CG::Fcn* lowered = functionNamed(*scope, "f");
    // Inputs come before outputs in this scope, each group in the order of the model. The output z
    // meets no other name and keeps its own.
    EXPECT_EQ((std::vector<std::string>{"y", "y1", "y2", "z"}), varNames(lowered->ioScope()));
}

// Covers the four kinds of parameter: scalar input, matrix input, matrix output and scalar output.
// A scalar output needs a pointer too, since the caller has to receive the written value.
TEST_F(IrCgTest, MatricesPassAsElementPointersAndScalarsByValue) {
    pmir::Module& m = addModule("params");
    Function& f = addFunction(m, "f");
    input(f, "x", real());
    input(f, "A", matrix(real(), 3, 2));
    output(f, "B", matrix(integer(), 2, 2));
    output(f, "s", real());
    Function& g = addFunction(m, "g");
    input(g, "a", real());
    local(g, "t", real());
    *E(g, "t") = E(g, "a");
    *E(f, "s") = Expression(pmir::OpId::ADD, E(f, "x"), f("A")(Expression(4)));
    *f("B")(Expression(3)) = Expression(2);
    CG::Scope* scope = lower(m);
    CG::Fcn* lf = functionNamed(*scope, "f");
    CG::Scope& io = lf->ioScope();
    // Types are compared by pointer throughout. This works because factories on one context give
    // the same object for the same type, so the factory must use the context of the lowering.
    CG::TypeFactory types(*cg);
    ASSERT_EQ(4u, io.numSymbols());
    // The cast is unchecked and relies on this scope holding variables only.
    auto type = [&](std::size_t i) { return static_cast<CG::Var*>(io.symbol(i))->type(); };
    EXPECT_EQ(types.doubleType(), type(0));
    // The read-only mark sits on the element, not on the pointer. The matrix output in the next
    // check has none because the function writes through it.
    EXPECT_EQ(types.pointerType(types.readOnlyType(types.doubleType())), type(1));
    EXPECT_EQ(types.pointerType(types.signedInt32Type()), type(2));
    EXPECT_EQ(types.pointerType(types.doubleType()), type(3));
    // The two outputs were turned into inputs, which makes 2 + 2 = 4 inputs and leaves no output.
    EXPECT_EQ(4u, lf->numInputs());
    EXPECT_EQ(0u, lf->numOutputs());
    // The function's type and its parameter variables are separate records of one signature, and
    // both have to follow when outputs are moved.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(type(i), lf->type()->param(i));
    // A function without outputs keeps its signature.
    CG::Fcn* lg = functionNamed(*scope, "g");
    ASSERT_EQ(1u, lg->ioScope().numSymbols());
    EXPECT_EQ(types.doubleType(), static_cast<CG::Var*>(lg->ioScope().symbol(0))->type());
    // The pass log names the function, so this shows that the move was skipped for g and did not
    // merely have no effect.
    EXPECT_FALSE(logged("cg_fcn_move_outputs_to_inputs(g)"));
}

TEST_F(IrCgTest, ThePipelinesRunTheirStepsInOrder) {
    pmir::Module& m = addModule("m");
    Function& f = addFunction(m, "f");
    input(f, "x", real());
    output(f, "y", real());
    // Not exported, so once its only call is inlined into f nothing keeps it.
    Function& g = addFunction(m, "g", false);
    input(g, "a", real());
    output(g, "b", real());
    *E(g, "b") = Expression(pmir::OpId::MULTIPLY, E(g, "a"), E(g, "a"));
    pmir::FunctionCallBuilder call(g);
    call << E(f, "x");
    *E(f, "y") = call.getExpression();
    // Earlier entries would shift the comparison, so the log is emptied just before the pipeline
    // under test.
    corvex_standin::cg::clearPassLog();
    CG::Scope* scope = lower(m);
    // The full sequence is pinned, including repeated passes and their arguments. Adding, dropping
    // or moving a step in the pipeline means changing this list as well.
    std::vector<std::string> build = {
        "cg_propagate_default_types(m)", "CG::SanityChecker::doModule(m)",
        // postBuildXform
        "cg_fcn_inline(f,g)", "CG::Scalarize::homogenize(m)", "CG::Scalarize::devectorize(m,0)",
        "cg_constant_devectorize_scope(m)", "CG::transform::normalizeLoops(m)", "cg_peephole_core_module(m,0)",
        "cg_dead_code_elimination_scope(m,0)", "cg_insert_virtual_assignments_scope(m)", "cg_scalar_replacement(m,1)",
        "cg_peephole_core_module(m,0)", "cg_dead_code_elimination_scope(m,0)", "cg_remove_virtual_assignments_module(m)",
        "cg_unroll_loops(m,1000000,0)", "cg_peephole_core_module(m,0)", "CG::cg_prune_unused_vars_core(m,0)",
        "CG::core_constant_fold_module(m)", "cg_elim_aggregate_const_module(m)", "cg_array_explode_scope(m)",
        "cg_expression_folding_scope(m,5)", "cg_peephole_core_module(m,0)", "cg_dead_code_elimination_scope(m,0)",
        "cg_reuse_locals_scope(m,0,0)", "CG::cg_prune_unused_vars_core(m,0)", "cg_fcn_move_outputs_to_inputs(f)",
        "cg_fcn_name_temp_vars(f,t)"};
    EXPECT_EQ(build, passLogWithoutRemovals());
    // The callee, no longer called and not exported, went right after the inlining.
    auto const& log = corvex_standin::cg::passLog();
    // The index counts in the unfiltered log: type propagation is 0, the sanity check 1, the
    // inlining 2 and the removal of g 3.
    EXPECT_EQ("CG::Scope::remove(m,g)", log[3]);
    EXPECT_EQ(nullptr, functionNamed(*scope, "g"));

    // xform on a scope with a call left to inline.
    CG::TypeFactory types(*cg);
    // h and k are built directly in the lowered scope, because the module's own call is already
    // inlined and xform would otherwise find no call to work on. Outputs are declared on the
    // builder before create() yields the function.
    CG::FcnBuilder hb(*scope, "h", nullptr, false);
    CG::Var* hy = hb.createOutput(types.doubleType(), "r");
    CG::Fcn* h = hb.create();
    CG::NodeFactory hn(h->cfg());
    CG::ConstFactory consts(*cg);
    CG::RegionFactory hr(hn, nullptr);
    // Inserting at the end edge appends the block to the function's body.
    h->cfg().insert(h->cfg().endEdge(),
                    hr.basicBlock(hn.exprStmt(hn.assignExpr(hn.varExpr(hy), hn.constExpr(consts.doubleConst(2.0))))));
    CG::FcnBuilder kb(*scope, "k", nullptr, false);
    CG::Var* ky = kb.createOutput(types.doubleType(), "r");
    CG::Fcn* k = kb.create();
    // Nothing calls k, so the export flag is what marks it as needed; h goes without one and
    // disappears after the inlining.
    k->setFlags(CG_FLAG_EXPORT);
    CG::NodeFactory kn(k->cfg());
    CG::RegionFactory kr(kn, nullptr);
    k->cfg().insert(k->cfg().endEdge(),
                    kr.basicBlock(kn.exprStmt(kn.assignExpr(kn.varExpr(ky), kn.callExpr(kn.constExpr(h), nullptr, 0)))));
    corvex_standin::cg::clearPassLog();
    pmir::Cg::xform(*scope);
    // Much shorter than the build sequence: inlining, clean-up and naming of temporaries. The
    // naming covers f too, since xform works on the whole scope.
    std::vector<std::string> xform = {"cg_fcn_inline(k,h)",
                                      "CG::Scope::remove(m,h)",
                                      "cg_dead_code_elimination_scope(m,0)",
                                      "CG::cg_prune_unused_vars_core(m,0)",
                                      "cg_peephole_core_module(m,0)",
                                      "cg_fcn_name_temp_vars(f,t)",
                                      "cg_fcn_name_temp_vars(k,t)"};
    std::vector<std::string> got = corvex_standin::cg::passLog();
    // Only removals from the scope of k are dropped here. The removal of h from m stays, because
    // its place right after the inlining is part of what is checked.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](std::string const& e) { return e.rfind("CG::Scope::remove(k", 0) == 0; }),
              got.end());
    EXPECT_EQ(xform, got);
}

// Inlining brings the calls of the callee's body into the caller: a call of several outputs
// among them is inlined in turn, though the caller had none of its own.
TEST_F(IrCgTest, ACallOfSeveralOutputsThatAnInlinedBodyBringsIsInlinedToo) {
    pmir::Module& m = addModule("m");
    Function& f = addFunction(m, "f");
    input(f, "x", real());
    output(f, "y", real());
    *E(f, "y") = E(f, "x");
    // The lowered f serves only to provide a scope; the functions that matter are added to it by
    // hand below.
    CG::Scope* scope = lower(m);
    CG::TypeFactory types(*cg);
    CG::ConstFactory consts(*cg);
    // Appends one statement to the function. The statement is made by a callback because its nodes
    // have to come from a factory on that function's own graph.
    auto body = [](CG::Fcn* fcn, auto make) {
        CG::NodeFactory n(fcn->cfg());
        CG::RegionFactory r(n, nullptr);
        fcn->cfg().insert(fcn->cfg().endEdge(), r.basicBlock(n.exprStmt(make(n))));
    };
    // top calls mid, which takes both outputs of two; top comes first, so mid still calls two
    // when top takes its body in.
    CG::FcnBuilder tb(*scope, "top", nullptr, false);
    CG::Var* topOut = tb.createOutput(types.doubleType(), "r");
    CG::Fcn* top = tb.create();
    top->setFlags(CG_FLAG_EXPORT);
    CG::FcnBuilder mb(*scope, "mid", nullptr, false);
    CG::Var* midOut = mb.createOutput(types.doubleType(), "r");
    CG::Fcn* mid = mb.create();
    // A local of mid that takes the second output of two.
    CG::Var* second = CG::VarFactory(mid->localScope()).createVar(types.doubleType(), "s");
    CG::FcnBuilder wb(*scope, "two", nullptr, false);
    CG::Var* first = wb.createOutput(types.doubleType(), "r");
    CG::Var* other = wb.createOutput(types.doubleType(), "s");
    CG::Fcn* two = wb.create();
    // The two calls append in order, so two sets r to 2.0 and then s to 3.0.
    body(two, [&](CG::NodeFactory& n) { return n.assignExpr(n.varExpr(first), n.constExpr(consts.doubleConst(2.0))); });
    body(two, [&](CG::NodeFactory& n) { return n.assignExpr(n.varExpr(other), n.constExpr(consts.doubleConst(3.0))); });
    body(mid, [&](CG::NodeFactory& n) {
        // The first output is the value of the call expression and goes to midOut by the
        // assignment. Further outputs are passed as an array of places, here one long, so a
        // variable's address serves as the array.
        CG::Expr* place = n.varExpr(second);
        return n.assignExpr(n.varExpr(midOut), n.callExpr(n.constExpr(two), nullptr, 0, &place, 1));
    });
    body(top, [&](CG::NodeFactory& n) { return n.assignExpr(n.varExpr(topOut), n.callExpr(n.constExpr(mid), nullptr, 0)); });

    corvex_standin::cg::clearPassLog();
    pmir::Cg::xform(*scope);
    std::vector<std::string> inlined;
    // Keeps only inlinings into top; mid has its own inlining of two, which would blur the order
    // checked here.
    for (std::string const& e : corvex_standin::cg::passLog())
        if (e.rfind("cg_fcn_inline(top", 0) == 0) inlined.push_back(e);
    // The second entry can only come from the body of mid, since top itself was built with the
    // call of mid alone. It shows that calls are looked for again after a body was brought in.
    EXPECT_EQ(inlined, (std::vector<std::string>{"cg_fcn_inline(top,mid)", "cg_fcn_inline(top,two)"}));
    // Counts call nodes; isa yields a bool, which adds 0 or 1.
    struct Calls : CG::NodeVisitor {
        void visit(CG::Node& n) override { count += CG::CallExpr::isa(&n); }
        int count = 0;
    } calls;
    top->cfg().walk(calls);
    EXPECT_EQ(calls.count, 0) << "no call left in top";
}

TEST_F(IrCgTest, CheckedTypePropagationRunsTheSanityCheckerOnly) {
    pmir::Module& m = addModule("checks");
    Function& f = addFunction(m, "f");
    input(f, "A", matrix(real(), 2, 2));
    output(f, "y", real());
    // A matrix local is the point of this test: the two checkers used below disagree on whether it
    // is allowed.
    local(f, "M", matrix(real(), 2, 2));
    *E(f, "M") = E(f, "A");
    *E(f, "y") = f("M")(Expression(3));
    CG::Scope* scope = lower(m);
    // The message is evaluated only if the check fails, that is, when there is an entry to index.
    EXPECT_TRUE(ut::assertions().empty()) << ut::assertions()[0].text;
    corvex_standin::cg::clearPassLog();
    // With false as the second argument only the propagation is logged, with no entry of a sanity
    // checker after it.
    pmir::Cg::typePropagate(*scope, false);
    EXPECT_EQ(std::vector<std::string>{"cg_propagate_default_types(checks)"}, corvex_standin::cg::passLog());
    // The library's own checker refuses the matrix local that the lowering's checker accepts.
    CG::SanityChecker library(*cg, CG::SanityCheckOptions());
    library.doModule(*scope);
    EXPECT_LT(0, library.numErrors());
    // A fatal check, because the next line reads the first entry.
    ASSERT_FALSE(ut::assertions().empty());
    EXPECT_NE(std::string::npos, ut::assertions()[0].text.find("isMatrix"));
}

TEST_F(IrCgTest, CustomNodesComputeBeforeTheirStatementIntoLocalsNamedT) {
    pmir::Module& m = addModule("customs");
    Function& f = addFunction(m, "f");
    input(f, "a", real());
    output(f, "y", real());
    *E(f, "y") = Expression(pmir::OpId::ADD, custom(E(f, "a"), Expression(1.0)), custom(E(f, "a"), E(f, "a")));
    CG::Scope* scope = lower(m);
    CG::Fcn* lf = functionNamed(*scope, "f");
    // The second result meets the name t and counts from 0, by the same rule as the model's
    // locals.
    EXPECT_EQ((std::vector<std::string>{"t", "t0"}), varNames(lf->localScope()));
    // One build for each custom node, though both share a builder and an operand.
    EXPECT_EQ(2, twicePlus.builds);
    CG::Block& body = lf->cfg().body();
    // Two assignments made by the builder plus the model's own statement. This and the next check
    // are fatal because the code below indexes and casts on the strength of them.
    ASSERT_EQ(3u, body.size());
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(CG::ExprStmt::isa(body.at(i)));
    // The two custom results first, then the statement that uses them.
    auto written = [&](std::size_t i) {
        // The first child of the statement is the assignment and its first child the place
        // written. The loop follows first children down to the variable, through nodes that may
        // wrap it.
        CG::Node* place = body.at(i)->inData(0)->inData(0);
        while (!CG::VarExpr::isa(place) && place->numInData()) place = place->inData(0);
        return std::string(static_cast<CG::VarExpr*>(place)->var()->name());
    };
    EXPECT_EQ("t", written(0));
    EXPECT_EQ("t0", written(1));
    EXPECT_EQ("y", written(2));
}

TEST_F(IrCgTest, ExpressionsLowerToTheirNodes) {
    pmir::Module& m = addModule("exprs");
    Function& f = addFunction(m, "f");
    input(f, "x", real());
    output(f, "y", real());
    // A has 3 rows, which is the factor expected in the linear index below. v and w have 6 and 3
    // elements, so that a range of three elements of v fits w exactly.
    local(f, "A", matrix(real(), 3, 4));
    local(f, "v", matrix(real(), 6, 1));
    local(f, "w", matrix(real(), 3, 1));
    *E(f, "v") = Expression(0.0);
    *f("A")(Expression(1), Expression(2)) = E(f, "x");
    *E(f, "w") = E(f, "v")(Colon(2, 5));
    // Statements added between If and End land in the branch, here the one assignment counted at
    // the end of the test.
    f.If(Expression(pmir::OpId::GREATER, E(f, "x"), Expression(0.0)));
    *E(f, "y") = Expression(pmir::OpId::ADD, Expression(pmir::OpId::SQRT, E(f, "x")),
                            Expression(pmir::OpId::SQRT, f("A")(Expression(1), Expression(2))));
    f.End();
    *E(f, "y") = Expression(pmir::OpId::ADD, E(f, "y"), f("w")(Expression(0)));
    CG::Scope* scope = lower(m);
    CG::Fcn* lf = functionNamed(*scope, "f");
    std::vector<CG::Node*> nodes = nodesOf(*lf);

    // sqrt used twice: declared twice in the global scope.
    CG::Scope& global = *CG::Scope::fromHandle(cg_ctx_global_scope(cg));
    int sqrts = 0;
    for (std::size_t i = 0; i < global.numSymbols(); ++i)
        if (global.symbol(i)->name() && std::string(global.symbol(i)->name()) == "sqrt") ++sqrts;
    EXPECT_EQ(2, sqrts);

    // A(1, 2) on a 3 x 4 matrix is element 2 * 3 + 1 of a matrix of 12.
    CG::TypeFactory types(*cg);
    // The two dimensions 3 x 4 are flattened into one of 12, so an access with row and column
    // needs a computed index.
    EXPECT_EQ(types.matrixType(types.doubleType(), 12), static_cast<CG::Var*>(lf->localScope().lookup("A"))->type());
    bool sawLinear = false, sawRange = false;
    for (CG::Node* n : nodes) {
        // Matches the exact shape of the index, (2 * 3) + 1: zero-based column times rows plus
        // row, which is element 7 in column-major order. Swapped operands would not match.
        if (CG::ElementPlaceExpr::isa(n) && CG::BinaryExpr::isa(n->inData(1))) {
            CG::Node* add = n->inData(1);
            CG::Node* mul = add->inData(0);
            auto value = [](CG::Node* c) { return static_cast<CG::ConstExpr*>(c)->constant()->integerValue(); };
            if (static_cast<CG::BinaryExpr*>(add)->op() == CG::BinaryOp::Add && CG::BinaryExpr::isa(mul) &&
                CG::ConstExpr::isa(mul->inData(0)) && value(mul->inData(0)) == 2 && value(mul->inData(1)) == 3 &&
                value(add->inData(1)) == 1)
                sawLinear = true;
        }
        // The range 2..5 is the index vector 2, 3, 4 of unsigned integers.
        if (CG::ElementPlaceExpr::isa(n) && CG::ConstExpr::isa(n->inData(1))) {
            CG::Const* c = static_cast<CG::ConstExpr*>(n->inData(1))->constant();
            // The type tells the index vector from constant indices of single elements. The upper
            // bound 5 is excluded, which is why the vector has three elements.
            if (c->type() == types.matrixType(types.unsignedInt32Type(), 3)) {
                std::uint32_t v[3];
                // The bytes are copied out instead of reading through a cast pointer, so neither
                // alignment nor aliasing matters; 4 is the size of the unsigned integer.
                for (int k = 0; k < 3; ++k) std::memcpy(&v[k], c->value()->element(k), 4);
                sawRange = v[0] == 2 && v[1] == 3 && v[2] == 4;
            }
        }
    }
    EXPECT_TRUE(sawLinear);
    EXPECT_TRUE(sawRange);
    // The if has no else branch.
    bool sawIf = false;
    for (CG::Node* n : nodes)
        if (CG::IfStmt::isa(n)) {
            sawIf = true;
            // An empty else block is still an object that can be asked for its content, so the
            // absence of a branch shows as empty and not as null.
            EXPECT_TRUE(static_cast<CG::IfStmt*>(n)->elseBlock().empty());
            EXPECT_EQ(1u, static_cast<CG::IfStmt*>(n)->thenBlock().size());
        }
    EXPECT_TRUE(sawIf);
}

// A literal's constant is shared by every node of the module that names the same value of the
// same type; another type or another value, down to the sign of a zero, has its own.
TEST_F(IrCgTest, EqualLiteralsShareOneConstantOfTheirTypeAndValue) {
    pmir::Module& m = addModule("literals");
    Function& f = addFunction(m, "f");
    input(f, "x", real());
    output(f, "y", real());
    output(f, "k", integer());
    // A second function is needed to show that sharing spans the module and is not limited to one
    // body.
    Function& g = addFunction(m, "g");
    input(g, "a", real());
    output(g, "b", real());
    *E(f, "y") = Expression(pmir::OpId::ADD, Expression(pmir::OpId::MULTIPLY, E(f, "x"), Expression(2.0)),
                            Expression(pmir::OpId::ADD, Expression(2.0), Expression(-0.0)));
    *E(f, "k") = Expression(0);
    *E(g, "b") = Expression(pmir::OpId::ADD, Expression(pmir::OpId::MULTIPLY, E(g, "a"), Expression(2.0)), Expression(0.0));
    CG::Scope* scope = lower(m);
    CG::TypeFactory types(*cg);
    // Collects the constants of one type in the order the nodes are visited, with repeats kept.
    // Comparing the pointers then tells whether two nodes share a constant.
    auto constants = [&](char const* fcn, CG::Type* type) {
        std::vector<CG::Const*> out;
        for (CG::Node* n : nodesOf(*functionNamed(*scope, fcn)))
            if (CG::ConstExpr::isa(n) && static_cast<CG::ConstExpr*>(n)->constant()->type() == type)
                out.push_back(static_cast<CG::ConstExpr*>(n)->constant());
        return out;
    };
    // Copies the stored bytes into a double, which keeps the sign of a zero.
    auto value = [](CG::Const* c) {
        double v;
        std::memcpy(&v, c->value()->data(), sizeof v);
        return v;
    };
    std::vector<CG::Const*> const reals = constants("f", types.doubleType()), others = constants("g", types.doubleType());
    // f names 2.0, 2.0 and -0.0, and g names 2.0 and 0.0. The counts are fatal checks because the
    // entries are indexed below, with the zero last in both.
    ASSERT_EQ(3u, reals.size());
    ASSERT_EQ(2u, others.size());
    EXPECT_EQ(reals[0], reals[1]) << "2.0 twice in f";
    EXPECT_EQ(reals[0], others[0]) << "2.0 in f and in g";
    EXPECT_EQ(2.0, value(reals[0]));
    EXPECT_NE(reals[2], others[1]) << "-0.0 and 0.0";
    // The sign bit has to be asked for, since -0.0 == 0.0 holds and a comparison of values would
    // not tell them apart.
    EXPECT_TRUE(std::signbit(value(reals[2])));
    EXPECT_FALSE(std::signbit(value(others[1])));
    std::vector<CG::Const*> const integers = constants("f", types.signedInt32Type());
    ASSERT_EQ(1u, integers.size());
    EXPECT_NE(others[1], integers[0]) << "0 and 0.0, of the same bytes";
    EXPECT_EQ(0, integers[0]->integerValue());
}

TEST_F(IrCgTest, TypesLowerByTheirIds) {
    // A context of its own, destroyed by hand below, because the fixture destroys only what cg
    // holds.
    CG_Ctx* c = pmir::Cg::createCgContext(*ctx);
    CG::TypeFactory types(*c);
    EXPECT_EQ(types.boolType(), pmir::Cg::mapType(types, pmu::DataTypeId::LOGICAL));
    EXPECT_EQ(types.doubleType(), pmir::Cg::mapType(types, pmu::DataTypeId::REAL));
    EXPECT_EQ(types.signedInt32Type(), pmir::Cg::mapType(types, pmu::DataTypeId::INTEGER));
    EXPECT_EQ(types.unsignedInt32Type(), pmir::Cg::mapType(types, pmu::DataTypeId::UINTEGER));
    EXPECT_EQ(types.stringType(), pmir::Cg::mapType(types, pmu::DataTypeId::STRING));
    cg_ctx_destroy(c);

    pmir::Module& m = addModule("types");
    auto& v = dynamic_cast<pmir::Variable&>(m.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "h"));
    // A function signature as a variable's type is the case that the type lowering does not
    // support. It is reported through an assertion, after which the conversion still returns a
    // scope.
    pmir::FunctionSignature signature(*ctx);
    v.setType(signature);
    auto& w = dynamic_cast<pmir::Variable&>(m.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "w"));
    w.setType(matrix(real(), 3, 2));
    // The new context is stored in cg within the call, so the fixture takes care of its
    // destruction.
    CG::Scope* scope = pmir::Cg::convertModule(*(cg = pmir::Cg::createCgContext(*ctx)), m);
    ASSERT_FALSE(ut::assertions().empty());
    // Text, file and line are all pinned, so a change in where or how the assertion is reported
    // shows up here.
    EXPECT_EQ("not yet supported", ut::assertions()[0].text);
    EXPECT_EQ("ir/CgFunction", ut::assertions()[0].file);
    EXPECT_EQ(54, ut::assertions()[0].line);
    // Unreferenced module variables without export bits are pruned.
    EXPECT_EQ(0u, scope->numSymbols());
}

TEST_F(IrCgTest, UnexportedFunctionsGoWhenNothingCallsThem) {
    pmir::Module& m = addModule("keep");
    Function& f = addFunction(m, "f", true);
    output(f, "y", real());
    *E(f, "y") = Expression(1.0);
    // Like f except for the export flag, so the flag alone decides which of the two stays.
    Function& g = addFunction(m, "g", false);
    output(g, "y", real());
    *E(g, "y") = Expression(2.0);
    CG::Scope* scope = lower(m);
    EXPECT_EQ(std::vector<std::string>{"f"}, names(*scope));
    // The model's exported state arrives as a flag of the lowered function; the mask leaves other
    // flags out of the comparison.
    EXPECT_EQ(CG_FLAG_EXPORT, functionNamed(*scope, "f")->flags() & CG_FLAG_EXPORT);

    pmir::Module& empty = addModule("empty");
    // A second module in the same context gets its own scope. An empty module yields an empty
    // scope with the module's name, not null.
    CG::Scope* none = lower(empty);
    EXPECT_EQ(0u, none->numSymbols());
    EXPECT_STREQ("empty", none->name());
}

TEST_F(IrCgTest, ConstantsAreRenamedByTheMap) {
    pmir::Module& m = addModule("remap");
    Function& f = addFunction(m, "f");
    output(f, "y", real());
    *E(f, "y") = Expression(pmir::OpId::EXP, Expression(1.0));
    CG::Scope* scope = lower(m);
    CG::Fcn* lf = functionNamed(*scope, "f");
    // An empty map has to leave the names alone; the check on f right after it guards against
    // that.
    pmu::map<pmu::string, pmu::string> none;
    pmir::Cg::remapConsts(*scope, none);
    EXPECT_STREQ("f", lf->name());
    pmu::map<pmu::string, pmu::string> map;
    map["f"] = "el_f";
    map["exp"] = "el_exp";
    // No constant has this name, and the entry must be passed over without an error.
    map["absent"] = "other";
    pmir::Cg::remapConsts(*scope, map);
    // The same pointer as before the renaming: the function is renamed in place, not replaced by a
    // new one.
    EXPECT_STREQ("el_f", lf->name());
    bool renamed = false;
    for (CG::Node* n : nodesOf(*lf))
        if (CG::CallExpr::isa(n)) renamed = std::string(static_cast<CG::CallExpr*>(n)->function()->name()) == "el_exp";
    // exp is only called here and not defined in the module, so renaming also reaches functions
    // that the code merely refers to.
    EXPECT_TRUE(renamed);
}

TEST_F(IrCgTest, EachUnreadInputIsVoidedOnce) {
    pmir::Module& m = addModule("unread");
    Function& f = addFunction(m, "f");
    input(f, "a", real());
    input(f, "b", real());
    input(f, "c", real());
    output(f, "y", real());
    *E(f, "y") = E(f, "b");
    Function& g = addFunction(m, "g");
    input(g, "a", real());
    output(g, "y", real());
    *E(g, "y") = E(g, "a");
    CG::Scope* scope = lower(m);
    // Run on the finished scope. Inputs are found from the lowered body: f reads b alone, which
    // leaves a and c, and g reads its only input.
    pmir::VoidUnusedInputVariables::process(*scope);
    // Recognises a voided input as a statement whose expression is a cast to void. One node lies
    // between the cast and the variable, hence the two steps down. Ordinary assignments fail the
    // cast test and are skipped, and an input voided twice would be listed twice.
    auto voided = [](CG::Fcn& fcn) {
        std::vector<std::string> out;
        CG::Block& body = fcn.cfg().body();
        for (std::size_t i = 0; i < body.size(); ++i) {
            CG::Node* e = body.at(i)->inData(0);
            if (CG::CastExpr::isa(e) && e->type()->isVoid())
                out.push_back(static_cast<CG::VarExpr*>(e->inData(0)->inData(0))->var()->name());
        }
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), voided(*functionNamed(*scope, "f")));
    EXPECT_TRUE(voided(*functionNamed(*scope, "g")).empty());
    CG::Block& body = functionNamed(*scope, "f")->cfg().body();
    // The casts stand ahead of the assignment to y, as the first two statements of the body.
    EXPECT_TRUE(CG::CastExpr::isa(body.at(0)->inData(0)) && CG::CastExpr::isa(body.at(1)->inData(0)));
}

// ---- Symbol table ---------------------------------------------------------------------

TEST_F(IrCgTest, ForwardReferencesResolveToTheLaterSymbol) {
    // Set up by hand because lower() is not used here; the fixture still destroys it. The builder
    // below is a local of the test and so goes before this context.
    cg = pmir::Cg::createCgContext(*ctx);
    pmir::Module& m = addModule("fwd");
    Function& later = addFunction(m, "later");
    std::unique_ptr<pmir::CgBuilder> builder(pmir::CgBuilder::create(*ctx, *cg));
    ASSERT_TRUE(builder);
    pmir::CgSymbolTable& table = *builder->getSymbolTable();
    CG::Scope* scope = CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(cg), "fwd", nullptr));
    CG::FcnBuilder fb(*scope, "caller", nullptr, false);
    CG::Fcn* caller = fb.create();
    CG::NodeFactory nodes(caller->cfg());
    // The function has no symbol yet, so the table hands out a placeholder constant that carries
    // the function's name and a stand-by type of int8.
    CG::Expr* ref = table.reference(nodes, later);
    ASSERT_TRUE(CG::ConstExpr::isa(ref));
    CG::Const* placeholder = static_cast<CG::ConstExpr*>(ref)->constant();
    EXPECT_STREQ("later", placeholder->name());
    EXPECT_EQ(CG::TypeFactory(*cg).int8Type(), placeholder->type());
    // A second reference gives a new expression on the same placeholder, so one resolution can
    // serve all uses of the name.
    EXPECT_EQ(placeholder, static_cast<CG::ConstExpr*>(table.reference(nodes, later))->constant());
    CG::RegionFactory regions(nodes, nullptr);
    // The placeholder has to be used in the scope's code, since that use is what resolve replaces.
    caller->cfg().insert(caller->cfg().endEdge(),
                         regions.basicBlock(nodes.exprStmt(nodes.callExpr(ref, nullptr, 0))));
    CG::FcnBuilder lb(*scope, "later", nullptr, false);
    CG::Fcn* lowered = lb.create();
    // The member function passed along says how later references to this symbol are built, here as
    // a constant.
    table.addSymbol(later, lowered, &pmir::CgSymbolTable::constantReference);
    CG::FcnBuilder other(*scope, "other", nullptr, false);
    // A repeated registration is ignored without an error, and the check after resolve would find
    // the wrong function if it were not.
    table.addSymbol(later, other.create(), &pmir::CgSymbolTable::constantReference);  // the first one stays
    table.resolve(*scope);
    CG::Node* call = caller->cfg().body().at(0)->inData(0);
    // The call node is read again from the body, because the replacement happens in the graph and
    // not in the expression held by the test.
    EXPECT_EQ(lowered, static_cast<CG::CallExpr*>(call)->function());
    lowered->setFlags(CG_FLAG_EXPORT);
    // Takes the model's function and clears the export flag on the lowered one that the table has
    // for it.
    table.makeInternal(later);
    EXPECT_EQ(0u, lowered->flags() & CG_FLAG_EXPORT);
}

TEST_F(IrCgTest, APlaceholderLeftAfterResolveIsAnError) {
    cg = pmir::Cg::createCgContext(*ctx);
    pmir::Module& m = addModule("left");
    // Never registered with the table, so the reference to it has nothing to resolve to.
    Function& never = addFunction(m, "never");
    std::unique_ptr<pmir::CgBuilder> builder(pmir::CgBuilder::create(*ctx, *cg));
    CG::Scope* scope = CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(cg), "left", nullptr));
    CG::FcnBuilder fb(*scope, "caller", nullptr, false);
    CG::Fcn* caller = fb.create();
    CG::NodeFactory nodes(caller->cfg());
    CG::RegionFactory regions(nodes, nullptr);
    CG::Expr* ref = builder->getSymbolTable()->reference(nodes, never);
    caller->cfg().insert(caller->cfg().endEdge(), regions.basicBlock(nodes.exprStmt(nodes.callExpr(ref, nullptr, 0))));
    // The error appears only in resolve; making the reference and placing the call succeed,
    // because a symbol may still be added up to that point.
    EXPECT_EQ("pmir:cg:UnresolvedReference", pmtest::errorOf([&] { builder->getSymbolTable()->resolve(*scope); }));
}

TEST_F(IrCgTest, ABuilderLowersIntoTheScopeItIsGiven) {
    cg = pmir::Cg::createCgContext(*ctx);
    pmir::Module& m = addModule("given");
    Function& f = addFunction(m, "f");
    output(f, "y", real());
    *E(f, "y") = Expression(1.0);
    // Deliberately not named after the module, so finding f here shows that the given scope was
    // used and no other was made from the module's name.
    CG_Scope* target = cg_scope_create(cg_ctx_global_scope(cg), "elsewhere", nullptr);
    std::unique_ptr<pmir::CgBuilder> builder(pmir::CgBuilder::create(*ctx, *cg));
    // Has to come before build, which lowers into this scope and returns it.
    builder->setScope(target);
    EXPECT_EQ(CG::Scope::fromHandle(target), builder->build(m, true));
    EXPECT_NE(nullptr, functionNamed(*CG::Scope::fromHandle(target), "f"));
    // convertModule makes a scope of the module's name in the global scope.
    pmir::Module& other = addModule("other");
    CG::Scope* made = pmir::Cg::convertModule(*cg, other);
    EXPECT_STREQ("other", made->name());
    EXPECT_EQ(CG::Scope::fromHandle(cg_ctx_global_scope(cg)), made->parent());
}
