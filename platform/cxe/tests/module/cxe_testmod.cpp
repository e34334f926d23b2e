// A host-loadable library for the host tests, with its own init/terminate pair.
#include <stdexcept>

#include "corvex/KqException.hpp"
#include "corvex/cxe.h"

namespace {

// Row 0: twice its one input, element by element. Leaves a scratch array for the host to free.
void doubleInput(int, cxArray** plhs, int nrhs, const cxArray** prhs) {
    if (nrhs != 1 || !cxIsDouble(prhs[0]))
        cxeErrMsgIdAndTxt("cxe_testmod:nargin", "expected one double input, got %d inputs", nrhs);
    cxCreateDoubleScalar(0.0);
    cxArray* out = cxDuplicateArray(prhs[0]);
    double* data = cxGetPr(out);
    for (size_t i = 0; data && i < cxGetNumberOfElements(out); ++i) data[i] *= 2.0;
    plhs[0] = out;
}

// Row 1: a host error raised through the external-function API.
void raiseHostError(int, cxArray**, int, const cxArray**) {
    cxeErrMsgIdAndTxt("cxe_testmod:failed", "row %d of %s failed", 1, "cxe_testmod");
}

// Row 2: an exception that is not a host error.
void throwForeign(int, cxArray**, int, const cxArray**) {
    throw std::runtime_error("not a host error");
}

// Row 3: fills every slot the host provides with 10 * nrhs + slot number.
void fillSlots(int nlhs, cxArray** plhs, int nrhs, const cxArray**) {
    for (int i = 0; i < (nlhs > 1 ? nlhs : 1); ++i) plhs[i] = cxCreateDoubleScalar(10.0 * nrhs + i);
}

// Row 4: an envelope with a one-frame stack and a cause.
void raiseWithCause(int, cxArray** plhs, int, const cxArray**) {
    plhs[0] = cxCreateDoubleScalar(1.0);  // an output written before the failure
    const char* fields[] = {"file", "name", "line"};
    cxArray* stack = cxCreateStructMatrix(1, 1, 3, fields);
    cxSetFieldByNumber(stack, 0, 0, cxCreateString("model.qs"));
    cxSetFieldByNumber(stack, 0, 1, cxCreateString("step"));
    cxSetFieldByNumber(stack, 0, 2, cxCreateDoubleScalar(12.0));
    Vantrell::KqException::KqExceptionEnvelope outer("cxe_testmod:outer", "outer text", stack,
                                                     true);
    cxDestroyArray(stack);
    Vantrell::KqException::KqExceptionEnvelope inner("cxe_testmod:inner", "inner text", nullptr,
                                                     true);
    outer.AddCause(&inner);
    throw outer;
}

}  // namespace

CXE_FUNCTION_TABLE(cxe_testmod, 0x1234u, doubleInput, raiseHostError, throwForeign, fillSlots,
                   raiseWithCause)

extern "C" CXE_EXPORT int KQInitialize_cxe_testmod(void) {
    cxePrintf("cxe_testmod: initialize\n");
    return 7;
}

extern "C" CXE_EXPORT void KQTerminate_cxe_testmod(void) { cxePrintf("cxe_testmod: terminate\n"); }
