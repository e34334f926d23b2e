// A host-loadable library with two host functions: the family MD5 digest of a text and the
// composition of two rigid poses.
#include <cstring>

#include "corvex/cxe.h"
#include "coreutil/Hasher.hpp"
#include "math3d/Transform3.hpp"

namespace {

// A pose travels as a 1 x 7 double row: rotation quaternion (w, x, y, z), then translation.
math3d::Transform3 poseFromArray(const cxArray* a, const char* what) {
    if (!cxIsDouble(a) || cxGetNumberOfElements(a) != 7) {
        cxeErrMsgIdAndTxt("demo:pose:PoseExpected", "The %s pose must be 7 doubles.", what);
    }
    const double* v = cxGetPr(a);
    return math3d::Transform3(math3d::Quaternion(v[0], v[1], v[2], v[3]),
                              math3d::Vector3(v[4], v[5], v[6]));
}

void md5Gateway(int, cxArray** plhs, int nrhs, const cxArray** prhs) {
    if (nrhs != 1 || !cxIsChar(prhs[0])) {
        cxeErrMsgIdAndTxt("demo:md5:TextExpected", "md5 takes one text.");
    }
    char* text = cxArrayToString(prhs[0]);
    pmu::MD5Hasher hasher;
    hasher.addValue(static_cast<const char*>(text));
    cxFree(text);
    pmu::vector<unsigned int> words;
    hasher.hashValue(words);
    plhs[0] = cxCreateNumericMatrix(words.size(), 1, cxUINT32_CLASS, cxREAL);
    std::memcpy(cxGetData(plhs[0]), words.data(), words.size() * sizeof(unsigned int));
}

void composeGateway(int, cxArray** plhs, int nrhs, const cxArray** prhs) {
    if (nrhs != 2) {
        cxeErrMsgIdAndTxt("demo:pose:TwoPosesExpected", "compose takes two poses.");
    }
    const math3d::Transform3 r = poseFromArray(prhs[0], "first").compose(poseFromArray(prhs[1], "second"));
    plhs[0] = cxCreateDoubleMatrix(1, 7, cxREAL);
    double* v = cxGetPr(plhs[0]);
    const double out[7] = {r.q.w, r.q.x, r.q.y, r.q.z, r.t.x, r.t.y, r.t.z};
    std::memcpy(v, out, sizeof out);
}

}  // namespace

CXE_FUNCTION_TABLE(demo_kqi, 1, md5Gateway, composeGateway)
