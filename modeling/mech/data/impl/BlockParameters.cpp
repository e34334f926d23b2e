/*
 * Reaches block parameters by calling host functions by name, with a trap that turns a failed call
 * into a C++ exception. The getters, setters and root lookups wrap their arguments as host arrays
 * held by a local cleaner and end in callFunctionWithTrap. The list form of the setters also holds
 * an InCallbackGuard, which keeps the block's in-callback flag set while the host function runs. A
 * separate check tests the shape and values of a numeric array.
 */
#include "mech/data/BlockParameters.hpp"

#include <climits>

#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"

namespace {

// Restores the host's error mode when the scope ends.
class ErrorModeScope {
public:
    ErrorModeScope() : fPrevious(cxSetErrorMode(0xFFFFFFFFu)) {}
    ~ErrorModeScope() { restore(); }
    // May run before the scope ends; clearing fActive then keeps the destructor from setting the
    // old mode a second time.
    void restore() {
        if (fActive) cxSetErrorMode(fPrevious);
        fActive = false;
    }

private:
    unsigned fPrevious;
    bool fActive = true;
};

cxArray* callWithOneOutput(uint64_t nin, cxArray** ins, const char* name) {
    cxArray* out = nullptr;
    callFunctionWithTrap(1, &out, nin, ins, name, false);
    return out;
}

// The interface object is only a wrapper made for the lookup, so it is deleted once the block
// pointer is taken from it. Null means the array led to no object.
zfBlock* blockOfArray(const cxArray* array) {
    OBInterface* object = ArrayToZFObject(array);
    if (!object) return nullptr;
    auto* block = static_cast<zfBlock*>(const_cast<void*>(zfObjectBlockHandle(object)));
    delete object;
    return block;
}

}  // namespace

// With quiet set, a failure returns just like a success, so such a caller has to test its outputs.
// Otherwise a failure throws a heap-allocated PMCorvexError, which whoever catches it must delete,
// as getRootHandle does.
void callFunctionWithTrap(uint64_t nout, cxArray** outs, uint64_t nin, cxArray** ins,
                          const char* name, bool quiet) {
    ErrorModeScope mode;
    cxArray* privateSlot = nullptr;
    // A call that asks for no outputs may still deliver one, so it gets a private slot, emptied
    // below on success and failure alike.
    cxArray** slots = nout == 0 ? &privateSlot : outs;
    // The host call takes int counts; a larger count is reported here, before the casts could
    // change it.
    if (nout > static_cast<uint64_t>(INT_MAX) || nin > static_cast<uint64_t>(INT_MAX)) cxErrMsg(73);
    const int failed = inCallFcnWithTrap(static_cast<int>(nout), slots, static_cast<int>(nin), ins,
                                         name, 1);
    if (nout == 0 && privateSlot) {
        cxDestroyArray(privateSlot);
        privateSlot = nullptr;
    }
    if (!failed) {
        // Testing k before decrementing it lets the unsigned index stop at zero, and nout 0 runs
        // no pass.
        for (uint64_t k = nout; k-- > 0;)
            if (outs[k]) cxSetArrayScope(outs[k], 0);
        return;
    }
    // The old mode is back before the error text is read and the exception is built.
    mode.restore();
    if (quiet) return;
    throw new PMCorvexError(name, cxGetLastErrMsg());
}

cxArray* getParam(cxArray* block, const char* name) {
    CxArrayCleaner cleaner;
    cxArray* ins[2] = {block, cleaner.createString(name)};
    return callWithOneOutput(2, ins, "get_param");
}

cxArray* getParam(const char* path, const char* name) {
    CxArrayCleaner cleaner;
    return getParam(cleaner.createString(path), name);
}

cxArray* getParam(const char* name, double handle) {
    CxArrayCleaner cleaner;
    return getParam(cleaner.createScalarDouble(handle), name);
}

void setParam(const char* name, const char* value, double handle) {
    CxArrayCleaner cleaner;
    cxArray* ins[3] = {cleaner.createScalarDouble(handle), cleaner.createString(name),
                       cleaner.createString(value)};
    callFunctionWithTrap(0, nullptr, 3, ins, "set_param", false);
}

// Gives -1.0 when bdroot fails or when the handle is missing, not double or empty. A failure of
// get_param on the root is not caught and reaches the caller.
double getRootHandle(cxArray* block) {
    CxArrayCleaner cleaner;
    cxArray* root = nullptr;
    try {
        cxArray* ins[1] = {block};
        callFunctionWithTrap(1, &root, 1, ins, "bdroot", false);
    } catch (PMCorvexError* e) {
        delete e;
        return -1.0;
    }
    if (!root) return -1.0;
    cleaner.add(root);
    cxArray* handle = getParam(root, "Handle");
    cleaner.add(handle);
    if (!handle || !cxIsDouble(handle) || cxGetNumberOfElements(handle) == 0) return -1.0;
    return cxGetPr(handle)[0];
}

double getRootHandle(const pmu::string& path) {
    CxArrayCleaner cleaner;
    return getRootHandle(cleaner.createString(path));
}

double getRootHandle(double handle) {
    CxArrayCleaner cleaner;
    return getRootHandle(cleaner.createScalarDouble(handle));
}

void setParams(const pmu::string& path, const pmu::vector<pmu::string>& names,
               const pmu::vector<cxArray*>& values) {
    const pmu::vector<pmu::string> blocks(1, path);
    // Declared before the call so that the flag is put back on every exit, including an exception
    // from the host function.
    InCallbackGuard guard(blocks);
    const auto& params = names;
    MECH_ASSERT(params.size() == values.size(), "sim_io");
    CxArrayCleaner cleaner;
    pmu::vector<cxArray*> ins;
    // One path plus a name and value per parameter: two parameters make five arguments, path,
    // name, value, name, value. The values are not given to the cleaner and stay the caller's.
    ins.reserve(1 + 2 * names.size());
    ins.push_back(cleaner.createString(path));
    for (std::size_t k = 0; k < names.size(); ++k) {
        ins.push_back(cleaner.createString(names[k]));
        ins.push_back(values[k]);
    }
    callFunctionWithTrap(0, nullptr, ins.size(), ins.data(), "mech_set_param", false);
}

void setParam(const pmu::string& path, const pmu::string& name, cxArray* value) {
    setParams(path, pmu::vector<pmu::string>(1, name), pmu::vector<cxArray*>(1, value));
}

zfBlock* blockFromHandle(double handle) {
    CxArrayCleaner cleaner;
    return blockOfArray(cleaner.createScalarDouble(handle));
}

zfBlock* blockFromPath(const pmu::string& path) {
    CxArrayCleaner cleaner;
    return blockOfArray(cleaner.createString(path));
}

InCallbackGuard::InCallbackGuard(const pmu::vector<double>& handles) {
    for (double h : handles) fBlocks.push_back(blockFromHandle(h));
    enter();
}

InCallbackGuard::InCallbackGuard(const pmu::vector<pmu::string>& paths) {
    for (const pmu::string& p : paths) fBlocks.push_back(blockFromPath(p));
    enter();
}

void InCallbackGuard::enter() {
    fSavedFlags.reserve(fBlocks.size());
    // Blocks that were not found stay in fBlocks as null but save no flag, so the two lists can
    // differ in length.
    for (zfBlock* b : fBlocks)
        if (b) {
            fSavedFlags.push_back(pmGetInCallback(b));
            pmSetInCallback(b, true);
        }
}

InCallbackGuard::~InCallbackGuard() {
    // k counts saved flags, not blocks: for blocks A, null, B the flags are at 0 and 1, and k
    // moves only on A and B. The size test covers a list that was not completely filled.
    std::size_t k = 0;
    for (zfBlock* b : fBlocks)
        if (b && k < fSavedFlags.size()) pmSetInCallback(b, fSavedFlags[k++]);
}

// A positive size must match exactly, and a negative one asks for a nonzero multiple of its
// magnitude: (3, -4) accepts 3x4 and 3x8 but not 3x0 or 3x6. Two negative sizes are refused.
bool isFiniteRealMatrix(const cxArray* array, int m, int n) {
    // Sparse arrays are turned away before the scan below, which reads one stored value per
    // element.
    if (!array || !cxIsDouble(array) || cxIsComplex(array) || cxIsSparse(array) ||
        cxGetNumberOfDimensions(array) != 2)
        return false;
    const std::size_t count = cxGetNumberOfElements(array);
    const double* values = cxGetPr(array);
    for (std::size_t k = 0; k < count; ++k)
        if (cxIsInf(values[k]) || cxIsNaN(values[k])) return false;
    const std::size_t rows = cxGetM(array), cols = cxGetN(array);
    // A zero size asks for a number of elements; tested directly, so that large sizes cannot
    // pass for zero through an overflowing product.
    if (m == 0 || n == 0) {
        // (3, 0) accepts 1x3 and 3x1 alike, (0, 0) only an empty array, and (0, -1) nothing, as
        // the wanted count is negative.
        const int wanted = m != 0 ? m : n;
        return wanted >= 0 && count == static_cast<std::size_t>(wanted);
    }
    if (m > 0 && n > 0) return rows == static_cast<std::size_t>(m) && cols == static_cast<std::size_t>(n);
    if (m > 0 && n < 0) {
        // Widened before negation, because the smallest int has no positive counterpart in int.
        const std::size_t step = static_cast<std::size_t>(-static_cast<long long>(n));
        return rows == static_cast<std::size_t>(m) && cols > 0 && cols % step == 0;
    }
    if (m < 0 && n > 0) {
        const std::size_t step = static_cast<std::size_t>(-static_cast<long long>(m));
        return cols == static_cast<std::size_t>(n) && rows > 0 && rows % step == 0;
    }
    return false;
}
