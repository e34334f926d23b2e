// From library items whose equations are host-language equation functions to a simulation, as
// host code takes the road: the components Spring, Damper and Mass, a network of one of each
// and the reference, built by "build" (which generates, compiles and loads each schema's
// equation library), made a DAE by "dae" and simulated by row 18 against the closed form of the
// damped oscillator k = 10, m = 1, b = 3 from x(0) = 0.1, v(0) = 0; the same system written by
// "generate" as a C module, compiled, loaded and simulated to the same trajectory; the same
// DAEs (and chains of cells, and a loop of two dampers in series) simulated with the Newton
// matrix factorised dense and sparse, none of them diagnosed singular; and the one equation
// manager of each schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/slvr.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/KqEquationManager.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/NeSysOde.hpp"
#include "nethost/NetworkDiagnosis.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/testsupport/GeneratedModule.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"
#include "nethost/tests/HostNetworkTest.hpp"

using namespace nethost_test;
namespace ne = network_engine;
namespace road = nethost_road;

namespace {

constexpr std::size_t kSimulate = 18;

struct Trajectory {
    std::vector<double> t, x, v;
    std::vector<double> states;  // every state, a row per time
    // The largest distance of x and v from the closed form.
    double largestError() const {
        road::DampedOscillator const exact;
        double worst = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            worst = std::max(worst, std::abs(x[i] - exact.position(t[i])));
            worst = std::max(worst, std::abs(v[i] - exact.velocity(t[i])));
        }
        return worst;
    }
};

class OscillatorNetwork : public HostNetworkTest {
protected:
    void SetUp() override {
        HostNetworkTest::SetUp();
        modules = folder.str() + "/modules/";
        interp::setModuleFolder(modules);
        road::defineOscillatorFunctions();
        for (char const* name : road::oscillatorFunctions()) functions.push_back(name);
        schemas = road::oscillatorSchemas(folder.str() + "/");
    }
    // Row 18 of the DAE from 0 to stop, the states x of the first spring and v of the first mass
    // (s1 and m1 by default) taken from the state vector (a row per time).
    Trajectory simulate(cxArray const* dae, char const* solver, cxArray const* parameters, double stop,
                        road::OscillatorNames const& names = road::OscillatorNames(), std::string const& network = "oscillator") {
        Owned name = own(text(solver)), times = own(row({0, stop}));
        cxe::CallResult r = callRow(kSimulate, 3, {dae, name.get(), times.get(), parameters});
        Trajectory out;
        EXPECT_TRUE(r.ok()) << errorId(r) << " " << (r.ok() ? "" : r.error().message);
        if (!r.ok()) return out;
        out.t = valuesOf(r.output(0));
        std::size_t const n = out.t.size();
        std::string const cell = names.numbered ? "1" : "";
        std::size_t const ix = road::stateIndex(dae, network + "." + names.spring + cell + "." + names.x);
        std::size_t const iv = road::stateIndex(dae, network + "." + names.mass + cell + "." + names.v);
        out.states = valuesOf(r.output(2));
        EXPECT_EQ(cxGetM(r.output(2)), n);
        for (std::size_t i = 0; i < n; ++i) {
            out.x.push_back(out.states[ix * n + i]);
            out.v.push_back(out.states[iv * n + i]);
        }
        return out;
    }
    // "generate" of the built system as the module "oscillator" in a folder of its own, the
    // module compiled with -Wall -Wextra -Werror and loaded: the host object of its record.
    Owned generateAndLoad(cxArray const* system, std::unique_ptr<road::GeneratedModule>& module) {
        Owned parameters = construct("CgParams", {});
        std::string const generated = folder.str() + "/generated" + std::to_string(++generations) + "/";
        std::filesystem::create_directories(generated);
        Owned directory = own(text(generated)), name = own(text("oscillator"));
        set(parameters.get(), "Directory", directory.get());
        set(parameters.get(), "ModuleName", name.get());
        call(system, "generate", {parameters.get()});
        module = std::make_unique<road::GeneratedModule>(generated, "oscillator",
                                                         std::vector<std::string>{NEDSRT_LIBRARY_PATH, NETRTL_LIBRARY_PATH},
                                                         "create", std::vector<std::string>{}, "-Wextra");
        EXPECT_TRUE(module->ok()) << module->output;
        if (!module->ok()) return own(nullptr);
        NeDynamicSystem* record = module->create();
        EXPECT_NE(record, nullptr);
        if (!record) return own(nullptr);
        Owned made = own(ne_dynamic_system_to_cxarray(record));
        record->mReleaseReference(record);  // the host object holds a reference of its own
        return made;
    }
    // The generated system's trajectory against the in-process one: the same times, and every
    // state within same of the in-process one; the largest difference.
    static double expectSameTrajectory(Trajectory const& live, Trajectory const& copy, double same) {
        EXPECT_GT(live.t.size(), 20u);
        EXPECT_EQ(copy.t.size(), live.t.size());
        EXPECT_EQ(copy.states.size(), live.states.size());
        if (copy.t.size() != live.t.size() || copy.states.size() != live.states.size()) return HUGE_VAL;
        for (std::size_t i = 0; i < live.t.size(); ++i) EXPECT_NEAR(copy.t[i], live.t[i], same) << i;
        double worst = 0;
        for (std::size_t k = 0; k < live.states.size(); ++k) worst = std::max(worst, std::abs(copy.states[k] - live.states[k]));
        EXPECT_LE(worst, same);
        return worst;
    }
    Owned oscillatorDae(char const* linearAlgebra) {
        Owned net = road::oscillatorChain(schemas, 1, "oscillator");
        Owned system = call(net.get(), "build");
        return road::daeOf(system.get(), linearAlgebra);
    }
    // The equation manager of the schema's client data.
    static ne::EquationManager* managerOf(cxArray const* schema) {
        auto* data = dynamic_cast<ne::ElementSchemaClientData*>(ne::library_item_of(objectIn(schema))->getGenericClientData());
        return data ? data->getEquationManager() : nullptr;
    }

    std::string modules;
    road::OscillatorSchemas schemas;
    SolversReleased solvers;
    int generations = 0;
};

class OscillatorRoad : public OscillatorNetwork, public ::testing::WithParamInterface<char const*> {};

TEST_P(OscillatorRoad, IdaFollowsTheClosedFormOfTheDampedOscillator) {
    Owned dae = oscillatorDae(GetParam());
    Owned parameters = road::solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-10}, {"MaxStepSize", 0.05}});
    Trajectory const r = simulate(dae.get(), "ida", parameters.get(), 5);
    ASSERT_GT(r.t.size(), 20u);
    EXPECT_EQ(r.t.front(), 0);
    EXPECT_EQ(r.t.back(), 5);
    EXPECT_EQ(r.x.front(), 0.1) << "the spring's initial condition";
    EXPECT_EQ(r.v.front(), 0) << "the mass's";
    EXPECT_LT(r.largestError(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(LinearAlgebra, OscillatorRoad, ::testing::Values("sparse", "full"));

TEST_F(OscillatorNetwork, BackwardEulerConvergesAtFirstOrder) {
    Owned dae = oscillatorDae("sparse");
    std::vector<double> errors;
    for (double h : {0.01, 0.005, 0.0025}) {
        Owned parameters = road::solverParameters({{"FixedStepSize", h}});
        Trajectory const r = simulate(dae.get(), "beuler", parameters.get(), 2);
        ASSERT_GT(r.t.size(), 1u);
        EXPECT_NEAR(r.t[1], h, 1e-12);
        errors.push_back(r.largestError());
    }
    for (std::size_t k = 1; k < errors.size(); ++k) {
        double const ratio = errors[k - 1] / errors[k];
        EXPECT_GT(ratio, 1.8) << errors[k - 1] << " vs " << errors[k];
        EXPECT_LT(ratio, 2.2) << errors[k - 1] << " vs " << errors[k];
    }
    EXPECT_LT(errors[0], 5e-3);
}

// The oscillator from rest driven by the source f = A·sin(w·t), A = 1 N, w = 2/s, whose
// equation is in time: its algebraic forces move from t = 0 on. Either solver follows the
// forced oscillator's closed form, "ida" at tolerances down to 1e-12.
struct DrivenCase {
    char const* name;
    char const* solver;
    std::vector<std::pair<char const*, double>> parameters;
    double exact;  // of x and v against the closed form
};

void PrintTo(DrivenCase const& c, std::ostream* os) { *os << c.name; }

class DrivenOscillator : public OscillatorNetwork, public ::testing::WithParamInterface<DrivenCase> {
protected:
    void SetUp() override {
        OscillatorNetwork::SetUp();
        road::defineOscillatorFunctions(values);  // the spring unstretched
        force = road::sineForceSchema(schemas, folder.str() + "/", 1, 2);
        for (char const* name : road::sineForceFunctions()) functions.push_back(name);
    }
    road::OscillatorValues const values{10, 1, 3, 0};
    Owned force = own(nullptr);
};

TEST_P(DrivenOscillator, FollowsTheClosedFormFromRest) {
    DrivenCase const& c = GetParam();
    Owned net = road::drivenOscillator(schemas, force.get());
    Owned system = call(net.get(), "build");
    Owned dae = road::daeOf(system.get(), "sparse");
    Owned parameters = road::solverParameters(c.parameters);
    Trajectory const r = simulate(dae.get(), c.solver, parameters.get(), 5, road::OscillatorNames(), "driven");
    ASSERT_GT(r.t.size(), 20u);
    EXPECT_EQ(r.t.back(), 5);
    road::ForcedOscillator const exact(values, 1, 2);
    double worst = 0;
    for (std::size_t i = 0; i < r.t.size(); ++i)
        worst = std::max({worst, std::abs(r.x[i] - exact.position(r.t[i])), std::abs(r.v[i] - exact.velocity(r.t[i]))});
    EXPECT_LT(worst, c.exact);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, DrivenOscillator,
    ::testing::Values(DrivenCase{"ida_1e10", "ida", {{"RelTol", 1e-10}, {"AbsTol", 1e-10}}, 1e-8},
                      DrivenCase{"ida_1e12", "ida", {{"RelTol", 1e-12}, {"AbsTol", 1e-12}}, 1e-8},
                      DrivenCase{"beuler", "beuler", {{"FixedStepSize", 1e-3}}, 1e-3}),
    [](auto const& info) { return std::string(info.param.name); });

// The main road end to end: "generate" writes the built system as a C module, whose methods
// take in the lowered method functions of the schemas' equation modules with the elements'
// parameters as the kernel resolves them. Compiled by gcc and loaded, the module's record made
// a host object and a DAE simulates as the in-process system does, and so as the closed form.
struct GeneratedRoadCase {
    char const* solver;
    std::vector<std::pair<char const*, double>> parameters;
    double stop;
    double same;   // of the generated trajectory against the in-process one
    double exact;  // of either against the closed form
};

void PrintTo(GeneratedRoadCase const& c, std::ostream* os) { *os << c.solver; }

class GeneratedRoad : public OscillatorNetwork, public ::testing::WithParamInterface<GeneratedRoadCase> {};

TEST_P(GeneratedRoad, TheGeneratedModuleReproducesTheInProcessTrajectory) {
    Owned net = road::oscillatorChain(schemas, 1, "oscillator");
    Owned system = call(net.get(), "build");
    std::unique_ptr<road::GeneratedModule> module;
    Owned made = generateAndLoad(system.get(), module);
    ASSERT_TRUE(made);

    GeneratedRoadCase const& c = GetParam();
    Owned settings = road::solverParameters(c.parameters);
    Owned liveDae = road::daeOf(system.get(), "sparse"), madeDae = road::daeOf(made.get(), "sparse");
    Trajectory const live = simulate(liveDae.get(), c.solver, settings.get(), c.stop);
    Trajectory const copy = simulate(madeDae.get(), c.solver, settings.get(), c.stop);
    EXPECT_EQ(live.t.back(), c.stop);
    expectSameTrajectory(live, copy, c.same);
    EXPECT_LT(live.largestError(), c.exact);
    EXPECT_LT(copy.largestError(), c.exact);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, GeneratedRoad,
    ::testing::Values(GeneratedRoadCase{"ida", {{"RelTol", 1e-8}, {"AbsTol", 1e-10}, {"MaxStepSize", 0.05}}, 5, 1e-8, 1e-6},
                      GeneratedRoadCase{"beuler", {{"FixedStepSize", 1e-3}}, 3, 1e-10, 1e-3}),
    [](auto const& info) { return std::string(info.param.solver); });

// ---- dense and sparse factorisation

enum class DaeKind { TestSystem, Chain, SeriesDampers };

struct FactorisationCase {
    char const* name;
    DaeKind kind;
    std::size_t cells;      // of a chain
    double stop;
    double tolerance;       // of the sparse run's states against the dense run's
    char const* automatic;  // the factorisation the rule chooses
};

void PrintTo(FactorisationCase const& c, std::ostream* os) { *os << c.name; }

// The samples of one run: times, and the states column-major with one row per sample.
struct Samples {
    std::vector<double> t, x;
    double state(std::size_t i, std::size_t j) const { return x[i + j * t.size()]; }
};

class DenseAndSparse : public OscillatorNetwork, public ::testing::WithParamInterface<FactorisationCase> {
protected:
    Owned makeDae() {
        FactorisationCase const& c = GetParam();
        if (c.kind == DaeKind::TestSystem) return road::daeOf(road::testSystem(host).get(), "sparse");
        Owned net = c.kind == DaeKind::Chain ? road::oscillatorChain(schemas, c.cells) : seriesDampers();
        Owned system = call(net.get(), "build");
        return road::daeOf(system.get(), "sparse");
    }
    // The mass m1 at the node n1, held by the spring s1 to the reference and by the dampers d1
    // from n1 to the node a and d2 from a to the reference: the speed of a and the dampers'
    // forces are an algebraic loop, and the two dampers act as one of b/2.
    Owned seriesDampers() {
        Owned net = network("loop");
        Owned n1 = insert(net.get(), "node", "n1", schemas.domain.get());
        Owned a = insert(net.get(), "node", "a", schemas.domain.get());
        Owned m1 = insert(net.get(), "element", "m1", schemas.mass.get());
        call(net.get(), "connect", {datum(m1.get(), "M").get(), n1.get()});
        struct Branch {
            char const* name;
            cxArray const* schema;
            cxArray const* from;
            cxArray const* to;  // null: the reference
        };
        for (Branch const& b : {Branch{"s1", schemas.spring.get(), n1.get(), nullptr},
                                Branch{"d1", schemas.damper.get(), n1.get(), a.get()},
                                Branch{"d2", schemas.damper.get(), a.get(), nullptr}}) {
            Owned e = insert(net.get(), "element", b.name, b.schema);
            call(net.get(), "connect", {datum(e.get(), "R").get(), b.from});
            Owned c = datum(e.get(), "C");
            if (b.to)
                call(net.get(), "connect", {c.get(), b.to});
            else
                call(net.get(), "connect", {c.get()});
        }
        return net;
    }
    // Row 18 with "ida" from 0 to stop, the factorisation forced.
    Samples run(cxArray const* dae, char const* factorisation, double stop) {
        Owned parameters =
            road::withText(road::solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-10}}), "LinearSolver", factorisation);
        Owned name = own(text("ida")), times = own(row({0, stop}));
        cxe::CallResult r = callRow(kSimulate, 3, {dae, name.get(), times.get(), parameters.get()});
        Samples out;
        EXPECT_TRUE(r.ok()) << factorisation << ": " << errorId(r) << " " << (r.ok() ? "" : r.error().message);
        if (!r.ok()) return out;
        out.t = valuesOf(r.output(0));
        out.x = valuesOf(r.output(2));
        return out;
    }
    // Where the closed form holds: the indices of the oscillator's position and velocity.
    bool closedForm(cxArray const* dae, std::size_t& x, std::size_t& v) const {
        switch (GetParam().kind) {
        case DaeKind::TestSystem: x = 0, v = 1; return true;
        case DaeKind::SeriesDampers:
            x = road::stateIndex(dae, "loop.s1.x"), v = road::stateIndex(dae, "loop.m1.v");
            return true;
        default: return false;
        }
    }
};

// With the pattern check on, so that the kernel's patterns are seen to miss no entry of dF/dx:
// runs to four stop times, each ending at its stop time, give the same initial conditions and
// the same end states within the tolerance; the sparse run follows the closed form where
// there is one.
TEST_P(DenseAndSparse, GiveTheSameSamples) {
    FactorisationCase const& c = GetParam();
    corvex_standin::slvr::checkJacobianPatterns(true);
    Owned dae = makeDae();
    for (int k = 1; k <= 4; ++k) {
        double const stop = c.stop * k / 4;
        Samples const dense = run(dae.get(), "dense", stop), sparse = run(dae.get(), "sparse", stop);
        ASSERT_FALSE(dense.t.empty());
        ASSERT_FALSE(sparse.t.empty());
        ASSERT_EQ(sparse.x.size() / sparse.t.size(), dense.x.size() / dense.t.size());
        EXPECT_EQ(sparse.t.back(), stop);
        double worst = 0;
        for (std::size_t j = 0; j < sparse.x.size() / sparse.t.size(); ++j) {
            EXPECT_EQ(sparse.state(0, j), dense.state(0, j)) << "the initial conditions, state " << j;
            worst = std::max(worst, std::abs(sparse.state(sparse.t.size() - 1, j) - dense.state(dense.t.size() - 1, j)));
        }
        EXPECT_LE(worst, c.tolerance) << "at " << stop;
        std::size_t ix = 0, iv = 0;
        if (k == 4 && closedForm(dae.get(), ix, iv)) {
            road::OscillatorValues values;
            if (c.kind == DaeKind::SeriesDampers) values.b /= 2;
            road::DampedOscillator const exact(values);
            double error = 0;
            for (std::size_t i = 0; i < sparse.t.size(); ++i)
                error = std::max({error, std::abs(sparse.state(i, ix) - exact.position(sparse.t[i])),
                                  std::abs(sparse.state(i, iv) - exact.velocity(sparse.t[i]))});
            EXPECT_LT(error, 1e-6);
        }
    }
}

// The Newton matrix of the DAE at its initial conditions is the same entry for entry dense and
// on the union of its patterns; the rule chooses the case's factorisation.
TEST_P(DenseAndSparse, TheNewtonMatricesAgreeOnTheUnionOfThePatterns) {
    Owned dae = makeDae();
    ne::NeSysOde ode(ne::wrapped_record<ne::NeDaeTag>(objectIn(dae.get())), nullptr, false, false);
    ode.setTime(0);
    ode.solveInitialConditions(0);
    corvex_standin::slvr::NewtonMatrices m;
    ASSERT_TRUE(corvex_standin::slvr::newtonMatrices(ode, 1e3, ode.getStates(), 0.0, m)) << m.fault;
    EXPECT_EQ(corvex_standin::slvr::newtonMatricesDiffer(m), "");
    EXPECT_GE(m.values.size(), static_cast<std::size_t>(std::max(ode.getMassMatrixNnz(), ode.getJacobianNnz())));

    slvrError* error = nullptr;
    slvrSolver* solver = slvrSolverPkg::createSolver("ida", &ode, nullptr, 0, &error);
    ASSERT_NE(solver, nullptr) << error->getMessage();
    cxArray* chosen = dynamic_cast<slvrDynEqnSolver*>(solver)->getParameter("LinearSolver");
    EXPECT_EQ(textOf(chosen), GetParam().automatic);
    cxDestroyArray(chosen);
    solver->release();
}

// Sound systems, the algebraic loop of the series dampers among them, give no diagnosis of a
// singular network.
TEST_P(DenseAndSparse, ASoundSystemHasNoDiagnosis) {
    Owned dae = makeDae();
    NeDae* record = ne::wrapped_record<ne::NeDaeTag>(objectIn(dae.get()));
    ASSERT_NE(record->mDynamicSystem, nullptr);
    EXPECT_EQ(ne::diagnose_singular_network(record->mDynamicSystem(record)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Systems, DenseAndSparse,
    ::testing::Values(FactorisationCase{"TestSystem", DaeKind::TestSystem, 0, 5, 1e-12, "dense"},
                      FactorisationCase{"Chain10", DaeKind::Chain, 10, 2, 1e-7, "sparse"},
                      FactorisationCase{"Chain100", DaeKind::Chain, 100, 1, 1e-7, "sparse"},
                      FactorisationCase{"SeriesDampers", DaeKind::SeriesDampers, 0, 5, 1e-7, "dense"}),
    [](auto const& info) { return std::string(info.param.name); });

// Chains of every size generate: the locals of a hundred inlined elements, the module's own
// functions and tables share one set of names. The 100-cell module is the one large compile of
// the suite.
class GeneratedChain : public OscillatorNetwork, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(GeneratedChain, SimulatesAsTheInProcessSystem) {
    Owned net = road::oscillatorChain(schemas, GetParam(), "oscillator");
    Owned system = call(net.get(), "build");
    std::unique_ptr<road::GeneratedModule> module;
    Owned made = generateAndLoad(system.get(), module);
    ASSERT_TRUE(made);
    Owned settings = road::solverParameters({{"FixedStepSize", 1e-2}});
    Owned liveDae = road::daeOf(system.get(), "sparse"), madeDae = road::daeOf(made.get(), "sparse");
    Trajectory const live = simulate(liveDae.get(), "beuler", settings.get(), 1);
    Trajectory const copy = simulate(madeDae.get(), "beuler", settings.get(), 1);
    expectSameTrajectory(live, copy, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Cells, GeneratedChain, ::testing::Values(std::size_t(4), std::size_t(10), std::size_t(100)));

// Models that choose C's names and the generated module's own: each name is a parameter of
// every component, the spring's state, a domain variable and an element or node in some row.
// Each module compiles without a warning and simulates as the in-process system, and both as
// the closed form.
TEST_F(OscillatorNetwork, ModelNamesThatAreCOrModuleNamesGenerateAndSimulateAsInProcess) {
    std::vector<std::string> const taken = {"m2", "x1", "main", "sin", "int", "ne_ds", "S", "Y"};
    Owned settings = road::solverParameters({{"FixedStepSize", 1e-3}});
    for (std::size_t i = 0; i < taken.size(); ++i) {
        auto name = [&](std::size_t k) { return taken[(i + k) % taken.size()]; };
        road::OscillatorNames names;
        names.k = names.b = names.m = name(0);
        names.x = name(1);
        names.v = name(2);
        names.f = name(3);
        names.mass = name(0);
        names.spring = name(1);
        names.damper = name(2);
        names.node = name(3);
        names.numbered = false;
        SCOPED_TRACE("parameters " + name(0) + ", state " + name(1) + ", variables " + name(2) + " " + name(3));
        std::string const row = folder.str() + "/row" + std::to_string(i) + "/";
        interp::setModuleFolder(row + "modules/");
        road::defineOscillatorFunctions(road::OscillatorValues(), names);
        road::OscillatorSchemas const named = road::oscillatorSchemas(row, road::OscillatorValues(), names);
        Owned net = road::oscillatorChain(named, 1, name(4).c_str(), names);
        Owned system = call(net.get(), "build");
        std::unique_ptr<road::GeneratedModule> module;
        Owned made = generateAndLoad(system.get(), module);
        ASSERT_TRUE(made);
        Owned liveDae = road::daeOf(system.get(), "sparse"), madeDae = road::daeOf(made.get(), "sparse");
        Trajectory const live = simulate(liveDae.get(), "beuler", settings.get(), 2, names, name(4));
        Trajectory const copy = simulate(madeDae.get(), "beuler", settings.get(), 2, names, name(4));
        expectSameTrajectory(live, copy, 1e-10);
        EXPECT_LT(copy.largestError(), 5e-3);
    }
}

// ---- one manager per schema

TEST_F(OscillatorNetwork, EachSchemasLibraryIsBuiltOnceForAllItsElementsAndBuilds) {
    Owned net = road::oscillatorChain(schemas, 2);
    call(net.get(), "build");
    EXPECT_EQ(callsOf("ne_private/ne_buildmodule"), 3u) << "one library per schema, two elements each";
    auto* spring = dynamic_cast<ne::KqEquationManager*>(managerOf(schemas.spring.get()));
    ASSERT_NE(spring, nullptr);
    EXPECT_TRUE(spring->wasBuilt());
    EXPECT_EQ(spring->getName().str(), modules + interp::moduleName(folder.str() + "/Spring.ssc") + ".so");
    // Each set-up handed over its own handle of the same function: the same manager.
    call(net.get(), "build");
    EXPECT_EQ(managerOf(schemas.spring.get()), spring);
    EXPECT_EQ(callsOf("ne_private/ne_buildmodule"), 3u);
}

// The schema "Odd": one terminal; its set-up function hands over what the test's choice gives
// for each element in turn.
class OddSchema : public OscillatorNetwork {
protected:
    void SetUp() override {
        OscillatorNetwork::SetUp();
        Owned b = schemaBuilder("ElementSchemaBuilder", "Odd");
        terminal(b.get(), "M", schemas.domain.get());
        Owned setup = setupFunction("odd_setup", [this](cxArray* builder) {
            road::declareBranch(builder, "M", nullptr);
            choose(builder, setups++);
        });
        call(b.get(), "setup", {setup.get()});
        odd = call(b.get(), "finish");
        auto const damper = [](cxArray const* in, cxArray const*) {
            return road::equation(field(in, "f"), op("times", {field(in, "v"), road::valueWithUnit(2, "N*s/m").get()}).get(),
                                  "N");
        };
        road::defineEquationFunction("odd_equations", [this, damper](cxArray const* in, cxArray const* p) {
            if (failing) {
                cxErrMsgIdAndTxt("test:odd:Failed", "%s", "not this time");
            }
            return damper(in, p);
        });
        functions.push_back("odd_equations");
        // The same equations under another name.
        road::defineEquationFunction("odd_equations_too", damper);
        functions.push_back("odd_equations_too");
    }
    static cxArray const* field(cxArray const* s, char const* name) { return road::field(s, name); }
    static Owned op(char const* name, std::vector<cxArray const*> const& args) { return road::op(name, args); }
    static void handOver(cxArray const* builder, char const* function) {
        Owned handle = road::functionHandle(function);
        call(builder, "equation", {handle.get()});
    }
    // A network of two elements of the schema at one node.
    std::pair<std::string, std::string> buildTwo() {
        Owned net = network("odd");
        Owned n = insert(net.get(), "node", "n", schemas.domain.get());
        for (char const* name : {"o1", "o2"}) {
            Owned e = insert(net.get(), "element", name, odd.get());
            Owned m = datum(e.get(), "M");
            call(net.get(), "connect", {m.get(), n.get()});
        }
        return buildError(net.get());
    }

    Owned odd = own(nullptr);
    int setups = 0;
    bool failing = false;
    std::function<void(cxArray const*, int)> choose;
};

TEST_F(OddSchema, AnotherFunctionForAnotherElementIsRefused) {
    choose = [](cxArray const* b, int n) { handOver(b, n == 0 ? "odd_equations" : "odd_equations_too"); };
    EXPECT_EQ(buildTwo().first, "network_engine:equation_manager:DifferentEquationFunction");
}

TEST_F(OddSchema, ACustomEquationAfterHostLanguageEquationsIsRefused) {
    choose = [](cxArray const* b, int n) {
        if (n == 0) return handOver(b, "odd_equations");
        Owned info = construct("CustomEquationInfo", {own(text("integrator")).get()});
        call(b, "equation", {info.get()});
    };
    EXPECT_EQ(buildTwo().first, "network_engine:equation_manager:MixedEquationKinds");
}

TEST_F(OddSchema, AFailedManagerLeavesNoneAndTheNextBuildMakesIt) {
    choose = [](cxArray const* b, int) { handOver(b, "odd_equations"); };
    failing = true;
    EXPECT_EQ(buildTwo().first, "test:odd:Failed");
    EXPECT_EQ(managerOf(odd.get()), nullptr);
    failing = false;
    EXPECT_EQ(buildTwo().first, "");
    EXPECT_NE(dynamic_cast<ne::KqEquationManager*>(managerOf(odd.get())), nullptr);
}

// A current module whose library registers no set-up function leaves the element without
// equations: refused, naming the library and the schema.
TEST_F(OddSchema, ALibraryWithoutASetUpFunctionIsAnErrorNamingItAndTheSchema) {
    choose = [](cxArray const* b, int) { handOver(b, "odd_equations"); };
    std::string const library = modules + interp::moduleName(folder.str() + "/Odd.ssc") + ".so";
    std::filesystem::create_directories(modules);
    std::string const source = folder.file("hollow.c", "#include \"ne_kqi_pub.h\"\nvoid ne_eqn_gateway(NeGatewayInfo* info) { (void)info; }\n");
    corvex_standin::cg::CompileResult const built =
        corvex_standin::cg::compileSharedLibrary({source, corvex_standin::cg::rtDirectory() + "/ne_kqi_entry.c"}, library);
    ASSERT_TRUE(built.ok()) << built.output;
    interp::setModuleCurrent(true);
    EXPECT_EQ(buildTwo(), (std::pair<std::string, std::string>{
                              "network_engine:kq_equation_manager:NoSetupFunction",
                              "The equation library '" + library + "' of the component 'Odd' registers no set-up function."}));
    EXPECT_EQ(callsOf("ne_private/ne_buildmodule"), 0u);
}

}  // namespace
