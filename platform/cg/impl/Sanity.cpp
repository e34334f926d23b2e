// The sanity checker of the core domain.
#include <cstdio>

#include "CgInternal.hpp"

namespace CG {

namespace {
// The result is spliced into "failed at a %s node", so a null node reads as "none" and a kind
// without a case as "node".
char const* kindName(Node const* node) {
    if (!node) return "none";
    switch (node->nodeKind()) {
        case NodeKind::Const: return "constant";
        case NodeKind::Var: return "variable reference";
        case NodeKind::Deref: return "dereference";
        case NodeKind::Cast: return "cast";
        case NodeKind::Unary: return "unary operator";
        case NodeKind::Binary: return "binary operator";
        case NodeKind::Assign: return "assignment";
        case NodeKind::Call: return "call";
        case NodeKind::Element: return "element";
        case NodeKind::ElementPlace: return "element place";
        case NodeKind::Member: return "member";
        case NodeKind::ExprStmt: return "expression statement";
        case NodeKind::Comment: return "comment";
        case NodeKind::If: return "if";
    }
    return "node";
}
char const* const kFile = "cg/SanityChecker";
}  // namespace

SanityChecker::SanityChecker(CG_Ctx& ctx, SanityCheckOptions const& options)
    : fCtx(Ctx::fromHandle(&ctx)), fOptions(options) {}

SanityChecker::~SanityChecker() = default;

// A failure is counted in fErrors before it goes to the context's assertion. Nothing here stops
// the check, so callers must stay valid when the call returns after a failure.
void SanityChecker::errorAssert(bool condition, Node const* node, int code, char const* file, int line,
                                char const* text) {
    if (condition) return;
    ++fErrors;
    // A longer message is cut to 511 characters and its terminator.
    char message[512];
    std::snprintf(message, sizeof message, "sanity check %d failed at a %s node: %s", code, kindName(node),
                  text ? text : "");
    fCtx->assertion(file, line, message);
}

void SanityChecker::doModule(Scope& scope) {
    detail::logPass("CG::SanityChecker::doModule(%s)", detail::logName(&scope));
    // The list allocates from this pool, so the inner block ends its lifetime before the pool is
    // destroyed.
    CG_Pool* pool = cg_pool_create_(fCtx->handle(), __FILE__, __LINE__);
    {
        List<Fcn*> list{PoolAllocator<Fcn*>(pool)};
        detail::functionsOf(scope, list, true);
        for (Fcn* f : list)
            if (!f->isExternal()) doFcn(*f);
    }
    cg_pool_destroy(pool);
}

// Variables are checked from the two scopes, so those that no expression references are covered
// too; the walk then checks the body. Skipping external functions is left to doModule.
void SanityChecker::doFcn(Fcn& fcn) {
    if (fOptions.variableChecks())
        for (Scope* s : {&fcn.ioScope(), &fcn.localScope()})
            for (std::size_t i = 0; i < s->numSymbols(); ++i)
                if (Var* v = dynamic_cast<Var*>(s->symbol(i))) checkVar(*v);
    struct Checker : NodeVisitor {
        explicit Checker(SanityChecker& c) : c(c) {}
        void visit(Node& n) override { c.checkNode(n); }
        SanityChecker& c;
    } checker(*this);
    fcn.cfg().walk(checker);
}

void SanityChecker::checkNode(Node& node) {
    if (fOptions.graphChecks())
        for (std::size_t i = 0; i < node.numInData(); ++i) {
            Node* in = node.inData(i);
            // The link must hold both ways: the operand in slot 1 must name this node as its
            // consumer and 1 as its index. A node has one consumer, so an operand shared by two
            // nodes fails at one of them at least. Empty slots pass.
            errorAssert(!in || (in->outData() == &node && in->outDataDstIndex() == i), &node, 3, kFile,
                        __LINE__, "in->outData() == node");
        }
    // Statements carry no type; cg_propagate_default_types skips the same three kinds.
    bool statement = ExprStmt::isa(&node) || CommentStmt::isa(&node) || IfStmt::isa(&node);
    if (fOptions.typeChecks() && !statement)
        errorAssert(node.type() != nullptr, &node, 4, kFile, __LINE__, "node.type() != nullptr");
    switch (node.nodeKind()) {
        case NodeKind::Deref: checkDeref(static_cast<DerefExpr&>(node)); break;
        case NodeKind::Assign:
            // Slot 0 of an assignment is the place written, slot 1 the value.
            if (node.inData(0)) checkLvalue(*static_cast<Expr*>(node.inData(0)));
            break;
        default: break;
    }
}

// An ElementPlace is accepted where an Element, which is a value, is not.
void SanityChecker::checkLvalue(Expr& expr) {
    if (!fOptions.lvalueChecks()) return;
    bool ok = VarExpr::isa(&expr) || ElementPlaceExpr::isa(&expr) || MemberExpr::isa(&expr) ||
              (DerefExpr::isa(&expr) && PointerType::isa(expr.type()));
    errorAssert(ok, &expr, 1, kFile, __LINE__, "isLvalue( expr )");
}

void SanityChecker::checkDeref(DerefExpr& deref) {
    Node* operand = deref.inData(0);
    Type* childType = operand ? operand->type() : nullptr;
    // An untyped dereference is judged by the option alone, and its operand is not looked at.
    if (deref.type() && deref.type()->isUntyped()) {
        errorAssert(fOptions.allowUnknownType(), &deref, 10, kFile, __LINE__, "allowUnknownType()");
        return;
    }
    errorAssert(PointerType::isa(childType), &deref, 0, kFile, __LINE__, "PointerType::isa( childType )");
    // errorAssert may return after a failure, and pointee() needs a pointer type.
    if (!PointerType::isa(childType)) return;
    errorAssert(TypeEquality().equal(deref.type(), childType->pointee()), &deref, 0, kFile, __LINE__,
                "equal( derefType, baseType )");
}

// Variables have no node to pass, and both checks share code 2, so only the text tells them apart.
// A missing type is reported once, since the second check lets null through.
void SanityChecker::checkVar(Var& var) {
    errorAssert(var.type() != nullptr, nullptr, 2, kFile, __LINE__, "var.type() != nullptr");
    errorAssert(!var.type() || !var.type()->isMatrix(), nullptr, 2, kFile, __LINE__,
                "!isMatrix( var.type() )");
}

}  // namespace CG
