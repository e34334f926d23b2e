// The viewer of the host graphics: a scene of a root group holding the main camera (with a
// view-dependent group of two lights below it) and the front-layer camera; the root graphics
// node of the shown data tree hangs below the main camera. The window belongs to a GUI
// (GxGUII). The viewer keeps one selected scene node, highlighted through its graphics node,
// and the settings the host reads and writes through "duvez.GxViewer".
#ifndef PM_VIS_GXVIEWER_HPP
#define PM_VIS_GXVIEWER_HPP

#include <string>
#include <vector>

#include "corvex/gx.hpp"
#include "vis/visgfx/Viewer.hpp"
#include "vis/visgfxhost/GxGUII.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"
#include "vis/visobjects/PMCamera3D.hpp"

namespace pm_vis {

class VISGFXHOST_EXPORT GxViewer : public ViewerI {
public:
    // Takes the GUI and builds the scene; the viewer stays in the factory's viewer registry
    // until it is destroyed.
    explicit GxViewer(GxGUII* gui);
    ~GxViewer() override;

    // Opens the window through the GUI with the title as the root group's description; true
    // when it is open. A GUI failure leaves the viewer closed: a pmc::Exception gives false,
    // a host error passes out.
    bool openWindow(std::string const& title) override;
    bool closeWindow() override;
    bool redraw() override;
    // Fits the main camera to the scene while the window is open.
    void fitView() override;
    void detachRootGfx() override;
    void attachRootGfx() override;

    // Toggles the selection: a hit on the selected node deselects it, a hit on another
    // registered node selects that one and shows its description in the status line.
    void selectNode(gx::SceneNode* node);
    void clearSelection() { selectNode(nullptr); }
    gx::SceneNode* getSelectedNode() const { return selected; }

    // The root group's description, "" when it has none.
    std::string getTitle() const;
    gx::PMCamera3D* getCamera() const { return mainCamera.get(); }
    gx::Camera3D* getFrontLayerCamera() const { return frontCamera.get(); }
    gx::Group* getRootGroup() const { return rootGroup.get(); }
    GxGUII* getGUI() const { return gui; }
    bool isOpen() const { return open; }

    // Settings, one pair per host method of "duvez.GxViewer". The setters of the colour and
    // the window position raise a host error for fewer than three and four values.
    std::vector<float> getBackgroundColor();
    void setBackgroundColor(std::vector<float> rgb);
    std::vector<double> getLastWindowPosition();
    void setLastWindowPosition(std::vector<double> position);
    bool getEnableSelection() { return selectionEnabled; }
    // Stores the flag and applies it as the hit testing of every selectable shape.
    void setEnableSelection(bool enable);
    std::int32_t getCurrentViewTool() { return viewTool; }
    // Hands the tool to the GUI; selection is on exactly while tool 0 is current.
    void setCurrentViewTool(std::int32_t tool);
    // The host method "clearSelection".
    void clearSelectionMethod() { clearSelection(); }

private:
    void buildScene();
    void detachRootNode();
    void attachRootNode();

    GxGUII* gui;
    gx::Handle<gx::Group> rootGroup;
    gx::Handle<gx::PMCamera3D> mainCamera;
    gx::Handle<gx::Camera3D> frontCamera;
    bool open = false;
    gx::SceneNode* selected = nullptr;
    bool selectionEnabled = true;
    float backgroundColor[3] = {0.9f, 0.9f, 0.95f};
    double lastWindowPosition[4] = {-1.0, -1.0, -1.0, -1.0};
    std::int32_t viewTool = 0;
};

}  // namespace pm_vis

#endif
