// The array record of the host array stand-in and the state shared by its modules.
#ifndef CORVEX_CX_INTERNAL_HPP
#define CORVEX_CX_INTERNAL_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/slab_heap.hpp"

struct cxArray_tag {
    // kLiveRecord while the array lives; the runs of records are never freed, so that this word
    // of a destroyed one still reads (see cxi::isLive).
    std::uint32_t magic = 0;
    cxClassID classId = cxUNKNOWN_CLASS;
    std::vector<size_t> dims;  // at least two, exactly as created
    bool sparse = false;

    // Real and imaginary data. For object arrays the real block holds the interface pointers.
    void* pr = nullptr;
    void* pi = nullptr;
    bool prOwned = false;  // false: borrowed through cxSetData, never freed here
    bool piOwned = false;
    // Elements the blocks are known to hold; SIZE_MAX for borrowed blocks of unknown size.
    size_t prCapacity = 0;
    size_t piCapacity = 0;

    // Sparse: jc[n + 1], ir[nzmax]; pr (and pi) hold nzmax values.
    size_t* jc = nullptr;
    size_t* ir = nullptr;
    size_t nzmax = 0;

    // Cells: one slot per element. Structs: element e, field f at e * fields.size() + f.
    // Slots own their arrays; a null slot is an unset element.
    std::vector<cxArray_tag*> slots;
    std::vector<std::string> fields;

    // Function handles.
    cxFhInvokeFcn invoke = nullptr;
    void* record = nullptr;
    cxFhAddRefFcn addRef = nullptr;
    cxFhReleaseFcn release = nullptr;

    std::string className;  // object and opaque arrays
    bool objectsCounted = false;  // object arrays whose elements count as holders
    cxOpaqueConvertFcn opaqueConvert = nullptr;  // opaque arrays; record holds the payload

    int scope = 0;
    corvex_standin::cx::CallContext::Record* context = nullptr;  // set while a temporary
    // The temporaries of that call, in the order they joined it.
    cxArray_tag* contextPrevious = nullptr;
    cxArray_tag* contextNext = nullptr;
    // The cell or struct that owns this array; none once the array is shared, when it may be an
    // element of several containers.
    cxArray_tag* parent = nullptr;
    long holders = 1;  // more than one: shared (shareArray), destroyed with its last holder
    unsigned long generation = 0;
};

struct corvex_standin::cx::CallContext::Record {
    cxArray_tag* first = nullptr;  // the temporaries, linked through the arrays themselves
    cxArray_tag* last = nullptr;
};

namespace cxi {

constexpr std::uint32_t kLiveRecord = 0x63786C76u;  // "cxlv"

// The data blocks cx holds, by address: an open-addressed table of the blocks themselves,
// without a node of its own per block.
class BlockTable {
public:
    struct Entry {
        void* block;  // null: an empty slot
        size_t bytes;
        unsigned long generation;
    };
    const Entry* find(const void* block) const;
    void insert(const Entry& entry);
    // Takes the block's entry out; false when it holds no such block.
    bool erase(const void* block);

private:
    size_t slotOf(const void* block) const;
    void grow();

    std::vector<Entry> slots_;
    size_t used_ = 0;
    unsigned shift_ = 64;
};

// The records of arrays, made in runs that are never freed (a destroyed record is made again
// for a later array): a pointer is a record when it falls on one in a run, and records made one
// after another lie side by side.
class RecordPool {
public:
    cxArray_tag* make();
    void give(cxArray_tag* a);  // a is destroyed (its members freed) but stays readable
    bool isRecord(const void* p) const;

private:
    struct Run {
        cxArray_tag* first;
        size_t count;
    };
    std::vector<Run> runs_;  // by address
    cxArray_tag* unused_ = nullptr;  // given back, linked through their parent
    cxArray_tag* fresh_ = nullptr;   // the newest run's records never made, and how many
    size_t freshLeft_ = 0;
    size_t nextRun_ = 64;
};

struct State {
    RecordPool records;
    corvex_standin::ut::SlabHeap smallBlocks;  // blocks of at most its largest size
    BlockTable blocks;                         // the larger ones
    std::vector<corvex_standin::cx::CallContext::Record*> contexts;
    unsigned long generation = 1;
    long liveArrays = 0;
    long liveBlocks = 0;
    // Bytes of the data blocks and of the element slots of the arrays cx holds, and the bound
    // they may not pass (0: none).
    size_t heldBytes = 0;
    size_t memoryLimit = 0;
    long temporariesFreed = 0;
    long freeAllocListCalls = 0;
    std::vector<corvex_standin::cx::Diagnostic> diagnostics;
    std::string lastError;
    bool errMsgReturns = false;
    std::vector<int> errMsgNumbers;
    std::vector<corvex_standin::cx::Warning> warnings;
    bool warningsOn = true;  // the state of "all"
    std::map<std::string, bool> warningStates;  // identifiers whose state differs from it
    unsigned errorMode = 0;
};
State& state();

// Host errors of the stand-in's own argument checks.
[[noreturn]] void raise(const char* id, const std::string& text);
void diagnose(corvex_standin::cx::Diagnostic::Kind kind, const std::string& text);

// Raises a host error unless a is a live array; returns a.
cxArray_tag* checked(const cxArray_tag* a, const char* function);
// Also checks the class.
cxArray_tag* checkedClass(const cxArray_tag* a, cxClassID classId, const char* function);

bool isNumericClass(cxClassID c);
bool isDataClass(cxClassID c);  // numeric, logical or char: classes with a plain data block
size_t elementSize(cxClassID c);
const char* className(cxClassID c);
size_t numberOfElements(const cxArray_tag* a);
// Element k of a data block of class c (a data class), as a double.
double elementAsDouble(const void* data, cxClassID c, size_t k);

// Multiplies counts, raising a host error when the product overflows.
size_t product(size_t a, size_t b, const char* function);

// Raises "Corvex:cx:OutOfMemory" when `more` bytes would take what cx holds past its bound.
void checkMemory(size_t more, const char* function);
// Counts element slots going from `from` to `to`, checking the bound when they grow.
void countSlots(size_t from, size_t to, const char* function);
// Gives a cell or struct `count` slots, the new ones empty.
void resizeSlots(cxArray_tag* a, size_t count, const char* function);

// Tracked blocks: cx frees only blocks it holds, so borrowed and already-freed memory is safe.
void* allocateBlock(size_t count, size_t size, const char* function);
void freeBlock(void* block);
bool holdsBlock(const void* block);
size_t blockBytes(const void* block);

// Whether a is a record of an array that has not been destroyed.
bool isLive(const cxArray_tag* a);

// A new array, registered as live; `temporary` makes it a temporary of the innermost call.
cxArray_tag* newArray(cxClassID classId, std::vector<size_t> dims, bool temporary);
std::vector<size_t> dimsOf(size_t ndim, const size_t* dims, const char* function);
// Allocates the data blocks of a data-class array (zero-filled).
void allocateData(cxArray_tag* a, bool complex, const char* function);
// A copy of a; its elements are copied in their turn, or, with shareElements, shared.
cxArray_tag* duplicate(const cxArray_tag* a, bool temporary, bool shareElements = false);
// One more holder of a: a shared array belongs to no single container and no call context.
cxArray_tag* share(cxArray_tag* a);
void destroy(cxArray_tag* a);

// Leaves the call context it belongs to, if any.
void leaveContext(cxArray_tag* a);
void joinInnermostContext(cxArray_tag* a);
// Makes value an element of container, taking it out of any call context or other container.
void takeOwnership(cxArray_tag* container, cxArray_tag* value, const char* function);

// The registered handle kind with these callbacks, or null.
const cxFhCallbacks* findHandleKind(cxFhAddRefFcn addRef, cxFhReleaseFcn release);

// Object arrays: a copy adds a holder to each of its elements; the elements an array holds
// when it is destroyed are collected first and released once the array is gone.
void objectElementsCopied(const cxArray_tag* copy);
std::vector<void*> objectElementsOf(const cxArray_tag* a);
void objectElementsReleased(const std::vector<void*>& elements);

}  // namespace cxi

#endif
