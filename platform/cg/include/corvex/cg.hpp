// C++ interface of the code-generation IR library (namespace CG): the objects behind the C
// handles of corvex/cg.h, their factories and the passes.
//
// Model. A scope holds symbols in insertion order: constants (a function is a constant with
// a body) and variables. A function has an input/output scope (inputs first, then outputs),
// a local scope and a control-flow graph: a block of statements (expression statements,
// comments, ifs with two blocks). Expressions are trees: every expression has at most one
// consumer (outData) and fills one of its input slots (outDataDstIndex).
//
// Places and values. A variable reference (VarExpr) is the variable's address; a
// dereference reads what an address designates; element and member places are addresses
// too; an assignment stores a value at a place. A matrix is a one-dimensional array.
#ifndef CORVEX_CG_HPP
#define CORVEX_CG_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvex/cg.h"

namespace CG {

class Ctx;
class Pool;
class Type;
class Scope;
class Symbol;
class Const;
class Var;
class Fcn;
class Cfg;
class Block;
class CallExpr;
class Node;
class Expr;
class Stmt;
class Region;
class Value;

// ---- Memory ---------------------------------------------------------------------------

// Allocator of containers inside the model: memory of the context's callbacks.
template <class T>
class CtxAllocator {
public:
    using value_type = T;
    explicit CtxAllocator(Ctx& ctx) noexcept : fCtx(&ctx) {}
    template <class U>
    CtxAllocator(CtxAllocator<U> const& other) noexcept : fCtx(other.ctx()) {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t) noexcept;
    Ctx* ctx() const noexcept { return fCtx; }

private:
    Ctx* fCtx;
};
template <class T, class U>
bool operator==(CtxAllocator<T> const& a, CtxAllocator<U> const& b) { return a.ctx() == b.ctx(); }
template <class T, class U>
bool operator!=(CtxAllocator<T> const& a, CtxAllocator<U> const& b) { return a.ctx() != b.ctx(); }

template <class T>
using Vec = std::vector<T, CtxAllocator<T>>;

// Allocator of scratch containers: memory of a pool, freed with the pool.
template <class T>
class PoolAllocator {
public:
    using value_type = T;
    explicit PoolAllocator(CG_Pool* pool) noexcept : fPool(pool) {}
    template <class U>
    PoolAllocator(PoolAllocator<U> const& other) noexcept : fPool(other.pool()) {}
    T* allocate(std::size_t n) { return static_cast<T*>(mempool_alloc_fast(fPool, n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { mempool_recycle_fast(fPool, p, n * sizeof(T)); }
    CG_Pool* pool() const noexcept { return fPool; }

private:
    CG_Pool* fPool;
};
template <class T, class U>
bool operator==(PoolAllocator<T> const& a, PoolAllocator<U> const& b) { return a.pool() == b.pool(); }
template <class T, class U>
bool operator!=(PoolAllocator<T> const& a, PoolAllocator<U> const& b) { return a.pool() != b.pool(); }

// A growable scratch list in a pool.
template <class T>
using List = std::vector<T, PoolAllocator<T>>;

// Scratch hash sets and maps in a pool, made by poolSet and poolMap.
template <class T, class Hash = std::hash<T>>
using Set = std::unordered_set<T, Hash, std::equal_to<T>, PoolAllocator<T>>;
template <class K, class V, class Hash = std::hash<K>>
using Map = std::unordered_map<K, V, Hash, std::equal_to<K>, PoolAllocator<std::pair<K const, V>>>;
template <class T, class Hash = std::hash<T>>
Set<T, Hash> poolSet(CG_Pool* pool) {
    return Set<T, Hash>(16, Hash(), std::equal_to<T>(), PoolAllocator<T>(pool));
}
template <class K, class V, class Hash = std::hash<K>>
Map<K, V, Hash> poolMap(CG_Pool* pool) {
    return Map<K, V, Hash>(16, Hash(), std::equal_to<K>(), PoolAllocator<std::pair<K const, V>>(pool));
}

template <class T>
struct IdComparator {
    bool operator()(T const& a, T const& b) const { return a < b; }
};

// A fixed number of elements in storage of a pool; the storage goes back to the pool when
// the array dies.
template <class T, class Compare = IdComparator<T>>
class Array {
public:
    Array(CG_Pool* pool, std::size_t size)
        : fPool(pool), fSize(size),
          fData(size ? static_cast<T*>(mempool_alloc_fast(pool, size * sizeof(T))) : nullptr) {
        for (std::size_t i = 0; i < fSize; ++i) new (fData + i) T();
    }
    ~Array() {
        for (std::size_t i = 0; i < fSize; ++i) fData[i].~T();
        if (fData) mempool_recycle_fast(fPool, fData, fSize * sizeof(T));
    }
    Array(Array const&) = delete;
    Array& operator=(Array const&) = delete;

    std::size_t size() const { return fSize; }
    T& operator[](std::size_t i) { return fData[i]; }
    T const& operator[](std::size_t i) const { return fData[i]; }
    T* begin() { return fData; }
    T* end() { return fData + fSize; }
    T const* data() const { return fData; }
    bool contains(T const& value) const {
        Compare less;
        for (std::size_t i = 0; i < fSize; ++i)
            if (!less(fData[i], value) && !less(value, fData[i])) return true;
        return false;
    }

private:
    CG_Pool* fPool;
    std::size_t fSize;
    T* fData;
};

// ---- Objects and the context ----------------------------------------------------------

// Base of every object of the model. Objects are made with new (ctx) and freed together
// when their context is destroyed; delete on one runs its destructor early and gives its
// memory back to the context for the next object of its size.
class CG_EXPORT Object {
public:
    virtual ~Object();
    Ctx& ctx() const { return *header(this)->ctx; }

    static void* operator new(std::size_t size, Ctx& ctx);
    static void operator delete(void* block, Ctx& ctx) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    explicit Object(Ctx&) {}

private:
    Object(Object const&) = delete;
    Object& operator=(Object const&) = delete;
    friend class Ctx;
    // What precedes every object in its block: the context that owns it, which the object
    // therefore does not hold itself, and the block's size and state. The context finds its
    // objects through these headers, so objects carry no links of their own.
    struct Header {
        Ctx* ctx;
        std::uint32_t size;  // of the block, header included
        std::uint32_t state;
    };
    static constexpr std::size_t kHeader = 16;
    static Header* header(void const* object) {
        return reinterpret_cast<Header*>(const_cast<unsigned char*>(static_cast<unsigned char const*>(object)) - kHeader);
    }
};

class CG_EXPORT Ctx {
public:
    static Ctx* fromHandle(CG_Ctx* handle) { return reinterpret_cast<Ctx*>(handle); }
    CG_Ctx* handle() { return reinterpret_cast<CG_Ctx*>(this); }

    // Memory of the allocate callback; a failed request is a fatal error (then bad_alloc).
    void* allocate(std::size_t size);
    void release(void* block) noexcept;
    // Reports through the print callback (prefix "cg: ") and then the fatal-error callback.
    void fatal(int code, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void print(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void assertion(char const* file, int line, char const* text);

    Scope& globalScope() { return *fGlobal; }
    Type* builtin(int id);  // null for an unknown id (no fatal error)
    char const* string(char const* text);
    char const* string(char const* text, std::size_t length);
    // Whether text is the start of a text that string made in this context: a constant's
    // bytes may hold such a pointer, which the emitter writes as the text's literal.
    bool isString(char const* text) const;
    unsigned long nextSerial() { return ++fSerial; }

    // Counts of the changes passes depend on: edits (inputs of nodes, statements of blocks,
    // symbols added to scopes, names, flags, side effects) and symbols taken out of scopes.
    // A pass that left the model at its fixed point has nothing to do while they stand still.
    unsigned long numEdits() const { return fEdits; }
    unsigned long numRemovals() const { return fRemovals; }
    void noteEdit() { ++fEdits; }
    void noteRemoval() { ++fRemovals; }
    // Where a pass that runs to a fixed point left a scope: the counts when it ended.
    struct FixedPoint {
        Scope const* scope = nullptr;
        unsigned long edits = 0, removals = 0;
        int variant = 0;
    };
    enum FixedPointPass { kDeadCodePass, kPrunePass, kNumFixedPointPasses };
    FixedPoint& fixedPoint(FixedPointPass pass) { return fFixedPoints[pass]; }

    // Registry of derived types, so that equal requests give the same object.
    Vec<Type*>& derivedTypes() { return *fDerived; }
    int numFatalErrors() const { return fFatalErrors; }

    struct Callbacks {
        CG_AllocateFcn allocate;
        void* allocateData;
        CG_FreeFcn release;
        void* releaseData;
        CG_FatalErrorFcn fatal;
        void* fatalData;
        CG_PrintFcn print;
        void* printData;
        CG_AssertionFcn assertion;
        void* assertionData;
    };
    static Ctx* create(Callbacks const& callbacks);
    static void destroy(Ctx* ctx);

private:
    explicit Ctx(Callbacks const& callbacks);
    ~Ctx() = default;
    friend class Object;
    // The memory of objects. Small ones lie in slabs of the allocate callback, cut in the order
    // objects are made (a function's nodes lie together) and recycled by size; a larger one (or
    // every one under the address sanitizer) has a block of its own in a list. Both are walked
    // when the context is destroyed. Each returns the object's storage behind its header.
    void* newObject(std::size_t size);
    void deleteObject(void* object) noexcept;
    struct Slab;
    struct FreeObject;
    struct Single;
    static constexpr std::size_t kObjectLists = 32;  // of 16, 32, ... 512 bytes

    Callbacks fCallbacks;
    Slab* fSlabs = nullptr;
    FreeObject* fFreeObjects[kObjectLists] = {};
    Single* fSingles = nullptr;
    Scope* fGlobal = nullptr;
    Type* fBuiltins[25] = {};
    Vec<Type*>* fDerived = nullptr;
    std::set<char const*, std::less<char const*>, CtxAllocator<char const*>>* fStrings = nullptr;
    unsigned long fSerial = 0;
    unsigned long fEdits = 0, fRemovals = 0;
    FixedPoint fFixedPoints[kNumFixedPointPasses];
    int fFatalErrors = 0;
};

// Scratch storage of one pass or builder.
class CG_EXPORT Pool : public Object {
public:
    static Pool* fromHandle(CG_Pool* handle);
    CG_Pool* handle() { return reinterpret_cast<CG_Pool*>(static_cast<Object*>(this)); }
    Pool(Ctx& ctx, char const* file, int line);
    ~Pool() override;
    void* allocate(std::size_t size);
    void recycle(void* block, std::size_t size);
    char const* file() const { return fFile; }
    int line() const { return fLine; }

private:
    struct Chunk;
    struct Free;
    // Recycled blocks, a list per size up to 512 bytes and one list of the larger ones, so
    // that taking a block does not search the blocks of other sizes.
    static constexpr std::size_t kSizedLists = 32;
    Chunk* fChunks = nullptr;
    Free* fFree[kSizedLists + 1] = {};
    char const* fFile;
    int fLine;
};

// ---- Types ----------------------------------------------------------------------------

enum class TypeKind { Builtin, Pointer, ReadOnly, Named, Opaque, Matrix, Function, Record };

class CG_EXPORT Type : public Object {
public:
    TypeKind typeKind() const { return fKind; }
    // CG_TYPE_ id of a builtin type, -1 otherwise.
    int builtinId() const { return fBuiltin; }
    // Pointee, qualified, renamed or element type; null for builtins, opaque types, records
    // and functions.
    Type* base() const { return fBase; }
    // Name of a builtin, named, opaque or record type, or of a named matrix; else null.
    char const* name() const { return fName; }
    Scope* scope() const { return fScope; }

    // Matrix: the sizes of its dimensions and their product.
    std::size_t numDims() const { return fDims.size(); }
    std::size_t dim(std::size_t i) const { return fDims[i]; }
    std::size_t numElements() const;

    // Function: parameters and results.
    std::size_t numParams() const { return fParams.size(); }
    Type* param(std::size_t i) const { return fParams[i]; }
    void setParam(std::size_t i, Type* type);
    void addParam(Type* type) { fParams.push_back(type); }
    std::size_t numResults() const { return fResults.size(); }
    Type* result(std::size_t i) const { return fResults[i]; }
    void addResult(Type* type) { fResults.push_back(type); }
    void clearResults() { fResults.clear(); }

    // Record: fields in order, and the tag of its C struct.
    std::size_t numFields() const { return fFieldNames.size(); }
    char const* fieldName(std::size_t i) const { return fFieldNames[i]; }
    Type* fieldType(std::size_t i) const { return fParams[i]; }
    Type* fieldType(char const* name) const;  // null when no such field
    char const* tag() const { return fTag; }

    // Byte size (0 when unknown) and alignment.
    std::size_t fixedSize() const;
    std::size_t alignment() const;

    bool isVoid() const { return fBuiltin == CG_TYPE_VOID; }
    bool isUntyped() const { return fBuiltin == CG_TYPE_UNTYPED; }
    bool isPointer() const { return stripQualifiers()->fKind == TypeKind::Pointer; }
    bool isMatrix() const { return stripQualifiers()->fKind == TypeKind::Matrix; }
    bool isArithmetic() const;
    // The type without read-only qualifiers (names kept).
    Type const* stripQualifiers() const;
    Type* stripQualifiers();
    // Without qualifiers and renamings (a named type of a builtin gives the builtin).
    Type* stripNamesAndQualifiers();
    // Pointee of a pointer (qualifiers skipped), element of a matrix; null otherwise.
    Type* pointee() const;
    Type* element() const;

    static Type* fromHandle(CG_Type* handle);
    static Type const* fromHandle(CG_Type const* handle);
    CG_Type* handle() { return reinterpret_cast<CG_Type*>(static_cast<Object*>(this)); }

    Type(Ctx& ctx, TypeKind kind, int builtin, Type* base, char const* name);

private:
    friend class TypeFactory;
    TypeKind fKind;
    int fBuiltin;
    Type* fBase;
    char const* fName;
    char const* fTag = nullptr;
    Scope* fScope = nullptr;
    Vec<std::size_t> fDims;
    Vec<Type*> fParams;  // function parameters, record field types
    Vec<Type*> fResults;
    Vec<char const*> fFieldNames;
};

class CG_EXPORT PointerType {
public:
    static bool isa(Type const* type) { return type && type->isPointer(); }
};

class CG_EXPORT TypeEquality {
public:
    // Structural equality; untyped equals nothing but untyped.
    bool equal(Type const* a, Type const* b) const;
};

class CG_EXPORT TypeFactory {
public:
    explicit TypeFactory(CG_Ctx& ctx);
    Ctx& ctx() const { return *fCtx; }

    Type* boolType();
    Type* doubleType();
    Type* singleType();
    Type* int8Type();
    Type* uint8Type();
    Type* int16Type();
    Type* uint16Type();
    Type* signedInt32Type();
    Type* unsignedInt32Type();
    Type* charType();
    // The element of a string: a string constant is an array of them.
    Type* stringType() { return charType(); }
    Type* textType();
    Type* untypedType();
    Type* voidType();
    Type* complexType();
    Type* pointerType(Type* base);
    Type* readOnlyType(Type* base);
    Type* namedType(char const* name, Type* base, Scope* scope = nullptr);
    Type* opaqueType(char const* name, Scope* scope = nullptr);
    // A matrix of the element type with the given sizes (a one-dimensional one in practice).
    Type* matrixType(Type* element, std::size_t const* sizes, std::size_t numSizes,
                     char const* name = nullptr);
    Type* matrixType(Type* element, std::size_t size, char const* name = nullptr) {
        return matrixType(element, &size, 1, name);
    }
    Type* functionType(Type* const* params, std::size_t numParams, Type* const* results,
                       std::size_t numResults);
    // A record (C struct) with fields; defined by the module whose scope holds it.
    Type* recordType(char const* name, char const* tag, char const* const* fieldNames,
                     Type* const* fieldTypes, std::size_t numFields, Scope* scope);

private:
    Type* derived(TypeKind kind, Type* base, char const* name, std::size_t const* sizes,
                  std::size_t numSizes);
    Ctx* fCtx;
};

// ---- Values and constants -------------------------------------------------------------

// Bytes of one object of a type (fixedSize bytes).
class CG_EXPORT Value : public Object {
public:
    Value(Ctx& ctx, Type* type, void const* bytes);
    Type* type() const { return fType; }
    std::size_t size() const { return fBytes.size(); }
    unsigned char const* data() const { return fBytes.data(); }
    // Element i of a matrix value takes one element's bytes.
    void setElement(std::size_t i, void const* bytes);
    void const* element(std::size_t i) const;

    static Value* createDirectValuePtr(Type* type, void const* data, CG_Pool* pool);

private:
    Type* fType;
    Vec<unsigned char> fBytes;
};

class CG_EXPORT ValueFactory {
public:
    explicit ValueFactory(CG_Ctx& ctx) : fCtx(Ctx::fromHandle(&ctx)) {}
    Value* directValue(Type* type, void const* bytes);
    // A matrix value of the matrix type, all elements zero until set.
    Value* matrixValue(Type* matrixType);

private:
    Ctx* fCtx;
};

enum class SymbolKind { Const, Var };

class CG_EXPORT Symbol : public Object {
public:
    SymbolKind symbolKind() const { return fKind; }
    char const* name() const { return fName; }
    // name is kept as it is (callers pass context strings).
    void setName(char const* name) {
        fName = name;
        ctx().noteEdit();
    }
    std::uint32_t flags() const { return fFlags; }
    void setFlags(std::uint32_t flags) {
        fFlags = flags;
        ctx().noteEdit();
    }
    bool isExported() const { return (fFlags & CG_FLAG_EXPORT) == CG_FLAG_EXPORT; }
    // The scope that holds it; null for a free-standing constant.
    Scope* scope() const { return fScope; }
    unsigned long serial() const { return fSerial; }

    static Symbol* fromHandle(CG_Symbol* handle);
    CG_Symbol* handle() { return reinterpret_cast<CG_Symbol*>(static_cast<Object*>(this)); }

protected:
    Symbol(Ctx& ctx, SymbolKind kind, char const* name);

private:
    friend class Scope;
    SymbolKind fKind;
    char const* fName;
    std::uint32_t fFlags = 0;
    Scope* fScope = nullptr;
    unsigned long fSerial;
};

class CG_EXPORT Const : public Symbol {
public:
    Const(Ctx& ctx, Type* type, Value* value, char const* name);
    Type* type() const { return fType; }
    Value* value() const { return fValue; }
    virtual bool isFunction() const { return false; }
    Fcn* asFcn();
    // The integer a constant of an integer or bool type holds (0 otherwise).
    long long integerValue() const;
    bool isInteger() const;
    // The constant nodes ever made naming this constant, dropped and copied ones included: one
    // means that a single node refers to it.
    std::size_t numReferences() const { return fReferences; }
    void noteReference() { ++fReferences; }

    static Const* fromHandle(CG_Const* handle);
    CG_Const* handle() { return reinterpret_cast<CG_Const*>(static_cast<Object*>(this)); }

protected:
    Type* fType;
    Value* fValue;

private:
    std::size_t fReferences = 0;
};

class CG_EXPORT Var : public Symbol {
public:
    Var(Ctx& ctx, Type* type, char const* name);
    Type* type() const { return fType; }
    void setType(Type* type) { fType = type; }
    Const* initialValue() const { return fInit; }
    void setInitialValue(Const* value) { fInit = value; }

    static Var* fromHandle(CG_Var* handle);
    CG_Var* handle() { return reinterpret_cast<CG_Var*>(static_cast<Object*>(this)); }

private:
    Type* fType;
    Const* fInit = nullptr;
};

class CG_EXPORT Fcn : public Const {
public:
    bool isFunction() const override { return true; }
    // An external function is declared only: it has no body.
    bool isExternal() const { return fExternal; }
    bool hasSideEffects() const { return fSideEffects; }
    void setSideEffects(bool on) {
        fSideEffects = on;
        ctx().noteEdit();
    }
    // An untyped external function takes and gives values of any type.
    bool isUntyped() const { return fUntyped; }

    Scope& ioScope() const { return *fIo; }
    Scope& localScope() const { return *fLocals; }
    Cfg& cfg() const { return *fCfg; }

    std::size_t numInputs() const;
    std::size_t numOutputs() const;
    Var* input(std::size_t i) const;
    Var* output(std::size_t i) const;
    bool isInputVar(Var const* var) const;
    bool isOutputVar(Var const* var) const;
    // Makes an output an input (used by cg_fcn_move_outputs_to_inputs).
    void setInputRole(Var* var);
    // Declared counts of an untyped external function.
    std::size_t declaredInputs() const { return fDeclaredIn; }
    std::size_t declaredOutputs() const { return fDeclaredOut; }
    // Every call that was ever given this function as its callee, in that order; calls since
    // dropped or given another callee stay listed (CallExpr::function tells).
    std::size_t numCallSites() const { return fCallSites.size(); }
    CallExpr* callSite(std::size_t i) const { return fCallSites[i]; }

    static Fcn* fromHandle(CG_Fcn* handle);
    CG_Fcn* handle() { return reinterpret_cast<CG_Fcn*>(static_cast<Object*>(this)); }

    Fcn(Ctx& ctx, char const* name, bool external, CG_Pool* pool);

private:
    friend class FcnBuilder;
    friend class ConstFactory;
    bool fExternal;
    bool fSideEffects;
    bool fUntyped = false;
    std::size_t fDeclaredIn = 0, fDeclaredOut = 0;
    Scope* fIo;
    Scope* fLocals;
    Cfg* fCfg;
    Vec<Var*> fOutputs;  // the io variables that are outputs
    friend class Node;
    Vec<CallExpr*> fCallSites;
};

// ---- Scopes ---------------------------------------------------------------------------

class CG_EXPORT Scope : public Object {
public:
    Scope(Ctx& ctx, Scope* parent, char const* name, CG_Pool* pool);
    char const* name() const { return fName; }
    Scope* parent() const { return fParent; }
    CG_Pool* pool() const { return fPool; }
    // The function whose io or local scope this is; null otherwise.
    Fcn* owner() const { return fOwner; }

    std::size_t numSymbols() const { return fSymbols.size(); }
    Symbol* symbol(std::size_t i) const { return fSymbols[i]; }
    void add(Symbol* symbol);
    // Takes the symbol out of the scope (it stays valid until the context dies).
    void remove(Symbol* symbol);
    // Takes the symbols of the scope out in one pass over it.
    void remove(Symbol* const* symbols, std::size_t count);
    // Moves the scope's variables, in order, to the end of another scope (its other symbols
    // stay).
    void moveVarsTo(Scope& other);
    Symbol* lookup(char const* name) const;

    std::size_t numChildren() const { return fChildren.size(); }
    Scope* child(std::size_t i) const { return fChildren[i]; }

    char const* usage() const { return fUsage; }
    void setUsage(char const* usage) { fUsage = usage; }
    std::size_t numImports() const { return fImports.size(); }
    Scope* import(std::size_t i) const { return fImports[i]; }
    void addImport(Scope* scope);

    static Scope* fromHandle(CG_Scope* handle);
    CG_Scope* handle() { return reinterpret_cast<CG_Scope*>(static_cast<Object*>(this)); }

private:
    friend class Fcn;
    Scope* fParent;
    char const* fName;
    CG_Pool* fPool;
    Fcn* fOwner = nullptr;
    char const* fUsage = nullptr;
    Vec<Symbol*> fSymbols;
    Vec<Scope*> fChildren;
    Vec<Scope*> fImports;
};

class CG_EXPORT VarFactory {
public:
    explicit VarFactory(Scope& scope) : fScope(&scope) {}
    Var* createVar(Type* type, char const* name);
    Scope& scope() const { return *fScope; }

private:
    Scope* fScope;
};

class CG_EXPORT ConstFactory {
public:
    explicit ConstFactory(CG_Ctx& ctx, Scope* scope = nullptr)
        : fCtx(Ctx::fromHandle(&ctx)), fScope(scope) {}
    Const* createConst(Value* value, char const* name);
    Const* signedInt32Const(std::int32_t value, char const* name = nullptr);
    Const* unsignedInt32Const(std::uint32_t value, char const* name = nullptr);
    Const* int8Const(std::int8_t value, char const* name = nullptr);
    Const* doubleConst(double value, char const* name = nullptr);
    Const* boolConst(bool value, char const* name = nullptr);
    Const* stringConst(char const* text, char const* name = nullptr);
    Const* stringConst(char const* bytes, std::size_t length, char const* name);
    // An untyped external function, declared by the headers the module includes.
    Fcn* untypedExternalFunction(char const* name, std::size_t numInputs, std::size_t numOutputs,
                                 bool sideEffects);

private:
    Ctx* fCtx;
    Scope* fScope;
};

class CG_EXPORT FcnBuilder {
public:
    // A function named name in scope; an external one is declared only.
    FcnBuilder(Scope& scope, char const* name, CG_Pool* pool, bool external);
    FcnBuilder(Scope* scope, char const* name, CG_Pool* pool, bool external)
        : FcnBuilder(*scope, name, pool, external) {}
    Var* createInput(Type* type, char const* name);
    Var* createOutput(Type* type, char const* name);
    // The function, added to the scope (once; later calls give the same function).
    Fcn* create();

private:
    Fcn* fFcn;
    Scope* fScope;
    bool fCreated = false;
};

// ---- Control-flow graphs and nodes ----------------------------------------------------

enum class NodeKind : std::uint8_t {
    Const, Var, Deref, Cast, Unary, Binary, Assign, Call, Element, ElementPlace, Member,
    ExprStmt, Comment, If
};
enum class UnaryOp : std::uint8_t { Not, Negate };
enum class BinaryOp : std::uint8_t {
    And, Or, Add, Subtract, Multiply, Divide, Less, Greater, LessEqual, GreaterEqual, Equal,
    NotEqual, PointerOffset
};

class CG_EXPORT Node : public Object {
public:
    NodeKind nodeKind() const { return fKind; }
    Type* type() const { return fType; }
    void setType(Type* type) { fType = type; }

    ~Node() override;
    std::size_t numInData() const { return fNumIn; }
    Node* inData(std::size_t i) const { return in()[i]; }
    // Makes node the i-th input: it now feeds this node. A node that was a statement of its
    // own (appended through the C interface) stops being one.
    void setInData(std::size_t i, Node* node);
    // The consumer, and which of its inputs this node fills.
    Node* outData() const { return fOut; }
    std::size_t outDataDstIndex() const { return fOutIndex; }
    // The statement this node belongs to (itself for a statement); null when detached.
    Stmt* statement();

    static Node* fromHandle(CG_Node* handle);
    CG_Node* handle() { return reinterpret_cast<CG_Node*>(static_cast<Object*>(this)); }

protected:
    Node(Ctx& ctx, NodeKind kind, Type* type, std::size_t numIn);
    void appendInData(Node* node);

private:
    friend class Block;
    friend class NodeFactory;
    // The inputs: in the node itself up to two (most nodes), else in a block of the context
    // once there are more. Walks of large functions read every node many times, so the node
    // is kept small.
    Node* const* in() const { return fCapacity > kInline ? fHeap : fInline; }
    Node** in() { return fCapacity > kInline ? fHeap : fInline; }
    static constexpr std::uint32_t kInline = 2;
    Type* fType;
    Node* fOut = nullptr;
    NodeKind fKind;

protected:
    std::uint8_t fOperator = 0;  // a unary or binary node's operator

private:
    std::uint32_t fOutIndex = 0;
    std::uint32_t fNumIn, fCapacity;
    union {
        Node* fInline[kInline];
        Node** fHeap;
    };
};

class CG_EXPORT Expr : public Node {
public:
    static Expr* fromHandle(CG_Node* handle);

protected:
    Expr(Ctx& ctx, NodeKind kind, Type* type, std::size_t numIn) : Node(ctx, kind, type, numIn) {}
};

// The address of a variable.
class CG_EXPORT VarExpr : public Expr {
public:
    VarExpr(Ctx& ctx, Var* var, Type* type) : Expr(ctx, NodeKind::Var, type, 0), fVar(var) {}
    Var* var() const { return fVar; }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Var; }

private:
    Var* fVar;
};

// What an address designates (in 0).
class CG_EXPORT DerefExpr : public Expr {
public:
    DerefExpr(Ctx& ctx, Type* type) : Expr(ctx, NodeKind::Deref, type, 1) {}
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Deref; }
};

class CG_EXPORT ConstExpr : public Expr {
public:
    ConstExpr(Ctx& ctx, Const* c, Type* type) : Expr(ctx, NodeKind::Const, type, 0), fConst(c) {
        if (c) c->noteReference();
    }
    Const* constant() const { return fConst; }
    void setConstant(Const* c) {
        fConst = c;
        if (c) c->noteReference();
        ctx().noteEdit();
    }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Const; }

private:
    Const* fConst;
};

// The value of in 0 converted to the node's type.
class CG_EXPORT CastExpr : public Expr {
public:
    CastExpr(Ctx& ctx, Type* type) : Expr(ctx, NodeKind::Cast, type, 1) {}
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Cast; }
};

class CG_EXPORT UnaryExpr : public Expr {
public:
    UnaryExpr(Ctx& ctx, UnaryOp op, Type* type) : Expr(ctx, NodeKind::Unary, type, 1) {
        fOperator = static_cast<std::uint8_t>(op);
    }
    UnaryOp op() const { return static_cast<UnaryOp>(fOperator); }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Unary; }
};

class CG_EXPORT BinaryExpr : public Expr {
public:
    BinaryExpr(Ctx& ctx, BinaryOp op, Type* type) : Expr(ctx, NodeKind::Binary, type, 2) {
        fOperator = static_cast<std::uint8_t>(op);
    }
    BinaryOp op() const { return static_cast<BinaryOp>(fOperator); }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Binary; }
};

class CG_EXPORT DivideExpr : public BinaryExpr {
public:
    DivideExpr(Ctx& ctx, Type* type) : BinaryExpr(ctx, BinaryOp::Divide, type) {}
    static bool isa(Node const* n) {
        return BinaryExpr::isa(n) && static_cast<BinaryExpr const*>(n)->op() == BinaryOp::Divide;
    }
};

// The address of element (in 1) counted from the address (in 0) of an element: p + i.
class CG_EXPORT PointerOffsetExpr : public BinaryExpr {
public:
    PointerOffsetExpr(Ctx& ctx, Type* type) : BinaryExpr(ctx, BinaryOp::PointerOffset, type) {}
    static bool isa(Node const* n) {
        return BinaryExpr::isa(n) &&
               static_cast<BinaryExpr const*>(n)->op() == BinaryOp::PointerOffset;
    }
};

// Stores the value (in 1) at the place (in 0); its value is the stored value.
class CG_EXPORT AssignExpr : public Expr {
public:
    AssignExpr(Ctx& ctx, Type* type) : Expr(ctx, NodeKind::Assign, type, 2) {}
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Assign; }
};

// A call: in 0 the function (a function constant), then the arguments, then, for a call with
// several outputs, the places that receive outputs 2, 3, ...; the call's value is output 1.
class CG_EXPORT CallExpr : public Expr {
public:
    CallExpr(Ctx& ctx, Type* type) : Expr(ctx, NodeKind::Call, type, 0) {}
    Fcn* function() const;  // null when in 0 is not a function constant
    std::size_t numArgs() const { return numInData() - 1 - fNumOutPlaces; }
    Expr* arg(std::size_t i) const { return static_cast<Expr*>(inData(1 + i)); }
    std::size_t numOutPlaces() const { return fNumOutPlaces; }
    Expr* outPlace(std::size_t i) const {
        return static_cast<Expr*>(inData(1 + numArgs() + i));
    }
    bool isMultiOutput() const { return fNumOutPlaces > 0; }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Call; }

private:
    friend class NodeFactory;
    std::size_t fNumOutPlaces = 0;
};

// An element of a matrix value (in 0) at a subscript (in 1).
class CG_EXPORT ElementExpr : public Expr {
public:
    ElementExpr(Ctx& ctx, Type* type, std::size_t numSubs) : Expr(ctx, NodeKind::Element, type, 1 + numSubs) {}
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Element; }
};

// The address of an element of the matrix (or element) at the address in 0, at the
// subscript in 1. A subscript that is a constant matrix of indices selects that many
// elements (a matrix place).
class CG_EXPORT ElementPlaceExpr : public Expr {
public:
    ElementPlaceExpr(Ctx& ctx, Type* type) : Expr(ctx, NodeKind::ElementPlace, type, 2) {}
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::ElementPlace; }
};

// The address of a field of the record whose address is in 0.
class CG_EXPORT MemberExpr : public Expr {
public:
    MemberExpr(Ctx& ctx, Type* type, char const* field)
        : Expr(ctx, NodeKind::Member, type, 1), fField(field) {}
    char const* field() const { return fField; }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Member; }

private:
    char const* fField;
};

class CG_EXPORT Stmt : public Node {
public:
    Block* block() const { return fBlock; }
    // Set on statements that the C interface made around an appended node: such a statement
    // goes away when a later node takes its expression as an operand.
    bool isImplicit() const { return fImplicit; }
    void markImplicit() { fImplicit = true; }

protected:
    Stmt(Ctx& ctx, NodeKind kind, std::size_t numIn) : Node(ctx, kind, nullptr, numIn) {}

private:
    friend class Block;
    friend class Cfg;
    Block* fBlock = nullptr;
    bool fImplicit = false;
    // Edits of the block not made yet (Block::insertBefore): queued for insertion into
    // fBlock; taken out of fLeft; the chain of statements queued right before this one.
    bool fQueued = false;
    Block* fLeft = nullptr;
    std::int64_t fBeforeHead = -1, fBeforeTail = -1;
};

class CG_EXPORT ExprStmt : public Stmt {
public:
    explicit ExprStmt(Ctx& ctx) : Stmt(ctx, NodeKind::ExprStmt, 1) {}
    Expr* expr() const { return static_cast<Expr*>(inData(0)); }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::ExprStmt; }
};

class CG_EXPORT CommentStmt : public Stmt {
public:
    CommentStmt(Ctx& ctx, char const* text) : Stmt(ctx, NodeKind::Comment, 0), fText(text) {}
    char const* text() const { return fText; }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::Comment; }

private:
    char const* fText;
};

class CG_EXPORT IfStmt : public Stmt {
public:
    explicit IfStmt(Ctx& ctx);
    Expr* condition() const { return static_cast<Expr*>(inData(0)); }
    Block& thenBlock() const { return *fThen; }
    Block& elseBlock() const { return *fElse; }
    static bool isa(Node const* n) { return n && n->nodeKind() == NodeKind::If; }

private:
    Block* fThen;
    Block* fElse;
};

// A sequence of statements.
class CG_EXPORT Block : public Object {
public:
    Block(Ctx& ctx, Cfg* cfg, IfStmt* owner)
        : Object(ctx), fCfg(cfg), fOwner(owner), fStmts(CtxAllocator<Stmt*>(ctx)), fQueue(CtxAllocator<Stmt*>(ctx)),
          fNext(CtxAllocator<std::int64_t>(ctx)) {}
    // The graph of the block (through the ifs that hold it); null while detached.
    Cfg* cfg() const;
    IfStmt* owner() const { return fOwner; }
    std::size_t size() const { return settled().size(); }
    bool empty() const { return settled().empty(); }
    Stmt* at(std::size_t i) const { return settled()[i]; }
    std::size_t indexOf(Stmt const* stmt) const;
    void insert(std::size_t position, Stmt* stmt);
    void append(Stmt* stmt) { insert(size(), stmt); }
    void remove(Stmt* stmt);
    // Inserts the statements, in order, right before stmt (a statement of this block). The
    // insertions and removals made between two looks at the block's statements are carried
    // out together, in one pass over the block.
    void insertBefore(Stmt* stmt, Stmt* const* stmts, std::size_t count);

private:
    Vec<Stmt*> const& settled() const {
        if (fEdits) apply();
        return fStmts;
    }
    void apply() const;
    Cfg* fCfg;
    IfStmt* fOwner;
    mutable Vec<Stmt*> fStmts;
    mutable Vec<Stmt*> fQueue;  // queued insertions, chained per statement (Stmt::fBeforeHead)
    mutable Vec<std::int64_t> fNext;    // the chains' links
    mutable bool fEdits = false;
};

// A detached sequence of statements, made by a RegionFactory and inserted at an edge.
class CG_EXPORT Region : public Object {
public:
    explicit Region(Ctx& ctx) : Object(ctx), fStmts(CtxAllocator<Stmt*>(ctx)) {}
    // Appends other's statements (other is left empty); returns this region.
    Region* concat(Region* other);
    std::size_t size() const { return fStmts.size(); }
    Stmt* at(std::size_t i) const { return fStmts[i]; }
    void append(Stmt* stmt) { fStmts.push_back(stmt); }
    void clear() { fStmts.clear(); }

private:
    friend class Cfg;
    Vec<Stmt*> fStmts;
};

// A point of the graph where a region can be inserted.
struct Edge {
    enum Where { Start, End } where;
};

class CG_EXPORT NodeVisitor {
public:
    virtual ~NodeVisitor();
    virtual void visit(Node& node) = 0;
};

class CG_EXPORT Cfg : public Object {
public:
    Cfg(Ctx& ctx, Fcn* fcn);
    Fcn* fcn() const { return fFcn; }
    Block& body() const { return *fBody; }
    Edge startEdge() const { return Edge{Edge::Start}; }
    Edge endEdge() const { return Edge{Edge::End}; }
    // Moves the region's statements into the body at the edge.
    void insert(Edge edge, Region* region);
    // Inserts the region's statements before stmt, in stmt's block.
    void insertBefore(Stmt* stmt, Region* region);
    // Every node in order: each statement, then its expressions depth first (operands
    // before their consumer), then the blocks of an if.
    void walk(NodeVisitor& visitor) const;

    static Cfg* fromHandle(CG_Cfg* handle);
    CG_Cfg* handle() { return reinterpret_cast<CG_Cfg*>(static_cast<Object*>(this)); }

    // Construction through the C interface.
    Block* constructionBlock();
    void beginIf(Expr* condition);
    void beginElse();
    void endIf();

private:
    Fcn* fFcn;
    Block* fBody;
    Vec<Block*> fConstruction;  // the blocks being appended to, innermost last
};

// Every node of a function's graph in walk order, in a scratch list.
CG_EXPORT void collect_nodes(Cfg const& cfg, List<Node*>& nodes);

class CoreDomainTypeChecker;

class CG_EXPORT NodeFactory {
public:
    // Nodes for the graph; without a checker the default types of the library apply.
    explicit NodeFactory(Cfg& cfg, CoreDomainTypeChecker* checker = nullptr);
    Cfg& cfg() const { return *fCfg; }
    Ctx& ctx() const { return fCfg->ctx(); }

    // A type given as null means the default type of the node.
    Expr* varExpr(Var* var);
    Expr* derefExpr(Expr* address, Type* type = nullptr);
    Expr* constExpr(Const* c);
    Expr* castExpr(Expr* value, Type* type);
    Expr* unaryExpr(UnaryOp op, Expr* operand, Type* type = nullptr);
    Expr* binaryExpr(BinaryOp op, Expr* left, Expr* right, Type* type = nullptr);
    Expr* assignExpr(Expr* place, Expr* value);
    Expr* callExpr(Expr* function, Expr* const* args, std::size_t numArgs, Type* type = nullptr);
    template <class C>
    Expr* callExpr(Expr* function, Array<Expr*, C> const& args, Type* type = nullptr) {
        return callExpr(function, args.data(), args.size(), type);
    }
    // A call whose outputs after the first are stored at the given places.
    Expr* callExpr(Expr* function, Expr* const* args, std::size_t numArgs, Expr* const* outPlaces,
                   std::size_t numOutPlaces, Type* type = nullptr);
    // Element of a matrix value; the subscript list has one linear index.
    Expr* elementExpr(Expr* matrix, Expr* const* subscripts, std::size_t numSubscripts,
                      Type* type = nullptr);
    // The address of an element of the matrix at place (an index, or a constant index
    // vector selecting several elements).
    Expr* elementPlaceExpr(Expr* place, Expr* subscript, Type* type = nullptr);
    // The address of a field of the record at address.
    Expr* memberExpr(Expr* address, char const* field, Type* type = nullptr);
    Stmt* exprStmt(Expr* expr);
    Stmt* commentStmt(char const* text);

    // The default type of a node of this kind over its present inputs.
    Type* defaultType(Node& node);

private:
    Cfg* fCfg;
    CoreDomainTypeChecker* fChecker;
};

class CG_EXPORT RegionFactory {
public:
    RegionFactory(NodeFactory& nodes, CG_Pool* pool) : fNodes(&nodes), fPool(pool) {}
    Region* emptyRegion();
    Region* basicBlock(Stmt* stmt);
    // An if; either branch may be null (an empty branch).
    Region* ifRegion(Expr* condition, Region* thenRegion, Region* elseRegion);

private:
    NodeFactory* fNodes;
    CG_Pool* fPool;
};

// ---- Type propagation and checks ------------------------------------------------------

class CG_EXPORT CoreDomainTypeChecker {
public:
    explicit CoreDomainTypeChecker(CG_Ctx& ctx, TypeFactory* types = nullptr);
    virtual ~CoreDomainTypeChecker();
    // The type of a node from the types of its inputs (C's usual arithmetic conversions).
    virtual Type* defaultType(Node& node);

protected:
    Ctx& ctx() const { return *fCtx; }

private:
    Ctx* fCtx;
    TypeFactory* fTypes;  // the caller's, may be null
};

class CG_EXPORT SanityCheckOptions {
public:
    bool lvalueChecks() const { return fLvalues; }
    bool allowUnknownType() const { return fUnknown; }
    bool typeChecks() const { return fTypes; }
    bool variableChecks() const { return fVariables; }
    bool nameChecks() const { return fNames; }
    bool graphChecks() const { return fGraph; }
    void setLvalueChecks(bool on) { fLvalues = on; }
    void setAllowUnknownType(bool on) { fUnknown = on; }
    void setTypeChecks(bool on) { fTypes = on; }
    void setVariableChecks(bool on) { fVariables = on; }
    void setNameChecks(bool on) { fNames = on; }
    void setGraphChecks(bool on) { fGraph = on; }

private:
    bool fLvalues = true;
    bool fUnknown = false;
    bool fTypes = true;
    bool fVariables = true;
    bool fNames = true;
    bool fGraph = true;
};

// Checks a scope node by node; a failed check goes to errorAssert (the context's assertion
// callback). Subclasses replace single checks.
class CG_EXPORT SanityChecker {
public:
    SanityChecker(CG_Ctx& ctx, SanityCheckOptions const& options);
    virtual ~SanityChecker();
    virtual void doModule(Scope& scope);
    virtual void doFcn(Fcn& fcn);
    virtual void checkNode(Node& node);
    // A node used as a place must designate one.
    virtual void checkLvalue(Expr& expr);
    virtual void checkDeref(DerefExpr& deref);
    // Variables of the core domain are scalars and pointers: a matrix fails.
    virtual void checkVar(Var& var);
    int numErrors() const { return fErrors; }

protected:
    // Reports a failed condition (text) of a node with a code at file:line.
    void errorAssert(bool condition, Node const* node, int code, char const* file, int line,
                     char const* text);
    SanityCheckOptions const& options() const { return fOptions; }
    Ctx& ctx() const { return *fCtx; }

private:
    Ctx* fCtx;
    SanityCheckOptions fOptions;
    int fErrors = 0;
};

// ---- Passes (those with names of their own in the C interface are below) ---------------

namespace Scalarize {
CG_EXPORT void homogenize(Scope& scope);
typedef void (*DevectorizeCallback)(void* data, Node* node);
CG_EXPORT void devectorize(Scope& scope, DevectorizeCallback callback, bool keepVectors);
}  // namespace Scalarize
namespace transform {
CG_EXPORT void normalizeLoops(Scope& scope);
}
// Removes variables that nothing refers to: locals of every function, and variables of the
// scope without export bits.
CG_EXPORT void cg_prune_unused_vars_core(Scope& scope, bool keepStatics);
CG_EXPORT void core_constant_fold_module(Scope& scope);

// Conversions between handles and objects of any kind (null for the wrong kind).
template <class T>
T* toObject(void* handle) {
    return dynamic_cast<T*>(reinterpret_cast<Object*>(handle));
}

template <class T>
T* CtxAllocator<T>::allocate(std::size_t n) {
    return static_cast<T*>(fCtx->allocate(n * sizeof(T)));
}
template <class T>
void CtxAllocator<T>::deallocate(T* p, std::size_t) noexcept {
    fCtx->release(p);
}

}  // namespace CG

// C++ forms of the passes, on the objects.
CG_EXPORT void cg_propagate_default_types(CG::Scope* scope, CG::CoreDomainTypeChecker* checker);
CG_EXPORT void cg_constant_devectorize_scope(CG::Scope* scope, void (*callback)(void*, CG::Node*));
CG_EXPORT void cg_peephole_core_module(CG::Scope* scope, int level,
                                       bool (*rewrite)(void*, CG::Node*), void* data);
CG_EXPORT void cg_dead_code_elimination_scope(CG::Scope* scope, bool aggressive);
CG_EXPORT void cg_insert_virtual_assignments_scope(CG::Scope* scope);
CG_EXPORT void cg_remove_virtual_assignments_module(CG::Scope* scope);
CG_EXPORT void cg_scalar_replacement(CG::Scope* scope, bool aggressive);
CG_EXPORT void cg_unroll_loops(CG::Scope* scope, long limit, bool aggressive);
CG_EXPORT void cg_elim_aggregate_const_module(CG::Scope* scope);
CG_EXPORT void cg_array_explode_scope(CG::Scope* scope);
CG_EXPORT void cg_expression_folding_scope(CG::Scope* scope, void const* nodes, int depth);
CG_EXPORT void cg_reuse_locals_scope(CG::Scope* scope, bool acrossTypes, bool aggressive);
// Inlines one call of fcn's graph: the callee's body runs before the statement of the call,
// on fresh locals, and the call is replaced by the callee's first output. A call of a
// function without a body is left alone.
CG_EXPORT void cg_fcn_inline(CG::Fcn* fcn, CG::Expr* call);
// Outputs become trailing inputs: a scalar output a pointer to its type, a matrix output a
// matrix input. Calls of fcn in its scope that assign its result are rewritten to pass the
// place as the trailing argument.
CG_EXPORT void cg_fcn_move_outputs_to_inputs(CG::Fcn* fcn);
// Names every unnamed variable of the function prefix, prefix0, prefix1, ... (free names).
CG_EXPORT void cg_fcn_name_temp_vars(CG::Fcn* fcn, char const* prefix);
CG_EXPORT void cg_var_set_type(CG::Var* var, CG::Type* type);
CG_EXPORT void cg_scope_core2classic(CG::Scope* scope);
CG_EXPORT int cg_c_emit_module(CG::Scope* scope, char const* directory, bool verbose);

#endif
