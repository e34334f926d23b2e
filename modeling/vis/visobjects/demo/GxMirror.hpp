// A graphics factory of the rendering demonstration whose graphics nodes are nodes of the host
// graphics' scene graph: data groups become groups, data transforms (bodies among them)
// transforms, convex hulls the box bounding their points, ellipsoids (the inertia ellipsoids
// among them) ellipsoid surfaces, and triads coordinate triads pinned to the view. Centre-of-mass
// markers, file geometry and triangle meshes get no graphics here.
#ifndef PM_VIS_DEMO_GXMIRROR_HPP
#define PM_VIS_DEMO_GXMIRROR_HPP

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvex/gx.hpp"
#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfx/Viewer.hpp"
#include "vis/visobjects/PMCamera3D.hpp"

namespace vis_gx_demo {

// The lines of a text such as a scene dump, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The scene node shown for a graphics node of the factory below; null for any other.
gx::SceneNode* sceneNodeOf(pm_vis::GfxI* gfx);

// A viewer without a window: a scene root holding an orthographic camera looking down on the
// x-y plane with z up, lights that follow the view, and the root graphics below the camera.
class GxViewer : public pm_vis::ViewerI {
public:
    GxViewer();
    ~GxViewer() override;
    bool openWindow(std::string const&) override { return true; }
    bool closeWindow() override { return true; }
    // Runs a scene update, which places the lights and the pinned triads for the view.
    bool redraw() override;
    // Frames the scene with the camera, then redraws.
    void fitView() override;
    void detachRootGfx() override;
    void attachRootGfx() override;

    gx::SceneNode& scene() { return *root; }
    gx::PMCamera3D& camera() { return *cam; }

private:
    gx::Handle<gx::Group> root;
    gx::Handle<gx::PMCamera3D> cam;
};

// Starts the graphics system (the scene-node classes are registered then) and registers its
// creators.
class GxFactory : public pm_vis::GfxFactoryI {
public:
    GxFactory();
    pm_vis::ViewerI* createViewer() override { return new GxViewer; }
    std::map<std::string, pm_vis::GfxCreatorI*>* getCreators() override { return &creators; }

private:
    std::map<std::string, pm_vis::GfxCreatorI*> creators;
    std::vector<std::unique_ptr<pm_vis::GfxCreatorI>> owned;
};

}  // namespace vis_gx_demo

#endif
