// What the tests of the host graphics share: the graphics system started with the GUI class
// of the windows, the library's factory switched on, viewers made by it, and host arrays that
// the test owns.
#ifndef PM_VIS_GXHOSTFIXTURE_HPP
#define PM_VIS_GXHOSTFIXTURE_HPP

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/gx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_gui.hpp"
#include "corvex_standin/gx_shapes.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"
#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"
#include "vis/visgfxhost/GxViewer.hpp"

namespace gxhost_test {

namespace gui = corvex_standin::gx::gui;
namespace sg = corvex_standin::gx;
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

struct ArrayDeleter {
    void operator()(cxArray* a) const { cxDestroyArray(a); }
};
using Array = std::unique_ptr<cxArray, ArrayDeleter>;

inline Array text(const char* t) { return Array(cxCreateString(t)); }
inline Array number(double v) { return Array(cxCreateDoubleScalar(v)); }

// A handle of the node as the host passes one.
inline Array handleOf(gx::SceneNode* node) { return Array(datatypes::COSInterfaceCC::toArray(node->getInterface())); }

// A data node of a shape the test's own graphics draw.
class ShapeData : public pm_vis::DataI {
public:
    explicit ShapeData(std::string name) : name(std::move(name)) {}
    std::string signature() const override { return "gxhost_test::Shape"; }
    std::string getName() override { return name; }
    void doOnSelect() override { events.push_back("select " + name); }
    void doOnDeSelect() override { events.push_back("deselect " + name); }
    std::string name;
    std::vector<std::string> events;
};

// A selectable box: its node is registered with the factory while it lives.
class ShapeGfx : public pm_vis::GfxI, public pm_vis::GxBaseGfxI {
public:
    static pm_vis::GfxI* create(pm_vis::DataI* d) {
        auto* g = new ShapeGfx(d->getName());
        g->setData(d);
        return g;
    }
    explicit ShapeGfx(std::string const& name) {
        const uint8_t grey[4] = {128, 128, 128, 255};
        box = sg::makeBox(1, 1, 1, grey);
        box->setDescription(name.c_str(), C0);
        pm_vis::GXGfxFactory::get()->registerNode(box.get(), this);
    }
    ~ShapeGfx() override {
        pm_vis::GXGfxFactory::get()->unregisterNode(box.get());
        detachNode(box.get());
    }
    bool updateFromData() override { return true; }
    gx::SceneNode* getNode() override { return box.get(); }
    void select() override { log.push_back("select"); }
    void deSelect() override { log.push_back("deSelect"); }
    bool isSelectable() const override { return true; }
    gx::Handle<gxprimitive::Triangle> box;
    std::vector<std::string> log;
};

inline pm_vis::DefaultGfxCreator<ShapeGfx> const shapeCreator("gxhost_test", "Shape");

class GxHost : public ::testing::Test {
protected:
    void SetUp() override {
        sg::startGraphics();
        gui::install();
        pm_vis::set_gxfactory_guitemplate(nullptr);
        pm_vis::set_gfx_factory(pm_vis::get_gxgfx_factory());
    }
    void TearDown() override {
        viewers.clear();
        pm_vis::set_gfx_factory(nullptr);
        pm_vis::set_gxfactory_guitemplate(nullptr);
    }

    pm_vis::GxViewer& newViewer() {
        viewers.emplace_back(static_cast<pm_vis::GxViewer*>(pm_vis::GXGfxFactory::get()->createViewer()));
        return *viewers.back();
    }
    // The GUI window of a viewer.
    static const gui::Window& windowOf(pm_vis::GxViewer& viewer) {
        auto* wrapper = dynamic_cast<pm_vis::GxGUIMWrapper*>(viewer.getGUI());
        const gui::Window* w = wrapper ? gui::windowOf(wrapper->getGuiObject()) : nullptr;
        if (!w) throw std::runtime_error("the viewer has no window of the GUI class");
        return *w;
    }
    // The calls made to the GUI class since the last clear, those of the given names only.
    static std::vector<std::string> guiCalls(std::vector<std::string> const& names) {
        std::vector<std::string> out;
        for (std::string const& call : gui::callLog())
            for (std::string const& n : names)
                if (call.compare(0, n.size() + 1, n + "(") == 0) out.push_back(call);
        return out;
    }

    std::vector<std::unique_ptr<pm_vis::GxViewer>> viewers;
};

}  // namespace gxhost_test

#endif
