// The data of a post-compiled machine as the host reads it through "KinetraMachineData".
#include <memory>

#include "corvex/cx.h"
#include "mech/blocks/EnvironmentBlock.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/machine/Machine.hpp"

namespace {

// A cell array with one text per entry, in the order buildIOSizes filed the tags.
cxArray* textColumn(const pmu::vector<pmu::string>& texts) {
    return createCellArrayOfStrings(texts.data(), texts.data() + texts.size(), -1, 1);
}

// The widths are copied to uint64_t first because the matrix helper gets a pointer range of that
// type. There are three entries per tag, so two sensors give a column of six.
cxArray* widthColumn(const pmu::vector<std::size_t>& widths) {
    pmu::vector<uint64_t> values(widths.begin(), widths.end());
    return createDoubleMatrix(values.data(), values.data() + values.size(), -1, 1);
}

}  // namespace

// Returns null until buildEngineRecord has made a mechanism. Otherwise it makes a new structure
// from the names, widths and flags that postCompile left on the machine, and the caller owns the
// result.
cxArray* Machine::getMachineData() const {
    if (!mechanism) return nullptr;
    static const char* const fields[] = {"SensorTags",  "ActuatorTags",      "SensorWidths",
                                         "ActuatorWidths", "EventFeedback", "OutputConstraintErrors",
                                         "HasState",    "Error",             "GravityConversion",
                                         "GravityTag",  "GravityValue"};
    // The literal 11 must match the number of entries in fields.
    cxArray* data = cxCreateStructMatrix(1, 1, 11, const_cast<const char**>(fields));
    if (!data) throwMallocError();
    CxArrayCleaner cleaner(data);
    const MachineData* engine = mechanism->data;
    const MachineEnvironment* settings = machineEnvironment;
    cxSetField(data, 0, "SensorTags", textColumn(sensorNames));
    cxSetField(data, 0, "ActuatorTags", textColumn(actuatorNames));
    cxSetField(data, 0, "SensorWidths", widthColumn(sensorWidths));
    cxSetField(data, 0, "ActuatorWidths", widthColumn(actuatorWidths));
    cxSetField(data, 0, "EventFeedback", cxCreateLogicalScalar(engine && engine->haveEvents));
    cxSetField(data, 0, "OutputConstraintErrors",
               cxCreateLogicalScalar(settings && settings->AnalysisType == ENV_TRIMMING));
    cxSetField(data, 0, "HasState", cxCreateLogicalScalar(engine && engine->numBlock1States > 0));
    pmu::string error;
    if (mechanism->engineError && mechanism->engineError->flag) {
        // The report object belongs to this method, so its message is copied into error before it
        // is deleted.
        ErrExcept* report = errorFromEngineReport(mechanism->engineError);
        if (report) {
            error = report->getMessage();
            delete report;
        }
    }
    cxSetField(data, 0, "Error", cxCreateString(error.c_str()));
    // A factor of 1, zero gravity and an empty tag are the answer for a machine without an
    // environment.
    double factor = 1.0;
    double gravity[3] = {0.0, 0.0, 0.0};
    pmu::string tag;
    if (settings) {
        factor = getUnitFactor(getUnitTables(), LINEAR_ACCELERATION_UNITS, settings->GravityUnits.c_str());
        // Both bounds matter: a vector shorter than three leaves the remaining components zero.
        // With a factor of 0.01, a component of -981 becomes -9.81.
        for (std::size_t k = 0; k < 3 && k < settings->Gravity.size(); ++k) gravity[k] = factor * settings->Gravity[k];
        if (settings->GravityAsSignal && environmentBlock) tag = environmentBlock->getTag();
    }
    cxSetField(data, 0, "GravityConversion", cxCreateDoubleScalar(factor));
    cxSetField(data, 0, "GravityTag", cxCreateString(tag.c_str()));
    cxSetField(data, 0, "GravityValue", createDoubleMatrix(gravity, gravity + 3, 3, 1));
    // Up to here the cleaner holds the array in case a step throws; the release leaves it to the
    // caller.
    cleaner.release(data);
    return data;
}
