// The host class "DynamicSystem" and its "sol" and "dae".
#include "nethost/KernelHostObject.hpp"
#include "nethost/DynamicSystemObc.hpp"

#include <cstdint>
#include <string>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "hostctx/CxConversions.hpp"
#include "nethost/Application.hpp"
#include "nethost/CgParams.hpp"
#include "nethost/DaeObc.hpp"
#include "nethost/DynamicSystemCodeGenerator.hpp"
#include "nethost/HostDataTypes.hpp"
#include "nethost/IoInfoObc.hpp"
#include "nethost/NetworkDiagnosis.hpp"
#include "nethost/ProfilingObserver.hpp"
#include "nethost/SolverParametersObc.hpp"
#include "nethost/SolverSystemObc.hpp"
#include "nethost/SystemDataPi.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/impl/HostObjectSupport.hpp"
#include "nethost/impl/SolverClassesInternal.hpp"
#include "nethost/impl/SolverMethodTables.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"
#include "netsolver/netsolver/NeDae.h"

namespace network_engine {

namespace {

// "Checksum": the record's 16 bytes as the checksum type's four words; read-only.
class NeChecksumPi : public pmc::PropInfo {
public:
    NeChecksumPi() {
        setName("Checksum", true);
        setDataType(get_checksum_type());
        impl::make_read_only(this);
    }
    // Without a record the property reads as null. Otherwise the caller gets a pointer into the
    // record itself, no copy is made here, so it must not be used after the record is gone.
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        NeDynamicSystem* ds = wrapped_record<NeDynamicSystemTag>(object);
        return ds ? ds->mChecksum : nullptr;
    }
    // The setter has to exist for the base interface, but it drops the value without an error, so
    // the checksum keeps what the record holds.
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
};

// The method's signature: a "DynamicSystem" object, then the further arguments, and the result.
void setUp(pmc::MethodInfo& m, OBClass* cls, char const* name, std::initializer_list<OBDataType*> further,
           OBDataType* result) {
    m.setName(name, true);
    auto* s = new OBMethodSignature;
    // The system is the first argument, so it arrives as in[0] and the further arguments start at
    // in[1]. A null result leaves the signature with no output, as "generate" needs.
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    for (OBDataType* t : further) s->addArgument(t, nullptr);
    if (result) s->addResult(result, nullptr);
    m.addMethodSignature(s);
}

// The dynamic system of the first of n inputs; a host error for another count or no record.
NeDynamicSystem* systemOf(int nrhs, int expected, void** in, char const* method) {
    // The expected count includes the system itself: "sol" passes 3 for the system and two flags,
    // "dae" 4, "generate" 2. The count is tested before in[0] is read, so the callers may index up
    // to expected - 1 afterwards.
    if (nrhs != expected)
        throw pmu::MessageException("network_engine:system:InvalidNumberOfInputs", method, "", "", "");
    NeDynamicSystem* ds = wrapped_record<NeDynamicSystemTag>(in[0]);
    if (!ds) throw pmu::MessageException("network_engine:system:NoRecord", method, "", "", "");
    return ds;
}

// A null pointer counts as false, so callers can pass an input on without testing it first.
bool flag(void* value) { return value && *static_cast<bool const*>(value); }

// "sol"(system, variable elimination, index reduction): a new solver system built on the
// system, without profiling.
class BuildSolverSystemMi : public pmc::MethodInfo {
public:
    explicit BuildSolverSystemMi(OBClass* cls) {
        OBDataType* b = BooleanDataType::getType();
        setUp(*this, cls, "sol", {b, b}, OBInterfaceType::getType(NeSsObc::get()));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        *nlhs = 0;
        NeDynamicSystem* ds = systemOf(nrhs, 3, in, "sol");
        // The linear algebra is fixed to UMFPACK here, while "dae" lets the caller choose. The
        // null argument stands where an observer would go.
        NeSolverSystem* ss = nes_construct_solver_system(ds, nek_get_umfpack_linear_algebra(), flag(in[1]),
                                                         flag(in[2]), nullptr, ne_default_allocator());
        if (!ss) throw pmu::MessageException("network_engine:system:SolverSystemNotBuilt", "", "", "", "");
        // The host object takes a reference of its own; the one the system came with goes.
        OBInterface* object = solver_system_to_obinterface(ss);
        // A plain decrement is enough, since the host object's own reference keeps the count above
        // zero: a system that arrives with 1 goes to 2 in the wrapper and back to 1 here. From
        // then on the host object alone keeps it alive.
        --ss->mRefCount;
        out[0] = impl::as_result(object);
        *nlhs = 1;
    }
};

// "dae"(system, parameters, linear algebra, profiling): a new DAE built on the system.
class BuildDaeMi : public pmc::MethodInfo {
public:
    // The DAE class is handed in by NeDynamicSystemObc::get(), which controls when it is first
    // built; the result type of the signature depends on it.
    BuildDaeMi(OBClass* cls, OBClass* daeClass) {
        setUp(*this, cls, "dae",
              {OBInterfaceType::getType(NeSolverParametersObc::get()), get_linear_algebra_type(),
               BooleanDataType::getType()},
              OBInterfaceType::getType(daeClass));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        *nlhs = 0;
        NeDynamicSystem* ds = systemOf(nrhs, 4, in, "dae");
        NeSolverParameters const* given = solver_parameters_of(static_cast<OBInterface*>(in[1]));
        // in[2] is tested here because it is dereferenced below. in[3] needs no test, since flag()
        // takes null as false.
        if (!given || !in[2]) throw pmu::MessageException("network_engine:system:NoRecord", "dae", "", "", "");
        // Works on a copy, so that clearing mHostFlag does not change the caller's parameter
        // object, which may be used again for another DAE.
        NeSolverParameters parameters = *given;
        parameters.mHostFlag = false;
        int32_t const choice = *static_cast<int32_t const*>(in[2]);
        // The number comes from the host and becomes a table index after the cast, so any value
        // but these two must be stopped first. The rejected number is put into the error as
        // decimal text.
        if (choice != LinearAlgebra::SPARSE && choice != LinearAlgebra::FULL)
            throw pmu::MessageException("network_engine:system:InvalidLinearAlgebra", std::to_string(choice).c_str(),
                                        "", "", "");
        NeLinearAlgebra* linearAlgebra = LinearAlgebraTable::get()[static_cast<LinearAlgebra::Type>(choice)];
        // Until a DAE has taken the observer over, this method owns it and must destroy it on each
        // way out, including a throw from the creation.
        NeSolverSystemObserver* observer = flag(in[3]) ? create_profiling_observer() : nullptr;
        NeDae* dae = nullptr;
        try {
            dae = ne_dae_create(ds, linearAlgebra, nek_get_lapack_rect_linear_algebra(), observer,
                                ne_default_allocator(), parameters);
        } catch (...) {
            if (observer) observer->mDestroy(observer);
            throw;
        }
        // A DAE left unprofiled (or none at all) never takes the observer over.
        if (observer && (!dae || dae->mObserver != observer)) observer->mDestroy(observer);
        // The observer is already dealt with at this point, so throwing is fine. The diagnosis is
        // run on the system only after a failed build, and its outcome is joined to the error.
        if (!dae)
            throw with_diagnosis(
                pmu::MessageException("network_engine:system:DaeNotBuilt", "", "", "", ""),
                diagnose_singular_network(ds));
        // The host object holds the reference the DAE came with.
        out[0] = impl::as_result(impl::dae_to_obinterface(dae));
        *nlhs = 1;
    }
};

// "generate"(system, code-generation parameters): writes the system as a C module.
class GenerateMi : public pmc::MethodInfo {
public:
    explicit GenerateMi(OBClass* cls) {
        setUp(*this, cls, "generate", {OBInterfaceType::getType(get_cg_params_class())}, nullptr);
    }
    void invoke(OBMethodSignature*, int* nlhs, void**, int nrhs, void** in) override {
        *nlhs = 0;
        NeDynamicSystem* ds = systemOf(nrhs, 2, in, "generate");
        CgParams const* parameters = cg_params_of(static_cast<OBInterface*>(in[1]));
        if (!parameters) throw pmu::MessageException("network_engine:system:NoRecord", "generate", "", "", "");
        // The generator lives only for this call and is given pointers, so the system and the
        // parameters must outlast generate(). The output count stays 0.
        DynamicSystemModuleGenerator generator(ds, parameters);
        generator.generate();
    }
};

// Null until the first NeDynamicSystemObc::get(), which fills it; later calls return the same
// class.
NeDynamicSystemObc* gClass = nullptr;

}  // namespace

NeDsObcConfig::~NeDsObcConfig() = default;

NeDsStandardObcConfig::~NeDsStandardObcConfig() = default;
char const* NeDsStandardObcConfig::getClassName() const { return "DynamicSystem"; }
void NeDsStandardObcConfig::finishClass(OBClass*) {}
OBInterface* NeDsStandardObcConfig::createObject(OBClass*, void*) {
    // Objects of this class are not created from the host side. They come from
    // dynamic_system_to_obinterface(), which has a record to wrap.
    pmu_assertion("shouldn't get here", "nek_solverinterface/nek_nedynamicsystemobc", 131);
    return nullptr;
}
void NeDsStandardObcConfig::releaseObject(OBInterface* object) {
    // Gives back the one reference that dynamic_system_to_obinterface() took. An object without a
    // record, or a record without the callback, is left alone.
    NeDynamicSystem* ds = wrapped_record<NeDynamicSystemTag>(object);
    if (ds && ds->mReleaseReference) ds->mReleaseReference(ds);
}
void NeDsStandardObcConfig::addMethod(OBClass* cls, OBMethodInfo* method) { cls->addMethod(method); }

NeDynamicSystemObc::NeDynamicSystemObc(NeDsObcConfig* config) : fConfig(config) {
    setName(config->getClassName(), true);
    addProperty(new NeDsVariableDataPi);
    addProperty(new NeDsDiscreteDataPi);
    addProperty(new NeDsEquationDataPi);
    addProperty(new NeDsIoInfoPi(NE_INPUT_IO_TYPE));
    addProperty(new NeDsIoInfoPi(NE_OUTPUT_IO_TYPE));
    addProperty(new NeChecksumPi);
    addMethod(new BuildSolverSystemMi(this));
    addMethod(new CreateDsInputsMi(this));
    addMethod(new GenerateMi(this));
    // The table's methods go through the config, so another config can decide how they are added,
    // while those above go straight to the class. finishClass() must come after this loop to see
    // them all.
    for (MethodTableRow const& row : impl::kDsMethodTable)
        config->addMethod(this, row.creator(this, static_cast<int32_t>(row.id), row.name));
    config->finishClass(this);
}

NeDynamicSystemObc* NeDynamicSystemObc::get() {
    if (gClass) return gClass;
    auto* cls = new NeDynamicSystemObc(new NeDsStandardObcConfig);
    // "Dae" asks for this class while it is built, and must find it.
    gClass = cls;
    // "dae" is added here and not in the constructor: there gClass would still be null, and the
    // DAE class asking for this one would start building a second. It therefore joins after
    // finishClass() has run.
    cls->addMethod(new BuildDaeMi(cls, NeDaeObc::get()));
    get_network_engine_application()->addClass(cls);
    return cls;
}

void* NeDynamicSystemObc::createClassSpecificObject(OBMethodSignature*, int, void**) {
    pmu_assertion("In NeDynamicSystemObc::createClassSpecificObject.", "nek_solverinterface/nek_nedynamicsystemobc",
                  539);
    return nullptr;
}

// The signature and inputs are dropped and the config decides; the standard config asserts and
// returns null.
OBInterface* NeDynamicSystemObc::createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) {
    return fConfig->createObject(this, nullptr);
}

int NeDynamicSystemObc::isAbstractClass() const { return 0; }
int NeDynamicSystemObc::isSealedClass() const { return 0; }

// The end of an object's life: the config releases the record's reference, which may be the last
// one.
void NeDynamicSystemObc::destroyObject(OBInterface* object) { fConfig->releaseObject(object); }

OBInterface* dynamic_system_to_obinterface(NeDynamicSystem* ds) {
    // The object gets a reference of its own, so the caller keeps the one it had and must still
    // release it. A record without the callback is wrapped uncounted, matching the test in
    // releaseObject().
    if (ds && ds->mGetReference) ds->mGetReference(ds);
    auto* object = make_kernel_host_object(ds, NeDynamicSystemObc::get());
    return object;
}

}  // namespace network_engine

// The caller's reference to the system is untouched: the one taken for the object is returned
// through destroyObject() when the handle's last copy goes.
cxArray* ne_dynamic_system_to_cxarray(NeDynamicSystem* ds) {
    using namespace network_engine;
    // The handle's last copy destroys the object.
    return handle_holding(dynamic_system_to_obinterface(ds));
}
