// The GUI of a viewer window: the window itself, its status line, camera interaction and
// recording belong to a GUI object written in the host language. The library reaches it only
// through GxGUII; GxGUIMWrapper implements it by calling host functions named after the
// operations, with the GUI object as their first input.
#ifndef PM_VIS_GXGUII_HPP
#define PM_VIS_GXGUII_HPP

#include <cstdint>
#include <string>

#include "corvex/cx.h"
#include "corvex/gx.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

class GxViewer;

// The view tool of a window: 0 selects (hit testing on), the other numbers are the GUI's
// camera tools.
typedef std::int32_t ViewTool;

class VISGFXHOST_EXPORT GxGUII {
public:
    virtual ~GxGUII();
    virtual bool openWindow(gx::SceneNode const* root, std::string const& title) = 0;
    virtual void draw() = 0;
    virtual bool closeWindow(gx::SceneNode const* root) = 0;
    virtual bool setCameraHandler(gx::Camera3D const* camera, ViewTool tool) = 0;
    virtual void setStatusText(std::string const& text) = 0;
    virtual void setAppStatusText(int field, std::string const& text) = 0;
    // A new GUI of the same kind, owned by the caller.
    virtual GxGUII* clone() const = 0;
    // Three floats red, green, blue.
    virtual bool setBackgroundColor(float const* rgb) = 0;
    virtual void recordFrame() = 0;
    // Nothing by default.
    virtual void setViewer(GxViewer* viewer);
    virtual void setRootGfx(GfxI* root);

protected:
    GxGUII() = default;
    GxGUII(GxGUII const&) = delete;
    GxGUII& operator=(GxGUII const&) = delete;
};

// A GUI object of a host-language class. Every operation calls the host function of its name
// (setViewer calls "setCPPViewer") with no outputs and the GUI object first; a host error
// passes out as pmu::MessageException, the temporary arrays freed.
class VISGFXHOST_EXPORT GxGUIMWrapper : public GxGUII {
public:
    // Calls the host function className with no inputs and one output, the GUI object.
    explicit GxGUIMWrapper(std::string const& className);
    // Destroys the GUI object and the host objects it was handed for the viewer and the root.
    ~GxGUIMWrapper() override;

    bool openWindow(gx::SceneNode const* root, std::string const& title) override;
    void draw() override;
    bool closeWindow(gx::SceneNode const* root) override;
    bool setCameraHandler(gx::Camera3D const* camera, ViewTool tool) override;
    void setStatusText(std::string const& text) override;
    void setAppStatusText(int field, std::string const& text) override;
    // The host's "clone" of the GUI object, in a new wrapper that owns it.
    GxGUII* clone() const override;
    bool setBackgroundColor(float const* rgb) override;
    void recordFrame() override;
    // The viewer as an object of "duvez.GxViewer", or the double 0 for none.
    void setViewer(GxViewer* viewer) override;
    // The root as an object of its host class when it is gx-backed and names one, else an
    // empty 0-by-0 double array. The object handed over for an earlier root is destroyed once
    // the GUI has the new one, so that no host object outlives the node it refers to.
    void setRootGfx(GfxI* root) override;

    // Calls the host function name with the GUI object as the only input.
    void callMemberFcn(std::string const& name);
    // The GUI object (still the wrapper's).
    cxArray* getGuiObject() const { return guiObject; }

private:
    explicit GxGUIMWrapper(cxArray* object) : guiObject(object) {}
    // Calls name with the object made by createCosWrapper (or the fallback), then makes the
    // object the one kept in slot, destroying the one kept before.
    void handOver(char const* name, cxArray* object, cxArray* fallback, qobs::COSInterfacePtr& slot);

    cxArray* guiObject;
    qobs::COSInterfacePtr viewerObject = nullptr;
    qobs::COSInterfacePtr rootObject = nullptr;
};

}  // namespace pm_vis

#endif
