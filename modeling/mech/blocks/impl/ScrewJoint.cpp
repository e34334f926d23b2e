/*
 * Prepares the engine record of a joint whose pitch is run-time data. compile makes the record on
 * its first run and has the pitch rescaled from length per turn to SI length per radian.
 * buildCompileData then fills in the axis, lock, initial-condition, sensor and input entries, and
 * asserts that compile has made the record. The object keeps ownership of the record, and the
 * destructor frees it with its contents.
 */
#include "mech/blocks/ScrewJoint.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "screwjoint";
const double kPi = 3.14159265358979323846;

class CScrewJointFactory : public CJointFactory {
public:
    CScrewJointFactory() {
        addStaticField("Units", CScrewJoint::UNITS_FIELD, StringParameter::getInstance(), CC_GenericError, nullptr);
        addRuntimeField("Pitch", CScrewJoint::RT_PITCH, BasicRuntimeDataParameter::get(0), CC_InvalidScrewPitch,
                        nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CScrewJoint(kernel, index);
    }
};

const bool screwRegistered = registerClassAtLoad("ScrewJoint", CC_ScrewJointName, new CScrewJointFactory);

// The first code of one of the list's per-primitive code lists; the list is freed.
uint32_t firstCode(IndexArrayRead* codes) {
    // Both values are copied out before the list is freed, and the assertion for an empty list is
    // raised only after that, so the list is released on either path.
    const bool any = codes->n > 0;
    const uint32_t first = any ? static_cast<uint32_t>(codes->index[0]) : 0;
    pmFreeFlagArray(codes);
    if (!any) throwAssertion(kSource, __LINE__, "list->getNumPrimitives() > 0", nullptr);
    return first;
}

}  // namespace

CScrewJoint::~CScrewJoint() {
    // There is no record if compile never ran or failed before allocating it.
    if (!fEngine) return;
    freeInputsAndSensors(fEngine);
    utFree(fEngine);
}

void CScrewJoint::compile(RuntimeDataManipulator* manipulator) {
    // A block error of the joint compile is raised once the record exists, so that it goes
    // with the object; any other failure leaves at once.
    ErrExcept* held = nullptr;
    try {
        CJoint::compile(manipulator);
    } catch (ErrExcept* e) {
        held = e;
    }
    RuntimeData* pitch = nullptr;
    RuntimeData* w = nullptr;
    try {
        if (!fEngine) {
            fEngine = mechblocks::hostArray<ScrewJointEngine>(1);
            // Without a joint record the held error says why.
            if (getJointRecord()) setEngineType(SCREWJOINTTYPE);
            fEngine->scale = 1.0;
        }
        const CompoundRuntimeData* r = getRuntimeData();
        MECH_ASSERT(r != NULL, kSource);
        pitch = r->getData(RT_PITCH);
        w = manipulator->createWork(pitch->count);
    } catch (...) {
        // The newer exception replaces the held one, which would otherwise be lost without being
        // deleted.
        delete held;
        throw;
    }
    // Past this point the joint compile is known to have succeeded, so the primitive list can be
    // used.
    if (held) throw held;
    // The engine reads the first primitive's codes.
    if (getPrimitiveList()->getNumPrimitives() == 0)
        mechblocks::throwBlockError(*this, "a Screw joint needs at least one primitive");
    // A pitch of 2 per turn becomes 2 / 6.2832 = 0.3183 per radian, before the unit factor. The
    // result goes to w rather than back into the block's parameter, and the unit step then works
    // on w in place.
    manipulator->scale(1.0 / (2.0 * kPi), pitch, w);
    try {
        scaleByUnit(getUnitTables(), LENGTH_UNITS, getStaticData()->getString(UNITS_FIELD).c_str(), *manipulator, w,
                    w);
    } catch (ErrExcept* e) {
        mechblocks::addObjectBlock(e, this);
        throw;
    }
    fEngine->pitch = manipulator->getArrayRead(w);
}

void* CScrewJoint::buildCompileData(RuntimeDataManipulator& m) {
    MECH_ASSERT(fEngine != NULL, kSource);
    MECH_ASSERT(getBaseFrame() != NULL && getFollowerFrame() != NULL, kSource);
    RuntimeData* baseR = getBaseFrame()->getActOrientation();
    RuntimeData* followerR = getFollowerFrame()->getActOrientation();
    PrimitiveList* list = getPrimitiveList();
    fEngine->axis = list->getAxisRecord(m, baseR, followerR);
    setAxesInWorld();
    fEngine->event = list->hasEvents() ? 1 : 0;
    fEngine->lockTolerance = list->getLockTolerances(m);
    // firstCode would assert on an empty list, but compile has already refused a joint without
    // primitives.
    fEngine->poweredList = firstCode(list->getPoweredList());
    fEngine->icpoweredList = firstCode(list->getIcPoweredList());
    fEngine->icposition = list->getIcPositions(m);
    fEngine->icvelocity = list->getIcVelocities(m);
    fillSensorsAndInputs(fEngine, m);
    return fEngine;
}
