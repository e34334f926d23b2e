#include "mech/codegen/CompilerExports.hpp"

#include <cstdio>

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/host/ModelManager.hpp"
#include "mech/host/ModelRecord.hpp"

namespace {

constexpr const char* kSource = "modelmanager";

// Read by every machine's destruction (getEngineFlag); false when the library loads.
uint8_t destroyEngineWithMachine = 0;

const MechCompilerExportsRecord exportsRecord = {
    {mechExportGetMechanism, mechExportSetDestroyEngine, zfWarning}, nullptr};

void reportAssertion(PMAssertion* assertion, int line) {
    delete assertion;
    reportAssertionToHost(" Forced Assertion: ", kSource, line, "Torvanic Assertion");
}

}  // namespace

const MechCompilerExportsRecord* getCompilerExports() { return &exportsRecord; }

Mechanism* ModelManager::installCodeGenerationHook(unsigned long id, unsigned long machine) {
    Mechanism* mechanism = getModelRecord(id)->getEngineMechanism(machine);
    if (mechanism) mechanism->codeGenerationHook = reinterpret_cast<void*>(&codeGenerationHook);
    return mechanism;
}

extern "C" {

uint8_t getEngineFlag(void) { return destroyEngineWithMachine; }

void compilerExportsFeatureValue(void*, cxArray** value) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&exportsRecord));
    cxArray* string = cxCreateString(text);
    if (!string) cxErrMsgTxt("Memory allocation error.");
    *value = string;
}

Mechanism* mechExportGetMechanism(uint32_t modelId, uint32_t machineIndex) {
    try {
        return ModelManager::instance().installCodeGenerationHook(modelId, machineIndex);
    } catch (PRAderuzide* error) {
        delete error;
    } catch (PMAssertion* assertion) {
        reportAssertion(assertion, __LINE__);
    } catch (...) {
        // The engine's C frames take no exception.
    }
    return nullptr;
}

uint8_t* mechExportSetDestroyEngine(uint8_t on) {
    destroyEngineWithMachine = on;
    return &destroyEngineWithMachine;
}

int codeGenerationHook(uint32_t modelId, char* message, uint32_t size) {
    // The message's terminating 0 goes to index size - 1: without room for it nothing is done.
    if (!message || size == 0) return 1;
    try {
        ModelManager::instance().generateCode(modelId);
        return 0;
    } catch (PRAderuzide* error) {
        utStrncpy(message, error->getMessage(), size - 1);
        message[size - 1] = '\0';
        delete error;
    } catch (PMAssertion* assertion) {
        reportAssertion(assertion, __LINE__);
    } catch (...) {
        // The engine's C frames take no exception.
    }
    return 1;
}

}  // extern "C"
