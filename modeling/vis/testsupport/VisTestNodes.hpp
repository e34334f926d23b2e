// Data nodes of the visualization for tests: small producers of every interface of the data
// tree, which count their destruction and record selection.
#ifndef PM_VIS_TESTSUPPORT_VISTESTNODES_HPP
#define PM_VIS_TESTSUPPORT_VISTESTNODES_HPP

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "math3d/Matrix3x3.hpp"
#include "math3d/Transform3.hpp"
#include "vis/visdata/Animation.hpp"
#include "vis/visdata/DataI.hpp"
#include "vis/visdata/GroupData.hpp"
#include "vis/visdata/ShapeData.hpp"

namespace vis_test {

// Counts the destructions of the nodes that are given it.
struct DeathCount {
    int count = 0;
};

// Name, selection log and destruction count shared by the test nodes.
template <class Base>
class Named : public Base {
public:
    explicit Named(std::string name, DeathCount* deaths = nullptr)
        : name(std::move(name)), deaths(deaths) {}
    ~Named() override {
        if (deaths) ++deaths->count;
    }
    std::string getName() override { return name; }
    void doOnSelect() override { selections.push_back("select"); }
    void doOnDeSelect() override { selections.push_back("deselect"); }

    std::string name;
    DeathCount* deaths;
    std::vector<std::string> selections;
};

class TestHull : public Named<pm_vis::ConvexHullDataI> {
public:
    using Named::Named;
    bool getPoints(pmu::vector<math3d::Vector3>& out) const override {
        out.insert(out.end(), points.begin(), points.end());
        return true;
    }
    bool getColor(float* rgb) const override {
        std::copy(color, color + 3, rgb);
        return true;
    }
    std::vector<math3d::Vector3> points;
    float color[3] = {0.5f, 0.5f, 0.5f};
};

class TestEllipsoid : public Named<pm_vis::EllipsoidDataI> {
public:
    using Named::Named;
    pm_vis::EllipsoidValues getValues() const override { return values; }
    pm_vis::EllipsoidValues values;
};

class TestInertia : public Named<pm_vis::InertiaGeomDataI> {
public:
    TestInertia(std::string name, double mass, std::vector<double> inertia,
                DeathCount* deaths = nullptr)
        : Named(std::move(name), deaths), mass(mass), inertia(std::move(inertia)) {}
    double getMass() const override { return mass; }
    void getInertia(double* out) const override { std::copy(inertia.begin(), inertia.end(), out); }
    bool getColor(float* rgb) const override {
        std::copy(color, color + 3, rgb);
        return true;
    }
    double mass;
    std::vector<double> inertia;  // nine values, row by row
    float color[3] = {0.2f, 0.4f, 0.8f};
};

class TestFileGeom : public Named<pm_vis::FileGeomDataI> {
public:
    using Named::Named;
    std::string getFileName() const override { return file; }
    bool getColor(float* rgb) const override {
        std::copy(color, color + 3, rgb);
        return true;
    }
    std::string file = "part.stl";
    float color[3] = {1.0f, 1.0f, 0.0f};
};

class TestTriad : public Named<pm_vis::TriadDataI> {
public:
    using Named::Named;
    // Leaves the frame alone unless a pose is set.
    bool getFrame(math3d::Transform3& out) const override {
        if (!hasFrame) return false;
        out = frame;
        return true;
    }
    bool getAxisColors(float* rgb) const override {
        float const rgb9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(rgb9, rgb9 + 9, rgb);
        return true;
    }
    bool hasFrame = false;
    math3d::Transform3 frame;
};

class TestMesh : public Named<pm_vis::TriangleMeshDataI> {
public:
    using Named::Named;
};

class TestCenterOfMass : public Named<pm_vis::CenterOfMassDataI> {
public:
    using Named::Named;
    double getSize() const override { return 1.0; }
};

// The concrete group and transform nodes with a name.
class NamedGroupData : public pm_vis::GroupData {
public:
    NamedGroupData(std::string name, bool ownsChildren)
        : GroupData(ownsChildren), name(std::move(name)) {}
    std::string getName() override { return name; }
    std::string name;
};

class NamedTransformData : public pm_vis::TransformData {
public:
    NamedTransformData(std::string name, bool ownsChildren, double const* m)
        : TransformData(ownsChildren, m), name(std::move(name)) {}
    std::string getName() override { return name; }
    std::string name;
};

// A group producer whose children may be null; it changes its children only through the
// operations below, which fire as a producer must.
class TestGroup : public Named<pm_vis::GroupDataI> {
public:
    using Named::Named;
    unsigned long numChildren() const override { return children.size(); }
    pm_vis::DataI* getChild(unsigned long i) override { return children[i]; }
    pm_vis::DataI const* getChild(unsigned long i) const override { return children[i]; }
    std::vector<pm_vis::DataI*> children;  // not owned
};

// A body: primary and secondary children, a transform of its own. Changes of the primary list
// fire the node's signals.
class BodyNode : public Named<pm_vis::BodyDataI> {
public:
    using Named::Named;
    // Announces the removal of each primary child before deleting it, as a producer must.
    ~BodyNode() override {
        for (pm_vis::DataI* c : primary) {
            childRemoved.fire(c);
            delete c;
        }
        for (pm_vis::DataI* c : secondary) delete c;
    }
    bool getBodyTransform(double* m) const override {
        std::copy(pose, pose + 16, m);
        return true;
    }
    unsigned long numPrimaryChildren() const override { return primary.size(); }
    pm_vis::DataI* getPrimaryChild(unsigned long i) override { return primary[i]; }
    pm_vis::DataI const* getPrimaryChild(unsigned long i) const override { return primary[i]; }
    unsigned long numSecondaryChildren() const override { return secondary.size(); }
    pm_vis::DataI* getSecondaryChild(unsigned long i) override { return secondary[i]; }
    pm_vis::DataI const* getSecondaryChild(unsigned long i) const override {
        return secondary[i];
    }

    void addPrimary(pm_vis::DataI* child) {
        primary.push_back(child);
        childAdded.fire(child);
    }
    void removePrimary(pm_vis::DataI* child) {
        childRemoved.fire(child);
        primary.erase(std::find(primary.begin(), primary.end(), child));
        delete child;
    }
    void setPose(double const* m) {
        std::copy(m, m + 16, pose);
        transformChanged.fire();
    }

    std::vector<pm_vis::DataI*> primary;    // owned
    std::vector<pm_vis::DataI*> secondary;  // owned
    double pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A mechanism model: a group with the model interface, keeping its options in memory and, when
// asked to persist, in a second record that stands for the model's stored settings.
class TestModel : public pm_vis::GroupData, public pm_vis::MechModelI {
public:
    TestModel() : GroupData(true) {}
    // Selects a creator of its own, as the mechanism model does.
    std::string signature() const override { return "mech::VisModel"; }
    std::string getName() override { return "model"; }
    void doStart() override {}
    void doStop() override {}
    void doPause() override {}
    void doContinue() override {}
    void setOptions(pm_vis::MechModelOptions const& o, bool persist) override {
        options = o;
        if (persist) stored = o;
    }
    void saveViewerOptions(pm_vis::ViewerOptions const& o) override { viewer = o; }
    void getOptions(pm_vis::MechModelOptions& o, bool load) override {
        o = load ? stored : options;
    }
    void getViewerOptions(pm_vis::ViewerOptions& o) override { o = viewer; }

    pm_vis::MechModelOptions options, stored;
    pm_vis::ViewerOptions viewer;
};

// The inertia tensor, nine values row by row, of a solid box of the given mass whose sides
// (along its own x, y and z) are turned by R: R diag(m (b² + c²) / 12, ...) R'.
inline std::vector<double> boxInertia(double mass, math3d::Vector3 const& sides,
                                      math3d::Matrix3x3 const& R) {
    double const a2 = sides.x * sides.x, b2 = sides.y * sides.y, c2 = sides.z * sides.z;
    math3d::Matrix3x3 const local(math3d::Vector3(mass * (b2 + c2) / 12, 0, 0),
                                  math3d::Vector3(0, mass * (a2 + c2) / 12, 0),
                                  math3d::Vector3(0, 0, mass * (a2 + b2) / 12), false);
    math3d::Matrix3x3 const I = R * local * R.transpose();
    return std::vector<double>(I.values(), I.values() + 9);
}

// The 16 doubles, column-major, of a rigid pose: rotation columns in 0-2, 4-6, 8-10,
// translation in 12-14.
inline std::vector<double> columnMajor(math3d::Transform3 const& pose) {
    std::vector<double> m(16, 0.0);
    math3d::Vector3 const axes[3] = {math3d::Vector3::I, math3d::Vector3::J, math3d::Vector3::K};
    for (int c = 0; c < 3; ++c) {
        math3d::Vector3 const col = pose.q.rotate(axes[c]);
        m[4 * c] = col.x;
        m[4 * c + 1] = col.y;
        m[4 * c + 2] = col.z;
    }
    m[12] = pose.t.x;
    m[13] = pose.t.y;
    m[14] = pose.t.z;
    m[15] = 1.0;
    return m;
}

}  // namespace vis_test

#endif
