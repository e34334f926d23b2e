// The module lowering: its builder (made through a registered factory), the symbol table that
// connects IR scope items to the symbols made for them, and the hook through which a client
// lowers its own custom IR nodes.
#ifndef PMIR_IRCODEGEN_CGBUILDER_HPP
#define PMIR_IRCODEGEN_CGBUILDER_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/cg.hpp"
#include "ircodegen/IrCodegenExport.hpp"

namespace pmir {

class Context;
class Module;
class ScopeItem;

class IRCODEGEN_EXPORT CgSymbolTable : public pmu::AllocatorBase {
public:
    // Makes the expression through which code refers to a symbol.
    typedef CG::Expr* (*ReferenceMaker)(CG::NodeFactory& nodes, CG::Symbol* symbol);
    struct Entry {
        CG::Symbol* symbol;
        ReferenceMaker maker;
    };

    virtual ~CgSymbolTable();
    // Replaces the references to items that were lowered after they were referred to.
    virtual void resolve(CG::Scope& scope) = 0;
    // Clears both export bits of the symbol of a lowered function.
    virtual void makeInternal(ScopeItem const& item) = 0;
    // Records the item's symbol; an item keeps its first symbol.
    virtual void insert(ScopeItem const& item, CG::Symbol* symbol, ReferenceMaker maker) = 0;
    // The item's entry; for an item not lowered yet, a placeholder constant named like it.
    virtual Entry lookup(ScopeItem const& item) const = 0;

    void addSymbol(ScopeItem const& item, CG::Symbol* symbol, ReferenceMaker maker);
    void addSymbol(ScopeItem const& item, CG_Symbol* symbol, ReferenceMaker maker);
    // An expression for the item: a variable's address, a function's constant, or the
    // placeholder of an item not lowered yet; null when the table has no entry.
    CG::Expr* reference(CG::NodeFactory& nodes, ScopeItem const& item) const;

    // The reference makers: the address of a variable, the constant of a function.
    static CG::Expr* variableReference(CG::NodeFactory& nodes, CG::Symbol* symbol);
    static CG::Expr* constantReference(CG::NodeFactory& nodes, CG::Symbol* symbol);
};

class IRCODEGEN_EXPORT CgBuilder : public pmu::AllocatorBase {
public:
    typedef CgBuilder* (*Factory)(Context const& context, CG_Ctx& ctx);

    virtual ~CgBuilder();
    // Makes build lower into scope instead of a new one.
    virtual void setScope(CG_Scope* scope) = 0;
    // Lowers the module and runs type propagation (checked when check is set) and the
    // post-build pipeline; returns the scope that holds the result.
    virtual CG::Scope* build(Module const& module, bool check) = 0;
    virtual CgSymbolTable* getSymbolTable() = 0;

    // The registered factory (libircodegen registers its own when it loads).
    static Factory smFactory;
    // Stores the factory, replacing an earlier one; returns true.
    static bool registerBuilderFactory(Factory factory);
    // A new builder from the registered factory; the caller deletes it.
    static CgBuilder* create(Context const& context, CG_Ctx& ctx);
};

// Implemented by a client whose custom IR nodes (pmir::CustomExpressionData) lower
// themselves: build returns the region that computes the node's value into the result (the
// address of a variable of the node's lowered type) from the lowered operands.
class IRCODEGEN_EXPORT CustomCgBuilder : public pmu::AllocatorBase {
public:
    virtual ~CustomCgBuilder();
    virtual CG::Region* build(CG::RegionFactory& regions, CG::NodeFactory& nodes, CG::TypeFactory& types,
                              pmu::vector<CG::Expr*> const& operands, CG::Expr* result) = 0;
};

}  // namespace pmir

#endif
