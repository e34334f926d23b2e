/*
 * Works out which signals a joint sensor gives for its primitive, and with what code, scale and
 * width. The factory declares the check boxes and unit fields, and constant tables tie each check
 * box to its output. Once the primitive type is known, setPrimitiveType walks the table for that
 * type and then the reaction table, keeping the checked rows. The resulting codes and scales are
 * owned by the sensor and released with it.
 */
#include "mech/blocks/JointSensor.hpp"

#include "corvex/ut.h"
#include "mech/blocks/BodySensor.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

// The position in this array decides the field index, counted from CJointSensor::PRIMITIVE, so the
// order must match the enumerators. A new name belongs at the place of its enumerator, not simply
// at the end.
const char* const kFieldNames[] = {
    "Primitive",          "Angle",                  "ArcVelocity",         "ArcAcceleration",   "CoordPosition",
    "Velocity",           "Acceleration",           "Quaternion",          "QuaternionDT",      "QuaternionDDT",
    "Force",              "Torque",                 "ReactionSensedSide",  "ReactionForce",     "ReactionMoment",
    "ReactionReferenceFrame", "AngleUnits",         "ArcVelocityUnits",    "ArcAccelerationUnits",
    "CoordPositionUnits", "VelocityUnits",          "AccelerationUnits",   "ForceUnits",        "TorqueUnits",
    "ReactionForceUnits", "ReactionMomentUnits"};

class CJointSensorFactory : public CIOFactory {
public:
    CJointSensorFactory() {
        for (std::size_t k = 0; k < sizeof kFieldNames / sizeof kFieldNames[0]; ++k) {
            const std::size_t index = CJointSensor::PRIMITIVE + k;
            const StaticParameter* parser = StringParameter::getInstance();
            // The sensed side lies between ANGLE and REACTION_MOMENT, so it has to be tested
            // before that range or it would be parsed as an on/off box. Fields outside the range
            // keep the string parser.
            if (index == CJointSensor::REACTION_SENSED_SIDE) parser = CEdge::getSideParameter();
            else if (index >= CJointSensor::ANGLE && index <= CJointSensor::REACTION_MOMENT)
                parser = OnOffBooleanParameter::getInstance();
            addStaticField(kFieldNames[k], index, parser, CC_GenericError, nullptr);
        }
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index, const pmu::vector<double>&) override {
        return new CJointSensor(kernel, index);
    }
};

const bool registered = registerClassAtLoad("JointSensor", CC_JointSensorName, new CJointSensorFactory);

// One output of the table: its check box, code, output block (0 or 1), width and unit
// (field and table; no field: factor 1).
struct Output {
    std::size_t checkBox;
    int32_t code;
    int block;
    uint64_t width;
    std::size_t unitsField;
    unsigned table;
};

// Row order is output order. In each table the rows of block 0 stand before those of block 1, and
// the reactions appended last are all in block 1, so the codes of one block stay together.
const Output kPrismatic[] = {
    {CJointSensor::COORD_POSITION, IO_POSITION, 0, 1, CJointSensor::COORD_POSITION_UNITS, LENGTH_UNITS},
    {CJointSensor::VELOCITY, IO_VELOCITY, 0, 1, CJointSensor::VELOCITY_UNITS, LINEAR_VELOCITY_UNITS},
    {CJointSensor::ACCELERATION, IO_ACCELERATION, 1, 1, CJointSensor::ACCELERATION_UNITS, LINEAR_ACCELERATION_UNITS},
    {CJointSensor::FORCE, IO_COMPUTED_FORCE, 1, 1, CJointSensor::FORCE_UNITS, FORCE_UNITS}};
const Output kRevolute[] = {
    {CJointSensor::ANGLE, IO_POSITION, 0, 1, CJointSensor::ANGLE_UNITS, ANGLE_UNITS},
    {CJointSensor::ARC_VELOCITY, IO_VELOCITY, 0, 1, CJointSensor::ARC_VELOCITY_UNITS, ANGULAR_VELOCITY_UNITS},
    {CJointSensor::ARC_ACCELERATION, IO_ACCELERATION, 1, 1, CJointSensor::ARC_ACCELERATION_UNITS,
     ANGULAR_ACCELERATION_UNITS},
    {CJointSensor::TORQUE, IO_COMPUTED_FORCE, 1, 1, CJointSensor::TORQUE_UNITS, TORQUE_UNITS}};
const Output kSpherical[] = {{CJointSensor::QUATERNION, IO_POSITION, 0, 4, 0, 0},
                             {CJointSensor::QUATERNION_DT, IO_VELOCITY, 0, 4, 0, 0},
                             {CJointSensor::QUATERNION_DDT, IO_ACCELERATION, 1, 4, 0, 0}};
const Output kReactions[] = {
    {CJointSensor::REACTION_MOMENT, IO_REACTION_MOMENT, 1, 3, CJointSensor::REACTION_MOMENT_UNITS, TORQUE_UNITS},
    {CJointSensor::REACTION_FORCE, IO_REACTION_FORCE, 1, 3, CJointSensor::REACTION_FORCE_UNITS, FORCE_UNITS}};

}  // namespace

CJointSensor::CJointSensor(MechObjKernelInterface* kernel, std::size_t index) : CIO(kernel, index) {}

CJointSensor::~CJointSensor() {
    utFree(fCodes);
    utFree(fScales);
}

const pmu::string& CJointSensor::getPrimitiveName() const { return getStaticData()->getString(PRIMITIVE); }

int CJointSensor::getSensedSide() const { return getStaticData()->getInteger(REACTION_SENSED_SIDE); }

void CJointSensor::compile(RuntimeDataManipulator*) {
    fAbsolute = isAbsoluteReference(getStaticData()->getString(REACTION_REFERENCE_FRAME));
}

// Builds the outputs in local arrays and stores them at the end. For a revolute primitive with
// Angle, Torque and ReactionForce checked, the codes are position, computed force and reaction
// force, and the widths are 1 for block 0 and 1 + 3 = 4 for block 1.
void CJointSensor::setPrimitiveType(int type) {
    const CompoundStaticData* s = getStaticData();
    const UnitTables* tables = getUnitTables();
    fPrimitiveType = type;
    int32_t codes[kMaxOutputs];
    double scales[kMaxOutputs];
    uint64_t widths[2] = {0, 0};
    std::size_t count = 0;
    auto append = [&](const Output* table, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            const Output& o = table[k];
            if (!s->getBoolean(o.checkBox)) continue;
            // Outputs leave in the user's unit, so the scale is the reciprocal of the unit factor:
            // a factor of 0.001 gives a scale of 1000. Actuator inputs use the factor as it is.
            scales[count] = o.unitsField ? 1.0 / getUnitFactor(tables, o.table, s->getString(o.unitsField).c_str()) : 1.0;
            codes[count++] = o.code;
            // There is one code and one scale per output, but the width counts elements, so a
            // quaternion adds 4 here and only one entry above.
            widths[o.block] += o.width;
        }
    };
    switch (type) {
        case PRISMATIC:
            append(kPrismatic, 4);
            break;
        case REVOLUTE:
            append(kRevolute, 4);
            break;
        case SPHERICAL:
            append(kSpherical, 3);
            break;
        // A weld has no motion outputs of its own and goes on to the reactions alone.
        case WELD:
            break;
        // Any other type leaves the earlier widths, codes and scales as they were.
        default:
            return;
    }
    append(kReactions, 2);
    fWidths[0] = widths[0];
    fWidths[1] = widths[1];
    // The arrays passed in live on this stack frame, so their contents have to be copied into the
    // sensor's own storage before the call returns.
    mechblocks::replaceSensorOutputs(fCount, fCodes, fScales, codes, scales, count);
}
