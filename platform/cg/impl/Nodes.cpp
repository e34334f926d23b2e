// Nodes, blocks, regions and control-flow graphs; the node factory with the default types of
// the core domain; the construction of graphs through the C interface.
#include <cstdarg>
#include <cstring>

#include "CgInternal.hpp"

namespace CG {

// ---- Nodes ----------------------------------------------------------------------------

Node::Node(Ctx& ctx, NodeKind kind, Type* type, std::size_t numIn)
    : Object(ctx), fType(type), fKind(kind), fNumIn(static_cast<std::uint32_t>(numIn)), fCapacity(kInline), fInline{} {
    // Up to kInline inputs live inside the node. Above that an array comes from the context, and
    // fCapacity > kInline is the mark that fHeap is in use. The destructor and appendInData rely
    // on that mark to know what to release.
    if (numIn > kInline) {
        fHeap = static_cast<Node**>(ctx.allocate(numIn * sizeof(Node*)));
        fCapacity = fNumIn;
    }
}

// Releases the input array alone. The operands are other nodes that this one merely points to, and
// their fOut links are not touched here.
Node::~Node() {
    if (fCapacity > kInline) ctx().release(fHeap);
}

Node* Node::fromHandle(CG_Node* handle) { return detail::checked<Node>(handle); }
Expr* Expr::fromHandle(CG_Node* handle) { return detail::checked<Expr>(handle); }

namespace {
// A node appended through the C interface is a statement of its own until something takes
// it as an operand.
void consumePending(Node* node) {
    // The statement leaves its block first and is then emptied, which also clears the node's fOut.
    // The setInData call that got here can therefore record the new user. Statements not marked
    // implicit are left alone.
    Node* out = node ? node->outData() : nullptr;
    if (ExprStmt::isa(out) && static_cast<Stmt*>(out)->isImplicit()) {
        Stmt* stmt = static_cast<Stmt*>(out);
        if (stmt->block()) stmt->block()->remove(stmt);
        stmt->setInData(0, nullptr);
    }
}
}  // namespace

// Keeps both directions of an edge in step: the input slot here, and fOut with fOutIndex in the
// operand. A node has room for one user, so linking an operand also pulls it out of the implicit
// statement that may hold it. A null node empties the slot.
void Node::setInData(std::size_t i, Node* node) {
    if (i >= fNumIn) {
        ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "input %zu of a node with %u inputs", i, unsigned(fNumIn));
        return;
    }
    ctx().noteEdit();
    Node** inputs = in();
    Node* old = inputs[i];
    // The old operand's back link is cleared only if it still names this very slot. If the operand
    // has since been linked to another user, that newer link must survive.
    if (old && old->fOut == this && old->fOutIndex == i) old->fOut = nullptr;
    inputs[i] = node;
    if (node) {
        // Runs before fOut is overwritten, because consumePending finds the implicit statement
        // through fOut. The nested setInData call it makes passes null, so the recursion ends
        // there.
        if (node->fOut != this || node->fOutIndex != i) consumePending(node);
        node->fOut = this;
        node->fOutIndex = static_cast<std::uint32_t>(i);
    }
    // The callee's list of calls lets a pass find them without walking every function.
    if (i == 0 && fKind == NodeKind::Call)
        if (Fcn* callee = static_cast<CallExpr*>(this)->function()) callee->fCallSites.push_back(static_cast<CallExpr*>(this));
}

// Grows by doubling: a node with inline storage goes to 2 * kInline slots on its first overflow,
// then to 4 * kInline. Pointers into the old input array do not outlive a call that grows it.
void Node::appendInData(Node* node) {
    if (fNumIn == fCapacity) {
        auto* grown = static_cast<Node**>(ctx().allocate(2 * std::size_t(fCapacity) * sizeof(Node*)));
        // The old inputs must be copied and the old array released before fHeap is overwritten
        // below, or the pointer to that array would be lost.
        std::memcpy(grown, in(), fNumIn * sizeof(Node*));
        if (fCapacity > kInline) ctx().release(fHeap);
        fHeap = grown;
        fCapacity *= 2;
    }
    // The count is raised first because setInData rejects an index at or beyond fNumIn. The new
    // slot is nulled because setInData reads the old operand from it.
    in()[fNumIn++] = nullptr;
    setInData(fNumIn - 1, node);
}

// Climbs the fOut links to the enclosing statement; a statement returns itself. The result is null
// for an expression that is not, directly or through its users, held by a statement.
Stmt* Node::statement() {
    Node* n = this;
    while (n) {
        if (n->fKind == NodeKind::ExprStmt || n->fKind == NodeKind::Comment || n->fKind == NodeKind::If)
            return static_cast<Stmt*>(n);
        n = n->fOut;
    }
    return nullptr;
}

// Finds the callee only when input 0 is a constant that holds a function. A call through a
// computed value gives null, which callers must handle.
Fcn* CallExpr::function() const {
    Node* callee = inData(0);
    if (!ConstExpr::isa(callee)) return nullptr;
    Const* c = static_cast<ConstExpr*>(callee)->constant();
    return c ? c->asFcn() : nullptr;
}

// Both branch blocks exist from the start, so thenBlock and elseBlock can be used even when a
// branch stays empty. They carry this statement as owner and no graph of their own; Block::cfg
// reaches the graph by climbing through the owner.
IfStmt::IfStmt(Ctx& ctx) : Stmt(ctx, NodeKind::If, 1) {
    fThen = new (ctx) Block(ctx, nullptr, this);
    fElse = new (ctx) Block(ctx, nullptr, this);
}

NodeVisitor::~NodeVisitor() = default;

// ---- Blocks, regions, graphs ----------------------------------------------------------

std::size_t Block::indexOf(Stmt const* stmt) const {
    // Settling comes first so that the index counts queued insertions and leaves out removed
    // statements. A statement that is not found yields the size, not an error value.
    Vec<Stmt*> const& stmts = settled();
    for (std::size_t i = 0; i < stmts.size(); ++i)
        if (stmts[i] == stmt) return i;
    return stmts.size();
}

// Folds the pending edits into a new list in one pass. With fStmts [A, B] and X, Y queued before
// B, fQueue is [X, Y], fNext is [1, -1], and B has head 0 and tail 1, so the result is [A, X, Y,
// B]. It is const because readers trigger it; the order they see does not change.
void Block::apply() const {
    Vec<Stmt*> out{CtxAllocator<Stmt*>(ctx())};
    out.reserve(fStmts.size() + fQueue.size());
    for (Stmt* s : fStmts) {
        // The chain is emitted before the check whether s itself has left. Statements queued
        // before an anchor thus keep their place even if the anchor is removed afterwards. Chains
        // are followed from entries of fStmts alone, so an anchor must not itself be sitting in
        // the queue.
        for (std::int64_t k = s->fBeforeHead; k >= 0; k = fNext[static_cast<std::size_t>(k)]) {
            Stmt* q = fQueue[static_cast<std::size_t>(k)];
            q->fQueued = false;
            out.push_back(q);
        }
        s->fBeforeHead = s->fBeforeTail = -1;
        // The statement was marked by remove. Clearing fLeft ends its tie to this block; it may
        // already belong to another one, so fBlock is not touched.
        if (s->fLeft == this) {
            s->fLeft = nullptr;
            continue;
        }
        out.push_back(s);
    }
    fStmts.swap(out);
    // Queue and links are cleared together, since the indices in fNext and in the anchors' head
    // and tail refer to this filling of fQueue.
    fQueue.clear();
    fNext.clear();
    fEdits = false;
}

// Inserts at once instead of queueing, and moves the statement if it already sits in a block. A
// position past the end means append.
void Block::insert(std::size_t position, Stmt* stmt) {
    if (!stmt) return;
    if (stmt->fBlock) {
        Block* old = stmt->fBlock;
        std::size_t at = old->indexOf(stmt);
        old->remove(stmt);
        // Taking the statement out shifts later positions down by one. In [A, B, C, D], moving B
        // to position 3 first leaves [A, C, D], so the position becomes 2 and the result is [A, C,
        // B, D], with B still directly before D.
        if (old == this && at < position) --position;
    }
    // Applies a pending removal before the insertion. Otherwise a statement moved within this
    // block would still have its old entry in the list.
    Vec<Stmt*> const& stmts = settled();
    if (position > stmts.size()) position = stmts.size();
    fStmts.insert(fStmts.begin() + static_cast<long>(position), stmt);
    stmt->fBlock = this;
    ctx().noteEdit();
}

// Queues the statements before the anchor in the order given, after those queued there earlier.
// The list itself is rebuilt when the block is next settled, so many insertions share one pass. An
// anchor that is not in this block makes the call do nothing.
void Block::insertBefore(Stmt* anchor, Stmt* const* stmts, std::size_t count) {
    if (!anchor || anchor->fBlock != this) return;
    // The anchor's chain is this block's from now on: a block it still waits to leave lets it
    // go first.
    if (anchor->fLeft && anchor->fLeft != this) anchor->fLeft->settled();
    for (std::size_t i = 0; i < count; ++i) {
        Stmt* s = stmts[i];
        if (!s) continue;
        if (s->fBlock) s->fBlock->remove(s);
        // A statement taken out of this block, or one queued here, is settled first.
        if (s->fLeft == this || anchor->fQueued) settled();
        // Taken after the possible settling above, which empties the queue; an index read earlier
        // would be stale. The index serves as the link, with -1 ending a chain.
        std::int64_t const k = static_cast<std::int64_t>(fQueue.size());
        fQueue.push_back(s);
        fNext.push_back(-1);
        // With a tail present the new entry is linked behind it, otherwise it becomes the head.
        // The tail makes appending constant time however long the chain is.
        if (anchor->fBeforeTail >= 0) fNext[static_cast<std::size_t>(anchor->fBeforeTail)] = k;
        else anchor->fBeforeHead = k;
        anchor->fBeforeTail = k;
        s->fQueued = true;
        // Membership takes effect now, although the statement is still in the queue. fQueued tells
        // remove that the list has no entry for it yet.
        s->fBlock = this;
        fEdits = true;
        ctx().noteEdit();
    }
}

// Nested blocks have no graph pointer, so the search climbs from block to owning if to that
// statement's block. It returns null when the outermost block reached belongs to no graph, as with
// an if not yet inserted.
Cfg* Block::cfg() const {
    Block const* b = this;
    while (!b->fCfg && b->fOwner && b->fOwner->block()) b = b->fOwner->block();
    return b->fCfg;
}

void Block::remove(Stmt* stmt) {
    if (!stmt || stmt->fBlock != this) return;
    // The removal mark is looked at only for entries of fStmts, so a queued statement has to be
    // moved into that list before it can be marked.
    if (stmt->fQueued) settled();
    // A statement can wait to leave one block at a time.
    if (stmt->fLeft) stmt->fLeft->settled();
    // Taken out when the block is next looked at, so that removals cost one pass in all.
    stmt->fLeft = this;
    // The statement is free from here on and may enter another block, while its entry stays in
    // fStmts until this block is settled. fLeft is what connects the two in the meantime.
    stmt->fBlock = nullptr;
    fEdits = true;
    ctx().noteEdit();
}

// Moves the statements over and leaves the other region empty, so none is listed twice. Joining a
// region to itself is a no-op; without that test the loop would grow the list it is iterating
// over.
Region* Region::concat(Region* other) {
    if (!other || other == this) return this;
    for (Stmt* s : other->fStmts) fStmts.push_back(s);
    other->fStmts.clear();
    return this;
}

// The body is the one block built here with a graph and no owner, which is where the climb in
// Block::cfg ends.
Cfg::Cfg(Ctx& ctx, Fcn* fcn) : Object(ctx), fFcn(fcn), fConstruction(CtxAllocator<Block*>(ctx)) {
    fBody = new (ctx) Block(ctx, this, nullptr);
}

Cfg* Cfg::fromHandle(CG_Cfg* handle) { return detail::checked<Cfg>(handle); }

void Cfg::insert(Edge edge, Region* region) {
    if (!region) return;
    // Insertion at the start needs a first statement as anchor. With an empty body, start and end
    // are the same place, so the append branch serves both.
    if (edge.where == Edge::Start && !fBody->empty()) {
        fBody->insertBefore(fBody->at(0), region->fStmts.data(), region->fStmts.size());
    } else {
        for (Stmt* s : region->fStmts) fBody->append(s);
    }
    region->fStmts.clear();
}

void Cfg::insertBefore(Stmt* stmt, Region* region) {
    // When the statement is in no block the region keeps its contents, so the caller can still
    // place it elsewhere.
    if (!region || !stmt || !stmt->block()) return;
    stmt->block()->insertBefore(stmt, region->fStmts.data(), region->fStmts.size());
    region->fStmts.clear();
}

namespace {
// Operands come before the node that uses them: for a + b the visitor sees a, then b, then the
// sum.
void walkExpr(Node* node, NodeVisitor& visitor) {
    if (!node) return;
    for (std::size_t i = 0; i < node->numInData(); ++i) walkExpr(node->inData(i), visitor);
    visitor.visit(*node);
}

// A statement is visited before its expressions, unlike expression nodes, which follow their
// operands. For an if the order is the statement, its condition, the then block and the else
// block.
void walkBlock(Block const& block, NodeVisitor& visitor) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        Stmt* s = block.at(i);
        visitor.visit(*s);
        for (std::size_t k = 0; k < s->numInData(); ++k) walkExpr(s->inData(k), visitor);
        if (IfStmt::isa(s)) {
            walkBlock(static_cast<IfStmt*>(s)->thenBlock(), visitor);
            walkBlock(static_cast<IfStmt*>(s)->elseBlock(), visitor);
        }
    }
}
}  // namespace

void Cfg::walk(NodeVisitor& visitor) const { walkBlock(*fBody, visitor); }

void collect_nodes(Cfg const& cfg, List<Node*>& nodes) {
    struct Collector : NodeVisitor {
        explicit Collector(List<Node*>& out) : out(out) {}
        void visit(Node& node) override { out.push_back(&node); }
        List<Node*>& out;
    } collector(nodes);
    // The pointers are gathered before the caller sees them, so the caller can go through the
    // nodes without a walk being in progress.
    cfg.walk(collector);
}

Block* Cfg::constructionBlock() { return fConstruction.empty() ? fBody : fConstruction.back(); }

void Cfg::beginIf(Expr* condition) {
    Ctx& c = ctx();
    auto* s = new (c) IfStmt(c);
    // Linking the condition takes it out of the implicit statement it may have had, so it is not
    // listed a second time ahead of the if.
    s->setInData(0, condition);
    // The if must be appended before its then block is pushed; afterwards constructionBlock would
    // return the new branch and the if would land inside itself.
    constructionBlock()->append(s);
    fConstruction.push_back(&s->thenBlock());
}

void Cfg::beginElse() {
    if (fConstruction.empty() || !fConstruction.back()->owner()) {
        ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "else without an open if");
        return;
    }
    // Replaces the top of the stack instead of pushing, so one endIf closes the if with or without
    // an else.
    fConstruction.back() = &fConstruction.back()->owner()->elseBlock();
}

void Cfg::endIf() {
    if (fConstruction.empty()) {
        ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "end of an if that is not open");
        return;
    }
    fConstruction.pop_back();
}

// ---- Default types --------------------------------------------------------------------

namespace {

// Orders the arithmetic types for the choice of a common type. The gaps carry no meaning; only the
// comparison and the value 3 are used.
int rank(Type* t) {
    switch (t->builtinId()) {
        case CG_TYPE_COMPLEX: return 9;
        case CG_TYPE_DOUBLE: return 8;
        case CG_TYPE_SINGLE: return 7;
        case CG_TYPE_UINT64: return 6;
        case CG_TYPE_INT64: return 5;
        case CG_TYPE_UINT32: return 4;
        default: return 3;  // int32 and everything promoted to it
    }
}

// Gives the common type of two operands, or of one when b is null. Two operands of rank 3 give
// int32; int32 with uint32 compares 3 with 4 and gives uint32; int64 with single gives single. A
// missing first operand or a type that is not arithmetic gives the untyped type.
Type* arithmetic(Ctx& ctx, Type* a, Type* b) {
    Type* x = a ? a->stripNamesAndQualifiers() : nullptr;
    Type* y = b ? b->stripNamesAndQualifiers() : x;
    if (!x || !y || !x->isArithmetic() || !y->isArithmetic()) return ctx.builtin(CG_TYPE_UNTYPED);
    Type* wider = rank(x) >= rank(y) ? x : y;
    return rank(wider) == 3 ? ctx.builtin(CG_TYPE_INT32) : wider;
}

bool isIndexVector(Node* subscript) {
    if (!ConstExpr::isa(subscript)) return false;
    Const* c = static_cast<ConstExpr*>(subscript)->constant();
    return c && c->type() && c->type()->isMatrix();
}

}  // namespace

// Derives a node's type from the types of its operands, so these must be linked and typed first.
// Null means nothing could be derived, while the untyped type stands for operands that are known
// but do not fit.
Type* detail::defaultTypeOf(Node& node, Ctx& ctx) {
    TypeFactory types(*ctx.handle());
    auto in = [&](std::size_t i) -> Type* {
        return i < node.numInData() && node.inData(i) ? node.inData(i)->type() : nullptr;
    };
    switch (node.nodeKind()) {
        case NodeKind::Const: {
            Const* c = static_cast<ConstExpr&>(node).constant();
            return c ? c->type() : nullptr;
        }
        case NodeKind::Var: {
            Var* v = static_cast<VarExpr&>(node).var();
            // A variable node stands for the variable's location, hence the pointer type. Reading
            // the value takes a deref node on top.
            return v && v->type() ? types.pointerType(v->type()) : nullptr;
        }
        case NodeKind::Deref: {
            Type* t = in(0);
            if (!t) return nullptr;
            if (Type* p = t->pointee()) return p;
            return types.untypedType();
        }
        case NodeKind::Cast: return node.type();
        case NodeKind::Unary:
            if (static_cast<UnaryExpr&>(node).op() == UnaryOp::Not) return types.boolType();
            return arithmetic(ctx, in(0), nullptr);
        case NodeKind::Binary: {
            BinaryOp op = static_cast<BinaryExpr&>(node).op();
            switch (op) {
                case BinaryOp::And: case BinaryOp::Or: case BinaryOp::Less: case BinaryOp::Greater:
                case BinaryOp::LessEqual: case BinaryOp::GreaterEqual: case BinaryOp::Equal:
                case BinaryOp::NotEqual: return types.boolType();
                case BinaryOp::PointerOffset: return in(0);
                default: break;
            }
            Type* a = in(0);
            Type* b = in(1);
            // A pointer or matrix operand decides the result before the arithmetic rules apply,
            // with the left one tried first. A matrix counts as a pointer to its element: a matrix
            // of double plus an int32 has type pointer to double.
            if (op == BinaryOp::Add || op == BinaryOp::Subtract) {
                for (Type* t : {a, b}) {
                    if (!t) continue;
                    if (t->isPointer()) return t;
                    if (t->isMatrix()) return types.pointerType(t->element());
                }
            }
            return arithmetic(ctx, a, b);
        }
        case NodeKind::Assign: {
            Type* place = in(0);
            // The type stored into wins over the type of the value: assigning a double to an int32
            // place gives int32. The value's type is used only if the place has no pointee.
            if (place && place->pointee()) return place->pointee();
            return in(1);
        }
        case NodeKind::Call: {
            Fcn* f = static_cast<CallExpr&>(node).function();
            if (!f) return types.untypedType();
            Type* ft = f->type();
            // Only the first result becomes the value of the call. A known function without
            // results, or without a type, makes the call void.
            if (ft && ft->numResults() > 0) return ft->result(0);
            return types.voidType();
        }
        case NodeKind::Element: {
            Type* t = in(0);
            if (!t) return nullptr;
            if (Type* e = t->element()) return e;
            if (Type* p = t->pointee()) return p;
            return types.untypedType();
        }
        case NodeKind::ElementPlace: {
            Type* t = in(0);
            Type* p = t ? t->pointee() : nullptr;
            if (!p) return types.pointerType(types.untypedType());
            // The base may point to a whole matrix or directly to an element; both lead to the
            // element type.
            Type* e = p->isMatrix() ? p->element() : p;
            // A constant vector of subscripts selects several elements at once. With 4 subscripts
            // into a matrix of single the result points to a 4-element matrix of single, not to
            // one single.
            if (isIndexVector(node.inData(1))) {
                std::size_t n = static_cast<ConstExpr*>(node.inData(1))->constant()->type()->numElements();
                return types.pointerType(types.matrixType(e, n));
            }
            return types.pointerType(e);
        }
        case NodeKind::Member: {
            Type* t = in(0);
            // Names and qualifiers are stripped so that a named or const record is still
            // recognised as a record. A base that is no pointer to a record ends in a pointer to
            // the untyped type.
            Type* record = t && t->pointee() ? t->pointee()->stripNamesAndQualifiers() : nullptr;
            Type* field = record && record->typeKind() == TypeKind::Record
                              ? record->fieldType(static_cast<MemberExpr&>(node).field())
                              : nullptr;
            return types.pointerType(field ? field : types.untypedType());
        }
        default: return nullptr;
    }
}

CoreDomainTypeChecker::CoreDomainTypeChecker(CG_Ctx& ctx, TypeFactory* types)
    : fCtx(Ctx::fromHandle(&ctx)), fTypes(types) {}
CoreDomainTypeChecker::~CoreDomainTypeChecker() = default;
Type* CoreDomainTypeChecker::defaultType(Node& node) { return detail::defaultTypeOf(node, *fCtx); }

// ---- Node factory ---------------------------------------------------------------------

NodeFactory::NodeFactory(Cfg& cfg, CoreDomainTypeChecker* checker) : fCfg(&cfg), fChecker(checker) {}

Type* NodeFactory::defaultType(Node& node) {
    // A checker given to the factory replaces the built-in rules for nodes created without an
    // explicit type.
    return fChecker ? fChecker->defaultType(node) : detail::defaultTypeOf(node, ctx());
}

namespace {
// Must be called after the inputs are set, because the default type is computed from them. An
// explicit type takes precedence.
template <class N>
N* finish(NodeFactory& f, N* node, Type* type) {
    node->setType(type ? type : f.defaultType(*node));
    return node;
}
}  // namespace

Expr* NodeFactory::varExpr(Var* var) {
    return finish(*this, new (ctx()) VarExpr(ctx(), var, nullptr), nullptr);
}

Expr* NodeFactory::derefExpr(Expr* address, Type* type) {
    auto* n = new (ctx()) DerefExpr(ctx(), nullptr);
    n->setInData(0, address);
    return finish(*this, n, type);
}

Expr* NodeFactory::constExpr(Const* c) {
    return finish(*this, new (ctx()) ConstExpr(ctx(), c, nullptr), nullptr);
}

Expr* NodeFactory::castExpr(Expr* value, Type* type) {
    auto* n = new (ctx()) CastExpr(ctx(), type);
    n->setInData(0, value);
    // Does not go through finish: the target type cannot be derived from the operand and was
    // already given to the constructor.
    return n;
}

Expr* NodeFactory::unaryExpr(UnaryOp op, Expr* operand, Type* type) {
    auto* n = new (ctx()) UnaryExpr(ctx(), op, nullptr);
    n->setInData(0, operand);
    return finish(*this, n, type);
}

Expr* NodeFactory::binaryExpr(BinaryOp op, Expr* left, Expr* right, Type* type) {
    BinaryExpr* n = op == BinaryOp::Divide ? new (ctx()) DivideExpr(ctx(), nullptr)
                    : op == BinaryOp::PointerOffset ? new (ctx()) PointerOffsetExpr(ctx(), nullptr)
                                                    : new (ctx()) BinaryExpr(ctx(), op, nullptr);
    n->setInData(0, left);
    n->setInData(1, right);
    return finish(*this, n, type);
}

Expr* NodeFactory::assignExpr(Expr* place, Expr* value) {
    auto* n = new (ctx()) AssignExpr(ctx(), nullptr);
    n->setInData(0, place);
    n->setInData(1, value);
    return finish(*this, n, nullptr);
}

Expr* NodeFactory::callExpr(Expr* function, Expr* const* args, std::size_t numArgs, Type* type) {
    return callExpr(function, args, numArgs, nullptr, 0, type);
}

Expr* NodeFactory::callExpr(Expr* function, Expr* const* args, std::size_t numArgs,
                            Expr* const* outPlaces, std::size_t numOutPlaces, Type* type) {
    auto* n = new (ctx()) CallExpr(ctx(), nullptr);
    // The function goes in first so that it takes input 0, which CallExpr::function reads and
    // where setInData records the call with the callee.
    n->appendInData(function);
    for (std::size_t i = 0; i < numArgs; ++i) n->appendInData(args[i]);
    for (std::size_t i = 0; i < numOutPlaces; ++i) n->appendInData(outPlaces[i]);
    // Output places follow the arguments, so this count is what separates them. With 2 arguments
    // and 1 output place, input 0 is the function, 1 and 2 are the arguments and 3 is the place.
    n->fNumOutPlaces = numOutPlaces;
    return finish(*this, n, type);
}

Expr* NodeFactory::elementExpr(Expr* matrix, Expr* const* subscripts, std::size_t numSubscripts,
                               Type* type) {
    auto* n = new (ctx()) ElementExpr(ctx(), nullptr, numSubscripts);
    n->setInData(0, matrix);
    // Input 0 is the matrix, so subscript i sits at input 1 + i.
    for (std::size_t i = 0; i < numSubscripts; ++i) n->setInData(1 + i, subscripts[i]);
    return finish(*this, n, type);
}

Expr* NodeFactory::elementPlaceExpr(Expr* place, Expr* subscript, Type* type) {
    auto* n = new (ctx()) ElementPlaceExpr(ctx(), nullptr);
    n->setInData(0, place);
    n->setInData(1, subscript);
    return finish(*this, n, type);
}

Expr* NodeFactory::memberExpr(Expr* address, char const* field, Type* type) {
    auto* n = new (ctx()) MemberExpr(ctx(), nullptr, ctx().string(field));
    n->setInData(0, address);
    return finish(*this, n, type);
}

Stmt* NodeFactory::exprStmt(Expr* expr) {
    auto* n = new (ctx()) ExprStmt(ctx());
    n->setInData(0, expr);
    return n;
}

Stmt* NodeFactory::commentStmt(char const* text) {
    return new (ctx()) CommentStmt(ctx(), ctx().string(text ? text : ""));
}

Region* RegionFactory::emptyRegion() {
    Ctx& c = fNodes->ctx();
    return new (c) Region(c);
}

Region* RegionFactory::basicBlock(Stmt* stmt) {
    Region* r = emptyRegion();
    if (stmt) r->append(stmt);
    return r;
}

// Moves the statements of both regions into a new if and returns it as a region of its own. The
// given regions end up empty; a null one leaves its branch empty.
Region* RegionFactory::ifRegion(Expr* condition, Region* thenRegion, Region* elseRegion) {
    Ctx& c = fNodes->ctx();
    auto* s = new (c) IfStmt(c);
    s->setInData(0, condition);
    for (int branch = 0; branch < 2; ++branch) {
        Region* r = branch == 0 ? thenRegion : elseRegion;
        Block& b = branch == 0 ? s->thenBlock() : s->elseBlock();
        if (!r) continue;
        for (std::size_t i = 0; i < r->size(); ++i) b.append(r->at(i));
        r->clear();
    }
    return basicBlock(s);
}

}  // namespace CG

// ---- C interface ----------------------------------------------------------------------

using namespace CG;

namespace {

// The place a C-level operand designates: a variable, or the location a value was read from.
Expr* toPlace(NodeFactory& f, Object* operand) {
    // A variable gets a fresh node for each use, since a node can have just one user.
    if (Var* v = dynamic_cast<Var*>(operand)) return f.varExpr(v);
    Expr* e = dynamic_cast<Expr*>(operand);
    if (DerefExpr::isa(e)) {
        // A value read from memory is turned back into its location: the deref's implicit
        // statement goes, and the address is detached for the new user. Assigning to an indexed
        // value thus stores through the element place itself, and the deref node is left without
        // an input.
        consumePending(e);
        Expr* address = static_cast<Expr*>(e->inData(0));
        e->setInData(0, nullptr);
        return address;
    }
    f.ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "an operand that is not a place");
    return nullptr;
}

// A C-level operand as a value.
Expr* toValue(NodeFactory& f, Object* operand) {
    // Variables are loaded through a new deref, constants are wrapped in a new node, and an
    // expression is returned as it is for its new user to take over.
    if (Var* v = dynamic_cast<Var*>(operand)) return f.derefExpr(f.varExpr(v));
    if (Const* c = dynamic_cast<Const*>(operand)) return f.constExpr(c);
    if (Expr* e = dynamic_cast<Expr*>(operand)) return e;
    f.ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "an operand that is neither node, constant nor variable");
    return nullptr;
}

// The address of the object an operand designates: a pointer value, or the operand's place.
Expr* toAddress(NodeFactory& f, Object* operand) {
    // Tested before toPlace, which would strip a loaded pointer down to the place where the
    // pointer is stored. Indexing a pointer variable therefore loads it, while indexing a matrix
    // variable uses the variable's own location.
    Expr* value = dynamic_cast<Expr*>(operand);
    if (value && value->type() && value->type()->isPointer()) return value;
    if (Var* v = dynamic_cast<Var*>(operand))
        if (v->type() && v->type()->isPointer()) return f.derefExpr(f.varExpr(v));
    return toPlace(f, operand);
}

// Accepts only a constant whose type is a matrix of char; other operands give null, which callers
// report. The pointer leads into the constant's own data, so it is valid no longer than that data.
char const* textOf(Object* operand) {
    Const* c = dynamic_cast<Const*>(operand);
    if (!c || !c->value() || !c->type() || !c->type()->isMatrix()) return nullptr;
    Type* e = c->type()->element();
    if (!e || e->builtinId() != CG_TYPE_CHAR) return nullptr;
    return reinterpret_cast<char const*>(c->value()->data());
}

BinaryOp binaryOp(int kind, bool& ok) {
    ok = true;
    switch (kind) {
        case CG_NODE_AND: return BinaryOp::And;
        case CG_NODE_OR: return BinaryOp::Or;
        case CG_NODE_ADD: return BinaryOp::Add;
        case CG_NODE_SUBTRACT: return BinaryOp::Subtract;
        case CG_NODE_MULTIPLY: return BinaryOp::Multiply;
        case CG_NODE_DIVIDE: return BinaryOp::Divide;
        case CG_NODE_LESS: return BinaryOp::Less;
        case CG_NODE_GREATER: return BinaryOp::Greater;
        case CG_NODE_LESS_EQUAL: return BinaryOp::LessEqual;
        case CG_NODE_GREATER_EQUAL: return BinaryOp::GreaterEqual;
        case CG_NODE_NOT_EQUAL: return BinaryOp::NotEqual;
        case CG_NODE_EQUAL: return BinaryOp::Equal;
        // The operator returned here is a filler; callers must look at ok first.
        default: ok = false; return BinaryOp::Add;
    }
}

// Builds the expression for one node of the C interface without placing it in a block. Failure
// gives null. Paths that have already reported the error return directly, while the others break
// out to the general message at the end.
Expr* makeNode(Cfg& cfg, int kind, Type* type, Object** ops, int count) {
    NodeFactory f(cfg);
    Ctx& ctx = cfg.ctx();
    auto need = [&](int n) {
        if (count == n) return true;
        ctx.fatal(CG_FATAL_INVALID_ARGUMENT, "node kind 0x%X takes %d operands, not %d",
                  static_cast<unsigned>(kind), n, count);
        return false;
    };
    bool binary = false;
    BinaryOp op = binaryOp(kind, binary);
    if (binary) {
        if (!need(2)) return nullptr;
        return f.binaryExpr(op, toValue(f, ops[0]), toValue(f, ops[1]), type);
    }
    switch (kind) {
        case CG_NODE_CONST:
            if (!need(1)) return nullptr;
            if (!dynamic_cast<Const*>(ops[0])) break;
            return f.constExpr(static_cast<Const*>(ops[0]));
        case CG_NODE_CAST:
            if (!need(1) || !type) break;
            return f.castExpr(toValue(f, ops[0]), type);
        case CG_NODE_NOT:
        case CG_NODE_NEGATE:
            if (!need(1)) return nullptr;
            return f.unaryExpr(kind == CG_NODE_NOT ? UnaryOp::Not : UnaryOp::Negate, toValue(f, ops[0]), type);
        case CG_NODE_ASSIGN: {
            if (!need(2)) return nullptr;
            Expr* place = toPlace(f, ops[0]);
            Expr* value = toValue(f, ops[1]);
            // A null operand was already reported by toPlace or toValue, so no second message is
            // raised.
            return place && value ? f.assignExpr(place, value) : nullptr;
        }
        case CG_NODE_CALL: {
            // The count is tested before ops[0] is read, because the caller fills in only the
            // first count entries.
            Const* fc = count >= 1 ? dynamic_cast<Const*>(ops[0]) : nullptr;
            if (!fc || !fc->isFunction()) break;
            Expr* args[64];
            if (count - 1 > 64) break;
            for (int i = 1; i < count; ++i) args[i - 1] = toValue(f, ops[i]);
            return f.callExpr(f.constExpr(fc), args, static_cast<std::size_t>(count - 1), type);
        }
        case CG_NODE_INDEX: {
            if (!need(2)) return nullptr;
            Expr* base = toAddress(f, ops[0]);
            if (!base) return nullptr;
            // The result is a deref over a place, so it works both as a value and, through
            // toPlace, as the target of an assignment or of taking an address.
            return f.derefExpr(f.elementPlaceExpr(base, toValue(f, ops[1])), type);
        }
        case CG_NODE_MEMBER: {
            if (!need(2)) return nullptr;
            char const* field = textOf(ops[1]);
            // The field name is checked first, since toAddress can detach nodes from the graph and
            // should not do so for a member that cannot be built.
            Expr* base = field ? toAddress(f, ops[0]) : nullptr;
            if (!base) break;
            return f.derefExpr(f.memberExpr(base, field), type);
        }
        case CG_NODE_DEREF:
            if (!need(1)) return nullptr;
            return f.derefExpr(toValue(f, ops[0]), type);
        case CG_NODE_ADDRESS:
            if (!need(1)) return nullptr;
            // A place node already has a pointer type, so the address is the place itself and no
            // further node is needed.
            return toPlace(f, ops[0]);
        case CG_NODE_VAR:
            if (!need(1) || !dynamic_cast<Var*>(ops[0])) break;
            return f.derefExpr(f.varExpr(static_cast<Var*>(ops[0])), type);
        default: break;
    }
    ctx.fatal(CG_FATAL_INVALID_ARGUMENT, "node kind 0x%X on these operands", static_cast<unsigned>(kind));
    return nullptr;
}

}  // namespace

extern "C" {

void cg_cfg_start_construction(CG_Cfg* cfg, void*) {
    // Closes the ifs still open until the body is the current block again. Each endIf pops one
    // entry and an empty stack yields the body, so the loop ends.
    if (Cfg* c = Cfg::fromHandle(cfg)) {
        while (c->constructionBlock() != &c->body()) c->endIf();
    }
}

CG_Node* cg_cfg_append_new_node(CG_Cfg* cfg, int kind, CG_Type* type, int count, ...) {
    Cfg* c = Cfg::fromHandle(cfg);
    if (!c) return nullptr;
    // Checked before the variable arguments are read, because the count sets both how many are
    // fetched and how much of the fixed array is filled.
    if (count < 0 || count > 64) {
        c->ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "%d operands", count);
        return nullptr;
    }
    Object* ops[64];
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) ops[i] = reinterpret_cast<Object*>(va_arg(args, void*));
    va_end(args);
    // A comment is a statement without a value, so it bypasses makeNode and the implicit statement
    // below.
    if (kind == CG_NODE_COMMENT) {
        char const* text = count == 1 ? textOf(ops[0]) : nullptr;
        if (!text) {
            c->ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "a comment takes one string constant");
            return nullptr;
        }
        return cg_cfg_append_comment(cfg, text);
    }
    Expr* e = makeNode(*c, kind, Type::fromHandle(type), ops, count);
    if (!e) return nullptr;
    // A statement of its own until a later node takes it.
    NodeFactory f(*c);
    Stmt* stmt = f.exprStmt(e);
    // The mark lets consumePending dissolve the statement. Appending a + b and then assigning it
    // to x first leaves a statement for the sum; the assignment takes the sum over, that statement
    // goes, and one statement for the assignment remains.
    stmt->markImplicit();
    c->constructionBlock()->append(stmt);
    // The handle is the expression's, not the statement's, since later nodes take the expression
    // as an operand.
    return e->handle();
}

CG_Node* cg_cfg_append_comment(CG_Cfg* cfg, const char* text) {
    Cfg* c = Cfg::fromHandle(cfg);
    if (!c) return nullptr;
    Stmt* s = NodeFactory(*c).commentStmt(text);
    c->constructionBlock()->append(s);
    return s->handle();
}

void cg_cfg_begin_if(CG_Cfg* cfg, CG_Node* condition) {
    Cfg* c = Cfg::fromHandle(cfg);
    Expr* e = Expr::fromHandle(condition);
    if (!c) return;
    if (!e) {
        c->ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "an if needs a condition");
        return;
    }
    c->beginIf(e);
}

void cg_cfg_begin_else(CG_Cfg* cfg) {
    if (Cfg* c = Cfg::fromHandle(cfg)) c->beginElse();
}

void cg_cfg_end_if(CG_Cfg* cfg) {
    if (Cfg* c = Cfg::fromHandle(cfg)) c->endIf();
}

// Ending does the same as starting: it closes open ifs and returns to the body. The node and the
// number are ignored.
void cg_cfg_end_construction(CG_Cfg* cfg, CG_Node*, int) { cg_cfg_start_construction(cfg, nullptr); }

}  // extern "C"
