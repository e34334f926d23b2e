// Graphics of the visualization for tests: a factory whose creators make graphics nodes that
// keep what they are told in memory and print the mirrored scene as indented text, so that
// the data tree's mirror can be checked without a scene graph.
#ifndef PM_VIS_TESTSUPPORT_VISTESTGFX_HPP
#define PM_VIS_TESTSUPPORT_VISTESTGFX_HPP

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vis/visgfx/Clients.hpp"
#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfx/ShapeGfx.hpp"
#include "vis/visgfx/Viewer.hpp"

namespace vis_test {

// The number of test graphics nodes alive.
inline int& liveGfx() {
    // A static inside an inline function is one object for the whole program, so all sources that
    // include this header share the count. It is a plain int, so nodes must not be made or
    // destroyed on several threads at once.
    static int live = 0;
    return live;
}

// Formats n values with six significant digits, separated by spaces: 0.5, -0.0 and 1e-13 give
// "(0.5 0 0)", and n = 0 gives "()".
inline std::string numbers(double const* v, int n) {
    std::string s = "(";
    for (int k = 0; k < n; ++k) {
        char buffer[32];
        // Rounding noise below 1e-12 (and -0) prints as 0.
        double const x = std::fabs(v[k]) < 1e-12 ? 0.0 : v[k];
        std::snprintf(buffer, sizeof buffer, "%s%.6g", k ? " " : "", x);
        s += buffer;
    }
    return s + ")";
}

// Widens to double and reuses the overload above; n may be at most 9, the size of the local array.
inline std::string numbers(float const* v, int n) {
    double d[9];
    for (int k = 0; k < n; ++k) d[k] = v[k];
    return numbers(d, n);
}

// What every test graphics node prints, and the nodes attached below it in scene order.
class Printable {
public:
    // Pairs with the increment in the constructor, so the count returns to its earlier value once
    // the nodes made since are gone. Nodes are to be made by name and not copied, because an
    // implicit copy would be counted down without having been counted up.
    virtual ~Printable() { --liveGfx(); }
    virtual std::string line() const = 0;
    // These pointers are not owned: nothing here deletes them, and print follows them, so a child
    // must be removed before it is destroyed.
    std::vector<pm_vis::GfxI*> scene;  // attached children (groups only)
    // Raised by each setter that stores data, so a test can tell whether an update reached the
    // node even when the value stayed the same.
    int setterCalls = 0;

protected:
    explicit Printable(std::string name) : name(std::move(name)) { ++liveGfx(); }
    std::string name;
};

// The scene below gfx, one node per line, children indented by two spaces.
inline void print(pm_vis::GfxI const* gfx, std::string& out, int depth) {
    out += std::string(2 * depth, ' ');
    // Printable is not a base of GfxI but a sibling in the test classes, so only a dynamic_cast
    // gets from one to the other. It yields null both for a null gfx and for a node of another
    // kind; neither is descended into.
    auto const* p = dynamic_cast<Printable const*>(gfx);
    if (!p) {
        out += gfx ? "(foreign)\n" : "(none)\n";
        return;
    }
    out += p->line() + "\n";
    for (pm_vis::GfxI const* child : p->scene) print(child, out, depth + 1);
}

inline std::string print(pm_vis::GfxI const* gfx) {
    std::string out;
    print(gfx, out, 0);
    return out;
}

template <class Base>
class GroupLike : public Base, public Printable {
public:
    explicit GroupLike(std::string name) : Printable(std::move(name)) {}
    bool addChildGfx(pm_vis::GfxI* child) override {
        // Appending makes the printed order the order of attachment; a child added twice would be
        // listed twice.
        scene.push_back(child);
        return true;
    }
    bool removeChildGfx(pm_vis::GfxI* child) override {
        // The child must be attached, because erase needs an iterator to an element and not end().
        // Only the first match goes, and the rest keep their order.
        scene.erase(std::find(scene.begin(), scene.end(), child));
        return true;
    }
};

class GroupGfx : public GroupLike<pm_vis::GroupGfxI> {
public:
    using GroupLike::GroupLike;
    std::string line() const override { return "group " + name; }
};

class TransformGfx : public GroupLike<pm_vis::TransformGfxI> {
public:
    using GroupLike::GroupLike;
    void setTransform(double const* m) override {
        // Copies all sixteen values, so the caller's array need not outlive the call.
        std::copy(m, m + 16, matrix);
        ++setterCalls;
    }
    // Elements 12 to 14 are the top of the fourth column of a column-major matrix, which is the
    // translation.
    std::string line() const override { return "transform " + name + " t=" + numbers(matrix + 12, 3); }
    double matrix[16] = {};
};

class HullGfx : public pm_vis::ConvexHullGfxI, public Printable {
public:
    explicit HullGfx(std::string name) : Printable(std::move(name)) {}
    void setPoints(pmu::vector<math3d::Vector3> const& p, bool) override {
        // Replaces the earlier points instead of adding to them; the flag is ignored.
        points.assign(p.begin(), p.end());
        ++setterCalls;
    }
    void setColor(float const* rgb) override {
        std::copy(rgb, rgb + 3, color);
        ++setterCalls;
    }
    std::string line() const override {
        return "hull " + name + " points=" + std::to_string(points.size()) + " color=" +
               numbers(color, 3);
    }
    std::vector<math3d::Vector3> points;
    float color[3] = {};
};

class EllipsoidGfx : public pm_vis::EllipsoidGfxI, public Printable {
public:
    explicit EllipsoidGfx(std::string name) : Printable(std::move(name)) {}
    void setValues(pm_vis::EllipsoidValues const& v) override {
        values = v;
        ++setterCalls;
    }
    std::string line() const override { return "ellipsoid " + name + " r=" + numbers(values.radii, 3); }
    pm_vis::EllipsoidValues values;
};

class FileGeomGfx : public pm_vis::FileGeomGfxI, public Printable {
public:
    explicit FileGeomGfx(std::string name) : Printable(std::move(name)) {}
    void setFileName(std::string const& f) override {
        file = f;
        ++setterCalls;
    }
    void setColor(float const* rgb) override {
        std::copy(rgb, rgb + 3, color);
        ++setterCalls;
    }
    std::string line() const override { return "file " + name + " " + file + " color=" + numbers(color, 3); }
    std::string file;
    float color[3] = {};
};

class TriadGfx : public pm_vis::TriadGfxI, public Printable {
public:
    explicit TriadGfx(std::string name) : Printable(std::move(name)) {}
    void setFrame(math3d::Transform3 const& f) override {
        frame = f;
        ++setterCalls;
    }
    void setAxisColors(float const* rgb9) override {
        std::copy(rgb9, rgb9 + 9, colors);
        ++setterCalls;
    }
    std::string line() const override {
        double const q[4] = {frame.q.w, frame.q.x, frame.q.y, frame.q.z};
        return "triad " + name + " q=" + numbers(q, 4) + " t=" + numbers(frame.t.values(), 3);
    }
    // Starts with values no real frame has, as a rotation's quaternion cannot be all zero. A triad
    // whose frame was never set thus prints q=(0 0 0 0) t=(9 9 9) and cannot be mistaken for one
    // at the identity.
    math3d::Transform3 frame{math3d::Quaternion(0, 0, 0, 0), math3d::Vector3(9, 9, 9)};
    float colors[9] = {};
};

class CenterOfMassGfx : public pm_vis::CenterOfMassGfxI, public Printable {
public:
    explicit CenterOfMassGfx(std::string name) : Printable(std::move(name)) {}
    void setSize(double s) override {
        size = s;
        ++setterCalls;
    }
    // The address of size serves as an array of one, so the value prints in brackets, as in
    // size=(0.1).
    std::string line() const override { return "cg " + name + " size=" + numbers(&size, 1); }
    double size = 0.0;
};

// The graphics of a mechanism model: a group that also follows the model's events, logging
// every handler call.
class ModelGfx : public GroupLike<pm_vis::GroupGfxI>, public pm_vis::MechModelClientI {
public:
    using GroupLike::GroupLike;
    // Runs the group's own update first and then the model client's step with this node. The
    // result is the group's alone.
    bool updateFromData() override {
        bool const result = GroupGfxI::updateFromData();
        updateFromGfxData(this);
        return result;
    }
    void onAnimStarted() override { events.push_back("started"); }
    void onAnimStopped() override { events.push_back("stopped"); }
    void onAnimPaused() override { events.push_back("paused"); }
    void onAnimContinued() override { events.push_back("continued"); }
    // The time goes through numbers, so a step at 0.05 is logged as "time (0.05)".
    void onAnimTimeStep(double t) override { events.push_back("time " + numbers(&t, 1)); }
    // Besides logging, fetches the options into cached, which the viewer options handler below
    // does not do.
    void onOptionsChanged() override {
        events.push_back("options");
        getOptions(this, cached, true);
    }
    void onViewerOptionsChanged() override { events.push_back("viewer options"); }
    std::string line() const override { return "model " + name; }

    std::vector<std::string> events;
    pm_vis::MechModelOptions cached;
};

// Constructs a T named after the data node and binds it to the node.
template <class T>
class Creator : public pm_vis::GfxCreatorI {
public:
    explicit Creator(std::string signature) : GfxCreatorI(std::move(signature)) {}
    // The node must not be null, since its name is read before the graphics object exists. The new
    // object is returned as a raw pointer and no reference to it is kept here.
    pm_vis::GfxI* createGfx(pm_vis::DataI* d) override {
        ++made;
        T* gfx = new T(d->getName());
        gfx->setData(d);
        return gfx;
    }
    // Counts creations and is never lowered, unlike liveGfx, so a test can tell a node that was
    // rebuilt from one that was kept.
    int made = 0;
};

// A viewer that logs what is asked of it.
class Viewer : public pm_vis::ViewerI {
public:
    bool openWindow(std::string const& n) override { return logged("open " + n); }
    bool closeWindow() override { return logged("close"); }
    bool redraw() override { return logged("redraw"); }
    void fitView() override { logged("fit"); }
    void detachRootGfx() override { logged("detach"); }
    // Logs whether a root was present at the time, so that attaching after the root was cleared
    // shows up as "attach none".
    void attachRootGfx() override { logged(rootGfx ? "attach" : "attach none"); }
    bool logged(std::string const& what) {
        calls.push_back(what);
        return true;
    }
    std::vector<std::string> calls;
};

// Creators for every drawable data interface (none for triangle meshes) and the model.
class Factory : public pm_vis::GfxFactoryI {
public:
    // The body runs once all members are built, so the map and the creators are ready although
    // they are declared further down. The registered pointers refer to members and are valid only
    // as long as this factory lives.
    Factory() {
        for (pm_vis::GfxCreatorI* c : std::vector<pm_vis::GfxCreatorI*>{
                 &group, &transform, &hull, &ellipsoid, &file, &triad, &cg, &model})
            registerCreator(c);
    }
    pm_vis::ViewerI* createViewer() override { return new Viewer; }
    std::map<std::string, pm_vis::GfxCreatorI*>* getCreators() override { return &creators; }

    std::map<std::string, pm_vis::GfxCreatorI*> creators;
    // The strings here and below are the signatures under which creators are found, so each must
    // match that of its data nodes exactly.
    Creator<GroupGfx> group{"pm_vis::GroupDataI"};
    Creator<TransformGfx> transform{"pm_vis::TransformDataI"};
    Creator<HullGfx> hull{"pm_vis::ConvexHullDataI"};
    Creator<EllipsoidGfx> ellipsoid{"pm_vis::EllipsoidDataI"};
    Creator<FileGeomGfx> file{"pm_vis::FileGeomDataI"};
    Creator<TriadGfx> triad{"pm_vis::TriadDataI"};
    Creator<CenterOfMassGfx> cg{"pm_vis::CenterOfMassDataI"};
    Creator<ModelGfx> model{"mech::VisModel"};
};

// Installs a factory for the scope and puts back the one before.
class InstalledFactory {
public:
    // The current factory is saved in the initializer list, before the body replaces it. Nested
    // scopes therefore unwind in order: an inner one restores the outer one's factory. The pointer
    // is not owned, so f must outlive this object.
    explicit InstalledFactory(pm_vis::GfxFactoryI* f) : previous(pm_vis::get_gfx_factory()) {
        pm_vis::set_gfx_factory(f);
    }
    ~InstalledFactory() { pm_vis::set_gfx_factory(previous); }
    // A copy would restore the previous factory a second time, possibly over one installed since.
    InstalledFactory(InstalledFactory const&) = delete;
    InstalledFactory& operator=(InstalledFactory const&) = delete;

private:
    pm_vis::GfxFactoryI* previous;
};

}  // namespace vis_test

#endif
