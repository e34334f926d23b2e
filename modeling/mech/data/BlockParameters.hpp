// Host calls by name and block parameters: the trapping host call, "get_param" and "set_param"
// on blocks and models, the model of a block, parameters set through "mech_set_param" under the
// blocks' in-callback flags, and the shape check of run-time parameter values.
#ifndef MECH_DATA_BLOCKPARAMETERS_HPP
#define MECH_DATA_BLOCKPARAMETERS_HPP

#include <cstdint>

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

struct zfBlock;

// Calls the host function name through the host's trapping call. On success the outputs belong
// to the caller (an output returned to no slot is destroyed). A host error throws
// PMCorvexError (CC_FunctionCallError with the name and the host's text) unless quiet, which
// returns with the slots as the host left them. Counts above 2^31 - 1 raise the host's error
// 73. The host's error mode is restored on every way out.
MECHBUILD_EXPORT void callFunctionWithTrap(uint64_t nout, cxArray** outs, uint64_t nin,
                                           cxArray** ins, const char* name, bool quiet);

// The value of a parameter of the block or model that block names (a handle or a path); the
// caller owns the array.
MECHBUILD_EXPORT cxArray* getParam(cxArray* block, const char* name);
MECHBUILD_EXPORT cxArray* getParam(const char* path, const char* name);
MECHBUILD_EXPORT cxArray* getParam(const char* name, double handle);
// Sets a parameter of the block with that handle (0: the root) to a text value.
MECHBUILD_EXPORT void setParam(const char* name, const char* value, double handle);

// The handle of the model containing the block, -1 when the host knows no such block.
MECHBUILD_EXPORT double getRootHandle(cxArray* block);
MECHBUILD_EXPORT double getRootHandle(const pmu::string& path);
MECHBUILD_EXPORT double getRootHandle(double handle);

// Sets parameters of the block at path through "mech_set_param" while its in-callback flag is
// set; the values stay the caller's.
MECHBUILD_EXPORT void setParams(const pmu::string& path, const pmu::vector<pmu::string>& names,
                                const pmu::vector<cxArray*>& values);
MECHBUILD_EXPORT void setParam(const pmu::string& path, const pmu::string& name, cxArray* value);

// The block-diagram environment's block of a handle or path, null when there is none.
MECHBUILD_EXPORT zfBlock* blockFromHandle(double handle);
MECHBUILD_EXPORT zfBlock* blockFromPath(const pmu::string& path);

// Sets the in-callback flag of the blocks (those that exist) and restores their previous flags
// when the guard goes.
class MECHBUILD_EXPORT InCallbackGuard {
public:
    explicit InCallbackGuard(const pmu::vector<double>& handles);
    explicit InCallbackGuard(const pmu::vector<pmu::string>& paths);
    ~InCallbackGuard();
    InCallbackGuard(const InCallbackGuard&) = delete;
    InCallbackGuard& operator=(const InCallbackGuard&) = delete;

private:
    void enter();
    pmu::vector<zfBlock*> fBlocks;
    pmu::vector<bool> fSavedFlags;
};

// Whether the array is a real, non-complex, two-dimensional double array of finite values whose
// shape fits (m, n): both positive exactly m x n; one of them 0 that many elements (the other)
// in any shape; m positive and n negative m rows and a non-zero multiple of -n columns (and the
// same with the roles swapped); both negative nothing. Never raises.
MECHBUILD_EXPORT bool isFiniteRealMatrix(const cxArray* array, int m, int n);

#endif
