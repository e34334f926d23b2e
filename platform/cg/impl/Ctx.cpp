// Contexts, objects, pools, strings and the context's part of the C interface.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "CgInternal.hpp"
#include "corvex_standin/cg.hpp"
#include "corvex_standin/ut.hpp"

namespace CG {

namespace {

// The id is also the index into the context's fBuiltins, so the order of the rows does not matter,
// but an id must stay below the length of that array.
struct Builtin {
    int id;
    char const* name;
    std::size_t size;
};
Builtin const kBuiltins[] = {
    {CG_TYPE_VOID, "void", 0},      {CG_TYPE_UNTYPED, "untyped", 0}, {CG_TYPE_BOOL, "boolean", 1},
    {CG_TYPE_CHAR, "char", 1},      {CG_TYPE_INT8, "int8", 1},       {CG_TYPE_UINT8, "uint8", 1},
    {CG_TYPE_INT16, "int16", 2},    {CG_TYPE_UINT16, "uint16", 2},   {CG_TYPE_INT32, "int32", 4},
    {CG_TYPE_UINT32, "uint32", 4},  {CG_TYPE_INT64, "int64", 8},     {CG_TYPE_UINT64, "uint64", 8},
    {CG_TYPE_SINGLE, "single", 4},  {CG_TYPE_DOUBLE, "double", 8},   {CG_TYPE_COMPLEX, "complex", 16},
    {CG_TYPE_TEXT, "text", 8},
};

}  // namespace

// ---- Objects --------------------------------------------------------------------------

void* Object::operator new(std::size_t size, Ctx& ctx) { return ctx.newObject(size); }

// The language calls this form when a constructor throws after new (ctx), so that the block goes
// back to the context it came from.
void Object::operator delete(void* block, Ctx& ctx) noexcept {
    if (block) ctx.deleteObject(block);
}

// The destructor has already run here. The owning context can still be read because the header
// lies before the object, outside the memory the destructor deals with.
void Object::operator delete(void* block) noexcept {
    if (block) header(block)->ctx->deleteObject(block);
}

Object::~Object() = default;

// ---- Context --------------------------------------------------------------------------

Ctx::Ctx(Callbacks const& callbacks) : fCallbacks(callbacks) {}

// Builds a context inside a block from the caller's own allocator. The registries come next
// because their allocators work through the finished context, then the builtin types and the
// global scope, which are ordinary objects in its slabs or single blocks.
Ctx* Ctx::create(Callbacks const& callbacks) {
    void* block = callbacks.allocate(sizeof(Ctx), callbacks.allocateData);
    if (!block) {
        // No context exists yet to print or count the error, so the callback is called directly
        // and the caller gets null instead of the exception that allocate throws.
        callbacks.fatal(CG_FATAL_OUT_OF_MEMORY, callbacks.fatalData);
        return nullptr;
    }
    std::memset(block, 0, sizeof(Ctx));
    Ctx* ctx = new (block) Ctx(callbacks);
    void* derived = ctx->allocate(sizeof(Vec<Type*>));
    ctx->fDerived = new (derived) Vec<Type*>(CtxAllocator<Type*>(*ctx));
    using Strings = std::set<char const*, std::less<char const*>, CtxAllocator<char const*>>;
    // The set orders strings by address, not by content; isString relies on that.
    void* strings = ctx->allocate(sizeof(Strings));
    ctx->fStrings = new (strings) Strings(std::less<char const*>(), CtxAllocator<char const*>(*ctx));
    for (Builtin const& b : kBuiltins)
        ctx->fBuiltins[b.id] = new (*ctx) Type(*ctx, TypeKind::Builtin, b.id, nullptr, b.name);
    ctx->fGlobal = new (*ctx) Scope(*ctx, nullptr, "", nullptr);
    return ctx;
}

// With the address sanitizer every object is a block of its own, so that a use after delete
// is reported.
#if defined(__SANITIZE_ADDRESS__)
#define CG_OBJECT_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature stands in an #if of its own because a preprocessor that does not know
// the name could not parse the call.
#define CG_OBJECT_SLABS 0
#endif
#endif
#ifndef CG_OBJECT_SLABS
// With 1, newObject uses slabs for the smaller objects; with 0 its first branch is taken for every
// size.
#define CG_OBJECT_SLABS 1
#endif

// A slab holds objects one after the other, each behind its header, up to used bytes.
struct Ctx::Slab {
    Slab* next;
    std::size_t used;
    // Stands for kSlabBytes bytes: newObject allocates the slab from offsetof(data) on, not by
    // sizeof.
    alignas(16) unsigned char data[1];
};
// Laid over the start of a freed block, header included. The link overwrites the first pointer's
// worth of the header, so Object::Header must keep size and state beyond it: destroy still reads
// both in free blocks.
struct Ctx::FreeObject {
    FreeObject* next;
};
// An object with a block of its own, linked both ways so that it leaves the list at once.
struct Ctx::Single {
    Single* next;
    Single* prev;
};

namespace {
// 65472 bytes, a multiple of 16. With two 8-byte fields before data, a slab takes 65488 bytes, a
// little under 64 KiB.
constexpr std::size_t kSlabBytes = (std::size_t(1) << 16) - 64;
// Two 8-byte links fill this exactly. Being a multiple of 16 it also leaves the header, and so the
// object, as aligned as the block itself.
constexpr std::size_t kSingleBytes = 16;  // the links before a single object's header
static_assert(kSingleBytes >= 2 * sizeof(void*) && kSingleBytes % 16 == 0, "single blocks keep objects aligned");
// The states of a block: a live object in a slab or in a single block, or a free slab block.
enum : std::uint32_t { kFree = 0, kInSlab = 1, kSingle = 2 };
}  // namespace

// Returns zeroed memory just behind a filled-in header, from one of three places: a block of its
// own, a freed block of the same size, or the unused end of the newest slab.
void* Ctx::newObject(std::size_t size) {
    static_assert(sizeof(Object::Header) <= Object::kHeader && Object::kHeader % alignof(std::max_align_t) == 0,
                  "the header keeps objects aligned");
    // Header and object together are rounded up to 16, and list numbers the sizes from 0. With a
    // 16-byte header, an object of 40 bytes takes 64 and belongs to list 3.
    std::size_t const total = (size + Object::kHeader + 15) & ~std::size_t(15);
    std::size_t const list = total / 16 - 1;
    unsigned char* block;
    std::uint32_t state = kInSlab;
    // Sizes beyond the free lists have no list to return to, so they get a block that goes back to
    // the allocator on delete.
    if (!CG_OBJECT_SLABS || list >= kObjectLists) {
        auto* single = static_cast<Single*>(allocate(kSingleBytes + total));
        single->next = fSingles;
        single->prev = nullptr;
        if (fSingles) fSingles->prev = single;
        fSingles = single;
        block = reinterpret_cast<unsigned char*>(single) + kSingleBytes;
        state = kSingle;
    } else if (FreeObject* free = fFreeObjects[list]) {
        fFreeObjects[list] = free->next;
        block = reinterpret_cast<unsigned char*>(free);
        // A reused block still holds the old object's bytes, while the other two paths hand out
        // memory that Ctx::allocate has cleared.
        std::memset(block, 0, total);
    } else {
        // Space left at the end of the previous slab is given up. It lies beyond used, so destroy
        // does not walk into it.
        if (!fSlabs || fSlabs->used + total > kSlabBytes) {
            auto* slab = static_cast<Slab*>(allocate(offsetof(Slab, data) + kSlabBytes));
            slab->next = fSlabs;
            fSlabs = slab;
        }
        block = fSlabs->data + fSlabs->used;  // zero since the slab was allocated
        fSlabs->used += total;
    }
    auto* header = reinterpret_cast<Object::Header*>(block);
    header->ctx = this;
    // The rounded total, header included: deleteObject finds the free list from it and destroy
    // uses it to step to the next block.
    header->size = static_cast<std::uint32_t>(total);
    header->state = state;
    return block + Object::kHeader;
}

// Gives back memory only; the destructor must have run. A single block is released at once, a slab
// block joins the free list of its size and its slab stays until destroy.
void Ctx::deleteObject(void* object) noexcept {
    Object::Header* header = Object::header(object);
    if (header->state == kSingle) {
        auto* single = reinterpret_cast<Single*>(reinterpret_cast<unsigned char*>(header) - kSingleBytes);
        // Without a predecessor the block is the head of the list, so fSingles itself has to move
        // on.
        if (single->prev) single->prev->next = single->next;
        else fSingles = single->next;
        if (single->next) single->next->prev = single->prev;
        release(single);
        return;
    }
    // Marks the block so that destroy steps over it and does not destroy the object a second time.
    header->state = kFree;
    auto* free = reinterpret_cast<FreeObject*>(header);
    // Read before the link is written, since the link and the header share memory.
    std::size_t const list = header->size / 16 - 1;
    free->next = fFreeObjects[list];
    fFreeObjects[list] = free;
}

// Objects still alive are destroyed here, so callers need not delete them one by one. Null is
// ignored.
void Ctx::destroy(Ctx* ctx) {
    if (!ctx) return;
    // The objects first, each slab's in the order they were made, then their memory and the
    // registries, then the context.
    while (Single* single = ctx->fSingles) {
        // The link is taken before the block that holds it is released.
        ctx->fSingles = single->next;
        reinterpret_cast<Object*>(reinterpret_cast<unsigned char*>(single) + kSingleBytes + Object::kHeader)->~Object();
        ctx->release(single);
    }
    for (Slab* slab = ctx->fSlabs; slab; slab = slab->next)
        for (std::size_t at = 0; at < slab->used;) {
            // The blocks lie without gaps, so adding up their sizes leads from header to header.
            // Free blocks are stepped over in the same way, which is why their size must survive
            // deletion.
            auto* header = reinterpret_cast<Object::Header*>(slab->data + at);
            at += header->size;
            if (header->state == kInSlab) reinterpret_cast<Object*>(reinterpret_cast<unsigned char*>(header) + Object::kHeader)->~Object();
        }
    // A second pass, so that no slab is released while objects in other slabs are still being
    // destroyed.
    while (Slab* slab = ctx->fSlabs) {
        ctx->fSlabs = slab->next;
        ctx->release(slab);
    }
    // The registries were built by placement new in raw blocks, so destructor and release are
    // separate steps. Both need the callbacks and must come before the context's own destructor.
    ctx->fDerived->~Vec<Type*>();
    ctx->release(ctx->fDerived);
    using Strings = std::set<char const*, std::less<char const*>, CtxAllocator<char const*>>;
    ctx->fStrings->~Strings();
    ctx->release(ctx->fStrings);
    // Copied out first, because the callbacks are members of the context that the next lines
    // destroy and free.
    CG_FreeFcn release = ctx->fCallbacks.release;
    void* data = ctx->fCallbacks.releaseData;
    ctx->~Ctx();
    release(ctx, data);
}

// Returns zeroed memory and never null: on failure the error is reported and, if the callback
// returns, bad_alloc is thrown. A size of 0 asks for one byte, so that a null result can only mean
// failure.
void* Ctx::allocate(std::size_t size) {
    void* block = fCallbacks.allocate(size ? size : 1, fCallbacks.allocateData);
    if (!block) {
        fatal(CG_FATAL_OUT_OF_MEMORY, "out of memory (%zu bytes)", size);
        throw std::bad_alloc();
    }
    std::memset(block, 0, size);
    return block;
}

void Ctx::release(void* block) noexcept {
    if (block) fCallbacks.release(block, fCallbacks.releaseData);
}

void Ctx::print(char const* format, ...) {
    va_list args;
    va_start(args, format);
    fCallbacks.print(fCallbacks.printData, format, args);
    va_end(args);
}

// Messages longer than 599 characters are cut. Printing and counting come before the callback, so
// both have happened even if it does not return.
void Ctx::fatal(int code, char const* format, ...) {
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    print("cg: %s\n", text);
    ++fFatalErrors;
    fCallbacks.fatal(code, fCallbacks.fatalData);
}

void Ctx::assertion(char const* file, int line, char const* text) {
    fCallbacks.assertion(fCallbacks.assertionData, file, line, text);
}

// An id outside the array gives null without an error; cg_ctx_type turns that into a fatal one.
Type* Ctx::builtin(int id) {
    if (id < 0 || id >= static_cast<int>(sizeof fBuiltins / sizeof fBuiltins[0])) return nullptr;
    return fBuiltins[id];
}

namespace {
// A block of characters owned by the context.
class Text : public Object {
public:
    // The characters are not changed after construction, so the pointer from chars() stays valid
    // as long as the object. The added zero makes any slice of a longer text usable as a C string.
    Text(Ctx& ctx, char const* text, std::size_t length) : Object(ctx), fChars(CtxAllocator<char>(ctx)) {
        fChars.assign(text, text + length);
        fChars.push_back('\0');
    }
    char const* chars() const { return fChars.data(); }

private:
    Vec<char> fChars;
};
}  // namespace

char const* Ctx::string(char const* text) {
    return text ? string(text, std::strlen(text)) : nullptr;
}

// Makes a new copy on every call: two calls with equal text return different pointers. The text
// must hold at least length readable characters; it needs no terminating zero.
char const* Ctx::string(char const* text, std::size_t length) {
    if (!text) return nullptr;
    char const* chars = (new (*this) Text(*this, text, length))->chars();
    fStrings->insert(chars);
    return chars;
}

// Asks whether this very pointer came from string(). Equal text stored elsewhere gives false.
bool Ctx::isString(char const* text) const { return text && fStrings->count(text) != 0; }

// ---- Pools ----------------------------------------------------------------------------

struct Pool::Chunk {
    Chunk* next;
    std::size_t size, used;
    alignas(16) unsigned char data[1];
};
// Written into the recycled block itself, so a block must be at least this large to be kept.
struct Pool::Free {
    Free* next;
    std::size_t size;
};

Pool::Pool(Ctx& ctx, char const* file, int line) : Object(ctx), fFile(file), fLine(line) {}

// Frees whole chunks, and with them every block handed out, recycled or not. It works through
// ctx(), so the context must still be usable, as it is while destroy runs the destructors.
Pool::~Pool() {
    while (fChunks) {
        Chunk* next = fChunks->next;
        ctx().release(fChunks);
        fChunks = next;
    }
}

namespace {
// Maps a rounded size to its list: 16 gives 0, 48 gives 2. Sizes past the sized lists share the
// one at index sizedLists, so fFree needs one entry more than kSizedLists.
std::size_t freeList(std::size_t size, std::size_t sizedLists) { return std::min(size / 16 - 1, sizedLists); }
}  // namespace

// Looks for a recycled block of exactly the rounded size, then cuts from the newest chunk. Either
// way the block is zeroed; a request for 0 bytes gets 16.
void* Pool::allocate(std::size_t size) {
    size = (size + 15) & ~std::size_t(15);
    if (size == 0) size = 16;
    for (Free** link = &fFree[freeList(size, kSizedLists)]; *link; link = &(*link)->next) {
        // In a sized list the first block fits at once. The comparison matters in the shared last
        // list, where sizes are mixed and the search may have to go on.
        if ((*link)->size == size) {
            Free* block = *link;
            *link = block->next;
            std::memset(block, 0, size);
            return block;
        }
    }
    if (!fChunks || fChunks->size - fChunks->used < size) {
        // A request above 8192 gets a chunk that it fills completely. The rest of the chunk before
        // it is no longer used.
        std::size_t capacity = size > 8192 ? size : 8192;
        Chunk* chunk = static_cast<Chunk*>(ctx().allocate(offsetof(Chunk, data) + capacity));
        chunk->next = fChunks;
        chunk->size = capacity;
        chunk->used = 0;
        fChunks = chunk;
    }
    void* block = fChunks->data + fChunks->used;
    fChunks->used += size;
    return block;
}

// The size must round to the same multiple of 16 as in allocate: a block of 40 bytes is kept as
// 48. The block's first bytes are overwritten with the link, so the caller must have finished with
// it. Null and size 0 are ignored.
void Pool::recycle(void* block, std::size_t size) {
    size = (size + 15) & ~std::size_t(15);
    if (!block || size < sizeof(Free)) return;
    Free* free = static_cast<Free*>(block);
    free->size = size;
    Free*& list = fFree[freeList(size, kSizedLists)];
    free->next = list;
    list = free;
}

Pool* Pool::fromHandle(CG_Pool* handle) { return detail::checked<Pool>(handle); }

// ---- Helpers --------------------------------------------------------------------------

namespace detail {

// The limit counts bytes of the input: 80 bytes pass whole, the 81st becomes "...". As an escape
// takes four characters, the result can reach 323.
std::string printable(char const* text) {
    if (!text) return "(none)";
    std::string out;
    std::size_t n = 0;
    // Read as unsigned so that a byte above 127 gives three octal digits and not a sign-extended
    // number.
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p, ++n) {
        if (n == 80) {
            out += "...";
            break;
        }
        // The backslash is escaped too, as \134, so that it cannot be taken for the start of an
        // escape.
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", *p);
            out += esc;
        }
    }
    return out;
}

namespace {
// Made on first use, so that it exists even when another file's static initialiser logs or resets
// first.
std::vector<std::string>& log() {
    static auto* entries = new std::vector<std::string>;  // never destroyed
    return *entries;
}
void resetCg() { log().clear(); }
struct RegisterReset {
    RegisterReset() { corvex_standin::addResetFunction(&resetCg); }
} const registerReset;
}  // namespace

// An entry is cut at 511 characters.
void logPass(char const* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log().push_back(text);
}

char const* logName(Scope const* scope) { return scope && scope->name() ? scope->name() : "?"; }
char const* logName(Symbol const* symbol) {
    return symbol && symbol->name() ? symbol->name() : "?";
}

// Appends to out without clearing it. Constants that are no function are skipped, and a scope's
// own functions come before those of its children, depth first.
void functionsOf(Scope& scope, List<Fcn*>& out, bool nested) {
    for (std::size_t i = 0; i < scope.numSymbols(); ++i)
        if (Const* c = dynamic_cast<Const*>(scope.symbol(i)))
            if (Fcn* f = c->asFcn()) out.push_back(f);
    if (nested)
        for (std::size_t i = 0; i < scope.numChildren(); ++i) functionsOf(*scope.child(i), out, true);
}

}  // namespace detail
}  // namespace CG

namespace corvex_standin {
namespace cg {
void reset() { CG::detail::resetCg(); }
// A reference to the live log, not a copy: later entries appear in it, and clearing empties it.
const std::vector<std::string>& passLog() { return CG::detail::log(); }
void clearPassLog() { CG::detail::log().clear(); }
}  // namespace cg
}  // namespace corvex_standin

// ---- C interface ----------------------------------------------------------------------

using namespace CG;

extern "C" {

CG_Ctx* cg_ctx_create(CG_AllocateFcn allocate, void* allocateData, CG_FreeFcn release,
                      void* releaseData, CG_FatalErrorFcn fatal, void* fatalData, CG_PrintFcn print,
                      void* printData, CG_AssertionFcn assertion, void* assertionData,
                      const CG_IntSizes*, const CG_IntSizes*) {
    // All five callbacks are required, while their data pointers may be null. A missing one is
    // reported through fatal if that one was given.
    if (!allocate || !release || !fatal || !print || !assertion) {
        if (fatal) fatal(CG_FATAL_INVALID_ARGUMENT, fatalData);
        return nullptr;
    }
    Ctx::Callbacks callbacks{allocate, allocateData, release,   releaseData, fatal,
                             fatalData, print,       printData, assertion,   assertionData};
    Ctx* ctx = Ctx::create(callbacks);
    return ctx ? ctx->handle() : nullptr;
}

void cg_ctx_destroy(CG_Ctx* ctx) { Ctx::destroy(Ctx::fromHandle(ctx)); }

CG_Scope* cg_ctx_global_scope(CG_Ctx* ctx) {
    return ctx ? Ctx::fromHandle(ctx)->globalScope().handle() : nullptr;
}

// Null for a null context without a report; for an unknown id the context's fatal callback is
// called first.
CG_Type* cg_ctx_type(CG_Ctx* handle, int id) {
    if (!handle) return nullptr;
    Ctx* ctx = Ctx::fromHandle(handle);
    Type* type = ctx->builtin(id);
    if (!type) {
        ctx->fatal(CG_FATAL_INVALID_ARGUMENT, "no builtin type %d", id);
        return nullptr;
    }
    return type->handle();
}

// The copy belongs to the context and lasts as long as it does; there is nothing for the caller to
// free.
const char* cg_string_create(CG_Ctx* ctx, const char* text) {
    return ctx ? Ctx::fromHandle(ctx)->string(text) : nullptr;
}

CG_Pool* cg_pool_create_(CG_Ctx* ctx, const char* file, int line) {
    if (!ctx) return nullptr;
    Ctx& c = *Ctx::fromHandle(ctx);
    return (new (c) Pool(c, file, line))->handle();
}

// A null handle does nothing. Otherwise the pool's chunks go first, then its own block returns to
// the context.
void cg_pool_destroy(CG_Pool* pool) { delete Pool::fromHandle(pool); }

void* mempool_alloc_fast(CG_Pool* pool, size_t size) {
    Pool* p = Pool::fromHandle(pool);
    return p ? p->allocate(size) : nullptr;
}

void mempool_recycle_fast(CG_Pool* pool, void* block, size_t size) {
    if (Pool* p = Pool::fromHandle(pool)) p->recycle(block, size);
}

}  // extern "C"
