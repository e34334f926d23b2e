/*
 * Runs one 3D window: it owns the GUI object and a scene made of a root group, a main camera with
 * two lights and a front camera. The constructor builds and registers that scene, and the graphics
 * of the shown model are hung below the main camera and taken off again as the root changes.
 * Picked nodes are led back to their graphics objects through the factory, which must therefore
 * exist while the viewer works. The open flag decides which calls reach the window, and the view
 * tool decides whether nodes can be picked.
 */
#include "vis/visgfxhost/GxViewer.hpp"

#include <string>

#include "GxShapeSupport.hpp"
#include "HostCalls.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visobjects/PMViewDependentGroup.hpp"

namespace pm_vis {

namespace {

constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// A setter's argument shorter than the values it stores.
[[noreturn]] void shortVector(char const* method, std::size_t needed, std::size_t given) {
    gxhost::throwCosError("pm_vis:GxViewer:ShortVector", method, std::to_string(needed), std::to_string(given));
}

// Applies a hit-test flag to the scene nodes of selectable graphics nodes.
class SetHiTestVisitor : public gx::DownVisitor {
public:
    explicit SetHiTestVisitor(bool flag) : flag(flag) {}
    using gx::DownVisitor::apply;
    // Sets the flag on a node whose graphics object is selectable and goes on to the children in
    // either case, so that selectable nodes below an unselectable one are reached too.
    void apply(gx::PickableObject& node, std::size_t) override {
        GXGfxFactory* factory = GXGfxFactory::get();
        GxBaseGfxI* gfx = factory ? factory->findGfx(&node) : nullptr;
        if (gfx && gfx->isSelectable()) node.setHittest(flag, C0);
        traverse(node);
    }

private:
    bool flag;
};

}  // namespace

GxViewer::GxViewer(GxGUII* gui) : gui(gui) {
    try {
        gxshape::makeNode(rootGroup, gxshape::graphicsClass("Group"), "Group");
        gxshape::makeNode(mainCamera, gx::PMCamera3D::getClassInstance(), "PMCamera3D");
        gxshape::makeNode(frontCamera, gxshape::graphicsClass("Camera3D"), "Camera3D");
        buildScene();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the registration and the GUI,
        // which the viewer owns from the start, are given up here. The failure may have come
        // before registerViewer was reached.
        if (GXGfxFactory* f = GXGfxFactory::get()) f->unregisterViewer(rootGroup.get());
        delete this->gui;
        this->gui = nullptr;
        throw;
    }
}

// The GUI must learn of its viewer and the factory of the root group before the cameras and lights
// are hung in.
void GxViewer::buildScene() {
    gui->setViewer(this);
    GXGfxFactory::get()->registerViewer(rootGroup.get(), this);

    mainCamera->setParent(rootGroup.get(), C0);
    mainCamera->setAspectRatio(1.0, C0);
    mainCamera->setAspectRatioMode(datatypes::AutoManual(1), C0);
    gui->setCameraHandler(mainCamera.get(), 0);

    gx::Handle<gx::PMViewDependentGroup> lights;
    gxshape::makeNode(lights, gx::PMViewDependentGroup::getClassInstance(), "PMViewDependentGroup");
    lights->setParent(mainCamera.get(), C0);
    for (int k = 0; k < 2; ++k) {
        gx::Handle<gx::Light> light;
        gxshape::makeNode(light, gxshape::graphicsClass("Light"), "Light");
        light->setLightStyle(datatypes::LIGHT_LOCAL, C0);
        light->setLightColor(datatypes::RGBAColor(0.5, 0.5, 0.5, 1.0), C0);
        light->setParent(lights.get(), C0);
        light.releaseReference();
    }

    frontCamera->setParent(rootGroup.get(), C0);
    frontCamera->setAspectRatio(1.0, C0);
    frontCamera->setAspectRatioMode(datatypes::AutoManual(1), C0);
    pmc::CxCleaner cleaner;
    // The front camera is handed to the host command as an opaque handle. The cleaner owns both
    // input arrays, so they last until the end of this method.
    cxArray* ins[2] = {cleaner.createString("setup_frontlayer_camera"),
                       gxhost::makeOpaqueHandle(cleaner, frontCamera.get())};
    cxArray* outs[1] = {nullptr};
    gxhost::callImplCommand(0, outs, 2, ins);
    lights.releaseReference();
}

GxViewer::~GxViewer() {
    try {
        if (open) closeWindow();
    } catch (...) {
        // A destructor cannot pass on the GUI's host error; the window is gone with the viewer.
    }
    // The graphics node is taken off before the camera above it is released, because it belongs to
    // its own graphics object and not to the viewer.
    detachRootNode();
    if (GXGfxFactory* f = GXGfxFactory::get()) f->unregisterViewer(rootGroup.get());
    delete gui;
    gui = nullptr;
    frontCamera.releaseReference();
    mainCamera.releaseReference();
    rootGroup.releaseReference();
}

// Returns true at once for an open window. A pmc::Exception from the GUI turns into false, while
// other exceptions pass on after the title has been cleared.
bool GxViewer::openWindow(std::string const& title) {
    if (open) return true;
    rootGroup->setDescription(title.c_str(), C0);
    try {
        bool const shown = gui->openWindow(rootGroup.get(), title);
        open = true;
        return shown;
    } catch (pmc::Exception* e) {
        delete e;
        // Marked open although opening failed, because closeWindow returns early for a closed
        // viewer and would skip the clean-up.
        open = true;
        closeWindow();
        return false;
    } catch (...) {
        rootGroup->setDescription("", C0);
        throw;
    }
}

bool GxViewer::closeWindow() {
    if (!open) return true;
    try {
        clearSelection();
        rootGroup->setDescription("", C0);
        // Cleared before the GUI is called: if that call throws, the viewer already counts as
        // closed and the destructor does not try again.
        open = false;
        gui->closeWindow(rootGroup.get());
        return true;
    } catch (pmc::Exception* e) {
        delete e;
        return false;
    }
}

bool GxViewer::redraw() {
    if (gui) gui->draw();
    return true;
}

void GxViewer::fitView() {
    if (mainCamera.get() && gui && open) mainCamera->fit();
}

void GxViewer::detachRootGfx() {
    // The selection is dropped while the root graphics still hang in the scene.
    clearSelection();
    detachRootNode();
    gui->setRootGfx(nullptr);
}

void GxViewer::attachRootGfx() {
    attachRootNode();
    gui->setRootGfx(rootGfx);
    // The hit-test traversal covers the nodes in the scene at that moment, so newly attached
    // graphics need the current setting applied again.
    setEnableSelection(selectionEnabled);
}

void GxViewer::detachRootNode() {
    auto* gfx = dynamic_cast<GxBaseGfxI*>(rootGfx);
    if (gx::SceneNode* node = gfx ? gfx->getNode() : nullptr) GxBaseGfxI::detachNode(node);
}

void GxViewer::attachRootNode() {
    auto* gfx = dynamic_cast<GxBaseGfxI*>(rootGfx);
    gx::SceneNode* node = gfx ? gfx->getNode() : nullptr;
    if (!node) return;
    node->setParent(mainCamera.get(), C0);
    // Follows the parenting, so that the clipping planes take the new node into account.
    mainCamera->adjustClippingPlanes();
}

// Ends the old selection first, then selects the graphics object of node. Picking the selected
// node again only deselects it, and a null node or one without a graphics object selects nothing.
// The status text becomes the new node's description, or empty when nothing was selected.
void GxViewer::selectNode(gx::SceneNode* node) {
    GXGfxFactory* factory = GXGfxFactory::get();
    bool toggledOff = false;
    if (selected) {
        if (GxBaseGfxI* old = factory->findGfx(selected)) {
            old->deSelect();
            if (auto* g = dynamic_cast<GfxI*>(old)) g->doOnDeSelect();
            toggledOff = selected == node;
            selected = nullptr;
        }
    }
    std::string status;
    GxBaseGfxI* hit = node && !toggledOff ? factory->findGfx(node) : nullptr;
    if (hit) {
        hit->select();
        if (auto* g = dynamic_cast<GfxI*>(hit)) g->doOnSelect();
        selected = node;
        status = node->getDescription();
    }
    if (open) gui->setStatusText(status);
}

std::string GxViewer::getTitle() const { return rootGroup.get() ? rootGroup->getDescription() : ""; }

std::vector<float> GxViewer::getBackgroundColor() {
    return std::vector<float>(backgroundColor, backgroundColor + 3);
}

void GxViewer::setBackgroundColor(std::vector<float> rgb) {
    // The check comes before the first write, so a short vector leaves the stored colour
    // unchanged. Values after the third are ignored.
    if (rgb.size() < 3) shortVector("setBackgroundColor", 3, rgb.size());
    for (int k = 0; k < 3; ++k) backgroundColor[k] = rgb[k];
}

std::vector<double> GxViewer::getLastWindowPosition() {
    return std::vector<double>(lastWindowPosition, lastWindowPosition + 4);
}

void GxViewer::setLastWindowPosition(std::vector<double> position) {
    if (position.size() < 4) shortVector("setLastWindowPosition", 4, position.size());
    for (int k = 0; k < 4; ++k) lastWindowPosition[k] = position[k];
}

void GxViewer::setEnableSelection(bool enable) {
    selectionEnabled = enable;
    SetHiTestVisitor visitor(enable);
    if (rootGroup.get()) gx::perform_traversal(*rootGroup.get(), visitor);
}

void GxViewer::setCurrentViewTool(std::int32_t tool) {
    viewTool = tool;
    gui->setCameraHandler(mainCamera.get(), tool);
    // Picking goes with tool 0. Changing from 0 to 2 switches it off with one traversal; changing
    // from 2 to 3 needs none.
    if ((tool == 0) != selectionEnabled) setEnableSelection(tool == 0);
}

}  // namespace pm_vis
