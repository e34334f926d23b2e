/*
 * Provides a weld joint that has no block and stands at the root of the joint records. Its kernel
 * imitates a dialog with one weld primitive, using static data shared by all such welds and
 * run-time data made for each. The general joint's engine record is filled in postCompile rather
 * than through buildCompileData, which refuses to run here.
 */
#include "mech/blocks/PermeatingWeld.hpp"

#include "corvex/ut.h"
#include "mech/blocks/GeneralJoint.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "weld";

// Made by the first kernel and kept for the life of the process: "CutJoint" off and one
// primitive record {"W", World, -, weld}.
CompoundStaticData* sharedStaticData() {
    static CompoundStaticData* data = [] {
        auto* s = new CompoundStaticData(4);
        s->setValue(CJoint::CUT_JOINT_FIELD, new BooleanData(false));
        auto* primitive = new CompoundStaticData(4);
        primitive->setValue(Primitive::NAME, new StringData("W"));
        primitive->setValue(Primitive::REFERENCE_FRAME, new IntegerData(WORLD));
        primitive->setValue(Primitive::TYPE, new IntegerData(WELD));
        auto* list = new CompoundStaticData(1);
        list->setValue(0, primitive);
        s->setValue(CJoint::PRIMITIVE_PROPS_FIELD, list);
        return s;
    }();
    return data;
}

CompoundRuntimeData* ownRuntimeData(RuntimeDataManipulator& m) {
    CompoundRuntimeData* r = m.createCompound(2);
    // The one entry matches the single primitive of the static list; its four slots are left unset
    // because no values are given to them here.
    CompoundRuntimeData* list = m.createCompound(1);
    list->setValue(0, m.createCompound(4));
    r->setValue(CJoint::RT_PRIMITIVE_PROPS, list);
    return r;
}

}  // namespace

CWeldKernel::CWeldKernel(RuntimeDataManipulator& manipulator)
    : BlocklessKernel("PermeatingWeld", sharedStaticData(), ownRuntimeData(manipulator)) {}

CWeld::CWeld(RuntimeDataManipulator& manipulator) : CWeld(new CWeldKernel(manipulator)) {}

CWeld::CWeld(CWeldKernel* kernel) : CJoint(kernel, static_cast<std::size_t>(-1)), fKernel(kernel) {}

CWeld::~CWeld() {
    // The engine is freed first, and the joint record's pointers are then cleared, so that
    // CJoint's destructor, which runs afterwards, finds none that lead to freed memory.
    CGeneralJoint::freeEngine(fEngine);
    if (Joint* e = getJointRecord()) {
        // pos_0 and rel_0 are one record.
        pmFreeArrayRead(e->pos_0);
        e->pos_0 = nullptr;
        e->rel_0 = nullptr;
        e->compile = nullptr;
    }
    delete fKernel;
}

void CWeld::postCompile(RuntimeDataManipulator* manipulator, Tree*, MechObj**) {
    MECH_ASSERT(manipulator != NULL && getPrimitiveList() != NULL && getJointRecord() != NULL, kSource);
    const PrimitiveList* list = getPrimitiveList();
    GeneralJointEngine* engine = mechblocks::hostArray<GeneralJointEngine>(1);
    // Stored in the member at once, so the destructor can release the record even if a later step
    // throws.
    fEngine = engine;
    // The lists come from the same primitive list, so their entries describe the same primitives
    // in the same order.
    engine->primitives = list->getTypeList();
    engine->eventList = list->getEventList();
    engine->lockTolerance = list->getLockTolerances(*manipulator);
    engine->poweredList = list->getPoweredList();
    engine->icpoweredList = list->getIcPoweredList();
    engine->icposition = list->getIcPositions(*manipulator);
    engine->icvelocity = list->getIcVelocities(*manipulator);
    setCompileData(engine);
    setEngineType(GENERALJOINTTYPE);
    Joint* e = getJointRecord();
    // The joint is its own predecessor, as the root body is in its record.
    e->pred = e;
    // One record of three elements serves as both pos_0 and rel_0, so it must be freed only once
    // and a change through one pointer shows through the other.
    pmArrayRead* z = pmCreateArrayRead(3, 1, 1, 1);
    e->pos_0 = z;
    e->rel_0 = z;
}

// Does nothing, so a call to connect a body is accepted without effect.
void CWeld::connectBody(MechObj*, double, double) {}

// The shared static data sets "CutJoint" to false, so a request for the type of a cut constraint
// is an error.
int CWeld::getConstraintType() const { throwAssertion(kSource, __LINE__, nullptr, "Permeating Weld cannot be cut"); }

// The engine is already complete after postCompile, so a call here means the weld was treated like
// an ordinary joint.
void* CWeld::buildCompileData(RuntimeDataManipulator&) {
    throwAssertion(kSource, __LINE__, nullptr, "buildCompileData called from permeating Weld");
}
