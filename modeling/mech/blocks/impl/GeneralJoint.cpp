/*
 * Builds and checks the engine record of joints described by a list of primitives. The compile
 * methods run from the base class down: CJoint::compile makes the primitive list,
 * CGeneralJoint::compile allocates the record and tests the mix of primitives, and a derived class
 * then demands its own count and layout. Later CJoint::postCompile calls buildCompileData, which
 * fills the record and ends with the checkAxes hook, where derived classes compare axis
 * directions. Since requireShape has already passed by then, checkAxes can ask for axes by
 * position.
 */
#include "mech/blocks/GeneralJoint.hpp"

#include <cstdio>
#include <string>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "generaljoint";

template <class J>
class GeneralJointFactory : public CJointFactory {
public:
    // The port handles are ignored, so one template serves each joint class built from a kernel
    // and an index.
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new J(kernel, index);
    }
};

// The constant exists so that its initializer runs the registration during static initialization.
const bool jointRegistered = registerClassAtLoad("Joint", CC_JointName, new GeneralJointFactory<CGeneralJoint>);
const bool bearingRegistered =
    registerClassAtLoad("BearingJoint", CC_BearingJointName, new GeneralJointFactory<CBearingJoint>);
const bool cylindricalRegistered =
    registerClassAtLoad("CylindricalJoint", CC_CylindricalJointName, new GeneralJointFactory<CCylindricalJoint>);
const bool inplaneRegistered =
    registerClassAtLoad("InplaneJoint", CC_InplaneJointName, new GeneralJointFactory<CInplaneJoint>);
const bool planarRegistered =
    registerClassAtLoad("PlanarJoint", CC_PlanarJointName, new GeneralJointFactory<CPlanarJoint>);

struct PrimitiveRule {
    // Takes the counts of prismatic, revolute, spherical and weld primitives, in that order; false
    // means the mix is rejected with the message.
    bool (*holds)(int p, int r, int s, int w);
    const char* message;
};

// In the order they are checked.
const PrimitiveRule kRules[] = {
    {[](int, int r, int, int) { return r <= 3; }, "Too many revolute primitives"},
    {[](int p, int, int, int) { return p <= 3; }, "Too many prismatic primitives"},
    {[](int, int, int s, int) { return s <= 1; }, "Too many spherical primitives"},
    {[](int, int r, int s, int) { return s * r == 0; }, "Illeagal mix of revolute and spherical primitives"},
    {[](int p, int r, int s, int w) { return w * (w + p + r + s) <= 1; }, "Weld primitive must be by itself"},
    {[](int p, int r, int s, int w) { return p + r + s + w >= 1; }, "Joint must have at least on valid primitive."},
};

}  // namespace

// Accepts null, as for a joint that was never compiled. The record goes last because its members
// are still read while the arrays are released.
void CGeneralJoint::freeEngine(GeneralJointEngine* engine) {
    if (!engine) return;
    pmFreeIntArray(engine->primitives);
    pmFreeFlagArray(engine->eventList);
    pmFreeFlagArray(engine->poweredList);
    pmFreeFlagArray(engine->icpoweredList);
    freeInputsAndSensors(engine);
    utFree(engine);
}

// CJoint's record holds the same engine pointer in its compile member, but CJoint frees only its
// own record, so the engine is released once, here.
CGeneralJoint::~CGeneralJoint() { freeEngine(fEngine); }

void CGeneralJoint::compile(RuntimeDataManipulator* manipulator) {
    CJoint::compile(manipulator);
    // A later compile keeps the first record. Repeating setEngineType would fail, as it insists
    // that the type is still unknown.
    if (!fEngine) {
        fEngine = mechblocks::hostArray<GeneralJointEngine>(1);
        fEngine->scale = 1.0;
        fEngine->linkAxesForEvents = 0;
        setEngineType(GENERALJOINTTYPE);
    }
    const PrimitiveList* list = getPrimitiveList();
    const int p = list->countByType(PRISMATIC);
    const int r = list->countByType(REVOLUTE);
    const int s = list->countByType(SPHERICAL);
    const int w = list->countByType(WELD);
    // The first broken rule supplies the message. A weld beside one revolute gives 1 * (1 + 0 + 1
    // + 0) = 2 and is refused, a lone weld gives 1, and without a weld the product is 0 whatever
    // the rest.
    for (const PrimitiveRule& rule : kRules)
        if (!rule.holds(p, r, s, w)) mechblocks::throwBlockError(*this, rule.message);
}

void* CGeneralJoint::buildCompileData(RuntimeDataManipulator& m) {
    MECH_ASSERT(fEngine != NULL, kSource);
    PrimitiveList* list = getPrimitiveList();
    WFrame* base = getBaseFrame();
    WFrame* follower = getFollowerFrame();
    MECH_ASSERT(base != NULL && follower != NULL, kSource);
    // Welded and purely spherical joints get no axis record, so the member keeps the null of the
    // zero-filled allocation.
    const bool hasAxes = list->countByType(WELD) == 0 &&
                         list->countByType(PRISMATIC) + list->countByType(REVOLUTE) > 0;
    if (hasAxes) {
        RuntimeData* baseR = base->getActOrientation();
        RuntimeData* followerR = follower->getActOrientation();
        fEngine->axis = list->getAxisRecord(m, baseR, followerR);
        // From here on getWorldAxis returns the stored axes as they are; without this mark they
        // would be rotated a second time.
        setAxesInWorld();
    }
    // The list is already in tree order here, since postCompile reverses it before this call. This
    // array and the three flag arrays belong to the engine record, and freeEngine releases them.
    fEngine->primitives = list->getTypeList();
    fEngine->eventList = list->getEventList();
    fEngine->poweredList = list->getPoweredList();
    fEngine->icpoweredList = list->getIcPoweredList();
    fEngine->lockTolerance = list->getLockTolerances(m);
    fEngine->icposition = list->getIcPositions(m);
    fEngine->icvelocity = list->getIcVelocities(m);
    // Independent of the axis branch: a spherical primitive combined with a prismatic one fills
    // both the axis record and these orientations.
    if (list->countByType(SPHERICAL) > 0) {
        fEngine->inboardT = m.getArrayRead(getInboardFrame()->getActOrientation());
        fEngine->outboardT = m.getArrayRead(getOutboardFrame()->getActOrientation());
    }
    checkAxes(m);
    fillSensorsAndInputs(fEngine, m);
    return fEngine;
}

// A general joint puts no condition on how its axes lie to each other.
void CGeneralJoint::checkAxes(RuntimeDataManipulator&) {}

// Maps a position in the order before reversal to the current list. With four primitives in a
// reversed joint, k = 2 reads entry 1 and k = 3 reads entry 0.
RuntimeData* CGeneralJoint::dialogAxis(std::size_t k) const {
    const std::size_t n = getPrimitiveList()->getNumPrimitives();
    return const_cast<RuntimeData*>(getPrimitiveAxis(isReversed() ? n - 1 - k : k));
}

// Positions count from zero and must be below count. They index the list directly, so the call
// belongs in compile, before postCompile can reverse it.
void CGeneralJoint::requireShape(std::size_t count, std::initializer_list<std::size_t> withAxis,
                                 const char* kind) const {
    const pmu::vector<Primitive*>& prims = getPrimitiveList()->getPrimitives();
    bool holds = prims.size() == count;
    // The short circuit keeps prims[k] from being read when the list has the wrong size.
    for (std::size_t k : withAxis) holds = holds && prims[k]->hasAxis();
    if (holds) return;
    // "primitives 1 and 2", "primitives 1, 2 and 3"
    std::string positions;
    std::size_t i = 0;
    for (std::size_t k : withAxis) {
        if (i > 0) positions += i + 1 == withAxis.size() ? " and " : ", ";
        positions += std::to_string(k + 1);
        ++i;
    }
    char text[200];
    std::snprintf(text, sizeof text, "a %s joint needs %zu primitives, of which primitives %s are revolute or prismatic",
                  kind, count, positions.c_str());
    mechblocks::throwBlockError(*this, text);
}

void CBearingJoint::compile(RuntimeDataManipulator* manipulator) {
    CGeneralJoint::compile(manipulator);
    // Only the last two primitives must have an axis here; the message counts from one and calls
    // them 3 and 4.
    requireShape(4, {2, 3}, "bearing");
}

void CBearingJoint::checkAxes(RuntimeDataManipulator& m) {
    m.requireParallel(dialogAxis(2), dialogAxis(3), kAxisParallelTolerance, CC_BearingJointAxisNotAligned, nullptr,
                      nullptr, nullptr, nullptr);
}

void CCylindricalJoint::compile(RuntimeDataManipulator* manipulator) {
    CGeneralJoint::compile(manipulator);
    requireShape(2, {0, 1}, "cylindrical");
}

void CCylindricalJoint::checkAxes(RuntimeDataManipulator& m) {
    m.requireParallel(dialogAxis(1), dialogAxis(0), kAxisParallelTolerance, CC_CylindricalJointAxisNotAligned,
                      nullptr, nullptr, nullptr, nullptr);
}

void CInplaneJoint::compile(RuntimeDataManipulator* manipulator) {
    CGeneralJoint::compile(manipulator);
    requireShape(2, {0, 1}, "in-plane");
}

void CInplaneJoint::checkAxes(RuntimeDataManipulator& m) {
    // Two parallel axes would span a line instead of a plane.
    m.requireNotParallel(dialogAxis(0), dialogAxis(1), kAxisParallelTolerance, CC_InplaneJointAxisAligned, nullptr,
                         nullptr, nullptr, nullptr);
}

void CPlanarJoint::compile(RuntimeDataManipulator* manipulator) {
    CGeneralJoint::compile(manipulator);
    requireShape(3, {0, 1, 2}, "planar");
}

void CPlanarJoint::checkAxes(RuntimeDataManipulator& m) {
    RuntimeData* p1 = dialogAxis(0);
    RuntimeData* p2 = dialogAxis(1);
    RuntimeData* r1 = dialogAxis(2);
    // Parallel prismatic axes have a zero cross product, which leaves no direction to normalize
    // below.
    m.requireNotParallel(p2, p1, kAxisParallelTolerance, CC_PlanarJointPrismaticAxisAligned, nullptr, nullptr,
                         nullptr, nullptr);
    // The plane's unit normal: prismatic axes that are not perpendicular span the plane as
    // well, and their cross product is shorter than one.
    RuntimeData* normal = m.createWork(3);
    m.cross(p2, p1, normal);
    RuntimeData* unitNormal = m.createWork(3);
    // Axes 30 degrees apart give a normal of length 0.5, which is scaled to 1 here. A failure
    // carries the same message as the check above because a vanishing normal means aligned
    // prismatic axes.
    m.normalize(normal, unitNormal, CC_PlanarJointPrismaticAxisAligned, nullptr, nullptr, nullptr, nullptr);
    // Being parallel to the normal is the same as being perpendicular to both prismatic axes.
    m.requireParallel(unitNormal, r1, kAxisParallelTolerance, CC_PlanarJointRevoluteNotOrthogonal, nullptr, nullptr,
                      nullptr, nullptr);
}
