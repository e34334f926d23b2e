/*
 * Models links without mass that join two bodies through revolute or spherical ends. Each
 * connector allocates one engine record in compile and fills it in buildCompileData, which
 * therefore must come later. The shared base class supplies the link length, the joint axes and
 * the frame orientations, and each kind takes those its record needs. Sensors and actuators are
 * refused for all kinds. The spherical-spherical kind also builds its own list of state managers.
 */
#include "mech/blocks/MasslessConnectors.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/state/BlockStateMgr.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "massless";

template <class C>
class ConnectorFactory : public CJointFactory {
public:
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new C(kernel, index);
    }
};

const bool rrRegistered = registerClassAtLoad("MasslessRR", CC_MasslessRRName, new ConnectorFactory<CMasslessRR>);
const bool rsRegistered = registerClassAtLoad("MasslessRS", CC_MasslessRSName, new ConnectorFactory<CMasslessRS>);
const bool ssRegistered = registerClassAtLoad("MasslessSS", CC_MasslessSSName, new ConnectorFactory<CMasslessSS>);

// The connector's record, made once, and the joint record's type.
template <class E>
void allocateEngine(CJoint& joint, E*& engine, int type) {
    // A repeated compile keeps the existing record, so pointers to it stay valid and its type is
    // set just once.
    if (engine) return;
    engine = mechblocks::hostArray<E>(1);
    joint.setEngineType(type);
}

template <class E>
void freeEngine(E* engine) {
    // A connector destroyed before it was compiled has no record, and reading its sensor would
    // fail. The sensor record goes first because it is reached through the engine.
    if (!engine) return;
    CEdge::freeSensorRecord(engine->sensor);
    utFree(engine);
}

// The primitive mix of a connector with a revolute end; the condition names it.
void requireMix(const CJoint& joint, int revolutes, int sphericals, const char* source, int line,
                const char* condition) {
    const PrimitiveList* list = joint.getPrimitiveList();
    MECH_ASSERT(list != NULL, source);
    // Each primitive type is counted, so an extra primitive fails as surely as a missing one. The
    // condition string is only text for the error, so it has to be kept in step with the counts
    // the caller passes.
    const bool holds = list->countByType(PRISMATIC) == 0 && list->countByType(WELD) == 0 &&
                       list->countByType(REVOLUTE) == revolutes && list->countByType(SPHERICAL) == sphericals;
    if (!holds) throwAssertion(source, line, condition, nullptr);
}

}  // namespace

// ---- CMasslessConnector

void CMasslessConnector::addSensor(CJointSensor*) { refuseIO(); }

void CMasslessConnector::addActuator(CJointActuator*) { refuseIO(); }

// Shared by both add methods and always ends in a throw. The exception is thrown as a pointer, so
// a handler must catch a pointer.
void CMasslessConnector::refuseIO() const {
    const void* blocks[1] = {getBlock()};
    // Without a block the count passed is 0, which keeps the null handle from being taken for a
    // block to report.
    throw new ErrExcept(blocks, blocks[0] ? 1 : 0, CC_SensingActuatingMasslessConnector, getFullName().c_str(),
                        getKindText());
}

// Takes the square root of the dot product of the position difference with itself. A difference of
// (1, 2, 2) gives 1 + 4 + 4 = 9 and a length of 3; the order of subtraction does not matter.
pmArrayRead* CMasslessConnector::linkLength(RuntimeDataManipulator& m) const {
    MECH_ASSERT(getBaseFrame() != NULL && getFollowerFrame() != NULL, kSource);
    RuntimeData* base = getBaseFrame()->getActPosition();
    RuntimeData* follower = getFollowerFrame()->getActPosition();
    RuntimeData* d = m.createWork(base->count);
    m.subtract(base, follower, d);
    RuntimeData* s = m.createWork(1);
    m.dot(d, d, s);
    // The root is written over the squared length, so s holds the length from here on.
    m.sqrt(s, s);
    return m.getArrayRead(s);
}

// Returns the axis record and passes the length back through the reference argument. Both frames
// must be set; they are checked before anything is read from them.
AxisRead* CMasslessConnector::axesAndLength(RuntimeDataManipulator& m, pmArrayRead*& length) {
    WFrame* base = getBaseFrame();
    WFrame* follower = getFollowerFrame();
    MECH_ASSERT(base != NULL && follower != NULL, kSource);
    RuntimeData* followerR = follower->getActOrientation();
    RuntimeData* baseR = base->getActOrientation();
    // The two results are not used here; linkLength asks for the same positions again once the
    // axes are made.
    base->getActPosition();
    follower->getActPosition();
    AxisRead* axes = getPrimitiveList()->getAxisRecord(m, baseR, followerR);
    setAxesInWorld();
    length = linkLength(m);
    return axes;
}

// Uses the inboard and outboard frames, which are fetched separately from the base and follower
// frames that linkLength and axesAndLength use.
void CMasslessConnector::frameOrientations(RuntimeDataManipulator& m, pmArrayRead*& inboard,
                                           pmArrayRead*& outboard) const {
    MECH_ASSERT(getInboardFrame() != NULL && getOutboardFrame() != NULL, kSource);
    inboard = m.getArrayRead(getInboardFrame()->getActOrientation());
    outboard = m.getArrayRead(getOutboardFrame()->getActOrientation());
}

// ---- revolute-revolute

CMasslessRR::~CMasslessRR() { freeEngine(fEngine); }

void CMasslessRR::compile(RuntimeDataManipulator* manipulator) {
    CJoint::compile(manipulator);
    allocateEngine(*this, fEngine, REVREVJOINTTYPE);
}

void* CMasslessRR::buildCompileData(RuntimeDataManipulator& m) {
    MECH_ASSERT(fEngine != NULL, "masslessRR");
    requireMix(*this, 2, 0, "masslessRR", __LINE__,
               "(pCount == 0) && (wCount == 0) && (rCount == 2) && (sCount == 0)");
    // isReversed stays 0 however the tree reaches the connector, while the axes follow the
    // primitives in tree order (R2 first on a reversed connector).
    fEngine->axis = axesAndLength(m, fEngine->length);
    fEngine->scale = 1.0;
    fEngine->sensor = buildSensorRecord(m);
    return fEngine;
}

// ---- revolute-spherical

CMasslessRS::~CMasslessRS() { freeEngine(fEngine); }

void CMasslessRS::compile(RuntimeDataManipulator* manipulator) {
    CJoint::compile(manipulator);
    allocateEngine(*this, fEngine, REVSPHJOINTTYPE);
}

void* CMasslessRS::buildCompileData(RuntimeDataManipulator& m) {
    MECH_ASSERT(fEngine != NULL, "masslessRS");
    // One revolute and one spherical primitive are required, in either order, since the check
    // counts types and ignores their places.
    requireMix(*this, 1, 1, "masslessRS", __LINE__,
               "(pCount == 0) && (wCount == 0) && (rCount == 1) && (sCount == 1)");
    fEngine->axis = axesAndLength(m, fEngine->length);
    frameOrientations(m, fEngine->inboardT, fEngine->outboardT);
    // The two ends of this connector differ, so the record has to say when the tree reaches it in
    // reverse.
    fEngine->flip = isReversed() ? 1 : 0;
    fEngine->scale = 1.0;
    fEngine->sensor = buildSensorRecord(m);
    return fEngine;
}

// ---- spherical-spherical

CMasslessSS::~CMasslessSS() { freeEngine(fEngine); }

// Makes two revolute managers, "R1" and "R2", followed by the one for the last primitive. The list
// and its managers are allocated here and pass to the caller.
pmu::list<BlockStateMgr*>* CMasslessSS::createStateMgrs() {
    const PrimitiveList* list = getPrimitiveList();
    MECH_ASSERT(list != NULL, "masslessSS");
    // The third manager is the last primitive's: a connector without one has nothing to give.
    if (list->getNumPrimitives() == 0)
        mechblocks::throwBlockError(*this, "a Spherical-Spherical Massless Connector needs at least one primitive");
    auto* managers = new pmu::list<BlockStateMgr*>;
    // Until the return nobody else holds the list, so a failure part way must delete the managers
    // made so far and the list itself before the exception goes on.
    try {
        managers->push_back(JointStateMgr::createRevolute(this, REVOLUTE, "R1"));
        managers->push_back(JointStateMgr::createRevolute(this, REVOLUTE, "R2"));
        managers->push_back(JointStateMgr::create(this, list->getPrimitives().back()));
    } catch (...) {
        for (BlockStateMgr* m : *managers) delete m;
        delete managers;
        throw;
    }
    return managers;
}

void CMasslessSS::compile(RuntimeDataManipulator* manipulator) {
    CJoint::compile(manipulator);
    allocateEngine(*this, fEngine, SPHSPHJOINTTYPE);
}

void* CMasslessSS::buildCompileData(RuntimeDataManipulator& m) {
    MECH_ASSERT(fEngine != NULL, "masslessSS");
    // This record takes the length and both orientations but no axes, so axesAndLength is not
    // needed.
    fEngine->length = linkLength(m);
    fEngine->scale = 1.0;
    frameOrientations(m, fEngine->inboardT, fEngine->outboardT);
    fEngine->sensor = buildSensorRecord(m);
    return fEngine;
}
