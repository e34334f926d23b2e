// Language files translated and run by the stand-in host's interpreter: the schemas their code
// builds through the network engine's host classes, the networks built from them and simulated,
// and the errors of that code shown at the language file's own lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "PcodeTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/script.hpp"
#include "corvex_standin/ut.hpp"
#include "corvex_standin/ut_system.hpp"
#include "nethost/demo/DemoUnits.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"

namespace {

namespace interp = corvex_standin::interp;

// Host arrays a script hands to the test through its host function "keep(name, value)".
class Kept {
public:
    Kept() {
        interp::define("keep", [this](int, cxArray**, int nrhs, cxArray** prhs) {
            if (nrhs != 2) throw std::runtime_error("keep takes a name and a value");
            std::vector<double>& to = values[corvex_standin::cx::textOf(prhs[0])];
            const double* p = cxGetPr(prhs[1]);
            to.assign(p, p + cxGetNumberOfElements(prhs[1]));
            rows[corvex_standin::cx::textOf(prhs[0])] = cxGetM(prhs[1]);
        });
        interp::define("keepnames", [this](int, cxArray**, int nrhs, cxArray** prhs) {
            if (nrhs != 2 || !cxIsCell(prhs[1])) throw std::runtime_error("keepnames takes a name and a cell");
            std::vector<std::string>& to = names[corvex_standin::cx::textOf(prhs[0])];
            to.clear();
            for (size_t k = 0; k < cxGetNumberOfElements(prhs[1]); ++k)
                to.push_back(corvex_standin::cx::textOf(cxGetCell(prhs[1], k)));
        });
    }
    ~Kept() {
        interp::undefine("keep");
        interp::undefine("keepnames");
    }
    // Element (i, j) of the kept matrix, both from 0.
    double at(const std::string& name, std::size_t i, std::size_t j = 0) const {
        return values.at(name).at(j * rows.at(name) + i);
    }
    std::size_t rowsOf(const std::string& name) const { return rows.at(name); }
    std::map<std::string, std::vector<double>> values;
    std::map<std::string, std::size_t> rows;
    std::map<std::string, std::vector<std::string>> names;  // by "keepnames"
};

class TranslatedCode : public ::testing::Test {
protected:
    void SetUp() override {
        corvex_standin::ut::setPreferencesDirectory(folder.path("prefs"));
        // The catalogues' folder stays on the path: the errors' texts come from it.
        std::vector<std::string> path{DNVL_LIBRARY_FOLDER, DNVL_LIBRARY_FOLDER "/demo", folder.str()};
        for (const auto& f : interp::defaultPath()) path.push_back(f);
        interp::setPath(path);
        interp::setModuleFolder(folder.path("modules") + "/");
        interp::defineModuleRows("ne_kqi", std::make_shared<corvex_standin::cxe::Host>(NETHOST_LIBRARY_PATH, "ne_kqi"));
    }
    void TearDown() override { interp::undefine("ne_kqi"); }
    // What the script prints, then its error as "ERROR id: message" and one line "at file:line
    // name" per frame; the scratch folder's path shows as "<dir>".
    std::string run(const std::string& code) {
        corvex_standin::ut::clearCapturedOutput();
        corvex_standin::ut::captureOutput(true);
        std::string error;
        try {
            interp::runText(code, folder.path("script.m"));
        } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
            error = "ERROR " + e.GetIdentifier() + ": " + e.GetMessage();
            for (const auto& f : interp::errorFrames(e.GetStack()))
                error += "\nat " + f.file + ":" + std::to_string(f.line) + " " + f.name;
        }
        corvex_standin::ut::captureOutput(false);
        std::string out = corvex_standin::ut::capturedOutput() + error;
        for (const std::string& dir : {folder.str(), std::string(DNVL_LIBRARY_FOLDER)})
            for (std::size_t at; (at = out.find(dir)) != std::string::npos;) out.replace(at, dir.size(), "<dir>");
        return out;
    }
    void copyTestdata(const std::string& name) {
        std::filesystem::copy_file(std::string(DNVL_TESTDATA) + "/" + name + ".dnv", folder.path(name + ".dnv"));
    }
    // The electrical components of the test data, the package "circuit", into the scratch folder.
    void copyCircuits() {
        std::filesystem::copy(std::string(DNVL_TESTDATA) + "/+circuit", folder.path("+circuit"));
    }
    langhost_test::ScratchFolder folder;
    nethost_demo::DemoUnits units{"langhost_tests", defineUnits};

private:
    // The newton, and the electrical units of the test data's circuits.
    static void defineUnits() {
        using nethost_demo::unitRow;
        nethost_demo::defineNewton();
        unitRow(1, {cxCreateString("current"), cxCreateString("A")});
        const std::pair<const char*, const char*> derived[] = {
            {"Hz", "1/s"}, {"V", "N*m/(A*s)"}, {"Ohm", "V/A"}, {"F", "A*s/V"}};
        for (const auto& [name, definition] : derived)
            unitRow(3, {cxCreateString(name), cxCreateDoubleScalar(1), cxCreateString(definition)});
        unitRow(3, {cxCreateString("kOhm"), cxCreateDoubleScalar(1e3), cxCreateString("Ohm")});
        unitRow(3, {cxCreateString("uF"), cxCreateDoubleScalar(1e-6), cxCreateString("F")});
        unitRow(3, {cxCreateString("ms"), cxCreateDoubleScalar(1e-3), cxCreateString("s")});
    }
};

// Each schema member as "name:item_type", in the schema's order.
const char* const kListItems =
    "i = s.items();\n"
    "for k = 1:numel(i)\n"
    "  it = s.(i{k});\n"
    "  fprintf('%s:%s ', i{k}, it.item_type);\n"
    "end\n"
    "fprintf('\\n');\n";

struct TestdataCase {
    const char* file;
    const char* script;
    const char* expected;
};

// The language files of the translator's tests that translate: run as the host runs them,
// with the stand-in's builder classes (whose descriptor attribute is "descriptor").
TEST_F(TranslatedCode, TestdataFilesRunAndGiveTheirSchemas) {
    const TestdataCase cases[] = {
        {"component_minimal", "s = component_minimal;\ndisp(class(s));\n", "RozizarAdizir.ElementSchema\n\n"},
        {"statements_setup", "s = statements_setup;\ndisp(class(s));\n",
         "RozizarAdizir.ElementSchema\nn:parameter mode:parameter gain:output \n"},
        // The set-up runs when the network is built: the parameter mode ('pi') picks its case
        // through the value's "eq", and an output cannot be set there.
        {"statements_setup",
         "net = RozizarAdizir.Network('c');\ne = net.element('e', statements_setup);\nsys = net.build;\n",
         "ERROR network_engine:schemacompiledata:MemberNotWritableInSetup: In the set-up of 'c.e': The member 'gain' "
         "cannot be set while the component is set up.\nat <dir>/statements_setup.dnv:15 setup\nat <dir>/script.m:3 "
         "script"},
        {"plain_code", "plain_code\ndisp('ran');\n", "ran\n"},
        {"component_full", "s = component_full;\n",
         "ERROR dnvl:declaration:UnsupportedAttribute: File <dir>/component_full.dnv, line 6: the attribute "
         "'Descriptor' cannot be set on a component.\nat <dir>/script.m:1 script"},
        {"domain_ok", "s = domain_ok;\n",
         "ERROR dnvl:declaration:UnsupportedAttribute: File <dir>/domain_ok.dnv, line 3: the attribute "
         "'Descriptor' cannot be set on a domain.\nat <dir>/script.m:1 script"},
        {"injection", "s = injection;\n",
         "ERROR dnvl:declaration:UnsupportedAttribute: File <dir>/injection.dnv, line 3: the attribute "
         "'Descriptor' cannot be set on a component.\nat <dir>/script.m:1 script"},
    };
    for (const TestdataCase& c : cases) {
        if (!std::filesystem::exists(folder.path(std::string(c.file) + ".dnv"))) copyTestdata(c.file);
        std::string script = c.script;
        if (std::string(c.expected).rfind("RozizarAdizir.", 0) == 0) script += kListItems;
        EXPECT_EQ(run(script), c.expected) << c.file;
    }
}

struct SchemaCase {
    const char* name;
    const char* className;
    const char* items;
};

TEST_F(TranslatedCode, LibraryFilesGiveTheirSchemas) {
    const SchemaCase cases[] = {
        {"foundation.mechanical.translational", "DomainSchema", "v:across_variable f:through_variable "},
        {"foundation.mechanical.Branch", "ElementSchema", "p:terminal n:terminal v:variable f:variable "},
        {"foundation.mechanical.Spring", "ElementSchema",
         "p:terminal n:terminal v:variable f:variable k:parameter x0:parameter x:variable "},
        {"foundation.mechanical.Damper", "ElementSchema",
         "p:terminal n:terminal v:variable f:variable b:parameter "},
        {"foundation.mechanical.Mass", "ElementSchema", "m:parameter M:terminal v:variable f:variable "},
        {"foundation.mechanical.ForceSource", "ElementSchema",
         "p:terminal n:terminal v:variable f:variable F:parameter "},
        {"foundation.mechanical.Reference", "ElementSchema", "V:terminal v:variable f:variable "},
    };
    for (const SchemaCase& c : cases)
        EXPECT_EQ(run(std::string("s = ") + c.name + ";\nfprintf('%s\\n', class(s));\n" + kListItems),
                  std::string("RozizarAdizir.") + c.className + "\n" + c.items + "\n")
            << c.name;
}

// The equations of a built network come from the elements' equation sections: one per line
// of each, the branches' across and through relations left to the network.
TEST_F(TranslatedCode, BuiltNetworkHasTheElementsEquations) {
    EXPECT_EQ(run("net = chain_network(2, 0.1);\n"
                  "f = net.element('f', foundation.mechanical.ForceSource);\n"
                  "net.connect(f.p, net.n2); net.connect(f.n);\n"
                  "sys = net.build;\n"
                  "dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
                  "e = dae.EquationData;\n"
                  "p = sort({e.path});\nfprintf('%s ', p{:});\n"
                  "fprintf('\\n%d\\n', dae.NumDifferentialStates);\n"),
              "chain.d1 chain.d2 chain.f chain.m1 chain.m2 chain.s1 chain.s1 chain.s2 chain.s2 \n4\n");
}

// The chain from the library's language files, simulated by "ida", against the damped
// oscillator's closed form (one cell), the linear system's matrix exponential and the same
// chain built by the C++ road.
TEST_F(TranslatedCode, ChainFromLanguageFilesFollowsTheClosedFormAndTheCxxRoad) {
    nethost_road::OscillatorLibrary cxx(folder.path("cxx") + "/");
    interp::define("cxx_chain", [&cxx](int, cxArray** plhs, int, cxArray** prhs) {
        plhs[0] = nethost_road::oscillatorChain(cxx.schemas(), static_cast<std::size_t>(cxGetScalar(prhs[0])), "chain")
                      .release();
    });
    for (const int n : {1, 5}) {
        Kept kept;
        const std::string cells = std::to_string(n);
        ASSERT_EQ(run("[t, y, c] = chain_simulate(chain_network(" + cells + ", 0.1), " + cells + ", 0.1, 3);\n"
                      "[u, z] = chain_simulate(cxx_chain(" + cells + "), " + cells + ", 0.1, 3);\n"
                      "keep('t', t); keep('y', y); keep('c', c); keep('u', u); keep('z', z);\n"),
                  "");
        const std::size_t steps = kept.rowsOf("t");
        ASSERT_GT(steps, 50u);
        EXPECT_EQ(kept.at("t", steps - 1), 3);
        const nethost_road::DampedOscillator exact;
        for (std::size_t j = 0; j < steps; ++j) {
            const double t = kept.at("t", j);
            for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(n); ++k) {
                const double y = kept.at("y", j, k), c = kept.at("c", j, k);
                ASSERT_LE(std::abs(y - c), 1e-6 + 1e-6 * std::abs(c)) << n << " cells, state " << k << " at " << t;
            }
            if (n == 1) {
                EXPECT_NEAR(kept.at("c", j, 0), exact.position(t), 1e-12);
                EXPECT_NEAR(kept.at("c", j, 1), exact.velocity(t), 1e-12);
            }
        }
        // The same network, the same DAE: the solver takes the same steps to the same states.
        ASSERT_EQ(kept.values.at("u"), kept.values.at("t")) << n << " cells";
        for (std::size_t i = 0; i < kept.values.at("y").size(); ++i)
            ASSERT_NEAR(kept.values.at("z")[i], kept.values.at("y")[i], 1e-12) << n << " cells";
    }
    interp::undefine("cxx_chain");
}

// A force source whose equation is in time, f == A*sin(w*time), drives a mass on a spring and a
// damper from rest: the network's algebraic forces move from t = 0 on. "ida" follows the forced
// oscillator's closed form at tolerances down to 1e-12.
TEST_F(TranslatedCode, OscillatorDrivenInTimeFollowsTheClosedFormAtTightTolerances) {
    langhost_test::writeFile(folder.path("SineForce.dnv"),
                             "% Sinusoidal force source\n"
                             "component SineForce < foundation.mechanical.Branch\n"
                             "  parameters\n    A = {1, 'N'};\n    w = {2, '1/s'};\n  end\n"
                             "  equation\n    f == A * sin(w * time);\n  end\nend\n");
    std::string script =
        "net = RozizarAdizir.Network('driven');\n"
        "n = net.node('n', foundation.mechanical.translational);\n"
        "m = net.element('m', foundation.mechanical.Mass);\n"
        "s = net.element('s', foundation.mechanical.Spring);\n"
        "d = net.element('d', foundation.mechanical.Damper);\n"
        "f = net.element('f', SineForce);\n"
        "net.connect(m.M, n);\n"
        "net.connect(s.p, n); net.connect(s.n);\n"
        "net.connect(d.p, n); net.connect(d.n);\n"
        "net.connect(f.p, n); net.connect(f.n);\n"
        "sys = net.build;\n"
        "dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
        "data = dae.VariableData;\n"
        "paths = {data.path};\n"
        "ix = find(strcmp(paths, 'driven.s.x'));\n"
        "iv = find(strcmp(paths, 'driven.m.v'));\n";
    const char* const tolerances[] = {"1e-10", "1e-12"};
    for (const char* tol : tolerances)
        script += std::string("[t, ~, y] = ne_kqi(18, dae, 'ida', [0 5], struct('RelTol', ") + tol + ", 'AbsTol', " +
                  tol + "));\nkeep('t" + tol + "', t); keep('x" + tol + "', y(:, ix)); keep('v" + tol + "', y(:, iv));\n";
    Kept kept;
    ASSERT_EQ(run(script), "");
    const nethost_road::ForcedOscillator exact(nethost_road::OscillatorValues(), 1, 2);
    for (const char* tol : tolerances) {
        const std::string at(tol);
        const std::size_t steps = kept.rowsOf("t" + at);
        ASSERT_GT(steps, 50u) << tol;
        EXPECT_EQ(kept.at("t" + at, steps - 1), 5) << tol;
        double worst = 0;
        for (std::size_t j = 0; j < steps; ++j) {
            const double t = kept.at("t" + at, j);
            worst = std::max({worst, std::abs(kept.at("x" + at, j) - exact.position(t)),
                              std::abs(kept.at("v" + at, j) - exact.velocity(t))});
        }
        EXPECT_LT(worst, 1e-8) << tol;
    }
}

// A member may bear the name of a field the runtime hands the equations ("t", the time) or of a
// variable of the translated code: as a variable it is the variable, as a parameter the
// parameter, and time is still the time. der(x) == a * time from rest gives x = t^2 for a = 2
// m/s^2; time taken for the variable would leave x at 0.
TEST_F(TranslatedCode, MembersNamedAsTheRuntimesFieldsAreThemselves) {
    const char* const names[] = {"t", "e", "sys", "this", "builder"};
    std::string script = "names = {};\n";
    for (const std::string name : names) {
        langhost_test::writeFile(folder.path("Variable_" + name + ".dnv"),
                                 "component Variable_" + name + "\n  parameters\n    a = {2, 'm/s^2'};\n  end\n"
                                 "  variables\n    " + name + " = {0, 'm'};\n  end\n"
                                 "  equation\n    der(" + name + ") == a * time;\n  end\nend\n");
        langhost_test::writeFile(folder.path("Parameter_" + name + ".dnv"),
                                 "component Parameter_" + name + "\n  parameters\n    " + name + " = {2, 'm/s^2'};\n"
                                 "  end\n  variables\n    y = {0, 'm'};\n  end\n"
                                 "  equation\n    der(y) == " + name + " * time;\n  end\nend\n");
        script += "names{end + 1} = 'Variable_" + name + "';\nnames{end + 1} = 'Parameter_" + name + "';\n";
    }
    script +=
        "for k = 1:numel(names)\n"
        "  net = RozizarAdizir.Network('n');\n"
        "  net.element('c', feval(names{k}));\n"
        "  sys = net.build;\n"
        "  dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
        "  [t, ~, y] = ne_kqi(18, dae, 'ida', [0 1.5], struct('RelTol', 1e-10, 'AbsTol', 1e-10));\n"
        "  keep(names{k}, [t(end) y(end, 1)]);\n"
        "end\n";
    Kept kept;
    ASSERT_EQ(run(script), "");
    for (const std::string name : names)
        for (const std::string kind : {"Variable_", "Parameter_"}) {
            ASSERT_EQ(kept.at(kind + name, 0, 0), 1.5) << kind << name;
            EXPECT_NEAR(kept.at(kind + name, 0, 1), 2.25, 1e-8) << kind << name;
        }
}

// The capacitor's voltage in a series circuit from rest: a source A·sin(w·(t - t0)) from t0
// (nothing before), a resistor of Rf while its current flows forward and of Rr otherwise, and a
// capacitor C. Each stretch of one resistance is the linear equation's closed form; a stretch
// ends where the current, (source - capacitor voltage) / R, changes sign, and the next takes the
// resistance of the side the current leaves zero to, that of the source's slope there.
class PiecewiseRc {
public:
    PiecewiseRc(double A, double w, double C, double Rf, double Rr, double t0, double end)
        : fA(A), fW(w), fT0(t0) {
        double t = t0, v = 0;
        // Without a source the circuit stays at rest.
        while (A != 0 && t < end) {
            const bool forward = std::cos(w * (t - t0)) > 0;
            const Stretch s{t, (forward ? Rf : Rr) * C, v};
            fStretches.push_back(s);
            auto current = [&](double at) { return source(at) - along(s, at); };
            // The first sign change after t, found on a fine grid and bisected.
            double lo = t + 1e-9, hi = lo;
            while (hi < end && (current(hi) > 0) == forward) lo = hi, hi += 1e-6;
            for (int k = 0; k < 80; ++k) {
                const double mid = (lo + hi) / 2;
                ((current(mid) > 0) == forward ? lo : hi) = mid;
            }
            v = along(s, hi);
            t = hi;
        }
    }
    double voltage(double t) const {
        if (t <= fT0 || fStretches.empty()) return 0;
        auto s = std::upper_bound(fStretches.begin(), fStretches.end(), t,
                                  [](double at, const Stretch& x) { return at < x.from; });
        return along(*(s - 1), t);
    }

private:
    struct Stretch {
        double from, tau, v0;
    };
    double source(double t) const { return fA * std::sin(fW * (t - fT0)); }
    // The forced response A/(1 + (w·tau)^2)·(sin - w·tau·cos) and the decay towards it.
    double along(const Stretch& s, double t) const {
        auto forced = [&](double at) {
            const double wt = fW * s.tau, phase = fW * (at - fT0);
            return fA / (1 + wt * wt) * (std::sin(phase) - wt * std::cos(phase));
        };
        return forced(t) + (s.v0 - forced(s.from)) * std::exp(-(t - s.from) / s.tau);
    }
    double fA, fW, fT0;
    std::vector<Stretch> fStretches;
};

// A series circuit of a sine source, a resistor whose resistance is 100 Ohm while its current
// flows forward and 10 kOhm otherwise (equations in if/else), and 10 uF, from rest: at t = 0
// the current is exactly zero, on the condition's threshold, and the first half-wave must take
// the forward branch the current leaves zero to. Also the source switched on after 5 ms, the
// current exactly zero until then, and a source of no amplitude, the current zero throughout.
TEST_F(TranslatedCode, ConditionalEquationsStartingOnTheirThresholdTakeTheBranchTheyLeaveTo) {
    copyCircuits();
    struct Case {
        const char* what;
        const char* source;
        double amplitude, t0;
    };
    const Case cases[] = {
        {"from rest", "circuit.SineVoltage", 1, 0},
        {"switched on late", "circuit.DelayedSineVoltage", 1, 5e-3},
        {"no amplitude", "circuit.SineVoltage", 0, 0},
    };
    const char* const runs[][2] = {
        {"ida", "struct('RelTol', 1e-9, 'AbsTol', 1e-12, 'MaxStepSize', 1e-4)"},
        {"beuler", "struct('FixedStepSize', 1e-5)"},
    };
    for (const Case& c : cases) {
        std::string script = std::string("net = RozizarAdizir.Network('rc');\n"
                                         "a = net.node('a', circuit.electrical);\n"
                                         "b = net.node('b', circuit.electrical);\n"
                                         "src = net.element('src', ") + c.source + ");\n"
                             "src.A = {" + std::to_string(c.amplitude) + ", 'V'};\n"
                             "r = net.element('r', circuit.SwitchedResistor);\n"
                             "c = net.element('c', circuit.Capacitor);\nc.C = {10, 'uF'};\n"
                             "net.connect(src.p, a); net.connect(src.n);\n"
                             "net.connect(r.p, a); net.connect(r.n, b);\n"
                             "net.connect(c.p, b); net.connect(c.n);\n"
                             "sys = net.build;\n"
                             "dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
                             "data = dae.VariableData;\n"
                             "iv = find(strcmp({data.path}, 'rc.c.v'));\n";
        for (const auto& [solver, parameters] : runs)
            script += std::string("[t, ~, x] = ne_kqi(18, dae, '") + solver + "', [0 0.04], " + parameters +
                      ");\nkeep('t" + solver + "', t); keep('v" + solver + "', x(:, iv));\n";
        Kept kept;
        ASSERT_EQ(run(script), "") << c.what;
        const PiecewiseRc exact(c.amplitude, 2 * M_PI * 50, 10e-6, 100, 1e4, c.t0, 0.04);
        for (const auto& [solver, parameters] : runs) {
            const std::string s(solver);
            const std::size_t samples = kept.rowsOf("t" + s);
            ASSERT_GT(samples, 100u) << c.what << ", " << s;
            EXPECT_EQ(kept.at("t" + s, samples - 1), 0.04) << c.what << ", " << s;
            double worst = 0;
            std::size_t events = 0;
            for (std::size_t j = 0; j < samples; ++j) {
                worst = std::max(worst, std::abs(kept.at("v" + s, j) - exact.voltage(kept.at("t" + s, j))));
                events += j > 0 && kept.at("t" + s, j) == kept.at("t" + s, j - 1);
            }
            EXPECT_LT(worst, s == "ida" ? 1e-8 : 2e-3) << c.what << ", " << s;
            if (c.amplitude == 0) {
                EXPECT_EQ(events, 0u) << c.what << ", " << s;
            }
        }
    }
}

// The potentials of a resistive ladder of 1 Ohm resistances, node 1 held at 1 V: at each further
// node the currents through its resistances sum to zero, a tridiagonal system solved here by the
// Thomas algorithm (potentials from node 1 on).
std::vector<double> ladderPotentials(std::size_t nodes) {
    std::vector<double> v(nodes + 2, 0.0);
    v[1] = 1.0;
    if (nodes < 2) return v;
    // Node k = 2 .. N: v_{k-1} - (3 or, at the last node, 2)·v_k + v_{k+1} = 0.
    const std::size_t m = nodes - 1;
    std::vector<double> diagonal(m), rhs(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) diagonal[i] = i + 1 == m ? -2.0 : -3.0;
    rhs[0] = -1.0;
    for (std::size_t i = 1; i < m; ++i) {
        const double f = 1.0 / diagonal[i - 1];
        diagonal[i] -= f;
        rhs[i] -= f * rhs[i - 1];
    }
    v[nodes] = rhs[m - 1] / diagonal[m - 1];
    for (std::size_t i = m - 1; i-- > 0;) v[i + 2] = (rhs[i] - v[i + 3]) / diagonal[i];
    return v;
}

// The value a state of the ladder's DAE has at the ladder's solution, from its path: a node's
// potential, a resistance's voltage and current (from p to n), the source's.
double ladderValue(const std::string& path, const std::vector<double>& v) {
    const std::string element = path.substr(path.find('.') + 1, path.rfind('.') - path.find('.') - 1);
    const std::string member = path.substr(path.rfind('.') + 1);
    if (element == "source") {
        // Its current flows from node 1 through it to the reference: the other branches' back.
        return member == "v" ? 1.0 : -(v[1] + (v[1] - v[2]));
    }
    const std::size_t k = std::stoul(element.substr(1));
    if (element[0] == 'n' || element[0] == 'g') return v[k];
    return v[k] - v[k + 1];  // r_k, whose current equals its voltage
}

// A resistive ladder of 1 Ohm resistances built by a loop from the test data's language files:
// at every length (800 nodes once refused its start, its elimination's coefficients having
// overflowed) its run starts from the solution of the ladder's equations, every state the DAE
// keeps checked against it; with elimination switched off, every variable of the network is
// such a state.
TEST_F(TranslatedCode, AResistiveLadderOfAnyLengthStartsAtItsSolution) {
    copyCircuits();
    for (const auto& [nodes, eliminate] : {std::pair{1, true}, {2, true}, {10, true}, {800, true}, {3000, true},
                                           {10, false}, {800, false}}) {
        SCOPED_TRACE(std::to_string(nodes) + (eliminate ? " nodes" : " nodes, nothing eliminated"));
        const std::string script =
            std::string(eliminate ? "" : "ne_kqi(20, false);\n") + "n = " + std::to_string(nodes) + ";\n" +
            "net = RozizarAdizir.Network('ladder');\n"
            "nodes = cell(1, n);\n"
            "for k = 1:n\n  nodes{k} = net.node(sprintf('n%d', k), circuit.electrical);\nend\n"
            "source = net.element('source', circuit.DCVoltage);\n"
            "net.connect(source.p, nodes{1}); net.connect(source.n);\n"
            "for k = 1:n\n"
            "  g = net.element(sprintf('g%d', k), circuit.Resistor); net.connect(g.p, nodes{k}); net.connect(g.n);\n"
            "  if k < n\n"
            "    r = net.element(sprintf('r%d', k), circuit.Resistor);\n"
            "    net.connect(r.p, nodes{k}); net.connect(r.n, nodes{k + 1});\n"
            "  end\n"
            "end\n"
            "sys = net.build;\n"
            "dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
            "[t, ~, x] = ne_kqi(18, dae, 'ida', [0 1e-3], struct('RelTol', 1e-10, 'AbsTol', 1e-12));\n"
            "data = dae.VariableData;\n"
            "keep('x', x(end, :)); keepnames('paths', {data.path});\n" +
            (eliminate ? "" : "ne_kqi(20, true);\n");
        Kept kept;
        ASSERT_EQ(run(script), "");
        const std::vector<double>& x = kept.values.at("x");
        const std::vector<std::string>& paths = kept.names.at("paths");
        ASSERT_EQ(x.size(), paths.size());
        if (!eliminate) EXPECT_EQ(x.size(), 5u * nodes - 1);
        const std::vector<double> v = ladderPotentials(nodes);
        double worst = 0.0;
        std::string where;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double exact = ladderValue(paths[k], v);
            const double error = std::abs(x[k] - exact) / (std::abs(exact) + 1e-300);
            if (error > worst) worst = error, where = paths[k];
        }
        EXPECT_LT(worst, 1e-8) << "at " << where;
    }
}

// Networks that cannot be solved are refused as before, under the same ids, but the message
// first names the cause and the elements and nodes at fault: a circuit without a reference (its
// node equations reduced to one fewer than its potentials, so the DAE is not built), a 5 V and
// a 3 V source in parallel (no initial conditions) and two 5 V sources in parallel (no Newton
// step): the sources' currents are left undetermined while their voltage is fixed twice; and
// translational networks of the library's components, one whose nodes have no reference (its
// node equations kept, the structure square but the potentials held only in differences) and
// one whose node two references hold; two faults in one network, a long list of nodes cut; and
// six floating pairs of nodes, whose twelve faults are named four and counted after.
TEST_F(TranslatedCode, SingularNetworksNameTheirCauseAndKeepTheirIds) {
    copyCircuits();
    struct Case {
        const char* what;
        const char* elements;  // of the network 'net', built and simulated by "ida"
        const char* expected;
    };
    const Case cases[] = {
        {"a circuit without a reference",
         "a = net.node('a', circuit.electrical); b = net.node('b', circuit.electrical);\n"
         "g = net.node('g', circuit.electrical);\n"
         "s = net.element('s', circuit.DCVoltage); net.connect(s.p, a); net.connect(s.n, g);\n"
         "r1 = net.element('r1', circuit.Resistor); net.connect(r1.p, a); net.connect(r1.n, b);\n"
         "r2 = net.element('r2', circuit.Resistor); net.connect(r2.p, b); net.connect(r2.n, g);\n",
         "ERROR network_engine:system:DaeNotBuilt: The potentials of the nodes 'a', 'b' and 'g' have no "
         "reference. The DAE could not be built on the dynamic system.\nat <dir>/script.m:8 script"},
        {"a 5 V and a 3 V source in parallel",
         "a = net.node('a', circuit.electrical);\n"
         "s1 = net.element('s1', circuit.DCVoltage); s1.V0 = {5, 'V'}; net.connect(s1.p, a); net.connect(s1.n);\n"
         "s2 = net.element('s2', circuit.DCVoltage); s2.V0 = {3, 'V'}; net.connect(s2.p, a); net.connect(s2.n);\n"
         "r = net.element('r', circuit.Resistor); net.connect(r.p, a); net.connect(r.n);\n",
         "ERROR NE:NeSysOde:IC: The variables 's1.i' and 's2.i' are not determined (1 equation, of 'a', for 2 "
         "variables); the equations of 's1' and 's2' fix 'a.v', 's1.v' and 's2.v' more than once (4 equations for "
         "3 variables). Can not solve for initial condition\nat <dir>/script.m:8 script"},
        {"two 5 V sources in parallel",
         "a = net.node('a', circuit.electrical);\n"
         "s1 = net.element('s1', circuit.DCVoltage); s1.V0 = {5, 'V'}; net.connect(s1.p, a); net.connect(s1.n);\n"
         "s2 = net.element('s2', circuit.DCVoltage); s2.V0 = {5, 'V'}; net.connect(s2.p, a); net.connect(s2.n);\n"
         "r = net.element('r', circuit.Resistor); net.connect(r.p, a); net.connect(r.n);\n",
         "ERROR NESolvr:newton:ConvergenceFailure: The variables 's1.i' and 's2.i' are not determined (1 equation, "
         "of 'a', for 2 variables); the equations of 's1' and 's2' fix 'a.v', 's1.v' and 's2.v' more than once (4 "
         "equations for 3 variables). Newton Iteration failed to converge at t: 0.000000\nat <dir>/script.m:8 script"},
        {"translational nodes without a reference",
         "n1 = net.node('n1', foundation.mechanical.translational);\n"
         "n2 = net.node('n2', foundation.mechanical.translational);\n"
         "s = net.element('s', foundation.mechanical.Spring); net.connect(s.p, n1); net.connect(s.n, n2);\n"
         "d = net.element('d', foundation.mechanical.Damper); net.connect(d.p, n1); net.connect(d.n, n2);\n"
         "f = net.element('f', foundation.mechanical.ForceSource); net.connect(f.p, n1); net.connect(f.n, n2);\n",
         "ERROR NESolvr:newton:ConvergenceFailure: The potentials of the nodes 'n1' and 'n2' have no reference. "
         "Newton Iteration failed to converge at t: 0.000000\nat <dir>/script.m:9 script"},
        {"a translational node that two references hold",
         "n = net.node('n', foundation.mechanical.translational);\n"
         "m = net.element('m', foundation.mechanical.Mass); net.connect(m.M, n);\n"
         "s = net.element('s', foundation.mechanical.Spring); net.connect(s.p, n); net.connect(s.n);\n"
         "g1 = net.element('g1', foundation.mechanical.Reference); net.connect(g1.V, n);\n"
         "g2 = net.element('g2', foundation.mechanical.Reference); net.connect(g2.V, n);\n",
         "ERROR NESolvr:newton:ConvergenceFailure: The variables 'g1.f' and 'g2.f' are not determined (1 equation, "
         "of 'n', for 2 variables); the equations of 'g1' and 'g2' fix 'm.v' more than once (2 equations for 1 "
         "variable). Newton Iteration failed to converge at t: 0.000000\nat <dir>/script.m:9 script"},
        {"a ring of ten resistors without a reference beside two sources in parallel",
         "for k = 1:10\n  n{k} = net.node(sprintf('n%d', k), circuit.electrical);\nend\n"
         "for k = 1:10\n  r = net.element(sprintf('r%d', k), circuit.Resistor);\n"
         "  net.connect(r.p, n{k}); net.connect(r.n, n{mod(k, 10) + 1});\nend\n"
         "s = net.element('s', circuit.DCVoltage); net.connect(s.p, n{1}); net.connect(s.n, n{2});\n"
         "g = net.node('g', circuit.electrical);\n"
         "s1 = net.element('s1', circuit.DCVoltage); net.connect(s1.p, g); net.connect(s1.n);\n"
         "s2 = net.element('s2', circuit.DCVoltage); net.connect(s2.p, g); net.connect(s2.n);\n"
         "rg = net.element('rg', circuit.Resistor); net.connect(rg.p, g); net.connect(rg.n);\n",
         "ERROR NESolvr:newton:ConvergenceFailure: The potentials of the nodes 'n1', 'n2', 'n3', 'n4', 'n5', 'n6', "
         "'n7', 'n8' and 2 more have no reference; the variables 's1.i' and 's2.i' are not determined (1 equation, "
         "of 'g', for 2 variables); the equations of 's1' and 's2' fix 'g.v', 's1.v' and 's2.v' more than once (4 "
         "equations for 3 variables). Newton Iteration failed to converge at t: 0.000000\nat <dir>/script.m:16 "
         "script"},
        {"six pairs of nodes without a reference, the faults after four counted",
         "for k = 1:6\n  a = net.node(sprintf('a%d', k), circuit.electrical);\n"
         "  b = net.node(sprintf('b%d', k), circuit.electrical);\n"
         "  r = net.element(sprintf('r%d', k), circuit.Resistor); net.connect(r.p, a); net.connect(r.n, b);\n"
         "end\n",
         "ERROR NESolvr:newton:ConvergenceFailure: The potentials of the nodes 'a1' and 'b1' have no reference; the "
         "potentials of the nodes 'a2' and 'b2' have no reference; the potentials of the nodes 'a3' and 'b3' have no "
         "reference; the potentials of the nodes 'a4' and 'b4' have no reference; and 8 more faults. Newton "
         "Iteration failed to converge at t: 0.000000\nat <dir>/script.m:9 script"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("net = RozizarAdizir.Network('net');\n") + c.elements +
                      "sys = net.build;\n"
                      "dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);\n"
                      "[t, ~, x] = ne_kqi(18, dae, 'ida', [0 1], struct());\n"),
                  c.expected)
            << c.what;
}

struct ErrorCase {
    const char* what;
    const char* file;     // a language file written into the scratch folder, or none
    const char* content;
    const char* script;
    const char* expected;
};

// A network of the one element e of the schema, its terminals p and n to the reference.
#define ONE_ELEMENT(schema) "net = RozizarAdizir.Network('e');\ne = net.element('e', " schema ");\n"

TEST_F(TranslatedCode, ErrorsShowTheLanguageFilesLines) {
    const ErrorCase cases[] = {
        {"error in a set-up", nullptr, nullptr,
         ONE_ELEMENT("foundation.mechanical.Spring") "e.k = {-1, 'N/m'};\nnet.connect(e.p); net.connect(e.n);\nsys = net.build;\n",
         "ERROR : In the set-up of 'e.e': The stiffness of a spring must not be negative.\n"
         "at <dir>/+foundation/+mechanical/Spring.dnv:14 setup\n"
         "at <dir>/script.m:5 script"},
        {"text given for a number", nullptr, nullptr,
         ONE_ELEMENT("foundation.mechanical.Spring") "e.k = 'abc';\n",
         "ERROR network_engine:parameter:IncorrectType: The value given for the parameter 'k' of 'e.e' is of "
         "type string; the parameter is of type real.\nat <dir>/script.m:3 script"},
        {"a refused value keeps the one before", nullptr, nullptr,
         ONE_ELEMENT("foundation.mechanical.Spring") "e.k = {-1, 'N/m'};\ntry\n  e.k = 'abc';\ncatch err\n"
         "  disp(err.identifier);\nend\nnet.connect(e.p); net.connect(e.n);\nsys = net.build;\n",
         "network_engine:parameter:IncorrectType\nERROR : In the set-up of 'e.e': The stiffness of a spring must not "
         "be negative.\nat <dir>/+foundation/+mechanical/Spring.dnv:14 setup\nat <dir>/script.m:10 script"},
        {"NaN given for a number", nullptr, nullptr,
         ONE_ELEMENT("foundation.mechanical.Spring") "e.x0 = {NaN, 'm'};\n",
         "ERROR network_engine:parameter:NaNValue: The value given for the parameter 'x0' of 'e.e' holds a NaN; a "
         "parameter's value must be a number.\nat <dir>/script.m:3 script"},
        {"a mass past the largest number", nullptr, nullptr,
         ONE_ELEMENT("foundation.mechanical.Mass") "e.m = {1e999, 'kg'};\n",
         "ERROR network_engine:parameter:InfiniteValue: The value given for the parameter 'm' of 'e.e' holds an "
         "infinity; a parameter's value must be a finite number.\nat <dir>/script.m:3 script"},
        {"misspelt member in an equation", "Leaky.dnv",
         "component Leaky < foundation.mechanical.Branch\n  parameters\n    b = {3, 'N*s/m'};\n  end\n"
         "  equation\n    f == b * vv;\n  end\nend\n",
         ONE_ELEMENT("Leaky") "net.connect(e.p); net.connect(e.n);\nsys = net.build;\n",
         "ERROR Corvex:interp:UndefinedFunction: Undefined function or variable 'vv'.\nat <dir>/Leaky.dnv:6 equation\n"
         "at <dir>/script.m:4 script"},
        {"missing file on the path", "Lost.dnv",
         "component Lost\n  nodes\n    p = foundation.mechanical.rotational;\n  end\nend\n",
         "s = Lost;\n",
         "ERROR Corvex:interp:UndefinedFunction: Undefined function or variable 'foundation.mechanical.rotational'.\n"
         "at <dir>/Lost.dnv:3 Lost\nat <dir>/script.m:1 script"},
        {"error in the script", nullptr, nullptr, "x = 1;\ny = [1 2] * [3 4];\n",
         "ERROR Corvex:interp:DimensionMismatch: Inner matrix dimensions must agree for '*'.\nat <dir>/script.m:2 script"},
        {"syntax error in a language file's set-up", "Broken.dnv",
         "component Broken\n  function setup\n    x = (1 + ;\n  end\nend\n",
         "s = Broken;\n",
         "ERROR dnvl:parse:ImproperGrouping: File <dir>/Broken.dnv, line 3, column 14: unbalanced or misplaced "
         "parenthesis, bracket or brace.\nat <dir>/script.m:1 script"},
    };
    for (const ErrorCase& c : cases) {
        if (c.file) langhost_test::writeFile(folder.path(c.file), c.content);
        EXPECT_EQ(run(c.script), c.expected) << c.what;
    }
}

}  // namespace
