// The second base of every graphics node drawn with the host graphics: its top scene node,
// whether it can be selected, its selection highlight, and the host class under which it is
// handed to the host GUI. A graphics node (pm_vis::GfxI first) reaches this base by a
// cross-cast; a node without it is simply not drawn with the host graphics.
#ifndef PM_VIS_GXBASEGFXI_HPP
#define PM_VIS_GXBASEGFXI_HPP

#include <string>

#include "corvex/gx.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

// The colour every selectable shape shows while selected (red, green, blue).
constexpr float kGxHighlightColor[3] = {0.8396f, 0.5433f, 0.0f};

class VISGFXHOST_EXPORT GxBaseGfxI {
public:
    virtual ~GxBaseGfxI();
    // The node's top scene node: what its parent attaches and what maps back to this node.
    virtual gx::SceneNode* getNode() = 0;
    // Show and remove the selection highlight; nothing by default.
    virtual void select();
    virtual void deSelect();
    // The host class of the node as the GUI hands it to the host; empty (the default) for a
    // node that is not handed over.
    virtual std::string getCosClassName() const;
    virtual bool isSelectable() const;  // false by default

    // Removes node from its parent by setting its "Parent" to an empty 0 x 0 double array
    // through its class-system property. Nothing for a null node; a node without a parent
    // stays without one.
    static void detachNode(gx::SceneNode* node);
    // Asks the host ("pv_gximpl_cmds" "set_hitevent_handler") to handle hits on gfx's top node;
    // false, asking nothing, when gfx or its node is null. A host error comes back as the
    // family's message exception.
    static bool installHitEventHandler(GxBaseGfxI* gfx);

protected:
    GxBaseGfxI() = default;
    GxBaseGfxI(GxBaseGfxI const&) = delete;
    GxBaseGfxI& operator=(GxBaseGfxI const&) = delete;
};

}  // namespace pm_vis

#endif
