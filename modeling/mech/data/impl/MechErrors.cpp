/*
 * Carries failures from the place they occur to the host. Errors are thrown as pointers to heap
 * objects, so whoever catches one owns it. An ErrExcept gathers an id, copied arguments, blocks
 * and nested errors, and getError turns them into a host record once; PMMallocError must work
 * without free memory and therefore uses a reserve and one shared record. At a boundary, the take
 * functions return a record and the raise functions pass text to cxErrMsgTxt, both after deleting
 * the error.
 */
#include "mech/data/MechErrors.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

const char kSource[] = "mecherrors";

// The texts of ErrExcept and of PMMallocError: one buffer each, shared by all errors.
char errExceptText[1024];
char mallocErrorText[1024];
// The record of the most recent PMMallocError.
zfsvErrMsgQueue* lastMallocErrorRecord = nullptr;

// The out-of-memory reserve: ten 8-byte blocks made at load, handed out one by one when the
// host allocator fails.
struct MallocErrorReserve {
    void** cursor = nullptr;
    void** end = nullptr;
};
MallocErrorReserve reserve;

// If the slot array cannot be made, cursor stays null and allocateMallocErrorBlock treats the
// reserve as empty.
void initMallocErrorReserve() {
    auto** slots = static_cast<void**>(utCalloc(10, sizeof(void*)));
    if (!slots) return;
    reserve.cursor = slots;
    reserve.end = slots + 10;
    // Each block is an allocation of its own, so that the operator delete below can give it to
    // utFree like a block from the host.
    for (void** s = slots; s != reserve.end; ++s) *s = utCalloc(8, 1);
}

// The comma expression exists for its side effect: initializing this constant fills the reserve
// while the library loads, when memory is still likely to be available.
const bool reserveMade = (initMallocErrorReserve(), true);

zfsvErrMsgQueue* recordOf(void* record) { return static_cast<zfsvErrMsgQueue*>(record); }

}  // namespace

// ---- PRAderuzide

PRAderuzide::~PRAderuzide() = default;

namespace {
// Zero-filled host memory for an error; nothing for size 0.
void* errorMemory(std::size_t size) {
    if (size == 0) return nullptr;
    void* block = utCalloc(size, 1);
    if (!block) throwMallocError();
    return block;
}
}  // namespace

void* PRAderuzide::operator new(std::size_t size) { return errorMemory(size); }

void PRAderuzide::operator delete(void* block) { utFree(block); }

// ---- ErrExcept

ErrExcept::ErrExcept(uint64_t id, const char* a0, const char* a1, const char* a2, const char* a3)
    : fId(id) {
    // setArguments has to clean up after itself on failure, because the destructor does not run
    // for an object whose constructor throws.
    setArguments(a0, a1, a2, a3);
}

ErrExcept::ErrExcept(const void* const* blocks, int count, uint64_t id, const char* a0,
                     const char* a1, const char* a2, const char* a3)
    : ErrExcept(id, a0, a1, a2, a3) {
    // The delegated constructor has finished by now, so the object counts as constructed: if
    // addBlock throws, the destructor runs and frees the arguments.
    for (int k = 0; blocks && k < count; ++k) addBlock(blocks[k]);
}

// Frees the argument copies and the nested errors, which this error owns. The host record in
// fRecord is not released, and takeErrorRecord depends on that.
ErrExcept::~ErrExcept() {
    for (char*& a : fArgs) {
        utFree(a);
        a = nullptr;
    }
    for (PRAderuzide* nested : fNested) delete nested;
}

void ErrExcept::setArguments(const char* a0, const char* a1, const char* a2, const char* a3) {
    const char* given[4] = {a0, a1, a2, a3};
    char* copies[4] = {nullptr, nullptr, nullptr, nullptr};
    try {
        // All four copies are made before any old argument is freed. A failed copy thus leaves the
        // error unchanged, and a caller may pass pointers to the current arguments.
        for (int k = 0; k < 4; ++k) copies[k] = given[k] ? pmStrdup(given[k]) : nullptr;
    } catch (...) {
        for (char* c : copies) utFree(c);
        throw;
    }
    for (int k = 0; k < 4; ++k) {
        utFree(fArgs[k]);
        fArgs[k] = copies[k];
    }
}

// Adds a block once; duplicates and blocks beyond kMaxBlocks are dropped without notice. The block
// still goes on to nested ErrExcepts, even if this error did not take it. Blocks must be added
// before getError, which caches its record.
void ErrExcept::addBlock(const void* block) {
    if (fBlocks.size() < kMaxBlocks && std::find(fBlocks.begin(), fBlocks.end(), block) == fBlocks.end())
        fBlocks.push_back(block);
    for (PRAderuzide* nested : fNested)
        if (auto* e = dynamic_cast<ErrExcept*>(nested)) e->addBlock(block);
}

const char* ErrExcept::getArg(std::size_t i) const {
    MECH_ASSERT(i < 4, kSource);
    return fArgs[i];
}

// Takes ownership of error. The first one becomes the holder and later ones are nested in it:
// after e1, e2 and e3, holder is e1 with e2 and e3 in fNested. If the list cannot grow, error is
// deleted so that it does not leak.
void ErrExcept::accumulate(ErrExcept*& holder, ErrExcept* error) {
    if (!error) return;
    if (!holder) {
        holder = error;
        return;
    }
    try {
        holder->fNested.push_back(error);
    } catch (...) {
        delete error;
        throw;
    }
}

zfsvErrMsgQueue* ErrExcept::getError() {
    // The record is built once; a second call must not queue the nested errors again. Arguments or
    // blocks changed after the first call no longer show in it.
    if (fRecord) return fRecord;
    const int n = static_cast<int>(fBlocks.size());
    fRecord = recordOf(zfObjectError(n ? fBlocks.data() : nullptr, n, static_cast<unsigned>(fId),
                                     fArgs[0], fArgs[1], fArgs[2], fArgs[3]));
    void* head = fRecord;
    for (PRAderuzide* nested : fNested) zfAddErrorToQueue(&head, nested->getError(), false);
    // The queue call receives the address of head and may change it, so the final head is what
    // gets cached.
    fRecord = recordOf(head);
    return fRecord;
}

// The result points into the shared buffer and holds until the next ErrExcept formats its message;
// copy it to keep it longer.
const char* ErrExcept::getMessage() {
    // At most 1023 characters and the terminating NUL.
    ut_sprintm(utGetMessageContext(), errExceptText, sizeof errExceptText, static_cast<unsigned>(fId),
               fArgs[0], fArgs[1], fArgs[2], fArgs[3]);
    errExceptText[1023] = '\0';
    return errExceptText;
}

// ---- PMCorvexError

PMCorvexError::PMCorvexError(const char* function, const char* hostText)
    : ErrExcept(CC_FunctionCallError, function, hostText, nullptr, nullptr) {}

// ---- PMMallocError

PMMallocError::PMMallocError() {
    // The record is kept outside the object, which has to fit an 8-byte block. A later
    // PMMallocError replaces it, and getError then returns the newer record for older errors too.
    lastMallocErrorRecord = recordOf(zfObjectError(nullptr, 0, CC_MallocError));
}

zfsvErrMsgQueue* PMMallocError::getError() { return lastMallocErrorRecord; }

const char* PMMallocError::getMessage() {
    ut_sprintm(utGetMessageContext(), mallocErrorText, sizeof mallocErrorText, CC_MallocError);
    mallocErrorText[1023] = '\0';
    return mallocErrorText;
}

static_assert(sizeof(PMMallocError) <= 8, "a PMMallocError fits a reserve block");

// Tries the host first and falls back on the reserve. The cursor moves forward and used slots are
// not refilled, so the reserve serves at most ten failures in the life of the process.
void* allocateMallocErrorBlock() {
    (void)reserveMade;
    if (void* block = utCalloc(8, 1)) return block;
    if (reserve.cursor && reserve.cursor != reserve.end) return *reserve.cursor++;
    // Neither the host nor the reserve has memory left: no error can be built to report it.
    std::fputs("Kinetra: out of memory, and the reserve for reporting it is used up.\n", stderr);
    std::abort();
}

void throwMallocError() {
    void* block = allocateMallocErrorBlock();
    // Global placement new is required: the class's own operator new would ask the host for memory
    // again and, on failure, come straight back to this function.
    throw ::new (block) PMMallocError();
}

// The text must not be null. The copy includes the terminating NUL, so "abc" takes 4 bytes, and
// the caller releases it with utFree.
char* pmStrdup(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(utCalloc(n, 1));
    if (!copy) throwMallocError();
    std::memcpy(copy, text, n);
    return copy;
}

// ---- PMAssertion

PMAssertion::PMAssertion(const char* file, int line, const char* condition, const char* message) {
    static const char rule[] =
        "-------------------------------------------------------------------------";
    static_assert(sizeof rule - 1 == 73, "the banner is 73 columns wide");
    utPrintf("\n");
    utPrintf("%s\n", rule);
    utPrintf("%-73s\n", "                        Torvanic Assertion");
    utPrintf("%s\n", rule);
    if (condition)
        utPrintf("\tAssertion Failed %s ", condition);
    else
        utPrintf("\tForced Assertion ");
    utPrintf("at line %i of file \"%s\".\n", line, file ? file : "");
    if (message) utPrintf("\t%s\n", message);
    utPrintf("\n\n");
    if (utIsSignalThread()) utDumpStackTrace(0xFFFFFFFFu, 0, 0);
}

void throwAssertion(const char* file, int line, const char* condition, const char* message) {
    throw new PMAssertion(file, line, condition, message);
}

void reportAssertionToHost(const char* text, const char* file, int line, const char* title) {
    if (utIsSignalThread()) utAssertionReport(text, file, line, title);
}

// ---- Boundaries

zfsvErrMsgQueue* takeErrorRecord(PRAderuzide* error) {
    // The record must be fetched before the delete, as getError needs the live object.
    zfsvErrMsgQueue* record = error->getError();
    delete error;
    return record;
}

namespace {
// The text of an internal failure at an entry: source and line.
void internalErrorText(char* buffer, std::size_t size, const char* source, int line) {
    std::snprintf(buffer, size, "Internal error of the mechanics compiler (%s, line %d).",
                  source ? source : "", line);
}
}  // namespace

zfsvErrMsgQueue* internalErrorRecord(const char* source, int line) {
    char text[256];
    internalErrorText(text, sizeof text, source, line);
    return recordOf(zfObjectError(nullptr, 0, CC_GenericError, text));
}

// The assertion printed its own place when it was built; source and line here are those the caller
// passes in, and they go into both the host report and the record.
zfsvErrMsgQueue* takeAssertionRecord(PMAssertion* assertion, const char* source, int line) {
    delete assertion;
    reportAssertionToHost(" Forced Assertion: ", source, line, "Torvanic Assertion");
    return internalErrorRecord(source, line);
}

void raiseHostErrorFrom(PRAderuzide* error) {
    char text[1024];
    // The message is copied to the stack so that the error can be deleted before cxErrMsgTxt.
    // Nothing is then left to free, however that call leaves.
    std::snprintf(text, sizeof text, "%s", error->getMessage());
    delete error;
    cxErrMsgTxt(text);
}

void raiseHostErrorFrom(PMAssertion* assertion, const char* source, int line) {
    delete assertion;
    reportAssertionToHost(" Forced Assertion: ", source, line, "Torvanic Assertion");
    char text[256];
    internalErrorText(text, sizeof text, source, line);
    cxErrMsgTxt(text);
}
