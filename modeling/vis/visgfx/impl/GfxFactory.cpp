/*
 * Holds the process's one factory pointer and leads a data node to the creator that draws it:
 * create looks up data->signature() in the factory's map, by exact match. The viewer takes the
 * same path for its root node. A missing factory, map or creator gives null graphics.
 */
#include "vis/visgfx/GfxFactory.hpp"

#include <utility>

#include "vis/visgfx/Viewer.hpp"

namespace pm_vis {

namespace {
// Constant-initialised: valid before any library's static initialiser installs a factory.
GfxFactoryI* gFactory = nullptr;
}  // namespace

bool set_gfx_factory(GfxFactoryI* factory) {
    gFactory = factory;
    return true;
}

GfxFactoryI* get_gfx_factory() { return gFactory; }

GfxCreatorI::GfxCreatorI(std::string dataSignature) : dataSignature(std::move(dataSignature)) {}
GfxCreatorI::~GfxCreatorI() {}

GfxFactoryI::~GfxFactoryI() {}

void GfxFactoryI::registerCreator(GfxCreatorI* c) {
    if (!c) return;
    std::map<std::string, GfxCreatorI*>* creators = getCreators();
    if (creators) (*creators)[c->getDataSignature()] = c;
}

void GfxFactoryI::create(DataI* data, GfxI*& out) {
    // Cleared first, so each early return reports no graphics.
    out = nullptr;
    if (!data) return;
    std::map<std::string, GfxCreatorI*>* creators = getCreators();
    if (!creators) return;
    auto it = creators->find(data->signature());
    if (it == creators->end() || !it->second) return;
    out = it->second->createGfx(data);
}

// ---- ViewerI

ViewerI::~ViewerI() { delete rootGfx; }

void ViewerI::setRootData(DataI* d) {
    if (rootGfx) {
        detachRootGfx();
        GfxI* old = rootGfx;
        // Cleared before the delete, so getRootGfx cannot return a node that is being destroyed.
        rootGfx = nullptr;
        delete old;
    }
    if (!d) return;
    if (GfxFactoryI* factory = get_gfx_factory()) factory->create(d, rootGfx);
    attachRootGfx();
}

}  // namespace pm_vis
