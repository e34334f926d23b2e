#include "Handles.hpp"

#include <unordered_set>

namespace pmi_toolkit {
namespace plugin {

namespace {
// Never destroyed: a plug-in may release handles from its own static destructors.
std::unordered_set<const pmit_object*>& liveHandles() {
    static auto* handles = new std::unordered_set<const pmit_object*>;
    return *handles;
}
}  // namespace

bool isLive(pmit_handle handle, PmitKind kind) {
    return handle && liveHandles().count(handle) && handle->kind == kind;
}

pmit_handle wrap(PmitKind kind, boost::shared_ptr<void> object) {
    pmit_object* handle = new pmit_object{kind, object};
    try {
        liveHandles().insert(handle);
    } catch (...) {
        delete handle;
        throw;
    }
    return handle;
}

bool release(pmit_handle handle) {
    if (!liveHandles().count(handle)) return false;
    handle->object.reset();
    liveHandles().erase(handle);
    delete handle;
    return true;
}

}  // namespace plugin
}  // namespace pmi_toolkit
