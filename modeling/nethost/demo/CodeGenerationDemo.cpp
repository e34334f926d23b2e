// A built dynamic system written as a C module and run beside itself: the spring-mass-damper
// network (spring k = 10 N/m from x0 = 0.1 m, damper b = 3 N s/m, mass m = 1 kg whose velocity
// is the output y) built through the kernel, its record generated as module.c and module.h,
// compiled by gcc with the support library of generated modules and loaded. Both records are
// wrapped as host objects, made DAEs by "dae" and simulated by row 18 with "ida" and "beuler";
// samples of the two outputs are printed side by side with the closed form and their largest
// difference, and then the head of module.c with its method F.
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
#include "netkernel/network/Network.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"
#include "nethost/CgParams.hpp"
#include "nethost/DynamicSystemCodeGenerator.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/testsupport/HostRoad.hpp"

namespace {

namespace cg = corvex_standin::cg;
namespace cxe = corvex_standin::cxe;
namespace ne = network_engine;
namespace kts = netkernel_testsupport;
using namespace nethost_road;

enum Row { Simulate = 18 };
double const kStop = 3;

// The mass's velocity of m v' = -k x - b v, x' = v, from x = 0.1, v = 0.
double velocity(double t) {
    double const omega = std::sqrt(7.75);
    return -std::exp(-1.5 * t) * std::sin(omega * t) / omega;
}

struct Trajectory {
    std::vector<double> t, y;
};

// Row 18 on the record, wrapped in a host object and made a DAE over the sparse linear algebra.
Trajectory simulate(cxe::Host& host, NeDynamicSystem* ds, char const* solver, Owned const& parameters) {
    Owned system = own(ne_dynamic_system_to_cxarray(ds));
    Owned dae = daeOf(system.get(), "sparse");
    Owned name = own(cxCreateString(solver));
    Owned times = own(cxCreateDoubleMatrix(1, 2, cxREAL));
    cxGetPr(times.get())[1] = kStop;
    cxe::CallResult r = host.call(Simulate - 1, 2, {dae.get(), name.get(), times.get(), parameters.get()});
    check(r);
    std::size_t const n = cxGetNumberOfElements(r.output(0));
    Trajectory out;
    out.t.assign(cxGetPr(r.output(0)), cxGetPr(r.output(0)) + n);
    out.y.assign(cxGetPr(r.output(1)), cxGetPr(r.output(1)) + n);
    return out;
}

// Both runs side by side; true when they have the same times and outputs within tolerance.
bool compare(cxe::Host& host, NeDynamicSystem* live, NeDynamicSystem* made, char const* solver, char const* settings,
             Owned const& parameters, double tolerance) {
    Trajectory const a = simulate(host, live, solver, parameters);
    Trajectory const b = simulate(host, made, solver, parameters);
    std::printf("\nrow 18 with \"%s\" on [0, %g] s, %s: %zu and %zu samples\n", solver, kStop, settings, a.t.size(),
                b.t.size());
    if (a.t.size() != b.t.size() || a.t.empty()) return false;
    std::printf("%10s %16s %16s %16s %11s\n", "t", "y in-process", "y generated", "y exact", "difference");
    std::size_t const every = std::max<std::size_t>(1, a.t.size() / 10);
    double largest = 0, at = 0, times = 0;
    for (std::size_t i = 0; i < a.t.size(); ++i) {
        double const d = std::fabs(a.y[i] - b.y[i]);
        times = std::max(times, std::fabs(a.t[i] - b.t[i]));
        if (d > largest) {
            largest = d;
            at = a.t[i];
        }
        if (i % every == 0 || i + 1 == a.t.size())
            std::printf("%10.5f %16.11f %16.11f %16.11f %11.3e\n", a.t[i], a.y[i], b.y[i], velocity(a.t[i]), d);
    }
    std::printf("largest difference of y: %.3e at t = %.5f s; of the times: %.3e\n", largest, at, times);
    return largest <= tolerance && times <= tolerance && a.t.back() == kStop;
}

// The first lines of the module, then the definition of its function F.
void printModule(std::string const& file, int lines) {
    std::ifstream in(file);
    std::vector<std::string> text;
    for (std::string line; std::getline(in, line);) text.push_back(line);
    std::printf("\nthe head of %s:\n", file.c_str());
    for (int k = 0; k < lines && k < static_cast<int>(text.size()); ++k) std::printf("    %s\n", text[k].c_str());
    std::printf("    ...\nand its method F:\n");
    bool inside = false;
    for (std::string const& line : text) {
        inside = inside || (line.rfind("static int32_t ds_f(", 0) == 0 && line.back() == ')');
        if (inside) std::printf("    %s\n", line.c_str());
        if (inside && line == "}") break;
    }
}

// Holds the network's system, released before it.
struct Built {
    explicit Built(ne::Network& network) : system(network.build()), record(system->createDynamicSystem()) {}
    ~Built() {
        record.reset();
        ne::EquationSystem::destroy(system);
    }
    ne::EquationSystem* system;
    kts::DynamicSystemPtr record;
};

int run(std::string folder) {
    cxe::Host host(NETHOST_LIBRARY_PATH, "ne_kqi");
    std::unique_ptr<cg::ScratchDir> scratch;
    if (folder.empty()) {
        scratch = std::make_unique<cg::ScratchDir>("pm_nethost_codegen_demo");
        folder = scratch->path();
    } else {
        std::filesystem::create_directories(folder);
        if (folder.back() != '/') folder += '/';
    }

    kts::KernelTestContext t;
    kts::TranslationalLibrary library(t);
    kts::SpringMassDamper smd(*t.kernel, library);
    Built built(*smd.network);
    NeDynamicSystem* live = built.record.get();
    std::printf("network \"smd\" built through the kernel: spring, damper and mass at node n1; %u variables and %u equations, "
                "output y = the mass's velocity\n",
                live->mNumVariables, live->mNumEquations);

    ne::CgParams params;
    params.setDirectory(folder.c_str());
    ne::DynamicSystemModuleGenerator(live, &params).generate();
    std::string const source = folder + "module.c";
    std::printf("generated: %s (%ju bytes) and %smodule.h\n", source.c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(source)), folder.c_str());

    std::string const libs = std::filesystem::path(CGRT_LIBRARY_PATH).parent_path().string();
    std::string const library_file = folder + "libmodule.so";
    cg::CompileResult compiled =
        cg::compileSharedLibrary({source, CGRT_LIBRARY_PATH}, library_file, {"-Werror", "-Wl,-rpath," + libs});
    if (!compiled.ok()) throw std::runtime_error("gcc failed:\n" + compiled.output);
    cg::SharedLibrary module(library_file);
    if (!module.isOpen()) throw std::runtime_error(module.error());
    auto create = reinterpret_cast<NeDynamicSystem* (*)(NeAllocator*, void const*)>(module.symbol("create"));
    NeDynamicSystem* made = create ? create(ne_default_allocator(), nullptr) : nullptr;
    if (!made) throw std::runtime_error("the module's create gave no record");
    std::printf("compiled by gcc into %s, loaded; create() made a record of %u variables and %u equations\n",
                library_file.c_str(), made->mNumVariables, made->mNumEquations);

    bool ok = compare(host, live, made, "ida", "RelTol = AbsTol = 1e-8, MaxStepSize = 0.05",
                      solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-8}, {"MaxStepSize", 0.05}}), 1e-6);
    ok = compare(host, live, made, "beuler", "FixedStepSize = 1e-3", solverParameters({{"FixedStepSize", 1e-3}}),
                 1e-10) && ok;
    made->mReleaseReference(made);
    printModule(source, 8);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_codegen_demo [OUTPUT-FOLDER]\n"
        "Builds the spring-mass-damper network through the kernel, writes its dynamic system as\n"
        "the C module module.c and module.h (in OUTPUT-FOLDER, else in a temporary folder),\n"
        "compiles and loads it, and simulates the in-process and the generated system with\n"
        "\"ida\" and \"beuler\" (\"dae\", row 18 of libnethost in the test host) from 0 to 3 s.\n"
        "Prints samples of both outputs side by side with their largest difference, then the head\n"
        "of module.c and its method F.\n"
        "Exit status: 0 when the two agree (to 1e-6 with \"ida\", 1e-10 with \"beuler\"); 1 when\n"
        "they do not or a step fails; 2 for a command line it cannot use.\n";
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
        std::printf("  failed: %s %s\n", e.GetIdentifier().c_str(), e.GetMessage().c_str());
    } catch (network_engine::BuildException* e) {
        std::printf("  failed: the network does not build\n");
        network_engine::Base::destroy(e);
    } catch (pmu::Exception const& e) {
        std::printf("  failed: %s %s\n", e.id(), e.message());
    } catch (std::exception const& e) {
        std::printf("  failed: %s\n", e.what());
    }
    return 1;
}
