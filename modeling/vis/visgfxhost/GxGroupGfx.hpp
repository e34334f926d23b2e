// The container graphics of the host graphics: a group data node as one group scene node, and
// a transform data node as one transform scene node whose matrix follows the data. Both keep
// their child graphics in step with the data tree (through pm_vis::GroupGfxI) and hang the
// children's top scene nodes below their own.
#ifndef PM_VIS_GXGROUPGFX_HPP
#define PM_VIS_GXGROUPGFX_HPP

#include <string>

#include "corvex/gx.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

class VISGFXHOST_EXPORT GxGroupGfx : public GroupGfxI, public GxBaseGfxI {
public:
    // A node named after the data node, bound to it (which adds its children's graphics).
    static GfxI* create(DataI* data);
    // A group scene node described by the name, recorded in the factory's node registry.
    explicit GxGroupGfx(std::string const& name);
    // Deletes the child graphics first, then detaches and releases the group node.
    ~GxGroupGfx() override;

    bool addChildGfx(GfxI* child) override;
    bool removeChildGfx(GfxI* child) override;
    gx::SceneNode* getNode() override { return group.get(); }

private:
    gx::Handle<gx::Group> group;
};

class VISGFXHOST_EXPORT GxTransformGfx : public TransformGfxI, public GxBaseGfxI {
public:
    static GfxI* create(DataI* data);
    // A transform scene node described by the name, recorded in the factory's node registry.
    explicit GxTransformGfx(std::string const& name);
    ~GxTransformGfx() override;

    bool addChildGfx(GfxI* child) override;
    bool removeChildGfx(GfxI* child) override;
    // The 16 values, column by column, become the transform node's matrix.
    void setTransform(double const* m) override;
    gx::SceneNode* getNode() override { return transform.get(); }

private:
    gx::Handle<gx::GXTransform> transform;
};

}  // namespace pm_vis

#endif
