// Passes over scopes and functions. The transforming ones (inlining, moving outputs to
// inputs, naming temporaries, pruning, dead code, type propagation) do their work; the
// others leave the IR as it is, which the C emitter accepts, and only record their call.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "CgInternal.hpp"

using namespace CG;

namespace {

// Scratch storage of one pass, dropped as a whole.
class PassPool {
public:
    explicit PassPool(Ctx& ctx) : fPool(cg_pool_create_(ctx.handle(), __FILE__, __LINE__)) {}
    ~PassPool() { cg_pool_destroy(fPool); }
    CG_Pool* get() const { return fPool; }
    template <class T>
    List<T> list() const { return List<T>(PoolAllocator<T>(fPool)); }

private:
    CG_Pool* fPool;
};

void functions(Scope& scope, List<Fcn*>& out) { detail::functionsOf(scope, out, true); }

bool isPureFunctionName(char const* name) {
    static char const* const kPure[] = {"sqrt", "exp",  "log",  "log10", "sin",  "cos",
                                        "tan",  "asin", "acos", "atan",  "sinh", "cosh",
                                        "tanh", "sign", "atan2", "pow",  "fabs", "sizeof"};
    if (!name) return false;
    for (char const* p : kPure)
        if (std::strcmp(p, name) == 0) return true;
    return false;
}

bool hasSideEffects(Node* node) {
    if (!node) return false;
    if (AssignExpr::isa(node)) return true;
    if (CallExpr::isa(node)) {
        auto* call = static_cast<CallExpr*>(node);
        Fcn* f = call->function();
        bool pure = f && !call->isMultiOutput() &&
                    (!f->hasSideEffects() || (f->isExternal() && isPureFunctionName(f->name())));
        if (!pure) return true;
    }
    for (std::size_t i = 0; i < node->numInData(); ++i)
        if (hasSideEffects(node->inData(i))) return true;
    return false;
}

void identity(char const* pass, Scope* scope, char const* args = "") {
    detail::logPass("%s(%s%s)", pass, detail::logName(scope), args);
}

// Whether the pass, run with this variant of its arguments, left the scope at its fixed point
// and nothing it depends on changed since; removals from scopes count only where they can
// change the pass's result.
bool atFixedPoint(Ctx& ctx, Ctx::FixedPointPass pass, Scope const* scope, int variant, bool removalsCount) {
    Ctx::FixedPoint const& p = ctx.fixedPoint(pass);
    return p.scope == scope && p.variant == variant && p.edits == ctx.numEdits() &&
           (!removalsCount || p.removals == ctx.numRemovals());
}

void reachedFixedPoint(Ctx& ctx, Ctx::FixedPointPass pass, Scope const* scope, int variant) {
    Ctx::FixedPoint& p = ctx.fixedPoint(pass);
    p.scope = scope;
    p.variant = variant;
    p.edits = ctx.numEdits();
    p.removals = ctx.numRemovals();
}

// ---- Cloning for the inliner ----------------------------------------------------------

struct VarMap {
    explicit VarMap(CG_Pool* pool) : copies(poolMap<Var*, Var*>(pool)) {}
    Var* map(Var* v) const {
        auto it = copies.find(v);
        return it == copies.end() ? v : it->second;
    }
    Map<Var*, Var*> copies;
};

// Copies of a callee's statements for the inliner, on the copies of its variables. Each copy is
// made in the order walks visit nodes (a statement, then its expressions with the operands
// before their consumer), so that the walks of later passes read the inlined body in the order
// of its memory.
class Cloner {
public:
    Cloner(NodeFactory& nodes, VarMap const& vars, CG_Pool* pool)
        : fNodes(nodes), fVars(vars), fOperands(PoolAllocator<Expr*>(pool)) {}

    Expr* expr(Node* src) {
        if (!src) return nullptr;
        Ctx& ctx = fNodes.ctx();
        switch (src->nodeKind()) {
            case NodeKind::Var: return fNodes.varExpr(fVars.map(static_cast<VarExpr*>(src)->var()));
            case NodeKind::Const: return typed(fNodes.constExpr(static_cast<ConstExpr*>(src)->constant()), src);
            case NodeKind::Deref: case NodeKind::Cast: case NodeKind::Unary: case NodeKind::Binary:
            case NodeKind::Assign: case NodeKind::Call: case NodeKind::Element: case NodeKind::ElementPlace:
            case NodeKind::Member: break;
            default: return nullptr;
        }
        // The operands wait on a stack shared by every level of the copy.
        std::size_t const base = fOperands.size();
        for (std::size_t i = 0; i < src->numInData(); ++i) {
            Expr* operand = expr(src->inData(i));
            fOperands.push_back(operand);
        }
        Expr* const* operands = fOperands.data() + base;
        Expr* out = nullptr;
        switch (src->nodeKind()) {
            case NodeKind::Binary:
                out = fNodes.binaryExpr(static_cast<BinaryExpr*>(src)->op(), operands[0], operands[1], src->type());
                break;
            case NodeKind::Call: {
                auto* call = static_cast<CallExpr*>(src);
                out = fNodes.callExpr(operands[0], operands + 1, call->numArgs(), operands + 1 + call->numArgs(),
                                      call->numOutPlaces(), src->type());
                break;
            }
            case NodeKind::Deref: out = new (ctx) DerefExpr(ctx, nullptr); break;
            case NodeKind::Cast: out = new (ctx) CastExpr(ctx, src->type()); break;
            case NodeKind::Unary: out = new (ctx) UnaryExpr(ctx, static_cast<UnaryExpr*>(src)->op(), nullptr); break;
            case NodeKind::Assign: out = new (ctx) AssignExpr(ctx, nullptr); break;
            case NodeKind::Element: out = new (ctx) ElementExpr(ctx, nullptr, src->numInData() - 1); break;
            case NodeKind::ElementPlace: out = new (ctx) ElementPlaceExpr(ctx, nullptr); break;
            default: out = new (ctx) MemberExpr(ctx, nullptr, static_cast<MemberExpr*>(src)->field()); break;
        }
        if (!BinaryExpr::isa(out) && !CallExpr::isa(out)) {
            for (std::size_t i = 0; i < src->numInData(); ++i) out->setInData(i, operands[i]);
            typed(out, src);
        }
        fOperands.resize(base);
        return out;
    }

    Stmt* stmt(Stmt* src) {
        Ctx& ctx = fNodes.ctx();
        switch (src->nodeKind()) {
            case NodeKind::ExprStmt: {
                Stmt* s = new (ctx) ExprStmt(ctx);
                s->setInData(0, expr(src->inData(0)));
                return s;
            }
            case NodeKind::Comment: return fNodes.commentStmt(static_cast<CommentStmt*>(src)->text());
            case NodeKind::If: {
                auto* from = static_cast<IfStmt*>(src);
                auto* s = new (ctx) IfStmt(ctx);
                s->setInData(0, expr(from->condition()));
                block(from->thenBlock(), s->thenBlock());
                block(from->elseBlock(), s->elseBlock());
                return s;
            }
            default: return nullptr;
        }
    }

    void block(Block const& from, Block& to) {
        for (std::size_t i = 0; i < from.size(); ++i)
            if (Stmt* s = stmt(from.at(i))) to.append(s);
    }

private:
    // The copy takes the type of the original, or its default type when the original has none.
    Expr* typed(Expr* copy, Node* src) {
        copy->setType(src->type() ? src->type() : fNodes.defaultType(*copy));
        return copy;
    }

    NodeFactory& fNodes;
    VarMap const& fVars;
    List<Expr*> fOperands;
};

// The function's name for messages.
std::string nameOf(Symbol const* s) { return detail::printable(s ? s->name() : nullptr); }

}  // namespace

// ---- Passes that only record -----------------------------------------------------------

namespace CG {
namespace Scalarize {
void homogenize(Scope& scope) { identity("CG::Scalarize::homogenize", &scope); }
void devectorize(Scope& scope, DevectorizeCallback, bool keep) {
    char args[16];
    std::snprintf(args, sizeof args, ",%d", keep ? 1 : 0);
    identity("CG::Scalarize::devectorize", &scope, args);
}
}  // namespace Scalarize
namespace transform {
void normalizeLoops(Scope& scope) { identity("CG::transform::normalizeLoops", &scope); }
}  // namespace transform
void core_constant_fold_module(Scope& scope) { identity("CG::core_constant_fold_module", &scope); }
}  // namespace CG

void cg_constant_devectorize_scope(Scope* scope, void (*)(void*, Node*)) {
    identity("cg_constant_devectorize_scope", scope);
}
void cg_peephole_core_module(Scope* scope, int level, bool (*)(void*, Node*), void*) {
    char args[16];
    std::snprintf(args, sizeof args, ",%d", level);
    identity("cg_peephole_core_module", scope, args);
}
void cg_insert_virtual_assignments_scope(Scope* scope) { identity("cg_insert_virtual_assignments_scope", scope); }
void cg_remove_virtual_assignments_module(Scope* scope) { identity("cg_remove_virtual_assignments_module", scope); }
void cg_scalar_replacement(Scope* scope, bool aggressive) {
    identity("cg_scalar_replacement", scope, aggressive ? ",1" : ",0");
}
void cg_unroll_loops(Scope* scope, long limit, bool aggressive) {
    char args[40];
    std::snprintf(args, sizeof args, ",%ld,%d", limit, aggressive ? 1 : 0);
    identity("cg_unroll_loops", scope, args);
}
void cg_elim_aggregate_const_module(Scope* scope) { identity("cg_elim_aggregate_const_module", scope); }
void cg_array_explode_scope(Scope* scope) { identity("cg_array_explode_scope", scope); }
void cg_expression_folding_scope(Scope* scope, void const*, int depth) {
    char args[16];
    std::snprintf(args, sizeof args, ",%d", depth);
    identity("cg_expression_folding_scope", scope, args);
}
void cg_reuse_locals_scope(Scope* scope, bool a, bool b) {
    char args[16];
    std::snprintf(args, sizeof args, ",%d,%d", a ? 1 : 0, b ? 1 : 0);
    identity("cg_reuse_locals_scope", scope, args);
}
void cg_scope_core2classic(Scope* scope) { identity("cg_scope_core2classic", scope); }

// ---- Type propagation -----------------------------------------------------------------

void cg_propagate_default_types(Scope* scope, CoreDomainTypeChecker* checker) {
    if (!scope) return;
    identity("cg_propagate_default_types", scope);
    PassPool pool(scope->ctx());
    List<Fcn*> fcns = pool.list<Fcn*>();
    functions(*scope, fcns);
    // A walk meets a node's operands before the node, so their types are in place.
    struct Propagate : NodeVisitor {
        explicit Propagate(NodeFactory& factory) : factory(factory) {}
        void visit(Node& n) override {
            if (!n.type() && !ExprStmt::isa(&n) && !CommentStmt::isa(&n) && !IfStmt::isa(&n))
                n.setType(factory.defaultType(n));
        }
        NodeFactory& factory;
    };
    for (Fcn* f : fcns) {
        NodeFactory factory(f->cfg(), checker);
        Propagate propagate(factory);
        f->cfg().walk(propagate);
    }
}

// ---- Inlining -------------------------------------------------------------------------

namespace {
// Whether the call is the one reference the callee has ever had and nothing keeps the callee
// (it is not exported): its body can then move into the caller instead of being copied, since
// nothing could reach the callee afterwards.
bool onlyReference(Fcn* callee, CallExpr* call) {
    return callee->numReferences() == 1 && callee->numCallSites() == 1 && callee->callSite(0) == call &&
           (callee->flags() & CG_FLAG_EXPORT) == 0 && callee->scope();
}
}  // namespace

void cg_fcn_inline(Fcn* fcn, Expr* node) {
    auto* call = CallExpr::isa(node) ? static_cast<CallExpr*>(node) : nullptr;
    Fcn* callee = call ? call->function() : nullptr;
    detail::logPass("cg_fcn_inline(%s,%s)", detail::logName(fcn), detail::logName(callee));
    if (!fcn || !callee || callee->isExternal() || callee == fcn) return;
    Stmt* stmt = call->statement();
    if (!stmt || !stmt->block() || stmt->block()->cfg() != &fcn->cfg()) return;
    if (call->numArgs() != callee->numInputs() ||
        (call->isMultiOutput() && call->numOutPlaces() + 1 > callee->numOutputs()))
        return;

    Ctx& ctx = fcn->ctx();
    PassPool pool(ctx);
    NodeFactory f(fcn->cfg());
    RegionFactory regions(f, pool.get());
    VarMap vars(pool.get());
    Scope& io = callee->ioScope();
    Scope& calleeLocals = callee->localScope();
    List<Var*> inputs = pool.list<Var*>(), outputs = pool.list<Var*>();
    for (std::size_t i = 0; i < io.numSymbols(); ++i) {
        auto* v = static_cast<Var*>(io.symbol(i));
        if (callee->isInputVar(v)) inputs.push_back(v);
    }
    for (std::size_t i = 0; i < callee->numOutputs(); ++i) outputs.push_back(callee->output(i));
    // A body that nothing else can reach moves with its variables, which become the caller's
    // locals as copies would; any other body is copied onto copies of its variables.
    bool const move = onlyReference(callee, call);
    if (move) {
        for (Scope* s : {&io, &calleeLocals})
            for (std::size_t i = 0; i < s->numSymbols(); ++i)
                if (s->symbol(i)->symbolKind() == SymbolKind::Var)
                    s->symbol(i)->setFlags(s->symbol(i)->flags() & (CG_FLAG_STATIC | CG_FLAG_TABLE));
        io.moveVarsTo(fcn->localScope());
        calleeLocals.moveVarsTo(fcn->localScope());
    } else {
        VarFactory locals(fcn->localScope());
        auto copyVar = [&](Var* v) {
            Var* copy = locals.createVar(v->type(), v->name());
            copy->setInitialValue(v->initialValue());
            copy->setFlags(v->flags() & (CG_FLAG_STATIC | CG_FLAG_TABLE));
            vars.copies.emplace(v, copy);
        };
        for (std::size_t i = 0; i < io.numSymbols(); ++i) copyVar(static_cast<Var*>(io.symbol(i)));
        for (std::size_t i = 0; i < calleeLocals.numSymbols(); ++i)
            if (Var* v = dynamic_cast<Var*>(calleeLocals.symbol(i))) copyVar(v);
    }

    Region* code = regions.emptyRegion();
    for (std::size_t i = 0; i < call->numArgs() && i < inputs.size(); ++i)
        code->concat(regions.basicBlock(f.exprStmt(f.assignExpr(f.varExpr(vars.map(inputs[i])), call->arg(i)))));
    Block const& body = callee->cfg().body();
    if (move) {
        for (std::size_t i = 0; i < body.size(); ++i) code->append(body.at(i));
    } else {
        Cloner cloner(f, vars, pool.get());
        for (std::size_t i = 0; i < body.size(); ++i)
            if (Stmt* s = cloner.stmt(body.at(i))) code->append(s);
    }
    for (std::size_t i = 0; i < call->numOutPlaces(); ++i) {
        Var* out = vars.map(outputs[i + 1]);
        code->concat(regions.basicBlock(f.exprStmt(f.assignExpr(call->outPlace(i), f.derefExpr(f.varExpr(out))))));
    }
    fcn->cfg().insertBefore(stmt, code);
    // Unreferenced now, a callee whose body moved leaves its scope.
    if (move) callee->scope()->remove(callee);

    Node* consumer = call->outData();
    std::size_t slot = call->outDataDstIndex();
    if (ExprStmt::isa(consumer) || outputs.empty()) {
        if (Stmt* s = ExprStmt::isa(consumer) ? static_cast<Stmt*>(consumer) : nullptr) {
            if (s->block()) s->block()->remove(s);
        } else {
            ctx.fatal(CG_FATAL_UNSUPPORTED, "the value of a call of %s, which has no outputs",
                      nameOf(callee).c_str());
        }
        return;
    }
    consumer->setInData(slot, f.derefExpr(f.varExpr(vars.map(outputs[0]))));
}

// ---- Outputs to inputs ----------------------------------------------------------------

void cg_fcn_move_outputs_to_inputs(Fcn* fcn) {
    detail::logPass("cg_fcn_move_outputs_to_inputs(%s)", detail::logName(fcn));
    if (!fcn || fcn->isExternal() || fcn->numOutputs() == 0) return;
    Ctx& ctx = fcn->ctx();
    TypeFactory types(*ctx.handle());
    PassPool pool(ctx);
    List<Var*> outs = pool.list<Var*>();
    for (std::size_t i = 0; i < fcn->numOutputs(); ++i) outs.push_back(fcn->output(i));
    // The moved outputs become trailing parameters of the function's type.
    Type* ft = fcn->type();
    for (Var* v : outs) {
        if (v->type() && !v->type()->isMatrix()) v->setType(types.pointerType(v->type()));
        fcn->setInputRole(v);
        ft->addParam(v->type());
    }
    ft->clearResults();

    // Calls of the function in the functions of its scope: r = fcn(a) becomes fcn(a, &r).
    // Its list of calls, taken before the rewritten calls join it, spares a walk of every
    // function for each function moved.
    if (!fcn->scope()) return;
    List<CallExpr*> calls = pool.list<CallExpr*>();
    for (std::size_t i = 0; i < fcn->numCallSites(); ++i) calls.push_back(fcn->callSite(i));
    for (CallExpr* call : calls) {
        if (call->function() != fcn) continue;
        Stmt* at = call->statement();
        Cfg* graph = at && at->block() ? at->block()->cfg() : nullptr;
        Fcn* g = graph ? graph->fcn() : nullptr;
        if (!g || g->scope() != fcn->scope()) continue;
        NodeFactory f(g->cfg());
        {
            Node* consumer = call->outData();
            List<Expr*> args = pool.list<Expr*>();
            for (std::size_t i = 0; i < call->numArgs(); ++i) args.push_back(call->arg(i));
            Node* stmt = nullptr;
            if (AssignExpr::isa(consumer) && call->outDataDstIndex() == 1 && ExprStmt::isa(consumer->outData())) {
                args.push_back(static_cast<Expr*>(consumer->inData(0)));
                stmt = consumer->outData();
            } else if (ExprStmt::isa(consumer)) {
                Var* temp = VarFactory(g->localScope()).createVar(outs[0]->type()->isPointer() ? outs[0]->type()->pointee() : outs[0]->type(), nullptr);
                args.push_back(f.varExpr(temp));
                stmt = consumer;
            } else {
                ctx.fatal(CG_FATAL_UNSUPPORTED, "a call of %s inside an expression after its outputs moved",
                          nameOf(fcn).c_str());
                continue;
            }
            for (std::size_t i = 0; i < call->numOutPlaces(); ++i) args.push_back(call->outPlace(i));
            for (std::size_t i = args.size(); i < fcn->numInputs(); ++i) {
                Var* v = fcn->input(i);
                Type* t = v->type()->isPointer() ? v->type()->pointee() : v->type();
                args.push_back(f.varExpr(VarFactory(g->localScope()).createVar(t, nullptr)));
            }
            Expr* newCall = f.callExpr(static_cast<Expr*>(call->inData(0)), args.data(), args.size(),
                                       types.voidType());
            stmt->setInData(0, newCall);
        }
    }
}

// ---- Names of temporaries -------------------------------------------------------------

void cg_fcn_name_temp_vars(Fcn* fcn, char const* prefix) {
    detail::logPass("cg_fcn_name_temp_vars(%s,%s)", detail::logName(fcn), prefix ? prefix : "");
    if (!fcn || !prefix) return;
    Ctx& ctx = fcn->ctx();
    PassPool pool(ctx);
    Set<std::string_view> used = poolSet<std::string_view>(pool.get());
    for (Scope* s : {&fcn->ioScope(), &fcn->localScope()})
        for (std::size_t i = 0; i < s->numSymbols(); ++i)
            if (char const* name = s->symbol(i)->name()) used.insert(name);
    long counter = -1;
    std::string name;
    for (Scope* s : {&fcn->ioScope(), &fcn->localScope()}) {
        for (std::size_t i = 0; i < s->numSymbols(); ++i) {
            Symbol* v = s->symbol(i);
            if (v->name()) continue;
            do {
                name = counter < 0 ? std::string(prefix) : prefix + std::to_string(counter);
                ++counter;
            } while (used.count(name));
            v->setName(ctx.string(name.c_str()));
            used.insert(v->name());
        }
    }
}

void cg_var_set_type(Var* var, Type* type) {
    if (var) var->setType(type);
}

// ---- Pruning --------------------------------------------------------------------------

namespace {
void referencedVars(Fcn& fcn, Set<Var*>& out) {
    struct Refs : NodeVisitor {
        explicit Refs(Set<Var*>& out) : out(out) {}
        void visit(Node& n) override {
            if (VarExpr::isa(&n)) out.insert(static_cast<VarExpr&>(n).var());
        }
        Set<Var*>& out;
    } refs(out);
    fcn.cfg().walk(refs);
}

void pruneScopeVars(Scope& scope, Set<Var*> const& refs, bool keepStatics, bool needExportBits, CG_Pool* pool) {
    List<Symbol*> unused = List<Symbol*>(PoolAllocator<Symbol*>(pool));
    for (std::size_t i = scope.numSymbols(); i-- > 0;) {
        Var* v = dynamic_cast<Var*>(scope.symbol(i));
        if (!v || refs.count(v)) continue;
        if (needExportBits && (v->flags() & CG_FLAG_EXPORT)) continue;
        if (keepStatics && (v->flags() & (CG_FLAG_STATIC | CG_FLAG_TABLE))) continue;
        unused.push_back(v);
    }
    scope.remove(unused.data(), unused.size());
}

void pruneModule(Scope& scope, Set<Var*> const& allRefs, bool keepStatics, CG_Pool* pool) {
    pruneScopeVars(scope, allRefs, keepStatics, true, pool);
    for (std::size_t i = 0; i < scope.numChildren(); ++i)
        if (!scope.child(i)->usage()) pruneModule(*scope.child(i), allRefs, keepStatics, pool);
}
}  // namespace

void CG::cg_prune_unused_vars_core(Scope& scope, bool keepStatics) {
    identity("CG::cg_prune_unused_vars_core", &scope, keepStatics ? ",1" : ",0");
    // Taking a function out of the scope can leave a variable unreferenced.
    Ctx& ctx = scope.ctx();
    if (atFixedPoint(ctx, Ctx::kPrunePass, &scope, keepStatics, true)) return;
    PassPool pool(ctx);
    List<Fcn*> fcns = pool.list<Fcn*>();
    functions(scope, fcns);
    Set<Var*> all = poolSet<Var*>(pool.get());
    for (Fcn* f : fcns) {
        Set<Var*> refs = poolSet<Var*>(pool.get());
        referencedVars(*f, refs);
        pruneScopeVars(f->localScope(), refs, keepStatics, false, pool.get());
        all.insert(refs.begin(), refs.end());
    }
    pruneModule(scope, all, keepStatics, pool.get());
    reachedFixedPoint(ctx, Ctx::kPrunePass, &scope, keepStatics);
}

// ---- Dead code ------------------------------------------------------------------------

namespace {

// The variable an assignment's place writes into when the place is the variable, one of its
// elements or one of its fields; null otherwise.
Var* writtenVar(Node* place) {
    while (ElementPlaceExpr::isa(place) || MemberExpr::isa(place)) place = place->inData(0);
    return VarExpr::isa(place) ? static_cast<VarExpr*>(place)->var() : nullptr;
}

// Whether a variable reference reads its variable: every reference but the written place of
// an assignment (through element and member places).
bool isRead(Node& n) {
    Node* child = &n;
    Node* up = n.outData();
    while ((ElementPlaceExpr::isa(up) || MemberExpr::isa(up)) && child->outDataDstIndex() == 0) {
        child = up;
        up = up->outData();
    }
    return !(AssignExpr::isa(up) && child->outDataDstIndex() == 0);
}

// Removes, to a fixed point, the statements without effect: assignments to locals that
// nothing reads (their side effects kept), expressions without side effects, empty ifs on
// pure conditions. Each statement is looked at again only when a variable it writes loses
// its last reader, so the pass costs one walk and work in proportion to what it removes.
class DeadCode {
public:
    DeadCode(Fcn& fcn, CG_Pool* pool)
        : fFcn(fcn), fReads(poolMap<Var*, std::size_t>(pool)), fWrites(poolMap<Var*, List<Stmt*>>(pool)),
          fLive(poolMap<Block*, std::size_t>(pool)), fRemoved(poolSet<Stmt*>(pool)), fWork(PoolAllocator<Stmt*>(pool)),
          fPool(pool) {}

    bool run() {
        index(fFcn.cfg().body());
        while (!fWork.empty()) {
            Stmt* s = fWork.back();
            fWork.pop_back();
            if (!fRemoved.count(s)) visit(s);
        }
        for (Stmt* s : fRemoved)
            if (s->block()) s->block()->remove(s);
        return fChanged;
    }

private:
    // The reads and writes of the block, and its statements onto the work list.
    void index(Block& block) {
        fLive[&block] = block.size();
        for (std::size_t i = 0; i < block.size(); ++i) {
            Stmt* s = block.at(i);
            for (std::size_t k = 0; k < s->numInData(); ++k) count(s->inData(k), +1);
            if (ExprStmt::isa(s) && AssignExpr::isa(s->inData(0)))
                if (Var* v = writtenVar(s->inData(0)->inData(0)))
                    fWrites.emplace(v, List<Stmt*>(PoolAllocator<Stmt*>(fPool))).first->second.push_back(s);
            if (IfStmt::isa(s)) {
                index(static_cast<IfStmt*>(s)->thenBlock());
                index(static_cast<IfStmt*>(s)->elseBlock());
            }
        }
        for (std::size_t i = block.size(); i-- > 0;) fWork.push_back(block.at(i));
    }
    // Adds delta to the read count of every variable the expression reads; a local whose
    // count drops to 0 puts its assignments back on the work list.
    void count(Node* node, int delta) {
        if (!node) return;
        for (std::size_t i = 0; i < node->numInData(); ++i) count(node->inData(i), delta);
        if (!VarExpr::isa(node) || !isRead(*node)) return;
        Var* v = static_cast<VarExpr*>(node)->var();
        std::size_t& reads = fReads[v];
        if (delta > 0) {
            ++reads;
        } else if (reads > 0 && --reads == 0) {
            auto it = fWrites.find(v);
            if (it != fWrites.end()) fWork.insert(fWork.end(), it->second.begin(), it->second.end());
        }
    }
    bool deadLocal(Var* v) const {
        if (!v || v->scope() != &fFcn.localScope() || (v->flags() & (CG_FLAG_STATIC | CG_FLAG_TABLE))) return false;
        auto it = fReads.find(v);
        return it == fReads.end() || it->second == 0;
    }
    void remove(Stmt* s) {
        for (std::size_t k = 0; k < s->numInData(); ++k) count(s->inData(k), -1);
        fRemoved.insert(s);
        fChanged = true;
        Block* b = s->block();
        if (b && --fLive[b] == 0 && b->owner()) fWork.push_back(b->owner());
    }
    bool emptyBlock(Block& b) { return fLive[&b] == 0; }
    void visit(Stmt* s) {
        if (IfStmt::isa(s)) {
            auto* is = static_cast<IfStmt*>(s);
            if (emptyBlock(is->thenBlock()) && emptyBlock(is->elseBlock()) && !hasSideEffects(is->condition()))
                remove(s);
            return;
        }
        if (!ExprStmt::isa(s)) return;
        Node* e = s->inData(0);
        if (!e) return remove(s);
        if (AssignExpr::isa(e) && deadLocal(writtenVar(e->inData(0)))) {
            Node* value = e->inData(1);
            if (hasSideEffects(e->inData(0)) || hasSideEffects(value)) {
                count(e->inData(0), -1);  // the value keeps its reads
                s->setInData(0, value);
                fChanged = true;
                fWork.push_back(s);
            } else {
                remove(s);
            }
        } else if (!hasSideEffects(e)) {
            remove(s);
        }
    }

    Fcn& fFcn;
    Map<Var*, std::size_t> fReads;
    Map<Var*, List<Stmt*>> fWrites;
    Map<Block*, std::size_t> fLive;  // statements of the block not removed
    Set<Stmt*> fRemoved;
    List<Stmt*> fWork;
    CG_Pool* fPool;
    bool fChanged = false;
};

}  // namespace

void cg_dead_code_elimination_scope(Scope* scope, bool aggressive) {
    identity("cg_dead_code_elimination_scope", scope, aggressive ? ",1" : ",0");
    if (!scope) return;
    // Taking symbols out of scopes never makes a statement dead: only edits count.
    Ctx& ctx = scope->ctx();
    if (atFixedPoint(ctx, Ctx::kDeadCodePass, scope, 0, false)) return;
    PassPool pool(ctx);
    List<Fcn*> fcns = pool.list<Fcn*>();
    functions(*scope, fcns);
    for (Fcn* f : fcns) DeadCode(*f, pool.get()).run();
    reachedFixedPoint(ctx, Ctx::kDeadCodePass, scope, 0);
}

// ---- C forms --------------------------------------------------------------------------

extern "C" {

void cg_fcn_move_outputs_to_inputs(CG_Fcn* fcn) { cg_fcn_move_outputs_to_inputs(Fcn::fromHandle(fcn)); }
void cg_fcn_name_temp_vars(CG_Fcn* fcn, const char* prefix) {
    cg_fcn_name_temp_vars(Fcn::fromHandle(fcn), prefix);
}
void cg_dead_code_elimination_scope(CG_Scope* scope, int aggressive) {
    cg_dead_code_elimination_scope(Scope::fromHandle(scope), aggressive != 0);
}
void cg_scope_core2classic(CG_Scope* scope) { cg_scope_core2classic(Scope::fromHandle(scope)); }
void cg_var_set_type(CG_Var* var, CG_Type* type) { cg_var_set_type(Var::fromHandle(var), Type::fromHandle(type)); }

}  // extern "C"
