// Scopes and the named items they hold: modules, variables and functions.
//
// Ownership: a scope owns its items and deletes them with itself; a module owns its scope, a
// function its three scopes and its body. Items are made only by their scope
// (addGenericScopeItem, copyGenericItemIn). Expression nodes refer to items without owning
// them, so an item must outlive every node that refers to it.
#ifndef PMIR_SCOPE_HPP
#define PMIR_SCOPE_HPP

#include "coreutil/String.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Ids.hpp"
#include "ir/IrKernelExport.hpp"

namespace pmir {

class CompoundStatement;
class Function;
class FunctionSignature;
class ScopeItem;
class Statement;
class Type;

class IRKERNEL_EXPORT GenericConstScopeItemVisitor {
public:
    virtual ~GenericConstScopeItemVisitor();
    virtual void visit(ScopeItem const& item) = 0;
};

// Passes on only the items that are a T (Module, Variable or Function).
template <class T>
class ConstScopeItemVisitor : public GenericConstScopeItemVisitor {
public:
    void visit(ScopeItem const& item) override;
    virtual void visit(T const& item) = 0;
};

class IRKERNEL_EXPORT Scope : public Base {
public:
    // A new item of the kind (0 module, 1 variable, 2 function) appended to the scope.
    // Errors (through the context, with the name as first argument):
    // "pmir:scope:InvalidScopeItemType" for another kind, "pmir:scope:InvalidIdentifier"
    // when the environment refuses the name, "pmir:scope:DuplicateScopeItemNames" when the
    // scope already has an item of that name.
    virtual ScopeItem& addGenericScopeItem(ScopeItemType::Type kind, pmu::string const& name) = 0;
    // The item of that name in this scope only (enclosing scopes are not searched), or null.
    virtual ScopeItem* lookupGenericScopeItem(pmu::string const& name) = 0;
    virtual ScopeItem const* lookupGenericScopeItem(pmu::string const& name) const = 0;
    // name when no item has it, else the first of name1, name2, ... that is free.
    virtual pmu::string makeUniqueName(pmu::string const& name) const = 0;
    // Once per item, in insertion order.
    virtual void visitItems(GenericConstScopeItemVisitor& visitor) const = 0;
    // A deep copy of item (from any scope or context) added under makeUniqueName of its name.
    // References inside a copied function to its own variables are redirected to the copy's.
    virtual ScopeItem& copyGenericItemIn(ScopeItem const& item) = 0;
    virtual unsigned long getNumItems() const = 0;
    // The module or function this scope belongs to; null for a global or signature scope.
    virtual ScopeItem* getOwner() const = 0;
    // The owner when it is a function, else null.
    virtual Function* getFunction() const = 0;

protected:
    explicit Scope(Context const& context);
};

class IRKERNEL_EXPORT ScopeItem : public Base {
public:
    virtual ScopeItemType::Type getScopeItemType() const = 0;
    virtual pmu::string const& getName() const = 0;
    // Process-wide creation number: unique, increasing in creation order, starting at 1.
    virtual unsigned long getSerial() const = 0;
    virtual bool isExported() const = 0;
    virtual void setExported(bool exported) = 0;
    // The scope that holds the item.
    virtual Scope& getScope() const = 0;
    // A new reference node (VariableRef, FunctionRef) carrying one reference that the caller
    // owns; null (after an assertion) for a module.
    virtual ExpressionData* createExpressionData() const = 0;
    // Printed form, lines ending in "\n" (see Function).
    virtual pmu::string asString() const = 0;

    // Element of the item at a linear index: MatrixRef(reference, index, 0).
    Expression operator()(Expression const& index) const;
    Expression operator()(Expression const& row, Expression const& column) const;

protected:
    explicit ScopeItem(Context const& context);
};

class IRKERNEL_EXPORT Module : public ScopeItem {
public:
    virtual Scope& getModuleScope() = 0;
    virtual Scope const& getModuleScope() const = 0;

protected:
    explicit Module(Context const& context);
};

class IRKERNEL_EXPORT Variable : public ScopeItem {
public:
    // The context's builtin LOGICAL type until a type is set.
    virtual Type const& getType() const = 0;
    // Keeps a copy in the variable's context; the caller keeps type.
    virtual void setType(Type const& type) = 0;

protected:
    explicit Variable(Context const& context);
};

// Printed form:
//   function f(u: REAL) -> (y: REAL)
//     var t: REAL[3x1]
//     y = u * t(0, 0)
//     if (c) {
//       ...
//     } else {
//       ...
//     }
//   end
// with "export " before "function" for an exported function.
class IRKERNEL_EXPORT Function : public ScopeItem {
public:
    virtual Scope& getFunctionScope(FunctionScopeType::Type kind) = 0;
    virtual Scope const& getFunctionScope(FunctionScopeType::Type kind) const = 0;
    virtual Scope const& getConstFunctionScope(FunctionScopeType::Type kind) const = 0;
    // The body.
    virtual CompoundStatement& getStatements() = 0;
    virtual CompoundStatement const& getStatements() const = 0;

    // Adds copies (same names and types, new serials) of the signature's inputs and outputs
    // to the function's input and output scopes; a name already there is a
    // "pmir:scope:DuplicateScopeItemNames" error.
    virtual void setSignature(FunctionSignature const& signature) = 0;
    // The item of that name in the inputs, else the outputs, else the locals; none is a
    // "pmir:function:UnknownScopeItem" error (name, function name).
    virtual ScopeItem& operator()(pmu::string const& name) = 0;
    virtual ScopeItem* lookupScopeItem(pmu::string const& name) const = 0;

    // Appends at the insertion point; the block takes ownership. The insertion point is the
    // end of the body unless inside If/Else/End.
    virtual void appendStatement(Statement* statement) = 0;
    // Appends an if statement and moves the insertion point into its then-branch.
    virtual void If(Expression const& condition) = 0;
    // Moves the insertion point to the else-branch of the innermost open if.
    virtual void Else() = 0;
    // Closes the innermost open if: appending continues after it. Else or End without an
    // open if is reported as an assertion and changes nothing.
    virtual void End() = 0;
    // The block that appendStatement appends to.
    virtual CompoundStatement& getInsertionBlock() = 0;

protected:
    explicit Function(Context const& context);
};

template <class T>
void ConstScopeItemVisitor<T>::visit(ScopeItem const& item) {
    if (T const* typed = dynamic_cast<T const*>(&item)) visit(*typed);
}

}  // namespace pmir

#endif
