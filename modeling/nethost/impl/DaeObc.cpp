// The host class "Dae".
#include "nethost/KernelHostObject.hpp"
#include "nethost/DaeObc.hpp"

#include <cstddef>

#include "nethost/Application.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/SystemDataPi.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/impl/SolverClassesInternal.hpp"
#include "nethost/impl/SolverMethodTables.hpp"

namespace network_engine {

namespace {

using impl::RecordField;

// Presents a DAE record to the host as an object with properties for its sizes, flags and
// variable, discrete and equation data, and with methods. The one class object is made on the
// first call of get, kept in gClass and added to the application; later calls return the kept
// pointer. The constructor sets the name, the properties and the first methods, and get adds "sys"
// afterwards, because that method needs the class of dynamic systems. Records are shared through a
// reference count, which destroyObject lowers.
#define NE_DAE_FIELD(name) {#name, offsetof(NeDae, name)}
constexpr RecordField kSizes[] = {
    NE_DAE_FIELD(NumStates),          NE_DAE_FIELD(NumDifferentialStates), NE_DAE_FIELD(NumAlgebraicStates),
    NE_DAE_FIELD(NumDiscreteStates),  NE_DAE_FIELD(NumInputs),             NE_DAE_FIELD(NumOutputs),
    NE_DAE_FIELD(NumMassMatrixNzMax), NE_DAE_FIELD(NumConstraints),        NE_DAE_FIELD(NumTrimResiduals),
    NE_DAE_FIELD(NumABCDNzMax),       NE_DAE_FIELD(NumModes),              NE_DAE_FIELD(NumMajorModes),
    NE_DAE_FIELD(NumZcs),             NE_DAE_FIELD(NumDxfNzMax),           NE_DAE_FIELD(NumDufNzMax),
    NE_DAE_FIELD(NumDtfNzMax),        NE_DAE_FIELD(NumDxyNzMax),           NE_DAE_FIELD(NumDuyNzMax),
    NE_DAE_FIELD(NumDxmNzMax),        NE_DAE_FIELD(NumDumNzMax)};
constexpr RecordField kFlags[] = {NE_DAE_FIELD(IsMConstant), NE_DAE_FIELD(IsMPwConstant), NE_DAE_FIELD(IsDxfConstant)};
#undef NE_DAE_FIELD

// "sys"(dae): the dynamic system the DAE was built from, as a new "DynamicSystem" object with a
// reference of its own.
class GetDynamicSystemMi : public pmc::MethodInfo {
public:
    GetDynamicSystemMi(OBClass* cls, OBClass* dynamicSystemClass) {
        set_up_system_object_method(*this, cls, "sys", OBInterfaceType::getType(dynamicSystemClass));
    }
    // The output count is 0 until out[0] holds the new object, so an error raised on the way
    // leaves no output announced that was not filled.
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        *nlhs = 0;
        auto* dae = static_cast<NeDae*>(single_system_argument(nrhs, in, "sys"));
        if (!dae->mDynamicSystem) raise_missing_method("sys");
        out[0] = impl::as_result(dynamic_system_to_obinterface(dae->mDynamicSystem(dae)));
        *nlhs = 1;
    }
};

NeDaeObc* gClass = nullptr;

}  // namespace

NeDaeObc::NeDaeObc() {
    setName("Dae", true);
    impl::add_size_and_flag_properties<NeDaeTag>(this, kSizes, kFlags);
    addProperty(new NeDaeVariableDataPi);
    addProperty(new NeDaeDiscreteDataPi);
    addProperty(new NeDaeEquationDataPi);
    add_method_table(this, impl::kDaeMethodTable);
    addMethod(new CreateDaeInputsMi(this));
}

NeDaeObc* NeDaeObc::get() {
    if (gClass) return gClass;
    auto* cls = new NeDaeObc;
    // "DynamicSystem" asks for this class while it is built, and must find it.
    gClass = cls;
    // This cannot move into the constructor: there gClass is still null, so the request that comes
    // back from "DynamicSystem" would start building a second "Dae" class.
    cls->addMethod(new GetDynamicSystemMi(cls, NeDynamicSystemObc::get()));
    get_network_engine_application()->addClass(cls);
    return cls;
}

void* NeDaeObc::createClassSpecificObject(OBMethodSignature*, int, void**) { return nullptr; }

OBInterface* NeDaeObc::createObject(OBDatabaseClient*, OBMethodSignature* signature, int nrhs, void** in) {
    (void)createClassSpecificObject(signature, nrhs, in);
    return nullptr;
}

int NeDaeObc::isAbstractClass() const { return 0; }
int NeDaeObc::isSealedClass() const { return 0; }

void NeDaeObc::destroyObject(OBInterface* object) {
    // The count is lowered only while it is positive. A record at 2 goes to 1 and lives on; one at
    // 1 goes to 0 and is handed to its own mDestroy, if it has one. A null record is ignored.
    NeDae* dae = wrapped_record<NeDaeTag>(object);
    if (dae && dae->mRefCount > 0 && --dae->mRefCount == 0 && dae->mDestroy) dae->mDestroy(dae);
}

namespace impl {

OBInterface* dae_to_obinterface(NeDae* dae) {
    auto* object = make_kernel_host_object(dae, NeDaeObc::get());
    return object;
}

}  // namespace impl

namespace {

// The class joins the application when the library loads.
NeDaeObc* const loaded = NeDaeObc::get();

}  // namespace

}  // namespace network_engine
