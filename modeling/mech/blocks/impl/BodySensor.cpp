/*
 * Turns the check boxes of a body sensor block into parallel arrays of output codes and scales.
 * One table drives both the factory, which declares the static fields from it, and compile, which
 * walks it again to pick the ticked quantities, so field indexes and table rows must stay in step.
 * The results stay in the sensor beside the frame given to setFrame and the absolute flag.
 */
#include "mech/blocks/BodySensor.hpp"

#include <cstring>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "HostMemory.hpp"

namespace {

const char* const kSource = "bodysensor";

// The boxes take indexes 3 to 8 and the unit fields 9 to 13, so a seventh box would run into
// FIRST_UNITS.
enum Field : std::size_t {
    REFERENCE_FRAME = 2,
    FIRST_CHECK_BOX = 3,  // the six check boxes, then their five unit fields
    FIRST_UNITS = 9
};

// The check boxes in output order, with their code, counter, value count and unit table (a
// negative table: no unit).
struct Quantity {
    const char* checkBox;
    const char* unitsField;
    int32_t code;
    int counter;
    uint64_t values;
    int table;
};

const Quantity kQuantities[6] = {
    {"CoordPosition", "CoordPositionUnits", IO_POSITION, 0, 3, LENGTH_UNITS},
    {"Velocity", "VelocityUnits", IO_VELOCITY, 0, 3, LINEAR_VELOCITY_UNITS},
    {"Acceleration", "AccelerationUnits", IO_ACCELERATION, 1, 3, LINEAR_ACCELERATION_UNITS},
    {"ArcVelocity", "ArcVelocityUnits", IO_ANGULAR_VELOCITY, 0, 3, ANGULAR_VELOCITY_UNITS},
    {"ArcAcceleration", "ArcAccelerationUnits", IO_ANGULAR_ACCELERATION, 1, 3,
     ANGULAR_ACCELERATION_UNITS},
    {"Pose", nullptr, IO_ORIENTATION, 0, 9, -1},
};

class CBodySensorFactory : public CIOFactory {
public:
    CBodySensorFactory() {
        addStaticField("ReferenceFrame", REFERENCE_FRAME, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        for (std::size_t k = 0; k < 6; ++k)
            addStaticField(kQuantities[k].checkBox, FIRST_CHECK_BOX + k,
                           OnOffBooleanParameter::getInstance(), CC_GenericError, nullptr);
        for (std::size_t k = 0; k < 5; ++k)
            addStaticField(kQuantities[k].unitsField, FIRST_UNITS + k,
                           StringParameter::getInstance(), CC_GenericError, nullptr);
    }
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>&) override {
        return new CBodySensor(kernel, index);
    }
};

const bool registered =
    registerClassAtLoad("BodySensor", CC_BodySensorName, new CBodySensorFactory);

}  // namespace

// Compares just the first 8 characters, case-sensitively, so a longer text such as "AbsoluteFrame"
// also counts as absolute. The size test makes shorter and empty texts relative.
bool isAbsoluteReference(const pmu::string& referenceFrame) {
    static const char kAbsolute[] = "Absolute";
    return referenceFrame.size() >= 8 && std::strncmp(referenceFrame.c_str(), kAbsolute, 8) == 0;
}

CBodySensor::CBodySensor(MechObjKernelInterface* kernel, std::size_t index) : CIO(kernel, index) {}

CBodySensor::~CBodySensor() { release(); }

void CBodySensor::release() { mechblocks::replaceSensorOutputs(fCount, fCodes, fScales, nullptr, nullptr, 0); }

void CBodySensor::setFrame(CBody*, WFrame* frame) {
    MECH_ASSERT(frame != NULL, kSource);
    fFrame = frame;
}

void CBodySensor::compile(RuntimeDataManipulator*) {
    release();
    // The loop below adds to the widths, so without this reset a second compile would count the
    // outputs twice.
    fWidths[0] = fWidths[1] = fWidths[2] = 0;
    const CompoundStaticData* data = getStaticData();
    MECH_ASSERT(data != NULL, kSource);
    fAbsolute = isAbsoluteReference(data->getString(REFERENCE_FRAME));
    const UnitTables* tables = getUnitTables();
    int32_t codes[6];
    double scales[6];
    uint64_t count = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        const Quantity& q = kQuantities[k];
        if (!data->getBoolean(FIRST_CHECK_BOX + k)) continue;
        double scale = 1.0;
        // Scales are reciprocals: a unit factor of 0.01 gives 100. Pose has table -1, keeps 1.0
        // and so skips the units index 14, which the factory above doesn't declare.
        if (q.table >= 0)
            scale = 1.0 / getUnitFactor(tables, static_cast<unsigned>(q.table),
                                        data->getString(FIRST_UNITS + k).c_str());
        codes[count] = q.code;
        scales[count] = scale;
        // With Velocity and Pose ticked, count ends at 2 while fWidths[0] ends at 3 + 9 = 12; the
        // two acceleration rows add to fWidths[1] instead.
        fWidths[q.counter] += q.values;
        ++count;
    }
    mechblocks::replaceSensorOutputs(fCount, fCodes, fScales, codes, scales, count);
}
