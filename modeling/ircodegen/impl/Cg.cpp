// The lowering driver: context creation, type mapping and propagation, the pass pipelines
// with this library's four passes, constant renaming and voided inputs.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CgLowering.hpp"
#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"

namespace pmir {

// ---- Pools ----------------------------------------------------------------------------

MemPoolManager::MemPoolManager(CG_Ctx& ctx) : fCtx(ctx), fPool(cg_pool_create_(&ctx, "foundation/MemPoolManager", 18)) {}

// Frees what was drawn from the pool. In the passes below the pool is declared before the
// containers that use it, so they are destroyed first.
MemPoolManager::~MemPoolManager() { cg_pool_destroy(fPool); }

// Appends the scope's functions in symbol order, without clearing the list. The passes loop over
// this list and not over the symbols, so they can change the scope or the graphs meanwhile.
void functionsOf(CG::Scope& scope, CG::List<CG::Fcn*>& out) {
    for (std::size_t i = 0; i < scope.numSymbols(); ++i)
        if (CG::Const* c = dynamic_cast<CG::Const*>(scope.symbol(i)))
            if (cg_const_is_function(c->handle())) out.push_back(c->asFcn());
}

namespace {

// ---- Context callbacks ----------------------------------------------------------------

void* cgAllocate(size_t size, void*) { return pmu_calloc(size, 1); }
void cgFree(void* block, void*) { pmu_free(block); }
void cgFatalError(int code, void*) {
    char text[1024];
    pmu_snprintf(text, sizeof text,
                 "libircodegen: fatal error %d reported by the code-generation IR library", code);
    pmu_assertion(text, "foundation/Cg", 66);
}
void cgPrint(void*, const char* format, va_list args) { pmu_vprintf(format, args); }
void cgAssertion(void*, const char* file, int line, const char* text) { pmu_assertion(text, file, line); }

}  // namespace

CG_Ctx* Cg::createCgContext(Context const&) {
    return cg_ctx_create(cgAllocate, nullptr, cgFree, nullptr, cgFatalError, nullptr, cgPrint, nullptr,
                         cgAssertion, nullptr, nullptr, nullptr);
}

// Returns null when no builder can be made. The builder lives only for this call and is deleted
// before an exception from build travels on; the returned scope is used after the builder is gone.
CG::Scope* Cg::convertModule(CG_Ctx& ctx, Module const& module) {
    CgBuilder* builder = CgBuilder::create(module.getContext(), ctx);
    if (!builder) return nullptr;
    CG::Scope* scope = nullptr;
    try {
        scope = builder->build(module, true);
    } catch (...) {
        delete builder;
        throw;
    }
    delete builder;
    return scope;
}

CG::Type* Cg::mapType(CG::TypeFactory& types, pmu::DataTypeId::Type type) {
    switch (type) {
        case pmu::DataTypeId::LOGICAL: return types.boolType();
        case pmu::DataTypeId::REAL: return types.doubleType();
        case pmu::DataTypeId::INTEGER: return types.signedInt32Type();
        case pmu::DataTypeId::UINTEGER: return types.unsignedInt32Type();
        case pmu::DataTypeId::STRING: return types.stringType();
    }
    pmu_assertion("type >= 0 && type <= 4", "foundation/Cg", 100);
    return nullptr;
}

void Cg::typePropagate(CG::Scope& scope, bool check) {
    CG::CoreDomainTypeChecker checker(*scope.ctx().handle());
    cg_propagate_default_types(&scope, &checker);
    if (!check) return;
    // Lowered code has untyped calls of external functions and no name rules of its own.
    CG::SanityCheckOptions options;
    options.setTypeChecks(false);
    options.setNameChecks(false);
    CgSanityChecker sanity(*scope.ctx().handle(), options);
    sanity.doModule(scope);
}

// Inlining comes first because it takes away the references that keep helper functions in the
// scope. Dead code is cleared before unused variables, so that variables used only by it can go
// too. Naming is last, as the steps before it can add and drop variables.
void Cg::xform(CG::Scope& scope) {
    inlineCalls(scope);
    removeUnreferencedConstants(scope);
    cg_dead_code_elimination_scope(&scope, false);
    CG::cg_prune_unused_vars_core(scope, false);
    cg_peephole_core_module(&scope, 0, nullptr, nullptr);
    nameLocals(scope);
}

// Calls are inlined before vector operations are broken up, loops are normalized before they are
// unrolled, and the peephole and dead-code passes are repeated to clear what a stage leaves
// behind. Outputs stay outputs until the second-last step, so the optimizing passes do not meet
// the pointer form; names are made last.
void Cg::postBuildXform(CG::Scope& scope) {
    inlineCalls(scope);
    removeUnreferencedConstants(scope);
    CG::Scalarize::homogenize(scope);
    CG::Scalarize::devectorize(scope, nullptr, false);
    cg_constant_devectorize_scope(&scope, nullptr);
    CG::transform::normalizeLoops(scope);
    cg_peephole_core_module(&scope, 0, nullptr, nullptr);
    cg_dead_code_elimination_scope(&scope, false);
    // Virtual assignments surround the scalar replacement and are taken out again four steps
    // later; the two calls belong together.
    cg_insert_virtual_assignments_scope(&scope);
    cg_scalar_replacement(&scope, true);
    cg_peephole_core_module(&scope, 0, nullptr, nullptr);
    cg_dead_code_elimination_scope(&scope, false);
    cg_remove_virtual_assignments_module(&scope);
    cg_unroll_loops(&scope, 1000000, false);
    cg_peephole_core_module(&scope, 0, nullptr, nullptr);
    CG::cg_prune_unused_vars_core(scope, false);
    CG::core_constant_fold_module(scope);
    cg_elim_aggregate_const_module(&scope);
    cg_array_explode_scope(&scope);
    cg_expression_folding_scope(&scope, nullptr, 5);
    cg_peephole_core_module(&scope, 0, nullptr, nullptr);
    cg_dead_code_elimination_scope(&scope, false);
    cg_reuse_locals_scope(&scope, false, false);
    CG::cg_prune_unused_vars_core(scope, false);
    passOutputsByPointer(scope);
    nameLocals(scope);
}

// ---- The library's passes -------------------------------------------------------------

void Cg::inlineCalls(CG::Scope& scope) {
    MemPoolManager pool(*scope.ctx().handle());
    CG::List<CG::Fcn*> fcns = scratch<CG::Fcn*>(pool);
    functionsOf(scope, fcns);
    // Whether a function's body holds a call of several outputs, which inlining it brings in;
    // an entry holds until that function's own calls are inlined.
    CG::Map<CG::Fcn*, bool> holdsMultiOutputCall = CG::poolMap<CG::Fcn*, bool>(pool.getPool());
    // Tells whether inlining this call can add a call of several outputs. An unknown or external
    // callee has no body to look into, and the caller's own nodes have already been walked. Other
    // answers are kept per callee, so a helper called 50 times from one function is walked once.
    auto bringsMultiOutputCall = [&](CG::Fcn* caller, CG::Expr* call) {
        CG::Fcn* callee = static_cast<CG::CallExpr*>(call)->function();
        if (!callee || callee->isExternal() || callee == caller) return false;
        auto found = holdsMultiOutputCall.find(callee);
        if (found != holdsMultiOutputCall.end()) return found->second;
        bool holds = false;
        forEachNode(*callee, [&](CG::Node& n) {
            holds = holds || (CG::CallExpr::isa(&n) && static_cast<CG::CallExpr&>(n).isMultiOutput());
        });
        return holdsMultiOutputCall.emplace(callee, holds).first->second;
    };
    for (CG::Fcn* f : fcns) {
        // An earlier caller may have cached an answer for f, and the inlining below can change it.
        holdsMultiOutputCall.erase(f);
        // Calls of one output first, then those of several, among them the ones the inlined
        // bodies brought in; the second walk is spared when there can be none.
        bool multiOutputCalls = false;
        for (int multi = 0; multi < 2 && (multi == 0 || multiOutputCalls); ++multi) {
            CG::List<CG::Expr*> calls = scratch<CG::Expr*>(pool);
            forEachNode(*f, [&](CG::Node& n) {
                if (!CG::CallExpr::isa(&n)) return;
                bool const several = static_cast<CG::CallExpr&>(n).isMultiOutput();
                multiOutputCalls = multiOutputCalls || several;
                if (several == (multi == 1)) calls.push_back(static_cast<CG::Expr*>(&n));
            });
            for (CG::Expr* call : calls) {
                // Asked before the call is inlined, since the answer is read from the call node.
                // Once the flag is set there is nothing more to learn.
                if (multi == 0 && !multiOutputCalls) multiOutputCalls = bringsMultiOutputCall(f, call);
                cg_fcn_inline(f, call);
            }
        }
        // Without a call of several outputs of its own or brought in, the function holds none
        // now: a caller that takes its body in later need not walk it to see.
        if (!multiOutputCalls) holdsMultiOutputCall[f] = false;
    }
}

// Starts from the removable constants and strikes out each one that a graph refers to; the rest
// go. There is a single round, so a constant used only by a function removed here still counts as
// used and stays until a later run.
void Cg::removeUnreferencedConstants(CG::Scope& scope) {
    MemPoolManager pool(*scope.ctx().handle());
    // The candidates, few beside the nodes, are looked up; the constants the nodes refer to are
    // mostly unnamed and never gathered.
    CG::Set<CG::Const*> unreferenced = CG::poolSet<CG::Const*>(pool.getPool());
    CG::List<CG::Const*> candidates = scratch<CG::Const*>(pool);
    // The set answers the lookups, while the list keeps symbol order for the removal. The insert
    // check keeps a constant that appears twice from being removed twice.
    for (std::size_t i = 0; i < scope.numSymbols(); ++i) {
        CG::Const* c = dynamic_cast<CG::Const*>(scope.symbol(i));
        if (c && c->name() && (c->flags() & CG_FLAG_EXPORT) == 0 && unreferenced.insert(c).second) candidates.push_back(c);
    }
    if (candidates.empty()) return;
    CG::List<CG::Fcn*> fcns = scratch<CG::Fcn*>(pool);
    functionsOf(scope, fcns);
    for (CG::Fcn* f : fcns)
        forEachNode(*f, [&](CG::Node& n) {
            if (CG::ConstExpr::isa(&n)) unreferenced.erase(static_cast<CG::ConstExpr&>(n).constant());
        });
    for (CG::Const* c : candidates)
        if (unreferenced.count(c)) scope.remove(c);
}

// Works in three steps per function: the outputs are moved behind the inputs, the variable
// references are gathered, and then the io variables are retyped and their references rewritten.
// Gathering comes first because the rewriting adds nodes to the same graph.
void Cg::passOutputsByPointer(CG::Scope& scope) {
    MemPoolManager pool(*scope.ctx().handle());
    CG::TypeFactory types(*scope.ctx().handle());
    CG::List<CG::Fcn*> fcns = scratch<CG::Fcn*>(pool);
    functionsOf(scope, fcns);
    for (CG::Fcn* f : fcns) {
        if (f->numOutputs() == 0) continue;
        // Must be read before the move, which adds the outputs to the inputs. For step(x, gain) ->
        // (y, norm) it is 2, so x at 0 becomes read-only and y at 2 stays writable.
        std::size_t numInputs = f->numInputs();
        cg_fcn_move_outputs_to_inputs(f);
        // The references of each variable, in node order, from one walk.
        CG::Map<CG::Var*, CG::List<CG::Expr*>> references = CG::poolMap<CG::Var*, CG::List<CG::Expr*>>(pool.getPool());
        forEachNode(*f, [&](CG::Node& n) {
            if (CG::VarExpr::isa(&n))
                references.emplace(static_cast<CG::VarExpr&>(n).var(), scratch<CG::Expr*>(pool))
                    .first->second.push_back(static_cast<CG::Expr*>(&n));
        });
        CG::List<CG::Expr*> const none = scratch<CG::Expr*>(pool);
        CG::NodeFactory nf(f->cfg());
        CG::Scope& io = f->ioScope();
        // The index serves both as position in the io scope and as parameter number in setParam,
        // so the two orders must agree.
        for (std::size_t i = 0; i < io.numSymbols(); ++i) {
            CG::Var* v = dynamic_cast<CG::Var*>(io.symbol(i));
            if (!v || !v->type()) continue;
            auto found = references.find(v);
            CG::List<CG::Expr*> const& refs = found == references.end() ? none : found->second;
            // A variable reference stands for the variable's address. Once the variable is itself
            // a pointer, one more load is needed for the consumer to see the address it saw
            // before.
            if (v->type()->isPointer()) {
                CG::Type* refType = types.pointerType(v->type());
                for (CG::Expr* ref : refs) {
                    // Consumer and slot are noted before derefExpr takes ref as its operand,
                    // because that changes where ref's value goes.
                    CG::Node* consumer = ref->outData();
                    std::size_t slot = ref->outDataDstIndex();
                    ref->setType(refType);
                    CG::Expr* value = nf.derefExpr(ref, v->type());
                    if (consumer) consumer->setInData(slot, value);
                }
            } else if (v->type()->isMatrix()) {
                CG::Type* element = v->type()->element();
                if (i < numInputs) element = types.readOnlyType(element);
                CG::Type* pointer = types.pointerType(element);
                cg_var_set_type(v, pointer);
                f->type()->setParam(i, pointer);
                CG::Type* refType = types.pointerType(pointer);
                for (CG::Expr* ref : refs) {
                    CG::Node* consumer = ref->outData();
                    std::size_t slot = ref->outDataDstIndex();
                    ref->setType(refType);
                    // True for a plain subscript: the variable is the base in slot 0, there is one
                    // index, and that index is not a matrix. Then y[1] becomes the pointer held in
                    // y plus 1, which replaces the place node at its consumer. Other uses get the
                    // loaded pointer itself.
                    bool elementPlace = CG::ElementPlaceExpr::isa(consumer) && slot == 0 &&
                                        consumer->numInData() == 2 && consumer->inData(1) &&
                                        !(consumer->inData(1)->type() && consumer->inData(1)->type()->isMatrix());
                    if (elementPlace) {
                        CG::Node* outer = consumer->outData();
                        std::size_t outerSlot = consumer->outDataDstIndex();
                        CG::Expr* subscript = static_cast<CG::Expr*>(consumer->inData(1));
                        CG::Expr* offset = nf.binaryExpr(CG::BinaryOp::PointerOffset, nf.derefExpr(ref, pointer),
                                                         subscript);
                        if (outer) outer->setInData(outerSlot, offset);
                    } else {
                        CG::Expr* value = nf.derefExpr(ref, pointer);
                        if (consumer) consumer->setInData(slot, value);
                    }
                }
            }
        }
    }
}

// ---- Constant renaming ----------------------------------------------------------------

void Cg::remapConsts(CG::Scope& scope, pmu::map<pmu::string, pmu::string> const& names) {
    MemPoolManager pool(*scope.ctx().handle());
    CG::List<CG::Const*> consts = scratch<CG::Const*>(pool);
    for (std::size_t i = 0; i < scope.numSymbols(); ++i)
        if (CG::Const* c = dynamic_cast<CG::Const*>(scope.symbol(i))) consts.push_back(c);
    for (CG::Const* c : consts) {
        if (!c->name()) continue;
        auto it = names.find(pmu::string(c->name()));
        if (it == names.end()) continue;
        // The new name is made in the context, so it does not depend on the lifetime of the map.
        c->setName(cg_string_create(scope.ctx().handle(), it->second.c_str()));
        // A function's graph is walked only when the function itself is renamed.
        if (CG::Fcn* f = c->asFcn()) remapConsts(*f, names, pool);
    }
}

void Cg::remapConsts(CG::Fcn& fcn, pmu::map<pmu::string, pmu::string> const& names, MemPoolManager&) {
    forEachNode(fcn, [&](CG::Node& n) {
        if (!CG::ConstExpr::isa(&n)) return;
        CG::Const* c = static_cast<CG::ConstExpr&>(n).constant();
        if (!c || !c->name()) return;
        auto it = names.find(pmu::string(c->name()));
        if (it != names.end()) c->setName(cg_string_create(fcn.ctx().handle(), it->second.c_str()));
    });
}

// ---- Voided inputs --------------------------------------------------------------------

void VoidUnusedInputVariables::process(CG::Scope& scope) {
    MemPoolManager pool(*scope.ctx().handle());
    CG::List<CG::Fcn*> fcns = scratch<CG::Fcn*>(pool);
    functionsOf(scope, fcns);
    for (CG::Fcn* f : fcns) process(*f, pool);
}

// An input counts as read as soon as a node refers to it, even as the target of an assignment. The
// statements added here are such references, so a second run adds nothing for the same inputs.
void VoidUnusedInputVariables::process(CG::Fcn& fcn, MemPoolManager& pool) {
    CG::List<CG::Var*> candidates = scratch<CG::Var*>(pool);
    CG::Scope& io = fcn.ioScope();
    for (std::size_t i = 0; i < io.numSymbols(); ++i) {
        CG::Var* v = dynamic_cast<CG::Var*>(io.symbol(i));
        if (v && fcn.isInputVar(v)) candidates.push_back(v);
    }
    CG::Set<CG::Var*> read = CG::poolSet<CG::Var*>(pool.getPool());
    forEachNode(fcn, [&](CG::Node& n) {
        if (CG::VarExpr::isa(&n)) read.insert(static_cast<CG::VarExpr&>(n).var());
    });
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [&](CG::Var* v) { return read.count(v) != 0; }),
                     candidates.end());
    if (candidates.empty()) return;
    CG::NodeFactory nodesFactory(fcn.cfg());
    CG::RegionFactory regions(nodesFactory, pool.getPool());
    CG::TypeFactory types(*fcn.ctx().handle());
    CG::Region* all = nullptr;
    for (CG::Var* v : candidates) {
        CG::Expr* voided = nodesFactory.castExpr(nodesFactory.derefExpr(nodesFactory.varExpr(v)), types.voidType());
        CG::Region* r = regions.basicBlock(nodesFactory.exprStmt(voided));
        // The regions are chained in input order and inserted once at the start edge, so the
        // statements precede the body: (void) a; and then (void) b;.
        all = all ? all->concat(r) : r;
    }
    fcn.cfg().insert(fcn.cfg().startEdge(), all);
}

}  // namespace pmir
