/*
 * Turns the paired static and run-time records of a joint into an ordered list of primitives, and
 * lays their settings out as the arrays the joint's run-time code reads. PrimitiveList::create
 * builds the primitives and normalises their axes; actuators, sensors and initial conditions are
 * attached afterwards and overwrite the defaults set in the constructor. The array getters take
 * the values held at the moment of the call, so attaching and reversing must come first. Vector
 * values are not computed here: the code asks the RuntimeDataManipulator for work data and
 * operations that will yield them.
 */
#include "mech/geometry/Primitive.hpp"

#include <algorithm>
#include <cstring>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/PrimitiveState.hpp"

namespace {
const char* const kSource = "primitive";
}

// One table is made on the first call and shared from then on. The type field of the static schema
// uses it, so the constructor can read the type as an integer code.
EnumStrParameter* getPrimitiveTypeTable() {
    static EnumStrParameter* table = [] {
        EnumStrParameter* t = new EnumStrParameter;
        t->addValue("weld", WELD);
        t->addValue("spherical", SPHERICAL);
        t->addValue("prismatic", PRISMATIC);
        t->addValue("revolute", REVOLUTE);
        return t;
    }();
    return table;
}

EnumStrParameter* getReferenceFrameTable() {
    static EnumStrParameter* table = [] {
        EnumStrParameter* t = new EnumStrParameter;
        t->addValue("Base", BASE);
        t->addValue("Follower", FOLLOWER);
        t->addValue("World", WORLD);
        // A second name for the same code, so rotateAxis needs a single case for a frame that is
        // not attached to either body.
        t->addValue("Inertial", WORLD);
        return t;
    }();
    return table;
}

JointActuatorOperations::~JointActuatorOperations() = default;

// Expresses an axis in World. A World axis comes back as the same pointer, without new work data,
// so the result must not be taken for a fresh copy. Only the orientation of the chosen body is
// looked at; the other one may be null.
RuntimeData* rotateAxis(RuntimeDataManipulator& manipulator, int referenceFrame, RuntimeData* axis,
                        RuntimeData* baseOrientation, RuntimeData* followerOrientation) {
    RuntimeData* orientation = nullptr;
    switch (referenceFrame) {
        case WORLD:
            return axis;
        case BASE:
            orientation = baseOrientation;
            break;
        case FOLLOWER:
            orientation = followerOrientation;
            break;
        default:
            throwAssertion("edge", __LINE__, nullptr, "Unknown csys");
    }
    MECH_ASSERT(orientation != nullptr, "edge");
    // For a body turned 90 degrees about Z, the axis [1 0 0] becomes [0 1 0], the first column of
    // R.
    RuntimeData* rotated = manipulator.createWork(3);
    // axis (1x3) times R' is R applied to the axis.
    manipulator.multiply(axis, orientation, rotated, 1, 3, 3, 3, 2);
    return rotated;
}

// ---- Primitive

Primitive::Primitive(RuntimeDataManipulator& manipulator, const CompoundStaticData& s, const CompoundRuntimeData& r)
    : fName(&s.getString(NAME)),
      fReferenceFrame(s.getInteger(REFERENCE_FRAME)),
      fType(s.getInteger(TYPE)),
      fLockTolerance(manipulator.zero),
      fIcPosition(manipulator.zero),
      fIcVelocity(manipulator.zero) {
    // A weld counts as motion-powered from the start, without an actuator, and so shows up in
    // countByPowered and getPoweredList. The name is kept as a pointer into the static record,
    // which must therefore outlive the primitive.
    if (fType == WELD) fPowered = POWERED_MOTION;
    if (hasAxis()) fAxis = r.getData(AXIS);
}

// Only the list of sensors is owned; the sensors themselves, the actuator and the initial
// condition are left alone.
Primitive::~Primitive() { delete fSensors; }

// Replaces the axis by work data of unit length, so [0 0 2] becomes [0 0 1]. The primitive's name
// goes along for the CC_InvalidAxis message. It must run before getAxisRecord, which rotates
// whatever axis is held.
void Primitive::normalizeAxis(RuntimeDataManipulator& manipulator) {
    if (!hasAxis()) return;
    RuntimeData* axis = const_cast<RuntimeData*>(fAxis);
    RuntimeData* unit = manipulator.createWork(axis->count);
    manipulator.normalize(axis, unit, CC_InvalidAxis, fName->c_str(), nullptr, nullptr, nullptr);
    fAxis = unit;
}

void Primitive::addActuator(JointActuatorOperations* actuator) {
    // Tested before anything is changed, so the first actuator's settings stay intact when a
    // second one is refused.
    if (fActuator) throwAssertion(kSource, __LINE__, nullptr, "adding another actuator to same primitive not allowed");
    fActuator = actuator;
    // Powered type, event code and lock tolerance are copied now; a later change in the actuator
    // does not reach these fields.
    fPowered = actuator->getPoweredType();
    fEvent = actuator->hasEvents() ? EVENT_FROM_ACTUATOR : EVENT_NONE;
    fLockTolerance = actuator->getLockTolerance();
}

void Primitive::addSensor(MechObj* sensor) {
    // The list is made with the first sensor, so a null fSensors means that there are none.
    if (!fSensors) fSensors = new pmu::list<MechObj*>;
    fSensors->push_back(sensor);
}

void Primitive::addInitialCondition(const PrimitiveState* state) {
    if (fInitialCondition) throwAssertion(kSource, __LINE__, "!fInitialCondition", nullptr);
    fInitialCondition = state;
    // The data pointers are copied, and PrimitiveState::convertUnits replaces the state's own
    // pointers. The state must thus be converted before it is attached, or the primitive keeps the
    // values in dialog units.
    fIcPosition = state->getCoordPosition();
    fIcVelocity = state->getVelocity();
    fIcPowered = ICPOWERED_SET;
}

void Primitive::print() const {
    utPrintf("Primitive:\n");
    utPrintf("           Name: %s\n", fName->c_str());
    utPrintf(" ReferenceFrame: %i\n", fReferenceFrame);
    if (hasAxis()) {
        utPrintf("           Axis: ");
        printValuesBlock(fAxis);
    }
    utPrintf("          Event: %i\n", fEvent);
    utPrintf("      IcPowered: %i\n", fIcPowered);
    utPrintf("        Powered: %i\n", fPowered);
    utPrintf("  LockTolerance:\n");
    printValuesBlock(fLockTolerance);
    utPrintf("     IcPosition:\n");
    printValuesBlock(fIcPosition);
    utPrintf("     IcVelocity:\n");
    printValuesBlock(fIcVelocity);
}

// ---- PrimitiveList

PrimitiveList::~PrimitiveList() {
    for (Primitive* p : fPrimitives) delete p;
}

PrimitiveList* PrimitiveList::create(RuntimeDataManipulator& manipulator, const CompoundStaticData& s,
                                     const CompoundRuntimeData& r) {
    PrimitiveList* list = new PrimitiveList;
    list->fPrimitives.reserve(r.size());
    // Errors of single primitives are collected and thrown together after the loop: with bad axes
    // in the first and third of three records, the user hears of both at once.
    ErrExcept* gathered = nullptr;
    try {
        for (std::size_t i = 0; i < r.size(); ++i) {
            const CompoundStaticData* srec = s.getCompound(i);
            const CompoundRuntimeData* rrec = r.getCompound(i);
            Primitive* p = nullptr;
            try {
                // Assigned before the axis is normalised, so a primitive whose axis fails still
                // joins the list and is deleted with it. If the constructor itself throws, p stays
                // null and nothing is added.
                p = new Primitive(manipulator, *srec, *rrec);
                p->normalizeAxis(manipulator);
            } catch (ErrExcept* e) {
                ErrExcept::accumulate(gathered, e);
            }
            if (p) list->add(p);
        }
    } catch (...) {
        // Any other exception ends the loop at once; the errors gathered so far are dropped in its
        // favour.
        delete gathered;
        delete list;
        throw;
    }
    if (gathered) {
        delete list;
        throw gathered;
    }
    return list;
}

void PrimitiveList::add(Primitive* primitive) {
    MECH_ASSERT(primitive != NULL, kSource);
    fPrimitives.push_back(primitive);
}

Primitive* PrimitiveList::findPrimitive(const char* name) const {
    int i = indexOfPrimitive(name);
    return i < 0 ? nullptr : fPrimitives[static_cast<std::size_t>(i)];
}

// With duplicate names the first one wins; -1 means not found, which findPrimitive turns into a
// null pointer.
int PrimitiveList::indexOfPrimitive(const char* name) const {
    for (std::size_t i = 0; i < fPrimitives.size(); ++i)
        if (fPrimitives[i]->getName() == name) return static_cast<int>(i);
    return -1;
}

int PrimitiveList::countByType(int type) const {
    return static_cast<int>(std::count_if(fPrimitives.begin(), fPrimitives.end(),
                                          [type](const Primitive* p) { return p->getType() == type; }));
}

int PrimitiveList::countByPowered(int powered) const {
    return static_cast<int>(std::count_if(fPrimitives.begin(), fPrimitives.end(),
                                          [powered](const Primitive* p) { return p->getPowered() == powered; }));
}

// The member pointer picks which code is read, so the event, powered and initial-condition lists
// share one loop and the same order.
IndexArrayRead* PrimitiveList::codeList(int (Primitive::*field)() const) const {
    IndexArrayRead* record = pmCreateFlagArray(static_cast<int32_t>(fPrimitives.size()));
    for (std::size_t i = 0; i < fPrimitives.size(); ++i) record->index[i] = (fPrimitives[i]->*field)();
    return record;
}

NameArrayRead* PrimitiveList::getTypeList() const {
    NameArrayRead* record = pmCreateIntArray(static_cast<int32_t>(fPrimitives.size()));
    for (std::size_t i = 0; i < fPrimitives.size(); ++i) record->type[i] = fPrimitives[i]->getType();
    return record;
}

IndexArrayRead* PrimitiveList::getEventList() const { return codeList(&Primitive::getEvent); }
IndexArrayRead* PrimitiveList::getPoweredList() const { return codeList(&Primitive::getPowered); }
IndexArrayRead* PrimitiveList::getIcPoweredList() const { return codeList(&Primitive::getIcPowered); }

AxisRead* PrimitiveList::getAxisRecord(RuntimeDataManipulator& manipulator, RuntimeData* baseOrientation,
                                       RuntimeData* followerOrientation) {
    std::vector<RuntimeData*> axes;
    axes.reserve(fPrimitives.size());
    for (Primitive* p : fPrimitives) {
        // Primitives without an axis leave no gap: three primitives of which one has no axis give
        // two entries. A reader has to match entries to primitives by way of their types.
        if (!p->hasAxis()) continue;
        RuntimeData* a = rotateAxis(manipulator, p->getReferenceFrame(), const_cast<RuntimeData*>(p->getAxis()),
                                    baseOrientation, followerOrientation);
        // The primitive keeps the World axis from here on, so the call belongs once per list; a
        // second one would start from the axes already rotated.
        p->setAxis(a);
        axes.push_back(a);
    }
    return manipulator.getArrayReadList(axes);
}

pmArrayRead* PrimitiveList::concatenated(RuntimeDataManipulator& manipulator,
                                         const RuntimeData* (Primitive::*field)() const) const {
    // The work vector holds one value per primitive, so each joined field must be a single value.
    // The manipulator's zero, set in the constructor, fills the place of primitives without a
    // setting.
    RuntimeData* w = manipulator.createWork(static_cast<unsigned int>(fPrimitives.size()));
    std::vector<RuntimeData*> parts;
    parts.reserve(fPrimitives.size());
    for (const Primitive* p : fPrimitives) parts.push_back(const_cast<RuntimeData*>((p->*field)()));
    manipulator.concatenate(parts, w);
    return manipulator.getArrayRead(w);
}

pmArrayRead* PrimitiveList::getLockTolerances(RuntimeDataManipulator& m) const {
    return concatenated(m, &Primitive::getLockTolerance);
}
pmArrayRead* PrimitiveList::getIcPositions(RuntimeDataManipulator& m) const {
    return concatenated(m, &Primitive::getIcPosition);
}
pmArrayRead* PrimitiveList::getIcVelocities(RuntimeDataManipulator& m) const {
    return concatenated(m, &Primitive::getIcVelocity);
}

// Asks the actuators themselves rather than the event codes stored in the primitives.
bool PrimitiveList::hasEvents() const {
    for (const Primitive* p : fPrimitives)
        if (p->getActuator() && p->getActuator()->hasEvents()) return true;
    return false;
}

// Later indices and arrays follow the new order, while arrays made earlier keep the old one.
void PrimitiveList::reverse() { std::reverse(fPrimitives.begin(), fPrimitives.end()); }

void PrimitiveList::print() const {
    utPrintf("PrimitiveList:");
    for (const Primitive* p : fPrimitives) p->print();
}
