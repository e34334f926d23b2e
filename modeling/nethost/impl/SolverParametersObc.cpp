// The host class "SolverParameters".
#include "nethost/SolverParametersObc.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "nethost/Application.hpp"
#include "nethost/SystemRecordInfos.hpp"

namespace network_engine {

// Gives the host an object type for solver settings. Each object owns one plain record, which
// createObject allocates and fills from these shared defaults, the properties reach by byte
// offset, and destroyObject frees. Engine code gets the record back through solver_parameters_of,
// which checks the class first. The class object is built once and registered with the application
// as the library loads.
NeSolverParameters const& default_solver_parameters() {
    // The values are matched to fields by position, so a change in the field order of
    // NeSolverParameters must be made here too.
    static const NeSolverParameters defaults = {12u, 2u, false, 1e-9, false, false};
    return defaults;
}

NeSolverParametersObc::NeSolverParametersObc() : fAllocator(ne_default_allocator()) {
    setName("SolverParameters", true);
    addConstructorSignature(new OBMethodSignature);
    addMethod(new DisplayMi(this));
    using Tag = NeSolverParametersTag;
    // An offset carries no type, so the template argument has to agree with the field's declared
    // type.
    addProperty(new StructGenericScalarPi<Tag, unsigned int>(
        "NumFixedCicNonlinearIterations", offsetof(NeSolverParameters, NumFixedCicNonlinearIterations)));
    addProperty(new StructGenericScalarPi<Tag, unsigned int>(
        "NumFixedCicModeIterations", offsetof(NeSolverParameters, NumFixedCicModeIterations)));
    addProperty(new StructGenericScalarPi<Tag, bool>("DoFixedCost",
                                                     offsetof(NeSolverParameters, DoFixedCost)));
    addProperty(new StructGenericScalarPi<Tag, double>(
        "ResidualTolerance", offsetof(NeSolverParameters, ResidualTolerance)));
    addProperty(new StructGenericScalarPi<Tag, bool>("DoDC", offsetof(NeSolverParameters, DoDC)));
}

NeSolverParametersObc* NeSolverParametersObc::get() {
    // The static initialiser runs on the first call only, so the class is built and added to the
    // application once; later calls return the same pointer.
    static NeSolverParametersObc* cls = [] {
        OBApplication* app = get_network_engine_application();
        auto* c = new NeSolverParametersObc;
        app->addClass(c);
        return c;
    }();
    return cls;
}

void* NeSolverParametersObc::createClassSpecificObject(OBMethodSignature*, int, void**) {
    pmu_assertion("In NeSolverParametersObc::createClassSpecificObject.",
                  "nek_solverinterface/nek_nesolverparametersobc", 108);
    return nullptr;
}

OBInterface* NeSolverParametersObc::createObject(OBDatabaseClient* client, OBMethodSignature*,
                                                 int, void**) {
    auto* record = static_cast<NeSolverParameters*>(
        fAllocator->mCallocFcn(fAllocator, 1, sizeof(NeSolverParameters)));
    if (!record)
        throw pmu::MessageException("network_engine:system:OutOfMemory", pmu::string(),
                                    pmu::string(), pmu::string(), pmu::string());
    *record = default_solver_parameters();
    // This class keeps the object library's cycle detection.
    return new OBInterface(record, this, client);
}

int NeSolverParametersObc::isAbstractClass() const { return 0; }
int NeSolverParametersObc::isSealedClass() const { return 0; }

void NeSolverParametersObc::destroyObject(OBInterface* object) {
    // The record goes back through the allocator that createObject took it from.
    if (object && object->getObject() && fAllocator) fAllocator->mFreeFcn(fAllocator, object->getObject());
}

// The class check comes before the cast because getObject carries no type of its own. A null
// object or one of another class gives null. The result is borrowed and is valid only while the
// object keeps its record.
NeSolverParameters const* solver_parameters_of(OBInterface* object) {
    if (!object || !object->getClass() ||
        !object->getClass()->isSubclassOf(NeSolverParametersObc::get()))
        return nullptr;
    return static_cast<NeSolverParameters const*>(object->getObject());
}

namespace {
// Registered before any host call.
const bool gRegistered = (NeSolverParametersObc::get(), true);
}

}  // namespace network_engine
