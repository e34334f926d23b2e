// Construction and destruction hooks of classes, and the lifetime of interfaces held by host
// handles.
#include <unordered_set>

#include "ObdInternal.hpp"
#include "corvex_standin/cx.hpp"

namespace {

// Interfaces alive now, so that a handle on a deleted interface is never followed.
std::unordered_set<const OBInterface*>& live() {
    static auto* s = new std::unordered_set<const OBInterface*>();  // lives to the end
    return *s;
}

OBInterface* liveInterface(void* p) {
    auto* object = static_cast<OBInterface*>(p);
    return live().count(object) ? object : nullptr;
}

// Object arrays count their elements as handles from the first interface made on.
void installHandleCounting() {
    static const bool done = (corvex_standin::cx::installObjectElementFunctions(
                                  &OBInterface::addHandle, &OBInterface::releaseHandle),
                              true);
    (void)done;
}

}  // namespace

namespace obdi {

void interfaceMade(OBInterface* object) {
    installHandleCounting();
    live().insert(object);
}

void interfaceGone(OBInterface* object) { live().erase(object); }

bool isLiveInterface(const void* p) { return live().count(static_cast<const OBInterface*>(p)) != 0; }

}  // namespace obdi

// ---- class hooks

OBInterface* OBClass::createObject(OBDatabaseClient* client) {
    return createObject(client, nullptr, 0, nullptr);
}

OBInterface* OBClass::createObject(OBDatabaseClient* client, OBMethodSignature* signature,
                                   int nrhs, void** in) {
    void* made = createClassSpecificObject(signature, nrhs, in);
    return made ? new OBInterface(made, this, client) : nullptr;
}

int OBClass::isAbstractClass() const { return 0; }
int OBClass::isSealedClass() const { return 0; }

void OBClass::destroyObject(OBInterface* object) {
    if (object) releaseObject(object->getObject());
}

// ---- interfaces held by handles

void OBInterface::dispose(OBInterface* object) {
    if (!object) return;
    object->fOwnedByHandles = true;
    object->destroyIfUnheld();
}

void OBInterface::addHandle(void* p) {
    if (OBInterface* object = liveInterface(p)) ++object->fHandles;
}

void OBInterface::releaseHandle(void* p) {
    OBInterface* object = liveInterface(p);
    if (!object || object->fHandles == 0) return;
    --object->fHandles;
    object->destroyIfUnheld();
}

void OBInterface::destroyIfUnheld() {
    if (!fOwnedByHandles || fHandles > 0 || fReferences > 0) return;
    // Once: the class's hook may drop handles of its own on the way.
    fOwnedByHandles = false;
    if (fClass) fClass->destroyObject(this);
    delete this;
}
