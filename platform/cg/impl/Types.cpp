// Types: builtins, derived types made once per context, sizes, equality, the C interface.
#include <cstring>

#include "CgInternal.hpp"

namespace CG {

// One class serves all kinds. fParams holds a function's parameters or a record's field types,
// fDims the sizes of a matrix, and fBase the wrapped, pointed-to or element type. Types made by
// the factory pass -1 as builtin, which leaves the kind to tell them apart.
Type::Type(Ctx& ctx, TypeKind kind, int builtin, Type* base, char const* name)
    : Object(ctx), fKind(kind), fBuiltin(builtin), fBase(base), fName(name),
      fDims(CtxAllocator<std::size_t>(ctx)), fParams(CtxAllocator<Type*>(ctx)),
      fResults(CtxAllocator<Type*>(ctx)), fFieldNames(CtxAllocator<char const*>(ctx)) {}

Type* Type::fromHandle(CG_Type* handle) { return detail::checked<Type>(handle); }
Type const* Type::fromHandle(CG_Type const* handle) { return detail::checked<Type>(handle); }

// The product starts at 1, so a type without dimensions counts as one element. Sizes 2 and 3 give
// 6, and a single zero size makes the whole count 0.
std::size_t Type::numElements() const {
    std::size_t n = 1;
    for (std::size_t d : fDims) n *= d;
    return n;
}

void Type::setParam(std::size_t i, Type* type) {
    if (i < fParams.size()) fParams[i] = type;
}

// fFieldNames and fParams run in parallel for a record, so the index of the name is the index of
// the type. The first match wins, and fields without a name cannot be found.
Type* Type::fieldType(char const* name) const {
    if (!name) return nullptr;
    for (std::size_t i = 0; i < fFieldNames.size(); ++i)
        if (fFieldNames[i] && std::strcmp(fFieldNames[i], name) == 0) return fParams[i];
    return nullptr;
}

// Size in bytes, with 0 meaning that no fixed size is known, as for void, untyped, opaque and
// function types. Value sizes its buffer from this, so a change here changes how constants are
// stored.
std::size_t Type::fixedSize() const {
    switch (fKind) {
        case TypeKind::Builtin:
            switch (fBuiltin) {
                case CG_TYPE_VOID: case CG_TYPE_UNTYPED: return 0;
                case CG_TYPE_BOOL: case CG_TYPE_CHAR: case CG_TYPE_INT8: case CG_TYPE_UINT8: return 1;
                case CG_TYPE_INT16: case CG_TYPE_UINT16: return 2;
                case CG_TYPE_INT32: case CG_TYPE_UINT32: case CG_TYPE_SINGLE: return 4;
                case CG_TYPE_COMPLEX: return 16;
                default: return 8;
            }
        // The base is not consulted, so a pointer to an opaque type still has a size.
        case TypeKind::Pointer: return 8;
        case TypeKind::ReadOnly:
        case TypeKind::Named: return fBase ? fBase->fixedSize() : 0;
        case TypeKind::Matrix: return fBase ? fBase->fixedSize() * numElements() : 0;
        case TypeKind::Record: {
            std::size_t offset = 0, align = 1;
            for (Type* field : fParams) {
                std::size_t size = field->fixedSize(), a = field->alignment();
                // One field without a fixed size makes the whole record's size 0.
                if (size == 0) return 0;
                // Rounds the offset up to the field's alignment, then adds its size. For int8,
                // int32, int16 the offset goes 1, then 4 + 4 = 8, then 8 + 2 = 10.
                offset = (offset + a - 1) / a * a + size;
                if (a > align) align = a;
            }
            // Pads the end to the strictest field alignment so that records in an array stay
            // aligned: 10 with alignment 4 becomes 12. A record without fields stays at 0.
            return (offset + align - 1) / align * align;
        }
        default: return 0;
    }
}

std::size_t Type::alignment() const {
    switch (fKind) {
        case TypeKind::Builtin: {
            std::size_t size = fixedSize();
            // Never 0, because fixedSize() divides by it. The cap of 8 matters for complex, which
            // has 16 bytes but aligns to 8.
            return size == 0 ? 1 : (size > 8 ? 8 : size);
        }
        case TypeKind::Pointer: return 8;
        case TypeKind::ReadOnly:
        case TypeKind::Named:
        case TypeKind::Matrix: return fBase ? fBase->alignment() : 1;
        case TypeKind::Record: {
            std::size_t align = 1;
            for (Type* field : fParams)
                if (field->alignment() > align) align = field->alignment();
            return align;
        }
        default: return 1;
    }
}

bool Type::isArithmetic() const {
    Type const* t = this;
    while (t->fKind == TypeKind::ReadOnly || t->fKind == TypeKind::Named) t = t->fBase;
    if (!t || t->fKind != TypeKind::Builtin) return false;
    // Every other builtin counts as arithmetic, including bool, char and complex.
    return t->fBuiltin != CG_TYPE_VOID && t->fBuiltin != CG_TYPE_UNTYPED && t->fBuiltin != CG_TYPE_TEXT;
}

Type const* Type::stripQualifiers() const {
    Type const* t = this;
    while (t->fKind == TypeKind::ReadOnly && t->fBase) t = t->fBase;
    return t;
}

Type* Type::stripQualifiers() {
    Type* t = this;
    while (t->fKind == TypeKind::ReadOnly && t->fBase) t = t->fBase;
    return t;
}

// Goes further than stripQualifiers(), which stops at the first named type. Both stop at a wrapper
// without a base instead of returning null.
Type* Type::stripNamesAndQualifiers() {
    Type* t = this;
    while ((t->fKind == TypeKind::ReadOnly || t->fKind == TypeKind::Named) && t->fBase) t = t->fBase;
    return t;
}

Type* Type::pointee() const {
    Type const* t = stripQualifiers();
    return t->fKind == TypeKind::Pointer ? t->fBase : nullptr;
}

// Looks through read-only only, as pointee() does: a named matrix gives null until its name is
// stripped.
Type* Type::element() const {
    Type const* t = stripQualifiers();
    return t->fKind == TypeKind::Matrix ? t->fBase : nullptr;
}

// Structural comparison for types that may be separate objects. The kinds must agree at each
// level, so int32 and read-only int32 differ. A null equals only another null.
bool TypeEquality::equal(Type const* a, Type const* b) const {
    if (a == b) return true;
    if (!a || !b || a->typeKind() != b->typeKind()) return false;
    switch (a->typeKind()) {
        case TypeKind::Builtin: return a->builtinId() == b->builtinId();
        case TypeKind::Pointer:
        case TypeKind::ReadOnly: return equal(a->base(), b->base());
        // These three go by name alone: bases and fields are not compared, and two unnamed ones
        // are equal only if they are the same object.
        case TypeKind::Named:
        case TypeKind::Opaque:
        case TypeKind::Record:
            return a->name() && b->name() && std::strcmp(a->name(), b->name()) == 0;
        case TypeKind::Matrix:
            if (a->numDims() != b->numDims()) return false;
            for (std::size_t i = 0; i < a->numDims(); ++i)
                if (a->dim(i) != b->dim(i)) return false;
            return equal(a->base(), b->base());
        // The counts are compared first so that the loops cannot index past the shorter list.
        case TypeKind::Function:
            if (a->numParams() != b->numParams() || a->numResults() != b->numResults()) return false;
            for (std::size_t i = 0; i < a->numParams(); ++i)
                if (!equal(a->param(i), b->param(i))) return false;
            for (std::size_t i = 0; i < a->numResults(); ++i)
                if (!equal(a->result(i), b->result(i))) return false;
            return true;
    }
    return false;
}

// ---- Factory --------------------------------------------------------------------------

TypeFactory::TypeFactory(CG_Ctx& ctx) : fCtx(Ctx::fromHandle(&ctx)) {}

Type* TypeFactory::boolType() { return fCtx->builtin(CG_TYPE_BOOL); }
Type* TypeFactory::doubleType() { return fCtx->builtin(CG_TYPE_DOUBLE); }
Type* TypeFactory::singleType() { return fCtx->builtin(CG_TYPE_SINGLE); }
Type* TypeFactory::int8Type() { return fCtx->builtin(CG_TYPE_INT8); }
Type* TypeFactory::uint8Type() { return fCtx->builtin(CG_TYPE_UINT8); }
Type* TypeFactory::int16Type() { return fCtx->builtin(CG_TYPE_INT16); }
Type* TypeFactory::uint16Type() { return fCtx->builtin(CG_TYPE_UINT16); }
Type* TypeFactory::signedInt32Type() { return fCtx->builtin(CG_TYPE_INT32); }
Type* TypeFactory::unsignedInt32Type() { return fCtx->builtin(CG_TYPE_UINT32); }
Type* TypeFactory::charType() { return fCtx->builtin(CG_TYPE_CHAR); }
Type* TypeFactory::textType() { return fCtx->builtin(CG_TYPE_TEXT); }
Type* TypeFactory::untypedType() { return fCtx->builtin(CG_TYPE_UNTYPED); }
Type* TypeFactory::voidType() { return fCtx->builtin(CG_TYPE_VOID); }
Type* TypeFactory::complexType() { return fCtx->builtin(CG_TYPE_COMPLEX); }

// Returns the existing type when kind, base, name and sizes all match, and otherwise creates and
// records one. Bases are compared by pointer, which works because builtin and derived types are
// shared. Two separately made function types stay distinct here even if TypeEquality calls them
// equal.
Type* TypeFactory::derived(TypeKind kind, Type* base, char const* name, std::size_t const* sizes,
                           std::size_t numSizes) {
    for (Type* t : fCtx->derivedTypes()) {
        if (t->typeKind() != kind || t->base() != base) continue;
        // Settles the case where just one side has a name before strcmp, which must not receive
        // null.
        if ((name == nullptr) != (t->name() == nullptr)) continue;
        if (name && std::strcmp(name, t->name()) != 0) continue;
        if (t->numDims() != numSizes) continue;
        bool same = true;
        for (std::size_t i = 0; i < numSizes; ++i) same = same && t->dim(i) == sizes[i];
        if (same) return t;
    }
    Type* t = new (*fCtx) Type(*fCtx, kind, -1, base, fCtx->string(name));
    for (std::size_t i = 0; i < numSizes; ++i) t->fDims.push_back(sizes[i]);
    fCtx->derivedTypes().push_back(t);
    return t;
}

Type* TypeFactory::pointerType(Type* base) {
    if (!base) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "pointer to no type");
        return nullptr;
    }
    return derived(TypeKind::Pointer, base, nullptr, nullptr, 0);
}

Type* TypeFactory::readOnlyType(Type* base) {
    if (!base) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "read-only of no type");
        return nullptr;
    }
    // Read-only twice is the same as once, so wrappers do not stack.
    if (base->typeKind() == TypeKind::ReadOnly) return base;
    return derived(TypeKind::ReadOnly, base, nullptr, nullptr, 0);
}

Type* TypeFactory::namedType(char const* name, Type* base, Scope* scope) {
    if (!name) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "a renamed type needs a name");
        return nullptr;
    }
    Type* t = derived(TypeKind::Named, base, name, nullptr, 0);
    // The scope is not part of the lookup in derived(), so the same name and base asked for from
    // two scopes give one type, which keeps the first non-null scope.
    if (!t->fScope) t->fScope = scope;
    return t;
}

Type* TypeFactory::opaqueType(char const* name, Scope* scope) {
    if (!name) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "an opaque type needs a name");
        return nullptr;
    }
    Type* t = derived(TypeKind::Opaque, nullptr, name, nullptr, 0);
    if (!t->fScope) t->fScope = scope;
    return t;
}

// Only the number of dimensions is checked, not their values: a size of 0 is accepted and gives a
// matrix of 0 bytes.
Type* TypeFactory::matrixType(Type* element, std::size_t const* sizes, std::size_t numSizes,
                              char const* name) {
    if (!element || numSizes == 0) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "a matrix needs an element type and a size");
        return nullptr;
    }
    return derived(TypeKind::Matrix, element, name, sizes, numSizes);
}

// Makes a new type on each call and does not enter it among the derived types. Compare function
// types with TypeEquality, not by pointer.
Type* TypeFactory::functionType(Type* const* params, std::size_t numParams, Type* const* results,
                                std::size_t numResults) {
    Type* t = new (*fCtx) Type(*fCtx, TypeKind::Function, -1, nullptr, nullptr);
    for (std::size_t i = 0; i < numParams; ++i) t->addParam(params[i]);
    for (std::size_t i = 0; i < numResults; ++i) t->addResult(results[i]);
    return t;
}

// Also new on each call, even for a name used before; TypeEquality then treats the two as equal by
// name. fieldNames and fieldTypes must both hold numFields entries.
Type* TypeFactory::recordType(char const* name, char const* tag, char const* const* fieldNames,
                              Type* const* fieldTypes, std::size_t numFields, Scope* scope) {
    if (!name) {
        fCtx->fatal(CG_FATAL_INVALID_ARGUMENT, "a record type needs a name");
        return nullptr;
    }
    Type* t = new (*fCtx) Type(*fCtx, TypeKind::Record, -1, nullptr, fCtx->string(name));
    t->fTag = fCtx->string(tag);
    t->fScope = scope;
    for (std::size_t i = 0; i < numFields; ++i) {
        t->fFieldNames.push_back(fCtx->string(fieldNames[i]));
        t->fParams.push_back(fieldTypes[i]);
    }
    return t;
}

}  // namespace CG

// ---- C interface ----------------------------------------------------------------------

using namespace CG;

// No object of this type is created here: the handle is really a FunctionTypeBuilder, cast through
// Object.
struct CG_TypeBuilder {};

namespace {
// A function type under construction.
class FunctionTypeBuilder : public Object {
public:
    explicit FunctionTypeBuilder(Ctx& ctx) : Object(ctx), params(CtxAllocator<Type*>(ctx)), results(CtxAllocator<Type*>(ctx)) {}
    Vec<Type*> params, results;
};
}  // namespace

extern "C" {

CG_Type* cg_type_pointer_create(CG_Ctx* ctx, CG_Type* base) {
    if (!ctx) return nullptr;
    Type* t = TypeFactory(*ctx).pointerType(Type::fromHandle(base));
    return t ? t->handle() : nullptr;
}

CG_Type* cg_type_readonly_create(CG_Ctx* ctx, CG_Type* base) {
    if (!ctx) return nullptr;
    Type* t = TypeFactory(*ctx).readOnlyType(Type::fromHandle(base));
    return t ? t->handle() : nullptr;
}

// An array is a matrix with one dimension, so equal requests share one type. The name is part of
// the match: a named and an unnamed array of 4 int32 are two types. The scope is ignored.
CG_Type* cg_type_array_create(CG_Ctx* ctx, size_t count, CG_Type* element, const char* name,
                              CG_Scope*) {
    if (!ctx) return nullptr;
    Type* t = TypeFactory(*ctx).matrixType(Type::fromHandle(element), &count, 1, name);
    return t ? t->handle() : nullptr;
}

CG_Type* cg_type_renamed_create(CG_Ctx* ctx, const char* name, CG_Type* base, CG_Scope* scope) {
    if (!ctx) return nullptr;
    Type* t = TypeFactory(*ctx).namedType(name, Type::fromHandle(base), Scope::fromHandle(scope));
    return t ? t->handle() : nullptr;
}

CG_Type* cg_type_opaque_create(CG_Ctx* ctx, const char* name, CG_Scope* scope) {
    if (!ctx) return nullptr;
    Type* t = TypeFactory(*ctx).opaqueType(name, Scope::fromHandle(scope));
    return t ? t->handle() : nullptr;
}

CG_TypeBuilder* cg_type_function_create_start(CG_Ctx* ctx) {
    if (!ctx) return nullptr;
    Ctx& c = *Ctx::fromHandle(ctx);
    return reinterpret_cast<CG_TypeBuilder*>(static_cast<Object*>(new (c) FunctionTypeBuilder(c)));
}

void cg_type_function_add_input(CG_TypeBuilder* builder, CG_Type* type) {
    if (auto* b = detail::checked<FunctionTypeBuilder>(builder)) b->params.push_back(Type::fromHandle(type));
}

void cg_type_function_add_output(CG_TypeBuilder* builder, CG_Type* type) {
    if (auto* b = detail::checked<FunctionTypeBuilder>(builder)) b->results.push_back(Type::fromHandle(type));
}

// Turns the collected lists into a type and deletes the builder, whose handle is dead afterwards.
// The name and scope arguments are ignored.
CG_Type* cg_type_function_create_end(CG_TypeBuilder* builder, const char*, CG_Scope*) {
    auto* b = detail::checked<FunctionTypeBuilder>(builder);
    if (!b) return nullptr;
    // Fetched while the builder is still alive; the lists are likewise read before the delete.
    CG_Ctx* ctx = b->ctx().handle();
    Type* t = TypeFactory(*ctx).functionType(b->params.data(), b->params.size(), b->results.data(),
                                             b->results.size());
    delete b;
    return t->handle();
}

size_t cg_type_fixedsize(const CG_Type* type) {
    Type const* t = Type::fromHandle(type);
    return t ? t->fixedSize() : 0;
}

// Walks through pointers, read-only wrappers and unnamed matrices to the first type that names
// itself, so a pointer to read-only T gives the name of T. The wrappers leave no trace in the
// result, which makes it unfit for telling types apart.
const char* cg_type_name(const CG_Type* type) {
    Type const* t = Type::fromHandle(type);
    while (t) {
        switch (t->typeKind()) {
            case TypeKind::Pointer:
            case TypeKind::ReadOnly: t = t->base(); break;
            case TypeKind::Matrix:
                if (t->name()) return t->name();
                t = t->base();
                break;
            default: return t->name();
        }
    }
    return nullptr;
}

}  // extern "C"
