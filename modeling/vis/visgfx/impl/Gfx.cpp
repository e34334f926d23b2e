/*
 * Keeps a tree of graphics nodes in step with a tree of data nodes. setData stores the pointer and
 * runs updateFromData, in which a group connects its slots and then makes graphics for the
 * children already present; later signals arrive in the same onDataAdded and onDataRemoved. The
 * registry owns the child graphics. When the data node dies, the slots' detach handler nulls data,
 * which the methods here test before use.
 */
#include <memory>

#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfx/GfxI.hpp"

namespace pm_vis {

GfxI::~GfxI() {}

bool GfxI::setData(DataI* d) {
    data = d;
    return updateFromData();
}

void GfxI::doOnSelect() {
    if (data) data->doOnSelect();
}

void GfxI::doOnDeSelect() {
    if (data) data->doOnDeSelect();
}

// ---- GroupGfxI

GroupGfxI::GroupGfxI()
    : addedSlot(this, &GroupGfxI::onDataAdded, &GroupGfxI::dataDestroyed),
      removedSlot(this, &GroupGfxI::onDataRemoved, &GroupGfxI::dataDestroyed) {}

// The derived part is gone by now and removeChildGfx is pure in this class, so the children can
// only be deleted, not detached.
GroupGfxI::~GroupGfxI() { clearRegistry(); }

bool GroupGfxI::updateFromData() {
    GroupDataI* group = dynamic_cast<GroupDataI*>(data);
    if (!group) return true;
    // Connecting before the loop catches a child added while it runs; the registry check in
    // onDataAdded keeps a child met both ways from getting two nodes.
    group->childAdded.connect(addedSlot);
    group->childRemoved.connect(removedSlot);
    // Making a child's graphics may destroy the group. dataDestroyed then nulls data, and the loop
    // ends before group is touched again.
    for (unsigned long i = 0; data && i < group->numChildren(); ++i)
        if (DataI* child = group->getChild(i)) onDataAdded(child);
    return true;
}

void GroupGfxI::onDataAdded(DataI* child) {
    if (!child || registry.count(child)) return;
    GfxFactoryI* factory = get_gfx_factory();
    if (!factory) return;
    GfxI* made = nullptr;
    factory->create(child, made);
    if (!made) return;
    // Owns the node until the registry takes it over, so a throw below deletes it.
    std::unique_ptr<GfxI> gfx(made);
    // The entry is made first so that a full registry cannot leave an attached node unowned.
    auto entry = registry.emplace(child, nullptr).first;
    try {
        addChildGfx(gfx.get());
    } catch (...) {
        // A null entry left behind would make onDataAdded turn this child away from then on.
        registry.erase(entry);
        throw;
    }
    entry->second = gfx.release();
}

void GroupGfxI::onDataRemoved(DataI* child) {
    auto it = registry.find(child);
    if (it == registry.end()) return;
    std::unique_ptr<GfxI> gfx(it->second);
    // Erased before removeChildGfx, so a throw there still deletes the node and leaves no dangling
    // entry.
    registry.erase(it);
    if (gfx) removeChildGfx(gfx.get());
}

GfxI* GroupGfxI::getChildGfx(DataI* child) {
    if (!child) return nullptr;
    auto it = registry.find(child);
    return it == registry.end() ? nullptr : it->second;
}

void GroupGfxI::clearRegistry() {
    std::map<DataI*, GfxI*> children;
    // The registry is already empty while the child destructors run.
    children.swap(registry);
    for (auto& entry : children) delete entry.second;
}

void GroupGfxI::dataDestroyed() { data = nullptr; }

// ---- TransformGfxI

TransformGfxI::TransformGfxI()
    : transformSlot(this, &TransformGfxI::updateTransforms, &TransformGfxI::dataDestroyed) {}

bool TransformGfxI::updateFromData() {
    TransformDataI* transform = dynamic_cast<TransformDataI*>(data);
    if (!transform) return true;
    bool const result = GroupGfxI::updateFromData();
    // If the node died while its children were being drawn, transform dangles, and only data shows
    // it.
    if (!data) return result;
    transform->transformChanged.connect(transformSlot);
    // The signal reports later changes only, so the present transform is fetched once here.
    updateTransforms();
    return result;
}

void TransformGfxI::updateTransforms() {
    TransformDataI const* transform = dynamic_cast<TransformDataI const*>(data);
    if (!transform) return;
    // The identity stands where the node leaves the array unfilled.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    transform->getTransform(m);
    setTransform(m);
}

}  // namespace pm_vis
