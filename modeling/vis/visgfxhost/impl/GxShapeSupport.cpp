/*
 * Gathers the helpers from which the triad, centre-of-mass and viewer code build their scenes. The
 * usual path starts with graphicsClass, whose result makeNode turns into a node or a host error;
 * the node is then recorded in the factory and parented. Values for a node travel as host arrays
 * that belong to the caller's cleaner, so they must be used before that cleaner ends.
 */
#include "GxShapeSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "coreutil/Exception.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"

namespace pm_vis {
namespace gxshape {

qobs::COSClass* graphicsClass(char const* name) {
    qobs::COSPackage* package = gx::getPackage();
    return package ? package->getClass(qobs::COSNameID(name)) : nullptr;
}

// The template in the header calls this again with a null class to raise the same error for a node
// of the wrong type.
void makeNode(gx::HandleBase& handle, qobs::COSClass* cls, char const* name) {
    if (!handle.initializeReference(cls))
        throw pmu::MessageException(pmu::string("pm_vis:gx:NoSceneNodeClass"),
                                    pmu::string(std::string("The graphics class ") + name + " is not available."), {});
}

void registerNode(gx::SceneNode* node, GxBaseGfxI* gfx) {
    if (GXGfxFactory* factory = GXGfxFactory::get()) factory->registerNode(node, gfx);
}

void unregisterNode(gx::SceneNode* node) {
    if (GXGfxFactory* factory = GXGfxFactory::get()) factory->unregisterNode(node);
}

namespace {
gx::SceneNode* topNodeOf(GfxI* child) {
    // A child whose class does not derive from GxBaseGfxI gives null here, and attachChild and
    // detachChild then do nothing.
    auto* gx = dynamic_cast<GxBaseGfxI*>(child);
    return gx ? gx->getNode() : nullptr;
}
}  // namespace

void attachChild(gx::SceneNode* parent, GfxI* child) {
    if (!parent || !child) return;
    if (gx::SceneNode* node = topNodeOf(child)) node->setParent(parent->getInterface(), C0);
}

void detachChild(GfxI* child) {
    if (gx::SceneNode* node = topNodeOf(child)) GxBaseGfxI::detachNode(node);
}

cxArray* singleMatrix(pmc::CxCleaner& cleaner, std::size_t rows, std::size_t columns, float const* values) {
    cxArray* a = cleaner.addCxArray(cxCreateNumericMatrix(rows, columns, cxSINGLE_CLASS, cxREAL));
    if (rows * columns > 0) std::memcpy(cxGetData(a), values, rows * columns * sizeof(float));
    return a;
}

cxArray* uint32Column(pmc::CxCleaner& cleaner, std::vector<uint32_t> const& values) {
    cxArray* a = cleaner.addCxArray(cxCreateNumericMatrix(values.size(), 1, cxUINT32_CLASS, cxREAL));
    if (!values.empty()) std::memcpy(cxGetData(a), values.data(), values.size() * sizeof(uint32_t));
    return a;
}

cxArray* colorBytes(pmc::CxCleaner& cleaner, uint8_t const* rgb) {
    cxArray* a = cleaner.addCxArray(cxCreateNumericMatrix(4, 1, cxUINT8_CLASS, cxREAL));
    auto* p = static_cast<uint8_t*>(cxGetData(a));
    std::copy(rgb, rgb + 3, p);
    p[3] = 255;
    return a;
}

cxArray* matrix4(pmc::CxCleaner& cleaner, double const* columnMajor) {
    cxArray* a = cleaner.addCxArray(cxCreateDoubleMatrix(4, 4, cxREAL));
    std::copy(columnMajor, columnMajor + 16, cxGetPr(a));
    return a;
}

uint8_t byteOf256(float c) {
    // The comparison is made before the cast, because 256 does not fit a byte. The argument must
    // be neither negative nor NaN, which clampUnit ensures. For example, 0.25 gives 64, and 0.998
    // gives 255.488 and so 255.
    float const scaled = c * 256.0f;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// NaN needs its own test: comparisons with it are false, so max and min would hand it through
// unchanged.
float clampUnit(float c) { return std::isnan(c) ? 0.0f : std::min(std::max(c, 0.0f), 1.0f); }

}  // namespace gxshape
}  // namespace pm_vis
