// The profiling observer on the solver libraries' own construction: the spring-mass-damper
// system made into a DAE through ne_dae_create with the observer, its calls logged in nesting
// order, and the lifetimes of the profiled records, the wrapped ones and the profiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "nethost/ProfilingObserver.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "nethost/tests/SolverTestSystem.hpp"

namespace ne = network_engine;
namespace ut = corvex_standin::ut;

namespace {

using nethost_test::TestSystem;

// Used for every DAE made here, so that a plain and a profiled DAE built from one system differ in
// nothing but their observer.
NeSolverParameters defaults() { return NeSolverParameters{12, 2, false, 1e-9, false, false}; }

// A null observer gives a plain DAE. A non-null one is handed over with the call: no test destroys
// an observer it has passed here, and its profiler goes away with the last reference to the DAE
// and its system. The caller holds one reference and gives it back through releaseDae.
NeDae* makeDae(NeDynamicSystem* ds, NeSolverSystemObserver* observer) {
    return ne_dae_create(ds, ne::LinearAlgebraTable::get()[ne::LinearAlgebra::SPARSE],
                         nek_get_lapack_rect_linear_algebra(), observer, ne_default_allocator(), defaults());
}

// Counts down by hand and runs mDestroy only when the count reaches zero, so a DAE that something
// else still references survives this call. The caller must not use its pointer afterwards.
void releaseDae(NeDae* dae) {
    if (--dae->mRefCount == 0) dae->mDestroy(dae);
}

// An input of the DAE's sizes at position x and velocity v.
struct Input {
    // The sizes come from the DAE itself, so the record fits whichever DAE is passed. The body
    // writes two entries of the state vector, so the DAE must have at least two states, position
    // first and velocity second.
    Input(NeDae const* dae, double x, double v)
        : in(neu_create_system_input(ne_default_allocator(),
                                     NeSystemInputSizes{dae->NumMajorModes, dae->NumModes, 1, dae->NumInputs,
                                                        dae->NumInputs, dae->NumStates, dae->NumDiscreteStates})) {
        in->mX.mX[0] = x;
        in->mX.mX[1] = v;
    }
    ~Input() { neu_destroy_system_input(in, ne_default_allocator()); }
    NeSystemInput* in;
};

// Runs one DAE method by its id and returns the real part of its output. Maker, method and
// destroyer are all picked with the same id, because the output's layout depends on the method.
// Solve methods report success with a null pointer and value methods with 0, hence the two
// branches over mMethods.
std::vector<double> callReal(NeDae* dae, NeDaeMethodIdTag id, NeSystemInput const* in) {
    NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, ne_default_allocator());
    if (ne_dae_method_is_solve(id))
        EXPECT_EQ(dae->mMethods[id].mSolve(dae, in, out), nullptr);
    else
        EXPECT_EQ(dae->mMethods[id].mValue(dae, in, out), 0);
    // The values are copied before the output is destroyed, since mX points into it.
    std::vector<double> values(out->mReal.mX, out->mReal.mX + out->mReal.mN);
    dae->mDestroyOutput[id](out, ne_default_allocator());
    return values;
}

// Names logged on entry since the log was last read, each with its nesting depth; the entries
// and exits must pair up like brackets.
struct Nesting {
    std::vector<std::string> names;
    std::vector<int> depths;
    bool balanced = true;
};

// Reads the log from index from to its end and keeps a stack of the calls still open. A call's
// depth is the stack's size just before it is pushed: entry A, entry B, exit B, exit A gives names
// A, B with depths 0, 1. Callers take the log's size before the call under test, so that earlier
// entries stay out.
Nesting nesting(std::size_t from) {
    Nesting n;
    std::vector<std::string> open;
    auto const& log = ut::profilerLog();
    for (std::size_t k = from; k < log.size(); ++k) {
        if (log[k].kind == ut::ProfilerEvent::Entry) {
            n.names.push_back(log[k].name);
            n.depths.push_back(static_cast<int>(open.size()));
            open.push_back(log[k].name);
        } else if (log[k].kind == ut::ProfilerEvent::Exit) {
            // An exit must name the innermost open call. The result is accumulated, so one
            // mismatch keeps balanced false for the rest of the walk.
            n.balanced = n.balanced && !open.empty() && open.back() == log[k].name;
            // The stack is popped after a mismatch too, so the depths of later entries are still
            // computed; an exit with nothing open pops nothing.
            if (!open.empty()) open.pop_back();
        }
    }
    // Calls that were entered and not left also break the pairing.
    n.balanced = n.balanced && open.empty();
    return n;
}

// Gives the depth of the first entry with this name. Absence is -1 because 0 is a real depth, that
// of an outermost call.
int depthOf(Nesting const& n, std::string const& name) {
    for (std::size_t k = 0; k < n.names.size(); ++k)
        if (n.names[k] == name) return n.depths[k];
    return -1;
}

class Profiling : public ::testing::Test {
protected:
    // Runs before each test body, so the logging is on before any observer is made. The system is
    // also new for each test, so held() starts without references left by another test.
    void SetUp() override { ut::setFunctionLogging(true); }
    TestSystem system;
};

TEST_F(Profiling, FLogsTheDaeAroundTheStagesAroundTheDynamicSystem) {
    // Profilers are compared with the count at the start, not with zero, so that one alive
    // elsewhere in the process does not disturb the test.
    long const profilers = ut::liveProfilers();
    NeDae* dae = makeDae(system.ds, ne::create_profiling_observer());
    ASSERT_NE(dae, nullptr);
    EXPECT_EQ(ut::liveProfilers(), profilers + 1);
    Input input(dae, 0.2, -0.5);
    // Taken after the DAE and its input exist, so calls logged during their construction are not
    // counted as part of F.
    std::size_t const from = ut::profilerLog().size();
    std::vector<double> f = callReal(dae, NE_DAE_METHOD_F, input.in);
    Nesting const n = nesting(from);
    ASSERT_FALSE(n.names.empty());
    EXPECT_TRUE(n.balanced);
    EXPECT_EQ(n.names.front(), "ne_dae_F");
    EXPECT_EQ(n.depths.front(), 0);
    EXPECT_EQ(std::count(n.names.begin(), n.names.end(), "ne_dae_F"), 1);
    int const opt = depthOf(n, "ne_ss_opt_F");
    int const crude = depthOf(n, "ne_ss_crude_F");
    int const ds = depthOf(n, "ne_ds_F");
    // Only the order of the layers is fixed, not their exact depths. A depth above 0 also rules
    // out the -1 of a name that was not logged, and the next two comparisons inherit this.
    EXPECT_GT(opt, 0);
    EXPECT_GT(crude, opt);
    EXPECT_GT(ds, crude);
    EXPECT_EQ(depthOf(n, "ne_ss_ir_F"), -1) << "the system has no constraints";
    // rfind with position 0 can match only at the start of the name, so each comparison is a
    // prefix test.
    for (std::string const& name : n.names)
        EXPECT_TRUE(name.rfind("ne_dae_", 0) == 0 || name.rfind("ne_ss_", 0) == 0 || name.rfind("ne_ds_", 0) == 0)
            << name;
    // k = 10, m = 1, b = 3: F = [v, -k x - b v].
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[0], -0.5);
    // With x = 0.2 and v = -0.5 this is -2 + 1.5 = -0.5, so both entries of F are -0.5 here.
    EXPECT_DOUBLE_EQ(f[1], -10 * 0.2 + 3 * 0.5);
    releaseDae(dae);
    EXPECT_EQ(ut::liveProfilers(), profilers);
    EXPECT_EQ(system.held(), 0);
}

// Runs the same inputs through both DAEs and compares the results exactly, without a tolerance:
// the profiled DAE is expected to forward to the same computation and change no bit of it.
TEST_F(Profiling, ProfiledAndPlainDaesComputeTheSame) {
    NeDae* plain = makeDae(system.ds, nullptr);
    NeDae* profiled = makeDae(system.ds, ne::create_profiling_observer());
    EXPECT_EQ(plain->mObserver, nullptr);
    EXPECT_NE(profiled->mObserver, nullptr);
    for (auto const& state : std::vector<std::pair<double, double>>{{0.1, 0}, {-0.3, 2}, {1e3, -1e-3}}) {
        // Sized by the plain DAE but given to both, which works because both are built from the
        // same system with the same parameters.
        Input input(plain, state.first, state.second);
        for (NeDaeMethodIdTag id : {NE_DAE_METHOD_F, NE_DAE_METHOD_M, NE_DAE_METHOD_DXF, NE_DAE_METHOD_XP0})
            EXPECT_EQ(callReal(profiled, id, input.in), callReal(plain, id, input.in)) << id;
        // The callback after destroy reads the DAE's private data: it runs on the wrapped DAE.
        NeRealVector a{}, b{};
        // The vector records live on the stack and only their fields are allocated, so they are
        // freed below with the matching fields function and not as whole records.
        neu_create_real_vector_fields(&a, plain->NumTrimResiduals, ne_default_allocator());
        neu_create_real_vector_fields(&b, plain->NumTrimResiduals, ne_default_allocator());
        EXPECT_EQ(plain->mTrimResiduals(plain, input.in, &a), nullptr);
        EXPECT_EQ(profiled->mTrimResiduals(profiled, input.in, &b), nullptr);
        EXPECT_EQ(std::vector<double>(a.mX, a.mX + a.mN), std::vector<double>(b.mX, b.mX + b.mN));
        neu_destroy_real_vector_fields(&a, ne_default_allocator());
        neu_destroy_real_vector_fields(&b, ne_default_allocator());
    }
    NeDaeToleranceSettings const settings{1e-3, false, false};
    // No result is compared here; the call shows that this callback, too, can be made through the
    // profiled DAE.
    profiled->mTightenTolerance(profiled, &settings);
    releaseDae(plain);
    releaseDae(profiled);
    EXPECT_EQ(system.held(), 0);
}

TEST_F(Profiling, DynamicSystemOutlivesItsDaeAndKeepsLogging) {
    long const profilers = ut::liveProfilers();
    NeDae* dae = makeDae(system.ds, ne::create_profiling_observer());
    NeDynamicSystem* ds = dae->mDynamicSystem(dae);
    ASSERT_NE(ds, system.ds) << "the profiled copy";
    EXPECT_EQ(ds->mNumVariables, system.ds->mNumVariables);
    EXPECT_EQ(ds->mVariableData, system.ds->mVariableData);
    EXPECT_EQ(ds->mCreateIrBuilder(ds), nullptr) << "the test system has no generator";
    // The test's own reference, taken while the DAE still holds the system. Without it the release
    // of the DAE could end the profiled copy that is used below.
    ds->mGetReference(ds);
    releaseDae(dae);
    EXPECT_EQ(ut::liveProfilers(), profilers + 1) << "the profiled system holds the observer";
    // The one reference left on the inner system belongs to the profiled copy; the DAE's share is
    // already back.
    EXPECT_EQ(system.held(), 1);

    // The DAE is gone, so the sizes are written out instead of being read from it: two states, as
    // in the test system.
    NeSystemInput* in = neu_create_system_input(ne_default_allocator(), NeSystemInputSizes{0, 0, 1, 0, 0, 2, 0});
    in->mX.mX[0] = 0.5;
    NeDsMethodOutput* out = ds->mMakeOutput[NE_DS_METHOD_F](ds, ne_default_allocator());
    std::size_t const from = ut::profilerLog().size();
    EXPECT_EQ(ds->mMethods[NE_DS_METHOD_F](ds, in, out), 0);
    Nesting const n = nesting(from);
    // Called directly, the system logs a single name, with no DAE or stage entry around it.
    EXPECT_EQ(n.names, std::vector<std::string>{"ne_ds_F"});
    EXPECT_TRUE(n.balanced);
    neu_destroy_real_vector(&out->mReal, ne_default_allocator());
    neu_destroy_system_input(in, ne_default_allocator());

    // The last reference: it ends the copy, which in turn gives back the inner system and the
    // profiler.
    ds->mReleaseReference(ds);
    EXPECT_EQ(ut::liveProfilers(), profilers);
    EXPECT_EQ(system.held(), 0);
}

// No DAE takes this observer over, so the test has to destroy it itself.
TEST_F(Profiling, ObserverUnusedIsFreedByItsDestroy) {
    long const profilers = ut::liveProfilers();
    NeSolverSystemObserver* observer = ne::create_profiling_observer();
    EXPECT_EQ(ut::liveProfilers(), profilers + 1);
    observer->mDestroy(observer);
    EXPECT_EQ(ut::liveProfilers(), profilers);
}

// ---- simulators

int simulatorCalls = 0;
// File-level state, because the simulator callbacks are plain function pointers and can capture
// nothing. Each test that uses it must reset it first.
bool simulatorDestroyed = false;
// Returns the running number of the call, so that the caller can tell from the result both that
// the call was forwarded and when: the first gives 1, the second 2.
int32_t recordCall(NeSimulator*, char*, NeSimulationStep) { return ++simulatorCalls; }
// Only sets the flag and frees nothing, since the wrapped simulator is a local of the test.
void destroySimulator(NeSimulator*) { simulatorDestroyed = true; }

TEST_F(Profiling, SimulatorCallbacksLogTheirNamesAndForward) {
    long const profilers = ut::liveProfilers();
    // Zero-initialised, so the callbacks not assigned below are null, which the check on OUTPUTS
    // relies on.
    NeSimulator sim{};
    sim.START = recordCall;
    sim.DERIVATIVES = recordCall;
    sim.mDestroy = destroySimulator;
    NeSolverSystemObserver* observer = ne::create_profiling_observer();
    NeSimulator* profiled = observer->mWrapSimulator(observer, &sim);
    observer->mDestroy(observer);  // the profiled simulator keeps the profiler
    EXPECT_EQ(ut::liveProfilers(), profilers + 1);
    EXPECT_EQ(profiled->OUTPUTS, nullptr) << "an absent callback stays absent";
    std::size_t const from = ut::profilerLog().size();
    NeSimulationStep step{};
    simulatorCalls = 0;
    EXPECT_EQ(profiled->START(profiled, nullptr, step), 1);
    EXPECT_EQ(profiled->DERIVATIVES(profiled, nullptr, step), 2);
    EXPECT_EQ(nesting(from).names, (std::vector<std::string>{"ne_sim_START", "ne_sim_DERIVATIVES"}));
    simulatorDestroyed = false;
    // Destroying the wrapper has two effects, checked next: the wrapped simulator's own mDestroy
    // runs, and the last hold on the profiler is dropped.
    profiled->mDestroy(profiled);
    EXPECT_TRUE(simulatorDestroyed);
    EXPECT_EQ(ut::liveProfilers(), profilers);
}

}  // namespace
