// "full": the dense copy of a sparse double or logical array; any other array is copied as it
// is.
#include "InterpInternal.hpp"

namespace interpi {

namespace {

void full(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("full", nlhs, 1, nrhs, 1, 1);
    const cxArray* x = prhs[0];
    if (!x) raise("Corvex:interp:full:InvalidInput", "Input to full must be an array.");
    if (!cxIsSparse(x)) {
        plhs[0] = cxDuplicateArray(x);
        return;
    }
    const std::size_t m = cxGetM(x), n = cxGetN(x);
    // Column j owns the entries from jc[j] up to but not including jc[j + 1], so an empty column
    // has two equal bounds and its inner loop does nothing.
    const std::size_t* jc = cxGetJc(x);
    const std::size_t* ir = cxGetIr(x);
    if (cxIsLogical(x)) {
        cxArray* y = cxCreateLogicalMatrix(m, n);
        const cxLogical* from = cxGetLogicals(x);
        cxLogical* to = cxGetLogicals(y);
        // Writes stored entries only, so every other element keeps the value it was created with.
        // Storage is column-major: with m = 3, an entry in row 2 of column 1 lands at 1 * 3 + 2 =
        // 5.
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = jc[j]; k < jc[j + 1]; ++k) to[j * m + ir[k]] = from[k];
        plhs[0] = y;
        return;
    }
    const bool complex = cxIsComplex(x);
    cxArray* y = cxCreateDoubleMatrix(m, n, complex ? cxCOMPLEX : cxREAL);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = jc[j]; k < jc[j + 1]; ++k) {
            cxGetPr(y)[j * m + ir[k]] = cxGetPr(x)[k];
            // Guarded because a real result is created without an imaginary part.
            if (complex) cxGetPi(y)[j * m + ir[k]] = cxGetPi(x)[k];
        }
    plhs[0] = y;
}

// The comma operator discards the call's result and yields true, so initializing this constant
// performs the registration.
const bool registered = (corvex_standin::interp::addBuiltin("full", full), true);

}  // namespace

}  // namespace interpi
