/*
 * Carries calls from C++ into the host by function name, with scene nodes passed as opaque arrays,
 * and raises errors in the form the host expects.
 */
#include "HostCalls.hpp"

#include "coreutil/MessageTable.hpp"
#include "hostctx/CorvexCall.hpp"

namespace pm_vis {
namespace gxhost {

bool callHost(int nOut, cxArray** outs, int nIn, cxArray** ins, std::string const& name) {
    pmc::call_corvex(static_cast<unsigned long>(nOut), outs, static_cast<unsigned long>(nIn), ins,
                     pmu::string(name));
    return true;
}

bool callImplCommand(int nOut, cxArray** outs, int nIn, cxArray** ins) {
    return callHost(nOut, outs, nIn, ins, "pv_gximpl_cmds");
}

cxArray* makeOpaqueHandle(pmc::CxCleaner& cleaner, gx::SceneNode const* node) {
    // Both cases give an array and not a null pointer, so callers can put the result straight into
    // an argument list.
    if (!node || !node->getInterface()) return cleaner.addCxArray(cxCreateDoubleMatrix(0, 0, cxREAL));
    cxArray* handle = cleaner.addCxArray(qobs::omCreateQOBSOpaqueMatrix(1, 1));
    qobs::omSetArrayElement(handle, 0, node->getInterface());
    return handle;
}

void throwCosError(char const* id, std::string const& a1, std::string const& a2, std::string const& a3) {
    pmu::string const text = pmu::MessageTable::get()->formatMessage(id, a1, a2, a3, "");
    // The text is copied by its length into the exception, which outlives the local string.
    throw qobs::COSMsgException(id, std::string(text.c_str(), text.size()));
}

}  // namespace gxhost
}  // namespace pm_vis
