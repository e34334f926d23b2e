// Scene nodes: lifetime, parents and children, the node kinds and their setters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GxInternal.hpp"

namespace gx {

namespace detail {
// Allocated once and never freed, so nodes destroyed during program exit can still remove
// themselves from it.
std::set<const SceneNode*>& liveNodes() {
    static auto* nodes = new std::set<const SceneNode*>;
    return *nodes;
}
// Looks up the address without following it, so it may be asked about a node that is already gone.
// It cannot tell an old node from a new one at the same address.
bool isLive(const SceneNode* node) { return node && liveNodes().count(node) != 0; }
}  // namespace detail

// ---- SceneNode

SceneNode::SceneNode() { detail::liveNodes().insert(this); }

// Takes apart what hangs on the node: its place in the parent, its children, the viewers showing
// it and its class instance. Setting fDestroying first makes a destroy() that comes back to this
// node during these steps return at once, so it is not deleted twice.
SceneNode::~SceneNode() {
    fDestroying = true;
    detachFromParent();
    std::vector<SceneNode*> children;
    // The list is emptied before the children are touched, and each loses its parent link first,
    // so a child's own destructor does not reach back into this node.
    children.swap(fChildren);
    for (SceneNode* child : children) {
        child->fParent = nullptr;
        // A child that a handle still refers to lives on as a root of its own; the others go with
        // their parent.
        if (child->fHandles <= 0) child->destroy();
    }
    auto& viewers = detail::openViewers();
    for (auto it = viewers.begin(); it != viewers.end();) {
        if ((*it)->fRoot == this) {
            // erase() returns the next position, so the iterator is advanced by hand only in the
            // other branch.
            delete *it;
            it = viewers.erase(it);
        } else {
            ++it;
        }
    }
    if (qobs::COSInterface::isLive(fInterface)) {
        // The instance must not hand this node back to anyone, nor free it again.
        fInterface->setDataWord(fInterface->getClass()->getFullNameID(), nullptr);
        // If the destruction began at the instance, it is already under way and must not be
        // started again.
        if (!fInterface->isBeingDestroyed()) fInterface->destroy();
    }
    // Up to this line isLive() still answers true for the node, although the derived part of the
    // object is already gone.
    detail::liveNodes().erase(this);
}

void SceneNode::Setup() {}
void SceneNode::doUpdate(datatypes::ClientEnum, UpdateState&) { fNeedsUpdate = false; }
void SceneNode::doPostSet(bool) {
    fNeedsUpdate = true;
    ++fPostSets;
}
int SceneNode::dependenciesConsumed() { return 0; }
bool SceneNode::pinsContentToScreen() const { return false; }
void SceneNode::isThisYours(qobs::COSInterfacePtr instance, bool* answer) {
    // A null instance matches nothing, not even a node that has no instance itself.
    if (answer) *answer = instance != nullptr && instance == fInterface;
}
// Node kinds repeat this same body because the static type of *this selects the overload of
// apply(); an inherited accept() would present the node as its base kind.
void SceneNode::accept(Visitor& visitor, std::size_t index) { visitor.apply(*this, index); }

const char* SceneNode::getClassName() const {
    return qobs::COSInterface::isLive(fInterface) ? fInterface->getClass()->getName() : "";
}

SceneNode* SceneNode::fromInterface(qobs::COSInterfacePtr instance) {
    if (!qobs::COSInterface::isLive(instance)) return nullptr;
    // Only the graphics package's classes hold scene nodes; another class's data word is
    // something else.
    const qobs::COSPackage* package = instance->getClass() ? instance->getClass()->getPackage() : nullptr;
    if (!package || std::strcmp(package->getName(), "gx") != 0) return nullptr;
    // The data word is what allocateInstance() returned, a SceneNode pointer stored as void*, so
    // it must be cast back to exactly that type. It is null once the node's destructor has cleared
    // it.
    return static_cast<SceneNode*>(instance->getDataWord(instance->getClass()->getFullNameID()));
}

void SceneNode::setDescription(const char* text, datatypes::ClientEnum) {
    fDescription = text ? text : "";
    fNeedsUpdate = true;
}

// Only unlinks. It does not destroy a node left without parent and handles; that is left to the
// caller, so a node can be moved.
void SceneNode::detachFromParent() {
    if (!fParent) return;
    auto& siblings = fParent->fChildren;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    fParent = nullptr;
}

void SceneNode::setParent(qobs::COSInterfacePtr parent, datatypes::ClientEnum client) {
    SceneNode* node = fromInterface(parent);
    // A null parent is allowed and detaches the node; something that is not null but holds no
    // scene node is an error.
    if (parent && !node) detail::raise("gx:SceneNode:BadParent", "The parent is no scene node.");
    setParent(node, client);
}

// Moves the node to the end of the new parent's children, or detaches it when parent is null. A
// detached node without handles is destroyed, so the caller must not use it afterwards unless a
// handle holds it.
void SceneNode::setParent(SceneNode* parent, datatypes::ClientEnum) {
    // Climbs from the new parent to its root before anything is changed. With A above B above C,
    // putting A under C visits C, B and then A itself, which is refused.
    for (SceneNode* up = parent; up; up = up->fParent)
        if (up == this)
            detail::raise("gx:SceneNode:CyclicParent",
                          "A node cannot become a child of itself or of one of its descendants.");
    // Keeps the node's place among its siblings when the parent is the same. A root given a null
    // parent also leaves here and is not destroyed.
    if (parent == fParent) return;
    detachFromParent();
    if (parent) {
        fParent = parent;
        parent->fChildren.push_back(this);
        fNeedsUpdate = true;
    } else if (fHandles <= 0 && !fDestroying) {
        destroy();
    }
}

void SceneNode::setVisible(bool visible, datatypes::ClientEnum) {
    fVisible = visible;
    fNeedsUpdate = true;
}

// Counterpart of addHandleReference(). A node is kept by its handles or by its parent; when the
// last handle goes and there is no parent, it is destroyed, so this may be its last call.
void SceneNode::releaseHandleReference() {
    if (fHandles > 0) --fHandles;
    if (fHandles == 0 && !fParent && !fDestroying) destroy();
}

void SceneNode::destroy() {
    if (fDestroying) return;
    if (qobs::COSInterface::isLive(fInterface) && !fInterface->isBeingDestroyed()) {
        fInterface->destroy();  // its class information frees this node
        return;
    }
    // Reached when no live instance owns the node, or when the instance is already being
    // destroyed. The node must have been created with new.
    delete this;
}

// ---- PickableObject, Group, GXTransform

void PickableObject::accept(Visitor& visitor, std::size_t index) { visitor.apply(*this, index); }
void PickableObject::setHittest(bool on, datatypes::ClientEnum) { fHittest = on; }

gui_objects::BoundingVolume PickableObject::GetCoordinateExtents() {
    return fScripted ? fExtents : dataExtents();
}

void PickableObject::scriptExtents(const gui_objects::BoundingVolume& volume) {
    fExtents = volume;
    // From here on GetCoordinateExtents() returns the given volume instead of the one computed by
    // dataExtents().
    fScripted = true;
}

gui_objects::BoundingVolume PickableObject::dataExtents() const { return {}; }

void Group::accept(Visitor& visitor, std::size_t index) { visitor.apply(*this, index); }
void Group::Setup() { SceneNode::Setup(); }

GXTransform::GXTransform() {
    fMatrix = cxCreateDoubleMatrix(4, 4, cxREAL);
    cxSetArrayScope(fMatrix, 0);
    // The diagonal of a 4 x 4 matrix stored in one run lies at elements 0, 5, 10 and 15.
    for (int k = 0; k < 4; ++k) cxGetPr(fMatrix)[k * 5] = 1.0;
}

GXTransform::~GXTransform() { cxDestroyArray(fMatrix); }

void GXTransform::accept(Visitor& visitor, std::size_t index) { visitor.apply(*this, index); }

void GXTransform::setMatrix(const cxArray* matrix, datatypes::ClientEnum) {
    if (!matrix || !cxIsDouble(matrix) || cxIsComplex(matrix) || cxGetNumberOfDimensions(matrix) != 2 ||
        cxGetM(matrix) != 4 || cxGetN(matrix) != 4)
        detail::raise("gx:GXTransform:BadMatrix", "The matrix of a transform must be a real 4 x 4 double array.");
    // The new array is made before the old one is freed, so fMatrix stays valid if keep() throws,
    // and passing the array already held works too.
    cxArray* copy = detail::keep(matrix);
    cxDestroyArray(fMatrix);
    fMatrix = copy;
    doPostSet(false);
}

gui_objects::Matrix4x4d GXTransform::getMatrix4x4d() const { return objConvert::toMatrix4x4d(fMatrix); }

// ---- Light, Camera, Camera3D

void Light::accept(Visitor& visitor, std::size_t index) { visitor.apply(*this, index); }
void Light::setLightStyle(datatypes::LightStyle style, datatypes::ClientEnum) { fStyle = style; }
void Light::setLightColor(const datatypes::RGBAColor& color, datatypes::ClientEnum) { fColor = color; }
void Light::setPosition(const gui_objects::Point3d& p, datatypes::ClientEnum) { fPosition = p; }

void Camera::setAspectRatio(double ratio, datatypes::ClientEnum) { fAspectRatio = ratio; }
void Camera::setAspectRatioMode(const datatypes::AutoManual& mode, datatypes::ClientEnum) {
    fAspectMode = mode;
}

void Camera3D::accept(Visitor& visitor, std::size_t index) { visitor.apply(*this, index); }
void Camera3D::Setup() { Camera::Setup(); }
void Camera3D::setPosition(const gui_objects::Point3d& p, datatypes::ClientEnum) { fPosition = p; }
void Camera3D::setTarget(const gui_objects::Point3d& p, datatypes::ClientEnum) { fTarget = p; }
void Camera3D::setUpVector(const gui_objects::Point3d& p, datatypes::ClientEnum) { fUp = p; }
void Camera3D::setViewAngle(double degrees, datatypes::ClientEnum) { fViewAngle = degrees; }
void Camera3D::setHeight(double h, datatypes::ClientEnum) { fHeight = h; }

// Builds the view matrix from unit vectors to the side, upward and backward. From (0,0,5) towards
// the origin with up (0,1,0) the side is (1,0,0), and the origin lands at z = -5, so the camera
// looks along -z. A degenerate camera gets the matrix as its default constructor made it.
gui_objects::Matrix4x4d Camera3D::getViewMatrix() const {
    gui_objects::Matrix4x4d v;
    gui_objects::Point3d f = fTarget - fPosition;
    double fl = f.length();
    // Written as a negation so that NaN, for which every comparison is false, is caught together
    // with a zero length.
    if (!(fl > 0) || !std::isfinite(fl)) return v;
    f = f / fl;
    gui_objects::Point3d s = f.cross(fUp);
    double sl = s.length();
    // An up vector along the view (within rounding) gives no side direction.
    if (!(sl > 1e-12 * fUp.length()) || !std::isfinite(sl)) return v;
    s = s / sl;
    // Needs no normalizing, since s and f are perpendicular unit vectors.
    gui_objects::Point3d u = s.cross(f);
    const gui_objects::Point3d rows[3] = {s, u, f * -1.0};
    for (int r = 0; r < 3; ++r) {
        v(r, 0) = rows[r].x;
        v(r, 1) = rows[r].y;
        v(r, 2) = rows[r].z;
        // The rotated, negated position, which puts the camera at the origin of view space.
        v(r, 3) = -rows[r].dot(fPosition);
    }
    return v;
}

}  // namespace gx
