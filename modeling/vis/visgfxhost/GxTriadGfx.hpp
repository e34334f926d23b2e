// Two markers of the host graphics: a coordinate frame drawn as three coloured axis lines of
// length 5 placed by the frame, and a centre of mass drawn as a disc of alternating black and
// white quarters with an outline and a cross. Both hang below a pin container.
#ifndef PM_VIS_GXTRIADGFX_HPP
#define PM_VIS_GXTRIADGFX_HPP

#include <cstdint>
#include <string>

#include "corvex/gx.hpp"
#include "vis/visgfx/ShapeGfx.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"
#include "vis/visobjects/PMPinContainer.hpp"

namespace pm_vis {

// Scene: frame transform -> pin container (reorienting) -> axes transform -> x, y, z lines.
class VISGFXHOST_EXPORT GxTriadGfx : public TriadGfxI, public GxBaseGfxI {
public:
    static GfxI* create(DataI* data);
    // The scene above with three red axes, the host's hit handling, the frame transform in the
    // factory's node registry and described by the name.
    explicit GxTriadGfx(std::string const& name);
    ~GxTriadGfx() override;

    // The frame transform's matrix: the rotation of the frame's quaternion and its translation.
    void setFrame(math3d::Transform3 const& frame) override;
    // applyColors, its result dropped.
    void setAxisColors(float const* rgb9) override;
    // The x, y and z axes' colours (red, green, blue each) as the bytes truncate(v x 255 + 0.5),
    // recorded; a NaN component counts as 0. Stops with false at the first component below 0
    // or above 1: the axes before keep their new colours, that one and the later ones their
    // old ones.
    bool applyColors(float const* rgb9);
    gx::SceneNode* getNode() override { return frame.get(); }
    void select() override;
    void deSelect() override;
    bool isSelectable() const override { return true; }

    gx::PMPinContainer* getPin() const { return pin.get(); }
    gx::GXTransform* getAxes() const { return axes.get(); }
    gxprimitive::Line* getAxis(int k) const { return lines[k].get(); }
    float const* getRecordedColors() const { return colors; }

private:
    gx::Handle<gx::GXTransform> frame;
    gx::Handle<gx::PMPinContainer> pin;
    gx::Handle<gx::GXTransform> axes;
    gx::Handle<gxprimitive::Line> lines[3];
    float colors[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
};

// Scene: pin container -> inner transform -> disc, outline and cross.
class VISGFXHOST_EXPORT GxCenterOfMassGfx : public CenterOfMassGfxI, public GxBaseGfxI {
public:
    static GfxI* create(DataI* data);
    // The nodes without geometry, the host's hit handling, the pin container in the factory's
    // node registry and described by the name.
    explicit GxCenterOfMassGfx(std::string const& name);
    ~GxCenterOfMassGfx() override;

    // Builds the marker of radius r: a disc of 32 triangles around the centre in quarters of
    // black and white, its closed outline 2 pixels wide and a cross reaching 1.5 r along x and y.
    void setSize(double r) override;
    // The disc's colours: triangle i gets b when i div 8 is odd, a otherwise.
    void setQuadrantColors(uint8_t const* a, uint8_t const* b);
    gx::SceneNode* getNode() override { return root.get(); }
    // The white quarters in the highlight colour; white again.
    void select() override;
    void deSelect() override;
    bool isSelectable() const override { return true; }

    gx::GXTransform* getInner() const { return inner.get(); }
    gxprimitive::Triangle* getDisc() const { return disc.get(); }
    gxprimitive::Line* getOutline() const { return outline.get(); }
    gxprimitive::Line* getCross() const { return cross.get(); }

private:
    gx::Handle<gx::PMPinContainer> root;
    gx::Handle<gx::GXTransform> inner;
    gx::Handle<gxprimitive::Triangle> disc;
    gx::Handle<gxprimitive::Line> outline;
    gx::Handle<gxprimitive::Line> cross;
};

}  // namespace pm_vis

#endif
