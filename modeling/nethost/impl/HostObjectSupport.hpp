// What the library-item and schema-item host classes share: the error of a handle whose
// kernel object is gone, the kernel context's name for a handle's object, and the handing of a
// new host object to the host handles made of it.
#ifndef NETWORK_ENGINE_HOSTOBJECTSUPPORT_HPP
#define NETWORK_ENGINE_HOSTOBJECTSUPPORT_HPP

#include "coreutil/Exception.hpp"
#include "corvex/obd.hpp"
#include "hostctx/CxConversions.hpp"

namespace network_engine {

// "network_engine:host_object:ObjectDeleted" (what): the handle outlived its object.
[[noreturn]] inline void raise_deleted_object(char const* what) {
    throw pmu::MessageException("network_engine:host_object:ObjectDeleted", what, "", "", "");
}

// The object behind input k of a method, which must be a live one.
template <class T, class Of>
T& live_object(Of of, void** in, int k, char const* what) {
    T* t = of(static_cast<OBInterface*>(in[k]));
    if (!t) raise_deleted_object(what);
    return *t;
}

// Detaches the interface from its object and gives it up: destroyed now when nothing holds
// it, else by its last holder. Null is ignored.
inline void detach_and_release(OBInterface* object) {
    if (!object) return;
    object->setObject(nullptr);
    OBInterface::dispose(object);
}

// A new host handle of a new object that the caller gives up: the handle holds the object from
// then on. When no handle can be made the object is given up all the same.
inline cxArray* handle_holding(OBInterface* object) {
    cxArray* handle = nullptr;
    try {
        handle = pmc::obinterface_to_cxarray(*object);
    } catch (...) {
        OBInterface::dispose(object);
        throw;
    }
    OBInterface::dispose(object);
    return handle;
}

}  // namespace network_engine

#endif
