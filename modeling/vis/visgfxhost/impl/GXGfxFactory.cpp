/*
 * Holds the one shared factory, which makes viewers and maps scene nodes to the graphics objects
 * and viewers registered for them. Both maps hold plain pointers that the factory never deletes,
 * so an entry must be unregistered before its object goes. Each new viewer gets a clone of one GUI
 * template, which the factory owns and makes on first need.
 */
#include "vis/visgfxhost/GXGfxFactory.hpp"

#include "DeletedAtUnload.hpp"
#include "vis/visgfxhost/GxViewer.hpp"

namespace pm_vis {

template <class T>
T* Singleton<T>::instance() {
    // Deleted at unload; null afterwards, so nothing running later reaches a deleted factory.
    static gxhost::DeletedAtUnload<T> holder;
    return holder.object;
}

template class Singleton<GXGfxFactory>;

GXGfxFactory* GXGfxFactory::get() { return instance(); }

GXGfxFactory::GXGfxFactory() = default;

GXGfxFactory::~GXGfxFactory() {
    // Another factory may have been set since, so the global pointer is cleared only while it
    // still names this one.
    if (get_gfx_factory() == this) set_gfx_factory(nullptr);
    delete guiTemplate;
    guiTemplate = nullptr;
    nodes.clear();
    viewers.clear();
    creators.clear();
}

ViewerI* GXGfxFactory::createViewer() { return new GxViewer(getGUITemplate()->clone()); }

GxGUII* GXGfxFactory::getGUITemplate() {
    if (!guiTemplate) guiTemplate = new GxGUIMWrapper("PM_VIS.FigVis");
    return guiTemplate;
}

// Takes ownership of gui and deletes the old template. The equality test keeps the current
// template from being deleted and then stored; null makes getGUITemplate build the default again.
void GXGfxFactory::setGUITemplate(GxGUII const* gui) {
    if (gui == guiTemplate) return;
    delete guiTemplate;
    guiTemplate = const_cast<GxGUII*>(gui);
}

void GXGfxFactory::registerNode(gx::SceneNode* node, GxBaseGfxI* gfx) { nodes[node] = gfx; }

void GXGfxFactory::unregisterNode(gx::SceneNode* node) { nodes.erase(node); }

GxBaseGfxI* GXGfxFactory::findGfx(gx::SceneNode* node) const {
    auto it = nodes.find(node);
    return it == nodes.end() ? nullptr : it->second;
}

void GXGfxFactory::registerViewer(gx::SceneNode* root, GxViewer* viewer) { viewers[root] = viewer; }

void GXGfxFactory::unregisterViewer(gx::SceneNode* root) { viewers.erase(root); }

// Viewers are keyed by scene root, so the traversal first finds the scene viewer that shows the
// node, and that viewer's root is then looked up.
GxViewer* GXGfxFactory::findViewer(gx::SceneNode* node) const {
    if (!node) return nullptr;
    gx::FindViewerVisitor visitor;
    gx::perform_traversal(*node, visitor);
    gx::SceneViewer* shown = visitor.getViewer();
    if (!shown) return nullptr;
    auto it = viewers.find(shown->getSceneRoot());
    return it == viewers.end() ? nullptr : it->second;
}

GfxFactoryI* get_gxgfx_factory() { return GXGfxFactory::get(); }

void set_gxfactory_guitemplate(GxGUII const* gui) {
    if (GXGfxFactory* f = GXGfxFactory::get()) f->setGUITemplate(gui);
}

}  // namespace pm_vis
