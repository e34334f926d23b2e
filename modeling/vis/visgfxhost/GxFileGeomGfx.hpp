// The graphics of a geometry-file data node: one model-file scene node loaded from the file,
// in the data's colour. A model that is no longer shown (its node destroyed or switched to
// another file) is parked in a process-wide cache by file name, and the next node asking for
// that file takes it instead of loading the file again; the host command "clear" empties the
// cache for some files or for all.
#ifndef PM_VIS_GXFILEGEOMGFX_HPP
#define PM_VIS_GXFILEGEOMGFX_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "corvex/gx.hpp"
#include "vis/visgfx/ShapeGfx.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

class VISGFXHOST_EXPORT GxFileGeomGfx : public FileGeomGfxI, public GxBaseGfxI {
public:
    static GfxI* create(DataI* data);
    // An empty model node described by the name, with the host's hit handling.
    explicit GxFileGeomGfx(std::string const& name);
    // Parks the model (switched out of hit testing) under its file name when it has one.
    ~GxFileGeomGfx() override;

    // Shows the file's model: nothing for the file already shown; else the current model is
    // parked (when it shows a file), and the earliest model parked under the new name is
    // taken, or the file is loaded. A file that cannot be loaded gives the warning
    // "pm_vis:pv_gxgfx:GfxFileLoadError" (or "pm_vis:pv_gxgfx:GfxFileUseError" for another
    // failure) with the file's name and an empty model node. The model is shown where the
    // earlier one was, in yellow until the data's colour is set.
    void setFileName(std::string const& fileName) override;
    // The model's colour (alpha 1), recorded; nothing without a model node.
    void setColor(float const* rgb) override;
    gx::SceneNode* getNode() override { return model.get(); }
    // The highlight colour, the recorded colour kept; the recorded colour again.
    void select() override;
    void deSelect() override;
    bool isSelectable() const override { return true; }

    gxosg::ModelFile* getModel() const { return model.get(); }
    float const* getRecordedColor() const { return color; }

    // Releases the models parked under the names, or every parked model for null.
    static void clearModelCache(std::vector<std::string> const* names);
    // The number of models parked under the name.
    static std::size_t parkedModels(std::string const& name);

private:
    void newModel();
    void finishModel();

    gx::Handle<gxosg::ModelFile> model;
    float color[3] = {1.0f, 1.0f, 0.0f};
};

}  // namespace pm_vis

#endif
