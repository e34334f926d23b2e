/*
 * Scene group that makes two lights and the neighbouring cameras follow the camera of the current
 * update. When its first two children are both lights, doUpdate places them around the eye, one
 * above and one below. It then turns the other 3D cameras under the current camera's parent to the
 * same view direction. These changes are made as the internal client.
 */
#include "vis/visobjects/PMViewDependentGroup.hpp"

#include <cmath>

#include "VisObjectsInternal.hpp"

namespace gx {

namespace {

constexpr datatypes::ClientEnum kClient = datatypes::CLIENT_INTERNAL;

// Puts the camera 5 units behind its own target along the source's view direction, with the
// source's up vector; its target and view angle stay.
void alignToCamera(Camera3D& camera, const Camera3D& source) {
    gui_objects::Point3d d, u;
    double dist;
    if (!viewFrame(source, d, u, dist)) return;
    // With its target at the origin and the source looking along -z, the camera lands at (0, 0,
    // 5).
    camera.setPosition(camera.getTarget() - d * 5.0, kClient);
    camera.setUpVector(u, kClient);
}

bool isCamera3D(SceneNode& node) {
    static const qobs::COSNameID camera3D("gx.Camera3D");
    qobs::COSInterfacePtr instance = node.getInterface();
    // A live host object decides by its class; the C++ type is asked only when there is none.
    if (qobs::COSInterface::isLive(instance)) return instance->isA(camera3D);
    return dynamic_cast<Camera3D*>(&node) != nullptr;
}

void alignSiblingCameras(Camera3D& current) {
    SceneNode* parent = current.getParent();
    if (!parent) return;
    std::vector<SceneNode*> siblings = parent->getChildren();
    for (SceneNode* sibling : siblings) {
        if (sibling == &current || !isCamera3D(*sibling)) continue;
        if (auto* camera = dynamic_cast<Camera3D*>(sibling)) alignToCamera(*camera, current);
    }
}

}  // namespace

PMViewDependentGroup::PMViewDependentGroup() = default;

PMViewDependentGroup::~PMViewDependentGroup() { deleteListener(*this, fListener); }

qobs::COSClass* PMViewDependentGroup::getClassInstance() { return graphicsClass("PMViewDependentGroup"); }

void PMViewDependentGroup::Setup() {
    cachedClassInfo<PMViewDependentGroup>();
    Group::Setup();
    listenToDestruction(*this, fListener);
}

void PMViewDependentGroup::isThisYours(qobs::COSInterfacePtr, bool* answer) {
    if (answer) *answer = false;
}

void PMViewDependentGroup::Teardown() { stopListening(*this, fListener); }

void PMViewDependentGroup::doDisplay() { display(*this, getClassInstance()); }

int PMViewDependentGroup::dependenciesConsumed() { return 4; }

void PMViewDependentGroup::doUpdate(datatypes::ClientEnum client, UpdateState& state) {
    SceneNode::doUpdate(client, state);
    std::vector<SceneNode*> children = getChildren();
    auto* camera = dynamic_cast<Camera3D*>(state.currentCamera);
    if (!camera) return;
    Light* first = children.size() >= 2 ? dynamic_cast<Light*>(children[0]) : nullptr;
    Light* second = children.size() >= 2 ? dynamic_cast<Light*>(children[1]) : nullptr;
    gui_objects::Point3d d, u;
    double dist;
    if (first && second && viewFrame(*camera, d, u, dist)) {
        gui_objects::Point3d s = u.cross(d), t = camera->getTarget();
        // t - d * dist is the eye. a and b already hold a factor dist, so the offsets from the eye
        // grow with its square: at dist 2 the lights sit 0.8 along plus and minus u and both 0.4
        // along s, at dist 10 it is 20 and 10. s points to the viewer's left.
        double a = 0.1 * dist, b = 0.2 * dist;
        first->setPosition(t + (d * -1.0 + u * b + s * a) * dist, kClient);
        second->setPosition(t + (d * -1.0 - u * b + s * a) * dist, kClient);
    }
    // Runs even when no lights were placed.
    alignSiblingCameras(*camera);
}

void PMViewDependentGroup::COSInfo::initializeClass(qobs::COSClass* cls, qobs::COSClient* client) {
    beginSetup(cls, client, new ObjectMethod<PMViewDependentGroup, &PMViewDependentGroup::doDisplay>("disp", "any"));
    addSuperclasses("gx.Group");
    cls->addMethodInfo(new ConstructorMethod<PMViewDependentGroup>(cls));
}

void* PMViewDependentGroup::COSInfo::allocateInstance(qobs::COSInterfacePtr instance) {
    auto* group = new PMViewDependentGroup;
    group->setInterface(instance);
    return static_cast<SceneNode*>(group);
}

}  // namespace gx
