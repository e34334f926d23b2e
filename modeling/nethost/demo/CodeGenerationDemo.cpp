// The main road to a C module and back: the damped oscillator of library items Spring
// (k = 10 N/m, x from 0.1 m), Damper (b = 3 N s/m) and Mass (m = 1 kg, v from 0), whose equations
// are host-language equation functions, built by "build" (its equation libraries compiled by
// gcc) and its dynamic system written by "generate" as module.c and module.h, compiled by gcc
// with the support library of generated modules and loaded. Both records are host objects, made
// DAEs by "dae" and simulated by row 18 with "ida" and "beuler"; samples of the two
// trajectories are printed side by side with the closed form and their largest difference, and
// then the head of module.c and its method M2, in which the Mass component's equation
// function has become C.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex_standin/cg.hpp"
#include "corvex_standin/cxe.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/demo/DemoUnits.hpp"
#include "nethost/testsupport/GeneratedModule.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"

namespace {

namespace cg = corvex_standin::cg;
namespace cxe = corvex_standin::cxe;
namespace ne = network_engine;
using namespace nethost_road;

double const kStop = 3;

struct Trajectory {
    std::vector<double> t, x, v;
};

// Row 18 on the "DynamicSystem" object made a DAE over the sparse linear algebra; the states x
// of s1 and v of m1.
Trajectory simulate(cxe::Host& host, cxArray const* system, char const* solver, Owned const& parameters) {
    Owned dae = daeOf(system, "sparse");
    cxe::CallResult r = nethost_road::simulate(host, dae.get(), solver, kStop, parameters.get(), 3);
    std::size_t const n = cxGetNumberOfElements(r.output(0));
    std::size_t const ix = stateIndex(dae.get(), "oscillator.s1.x"), iv = stateIndex(dae.get(), "oscillator.m1.v");
    double const* states = cxGetPr(r.output(2));
    Trajectory out;
    out.t.assign(cxGetPr(r.output(0)), cxGetPr(r.output(0)) + n);
    out.x.assign(states + ix * n, states + (ix + 1) * n);
    out.v.assign(states + iv * n, states + (iv + 1) * n);
    return out;
}

// Both runs side by side; true when they have the same times and states within tolerance and
// follow the closed form within exact.
bool compare(cxe::Host& host, cxArray const* live, cxArray const* made, char const* solver, char const* settings,
             Owned const& parameters, double tolerance, double exact) {
    Trajectory const a = simulate(host, live, solver, parameters);
    Trajectory const b = simulate(host, made, solver, parameters);
    std::printf("\nrow 18 with \"%s\" on [0, %g] s, %s: %zu and %zu samples\n", solver, kStop, settings, a.t.size(),
                b.t.size());
    if (a.t.size() != b.t.size() || a.t.empty()) return false;
    std::printf("%9s %14s %14s %14s %14s %14s %11s\n", "t", "x in-process", "x generated", "v in-process",
                "v generated", "v exact", "difference");
    DampedOscillator const closed;
    std::size_t const every = std::max<std::size_t>(1, a.t.size() / 10);
    double largest = 0, at = 0, times = 0, error = 0;
    for (std::size_t i = 0; i < a.t.size(); ++i) {
        double const d = std::max(std::fabs(a.x[i] - b.x[i]), std::fabs(a.v[i] - b.v[i]));
        times = std::max(times, std::fabs(a.t[i] - b.t[i]));
        error = std::max({error, std::fabs(b.x[i] - closed.position(b.t[i])), std::fabs(b.v[i] - closed.velocity(b.t[i]))});
        if (d > largest) {
            largest = d;
            at = a.t[i];
        }
        if (i % every == 0 || i + 1 == a.t.size())
            std::printf("%9.5f %14.10f %14.10f %14.10f %14.10f %14.10f %11.3e\n", a.t[i], a.x[i], b.x[i], a.v[i] + 0.0,
                        b.v[i] + 0.0, closed.velocity(a.t[i]) + 0.0, d);  // + 0.0: no "-0" printed
    }
    std::printf("largest difference of x and v: %.3e at t = %.5f s; of the times: %.3e\n", largest, at, times);
    std::printf("largest error of the generated system's x and v against the closed form: %.3e\n", error);
    return largest <= tolerance && times <= tolerance && a.t.back() == kStop && error < exact;
}

// The first lines of the module, then the definition of its method M2.
void printModule(std::string const& file, int lines) {
    std::ifstream in(file);
    std::vector<std::string> text;
    for (std::string line; std::getline(in, line);) text.push_back(line);
    std::printf("\nthe head of %s:\n", file.c_str());
    for (int k = 0; k < lines && k < static_cast<int>(text.size()); ++k) std::printf("    %s\n", text[k].c_str());
    std::printf("    ...\nand its method M2, the mass matrix:\n");
    bool inside = false;
    for (std::string const& line : text) {
        inside = inside || (line.rfind("static int32_t ds_m2(", 0) == 0 && line.back() == ')');
        if (inside) std::printf("    %s\n", line.c_str());
        if (inside && line == "}") break;
    }
}

int run(std::string folder) {
    nethost_demo::DemoUnits units("pm_nethost_codegen_demo", nethost_demo::defineNewton);
    cxe::Host host(NETHOST_LIBRARY_PATH, "ne_kqi");
    std::unique_ptr<cg::ScratchDir> scratch;
    if (folder.empty()) {
        scratch = std::make_unique<cg::ScratchDir>("pm_nethost_codegen_demo");
        folder = scratch->path();
    } else {
        std::filesystem::create_directories(folder);
        if (folder.back() != '/') folder += '/';
    }
    OscillatorLibrary const library(units.folder() + "/");
    Owned net = oscillatorChain(library.schemas(), 1, "oscillator");
    Owned system = invoke(net.get(), "build");
    NeDynamicSystem const* live = ne::wrapped_record<ne::NeDynamicSystemTag>(objectOf(system.get()));
    if (!live) throw std::runtime_error("\"build\" gave no dynamic system");
    std::printf("network \"oscillator\" of the library items Spring, Damper and Mass at node n1, built by \"build\" "
                "(each schema's equation library compiled by gcc): %u variables and %u equations\n",
                live->mNumVariables, live->mNumEquations);

    OBInterface* made_parameters = corvex_standin::obd::construct("RozizarAdizir.CgParams", {});
    Owned parameters = own(corvex_standin::obd::handleOf(made_parameters));
    OBInterface::dispose(made_parameters);  // the handle holds it
    corvex_standin::obd::set(made_parameters, "Directory", text(folder).get());
    invoke(system.get(), "generate", {parameters.get()});
    std::string const source = folder + "module.c";
    std::printf("\"generate\" wrote %s (%ju bytes) and %smodule.h\n", source.c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(source)), folder.c_str());

    GeneratedModule module(folder, "module", {NEDSRT_LIBRARY_PATH});
    if (!module.ok()) throw std::runtime_error("the module does not compile or load:\n" + module.output);
    NeDynamicSystem* record = module.create();
    if (!record) throw std::runtime_error("the module's create gave no record");
    std::printf("compiled by gcc into %s, loaded; create() made a record of %u variables and %u equations\n",
                module.library().c_str(), record->mNumVariables, record->mNumEquations);
    Owned made = own(ne_dynamic_system_to_cxarray(record));
    record->mReleaseReference(record);  // the host object holds a reference of its own

    bool ok = compare(host, system.get(), made.get(), "ida", "RelTol = 1e-8, AbsTol = 1e-10, MaxStepSize = 0.05",
                      solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-10}, {"MaxStepSize", 0.05}}), 1e-8, 1e-6);
    ok = compare(host, system.get(), made.get(), "beuler", "FixedStepSize = 1e-3",
                 solverParameters({{"FixedStepSize", 1e-3}}), 1e-10, 1e-3) && ok;
    made.reset();
    printModule(source, 8);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_codegen_demo [OUTPUT-FOLDER]\n"
        "Builds the damped oscillator of the library items Spring, Damper and Mass, whose equations\n"
        "are host-language equation functions (\"build\" compiles their equation libraries), writes\n"
        "its dynamic system by \"generate\" as the C module module.c and module.h (in OUTPUT-FOLDER,\n"
        "else in a temporary folder), compiles and loads it, and simulates the in-process and the\n"
        "generated system with \"ida\" and \"beuler\" (\"dae\", row 18 of libnethost in the test host)\n"
        "from 0 to 3 s. Prints samples of both trajectories side by side with the closed form and\n"
        "their largest difference, then the head of module.c and its method M2.\n"
        "Exit status: 0 when the two agree (to 1e-8 with \"ida\", 1e-10 with \"beuler\") and follow\n"
        "the closed form (to 1e-6 and 1e-3); 1 when they do not or a step fails; 2 for a command line\n"
        "it cannot use.\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "pm_nethost_codegen_demo: unexpected argument '%s'\n%s", argv[argc > 2 ? 2 : 1], usage);
        return 2;
    }
    try {
        return run(argc == 2 ? argv[1] : "");
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        std::fprintf(stderr, "pm_nethost_codegen_demo: %s %s\n", e.GetIdentifier().c_str(), e.GetMessage().c_str());
    } catch (std::exception const& e) {
        std::fprintf(stderr, "pm_nethost_codegen_demo: %s\n", e.what());
    }
    return 1;
}
