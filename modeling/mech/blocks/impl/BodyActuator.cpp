/*
 * Compiles the two kinds of body actuator, force with torque and mass with inertia, through one
 * shared routine. Each class passes compileWith a table of three choices, and the dialog's two
 * flags pick the row that gives the code, signal width and unit factors. CBody then attaches the
 * actuator with setFrame and, while building its records, calls computeOffset, which needs that
 * frame.
 */
#include "mech/blocks/BodyActuator.hpp"

#include <cstring>

#include "corvex/ut.h"
#include "mech/blocks/BodySensor.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "BlockErrors.hpp"

namespace {

const char* const kSource = "bodyactuator";

// The second flag and second units follow directly at FIRST_FLAG + 1 and FIRST_UNITS + 1, that is
// 6 and 8. Both blocks use the same slots, which lets compileWith serve either.
enum Field : std::size_t {
    ACTUATION_STYLE = 2,
    REFERENCE_FRAME = 3,
    FIRST_FLAG = 5,
    FIRST_UNITS = 7
};

class CBodyActuatorFactory : public CIOFactory {
public:
    CBodyActuatorFactory(const char* flag1, const char* flag2, const char* units1,
                         const char* units2) {
        addStaticField("ActuationStyle", ACTUATION_STYLE, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField("ReferenceFrame", REFERENCE_FRAME, StringParameter::getInstance(),
                       CC_GenericError, nullptr);
        addStaticField(flag1, FIRST_FLAG, OnOffBooleanParameter::getInstance(), CC_GenericError,
                       nullptr);
        addStaticField(flag2, FIRST_FLAG + 1, OnOffBooleanParameter::getInstance(), CC_GenericError,
                       nullptr);
        addStaticField(units1, FIRST_UNITS, StringParameter::getInstance(), CC_GenericError,
                       nullptr);
        addStaticField(units2, FIRST_UNITS + 1, StringParameter::getInstance(), CC_GenericError,
                       nullptr);
    }
};

class CBodyActuatorForceTorqueFactory : public CBodyActuatorFactory {
public:
    CBodyActuatorForceTorqueFactory()
        : CBodyActuatorFactory("Force", "Torque", "ForceUnits", "TorqueUnits") {}
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>&) override {
        return new CBodyActuatorForceTorque(kernel, index);
    }
};

class CBodyActuatorMassInertiaFactory : public CBodyActuatorFactory {
public:
    CBodyActuatorMassInertiaFactory()
        : CBodyActuatorFactory("Mass", "Inertia", "MassUnits", "InertiaUnits") {}
    MechObj* create(MechObjKernelInterface* kernel, std::size_t index,
                    const pmu::vector<double>&) override {
        return new CBodyActuatorMassInertia(kernel, index);
    }
};

const bool forceTorqueRegistered = registerClassAtLoad(
    "BodyActuatorForceTorque", CC_BodyActuatorForceTorqueName, new CBodyActuatorForceTorqueFactory);
const bool massInertiaRegistered = registerClassAtLoad(
    "BodyActuatorMassInertia", CC_BodyActuatorMassInertiaName, new CBodyActuatorMassInertiaFactory);

}  // namespace

CBodyActuator::CBodyActuator(MechObjKernelInterface* kernel, std::size_t index)
    : CIO(kernel, index) {}

// Only the code array is owned here; the frame belongs to the body.
CBodyActuator::~CBodyActuator() { utFree(fCodes); }

void CBodyActuator::setFrame(CBody*, WFrame* frame) {
    MECH_ASSERT(frame != NULL, kSource);
    fFrame = frame;
}

// Replaces the codes with a copy. The pointer is cleared right after the free, so a count of 0 or
// a failed allocation leaves null and the destructor does not free the old array twice.
void CBodyActuator::setIOCodes(uint64_t count, const int32_t* codes) {
    utFree(fCodes);
    fCodes = nullptr;
    if (count == 0) return;
    fCodes = static_cast<int32_t*>(utCalloc(count, sizeof(int32_t)));
    if (!fCodes) throwMallocError();
    std::memcpy(fCodes, codes, count * sizeof(int32_t));
}

// Stores the position of the actuator's frame relative to the inboard frame, for getOffset to
// return when the body fills its tables.
void CBodyActuator::computeOffset(RuntimeDataManipulator& manipulator, WFrame* inboardFrame) {
    MECH_ASSERT(inboardFrame != NULL, kSource);
    MECH_ASSERT(fFrame != NULL, kSource);
    RuntimeData* inboard = inboardFrame->getActPosition();
    RuntimeData* own = fFrame->getActPosition();
    RuntimeData* offset = manipulator.createWork(inboard->count);
    manipulator.subtract(own, inboard, offset);
    fOffset = manipulator.getArrayRead(offset);
}

// Reads the settings, rejects those that cannot work and fills in the code, width and unit
// factors. Conditions a user can set in the dialog, motion actuation or both flags off, are block
// errors; a style that does not fit the class is an assertion.
void CBodyActuator::compileWith(RuntimeDataManipulator& manipulator, const char* style,
                                const char* const flags[2], const Choice choices[3]) {
    const UnitTables* tables = getUnitTables();
    const CompoundStaticData* data = getStaticData();
    MECH_ASSERT(data != NULL, kSource);
    fAbsolute = isAbsoluteReference(data->getString(REFERENCE_FRAME));
    const pmu::string& actuation = data->getString(ACTUATION_STYLE);
    if (actuation == "Motion")
        mechblocks::throwBlockError(*this, "Motion actuation on bodies not supported yet");
    if (actuation != style) throwAssertion(kSource, __LINE__, nullptr, "Unknown actuator type");
    const bool first = data->getBoolean(FIRST_FLAG);
    const bool second = data->getBoolean(FIRST_FLAG + 1);
    if (!first && !second) {
        pmu::string text = "neither \"";
        text += flags[0];
        text += "\" nor \"";
        text += flags[1];
        text += "\" is on, so the actuator has no input";
        mechblocks::throwBlockError(*this, text.c_str());
    }
    // Row 0 is for both flags, row 1 for the second alone, row 2 for the first alone. "Torque" on
    // with "Force" off therefore takes the IO_TORQUE row.
    const Choice& c = choices[first && second ? 0 : (second ? 1 : 2)];
    double factors[2];
    // unitFields says which units field feeds each factor. With force and torque both on, factor 0
    // is read from field 8 with the torque table and factor 1 from field 7 with the force table.
    for (int k = 0; k < c.factors; ++k)
        factors[k] = getUnitFactor(tables, c.tables[k],
                                   data->getString(FIRST_UNITS + c.unitFields[k]).c_str());
    // A row either sets the width or adds to the value already held: MASS sets 1, whereas INERTIA
    // adds 9.
    if (c.setWidth) fWidths[1] = c.width;
    else fWidths[1] += c.width;
    fCount = 1;
    setIOCodes(1, &c.code);
    // Only the first c.factors elements of the array have been filled, so exactly that many are
    // passed on.
    fUnitFactors = manipulator.createWork(static_cast<unsigned>(c.factors), factors);
    setCompiled(true);
}

CBodyActuatorForceTorque::~CBodyActuatorForceTorque() = default;

void CBodyActuatorForceTorque::compile(RuntimeDataManipulator* manipulator) {
    // Units field 0 is "ForceUnits", 1 "TorqueUnits"; with both on the torque factor comes first.
    static const Choice kChoices[3] = {
        {IO_FORCE_TORQUE, true, 6, {TORQUE_UNITS, FORCE_UNITS}, {1, 0}, 2},
        {IO_TORQUE, false, 3, {TORQUE_UNITS, 0}, {1, 1}, 1},
        {IO_FORCE, false, 3, {FORCE_UNITS, 0}, {0, 0}, 1},
    };
    static const char* const kFlags[2] = {"Force", "Torque"};
    compileWith(*manipulator, "Force", kFlags, kChoices);
}

CBodyActuatorMassInertia::~CBodyActuatorMassInertia() = default;

// The mass factor comes first when both are on, unlike the force and torque table, where the
// second flag's factor leads.
void CBodyActuatorMassInertia::compile(RuntimeDataManipulator* manipulator) {
    // Units field 0 is "MassUnits", 1 "InertiaUnits".
    static const Choice kChoices[3] = {
        {MASSINERTIA, true, 10, {MASS_UNITS, INERTIA_UNITS}, {0, 1}, 2},
        {INERTIA, false, 9, {INERTIA_UNITS, 0}, {1, 1}, 1},
        {MASS, true, 1, {MASS_UNITS, 0}, {0, 0}, 1},
    };
    static const char* const kFlags[2] = {"Mass", "Inertia"};
    compileWith(*manipulator, "MassInertia", kFlags, kChoices);
}
