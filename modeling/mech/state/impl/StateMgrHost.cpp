/*
 * Implements the link between a host object and the manager behind it, together with the checks,
 * value records and errors that the property classes share. A host object owns a small HostLink
 * whose target can be cleared while the host still holds the object, and later use through
 * linkTarget then ends in a host error.
 */
#include "StateMgrHost.hpp"

namespace mechstate {

void LinkedClass::destroyObject(OBInterface* object) {
    if (object) delete static_cast<HostLink*>(object->getObject());
}

void* linkTarget(OBInterface* object, const char* what) {
    auto* link = object ? static_cast<HostLink*>(object->getObject()) : nullptr;
    if (!link || !link->target) raiseHostText(std::string(what) + " no longer exists.");
    return link->target;
}

OBInterface* makeLinkedObject(OBClass* cls, void* target) {
    return new OBInterface(new HostLink{target}, cls, nullptr);
}

void cutLink(OBInterface* object) {
    if (!object) return;
    // The target is cleared before dispose, because the object may be destroyed by that call, and
    // if the host keeps it, it must no longer lead to the manager.
    static_cast<HostLink*>(object->getObject())->target = nullptr;
    OBInterface::dispose(object);
}

void checkProperty(const char* source, const char* name, bool hasGetter, bool readOnly,
                   bool hasSetter) {
    if (name == nullptr) throwAssertion(source, __LINE__, "name != NULL", nullptr);
    if (!hasGetter) throwAssertion(source, __LINE__, "get_fcn != 0", nullptr);
    if (!readOnly && !hasSetter) throwAssertion(source, __LINE__, "set_fcn != 0", nullptr);
}

void* viewOfStates(int count, double* values) {
    auto* view = static_cast<NRealsValue*>(utCalloc(1, sizeof(NRealsValue)));
    if (!view) throwMallocError();
    view->count = count;
    view->values = count > 0 ? values : nullptr;
    return view;
}

void releaseStateView(void* value) { utFree(value); }

void raiseHostText(const std::string& text) { throw new GenericException(text.c_str()); }

}  // namespace mechstate
