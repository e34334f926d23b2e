/*
 * Gathers the coordinate extents of a subtree into one running volume, kept in the coordinates of
 * the node being visited. A pickable node adds its own extents before its children are walked. A
 * transform starts a fresh volume for its children, maps the outcome by its matrix and merges it
 * with the volume set aside before.
 */
#include "PMGetCoordinateExtentsVisitor.hpp"

#include "vis/visobjects/PMPinContainer.hpp"

namespace gx {

PMGetCoordinateExtentsVisitor::PMGetCoordinateExtentsVisitor() : fVolume(new gui_objects::BoundingVolume) {}

PMGetCoordinateExtentsVisitor::~PMGetCoordinateExtentsVisitor() { delete fVolume; }

void PMGetCoordinateExtentsVisitor::apply(PickableObject& node, std::size_t index) {
    getPath().setIndex(index);
    gui_objects::BoundingVolume own = node.GetCoordinateExtents();
    bool pinned = dynamic_cast<PMPinContainer*>(&node) != nullptr;
    if (!own.isEmpty() || pinned) {
        if (fValid) {
            *fVolume += own;
        } else {
            *fVolume = own;
            fValid = true;
        }
    }
    if (pinned) return;  // its content never widens the volume
    traverse(node);
}

void PMGetCoordinateExtentsVisitor::apply(GXTransform& node, std::size_t index) {
    getPath().setIndex(index);
    gui_objects::BoundingVolume before = *fVolume;
    bool beforeValid = fValid;
    *fVolume = gui_objects::BoundingVolume();
    fValid = false;
    traverse(node);
    gui_objects::Matrix4x4d m = objConvert::toMatrix4x4d(node.getMatrix());
    if (beforeValid && fValid) {
        gui_objects::BoundingVolume below = gui_objects::transform(m, *fVolume);
        *fVolume = before;
        *fVolume += below;
    } else if (beforeValid) {
        *fVolume = before;
        // Nothing below counted, so the earlier volume and its flag both come back.
        fValid = true;
    } else {
        *fVolume = gui_objects::transform(m, *fVolume);
    }
}

}  // namespace gx
