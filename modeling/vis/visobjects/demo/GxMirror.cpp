#include "GxMirror.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_shapes.hpp"
#include "vis/visgfx/GfxI.hpp"
#include "vis/visgfx/ShapeGfx.hpp"
#include "vis/visobjects/PMPinContainer.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visobjects/PMViewDependentGroup.hpp"

namespace vis_gx_demo {

namespace {

namespace sg = corvex_standin::gx;
using gui_objects::Matrix4x4d;
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// What every graphics node of the factory holds: the scene node it shows, destroyed with it.
// Nodes of children attached below it are only detached then; their graphics destroy them.
class SceneNodeHolder {
public:
    virtual ~SceneNodeHolder() {
        if (node.isValid()) node->destroy();
    }
    gx::Group* sceneNode() const { return node.get(); }

protected:
    explicit SceneNodeHolder(gx::Handle<gx::Group> n) : node(std::move(n)) {}
    gx::Handle<gx::Group> node;
};

gx::Handle<gx::Group> asGroup(gx::HandleBase const& h) {
    gx::Handle<gx::Group> g;
    g.initializeReference(h.getNode());
    return g;
}

// Sets m, 16 doubles column-major, as the matrix of t.
void setMatrix(gx::GXTransform& t, double const* m) {
    gui_objects::CxArrayDtor a(cxCreateDoubleMatrix(4, 4, cxREAL));
    std::copy(m, m + 16, cxGetPr(a.get()));
    t.setMatrix(a.get(), C0);
}

void toBytes(float const* rgb, uint8_t* rgba) {
    for (int k = 0; k < 3; ++k)
        rgba[k] = static_cast<uint8_t>(std::clamp(rgb[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    rgba[3] = 255;
}

// A group or transform whose children's scene nodes hang below its own.
template <class Base>
class GroupLikeGfx : public Base, public SceneNodeHolder {
public:
    using SceneNodeHolder::SceneNodeHolder;
    bool addChildGfx(pm_vis::GfxI* child) override {
        gx::SceneNode* n = sceneNodeOf(child);
        if (!n) return false;
        n->setParent(node.get(), C0);
        return true;
    }
    bool removeChildGfx(pm_vis::GfxI* child) override {
        gx::SceneNode* n = sceneNodeOf(child);
        if (!n || n->getParent() != node.get()) return false;
        n->setParent(static_cast<gx::SceneNode*>(nullptr), C0);  // its graphics still hold it
        return true;
    }
};

class GroupGfx : public GroupLikeGfx<pm_vis::GroupGfxI> {
public:
    GroupGfx() : GroupLikeGfx(sg::create<gx::Group>("Group")) {}
};

class TransformGfx : public GroupLikeGfx<pm_vis::TransformGfxI> {
public:
    TransformGfx() : GroupLikeGfx(asGroup(sg::makeTransform(Matrix4x4d()))) {}
    void setTransform(double const* m) override { setMatrix(*static_cast<gx::GXTransform*>(sceneNode()), m); }
};

// A shape below a transform of its own; setters that change the shape make it anew.
class ShapeHolder : public SceneNodeHolder {
protected:
    ShapeHolder() : SceneNodeHolder(asGroup(sg::makeTransform(Matrix4x4d()))) {}
    gx::GXTransform& place() { return *static_cast<gx::GXTransform*>(sceneNode()); }
    void replaceShape(gx::HandleBase const& made) {
        if (shape.isValid()) shape->destroy();
        shape.initializeReference(made.getNode());
        if (shape.isValid()) shape->setParent(node.get(), C0);
    }
    gx::Handle<gx::SceneNode> shape;
};

// Draws the box that bounds the points, placed at its centre.
class HullGfx : public pm_vis::ConvexHullGfxI, public ShapeHolder {
public:
    void setColor(float const* rgb) override {
        toBytes(rgb, color);
        rebuild();
    }
    void setPoints(pmu::vector<math3d::Vector3> const& p, bool) override {
        points.assign(p.begin(), p.end());
        rebuild();
    }

private:
    void rebuild() {
        if (points.empty()) return replaceShape(gx::HandleBase());
        gui_objects::BoundingVolume box;
        for (math3d::Vector3 const& v : points) box.add({v.x, v.y, v.z});
        gui_objects::Point3d const c = box.getCenter(), w = box.getWidths();
        double const m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.x, c.y, c.z, 1};
        setMatrix(place(), m);
        replaceShape(sg::makeBox(w.x, w.y, w.z, color));
    }
    std::vector<math3d::Vector3> points;
    uint8_t color[4] = {128, 128, 128, 255};
};

// The ellipsoid surface along its axes about its centre; none for zero radii.
class EllipsoidGfx : public pm_vis::EllipsoidGfxI, public ShapeHolder {
public:
    void setValues(pm_vis::EllipsoidValues const& v) override {
        // The axes come row by row, their columns the semi-axis directions.
        double m[16] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[4 * c + r] = v.axes[3 * r + c];
        std::copy(v.center, v.center + 3, m + 12);
        m[15] = 1;
        setMatrix(place(), m);
        uint8_t rgba[4];
        toBytes(v.color, rgba);
        if (v.radii[0] > 0 || v.radii[1] > 0 || v.radii[2] > 0)
            replaceShape(sg::makeEllipsoid(v.radii[0], v.radii[1], v.radii[2], 16, 32, rgba));
        else
            replaceShape(gx::HandleBase());
    }
};

// A coordinate triad at its frame, pinned to the view: its size on the screen stays the same
// and it turns with the scene.
class TriadGfx : public pm_vis::TriadGfxI, public ShapeHolder {
public:
    TriadGfx() {
        gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
        pin->setReorient(true, datatypes::CLIENT_PUBLIC);
        pin->setParent(node.get(), C0);
        gx::Handle<gx::GXTransform> content = sg::makeTransform(Matrix4x4d());
        content->setParent(pin.get(), C0);
        lines = sg::makeTriad(9, 3);
        lines->setParent(content.get(), C0);
    }
    void setFrame(math3d::Transform3 const& f) override { setMatrix(place(), vis_test::columnMajor(f).data()); }
    // One colour per axis segment.
    void setAxisColors(float const* rgb9) override {
        gui_objects::CxArrayDtor a(cxCreateNumericMatrix(4, 3, cxUINT8_CLASS, cxREAL));
        auto* p = static_cast<uint8_t*>(cxGetData(a.get()));
        for (int k = 0; k < 3; ++k) toBytes(rgb9 + 3 * k, p + 4 * k);
        lines->setColorData(a.get(), C0);
    }

private:
    gx::Handle<gxprimitive::Line> lines;
};

// Makes a T, describes its scene node by the data node's name, and binds it to the node.
template <class T>
class Creator : public pm_vis::GfxCreatorI {
public:
    explicit Creator(std::string signature) : GfxCreatorI(std::move(signature)) {}
    pm_vis::GfxI* createGfx(pm_vis::DataI* d) override {
        auto* gfx = new T;
        gfx->sceneNode()->setDescription(d->getName().c_str(), C0);
        gfx->setData(d);
        return gfx;
    }
};

}  // namespace

gx::SceneNode* sceneNodeOf(pm_vis::GfxI* gfx) {
    auto* holder = dynamic_cast<SceneNodeHolder*>(gfx);
    return holder ? holder->sceneNode() : nullptr;
}

// ---- GxViewer

GxViewer::GxViewer() {
    root = sg::create<gx::Group>("Group");
    root->setDescription("scene", C0);
    cam = sg::create<gx::PMCamera3D>("PMCamera3D");
    cam->setDescription("camera", C0);
    cam->setParent(root.get(), C0);
    cam->setViewAngle(0, C0);  // orthographic: pinned triads sit on their frames
    cam->setUpVector({0, 0, 1}, C0);
    cam->setPosition({5, -8, 5}, C0);
    cam->setTarget({0, 0, 0.3}, C0);
    gx::Handle<gx::PMViewDependentGroup> lights = sg::create<gx::PMViewDependentGroup>("PMViewDependentGroup");
    lights->setDescription("lights", C0);
    lights->setParent(cam.get(), C0);
    for (int k = 0; k < 2; ++k) {
        gx::Handle<gx::Light> light = sg::create<gx::Light>("Light");
        light->setLightColor(datatypes::RGBAColor(k ? 0.45 : 0.8, k ? 0.45 : 0.8, k ? 0.5 : 0.75), C0);
        light->setParent(lights.get(), C0);
    }
}

GxViewer::~GxViewer() {
    detachRootGfx();  // the root graphics, deleted after this, destroy their own nodes
    if (root.isValid()) root->destroy();
}

bool GxViewer::redraw() {
    sg::updateScene(*root);
    return true;
}

void GxViewer::fitView() {
    cam->fit();
    redraw();
}

void GxViewer::detachRootGfx() {
    gx::SceneNode* n = sceneNodeOf(rootGfx);
    if (n && n->getParent() == cam.get()) n->setParent(static_cast<gx::SceneNode*>(nullptr), C0);
}

void GxViewer::attachRootGfx() {
    if (gx::SceneNode* n = sceneNodeOf(rootGfx)) n->setParent(cam.get(), C0);
}

// ---- GxFactory

GxFactory::GxFactory() {
    sg::startGraphics();
    owned.emplace_back(new Creator<GroupGfx>("pm_vis::GroupDataI"));
    owned.emplace_back(new Creator<TransformGfx>("pm_vis::TransformDataI"));
    owned.emplace_back(new Creator<HullGfx>("pm_vis::ConvexHullDataI"));
    owned.emplace_back(new Creator<EllipsoidGfx>("pm_vis::EllipsoidDataI"));
    owned.emplace_back(new Creator<TriadGfx>("pm_vis::TriadDataI"));
    for (auto const& c : owned) registerCreator(c.get());
}

}  // namespace vis_gx_demo
