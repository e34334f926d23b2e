// The host class "SolverSystem".
#include "nethost/KernelHostObject.hpp"
#include "nethost/SolverSystemObc.hpp"

#include <cstddef>

#include "coreutil/pmu.h"
#include "nethost/Application.hpp"
#include "nethost/SystemInputObc.hpp"
#include "nethost/IoInfoObc.hpp"
#include "nethost/SystemDataPi.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/impl/SolverClassesInternal.hpp"
#include "nethost/impl/SolverMethodTables.hpp"

namespace network_engine {

namespace {

using impl::RecordField;

// Presents a solver system record to the host as an object with sizes, flags, data properties and
// methods. The host does not build such objects: solver_system_to_obinterface wraps an existing
// record and takes a reference, and destroyObject gives that reference back. The field tables
// below feed the size and flag properties, while the constructor adds the remaining properties and
// the methods.
#define NE_SS_FIELD(name) {#name, offsetof(NeSolverSystem, name)}
// The macro makes the property name and the offset from one token, so the two cannot drift apart;
// renaming a field also renames its host property.
constexpr RecordField kSizes[] = {
    NE_SS_FIELD(NumStates),   NE_SS_FIELD(NumDiffStates), NE_SS_FIELD(NumInputs),
    NE_SS_FIELD(NumOutputs),  NE_SS_FIELD(NumConstraints), NE_SS_FIELD(NumDiscStates),
    NE_SS_FIELD(NumModes),    NE_SS_FIELD(NumMajorModes), NE_SS_FIELD(NumZcs),
    NE_SS_FIELD(NumMNzMax),   NE_SS_FIELD(NumDxfNzMax),   NE_SS_FIELD(NumDufNzMax),
    NE_SS_FIELD(NumDtfNzMax), NE_SS_FIELD(NumDxyNzMax),   NE_SS_FIELD(NumDuyNzMax),
    NE_SS_FIELD(NumDtyNzMax), NE_SS_FIELD(NumDxcNzMax),   NE_SS_FIELD(NumDxmNzMax),
    NE_SS_FIELD(NumDumNzMax), NE_SS_FIELD(NumDtmNzMax),   NE_SS_FIELD(NumReinit)};
constexpr RecordField kFlags[] = {NE_SS_FIELD(IsYLinear), NE_SS_FIELD(IsMConstant), NE_SS_FIELD(IsMPwConstant),
                                NE_SS_FIELD(IsDxfConstant)};
#undef NE_SS_FIELD

// "ic"(system): the initial state the record's initial-condition callback fills.
class SsIcMi : public NeSystemStateMi<NeSolverSystemTag> {
public:
    explicit SsIcMi(OBClass* cls) : NeSystemStateMi<NeSolverSystemTag>(cls, "ic") {}
    NeSystemState* computeState(NeSolverSystem* ss) override {
        // The callback is optional in the record, so its absence is raised as an error before any
        // state is allocated.
        if (!ss->mInitialState) raise_missing_method("ic");
        // The state is sized from this same record, since the callback fills it in place. If no
        // state could be created, the callback is skipped and null is returned.
        NeSystemState* state = neu_create_system_state(
            ne_default_allocator(), NeSystemStateSizes{ss->NumMajorModes, ss->NumModes, ss->NumStates, ss->NumDiscStates});
        if (state) ss->mInitialState(ss, state);
        return state;
    }
};

NeSsObc* gClass = nullptr;

}  // namespace

NeSsObc::NeSsObc() {
    setName("SolverSystem", true);
    impl::add_size_and_flag_properties<NeSolverSystemTag>(this, kSizes, kFlags);
    addProperty(new NeSsVariableDataPi);
    addProperty(new NeSsDiscreteDataPi);
    addProperty(new NeSsEquationDataPi);
    addProperty(new NeSsIoInfoPi(NE_INPUT_IO_TYPE));
    addProperty(new NeSsIoInfoPi(NE_OUTPUT_IO_TYPE));
    add_method_table(this, impl::kSsMethodTable);
    addMethod(new CreateSsInputsMi(this));
    addMethod(new SsIcMi(this));
}

NeSsObc* NeSsObc::get() {
    if (!gClass) {
        // The pointer is stored before addClass runs, so a get() made during registration finds
        // this class instead of building a second one.
        gClass = new NeSsObc;
        get_network_engine_application()->addClass(gClass);
    }
    return gClass;
}

void* NeSsObc::createClassSpecificObject(OBMethodSignature*, int, void**) {
    pmu_assertion("In NeSsObc::createClassSpecificObject.", "nek_solverinterface/nek_nesolversystemobc", 348);
    return nullptr;
}

OBInterface* NeSsObc::createObject(OBDatabaseClient*, OBMethodSignature* signature, int nrhs, void** in) {
    createClassSpecificObject(signature, nrhs, in);
    return nullptr;
}

int NeSsObc::isAbstractClass() const { return 0; }
int NeSsObc::isSealedClass() const { return 0; }

void NeSsObc::destroyObject(OBInterface* object) {
    auto* ss = wrapped_record<NeSolverSystemTag>(object);
    // The test for a positive count keeps a zero count from being decremented. For example, a
    // record held once elsewhere has count 2 while wrapped; destroying the object leaves 1 and the
    // record lives on. At 0 the record's own mDestroy is called, if it has one.
    if (ss && ss->mRefCount > 0 && --ss->mRefCount == 0 && ss->mDestroy) ss->mDestroy(ss, ne_default_allocator());
}

OBInterface* solver_system_to_obinterface(NeSolverSystem* ss) {
    // The reference is taken before the object exists, to pair with the decrement in
    // destroyObject.
    if (ss) ++ss->mRefCount;
    auto* object = make_kernel_host_object(ss, NeSsObc::get());
    return object;
}

}  // namespace network_engine
