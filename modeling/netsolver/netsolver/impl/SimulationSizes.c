/* The sizes a simulation engine allocates for a DAE simulator, and the state names. */
#include "coreutil/pmu.h"
#include "netsolver/netsolver/NeSimulator.h"

/* Derives from a DAE the size record and the state name list that an engine needs, with one shared
   builder behind the explicit and implicit entry points of each. Only the size builder treats the
   two differently, in the mass matrix size and the unconstrained flag. Sizes live in the caller's
   allocator, while names use the default allocator and pmu strings, so each must go back through
   its own destroy function. */
static NeSimulationSizes* create_sizes(const NeDae* dae, NeAllocator* allocator, bool implicit) {
    if (!dae || !allocator) return NULL;
    NeSimulationSizes* s =
        (NeSimulationSizes*)allocator->mCallocFcn(allocator, 1, sizeof(NeSimulationSizes));
    if (!s) return NULL;
    s->NumStates = dae->NumStates;
    s->NumDiscreteStates = dae->NumDiscreteStates;
    s->NumModes = dae->NumModes;
    /* Twice the DAE's count: 3 inputs are reported as 6. */
    s->NumInputs = 2 * dae->NumInputs;
    s->NumOutputs = dae->NumOutputs;
    s->NumZcs = dae->NumZcs;
    /* The implicit engine always gets a mass matrix, a single zero when the DAE has none. */
    s->NumMassMatrixNzMax =
        implicit ? (dae->NumMassMatrixNzMax ? dae->NumMassMatrixNzMax : 1) : 0;
    s->NumABCDNzMax = dae->NumABCDNzMax;
    s->NumConstraints = dae->NumConstraints;
    s->NumTrimResiduals = dae->NumTrimResiduals;
    /* The implicit case asks for no constraints, the explicit case for every state to be
       differential: 4 differential states out of 5 give false. */
    s->mIsUnconstrained = implicit ? dae->NumConstraints == 0
                                   : dae->NumDifferentialStates == dae->NumStates;
    return s;
}

NeSimulationSizes* nes_create_simulation_sizes_dae_exp(const NeDae* dae, NeAllocator* allocator) {
    return create_sizes(dae, allocator, false);
}

NeSimulationSizes* nes_create_simulation_sizes_dae_imp(const NeDae* dae, NeAllocator* allocator) {
    return create_sizes(dae, allocator, true);
}

/* The allocator must be the one the sizes were created with; if either argument is NULL nothing is
   freed. */
void nes_destroy_simulation_sizes_dae_exp(NeAllocator* allocator, NeSimulationSizes* sizes) {
    if (sizes && allocator) allocator->mFreeFcn(allocator, sizes);
}

void nes_destroy_simulation_sizes_dae_imp(NeAllocator* allocator, NeSimulationSizes* sizes) {
    nes_destroy_simulation_sizes_dae_exp(allocator, sizes);
}

static void destroy_names(NeStateNames* names) {
    if (!names) return;
    NeAllocator* a = ne_default_allocator();
    /* create_names also calls this when the entry array could not be allocated, so mEntries may be
       NULL. */
    for (uint64_t i = 0; names->mEntries && i < names->mNumEntries; ++i) {
        pmu_free(names->mEntries[i].mFullPath);
        pmu_free(names->mEntries[i].mObject);
    }
    if (names->mEntries) a->mFreeFcn(a, names->mEntries);
    a->mFreeFcn(a, names);
}

static NeStateNames* create_names(const NeDae* dae) {
    if (!dae) return NULL;
    NeAllocator* a = ne_default_allocator();
    NeStateNames* names = (NeStateNames*)a->mCallocFcn(a, 1, sizeof(NeStateNames));
    if (!names) return NULL;
    const uint32_t n = dae->NumStates;
    /* A DAE without states yields a valid list with no entries, so NULL is left to mean failure or
       a missing DAE. */
    if (n == 0) return names;
    names->mEntries = (NeStateNameEntry*)a->mCallocFcn(a, n, sizeof(NeStateNameEntry));
    if (!names->mEntries) {
        destroy_names(names);
        return NULL;
    }
    /* The count is set only once the array exists, so it never promises entries that are not
       there. */
    names->mNumEntries = n;
    for (uint32_t i = 0; i < n; ++i) {
        NeStateNameEntry* e = &names->mEntries[i];
        e->mOne = 1;
        /* Without variable data an entry still counts, with mOne set and both strings NULL from
           the zeroed allocation. */
        if (!dae->mVariableData) continue;
        /* The strings are duplicated, so the list does not depend on the DAE's own copies. */
        e->mFullPath = pmu_strdup(dae->mVariableData[i].mFullPath);
        e->mObject = pmu_strdup(dae->mVariableData[i].mObject);
    }
    return names;
}

NeStateNames* nes_create_statenames_dae_exp(const NeDae* dae) { return create_names(dae); }
NeStateNames* nes_create_statenames_dae_imp(const NeDae* dae) { return create_names(dae); }
void nes_destroy_statenames_exp(NeStateNames* names) { destroy_names(names); }
void nes_destroy_statenames_imp(NeStateNames* names) { destroy_names(names); }
