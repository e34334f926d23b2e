// Module, scope, function and variable lowering: the builder and its factory, the symbol
// table with placeholders, type lowering, and the item builders.
#include <cstring>

#include "CgLowering.hpp"
#include "coreutil/pmu.h"
#include "ir/ExpressionData.hpp"

namespace pmir {

// ---- Symbol table ---------------------------------------------------------------------

CgSymbolTable::~CgSymbolTable() = default;

// Stores the symbol with the function that later builds an expression for it. The maker must match
// the kind of symbol, because the makers below downcast without a check.
void CgSymbolTable::addSymbol(ScopeItem const& item, CG::Symbol* symbol, ReferenceMaker maker) {
    insert(item, symbol, maker);
}

// Wraps a raw library handle and goes through the overload above, so both forms end in insert().
void CgSymbolTable::addSymbol(ScopeItem const& item, CG_Symbol* symbol, ReferenceMaker maker) {
    addSymbol(item, CG::Symbol::fromHandle(symbol), maker);
}

// Returns null when the entry has no symbol or no maker. With CgSymbolTableImpl, an item not added
// yet still gives an expression, because lookup() makes a placeholder for it.
CG::Expr* CgSymbolTable::reference(CG::NodeFactory& nodes, ScopeItem const& item) const {
    Entry entry = lookup(item);
    return entry.symbol && entry.maker ? entry.maker(nodes, entry.symbol) : nullptr;
}

// The static_cast is unchecked: pass this maker only with a symbol that really is a CG::Var.
CG::Expr* CgSymbolTable::variableReference(CG::NodeFactory& nodes, CG::Symbol* symbol) {
    return nodes.varExpr(static_cast<CG::Var*>(symbol));
}

// Serves both lowered functions, which are constants here, and the placeholders of lookup(). The
// symbol must be a CG::Const, as the cast is unchecked.
CG::Expr* CgSymbolTable::constantReference(CG::NodeFactory& nodes, CG::Symbol* symbol) {
    return nodes.constExpr(static_cast<CG::Const*>(symbol));
}

CgSymbolTableImpl::CgSymbolTableImpl(Context const& context, CG_Ctx& ctx)
    : fContext(context), fCtx(ctx), fConsts(new CG::ConstFactory(ctx)) {}

CgSymbolTableImpl::~CgSymbolTableImpl() { delete fConsts; }

void CgSymbolTableImpl::insert(ScopeItem const& item, CG::Symbol* symbol, ReferenceMaker maker) {
    // The map's insert leaves an existing entry alone, so the first symbol added for a serial
    // stays and a later one for the same item is dropped.
    fResolved.insert(std::make_pair(item.getSerial(), Entry{symbol, maker}));
}

// Looks among the real symbols first, then among the placeholders already handed out, and makes a
// new placeholder last. A reference to an item lowered later can therefore be built at once and is
// exchanged in resolve(). The method is const, yet it fills the two mutable maps.
CgSymbolTable::Entry CgSymbolTableImpl::lookup(ScopeItem const& item) const {
    unsigned long serial = item.getSerial();
    auto resolved = fResolved.find(serial);
    if (resolved != fResolved.end()) return resolved->second;
    auto forward = fForward.find(serial);
    if (forward != fForward.end()) return forward->second;
    // The cast keeps only the low eight bits: serials 44 and 300 both give the value 44. The value
    // therefore never identifies the item; fPlaceholders does, by the constant's address. The
    // item's name goes along so that resolve() can name it in an error.
    CG::Const* placeholder = fConsts->int8Const(static_cast<std::int8_t>(serial), item.getName().c_str());
    Entry entry{placeholder, &CgSymbolTable::constantReference};
    fForward.insert(std::make_pair(serial, entry));
    fPlaceholders.insert(std::make_pair(placeholder, serial));
    return entry;
}

namespace {
// The placeholder constant a constant node refers to, or null.
CG::Const* placeholderOf(CG::Node* n, HashMap<CG::Const const*, unsigned long> const& placeholders,
                         unsigned long* serial) {
    // ConstExpr::isa must hold before the downcast below. On each null return the caller's serial
    // is left untouched.
    if (!CG::ConstExpr::isa(n)) return nullptr;
    // The few placeholders are looked up before the constant itself is read.
    CG::Const* c = static_cast<CG::ConstExpr*>(n)->constant();
    auto it = c ? placeholders.find(c) : placeholders.end();
    // A null constant leaves through the first test, so isInteger() is called only on a constant
    // that was found in the map.
    if (it == placeholders.end() || !c->isInteger()) return nullptr;
    *serial = it->second;
    return c;
}

// Collects the placeholders in the functions of this scope and, by recursion, of its child scopes.
// It only reads: nothing is replaced here, so whatever it finds counts as unresolved for the
// caller.
void placeholdersLeft(CG::Scope& scope, HashMap<CG::Const const*, unsigned long> const& placeholders,
                      CG::List<CG::Const*>& out) {
    for (std::size_t i = 0; i < scope.numSymbols(); ++i)
        if (CG::Const* c = dynamic_cast<CG::Const*>(scope.symbol(i)))
            if (CG::Fcn* f = c->asFcn()) {
                unsigned long serial = 0;
                forEachNode(*f, [&](CG::Node& n) {
                    if (CG::Const* p = placeholderOf(&n, placeholders, &serial)) out.push_back(p);
                });
            }
    for (std::size_t i = 0; i < scope.numChildren(); ++i) placeholdersLeft(*scope.child(i), placeholders, out);
}
}  // namespace

// Exchanges placeholders for real references in the functions directly in the scope, then looks
// for any in the child scopes. It must run after the items have been visited, since only then does
// fResolved hold the symbols that were missing when the references were built.
void CgSymbolTableImpl::resolve(CG::Scope& scope) {
    MemPoolManager pool(fCtx);
    CG::List<CG::Fcn*> fcns{CG::PoolAllocator<CG::Fcn*>(pool.getPool())};
    for (std::size_t i = 0; i < scope.numSymbols(); ++i)
        if (CG::Const* c = dynamic_cast<CG::Const*>(scope.symbol(i)))
            if (cg_const_is_function(c->handle())) fcns.push_back(c->asFcn());
    // A reference that is still a placeholder would be written as a call through an integer
    // constant: refuse it. The scope's own functions are checked in the walk that resolves.
    CG::List<CG::Const*> left{CG::PoolAllocator<CG::Const*>(pool.getPool())};
    for (CG::Fcn* f : fcns) {
        // The placeholders first, from one walk: their replacement changes the graph.
        CG::List<CG::Node*> nodes{CG::PoolAllocator<CG::Node*>(pool.getPool())};
        forEachNode(*f, [&](CG::Node& n) {
            unsigned long serial = 0;
            if (placeholderOf(&n, fPlaceholders, &serial)) nodes.push_back(&n);
        });
        CG::NodeFactory factory(f->cfg());
        for (CG::Node* n : nodes) {
            // The list holds nodes only, so the serial is looked up again. A node that no longer
            // refers to a placeholder by now is skipped.
            unsigned long serial = 0;
            CG::Const* placeholder = placeholderOf(n, fPlaceholders, &serial);
            if (!placeholder) continue;
            auto forward = fForward.find(serial);
            auto resolved = fResolved.find(serial);
            // A replacement needs both a real symbol for the serial and a forward entry that names
            // this very placeholder. Otherwise the reference goes to the error list and the graph
            // keeps it.
            if (forward == fForward.end() || forward->second.symbol != placeholder || resolved == fResolved.end()) {
                left.push_back(placeholder);
                continue;
            }
            // The consuming node and its input slot say where the new expression belongs, so that,
            // for instance, the second operand stays the second operand. A node without a consumer
            // has no slot to fill.
            CG::Node* consumer = n->outData();
            std::size_t slot = n->outDataDstIndex();
            // The maker stored with the symbol decides the kind of expression, and the factory is
            // that of the function being changed, so the new node belongs to the same graph.
            CG::Expr* replacement = resolved->second.maker(factory, resolved->second.symbol);
            if (consumer) consumer->setInData(slot, replacement);
        }
    }
    for (std::size_t i = 0; i < scope.numChildren(); ++i) placeholdersLeft(*scope.child(i), fPlaceholders, left);
    // One error is reported however many references are left: the first in the list, by the item
    // name its placeholder was given.
    if (!left.empty()) fContext.error("pmir:cg:UnresolvedReference", pmu::string(left[0]->name()));
}

// Clears the export flag and leaves the other flags as they are. Call it once the function is
// lowered: for an item not yet added, lookup() yields an integer placeholder, which is no
// function, and nothing changes.
void CgSymbolTableImpl::makeInternal(ScopeItem const& item) {
    Entry entry = lookup(item);
    CG::Const* c = dynamic_cast<CG::Const*>(entry.symbol);
    if (c && c->isFunction()) c->setFlags(c->flags() & ~static_cast<std::uint32_t>(CG_FLAG_EXPORT));
}

// ---- Types ----------------------------------------------------------------------------

CgTypeFactory::CgTypeFactory(Context const& context, CG_Ctx& ctx)
    : Base(context), fCtx(ctx), fTypes(new CG::TypeFactory(ctx)) {}

CgTypeFactory::~CgTypeFactory() { delete fTypes; }

CG::Const* CgTypeFactory::constant(CG::Type* type, void const* bytes) {
    std::size_t const size = type ? type->fixedSize() : 0;
    auto make = [&] { return CG::ConstFactory(fCtx).createConst(CG::Value::createDirectValuePtr(type, bytes, nullptr), nullptr); };
    // Only non-matrix values of 1 to 16 bytes are shared, 16 being the size of Scalar::bits. A
    // null type has size 0 and leaves on the first test, before isMatrix() could be called on it.
    if (size == 0 || size > sizeof(Scalar::bits) || type->isMatrix()) return make();
    // The bits start at zero because a short value fills only part of them: a 4-byte value leaves
    // 12 bytes, which must be equal for equal values to meet. Keys compare bytes, not numbers, so
    // 0.0 and -0.0 get separate constants.
    Scalar key{type, {0, 0}};
    if (bytes) std::memcpy(key.bits, bytes, size);
    // A new key starts as a null pointer, which marks the constant as still to be made. The
    // reference stays valid across make(), as that does not touch fScalars.
    CG::Const*& c = fScalars[key];
    if (!c) c = make();
    return c;
}

// Dispatches on the type id through the table that Registration fills. An id outside 0 to 2, or
// one without an entry, gives null, which callers such as lowerMatrix must expect.
CG::Type* CgTypeFactory::lower(Type const& type) {
    int id = type.getTypeId();
    if (id < 0 || id > 2 || !CgLoweringTables::types[id]) return nullptr;
    return CgLoweringTables::types[id](*this, type);
}

namespace {
CG::Type* lowerBuiltin(CgTypeFactory& f, Type const& type) {
    return Cg::mapType(f.getTypeFactory(), static_cast<BuiltinType const&>(type).getType());
}
CG::Type* lowerSignature(CgTypeFactory&, Type const&) {
    pmu_assertion("not yet supported", "ir/CgFunction", 54);
    return nullptr;
}
// Lowers the element type through the same table first, and a null from there is passed on. A 2 by
// 3 matrix becomes one dimension of 6; n is passed by address as an array of that single extent.
CG::Type* lowerMatrix(CgTypeFactory& f, Type const& type) {
    CG::Type* element = f.lower(type.getBaseType());
    if (!element) return nullptr;
    std::size_t n = type.getDimension().getNumElements();
    return f.getTypeFactory().matrixType(element, &n, 1, nullptr);
}
}  // namespace

// Static storage is zeroed before any constructor runs, so the entries are null until Registration
// writes them and are not cleared afterwards.
CgLoweringTables::TypeLowering CgLoweringTables::types[3];

// ---- Builder --------------------------------------------------------------------------

CgBuilder::Factory CgBuilder::smFactory = nullptr;

CgBuilder::~CgBuilder() = default;

// There is one slot: a later registration replaces the earlier factory.
bool CgBuilder::registerBuilderFactory(Factory factory) {
    smFactory = factory;
    return true;
}

CgBuilder* CgBuilder::create(Context const& context, CG_Ctx& ctx) {
    if (!smFactory) {
        pmu_assertion("CgBuilder::smFactory", "foundation/CgBuilder", 30);
        return nullptr;
    }
    return smFactory(context, ctx);
}

CustomCgBuilder::~CustomCgBuilder() = default;

CgBuilderImpl::CgBuilderImpl(Context const& context, CG_Ctx& ctx)
    : fCtx(ctx), fScope(nullptr), fSymbols(new CgSymbolTableImpl(context, ctx)),
      fTypes(new CgTypeFactory(context, ctx)) {}

CgBuilderImpl::~CgBuilderImpl() {
    delete fSymbols;
    delete fTypes;
}

CgBuilder* CgBuilderImpl::factory(Context const& context, CG_Ctx& ctx) { return new CgBuilderImpl(context, ctx); }

void CgBuilderImpl::setScope(CG_Scope* scope) { fScope = CG::Scope::fromHandle(scope); }

CgSymbolTable* CgBuilderImpl::getSymbolTable() { return fSymbols; }

// The order of the steps matters. All items are visited before resolve(), which needs their
// symbols, and types are propagated only afterwards, so that they come from the real symbols and
// not from the 8-bit placeholders.
CG::Scope* CgBuilderImpl::build(Module const& module, bool check) {
    // A scope given through setScope() is used as it is; otherwise one named after the module is
    // made under the context's global scope. It stays in fScope, so another build() on this object
    // would add to the same scope.
    if (!fScope) {
        char const* name = cg_string_create(&fCtx, module.getName().c_str());
        fScope = CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(&fCtx), name, nullptr));
    }
    CgScopeBuilder visitor(*fScope, *fSymbols, *fTypes);
    module.getModuleScope().visitItems(visitor);
    fSymbols->resolve(*fScope);
    Cg::typePropagate(*fScope, check);
    Cg::postBuildXform(*fScope);
    return fScope;
}

// ---- Scope walk and item builders -----------------------------------------------------

CgScopeItemBuilder::~CgScopeItemBuilder() = default;

CgScopeBuilder::Creator CgScopeBuilder::smCreators[3];

CgScopeBuilder::CgScopeBuilder(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types)
    : fBuilders{nullptr, nullptr, nullptr}, fTarget(target), fSymbols(symbols), fTypes(types) {}

CgScopeBuilder::~CgScopeBuilder() {
    // Entries for kinds that never occurred are still null, which delete accepts.
    for (CgScopeItemBuilder* b : fBuilders) delete b;
}

// Makes the builder of a kind when its first item turns up and keeps it for the rest of the walk.
// Items of a kind out of range or without a creator are passed over silently.
void CgScopeBuilder::visit(ScopeItem const& item) {
    int kind = item.getScopeItemType();
    if (kind < 0 || kind > 2) return;
    if (!fBuilders[kind] && smCreators[kind]) fBuilders[kind] = smCreators[kind](fTarget, fSymbols, fTypes);
    if (fBuilders[kind]) fBuilders[kind]->build(item);
}

namespace {

char const* copy(CG::Scope& scope, pmu::string const& text) {
    return cg_string_create(scope.ctx().handle(), text.c_str());
}

// Lowers a nested module into a child scope of the target. It shares the symbol table and types of
// the outer walk, so items can refer to each other across modules, and leaves resolving to
// CgBuilderImpl::build().
class CgModuleBuilder : public CgScopeItemBuilderShim<CgModuleBuilder, Module> {
public:
    CgModuleBuilder(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types)
        : fTarget(target), fSymbols(symbols), fTypes(types) {}
    using CgScopeItemBuilderShim<CgModuleBuilder, Module>::build;
    void build(Module const& module) override {
        CG_Scope* nested = cg_scope_create(fTarget.handle(), copy(fTarget, module.getName()), fTarget.pool());
        // A fresh visitor is needed because item builders are bound to their target scope when
        // made; the outer one would put the items beside the nested module instead of inside it.
        CgScopeBuilder visitor(*CG::Scope::fromHandle(nested), fSymbols, fTypes);
        module.getModuleScope().visitItems(visitor);
    }

private:
    CG::Scope& fTarget;
    CgSymbolTable& fSymbols;
    CgTypeFactory& fTypes;
};

// Makes a variable in the target scope and records it under its IR item. CgScopeBuilder also uses
// it for a function's locals, with the local scope as target.
class CgVariableBuilder : public CgScopeItemBuilderShim<CgVariableBuilder, Variable> {
public:
    CgVariableBuilder(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types)
        : fTarget(target), fSymbols(symbols), fTypes(types), fVars(target) {}
    using CgScopeItemBuilderShim<CgVariableBuilder, Variable>::build;
    void build(Variable const& variable) override {
        CG::Var* var = fVars.createVar(fTypes.lower(variable.getType()), variable.getName().c_str());
        fSymbols.addSymbol(variable, var, &CgSymbolTable::variableReference);
    }

private:
    CG::Scope& fTarget;
    CgSymbolTable& fSymbols;
    CgTypeFactory& fTypes;
    CG::VarFactory fVars;
};

class CgFunctionBuilder : public CgScopeItemBuilderShim<CgFunctionBuilder, Function> {
public:
    CgFunctionBuilder(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types)
        : fTarget(target), fSymbols(symbols), fTypes(types) {}
    using CgScopeItemBuilderShim<CgFunctionBuilder, Function>::build;

    // Declares each visited variable as an input on the function builder, in the order of the
    // visit, and records it so that the body can refer to it.
    class CgFunctionInputScopeBuilder : public ConstScopeItemVisitor<Variable> {
    public:
        CgFunctionInputScopeBuilder(CG::FcnBuilder& fcn, CgSymbolTable& symbols, CgTypeFactory& types)
            : fFcn(fcn), fSymbols(symbols), fTypes(types) {}
        using ConstScopeItemVisitor<Variable>::visit;
        void visit(Variable const& variable) override {
            CG::Var* input = fFcn.createInput(fTypes.lower(variable.getType()), variable.getName().c_str());
            fSymbols.addSymbol(variable, input, &CgSymbolTable::variableReference);
        }

    private:
        CG::FcnBuilder& fFcn;
        CgSymbolTable& fSymbols;
        CgTypeFactory& fTypes;
    };

    // Declares the outputs like the inputs, but keeps their names apart from the input names.
    // References go by the item's serial, so a renamed output is still found by the body.
    class CgFunctionOutputScopeBuilder : public ConstScopeItemVisitor<Variable> {
    public:
        CgFunctionOutputScopeBuilder(CG::FcnBuilder& fcn, CgSymbolTable& symbols, CgTypeFactory& types,
                                     Scope const& inputs)
            : fFcn(fcn), fSymbols(symbols), fTypes(types), fInputs(inputs) {}
        using ConstScopeItemVisitor<Variable>::visit;
        void visit(Variable const& variable) override {
            // An output named like an input gets the first free name among name1, name2, ...
            pmu::string name = variable.getName();
            // With inputs x and x1, an output x is tried as x, then x1, and becomes x2. The
            // counter is always appended to the original name, so the result is never x12.
            for (unsigned long counter = 1; fInputs.lookupGenericScopeItem(name); ++counter)
                name = variable.getName() + pmu::string(std::to_string(counter));
            CG::Var* output = fFcn.createOutput(fTypes.lower(variable.getType()), name.c_str());
            fSymbols.addSymbol(variable, output, &CgSymbolTable::variableReference);
        }

    private:
        CG::FcnBuilder& fFcn;
        CgSymbolTable& fSymbols;
        CgTypeFactory& fTypes;
        Scope const& fInputs;
    };

    // The signature comes first, since create() makes the function from the inputs and outputs
    // declared so far. Locals and body follow, because they need the function's own scope and
    // graph.
    void build(Function const& function) override {
        // Declared before the function builder that uses its memory, so it is destroyed after it.
        MemPoolManager pool(*fTarget.ctx().handle());
        CG::FcnBuilder builder(fTarget, copy(fTarget, function.getName()), pool.getPool(), false);
        CgFunctionInputScopeBuilder inputs(builder, fSymbols, fTypes);
        function.getConstFunctionScope(FunctionScopeType::INPUTS).visitItems(inputs);
        CgFunctionOutputScopeBuilder outputs(builder, fSymbols, fTypes,
                                             function.getConstFunctionScope(FunctionScopeType::INPUTS));
        function.getConstFunctionScope(FunctionScopeType::OUTPUTS).visitItems(outputs);
        CG::Fcn* fcn = builder.create();
        {
            // The general scope walk is used here, with the function's local scope as target. The
            // locals must be in the symbol table before the body is lowered, or references to them
            // would become placeholders.
            CgScopeBuilder locals(fcn->localScope(), fSymbols, fTypes);
            function.getConstFunctionScope(FunctionScopeType::LOCALS).visitItems(locals);
        }
        // Added before the body is lowered, so a recursive call finds the function itself. A call
        // to a function lowered later gets a placeholder instead.
        fSymbols.addSymbol(function, fcn, &CgSymbolTable::constantReference);
        CgCompoundStatementBuilder body(fcn->cfg(), fTypes, fSymbols);
        // A body without statements gives a null region, and the graph is then left as create()
        // made it.
        if (CG::Region* region = body.build(function.getStatements()))
            fcn->cfg().insert(fcn->cfg().startEdge(), region);
        if (function.isExported()) fcn->setFlags(fcn->flags() | CG_FLAG_EXPORT);
    }

private:
    CG::Scope& fTarget;
    CgSymbolTable& fSymbols;
    CgTypeFactory& fTypes;
};

// One instantiation per item builder supplies a plain function of the Creator type, so B must have
// a constructor taking these three arguments. CgScopeBuilder owns and deletes the result.
template <class B>
CgScopeItemBuilder* makeBuilder(CG::Scope& target, CgSymbolTable& symbols, CgTypeFactory& types) {
    return new B(target, symbols, types);
}

// Fills the tables and registers the builder when the library loads.
struct Registration {
    // The enumerators serve as indices into arrays of three. A new kind needs a larger array and a
    // wider range check in CgScopeBuilder::visit or CgTypeFactory::lower as well as a line here.
    Registration() {
        CgScopeBuilder::smCreators[ScopeItemType::MODULE] = &makeBuilder<CgModuleBuilder>;
        CgScopeBuilder::smCreators[ScopeItemType::VARIABLE] = &makeBuilder<CgVariableBuilder>;
        CgScopeBuilder::smCreators[ScopeItemType::FUNCTION] = &makeBuilder<CgFunctionBuilder>;
        CgLoweringTables::types[TypeId::BUILTIN] = &lowerBuiltin;
        CgLoweringTables::types[TypeId::FUNCTION_SIGNATURE] = &lowerSignature;
        CgLoweringTables::types[TypeId::MATRIX] = &lowerMatrix;
        CgBuilder::registerBuilderFactory(&CgBuilderImpl::factory);
    }
} const registration;

}  // namespace

// ---- Sanity checker -------------------------------------------------------------------

CgSanityChecker::CgSanityChecker(CG_Ctx& ctx, CG::SanityCheckOptions const& options)
    : CG::SanityChecker(ctx, options), fOptions(&options) {}

void CgSanityChecker::checkLvalue(CG::Expr& expr) {
    // fOptions points to the options passed to the constructor, so these must outlive the checker.
    if (!fOptions->lvalueChecks()) return;
    // An offset from a pointer is judged by its base: the check follows input 0 through nested
    // offsets until it reaches another kind of expression, which the library's check then decides.
    if (CG::PointerOffsetExpr::isa(&expr)) {
        if (expr.inData(0)) checkLvalue(*static_cast<CG::Expr*>(expr.inData(0)));
        return;
    }
    CG::SanityChecker::checkLvalue(expr);
}

void CgSanityChecker::checkDeref(CG::DerefExpr& deref) {
    static char const* const kFile = "foundation/CgSanityChecker";
    CG::Type* derefType = deref.type();
    // An untyped dereference is acceptable only if the options allow unknown types. There is no
    // type to compare, so the remaining checks are left out either way.
    if (derefType && derefType->isUntyped()) {
        errorAssert(fOptions->allowUnknownType(), &deref, 10, kFile, 35, "mOptions.allowUnknownType()");
        return;
    }
    CG::Node* child = deref.inData(0);
    CG::Type* childType = child ? child->type() : nullptr;
    errorAssert(CG::PointerType::isa(childType), &deref, 0, kFile, 38, "CG::PointerType::isa( childType )");
    // The failure is already reported above; returning here keeps pointee() from being called on a
    // null or non-pointer type.
    if (!CG::PointerType::isa(childType)) return;
    CG::Type* baseType = childType->pointee()->stripQualifiers();
    // Qualifiers are removed on both sides, so reading a double through a pointer to const double
    // passes, while reading a float through it is reported. A missing dereference type is compared
    // as null.
    errorAssert(fTypeEquality.equal(derefType ? derefType->stripQualifiers() : nullptr, baseType), &deref, 0,
                kFile, 44, "mTypeEquality.equal( derefType, baseType )");
    if (child) checkLvalue(*static_cast<CG::Expr*>(child));
}

void CgSanityChecker::checkVar(CG::Var& var) {
    // Matrix variables skip the library's check altogether; a variable without a type still goes
    // to it.
    if (var.type() && var.type()->isMatrix()) return;
    CG::SanityChecker::checkVar(var);
}

}  // namespace pmir
