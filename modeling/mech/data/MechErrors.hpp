// The mechanics compiler's error objects, thrown and caught by pointer:
// - ErrExcept: an error a user can cause, naming a row of the mechanics message table with up
//   to four text arguments, the blocks to highlight and the further errors of the same pass;
// - PMCorvexError: a failed host call; PMMallocError: out of memory;
// - PMAssertion: a broken internal invariant, which prints its banner when made.
// At the block-diagram environment an error becomes the environment's error record, at a host
// gateway a host error with the formatted text (runBlockDiagramEntry, runHostGateway).
#ifndef MECH_DATA_MECHERRORS_HPP
#define MECH_DATA_MECHERRORS_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"

// The environment's error record: a queue of messages that it shows and highlights.
struct zfsvErrMsgQueue;

// Base of every mechanics error. Objects come zero-filled from the host allocator.
class MECHBUILD_EXPORT PRAderuzide {
public:
    virtual ~PRAderuzide();
    // The block-diagram error record of this error.
    virtual zfsvErrMsgQueue* getError() = 0;
    // The formatted text, in a static buffer that the next call overwrites.
    virtual const char* getMessage() = 0;

    // Zero-filled host memory (utCalloc); null for size 0; out of memory throws PMMallocError.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

class MECHBUILD_EXPORT ErrExcept : public PRAderuzide {
public:
    // At most this many blocks are held.
    static constexpr std::size_t kMaxBlocks = 8;

    ErrExcept(uint64_t id, const char* a0 = nullptr, const char* a1 = nullptr,
              const char* a2 = nullptr, const char* a3 = nullptr);
    ErrExcept(const void* const* blocks, int count, uint64_t id, const char* a0 = nullptr,
              const char* a1 = nullptr, const char* a2 = nullptr, const char* a3 = nullptr);
    ~ErrExcept() override;
    ErrExcept(const ErrExcept&) = delete;
    ErrExcept& operator=(const ErrExcept&) = delete;

    // Replaces the four arguments by copies (null stays null).
    void setArguments(const char* a0, const char* a1, const char* a2, const char* a3);
    // Appends the block unless 8 are held or it is held already; passes it on to every nested
    // error in any case.
    void addBlock(const void* block);
    // Argument 0 to 3 (may be null); a larger index is an assertion.
    const char* getArg(std::size_t i) const;
    uint64_t getId() const { return fId; }
    std::size_t getNumBlocks() const { return fBlocks.size(); }
    const void* getBlock(std::size_t i) const { return fBlocks.at(i); }
    std::size_t getNumNested() const { return fNested.size(); }

    // Gathers the errors of a pass over many blocks: a null error changes nothing; the first
    // error becomes the holder, later ones are nested in it (the holder owns them).
    static void accumulate(ErrExcept*& holder, ErrExcept* error);

    // Builds the record on the first call (this error's message with its blocks, then the
    // nested errors' records queued in order) and returns the same record afterwards.
    zfsvErrMsgQueue* getError() override;
    const char* getMessage() override;

private:
    zfsvErrMsgQueue* fRecord = nullptr;
    char* fArgs[4] = {nullptr, nullptr, nullptr, nullptr};
    pmu::vector<const void*> fBlocks;
    uint64_t fId = 0;
    pmu::list<PRAderuzide*> fNested;
};

// A failed host call: CC_FunctionCallError with the function's name and the host's error text.
class MECHBUILD_EXPORT PMCorvexError : public ErrExcept {
public:
    PMCorvexError(const char* function, const char* hostText);
    // The host's error text (argument 1).
    const char* getErrorText() const { return getArg(1); }
};

// Out of memory (CC_MallocError). Made only by throwMallocError.
class MECHBUILD_EXPORT PMMallocError : public PRAderuzide {
public:
    PMMallocError();
    zfsvErrMsgQueue* getError() override;
    const char* getMessage() override;
};

// A broken invariant. Making one prints the assertion banner; it is thrown as PMAssertion*.
class MECHBUILD_EXPORT PMAssertion {
public:
    // file: the raising unit's source name; condition: the failed condition's text, or null for
    // a forced assertion; message: an extra text or null.
    PMAssertion(const char* file, int line, const char* condition, const char* message);
};

// Makes and throws a PMAssertion.
[[noreturn]] MECHBUILD_EXPORT void throwAssertion(const char* file, int line,
                                                  const char* condition, const char* message);

// Asserts cond; source is the raising unit's source name ("cxcleaner"), msg an extra text.
#define MECH_ASSERT(cond, source) \
    ((cond) ? (void)0 : throwAssertion((source), __LINE__, #cond, nullptr))
#define MECH_ASSERT_MSG(cond, source, msg) \
    ((cond) ? (void)0 : throwAssertion((source), __LINE__, #cond, (msg)))

// A copy of a NUL-terminated text in host memory; out of memory throws PMMallocError.
MECHBUILD_EXPORT char* pmStrdup(const char* text);

// Throws a PMMallocError made in allocateMallocErrorBlock's block. Never returns.
[[noreturn]] MECHBUILD_EXPORT void throwMallocError();
// An 8-byte block for a PMMallocError: fresh host memory, else the next block of the reserve of
// ten made at load. With both exhausted nothing can be reported: the process is stopped.
MECHBUILD_EXPORT void* allocateMallocErrorBlock();

// Passes an assertion to the host's assertion report when called on the host's signal thread.
MECHBUILD_EXPORT void reportAssertionToHost(const char* text, const char* file, int line,
                                            const char* title);

// The boundary of an entry that answers the block-diagram environment: runs body and returns
// null, or the error record of a PRAderuzide it threw (the error is deleted). A PMAssertion is
// reported to the host and answered with a CC_GenericError record naming source and line, so an
// internal failure never passes for success.
template <class Body>
zfsvErrMsgQueue* runBlockDiagramEntry(const char* source, int line, Body&& body);

// The boundary of a host gateway: runs body; a PRAderuzide it threw becomes a host error with
// the error's text, a PMAssertion is reported and becomes a host error naming source and line.
template <class Body>
void runHostGateway(const char* source, int line, Body&& body);

// Parts of the two boundaries.
MECHBUILD_EXPORT zfsvErrMsgQueue* takeErrorRecord(PRAderuzide* error);
MECHBUILD_EXPORT zfsvErrMsgQueue* takeAssertionRecord(PMAssertion* assertion, const char* source,
                                                      int line);
// The CC_GenericError record of an internal failure at source and line.
MECHBUILD_EXPORT zfsvErrMsgQueue* internalErrorRecord(const char* source, int line);
[[noreturn]] MECHBUILD_EXPORT void raiseHostErrorFrom(PRAderuzide* error);
[[noreturn]] MECHBUILD_EXPORT void raiseHostErrorFrom(PMAssertion* assertion, const char* source,
                                                      int line);

template <class Body>
zfsvErrMsgQueue* runBlockDiagramEntry(const char* source, int line, Body&& body) {
    try {
        body();
        return nullptr;
    } catch (PRAderuzide* error) {
        return takeErrorRecord(error);
    } catch (PMAssertion* assertion) {
        return takeAssertionRecord(assertion, source, line);
    }
}

template <class Body>
void runHostGateway(const char* source, int line, Body&& body) {
    // The host error is raised outside the handlers, once the error objects are gone.
    PRAderuzide* error = nullptr;
    PMAssertion* assertion = nullptr;
    try {
        body();
        return;
    } catch (PRAderuzide* e) {
        error = e;
    } catch (PMAssertion* a) {
        assertion = a;
    }
    if (error) raiseHostErrorFrom(error);
    raiseHostErrorFrom(assertion, source, line);
}

#endif
