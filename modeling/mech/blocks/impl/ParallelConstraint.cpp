/*
 * Holds two bodies' directions parallel to a given axis, as a constraint whose engine record
 * exists from construction on. The axis is normalized in compile and kept in fAxis; postCompile
 * then expresses it in the reference frame and stores it in the record, so the two must run in
 * that order.
 */
#include "mech/blocks/ParallelConstraint.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "parallelconstraint";

class CParallelConstraintFactory : public CConstraintFactory {
public:
    CParallelConstraintFactory() {
        addStaticField("Csys", CParallelConstraint::CSYS_FIELD, CEdge::getReferenceFrameParameter(), CC_GenericError,
                       nullptr);
        addRuntimeField("Axis", CParallelConstraint::RT_AXIS, BasicRuntimeDataParameter::get(1),
                        CC_InvalidParallelConstraintAxis, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CParallelConstraint(kernel, index);
    }
};

const bool parallelRegistered =
    registerClassAtLoad("ParallelConstraint", CC_ParallelConstraintName, new CParallelConstraintFactory);

}  // namespace

CParallelConstraint::CParallelConstraint(MechObjKernelInterface* kernel, std::size_t index)
    : CConstraint(kernel, index), fEngine(mechblocks::hostArray<ParallelConstraintEngine>(1)) {
    setConstraintType(PARALLELCONSTRAINTTYPE);
    // The record is registered before it is filled, so it must keep the same address for the life
    // of the object.
    setCompileData(fEngine);
}

CParallelConstraint::~CParallelConstraint() {
    // The sensor record hangs from the engine and has to be released before it.
    freeSensorRecord(fEngine->sensor);
    utFree(fEngine);
}

void CParallelConstraint::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    const CompoundRuntimeData* r = getRuntimeData();
    MECH_ASSERT(r != NULL, kSource);
    RuntimeData* axis = r->getData(RT_AXIS);
    fAxis = manipulator->createWork(axis->count);
    // The unit vector goes into separate work data, leaving the block's own value unchanged. An
    // axis of zero length has no direction, and the error code passed names the axis.
    manipulator->normalize(axis, fAxis, CC_InvalidParallelConstraintAxis, nullptr, nullptr, nullptr, nullptr);
}

void CParallelConstraint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    MECH_ASSERT(fAxis != NULL, kSource);
    RuntimeData* world = expressInReferenceFrame(*manipulator, getStaticData()->getInteger(CSYS_FIELD), fAxis);
    // Both entries of the list are the same world vector.
    fEngine->axis = manipulator->getArrayReadList({world, world});
    if (hasSensors()) fEngine->sensor = buildSensorRecord(*manipulator);
}
