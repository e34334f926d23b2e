// Graphics nodes: the mirror of the data tree that a graphics implementation draws. The common
// logic lives here: following a group's children, following a transform, and pulling a shape's
// values into setters. The graphics implementation supplies the pure operations.
#ifndef PM_VIS_GFXI_HPP
#define PM_VIS_GFXI_HPP

#include <map>

#include "vis/visdata/DataI.hpp"
#include "vis/visgfx/VisGfxExport.hpp"

namespace pm_vis {

class VISGFX_EXPORT GfxI {
public:
    // Leaves the data node alone.
    virtual ~GfxI();
    // Reads the data node into the graphics; callers ignore the result.
    virtual bool updateFromData() = 0;

    // Stores d, then returns updateFromData(). Called once, by the node's creator.
    bool setData(DataI* d);
    // The data node shown; null before setData and after a data node that reports its
    // destruction (through the signals a group or transform graphics follows) has died.
    DataI* getData() const { return data; }
    // Forward to the data node when there is one.
    void doOnSelect();
    void doOnDeSelect();

protected:
    GfxI() = default;
    GfxI(GfxI const&) = delete;
    GfxI& operator=(GfxI const&) = delete;

    DataI* data = nullptr;
};

// Mirrors a group: one child graphics node per child data node that the factory can draw,
// owned in a registry, kept in step through childAdded and childRemoved.
class VISGFX_EXPORT GroupGfxI : public GfxI {
public:
    GroupGfxI();
    // Deletes the child graphics (without removeChildGfx), then leaves the data's signals.
    ~GroupGfxI() override;

    // Connects to the group's signals and adds graphics for every non-null child present.
    bool updateFromData() override;
    // Attach a child graphics node to this node's scene, and detach it.
    virtual bool addChildGfx(GfxI* child) = 0;
    virtual bool removeChildGfx(GfxI* child) = 0;

    // Makes graphics for a child that has none yet, through the global factory.
    void onDataAdded(DataI* child);
    // Detaches and deletes the child's graphics, if it has any.
    void onDataRemoved(DataI* child);
    // The child's graphics node, or null.
    GfxI* getChildGfx(DataI* child);
    // Deletes every child graphics node without removeChildGfx.
    void clearRegistry();

protected:
    // The data node has died: forget it.
    void dataDestroyed();

private:
    std::map<DataI*, GfxI*> registry;
    Slot1<GroupGfxI, void, DataI*> addedSlot;
    Slot1<GroupGfxI, void, DataI*> removedSlot;
};

// Mirrors a transform node: its children as a group, its 4x4 transform through setTransform
// whenever transformChanged fires.
class VISGFX_EXPORT TransformGfxI : public GroupGfxI {
public:
    TransformGfxI();

    bool updateFromData() override;
    // The 16 doubles of TransformDataI::getTransform, column-major.
    virtual void setTransform(double const* m) = 0;

    // Passes the data node's transform to setTransform; nothing for a non-transform node.
    void updateTransforms();

private:
    Slot<TransformGfxI, void> transformSlot;
};

}  // namespace pm_vis

#endif
