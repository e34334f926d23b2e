/*
 * Derives a tag from a block's path and offers the same computation to the host through a
 * registered gateway. The CIO constructor and the gateway both go through makeIOTag, so equal
 * paths give equal tags on either route.
 */
#include "mech/blocks/IO.hpp"

#include <cstdio>

#include "corvex/ut.h"
#include "coreutil/StringUtil.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"

namespace {

const char* const kSource = "io";

bool registerTagManager() {
    svRegisterFeature("KinetraTagManager", 0, nullptr, tagManagerGateway);
    return true;
}

const bool tagManagerRegistered = registerTagManager();

}  // namespace

CIO::CIO(MechObjKernelInterface* kernel, std::size_t index) : PlainMechObj(kernel, index) {
    makeIOTag(getFullName(), fTag);
}

CIO::~CIO() = default;

void CIO::postCompile(RuntimeDataManipulator*, Tree*, MechObj**) {
    throwAssertion(kSource, __LINE__, nullptr, "Should not be post compiling io blcoks");
}

// The signed char cast makes bytes above 127 negative on every platform: 0xE9 enters the hash as
// -23. The hexadecimal digits have no leading zeros, so their number varies.
void appendPathHash(const pmu::string& text, pmu::string& out) {
    uint32_t hash = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        hash = ut_hash_byte(hash, static_cast<int32_t>(static_cast<signed char>(text[i])));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", hash);
    out += digits;
}

// Hashing the path in both directions means two paths share a tag only if the combined digits
// agree. The result is assigned last, so out may be the path string itself.
void makeIOTag(const pmu::string& path, pmu::string& out) {
    pmu::string tag("kinetra_tag");
    appendPathHash(path, tag);
    pmu::string reversed;
    for (std::size_t i = path.size(); i > 0; --i) reversed += path[i - 1];
    appendPathHash(reversed, tag);
    out = pmu::lower(tag);
}

void tagManagerGateway(int, cxArray** plhs, int nrhs, const cxArray** prhs) {
    if (nrhs != 1) return;
    runHostGateway(kSource, __LINE__, [&] {
        cxArray* in[1] = {const_cast<cxArray*>(prhs[0])};
        cxArray* out[1] = {nullptr};
        callFunctionWithTrap(1, out, 1, in, "getfullname", false);
        pmu::string path;
        cxArrayToString(out[0], path);
        cxDestroyArray(out[0]);
        pmu::string tag;
        makeIOTag(path, tag);
        plhs[0] = cxCreateString(tag.c_str());
    });
}

bool isTagManagerRegistered() { return tagManagerRegistered; }
