// The graphics of an ellipsoid data node (inertia ellipsoids among them): a smooth triangle
// mesh, the unit sphere of an icosahedron subdivided three times (built once per process),
// scaled by the semi-axes and placed by a transform node.
#ifndef PM_VIS_GXELLIPSOIDGFX_HPP
#define PM_VIS_GXELLIPSOIDGFX_HPP

#include <array>
#include <string>
#include <vector>

#include "corvex/gx.hpp"
#include "vis/visgfx/ShapeGfx.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

// The unit sphere: 642 vertices at distance 1 from the origin and 1280 faces, each wound
// counter-clockwise seen from outside. Built on first use; callers get copies.
struct VISGFXHOST_EXPORT UnitSphereMesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<uint32_t, 3>> faces;
};
VISGFXHOST_EXPORT UnitSphereMesh unitSphereMesh();

class VISGFXHOST_EXPORT GxEllipsoidGfx : public EllipsoidGfxI, public GxBaseGfxI {
public:
    static GfxI* create(DataI* data);
    // The transform node described by the name, with the host's hit handling, recorded in the
    // factory's node registry; yellow.
    explicit GxEllipsoidGfx(std::string const& name);
    ~GxEllipsoidGfx() override;

    // The sphere scaled by the semi-axes (those not above a thousandth of the smallest positive
    // one raised to it; none positive gives the unit sphere), with the normals of the
    // ellipsoid, in the values' colour, placed by their rotation and position. Semi-axes of
    // exactly zero set only the placement.
    void setValues(EllipsoidValues const& values) override;
    // The surface's colour, each component clamped to [0, 1] (a NaN taken as 0); recorded.
    void setColor(float const* rgb);
    gx::SceneNode* getNode() override { return transform.get(); }
    void select() override;
    void deSelect() override;
    bool isSelectable() const override { return true; }

    gxprimitive::Triangle* getSurface() const { return surface.get(); }
    float const* getRecordedColor() const { return color; }

private:
    gx::Handle<gx::GXTransform> transform;
    gx::Handle<gxprimitive::Triangle> surface;
    float color[3] = {1.0f, 1.0f, 0.0f};
};

}  // namespace pm_vis

#endif
