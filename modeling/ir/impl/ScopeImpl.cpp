/*
 * Builds, looks up, prints and copies the tree of modules, variables and functions. New items
 * enter through addGenericScopeItem, which checks kind and name before the scope takes ownership,
 * and copyItemInto uses the same path recursively. A function owns three scopes and a body, and
 * its stack of open Ifs decides which block receives the next statement. Printing recurses through
 * asString, with indentLines adding one level of indentation per nesting step.
 */
#include "ir/impl/ScopeImpl.hpp"

#include <string>

#include "coreutil/pmu.h"
#include "ir/ExpressionData.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"

namespace pmir {

namespace {

// Shared by the items of every context in the process. It is incremented before use, so the first
// item gets 1, and a copied item gets a new serial of its own.
unsigned long gLastSerial = 0;

// Collects the items of a scope so that callers can walk them with indexes.
class ItemCollector : public GenericConstScopeItemVisitor {
public:
    void visit(ScopeItem const& item) override { items.push_back(&item); }
    pmu::vector<ScopeItem const*> items;
};

pmu::string exportPrefix(ScopeItem const& item) { return item.isExported() ? "export " : ""; }

}  // namespace

// Returns a snapshot of pointers that the scope still owns: items added later are missing from it,
// and the pointers end with the scope.
pmu::vector<ScopeItem const*> itemsOf(Scope const& scope) {
    ItemCollector collector;
    scope.visitItems(collector);
    return collector.items;
}

// Items that are not variables contribute just their name. An empty scope gives an empty string,
// which callers print as "()".
pmu::string parameterList(Scope const& scope) {
    pmu::string text;
    for (ScopeItem const* item : itemsOf(scope)) {
        if (!text.empty()) text += ", ";
        text += item->getName();
        if (Variable const* variable = dynamic_cast<Variable const*>(item)) {
            text += ": ";
            text += variable->getType().asString();
        }
    }
    return text;
}

// Empty lines stay empty: "a\n\nb" becomes "  a\n\n  b". Nested items pass through here once per
// enclosing level, so an item two levels deep ends up with four blanks.
pmu::string indentLines(pmu::string const& text) {
    pmu::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c != '\n') out += "  ";
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

GenericConstScopeItemVisitor::~GenericConstScopeItemVisitor() = default;

Scope::Scope(Context const& context) : Base(context) {}
ScopeItem::ScopeItem(Context const& context) : Base(context) {}
Module::Module(Context const& context) : ScopeItem(context) {}
Variable::Variable(Context const& context) : ScopeItem(context) {}
Function::Function(Context const& context) : ScopeItem(context) {}

Expression ScopeItem::operator()(Expression const& index) const { return Expression(*this)(index); }

Expression ScopeItem::operator()(Expression const& row, Expression const& column) const {
    return Expression(*this)(row, column);
}

// ---- ScopeImpl

ScopeImpl::ScopeImpl(Context const& context, ScopeItem* owner) : Scope(context), fOwner(owner) {}

ScopeImpl::~ScopeImpl() {
    // Later items may refer to earlier ones (a function body to a module variable).
    for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) delete *it;
}

// The three checks come before any allocation or registration, so a rejected item leaves the scope
// unchanged. They rely on context.error throwing rather than returning.
ScopeItem& ScopeImpl::addGenericScopeItem(ScopeItemType::Type kind, pmu::string const& name) {
    Context const& context = getContext();
    // Rejecting other kinds here guarantees that the switch below sets item before it is
    // dereferenced.
    if (kind != ScopeItemType::MODULE && kind != ScopeItemType::VARIABLE &&
        kind != ScopeItemType::FUNCTION) {
        context.error("pmir:scope:InvalidScopeItemType", name,
                      pmu::string(std::to_string(static_cast<int>(kind))));
    }
    if (!context.isValidIdentifier(name)) context.error("pmir:scope:InvalidIdentifier", name);
    // Uniqueness holds per scope: an input and a local of one function may share a name, because
    // they live in different scopes.
    if (fByName.count(name) != 0) context.error("pmir:scope:DuplicateScopeItemNames", name);

    ScopeItem* item = nullptr;
    switch (kind) {
        case ScopeItemType::MODULE: item = new ModuleImpl(*this, name); break;
        case ScopeItemType::VARIABLE: item = new VariableImpl(*this, name); break;
        case ScopeItemType::FUNCTION: item = new FunctionImpl(*this, name); break;
    }
    // The vector owns the item and keeps insertion order for visiting and printing; the map serves
    // lookup by name. Both must hold the same items.
    fItems.push_back(item);
    fByName[name] = item;
    return *item;
}

ScopeItem* ScopeImpl::lookupGenericScopeItem(pmu::string const& name) {
    auto it = fByName.find(name);
    return it == fByName.end() ? nullptr : it->second;
}

ScopeItem const* ScopeImpl::lookupGenericScopeItem(pmu::string const& name) const {
    auto it = fByName.find(name);
    return it == fByName.end() ? nullptr : it->second;
}

// Does not reserve the name, so a later add can still take it. The suffix is always put on the
// original name: with x and x1 present, x gives x2, not x11.
pmu::string ScopeImpl::makeUniqueName(pmu::string const& name) const {
    if (fByName.count(name) == 0) return name;
    for (unsigned long counter = 1;; ++counter) {
        pmu::string candidate = name + pmu::string(std::to_string(counter));
        if (fByName.count(candidate) == 0) return candidate;
    }
}

void ScopeImpl::visitItems(GenericConstScopeItemVisitor& visitor) const {
    // By index, so that a visitor may add items to this scope (they are visited too).
    for (std::size_t i = 0; i < fItems.size(); ++i) visitor.visit(*fItems[i]);
}

// A name clash renames the copy instead of raising an error: copying x into a scope that already
// has x adds x1.
ScopeItem& ScopeImpl::copyGenericItemIn(ScopeItem const& item) {
    return copyItemInto(item, *this, makeUniqueName(item.getName()));
}

// Looks at the direct owner only, so a scope without an owner, or one owned by a module, gives
// null even if that module sits inside a function.
Function* ScopeImpl::getFunction() const { return dynamic_cast<Function*>(fOwner); }

// ---- items

template <class Interface>
ItemImpl<Interface>::ItemImpl(ScopeImpl& scope, pmu::string const& name)
    : Interface(scope.getContext()),
      fScope(&scope),
      fName(name),
      fSerial(++gLastSerial),
      fExported(false) {}

// The inner scope just stores the this pointer, which matters because the module is still under
// construction here.
ModuleImpl::ModuleImpl(ScopeImpl& scope, pmu::string const& name)
    : ItemImpl<Module>(scope, name), fModuleScope(scope.getContext(), this) {}

ExpressionData* ModuleImpl::createExpressionData() const {
    pmu_assertion("a module has no reference node", __FILE__, __LINE__);
    return nullptr;
}

// A module m holding one untyped variable x prints as "module m\n  var x: LOGICAL\nend\n".
pmu::string ModuleImpl::asString() const {
    pmu::string text = exportPrefix(*this) + "module " + getName() + "\n";
    for (ScopeItem const* item : itemsOf(fModuleScope)) text += indentLines(item->asString());
    text += "end\n";
    return text;
}

VariableImpl::VariableImpl(ScopeImpl& scope, pmu::string const& name)
    : ItemImpl<Variable>(scope, name), fType(nullptr) {}

VariableImpl::~VariableImpl() { delete fType; }

ExpressionData* VariableImpl::createExpressionData() const { return new VariableRef(*this); }

pmu::string VariableImpl::asString() const {
    return exportPrefix(*this) + "var " + getName() + ": " + getType().asString() + "\n";
}

// The reference belongs to the variable, or to the context while no type is set. A later setType
// deletes the old type, so do not keep the reference across that call.
Type const& VariableImpl::getType() const {
    if (fType != nullptr) return *fType;
    return getContext().getBuiltinType(pmu::DataTypeId::LOGICAL);
}

void VariableImpl::setType(Type const& type) {
    // Cloning before the delete lets type be the variable's current type or a part of it. Cloning
    // into this variable's context allows a type from another context.
    Type* copy = type.clone(getContext());
    delete fType;
    fType = copy;
}

FunctionImpl::FunctionImpl(ScopeImpl& scope, pmu::string const& name)
    : ItemImpl<Function>(scope, name), fScopes(), fBody(nullptr) {
    // Passing this as owner is what makes getFunction on these scopes return this function.
    for (ScopeImpl*& s : fScopes) s = new ScopeImpl(scope.getContext(), this);
    fBody = new CompoundStatement(*this);
}

FunctionImpl::~FunctionImpl() {
    // The body goes first because its statements can refer to items in the scopes, which then go
    // in reverse order of creation.
    delete fBody;
    for (int k = 2; k >= 0; --k) delete fScopes[k];
}

ExpressionData* FunctionImpl::createExpressionData() const { return new FunctionRef(*this); }

pmu::string FunctionImpl::asString() const {
    pmu::string text = exportPrefix(*this) + "function " + getName() + "(" +
                       parameterList(*fScopes[0]) + ") -> (" + parameterList(*fScopes[1]) +
                       ")\n";
    for (ScopeItem const* item : itemsOf(*fScopes[2])) text += indentLines(item->asString());
    text += indentLines(fBody->asString());
    text += "end\n";
    return text;
}

// An invalid kind reports an assertion and then falls back to the locals, so a reference can still
// be returned.
Scope& FunctionImpl::getFunctionScope(FunctionScopeType::Type kind) {
    if (kind < 0 || kind > 2) {
        pmu_assertion("invalid function scope type", __FILE__, __LINE__);
        return *fScopes[2];
    }
    return *fScopes[kind];
}

Scope const& FunctionImpl::getFunctionScope(FunctionScopeType::Type kind) const {
    return getConstFunctionScope(kind);
}

Scope const& FunctionImpl::getConstFunctionScope(FunctionScopeType::Type kind) const {
    // The cast selects the non-const overload, which holds the range check. Without it the const
    // overload would call back into this method endlessly.
    return const_cast<FunctionImpl*>(this)->getFunctionScope(kind);
}

// Adds to the inputs and outputs without clearing them, so a name already present in the same
// scope raises the duplicate name error. The locals and the body are untouched.
void FunctionImpl::setSignature(FunctionSignature const& signature) {
    for (int k = 0; k < 2; ++k) {
        for (ScopeItem const* item : itemsOf(signature.getScope(k))) {
            copyItemInto(*item, *fScopes[k], item->getName());
        }
    }
}

// Searches inputs, outputs, then locals, and the first match wins: an input hides a local of the
// same name. Enclosing scopes are not searched.
ScopeItem* FunctionImpl::lookupScopeItem(pmu::string const& name) const {
    for (ScopeImpl* scope : fScopes) {
        if (ScopeItem* item = scope->lookupGenericScopeItem(name)) return item;
    }
    return nullptr;
}

ScopeItem& FunctionImpl::operator()(pmu::string const& name) {
    ScopeItem* item = lookupScopeItem(name);
    // The dereference below depends on this call not returning for an unknown name.
    if (item == nullptr) getContext().error("pmir:function:UnknownScopeItem", name, getName());
    return *item;
}

// The innermost open If decides: getStatements(true) is its then block, getStatements(false) its
// else block. After If(a), If(b), Else, statements go to the else block of b; after End they go to
// the then block of a.
CompoundStatement& FunctionImpl::getInsertionBlock() {
    if (fOpenIfs.empty()) return *fBody;
    OpenIf const& open = fOpenIfs.back();
    return open.statement->getStatements(!open.inElse);
}

void FunctionImpl::appendStatement(Statement* statement) {
    getInsertionBlock().appendStatement(statement);
}

void FunctionImpl::If(Expression const& condition) {
    IfStatement* statement = new IfStatement(*this);
    statement->setExpression(condition);
    // Must happen before the push below. Once the new If is on the stack, the insertion block is
    // its own then block and the statement would be appended to itself.
    appendStatement(statement);
    fOpenIfs.push_back(OpenIf{statement, false});
}

void FunctionImpl::Else() {
    if (fOpenIfs.empty()) {
        pmu_assertion("Else without an open If", __FILE__, __LINE__);
        return;
    }
    fOpenIfs.back().inElse = true;
}

void FunctionImpl::End() {
    if (fOpenIfs.empty()) {
        pmu_assertion("End without an open If", __FILE__, __LINE__);
        return;
    }
    // Only moves the insertion point back out; the If statement has been part of its enclosing
    // block since If was called.
    fOpenIfs.pop_back();
}

// ---- copies

ScopeItem& copyItemInto(ScopeItem const& item, Scope& scope, pmu::string const& name) {
    // Applies the checks of a normal add and creates the item in the target scope's context, which
    // may differ from the source's.
    ScopeItem& copy = scope.addGenericScopeItem(item.getScopeItemType(), name);
    copy.setExported(item.isExported());
    switch (item.getScopeItemType()) {
        case ScopeItemType::MODULE: {
            Module& module = dynamic_cast<Module&>(copy);
            // The new module scope starts empty, so inner items can keep their names without
            // clashing.
            for (ScopeItem const* inner : itemsOf(dynamic_cast<Module const&>(item).getModuleScope()))
                copyItemInto(*inner, module.getModuleScope(), inner->getName());
            break;
        }
        case ScopeItemType::VARIABLE:
            // A source variable with no type set reports LOGICAL, so its copy gets an explicit
            // LOGICAL type that compares and prints the same.
            dynamic_cast<Variable&>(copy).setType(dynamic_cast<Variable const&>(item).getType());
            break;
        case ScopeItemType::FUNCTION: {
            Function const& source = dynamic_cast<Function const&>(item);
            Function& function = dynamic_cast<Function&>(copy);
            // Inputs, outputs and locals are copied before the body, so the new function's own
            // items exist when its statements are cloned.
            for (int k = 0; k < 3; ++k) {
                auto kind = static_cast<FunctionScopeType::Type>(k);
                for (ScopeItem const* inner : itemsOf(source.getConstFunctionScope(kind)))
                    copyItemInto(*inner, function.getFunctionScope(kind), inner->getName());
            }
            function.getStatements().cloneFrom(source.getStatements());
            break;
        }
    }
    return copy;
}

}  // namespace pmir
