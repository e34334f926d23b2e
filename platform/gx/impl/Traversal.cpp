// Visitors, scene updates and viewers.
#include <algorithm>

#include "GxInternal.hpp"
#include "corvex_standin/gx.hpp"

namespace gx {

// Walks scene trees for visitors, runs scene updates and keeps the list of open viewers. A node's
// accept picks the visitor's apply for its kind, and a DownVisitor then goes on to the children
// while the path records their indices. Scene updates use a recursion of their own, which carries
// the camera and the accumulated transform downwards. Both walks work on a copy of the child list,
// since a visit or an update may change the tree.
void MutableTreePath::setIndex(std::size_t index) {
    if (fIndices.empty()) fIndices.push_back(0);
    fIndices.back() = index;
}

Visitor::~Visitor() = default;
void Visitor::apply(SceneNode&, std::size_t) {}
void Visitor::apply(PickableObject& node, std::size_t index) { apply(static_cast<SceneNode&>(node), index); }
void Visitor::apply(Group& node, std::size_t index) { apply(static_cast<PickableObject&>(node), index); }
void Visitor::apply(GXTransform& node, std::size_t index) { apply(static_cast<Group&>(node), index); }
void Visitor::apply(Light& node, std::size_t index) { apply(static_cast<SceneNode&>(node), index); }
void Visitor::apply(Camera3D& node, std::size_t index) { apply(static_cast<SceneNode&>(node), index); }

// The other kinds arrive here through the default forwarding. A visitor that overrides apply for
// one of them must forward the node or call traverse itself, or the walk stops there.
void DownVisitor::apply(SceneNode& node, std::size_t index) {
    getPath().setIndex(index);
    traverse(node);
}

void DownVisitor::traverse(SceneNode& node) {
    // A visit may change the children; the walk takes the ones there when it began and skips
    // any that left meanwhile.
    std::vector<SceneNode*> children = node.getChildren();
    // Opens one path level that all the children share, each overwriting its last index. The
    // second child of the start's first child has the path 0, 0, 1.
    getPath().push();
    for (std::size_t k = 0; k < children.size(); ++k) {
        SceneNode* child = children[k];
        // isLive must be tested first, since the pointer may belong to a node destroyed during an
        // earlier visit.
        if (detail::isLive(child) && child->getParent() == &node) child->accept(*this, k);
    }
    getPath().pop();
}

void perform_traversal(SceneNode& node, Visitor& visitor) {
    // Lets a visitor be used again without keeping the path of its last walk.
    visitor.getPath().clear();
    node.accept(visitor, 0);
}

void perform_traversal(SceneNode* node, Visitor& visitor) {
    if (node) perform_traversal(*node, visitor);
}

namespace detail {
std::vector<SceneViewer*>& openViewers() {
    // Allocated once and not deleted, so the list can still be used while static objects are being
    // destroyed.
    static auto* viewers = new std::vector<SceneViewer*>;
    return *viewers;
}
}  // namespace detail

void SceneViewer::update() {
    if (fRoot) corvex_standin::gx::updateScene(*fRoot);
}

void FindViewerVisitor::apply(SceneNode& node, std::size_t) {
    SceneNode* top = &node;
    while (top->getParent()) top = top->getParent();
    fViewer = nullptr;
    // The search runs to the end, so of several viewers on the same root the one opened last is
    // found.
    for (SceneViewer* v : detail::openViewers())
        if (v->getSceneRoot() == top) fViewer = v;
}

}  // namespace gx

namespace corvex_standin {
namespace gx {

namespace {

// The state is passed by value, so what a node changes in it reaches its own subtree and not its
// siblings. The node's doUpdate runs before its own matrix is multiplied in and so sees the
// transforms above it.
void update(::gx::SceneNode& node, ::gx::UpdateState state) {
    if (node.dependenciesConsumed() != 0 || node.needsUpdate()) node.doUpdate(datatypes::CLIENT_INTERNAL, state);
    if (auto* camera = dynamic_cast<::gx::Camera*>(&node)) {
        state.currentCamera = camera;
        state.modelMatrix = gui_objects::Matrix4x4d();
    } else if (auto* t = dynamic_cast<::gx::GXTransform*>(&node)) {
        // The child's matrix goes on the right: under A and then B the product is A * B, which
        // applies B to a point first.
        state.modelMatrix = state.modelMatrix * t->getMatrix4x4d();
    }
    std::vector<::gx::SceneNode*> children = node.getChildren();
    for (::gx::SceneNode* child : children)
        if (::gx::detail::isLive(child) && child->getParent() == &node) update(*child, state);
}

}  // namespace

void updateScene(::gx::SceneNode& root) { update(root, ::gx::UpdateState()); }

::gx::SceneViewer* openViewer(::gx::SceneNode& root) {
    auto* v = new ::gx::SceneViewer(&root);
    ::gx::detail::openViewers().push_back(v);
    return v;
}

void closeViewer(::gx::SceneViewer* viewer) {
    auto& viewers = ::gx::detail::openViewers();
    auto it = std::find(viewers.begin(), viewers.end(), viewer);
    // The pointer is looked up before it is deleted, so closing a viewer a second time does
    // nothing.
    if (it == viewers.end()) return;
    viewers.erase(it);
    delete viewer;
}

void setScriptedExtents(::gx::PickableObject& node, const gui_objects::BoundingVolume& volume) {
    node.scriptExtents(volume);
}

long liveNodes() { return static_cast<long>(::gx::detail::liveNodes().size()); }

}  // namespace gx
}  // namespace corvex_standin
