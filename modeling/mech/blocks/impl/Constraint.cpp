/*
 * Holds what constraints have in common: the engine record, the attached sensors and actuators,
 * and the rule that a constraint is cut at most once. postCompile needs both bodies connected and
 * the tree built, and then links the record to the two carrying joints and the frame offsets.
 * Derived classes add a type and their own compile data. CGeneralConstraint instead wraps an
 * existing joint and draws these from it.
 */
#include "mech/blocks/Constraint.hpp"

#include "corvex/ut.h"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/ConstraintIO.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "constraint";

// The joint's engine record of the object the tree gives as the body's parent.
Joint* carryingJoint(Tree* tree, MechObj** objects, const MechObj* body) {
    // The parent index selects an entry of objects whose exec data must be a Joint; the cast isn't
    // checked at run time.
    return static_cast<Joint*>(objects[tree->getParent(body->getIndex())]->getExecData());
}

// The frame's offset from its body's inboard frame.
RuntimeData* offsetFromInboard(RuntimeDataManipulator& m, const MechObj* body, WFrame* frame) {
    const auto* b = dynamic_cast<const CBody*>(body);
    MECH_ASSERT(b != NULL && frame != NULL, kSource);
    RuntimeData* inboard = b->getInboardFrame()->getActPosition();
    RuntimeData* own = frame->getActPosition();
    RuntimeData* offset = m.createWork(3);
    m.subtract(own, inboard, offset);
    return offset;
}

}  // namespace

CConstraint::CConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CEdge(kernel, index), fExecData(mechblocks::hostArray<Constraint>(1)) {}

// Marks the new constraint as already cut, so calling the base cut on it throws.
CConstraint::CConstraint(const CEdge& edge)
    : CEdge(edge.getKernel(), edge.getIndex()), fExecData(mechblocks::hostArray<Constraint>(1)), fHasBeenCut(true) {
    takeConnections(edge);
}

// Owns its sensors and actuators but doesn't free the compile data; a derived class that allocates
// an engine record frees it itself.
CConstraint::~CConstraint() {
    utFree(fExecData);
    for (MechObj* s : fSensors) delete s;
    for (MechObj* a : fActuators) delete a;
}

void CConstraint::compile(RuntimeDataManipulator*) { fExecData->blockName = const_cast<char*>(getFullName().c_str()); }

void CConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    MECH_ASSERT(tree != NULL && objects != NULL, kSource);
    MECH_ASSERT(getBaseBody() != NULL && getFollowerBody() != NULL, kSource);
    fExecData->joint1 = carryingJoint(tree, objects, getBaseBody());
    fExecData->joint2 = carryingJoint(tree, objects, getFollowerBody());
    RuntimeData* base = offsetFromInboard(*manipulator, getBaseBody(), getBaseFrame());
    RuntimeData* follower = offsetFromInboard(*manipulator, getFollowerBody(), getFollowerFrame());
    fExecData->pos1_0 = manipulator->getArrayRead(base);
    fExecData->pos2_0 = manipulator->getArrayRead(follower);
}

// The base version gives back no edge. A derived class that itself serves as the cut edge calls
// this for the check and then returns itself.
CEdge* CConstraint::cut(const MechObj*, const MechObj*) {
    if (fHasBeenCut) throwAssertion(kSource, __LINE__, "hasBeenCut == false", "Attempt to cut a constraint multiple times");
    fHasBeenCut = true;
    return nullptr;
}

// Once a non-null pointer is stored a further call throws, so a derived class has to hand over its
// data at a single point.
void CConstraint::setCompileData(void* data) {
    if (fExecData->compile != NULL)
        throwAssertion(kSource, __LINE__, "execData->compile == NULL",
                       "CConstraint: Attempting to set compileData multiple times.");
    fExecData->compile = data;
}

CConstraintActuator* CConstraint::getActuator() {
    if (!hasActuators()) throwAssertion(kSource, __LINE__, "hasActuators()", nullptr);
    return static_cast<CConstraintActuator*>(getActuators()->front());
}

// The back pointer must be set before the actuator's postCompile, which reads the constraint type
// through it.
void CConstraint::addActuator(CConstraintActuator* actuator) {
    fActuators.push_back(actuator);
    actuator->setConstraint(this);
}

void CConstraint::addSensor(CConstraintSensor* sensor) { fSensors.push_back(sensor); }

// Works in two passes, because the record is sized before it is filled: sensors with 2 and 1
// outputs give n = 3. The index b is carried from one sensor to the next, so entries follow the
// order of the list.
Sensor* CConstraint::buildSensorRecord(RuntimeDataManipulator& manipulator) {
    uint64_t n = 0;
    for (MechObj* s : fSensors) n += static_cast<CIO*>(s)->getIOCount();
    Sensor* record = allocateSensorRecord(static_cast<uint32_t>(n), false);
    if (n < 1) return record;
    try {
        uint64_t b = 0;
        for (MechObj* object : fSensors) {
            const auto* sensor = static_cast<const CConstraintSensor*>(object);
            const int32_t side = sensor->getSensedSide();
            b = fillSensorEntries(manipulator, record, b, sensor->getIOCount(), sensor->getIOCodes(),
                                  sensor->getScales(), side, sensor->isAbsolute(),
                                  side == 1 ? getBaseFrame() : getFollowerFrame());
        }
    } catch (...) {
        // No engine holds the record yet, so it would leak if filling an entry failed.
        freeSensorRecord(record);
        throw;
    }
    return record;
}

// ---- CGeneralConstraint

CGeneralConstraint::CGeneralConstraint(CJoint* joint) : CConstraint(*joint), fJoint(joint) {}

// Takes ownership of the joint passed to the constructor, so the caller must not delete it.
CGeneralConstraint::~CGeneralConstraint() { delete fJoint; }

pmu::list<MechObj*>* CGeneralConstraint::getSensors() { return fJoint->getSensors(); }

pmu::list<MechObj*>* CGeneralConstraint::getActuators() { return fJoint->getActuators(); }

MechObjEventData* CGeneralConstraint::getEventData() { return fJoint->getEventData(); }

// Type and data come from the wrapped joint, after the base class has filled in the joints and
// offsets.
void CGeneralConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    setConstraintType(fJoint->getConstraintType());
    setCompileData(fJoint->buildCompileData(*manipulator));
}
