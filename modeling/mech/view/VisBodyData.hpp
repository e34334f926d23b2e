// The view nodes of a body: the body node that the animation moves, and below it the body's
// geometry (a convex hull of its frame origins, its inertia ellipsoid or a graphics file), its
// centre-of-mass marker and a triad per working frame. Every node borrows its body (and the
// triad its frame): the machine view drops its nodes before the body's machine goes.
//
// Poses come from the frames' World values: positions in m, rotations as nine values read
// column by column.
#ifndef MECH_VIEW_VISBODYDATA_HPP
#define MECH_VIEW_VISBODYDATA_HPP

#include <string>

#include "coreutil/Allocate.hpp"
#include "math3d/Transform3.hpp"
#include "math3d/Vector3.hpp"
#include "mech/MechBuildExport.hpp"
#include "vis/visdata/DataI.hpp"
#include "vis/visdata/GroupData.hpp"
#include "vis/visdata/ShapeData.hpp"

class CBody;
class WFrame;

namespace mech {

// The World pose of a working frame (zero translation when it has no position values).
MECHBUILD_EXPORT math3d::Transform3 framePose(const WFrame& frame);

class MECHBUILD_EXPORT VisBodyData : public pm_vis::BodyDataI {
public:
    // At the pose of the body's frame "CG" (the assertion "iter != wfrmList.end()" without
    // one). A body drawn from a graphics file ("GraphicsMode" "GFXFILE") also takes the index
    // of the frame "AttachedToCS" names and the length factor of that frame's units.
    explicit VisBodyData(CBody* body);
    // Fires childRemoved for each primary child, then deletes them.
    ~VisBodyData() override;

    std::string getName() override;
    // Highlight and unhighlight the body's system when the model's HighlightModel is on.
    void doOnSelect() override;
    void doOnDeSelect() override;

    bool getBodyTransform(double* m) const override;
    unsigned long numPrimaryChildren() const override;
    pm_vis::DataI* getPrimaryChild(unsigned long i) override;
    pm_vis::DataI const* getPrimaryChild(unsigned long i) const override;
    // No operation adds secondary children.
    unsigned long numSecondaryChildren() const override;
    pm_vis::DataI* getSecondaryChild(unsigned long i) override;
    pm_vis::DataI const* getSecondaryChild(unsigned long i) const override;

    // Primary children, the node's signals fired around each change.
    bool add(pm_vis::DataI* child);
    bool remove(pm_vis::DataI* child, bool deleteChild);
    bool remove(unsigned long index, unsigned long count, bool deleteChildren);
    bool removeAll(bool deleteChildren);

    // The pose of working frame idx relative to the current pose (the assertion
    // "idx < wfrmList.size()" for an index beyond the frames).
    bool getFrameTransform(unsigned long idx, math3d::Transform3& out) const;
    // The new pose from the engine: nine rotation values (column by column) applied to the CG
    // rotation, and the position; fires transformChanged.
    void setBodyPose(const double* rotation, const double* position);
    unsigned long getGeometryFrameIndex() const { return fGeometryFrameIndex; }
    double getGeometryUnitFactor() const { return fGeometryUnitFactor; }

    CBody* getBody() const { return fBody; }
    const math3d::Transform3& getPose() const { return fPose; }

private:
    const CBody& body() const;

    CBody* fBody;
    math3d::Transform3 fCGPose;
    math3d::Transform3 fPose;
    double fGeometryUnitFactor = 1.0;
    unsigned long fGeometryFrameIndex = 0;
    pm_vis::GroupData fPrimary{true};
    pm_vis::GroupData fSecondary{true};
};

class MECHBUILD_EXPORT VisCenterOfMassData : public pm_vis::CenterOfMassDataI {
public:
    explicit VisCenterOfMassData(CBody* body) : fBody(body) {}
    // "CG of " and the body's name.
    std::string getName() override;
    void doOnSelect() override;
    void doOnDeSelect() override;
    double getSize() const override;

private:
    CBody* fBody;
};

class MECHBUILD_EXPORT VisFileGeomData : public pm_vis::FileGeomDataI {
public:
    explicit VisFileGeomData(CBody* body) : fBody(body) {}
    std::string getName() override;
    void doOnSelect() override;
    void doOnDeSelect() override;
    // "GraphicsFileName", as the host's file search finds it on the path (unchanged when it
    // finds nothing). A body not drawn from a file is the assertion graphicsMode == "GFXFILE".
    std::string getFileName() const override;
    bool getColor(float* rgb) const override;

private:
    CBody* fBody;
};

class MECHBUILD_EXPORT VisHullGeomData : public pm_vis::ConvexHullDataI {
public:
    explicit VisHullGeomData(CBody* body) : fBody(body) {}
    std::string getName() override;
    void doOnSelect() override;
    void doOnDeSelect() override;
    // The origins of the body's frames other than "CG" in the CG frame.
    bool getPoints(pmu::vector<math3d::Vector3>& points) const override;
    bool getColor(float* rgb) const override;

private:
    CBody* fBody;
};

class MECHBUILD_EXPORT VisInertiaGeomData : public pm_vis::InertiaGeomDataI {
public:
    explicit VisInertiaGeomData(CBody* body) : fBody(body) {}
    std::string getName() override;
    void doOnSelect() override;
    void doOnDeSelect() override;
    // kg, and kg m^2 about the CG as the body holds them (zero before the body's compile).
    double getMass() const override;
    void getInertia(double* inertia) const override;
    bool getColor(float* rgb) const override;

private:
    CBody* fBody;
};

class MECHBUILD_EXPORT VisTriadData : public pm_vis::TriadDataI {
public:
    VisTriadData(CBody* body, WFrame* frame, unsigned long index)
        : fFrame(frame), fBody(body), fIndex(index) {}
    // The frame's name, " of " and the body's name ("CS of " and the body's name for a frame
    // without a name).
    std::string getName() override;
    void doOnSelect() override;
    void doOnDeSelect() override;
    // The frame's pose in the body's CG frame.
    bool getFrame(math3d::Transform3& frame) const override;
    // x red, y green, z blue.
    bool getAxisColors(float* rgb) const override;
    unsigned long getFrameIndex() const { return fIndex; }

private:
    WFrame* fFrame;
    CBody* fBody;
    unsigned long fIndex;
};

}  // namespace mech

#endif
