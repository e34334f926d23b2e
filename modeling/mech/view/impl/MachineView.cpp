// The machine view: the bodies of the machines a record shows, built into view nodes under
// the view model (or sent to the host drawing function as blocks), with the geometry chosen
// from each body's graphics mode, its machine's environment block and the model's options.
#include <algorithm>

#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "math3d/Matrix3x3.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/view/MechVisRec.hpp"
#include "mech/view/VisBodyData.hpp"
#include "mech/view/VisModel.hpp"
#include "vis/visdata/GroupData.hpp"
#include "vis/visgfx/Viewer.hpp"
#include "ViewInternal.hpp"

namespace {

const char* const kSource = "mechvisrec";

// Positions of items in a body's static data. geometryMode reads by number, so these must follow
// the order in which that data stores its strings.
const std::size_t kGraphicsModeItem = 6;
const std::size_t kGraphicsFileItem = 10;
// The environment block's "BodyVisualizationType".
const std::size_t kBodyVisualizationItem = 20;

// Compared letter for letter with the environment block's choice. It also stands in for the choice
// when a machine has no environment data.
const char* const kModelDefault = "Use model default body geometries";

// Appends in list order and leaves what out already holds, so addMachine can gather the bodies of
// several machines in one list.
void appendBodies(const pmu::list<MechObj*>& objects, pmu::list<MechObj*>& out) {
    for (MechObj* o : objects)
        if (o->getMechClass() == BODY) out.push_back(o);
}

// Answers only whether the file exists, first through the host's path search and then under the
// name as given. The path found is dropped.
bool fileFound(const pmu::string& file) {
    if (file.empty()) return false;
    char path[MD_PATH_BUFFER_SIZE];
    ioFileStatus status;
    return mdFindFirstFileName(file.c_str(), 0, path) || ioGetFileStatus(file.c_str(), &status) == 0;
}

// The geometry the body's mode, the machine's default and the model's options lead to.
pmu::string geometryMode(CBody* body, const pm_vis::MechModelOptions& options) {
    // Each step can replace the result of the one before: model override, missing file, machine
    // default, then mass. For example, "GFXFILE" with a missing file, no environment data and
    // defaultBodyVisType 0 becomes "MACHINE_DEFAULT" and then "CONVHULL".
    const CompoundStaticData* s = body->getStaticData();
    pmu::string mode = s->getString(kGraphicsModeItem);
    // The override comes before the file check, so an overridden body never warns about a missing
    // file. Values other than 0 and 1 keep the body's own mode.
    if (options.overRidingBodyVisType == 0)
        mode = "CONVHULL";
    else if (options.overRidingBodyVisType == 1)
        mode = "EQELLIPSE";
    if (mode == "GFXFILE") {
        const pmu::string& file = s->getString(kGraphicsFileItem);
        if (!fileFound(file)) {
            mode = "MACHINE_DEFAULT";
            zfWarning(CC_NotValidVisFile, file.c_str(), body->getFullName().c_str());
        }
    }
    if (mode == "MACHINE_DEFAULT") {
        const OwningMachine* machine = body->getMachine();
        const CompoundStaticData* environment = machine ? machine->getEnvironmentData() : nullptr;
        const pmu::string choice = environment ? environment->getString(kBodyVisualizationItem)
                                               : pmu::string(kModelDefault);
        // Two choices are matched by their text; any other text gives the ellipsoid.
        if (choice == kModelDefault)
            mode = options.defaultBodyVisType == 0 ? "CONVHULL" : "EQELLIPSE";
        else if (choice == "Convex hull from body CS locations")
            mode = "CONVHULL";
        else
            mode = "EQELLIPSE";
    }
    const double* mass = body->getMassValues();
    // Tested last, so it beats even the override. The negated comparison also catches a NaN mass,
    // and a mass of exactly 1e-12 counts as none.
    if (!mass || !(mass[0] > 1e-12)) mode = "NONE";
    return mode;
}

// The transform that places a graphics file: the geometry frame's pose, scaled by the frame's
// length unit, as a column-major 4x4 matrix.
void fileTransform(const mech::VisBodyData& node, double* m) {
    math3d::Transform3 pose;
    node.getFrameTransform(node.getGeometryFrameIndex(), pose);
    const double s = node.getGeometryUnitFactor();
    const math3d::Matrix3x3 rotation(pose.q);
    const double* r = rotation.values();  // row by row
    for (int j = 0; j < 3; ++j) {
        // Turns row order into column order: for i = 2, j = 0 the value r[6] goes to m[2]. Only
        // the rotation part is scaled, as the translation is in m already. With s = 0.001, no
        // rotation and t.x = 0.5, the file's x = 1000 lands at 1.5.
        for (int i = 0; i < 3; ++i) m[4 * j + i] = s * r[3 * i + j];
        m[4 * j + 3] = 0.0;
    }
    m[12] = pose.t.x;
    m[13] = pose.t.y;
    m[14] = pose.t.z;
    m[15] = 1.0;
}

}  // namespace

// Adds the machine's bodies to those already held and rebuilds the whole view from the full list,
// because buildView starts by dropping the old nodes. Without a viewer the bodies are only
// collected.
void MechVisRec::addMachine(Machine* machine) {
    if (!machine->isVisualized()) return;
    pmu::list<MechObj*> list;
    machine->collectObjects(list);
    if (std::find(fMachines.begin(), fMachines.end(), machine) == fMachines.end()) fMachines.push_back(machine);
    if (fSlot != -1) registerMachine(machine, list);
    appendBodies(list, fObjects);
    if (fViewer) buildView(false, fObjects);
}

// Without a viewer the bodies go out as an add command. Otherwise each body gets a node with its
// geometry, then its centre-of-mass marker and its triads, and fNodes lists the nodes under the
// block handle.
void MechVisRec::buildView(bool fit, const pmu::list<MechObj*>& objects) {
    if (!fViewer) {
        sendBlockCommand(objects, MVC_ADDBLOCK);
        return;
    }
    pm_vis::ViewerOptions viewerOptions;
    fViewModel->getViewerOptions(viewerOptions);
    // Must be worked out before resetView, which empties the view model: afterwards numChildren()
    // would be 0 on every rebuild, and a camHeight of -1 would refit the camera each time.
    const bool fitCamera = fit || (viewerOptions.camHeight == -1.0 && fViewModel->numChildren() == 0);
    resetView(false);
    // The model's options, read from the model at the first body.
    pm_vis::MechModelOptions options;
    bool optionsRead = false;
    for (MechObj* object : objects) {
        if (object->getMechClass() != BODY) continue;
        // The permeating body that carries the machine's grounds (handle -1) stands for no
        // block and has no dialog data to draw from: it gets no node.
        if (object->getHandle() == -1.0) continue;
        auto* body = static_cast<CBody*>(object);
        const double h = object->getHandle();
        auto* bodyNode = new mech::VisBodyData(body);
        // Several nodes share one block handle as key. The map only points to them; the view model
        // deletes them.
        fNodes.emplace(h, bodyNode);
        fViewModel->add(bodyNode);
        if (!(body->getNumWorkingFrames() >= 1)) throwAssertion(kSource, __LINE__, "numFrames >= 1", nullptr);
        if (!optionsRead) {
            fViewModel->getOptions(options, true);
            optionsRead = true;
        }
        const pmu::string mode = geometryMode(body, options);
        pm_vis::DataI* geometry = nullptr;
        if (mode == "NONE") {
            // An empty group takes the place of the geometry. The body then gets no marker and no
            // triads.
            geometry = new pm_vis::GroupData(true);
        } else if (mode == "EQELLIPSE" || mode == "2") {
            // geometryMode passes on a body's text that no rule replaces, so "2" and "3" can
            // arrive here too. Unknown text ends in the hull branch.
            geometry = new mech::VisInertiaGeomData(body);
            fNodes.emplace(h, geometry);
        } else if (mode == "GFXFILE" || mode == "3") {
            auto* file = new mech::VisFileGeomData(body);
            double m[16];
            fileTransform(*bodyNode, m);
            auto* transform = new pm_vis::TransformData(true, m);
            transform->add(file);
            // The map gets the file node, not the transform that wraps it.
            fNodes.emplace(h, file);
            geometry = transform;
        } else {
            geometry = new mech::VisHullGeomData(body);
            fNodes.emplace(h, geometry);
        }
        bodyNode->add(geometry);
        if (mode == "NONE") continue;
        auto* cg = new mech::VisCenterOfMassData(body);
        fNodes.emplace(h, cg);
        bodyNode->add(cg);
        auto* triads = new pm_vis::GroupData(true);
        const pmu::vector<WFrame*>& frames = body->getWorkingFrames();
        for (unsigned long i = 0; i < frames.size(); ++i) {
            if (options.showOnlyPortCS && !(frames[i]->getShowPort() == "true")) continue;
            // The index is the frame's place in the full list, even when frames are skipped: if
            // only frames 1 and 3 are ports, the triads carry 1 and 3, not 0 and 1.
            auto* triad = new mech::VisTriadData(body, frames[i], i);
            fNodes.emplace(h, triad);
            triads->add(triad);
        }
        bodyNode->add(triads);
    }
    fViewer->setRootData(fViewModel);
    if (fitCamera) fViewer->fitView();
}

// The map is cleared first, since removeAll(true) deletes the nodes it points to. buildView passes
// false because it sets the root data itself afterwards.
void MechVisRec::resetView(bool redraw) {
    fNodes.clear();
    if (fViewModel) fViewModel->removeAll(true);
    if (redraw && fViewer) fViewer->redraw();
}

void MechVisRec::sendBlockCommand(const pmu::list<MechObj*>& objects, int command) {
    if (!((command == MVC_ADDBLOCK) || (command == MVC_DELETEBLOCK) || (command == MVC_EDITBLOCK)))
        throwAssertion(kSource, __LINE__,
                       "( ( cmd == MVC_ADDBLOCK ) || ( cmd == MVC_DELETEBLOCK) || ( cmd == MVC_EDITBLOCK) )",
                       nullptr);
    // Declared ahead of the loop so that it holds the outputs until the one call below has sent
    // them all. Bodies without static output are left out.
    OBInterfaceCleaner cleaner;
    pmu::vector<OBInterface*> outputs;
    for (MechObj* o : objects) {
        if (o->getMechClass() != BODY) continue;
        if (OBInterface* output = o->getStaticOutput()) {
            cleaner.add(output);
            outputs.push_back(output);
        }
    }
    sendBodyCommands(outputs, {command});
}

// Empties only the list for the next build; the machines and the nodes already shown stay.
void MechVisRec::clearMachines() { fObjects.clear(); }

void MechVisRec::eraseNodes(double blockHandle) {
    auto range = fNodes.equal_range(blockHandle);
    for (auto it = range.first; it != range.second; ++it)
        if (auto* bodyNode = dynamic_cast<mech::VisBodyData*>(it->second)) {
            // The body node deletes the rest of the block's nodes with it.
            if (fViewModel) fViewModel->remove(bodyNode, true);
            // Stop here: the remaining entries of the range point to nodes that were just deleted,
            // and another cast would read them. The erase below goes by key and does not touch the
            // nodes.
            break;
        }
    fNodes.erase(blockHandle);
}

// Undoes what the record holds for a machine: its hook, its bodies in the list and its nodes. It
// asks the bodies for their machine, so it must run while they still exist.
void MechVisRec::releaseMachine(Machine* machine) {
    auto hooked = std::find(fHooked.begin(), fHooked.end(), machine);
    if (hooked != fHooked.end()) {
        mechview::disableHook(machine->getAnimationHook());
        fHooked.erase(hooked);
    }
    auto held = std::find(fMachines.begin(), fMachines.end(), machine);
    if (held == fMachines.end()) return;
    fMachines.erase(held);
    fObjects.remove_if([machine](MechObj* o) { return o->getMachine() == machine; });
    // Handles are collected first because eraseNodes removes entries from fNodes, which would
    // break the loop over that map.
    pmu::vector<double> handles;
    for (const auto& entry : fNodes)
        if (auto* bodyNode = dynamic_cast<mech::VisBodyData*>(entry.second))
            if (bodyNode->getBody()->getMachine() == machine) handles.push_back(entry.first);
    for (double h : handles) eraseNodes(h);
    if (!handles.empty() && fViewer) fViewer->redraw();
}
