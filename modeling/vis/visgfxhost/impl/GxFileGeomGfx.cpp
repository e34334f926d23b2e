/*
 * Shows a geometry file through a model node, and keeps the nodes of files no longer shown in a
 * cache by file name. setFileName parks the current node, then takes a parked node for the new
 * file or loads the file, and puts the result under the same parent. The destructor parks its node
 * as well. A node is taken out of the cache when it is used again, so one parked node never serves
 * two objects.
 */
#include "vis/visgfxhost/GxFileGeomGfx.hpp"

#include <exception>
#include <map>
#include <memory>

#include "GxShapeSupport.hpp"
#include "corvex/gui_objects.hpp"
#include "coreutil/pmu.h"
#include "vis/visgfxhost/GXGfxFactory.hpp"

namespace pm_vis {

namespace {

using gxshape::C0;
using ModelHandle = gx::Handle<gxosg::ModelFile>;

DefaultGfxCreator<GxFileGeomGfx> const fileGeomCreator("pm_vis", "FileGeomDataI");

// Parked models by file name (compared byte by byte); a name's models in the order parked.
std::multimap<std::string, std::unique_ptr<ModelHandle>>& modelCache() {
    static std::multimap<std::string, std::unique_ptr<ModelHandle>> cache;
    return cache;
}

// The copy in the cache is made before the caller's reference is released, so the node is held
// throughout. Afterwards handle no longer refers to it.
void park(std::string const& name, ModelHandle& handle) {
    auto parked = std::make_unique<ModelHandle>(handle);
    handle.releaseReference();
    modelCache().emplace(name, std::move(parked));
}

}  // namespace

GfxI* GxFileGeomGfx::create(DataI* data) { return gxshape::createNamed<GxFileGeomGfx>(data); }

GxFileGeomGfx::GxFileGeomGfx(std::string const& name) {
    newModel();
    model->setDescription(name.c_str(), C0);
    installHitEventHandler(this);
}

GxFileGeomGfx::~GxFileGeomGfx() {
    gxosg::ModelFile* m = model.get();
    if (!m) return;
    gxshape::unregisterNode(m);
    detachNode(m);
    std::string const file = m->getFileName();
    // A node that never showed a file has nothing worth keeping.
    if (file.empty()) return;
    // Hit testing is switched off for the time in the cache; setFileName switches it on again when
    // the node is reused.
    m->setHittest(false, C0);
    park(file, model);
}

void GxFileGeomGfx::newModel() { gxshape::makeNode(model, gxshape::graphicsClass("ModelFile"), "ModelFile"); }

// Run once the final node is settled, since setFileName may have replaced it. The colour goes back
// to yellow, whatever was set before.
void GxFileGeomGfx::finishModel() {
    gxshape::registerNode(model.get(), this);
    float const yellow[3] = {1.0f, 1.0f, 0.0f};
    setColor(yellow);
}

void GxFileGeomGfx::setFileName(std::string const& file) {
    gxosg::ModelFile* current = model.get();
    // File name and description are copied now, because the node may be parked and replaced before
    // they are needed. Asking for the file already shown changes nothing.
    std::string const currentFile = current ? current->getFileName() : std::string();
    std::string const description = current ? current->getDescription() : std::string();
    if (!currentFile.empty() && currentFile == file) return;

    gx::SceneNode* parent = nullptr;
    if (current) {
        gxshape::unregisterNode(current);
        parent = current->getParent();
        detachNode(current);
    }
    if (!currentFile.empty()) {
        park(currentFile, model);
        // The parked node now belongs to the cache, so loading must start from a new one. A node
        // that never had a file is used as it is.
        newModel();
    }
    auto attach = [&] {
        if (parent && model.get()) model->setParent(parent->getInterface(), C0);
    };

    auto& cache = modelCache();
    auto found = cache.find(file);
    if (found != cache.end()) {
        model = *found->second;  // the reused node keeps the description it was parked with
        // The handle has to be copied out first, as erase destroys the one in the cache.
        cache.erase(found);
        attach();
        model->setHittest(true, C0);
        finishModel();
        return;
    }
    try {
        model->setFileName(file.c_str(), C0);
        // The extents are not used. The call stands inside the try so that an error it raises is
        // handled like one from setFileName.
        model->GetCoordinateExtents();
    } catch (gx::openscenegraph::FailedToLoadModelException const&) {
        pmu_warning("pm_vis:pv_gxgfx:GfxFileLoadError", file.c_str());
        // After a failure an empty node takes the place of the old one, so the object still has a
        // node under its parent.
        newModel();
    } catch (std::exception const&) {
        pmu_warning("pm_vis:pv_gxgfx:GfxFileUseError", file.c_str());
        newModel();
    }
    attach();
    model->setHittest(true, C0);
    model->setDescription(description.c_str(), C0);
    finishModel();
}

void GxFileGeomGfx::setColor(float const* rgb) {
    if (!model.get() || !rgb) return;
    gui_objects::CxArrayDtor array(datatypes::RGBAColor(rgb[0], rgb[1], rgb[2], 1.0).getColorAsArray());
    model->setColor(array.get(), C0);
    std::copy(rgb, rgb + 3, color);
}

void GxFileGeomGfx::select() {
    gxshape::showHighlight(color, [this](float const* c) { setColor(c); });
}

void GxFileGeomGfx::deSelect() {
    gxshape::showRecorded(color, [this](float const* c) { setColor(c); });
}

// Null empties the whole cache; otherwise all models parked under each given name go. Models being
// shown are not in the cache and are unaffected.
void GxFileGeomGfx::clearModelCache(std::vector<std::string> const* names) {
    auto& cache = modelCache();
    if (!names) {
        cache.clear();
        return;
    }
    for (std::string const& name : *names) cache.erase(name);
}

std::size_t GxFileGeomGfx::parkedModels(std::string const& name) { return modelCache().count(name); }

}  // namespace pm_vis
