// The shapes of the data tree. Getters return true when they filled their output; colours are
// RGB triples of floats written into the caller's array.
#ifndef PM_VIS_SHAPEDATA_HPP
#define PM_VIS_SHAPEDATA_HPP

#include <string>

#include "coreutil/Allocate.hpp"
#include "math3d/Transform3.hpp"
#include "math3d/Vector3.hpp"
#include "vis/visdata/DataI.hpp"
#include "vis/visdata/VisDataExport.hpp"

namespace pm_vis {

class VISDATA_EXPORT ConvexHullDataI : public DataI {
public:
    std::string signature() const override;
    // Appends the points whose convex hull is drawn.
    virtual bool getPoints(pmu::vector<math3d::Vector3>& points) const = 0;
    virtual bool getColor(float* rgb) const = 0;
};

// What an ellipsoid node hands to its graphics. A default record is the degenerate ellipsoid:
// zero centre and radii, identity axes, black.
struct VISDATA_EXPORT EllipsoidValues {
    double center[3] = {0.0, 0.0, 0.0};
    // A rotation stored row by row; its column k is the direction of semi-axis k.
    double axes[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    double radii[3] = {0.0, 0.0, 0.0};
    float color[3] = {0.0f, 0.0f, 0.0f};
};

class VISDATA_EXPORT EllipsoidDataI : public DataI {
public:
    std::string signature() const override;
    virtual EllipsoidValues getValues() const = 0;
};

// The solid ellipsoid of uniform density with a body's mass and principal moments of inertia.
// Its graphics are those of an ellipsoid.
class VISDATA_EXPORT InertiaGeomDataI : public EllipsoidDataI {
public:
    // Centred at the origin; the axes are the principal axes found by the host's "svd" of the
    // inertia tensor, turned into the proper rotation nearest to the identity, and the radii
    // those of the ellipsoid with the principal moments, sqrt(5 (I1 + I2 + I3 - 2 Ik) / (2 m)),
    // 0 where that is not positive. A mass below 1e-10 gives the degenerate record without a
    // host call. A tensor that is not positive semi-definite is reported through pmu_assertion
    // and also gives the degenerate record: the body stays, drawn without an ellipsoid. A host
    // error of "svd" propagates as the family's message exception.
    EllipsoidValues getValues() const override;
    virtual double getMass() const = 0;
    // The 3x3 inertia tensor, nine doubles row by row.
    virtual void getInertia(double* inertia) const = 0;
    virtual bool getColor(float* rgb) const = 0;
};

class VISDATA_EXPORT FileGeomDataI : public DataI {
public:
    std::string signature() const override;
    // The graphics file to draw.
    virtual std::string getFileName() const = 0;
    virtual bool getColor(float* rgb) const = 0;
};

class VISDATA_EXPORT TriadDataI : public DataI {
public:
    std::string signature() const override;
    // The triad's pose.
    virtual bool getFrame(math3d::Transform3& frame) const = 0;
    // Nine floats: the colours of the x, y and z axes.
    virtual bool getAxisColors(float* rgb) const = 0;
};

// No graphics draws a triangle mesh.
class VISDATA_EXPORT TriangleMeshDataI : public DataI {
public:
    std::string signature() const override;
};

class VISDATA_EXPORT CenterOfMassDataI : public DataI {
public:
    std::string signature() const override;
    virtual double getSize() const = 0;
};

}  // namespace pm_vis

#endif
