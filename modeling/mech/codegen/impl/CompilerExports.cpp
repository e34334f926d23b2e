/*
 * Connects the outside engine to the registered model manager. A static record holds the entry
 * points, and its address is given out as text. mechExportGetMechanism and codeGenerationHook both
 * reach the manager through compiledModels, which asserts when no instance function is registered,
 * so registerInstance has to come first. Both turn exceptions into a plain result, null or 1, for
 * their C callers.
 */
#include "mech/codegen/CompilerExports.hpp"

#include <cstdio>

#include "coreutil/FactorySlot.hpp"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/MechErrors.hpp"

namespace {

constexpr const char* kSource = "modelmanager";

pmu::FactorySlot<CompiledModels::Instance> gCompiledModels;

const MechCompilerExportsRecord exportsRecord = {
    {mechExportGetMechanism, mechExportSetDestroyEngine, zfWarning}, nullptr};

// The engine finds the same lookup in every mechanism's services.
const bool gLookupInstalled = setMechanismLookup(&mechExportGetMechanism) != 0;

CompiledModels& compiledModels() {
    CompiledModels::Instance instance = gCompiledModels.get();
    if (!instance) throwAssertion(kSource, __LINE__, "a registered model manager", nullptr);
    return *instance();
}

// The host is told the line of the handler that caught the assertion; the assertion's own details
// are dropped with it.
void reportAssertion(PMAssertion* assertion, int line) {
    delete assertion;
    reportAssertionToHost(" Forced Assertion: ", kSource, line, "Torvanic Assertion");
}

}  // namespace

const MechCompilerExportsRecord* getCompilerExports() { return &exportsRecord; }

CompiledModels::~CompiledModels() = default;

bool CompiledModels::registerInstance(Instance instance) { return gCompiledModels.keepFirst(instance); }

extern "C" {

void compilerExportsFeatureValue(void*, cxArray** value) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&exportsRecord));
    cxArray* string = cxCreateString(text);
    if (!string) cxErrMsgTxt("Memory allocation error.");
    *value = string;
}

Mechanism* mechExportGetMechanism(uint32_t modelId, uint32_t machineIndex) {
    try {
        return compiledModels().installCodeGenerationHook(modelId, machineIndex);
    } catch (PRAderuzide* error) {
        // Errors are thrown as pointers, so the handler that ends one must delete it.
        delete error;
    } catch (PMAssertion* assertion) {
        reportAssertion(assertion, __LINE__);
    } catch (...) {
        // The engine's C frames take no exception.
    }
    return nullptr;
}

int codeGenerationHook(uint32_t modelId, char* message, uint32_t size) {
    // The message's terminating 0 goes to index size - 1: without room for it nothing is done.
    if (!message || size == 0) return 1;
    try {
        compiledModels().generateCode(modelId);
        return 0;
    } catch (PRAderuzide* error) {
        // The text is copied before the error that supplies it is deleted. With a size of 8, at
        // most 7 characters are copied and the 0 is put at index 7.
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
