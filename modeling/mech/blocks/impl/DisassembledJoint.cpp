/*
 * Builds the constraints for disassembled joints: one class shared by the revolute, prismatic and
 * cylindrical types, and a separate one for the spherical type. compile allocates the engine
 * record, sets the type and hands the record to the base class; the shared class also creates its
 * primitive list there. The axis record has to wait for postCompile, because it is made from the
 * orientations of the two frames.
 */
#include "mech/blocks/DisassembledJoint.hpp"

#include <memory>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "disassembledjoint";

class CDisassembledJointFactory : public CConstraintFactory {
public:
    explicit CDisassembledJointFactory(uint32_t type) : fType(type) {
        addStaticField("PrimitiveProps", CDisassembledJoint::PRIMITIVE_PROPS_FIELD, Primitive::getStaticSchema(),
                       CC_GenericError, nullptr);
        // The member initializer of fPrimitives runs before this body, so the pointer is already
        // valid. The factory keeps ownership and must outlive the use of the field.
        addRuntimeField("PrimitiveProps", CDisassembledJoint::RT_PRIMITIVE_PROPS, fPrimitives.get(),
                        CC_GenericError, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CDisassembledJoint(kernel, index, fType);
    }

private:
    uint32_t fType;
    // The axes of the records of static field 2.
    std::unique_ptr<PMSerializeRuntimeParameter> fPrimitives{
        Primitive::createRuntimeSchema(CDisassembledJoint::PRIMITIVE_PROPS_FIELD)};
};

class CDisassembledSphericalFactory : public CConstraintFactory {
public:
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CDisassembledSpherical(kernel, index);
    }
};

const bool revoluteRegistered = registerClassAtLoad("DisassembledRevolute", CC_DisassembledRevoluteName,
                                                    new CDisassembledJointFactory(DISASSEMBLEDREVOLUTETYPE));
const bool prismaticRegistered = registerClassAtLoad("DisassembledPrismatic", CC_DisassembledPrismaticName,
                                                     new CDisassembledJointFactory(DISASSEMBLEDPRISMATICTYPE));
const bool cylindricalRegistered = registerClassAtLoad("DisassembledCylindrical", CC_DisassembledCylindricalName,
                                                       new CDisassembledJointFactory(DISASSEMBLEDCYLINDRICALTYPE));
const bool sphericalRegistered =
    registerClassAtLoad("DisassembledSpherical", CC_DisassembledSphericalName, new CDisassembledSphericalFactory);

}  // namespace

CDisassembledJoint::CDisassembledJoint(MechObjKernelInterface* kernel, std::size_t index, uint32_t type)
    : CConstraint(kernel, index), fType(type) {
    // The value 10 is accepted beside the three named types; another value throws during
    // construction, before compile can pass it on as the constraint type.
    if (type != 10 && type != DISASSEMBLEDREVOLUTETYPE && type != DISASSEMBLEDCYLINDRICALTYPE &&
        type != DISASSEMBLEDPRISMATICTYPE)
        throwAssertion(kSource, __LINE__, nullptr, "Invalid Disassembled constratint type");
}

CDisassembledJoint::~CDisassembledJoint() {
    // The base destructor doesn't free compile data, so the engine record is released here.
    delete fPrimitiveList;
    utFree(fEngine);
}

void CDisassembledJoint::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    // The primitive list combines the run-time and static records of the same block field, which
    // is why the factory declares PrimitiveProps twice.
    const CompoundRuntimeData* r = getRuntimeData()->getCompound(RT_PRIMITIVE_PROPS);
    const CompoundStaticData* s = getStaticData()->getCompound(PRIMITIVE_PROPS_FIELD);
    fPrimitiveList = PrimitiveList::create(*manipulator, *s, *r);
    fEngine = mechblocks::hostArray<DisassembledConstraintEngine>(1);
    fEngine->scale = 1.0;
    setConstraintType(static_cast<int>(fType));
    setCompileData(fEngine);
}

// The base call comes first, so missing bodies are caught before the frames are used. Without an
// earlier compile the assertion stops this before the engine record is written.
void CDisassembledJoint::postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) {
    CConstraint::postCompile(manipulator, tree, objects);
    MECH_ASSERT(fEngine != NULL && fPrimitiveList != NULL, kSource);
    RuntimeData* baseR = getBaseFrame()->getActOrientation();
    RuntimeData* followerR = getFollowerFrame()->getActOrientation();
    fEngine->axis = fPrimitiveList->getAxisRecord(*manipulator, baseR, followerR);
}

// The base call throws on a second cut. Its null result is dropped and this same object serves as
// the cut edge, so the caller gets no new object to own.
CEdge* CDisassembledJoint::cut(const MechObj* first, const MechObj* second) {
    CConstraint::cut(first, second);
    return this;
}

CDisassembledSpherical::~CDisassembledSpherical() { utFree(fEngine); }

// Needs neither primitive list nor axis, so the base class postCompile is enough for this type.
void CDisassembledSpherical::compile(RuntimeDataManipulator* manipulator) {
    CConstraint::compile(manipulator);
    fEngine = mechblocks::hostArray<DisassembledSphConstraintEngine>(1);
    fEngine->scale = 1.0;
    setConstraintType(DISASSEMBLEDSPHERICALTYPE);
    setCompileData(fEngine);
}

CEdge* CDisassembledSpherical::cut(const MechObj* first, const MechObj* second) {
    CConstraint::cut(first, second);
    return this;
}
