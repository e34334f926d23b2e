/*
 * Gives graphics objects their default behaviour (no selection, no host class name) and two
 * helpers for scene nodes. One takes a node out of its parent through the host object's property,
 * the other passes a node's handle to a host function that sets up its hit events.
 */
#include "vis/visgfxhost/GxBaseGfxI.hpp"

#include "corvex/gui_objects.hpp"
#include "corvex/qobs.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"

namespace pm_vis {

GxBaseGfxI::~GxBaseGfxI() {}

void GxBaseGfxI::select() {}

void GxBaseGfxI::deSelect() {}

std::string GxBaseGfxI::getCosClassName() const { return std::string(); }

bool GxBaseGfxI::isSelectable() const { return false; }

void GxBaseGfxI::detachNode(gx::SceneNode* node) {
    if (!node) return;
    qobs::COSInterfacePtr instance = node->getInterface();
    qobs::COSPropertyInfo* parent =
        qobs::COSInterface::isLive(instance) ? instance->findProperty("Parent") : nullptr;
    if (!parent) {
        // A node without a host object has no property to go through.
        node->setParent(static_cast<gx::SceneNode*>(nullptr), datatypes::CLIENT_INTERNAL);
        return;
    }
    // An empty 0-by-0 matrix, converted by the property's own data type, stands for "no parent".
    gui_objects::CxArrayDtor empty(cxCreateDoubleMatrix(0, 0, cxREAL));
    qobs::COSDataType* type = parent->getDataType();
    void* value = type->fromArray(empty.get());
    try {
        instance->setProperty(nullptr, parent, value);
    } catch (...) {
        // The converted value belongs to this method, so it is freed both here and on the normal
        // path.
        type->freeValue(value);
        throw;
    }
    type->freeValue(value);
}

bool GxBaseGfxI::installHitEventHandler(GxBaseGfxI* gfx) {
    gx::SceneNode* node = gfx ? gfx->getNode() : nullptr;
    // False means there was no node to work on; an error from the host call is not turned into
    // false.
    if (!node) return false;
    pmc::CxCleaner cleaner;
    cxArray* handle = cleaner.addCxArray(qobs::omCreateQOBSOpaqueMatrix(1, 1));
    qobs::omSetArrayElement(handle, 0, node->getInterface());
    cxArray* inputs[2] = {cleaner.createString("set_hitevent_handler"), handle};
    pmc::call_corvex(0, nullptr, 2, inputs, "pv_gximpl_cmds");
    return true;
}

}  // namespace pm_vis
