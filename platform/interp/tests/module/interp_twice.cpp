// A compiled host function: twice its one double input; with two outputs also the input count.
#include "corvex/cx.h"

extern "C" __attribute__((visibility("default"))) void corvexGateway(int nlhs, cxArray** plhs,
                                                                     int nrhs,
                                                                     const cxArray** prhs) {
    if (nrhs < 1 || !cxIsDouble(prhs[0]))
        cxErrMsgIdAndTxt("interp_twice:InvalidInput",
                         "interp_twice needs a double input, got %d inputs", nrhs);
    cxArray* out = cxDuplicateArray(prhs[0]);
    double* data = cxGetPr(out);
    for (size_t i = 0; data && i < cxGetNumberOfElements(out); ++i) data[i] *= 2.0;
    plhs[0] = out;
    if (nlhs > 1) plhs[1] = cxCreateDoubleScalar(nrhs);
}
