// Host functions the mechanics library calls: "feature" (a diagnostic feature's gateway),
// "mech_register_enum" (an enumerated type of the object library from its texts),
// "mech_machine_environment" / "mech_model_environment" (a default settings object of the
// application "MECH"), and the machine compile's and the view's functions, each of which
// records its call: "mech_detectNonVirtualBoundaries" (no block crosses a boundary),
// "mech_pick_root" (the first ground offered), "mech_cutAffordance", "mech_constraintOutput"
// and "mech_import_viz_options" (nothing more), and "mech_constructSpline" (a cubic spline);
// the view's functions, also recorded: "mech_update", "mech_hilite_system" and
// "pvgx_set_guitemplate" (nothing more), "pv_gxvis" (the host-graphics switch) and
// "mech_gxdraw" (the drawing function's window, shown bodies and animation set-up); and the
// compile's, also recorded: "mech_cleanup" (a clean-up object that "feval" runs),
// "mech_compilesupport", "mech_pmioporthelp" and "mech_iconLoad" (nothing more),
// "mech_cg_setup" (the code-generation prefix) and "mech_cg_finish" (nothing more).
// Tests script other answers by defining the names themselves.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "FlowmaraInternal.hpp"

namespace {

using corvex_standin::cx::textOf;

// feature(name, inputs...): the named feature's gateway with the further inputs. A feature
// without a gateway answers feature(name) with its value function's value, else its value, and
// takes a number as its new value with feature(name, value).
void feature(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    namespace fm = corvex_standin::flowmara;
    if (nrhs < 1 || !cxIsChar(prhs[0]))
        cxErrMsgIdAndTxt("Corvex:interp:InvalidInput", "feature takes a feature name first.");
    const std::string name = textOf(prhs[0]);
    if (svFeatureGateway gateway = fm::featureGateway(name)) {
        gateway(nlhs, plhs, nrhs - 1, const_cast<const cxArray**>(prhs + 1));
        return;
    }
    if (nrhs == 2 && prhs[1] && cxIsNumeric(prhs[1]) && cxGetNumberOfElements(prhs[1]) == 1) {
        fm::setFeature(name, static_cast<int>(cxGetScalar(prhs[1])));
        return;
    }
    if (nrhs != 1 || !fm::isFeatureRegistered(name))
        cxErrMsgIdAndTxt("Flowmara:feature:NoGateway", "The feature '%s' has no query.", name.c_str());
    if (svFeatureHook hook = fm::featureHook(name))
        hook(nullptr, plhs);
    else
        plhs[0] = cxCreateDoubleScalar(svIsFeatureEnabled(name.c_str()));
}

// mech_register_enum(name, {texts}): registers the enumeration with values 0 .. n-1; a name
// already known keeps its type.
void registerEnum(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs != 2 || !cxIsChar(prhs[0]) || !cxIsCell(prhs[1]))
        cxErrMsgIdAndTxt("Corvex:interp:InvalidInput",
                         "mech_register_enum takes a name and a cell array of texts.");
    const std::string name = textOf(prhs[0]);
    if (OBTypeRepository::getType(name.c_str(), false)) return;
    auto* type = new EnumStringType(name.c_str());
    for (std::size_t k = 0; k < cxGetNumberOfElements(prhs[1]); ++k) {
        const cxArray* text = cxGetCell(prhs[1], k);
        if (!text || !cxIsChar(text)) {
            delete type;
            cxErrMsgIdAndTxt("Corvex:interp:InvalidInput", "Enumeration texts must be texts.");
        }
        type->addEnumValue(textOf(text).c_str(), static_cast<int>(k));
    }
    OBTypeRepository::addType(type);
}

// A new default object of a class of the application "MECH", as its host handle.
void defaultObject(const char* fullName, int, cxArray** plhs) {
    OBInterface* object = corvex_standin::obd::construct(fullName, {});
    plhs[0] = corvex_standin::obd::handleOf(object);
    OBInterface::dispose(object);
}

void machineEnvironment(int nlhs, cxArray** plhs, int, cxArray**) {
    defaultObject("MECH.MachineEnvironment", nlhs, plhs);
}

void modelEnvironment(int nlhs, cxArray** plhs, int, cxArray**) {
    defaultObject("MECH.ModelEnvironment", nlhs, plhs);
}

std::vector<corvex_standin::flowmara::MechHostCall>& mechCalls() {
    static auto* calls = new std::vector<corvex_standin::flowmara::MechHostCall>;  // never destroyed
    return *calls;
}

void resetMechCalls() { mechCalls().clear(); }

void record(const char* name, int nrhs, cxArray** prhs) {
    corvex_standin::flowmara::MechHostCall call{name, {}};
    for (int k = 0; k < nrhs; ++k) {
        cxArray* copy = prhs[k] ? cxDuplicateArray(prhs[k]) : nullptr;
        if (copy) cxSetArrayScope(copy, 0);
        call.inputs.emplace_back(copy, [](cxArray* a) {
            if (a) cxDestroyArray(a);
        });
    }
    mechCalls().push_back(std::move(call));
}

// A function that only records.
corvex_standin::interp::HostFunction recorder(const char* name) {
    return [name](int, cxArray**, int nrhs, cxArray** prhs) { record(name, nrhs, prhs); };
}

bool isHandleList(const cxArray* a) { return a && cxIsDouble(a) && !cxIsComplex(a); }

// mech_detectNonVirtualBoundaries(handles): the handles of blocks across non-virtual subsystem
// boundaries; the test diagrams have no subsystems, so none (0 x 1).
void detectNonVirtualBoundaries(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    record("mech_detectNonVirtualBoundaries", nrhs, prhs);
    if (nrhs != 1 || !isHandleList(prhs[0]))
        flowmarai::raise("Corvex:interp:InvalidInput", "mech_detectNonVirtualBoundaries takes a list of handles.");
    plhs[0] = cxCreateDoubleMatrix(0, 1, cxREAL);
}

// mech_pick_root(handles): the ground to root the machine at, the first of the list.
void pickRoot(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    record("mech_pick_root", nrhs, prhs);
    if (nrhs != 1 || !isHandleList(prhs[0]) || cxGetNumberOfElements(prhs[0]) == 0)
        flowmarai::raise("Corvex:interp:InvalidInput", "mech_pick_root takes a non-empty list of handles.");
    plhs[0] = cxCreateDoubleScalar(cxGetPr(prhs[0])[0]);
}

// mech_constructSpline(points, endConditions): the spline through the 3 x N points.
void constructSpline(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    record("mech_constructSpline", nrhs, prhs);
    if (nrhs != 2 || !prhs[1] || !cxIsChar(prhs[1]))
        flowmarai::raise("Corvex:interp:InvalidInput",
                         "mech_constructSpline takes the points and the end conditions' text.");
    plhs[0] = flowmarai::constructSpline(prhs[0], textOf(prhs[1]));
}

// ---- The compile's host functions

// mech_cleanup(): the clean-up object of a callback, a function handle that records its run
// ("mech_cleanup:run") when "feval" calls it.
void cleanupRun(void*, int, cxArray**, int, cxArray**) { record("mech_cleanup:run", 0, nullptr); }
void cleanupAddRef(void*) {}
void cleanupRelease(void*) {}

void cleanup(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    static const bool kindRegistered = [] {
        const cxFhCallbacks kind = {cleanupAddRef, cleanupRelease, nullptr,
                                    [](const void*) -> const char* { return "mech_cleanup"; }, nullptr};
        cxFunctionHandleRegistration(&kind);
        return true;
    }();
    (void)kindRegistered;
    record("mech_cleanup", nrhs, prhs);
    plhs[0] = cxCreateFunctionHandle(cleanupRun, nullptr, cleanupAddRef, cleanupRelease);
}

std::string& codeGenerationPrefix() {
    static auto* prefix = new std::string;  // never destroyed
    return *prefix;
}

void resetCodeGeneration() { codeGenerationPrefix().clear(); }

// mech_cg_setup(model): where the generated modules go, or an empty array for none.
void cgSetup(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    record("mech_cg_setup", nrhs, prhs);
    const std::string& prefix = codeGenerationPrefix();
    plhs[0] = prefix.empty() ? cxCreateDoubleMatrix(0, 0, cxREAL) : cxCreateString(prefix.c_str());
}

// ---- The view's host functions

struct ViewState {
    double nextWindow = 1;
    std::vector<double> shown;  // handles of the bodies added and not deleted, in order
    std::string gxvis = "off";
};

ViewState& viewState() {
    static auto* s = new ViewState;  // never destroyed
    return *s;
}

void resetViewState() { viewState() = ViewState(); }

// The "Handle" of every body object in the "Body" field of a 1 x 1 struct.
std::vector<double> bodyHandles(const cxArray* arg) {
    std::vector<double> handles;
    if (!arg || !cxIsStruct(arg)) return handles;
    const cxArray* bodies = cxGetField(arg, 0, "Body");
    if (!bodies || cxGetClassID(bodies) != cxOBJECT_CLASS) return handles;
    void** objects = cxGetObjects(bodies);
    for (std::size_t k = 0; k < cxGetNumberOfElements(bodies); ++k) {
        auto* object = static_cast<OBInterface*>(objects[k]);
        if (!object) continue;
        cxArray* handle = corvex_standin::obd::get(object, "Handle");
        if (handle && cxIsDouble(handle) && cxGetNumberOfElements(handle) == 1) handles.push_back(cxGetScalar(handle));
        if (handle) cxDestroyArray(handle);
    }
    return handles;
}

// mech_gxdraw(window, command, [argument]): "openwindow" answers a new window number;
// "addblock" and "deleteblock" add and remove the bodies of their struct's "Body" objects
// from those shown, "deleteall" and "closewindow" remove all; "animationsetup" answers the
// handles of the bodies shown, a 1 x n row in the order added. Other commands only record.
void gxdraw(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    record("mech_gxdraw", nrhs, prhs);
    if (nrhs < 2 || nrhs > 3 || !prhs[1] || !cxIsChar(prhs[1]))
        flowmarai::raise("Corvex:interp:InvalidInput", "mech_gxdraw takes a window, a command and an argument.");
    ViewState& v = viewState();
    const std::string command = textOf(prhs[1]);
    const cxArray* argument = nrhs > 2 ? prhs[2] : nullptr;
    if (command == "openwindow") {
        plhs[0] = cxCreateDoubleScalar(v.nextWindow++);
    } else if (command == "addblock") {
        for (double h : bodyHandles(argument))
            if (std::find(v.shown.begin(), v.shown.end(), h) == v.shown.end()) v.shown.push_back(h);
    } else if (command == "deleteblock") {
        for (double h : bodyHandles(argument)) v.shown.erase(std::remove(v.shown.begin(), v.shown.end(), h), v.shown.end());
    } else if (command == "deleteall" || command == "closewindow") {
        v.shown.clear();
    } else if (command == "animationsetup") {
        cxArray* list = cxCreateDoubleMatrix(1, v.shown.size(), cxREAL);
        std::copy(v.shown.begin(), v.shown.end(), cxGetPr(list));
        plhs[0] = list;
    }
    (void)nlhs;
}

// pv_gxvis("on" | "off") switches host graphics; pv_gxvis() answers "on" or "off" ("off" at
// first).
void gxvis(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    record("pv_gxvis", nrhs, prhs);
    if (nrhs == 0) {
        plhs[0] = cxCreateString(viewState().gxvis.c_str());
        return;
    }
    const std::string value = prhs[0] && cxIsChar(prhs[0]) ? textOf(prhs[0]) : "";
    if (nrhs != 1 || (value != "on" && value != "off"))
        flowmarai::raise("Corvex:interp:InvalidInput", "pv_gxvis takes \"on\" or \"off\".");
    viewState().gxvis = value;
}

const bool registered = [] {
    namespace interp = corvex_standin::interp;
    interp::addBuiltin("feature", feature);
    interp::addBuiltin("mech_register_enum", registerEnum);
    interp::addBuiltin("mech_machine_environment", machineEnvironment);
    interp::addBuiltin("mech_model_environment", modelEnvironment);
    interp::addBuiltin("mech_detectNonVirtualBoundaries", detectNonVirtualBoundaries);
    interp::addBuiltin("mech_pick_root", pickRoot);
    interp::addBuiltin("mech_constructSpline", constructSpline);
    interp::addBuiltin("mech_gxdraw", gxdraw);
    interp::addBuiltin("pv_gxvis", gxvis);
    interp::addBuiltin("mech_cleanup", cleanup);
    interp::addBuiltin("mech_cg_setup", cgSetup);
    for (const char* name : {"mech_cutAffordance", "mech_constraintOutput", "mech_import_viz_options", "mech_update",
                             "mech_hilite_system", "pvgx_set_guitemplate", "mech_compilesupport", "mech_pmioporthelp",
                             "mech_iconLoad", "mech_cg_finish"})
        interp::addBuiltin(name, recorder(name));
    corvex_standin::addResetFunction(&resetMechCalls);
    corvex_standin::addResetFunction(&resetCodeGeneration);
    corvex_standin::addResetFunction(&resetViewState);
    return true;
}();

}  // namespace

namespace corvex_standin {
namespace flowmara {

const std::vector<MechHostCall>& mechHostCalls() {
    (void)registered;
    return mechCalls();
}

void setCodeGenerationPrefix(const std::string& prefix) {
    (void)registered;
    codeGenerationPrefix() = prefix;
}

}  // namespace flowmara
}  // namespace corvex_standin
