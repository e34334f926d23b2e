// The profiling observer and its profiled copies of dynamic systems, solver systems, DAEs and
// simulators.
#include "nethost/ProfilingObserver.hpp"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "coreutil/Profiler.hpp"
#include "hostctx/CxConversions.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "nethost/impl/SolverMethodTables.hpp"

namespace network_engine {
namespace impl {

namespace {

NeAllocator* allocator() { return ne_default_allocator(); }

// Zero-filled; null when the allocation fails. The solver libraries call the wrap operations
// from C, so a wrap that cannot allocate gives null, which leaves the record unwrapped.
template <class T>
T* allocate() {
    return static_cast<T*>(allocator()->mCallocFcn(allocator(), 1, sizeof(T)));
}

// Accepts null, so a failed wrap can release both of its blocks without testing which allocation
// succeeded.
void release(void* block) {
    if (block) allocator()->mFreeFcn(allocator(), block);
}

// Writes a then b into dst of size bytes, cut to fit with its terminator.
void join(char* dst, std::size_t size, char const* a, char const* b) {
    // One byte is kept for the terminator, so size must be at least 1. With size 32, "ne_ds_"
    // takes 6 characters and leaves 25 for the method name; the rest is cut.
    std::size_t n = 0;
    for (char const* p : {a, b})
        for (; *p && n + 1 < size; ++p) dst[n++] = *p;
    dst[n] = '\0';
}

// ---- The observer: its data is this holder. The profiler lives while references remain.

struct Holder {
    pmu::Profiler* mProfiler;
    // Counts the creator's reference plus one for each live profiled dynamic system, solver system
    // and simulator. A profiled DAE adds none, as it takes over its caller's reference.
    uint32_t mReferences;
};

Holder* holderOf(NeSolverSystemObserver* observer) { return static_cast<Holder*>(observer->mData); }

pmu::Profiler& profilerOf(NeSolverSystemObserver* observer) { return *holderOf(observer)->mProfiler; }

void retainObserver(NeSolverSystemObserver* observer) { ++holderOf(observer)->mReferences; }

// Drops one reference; the last deletes the profiler (which stops logging) and frees the rest.
void releaseObserver(NeSolverSystemObserver* observer) {
    // An observer with one profiled dynamic system stands at 2. Destroying the observer brings it
    // to 1, and the profiler lives on until that system goes too.
    Holder* holder = holderOf(observer);
    if (holder->mReferences > 1) {
        --holder->mReferences;
        return;
    }
    delete holder->mProfiler;
    release(holder);
    release(observer);
}

// ---- Dynamic system

struct ProfiledDs {
    NeDynamicSystem mDs;  // first: the callbacks receive its address
    NeDynamicSystem* mWrapped;
    NeSolverSystemObserver* mObserver;
    // The copy's own count, kept apart from that of the wrapped record, on which the copy holds
    // one reference.
    uint32_t mReferences;
};

// Valid only while mDs stays the first member, so that record and block share one address.
ProfiledDs* profiledDs(NeDynamicSystem* ds) { return reinterpret_cast<ProfiledDs*>(ds); }

struct DsLogNames {
    char mNames[NE_DS_NUM_METHODS][32];
    DsLogNames() {
        for (int k = 0; k < NE_DS_NUM_METHODS; ++k)
            join(mNames[k], sizeof mNames[k], "ne_ds_", kDsMethodTable[k].name);
    }
};

// The names are built on the first call and live for the rest of the process, so a pointer to one
// stays valid.
char const* dsLogName(int id) {
    static DsLogNames const names;
    return names.mNames[id];
}

// The id is a template argument because a plain function pointer carries no data and the callback
// is not told which slot it was called through. The wrapped record is passed on in place of the
// copy, so its callbacks get the address they were made for.
template <int Id>
int dsMethod(NeDynamicSystem* ds, NeSystemInput const* input, NeDsMethodOutput* output) {
    ProfiledDs* p = profiledDs(ds);
    // The entry lives until the wrapped method has returned, so it spans the whole call.
    pmu::ProfilerEntry entry(profilerOf(p->mObserver), dsLogName(Id));
    return p->mWrapped->mMethods[Id](p->mWrapped, input, output);
}

// Forwards to the wrapped record without a profiler entry; only the method calls are logged.
template <int Id>
NeDsMethodOutput* dsMaker(NeDynamicSystem* ds, NeAllocator* a) {
    NeDynamicSystem* wrapped = profiledDs(ds)->mWrapped;
    return wrapped->mMakeOutput[Id](wrapped, a);
}

void dsGetReference(NeDynamicSystem* ds) { ++profiledDs(ds)->mReferences; }

// A count of 2 drops to 1 and the copy stays; a release at 1 ends it. A release at 0 ends it too,
// since only counts above 1 are decremented.
void dsReleaseReference(NeDynamicSystem* ds) {
    ProfiledDs* p = profiledDs(ds);
    if (p->mReferences > 1) {
        --p->mReferences;
        return;
    }
    // Both pointers are read before the block is freed. The observer goes last, so the profiler
    // outlasts the release of the wrapped system.
    NeDynamicSystem* wrapped = p->mWrapped;
    NeSolverSystemObserver* observer = p->mObserver;
    release(p);
    if (wrapped && wrapped->mReleaseReference) wrapped->mReleaseReference(wrapped);
    releaseObserver(observer);
}

// This callback is installed in every copy, so a wrapped record without a builder shows as a null
// result rather than a null callback.
void* dsCreateIrBuilder(NeDynamicSystem* ds) {
    NeDynamicSystem* wrapped = profiledDs(ds)->mWrapped;
    return wrapped->mCreateIrBuilder ? wrapped->mCreateIrBuilder(wrapped) : nullptr;
}

template <int... Ids>
struct DsTables {
    static constexpr NeDsMethodFcn kMethods[] = {&dsMethod<Ids>...};
    static constexpr NeDsMakeOutputFcn kMakers[] = {&dsMaker<Ids>...};
};

// Declared only for decltype: it turns the sequence 0, 1, 2 and so on into template arguments, so
// entry k of each table is the callback for id k.
template <std::size_t... Ids>
DsTables<static_cast<int>(Ids)...> dsTablesOf(std::index_sequence<Ids...>);
using DsTable = decltype(dsTablesOf(std::make_index_sequence<NE_DS_NUM_METHODS>()));

NeDynamicSystem* wrapDynamicSystem(NeSolverSystemObserver* observer, NeDynamicSystem* ds) {
    if (!ds) return nullptr;
    auto* p = allocate<ProfiledDs>();
    if (!p) return nullptr;
    // The record is copied whole, so data fields read directly from the copy match the wrapped
    // one. The reference taken below keeps the wrapped record alive behind them.
    p->mDs = *ds;
    p->mWrapped = ds;
    p->mObserver = observer;
    p->mReferences = 0;  // the first holder takes the first reference
    if (ds->mGetReference) ds->mGetReference(ds);
    retainObserver(observer);
    NeDynamicSystem& copy = p->mDs;
    // A callback the wrapped record lacks stays absent.
    for (int k = 0; k < NE_DS_NUM_METHODS; ++k) {
        if (ds->mMethods[k]) copy.mMethods[k] = DsTable::kMethods[k];
        if (ds->mMakeOutput[k]) copy.mMakeOutput[k] = DsTable::kMakers[k];
    }
    copy.mGetReference = dsGetReference;
    copy.mReleaseReference = dsReleaseReference;
    copy.mCreateIrBuilder = dsCreateIrBuilder;
    return &copy;
}

// ---- Solver system: the side block behind the copy's private data

constexpr int kSsCallbacks = NE_SS_NUM_METHODS + 1;  // the methods and the initial condition
constexpr std::size_t kSsNameSize = 100;

// Names are stored per copy because each wrap call brings its own prefix, while the dynamic system
// and DAE names are fixed. The last row, index NE_SS_NUM_METHODS, is for the initial condition.
struct SsBlock {
    NeSolverSystem* mWrapped;
    NeSolverSystemObserver* mObserver;
    char mNames[kSsCallbacks][kSsNameSize];
};

SsBlock* ssBlock(NeSolverSystem* ss) { return static_cast<SsBlock*>(ss->mPrivateData); }

template <int Id>
int32_t ssMethod(NeSolverSystem* ss, NeSystemInput const* input, NeSsMethodOutput* output) {
    SsBlock* b = ssBlock(ss);
    pmu::ProfilerEntry entry(profilerOf(b->mObserver), b->mNames[Id]);
    return b->mWrapped->mMethods[Id](b->mWrapped, input, output);
}

int32_t ssInitialState(NeSolverSystem* ss, NeSystemState* state) {
    SsBlock* b = ssBlock(ss);
    pmu::ProfilerEntry entry(profilerOf(b->mObserver), b->mNames[NE_SS_NUM_METHODS]);
    return b->mWrapped->mInitialState(b->mWrapped, state);
}

void ssDestroy(NeSolverSystem* ss, NeAllocator* a) {
    SsBlock* b = ssBlock(ss);
    NeSolverSystem* wrapped = b->mWrapped;
    NeSolverSystemObserver* observer = b->mObserver;
    // A wrapped count of 2 drops to 1 and the system stays; 1 drops to 0 and destroys it; a count
    // already at 0 is left alone.
    if (wrapped->mRefCount > 0 && --wrapped->mRefCount == 0) wrapped->mDestroy(wrapped, a);
    a->mFreeFcn(a, b);
    a->mFreeFcn(a, ss);
    releaseObserver(observer);
}

NeSolverSystem* ssParent(NeSolverSystem* ss) { return ssBlock(ss)->mWrapped; }

NeDynamicSystem* ssDynamicSystem(NeSolverSystem* ss) {
    NeSolverSystem* wrapped = ssBlock(ss)->mWrapped;
    return wrapped->mDynamicSystem(wrapped);
}

template <int... Ids>
struct SsTables {
    static constexpr NeSsMethodFcn kMethods[] = {&ssMethod<Ids>...};
};

template <std::size_t... Ids>
SsTables<static_cast<int>(Ids)...> ssTablesOf(std::index_sequence<Ids...>);
using SsTable = decltype(ssTablesOf(std::make_index_sequence<NE_SS_NUM_METHODS>()));

NeSolverSystem* wrapSolverSystem(NeSolverSystemObserver* observer, NeSolverSystem* ss, char const* prefix) {
    if (!ss) return nullptr;
    auto* copy = allocate<NeSolverSystem>();
    auto* b = allocate<SsBlock>();
    // Either allocation may have failed alone. Nothing has been retained yet, so freeing both
    // blocks undoes the wrap, and the caller still holds its reference on ss.
    if (!copy || !b) {
        release(copy);
        release(b);
        return nullptr;
    }
    *copy = *ss;
    b->mWrapped = ss;
    b->mObserver = observer;
    char const* p = prefix ? prefix : "";
    for (int k = 0; k < NE_SS_NUM_METHODS; ++k)
        join(b->mNames[k], kSsNameSize, p, kSsMethodTable[k].name);
    join(b->mNames[NE_SS_NUM_METHODS], kSsNameSize, p, "IC");
    retainObserver(observer);
    // Replaces the private data pointer copied from ss, since the callbacks below find their block
    // through it. The wrapped methods still see their own private data because they are called
    // with ss.
    copy->mPrivateData = b;
    copy->mRefCount = 1;  // the caller's reference on ss passes to the copy
    for (int k = 0; k < NE_SS_NUM_METHODS; ++k)
        if (ss->mMethods[k]) copy->mMethods[k] = SsTable::kMethods[k];
    if (ss->mInitialState) copy->mInitialState = ssInitialState;
    copy->mDestroy = ssDestroy;
    copy->mParent = ssParent;
    copy->mDynamicSystem = ssDynamicSystem;
    return copy;
}

// ---- DAE: the pair behind the copy's private data

struct DaePair {
    NeDae* mWrapped;
    NeSolverSystemObserver* mObserver;
};

DaePair* daePair(NeDae* dae) { return static_cast<DaePair*>(dae->mPrivateData); }

struct DaeLogNames {
    char mNames[NE_DAE_NUM_METHODS][32];
    DaeLogNames() {
        for (int k = 0; k < NE_DAE_NUM_METHODS; ++k)
            join(mNames[k], sizeof mNames[k], "ne_dae_", kDaeMethodTable[k].name);
    }
};

char const* daeLogName(int id) {
    static DaeLogNames const names;
    return names.mNames[id];
}

template <int Id>
int32_t daeValueMethod(NeDae* dae, NeSystemInput const* input, NeDaeMethodOutput* output) {
    DaePair* p = daePair(dae);
    pmu::ProfilerEntry entry(profilerOf(p->mObserver), daeLogName(Id));
    return p->mWrapped->mMethods[Id].mValue(p->mWrapped, input, output);
}

// Solve methods return a text pointer where value methods return an integer, hence a second
// template with the same logging and forwarding.
template <int Id>
char const* daeSolveMethod(NeDae* dae, NeSystemInput const* input, NeDaeMethodOutput* output) {
    DaePair* p = daePair(dae);
    pmu::ProfilerEntry entry(profilerOf(p->mObserver), daeLogName(Id));
    return p->mWrapped->mMethods[Id].mSolve(p->mWrapped, input, output);
}

template <int... Ids>
struct DaeTables {
    // Both tables have an entry for each id, though an id is of one kind only; wrapDae picks the
    // table that fits.
    static constexpr NeDaeValueMethodFcn kValues[] = {&daeValueMethod<Ids>...};
    static constexpr NeDaeSolveMethodFcn kSolves[] = {&daeSolveMethod<Ids>...};
};

template <std::size_t... Ids>
DaeTables<static_cast<int>(Ids)...> daeTablesOf(std::index_sequence<Ids...>);
using DaeTable = decltype(daeTablesOf(std::make_index_sequence<NE_DAE_NUM_METHODS>()));

char const* daeLinearize(NeDae* dae, void* first, void* second) {
    DaePair* p = daePair(dae);
    pmu::ProfilerEntry entry(profilerOf(p->mObserver), "ne_dae_LINEARIZE");
    return p->mWrapped->mLinearize(p->mWrapped, first, second);
}

int32_t daeAbcd(NeDae* dae, void const* unused, NeSparsityPattern* pattern) {
    DaePair* p = daePair(dae);
    pmu::ProfilerEntry entry(profilerOf(p->mObserver), "ne_dae_ABCD");
    return p->mWrapped->mAbcdPattern(p->mWrapped, unused, pattern);
}

// The callbacks that read the DAE's private data run on the wrapped record.
char const* daeTrimResiduals(NeDae* dae, NeSystemInput const* input, NeRealVector* output) {
    NeDae* wrapped = daePair(dae)->mWrapped;
    return wrapped->mTrimResiduals(wrapped, input, output);
}

// Calls the wrapped callback without a null test, since wrapDae installs this one only when the
// wrapped DAE has it.
NeDynamicSystem* daeDynamicSystem(NeDae* dae) {
    NeDae* wrapped = daePair(dae)->mWrapped;
    return wrapped->mDynamicSystem(wrapped);
}

void daeTightenTolerance(NeDae* dae, NeDaeToleranceSettings const* settings) {
    NeDae* wrapped = daePair(dae)->mWrapped;
    wrapped->mTightenTolerance(wrapped, settings);
}

// Releases the wrapped DAE, then the observer the profiled DAE owns, then the copy.
void daeDestroy(NeDae* dae) {
    DaePair* p = daePair(dae);
    NeDae* wrapped = p->mWrapped;
    NeSolverSystemObserver* observer = p->mObserver;
    if (wrapped->mRefCount > 0 && --wrapped->mRefCount == 0) wrapped->mDestroy(wrapped);
    // For an observer made by create_profiling_observer this is releaseObserver, so it drops one
    // reference and ends the profiler only if that was the last.
    observer->mDestroy(observer);
    release(p);
    release(dae);
}

NeDae* wrapDae(NeSolverSystemObserver* observer, NeDae* dae) {
    if (!dae) return nullptr;
    auto* copy = allocate<NeDae>();
    auto* p = allocate<DaePair>();
    // A null return leaves both the DAE and the observer reference with the caller.
    if (!copy || !p) {
        release(copy);
        release(p);
        return nullptr;
    }
    *copy = *dae;
    p->mWrapped = dae;
    p->mObserver = observer;  // the caller's reference, which the profiled DAE now owns
    copy->mPrivateData = p;
    copy->mObserver = observer;
    copy->mRefCount = 1;  // the caller's reference on dae passes to the copy
    for (int k = 0; k < NE_DAE_NUM_METHODS; ++k) {
        // The kind of the id decides which member of the slot is read and replaced, since the two
        // have different signatures.
        bool const solve = ne_dae_method_is_solve(static_cast<NeDaeMethodIdTag>(k));
        if (solve && dae->mMethods[k].mSolve) copy->mMethods[k].mSolve = DaeTable::kSolves[k];
        if (!solve && dae->mMethods[k].mValue) copy->mMethods[k].mValue = DaeTable::kValues[k];
    }
    // Each optional callback is replaced only when present, so a caller that tests for null gets
    // the same answer from the copy.
    if (dae->mLinearize) copy->mLinearize = daeLinearize;
    if (dae->mAbcdPattern) copy->mAbcdPattern = daeAbcd;
    if (dae->mTrimResiduals) copy->mTrimResiduals = daeTrimResiduals;
    if (dae->mDynamicSystem) copy->mDynamicSystem = daeDynamicSystem;
    if (dae->mTightenTolerance) copy->mTightenTolerance = daeTightenTolerance;
    copy->mDestroy = daeDestroy;
    return copy;
}

// ---- Simulator: the pair behind the new record's data

struct SimulatorPair {
    NeSimulator* mWrapped;
    NeSolverSystemObserver* mObserver;
};

using SimulatorSlot = NeSimulatorFcn NeSimulator::*;

// The index ties this list to the names and callbacks that follow, so all three must keep one
// order. Entry 2 is OUTPUTS, logged as "ne_sim_OUTPUTS" through simulatorCallback<2>.
constexpr SimulatorSlot kSimulatorSlots[] = {
    &NeSimulator::START,      &NeSimulator::INITSYSTEMMATRICES, &NeSimulator::OUTPUTS,
    &NeSimulator::PROJECTION, &NeSimulator::MASSMATRIX,         &NeSimulator::DERIVATIVES,
    &NeSimulator::FORCINGFUNCTION, &NeSimulator::ZEROCROSSINGS};

constexpr char const* kSimulatorLogNames[] = {
    "ne_sim_START",      "ne_sim_INITSYSTEMMATRICES", "ne_sim_OUTPUTS",
    "ne_sim_PROJECTION", "ne_sim_MASSMATRIX",         "ne_sim_DERIVATIVES",
    "ne_sim_FORCINGFUNCTION", "ne_sim_ZEROCROSSINGS"};

template <int K>
int32_t simulatorCallback(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    auto* p = static_cast<SimulatorPair*>(sim->mPrivateData);
    pmu::ProfilerEntry entry(profilerOf(p->mObserver), kSimulatorLogNames[K]);
    return (p->mWrapped->*kSimulatorSlots[K])(p->mWrapped, errorText, step);
}

constexpr NeSimulatorFcn kSimulatorCallbacks[] = {
    simulatorCallback<0>, simulatorCallback<1>, simulatorCallback<2>, simulatorCallback<3>,
    simulatorCallback<4>, simulatorCallback<5>, simulatorCallback<6>, simulatorCallback<7>};

void simulatorDestroy(NeSimulator* sim) {
    auto* p = static_cast<SimulatorPair*>(sim->mPrivateData);
    // Saved because the pair is freed before the observer is released. The wrapped simulator is
    // destroyed outright, with no count, so the profiled one must be its sole owner.
    NeSolverSystemObserver* observer = p->mObserver;
    if (p->mWrapped->mDestroy) p->mWrapped->mDestroy(p->mWrapped);
    release(p);
    release(sim);
    releaseObserver(observer);
}

// Unlike the other wraps, this starts from a zeroed record rather than a copy: the callbacks that
// sim has, the private data and mDestroy are filled in, and the remaining fields stay zero.
NeSimulator* wrapSimulator(NeSolverSystemObserver* observer, NeSimulator* sim) {
    if (!sim) return nullptr;
    auto* copy = allocate<NeSimulator>();
    auto* p = allocate<SimulatorPair>();
    if (!copy || !p) {
        release(copy);
        release(p);
        return nullptr;
    }
    p->mWrapped = sim;
    p->mObserver = observer;
    retainObserver(observer);
    copy->mPrivateData = p;
    for (std::size_t k = 0; k < sizeof kSimulatorSlots / sizeof kSimulatorSlots[0]; ++k)
        if (sim->*kSimulatorSlots[k]) copy->*kSimulatorSlots[k] = kSimulatorCallbacks[k];
    copy->mDestroy = simulatorDestroy;
    return copy;
}

// ---- Observer operations

void report(NeSolverSystemObserver* observer, char const* name) {
    // Suspending the log yields the pointer that the host's profiler support receives, so it has
    // to come first; a null name becomes empty text.
    void* host = profilerOf(observer).suspendLogging();
    pmc::profiler_support(host, name ? name : "");
}

}  // namespace

}  // namespace impl

// Failure throws instead of giving null: std::bad_alloc for the blocks, or whatever
// Profiler::create raised, after both blocks are freed. The caller gets one reference and ends it
// through mDestroy, or passes it on with a successful mWrapDae.
NeSolverSystemObserver* create_profiling_observer() {
    using namespace impl;
    auto* observer = allocate<NeSolverSystemObserver>();
    auto* holder = allocate<Holder>();
    if (!observer || !holder) {
        release(holder);
        release(observer);
        throw std::bad_alloc();
    }
    try {
        holder->mProfiler = pmu::Profiler::create();
    } catch (...) {
        release(holder);
        release(observer);
        throw;
    }
    holder->mReferences = 1;
    observer->mData = holder;
    observer->mReport = report;
    observer->mWrapDynamicSystem = wrapDynamicSystem;
    observer->mWrapSolverSystem = wrapSolverSystem;
    observer->mWrapDae = wrapDae;
    observer->mWrapSimulator = wrapSimulator;
    observer->mDestroy = releaseObserver;
    return observer;
}

}  // namespace network_engine
