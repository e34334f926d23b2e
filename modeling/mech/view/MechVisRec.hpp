// The visualization of one block-diagram model: a state machine that follows the model through
// editing, compiling, updating and simulating, and what draws it. With a graphics factory
// installed when the record is made, the record owns a viewer and the model's view tree
// (mech::VisModel); otherwise it sends numbered commands to the host drawing function
// "mech_gxdraw", which keeps a window of its own. The record registers the machines it shows
// for animation: the engine writes the bodies' poses through each machine's
// MachineAnimationHook and reports its steps to the record.
//
// The machines belong to the model's compile side; before it destroys a machine that it has
// given to the view it calls MechVisManager::releaseMachine, which drops the machine's view
// nodes and its hook's arrays.
#ifndef MECH_VIEW_MECHVISREC_HPP
#define MECH_VIEW_MECHVISREC_HPP

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "vis/visdata/Options.hpp"

class Machine;
class MechObj;
class ModelEnvironment;
class OBClass;
class OBInterface;
struct MachineAnimationHook;

namespace pm_vis {
class DataI;
class ViewerI;
}  // namespace pm_vis

namespace mech {
class VisModel;

MECHBUILD_EXPORT void highlight_zfsystem(double blockHandle);
MECHBUILD_EXPORT void unhighlight_zfsystem(double blockHandle);
}  // namespace mech

enum MechVisState : int32_t {
    MVS_CLOSED = 0,
    MVS_UNCONFIGURED = 1,
    MVS_EDITING = 2,
    MVS_COMPILING = 3,
    MVS_UPDATING = 4,
    MVS_SIMULATING = 5
};

// The commands of the host drawing function; their texts are those of mechVisCommandText.
enum MechVisCommand : int32_t {
    MVC_UNKNOWN_CMD = -1,
    MVC_OPENWINDOW = 0,
    MVC_CONFIG,
    MVC_ADDBLOCK,
    MVC_DELETEBLOCK,
    MVC_EDITBLOCK,
    MVC_DELETEALL,
    MVC_ANIMATIONSETUP,
    MVC_CLOSEWINDOW,
    MVC_ANIMATION,
    MVC_PAUSESIMULATION,
    MVC_CONTINUESIMULATION,
    MVC_STOPSIMULATION,
    MVC_NCMDS
};

// "openwindow" … "stopsimulation"; null outside 0 … 11.
MECHBUILD_EXPORT const char* mechVisCommandText(int command);
// "MVS_CLOSED" … "MVS_SIMULATING"; null outside 0 … 5.
MECHBUILD_EXPORT const char* mechVisStateName(int state);

// One body's pose as the engine writes it: position (m), then the rotation (four values, axis
// and angle, or nine, a matrix column by column).
struct MECHBUILD_EXPORT AnimationRec {
    double Pos[3];
    double Rot[9];
};

// Every view node made for a block, by block handle.
using VisNodeMap = std::multimap<double, pm_vis::DataI*, std::less<double>,
                                 pmu::Allocator<std::pair<const double, pm_vis::DataI*>>>;

// Where the view gets an uncompiled machine of the mechanism of a block, its visual transforms
// built, to redraw an edited block: the caller owns and destroys the machine; null when none
// can be made. The compile side installs it; without one edited blocks are dropped.
using VisMachineCapture = Machine* (*)(double blockHandle);
MECHBUILD_EXPORT void setVisMachineCapture(VisMachineCapture capture);

class MECHBUILD_EXPORT MechVisRec {
public:
    // The record of a model, closed; the viewer path when a graphics factory is installed.
    explicit MechVisRec(double modelHandle);
    // Disables the hooks it filled, releases its animation table entry, then deletes the view
    // model and the viewer.
    ~MechVisRec();
    MechVisRec(const MechVisRec&) = delete;
    MechVisRec& operator=(const MechVisRec&) = delete;

    // Moves one state at a time to target; environment is the model's settings (may be null:
    // no visualization switch set). Errors while going down are held until the target is
    // reached; the first is raised then.
    void setState(int target, const ModelEnvironment* environment);
    int getState() const { return fState; }
    // The model's "Name", read on the first call.
    const pmu::string& getName();
    double getHandle() const { return fHandle; }
    // The window array of the drawing function, else a persistent -1 scalar: neither is the
    // caller's.
    cxArray* getVisualizationId();
    // The view model's options, refreshed from the model; unchanged without a view model.
    void getModelOptions(pm_vis::MechModelOptions& options);

    // Window path: the command with its argument (may be null) through "mech_gxdraw", asking
    // for nout outputs into outs. Nothing with a viewer.
    void sendCommand(int command, cxArray* argument, int nout, cxArray** outs);
    // Each command in order with one struct {Body: the objects as one array of their class}.
    void sendBodyCommands(const pmu::vector<OBInterface*>& objects, const pmu::vector<int>& commands);

    void markEdited(double blockHandle) { fEdited.insert(blockHandle); }
    void markDeleted(double blockHandle) { fDeleted.insert(blockHandle); }
    // Sends the deleted blocks as "deleteblock", then the edited ones' machines as
    // "deleteblock" and "addblock".
    void processEdits();

    // ---- The machine view
    // Remembers a compiled machine's bodies, registers it for animation and shows them.
    void addMachine(Machine* machine);
    // Rebuilds the view from the objects' bodies; fit asks for the camera to be fitted.
    void buildView(bool fit, const pmu::list<MechObj*>& objects);
    // Deletes every view node; redraw asks the viewer to redraw.
    void resetView(bool redraw);
    // Window path: "addblock", "deleteblock" or "editblock" with the bodies of the list.
    void sendBlockCommand(const pmu::list<MechObj*>& objects, int command);
    // Forgets the bodies added so far (the view keeps showing them until it is rebuilt).
    void clearMachines();
    // The machine is about to be destroyed: its view nodes go, its hook is disabled and its
    // arrays freed, and its bodies leave the record.
    void releaseMachine(Machine* machine);

    // ---- Animation
    // One machine's step report (its index in the record, the time in s).
    void animationStep(int machineIndex, double time);
    // 0 pause, 1 continue.
    void pauseOrContinue(int which);

    // What the tests and diagnostics read.
    pm_vis::ViewerI* getViewer() const { return fViewer; }
    mech::VisModel* getViewModel() const { return fViewModel; }
    const pmu::list<MechObj*>& getObjects() const { return fObjects; }
    const VisNodeMap& getNodes() const { return fNodes; }
    const pmu::map<double, AnimationRec>& getAnimationRecords() const { return fAnimation; }
    int64_t getSlot() const { return fSlot; }
    int32_t getMachineCount() const { return fMachineCount; }
    uint64_t getFrameMask() const { return fFrameMask; }
    int64_t getFrameCounter() const { return fFrameCounter; }
    cxArray* getAnimationObjects() const { return fAnimationObjects; }

private:
    void enterState(int state, const ModelEnvironment* environment);
    void exitState(int state);
    void registerMachine(Machine* machine, const pmu::list<MechObj*>& objects);
    void disableHooks();
    void buildAnimationObjects(cxArray* handleList);
    void eraseNodes(double blockHandle);

    double fHandle;
    int32_t fState = MVS_CLOSED;
    cxArray* fWindow = nullptr;
    int32_t fDrawFunction = 0;
    int32_t fBodyDisplay = 0;
    pmu::string fName;
    bool fNamed = false;
    pmu::set<double> fEdited;
    pmu::set<double> fDeleted;
    pmu::list<MechObj*> fObjects;
    pm_vis::ViewerI* fViewer = nullptr;
    mech::VisModel* fViewModel = nullptr;
    VisNodeMap fNodes;
    int64_t fFrameCounter = -1;
    int64_t fSlot = -1;
    pmu::map<double, AnimationRec> fAnimation;
    int32_t fAnimationKind = -1;
    cxArray* fAnimationObjects = nullptr;
    int32_t fMachineCount = 0;
    uint64_t fFrameMask = 0;
    uint64_t fFrameMaskReset = 0;
    // The machines whose bodies the record holds or shows, and those whose hooks it filled.
    pmu::vector<Machine*> fMachines;
    pmu::vector<Machine*> fHooked;
};

// ---- Host graphics
// "mech_hilite_system"(block handle, mode); every error is dropped.
MECHBUILD_EXPORT void hiliteSystem(const char* mode, double blockHandle);
// "pvgx_set_guitemplate"(name).
MECHBUILD_EXPORT void setGuiTemplate(const std::string& name);
// "mech_gxdraw"(0, "setdefaultvis").
MECHBUILD_EXPORT void setDefaultVisualization();
// "pv_gxvis"("on" | "off"); false when that failed.
MECHBUILD_EXPORT bool setGxVisSwitch(bool on);
// Whether "pv_gxvis" answers "on" (the default visualization set first); false on failure.
MECHBUILD_EXPORT bool isGxVisOn();

// Whether the visualization prints its diagnostics (the feature
// "KinetraVisualizationDiagnostics" switches them).
MECHBUILD_EXPORT bool visDiagnosticsOn();

// ---- Animation
// The engine's callbacks (kept in every hook the view fills).
extern "C" MECHBUILD_EXPORT int animationStepCallback(MachineAnimationHook* hook);
extern "C" MECHBUILD_EXPORT int pauseContinueCallback(MachineAnimationHook* hook, int which);
// The host class of the animation records: 0 "VectorAngleAnimationRec", 1
// "Transform3AnimationRec" (read-only "Pos" and "Rot").
MECHBUILD_EXPORT OBClass* getAnimationClass(int kind);
// The number of entries of the animation record table.
constexpr int kAnimationTableSize = 128;

#endif
