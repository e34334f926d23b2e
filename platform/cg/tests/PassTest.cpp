// The passes that transform: inlining (also of calls with several outputs), moving outputs
// to inputs, naming temporaries, pruning and dead code; and the context's memory.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CgTestSupport.hpp"

using namespace CG;
using cgtest::CgTest;

namespace {

// Appends statements to one function's body. The builders below share it to write small functions
// in order, one assignment per call. Members are initialised in the order they are declared, so
// nodes must stay ahead of regions, whose constructor takes it.
struct Body {
    explicit Body(Fcn* f) : fcn(f), nodes(f->cfg()), regions(nodes, nullptr), consts(*f->ctx().handle()) {}
    // Inserting at the end edge keeps statements in the order of the calls, so a test can find the
    // n-th appended one with body().at(n).
    void append(Stmt* s) { fcn->cfg().insert(fcn->cfg().endEdge(), regions.basicBlock(s)); }
    void assign(Expr* place, Expr* value) { append(nodes.exprStmt(nodes.assignExpr(place, value))); }
    // A variable expression names the place and the dereference reads it. Assignment targets
    // therefore use varExpr alone, while values go through load.
    Expr* load(Var* v) { return nodes.derefExpr(nodes.varExpr(v)); }
    Expr* number(double v) { return nodes.constExpr(consts.doubleConst(v)); }
    Fcn* fcn;
    NodeFactory nodes;
    RegionFactory regions;
    ConstFactory consts;
};

// Gives names in symbol order, with an empty string for an unnamed symbol, so a comparison checks
// order and count as well as the names. For a module the list holds its functions beside its
// variables.
std::vector<std::string> namesOf(Scope& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.numSymbols(); ++i) out.push_back(s.symbol(i)->name() ? s.symbol(i)->name() : "");
    return out;
}

}  // namespace

TEST_F(CgTest, InliningReplacesCallsWithSeveralOutputs) {
    Scope* m = module("inlining");
    FcnBuilder hb(*m, "split", nullptr, false);
    Var* a = hb.createInput(types.doubleType(), "a");
    Var* p = hb.createOutput(types.doubleType(), "p");
    Var* q = hb.createOutput(types.doubleType(), "q");
    Fcn* h = hb.create();
    Body hbody(h);
    // The callee computes p = a * 2 and q = a + 1. Both results are needed by the caller, so
    // losing or swapping one changes the number checked at the end.
    hbody.assign(hbody.nodes.varExpr(p), hbody.nodes.binaryExpr(BinaryOp::Multiply, hbody.load(a), hbody.number(2)));
    hbody.assign(hbody.nodes.varExpr(q), hbody.nodes.binaryExpr(BinaryOp::Add, hbody.load(a), hbody.number(1)));

    FcnBuilder kb(*m, "both", nullptr, false);
    Var* x = kb.createInput(types.doubleType(), "x");
    Var* y = kb.createOutput(types.doubleType(), "y");
    Fcn* k = kb.create();
    k->setFlags(CG_FLAG_EXPORT);
    Var* second = VarFactory(k->localScope()).createVar(types.doubleType(), "second");
    Body kbody(k);
    Expr* arg = kbody.load(x);
    Expr* out = kbody.nodes.varExpr(second);
    // The first output is the value of the call itself; the second is written to the place passed
    // in the outputs array, here the local "second".
    Expr* call = kbody.nodes.callExpr(kbody.nodes.constExpr(h), &arg, 1, &out, 1);
    // The right operand reads what the call on the left writes. The inlined body therefore has to
    // run before that read.
    kbody.assign(kbody.nodes.varExpr(y), kbody.nodes.binaryExpr(BinaryOp::Subtract, call, kbody.load(second)));

    cg_fcn_inline(k, call);
    CG_Pool* pool = cg_pool_create(handle);
    {
        // The list draws its memory from the pool, so the inner block ends its life before the
        // pool is destroyed.
        List<Node*> nodes{PoolAllocator<Node*>(pool)};
        collect_nodes(k->cfg(), nodes);
        for (Node* n : nodes) EXPECT_FALSE(CallExpr::isa(n));
    }
    cg_pool_destroy(pool);
    // Fresh locals for the callee's variables; nothing of the caller's is reused.
    EXPECT_EQ((std::vector<std::string>{"second", "a", "p", "q"}), namesOf(k->localScope()));
    m->remove(h);
    auto lib = build(m);
    ASSERT_TRUE(lib);
    auto both = reinterpret_cast<double (*)(double)>(lib->symbol("both"));
    // For 3 the callee gives p = 6 and q = 4, so the result is 2.
    EXPECT_EQ(3.0 * 2 - (3.0 + 1), both(3.0));
}

// A function that one call alone names moves into its caller with its variables and leaves
// the module; one that two calls name, or an exported one, is copied and stays. A statement
// that moved can anchor the next inlining before the body it left is looked at again.
TEST_F(CgTest, InliningMovesABodyThatOneCallNamesAndCopiesTheOthers) {
    Scope* m = module("moving");
    // Builds a function with one input a and one output r whose single statement is r = body(a).
    // The flags decide whether it is exported.
    auto unary = [&](char const* name, std::uint32_t flags, auto body) {
        FcnBuilder b(*m, name, nullptr, false);
        Var* a = b.createInput(types.doubleType(), "a");
        Var* r = b.createOutput(types.doubleType(), "r");
        Fcn* fcn = b.create();
        fcn->setFlags(flags);
        Body code(fcn);
        code.assign(code.nodes.varExpr(r), body(code, code.load(a)));
        return fcn;
    };
    auto call = [](Body& b, Fcn* callee, Expr* arg) { return b.nodes.callExpr(b.nodes.constExpr(callee), &arg, 1); };
    Fcn* twice = unary("twice", 0, [](Body& b, Expr* a) { return b.nodes.binaryExpr(BinaryOp::Add, a, b.number(1)); });
    // This call inside "once" is the first of two that name "twice"; the other is in f. That makes
    // "twice" a function to copy, while "once" is named by f alone.
    Fcn* once = unary("once", 0, [&](Body& b, Expr* a) {
        return b.nodes.binaryExpr(BinaryOp::Multiply, call(b, twice, a), b.number(2));
    });
    // Only one call names this one too, so the export flag is what makes it stay in the module.
    Fcn* kept = unary("kept", CG_FLAG_EXPORT,
                      [](Body& b, Expr* a) { return b.nodes.binaryExpr(BinaryOp::Subtract, a, b.number(1)); });
    FcnBuilder fb(*m, "f", nullptr, false);
    Var* x = fb.createInput(types.doubleType(), "x");
    Var* y = fb.createOutput(types.doubleType(), "y");
    Fcn* f = fb.create();
    f->setFlags(CG_FLAG_EXPORT);
    Body fbody(f);
    // The three calls are kept in variables because inlining is asked for one call expression at a
    // time.
    Expr* toOnce = call(fbody, once, fbody.load(x));
    Expr* toTwice = call(fbody, twice, fbody.load(x));
    Expr* toKept = call(fbody, kept, fbody.load(x));
    fbody.assign(fbody.nodes.varExpr(y),
                 fbody.nodes.binaryExpr(BinaryOp::Add, fbody.nodes.binaryExpr(BinaryOp::Add, toOnce, toTwice), toKept));
    // Both pointers are taken while "once" still owns its body, so that they can be followed into
    // f afterwards.
    Stmt* moved = once->cfg().body().at(0);
    // Walks from the statement to its assignment, to the assigned product, and to the product's
    // left operand, which is the call to "twice".
    Expr* inMoved = static_cast<Expr*>(moved->inData(0)->inData(1)->inData(0));

    cg_fcn_inline(f, toOnce);
    EXPECT_EQ((std::vector<std::string>{"twice", "kept", "f"}), namesOf(*m));
    EXPECT_EQ(&f->cfg().body(), moved->block()) << "the statement itself moved";
    // Input and output variables move along with the locals, so both scopes of the emptied
    // function have nothing left.
    EXPECT_TRUE(once->localScope().numSymbols() == 0 && once->ioScope().numSymbols() == 0);
    // This call sits in the statement that has just moved. The body of "once" is deliberately not
    // read until after this line, since reading it earlier would lose the case under test.
    cg_fcn_inline(f, inMoved);
    EXPECT_TRUE(once->cfg().body().empty());
    cg_fcn_inline(f, toTwice);
    cg_fcn_inline(f, toKept);
    EXPECT_EQ((std::vector<std::string>{"twice", "kept", "f"}), namesOf(*m));
    // The copied functions keep their own single statement even after their calls have been
    // inlined.
    EXPECT_EQ(1u, twice->cfg().body().size());
    EXPECT_EQ(1u, kept->cfg().body().size());
    // Once's a and r themselves, then a copy of twice's for each of its calls, and of kept's.
    EXPECT_EQ((std::vector<std::string>{"a", "r", "a", "r", "a", "r", "a", "r"}), namesOf(f->localScope()));
    CG_Pool* pool = cg_pool_create(handle);
    {
        List<Node*> nodes{PoolAllocator<Node*>(pool)};
        collect_nodes(f->cfg(), nodes);
        for (Node* n : nodes) EXPECT_FALSE(CallExpr::isa(n));
    }
    cg_pool_destroy(pool);
    // With "twice" out of the module, f has to work from its copied statements.
    m->remove(twice);
    // By now four variables are called a and four r in the same scope. They become v0 to v7, so
    // that each has a name of its own before the build.
    for (std::size_t i = 0; i < f->localScope().numSymbols(); ++i)  // as the naming of a pipeline would
        f->localScope().symbol(i)->setName(ctx.string(("v" + std::to_string(i)).c_str()));
    auto lib = build(m);
    ASSERT_TRUE(lib);
    auto run = reinterpret_cast<double (*)(double)>(lib->symbol("f"));
    // For 3 the three parts are 8, 4 and 2, which add up to 14.
    EXPECT_EQ((3.0 + 1) * 2 + (3.0 + 1) + (3.0 - 1), run(3.0));
}

TEST_F(CgTest, OutputsMoveToTrailingInputs) {
    Scope* m = module("moved");
    FcnBuilder fb(*m, "f", nullptr, false);
    fb.createInput(types.doubleType(), "x");
    Var* y = fb.createOutput(types.doubleType(), "y");
    Var* mat = fb.createOutput(types.matrixType(types.doubleType(), 2), "M");
    Fcn* f = fb.create();
    FcnBuilder gb(*m, "g", nullptr, false);
    Var* r = gb.createOutput(types.doubleType(), "r");
    Fcn* g = gb.create();
    Body gbody(g);
    Expr* arg = gbody.number(1);
    // The call supplies no place for the second output M, so the pass has to find one when M turns
    // into an argument.
    gbody.assign(gbody.nodes.varExpr(r), gbody.nodes.callExpr(gbody.nodes.constExpr(f), &arg, 1));

    // Rewrites the signature of f and also its call in g. x stays first, and y and M follow in
    // their old order as parameters 1 and 2.
    cg_fcn_move_outputs_to_inputs(f);
    EXPECT_EQ(0u, f->numOutputs());
    EXPECT_EQ(3u, f->numInputs());
    // The scalar output becomes a pointer so that the callee can write through it, whereas the
    // matrix keeps its type.
    EXPECT_EQ(types.pointerType(types.doubleType()), y->type());
    EXPECT_EQ(types.matrixType(types.doubleType(), 2), mat->type());
    ASSERT_EQ(3u, f->type()->numParams());
    EXPECT_EQ(y->type(), f->type()->param(1));
    EXPECT_EQ(0u, f->type()->numResults());
    EXPECT_TRUE(f->isInputVar(y) && f->isInputVar(mat));
    // The caller's r = f(1) became f(1, &r, <temporary>).
    Node* stmt = g->cfg().body().at(0);
    // The call used to be the value of an assignment. With no result left to assign, it is now the
    // statement's own expression.
    ASSERT_TRUE(CallExpr::isa(stmt->inData(0)));
    auto* call = static_cast<CallExpr*>(stmt->inData(0));
    ASSERT_EQ(3u, call->numArgs());
    ASSERT_TRUE(VarExpr::isa(call->arg(1)));
    // The argument is the variable expression of r without a dereference: the place is passed, not
    // its value.
    EXPECT_EQ(r, static_cast<VarExpr*>(call->arg(1))->var());
    EXPECT_EQ(types.matrixType(types.doubleType(), 2), static_cast<VarExpr*>(call->arg(2))->var()->type());
}

TEST_F(CgTest, TemporariesGetFreeNames) {
    Scope* m = module("temps");
    FcnBuilder fb(*m, "f", nullptr, false);
    fb.createInput(types.doubleType(), "t");
    Fcn* f = fb.create();
    VarFactory locals(f->localScope());
    locals.createVar(types.doubleType(), nullptr);
    locals.createVar(types.doubleType(), "t1");
    locals.createVar(types.doubleType(), nullptr);
    locals.createVar(types.doubleType(), nullptr);
    // Only unnamed locals are renamed, in order. The first becomes t0; t1 is taken by a named
    // local, so the next two become t2 and t3.
    cg_fcn_name_temp_vars(f, "t");
    EXPECT_EQ((std::vector<std::string>{"t0", "t1", "t2", "t3"}), namesOf(f->localScope()));
}

TEST_F(CgTest, PruningAndDeadCodeKeepWhatHasEffects) {
    Scope* m = module("dead");
    VarFactory module(*m);
    // Nothing refers to this variable and it carries no flag, unlike "kept", which also has no
    // reference but survives through its export flag.
    module.createVar(types.doubleType(), "unused");
    Var* kept = module.createVar(types.doubleType(), "kept");
    kept->setFlags(CG_FLAG_EXPORT1);
    Var* shared = module.createVar(types.doubleType(), "shared");
    FcnBuilder fb(*m, "f", nullptr, false);
    Var* x = fb.createInput(types.doubleType(), "x");
    Var* y = fb.createOutput(types.doubleType(), "y");
    Fcn* f = fb.create();
    VarFactory locals(f->localScope());
    Var* dead = locals.createVar(types.doubleType(), "dead");
    Var* never = locals.createVar(types.doubleType(), "never");
    Var* live = locals.createVar(types.doubleType(), "live");
    Var* counter = locals.createVar(types.doubleType(), "counter");
    // A static local outlives the call, so the store to it below counts even though f never reads
    // it.
    counter->setFlags(CG_FLAG_STATIC);
    Fcn* effect = ConstFactory(*handle).untypedExternalFunction("record", 1, 1, true);
    Body b(f);
    b.assign(b.nodes.varExpr(dead), b.load(x));
    Expr* arg = b.load(x);
    // Nobody reads the target, but the callee has effects. The assignment goes and the bare call
    // stays as the statement.
    b.assign(b.nodes.varExpr(dead), b.nodes.callExpr(b.nodes.constExpr(effect), &arg, 1));
    b.assign(b.nodes.varExpr(live), b.load(x));
    b.assign(b.nodes.varExpr(counter), b.number(1));
    b.assign(b.nodes.varExpr(shared), b.load(x));
    // An expression without target or call, and then an if with two empty branches, have no effect
    // and disappear.
    b.append(b.nodes.exprStmt(b.nodes.binaryExpr(BinaryOp::Add, b.load(x), b.number(1))));
    b.append(b.regions.ifRegion(b.load(x), nullptr, nullptr)->at(0));
    b.assign(b.nodes.varExpr(y), b.load(live));
    (void)never;

    // Dead code goes first because it removes the assignments that still name "dead"; only then
    // can pruning see that local as unused. "never" has no reference to begin with.
    cg_dead_code_elimination_scope(m, false);
    cg_prune_unused_vars_core(*m, false);
    EXPECT_EQ((std::vector<std::string>{"kept", "shared", "f"}), namesOf(*m));
    EXPECT_EQ((std::vector<std::string>{"live", "counter"}), namesOf(f->localScope()));
    // Left: the call (its value unused), live, the static counter, the module variable, y.
    Block& body = f->cfg().body();
    ASSERT_EQ(5u, body.size());
    EXPECT_TRUE(CallExpr::isa(body.at(0)->inData(0)));
}

// Dead code and pruning run to a fixed point and are not run again while the model stands
// still; every change either depends on makes it run again.
TEST_F(CgTest, PassesAtTheirFixedPointRunAgainWhenTheModelChanges) {
    // What an edit may need to reach in the module built for its case.
    struct Model {
        Scope* m;
        Fcn* f;
        Fcn* g;
        Fcn* effect;
        Var* x;
        Var* live;
        Var* counter;
        Stmt* result;  // y = live
    };
    // One edit and what must remain after each pass has run once more: the module's symbols, f's
    // locals and the number of statements in f.
    struct Case {
        char const* change;
        std::function<void(Model&, Body&)> edit;
        std::vector<std::string> module, locals;
        std::size_t statements;
    };
    // Each count starts from four statements. For instance, once counter is no longer static, its
    // unread store goes and three remain; when y reads x instead of live, the store to live goes
    // along with the local. Removing g takes away the one statement that names shared, so f keeps
    // its four.
    std::vector<Case> const cases = {
        {"nothing", [](Model&, Body&) {}, {"kept", "shared", "f", "g"}, {"live", "counter"}, 4},
        {"a dead assignment to a new local",
         [](Model& m, Body& b) {
             b.assign(b.nodes.varExpr(VarFactory(m.f->localScope()).createVar(m.x->type(), "late")), b.load(m.x));
         },
         {"kept", "shared", "f", "g"}, {"live", "counter"}, 4},
        {"a static local made plain", [](Model& m, Body&) { m.counter->setFlags(0); }, {"kept", "shared", "f", "g"},
         {"live"}, 3},
        {"the callee renamed as a function without effects",
         [](Model& m, Body&) { m.effect->setName(m.effect->ctx().string("sqrt")); }, {"kept", "shared", "f", "g"},
         {"live", "counter"}, 3},
        {"the callee without side effects", [](Model& m, Body&) { m.effect->setSideEffects(false); },
         {"kept", "shared", "f", "g"}, {"live", "counter"}, 3},
        {"the reader's operand replaced", [](Model& m, Body& b) { m.result->inData(0)->setInData(1, b.load(m.x)); },
         {"kept", "shared", "f", "g"}, {"counter"}, 3},
        {"the only reader of a module variable taken out", [](Model& m, Body&) { m.m->remove(m.g); },
         {"kept", "f"}, {"live", "counter"}, 4},
    };
    int k = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.change);
        Model model{};
        // Every case gets a module of its own, fixed0, fixed1 and so on, so one edit cannot
        // disturb the next case.
        model.m = module(("fixed" + std::to_string(k++)).c_str());
        VarFactory vars(*model.m);
        vars.createVar(types.doubleType(), "kept")->setFlags(CG_FLAG_EXPORT1);
        Var* shared = vars.createVar(types.doubleType(), "shared");
        FcnBuilder fb(*model.m, "f", nullptr, false);
        model.x = fb.createInput(types.doubleType(), "x");
        Var* y = fb.createOutput(types.doubleType(), "y");
        model.f = fb.create();
        VarFactory locals(model.f->localScope());
        model.live = locals.createVar(types.doubleType(), "live");
        model.counter = locals.createVar(types.doubleType(), "counter");
        model.counter->setFlags(CG_FLAG_STATIC);
        model.effect = ConstFactory(*handle).untypedExternalFunction("record", 1, 1, true);
        Body b(model.f);
        Expr* arg = b.load(model.x);
        b.append(b.nodes.exprStmt(b.nodes.callExpr(b.nodes.constExpr(model.effect), &arg, 1)));
        b.assign(b.nodes.varExpr(model.live), b.load(model.x));
        b.assign(b.nodes.varExpr(model.counter), b.number(1));
        b.assign(b.nodes.varExpr(y), b.load(model.live));
        // Index 3 is y = live, after the call and the stores to live and counter.
        model.result = model.f->cfg().body().at(3);
        FcnBuilder gb(*model.m, "g", nullptr, false);
        model.g = gb.create();
        Body gbody(model.g);
        gbody.assign(gbody.nodes.varExpr(shared), gbody.number(2));
        // The second round finds nothing more to remove, so the edit meets passes that have
        // already settled.
        for (int run = 0; run < 2; ++run) {
            cg_dead_code_elimination_scope(model.m, false);
            cg_prune_unused_vars_core(*model.m, false);
        }
        // None of the four statements is dead yet. Checking this first ties any later drop in the
        // count to the edit.
        ASSERT_EQ(4u, model.f->cfg().body().size());

        c.edit(model, b);
        // Only one round follows the edit. A pass that wrongly took the model for unchanged would
        // leave the old counts and names behind.
        cg_dead_code_elimination_scope(model.m, false);
        cg_prune_unused_vars_core(*model.m, false);
        EXPECT_EQ(c.module, namesOf(*model.m));
        EXPECT_EQ(c.locals, namesOf(model.f->localScope()));
        EXPECT_EQ(c.statements, model.f->cfg().body().size());
    }
}

TEST_F(CgTest, AFailedAllocationIsAFatalError) {
    struct Failing {
        // Grants as many blocks as the counter allows. Once it reaches zero, further requests get
        // null until the test sets it again.
        static void* allocate(size_t size, void* data) {
            long& left = *static_cast<long*>(data);
            return left-- > 0 ? std::calloc(1, size) : nullptr;
        }
        static void release(void* block, void*) { std::free(block); }
        // Records the code and returns, so the library still has to leave the failed operation by
        // itself.
        static void fatal(int code, void* data) { *static_cast<int*>(data) = code; }
        static void print(void*, const char*, va_list) {}
        static void assertion(void*, const char*, int, const char*) {}
    };
    long left = 1000;
    int code = 0;
    // The context is given the addresses of left and code, so both must live until it is
    // destroyed. Changing left steers its allocations from outside.
    CG_Ctx* c = cg_ctx_create(Failing::allocate, &left, Failing::release, nullptr, Failing::fatal, &code,
                              Failing::print, nullptr, Failing::assertion, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, c);
    left = 0;
    // The failure is reported twice: the callback gets the code, and the caller sees
    // std::bad_alloc.
    EXPECT_THROW(cg_scope_create(cg_ctx_global_scope(c), "m", nullptr), std::bad_alloc);
    EXPECT_EQ(CG_FATAL_OUT_OF_MEMORY, code);
    // The budget is refilled before the teardown and the second creation, so running out of memory
    // cannot be why the latter fails.
    left = 1000000;
    cg_ctx_destroy(c);
    // Here the print callback is missing, so no context is made. code still holds the
    // out-of-memory value, and the change to the invalid-argument one shows that the fatal
    // callback was called again.
    EXPECT_EQ(nullptr, cg_ctx_create(Failing::allocate, &left, Failing::release, nullptr, Failing::fatal, &code,
                                     nullptr, nullptr, Failing::assertion, nullptr, nullptr, nullptr));
    EXPECT_EQ(CG_FATAL_INVALID_ARGUMENT, code);
}
