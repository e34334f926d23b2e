// The host function table "pv_gxgfx": closing a viewer's window, hit events, the GUI object of
// a viewer, the GUI template of new viewers, and the switch that makes this library the
// visualization's graphics implementation. No exception but the host's own error leaves a
// gateway.
#include <cctype>
#include <string>

#include "corvex/cxe.h"
#include "corvex/qobs.hpp"
#include "corvex/ut.h"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"
#include "vis/visgfxhost/GxFileGeomGfx.hpp"
#include "vis/visgfxhost/GxViewer.hpp"

namespace pm_vis {

namespace {

// Raises the family's errors of a wrong input count, thrown as pmc::Exception pointers.
void checkInputCount(int min, int max, int n) {
    if (n < min) throw pmc::Exception::create("pmc:cx:InsufficientInputs", "", "", "", "");
    if (n > max) throw pmc::Exception::create("pmc:cx:ExcessiveInputs", "", "", "", "");
}

// The id has no area, so no catalogue holds it; its message is its one argument.
[[noreturn]] void invalidArgument() {
    throw pmc::Exception::create(pmu::string("Torvane:NOT_VALID_ARGUMENT"), pmu::string("The arugument is not valid\n"));
}

// Runs a gateway's body; every failure reaches the host as a host error.
template <class Body>
void gateway(Body&& body) {
    try {
        body();
    } catch (...) {
        pmc::rethrow_as_host_error();
    }
}

qobs::COSInterfacePtr toInterface(cxArray const* handle) { return datatypes::COSInterfaceCC::fromArray(handle); }

// The viewer showing the node of a scene-node handle. A handle of no scene node, or of a node
// no registered viewer shows, is an error.
GxViewer* viewerOf(cxArray const* handle, gx::SceneNode*& node) {
    node = gx::SceneNode::fromInterface(toInterface(handle));
    if (!node)
        throw pmc::Exception::create("pm_vis:gateway:NotASceneNode", "", "", "", "");
    GxViewer* viewer = GXGfxFactory::get()->findViewer(node);
    if (!viewer)
        throw pmc::Exception::create("pm_vis:gateway:NoViewer", "", "", "", "");
    return viewer;
}

void closeViewerGateway(int, cxArray**, int nrhs, cxArray const** prhs) {
    gateway([&] {
        checkInputCount(1, 1, nrhs);
        gx::SceneNode* node = nullptr;
        viewerOf(prhs[0], node)->closeWindow();
    });
}

void hitEventGateway(int, cxArray**, int nrhs, cxArray const** prhs) {
    gateway([&] {
        checkInputCount(1, 1, nrhs);
        gx::SceneNode* node = nullptr;
        viewerOf(prhs[0], node)->selectNode(node);
    });
}

void guiObjectGateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway([&] {
        checkInputCount(1, 1, nrhs);
        std::string const title = pmc::cxarray_to_string(prhs[0]).c_str();
        if (nlhs < 1) return;
        for (auto const& entry : GXGfxFactory::get()->getViewers()) {
            GxViewer* viewer = entry.second;
            auto* wrapper = dynamic_cast<GxGUIMWrapper*>(viewer->getGUI());
            if (!wrapper || viewer->getTitle() != title) continue;
            cxArray* copy = cxDuplicateArray(wrapper->getGuiObject());
            cxDestroyArray(plhs[0]);  // an earlier match: the later viewer wins
            plhs[0] = copy;
        }
    });
}

// A host class name: identifiers (a letter, then letters, digits and underscores) joined by
// single dots.
bool isClassIdentifier(std::string const& name) {
    bool atStart = true;
    for (char c : name) {
        unsigned char const u = static_cast<unsigned char>(c);
        if (c == '.') {
            if (atStart) return false;
            atStart = true;
        } else if (atStart) {
            if (!std::isalpha(u)) return false;
            atStart = false;
        } else if (!std::isalnum(u) && c != '_') {
            return false;
        }
    }
    return !atStart;
}

void guiTemplateGateway(int, cxArray**, int nrhs, cxArray const** prhs) {
    gateway([&] {
        checkInputCount(1, 1, nrhs);
        std::string const name = pmc::cxarray_to_string(prhs[0]).c_str();
        if (name.empty()) {
            set_gxfactory_guitemplate(nullptr);
            return;
        }
        if (!isClassIdentifier(name))
            throw pmc::Exception::create("pm_vis:gateway:InvalidGuiClass", pmu::string(name), "", "", "");
        set_gxfactory_guitemplate(new GxGUIMWrapper(name));
    });
}

// The switch shared by rows 4 to 6; the verbose one prints what it switched to and knows no
// "clear".
void graphicsSwitch(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs, bool verbose) {
    (void)nlhs;
    checkInputCount(0, 2, nrhs);
    if (nrhs == 0) {
        plhs[0] = cxCreateString(get_gfx_factory() == get_gxgfx_factory() ? "on" : "off");
        return;
    }
    if (nrhs == 2) {
        if (verbose || !cxIsChar(prhs[0]) || pmc::cxarray_to_string(prhs[0]) != "clear") return;
        pmu::vector<pmu::string> files;
        pmc::cxarray_to_string_vector(prhs[1], files);
        std::vector<std::string> names;
        for (pmu::string const& f : files) names.emplace_back(f.c_str(), f.size());
        GxFileGeomGfx::clearModelCache(&names);
        return;
    }
    std::string const command = pmc::cxarray_to_string(prhs[0]).c_str();
    if (command == "on") {
        set_gfx_factory(get_gxgfx_factory());
        if (verbose) utPrintf("%s", "Kinetra Visualization is now set to new GX2 implementation\n");
    } else if (command == "off") {
        set_gfx_factory(nullptr);
        if (verbose) utPrintf("%s", "Kinetra Visualization is now set to old GX implementation\n");
    } else if (command == "clear" && !verbose) {
        GxFileGeomGfx::clearModelCache(nullptr);
    } else {
        invalidArgument();
    }
}

void graphicsSwitchGateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway([&] { graphicsSwitch(nlhs, plhs, nrhs, prhs, false); });
}

void graphicsSwitchVerboseGateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway([&] { graphicsSwitch(nlhs, plhs, nrhs, prhs, true); });
}

}  // namespace

}  // namespace pm_vis

CXE_FUNCTION_TABLE(pv_gxgfx, 0x0C01u, pm_vis::closeViewerGateway, pm_vis::hitEventGateway,
                   pm_vis::guiObjectGateway, pm_vis::guiTemplateGateway, pm_vis::graphicsSwitchGateway,
                   pm_vis::graphicsSwitchGateway, pm_vis::graphicsSwitchVerboseGateway)
