// Implementation classes of the module lowering: type lowering, the symbol table, the
// builder, the scope walk with one item builder per kind, statement and expression lowering.
#ifndef PMIR_IRCODEGEN_IMPL_CGLOWERING_HPP
#define PMIR_IRCODEGEN_IMPL_CGLOWERING_HPP

#include <cstdint>
#include <typeinfo>
#include <unordered_map>

#include "coreutil/Allocate.hpp"
#include "corvex/cg.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"
#include "ircodegen/Cg.hpp"
#include "ircodegen/CgBuilder.hpp"

namespace pmir {

// A table that every node of a large module may look up: hashed.
template <class K, class V, class Hash = std::hash<K>>
using HashMap = std::unordered_map<K, V, Hash, std::equal_to<K>, pmu::Allocator<std::pair<const K, V>>>;

// Lowers IR types: builtin types through Cg::mapType, matrices to one-dimensional matrices of
// their element count (column-major order kept).
class CgTypeFactory : public Base {
public:
    CgTypeFactory(Context const& context, CG_Ctx& ctx);
    ~CgTypeFactory() override;
    CG::Type* lower(Type const& type);
    CG::TypeFactory& getTypeFactory() { return *fTypes; }
    CG_Ctx& getCgContext() const { return fCtx; }
    // The unnamed constant of the type holding the bytes. A scalar's is made once per type and
    // value and shared by every node that names that value, as nothing changes an unnamed
    // constant once made: a module of many literals holds few constants.
    CG::Const* constant(CG::Type* type, void const* bytes);

private:
    struct Scalar {
        CG::Type* type;
        std::uint64_t bits[2];
        bool operator==(Scalar const& o) const { return type == o.type && bits[0] == o.bits[0] && bits[1] == o.bits[1]; }
    };
    struct ScalarHash {
        std::size_t operator()(Scalar const& k) const {
            return std::hash<void const*>()(k.type) ^ std::hash<std::uint64_t>()(k.bits[0] * 0x9E3779B97F4A7C15ull ^ k.bits[1]);
        }
    };
    CG_Ctx& fCtx;
    CG::TypeFactory* fTypes;  // owned
    HashMap<Scalar, CG::Const*, ScalarHash> fScalars;
};

class CgSymbolTableImpl : public CgSymbolTable {
public:
    CgSymbolTableImpl(Context const& context, CG_Ctx& ctx);
    ~CgSymbolTableImpl() override;
    void resolve(CG::Scope& scope) override;
    void makeInternal(ScopeItem const& item) override;
    void insert(ScopeItem const& item, CG::Symbol* symbol, ReferenceMaker maker) override;
    Entry lookup(ScopeItem const& item) const override;

private:
    Context const& fContext;  // reports a reference left unresolved
    CG_Ctx& fCtx;
    CG::ConstFactory* fConsts;  // owned, no scope
    HashMap<unsigned long, Entry> fResolved;
    mutable HashMap<unsigned long, Entry> fForward;
    // Placeholder constant to the serial of its item (an 8-bit value cannot hold a serial).
    mutable HashMap<CG::Const const*, unsigned long> fPlaceholders;
};

class CgBuilderImpl : public CgBuilder {
public:
    CgBuilderImpl(Context const& context, CG_Ctx& ctx);
    ~CgBuilderImpl() override;
    void setScope(CG_Scope* scope) override;
    CG::Scope* build(Module const& module, bool check) override;
    CgSymbolTable* getSymbolTable() override;

    static CgBuilder* factory(Context const& context, CG_Ctx& ctx);

private:
    CG_Ctx& fCtx;
    CG::Scope* fScope;
    CgSymbolTableImpl* fSymbols;  // owned
    CgTypeFactory* fTypes;        // owned
};

class CgScopeItemBuilder : public pmu::AllocatorBase {
public:
    virtual ~CgScopeItemBuilder();
    virtual void build(ScopeItem const& item) = 0;
};

// build(ScopeItem) is a checked downcast (std::bad_cast on failure) to build(Item).
template <class Builder, class Item>
class CgScopeItemBuilderShim : public CgScopeItemBuilder {
public:
    void build(ScopeItem const& item) override { build(dynamic_cast<Item const&>(item)); }
    virtual void build(Item const& item) = 0;
};

// Visits the items of one IR scope and lowers each into the target scope.
class CgScopeBuilder : public GenericConstScopeItemVisitor {
public:
    typedef CgScopeItemBuilder* (*Creator)(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types);
    CgScopeBuilder(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types);
    ~CgScopeBuilder() override;
    void visit(ScopeItem const& item) override;

    // Item builders by scope-item kind, filled when the library loads.
    static Creator smCreators[3];

private:
    CgScopeItemBuilder* fBuilders[3];
    CG::Scope& fTarget;
    CgSymbolTable& fSymbols;
    CgTypeFactory& fTypes;
};

class CgExpressionBuilder;

// Lowers a function body into regions of its graph.
class CgCompoundStatementBuilder : public pmu::AllocatorBase {
public:
    CgCompoundStatementBuilder(CG::Cfg& cfg, CgTypeFactory& types, CgSymbolTable& symbols);
    ~CgCompoundStatementBuilder();
    // The region of the statements; null when there are none.
    CG::Region* build(CompoundStatement const& statements);
    void lowerStatement(Statement const& statement);
    void appendRegion(CG::Region* region);
    void appendStatement(CG::Stmt* statement);
    CgExpressionBuilder& expressions() { return *fExpressions; }
    CG::Cfg& cfg() { return fCfg; }

private:
    CG::Cfg& fCfg;
    CgExpressionBuilder* fExpressions;  // owned
    CG::Region* fCurrent;
};

class CgStatementVisitor : public StatementVisitor {
public:
    explicit CgStatementVisitor(CgCompoundStatementBuilder& builder) : fBuilder(builder) {}
    void visit(Statement const& statement) override { fBuilder.lowerStatement(statement); }

private:
    CgCompoundStatementBuilder& fBuilder;
};

class CgExpressionBuilder : public pmu::AllocatorBase {
public:
    CgExpressionBuilder(CgCompoundStatementBuilder& statements, CG::Cfg& cfg, CgTypeFactory& types,
                        CgSymbolTable& symbols);
    ~CgExpressionBuilder();
    // side 0: the assignable place; side 1: the value.
    CG::Expr* lower(int side, Expression const& expression);

    CgCompoundStatementBuilder& statements() { return fStatements; }
    CG::NodeFactory& nodes() { return *fNodes; }
    CG::RegionFactory& regions() { return *fRegions; }
    CgTypeFactory& types() { return fTypes; }
    MemPoolManager& pool() { return *fPool; }
    CgSymbolTable& symbols() { return fSymbols; }

private:
    CgCompoundStatementBuilder& fStatements;
    CG::NodeFactory* fNodes;      // owned
    CG::RegionFactory* fRegions;  // owned
    CgTypeFactory& fTypes;
    MemPoolManager* fPool;  // owned
    CgSymbolTable& fSymbols;
};

// Call arguments in storage of a pool.
template <class T>
class CgArray : public CG::Array<T, CG::IdComparator<T>> {
public:
    CgArray(MemPoolManager& pool, std::size_t size) : CG::Array<T, CG::IdComparator<T>>(pool.getPool(), size) {}
};

// The lowering tables, filled when the library loads.
struct CgLoweringTables {
    typedef void (*StatementLowering)(CgCompoundStatementBuilder&, Statement const&);
    typedef CG::Expr* (*ExpressionLowering)(CgExpressionBuilder&, Expression const&);
    typedef CG::Type* (*TypeLowering)(CgTypeFactory&, Type const&);
    static StatementLowering statements[2];
    static ExpressionLowering expressions[8][2];  // [kind][side]
    static TypeLowering types[3];
};

// The sanity checker of lowered modules: matrix variables pass, pointer-offset expressions
// are places, dereferences are checked against the pointee stripped of qualifiers.
class CgSanityChecker : public CG::SanityChecker {
public:
    CgSanityChecker(CG_Ctx& ctx, CG::SanityCheckOptions const& options);
    void checkLvalue(CG::Expr& expr) override;
    void checkDeref(CG::DerefExpr& deref) override;
    void checkVar(CG::Var& var) override;

private:
    CG::TypeEquality fTypeEquality;
    CG::SanityCheckOptions const* fOptions;
};

// ---- What the passes share ------------------------------------------------------------

// A scratch list in the pool of a pass.
template <class T>
CG::List<T> scratch(MemPoolManager& pool) {
    return CG::List<T>(CG::PoolAllocator<T>(pool.getPool()));
}

// Calls visit on each node of the function as the walk reaches it, for passes that only read:
// a large function's nodes are then read once, not once more from a list.
template <class Visit>
void forEachNode(CG::Fcn& fcn, Visit visit) {
    struct Visitor : CG::NodeVisitor {
        explicit Visitor(Visit& v) : fVisit(v) {}
        void visit(CG::Node& node) override { fVisit(node); }
        Visit& fVisit;
    } visitor(visit);
    fcn.cfg().walk(visitor);
}

// The function constants of the scope in symbol order, collected before a pass changes it.
void functionsOf(CG::Scope& scope, CG::List<CG::Fcn*>& out);

}  // namespace pmir

#endif
