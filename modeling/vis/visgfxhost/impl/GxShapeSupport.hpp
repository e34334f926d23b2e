// What the graphics nodes of the library share: making scene nodes of the graphics classes,
// recording them in the factory's node registry, parenting the nodes of child graphics, the
// host arrays handed to primitives, and the colour bytes.
#ifndef PM_VIS_GXHOST_GXSHAPESUPPORT_HPP
#define PM_VIS_GXHOST_GXSHAPESUPPORT_HPP

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvex/gx.hpp"
#include "hostctx/CxCleaner.hpp"
#include "vis/visdata/DataI.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"

namespace pm_vis {
namespace gxshape {

constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// The class of that bare name in the graphics package; null when there is none.
qobs::COSClass* graphicsClass(char const* name);

// Refers the handle to a new node of the class; a missing class (the graphics system has not
// been started) or one whose instances are not T is a host error "pm_vis:gx:NoSceneNodeClass".
void makeNode(gx::HandleBase& handle, qobs::COSClass* cls, char const* name);
template <class T>
void makeNode(gx::Handle<T>& handle, qobs::COSClass* cls, char const* name) {
    makeNode(static_cast<gx::HandleBase&>(handle), cls, name);
    if (!handle.get()) {
        handle.releaseReference();
        makeNode(static_cast<gx::HandleBase&>(handle), nullptr, name);
    }
}

// The factory's node registry (nothing once the factory is gone).
void registerNode(gx::SceneNode* node, GxBaseGfxI* gfx);
void unregisterNode(gx::SceneNode* node);

// Hangs the top node of a child graphics node below parent; nothing for a missing parent or
// child, a child that is not drawn with the host graphics or one without a node.
void attachChild(gx::SceneNode* parent, GfxI* child);
// Detaches the top node of a child graphics node from its parent (same exceptions).
void detachChild(GfxI* child);

// The static constructor of a graphics class: a T named after the data node, bound to it.
template <class T>
GfxI* createNamed(DataI* data) {
    std::unique_ptr<T> gfx(new T(data ? data->getName() : std::string()));
    gfx->setData(data);
    return gfx.release();
}

// Host arrays owned by the cleaner: rows x columns single (values column by column), a uint32
// column, a 4 x 1 uint8 colour (alpha 255) and a 4 x 4 double matrix (values column by column).
cxArray* singleMatrix(pmc::CxCleaner& cleaner, std::size_t rows, std::size_t columns, float const* values);
cxArray* uint32Column(pmc::CxCleaner& cleaner, std::vector<uint32_t> const& values);
cxArray* colorBytes(pmc::CxCleaner& cleaner, uint8_t const* rgb);
cxArray* matrix4(pmc::CxCleaner& cleaner, double const* columnMajor);

// A colour component in [0, 1] as the byte truncate(c x 256) in single precision, 256 taken
// as 255 (0.5 gives 128, 1.0 gives 255).
uint8_t byteOf256(float c);
// c clamped to [0, 1], a NaN taken as 0.
float clampUnit(float c);

// Selection of a shape that records its colour (three floats): apply shows the highlight, the
// recorded colour kept; or shows the recorded colour again.
template <class Apply>
void showHighlight(float* recorded, Apply apply) {
    float const kept[3] = {recorded[0], recorded[1], recorded[2]};
    apply(kGxHighlightColor);
    std::copy(kept, kept + 3, recorded);
}
template <class Apply>
void showRecorded(float const* recorded, Apply apply) {
    float const colour[3] = {recorded[0], recorded[1], recorded[2]};
    apply(colour);
}

}  // namespace gxshape
}  // namespace pm_vis

#endif
