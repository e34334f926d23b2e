/*
 * Drives a GUI object that lives in the host: each operation turns its arguments into host arrays
 * and calls the host function of that name with the GUI object first. The wrapper owns the array
 * of the GUI object, and also the host objects that it makes for the viewer and the root graphics.
 * These two pass through handOver, which replaces an old object once the GUI has accepted the new
 * one. An error in a host call reaches the caller as an exception.
 */
#include "vis/visgfxhost/GxGUII.hpp"

#include <memory>

#include "coreutil/Exception.hpp"

#include "HostCalls.hpp"
#include "hostctx/CxCleaner.hpp"
#include "vis/visgfxhost/DuVez.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"

namespace pm_vis {

GxGUII::~GxGUII() = default;
void GxGUII::setViewer(GxViewer*) {}
void GxGUII::setRootGfx(GfxI*) {}

namespace {

// Calls name with the GUI object first, then the further inputs, and no outputs.
void callOn(cxArray* gui, char const* name, std::initializer_list<cxArray*> further) {
    // There is room for the GUI object and at most three further inputs; a longer list would write
    // past the array.
    cxArray* ins[4] = {gui, nullptr, nullptr, nullptr};
    int n = 1;
    for (cxArray* a : further) ins[n++] = a;
    cxArray* outs[1] = {nullptr};
    gxhost::callHost(0, outs, n, ins, name);
}

}  // namespace

GxGUIMWrapper::GxGUIMWrapper(std::string const& className) : guiObject(nullptr) {
    cxArray* outs[1] = {nullptr};
    // The class name is called like a function without inputs, and its one output becomes the GUI
    // object. No output is an error, so the other methods can count on having one.
    gxhost::callHost(1, outs, 0, nullptr, className);
    if (!outs[0])
        throw pmu::MessageException("pm_vis:gui:NoGuiObject", pmu::string(className), "", "", "");
    guiObject = outs[0];
}

namespace {

// The host may have destroyed the object already, hence the test. Setting the reference to null
// keeps it from being destroyed twice.
void destroyObject(qobs::COSInterfacePtr& object) {
    if (qobs::COSInterface::isLive(object)) object->destroy();
    object = nullptr;
}

}  // namespace

GxGUIMWrapper::~GxGUIMWrapper() {
    cxDestroyArray(guiObject);
    destroyObject(viewerObject);
    destroyObject(rootObject);
}

bool GxGUIMWrapper::openWindow(gx::SceneNode const* root, std::string const& title) {
    pmc::CxCleaner cleaner;
    callOn(guiObject, "openWindow",
           {gxhost::makeOpaqueHandle(cleaner, root), cleaner.createString(pmu::string(title))});
    return true;
}

void GxGUIMWrapper::draw() { callOn(guiObject, "draw", {}); }

bool GxGUIMWrapper::closeWindow(gx::SceneNode const* root) {
    pmc::CxCleaner cleaner;
    callOn(guiObject, "closeWindow", {gxhost::makeOpaqueHandle(cleaner, root)});
    return true;
}

bool GxGUIMWrapper::setCameraHandler(gx::Camera3D const* camera, ViewTool tool) {
    pmc::CxCleaner cleaner;
    callOn(guiObject, "setCameraHandler",
           {gxhost::makeOpaqueHandle(cleaner, camera), cleaner.createScalarDouble(tool)});
    return true;
}

void GxGUIMWrapper::setStatusText(std::string const& text) {
    pmc::CxCleaner cleaner;
    callOn(guiObject, "setStatusText", {cleaner.createString(pmu::string(text))});
}

void GxGUIMWrapper::setAppStatusText(int field, std::string const& text) {
    pmc::CxCleaner cleaner;
    callOn(guiObject, "setAppStatusText",
           {cleaner.createScalarDouble(field), cleaner.createString(pmu::string(text))});
}

// The caller owns the new wrapper. It is given just the cloned GUI object, not the viewer and root
// objects, which would otherwise be destroyed by both wrappers.
GxGUII* GxGUIMWrapper::clone() const {
    cxArray* ins[1] = {guiObject};
    cxArray* outs[1] = {nullptr};
    gxhost::callHost(1, outs, 1, ins, "clone");
    return new GxGUIMWrapper(outs[0]);
}

bool GxGUIMWrapper::setBackgroundColor(float const* rgb) {
    pmc::CxCleaner cleaner;
    cxArray* color = cleaner.addCxArray(cxCreateDoubleMatrix(3, 1, cxREAL));
    double* p = cxGetPr(color);
    for (int k = 0; k < 3; ++k) p[k] = rgb[k];
    callOn(guiObject, "setBackgroundColor", {color});
    return true;
}

void GxGUIMWrapper::recordFrame() { callOn(guiObject, "recordFrame", {}); }

// Takes over both arrays, of which callers pass one and leave the other null. If the GUI call
// fails, the new object is destroyed and slot keeps the old one. If it succeeds, the old object
// goes after the GUI has the new one; with a fallback, slot ends up null.
void GxGUIMWrapper::handOver(char const* name, cxArray* object, cxArray* fallback, qobs::COSInterfacePtr& slot) {
    pmc::CxCleaner cleaner;
    cleaner.addCxArray(object);
    cleaner.addCxArray(fallback);
    qobs::COSInterfacePtr const instance = object ? qobs::cosiGetArrayElement(object, 0) : nullptr;
    try {
        callOn(guiObject, name, {object ? object : fallback});
    } catch (...) {
        // A copy, because destroyObject sets its argument to null and instance is const.
        qobs::COSInterfacePtr made = instance;
        destroyObject(made);
        throw;
    }
    destroyObject(slot);
    slot = instance;
}

void GxGUIMWrapper::setViewer(GxViewer* viewer) {
    cxArray* object = viewer ? kqi::createCosWrapper(viewer, "duvez.GxViewer") : nullptr;
    // The number 0 tells the GUI that there is no viewer; for the root graphics an empty matrix
    // does this.
    handOver("setCPPViewer", object, object ? nullptr : cxCreateDoubleScalar(0.0), viewerObject);
}

void GxGUIMWrapper::setRootGfx(GfxI* root) {
    cxArray* object = nullptr;
    if (auto* gx = dynamic_cast<GxBaseGfxI*>(root)) {
        std::string const className = gx->getCosClassName();
        // The host class's methods find the native object by its most derived address.
        if (!className.empty()) object = kqi::createCosWrapper(dynamic_cast<void*>(root), className);
    }
    // The empty matrix is also sent for graphics that are not a GxBaseGfxI or that give no host
    // class name, which is the default of getCosClassName.
    handOver("setRootGfx", object, object ? nullptr : cxCreateDoubleMatrix(0, 0, cxREAL), rootObject);
}

void GxGUIMWrapper::callMemberFcn(std::string const& name) { callOn(guiObject, name.c_str(), {}); }

}  // namespace pm_vis
