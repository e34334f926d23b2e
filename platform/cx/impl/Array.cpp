/*
 * Makes, copies and frees arrays and the memory blocks behind them, and keeps the books on both. A
 * creation call settles the shape, takes a record from the pool, enters the array in the innermost
 * call context and then allocates zeroed data or empty slots. An array leaves its context when it
 * is stored in a container, shared or kept; what remains is destroyed when the context closes. One
 * shared State holds the record pool, the block tables, the open contexts and the byte count, so
 * allocating and freeing must keep them in step.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "CxInternal.hpp"

namespace cxi {

State& state() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static State* s = new State;
    return *s;
}

// Records the event and returns, unlike raise, so a caller that reports a misuse must then decide
// for itself how to go on.
void diagnose(corvex_standin::cx::Diagnostic::Kind kind, const std::string& text) {
    state().diagnostics.push_back({kind, text});
}

// ---- Records of arrays

cxArray_tag* RecordPool::make() {
    cxArray_tag* raw = unused_;
    // Given-back records form a free list linked through their parent field, and are reused before
    // a fresh one is cut from the current run.
    if (raw) {
        unused_ = raw->parent;
    } else {
        if (freshLeft_ == 0) {
            // Runs grow with the number of arrays, so that there are few of them to search.
            // Zero-filled: a record never made reads as no live one.
            void* run = std::calloc(nextRun_, sizeof(cxArray_tag));
            if (!run) throw std::bad_alloc();
            Run r{static_cast<cxArray_tag*>(run), nextRun_};
            // The runs stay sorted by start address because isRecord finds the run of a pointer by
            // binary search.
            runs_.insert(std::upper_bound(runs_.begin(), runs_.end(), r,
                                          [](const Run& x, const Run& y) { return x.first < y.first; }),
                         r);
            fresh_ = r.first;
            freshLeft_ = r.count;
            nextRun_ = std::min<size_t>(nextRun_ * 2, 16384);
        }
        raw = fresh_++;
        --freshLeft_;
    }
    // The constructor runs on recycled and fresh memory alike, so the fields that give left
    // behind, such as the free-list link in parent, do not reach the new array.
    return new (raw) cxArray_tag;
}

// The memory stays in its run and is never handed back to the heap here. That is what lets isLive
// read the magic of a record that was already given back.
void RecordPool::give(cxArray_tag* a) {
    a->~cxArray_tag();
    // What a stale pointer reads of it: no live record.
    a->magic = 0;
    a->parent = unused_;
    unused_ = a;
}

bool RecordPool::isRecord(const void* p) const {
    const auto* a = static_cast<const cxArray_tag*>(p);
    // Finds the first run that starts after the pointer, so the run just before it is the one run
    // that could contain it. If there is none before, the pointer lies below all runs.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), a,
                               [](const cxArray_tag* x, const Run& r) { return x < r.first; });
    if (it == runs_.begin()) return false;
    --it;
    if (a >= it->first + it->count) return false;
    const auto offset = reinterpret_cast<const char*>(a) - reinterpret_cast<const char*>(it->first);
    // A pointer into the middle of a record is refused: with records of 200 bytes, offset 400
    // passes and offset 408 does not.
    return offset % sizeof(cxArray_tag) == 0;
}

// The order of the tests matters. The pool lookup compares addresses without reading through the
// pointer, so magic is read only once the address is known to be a record's.
bool isLive(const cxArray_tag* a) {
    return a && state().records.isRecord(a) && a->magic == kLiveRecord;
}

// ---- Data blocks

size_t BlockTable::slotOf(const void* block) const {
    // The low four bits are dropped because they tend to be equal in aligned heap addresses. The
    // shift then keeps just the top bits of the product as the slot number: with 64 slots shift_
    // is 58, which leaves 6 bits, 0 to 63.
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block) >> 4);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

const BlockTable::Entry* BlockTable::find(const void* block) const {
    if (!block || slots_.empty()) return nullptr;
    // The slot count is a power of two, so the mask wraps the probe from the last slot to the
    // first. The loop has no other bound than an empty slot, which insert guarantees by keeping at
    // least half of them free.
    const size_t mask = slots_.size() - 1;
    for (size_t k = slotOf(block);; k = (k + 1) & mask) {
        const Entry& e = slots_[k];
        if (e.block == block) return &e;
        if (!e.block) return nullptr;
    }
}

void BlockTable::grow() {
    std::vector<Entry> old;
    old.swap(slots_);
    // Starts at 64 slots and doubles, which keeps the size a power of two as slotOf and the masks
    // need. The loop below takes one off shift_ per halving: 128 slots give 7 steps and a shift of
    // 57.
    const size_t size = old.empty() ? 64 : 2 * old.size();
    slots_.assign(size, Entry{nullptr, 0, 0});
    shift_ = 64;
    for (size_t n = size; n > 1; n >>= 1) --shift_;
    used_ = 0;
    // Entries must be placed anew because the changed shift gives them other home slots. These
    // inserts cannot call grow again: 32 entries out of 64 slots fill just a quarter of the new
    // 128.
    for (const Entry& e : old)
        if (e.block) insert(e);
}

// Does not look for an entry with the same block, so the caller must not insert an address that is
// still listed; erase would remove just one of the two.
void BlockTable::insert(const Entry& entry) {
    // At most half full, so that a search ends soon.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t k = slotOf(entry.block);
    while (slots_[k].block) k = (k + 1) & mask;
    slots_[k] = entry;
    ++used_;
}

bool BlockTable::erase(const void* block) {
    if (!block || slots_.empty()) return false;
    const size_t mask = slots_.size() - 1;
    size_t k = slotOf(block);
    while (slots_[k].block != block) {
        if (!slots_[k].block) return false;
        k = (k + 1) & mask;
    }
    // Entries after the hole that could sit in it move back, so that no search stops early.
    for (size_t hole = k, next = (k + 1) & mask;; next = (next + 1) & mask) {
        if (!slots_[next].block) {
            slots_[hole].block = nullptr;
            break;
        }
        const size_t home = slotOf(slots_[next].block);
        // Compares how far the entry sits from its home with how far it sits from the hole; it may
        // move if its home is not after the hole. With the hole at 5 and the entry at 7, home 4
        // gives 3 >= 2 and it moves, while home 6 gives 1 >= 2 and it stays, since a search from 6
        // would miss it at 5. The mask keeps the distances right across the end of the table.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    --used_;
    return true;
}

// Returns the array without const so that readers and writers can share one test. The code after
// it counts on raise not returning.
cxArray_tag* checked(const cxArray_tag* a, const char* function) {
    if (!a) raise("Corvex:cx:NullArray", std::string(function) + ": the array is null.");
    if (!isLive(a))
        raise("Corvex:cx:InvalidArray",
              std::string(function) + ": the array does not exist (already destroyed?).");
    return const_cast<cxArray_tag*>(a);
}

cxArray_tag* checkedClass(const cxArray_tag* a, cxClassID classId, const char* function) {
    cxArray_tag* array = checked(a, function);
    if (array->classId != classId)
        raise("Corvex:cx:WrongClass", std::string(function) + ": expected a " +
                                          className(classId) + " array, got " +
                                          className(array->classId) + ".");
    return array;
}

// Relies on the order of the enumerators: the numeric classes must stay in one unbroken range from
// cxDOUBLE_CLASS to cxUINT64_CLASS. Logical and char are added by isDataClass, as they hold plain
// data but take no complex part.
bool isNumericClass(cxClassID c) { return c >= cxDOUBLE_CLASS && c <= cxUINT64_CLASS; }

bool isDataClass(cxClassID c) {
    return isNumericClass(c) || c == cxLOGICAL_CLASS || c == cxCHAR_CLASS;
}

// Classes whose elements are handles or pointers count as pointer-sized; the rest go to
// dataElementSize, which answers 0 for a class without data elements.
size_t elementSize(cxClassID c) {
    switch (c) {
    case cxCELL_CLASS:
    case cxSTRUCT_CLASS:
    case cxFUNCTION_CLASS:
    case cxOPAQUE_CLASS:
    case cxOBJECT_CLASS:
        return sizeof(void*);
    default:
        return corvex_standin::cx::dataElementSize(c);
    }
}

const char* className(cxClassID c) {
    switch (c) {
    case cxCELL_CLASS: return "cell";
    case cxSTRUCT_CLASS: return "struct";
    case cxLOGICAL_CLASS: return "logical";
    case cxCHAR_CLASS: return "char";
    case cxVOID_CLASS: return "void";
    case cxDOUBLE_CLASS: return "double";
    case cxSINGLE_CLASS: return "single";
    case cxINT8_CLASS: return "int8";
    case cxUINT8_CLASS: return "uint8";
    case cxINT16_CLASS: return "int16";
    case cxUINT16_CLASS: return "uint16";
    case cxINT32_CLASS: return "int32";
    case cxUINT32_CLASS: return "uint32";
    case cxINT64_CLASS: return "int64";
    case cxUINT64_CLASS: return "uint64";
    case cxFUNCTION_CLASS: return "function_handle";
    case cxOPAQUE_CLASS: return "opaque";
    case cxOBJECT_CLASS: return "object";
    default: return "unknown";
    }
}

size_t numberOfElements(const cxArray_tag* a) {
    size_t n = 1;
    for (size_t d : a->dims) n *= d;  // checked against overflow when the shape was set
    return n;
}

size_t product(size_t a, size_t b, const char* function) {
    // Divides instead of multiplying, as an overflowed product would wrap and look small. The test
    // of b against zero comes first because it guards the division.
    if (b != 0 && a > std::numeric_limits<size_t>::max() / b)
        raise("Corvex:cx:TooLarge", std::string(function) + ": the array is too large.");
    return a * b;
}

void checkMemory(size_t more, const char* function) {
    const State& s = state();
    // A limit of 0 means no limit. The comparison is arranged so that nothing can wrap: the first
    // test ensures that the subtraction stays at or above zero. With a limit of 100 and 70 held,
    // asking for 40 fails because 70 > 60.
    if (s.memoryLimit && (more > s.memoryLimit || s.heldBytes > s.memoryLimit - more))
        raise("Corvex:cx:OutOfMemory", std::string(function) + ": out of memory.");
}

// Slot vectors are not blocks of cx, so their bytes are booked by hand here and taken off again in
// freeArray. Just growth is tested against the limit: going from 3 to 5 slots of 8 bytes asks for
// 16, while shrinking always passes.
void countSlots(size_t from, size_t to, const char* function) {
    const size_t size = sizeof(cxArray_tag*);
    if (to > from) checkMemory(product(to - from, size, function), function);
    state().heldBytes = state().heldBytes - from * size + to * size;
}

void resizeSlots(cxArray_tag* a, size_t count, const char* function) {
    countSlots(a->slots.size(), count, function);
    a->slots.resize(count, nullptr);
}

// Returns zeroed memory on both paths, which callers build on: new arrays start as zeros and
// copyBlock leaves its tail unwritten. It raises on overflow, at the memory limit or when the heap
// fails, and never returns null.
void* allocateBlock(size_t count, size_t size, const char* function) {
    using corvex_standin::ut::SlabHeap;
    const size_t bytes = product(count, size, function);
    checkMemory(bytes, function);
    State& s = state();
    void* block = nullptr;
    size_t held = bytes;
    if (SlabHeap::enabled() && bytes <= SlabHeap::kLargest) {
        // Most blocks are a scalar's or a short text's: they come from slabs, which say by
        // their address which are live, and lie in the order they were made.
        held = SlabHeap::room(bytes);
        block = s.smallBlocks.allocate(bytes, static_cast<std::uint32_t>(s.generation));
        if (!block) raise("Corvex:cx:OutOfMemory", std::string(function) + ": out of memory.");
        std::memset(block, 0, held);
    } else {
        // A request for zero bytes still gets one byte, so that the block has an address of its
        // own to be listed and freed by. It is booked as 0 bytes.
        block = std::calloc(bytes ? bytes : 1, 1);
        if (!block) raise("Corvex:cx:OutOfMemory", std::string(function) + ": out of memory.");
        try {
            s.blocks.insert(BlockTable::Entry{block, bytes, s.generation});
        } catch (...) {
            // A block the table does not list could never be freed through freeBlock, so it is
            // released at once when the table fails to grow.
            std::free(block);
            raise("Corvex:cx:OutOfMemory", std::string(function) + ": out of memory.");
        }
    }
    ++s.liveBlocks;
    s.heldBytes += held;
    return block;
}

namespace {

// The bytes of a block cx holds, whether it was handed out since the last reset and whether it
// is a small one; false for any other pointer.
bool findBlock(const void* block, size_t& bytes, bool& current, bool& small) {
    using corvex_standin::ut::SlabHeap;
    const State& s = state();
    const SlabHeap::Found found = s.smallBlocks.find(block);
    // A slab address that is no longer live is answered here with false and does not go on to the
    // table; just an address foreign to the slabs is looked up there.
    if (found.what != SlabHeap::Find::Foreign) {
        bytes = found.room;
        current = found.stamp == SlabHeap::stamp(static_cast<std::uint32_t>(s.generation));
        small = true;
        return found.what == SlabHeap::Find::Live;
    }
    const BlockTable::Entry* entry = s.blocks.find(block);
    if (!entry) return false;
    bytes = entry->bytes;
    current = entry->generation == s.generation;
    small = false;
    return true;
}

}  // namespace

void freeBlock(void* block) {
    State& s = state();
    size_t bytes = 0;
    bool current = false, small = false;
    if (!findBlock(block, bytes, current, small)) return;
    // liveBlocks counts the blocks of the current generation, so freeing an older one leaves it
    // alone. heldBytes goes down either way.
    if (current) --s.liveBlocks;
    s.heldBytes -= bytes;
    if (small) {
        s.smallBlocks.free(block);
    } else {
        // The entry has to go together with the memory: the heap may hand out the same address
        // again, and it would then be listed twice.
        s.blocks.erase(block);
        std::free(block);
    }
}

bool holdsBlock(const void* block) {
    size_t bytes = 0;
    bool current = false, small = false;
    return findBlock(block, bytes, current, small);
}

size_t blockBytes(const void* block) {
    size_t bytes = 0;
    bool current = false, small = false;
    return findBlock(block, bytes, current, small) ? bytes : 0;
}

// Gives the array a class and a shape but no data; callers follow with allocateData or fill it
// themselves. A temporary one belongs to the innermost context from here on, if one is open.
cxArray_tag* newArray(cxClassID classId, std::vector<size_t> dims, bool temporary) {
    State& s = state();
    cxArray_tag* a = s.records.make();
    a->magic = kLiveRecord;
    a->classId = classId;
    a->dims = std::move(dims);
    a->generation = s.generation;
    ++s.liveArrays;
    if (temporary) joinInnermostContext(a);
    return a;
}

std::vector<size_t> dimsOf(size_t ndim, const size_t* dims, const char* function) {
    if (ndim > 0 && !dims)
        raise("Corvex:cx:InvalidArgument", std::string(function) + ": dimensions are null.");
    std::vector<size_t> result(dims, dims + ndim);
    // No dimensions at all mean an empty 0-by-0 array, and a single one is filled up with 1, so
    // {5} becomes 5-by-1. Code that reads dims[1] relies on there being at least two.
    if (ndim == 0) result = {0, 0};
    if (result.size() < 2) result.resize(2, 1);
    size_t n = 1;
    // Checks the running product in the same order in which numberOfElements multiplies, so that
    // function can do without a check of its own.
    for (size_t d : result) n = product(n, d, function);
    return result;
}

// Needs the class, the shape and, for a struct, the field names to be set already. On failure it
// destroys the array before rethrowing, so the caller must not touch or destroy it again.
void allocateData(cxArray_tag* a, bool complex, const char* function) {
    try {
        const size_t n = numberOfElements(a);
        if (isDataClass(a->classId) || a->classId == cxOBJECT_CLASS) {
            const size_t size = elementSize(a->classId);
            if (n > 0) {
                a->pr = allocateBlock(n, size, function);
                // The ownership flag is set directly after the allocation: if the second block
                // fails, destroy then frees the first one instead of reporting it as borrowed.
                a->prOwned = true;
                a->prCapacity = n;
                if (complex && isNumericClass(a->classId)) {
                    a->pi = allocateBlock(n, size, function);
                    a->piOwned = true;
                    a->piCapacity = n;
                }
            }
        } else if (a->classId == cxCELL_CLASS || a->classId == cxSTRUCT_CLASS) {
            // A struct has one slot per element and field, so 2-by-3 elements with 4 fields take
            // 24 slots; a cell has one per element.
            const size_t fields = a->classId == cxCELL_CLASS ? 1 : a->fields.size();
            resizeSlots(a, product(n, fields, function), function);
        }
    } catch (...) {
        destroy(a);
        throw;
    }
}

// Unlinks the array from its context's list in constant time; a missing neighbour means that the
// list's own first or last pointer has to change. The scope is left as it was, so callers that
// need another one set it themselves.
void leaveContext(cxArray_tag* a) {
    corvex_standin::cx::CallContext::Record* r = a->context;
    if (!r) return;
    (a->contextPrevious ? a->contextPrevious->contextNext : r->first) = a->contextNext;
    (a->contextNext ? a->contextNext->contextPrevious : r->last) = a->contextPrevious;
    a->contextPrevious = a->contextNext = nullptr;
    a->context = nullptr;
}

namespace {

// Overwrites the links without looking at them, so the array must have left its former list first.
// It goes to the end, which the clean-up loop in the CallContext destructor depends on.
void joinContext(cxArray_tag* a, corvex_standin::cx::CallContext::Record* r) {
    a->context = r;
    a->contextPrevious = r->last;
    a->contextNext = nullptr;
    (r->last ? r->last->contextNext : r->first) = a;
    r->last = a;
    a->scope = 1;
}

}  // namespace

void joinInnermostContext(cxArray_tag* a) {
    State& s = state();
    // An element with a parent is freed by its container; listing it as a temporary too would have
    // it destroyed twice.
    if (s.contexts.empty() || a->parent) return;
    leaveContext(a);
    joinContext(a, s.contexts.back());
}

namespace {

// Climbs the parent links from the container, so it also answers true when both are the same
// array. The cost grows with the nesting depth, not with the number of elements.
bool isWithin(const cxArray_tag* a, const cxArray_tag* container) {
    for (const cxArray_tag* p = container; p; p = p->parent)
        if (p == a) return true;
    return false;
}

void detachFromParent(cxArray_tag* a) {
    if (!a->parent) return;
    // The slots are cleared as well as the parent link; otherwise freeing the container would
    // reach the array a second time.
    for (auto& slot : a->parent->slots)
        if (slot == a) slot = nullptr;
    a->parent = nullptr;
}

void* copyBlock(const void* data, size_t count, size_t capacity, size_t size,
                const char* function) {
    if (!data || count == 0) return nullptr;
    void* block = allocateBlock(count, size, function);
    // Copies no more than the source really holds. For a count of 6 and a capacity of 4 with
    // 8-byte elements, 48 bytes are allocated, 32 copied and the last 16 stay zero.
    std::memcpy(block, data, std::min(count, capacity) * size);
    return block;
}

}  // namespace

// Does not write the container's slot; that is left to the caller. The test for a cycle comes
// before any change, so a refused value stays the temporary it was.
void takeOwnership(cxArray_tag* container, cxArray_tag* value, const char* function) {
    checked(value, function);
    if (isWithin(value, container))
        raise("Corvex:cx:InvalidArgument",
              std::string(function) + ": an array cannot be stored inside itself.");
    leaveContext(value);
    value->scope = 0;
    if (value->holders > 1) return;  // shared: it stays where it is held besides
    detachFromParent(value);
    value->parent = container;
}

// Adds one holder and clears the parent, since an array with several holders has no single
// container to name. freeArray and destroy take holders off again one at a time.
cxArray_tag* share(cxArray_tag* a) {
    leaveContext(a);
    a->scope = 0;
    a->parent = nullptr;
    ++a->holders;
    return a;
}

namespace {

// A copy of a alone: its data, and its slots empty (shared when shareElements).
cxArray_tag* duplicateOne(const cxArray_tag* a, bool temporary, bool shareElements) {
    static const char* const function = "cxDuplicateArray";
    cxArray_tag* d = newArray(a->classId, a->dims, temporary);
    try {
        d->sparse = a->sparse;
        d->fields = a->fields;
        d->className = a->className;
        d->objectsCounted = a->objectsCounted;
        // The copy of an opaque value points to the same payload; neither a copy nor an addRef
        // call is made for it.
        if (a->classId == cxOPAQUE_CLASS) {
            d->record = a->record;
            d->opaqueConvert = a->opaqueConvert;
        }
        const size_t size = elementSize(a->classId);
        // A sparse array stores nzmax elements whatever its shape, so its count cannot come from
        // the dimensions.
        const size_t count = a->sparse ? a->nzmax : numberOfElements(a);
        if (isDataClass(a->classId) || a->classId == cxOBJECT_CLASS) {
            d->pr = copyBlock(a->pr, count, a->prCapacity, size, function);
            d->prOwned = d->pr != nullptr;
            d->prCapacity = d->pr ? count : 0;
            d->pi = copyBlock(a->pi, count, a->piCapacity, size, function);
            d->piOwned = d->pi != nullptr;
            d->piCapacity = d->pi ? count : 0;
        }
        objectElementsCopied(d);
        if (a->sparse) {
            d->nzmax = a->nzmax;
            d->jc = static_cast<size_t*>(
                copyBlock(a->jc, a->dims[1] + 1, a->dims[1] + 1, sizeof(size_t), function));
            d->ir = static_cast<size_t*>(
                copyBlock(a->ir, a->nzmax, a->nzmax, sizeof(size_t), function));
        }
        resizeSlots(d, a->slots.size(), function);
        // Sharing changes the source as well: its elements gain a holder and lose their parent
        // link, even though the source itself is const here.
        if (shareElements)
            for (size_t k = 0; k < a->slots.size(); ++k)
                if (a->slots[k]) d->slots[k] = share(a->slots[k]);
        if (a->classId == cxFUNCTION_CLASS) {
            // Set after the last step that allocates. Had an earlier step failed with release
            // already in place, destroy would have released a record that this copy never took a
            // reference to.
            d->invoke = a->invoke;
            d->addRef = a->addRef;
            d->release = a->release;
            d->record = a->record;
            if (d->addRef) d->addRef(d->record);
        }
    } catch (...) {
        destroy(d);
        throw;
    }
    return d;
}

}  // namespace

// A full copy gives each slot an array of its own, so an element that sat shared in two slots
// becomes two separate arrays. With shareElements just the top level is new.
cxArray_tag* duplicate(const cxArray_tag* a, bool temporary, bool shareElements) {
    cxArray_tag* root = duplicateOne(a, temporary, shareElements);
    if (shareElements) return root;
    // A loop over the containers below a, not recursion: values nest as deep as a program
    // makes them. Each copy joins its container at once, so that freeing the root frees
    // whatever was copied when a copy fails.
    std::vector<std::pair<const cxArray_tag*, cxArray_tag*>> pending{{a, root}};
    try {
        while (!pending.empty()) {
            const auto [from, to] = pending.back();
            pending.pop_back();
            for (size_t k = 0; k < from->slots.size(); ++k) {
                if (!from->slots[k]) continue;
                // The copy is made as no temporary, because its container frees it; in a context's
                // list it would have a second owner.
                to->slots[k] = duplicateOne(from->slots[k], false, false);
                to->slots[k]->parent = to;
                if (!from->slots[k]->slots.empty()) pending.emplace_back(from->slots[k], to->slots[k]);
            }
        }
    } catch (...) {
        destroy(root);
        throw;
    }
    return root;
}

namespace {

// Frees an array its last holder let go of; its elements join `pending`, to be freed in turn.
void freeArray(cxArray_tag* a, std::vector<cxArray_tag*>& pending) {
    State& s = state();
    leaveContext(a);
    // Marked dead before anything else is freed, so that a callback which comes back with this
    // pointer finds no live array.
    a->magic = 0;
    if (a->generation == s.generation) --s.liveArrays;
    // Collected while the array's data still stands, as that is freed below; the elements are let
    // go at the very end.
    const std::vector<void*> objects = objectElementsOf(a);

    for (cxArray_tag* child : a->slots) {
        if (!child) continue;
        child->parent = nullptr;
        if (child->holders > 1)
            --child->holders;
        else
            pending.push_back(child);
    }
    // Borrowed data is reported and left in place, because whoever lent it still has to free it.
    auto dropData = [&](void* data, bool owned) {
        if (!data) return;
        if (owned) {
            freeBlock(data);
        } else {
            diagnose(corvex_standin::cx::Diagnostic::BorrowedDataAtDestroy,
                     std::string("a ") + className(a->classId) +
                         " array was destroyed with borrowed data attached; the data is kept");
        }
    };
    s.heldBytes -= a->slots.size() * sizeof(cxArray_tag*);
    dropData(a->pr, a->prOwned);
    dropData(a->pi, a->piOwned);
    freeBlock(a->jc);
    freeBlock(a->ir);
    // The callback and its argument are saved before the record goes back to the pool. The call
    // comes after that because it may make or destroy arrays itself, and must find this one
    // completely gone.
    cxFhReleaseFcn releaseRecord = a->release;
    void* record = a->record;
    s.records.give(a);
    if (releaseRecord) releaseRecord(record);
    objectElementsReleased(objects);
}

}  // namespace

void destroy(cxArray_tag* a) {
    if (!a) return;
    // A stale pointer is reported rather than raised, so clean-up code can go on. The shared case
    // further down just drops one holder and frees nothing.
    if (!isLive(a)) {
        diagnose(corvex_standin::cx::Diagnostic::StaleArrayDestroyed,
                 "cxDestroyArray of a pointer that is no live array; ignored");
        return;
    }
    if (a->holders > 1) {
        --a->holders;  // shared: the others still hold it
        return;
    }
    if (a->parent) {
        diagnose(corvex_standin::cx::Diagnostic::ContainedArrayDestroyed,
                 "cxDestroyArray of an element still owned by a " +
                     std::string(className(a->parent->classId)) + "; it is taken out first");
        // Clears the container's slots that point here, so that the container does not free the
        // array again later. Elements reached through the loop below need no such step, as
        // freeArray cuts their parent link.
        detachFromParent(a);
    }
    // Elements are freed in a loop, not by recursion: values nest as deep as a program makes them.
    std::vector<cxArray_tag*> pending{a};
    while (!pending.empty()) {
        cxArray_tag* next = pending.back();
        pending.pop_back();
        freeArray(next, pending);
    }
}

}  // namespace cxi

using namespace cxi;

// ---- Host-call contexts

namespace corvex_standin {
namespace cx {

size_t dataElementSize(cxClassID c) {
    switch (c) {
    case cxLOGICAL_CLASS:
    case cxINT8_CLASS:
    case cxUINT8_CLASS:
        return 1;
    case cxCHAR_CLASS:
    case cxINT16_CLASS:
    case cxUINT16_CLASS:
        return 2;
    case cxSINGLE_CLASS:
    case cxINT32_CLASS:
    case cxUINT32_CLASS:
        return 4;
    case cxDOUBLE_CLASS:
    case cxINT64_CLASS:
    case cxUINT64_CLASS:
        return 8;
    default:
        return 0;
    }
}

// Becomes the innermost context at once: temporaries made from now on join it until a newer one
// opens or this one closes.
CallContext::CallContext() : record_(new Record) { state().contexts.push_back(record_); }

CallContext::~CallContext() {
    State& s = state();
    // Clean-up can run release callbacks that make new temporaries, which join the list's end:
    // it ends when none is left.
    while (cxArray_tag* a = record_->first) {
        // Taken off the list before it is destroyed, so the loop moves on even if destroy raises.
        // The exception is caught because one that escapes a destructor ends the program.
        leaveContext(a);
        try {
            destroy(a);
        } catch (...) {
            diagnose(Diagnostic::CleanupFailed,
                     "an error was raised while a temporary was destroyed");
        }
        ++s.temporariesFreed;
    }
    // The record stays on the stack during clean-up so that new temporaries can still join it. It
    // is searched for instead of popped, so contexts need not close in strict reverse order.
    auto it = std::find(s.contexts.begin(), s.contexts.end(), record_);
    if (it != s.contexts.end()) s.contexts.erase(it);
    delete record_;
}

// Hands the array to the next outer context, not straight to permanence. With two contexts open,
// keep on the inner one makes it a temporary of the outer one; keep on the outermost leaves it in
// no list, with scope 0. Arrays of other contexts are left untouched.
void CallContext::keep(cxArray* a) {
    State& s = state();
    if (!isLive(a) || a->context != record_) return;
    leaveContext(a);
    auto it = std::find(s.contexts.begin(), s.contexts.end(), record_);
    if (it != s.contexts.begin() && it != s.contexts.end()) {
        joinContext(a, *(it - 1));
    } else {
        a->scope = 0;
    }
}

long openContexts() { return static_cast<long>(state().contexts.size()); }

}  // namespace cx
}  // namespace corvex_standin

// ---- Creation, duplication, destruction, lifetime, memory

extern "C" {

cxArray* cxCreateNumericArray(size_t ndim, const size_t* dims, cxClassID classid,
                              cxComplexity complexity) {
    static const char* const function = "cxCreateNumericArray";
    if (!isDataClass(classid))
        raise("Corvex:cx:InvalidClass", std::string(function) + ": class " +
                                            className(classid) + " has no numeric data.");
    if (classid == cxCHAR_CLASS)
        diagnose(corvex_standin::cx::Diagnostic::CharClassNumericMatrix,
                 "a numeric array of the char class was created: its elements are 16-bit "
                 "code units, not bytes");
    // The shape is checked while the arguments are evaluated, before newArray runs, so a bad one
    // raises without leaving a record behind.
    cxArray_tag* a = newArray(classid, dimsOf(ndim, dims, function), true);
    allocateData(a, complexity == cxCOMPLEX, function);
    return a;
}

cxArray* cxCreateNumericMatrix(size_t m, size_t n, cxClassID classid, cxComplexity complexity) {
    const size_t dims[2] = {m, n};
    return cxCreateNumericArray(2, dims, classid, complexity);
}

cxArray* cxCreateDoubleMatrix(size_t m, size_t n, cxComplexity complexity) {
    return cxCreateNumericMatrix(m, n, cxDOUBLE_CLASS, complexity);
}

cxArray* cxCreateDoubleScalar(double value) {
    // One element means that allocateData has either set the data pointer or raised, so the write
    // below needs no null test.
    cxArray* a = cxCreateDoubleMatrix(1, 1, cxREAL);
    *static_cast<double*>(a->pr) = value;
    return a;
}

cxArray* cxCreateLogicalMatrix(size_t m, size_t n) {
    return cxCreateNumericMatrix(m, n, cxLOGICAL_CLASS, cxREAL);
}

cxArray* cxCreateLogicalScalar(bool value) {
    cxArray* a = cxCreateLogicalMatrix(1, 1);
    *static_cast<cxLogical*>(a->pr) = value;
    return a;
}

cxArray* cxCreateCharArray(size_t ndim, const size_t* dims) {
    cxArray_tag* a = newArray(cxCHAR_CLASS, dimsOf(ndim, dims, "cxCreateCharArray"), true);
    allocateData(a, false, "cxCreateCharArray");
    return a;
}

cxArray* cxCreateCellArray(size_t ndim, const size_t* dims) {
    cxArray_tag* a = newArray(cxCELL_CLASS, dimsOf(ndim, dims, "cxCreateCellArray"), true);
    allocateData(a, false, "cxCreateCellArray");
    return a;
}

cxArray* cxCreateCellMatrix(size_t m, size_t n) {
    const size_t dims[2] = {m, n};
    return cxCreateCellArray(2, dims);
}

// The field names are checked before any array exists, so a raise here has nothing to clean up.
// Zero fields are allowed and give an array without slots.
cxArray* cxCreateStructArray(size_t ndim, const size_t* dims, int nfields,
                             const char** fieldnames) {
    static const char* const function = "cxCreateStructArray";
    if (nfields < 0 || (nfields > 0 && !fieldnames))
        raise("Corvex:cx:InvalidArgument", std::string(function) + ": invalid field list.");
    std::vector<std::string> fields;
    for (int f = 0; f < nfields; ++f) {
        if (!fieldnames[f] || !*fieldnames[f])
            raise("Corvex:cx:InvalidField", std::string(function) + ": field name " +
                                                std::to_string(f) + " is empty.");
        if (std::find(fields.begin(), fields.end(), fieldnames[f]) != fields.end())
            raise("Corvex:cx:DuplicateField",
                  std::string(function) + ": duplicate field name \"" + fieldnames[f] + "\".");
        fields.push_back(fieldnames[f]);
    }
    std::vector<size_t> shape = dimsOf(ndim, dims, function);
    cxArray_tag* a = newArray(cxSTRUCT_CLASS, std::move(shape), true);
    // Must come before allocateData, which multiplies the element count by the number of fields.
    a->fields = std::move(fields);
    allocateData(a, false, function);
    return a;
}

cxArray* cxCreateStructMatrix(size_t m, size_t n, int nfields, const char** fieldnames) {
    const size_t dims[2] = {m, n};
    return cxCreateStructArray(2, dims, nfields, fieldnames);
}

static cxArray* createSparse(size_t m, size_t n, size_t nzmax, cxClassID classid, bool complex,
                             const char* function) {
    const size_t dims[2] = {m, n};
    // The shape passes through dimsOf like a dense one, so m times n has to fit in size_t although
    // far fewer elements are stored.
    cxArray_tag* a = newArray(classid, dimsOf(2, dims, function), true);
    try {
        a->sparse = true;
        // At least one element is reserved, so the blocks below are never of zero size.
        a->nzmax = nzmax ? nzmax : 1;
        // One entry more than there are columns, zeroed by allocateBlock: 3 columns give 4 zeros.
        a->jc = static_cast<size_t*>(allocateBlock(product(n, 1, function) + 1,
                                                   sizeof(size_t), function));
        a->ir = static_cast<size_t*>(allocateBlock(a->nzmax, sizeof(size_t), function));
        a->pr = allocateBlock(a->nzmax, elementSize(classid), function);
        a->prOwned = true;
        a->prCapacity = a->nzmax;
        if (complex) {
            a->pi = allocateBlock(a->nzmax, elementSize(classid), function);
            a->piOwned = true;
            a->piCapacity = a->nzmax;
        }
    } catch (...) {
        destroy(a);
        throw;
    }
    return a;
}

cxArray* cxCreateSparse(size_t m, size_t n, size_t nzmax, cxComplexity complexity) {
    return createSparse(m, n, nzmax, cxDOUBLE_CLASS, complexity == cxCOMPLEX, "cxCreateSparse");
}

cxArray* cxCreateSparseLogical(size_t m, size_t n, size_t nzmax) {
    return createSparse(m, n, nzmax, cxLOGICAL_CLASS, false, "cxCreateSparseLogical");
}

cxArray* cxCreateObjectMatrix(size_t m, size_t n, const char* classname) {
    if (!classname || !*classname)
        raise("Corvex:cx:InvalidArgument", "cxCreateObjectMatrix: the class name is empty.");
    const size_t dims[2] = {m, n};
    cxArray_tag* a = newArray(cxOBJECT_CLASS, dimsOf(2, dims, "cxCreateObjectMatrix"), true);
    a->className = classname;
    // The elements are pointer-sized and start out as null, since the block comes zeroed.
    allocateData(a, false, "cxCreateObjectMatrix");
    return a;
}

// Keeps the payload pointer as it is, without copying it or setting a release callback. The caller
// has to keep the payload valid for as long as this array or a duplicate of it is used.
cxArray* cxCreateOpaque(const char* classname, const void* payload, cxOpaqueConvertFcn convert) {
    if (!classname || !*classname)
        raise("Corvex:cx:InvalidArgument", "cxCreateOpaque: the class name is empty.");
    const size_t dims[2] = {1, 1};
    cxArray_tag* a = newArray(cxOPAQUE_CLASS, dimsOf(2, dims, "cxCreateOpaque"), true);
    a->className = classname;
    a->record = const_cast<void*>(payload);
    a->opaqueConvert = convert;
    return a;
}

const void* cxGetOpaquePayload(const cxArray* a) {
    return checkedClass(a, cxOPAQUE_CLASS, "cxGetOpaquePayload")->record;
}

cxArray* cxOpaqueToArray(const cxArray* a) {
    const cxArray_tag* array = checkedClass(a, cxOPAQUE_CLASS, "cxOpaqueToArray");
    if (!array->opaqueConvert)
        raise("Corvex:cx:NoConversion",
              "cxOpaqueToArray: the opaque value " + array->className + " has no conversion.");
    return array->opaqueConvert(array->record);
}

// Null gives null back, whereas a pointer to a destroyed array raises. The copy is a temporary of
// the innermost context.
cxArray* cxDuplicateArray(const cxArray* a) {
    if (!a) return nullptr;
    return duplicate(checked(a, "cxDuplicateArray"), true);
}

void cxDestroyArray(cxArray* a) { destroy(a); }

void cxSetArrayScope(cxArray* a, int scope) {
    cxArray_tag* array = checked(a, "cxSetArrayScope");
    if (array->parent) return;  // elements live and die with their container
    // Scope 1 with a context open makes the array a temporary, but one already listed stays in the
    // context it has. With none open, the value is merely stored and nothing will free the array
    // by itself.
    if (scope == 1 && !state().contexts.empty()) {
        if (!array->context) joinInnermostContext(array);
        return;
    }
    leaveContext(array);
    array->scope = scope;
}

int cxGetArrayScope(const cxArray* a) { return checked(a, "cxGetArrayScope")->scope; }

// Frees nothing; it just counts the call.
void cxFreeAllocListContext(void) { ++state().freeAllocListCalls; }

void* cxCalloc(size_t count, size_t size) { return allocateBlock(count, size, "cxCalloc"); }

// The block comes zeroed, as from cxCalloc. Neither of them enters it in a call context, so it
// outlives the call until it is freed.
void* cxMalloc(size_t size) { return allocateBlock(size, 1, "cxMalloc"); }

void cxFree(void* block) {
    if (!block) return;
    // freeBlock ignores an unknown pointer silently, so the test is made here first to be able to
    // report it.
    if (!holdsBlock(block)) {
        diagnose(corvex_standin::cx::Diagnostic::ForeignFree,
                 "cxFree of a block that cx does not hold (borrowed or already freed); "
                 "ignored");
        return;
    }
    freeBlock(block);
}

}  // extern "C"
