/*
 * Connects a mechanism model's graphics to the viewer and GUI that show it. Animation events go to
 * the GUI as method calls, and each time step also adjusts the camera and the time text. The
 * options are held in this object and are read from or written to the model's store; viewer
 * settings are copied between that store and the viewer. The viewer is looked up anew for each
 * event, so a model that is not shown skips those steps. The last part publishes the methods to
 * the host under fixed names.
 */
#include "CosMethods.hpp"
#include "HostCalls.hpp"
#include "vis/visgfxhost/GxMechVisModel.hpp"

#include <cmath>
#include <sstream>

#include "vis/visgfxhost/GXGfxFactory.hpp"
#include "vis/visgfxhost/GxViewer.hpp"

namespace pm_vis {

namespace {

constexpr auto C0 = datatypes::CLIENT_INTERNAL;

DefaultGfxCreator<GxMechVisModel> const creator("mech", "VisModel");

gui_objects::Point3d point(double const* v) { return {v[0], v[1], v[2]}; }

void copyPoint(gui_objects::Point3d const& p, double* v) {
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
}

}  // namespace

// Missing data gives an empty name, and setData is still called with the null pointer.
GfxI* GxMechVisModel::create(DataI* data) {
    auto* gfx = new GxMechVisModel(data ? data->getName() : std::string());
    gfx->setData(data);
    return gfx;
}

GxMechVisModel::GxMechVisModel(std::string const& name) : GxGroupGfx(name) {}

bool GxMechVisModel::updateFromData() {
    MechModelClientI::updateFromGfxData(this);
    return GxGroupGfx::updateFromData();
}

// Null when the factory is gone, when no viewer shows the node or when the viewer has no GUI.
// Callers can therefore use getGUI() without a test of their own.
GxViewer* GxMechVisModel::shownBy() {
    GXGfxFactory* factory = GXGfxFactory::get();
    GxViewer* viewer = factory ? factory->findViewer(getNode()) : nullptr;
    return viewer && viewer->getGUI() ? viewer : nullptr;
}

void GxMechVisModel::callGuiMethod(char const* name) {
    GxViewer* viewer = shownBy();
    // callMemberFcn exists on the host wrapper, not on the general GUI interface, so any other
    // kind of GUI is passed over silently.
    if (auto* wrapper = viewer ? dynamic_cast<GxGUIMWrapper*>(viewer->getGUI()) : nullptr)
        wrapper->callMemberFcn(name);
}

void GxMechVisModel::setTimeStatus(std::string const& text) {
    // Field 2 is the one onAnimTimeStep writes the time to, so an empty text here removes it.
    if (GxViewer* viewer = shownBy()) viewer->getGUI()->setAppStatusText(2, text);
}

void GxMechVisModel::onAnimStarted() {
    callGuiMethod("doOnAnimStarted");
    setTimeStatus("");
}

void GxMechVisModel::onAnimStopped() { callGuiMethod("doOnAnimStopped"); }
void GxMechVisModel::onAnimPaused() { callGuiMethod("doOnAnimPaused"); }
void GxMechVisModel::onAnimContinued() { callGuiMethod("doOnAnimContinued"); }

void GxMechVisModel::onAnimTimeStep(double t) {
    // The frame is requested before the camera and the time text are brought up to date for this
    // step.
    if (options.recordAVI) callGuiMethod("recordFrame");
    GxViewer* viewer = shownBy();
    if (!viewer) return;
    if (gx::PMCamera3D* camera = viewer->getCamera()) {
        // Mode 1 fits the view at each step and mode 2 calls growToFit; any other value leaves the
        // framing alone and adjusts the clipping planes.
        if (options.autoFitMode == 1)
            camera->fit();
        else if (options.autoFitMode == 2)
            camera->growToFit();
        else
            camera->adjustClippingPlanes();
    }
    if (options.enableVisSimulationTime) {
        std::ostringstream text;
        // Default stream formatting gives six significant digits: 0.5 becomes T=0.5 and 1234.5678
        // becomes T=1234.57.
        text << "T=" << t;
        viewer->getGUI()->setAppStatusText(2, text.str());
    }
}

// Read into a fresh object first, so that options stays as it was if reading throws. The flag true
// matches the one savePreferences writes with; the body colour methods use false.
void GxMechVisModel::onOptionsChanged() {
    MechModelOptions stored;
    getOptions(this, stored, true);
    options = stored;
}

void GxMechVisModel::onViewerOptionsChanged() {
    ViewerOptions v;
    getViewerOptions(this, v);
    GxViewer* viewer = shownBy();
    if (!viewer) return;
    viewer->setBackgroundColor(std::vector<float>(v.backgroundColor, v.backgroundColor + 3));
    viewer->setLastWindowPosition(std::vector<double>(v.lastWindowPosition, v.lastWindowPosition + 4));
    gx::PMCamera3D* camera = viewer->getCamera();
    if (!camera) return;
    // Heights below 1e-10, such as 0 or a negative value, are replaced by 0.1. NaN fails the
    // comparison, so it needs its own test to be passed on unchanged.
    camera->setHeight(v.camHeight >= 1e-10 || std::isnan(v.camHeight) ? v.camHeight : 0.1, C0);
    camera->setPosition(point(v.camPosition), C0);
    camera->setTarget(point(v.camTarget), C0);
    camera->setUpVector(point(v.camUpVector), C0);
    camera->setViewAngle(0.0, C0);
}

std::vector<float> GxMechVisModel::getDefaultBodyColor() {
    // Reads the options again before answering, which overwrites the copy held here.
    getOptions(this, options, false);
    return std::vector<float>(options.defaultBodyColor, options.defaultBodyColor + 3);
}

void GxMechVisModel::setDefaultBodyColor(std::vector<float> rgb) {
    // The loop below reads three components, so any other length is reported as an error that
    // carries the size.
    if (rgb.size() != 3)
        gxhost::throwCosError("pm_vis:GxMechVisModel:BadColor", std::to_string(rgb.size()));
    for (int k = 0; k < 3; ++k) options.defaultBodyColor[k] = rgb[k];
    setOptions(this, options, false);
}

void GxMechVisModel::setEnableVisSimulationTime(bool v) {
    store(options.enableVisSimulationTime, v);
    // With the option off, onAnimTimeStep no longer writes the text, and the last time would stay
    // on display.
    if (!v) setTimeStatus("");
}

// Without a viewer nothing is saved, not even the options. Without a camera the camera fields keep
// the values a new ViewerOptions starts with, and these are saved. The viewer must supply at least
// three colour and four position values.
void GxMechVisModel::savePreferences() {
    GxViewer* viewer = shownBy();
    if (!viewer) return;
    ViewerOptions v;
    std::vector<float> const color = viewer->getBackgroundColor();
    std::vector<double> const position = viewer->getLastWindowPosition();
    for (int k = 0; k < 3; ++k) v.backgroundColor[k] = color[k];
    for (int k = 0; k < 4; ++k) v.lastWindowPosition[k] = position[k];
    if (gx::PMCamera3D* camera = viewer->getCamera()) {
        v.camHeight = camera->getHeight();
        copyPoint(camera->getPosition(), v.camPosition);
        copyPoint(camera->getTarget(), v.camTarget);
        copyPoint(camera->getUpVector(), v.camUpVector);
        v.camViewAngle = camera->getViewAngle();
    }
    saveViewerOptions(this, v);
    setOptions(this, options, true);
}

void GxMechVisModel::restorePreferences() {
    onOptionsChanged();
    onViewerOptionsChanged();
}

namespace kqi {

// The strings are the names the host calls, so renaming a C++ method leaves scripts working as
// long as its string stays.
void CosGxMechVisModel::initializeClass(qobs::COSClass* cls, qobs::COSClient*) {
    using M = GxMechVisModel;
    addCosMethod(cls, "getHighlightModelFlag", &M::getHighlightModelFlag);
    addCosMethod(cls, "setHighlightModelFlag", &M::setHighlightModelFlag);
    addCosMethod(cls, "getVisSampleTime", &M::getVisSampleTime);
    addCosMethod(cls, "setVisSampleTime", &M::setVisSampleTime);
    addCosMethod(cls, "getDefaultBodyColor", &M::getDefaultBodyColor);
    addCosMethod(cls, "setDefaultBodyColor", &M::setDefaultBodyColor);
    addCosMethod(cls, "getDefaultBodyVisType", &M::getDefaultBodyVisType);
    addCosMethod(cls, "setDefaultBodyVisType", &M::setDefaultBodyVisType);
    addCosMethod(cls, "getOverRidingBodyVisType", &M::getOverRidingBodyVisType);
    addCosMethod(cls, "setOverRidingBodyVisType", &M::setOverRidingBodyVisType);
    addCosMethod(cls, "getDisableBodyVisControl", &M::getDisableBodyVisControl);
    addCosMethod(cls, "setDisableBodyVisControl", &M::setDisableBodyVisControl);
    addCosMethod(cls, "getEnableVisSimulationTime", &M::getEnableVisSimulationTime);
    addCosMethod(cls, "setEnableVisSimulationTime", &M::setEnableVisSimulationTime);
    addCosMethod(cls, "getShowOnlyPortCSFlag", &M::getShowOnlyPortCSFlag);
    addCosMethod(cls, "setShowOnlyPortCSFlag", &M::setShowOnlyPortCSFlag);
    addCosMethod(cls, "getShowCSFlag", &M::getShowCSFlag);
    addCosMethod(cls, "setShowCSFlag", &M::setShowCSFlag);
    addCosMethod(cls, "getShowCGFlag", &M::getShowCGFlag);
    addCosMethod(cls, "setShowCGFlag", &M::setShowCGFlag);
    addCosMethod(cls, "getFramesToBeSkipped", &M::getFramesToBeSkipped);
    addCosMethod(cls, "setFramesToBeSkipped", &M::setFramesToBeSkipped);
    addCosMethod(cls, "getAnimationDelay", &M::getAnimationDelay);
    addCosMethod(cls, "setAnimationDelay", &M::setAnimationDelay);
    addCosMethod(cls, "getRecordAVIFlag", &M::getRecordAVIFlag);
    addCosMethod(cls, "setRecordAVIFlag", &M::setRecordAVIFlag);
    addCosMethod(cls, "getCompressAVIFlag", &M::getCompressAVIFlag);
    addCosMethod(cls, "setCompressAVIFlag", &M::setCompressAVIFlag);
    addCosMethod(cls, "getAVIFileName", &M::getAVIFileName);
    addCosMethod(cls, "setAVIFileName", &M::setAVIFileName);
    addCosMethod(cls, "getAutoFitMode", &M::getAutoFitMode);
    addCosMethod(cls, "setAutoFitMode", &M::setAutoFitMode);
    addCosMethod(cls, "savePreferences", &M::savePreferences);
    addCosMethod(cls, "restorePreferences", &M::restorePreferences);
    // Bound to onOptionsChanged, so it reloads the options alone, whereas restorePreferences also
    // resets the viewer's background, window position and camera.
    addCosMethod(cls, "restoreOptions", &M::onOptionsChanged);
}

namespace {

// The variable exists so that its initialisation registers the class when the library is loaded.
bool const modelClassRegistered = addClassToDuvez(new CosGxMechVisModel);

}  // namespace

}  // namespace kqi

}  // namespace pm_vis
