// pm_mech_host_demo: the library as the host and the engine use it. The host module
// "mech_compiler" is loaded by name and registers the "Mechanical" domain; a model holding a
// double pendulum and a parallelogram four-bar is compiled through the domain's callbacks
// (twice: the second compile reuses both machines); the engine finds the compiler exports, fetches
// each machine's mechanism by the ids the diagram holds and calls the code-generation hook. The
// three generated modules are compiled by gcc and loaded: the rebuilt mechanisms and their
// mapping functions' outputs are printed beside the live, in-process values.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cg.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/host/ModelManager.hpp"
#include "mech/host/ModelRecord.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"
#include "MechDemoMain.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
using corvex_standin::cx::textOf;

const char kName[] = "pm_mech_host_demo";
const char kUsage[] =
    "usage: pm_mech_host_demo\n"
    "Loads the host module \"mech_compiler\" by name, registers the \"Mechanical\" domain, draws a\n"
    "model holding a double pendulum and a parallelogram four-bar and compiles it through the\n"
    "domain's callbacks, twice (the second compile, after a mass was tuned, reuses both machines).\n"
    "Then plays the engine: reads the compiler exports, fetches each machine's mechanism by the ids\n"
    "the diagram holds and calls the code-generation hook, which writes the modules rt_mechanism,\n"
    "rt_mechanism_data and rt_mechanism_map into a scratch folder. Compiles them with gcc, loads\n"
    "them and prints each rebuilt mechanism and its mapping function's outputs, for the compiled\n"
    "and for tuned parameters, beside the in-process values.\n"
    "Exit status: 0 when the generated code gives the in-process values; 1 when a step fails or a\n"
    "value differs; 2 for a command line it cannot use (it takes no arguments but --help).\n";
const char kModel[] = "machines";

// The signature the engine side assumes for the hook, which the mechanism holds under another type
// and which is cast to this one before the call. Zero means success; otherwise the buffer of size
// bytes is read as the error text.
typedef int (*CodeGenerationHook)(uint32_t model, char* message, uint32_t size);
// The signature of the generated rt_get_mechanism_ functions. They are found by symbol name, so
// the compiler cannot check that it matches.
typedef Mechanism* (*Getter)();

// Reports the failed step; the demo's status.
int fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
    // Lets run() leave with "return fail(...)"; compareMapping ignores the value and returns false
    // itself.
    return 1;
}

// The value of a feature as host code asks for it.
std::string featureText(const char* name) {
    cxArray* in[1] = {cxCreateString(name)};
    cxArray* out = nullptr;
    callFunctionWithTrap(1, &out, 1, in, "feature", false);
    cxDestroyArray(in[0]);
    // No result, or one that is not text, becomes an empty string. The address scan in run() then
    // matches nothing and reports the failure.
    const std::string text = out && cxIsChar(out) ? textOf(out) : "";
    if (out) cxDestroyArray(out);
    return text;
}

// The machine id stored on a ground block, as text. The array is only read here and not destroyed.
// The "(none)" given for a missing parameter does not match the "[%u %u]" pattern in run(), so it
// ends there as an error.
std::string idOf(double ground) {
    const cxArray* id = fm::parameter(ground, "MachineId");
    return id ? textOf(id) : "(none)";
}

// Compiles the model once and prints the callbacks which that compile caused. The call log grows
// over the whole process, so its size before the compile marks where the new entries start.
// Returns an empty string on success and the error text otherwise.
std::string compileOnce(const char* title) {
    const std::size_t before = fm::callbackCalls().size();
    const void* error = fm::compile(kModel);
    std::printf("%s:", title);
    // Indexed by CallbackCall::index, so the order of the names has to follow the numbering of the
    // callbacks.
    static const char* const names[] = {"compile start", "machine", "compile end", "stop", "port help"};
    for (std::size_t k = before; k < fm::callbackCalls().size(); ++k) {
        const fm::CallbackCall& c = fm::callbackCalls()[k];
        std::printf("%s %s(%s)", k == before ? "" : ",", names[c.index], c.argument.c_str());
    }
    std::printf("\n");
    return error ? static_cast<const fm::ErrorRecord*>(error)->text : "";
}

const char* jointKind(int32_t type) {
    switch (type) {
        case GENERALJOINTTYPE: return "general joint";
        case SCREWJOINTTYPE: return "screw joint";
        default: return "joint";
    }
}

// The bodies and joints of a mechanism's branches, with the rebuilt values beside the live
// ones; false when a value differs.
bool printMechanism(const Mechanism* live, const Mechanism* rebuilt) {
    // Differing counts already make the result false, but the table is still printed for the
    // branches both sides have.
    bool same = live->nbranches == rebuilt->nbranches && live->nconstraints == rebuilt->nconstraints;
    std::printf("    %d branches, %d constraints, %llu run-time values, mode %d, identifier %s\n", rebuilt->nbranches,
                rebuilt->nconstraints, static_cast<unsigned long long>(rebuilt->nruntimeData), rebuilt->data->mode,
                live->identifier);
    std::printf("    %-28s %-14s %26s %26s\n", "record", "field", "live", "rebuilt");
    for (int32_t b = 0; b < rebuilt->nbranches && b < live->nbranches; ++b)
        for (int32_t k = 0; k < rebuilt->branch[b]->njoints; ++k) {
            const Joint* lj = live->branch[b]->joint[k];
            const Joint* rj = rebuilt->branch[b]->joint[k];
            // A block name may be null, and a std::string must not be built from a null pointer.
            // Null is therefore compared as an empty name, and shown in the table as the machine's
            // weld.
            const bool sameJoint = lj->type == rj->type && std::string(lj->blockName ? lj->blockName : "") ==
                                                                std::string(rj->blockName ? rj->blockName : "");
            same = same && sameJoint;
            std::printf("    %-28s %-14s %26s %26s%s\n", rj->blockName ? rj->blockName : "(the machine's weld)", "type",
                        jointKind(lj->type), jointKind(rj->type), sameJoint ? "" : "  (differs)");
            // Joint k and body k of a branch share one index, so a single loop over the joints
            // covers both.
            const Body* lb = live->branch[b]->body[k];
            const Body* rb = rebuilt->branch[b]->body[k];
            const double lm = lb->compile->mass->real[0], rm = rb->compile->mass->real[0];
            const double* lp = lb->compile->pos_0->real;
            const double* rp = rb->compile->pos_0->real;
            char livePos[64], rebuiltPos[64];
            std::snprintf(livePos, sizeof livePos, "(%.4g, %.4g, %.4g)", lp[0], lp[1], lp[2]);
            std::snprintf(rebuiltPos, sizeof rebuiltPos, "(%.4g, %.4g, %.4g)", rp[0], rp[1], rp[2]);
            // Mass and position have to be exactly equal, without the tolerance that
            // compareMapping allows.
            const bool sameBody = lm == rm && std::equal(lp, lp + 3, rp);
            same = same && sameBody;
            std::printf("    %-28s %-14s %26.6g %26.6g\n", rb->blockName, "mass, kg", lm, rm);
            std::printf("    %-28s %-14s %26s %26s%s\n", "", "CG, m", livePos, rebuiltPos, sameBody ? "" : "  (differs)");
        }
    return same;
}

// The mapping function of the rebuilt mechanism on the parameters beside the context's own
// update; false when they differ.
bool compareMapping(const char* title, Mechanism* rebuilt, RuntimeDataContext& context,
                    const pmu::vector<double>& parameters) {
    // Both sides start from the same parameter vector: the context recomputes its output vector,
    // then the generated function fills runtimeData of the rebuilt mechanism. The context stays at
    // these parameters afterwards, so the caller has to put the old ones back.
    context.updateParameters(parameters);
    char msg[256] = "";
    if (rebuilt->mapRuntimeData(rebuilt, parameters.data(), msg, sizeof msg) != 0) {
        fail(std::string("the mapping function failed: ") + msg);
        return false;
    }
    const pmu::vector<double>& expected = context.getOutputVector();
    double largest = 0.0;
    for (std::size_t k = 0; k < expected.size(); ++k)
        largest = std::max(largest, std::fabs(expected[k] - rebuilt->runtimeData[k]));
    std::printf("    %s: %zu run-time values, the largest difference from the in-process update %g\n", title,
                expected.size(), largest);
    std::printf("      %-6s %22s %22s\n", "value", "in process", "generated C");
    // Only the first 8 values are listed, though the difference above covers all of them; with 20
    // values the table ends in "(12 more)".
    for (std::size_t k = 0; k < expected.size() && k < 8; ++k)
        std::printf("      [%3zu]  %22.15g %22.15g\n", k, expected[k], rebuilt->runtimeData[k]);
    if (expected.size() > 8) std::printf("      ... (%zu more)\n", expected.size() - 8);
    // An absolute limit, not one relative to the size of the values. Near 1.0 it is about 45 times
    // the spacing of doubles, which leaves room for rounding but not for a different formula.
    return largest <= 1e-14;
}

// The steps build on each other: the domain is registered before the model is compiled, the ids
// are read from the grounds after the compile, the lookup needs those ids, and the hook must have
// written the sources before gcc runs.
int run() {
    Dl_info info;
    // The address of a function from the library gives the path of the file it was loaded from.
    // The host thus opens the same library this program already uses, with no path to configure.
    if (!dladdr(reinterpret_cast<void*>(&visualizeModel), &info) || !info.dli_fname)
        return fail("libmechbuild not found");
    corvex_standin::cxe::Host host(info.dli_fname, "mech_compiler");
    std::printf("host module \"mech_compiler\": %zu rows\n", host.rowCount());
    cxArray* domain = fm::newDomainInfo();
    corvex_standin::cxe::CallResult registered = host.call(1, 0, {domain});
    // Destroyed before the result is checked, so that the failing path releases it too.
    cxDestroyArray(domain);
    if (!registered.ok()) return fail("the domain registration failed: " + registered.error().message);
    std::printf("domain registration:");
    for (const std::string& call : fm::domainCalls()) std::printf(" %s;", call.c_str());
    std::printf("\n\n");

    mechdiagram::Options options;
    options.model = kModel;
    const mechdiagram::Diagram pendulum = mechdiagram::drawPendulum(options);
    // Drawn into the same model as the pendulum, so that one compile has two separate machines to
    // handle.
    const mechdiagram::FourBar fourBar = mechdiagram::drawFourBar(-1, -1, "", kModel, false);
    std::string error = compileOnce("first compile");
    if (!error.empty()) return fail("the compile failed: " + error);
    const double grounds[2] = {pendulum.ground, fourBar.grounds[0]};
    std::printf("  MachineId of %s: %s; of %s: %s\n", "machines/Ground", idOf(grounds[0]).c_str(), "machines/Left ground",
                idOf(grounds[1]).c_str());
    // Changes a parameter value between the compiles and leaves the blocks and their connections
    // alone, which is the case where a machine can be reused.
    fm::setDialogNumbers(pendulum.body1, "Mass", {2.5});
    error = compileOnce("second compile, the upper arm's mass tuned to 2.5 kg");
    if (!error.empty()) return fail("the compile failed: " + error);
    // A reference into the manager's record, used until the model is removed at the end of run().
    ModelRecord& record = *ModelManager::instance().getModelRecord(fm::blockHandle(kModel));
    std::printf("  machines:");
    for (const CompileRecord_tag& r : record.getCompileRecords())
        std::printf(" %s", r.reused ? "reused" : "compiled anew");
    std::printf("\n\n");

    // The engine's side.
    const std::string exportsText = featureText("KinetraCompilerExports");
    void* address = nullptr;
    // The exports travel as a printed pointer, which means something only inside this process.
    // Text that is no address and a null address are both refused.
    if (std::sscanf(exportsText.c_str(), "%p", &address) != 1 || !address)
        return fail("no compiler exports in \"" + exportsText + "\"");
    const auto* exports = static_cast<const MechCompilerExports*>(address);
    std::printf("engine: the compiler exports at %s\n", exportsText.c_str());
    std::vector<Mechanism*> mechanisms;
    unsigned modelId = 0;
    for (double ground : grounds) {
        unsigned machine = 0;
        // The id has the form "[model machine]": "[3 7]" would give model 3 and machine 7. Both
        // grounds lie in one model, so the modelId left after the loop serves for the hook call.
        if (std::sscanf(idOf(ground).c_str(), "[%u %u]", &modelId, &machine) != 2)
            return fail("no machine id on the ground");
        mechanisms.push_back(exports->lookup(modelId, machine));
        if (!mechanisms.back()) return fail("the lookup found no mechanism");
    }
    corvex_standin::cg::ScratchDir dir("mech_host_demo");
    // The hook writes its files under this prefix, and the same prefix is put before the file
    // names handed to gcc below.
    fm::setCodeGenerationPrefix(dir.path());
    char message[512] = "";
    // One call on the first mechanism is enough, because the hook takes the model id and the
    // modules it writes hold the getters of both machines.
    auto hook = reinterpret_cast<CodeGenerationHook>(mechanisms[0]->codeGenerationHook);
    if (!hook || hook(modelId, message, sizeof message) != 0) return fail(std::string("code generation: ") + message);
    std::printf("engine: the hook of model %u wrote rt_mechanism, rt_mechanism_data and rt_mechanism_map\n\n", modelId);

    std::string problem;
    const auto inputs = mechtest::generatedCodeInputs(problem);
    if (!inputs) return fail(problem);
    const auto built = corvex_standin::cg::compileSharedLibrary(
        {dir.path() + "rt_mechanism.c", dir.path() + "rt_mechanism_data.c",
         dir.path() + "rt_mechanism_map.c"},
        dir.path() + "rt.so", *inputs);
    if (!built.ok()) return fail("the generated modules did not build:\n" + built.output);
    // Must stay open while the rebuilt mechanisms are in use, since their getters and mapping
    // functions are code inside it.
    corvex_standin::cg::SharedLibrary library(dir.path() + "rt.so");
    if (!library.isOpen()) return fail(library.error());

    bool same = true;
    for (Machine* machine : record.getMachines()) {
        const std::string id = machine->getIdentifier().c_str();
        auto get = reinterpret_cast<Getter>(library.symbol(("rt_get_mechanism_" + id).c_str()));
        // A symbol that is not found gives a null getter, which ends in the same failure as a
        // getter that returns null.
        Mechanism* rebuilt = get ? get() : nullptr;
        if (!rebuilt || !rebuilt->mapRuntimeData) return fail("no getter rt_get_mechanism_" + id);
        std::printf("machine %s (rt_get_mechanism_%s):\n", machine->getRoot()->getFullName().c_str(), id.c_str());
        RuntimeDataContext& context = *machine->getKernel()->getRuntimeDataContext();
        const pmu::vector<double> parameters = context.getParameterVector();
        // The call stands before "&& same" so that it runs even after an earlier mismatch and
        // every table gets printed. This comparison also leaves both sides at the compiled
        // parameters, which is the state printMechanism should compare.
        same = compareMapping("mapped from the compiled parameters", rebuilt, context, parameters) && same;
        same = printMechanism(machine->getMechanism(), rebuilt) && same;
        pmu::vector<double> tuned = parameters;
        // Scaling moves every nonzero parameter away from its compiled value, so a mapping
        // function that merely returned stored results would show up. A parameter of 2.5 becomes
        // 3.75.
        for (double& v : tuned) v *= 1.5;
        same = compareMapping("every parameter 1.5 times as large", rebuilt, context, tuned) && same;
        // The comparison left the context at the tuned values; the machine gets its compiled ones
        // back.
        context.updateParameters(parameters);
        std::printf("\n");
    }
    std::printf(same ? "The generated code gives the in-process values.\n"
                     : "The generated code differs from the in-process values.\n");
    // Comes after the last use of record and its machines, which must not be touched once the
    // model is removed.
    ModelManager::instance().removeModel(fm::blockHandle(kModel));
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return mechdemo::runDemo(argc, argv, kName, kUsage, run); }
