// The process-wide graphics factory: creators of graphics nodes keyed by the signature text of
// the data nodes they draw, and the viewers. A graphics implementation installs its factory;
// without one, or without a creator for a signature, data gets no graphics, and that is no
// error.
#ifndef PM_VIS_GFXFACTORY_HPP
#define PM_VIS_GFXFACTORY_HPP

#include <map>
#include <string>

#include "vis/visdata/DataI.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfx/VisGfxExport.hpp"

namespace pm_vis {

class GfxFactoryI;
class ViewerI;

// Makes graphics nodes for the data nodes of one signature.
class VISGFX_EXPORT GfxCreatorI {
public:
    virtual ~GfxCreatorI();
    // A new graphics node for data, owned by the caller; null for none.
    virtual GfxI* createGfx(DataI* data) = 0;

    std::string const& getDataSignature() const { return dataSignature; }
    GfxFactoryI* getParentFactory() const { return parentFactory; }
    void setParentFactory(GfxFactoryI* factory) { parentFactory = factory; }

protected:
    explicit GfxCreatorI(std::string dataSignature);

private:
    std::string dataSignature;
    GfxFactoryI* parentFactory = nullptr;
};

class VISGFX_EXPORT GfxFactoryI {
public:
    // A new viewer, owned by the caller.
    virtual ViewerI* createViewer() = 0;
    virtual ~GfxFactoryI();
    // The implementation's creators by signature text; they are not owned by the map.
    virtual std::map<std::string, GfxCreatorI*>* getCreators() = 0;

    // Enters c under its signature, replacing (neither deleting nor telling) an earlier
    // creator of that signature. A null creator is ignored.
    void registerCreator(GfxCreatorI* c);
    // The graphics of the creator registered under data's exact signature, null when there is
    // none (or data is null).
    void create(DataI* data, GfxI*& out);

protected:
    GfxFactoryI() = default;
};

// Installs the global factory (null switches graphics off; it is not owned); returns true.
VISGFX_EXPORT bool set_gfx_factory(GfxFactoryI* factory);
VISGFX_EXPORT GfxFactoryI* get_gfx_factory();

}  // namespace pm_vis

#endif
