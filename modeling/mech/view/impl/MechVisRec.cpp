// The visualization record's state machine, its commands to the host drawing function, the
// processing of edited blocks, block highlighting, the host-graphics switches and the
// diagnostics feature.
#include "mech/view/MechVisRec.hpp"

#include <cmath>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "coreutil/Exception.hpp"
#include "flowmara/flowmara.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/BodyStaticOutput.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/view/VisModel.hpp"
#include "vis/visgfx/GfxFactory.hpp"
#include "vis/visgfx/Viewer.hpp"
#include "ViewInternal.hpp"

namespace {

const char* const kSource = "mechvisrec";

// The command number is the index, so the order must follow the MVC_ values; a text moved here
// would make sendCommand ask for a different action.
const char* const kCommandTexts[MVC_NCMDS] = {
    "openwindow", "config",    "addblock",        "deleteblock",        "editblock",       "deleteall",
    "animationsetup", "closewindow", "animation", "pausesimulation", "continuesimulation", "stopsimulation"};

// The state number is the index. setState logs the neighbouring entry, fState + 1 or fState - 1,
// so the names must keep the order in which states are entered.
const char* const kStateNames[] = {"MVS_CLOSED",    "MVS_UNCONFIGURED", "MVS_EDITING",
                                   "MVS_COMPILING", "MVS_UPDATING",     "MVS_SIMULATING"};

// The drawing-function and body-display tables.
const char* const kDrawFunctions[] = {nullptr, "mech_gxdraw"};
// fBodyDisplay is the index. Entry 0 has no text, which is why entering MVS_EDITING sets
// fBodyDisplay to 1 before it builds the configuration.
const char* const kBodyDisplays[] = {nullptr, "qhull", "ellipsoid"};

bool& diagnosticsSwitch() {
    static bool on = false;
    return on;
}

// Set by setDefaultVisualization and setGxVisSwitch and read by isGxVisOn, so a query applies the
// defaults only when neither of them has run yet.
bool& defaultsDone() {
    static bool done = false;
    return done;
}

// The persistent text of a command, made on first use.
cxArray* commandText(int command) {
    // One entry per command, filled on first use and kept afterwards. sendCommand therefore passes
    // the text without giving it to its cleaner.
    static cxArray* cache[MVC_NCMDS] = {};
    if (!cache[command]) cache[command] = createPersistentString(kCommandTexts[command]);
    return cache[command];
}

// The static sits inside the function, so it is ready at the first call, even if that comes from
// another source's static initialization.
VisMachineCapture& machineCapture() {
    static VisMachineCapture capture = nullptr;
    return capture;
}

// A new view model of the model; a failed host call becomes PMCorvexError.
mech::VisModel* newVisModel(double modelHandle) {
    try {
        return new mech::VisModel(modelHandle);
    } catch (const pmu::Exception& e) {
        throw new PMCorvexError("mech_import_viz_options", e.what());
    }
}

// The first error of a series is kept, later ones are deleted.
PRAderuzide* holdFirst(PRAderuzide* held, PRAderuzide* error) {
    if (!held) return error;
    delete error;
    return held;
}

// A new "BodyStaticOutput" whose "Handle" is the block handle.
OBInterface* createBodyStaticOutput(double handle) {
    OBClass* cls = getBodyStaticOutputClass();
    OBInterface* object = cls->createObject(nullptr);
    OBPropInfo* property = cls->getProperty("Handle");
    if (!object || !property) {
        // No caller has the object yet, so it is disposed of before the assertion is thrown.
        OBInterface::dispose(object);
        throwAssertion(kSource, __LINE__, "error->getNumberOfErrors() == 0", nullptr);
    }
    object->set(nullptr, property, &handle);
    return object;
}

// The host graphics call: a host error becomes PMCorvexError.
void callGraphics(unsigned long nout, cxArray** outs, unsigned long nin, cxArray** ins, const char* name) {
    try {
        pmc::call_corvex(nout, outs, nin, ins, pmu::string(name));
    } catch (const pmu::Exception& e) {
        throw new PMCorvexError(name, e.what());
    }
}

// The visualization's gateways turn its errors into host errors.
void diagnosticsGateway(int, cxArray**, int nrhs, const cxArray** prhs) {
    // No argument, a null one or 0 switches diagnostics off; another number, such as 2 or -1, and
    // NaN switch them on.
    bool on = false;
    if (nrhs > 0 && prhs[0]) {
        const double value = cxGetScalar(prhs[0]);
        on = value != 0.0 || std::isnan(value);
    }
    diagnosticsSwitch() = on;
}

// The comma expression makes the registration run while this source's statics are initialized; the
// value itself is always true.
const bool featureRegistered =
    (svRegisterFeature("KinetraVisualizationDiagnostics", 0, nullptr, diagnosticsGateway), true);

}  // namespace

const char* mechVisCommandText(int command) {
    // A number outside the table gives null instead of a read past its end, so callers must be
    // ready for null.
    return command > MVC_UNKNOWN_CMD && command < MVC_NCMDS ? kCommandTexts[command] : nullptr;
}

const char* mechVisStateName(int state) {
    return state >= MVS_CLOSED && state <= MVS_SIMULATING ? kStateNames[state] : nullptr;
}

void setVisMachineCapture(VisMachineCapture capture) { machineCapture() = capture; }

bool visDiagnosticsOn() {
    (void)featureRegistered;
    return diagnosticsSwitch();
}

// ---- Creation and destruction

MechVisRec::MechVisRec(double modelHandle) : fHandle(modelHandle) {
    pm_vis::GfxFactoryI* factory = pm_vis::get_gfx_factory();
    // Without a factory both fViewer and fViewModel are left unset, and the record works through
    // commands to the host drawing function instead.
    if (!factory) return;
    // The template has to be set before createViewer, so that it is in force while the viewer is
    // made.
    setGuiTemplate("PM_VIS.MechFigVis");
    fViewer = factory->createViewer();
    try {
        setGuiTemplate("");
        fViewModel = newVisModel(fHandle);
        fViewer->setRootData(fViewModel);
    } catch (...) {
        // A constructor that throws gets no destructor call, so what it has made so far is freed
        // here. The view model may still be null at this point.
        delete fViewModel;
        delete fViewer;
        throw;
    }
}

MechVisRec::~MechVisRec() {
    // The engine must not write into the animation records once they are gone.
    disableHooks();
    // The engine's callbacks find a record through the slot table, so an entry left behind would
    // point to a destroyed record.
    mechview::releaseSlot(this);
    if (fAnimationObjects) cxDestroyArray(fAnimationObjects);
    if (fWindow) cxDestroyArray(fWindow);
    // The viewer's graphics follow the view model: they go first.
    if (fViewer) fViewer->setRootData(nullptr);
    delete fViewModel;
    delete fViewer;
}

const pmu::string& MechVisRec::getName() {
    // The name is read from the host once and then served from fName. If getParam throws, fNamed
    // stays false and the next call asks again.
    if (!fNamed) {
        cxArray* name = getParam("Name", fHandle);
        CxArrayCleaner cleaner(name);
        cxArrayToString(name, fName);
        fNamed = true;
    }
    return fName;
}

// Gives the window handle when the host function draws, otherwise one shared scalar of -1. Both
// stay owned here: the caller must not destroy them, nor keep the handle past the closing of the
// window.
cxArray* MechVisRec::getVisualizationId() {
    if (fDrawFunction == 1 && !fViewer && fWindow) return fWindow;
    static cxArray* none = [] {
        cxArray* a = cxCreateDoubleScalar(-1.0);
        cxSetArrayScope(a, 0);
        return a;
    }();
    return none;
}

void MechVisRec::getModelOptions(pm_vis::MechModelOptions& options) {
    // Without a view model the options stay as the caller passed them.
    if (fViewModel) fViewModel->getOptions(options, true);
}

// ---- Commands

void MechVisRec::sendCommand(int command, cxArray* argument, int nout, cxArray** outs) {
    // With a viewer no command goes out and outs stays untouched. Callers such as the exit from
    // MVS_EDITING rely on this and call without a check of their own.
    if (fViewer) return;
    if (!(command > MVC_UNKNOWN_CMD && command < MVC_NCMDS))
        throwAssertion(kSource, __LINE__, "cmd > MVC_UNKNOWN_CMD && cmd < MVC_NCMDS", nullptr);
    cxArray* text = commandText(command);
    if (visDiagnosticsOn()) utPrintf("Sending command %s to %s\n", kCommandTexts[command], getName().c_str());
    CxArrayCleaner cleaner;
    // Until the open command has returned a window, an empty 0-by-0 matrix takes its place, so the
    // command text is the second argument in both cases.
    cxArray* ins[3] = {fWindow ? fWindow : cleaner.createDoubleMatrix(0, 0, cxREAL), text, argument};
    // Without an argument the count is 2, so the null third entry is not passed on.
    const int nin = argument ? 3 : 2;
    // fDrawFunction 0 has no name in the table and falls back to entry 1, so the call has a
    // function name in the closed state too.
    const char* function = kDrawFunctions[fDrawFunction] ? kDrawFunctions[fDrawFunction] : kDrawFunctions[1];
    try {
        callFunctionWithTrap(static_cast<uint64_t>(nout), outs, static_cast<uint64_t>(nin), ins, function, false);
    } catch (PMCorvexError* error) {
        if (visDiagnosticsOn()) utPrintf("Sending error handling cmd: %s\n", error->getMessage());
        // The same error object travels on and belongs to whoever catches it, so it is not deleted
        // here.
        throw;
    }
}

// Packs all objects into the "Body" field of one struct and sends that same struct once for each
// command, in the order given.
void MechVisRec::sendBodyCommands(const pmu::vector<OBInterface*>& objects, const pmu::vector<int>& commands) {
    if (objects.empty()) return;
    OBClass* cls = nullptr;
    // The first object with a class decides the type of the whole vector, so the objects are
    // expected to share one class. If none has a class, the assertion below fires.
    for (OBInterface* o : objects)
        if (o && o->getClass()) {
            cls = o->getClass();
            break;
        }
    if (!cls) throwAssertion(kSource, __LINE__, "cls != NULL", nullptr);
    Vector vector;
    for (OBInterface* o : objects) vector.addElement(o);
    CxArrayCleaner cleaner;
    const char* field = "Body";
    cxArray* arg = cxCreateStructMatrix(1, 1, 1, &field);
    if (!arg) throwMallocError();
    cleaner.add(arg);
    cxArray* bodies = OBInterfaceVectorType::getType(cls)->getCorvexConversion()->convertToCorvexArray(&vector);
    cxSetField(arg, 0, "Body", bodies);
    for (int command : commands) sendCommand(command, arg, 0, nullptr);
}

// ---- States

void MechVisRec::setState(int target, const ModelEnvironment* environment) {
    if (fViewModel) {
        // An invalid option value fails here, before any transition.
        pm_vis::MechModelOptions options;
        fViewModel->getOptions(options, true);
        pm_vis::ViewerOptions viewerOptions;
        fViewModel->getViewerOptions(viewerOptions);
    }
    while (fState < target && fState <= MVS_SIMULATING) {
        if (visDiagnosticsOn()) utPrintf("Adjusting state of %s to %s\n", getName().c_str(), kStateNames[fState + 1]);
        enterState(fState + 1, environment);
        // The state advances only after its entry has succeeded, so an error on the way up leaves
        // the record in the last state it fully entered.
        ++fState;
    }
    PRAderuzide* held = nullptr;
    while (fState > target && fState >= 0) {
        if (visDiagnosticsOn()) utPrintf("Adjusting state of %s to %s\n", getName().c_str(), kStateNames[fState - 1]);
        try {
            exitState(fState);
        } catch (ErrExcept* error) {
            // An ErrExcept does not stop the way down: the state still drops and the first error
            // is thrown once the target is reached.
            held = holdFirst(held, error);
        } catch (...) {
            delete held;
            // Other exceptions end the walk at once, with fState still at the state whose exit
            // failed.
            throw;
        }
        --fState;
    }
    if (held) throw held;
}

void MechVisRec::enterState(int state, const ModelEnvironment* environment) {
    switch (state) {
    case MVS_UNCONFIGURED:
        if (fViewer) {
            fViewer->openWindow(std::string(getName().c_str(), getName().size()));
            fDrawFunction = 1;
        } else {
            fDrawFunction = 1;
            CxArrayCleaner cleaner;
            cxArray* outs[1] = {nullptr};
            sendCommand(MVC_OPENWINDOW, cleaner.createScalarDouble(fHandle), 1, outs);
            if (outs[0]) cxSetArrayScope(outs[0], 0);
            // The old window array is destroyed only after the host has answered, so a failed open
            // command leaves fWindow as it was.
            if (fWindow) cxDestroyArray(fWindow);
            fWindow = outs[0];
        }
        break;
    case MVS_EDITING: {
        fBodyDisplay = 1;
        if (fViewer) break;
        const char* fields[] = {"displayBody", "displayFrames"};
        CxArrayCleaner cleaner;
        cxArray* config = cxCreateStructMatrix(1, 1, 2, fields);
        if (!config) throwMallocError();
        cleaner.add(config);
        cxSetField(config, 0, "displayBody", cxCreateString(kBodyDisplays[fBodyDisplay]));
        cxSetField(config, 0, "displayFrames", cxCreateString("on"));
        sendCommand(MVC_CONFIG, config, 0, nullptr);
        break;
    }
    case MVS_COMPILING:
        // The hooks point into the animation records, which go now.
        disableHooks();
        // A slot is taken only when the environment asks for it and none is held. With a full
        // table fSlot stays -1, and MVS_SIMULATING then sets up no animation.
        if (environment && environment->VisDuringSimulation && fSlot == -1) fSlot = mechview::takeSlot(this);
        fAnimationKind = fDrawFunction == 1 ? 1 : 0;
        // Each compile counts its machines from 0. registerMachine must run after this point and
        // before MVS_SIMULATING, which builds the frame mask from the count.
        fMachineCount = 0;
        fAnimation.clear();
        break;
    case MVS_UPDATING:
        if (!fViewer) {
            // The host's picture is emptied first, so that the view built from fObjects does not
            // come on top of the old one.
            sendCommand(MVC_DELETEALL, nullptr, 0, nullptr);
            buildView(false, fObjects);
        }
        break;
    case MVS_SIMULATING: {
        if (fSlot != -1 && fMachineCount > 0) {
            CxArrayCleaner cleaner;
            cxArray* handles = nullptr;
            if (fViewer) {
                fViewModel->started.fire();
                // animationStep raises the counter before it tests it, so the first counted frame
                // is 0 and is drawn whatever the number of skipped frames.
                fFrameCounter = -1;
            } else {
                cxArray* outs[1] = {nullptr};
                sendCommand(MVC_ANIMATIONSETUP, nullptr, 1, outs);
                // The host answers with block handles; buildAnimationObjects puts the records in
                // that order.
                handles = outs[0];
                cleaner.add(handles);
            }
            buildAnimationObjects(handles);
        }
        // Bits of unused machine indexes start as 1, those of hooked machines as 0. With 3
        // machines the low bits are 000 and the other 61 are set, so the mask is full once all
        // three have reported. With 64 the reset value is 0, because a shift by the full width is
        // undefined.
        fFrameMask = fFrameMaskReset = fMachineCount >= 64 ? 0 : ~uint64_t(0) << fMachineCount;
        break;
    }
    default:
        break;
    }
}

void MechVisRec::exitState(int state) {
    switch (state) {
    case MVS_SIMULATING:
        if (fMachineCount != 0) {
            if (fViewer) {
                fViewModel->stopped.fire();
                fFrameCounter = -1;
            } else {
                sendCommand(MVC_STOPSIMULATION, nullptr, 0, nullptr);
            }
        }
        if (fAnimationObjects) cxDestroyArray(fAnimationObjects);
        // The destructor and buildAnimationObjects destroy a non-null array, so the pointer must
        // not outlive it.
        fAnimationObjects = nullptr;
        break;
    case MVS_COMPILING:
        // The engine's reports end with the simulation.
        disableHooks();
        if (fSlot != -1) mechview::releaseSlot(this);
        fSlot = -1;
        fAnimationKind = -1;
        fObjects.clear();
        break;
    case MVS_EDITING:
        fBodyDisplay = 0;
        sendCommand(MVC_DELETEALL, nullptr, 0, nullptr);
        break;
    case MVS_UNCONFIGURED:
        if (fViewer) {
            fViewer->closeWindow();
            fDrawFunction = 0;
        } else {
            try {
                sendCommand(MVC_CLOSEWINDOW, nullptr, 0, nullptr);
            } catch (PRAderuzide* error) {
                // Closing completes whatever the host says.
                delete error;
            }
            if (fWindow) cxDestroyArray(fWindow);
            fWindow = nullptr;
            fDrawFunction = 0;
        }
        break;
    default:
        break;
    }
}

// ---- Edits

void MechVisRec::processEdits() {
    pmu::set<double> deleted;
    // Swapping empties the member before any host call, so a block marked while this runs stays in
    // fDeleted for the next round. fEdited is taken the same way below.
    deleted.swap(fDeleted);
    if (visDiagnosticsOn()) utPrintf("Processing deletes for %s\n", getName().c_str());
    {
        OBInterfaceCleaner cleaner;
        pmu::vector<OBInterface*> objects;
        // A deleted block is described by its handle alone, since there is no need to capture its
        // machine.
        for (double h : deleted) {
            OBInterface* o = createBodyStaticOutput(h);
            cleaner.add(o);
            objects.push_back(o);
        }
        sendBodyCommands(objects, {MVC_DELETEBLOCK});
    }
    pmu::set<double> edited;
    edited.swap(fEdited);
    if (visDiagnosticsOn()) utPrintf("Processing edits for %s\n", getName().c_str());
    OBInterfaceCleaner cleaner;
    pmu::vector<OBInterface*> objects;
    // One captured machine serves all of its blocks. With 3, 5 and 9 edited and a machine of 3 and
    // 5, the first pass removes both handles and the second captures the machine of 9.
    while (!edited.empty()) {
        const double h = *edited.begin();
        Machine* machine = machineCapture() ? machineCapture()(h) : nullptr;
        if (!machine) {
            // A block without a machine, or a missing capture function, only drops the handle;
            // nothing is sent for it.
            edited.erase(h);
            continue;
        }
        try {
            pmu::list<MechObj*> list;
            machine->collectObjects(list);
            for (MechObj* o : list) {
                edited.erase(o->getHandle());
                if (o->getMechClass() != BODY) continue;
                // Every body of the machine that gives an output is sent again, not just the
                // edited ones, since an edit can move its neighbours.
                if (OBInterface* output = o->getStaticOutput()) {
                    cleaner.add(output);
                    objects.push_back(output);
                }
            }
            // The handle is removed even if the machine did not list it; otherwise the loop would
            // start again with the same one.
            edited.erase(h);
        } catch (...) {
            // The captured machine belongs to this loop, so it is deleted on the error path as
            // well as on the normal one.
            delete machine;
            throw;
        }
        delete machine;
    }
    // Deletion goes first, so that the host removes the old drawing of a body before it adds the
    // new one.
    sendBodyCommands(objects, {MVC_DELETEBLOCK, MVC_ADDBLOCK});
}

// ---- Highlighting and host graphics

namespace mech {

namespace {
void highlight(double blockHandle, const char* mode) {
    // The switch is read from the root of the block's model, so one setting covers the blocks at
    // every level below it.
    cxArray* value = getParam("HighlightModel", getRootHandle(blockHandle));
    CxArrayCleaner cleaner(value);
    pmu::string text;
    cxArrayToString(value, text);
    if (parseOnOff(text)) hiliteSystem(mode, blockHandle);
}
}  // namespace

void highlight_zfsystem(double blockHandle) { highlight(blockHandle, "different"); }

void unhighlight_zfsystem(double blockHandle) { highlight(blockHandle, "none"); }

}  // namespace mech

void hiliteSystem(const char* mode, double blockHandle) {
    // Errors of both kinds end here, because highlighting is only an aid and must not break the
    // operation that asked for it.
    try {
        pmc::CxCleaner cleaner;
        cxArray* ins[2] = {cleaner.createScalarDouble(blockHandle), cleaner.createString(pmu::string(mode))};
        pmc::call_corvex(0, nullptr, 2, ins, pmu::string("mech_hilite_system"));
    } catch (const pmu::Exception&) {
    } catch (PRAderuzide* error) {
        delete error;
    }
}

void setGuiTemplate(const std::string& name) {
    pmc::CxCleaner cleaner;
    cxArray* ins[1] = {cleaner.createString(pmu::string(name.c_str()))};
    callGraphics(0, nullptr, 1, ins, "pvgx_set_guitemplate");
}

void setDefaultVisualization() {
    // Set before the host call, so if that call fails isGxVisOn does not try the defaults again.
    defaultsDone() = true;
    pmc::CxCleaner cleaner;
    cxArray* ins[2] = {cleaner.createScalarDouble(0.0), cleaner.createString(pmu::string("setdefaultvis"))};
    callGraphics(0, nullptr, 2, ins, "mech_gxdraw");
}

bool setGxVisSwitch(bool on) {
    // An explicit choice counts as done, otherwise the next isGxVisOn would apply the defaults
    // over it.
    defaultsDone() = true;
    try {
        pmc::CxCleaner cleaner;
        cxArray* ins[1] = {cleaner.createString(pmu::string(on ? "on" : "off"))};
        callGraphics(0, nullptr, 1, ins, "pv_gxvis");
        return true;
    } catch (PRAderuzide* error) {
        delete error;
        return false;
    }
}

bool isGxVisOn() {
    try {
        // The first query applies the defaults, so that the answer below reflects them. An error
        // here or in the query is answered with false.
        if (!defaultsDone()) setDefaultVisualization();
        cxArray* outs[1] = {nullptr};
        callGraphics(1, outs, 0, nullptr, "pv_gxvis");
        CxArrayCleaner cleaner(outs[0]);
        pmu::string text;
        cxArrayToString(outs[0], text);
        return text == "on";
    } catch (PRAderuzide* error) {
        delete error;
        return false;
    }
}
