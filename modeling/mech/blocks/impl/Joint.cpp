/*
 * Holds what joints have in common: the primitive list, the attached sensors and actuators, and
 * the execution record handed to the engine. compile builds the list and the record, and the add
 * methods then attach objects to primitives by name. postCompile finds the joint's direction in
 * the tree, puts the list in that order and lets the derived class build its engine data. The
 * input scaling and sensor records are gathered by walking the primitives, so their entries follow
 * the list order of that moment.
 */
#include "mech/blocks/Joint.hpp"

#include "corvex/ut.h"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/blocks/JointActuator.hpp"
#include "mech/blocks/JointSensor.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/PrimitiveState.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/state/BlockStateMgr.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "joint";

// Tells the sensor or actuator the type of its primitive; an error that raises names the
// joint and the block.
template <class IO>
void tellPrimitiveType(const CJoint& joint, IO* io, int type) {
    // Errors travel as pointers, so the blocks are added to the same object that the bare throw
    // passes on.
    try {
        io->setPrimitiveType(type);
    } catch (ErrExcept* e) {
        mechblocks::addObjectBlocks(e, {&joint, io});
        throw;
    }
}

// Null when the primitive has no actuator or one of another class; the event counts skip such
// primitives.
const CJointActuator* actuatorOf(const Primitive* p) {
    return dynamic_cast<const CJointActuator*>(p->getActuator());
}

bool isDrivable(int type) { return type == REVOLUTE || type == PRISMATIC; }

// Two per free or force-driven primitive, six more per spherical one.
uint64_t stateCount(const PrimitiveList& list) {
    // Motion-driven primitives add nothing: a free revolute with a motion-driven prismatic gives
    // 2. The terms overlap, so a spherical primitive that counts as unpowered gives 2 + 6 = 8.
    return 2 * list.countByPowered(POWERED_NONE) + 2 * list.countByPowered(POWERED_FORCE) + 6 * list.countByType(SPHERICAL);
}

}  // namespace

// ---- JointEventData

JointEventData::JointEventData(const PrimitiveList* primitives) : fPrimitives(primitives) {}

int JointEventData::getNumZcFunctions() const {
    int n = 0;
    for (const Primitive* p : fPrimitives->getPrimitives())
        if (const CJointActuator* a = actuatorOf(p)) n += a->getNumZcFunctions();
    return n;
}

int JointEventData::getNumModes() const {
    int n = 0;
    for (const Primitive* p : fPrimitives->getPrimitives())
        if (const CJointActuator* a = actuatorOf(p)) n += a->getNumModes();
    return n;
}

// ---- CJoint

CJoint::CJoint(MechObjKernelInterface* kernel, std::size_t index) : CEdge(kernel, index) {}

CJoint::~CJoint() {
    // The joint owns what the add methods stored; the primitives point to the same objects.
    for (MechObj* s : fSensors) delete s;
    for (MechObj* a : fActuators) delete a;
    for (MechObj* a : fIcActuators) delete a;
    delete fPrimitiveList;
    utFree(fExecData);
    delete fEventData;
}

bool CJoint::isCutJoint() const { return getStaticData()->getBoolean(CUT_JOINT_FIELD); }

// Can run again: the primitive list is made afresh while the execution record is kept.
void CJoint::compile(RuntimeDataManipulator* manipulator) {
    const CompoundRuntimeData* r = getRuntimeData();
    const CompoundStaticData* s = getStaticData();
    MECH_ASSERT(r != NULL && s != NULL, kSource);
    const CompoundRuntimeData* rprims = r->getCompound(RT_PRIMITIVE_PROPS);
    const CompoundStaticData* sprims = s->getCompound(PRIMITIVE_PROPS_FIELD);
    delete fPrimitiveList;
    // Cleared before the new list is made, so a failure in create does not leave a deleted pointer
    // for the destructor.
    fPrimitiveList = nullptr;
    fPrimitiveList = PrimitiveList::create(*manipulator, *sprims, *rprims);
    // Reusing the record keeps its address valid for other joints whose pred points to it.
    if (!fExecData) fExecData = mechblocks::hostArray<Joint>(1);
    fExecData->blockName = const_cast<char*>(getFullName().c_str());

    const int rCount = fPrimitiveList->countByType(REVOLUTE);
    const int pCount = fPrimitiveList->countByType(PRISMATIC);
    const int wCount = fPrimitiveList->countByType(WELD);
    // Stays 1 for a welded joint, where wCount is at least 1, so the last check below cannot fail
    // for it.
    int mCount = 1;
    if (wCount == 0) {
        // Only revolute and prismatic primitives can carry power: with two revolutes and a
        // spherical, a motion count of 3 exceeds 2 and fails.
        mCount = fPrimitiveList->countByPowered(POWERED_MOTION);
        const int fCount = fPrimitiveList->countByPowered(POWERED_FORCE);
        if (fCount > rCount + pCount)
            throwAssertion(kSource, __LINE__, "fCount <= rCount + pCount",
                           "Powering more than revolute and prismatic primitives");
    }
    if (mCount > rCount + pCount + wCount)
        throwAssertion(kSource, __LINE__, "mCount <= rCount + pCount + wCount",
                       "Powering more than revolute and prismatic primitives");
    setCompiled(true);
}

// Requires that compile has run here. The tree alternates joints and bodies, so the parent of this
// joint is a body and that body's parent is the preceding joint.
void CJoint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    MECH_ASSERT(tree != NULL && objects != NULL, kSource);
    MECH_ASSERT(fExecData != NULL && fPrimitiveList != NULL, kSource);
    const std::size_t bodyIndex = tree->getParent(getIndex());
    MechObj* body = objects[bodyIndex];
    if (dynamic_cast<CBody*>(body) == NULL)
        throwAssertion(kSource, __LINE__, "dynamic_cast<CBody *>(body) != NULL", nullptr);
    MechObj* pred = objects[tree->getParent(bodyIndex)];
    if (dynamic_cast<CJoint*>(pred) == NULL)
        throwAssertion(kSource, __LINE__, "dynamic_cast<CJoint *>(pred) != NULL", nullptr);
    // Copies the pointer as it is now, so the preceding joint must already have its execution
    // record.
    fExecData->pred = static_cast<Joint*>(pred->getExecData());

    MECH_ASSERT(getBaseBody() != NULL && getFollowerBody() != NULL, kSource);
    // The body nearer the root is the inboard one; the joint is reversed when that is its
    // follower.
    fReversed = body->getIndex() != getBaseBody()->getIndex();
    fInboardBody = fReversed ? getFollowerBody() : getBaseBody();
    fOutboardBody = fReversed ? getBaseBody() : getFollowerBody();
    // Reverses in place, so it must happen once per compiled list; a second pass would undo it.
    // Positions from before this step need converting, as CGeneralJoint::dialogAxis does.
    if (fReversed) fPrimitiveList->reverse();
    fExecData->isReversed = fReversed ? 1 : 0;

    RuntimeData* inboard = getInboardFrame()->getActPosition();
    RuntimeData* outboard = getOutboardFrame()->getActPosition();
    // Holds the offset from the inboard to the outboard frame, so its sign depends on the
    // direction found above.
    RuntimeData* rel = manipulator->createWork(inboard->count);
    manipulator->subtract(outboard, inboard, rel);
    fExecData->pos_0 = manipulator->getArrayRead(inboard);
    fExecData->rel_0 = manipulator->getArrayRead(rel);
    computeNumStates();
    // Comes last because the derived class reads the direction and the reordered list.
    fExecData->compile = buildCompileData(*manipulator);
}

// The constraint that takes the joint's place is built from the joint itself; the two neighbours
// do not matter here.
CEdge* CJoint::cut(const MechObj*, const MechObj*) { return new CGeneralConstraint(this); }

pmu::list<BlockStateMgr*>* CJoint::createStateMgrs() {
    MECH_ASSERT(fPrimitiveList != NULL, kSource);
    // One manager for each primitive, in list order, in a list allocated for the caller.
    auto* managers = new pmu::list<BlockStateMgr*>;
    for (const Primitive* p : fPrimitiveList->getPrimitives()) managers->push_back(JointStateMgr::create(this, p));
    return managers;
}

MechObjEventData* CJoint::getEventData() {
    // Made on first demand and kept for later calls; null while there is no list or no primitive
    // has events.
    if (!fEventData && fPrimitiveList && fPrimitiveList->hasEvents()) fEventData = new JointEventData(fPrimitiveList);
    return fEventData;
}

void CJoint::addSensor(CJointSensor* sensor) {
    MECH_ASSERT(sensor != NULL && fPrimitiveList != NULL, kSource);
    const pmu::string& name = sensor->getPrimitiveName();
    Primitive* p = fPrimitiveList->findPrimitive(name.c_str());
    if (!p) throw mechblocks::makeObjectsError({this, sensor}, CC_JointSensorPrimitiveNotFound, name.c_str());
    // Runs before anything is stored, so a sensor that rejects the type is not taken over by the
    // joint.
    tellPrimitiveType(*this, sensor, p->getType());
    p->addSensor(sensor);
    fSensors.push_back(sensor);
}

// A primitive takes one actuator and must be revolute or prismatic. The checks and the type notice
// come before both stores, so a refused actuator is not added to the joint.
void CJoint::addActuator(CJointActuator* actuator) {
    MECH_ASSERT(actuator != NULL && fPrimitiveList != NULL, kSource);
    const pmu::string& name = actuator->getPrimitiveName();
    Primitive* p = fPrimitiveList->findPrimitive(name.c_str());
    if (!p) throw mechblocks::makeObjectsError({this, actuator}, CC_JointActuatorPrimitiveNotFound, name.c_str());
    if (!isDrivable(p->getType()))
        throw mechblocks::makeObjectsError({this, actuator}, CC_SphericalWeldCannotBeActuated);
    if (p->isActuated())
        throw mechblocks::makeObjectsError({this, actuator, actuatorOf(p)}, CC_JointPrimitiveOverActuated,
                                           name.c_str());
    tellPrimitiveType(*this, actuator, p->getType());
    p->addActuator(actuator);
    fActuators.push_back(actuator);
}

void CJoint::addIcActuator(CIcActuator* actuator) {
    MECH_ASSERT(actuator != NULL && fPrimitiveList != NULL, kSource);
    RuntimeDataManipulator* manipulator = actuator->getManipulator();
    MECH_ASSERT(manipulator != NULL, kSource);
    // IcAdder: the states in row order; those taken before a failure stay with their primitives.
    for (PrimitiveState* state : actuator->getStates()) {
        const pmu::string& name = state->getPrimitiveName();
        try {
            Primitive* p = fPrimitiveList->findPrimitive(name.c_str());
            if (!p) throw new ErrExcept(CC_JointICActuatorPrimitiveNotFound, name.c_str());
            // A primitive accepts one initial condition. The error names just the earlier owner
            // because the handler below adds this joint and the new actuator.
            if (const PrimitiveState* earlier = p->getInitialCondition())
                throw mechblocks::makeObjectsError({earlier->getOwner()}, CC_JointPrimitiveOverICActuated, name.c_str());
            if (!isDrivable(p->getType())) {
                const pmu::string text = "primitive " + name +
                                         " is neither revolute nor prismatic and cannot be given an initial condition";
                mechblocks::throwBlockError(*actuator, text.c_str());
            }
            // Needs the primitive's type because an angle and a length have different units; it
            // precedes the store so that the primitive receives converted values.
            state->convertUnits(*manipulator, p->getType());
            p->addInitialCondition(state);
        } catch (ErrExcept* e) {
            mechblocks::addObjectBlocks(e, {this, actuator});
            throw;
        }
    }
    // Reached only when each state has found its primitive.
    fIcActuators.push_back(actuator);
}

// The index follows the current list order, which postCompile may have reversed, and the primitive
// there must have an axis.
const RuntimeData* CJoint::getPrimitiveAxis(std::size_t i) const {
    if (!fPrimitiveList) throwAssertion(kSource, __LINE__, "fPrimitiveList", nullptr);
    if (!(fPrimitiveList->getNumPrimitives() > i))
        throwAssertion(kSource, __LINE__, "fPrimitiveList->getNumPrimitives() > i", nullptr);
    const Primitive* prim = fPrimitiveList->getPrimitives()[i];
    if (!prim->hasAxis()) throwAssertion(kSource, __LINE__, "prim->hasAxis()", nullptr);
    return prim->getAxis();
}

RuntimeData* CJoint::getWorldAxis(RuntimeDataManipulator& manipulator, std::size_t i) const {
    auto* axis = const_cast<RuntimeData*>(getPrimitiveAxis(i));
    const int frame = fPrimitiveList->getPrimitives()[i]->getReferenceFrame();
    // Axes already held in world coordinates need neither rotation nor the two frames.
    if (fAxesInWorld || frame == WORLD) return axis;
    MECH_ASSERT(getBaseFrame() != NULL && getFollowerFrame() != NULL, kSource);
    return rotateAxis(manipulator, frame, axis, getBaseFrame()->getActOrientation(),
                      getFollowerFrame()->getActOrientation());
}

uint64_t CJoint::computeNumStates() {
    MECH_ASSERT(fPrimitiveList != NULL, kSource);
    fNumStates = stateCount(*fPrimitiveList);
    return fNumStates;
}

// Unlike computeNumStates it stores nothing, and it gives 0 before the joint has a list.
uint64_t CJoint::updateWeight() const { return fPrimitiveList ? stateCount(*fPrimitiveList) : 0; }

void CJoint::setEngineType(int type) {
    MECH_ASSERT(fExecData != NULL, kSource);
    // The type can be set once. The check relies on the zero-filled record reading as the unknown
    // type.
    if (fExecData->type != UNKNOWNJOINTTYPE)
        throwAssertion(kSource, __LINE__, "execData->type == UNKNOWNJOINTTYPE", nullptr);
    fExecData->type = type;
}

void CJoint::setCompileData(void* data) {
    MECH_ASSERT(fExecData != NULL, kSource);
    // Refuses to replace existing data; postCompile assigns the member directly and does not pass
    // through this check.
    if (fExecData->compile != NULL) throwAssertion(kSource, __LINE__, "execData->compile == NULL", nullptr);
    fExecData->compile = data;
}

CJoint::InputScaling CJoint::buildInputScaling() {
    MECH_ASSERT(fPrimitiveList != NULL, kSource);
    // Rebuilt from the primitives, so the scaling factors follow list order instead of the order
    // in which actuators were added.
    fActuators.clear();
    for (const Primitive* p : fPrimitiveList->getPrimitives())
        if (p->getActuator()) {
            auto* a = const_cast<CJointActuator*>(actuatorOf(p));
            MECH_ASSERT(a != NULL, kSource);
            fActuators.push_back(a);
        }
    InputScaling result = {{nullptr, nullptr, nullptr}};
    // Widths are summed first so that each record can be allocated at its full size. Two actuators
    // of widths 1 and 2 need 3 entries, the first filling entry 0 and the second entries 1 and 2.
    // A total of 0 leaves that record null.
    uint64_t nBlk[N_SFUNCS] = {0, 0, 0};
    for (MechObj* o : fActuators)
        for (int s_func = 0; s_func < N_SFUNCS; ++s_func) nBlk[s_func] += static_cast<CJointActuator*>(o)->getWidth(s_func);
    try {
        for (int s_func = 0; s_func < N_SFUNCS; ++s_func)
            if (nBlk[s_func] > 0) result.record[s_func] = pmCreateArrayRead(nBlk[s_func], 1, 0, 1);
        uint64_t i[N_SFUNCS] = {0, 0, 0};
        for (MechObj* o : fActuators) {
            const auto* a = static_cast<const CJointActuator*>(o);
            for (int s_func = 0; s_func < N_SFUNCS; ++s_func) {
                const double* factors = a->getInputScaling(s_func);
                for (uint64_t k = 0; k < a->getWidth(s_func); ++k) {
                    if (!(i[s_func] < nBlk[s_func]))
                        throwAssertion(kSource, __LINE__, "i[s_func] < nBlk[s_func]", nullptr);
                    result.record[s_func]->real[i[s_func]++] = factors[k];
                }
            }
        }
    } catch (...) {
        // The caller never receives the partly filled records, so they are released before the
        // error goes on.
        for (pmArrayRead* r : result.record) pmFreeArrayRead(r);
        throw;
    }
    return result;
}

Sensor* CJoint::buildSensorRecord(RuntimeDataManipulator& manipulator) {
    MECH_ASSERT(fPrimitiveList != NULL, kSource);
    // Rebuilt in primitive order, as the actuators are above; the counting loop and the filling
    // loop must visit the same sensors.
    fSensors.clear();
    uint64_t n = 0;
    for (const Primitive* p : fPrimitiveList->getPrimitives())
        if (p->hasSensors())
            for (MechObj* s : *p->getSensors()) {
                fSensors.push_back(s);
                n += static_cast<CJointSensor*>(s)->getIOCount();
            }
    // Made even when there are no sensors, so the caller gets an empty record instead of null.
    Sensor* record = allocateSensorRecord(static_cast<uint32_t>(n), true);
    if (n < 1) return record;
    try {
        uint64_t entry = 0;
        for (MechObj* object : fSensors) {
            const auto* sensor = static_cast<const CJointSensor*>(object);
            // A base-side sensor is written as 1 in a normal joint and as 2 in a reversed one,
            // where the base lies outboard.
            const int side = sensor->getSensedSide();
            const int index = fPrimitiveList->indexOfPrimitive(sensor->getPrimitiveName().c_str());
            // The record names the sides as the tree sees them: 1 inboard, 2 outboard.
            const int32_t sensedSide = (side == SIDE_BASE) != fReversed ? 1 : 2;
            // Remembers where this sensor's entries start, so that the loop after the fill can
            // mark each of them with the primitive's index.
            const uint64_t first = entry;
            entry = fillSensorEntries(manipulator, record, entry, sensor->getIOCount(), sensor->getIOCodes(),
                                      sensor->getScales(), sensedSide, sensor->isAbsolute(),
                                      side == SIDE_FOLLOWER ? getFollowerFrame() : getBaseFrame());
            for (uint64_t k = first; k < entry; ++k) record->primitive[k] = index;
        }
    } catch (...) {
        freeSensorRecord(record);
        throw;
    }
    return record;
}

// ---- CJointFactory

CJointFactory::CJointFactory() {
    addStaticField("CutJoint", CJoint::CUT_JOINT_FIELD, OnOffBooleanParameter::getInstance(), CC_GenericError, nullptr);
    // The same block parameter is declared twice: its static part here and its run-time part
    // below. CJoint::compile reads both and passes them together to PrimitiveList::create.
    addStaticField("PrimitiveProps", CJoint::PRIMITIVE_PROPS_FIELD, Primitive::getStaticSchema(), CC_GenericError,
                   nullptr);
    addRuntimeField("PrimitiveProps", CJoint::RT_PRIMITIVE_PROPS, Primitive::getRuntimeSchema(), CC_GenericError,
                    nullptr);
}
