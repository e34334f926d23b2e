/*
 * Turns the settings of joint actuator, joint stiction and initial condition blocks into unit
 * factors, lock tolerances and primitive states. Factories registered at load declare each block's
 * fields and create its object. For the general actuator compile has to come before
 * setPrimitiveType: it settles the actuation style, and setPrimitiveType then picks rotational or
 * translational units and fills the factor blocks. Those blocks belong to the shared base class,
 * which lends them out by index. The initial condition object has no factors and rebuilds its list
 * of states on each compile.
 */
#include "mech/blocks/JointActuator.hpp"

#include <memory>

#include "corvex/ut.h"
#include "coreutil/StringUtil.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/PrimitiveState.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "BlockErrors.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "jointactuator";

class CJointActuatorFactory : public CIOFactory {
public:
    CJointActuatorFactory() {
        addStaticField("Primitive", CJointActuator::PRIMITIVE_FIELD, StringParameter::getInstance(), CC_GenericError,
                       nullptr);
    }

protected:
    // Gives names[k] the index first + k, so a name array must follow the order of the field
    // enumerators without gaps. A name in the wrong place would file its value under another
    // field.
    void addUnits(const char* const* names, uint64_t first, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            addStaticField(names[k], first + k, StringParameter::getInstance(), CC_GenericError, nullptr);
    }
};

class CGeneralJointActuatorFactory : public CJointActuatorFactory {
public:
    CGeneralJointActuatorFactory() {
        static const char* const kFields[] = {"ActuationStyle",     "AngleUnits",    "ArcVelocityUnits",
                                              "ArcAccelerationUnits", "CoordPositionUnits", "VelocityUnits",
                                              "AccelerationUnits",  "TorqueUnits",   "ForceUnits"};
        // Nine names run on from ACTUATION_STYLE: "AngleUnits", at k = 1, gets ACTUATION_STYLE +
        // 1. The count is written by hand and has to change with the array.
        addUnits(kFields, CGeneralJointActuator::ACTUATION_STYLE, 9);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CGeneralJointActuator(kernel, index);
    }
};

class CJointStictionActuatorFactory : public CJointActuatorFactory {
public:
    CJointStictionActuatorFactory() {
        static const char* const kFields[] = {"ExternalForceUnits", "ExternalTorqueUnits", "FrictionalForceUnits",
                                              "FrictionalTorqueUnits"};
        addUnits(kFields, CJointStictionActuator::EXTERNAL_FORCE_UNITS, 4);
        // Unlike the unit names, the tolerance is a run-time value, and it carries its own error
        // code instead of the generic one.
        addRuntimeField("LockingTolerance", CJointStictionActuator::LOCKING_TOLERANCE, BasicRuntimeDataParameter::get(0),
                        CC_InvalidLockingTolerance, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CJointStictionActuator(kernel, index);
    }
};

class CIcActuatorFactory : public MechObjFactory {
public:
    CIcActuatorFactory() {
        // The same name is registered twice, under separate static and run-time indices;
        // CIcActuator::compile fetches both halves and passes them on together.
        addStaticField("InitialConditions", CIcActuator::INITIAL_CONDITIONS, PrimitiveState::getStaticSchema(),
                       CC_GenericError, nullptr);
        // Default member initializers run before the constructor body, so fConditions is already
        // set here. The factory keeps ownership and hands over only the raw pointer.
        addRuntimeField("InitialConditions", CIcActuator::RT_INITIAL_CONDITIONS, fConditions.get(),
                        CC_GenericError, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CIcActuator(kernel, index);
    }

private:
    // The run-time schema of the rows, reading the static field's records.
    std::unique_ptr<PMSerializeRuntimeParameter> fConditions{
        PrimitiveState::createRuntimeSchema(CIcActuator::INITIAL_CONDITIONS)};
};

const bool actuatorRegistered =
    registerClassAtLoad("JointActuator", CC_JointActuatorName, new CGeneralJointActuatorFactory);
const bool stictionRegistered =
    registerClassAtLoad("JointStictionActuator", CC_JointStictionActuatorName, new CJointStictionActuatorFactory);
const bool icRegistered = registerClassAtLoad("InitialCondition", CC_InitialConditionName, new CIcActuatorFactory);

// Finds the factor for the unit name stored in a static field. The field index and the unit table
// must describe the same quantity, since nothing here compares them.
double unitFactor(const MechObj& block, std::size_t field, unsigned table) {
    return getUnitFactor(getUnitTables(), table, block.getStaticData()->getString(field).c_str());
}

}  // namespace

// ---- CJointActuator

CJointActuator::CJointActuator(MechObjKernelInterface* kernel, std::size_t index) : CIO(kernel, index) {}

CJointActuator::~CJointActuator() {
    for (double* f : fFactors) utFree(f);
}

const pmu::string& CJointActuator::getPrimitiveName() const { return getStaticData()->getString(PRIMITIVE_FIELD); }

// The returned block stays owned by this object and goes stale at the next setBlock for the same
// index. It is null if that block was last set with a count of 0.
const double* CJointActuator::getInputScaling(int s_func) const {
    if (!(s_func >= 0 && s_func < N_SFUNCS)) throwAssertion(kSource, __LINE__, "s_func < N_SFUNCS", nullptr);
    return fFactors[s_func];
}

// Replaces block s with room for count factors and returns it for the caller to fill. The pointer
// is cleared before the allocation, so that a throwing allocation would not leave the destructor a
// block that is already freed. A count of 0 gives null, so callers may write only after asking for
// at least one.
double* CJointActuator::setBlock(int s, uint64_t count) {
    utFree(fFactors[s]);
    fFactors[s] = nullptr;
    fWidths[s] = count;
    if (count > 0) fFactors[s] = mechblocks::hostArray<double>(count);
    return fFactors[s];
}

// ---- CGeneralJointActuator

void CGeneralJointActuator::compile(RuntimeDataManipulator* manipulator) {
    // Only the comparison ignores case, so "Motion" passes as "motion"; the error text quotes the
    // setting as it was entered.
    const pmu::string style = pmu::lower(getStaticData()->getString(ACTUATION_STYLE));
    if (style == "motion") {
        fMotion = true;
    } else if (style == "force") {
        fMotion = false;
    } else {
        const pmu::string text = "the actuation style \"" + getStaticData()->getString(ACTUATION_STYLE) +
                                 "\" is neither \"motion\" nor \"force\"";
        mechblocks::throwBlockError(*this, text.c_str());
    }
    // The input count stays 0 until setPrimitiveType meets a primitive that can be driven.
    fInputCount = 0;
    fLockTolerance = manipulator->zero;
}

// Reads fMotion, so compile must have run. Types other than revolute and prismatic are recorded
// but get no input and no new factors.
void CGeneralJointActuator::setPrimitiveType(int type) {
    fPrimitiveType = type;
    fInputCount = 0;
    if (type != REVOLUTE && type != PRISMATIC) return;
    const bool revolute = type == REVOLUTE;
    if (fMotion) {
        // In each call the plain name is this class's field index, while the name with :: is the
        // global unit table. Dropping the :: would pass a field index as the table.
        const double f[3] = {
            revolute ? unitFactor(*this, ANGLE_UNITS, ::ANGLE_UNITS)
                     : unitFactor(*this, COORD_POSITION_UNITS, ::LENGTH_UNITS),
            revolute ? unitFactor(*this, ARC_VELOCITY_UNITS, ::ANGULAR_VELOCITY_UNITS)
                     : unitFactor(*this, VELOCITY_UNITS, ::LINEAR_VELOCITY_UNITS),
            revolute ? unitFactor(*this, ARC_ACCELERATION_UNITS, ::ANGULAR_ACCELERATION_UNITS)
                     : unitFactor(*this, ACCELERATION_UNITS, ::LINEAR_ACCELERATION_UNITS)};
        // Block 0 takes the position, velocity and acceleration factors in that order. The
        // look-ups are finished by now, so one that throws leaves the previous block in place.
        double* block = setBlock(0, 3);
        for (int k = 0; k < 3; ++k) block[k] = f[k];
        fPowered = POWERED_MOTION;
    } else {
        const double f = revolute ? unitFactor(*this, TORQUE_UNITS, ::TORQUE_UNITS)
                                  : unitFactor(*this, FORCE_UNITS, ::FORCE_UNITS);
        // Force style needs a single factor and keeps it in block 1. The input count below is 1
        // for both styles, although the blocks are 3 and 1 wide.
        setBlock(1, 1)[0] = f;
        fPowered = POWERED_FORCE;
    }
    fInputCount = 1;
}

// ---- CJointStictionActuator

void CJointStictionActuator::compile(RuntimeDataManipulator*) {
    fInputCount = 1;
    // Taken whatever the primitive, so that every attached actuator gives its primitive a
    // tolerance.
    fLockTolerance = getRuntimeData()->getData(LOCKING_TOLERANCE);
}

void CJointStictionActuator::setPrimitiveType(int type) {
    fPrimitiveType = type;
    if (type != REVOLUTE && type != PRISMATIC) return;
    const bool revolute = type == REVOLUTE;
    const double external = revolute ? unitFactor(*this, EXTERNAL_TORQUE_UNITS, ::TORQUE_UNITS)
                                     : unitFactor(*this, EXTERNAL_FORCE_UNITS, ::FORCE_UNITS);
    const double frictional = revolute ? unitFactor(*this, FRICTIONAL_TORQUE_UNITS, ::TORQUE_UNITS)
                                       : unitFactor(*this, FRICTIONAL_FORCE_UNITS, ::FORCE_UNITS);
    // The external factor comes first and the frictional one second, both from the torque table
    // for a revolute and the force table for a prismatic primitive.
    double* forces = setBlock(1, 2);
    forces[0] = external;
    forces[1] = frictional;
    double* events = setBlock(2, 3);
    // These three entries have no unit field, so a factor of 1.0 leaves them unscaled.
    for (int k = 0; k < 3; ++k) events[k] = 1.0;
}

// ---- CIcActuator

CIcActuator::CIcActuator(MechObjKernelInterface* kernel, std::size_t index) : PlainMechObj(kernel, index) {}

CIcActuator::~CIcActuator() {
    for (PrimitiveState* s : fStates) delete s;
}

void CIcActuator::compile(RuntimeDataManipulator* manipulator) {
    const CompoundRuntimeData* r = getRuntimeData()->getCompound(RT_INITIAL_CONDITIONS);
    const CompoundStaticData* s = getStaticData()->getCompound(INITIAL_CONDITIONS);
    // The states are owned through raw pointers. Deleting them and emptying the list before it is
    // refilled keeps a repeated compile from leaking them or leaving dead pointers for the
    // destructor.
    for (PrimitiveState* state : fStates) delete state;
    fStates.clear();
    PrimitiveState::createPrimitiveStates(*manipulator, this, *s, *r, fStates, false);
    fManipulator = manipulator;
}

void CIcActuator::postCompile(RuntimeDataManipulator*, Tree*, MechObj**) {
    throwAssertion(kSource, __LINE__, nullptr, "postCompile should not be called on CIcActuator.");
}
