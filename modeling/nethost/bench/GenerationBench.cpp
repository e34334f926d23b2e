// "generate" of the chain of n mass-spring-damper cells of library items (the network built and
// its equation libraries compiled first, untimed), then the module's compile and load by the
// build step of the code-generation stand-in, each per element; and the methods IDA calls (F,
// M2 and the constant matrix A) of the generated record against the in-process record's, per
// call, on the same state.
#include "GenerationBench.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/obd.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/demo/DemoUnits.hpp"
#include "nethost/testsupport/GeneratedModule.hpp"
#include "nethost/testsupport/HostRoad.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"
#include "tests/BenchSupport.hpp"

namespace nethost_bench {

namespace {

namespace cg = corvex_standin::cg;
namespace kts = netkernel_testsupport;
using namespace nethost_road;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// At most `runs` runs of the work (one at least), none more once three have run and `budget`
// seconds have passed; the least time.
template <class Work>
double leastOf(int runs, double budget, Work work) {
    double best = 1e300, total = 0;
    for (int k = 0; k < std::max(runs, 1) && (k < 3 || total < budget); ++k) {
        auto const start = Clock::now();
        work();
        double const t = since(start);
        best = std::min(best, t);
        total += t;
    }
    return best;
}

std::size_t lineCount(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

NeDsMethodIdTag const kTimed[] = {NE_DS_METHOD_F, NE_DS_METHOD_M2, NE_DS_METHOD_A};

// The timed methods of one record on one state, with their outputs.
class Evaluation {
public:
    Evaluation(NeDynamicSystem* ds, kts::SystemInputData& data) : fDs(ds), fIn(data.record()) {
        for (NeDsMethodIdTag id : kTimed) fOut.push_back(std::make_unique<kts::MethodOutput>(ds, id));
    }
    void run() {
        for (std::size_t k = 0; k < fOut.size(); ++k)
            if (fDs->mMethods[kTimed[k]](fDs, &fIn, fOut[k]->get()) != 0) throw std::runtime_error("a method failed");
    }
    // The least time per call of the three, over batches that each take about 10 ms.
    double perCall(int runs, double budget) {
        run();
        int batch = 1;
        for (auto start = Clock::now(); since(start) < 1e-2; batch *= 2) {
            start = Clock::now();
            for (int k = 0; k < batch; ++k) run();
        }
        return leastOf(runs, budget, [&] {
                   for (int k = 0; k < batch; ++k) run();
               }) /
               batch;
    }
    // The largest relative difference of the outputs from the other record's.
    double difference(Evaluation const& other) const {
        double worst = 0;
        for (std::size_t k = 0; k < fOut.size(); ++k) {
            std::vector<double> const a = fOut[k]->reals(), b = other.fOut[k]->reals();
            if (a.size() != b.size()) return INFINITY;
            for (std::size_t i = 0; i < a.size(); ++i)
                worst = std::max(worst, std::abs(a[i] - b[i]) / std::max(1.0, std::abs(b[i])));
        }
        return worst;
    }

private:
    NeDynamicSystem* fDs;
    NeSystemInput fIn;
    std::vector<std::unique_ptr<kts::MethodOutput>> fOut;
};

bool benchChain(OscillatorSchemas const& schemas, uint32_t n, int runs, double budget, std::string const& folder) {
    Owned net = oscillatorChain(schemas, n);
    Owned system = invoke(net.get(), "build");
    NeDynamicSystem* live = network_engine::wrapped_record<network_engine::NeDynamicSystemTag>(objectOf(system.get()));
    if (!live) throw std::runtime_error("\"build\" gave no dynamic system");

    OBInterface* made = corvex_standin::obd::construct("RozizarAdizir.CgParams", {});
    Owned parameters = own(corvex_standin::obd::handleOf(made));
    OBInterface::dispose(made);  // the handle holds it
    corvex_standin::obd::set(made, "Directory", text(folder).get());
    double const generation = leastOf(runs, budget, [&] { invoke(system.get(), "generate", {parameters.get()}); });
    std::size_t const lines = lineCount(folder + "module.c");

    std::unique_ptr<GeneratedModule> module;
    double const compile = leastOf(runs, budget, [&] {
        module.reset();
        module = std::make_unique<GeneratedModule>(folder, "module", std::vector<std::string>{NEDSRT_LIBRARY_PATH});
    });
    double const elements = 3.0 * n;
    std::printf("module of the chain of %u cells (%u elements, %zu lines): generate %.3e s, compile and load %.3e s; "
                "per element %.3e s + %.3e s\n",
                n, 3 * n, lines, generation, compile, generation / elements, compile / elements);
    std::string const chain = ", chain of " + std::to_string(n) + " cells (" + std::to_string(lines) + " lines)";
    pm_bench::rows::row("\"generate\" of the C module" + chain, generation / elements, "s per element");
    pm_bench::rows::row("compile (gcc -O2) and load of the module" + chain, compile / elements, "s per element");
    if (!module->ok()) {
        std::printf("  THE MODULE DOES NOT COMPILE OR LOAD:\n%s\n", module->output.c_str());
        return false;
    }
    kts::DynamicSystemPtr record(module->create());
    if (!record) throw std::runtime_error("the module's create gave no record");
    kts::SystemInputData data = kts::inputFor(*live);
    for (std::size_t i = 0; i < data.x.size(); ++i) data.x[i] = std::sin(0.7 * double(i) + 0.3);
    data.t = {0.25};
    Evaluation generated(record.get(), data), inProcess(live, data);
    double const madeCall = generated.perCall(runs, budget), liveCall = inProcess.perCall(runs, budget);
    double const difference = generated.difference(inProcess);
    std::printf("  F + M2 + A per call: generated %.3e s, in-process %.3e s (%.3f)   largest difference %.1e%s\n",
                madeCall, liveCall, madeCall / liveCall, difference, difference <= 1e-12 ? "" : "  METHODS DIFFER");
    pm_bench::rows::row("the module's F + M2 + A, chain of " + std::to_string(n) + " cells", madeCall, "s per call",
                        madeCall / liveCall, "the in-process system's");
    return difference <= 1e-12;
}

}  // namespace

bool benchGeneration(char const* libraryPath, std::vector<uint32_t> const& chains, int runs, double budget) {
    nethost_demo::DemoUnits units("nethost_bench", nethost_demo::defineNewton);
    corvex_standin::cxe::Host host(libraryPath, "ne_kqi");
    OscillatorLibrary const library(units.folder() + "/");
    cg::ScratchDir scratch("nethost_bench");
    if (scratch.path().empty()) throw std::runtime_error("no scratch folder for the modules");
    bool ok = true;
    for (uint32_t n : chains) ok = benchChain(library.schemas(), n, runs, budget, scratch.path()) && ok;
    return ok;
}

}  // namespace nethost_bench
