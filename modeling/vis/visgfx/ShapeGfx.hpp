// Graphics of the shapes: each reads its data node's getters into its pure setters. A node
// whose data is missing or of another kind calls nothing.
#ifndef PM_VIS_SHAPEGFX_HPP
#define PM_VIS_SHAPEGFX_HPP

#include <string>

#include "coreutil/Allocate.hpp"
#include "math3d/Transform3.hpp"
#include "math3d/Vector3.hpp"
#include "vis/visdata/ShapeData.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfx/VisGfxExport.hpp"

namespace pm_vis {

class VISGFX_EXPORT ConvexHullGfxI : public GfxI {
public:
    // The colour, then the points (with the flag false).
    bool updateFromData() override;
    // The meaning of the flag is the graphics implementation's.
    virtual void setPoints(pmu::vector<math3d::Vector3> const& points, bool flag) = 0;
    virtual void setColor(float const* rgb) = 0;
};

class VISGFX_EXPORT EllipsoidGfxI : public GfxI {
public:
    bool updateFromData() override;
    virtual void setValues(EllipsoidValues const& values) = 0;
};

class VISGFX_EXPORT FileGeomGfxI : public GfxI {
public:
    // The file name, then the colour.
    bool updateFromData() override;
    virtual void setFileName(std::string const& fileName) = 0;
    virtual void setColor(float const* rgb) = 0;
};

class VISGFX_EXPORT TriadGfxI : public GfxI {
public:
    // The frame (the identity where the data leaves it unset), then the nine axis colours.
    bool updateFromData() override;
    virtual void setFrame(math3d::Transform3 const& frame) = 0;
    virtual void setAxisColors(float const* rgb9) = 0;
};

// Draws nothing.
class VISGFX_EXPORT TriangleMeshGfxI : public GfxI {
public:
    bool updateFromData() override;
};

class VISGFX_EXPORT CenterOfMassGfxI : public GfxI {
public:
    bool updateFromData() override;
    virtual void setSize(double size) = 0;
};

}  // namespace pm_vis

#endif
