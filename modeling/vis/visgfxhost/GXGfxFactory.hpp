// The graphics factory of the host graphics: a process-wide singleton holding the creators of
// the library's graphics classes by data signature, the GUI template of new viewer windows, a
// registry from scene nodes to the graphics nodes that own them, and a registry of the viewers
// it made by their root groups. It becomes the global graphics factory only when the host
// switches it on.
#ifndef PM_VIS_GXGFXFACTORY_HPP
#define PM_VIS_GXGFXFACTORY_HPP

#include <map>
#include <string>

#include "corvex/gx.hpp"
#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfxhost/GxGUII.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

class GxBaseGfxI;
class GxViewer;

// The base of a process-wide singleton T: instance() makes one T on first use (under the
// one-time guard of a local static) and deletes it when the library unloads, after which it
// returns null. Defined for each T in one source file of the library only.
template <class T>
class Singleton {
public:
    virtual ~Singleton() = default;
    static T* instance();
};

// A factory whose creator map it holds itself.
template <class T>
class GfxFactory : public Singleton<T>, public GfxFactoryI {
public:
    std::map<std::string, GfxCreatorI*>* getCreators() override { return &creators; }

protected:
    std::map<std::string, GfxCreatorI*> creators;
};

class VISGFXHOST_EXPORT GXGfxFactory : public GfxFactory<GXGfxFactory> {
public:
    // The singleton; null once the library is unloading.
    static GXGfxFactory* get();

    GXGfxFactory();
    // Deletes the template and empties the registries; creators, viewers and graphics stay.
    ~GXGfxFactory() override;

    // A new viewer on a clone of the GUI template (the caller owns the viewer). A host error
    // while the default template is made passes out and leaves no template.
    ViewerI* createViewer() override;

    // The template, made as a GUI of "PM_VIS.FigVis" when there is none.
    GxGUII* getGUITemplate();
    // Deletes the current template and keeps the given one (null allowed).
    void setGUITemplate(GxGUII const* gui);

    void registerNode(gx::SceneNode* node, GxBaseGfxI* gfx);
    void unregisterNode(gx::SceneNode* node);
    GxBaseGfxI* findGfx(gx::SceneNode* node) const;

    void registerViewer(gx::SceneNode* root, GxViewer* viewer);
    void unregisterViewer(gx::SceneNode* root);
    // The viewer whose open window shows the node, or null.
    GxViewer* findViewer(gx::SceneNode* node) const;
    // The viewers by root group, in the registry's order.
    std::map<gx::SceneNode*, GxViewer*> const& getViewers() const { return viewers; }

private:
    GxGUII* guiTemplate = nullptr;
    std::map<gx::SceneNode*, GxBaseGfxI*> nodes;
    std::map<gx::SceneNode*, GxViewer*> viewers;
};

// The singleton as the global factory interface: what "on" installs and the query compares.
VISGFXHOST_EXPORT GfxFactoryI* get_gxgfx_factory();
// GXGfxFactory::setGUITemplate on the singleton; the factory owns the template.
VISGFXHOST_EXPORT void set_gxfactory_guitemplate(GxGUII const* gui);

// The creator of a graphics class T, whose static create(data node) makes its graphics. A
// static of T's source file: its construction registers it with the factory under
// prefix + "::" + name, its destruction takes it out of the factory again.
template <class T>
class DefaultGfxCreator : public GfxCreatorI {
public:
    DefaultGfxCreator(std::string const& prefix, std::string const& name) : GfxCreatorI(prefix + "::" + name) {
        if (GXGfxFactory* f = GXGfxFactory::get()) {
            setParentFactory(f);
            f->registerCreator(this);
        }
    }
    ~DefaultGfxCreator() override {
        GXGfxFactory* f = GXGfxFactory::get();
        if (!f) return;
        auto* map = f->getCreators();
        auto it = map->find(getDataSignature());
        if (it != map->end() && it->second == this) map->erase(it);
    }
    GfxI* createGfx(DataI* data) override { return T::create(data); }
};

}  // namespace pm_vis

#endif
