// One viewer window and the root graphics node it shows.
#ifndef PM_VIS_VIEWER_HPP
#define PM_VIS_VIEWER_HPP

#include <string>

#include "vis/visdata/DataI.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfx/VisGfxExport.hpp"

namespace pm_vis {

class VISGFX_EXPORT ViewerI {
public:
    // Deletes the root graphics without detachRootGfx.
    virtual ~ViewerI();
    virtual bool openWindow(std::string const& name) = 0;
    virtual bool closeWindow() = 0;
    virtual bool redraw() = 0;
    virtual void fitView() = 0;
    // The display lets go of the root graphics before it is replaced.
    virtual void detachRootGfx() = 0;
    // The display takes up the current root graphics, which may be null.
    virtual void attachRootGfx() = 0;

    // Drops the current root graphics (detach, delete); for a non-null d makes its graphics
    // through the global factory (null without factory or creator) and attaches them.
    void setRootData(DataI* d);
    GfxI* getRootGfx() { return rootGfx; }
    GfxI const* getRootGfx() const { return rootGfx; }

protected:
    ViewerI() = default;
    ViewerI(ViewerI const&) = delete;
    ViewerI& operator=(ViewerI const&) = delete;

    GfxI* rootGfx = nullptr;
};

}  // namespace pm_vis

#endif
