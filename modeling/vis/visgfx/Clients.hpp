// Clients through which a graphics node follows the animation and option events of the model
// it shows. A concrete graphics class derives from a graphics node interface and from one of
// these, and calls updateFromGfxData from its own updateFromData.
#ifndef PM_VIS_CLIENTS_HPP
#define PM_VIS_CLIENTS_HPP

#include "vis/visdata/Animation.hpp"
#include "vis/visdata/Options.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfx/VisGfxExport.hpp"

namespace pm_vis {

class VISGFX_EXPORT AnimationClientI {
public:
    // Leaves every model signal it is still connected to.
    virtual ~AnimationClientI();
    virtual void onAnimStarted() = 0;
    virtual void onAnimStopped() = 0;
    virtual void onAnimPaused() = 0;
    virtual void onAnimContinued() = 0;
    virtual void onAnimTimeStep(double time) = 0;

    // Connects the five handlers to the animation events of gfx's data; nothing when it has
    // no data or the data is no AnimationI. Running it again replaces the connections.
    bool updateFromGfxData(GfxI* gfx);

protected:
    AnimationClientI() = default;
    AnimationClientI(AnimationClientI const&) = delete;
    AnimationClientI& operator=(AnimationClientI const&) = delete;

private:
    Slot<AnimationClientI, void> startedSlot;
    Slot<AnimationClientI, void> stoppedSlot;
    Slot<AnimationClientI, void> pausedSlot;
    Slot<AnimationClientI, void> continuedSlot;
    Slot1<AnimationClientI, void, double> timeStepSlot;
};

class VISGFX_EXPORT MechModelClientI : public AnimationClientI {
public:
    ~MechModelClientI() override;
    virtual void onOptionsChanged() = 0;
    virtual void onViewerOptionsChanged() = 0;

    // The animation connections, then optionsChanged and viewerOptionsChanged of a
    // MechModelI.
    bool updateFromGfxData(GfxI* gfx);

    // Forward to the MechModelI that gfx shows; nothing for a node without data or whose data
    // is no model (getOptions and getViewerOptions then leave the record untouched).
    static void setOptions(GfxI* gfx, MechModelOptions const& options, bool persist);
    static void getOptions(GfxI* gfx, MechModelOptions& options, bool load);
    static void saveViewerOptions(GfxI* gfx, ViewerOptions const& options);
    static void getViewerOptions(GfxI* gfx, ViewerOptions& options);

protected:
    MechModelClientI() = default;

private:
    Slot<MechModelClientI, void> optionsChangedSlot;
    Slot<MechModelClientI, void> viewerOptionsChangedSlot;
};

}  // namespace pm_vis

#endif
