// The scope and item implementations, and the functions that copy and print items.
#ifndef PMIR_IMPL_SCOPEIMPL_HPP
#define PMIR_IMPL_SCOPEIMPL_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "ir/Scope.hpp"

namespace pmir {

class IfStatement;

class ScopeImpl : public Scope {
public:
    // owner: the module or function the scope belongs to, or null.
    ScopeImpl(Context const& context, ScopeItem* owner);
    ~ScopeImpl() override;

    ScopeItem& addGenericScopeItem(ScopeItemType::Type kind, pmu::string const& name) override;
    ScopeItem* lookupGenericScopeItem(pmu::string const& name) override;
    ScopeItem const* lookupGenericScopeItem(pmu::string const& name) const override;
    pmu::string makeUniqueName(pmu::string const& name) const override;
    void visitItems(GenericConstScopeItemVisitor& visitor) const override;
    ScopeItem& copyGenericItemIn(ScopeItem const& item) override;
    unsigned long getNumItems() const override { return fItems.size(); }
    ScopeItem* getOwner() const override { return fOwner; }
    Function* getFunction() const override;

private:
    ScopeItem* fOwner;
    pmu::vector<ScopeItem*> fItems;  // owned, insertion order
    pmu::map<pmu::string, ScopeItem*> fByName;
};

// Name, serial and export flag, shared by the three item kinds.
template <class Interface>
class ItemImpl : public Interface {
public:
    ItemImpl(ScopeImpl& scope, pmu::string const& name);

    pmu::string const& getName() const override { return fName; }
    unsigned long getSerial() const override { return fSerial; }
    bool isExported() const override { return fExported; }
    void setExported(bool exported) override { fExported = exported; }
    Scope& getScope() const override { return *fScope; }

private:
    ScopeImpl* fScope;
    pmu::string fName;
    unsigned long fSerial;
    bool fExported;
};

class ModuleImpl : public ItemImpl<Module> {
public:
    ModuleImpl(ScopeImpl& scope, pmu::string const& name);

    ScopeItemType::Type getScopeItemType() const override { return ScopeItemType::MODULE; }
    ExpressionData* createExpressionData() const override;
    pmu::string asString() const override;
    Scope& getModuleScope() override { return fModuleScope; }
    Scope const& getModuleScope() const override { return fModuleScope; }

private:
    ScopeImpl fModuleScope;
};

class VariableImpl : public ItemImpl<Variable> {
public:
    VariableImpl(ScopeImpl& scope, pmu::string const& name);
    ~VariableImpl() override;

    ScopeItemType::Type getScopeItemType() const override { return ScopeItemType::VARIABLE; }
    ExpressionData* createExpressionData() const override;
    pmu::string asString() const override;
    Type const& getType() const override;
    void setType(Type const& type) override;

private:
    Type* fType;  // owned; null means builtin LOGICAL
};

class FunctionImpl : public ItemImpl<Function> {
public:
    FunctionImpl(ScopeImpl& scope, pmu::string const& name);
    ~FunctionImpl() override;

    ScopeItemType::Type getScopeItemType() const override { return ScopeItemType::FUNCTION; }
    ExpressionData* createExpressionData() const override;
    pmu::string asString() const override;

    Scope& getFunctionScope(FunctionScopeType::Type kind) override;
    Scope const& getFunctionScope(FunctionScopeType::Type kind) const override;
    Scope const& getConstFunctionScope(FunctionScopeType::Type kind) const override;
    CompoundStatement& getStatements() override { return *fBody; }
    CompoundStatement const& getStatements() const override { return *fBody; }
    void setSignature(FunctionSignature const& signature) override;
    ScopeItem& operator()(pmu::string const& name) override;
    ScopeItem* lookupScopeItem(pmu::string const& name) const override;
    void appendStatement(Statement* statement) override;
    void If(Expression const& condition) override;
    void Else() override;
    void End() override;
    CompoundStatement& getInsertionBlock() override;

private:
    struct OpenIf {
        IfStatement* statement;
        bool inElse;
    };

    ScopeImpl* fScopes[3];       // owned: inputs, outputs, locals
    CompoundStatement* fBody;    // owned
    pmu::vector<OpenIf> fOpenIfs;  // innermost last
};

// Adds a deep copy of item to scope under name (errors as addGenericScopeItem).
ScopeItem& copyItemInto(ScopeItem const& item, Scope& scope, pmu::string const& name);

// The items of a scope in insertion order.
pmu::vector<ScopeItem const*> itemsOf(Scope const& scope);
// "u: REAL, v: REAL[3x1]": the scope's items with the types of its variables.
pmu::string parameterList(Scope const& scope);

// Each line of text prefixed by two blanks.
pmu::string indentLines(pmu::string const& text);

}  // namespace pmir

#endif
