// The explicit and implicit simulators driven by a fixed-step engine over the step record, the
// simulation sizes, the state names, the step-record flags and the failure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "HandSystem.hpp"
#include "SolverTestSupport.hpp"
#include "coreutil/MessageTable.hpp"
#include "coreutil/Warning.hpp"
#include "corvex_standin/ut.hpp"
#include "netsolver/netsolver/NeSimulator.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSupportMethods.h"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "netsolver/testsupport/StepEngine.hpp"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;
using ne_testsupport::StepEngine;
using ne_testsupport::dampedOscillator;

namespace {

NeSolverParameters parameters() { return ne_testsupport::testSolverParameters(); }

NeDae* createDae(NeDynamicSystem* ds, NeAllocator* a, NeSolverParameters p = parameters()) {
    return ne_dae_create(ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), nullptr, a, p);
}

// A simulator that was created takes over the caller's reference to the DAE and gives it back in
// mDestroy. After a successful call the test must not release the DAE again, unless it raised the
// reference count itself.
NeSimulator* createSimulator(NeDae* dae, bool implicit, NeAllocator* a) {
    return implicit ? nes_create_simulator_dae_imp(dae, false, false, a)
                    : nes_create_simulator_dae_exp(dae, false, false, a);
}

// Returns the sizes by value so that callers have nothing to free. The explicit form's destroy
// function is used for the record of either form.
NeSimulationSizes sizesOf(NeDae* dae, bool implicit, NeAllocator* a) {
    NeSimulationSizes* s = implicit ? nes_create_simulation_sizes_dae_imp(dae, a)
                                    : nes_create_simulation_sizes_dae_exp(dae, a);
    // The copy has to be made before the next line frees the record.
    NeSimulationSizes copy = *s;
    nes_destroy_simulation_sizes_dae_exp(a, s);
    return copy;
}

// Two masses on a rigid link: the first on a spring, the second with a damper. With m1 + m2 = 1
// the position follows the spring-mass-damper's. States x1, v1, v2, lambda (the link force).
HandSpec rigidLink(double v2 = 0.0, uint32_t ny = 0) {
    HandSpec s;
    s.n = 4;
    // The first three equations carry a mass. The link has none and does not contain lambda, which
    // is what turns it into a constraint.
    s.d = 3;
    s.ny = ny;
    s.mass = {1.0, 0.4, 0.6};
    s.A = {{0, 1, 0, 0}, {-10, 0, 0, 1}, {0, 0, -3, -1}, {0, 1, -1, 0}};
    // The single output row reads x1, so ny may be 0 or 1 here; a larger count would need more
    // rows.
    if (ny) s.Cy = {{1, 0, 0, 0}};
    s.names = {"m1.x", "m1.v", "m2.v", "link.f"};
    s.objects = {"m1", "m1", "m2", "link"};
    s.equations = {"m1.x", "m1.v", "m2.v", "link"};
    s.ic = {0.1, 0.0, v2, 0.0};
    return s;
}

// ---- The spring-mass-damper against the damped oscillator -----------------------------------

struct IntegrationCase {
    const char* title;
    bool implicit;
    StepEngine::Method method;
    double h;
    // It also sets a lower limit: the test fails when the deviation is not above a thousandth of
    // this value.
    double tolerance;  // largest deviation from the analytic position allowed up to t = 5
};

void PrintTo(const IntegrationCase& c, std::ostream* os) { *os << c.title; }

class SpringMassDamperSimulation : public ::testing::TestWithParam<IntegrationCase> {};

TEST_P(SpringMassDamperSimulation, FollowsTheDampedOscillator) {
    const IntegrationCase& c = GetParam();
    // The dynamic system has an allocator of its own, so allocator.live counts what the solver
    // objects hold and can reach zero while the system still exists.
    CountingAllocator allocator, dsAllocator;
    NeDynamicSystem* ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
    NeDae* dae = createDae(ds, allocator.get());
    ASSERT_NE(dae, nullptr);
    const NeSimulationSizes sizes = sizesOf(dae, c.implicit, allocator.get());
    NeSimulator* sim = createSimulator(dae, c.implicit, allocator.get());
    ASSERT_NE(sim, nullptr);
    StepEngine engine(sim, sizes);
    ASSERT_TRUE(engine.start()) << engine.error;
    EXPECT_EQ(engine.x, (std::vector<double>{0.1, 0.0}));  // from the variables' initial values

    double worst = 0.0;
    // The callback compares the position with the analytic solution during the run and keeps the
    // largest deviation, so an error that has faded by t = 5 still counts.
    ASSERT_TRUE(engine.run(c.method, c.h, 5.0, [&](double t, const std::vector<double>& x) {
        worst = std::fmax(worst, std::fabs(x[0] - dampedOscillator(t)));
    })) << engine.error;
    EXPECT_NEAR(engine.t[0], 5.0, 1e-9);
    // For the explicit Euler case the worst deviation has to lie between 2e-8 and 2e-5.
    EXPECT_LT(worst, c.tolerance) << c.title;
    // The integrator's error shrinks with the step: the result is no accident of the data.
    EXPECT_GT(worst, c.tolerance / 1000) << c.title;

    // Destroy the simulator first: the DAE it releases was built on ds, which is freed at the end
    // through its own allocator.
    sim->mDestroy(sim);  // releases the DAE
    EXPECT_EQ(allocator.live, 0);
    dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
}

INSTANTIATE_TEST_SUITE_P(
    Integrators, SpringMassDamperSimulation,
    ::testing::Values(
        IntegrationCase{"explicit Euler", false, StepEngine::Method::Euler, 1e-4, 2e-5},
        IntegrationCase{"explicit RK4", false, StepEngine::Method::Rk4, 1e-2, 2e-9},
        IntegrationCase{"implicit backward Euler", true, StepEngine::Method::BackwardEuler, 1e-3,
                        2e-4}),
    [](const auto& info) {
        // Test names may contain letters and digits but not the spaces in the titles, so the name
        // is put together from the fields. The results explicitEuler, explicitRk4 and
        // implicitEuler have to stay distinct.
        return std::string(info.param.implicit ? "implicit" : "explicit") +
               (info.param.method == StepEngine::Method::Rk4 ? "Rk4" : "Euler");
    });

// ---- Sizes, names and the linearisation pattern ---------------------------------------------

TEST(SimulationSizes, SpringMassDamperInBothFormulations) {
    CountingAllocator allocator, dsAllocator;
    NeDynamicSystem* ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
    NeDae* dae = createDae(ds, allocator.get());
    ASSERT_NE(dae, nullptr);
    struct Expected {
        bool implicit;
        // In the order of the fields of NeSimulationSizes. The two rows differ in the mass entries
        // alone: the implicit form reports the two diagonal masses, while the explicit form has no
        // mass matrix to hand out.
        uint32_t values[11];
    };
    // states, discrete, modes, 2 x inputs, outputs, zcs, mass entries, ABCD entries,
    // constraints, trim residuals, flag
    const Expected expected[] = {{false, {2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 1}},
                                 {true, {2, 0, 0, 0, 0, 0, 2, 4, 0, 0, 1}}};
    for (const Expected& e : expected) {
        NeSimulationSizes s = sizesOf(dae, e.implicit, allocator.get());
        uint32_t got[11];
        // Reads the record as eleven consecutive integers. This works because it is 44 bytes of
        // 4-byte fields, which the record layout test guards.
        std::memcpy(got, &s, sizeof got);
        EXPECT_EQ(std::vector<uint32_t>(got, got + 11), std::vector<uint32_t>(e.values, e.values + 11))
            << (e.implicit ? "implicit" : "explicit");
    }
    // A null record must be accepted, and so must null names further down.
    nes_destroy_simulation_sizes_dae_imp(allocator.get(), nullptr);

    NeStateNames* names = nes_create_statenames_dae_exp(dae);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->mNumEntries, 2u);
    EXPECT_EQ(names->mEntries[0].mOne, 1u);
    EXPECT_STREQ(names->mEntries[0].mFullPath, "spring.position");
    EXPECT_STREQ(names->mEntries[0].mObject, "spring");
    EXPECT_STREQ(names->mEntries[1].mFullPath, "mass.velocity");
    EXPECT_STREQ(names->mEntries[1].mObject, "mass");
    // Private copies, not the dynamic system's strings.
    EXPECT_NE(names->mEntries[0].mFullPath, ds->mVariableData[0].mFullPath);
    nes_destroy_statenames_exp(names);
    nes_destroy_statenames_imp(nullptr);

    // Two states and no inputs or outputs make a matrix of two columns, so jc needs three entries.
    // The -1 fill shows whether the call wrote them all.
    std::vector<int32_t> jc(3, -1), ir(dae->NumABCDNzMax, -1);
    NeSparsityPattern abcd{0, 0, jc.data(), ir.data()};
    // The call fills in the dimensions, which start at 0, as well as the arrays. Column starts 0,
    // 2, 4 and rows 0, 1, 0, 1 describe a full 2 x 2 matrix, which matches the four ABCD entries
    // in the sizes.
    ASSERT_EQ(dae->mAbcdPattern(dae, nullptr, &abcd), 0);
    EXPECT_EQ(abcd.mNumCol, 2u);
    EXPECT_EQ(abcd.mNumRow, 2u);
    EXPECT_EQ(jc, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(ir, (std::vector<int32_t>{0, 1, 0, 1}));
    release(dae);
    EXPECT_EQ(allocator.live, 0);
    dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
}

TEST(SimulationSizes, WithoutAMassMatrixTheImplicitFormHasOneZeroEntry) {
    // A single algebraic state: 0 = 1 - x.
    HandSpec spec;
    // d keeps its default and no mass is given, so the system has no differential state at all.
    spec.n = 1;
    spec.A = {{-1.0}};
    spec.f0 = {1.0};
    spec.names = {"x"};
    HandSystem system(spec);
    CountingAllocator allocator;
    // With elimination on, x would be solved away and no state would remain, as the next test
    // shows. The switch is not tied to this system, so it is turned on again before an ASSERT can
    // leave the test.
    nes_enable_variable_elimination(false);
    NeDae* dae = createDae(system.ds(), allocator.get());
    nes_enable_variable_elimination(true);
    ASSERT_NE(dae, nullptr);
    const NeSimulationSizes sizes = sizesOf(dae, true, allocator.get());
    // The single entry is a placeholder: the mass matrix gets one stored position at row 0, column
    // 0, whose value is zero.
    EXPECT_EQ(sizes.NumMassMatrixNzMax, 1u);
    // The flag depends on the formulation. The implicit form can take an algebraic state as it is,
    // so the same DAE counts as unconstrained there and as constrained in the explicit form.
    EXPECT_EQ(sizes.mIsUnconstrained, 1u);
    EXPECT_EQ(sizesOf(dae, false, allocator.get()).mIsUnconstrained, 0u);  // x is algebraic
    NeSimulator* sim = createSimulator(dae, true, allocator.get());
    StepEngine engine(sim, sizes);
    // The buffers start with values that a correct answer does not contain, -1 for indices and 7
    // for the mass, so the checks below fail if a callback leaves them alone.
    engine.patternJc.assign(2, -1);
    engine.patternIr.assign(1, -1);
    engine.mass.assign(1, 7.0);
    ASSERT_TRUE(engine.call(sim->INITSYSTEMMATRICES)) << engine.error;
    EXPECT_EQ(engine.patternJc, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(engine.patternIr, (std::vector<int32_t>{0}));
    ASSERT_TRUE(engine.start()) << engine.error;
    EXPECT_NEAR(engine.x[0], 1.0, 1e-12);  // the consistent initialisation solved 0 = 1 - x
    ASSERT_TRUE(engine.call(sim->MASSMATRIX)) << engine.error;
    EXPECT_EQ(engine.mass, (std::vector<double>{0.0}));
    sim->mDestroy(sim);
    EXPECT_EQ(allocator.live, 0);
}

TEST(SimulationSizes, FullyEliminatedSystemHasNoStatesAndSimulatesNothing) {
    // 0 = 1 - x, with y = x: elimination removes x, and the output still reads it.
    HandSpec spec;
    spec.n = 1;
    spec.ny = 1;
    spec.A = {{-1.0}};
    spec.f0 = {1.0};
    spec.Cy = {{1.0}};
    HandSystem system(spec);
    CountingAllocator allocator;
    NeDae* dae = createDae(system.ds(), allocator.get());
    ASSERT_NE(dae, nullptr);
    // No state is left to integrate, but the output must still be computed from the eliminated x.
    // That makes y = 1 the one visible result.
    EXPECT_EQ(dae->NumStates, 0u);
    for (bool implicit : {false, true}) {
        const NeSimulationSizes sizes = sizesOf(dae, implicit, allocator.get());
        EXPECT_EQ(sizes.NumStates, 0u);
        // The DAE is used for both formulations, so the test keeps its first reference through the
        // loop and gives it back in the release at the end.
        ++dae->mRefCount;  // each simulator takes one over
        NeSimulator* sim = createSimulator(dae, implicit, allocator.get());
        StepEngine engine(sim, sizes);
        ASSERT_TRUE(engine.start()) << engine.error;
        EXPECT_EQ(engine.y, (std::vector<double>{1.0}));
        // A null step callback is passed because there is no state to watch. The run has to get
        // through its steps with empty vectors in both formulations.
        ASSERT_TRUE(engine.run(implicit ? StepEngine::Method::BackwardEuler : StepEngine::Method::Rk4,
                               0.5, 1.0, nullptr))
            << engine.error;
        sim->mDestroy(sim);
    }
    release(dae);
    EXPECT_EQ(allocator.live, 0);
}

// ---- The index-2 rigid link through the explicit formulation -------------------------------

TEST(ConstrainedSimulation, RigidLinkFollowsTheCombinedOscillatorAndKeepsItsConstraint) {
    HandSystem system(rigidLink(0.0, 1));
    CountingAllocator allocator;
    NeDae* dae = createDae(system.ds(), allocator.get());
    ASSERT_NE(dae, nullptr);
    ASSERT_EQ(dae->NumConstraints, 1u);
    const NeSimulationSizes sizes = sizesOf(dae, false, allocator.get());
    // The explicit form reports the DAE as constrained, since it has both an algebraic state and a
    // hidden constraint.
    EXPECT_EQ(sizes.mIsUnconstrained, 0u);
    NeSimulator* sim = createSimulator(dae, false, allocator.get());
    StepEngine engine(sim, sizes);
    ASSERT_TRUE(engine.start()) << engine.error;
    // The link force that keeps both masses together: k·x1·m2 / (m1 + m2).
    EXPECT_NEAR(engine.x[3], 0.6, 1e-12);
    double worst = 0.0, drift = 0.0, force = 0.0;
    ASSERT_TRUE(engine.run(StepEngine::Method::Rk4, 1e-2, 5.0, [&](double t, const std::vector<double>& x) {
        worst = std::fmax(worst, std::fabs(x[0] - dampedOscillator(t)));
        drift = std::fmax(drift, std::fabs(x[1] - x[2]));
        // Adding the two force balances gives v' = -10·x1 - 3·v, because the masses sum to 1.
        // Putting this into f = 0.4·v' + 10·x1 gives 6·x1 - 1.2·v, the value the link force must
        // have at any time.
        force = std::fmax(force, std::fabs(x[3] - (6.0 * x[0] - 1.2 * x[2])));
    })) << engine.error;
    // Three separate demands on the run: the motion may carry integration error, but the velocity
    // difference and the link force must hold almost to rounding, as they come from algebra and
    // not from the step size.
    EXPECT_LT(worst, 1e-8);
    EXPECT_LT(drift, 1e-12);
    EXPECT_LT(force, 1e-12);
    EXPECT_NEAR(engine.y[0], engine.x[0], 1e-15);  // the output is x1
    sim->mDestroy(sim);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(system.references(), 0);
}

// ---- Flags, reports and faults ---------------------------------------------------------------

class SpringSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        registerSolverMessages();
        ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
        dae = createDae(ds, allocator.get());
        ASSERT_NE(dae, nullptr);
    }
    // Undoes what a test has changed outside the fixture. The solver support and the warning
    // function are shared by the whole process and would otherwise still be in force in the next
    // test.
    void TearDown() override {
        // An existing simulator holds the DAE's reference, so exactly one of the two branches may
        // run. Releasing the DAE as well would give the same reference back twice.
        if (sim) sim->mDestroy(sim);
        else if (dae) release(dae);
        EXPECT_EQ(allocator.live, 0);
        dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
        // A value-initialised record has null callbacks, so registering it removes any diagnosis a
        // test has put in.
        const NeSupportMethods defaults{};
        nes_register_solver_support(&defaults);
        pmu::Warning::resetWarningFunctionForTesting();
    }
    // Keeps the simulator in the fixture so that TearDown can destroy it, and returns an engine
    // whose vectors fit the formulation. Call it at most once per test, because it hands over the
    // DAE's single reference.
    StepEngine make(bool implicit) {
        sim = createSimulator(dae, implicit, allocator.get());
        return StepEngine(sim, sizesOf(dae, implicit, allocator.get()));
    }
    CountingAllocator allocator, dsAllocator;
    NeDynamicSystem* ds = nullptr;
    NeDae* dae = nullptr;
    NeSimulator* sim = nullptr;
};

TEST_F(SpringSimulator, ExplicitFormHasNoSystemMatrices) {
    StepEngine engine = make(false);
    // Drops the assertions recorded by earlier tests, so that the count of three below covers
    // these calls alone.
    corvex_standin::ut::clearAssertions();
    const struct {
        NeSimulatorFcn callback;
        // The same text, including its line break, is expected in the caller's error buffer and in
        // the assertion record.
        const char* text;
        int line;
    } cases[] = {
        {sim->INITSYSTEMMATRICES,
         "InitSystemMatrices method not supported for explicit-formulation simulator.\n", 26},
        {sim->MASSMATRIX, "Mass matrix method not supported for explicit-formulation simulator.\n",
         71},
        {sim->FORCINGFUNCTION,
         "Forcing function method not supported for explicit-formulation simulator.\n", 83},
    };
    for (const auto& c : cases) {
        // Each call must come back with a failure instead of ending the process, so that the
        // following callbacks can be tried too.
        EXPECT_FALSE(engine.call(c.callback));
        EXPECT_EQ(engine.error, c.text);
    }
    const auto& records = corvex_standin::ut::assertions();
    ASSERT_EQ(records.size(), 3u);
    // The records are matched by position, so cases must stay in the order in which the callbacks
    // were called.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].text, cases[i].text);
        EXPECT_EQ(records[i].file, "simulator/simulator_construct_exp");
        EXPECT_EQ(records[i].line, cases[i].line);
    }
}

TEST_F(SpringSimulator, RestoringXSkipsInitialisationAndEvents) {
    StepEngine engine = make(false);
    // A value that neither the saved copy nor the initialisation would give. The system starts at
    // {0.1, 0}, so zeros in the result mean that the restore took place and the initialisation did
    // not.
    engine.x = {5.0, 5.0};
    engine.flags[2] = 1;  // byte 242
    engine.flags[1] = engine.flags[0] = 1;  // a forced event, which must not run either
    ASSERT_TRUE(engine.call(sim->OUTPUTS)) << engine.error;
    EXPECT_EQ(engine.x, (std::vector<double>{0.0, 0.0}));  // the (empty) saved copy
    // The initialisation is over: a plain OUTPUTS keeps the state and saves it.
    engine.flags[0] = engine.flags[1] = engine.flags[2] = 0;
    engine.x = {0.3, 0.2};
    ASSERT_TRUE(engine.call(sim->OUTPUTS));
    EXPECT_EQ(engine.x, (std::vector<double>{0.3, 0.2}));
    // Overwrites the state after the save. The restore must bring back 0.3 and 0.2 from the plain
    // OUTPUTS call before, not the 9s.
    engine.x = {9.0, 9.0};
    engine.flags[2] = 1;
    ASSERT_TRUE(engine.call(sim->OUTPUTS));
    EXPECT_EQ(engine.x, (std::vector<double>{0.3, 0.2}));
}

TEST_F(SpringSimulator, FirstOutputsWarnsWithThePreTransientDiagnosis) {
    // The callbacks below capture nothing, so they reach their results through static variables.
    // These outlive the test body and are cleared first, in case the test is run repeatedly in one
    // process.
    static std::vector<std::pair<std::string, std::string>> warnings;
    static std::vector<std::string> arguments;
    warnings.clear();
    arguments.clear();
    // A template with more placeholders than the diagnosis fills: the others get empty texts.
    pmu::MessageTable::get()->addMessage(
        nes_error_message_id(NE_SIMULATOR_PRE_TRANSIENT_DIAGNOSE_PROBLEM), L"%s|%s|%s|%s");
    pmu::Warning::registerWarningFunction(
        [](char const* id, pmu::vector<pmu::string> const& args) {
            // A warning without arguments is recorded with an empty text, since args[0] must not
            // be read then.
            warnings.emplace_back(id, args.empty() ? "" : args[0].c_str());
            for (const pmu::string& a : args) arguments.emplace_back(a.c_str());
        });
    NeSupportMethods support{};
    support.mPreTransientDiagnose = [](NeSolverSystem*, uint32_t length, char* buffer) -> int32_t {
        // The diagnosis is written into the caller's buffer, and length limits it, including the
        // terminating zero.
        std::snprintf(buffer, length, "spring is stiff");
        return 0;
    };
    nes_register_solver_support(&support);
    StepEngine engine = make(false);
    ASSERT_TRUE(engine.start()) << engine.error;
    ASSERT_TRUE(engine.call(sim->OUTPUTS));  // no longer initialising: no second warning
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, "network_engine:simulator_errors:PreTransientDiagnoseProblem");
    EXPECT_EQ(warnings[0].second, "spring is stiff");
    // The template has four placeholders and the diagnosis fills the first. The argument list is
    // still four long, so no placeholder goes without a text.
    EXPECT_EQ(arguments, (std::vector<std::string>{"spring is stiff", "", "", ""}));
}

TEST_F(SpringSimulator, ShortStepVectorsFailWithoutBeingWritten) {
    StepEngine engine = make(true);
    // The start is made with vectors of the right length, so that the failures below come from the
    // shortened ones and not from the initialisation.
    ASSERT_TRUE(engine.start()) << engine.error;
    // One value where two are needed, marked with 42. The length has to be checked before the
    // first write, because a callback that filled the vector as far as it goes would destroy the
    // mark.
    engine.xdot.assign(1, 42.0);
    EXPECT_FALSE(engine.call(sim->DERIVATIVES));
    EXPECT_EQ(engine.xdot, (std::vector<double>{42.0}));
    EXPECT_NE(engine.error.find("derivative vector holds 1 values where the DAE needs 2"),
              std::string::npos)
        << engine.error;
    // The forcing function writes its result into the same vector as the derivatives, so it must
    // refuse the short vector too.
    EXPECT_FALSE(engine.call(sim->FORCINGFUNCTION));
    EXPECT_EQ(engine.xdot, (std::vector<double>{42.0}));
    engine.mass.assign(1, 42.0);
    EXPECT_FALSE(engine.call(sim->MASSMATRIX));
    EXPECT_EQ(engine.mass, (std::vector<double>{42.0}));
    // The pattern needs two entries, one per mass, and the capacity now allows one.
    engine.patternCapacity = 1;
    EXPECT_FALSE(engine.call(sim->INITSYSTEMMATRICES));
    engine.x.assign(1, 0.0);
    EXPECT_FALSE(engine.call(sim->OUTPUTS));
    EXPECT_NE(engine.error.find("state vector"), std::string::npos) << engine.error;
}

TEST_F(SpringSimulator, ImplicitExtrapolationFollowsTheLinearisation) {
    StepEngine engine = make(true);
    ASSERT_TRUE(engine.start()) << engine.error;
    engine.x = {0.2, -0.1};
    // At x = 0.2 and v = -0.1 the values are -0.1 and -10·0.2 - 3·(-0.1) = -1.7. This call also
    // stores the point from which the next one extrapolates.
    ASSERT_TRUE(engine.call(sim->FORCINGFUNCTION));  // full evaluation, stored
    // A copy, because the next call writes its result into engine.xdot.
    const std::vector<double> full = engine.xdot;
    EXPECT_NEAR(full[0], -0.1, 1e-15);
    EXPECT_NEAR(full[1], -10 * 0.2 + 0.3, 1e-15);
    // Extrapolating from the stored point gives -1.7 - 10·0.3 - 3·0.5 = -6.2, the same as
    // evaluating -10·0.5 - 3·0.4 directly.
    engine.x = {0.5, 0.4};
    engine.flags[4] = 1;  // byte 244: extrapolate from the stored point
    ASSERT_TRUE(engine.call(sim->FORCINGFUNCTION));
    EXPECT_NEAR(engine.xdot[0], 0.4, 1e-15);  // F is linear: the extrapolation is exact
    EXPECT_NEAR(engine.xdot[1], -10 * 0.5 - 1.2, 1e-14);
    ASSERT_TRUE(engine.call(sim->MASSMATRIX));
    EXPECT_EQ(engine.mass, (std::vector<double>{1.0, 1.0}));
}

// A state-only system whose algebraic equation has no real solution: a² + 1 = 0.
HandSpec impossibleAlgebra() {
    HandSpec s;
    s.n = 2;
    s.d = 1;
    s.mass = {1.0};
    // The second row is zero, so the equation for a comes from g alone. Its residual a² + 1 is at
    // least 1 for any real a, and no iteration can bring it down to a tolerance.
    s.A = {{-1.0, 0.0}, {0.0, 0.0}};
    s.gPattern = {{false, false}, {false, true}};
    // Adds to f instead of assigning, so that the linear part of the equations is kept.
    s.g = [](const NeSystemInput& in, double* f) { f[1] += in.mX.mX[1] * in.mX.mX[1] + 1.0; };
    // The derivative of a² + 1 goes into the last cell of the 2 x 2 matrix, the one position that
    // gPattern marks. At the start value a = 0.5 it is 1, so the matrix is not singular there.
    s.dg = [](const NeSystemInput& in, double* j) { j[3] = 2.0 * in.mX.mX[1]; };
    s.names = {"x", "a"};
    s.ic = {1.0, 0.5};
    return s;
}

TEST(SimulatorFailures, FailedInitialisationIsReportedOnceAndEndsInitialising) {
    registerSolverMessages();
    HandSystem system(impossibleAlgebra());
    CountingAllocator allocator;
    NeDae* dae = createDae(system.ds(), allocator.get());
    ASSERT_NE(dae, nullptr);
    NeSimulator* sim = createSimulator(dae, false, allocator.get());
    StepEngine engine(sim, sizesOf(dae, false, allocator.get()));
    EXPECT_FALSE(engine.start());
    // The engine's text must name the failed initialisation and be identical to the solver's own
    // message, so nothing is lost or added on the way to the caller.
    EXPECT_NE(engine.error.find("NE_DAE_IC_Failure"), std::string::npos) << engine.error;
    EXPECT_EQ(engine.error, nes_getErrorMsg());
    // The failure ends the initialising phase. If it did not, this call would run into the same
    // unsolvable equation and fail again.
    EXPECT_TRUE(engine.call(sim->OUTPUTS)) << engine.error;  // no second initialisation
    sim->mDestroy(sim);
    EXPECT_EQ(allocator.live, 0);
}

TEST(SimulatorFailures, ErrorTextCopyStaysInsideTheCallersBuffer) {
    registerSolverMessages();
    NeSupportMethods support{};
    support.mPreTransientDiagnose = [](NeSolverSystem*, uint32_t length, char* buffer) -> int32_t {
        // Writes length - 1 characters and then the terminating zero, the longest text the buffer
        // can take. The failure report then has to be cut to fit the caller's buffer.
        std::memset(buffer, 'd', length - 1);  // a diagnosis as long as the buffer allows
        buffer[length - 1] = '\0';
        return 0;
    };
    nes_register_solver_support(&support);
    HandSystem system(impossibleAlgebra());
    CountingAllocator allocator;
    NeDae* dae = createDae(system.ds(), allocator.get());
    NeSimulator* sim = createSimulator(dae, false, allocator.get());
    StepEngine engine(sim, sizesOf(dae, false, allocator.get()));
    // The 16 extra characters are a guard zone behind the part that the simulator may use. A copy
    // that runs too far overwrites a '#'.
    std::vector<char> buffer(NE_SIMULATOR_ERROR_TEXT_SIZE + 16, '#');
    // The callbacks are called directly, not through the engine, so that they write into the
    // guarded buffer.
    ASSERT_EQ(sim->START(sim, buffer.data(), engine.step()), 0);
    EXPECT_EQ(sim->OUTPUTS(sim, buffer.data(), engine.step()), -1);
    // The text fills the buffer up to its terminating zero. A shorter one would mean that the
    // limit had not been reached and the test had shown nothing.
    EXPECT_EQ(std::strlen(buffer.data()), NE_SIMULATOR_ERROR_TEXT_SIZE - 1);
    for (size_t i = NE_SIMULATOR_ERROR_TEXT_SIZE; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#') << i;
    sim->mDestroy(sim);
    EXPECT_EQ(allocator.live, 0);
    // There is no fixture here to restore the defaults, so the test removes its diagnosis itself
    // before others run.
    const NeSupportMethods defaults{};
    nes_register_solver_support(&defaults);
}

TEST(SimulatorCreation, EveryAllocationFailureReturnsNullAndKeepsTheDae) {
    // The DAE has its own allocator, so the sweep makes just the simulator's requests fail and the
    // DAE stays usable from one attempt to the next.
    CountingAllocator dsAllocator, daeAllocator;
    NeDynamicSystem* ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
    NeDae* dae = createDae(ds, daeAllocator.get());
    for (bool implicit : {false, true}) {
        const auto sweep = ne_testsupport::checkAllocationFailures(
            [&](NeAllocator* a) {
                NeSimulator* sim = createSimulator(dae, implicit, a);
                // A created simulator owns the DAE's single reference, and destroying it would
                // take the DAE along. The extra count keeps it alive. After a failed creation
                // nothing is added, so a count of 1 shows that the DAE was left with the caller.
                if (sim) ++dae->mRefCount;  // the destroy below gives this reference back
                return sim;
            },
            [](NeSimulator* sim, NeAllocator*) { sim->mDestroy(sim); },
            [&] { return dae->mRefCount == 1; });
        EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
    }
    release(dae);
    EXPECT_EQ(daeAllocator.live, 0);
    dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
}

}  // namespace
