// What the three scene-node classes share: the destruction listener, the conversion of host
// objects to their nodes, the display text, and the method infos of their host classes.
#ifndef PM_VIS_VISOBJECTSINTERNAL_HPP
#define PM_VIS_VISOBJECTSINTERNAL_HPP

#include <cstdint>

#include "corvex/gx.hpp"
#include "corvex/qobs.hpp"

namespace gx {

// The class of that bare name in the graphics package; null when the package or class is missing.
qobs::COSClass* graphicsClass(const char* bareName);

// The class information of T's host class, looked up once it can be found.
template <class T>
typename T::COSInfo* cachedClassInfo() {
    static typename T::COSInfo* info = nullptr;
    if (!info)
        if (qobs::COSClass* cls = T::getClassInstance()) info = dynamic_cast<typename T::COSInfo*>(cls->getClassInfo());
    return info;
}

// The node of T that the instance holds, when the instance is of T's host class; else null.
template <class T>
T* nodeOf(qobs::COSInterfacePtr instance) {
    qobs::COSClass* cls = T::getClassInstance();
    if (!instance || !cls || !qobs::COSInterface::isLive(instance) || !instance->isA(cls->getFullNameID()))
        return nullptr;
    return dynamic_cast<T*>(SceneNode::fromInterface(instance));
}

// The node of T in element 0 of the host object array in an invoke word.
template <class T>
T* nodeOfWord(uint64_t word) {
    return nodeOf<T>(qobs::factory::interfaceFromWord(word));
}

// When the object's "ObjectBeingDestroyed" fires: Teardown of the object, when it is a T.
template <class T>
class BeingDestroyedListenerOp : public qobs::COSListenerOp {
public:
    void operator()(const qobs::COSEventData& event) override {
        if (!event.source) return;
        if (T* node = nodeOf<T>(event.source)) node->Teardown();
    }
};

const qobs::COSNameID& beingDestroyedEvent();

// Creates the destruction listener of the node (once) and attaches it to the node's event.
template <class T>
void listenToDestruction(T& node, qobs::COSListener*& listener) {
    if (!listener) listener = new qobs::COSListener(new BeingDestroyedListenerOp<T>);
    if (qobs::COSInterface::isLive(node.getInterface()))
        node.getInterface()->attachListener(beingDestroyedEvent(), listener);
}

// Detaches the listener from the node's event.
void stopListening(SceneNode& node, qobs::COSListener* listener);
// Detaches and deletes the listener.
void deleteListener(SceneNode& node, qobs::COSListener*& listener);

// The camera's unit view direction d (target - position) / dist and its up vector made
// orthogonal to d and normalised; false when it has no such frame: its eye at its target, or
// its up vector along the view (within rounding).
bool viewFrame(const Camera3D& camera, gui_objects::Point3d& d, gui_objects::Point3d& u, double& dist);

// Prints "\t<package>.<class>\n\n" for the node's host class (cls when the node has none).
void display(const SceneNode& node, qobs::COSClass* cls);

// ---- Method infos

extern const char* const kMethodDescription;  // "The contents of the comment field should go here."

// A method of one object input of the given type ("any" or "handle scalar") that calls Fn.
template <class T, void (T::*Fn)()>
class ObjectMethod : public qobs::COSMethodBase {
public:
    ObjectMethod(const char* name, const char* objectType)
        : COSMethodBase(name, kMethodDescription, makeSignature(objectType)) {}
    void invoke(void*, uint32_t* nout, uint64_t*, int nin, uint64_t* ins) override {
        *nout = 0;
        if (nin != 1) return;
        if (T* node = nodeOfWord<T>(ins[0])) (node->*Fn)();
    }

private:
    static qobs::COSMethodSignature* makeSignature(const char* objectType) {
        qobs::COSMethodSignature* s = qobs::COSMethodSignature::createMethodSignature();
        s->addInputType(qobs::COSNameID(objectType), "object");
        return s;
    }
};

// The constructor method of T's host class: Setup of the new object, which the host has put
// into output slot 0.
template <class T>
class ConstructorMethod : public qobs::COSMethodBase {
public:
    explicit ConstructorMethod(qobs::COSClass* cls)
        : COSMethodBase(cls->getName(), kMethodDescription, makeSignature(cls)) {}
    void invoke(void*, uint32_t* nout, uint64_t* outs, int, uint64_t*) override {
        *nout = 0;
        if (!outs) return;
        if (T* node = nodeOfWord<T>(outs[0])) node->Setup();
        *nout = 1;
    }
    bool isFirstArgDispatch() const override { return false; }

private:
    static qobs::COSMethodSignature* makeSignature(qobs::COSClass* cls) {
        qobs::COSMethodSignature* s = qobs::COSMethodSignature::createMethodSignature();
        s->addOutputType(cls->getFullNameID());
        return s;
    }
};

}  // namespace gx

#endif
