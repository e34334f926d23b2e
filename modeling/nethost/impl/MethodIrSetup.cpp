// The method IR set-ups, the set-up data visitor base and the division rewrite.
#include "nethost/MethodIrSetup.hpp"

#include "eqlang/ScalarReference.hpp"
#include "ircodegen/Cg.hpp"

namespace network_engine {

namespace el = equation_language;

// ---- the query store

SetupQueryStore::~SetupQueryStore() {
    // The store owns what the add overloads were given and destroys each entry once, so a pointer
    // must not be added twice or destroyed elsewhere.
    for (el::ValueQuery* q : fQueries) el::ValueQuery::destroy(q);
    for (el::ConditionQuery* c : fConditions) el::ConditionQuery::destroy(c);
    for (el::EmitterRec* r : fEmitters) el::EmitterRec::destroy(r);
}

// Takes ownership and hands the same pointer back, so a caller can create, register and use a
// query in one expression.
el::ValueQuery* SetupQueryStore::add(el::ValueQuery* query) {
    fQueries.push_back(query);
    return query;
}

el::ConditionQuery* SetupQueryStore::add(el::ConditionQuery* condition) {
    fConditions.push_back(condition);
    return condition;
}

el::EmitterRec* SetupQueryStore::add(el::EmitterRec* record) {
    fEmitters.push_back(record);
    return record;
}

SetupMethodIr::~SetupMethodIr() = default;
SetupEqnDataRec::~SetupEqnDataRec() = default;

namespace {

// Registers a query that is part of the answer. The list only borrows the pointer, while the store
// keeps it alive. Helper queries go into the store alone and so never show up as results.
void push(SetupQueryList& queries, SetupQueryStore& store, el::ValueQuery* query) {
    queries.push_back(store.add(query));
}

}  // namespace

// ---- path values

SetupFunctionMethodIr::SetupFunctionMethodIr(el::PathValueId::Type kind, bool modesSupplied)
    : fKind(kind), fModesSupplied(modesSupplied) {}

std::size_t SetupFunctionMethodIr::getCount(el::EquationGroup const& group) const {
    return group.getMaxNumPathValues(fKind);
}

pmu::DataTypeId::Type SetupFunctionMethodIr::getElementType(el::EquationGroup const&) const {
    return el::path_value_id_to_type_id(fKind);
}

// Adds one query for each element of the half-open range: first 2 and end 5 give elements 2, 3 and
// 4. In a linear context it adds nothing, which is why SetupLinearMethodIr clears that flag before
// it reuses this method.
void SetupFunctionMethodIr::addQueries(SetupQueryList& queries, SetupContext const& context,
                                       SetupQueryStore& store) const {
    if (context.linear) return;
    for (uint64_t e = context.first; e < context.end; ++e)
        push(queries, store, new el::FunctionQuery(fKind, static_cast<unsigned long>(e)));
}

// ---- mass matrix

std::size_t SetupMassMatrixMethodIr::getCount(el::EquationGroup const& group) const {
    return group.getMaxNumPathValues(el::PathValueId::EQUATIONS);
}

pmu::DataTypeId::Type SetupMassMatrixMethodIr::getElementType(el::EquationGroup const&) const {
    return pmu::DataTypeId::REAL;
}

// Walks equation by equation and, within each, input by input. Only entries that are nonzero on at
// least one path are listed, so the result can be shorter than equations times inputs. With 2
// equations and 3 inputs, nonzero entries (0,1), (1,0) and (1,2) give three queries in that order.
void SetupMassMatrixMethodIr::addQueries(SetupQueryList& queries, SetupContext const& context,
                                         SetupQueryStore& store) const {
    std::size_t const inputs = context.group.getNumInputElements();
    for (uint64_t e = context.first; e < context.end; ++e) {
        // The mass matrix queries are built on this equation query, so it goes into the store to
        // live as long as they do, though it is not a result itself.
        el::ValueQuery* equation = store.add(
            new el::FunctionQuery(el::PathValueId::EQUATIONS, static_cast<unsigned long>(e)));
        for (std::size_t j = 0; j < inputs; ++j) {
            el::ValueQuery* entry = store.add(new el::MassMatrixQuery(*equation, j));
            el::NonZeroCondition const nonZero(*entry);
            // An entry that fails the test stays in the store until the store is destroyed; it is
            // merely left out of the list.
            if (context.group.isTrueOnAnyPath(nonZero)) queries.push_back(entry);
        }
    }
}

// ---- derivatives

SetupDerivativeMethodIr::SetupDerivativeMethodIr(SetupMethodIr const& inner) : fInner(inner) {}

// This is the inner method's element count, not multiplied by the number of inputs, although
// addQueries produces one query per element and input.
std::size_t SetupDerivativeMethodIr::getCount(el::EquationGroup const& group) const {
    return fInner.getCount(group);
}

pmu::DataTypeId::Type SetupDerivativeMethodIr::getElementType(el::EquationGroup const&) const {
    return pmu::DataTypeId::REAL;
}

// Expands each inner query into one derivative per input, with the input index running fastest.
// Query i and input j land at i * inputs + j of what is added: with 2 inner queries and 3 inputs,
// i = 1 and j = 1 give position 4 of 6.
void SetupDerivativeMethodIr::addQueries(SetupQueryList& queries, SetupContext const& context,
                                         SetupQueryStore& store) const {
    // Only this list is local. The inner queries belong to the store, so the derivatives built on
    // them outlive the list.
    SetupQueryList inner;
    fInner.addQueries(inner, context, store);
    std::size_t const inputs = context.group.getNumInputElements();
    for (el::ValueQuery const* q : inner)
        for (std::size_t j = 0; j < inputs; ++j)
            push(queries, store, new el::DerivativeQuery(*q, j, 0));
}

SetupDerivativePatternMethodIr::SetupDerivativePatternMethodIr(SetupMethodIr const& inner)
    : fDerivative(inner) {}

std::size_t SetupDerivativePatternMethodIr::getCount(el::EquationGroup const& group) const {
    return fDerivative.getCount(group);
}

pmu::DataTypeId::Type SetupDerivativePatternMethodIr::getElementType(
    el::EquationGroup const&) const {
    return pmu::DataTypeId::LOGICAL;
}

// Replaces each derivative by a constant 0 or 1 in the same order. Zeros are kept, unlike in the
// mass matrix method, so a position still identifies its element and input.
void SetupDerivativePatternMethodIr::addQueries(SetupQueryList& queries,
                                                SetupContext const& context,
                                                SetupQueryStore& store) const {
    SetupQueryList derivatives;
    fDerivative.addQueries(derivatives, context, store);
    for (el::ValueQuery const* q : derivatives) {
        el::NonZeroCondition const nonZero(*q);
        // One path with a nonzero derivative is enough for a 1, so the pattern covers the entries
        // of all paths together.
        int const present = context.group.isTrueOnAnyPath(nonZero) ? 1 : 0;
        push(queries, store, new el::ConstantQuery(context.group, present));
    }
}

SetupLinearMethodIr::SetupLinearMethodIr(SetupMethodIr const& inner) : fDerivative(inner) {}

std::size_t SetupLinearMethodIr::getCount(el::EquationGroup const& group) const {
    return fDerivative.getCount(group);
}

pmu::DataTypeId::Type SetupLinearMethodIr::getElementType(el::EquationGroup const& group) const {
    return fDerivative.getElementType(group);
}

// The counterpart of the linear test in SetupFunctionMethodIr: this method answers only for a
// linear context.
void SetupLinearMethodIr::addQueries(SetupQueryList& queries, SetupContext const& context,
                                     SetupQueryStore& store) const {
    if (!context.linear) return;
    // The flag is cleared on a copy. With it still set, an inner function method would add no
    // queries and there would be nothing to differentiate. The caller's context is unchanged.
    SetupContext nonlinear = context;
    nonlinear.linear = false;
    fDerivative.addQueries(queries, nonlinear, store);
}

// ---- modal variability

SetupModalVariabilityMethodIr::SetupModalVariabilityMethodIr(SetupMethodIr const& inner)
    : fInner(inner) {}

std::size_t SetupModalVariabilityMethodIr::getCount(el::EquationGroup const& group) const {
    return fInner.getCount(group);
}

pmu::DataTypeId::Type SetupModalVariabilityMethodIr::getElementType(
    el::EquationGroup const&) const {
    return pmu::DataTypeId::LOGICAL;
}

// Gives one constant 0 or 1 per inner query, in order. The answer is 1 if the first path meets the
// discrete variability condition, or if the query is not equivalent on all paths; the second test
// runs only when the first fails.
void SetupModalVariabilityMethodIr::addQueries(SetupQueryList& queries, SetupContext const& context,
                                               SetupQueryStore& store) const {
    SetupQueryList inner;
    fInner.addQueries(inner, context, store);
    for (el::ValueQuery const* q : inner) {
        el::VariabilityCondition const modal(*q, el::Variability::DISCRETE);
        bool varies = context.group.isTrueOnFirstPath(modal);
        if (!varies) {
            el::EquivalentCondition const same(*q, context.group);
            varies = !context.group.isTrueOnAllPaths(same);
        }
        unsigned char const answer = varies ? 1 : 0;
        push(queries, store, new el::ConstantQuery(context.group, answer));
    }
}

// ---- the division rewrite

void rewrite_divisions(CG::Scope& scope, pmu::string const& function) {
    // The named function must accept two arguments and return a double, since each call below is
    // built that way. One constant for it serves all the calls.
    CG::Ctx& ctx = scope.ctx();
    CG::Fcn* divide = CG::Const::fromHandle(cg_const_untyped_external_function_create(
                                                ctx.handle(), function.c_str(), nullptr, 2, 1, 0))
                          ->asFcn();
    // The lists below allocate from this pool, so it is declared before them and outlives them.
    pmir::MemPoolManager pool(*ctx.handle());
    CG::List<CG::Fcn*> functions{CG::PoolAllocator<CG::Fcn*>(pool.getPool())};
    for (std::size_t i = 0; i < scope.numSymbols(); ++i) {
        auto* constant = dynamic_cast<CG::Const*>(scope.symbol(i));
        if (constant && cg_const_is_function(constant->handle()))
            functions.push_back(constant->asFcn());
    }
    CG::TypeFactory types(*ctx.handle());
    // The divisions of a function, from one walk, before they are replaced.
    struct Divisions : CG::NodeVisitor {
        explicit Divisions(CG::List<CG::Node*>& out) : out(out) {}
        void visit(CG::Node& node) override {
            if (CG::DivideExpr::isa(&node)) out.push_back(&node);
        }
        CG::List<CG::Node*>& out;
    };
    for (CG::Fcn* f : functions) {
        CG::List<CG::Node*> nodes{CG::PoolAllocator<CG::Node*>(pool.getPool())};
        Divisions divisions(nodes);
        f->cfg().walk(divisions);
        CG::NodeFactory factory(f->cfg());
        for (CG::Node* node : nodes) {
            // Consumer, slot and operands are read at the node's own turn, not during the walk. In
            // (a / b) / c, if a / b was replaced first, the outer division finds the call as its
            // operand 0.
            CG::Node* consumer = node->outData();
            std::size_t const slot = node->outDataDstIndex();
            CG::Expr* arguments[2] = {static_cast<CG::Expr*>(node->inData(0)),
                                      static_cast<CG::Expr*>(node->inData(1))};
            CG::Expr* call =
                factory.callExpr(factory.constExpr(divide), arguments, 2, types.doubleType());
            // The call computes in double; a division of another arithmetic type gets its result
            // back in that type (the cast truncates an integer quotient toward zero, as C's
            // integer division does, exactly for 32-bit operands).
            CG::Type* type = node->type();
            // Names and qualifiers are stripped for the test only, so a typedef of double needs no
            // cast. The cast itself uses the unstripped type. For int operands, -7 / 2 becomes a
            // call giving -3.5 and a cast giving -3. A node without a type gets the bare call.
            CG::Type* base = type ? type->stripNamesAndQualifiers() : nullptr;
            CG::Expr* result = call;
            if (base && base->typeKind() == CG::TypeKind::Builtin &&
                base->builtinId() != CG_TYPE_DOUBLE && base->isArithmetic())
                result = factory.castExpr(call, type);
            // A division whose value nobody consumes has no slot to relink.
            if (consumer) consumer->setInData(slot, result);
        }
    }
}

}  // namespace network_engine
