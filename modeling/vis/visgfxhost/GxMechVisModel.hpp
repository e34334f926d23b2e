// The graphics of the root of a mechanism's visualization data tree ("mech::VisModel"): a
// group whose children are drawn by their own graphics, and the animation and options client
// of the model. Its animation events drive the viewer's GUI and camera; it keeps a copy of the
// model's options, which the host reads and writes as an object of "duvez.GxMechVisModel".
#ifndef PM_VIS_GXMECHVISMODEL_HPP
#define PM_VIS_GXMECHVISMODEL_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "vis/visdata/Options.hpp"
#include "vis/visgfx/Clients.hpp"
#include "vis/visgfxhost/DuVez.hpp"
#include "vis/visgfxhost/GxGroupGfx.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

class GxViewer;

class VISGFXHOST_EXPORT GxMechVisModel : public GxGroupGfx, public MechModelClientI {
public:
    // A node named after the data node, bound to it.
    static GfxI* create(DataI* data);
    explicit GxMechVisModel(std::string const& name);

    // Connects to the model's events, then mirrors the children.
    bool updateFromData() override;

    // The GUI's "doOnAnimStarted" (then its application status field 2 cleared), and so on.
    void onAnimStarted() override;
    void onAnimStopped() override;
    void onAnimPaused() override;
    void onAnimContinued() override;
    // Records a frame when asked, fits the camera by the auto-fit mode and shows the time as
    // "T=<t>" (six significant digits) in status field 2 when asked.
    void onAnimTimeStep(double t) override;
    // Reloads the options copy from the model (as stored with it): the host's "restoreOptions".
    void onOptionsChanged() override;
    // Applies the model's viewer options to the viewer and its camera.
    void onViewerOptionsChanged() override;

    std::string getCosClassName() const override { return "duvez.GxMechVisModel"; }

    MechModelOptions const& cachedOptions() const { return options; }

    // The host methods: a getter returns the field of the copy, a setter stores it and sends
    // the whole copy to the model (kept in memory there).
    bool getHighlightModelFlag() { return options.highlightModel; }
    void setHighlightModelFlag(bool v) { store(options.highlightModel, v); }
    double getVisSampleTime() { return options.visSampleTime; }
    void setVisSampleTime(double v) { store(options.visSampleTime, v); }
    // Refreshes the copy from the model first.
    std::vector<float> getDefaultBodyColor();
    // Exactly three values, else a host error and nothing changes.
    void setDefaultBodyColor(std::vector<float> rgb);
    std::int32_t getDefaultBodyVisType() { return options.defaultBodyVisType; }
    void setDefaultBodyVisType(std::int32_t v) { store(options.defaultBodyVisType, v); }
    std::int32_t getOverRidingBodyVisType() { return options.overRidingBodyVisType; }
    void setOverRidingBodyVisType(std::int32_t v) { store(options.overRidingBodyVisType, v); }
    bool getDisableBodyVisControl() { return options.disableBodyVisControl; }
    void setDisableBodyVisControl(bool v) { store(options.disableBodyVisControl, v); }
    bool getEnableVisSimulationTime() { return options.enableVisSimulationTime; }
    // Switching it off also empties status field 2 of the viewer's window.
    void setEnableVisSimulationTime(bool v);
    bool getShowOnlyPortCSFlag() { return options.showOnlyPortCS; }
    void setShowOnlyPortCSFlag(bool v) { store(options.showOnlyPortCS, v); }
    bool getShowCSFlag() { return options.showCS; }
    void setShowCSFlag(bool v) { store(options.showCS, v); }
    bool getShowCGFlag() { return options.showCG; }
    void setShowCGFlag(bool v) { store(options.showCG, v); }
    std::int32_t getFramesToBeSkipped() { return options.framesToBeSkipped; }
    void setFramesToBeSkipped(std::int32_t v) { store(options.framesToBeSkipped, v); }
    double getAnimationDelay() { return options.animationDelay; }
    void setAnimationDelay(double v) { store(options.animationDelay, v); }
    bool getRecordAVIFlag() { return options.recordAVI; }
    void setRecordAVIFlag(bool v) { store(options.recordAVI, v); }
    bool getCompressAVIFlag() { return options.compressAVI; }
    void setCompressAVIFlag(bool v) { store(options.compressAVI, v); }
    std::string getAVIFileName() { return options.aviFileName; }
    void setAVIFileName(std::string v) { store(options.aviFileName, v); }
    std::int32_t getAutoFitMode() { return options.autoFitMode; }
    void setAutoFitMode(std::int32_t v) { store(options.autoFitMode, v); }

    // Saves the viewer's and camera's settings with the model, then the options (stored).
    void savePreferences();
    // onOptionsChanged, then onViewerOptionsChanged.
    void restorePreferences();

private:
    template <class T>
    void store(T& field, T const& value) {
        field = value;
        setOptions(this, options, false);
    }
    // The viewer whose window shows this node and that has a GUI, or null.
    GxViewer* shownBy();
    // The GUI method of that name, when the viewer's GUI is a host GUI object.
    void callGuiMethod(char const* name);
    void setTimeStatus(std::string const& text);

    MechModelOptions options;
};

namespace kqi {

// "duvez.GxMechVisModel", the model graphics' options as host methods.
class VISGFXHOST_EXPORT CosGxMechVisModel : public BaseCosClass {
public:
    char const* getName() const override { return "GxMechVisModel"; }
    void initializeClass(qobs::COSClass* cls, qobs::COSClient* client) override;
};

}  // namespace kqi

}  // namespace pm_vis

#endif
