// A compiled machine tied to the simulation around it: activation before a run, the switching
// of its sensor and actuator blocks, the engine's dimensions, the machine identifier, and the
// reduced compile of a machine that is only drawn.
#include <cstdio>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/ActivateIO.hpp"
#include "mech/machine/CompileFeatures.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/topology/XformNetlist.hpp"

namespace {

const char* const kSource = "machine";

}  // namespace

// Prepares a compiled machine for a run: sensors and actuators are switched, an engine left from
// an earlier run is destroyed, the allowed dimensions are set, and the root ground's block
// receives the machine id. It does nothing before the post-compile has taken place.
void Machine::activate(int model, int position) {
    if (!postCompiled) return;
    if (mechanism == NULL) throwAssertion(kSource, 906, "mechanism != NULL", nullptr);
    activateIO(true);
    // Comes after the general switch-on, so a block that stands in both sets of lists ends up off.
    deactivateIO(inactiveIO);
    if (mechanism->engineData && mechanism->destroyEngine) {
        mechanism->destroyEngine(mechanism);
        // Cleared so that the next activation does not destroy the same engine again.
        mechanism->engineData = 0;
    }
    // Reset before the calls below, so that a flag found in the handler was raised during this
    // activation.
    mechanism->engineError->flag = 0;
    setEngineDimension();
    try {
        static cxArray* const zeroZero = createPersistentString("[0 0]");
        char text[32];
        std::snprintf(text, sizeof text, "[%d %d]", model, position);
        CxArrayCleaner cleaner;
        cxArray* id = cleaner.createString(text);
        const pmu::string name("MachineId");
        // The parameter passes through "[0 0]" before it gets the new value, even when the new id
        // equals the old one. Model 3 at position 1 gives "[3 1]".
        setParam(rootGround->getFullName(), name, zeroZero);
        setParam(rootGround->getFullName(), name, id);
        if (machineEnvironment->AnalysisType == ENV_TRIMMING) {
            static cxArray* const add = createPersistentString("add");
            cxArray* ins[2] = {add, cleaner.createScalarDouble(rootGround->getHandle())};
            callFunctionWithTrap(0, nullptr, 2, ins, "mech_constraintOutput", false);
        }
    } catch (ErrExcept* e) {
        // A raised flag means the engine left its own report, which replaces the caught error; the
        // caught one is deleted first because nothing else holds it.
        if (mechanism->engineError->flag) {
            delete e;
            e = errorFromEngineReport(mechanism->engineError);
        }
        throw e;
    }
}

void Machine::activateIO(bool on) {
    const ActivateIO set(on);
    for (CIO* io : sensorList) set(io);
    for (CIO* io : actuatorList) set(io);
}

void Machine::deactivateIO(const pmu::vector<CIO*>& ios) {
    if (ios.empty()) return;
    const ActivateIO off(false);
    for (CIO* io : ios) off(io);
}

void Machine::setEngineDimension() {
    const int echo = svIsFeatureEnabled(kEngineDimensionEchoFeature);
    const int dimension = svIsFeatureEnabled(kEngineDimensionFeature);
    // 12 is 4 + 8, the two bits chosen below for 2D and 3D. A feature value of 4 overrides the
    // environment; 3 has neither bit, so the environment's setting decides.
    if (dimension != 0 && (dimension & 12) != 0) {
        mechanism->echoSimulationDimension = echo != 0;
        mechanism->allowedSimulationDimensions = dimension;
        return;
    }
    if (dimension != 0 && echo != 0)
        utPrintf("\nKinetra: Invalid setting for feature \"%s\" (%i). Resetting to %i.\n", kEngineDimensionFeature,
                 dimension, 0);
    int32_t allowed = 0;
    switch (machineEnvironment->Dimensionality) {
        case ENV_2D_ONLY:
            allowed = 4;
            break;
        case ENV_3D_ONLY:
            allowed = 8;
            break;
        case ENV_AUTO_DETECT:
            allowed = 12;
            break;
        default:
            throwAssertion(kSource, 1051, nullptr, "unknown engine dimension");
    }
    // Reached with the environment's choice, whether the feature was 0 or was refused above; the
    // default case has thrown.
    mechanism->echoSimulationDimension = echo != 0;
    mechanism->allowedSimulationDimensions = allowed;
}

// Built once and kept, so root must be set before the first call and a later change of root does
// not alter it. A hash of 255 yields the model name followed by "_ff".
const pmu::string& Machine::getIdentifier() {
    if (!identifier.empty()) return identifier;
    MECH_ASSERT(root != NULL, kSource);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(ut_hash_string(0, root->getFullName().c_str())));
    identifier = getModelName() + "_" + hex;
    return identifier;
}

// Keeps only bodies, joints, grounds and constraints, which is all the transforms are built from
// here; the rules, the root choice and the cutting of loops are not run. A PRAderuzide is
// swallowed and reported as false, while exceptions of unrelated types reach the caller.
bool Machine::buildVisualTransforms(int errMode) {
    try {
        buildObjects();
        pmu::vector<std::size_t> removed;
        for (std::size_t k = 0; k < objects.size(); ++k) {
            MechObj* obj = objects[k];
            if (!obj) continue;
            const MechClass cls = obj->getMechClass();
            if (cls != BODY && cls != JOINT && cls != GROUND && cls != CONSTRAINT) removed.push_back(k);
        }
        // Detaching empties a slot without shifting the others, so the indexes gathered above stay
        // valid. The pointer is read first because detach clears it from the table, and the
        // detached list then keeps the object for the destructor.
        for (std::size_t k : removed) {
            MechObj* obj = objects[k];
            detach(k);
            detached.push_back(obj);
        }
        compileObjects();
        buildTransforms(errMode);
        kernel->getRuntimeDataContext()->makeRunnable();
        return true;
    } catch (PRAderuzide* e) {
        delete e;
        return false;
    }
}
