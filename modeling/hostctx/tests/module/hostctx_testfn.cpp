// A compiled host function: gives the number of its inputs plus 100, so that a test can tell
// it from the script of the same name.
#include "corvex/cx.h"

extern "C" __attribute__((visibility("default"))) void corvexGateway(int, cxArray** plhs, int nrhs,
                                                                     const cxArray**) {
    plhs[0] = cxCreateDoubleScalar(100.0 + nrhs);
}
