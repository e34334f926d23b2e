// Values, constants, variables, functions and scopes, with their factories and C interface.
#include <cstdarg>
#include <cstring>

#include "CgInternal.hpp"

namespace CG {

// ---- Values ---------------------------------------------------------------------------

Value::Value(Ctx& ctx, Type* type, void const* bytes)
    : Object(ctx), fType(type), fBytes(CtxAllocator<unsigned char>(ctx)) {
    // The buffer is exactly fixedSize() bytes and zero-filled before the copy, so null bytes give
    // a zero value. A null type, or one of size 0 such as void or a function type, gives an empty
    // buffer and the source is not read. A non-null source must supply at least size readable
    // bytes.
    std::size_t size = type ? type->fixedSize() : 0;
    fBytes.assign(size, 0);
    if (bytes && size) std::memcpy(fBytes.data(), bytes, size);
}

// Writes one matrix element by its flat index, whatever the number of dimensions. element() looks
// through read-only but not through a named type, so a renamed matrix is refused too. An int32
// matrix of 3 elements has 12 bytes: i = 2 needs (2 + 1) * 4 = 12 and passes, i = 3 needs 16 and
// is fatal.
void Value::setElement(std::size_t i, void const* bytes) {
    Type* element = fType ? fType->element() : nullptr;
    std::size_t size = element ? element->fixedSize() : 0;
    if (!element || (i + 1) * size > fBytes.size()) {
        ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "element %zu outside the matrix value", i);
        return;
    }
    // Null bytes leave the element as it was; they do not clear it.
    if (bytes) std::memcpy(fBytes.data() + i * size, bytes, size);
}

// Applies the same bound as setElement but answers null without a fatal report. The pointer aims
// into this value's own buffer, so it must not be used after the Value is gone.
void const* Value::element(std::size_t i) const {
    Type* element = fType ? fType->element() : nullptr;
    std::size_t size = element ? element->fixedSize() : 0;
    if (!element || (i + 1) * size > fBytes.size()) return nullptr;
    return fBytes.data() + i * size;
}

// The context comes from the type, so a null type has to be turned away before anything is
// allocated. The pool argument is ignored.
Value* Value::createDirectValuePtr(Type* type, void const* data, CG_Pool*) {
    if (!type) return nullptr;
    return new (type->ctx()) Value(type->ctx(), type, data);
}

Value* ValueFactory::directValue(Type* type, void const* bytes) {
    return type ? new (*fCtx) Value(*fCtx, type, bytes) : nullptr;
}

Value* ValueFactory::matrixValue(Type* matrixType) {
    if (!matrixType || !matrixType->isMatrix()) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "a matrix value needs a matrix type");
        return nullptr;
    }
    return new (*fCtx) Value(*fCtx, matrixType, nullptr);
}

// ---- Symbols --------------------------------------------------------------------------

Symbol::Symbol(Ctx& ctx, SymbolKind kind, char const* name)
    : Object(ctx), fKind(kind), fName(name), fSerial(ctx.nextSerial()) {}

Symbol* Symbol::fromHandle(CG_Symbol* handle) { return detail::checked<Symbol>(handle); }

Const::Const(Ctx& ctx, Type* type, Value* value, char const* name)
    : Symbol(ctx, SymbolKind::Const, name), fType(type), fValue(value) {}

Const* Const::fromHandle(CG_Const* handle) { return detail::checked<Const>(handle); }

// The static_cast has no runtime check of its own, so isFunction() must be true for Fcn objects
// only.
Fcn* Const::asFcn() { return isFunction() ? static_cast<Fcn*>(this) : nullptr; }

// Names and read-only wrappers are stripped first, so a renamed read-only int32 still counts, as
// do bool and char. A constant without a value, such as a newly built Fcn, is not an integer.
bool Const::isInteger() const {
    if (!fType || !fValue) return false;
    Type* t = const_cast<Type*>(fType)->stripNamesAndQualifiers();
    switch (t->builtinId()) {
        case CG_TYPE_BOOL: case CG_TYPE_CHAR: case CG_TYPE_INT8: case CG_TYPE_UINT8:
        case CG_TYPE_INT16: case CG_TYPE_UINT16: case CG_TYPE_INT32: case CG_TYPE_UINT32:
        case CG_TYPE_INT64: case CG_TYPE_UINT64: return true;
        default: return false;
    }
}

// Reads as many bytes as the stripped type has and widens them with the type's own sign: the byte
// 0xFF gives 255 as uint8 and -1 as int8. A non-integer gives 0, which looks like a real 0, so ask
// isInteger() first where the difference matters. The memcpy calls avoid reading a wider type
// through a byte pointer.
long long Const::integerValue() const {
    if (!isInteger()) return 0;
    unsigned char const* b = fValue->data();
    switch (const_cast<Type*>(fType)->stripNamesAndQualifiers()->builtinId()) {
        case CG_TYPE_BOOL: case CG_TYPE_UINT8: return *b;
        case CG_TYPE_CHAR: case CG_TYPE_INT8: return static_cast<signed char>(*b);
        case CG_TYPE_INT16: { std::int16_t v; std::memcpy(&v, b, 2); return v; }
        case CG_TYPE_UINT16: { std::uint16_t v; std::memcpy(&v, b, 2); return v; }
        case CG_TYPE_INT32: { std::int32_t v; std::memcpy(&v, b, 4); return v; }
        case CG_TYPE_UINT32: { std::uint32_t v; std::memcpy(&v, b, 4); return v; }
        case CG_TYPE_INT64: { std::int64_t v; std::memcpy(&v, b, 8); return v; }
        // Only uint64 gets here, since isInteger() has ruled out the other types. Values above the
        // long long maximum come out negative: 2^64 - 1 becomes -1.
        default: { std::uint64_t v; std::memcpy(&v, b, 8); return static_cast<long long>(v); }
    }
}

Var::Var(Ctx& ctx, Type* type, char const* name) : Symbol(ctx, SymbolKind::Var, name), fType(type) {}

Var* Var::fromHandle(CG_Var* handle) { return detail::checked<Var>(handle); }

// A function is a Const with no value. Parameters and outputs share fIo, while locals go in
// fLocals. Both scopes have no parent, so they appear in no other scope's children and lead back
// to the function through fOwner. Side effects are assumed until setSideEffects() says otherwise.
Fcn::Fcn(Ctx& ctx, char const* name, bool external, CG_Pool* pool)
    : Const(ctx, nullptr, nullptr, name), fExternal(external), fSideEffects(true),
      fOutputs(CtxAllocator<Var*>(ctx)), fCallSites(CtxAllocator<CallExpr*>(ctx)) {
    fIo = new (ctx) Scope(ctx, nullptr, name, pool);
    fLocals = new (ctx) Scope(ctx, nullptr, name, pool);
    fIo->fOwner = this;
    fLocals->fOwner = this;
    fCfg = new (ctx) Cfg(ctx, this);
    // Made directly instead of through TypeFactory's shared types, because parameters and results
    // are added to it later. Growing a shared type would change it for its other users as well.
    fType = new (ctx) Type(ctx, TypeKind::Function, -1, nullptr, nullptr);
}

Fcn* Fcn::fromHandle(CG_Fcn* handle) { return detail::checked<Fcn>(handle); }

bool Fcn::isOutputVar(Var const* var) const {
    for (Var* v : fOutputs)
        if (v == var) return true;
    return false;
}

// An input is defined by exclusion: it sits in fIo and is not listed in fOutputs. No separate
// input list exists, so a change to either one changes the role at once. Locals and variables of
// other functions fail the scope test.
bool Fcn::isInputVar(Var const* var) const {
    if (!var || var->scope() != fIo) return false;
    return !isOutputVar(var);
}

// An untyped function is created without Vars, so its counts come from the numbers it was declared
// with.
std::size_t Fcn::numOutputs() const { return fUntyped ? fDeclaredOut : fOutputs.size(); }
std::size_t Fcn::numInputs() const {
    // The subtraction needs each output to be in fIo as well, as createOutput() arranges. With a,
    // b and r in fIo and r an output, 3 - 1 gives 2 inputs.
    return fUntyped ? fDeclaredIn : fIo->numSymbols() - fOutputs.size();
}

// The index counts inputs only, in fIo order. The && raises k just for inputs: with a, r, b in fIo
// and r an output, input(1) passes a at k = 0, skips r and returns b at k = 1. An index past the
// last input gives null.
Var* Fcn::input(std::size_t i) const {
    std::size_t k = 0;
    for (std::size_t j = 0; j < fIo->numSymbols(); ++j) {
        // The cast is unchecked, so fIo must hold nothing but Vars.
        Var* v = static_cast<Var*>(fIo->symbol(j));
        if (isInputVar(v) && k++ == i) return v;
    }
    return nullptr;
}

Var* Fcn::output(std::size_t i) const { return i < fOutputs.size() ? fOutputs[i] : nullptr; }

// Dropping the variable from fOutputs is enough to make it an input, because it stays in fIo. Its
// input index then follows from its position there, so later inputs move up by one. A variable
// that is not an output changes nothing and notes no edit.
void Fcn::setInputRole(Var* var) {
    for (std::size_t i = 0; i < fOutputs.size(); ++i)
        if (fOutputs[i] == var) {
            ctx().noteEdit();
            fOutputs.erase(fOutputs.begin() + static_cast<long>(i));
            return;
        }
}

// ---- Scopes ---------------------------------------------------------------------------

Scope::Scope(Ctx& ctx, Scope* parent, char const* name, CG_Pool* pool)
    : Object(ctx), fParent(parent), fName(ctx.string(name)), fPool(pool),
      fSymbols(CtxAllocator<Symbol*>(ctx)), fChildren(CtxAllocator<Scope*>(ctx)),
      fImports(CtxAllocator<Scope*>(ctx)) {
    if (parent) parent->fChildren.push_back(this);
    ctx.noteEdit();
}

Scope* Scope::fromHandle(CG_Scope* handle) { return detail::checked<Scope>(handle); }

// Keeps a symbol in at most one scope: it leaves its old scope first, and adding it again to the
// same scope does nothing, so fSymbols gets no duplicates. New symbols go to the end, an order
// that Fcn::input() and lookup() rely on.
void Scope::add(Symbol* symbol) {
    if (!symbol) return;
    if (symbol->fScope && symbol->fScope != this) symbol->fScope->remove(symbol);
    if (symbol->fScope == this) return;
    symbol->fScope = this;
    fSymbols.push_back(symbol);
    ctx().noteEdit();
}

// Erasing in place keeps the order of the remaining symbols. A symbol that is not listed here is
// left alone and no removal is noted.
void Scope::remove(Symbol* symbol) {
    for (std::size_t i = 0; i < fSymbols.size(); ++i)
        if (fSymbols[i] == symbol) {
            fSymbols.erase(fSymbols.begin() + static_cast<long>(i));
            symbol->fScope = nullptr;
            ctx().noteRemoval();
            detail::logPass("CG::Scope::remove(%s,%s)", detail::logName(this), detail::logName(symbol));
            return;
        }
}

// Clears fScope first as a mark, then compacts the list in one sweep, which saves shifting the
// tail for each symbol. Nulls, symbols of other scopes and repeats are skipped, since a repeat
// already has a null fScope. Given b, d, b on a scope of a, b, c, d, taken is 2 and a, c remain.
void Scope::remove(Symbol* const* symbols, std::size_t count) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Symbol* s = symbols[i];
        if (!s || s->fScope != this) continue;
        s->fScope = nullptr;
        ++taken;
        detail::logPass("CG::Scope::remove(%s,%s)", detail::logName(this), detail::logName(s));
    }
    if (taken == 0) return;
    ctx().noteRemoval();
    std::size_t kept = 0;
    for (Symbol* s : fSymbols)
        if (s->fScope == this) fSymbols[kept++] = s;
    fSymbols.resize(kept);
}

// Moves the variables to the end of the other scope and leaves constants and functions here, with
// the order kept on both sides. From a, K, b with K a constant, K slides to slot 0 and kept ends
// at 1. The self test matters because push_back would otherwise grow the very list being walked.
void Scope::moveVarsTo(Scope& other) {
    if (&other == this) return;
    std::size_t kept = 0;
    for (Symbol* s : fSymbols) {
        if (s->symbolKind() != SymbolKind::Var) {
            fSymbols[kept++] = s;
            continue;
        }
        // Ownership is switched by hand, since add() would call remove() and erase from fSymbols
        // in the middle of this loop.
        s->fScope = &other;
        other.fSymbols.push_back(s);
    }
    // Equal sizes mean no variable was found, so neither an edit nor a removal is noted.
    if (kept == fSymbols.size()) return;
    fSymbols.resize(kept);
    ctx().noteEdit();
    ctx().noteRemoval();
}

// Searches this scope alone, not its parent or imports. If a name occurs more than once, the
// symbol added first wins; symbols without a name are passed over.
Symbol* Scope::lookup(char const* name) const {
    if (!name) return nullptr;
    for (Symbol* s : fSymbols)
        if (s->name() && std::strcmp(s->name(), name) == 0) return s;
    return nullptr;
}

void Scope::addImport(Scope* scope) {
    if (!scope) return;
    for (Scope* s : fImports)
        if (s == scope) return;
    fImports.push_back(scope);
}

// ---- Factories ------------------------------------------------------------------------

Var* VarFactory::createVar(Type* type, char const* name) {
    Ctx& ctx = fScope->ctx();
    Var* var = new (ctx) Var(ctx, type, ctx.string(name));
    fScope->add(var);
    return var;
}

Const* ConstFactory::createConst(Value* value, char const* name) {
    // A null value is accepted and leaves the constant without a type too. The scope is optional:
    // without one, the constant belongs to no scope.
    Const* c = new (*fCtx) Const(*fCtx, value ? value->type() : nullptr, value, fCtx->string(name));
    if (fScope) fScope->add(c);
    return c;
}

namespace {
// Value copies as many bytes as the builtin type has, so T must be at least that large; callers
// pair them, such as std::int32_t with CG_TYPE_INT32 for 4 bytes. The address of the parameter is
// good only during this call, which is enough because the constructor copies at once.
template <class T>
Const* scalarConst(Ctx& ctx, Scope* scope, int id, T value, char const* name) {
    Value* v = new (ctx) Value(ctx, ctx.builtin(id), &value);
    Const* c = new (ctx) Const(ctx, v->type(), v, ctx.string(name));
    if (scope) scope->add(c);
    return c;
}
}  // namespace

Const* ConstFactory::signedInt32Const(std::int32_t value, char const* name) {
    return scalarConst(*fCtx, fScope, CG_TYPE_INT32, value, name);
}
Const* ConstFactory::unsignedInt32Const(std::uint32_t value, char const* name) {
    return scalarConst(*fCtx, fScope, CG_TYPE_UINT32, value, name);
}
Const* ConstFactory::int8Const(std::int8_t value, char const* name) {
    return scalarConst(*fCtx, fScope, CG_TYPE_INT8, value, name);
}
Const* ConstFactory::doubleConst(double value, char const* name) {
    return scalarConst(*fCtx, fScope, CG_TYPE_DOUBLE, value, name);
}
Const* ConstFactory::boolConst(bool value, char const* name) {
    // Passed as one byte of 0 or 1 because the builtin bool is one byte wide, whereas the size of
    // a C++ bool is up to the implementation.
    return scalarConst(*fCtx, fScope, CG_TYPE_BOOL, static_cast<unsigned char>(value ? 1 : 0), name);
}

Const* ConstFactory::stringConst(char const* text, char const* name) {
    if (!text) text = "";
    return stringConst(text, std::strlen(text), name);
}

// Takes an explicit length, so the bytes may contain zeros. The type has one element more than the
// text, and that last one keeps the zero fill as terminator: length 3 for abc gives a 4-element
// char matrix. Strings of equal length share one matrix type.
Const* ConstFactory::stringConst(char const* bytes, std::size_t length, char const* name) {
    std::size_t size = length + 1;
    Type* type = TypeFactory(*fCtx->handle()).matrixType(fCtx->builtin(CG_TYPE_CHAR), &size, 1);
    Value* v = new (*fCtx) Value(*fCtx, type, nullptr);
    for (std::size_t i = 0; i < length; ++i) v->setElement(i, bytes + i);
    return createConst(v, name);
}

// No Vars are created: the counts are stored for numInputs() and numOutputs(), and the function
// type gets one untyped entry per input and output. Consequently input(i) and output(i) give null
// here even when the counts are above zero.
Fcn* ConstFactory::untypedExternalFunction(char const* name, std::size_t numInputs,
                                           std::size_t numOutputs, bool sideEffects) {
    Fcn* f = new (*fCtx) Fcn(*fCtx, fCtx->string(name), true, nullptr);
    f->fUntyped = true;
    f->fDeclaredIn = numInputs;
    f->fDeclaredOut = numOutputs;
    f->setSideEffects(sideEffects);
    Type* untyped = fCtx->builtin(CG_TYPE_UNTYPED);
    for (std::size_t i = 0; i < numInputs; ++i) f->type()->addParam(untyped);
    for (std::size_t i = 0; i < numOutputs; ++i) f->type()->addResult(untyped);
    if (fScope) fScope->add(f);
    return f;
}

// The function exists from here on but enters the scope only in create(), so a lookup by name
// cannot find it half built.
FcnBuilder::FcnBuilder(Scope& scope, char const* name, CG_Pool* pool, bool external)
    : fScope(&scope) {
    Ctx& ctx = scope.ctx();
    fFcn = new (ctx) Fcn(ctx, ctx.string(name), external, pool);
}

// The variable and the type's parameter are appended together, which keeps input(i) in step with
// param(i). An input after the first output, or after create(), is refused with a fatal report and
// null.
Var* FcnBuilder::createInput(Type* type, char const* name) {
    if (fCreated || !fFcn->fOutputs.empty()) {
        fFcn->ctx().fatal(CG_FATAL_INVALID_ARGUMENT, "inputs of %s must come before its outputs",
                          detail::printable(fFcn->name()).c_str());
        return nullptr;
    }
    Var* var = VarFactory(*fFcn->fIo).createVar(type, name);
    fFcn->type()->addParam(type);
    return var;
}

// The variable must go into both fIo and fOutputs, or the input count would be wrong. Unlike
// createInput(), a call after create() returns null without a report.
Var* FcnBuilder::createOutput(Type* type, char const* name) {
    if (fCreated) return nullptr;
    Var* var = VarFactory(*fFcn->fIo).createVar(type, name);
    fFcn->fOutputs.push_back(var);
    fFcn->type()->addResult(type);
    return var;
}

// Can be called again: later calls return the same function without adding it to the scope a
// second time.
Fcn* FcnBuilder::create() {
    if (!fCreated) {
        fCreated = true;
        fScope->add(fFcn);
    }
    return fFcn;
}

}  // namespace CG

// ---- C interface ----------------------------------------------------------------------

using namespace CG;

namespace {
// A function under construction through the C interface.
class CFcnBuilder : public Object {
public:
    // The three lists run in parallel: entry i of each describes one parameter, with true in
    // outputs marking an output.
    explicit CFcnBuilder(Ctx& ctx)
        : Object(ctx), types(CtxAllocator<Type*>(ctx)), names(CtxAllocator<char const*>(ctx)),
          outputs(CtxAllocator<bool>(ctx)) {}
    Vec<Type*> types;
    Vec<char const*> names;
    Vec<bool> outputs;
};

Ctx* ctxOf(CG_Ctx* ctx) { return ctx ? Ctx::fromHandle(ctx) : nullptr; }
}  // namespace

extern "C" {

// A parent is required, because the new scope takes its context from it.
CG_Scope* cg_scope_create(CG_Scope* parent, const char* name, CG_Pool* pool) {
    Scope* p = Scope::fromHandle(parent);
    if (!p) return nullptr;
    Ctx& ctx = p->ctx();
    return (new (ctx) Scope(ctx, p, name, pool))->handle();
}

CG_Ctx* cg_scope_ctx(CG_Scope* scope) {
    Scope* s = Scope::fromHandle(scope);
    return s ? s->ctx().handle() : nullptr;
}

const char* cg_scope_name(const CG_Scope* scope) {
    Scope* s = detail::checked<Scope>(scope);
    return s ? s->name() : nullptr;
}

void cg_scope_set_usage(CG_Scope* scope, const char* usage) {
    if (Scope* s = Scope::fromHandle(scope)) s->setUsage(s->ctx().string(usage));
}

void cg_scope_import_scope(CG_Scope* scope, CG_Scope* imported) {
    if (Scope* s = Scope::fromHandle(scope)) s->addImport(Scope::fromHandle(imported));
}

uint32_t cg_symbol_flags(const CG_Symbol* symbol) {
    Symbol* s = detail::checked<Symbol>(symbol);
    return s ? s->flags() : 0;
}

void cg_symbol_set_flags(CG_Symbol* symbol, uint32_t flags) {
    if (Symbol* s = Symbol::fromHandle(symbol)) s->setFlags(flags);
}

const char* cg_symbol_name(const CG_Symbol* symbol) {
    Symbol* s = detail::checked<Symbol>(symbol);
    return s ? s->name() : nullptr;
}

// The cast picks Symbol's handle(), since Const has one of its own that returns a different handle
// type.
CG_Symbol* cg_const_symbol(CG_Const* constant) {
    Const* c = Const::fromHandle(constant);
    return c ? static_cast<Symbol*>(c)->handle() : nullptr;
}

CG_Symbol* cg_var_symbol(CG_Var* variable) {
    Var* v = Var::fromHandle(variable);
    return v ? static_cast<Symbol*>(v)->handle() : nullptr;
}

// The context is tested first because ConstFactory takes it by reference. The scope may be null,
// and the constant is then left outside any scope.
CG_Const* cg_const_create_from_sint32(CG_Ctx* ctx, const char* name, CG_Scope* scope, int32_t value) {
    if (!ctx) return nullptr;
    return ConstFactory(*ctx, Scope::fromHandle(scope)).signedInt32Const(value, name)->handle();
}

CG_Const* cg_const_create_from_uint32(CG_Ctx* ctx, const char* name, CG_Scope* scope, uint32_t value) {
    if (!ctx) return nullptr;
    return ConstFactory(*ctx, Scope::fromHandle(scope)).unsignedInt32Const(value, name)->handle();
}

CG_Const* cg_const_create_from_double(CG_Ctx* ctx, const char* name, CG_Scope* scope, double value) {
    if (!ctx) return nullptr;
    return ConstFactory(*ctx, Scope::fromHandle(scope)).doubleConst(value, name)->handle();
}

CG_Const* cg_const_create_from_string(CG_Ctx* ctx, const char* name, CG_Scope* scope, const char* text) {
    if (!ctx) return nullptr;
    return ConstFactory(*ctx, Scope::fromHandle(scope)).stringConst(text, name)->handle();
}

// The caller chooses the type, so value must point to at least that type's fixedSize() bytes, or
// be null for a zero constant.
CG_Const* cg_const_create_deprecated(CG_Ctx* ctx, const char* name, CG_Scope* scope, CG_Type* type,
                                     const void* value) {
    Ctx* c = ctxOf(ctx);
    Type* t = Type::fromHandle(type);
    if (!c || !t) {
        if (c) c->fatal(CG_FATAL_INVALID_ARGUMENT, "a constant needs a type");
        return nullptr;
    }
    Value* v = new (*c) Value(*c, t, value);
    return ConstFactory(*ctx, Scope::fromHandle(scope)).createConst(v, name)->handle();
}

CG_Const* cg_const_untyped_external_function_create(CG_Ctx* ctx, const char* name, CG_Scope* scope,
                                                    int numInputs, int numOutputs, int sideEffects) {
    Ctx* c = ctxOf(ctx);
    if (!c) return nullptr;
    // Negative counts must be stopped before the casts below, where -1 would turn into the largest
    // std::size_t.
    if (!name || numInputs < 0 || numOutputs < 0) {
        c->fatal(CG_FATAL_INVALID_ARGUMENT, "an external function needs a name and counts");
        return nullptr;
    }
    Fcn* f = ConstFactory(*ctx, Scope::fromHandle(scope))
                 .untypedExternalFunction(name, static_cast<std::size_t>(numInputs),
                                          static_cast<std::size_t>(numOutputs), sideEffects != 0);
    return static_cast<Const*>(f)->handle();
}

int cg_const_is_function(const CG_Const* constant) {
    Const* c = detail::checked<Const>(constant);
    return c && c->isFunction();
}

const char* cg_const_name(const CG_Const* constant) {
    Const* c = detail::checked<Const>(constant);
    return c ? c->name() : nullptr;
}

CG_Var* cg_var_create(CG_Scope* scope, CG_Type* type, const char* name) {
    Scope* s = Scope::fromHandle(scope);
    if (!s) return nullptr;
    return VarFactory(*s).createVar(Type::fromHandle(type), name)->handle();
}

CG_Type* cg_var_type(const CG_Var* variable) {
    Var* v = detail::checked<Var>(variable);
    return v && v->type() ? v->type()->handle() : nullptr;
}

void cg_var_set_initial_value(CG_Var* variable, CG_Const* value) {
    if (Var* v = Var::fromHandle(variable)) v->setInitialValue(Const::fromHandle(value));
}

uint32_t cg_var_flags(const CG_Var* variable) {
    Var* v = detail::checked<Var>(variable);
    return v ? v->flags() : 0;
}

void cg_var_set_flags(CG_Var* variable, uint32_t flags) {
    if (Var* v = Var::fromHandle(variable)) v->setFlags(flags);
}

CG_FcnBuilder* cg_fcn_create_start(CG_Ctx* ctx) {
    Ctx* c = ctxOf(ctx);
    if (!c) return nullptr;
    // Goes through Object first so that the opaque handle carries the address of the Object base.
    return reinterpret_cast<CG_FcnBuilder*>(static_cast<Object*>(new (*c) CFcnBuilder(*c)));
}

void cg_fcn_create_add_input(CG_FcnBuilder* builder, CG_Type* type, const char* name) {
    auto* b = detail::checked<CFcnBuilder>(builder);
    if (!b) return;
    b->types.push_back(Type::fromHandle(type));
    b->names.push_back(b->ctx().string(name));
    b->outputs.push_back(false);
}

void cg_fcn_create_add_output(CG_FcnBuilder* builder, CG_Type* type, const char* name) {
    auto* b = detail::checked<CFcnBuilder>(builder);
    if (!b) return;
    b->types.push_back(Type::fromHandle(type));
    b->names.push_back(b->ctx().string(name));
    b->outputs.push_back(true);
}

// Replays the recorded parameters into an FcnBuilder, as a function that is not external and uses
// the scope's pool. A successful call also ends the builder, so its handle must not be used again.
CG_Fcn* cg_fcn_create_end(CG_FcnBuilder* builder, const char* name, CG_Scope* scope) {
    auto* b = detail::checked<CFcnBuilder>(builder);
    Scope* s = Scope::fromHandle(scope);
    if (!b || !s) return nullptr;
    FcnBuilder fb(*s, name, s->pool(), false);
    // Callers may mix inputs and outputs, but FcnBuilder wants inputs first, so pass 0 takes the
    // inputs and pass 1 the outputs. Recorded as output r, input a, input b, they are created as
    // a, b, r.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < b->types.size(); ++i)
            if (b->outputs[i] == (pass == 1)) {
                if (pass == 0) fb.createInput(b->types[i], b->names[i]);
                else fb.createOutput(b->types[i], b->names[i]);
            }
    delete b;
    return fb.create()->handle();
}

CG_Const* cg_fcn_const(CG_Fcn* fcn) {
    Fcn* f = Fcn::fromHandle(fcn);
    return f ? static_cast<Const*>(f)->handle() : nullptr;
}

CG_Fcn* cg_const_fcn(CG_Const* constant) {
    Const* c = Const::fromHandle(constant);
    Fcn* f = c ? c->asFcn() : nullptr;
    return f ? f->handle() : nullptr;
}

CG_Var* cg_fcn_input(CG_Fcn* fcn, int index) {
    Fcn* f = Fcn::fromHandle(fcn);
    // The sign is tested before the cast, as a negative index would become a huge unsigned one.
    Var* v = f && index >= 0 ? f->input(static_cast<std::size_t>(index)) : nullptr;
    return v ? v->handle() : nullptr;
}

CG_Var* cg_fcn_output(CG_Fcn* fcn, int index) {
    Fcn* f = Fcn::fromHandle(fcn);
    Var* v = f && index >= 0 ? f->output(static_cast<std::size_t>(index)) : nullptr;
    return v ? v->handle() : nullptr;
}

CG_Scope* cg_fcn_local_scope(CG_Fcn* fcn) {
    Fcn* f = Fcn::fromHandle(fcn);
    return f ? f->localScope().handle() : nullptr;
}

CG_Cfg* cg_fcn_cfg(CG_Fcn* fcn) {
    Fcn* f = Fcn::fromHandle(fcn);
    return f ? f->cfg().handle() : nullptr;
}

}  // extern "C"
