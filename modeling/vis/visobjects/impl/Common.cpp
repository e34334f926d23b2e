/*
 * Helpers shared by the scene-node classes: class lookup in the graphics package, detaching and
 * deleting the destruction listener, an orthonormal frame from a camera's position, target and up
 * vector, and printing an object's class name. The class description part stores the class and
 * client in beginSetup, which has to run before addSuperclasses because that uses the stored
 * class.
 */
#include <cmath>
#include <cstdio>

#include "VisObjectsInternal.hpp"
#include "corvex/ut.h"
#include "vis/visobjects/PMSceneNodeClassInfo.hpp"

namespace gx {

const char* const kMethodDescription = "The contents of the comment field should go here.";

qobs::COSClass* graphicsClass(const char* bareName) {
    qobs::COSPackage* package = getPackage();
    return package ? package->getClass(qobs::COSNameID(bareName)) : nullptr;
}

const qobs::COSNameID& beingDestroyedEvent() {
    static const qobs::COSNameID id("ObjectBeingDestroyed");
    return id;
}

void stopListening(SceneNode& node, qobs::COSListener* listener) {
    // The liveness test comes first because an interface that is no longer live must not be asked
    // to detach anything.
    if (listener && qobs::COSInterface::isLive(node.getInterface()))
        node.getInterface()->detachListener(beingDestroyedEvent(), listener);
}

void deleteListener(SceneNode& node, qobs::COSListener*& listener) {
    stopListening(node, listener);
    // The pointer is a reference and is cleared afterwards, so a second call finds null and does
    // nothing.
    delete listener;  // also detaches it from anything else it still listens to
    listener = nullptr;
}

bool viewFrame(const Camera3D& camera, gui_objects::Point3d& d, gui_objects::Point3d& u, double& dist) {
    gui_objects::Point3d view = camera.getTarget() - camera.getPosition();
    dist = view.length();
    // Written as a negated comparison so that NaN is rejected as well as zero.
    if (!(dist > 0) || !std::isfinite(dist)) return false;
    d = view / dist;
    const gui_objects::Point3d& up = camera.getUpVector();
    // Removes the part of up along d: d = (0.6, 0, -0.8) and up = (0, 0, 1) give (0.48, 0, 0.36),
    // length 0.6, so u = (0.8, 0, 0.6).
    gui_objects::Point3d ortho = up - d * up.dot(d);
    double l = ortho.length();
    // The limit is relative to up's length, so the scale of up does not matter; a zero up fails
    // too.
    if (!(l > 1e-12 * up.length()) || !std::isfinite(l)) return false;
    u = ortho / l;
    return true;
}

void display(const SceneNode& node, qobs::COSClass* cls) {
    qobs::COSInterfacePtr instance = node.getInterface();
    // A live object's own class replaces the passed one, which serves only as the fallback.
    if (qobs::COSInterface::isLive(instance)) cls = instance->getClass();
    const char* package = cls && cls->getPackage() ? cls->getPackage()->getName() : "";
    utPrintf("\t%s.%s\n\n", package, cls ? cls->getName() : "");
}

// ---- The shared class description

PMSceneNodeClassInfo::~PMSceneNodeClassInfo() = default;

const char* PMSceneNodeClassInfo::getDescription() const { return "TODO: Fill in Description"; }

void PMSceneNodeClassInfo::freeInstance(void* word) {
    // The word must be a SceneNode pointer turned into void*, as allocateInstance returns it.
    if (word) delete static_cast<SceneNode*>(word);
}

void* PMSceneNodeClassInfo::operator new(std::size_t size) {
    void* block = utCalloc(1, size);
    if (!block) throw qobs::COSOutOfMemoryException();
    return block;
}

void PMSceneNodeClassInfo::operator delete(void* block) { utFree(block); }

void PMSceneNodeClassInfo::beginSetup(qobs::COSClass* cls, qobs::COSClient* client, qobs::COSMethodInfo* disp) {
    fClass = cls;
    fClient = client;
    cls->addMethodInfo(disp);
}

void PMSceneNodeClassInfo::addSuperclasses(const char* hostBase) {
    for (const char* name : {"gxsetget", "hetcat", hostBase}) fClass->addSuperclass(qobs::COSNameID(name), 1, 0);
}

}  // namespace gx
