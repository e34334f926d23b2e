// Control of the host array stand-in: host-call contexts, lifetime and leak reports, the
// error and warning logs. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_CX_HPP
#define CORVEX_STANDIN_CX_HPP

#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/cx_export.h"

namespace corvex_standin {
namespace cx {

// Clears logs, counters and switches. Arrays and blocks still held stay valid, and the
// registered function handle kinds stay registered (libraries register them once).
CX_EXPORT void reset();

// Bytes of one element of a plain data class (logical, char or numeric); 0 for every other
// class id, including ids no class has.
CX_EXPORT size_t dataElementSize(cxClassID c);

// A host array destroyed with its holder.
using OwnedArray = std::unique_ptr<cxArray, void (*)(cxArray*)>;
inline OwnedArray own(cxArray* a) { return OwnedArray(a, cxDestroyArray); }

// The characters of a char array, each code cut to a byte; "" for any other array or null.
inline std::string textOf(const cxArray* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}

// While non-zero, a data block or element slots of a cell or struct that would take the bytes
// of the arrays cx holds past this bound raise "Corvex:cx:OutOfMemory", as memory running out
// does; 0, the default after a reset, is no bound.
CX_EXPORT void setMemoryLimit(size_t bytes);

// ---- Lifetime
CX_EXPORT long liveArrays();  // arrays created since the last reset and not yet destroyed
CX_EXPORT bool isLiveArray(const cxArray* a);
CX_EXPORT long liveBlocks();          // cxCalloc/cxMalloc and data blocks made since the last reset
CX_EXPORT long temporariesFreed();    // arrays destroyed at the end of host-call contexts
CX_EXPORT long freeAllocListCalls();  // cxFreeAllocListContext calls
// Arrays destroyed while borrowed data (cxSetData of a block cx did not make) was attached.
CX_EXPORT long borrowedDataAtDestroy();

// A host call in progress. While one is open, new arrays are temporaries of the innermost
// call (scope 1). When it ends, its temporaries still at scope 1 are destroyed, except the
// ones handed to keep(), which pass to the enclosing call (or become persistent).
class CX_EXPORT CallContext {
public:
    CallContext();
    ~CallContext();
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // Hands a temporary of this call to its caller, as the host does with plhs.
    void keep(cxArray* a);

    struct Record;

private:
    Record* record_;
};
CX_EXPORT long openContexts();

// ---- Diagnostics: lifetime and usage faults that a real host would let pass silently
struct CX_EXPORT Diagnostic {
    enum Kind {
        CharClassNumericMatrix,  // cxCreateNumericMatrix/Array with the char class
        OwnedDataDropped,        // cxSetData replaced data that cx had allocated (a leak)
        BorrowedDataAtDestroy,   // an array was destroyed with borrowed data attached
        ForeignFree,             // cxFree of a block that cx does not hold
        ElementReplaced,         // cxSetCell/cxSetField* replaced an element (it leaks)
        ContainedArrayDestroyed,  // cxDestroyArray of an element still owned by a container
        StaleArrayDestroyed,      // cxDestroyArray of a pointer that is no live array
        CleanupFailed             // a temporary's clean-up raised an error at a context's end
    } kind;
    std::string text;
};
CX_EXPORT const std::vector<Diagnostic>& diagnostics();
CX_EXPORT long countDiagnostics(Diagnostic::Kind kind);

// ---- Errors and warnings
CX_EXPORT const std::string& lastError();
// Sets the last error text, as an interpreter does when it traps a host error.
CX_EXPORT void setLastErrorText(const std::string& text);
// While on, cxErrMsg records the number and returns instead of raising the error.
CX_EXPORT void setErrMsgReturns(bool on);
CX_EXPORT const std::vector<int>& errMsgNumbers();  // numbers passed to cxErrMsg
struct CX_EXPORT Warning {
    std::string id;
    std::string text;
};
CX_EXPORT const std::vector<Warning>& warnings();
// Raises a warning as cxWarningMsgIdAndTxt does, its text taken as it is: every character,
// NUL ones too, is printed and logged.
CX_EXPORT void warning(const std::string& id, const std::string& text);

// ---- Warning states, as the host's "warning" function sets them
// Every warning is on until turned off: all of them at once (the identifier "all") or one
// identifier at a time. A warning that is off is neither printed nor logged by
// cxWarningMsgIdAndTxt; one without an identifier follows the state of "all". A reset turns
// every warning on.
struct CX_EXPORT WarningState {
    std::string id;
    bool on;
};
// Sets the state of one identifier; "all" sets that of every warning, and the identifiers
// set on their own take it too.
CX_EXPORT void setWarningState(const std::string& id, bool on);
CX_EXPORT bool warningEnabled(const std::string& id);
// The state of "all" first, then those of the identifiers whose state differs from it.
CX_EXPORT std::vector<WarningState> warningStates();

// ---- Function handles
// The registered kind of a function handle (null for a kind nobody registered): a library
// tells its own handles by their addRef and release callbacks.
CX_EXPORT const cxFhCallbacks* handleKind(const cxArray* handle);

// ---- Holders of objects in object arrays
// The elements of an object array marked with countObjectElements count as holders of their
// objects: add is called with each non-null element of a copy of such an array, release with
// each element of one after it is destroyed. The object library's stand-in installs the two
// functions (they stay installed across resets) and marks the arrays it makes, having taken a
// holder for each element it wrote; the elements of arrays nobody marked hold nothing.
using ObjectElementFcn = void (*)(void* element);
CX_EXPORT void installObjectElementFunctions(ObjectElementFcn add, ObjectElementFcn release);
CX_EXPORT void countObjectElements(cxArray* a);

// ---- Elements taken out of containers, as the interpreter rebuilds its values
// Takes the element in slot `slot` of a cell (the element's index) or of a struct (index times
// the field count plus the field number) out of it and hands it to the caller, who then owns
// it; the slot is left empty. Null for an empty slot; a slot out of range raises
// "Corvex:cx:InvalidIndex".
CX_EXPORT cxArray* takeElement(cxArray* container, size_t slot);
// Puts value (which may be null) into a slot of a cell or struct, counted as takeElement
// counts it, and destroys the element the slot held, unlike cxSetCell and cxSetField*.
CX_EXPORT void replaceElement(cxArray* container, size_t slot, cxArray* value);

// ---- Arrays shared among the interpreter's values and containers
// The interpreter keeps one array where the host language copies a value: in several
// variables and elements at once, copied only before one of them changes it. shareArray
// gives a one more holder and returns it; stored into a container (cxSetCell, cxSetField*,
// replaceElement) a shared array stays in the containers that hold it besides, and
// cxDestroyArray of it, or of a container holding it, lets go of one holder: the last one
// destroys it. A shared array is persistent. Code that changes an array in place must be
// its only holder (isShared false), all the way down (ownElements).
CX_EXPORT cxArray* shareArray(const cxArray* a);
CX_EXPORT bool isShared(const cxArray* a);
// A copy of a whose elements (a cell's or a struct's) are a's shared rather than copied; the
// rest as cxDuplicateArray copies it.
CX_EXPORT cxArray* duplicateSharing(const cxArray* a);
// Makes a the only holder of every element below it: each shared one is replaced by a copy
// of its own.
CX_EXPORT void ownElements(cxArray* a);

// ---- Growth in place
// Gives a numeric, logical, char, cell or struct array the dimensions dims, each extent at
// least its own: each element keeps its subscripts and the new ones are zero (empty slots). A
// data block grows with spare room, so that growing an array by one element at a time (along
// its last dimension, where no element moves) takes amortised constant time per element. A
// sparse array or a smaller extent raise "Corvex:cx:InvalidArgument".
CX_EXPORT void growArray(cxArray* a, size_t ndim, const size_t* dims);

}  // namespace cx
}  // namespace corvex_standin

#endif
