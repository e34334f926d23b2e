// The run-time side of custom equations: the group's set-up object, which makes the block's
// instance data from the element's parameter values, and the fixed entry points the kernel
// calls in place of the block's C functions.
#include <cstdint>
#include <limits>

#include "coreutil/pmu.h"
#include "corvex/cx.h"
#include "datamgr/Value.hpp"
#include "nethost/CustomEquationManager.hpp"

namespace network_engine {

CustomEquationGroupSetup::CustomEquationGroupSetup(NeRtlEqInfo const* rtlInfo,
                                                   pmu::vector<data_manager::Value const*> const& values)
    : mRtlInfo(rtlInfo), mValues(values) {}

CustomEquationGroupSetup::~CustomEquationGroupSetup() = default;

void* CustomEquationGroupSetup::createSetupData() {
    auto* data = static_cast<CustomEquationRuntimeData*>(pmu_calloc(1, sizeof(CustomEquationRuntimeData)));
    data->mRtlInfo = mRtlInfo;
    if (!mRtlInfo->mSetup) return data;
    std::size_t const n = mValues.size();
    double const** values = nullptr;
    uint32_t* counts = nullptr;
    if (n) {
        values = static_cast<double const**>(pmu_calloc(n, sizeof *values));
        counts = static_cast<uint32_t*>(pmu_calloc(n, sizeof *counts));
        for (std::size_t k = 0; k < n; ++k) {
            values[k] = static_cast<double const*>(mValues[k]->getGenericValue());
            unsigned long const count = mValues[k]->getDimension().getNumElements();
            if (count > std::numeric_limits<uint32_t>::max()) {
                cxErrMsg(73);
                counts[k] = 0;
            } else {
                counts[k] = static_cast<uint32_t>(count);
            }
        }
    }
    // The blocks take the value count in their first, untyped argument and read the counts as
    // signed 32-bit sizes.
    data->mData = mRtlInfo->mSetup(reinterpret_cast<void const*>(static_cast<uintptr_t>(n)), values,
                                   reinterpret_cast<int32_t const*>(counts));
    pmu_free(counts);
    pmu_free(values);
    return data;
}

void CustomEquationGroupSetup::releaseSetupData(void* data) {
    auto* record = static_cast<CustomEquationRuntimeData*>(data);
    if (!record) return;
    if (mRtlInfo->mCleanup) mRtlInfo->mCleanup(record->mData);
    pmu_free(record);
}

namespace {

// One chain of loads and a tail call each: they sit on the evaluation path of every method
// call of a simulation.
template <int Id>
void groupEntry(NeEqMethodInput const* input, void* output) {
    auto const* data = static_cast<CustomEquationRuntimeData const*>(input->setupData);
    NeRtlMethodFcn const f = data->mRtlInfo->mGroupMethods[Id];
    if (f) f(input->values, input->modes, data->mData, output);
}

template <int Method, int Equation>
void equationEntry(NeEqMethodInput const* input, void* output) {
    auto const* data = static_cast<CustomEquationRuntimeData const*>(input->setupData);
    NeRtlMethodFcn const f = data->mRtlInfo->mEquations[Equation].mMethods[Method];
    if (f) f(input->values, input->modes, data->mData, output);
}

NeEqMethod const kGroupEntries[NE_EQ_GROUP_NUM_METHODS] = {
    &groupEntry<NE_EQ_GROUP_ZC>, &groupEntry<NE_EQ_GROUP_MODE>, &groupEntry<NE_EQ_GROUP_CACHE>,
    &groupEntry<NE_EQ_GROUP_UPDATE>};

#define NE_RTL_EQUATION_ENTRIES(method) \
    &equationEntry<method, 0>, &equationEntry<method, 1>, &equationEntry<method, 2>

// Three times the method plus the equation.
NeEqMethod const kEquationEntries[NE_EQ_NUM_METHODS * 3] = {
    NE_RTL_EQUATION_ENTRIES(NE_EQ_M1),    NE_RTL_EQUATION_ENTRIES(NE_EQ_M2),
    NE_RTL_EQUATION_ENTRIES(NE_EQ_DM2_P), NE_RTL_EQUATION_ENTRIES(NE_EQ_DM2),
    NE_RTL_EQUATION_ENTRIES(NE_EQ_F),     NE_RTL_EQUATION_ENTRIES(NE_EQ_VMF),
    NE_RTL_EQUATION_ENTRIES(NE_EQ_VMM2),  NE_RTL_EQUATION_ENTRIES(NE_EQ_DF_P),
    NE_RTL_EQUATION_ENTRIES(NE_EQ_DF)};

#undef NE_RTL_EQUATION_ENTRIES

}  // namespace

NeEqMethod rtl_group_method_entry(NeEqGroupMethodIdTag id) {
    return id >= 0 && id < NE_EQ_GROUP_NUM_METHODS ? kGroupEntries[id] : nullptr;
}

NeEqMethod rtl_equation_method_entry(NeEqMethodIdTag id, std::size_t equation) {
    return id >= 0 && id < NE_EQ_NUM_METHODS && equation < 3 ? kEquationEntries[3 * id + equation] : nullptr;
}

}  // namespace network_engine
