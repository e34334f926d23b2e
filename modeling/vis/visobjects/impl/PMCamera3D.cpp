/*
 * Implements the camera's framing and zooming and describes the class to the host. Framing walks
 * the nodes for their extents, turns the box into view coordinates, and then sets target, eye and,
 * for an orthographic view, height. Perspective views are sized by eye distance, orthographic ones
 * by height, so most operations branch on isPerspective. The method objects registered in
 * initializeClass forward host calls to the same public methods.
 */
#include "vis/visobjects/PMCamera3D.hpp"

#include <algorithm>
#include <cmath>

#include "PMGetCoordinateExtentsVisitor.hpp"
#include "VisObjectsInternal.hpp"
#include "corvex/cx.h"
#include "corvex/mu.hpp"

namespace gx {

namespace {

constexpr datatypes::ClientEnum kClient = datatypes::CLIENT_INTERNAL;

// d / |d|, or false when d has no direction (zero or not finite).
bool unit(const gui_objects::Point3d& d, gui_objects::Point3d& out) {
    double l = d.length();
    if (!(l > 0) || !std::isfinite(l)) return false;
    out = d / l;
    return true;
}

// The radius of a box: the length of its half widths, 0.1 for a box of no size.
double radius(const gui_objects::BoundingVolume& box) {
    // Half the box diagonal, so a sphere of this radius about the centre encloses the box at any
    // orientation.
    double r = (box.getWidths() / 2).length();
    return r < 1e-10 ? 0.1 : r;
}

}  // namespace

PMCamera3D::PMCamera3D() = default;

// Runs before the base class is destroyed, while the node's interface can still be reached to
// detach the listener.
PMCamera3D::~PMCamera3D() { deleteListener(*this, fListener); }

qobs::COSClass* PMCamera3D::getClassInstance() { return graphicsClass("PMCamera3D"); }

void PMCamera3D::Setup() {
    cachedClassInfo<PMCamera3D>();
    Camera3D::Setup();
    listenToDestruction(*this, fListener);
}

void PMCamera3D::isThisYours(qobs::COSInterfacePtr, bool* answer) {
    if (answer) *answer = false;
}

// Only detaches; the listener object stays allocated until the destructor deletes it.
void PMCamera3D::Teardown() { stopListening(*this, fListener); }

void PMCamera3D::doDisplay() { display(*this, getClassInstance()); }

bool PMCamera3D::isPerspective() const {
    double va = getViewAngle();
    // An angle of 0 therefore selects the orthographic branch everywhere in this class.
    return va > 1e-6 && va < 180;  // false for NaN too
}

gui_objects::BoundingVolume PMCamera3D::sceneExtents() {
    PMGetCoordinateExtentsVisitor walker;
    perform_traversal(*this, walker);
    return walker.getVolume();
}

// Expects the box in view coordinates, where x and y run across the picture and z along the depth.
void PMCamera3D::fitViewVolume(const gui_objects::BoundingVolume& box) {
    gui_objects::Point3d d, up;
    double dist;
    // An eye at its target, or an up vector along the view, gives the camera no frame: it stays.
    if (!viewFrame(*this, d, up, dist)) return;
    gui_objects::Point3d toEye = d * -1.0;
    // The centre goes back through the inverse view matrix. This must happen before the setters
    // below, since moving the camera changes that matrix.
    gui_objects::Point3d c = (getViewMatrix().inverse() * gui_objects::Point4d(box.getCenter())).project();
    double r = radius(box);
    if (isPerspective()) {
        setTarget(c, kClient);
        // At this distance the bounding sphere just touches the view cone: radius 2 and an angle
        // of 60 degrees give 2 / sin(30) = 4.
        setPosition(c + toEye * (r / mu::DoubleScalarSinD(getViewAngle() / 2)), kClient);
    } else {
        gui_objects::Point3d w = box.getWidths();
        double width = std::max(w.x, w.y);
        if (width < 1e-10) width = 0.1;
        setTarget(c, kClient);
        // Distance does not change the size in an orthographic view; it only leaves depth in front
        // of the sphere. A radius of 10 puts the eye 22 from the target.
        setPosition(c + toEye * (1.1 * r + 11), kClient);
        // Leaves a 2 % margin around the larger side: a width of 10 gives a height of 10.2.
        setHeight(1.02 * width, kClient);
    }
}

void PMCamera3D::fit() { fitViewVolume(gui_objects::transform(getViewMatrix(), sceneExtents())); }

void PMCamera3D::growToFit() {
    gui_objects::BoundingVolume view = gui_objects::transform(getViewMatrix(), sceneExtents());
    // Dividing by 1.02 takes out the margin fitViewVolume adds, so repeated calls do not keep
    // enlarging the view: height 10.2 gives half = 5, a width of 10, and 10.2 again.
    double z0 = view.getCenter().z, half = getHeight() / 1.02 / 2, depth = view.getWidths().z / 2;
    // Adds the present view square at the scene's own depth range, so the union can widen x and y
    // but leaves z as it was.
    view += gui_objects::BoundingVolume({-half, -half, z0 - depth}, {half, half, z0 + depth});
    fitViewVolume(view);
}

void PMCamera3D::adjustClippingPlanes() {
    double r = radius(sceneExtents());
    if (isPerspective()) return;
    gui_objects::Point3d t = getTarget(), toEye;
    if (!unit(getPosition() - t, toEye)) return;
    // Target and height stay untouched, so the picture keeps its place and scale while the eye
    // moves along the same line.
    setPosition(t + toEye * (1.1 * r + 11), kClient);
}

void PMCamera3D::zoom(double factor) {
    // The lower bound also rejects zero and negative factors, which would otherwise reach the
    // divisions below.
    if (!std::isfinite(factor) || factor < 2.220446049250313e-16 || factor > 1e16)
        cxErrMsgIdAndTxt("CORVEX:GX:Camera:BadZoomFactor", "The factor passed to the zoom method was invalid");
    if (isPerspective()) {
        gui_objects::Point3d t = getTarget();
        // Moves the eye toward the fixed target and keeps the view angle: factor 2 halves the
        // distance, factor 0.5 doubles it.
        setPosition(t + (getPosition() - t) / factor, kClient);
    } else {
        setHeight(getHeight() / factor, kClient);
    }
}

namespace {

// Zoom has its own method class because it takes a factor besides the object; the methods without
// arguments go through ObjectMethod.
class ZoomMethod : public qobs::COSMethodBase {
public:
    ZoomMethod() : COSMethodBase("zoom", kMethodDescription, makeSignature()) {}
    void invoke(void*, uint32_t* nout, uint64_t*, int nin, uint64_t* ins) override {
        *nout = 0;
        // The two inputs are the camera and the factor; with any other count the call does nothing
        // and returns no output.
        if (nin != 2) return;
        if (PMCamera3D* camera = nodeOfWord<PMCamera3D>(ins[0])) camera->zoom(qobs::factory::doubleFromWord(ins[1]));
    }

private:
    static qobs::COSMethodSignature* makeSignature() {
        qobs::COSMethodSignature* s = qobs::COSMethodSignature::createMethodSignature();
        s->addInputType(qobs::COSNameID("handle scalar"), "object");
        s->addInputType(qobs::COSNameID("double scalar"));
        return s;
    }
};

}  // namespace

void PMCamera3D::COSInfo::initializeClass(qobs::COSClass* cls, qobs::COSClient* client) {
    beginSetup(cls, client, new ObjectMethod<PMCamera3D, &PMCamera3D::doDisplay>("disp", "any"));
    addSuperclasses("gx.Camera3D");
    cls->addMethodInfo(new ObjectMethod<PMCamera3D, &PMCamera3D::fit>("fit", "handle scalar"));
    cls->addMethodInfo(new ObjectMethod<PMCamera3D, &PMCamera3D::growToFit>("growToFit", "handle scalar"));
    cls->addMethodInfo(new ObjectMethod<PMCamera3D, &PMCamera3D::adjustClippingPlanes>("adjustClippingPlanes",
                                                                                       "handle scalar"));
    cls->addMethodInfo(new ZoomMethod);
    cls->addMethodInfo(new ConstructorMethod<PMCamera3D>(cls));
}

void* PMCamera3D::COSInfo::allocateInstance(qobs::COSInterfacePtr instance) {
    auto* camera = new PMCamera3D;
    camera->setInterface(instance);
    // Converted to SceneNode* before becoming void*, because freeInstance casts the word back to
    // exactly that type; another pointer type could carry a different address.
    return static_cast<SceneNode*>(camera);
}

}  // namespace gx
