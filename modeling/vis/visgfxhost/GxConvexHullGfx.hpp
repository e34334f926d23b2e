// The graphics of a convex-hull data node: the hull of its points as flat-shaded triangles
// under one transform node, computed by the host's "convhulln" for more than three points.
// Degenerate hulls are drawn as lines: two points give one segment, a hull whose faces are all
// degenerate (collinear points) the outlines of those faces.
#ifndef PM_VIS_GXCONVEXHULLGFX_HPP
#define PM_VIS_GXCONVEXHULLGFX_HPP

#include <string>

#include "corvex/gx.hpp"
#include "vis/visgfx/ShapeGfx.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {

class VISGFXHOST_EXPORT GxConvexHullGfx : public ConvexHullGfxI, public GxBaseGfxI {
public:
    static GfxI* create(DataI* data);
    // The transform node described by the name, with the host's hit handling, recorded in the
    // factory's node registry; yellow.
    explicit GxConvexHullGfx(std::string const& name);
    ~GxConvexHullGfx() override;

    // Draws the hull of the distinct points (the first of equal points kept). Fewer than two
    // change nothing; two give a segment 3 pixels wide (and take away the faces shown before);
    // more give the triangles, with their outlines when allEdges is true or when every face is
    // degenerate. A host error of "convhulln", or faces it gives that name no point, pass out
    // as the family's message exception.
    void setPoints(pmu::vector<math3d::Vector3> const& points, bool allEdges) override;
    // applyColor, its result dropped.
    void setColor(float const* rgb) override;
    // The colour of faces and edges, recorded; false, changing nothing, when a component is
    // not within [0, 1].
    bool applyColor(float const* rgb);
    gx::SceneNode* getNode() override { return transform.get(); }
    // The highlight colour, the recorded colour kept; the recorded colour again.
    void select() override;
    void deSelect() override;
    bool isSelectable() const override { return true; }

    gxprimitive::Triangle* getFaces() const { return faces.get(); }
    gxprimitive::Line* getEdges() const { return edges.get(); }
    float const* getRecordedColor() const { return color; }

private:
    float color[3] = {1.0f, 1.0f, 0.0f};
    gx::Handle<gx::GXTransform> transform;
    gx::Handle<gxprimitive::Line> edges;
    gx::Handle<gxprimitive::Triangle> faces;
};

}  // namespace pm_vis

#endif
