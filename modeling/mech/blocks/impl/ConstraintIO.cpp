/*
 * Describes the signals that enter and leave a constraint: an actuator with the unit factors for
 * its input, and a sensor for reaction moment and force. Both read their static fields in compile.
 * The actuator also depends on its constraint, so setConstraint has to come before postCompile,
 * where the constraint's type decides the input width. getUnitFactors then gives the caller the
 * part of the factors that fits the type.
 */
#include "mech/blocks/ConstraintIO.hpp"

#include "corvex/ut.h"
#include "mech/blocks/BodySensor.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "constraintio";
const char* const kCannotActuate = "Cannot actuate this type of constraint";

class CConstraintActuatorFactory : public CIOFactory {
public:
    CConstraintActuatorFactory() {
        static const char* const kUnits[] = {"CoordPositionUnits", "VelocityUnits",    "AccelerationUnits",
                                             "AngleUnits",         "ArcVelocityUnits", "ArcAccelerationUnits"};
        // This order is binding: compile uses the same number as offset into these fields and as
        // unit table index, and getUnitFactors finds its starting point by the table constants.
        for (std::size_t k = 0; k < 6; ++k)
            addStaticField(kUnits[k], CConstraintActuator::FIRST_UNITS + k, StringParameter::getInstance(),
                           CC_GenericError, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CConstraintActuator(kernel, index);
    }
};

class CConstraintSensorFactory : public CIOFactory {
public:
    CConstraintSensorFactory() {
        addStaticField("ReferenceFrame", CConstraintSensor::REFERENCE_FRAME, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("SensedSide", CConstraintSensor::SENSED_SIDE, CEdge::getSideParameter(), CC_GenericError,
                       nullptr);
        addStaticField("ReactionMoment", CConstraintSensor::REACTION_MOMENT, OnOffBooleanParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("ReactionForce", CConstraintSensor::REACTION_FORCE, OnOffBooleanParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("MomentUnits", CConstraintSensor::MOMENT_UNITS, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("ForceUnits", CConstraintSensor::FORCE_UNITS, StringParameter::getInstance(), CC_GenericError,
                       nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CConstraintSensor(kernel, index);
    }
};

const bool actuatorRegistered =
    registerClassAtLoad("ConstraintActuator", CC_ConstraintActuatorName, new CConstraintActuatorFactory);
const bool sensorRegistered =
    registerClassAtLoad("ConstraintSensor", CC_ConstraintSensorName, new CConstraintSensorFactory);

}  // namespace

// ---- CConstraintActuator

CConstraintActuator::~CConstraintActuator() { utFree(fFactors); }

void CConstraintActuator::compile(RuntimeDataManipulator*) {
    const UnitTables* tables = getUnitTables();
    // Factors are gathered locally first, so a unit lookup that throws leaves fFactors as it was.
    // The array of six is allocated on the first compile and overwritten by later ones.
    double factors[6];
    for (unsigned i = 0; i < 6; ++i)
        factors[i] = getUnitFactor(tables, i, getStaticData()->getString(FIRST_UNITS + i).c_str());
    if (!fFactors) fFactors = mechblocks::hostArray<double>(6);
    for (int i = 0; i < 6; ++i) fFactors[i] = factors[i];
}

// The input is 2 values wide for CVCONSTRAINTTYPE and 3 for the angle, linear and distance
// drivers, which must agree with the number of factors the caller reads from getUnitFactors. Other
// types end in an assertion.
void CConstraintActuator::postCompile(RuntimeDataManipulator*, Tree*, MechObj**) {
    MECH_ASSERT(fConstraint != NULL, kSource);
    fInputCount = 1;
    switch (fConstraint->getConstraintType()) {
        case CVCONSTRAINTTYPE:
            fWidths[0] += 2;
            break;
        case ANGLEDRIVERTYPE:
        case LINEARDRIVERTYPE:
        case DISTANCEDRIVERTYPE:
            fWidths[0] += 3;
            break;
        default:
            throwAssertion(kSource, __LINE__, nullptr, kCannotActuate);
    }
}

void CConstraintActuator::setConstraint(CConstraint* constraint) {
    if (constraint == NULL) throwAssertion(kSource, __LINE__, "constraint != NULL", nullptr);
    fConstraint = constraint;
}

// Returns a pointer into the actuator's own array, so the caller must neither free it nor keep it
// longer than the actuator. It points at the type's first quantity and the caller reads on from
// there: 3 factors for a linear driver, 2 for CVCONSTRAINTTYPE. compile must have run before.
const double* CConstraintActuator::getUnitFactors(int constraintType) const {
    MECH_ASSERT(fFactors != NULL, kSource);
    switch (constraintType) {
        case ANGLEDRIVERTYPE:
            return fFactors + ::ANGLE_UNITS;
        case CVCONSTRAINTTYPE:
            return fFactors + ::LINEAR_VELOCITY_UNITS;
        case LINEARDRIVERTYPE:
        case DISTANCEDRIVERTYPE:
            return fFactors + ::LENGTH_UNITS;
        default:
            throwAssertion(kSource, __LINE__, nullptr, kCannotActuate);
    }
}

// ---- CConstraintSensor

CConstraintSensor::~CConstraintSensor() {
    utFree(fCodes);
    utFree(fScales);
}

void CConstraintSensor::compile(RuntimeDataManipulator*) {
    const CompoundStaticData* s = getStaticData();
    const UnitTables* tables = getUnitTables();
    fAbsolute = isAbsoluteReference(s->getString(REFERENCE_FRAME));
    // Zero becomes side 1, which buildSensorRecord maps to the base frame; other values become 2,
    // the follower frame.
    fSensedSide = s->getInteger(SENSED_SIDE) != 0 ? 2 : 1;
    int32_t codes[2];
    double scales[2];
    uint64_t count = 0;
    // Ticked outputs are packed without gaps, moment before force: with force alone, codes[0] is
    // IO_REACTION_FORCE. count grows in the second statement, so scale and code share a slot.
    if (s->getBoolean(REACTION_MOMENT)) {
        scales[count] = 1.0 / getUnitFactor(tables, ::TORQUE_UNITS, s->getString(MOMENT_UNITS).c_str());
        codes[count++] = IO_REACTION_MOMENT;
    }
    if (s->getBoolean(REACTION_FORCE)) {
        scales[count] = 1.0 / getUnitFactor(tables, ::FORCE_UNITS, s->getString(FORCE_UNITS).c_str());
        codes[count++] = IO_REACTION_FORCE;
    }
    // Each output has three components, so both boxes give 6. Assigning rather than adding keeps a
    // repeated compile from doubling the width.
    fWidths[1] = 3 * count;
    mechblocks::replaceSensorOutputs(fCount, fCodes, fScales, codes, scales, count);
}
