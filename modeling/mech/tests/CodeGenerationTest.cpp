// Code generation end to end, as the outside engine drives it: the engine reads the compiler
// exports through "KinetraCompilerExports", fetches each machine's mechanism by the ids
// "MachineId" holds and calls the code-generation hook installed in it; the three modules the
// hook writes are compiled by gcc against libmechbuild and loaded, and what they rebuild is
// compared with the live machines, a body's negative mass refused by the generated mapping.
// Then the hook's and the lookup's refusals, the services' entries and the engine-destruction
// switch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "corvex_standin/kinetra.hpp"
#include "mech/codegen/CompilerExports.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/RTUserData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"
#include "HostModuleFixture.hpp"
#include "SameMechanismRecords.hpp"

namespace hosttest {
namespace {

using corvex_standin::cg::ScratchDir;
using corvex_standin::cg::SharedLibrary;

typedef int (*CodeGenerationHook)(uint32_t model, char* message, uint32_t size);
typedef Mechanism* (*Getter)();
typedef void (*ToStructure)(const double*, void*);
typedef void (*ToVector)(const void*, double*);

// The compiler exports as the engine finds them: the address the feature's value holds.
const MechCompilerExports* engineExports() {
    Args a;
    std::vector<OwnedArray> value = feature(1, {a.text("KinetraCompilerExports")});
    void* address = nullptr;
    if (!value[0] || std::sscanf(textOf(value[0].get()).c_str(), "%p", &address) != 1) return nullptr;
    return static_cast<const MechCompilerExports*>(address);
}

// The model id and machine index activation wrote into a root ground.
std::pair<uint32_t, uint32_t> idsOf(double ground) {
    unsigned model = 0, machine = 0;
    EXPECT_EQ(2, std::sscanf(machineId(ground).c_str(), "[%u %u]", &model, &machine)) << machineId(ground);
    return {model, machine};
}

bool exists(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0;
}

std::vector<std::string> callsNamed(const std::string& name) {
    std::vector<std::string> found;
    for (const auto& c : fm::mechHostCalls())
        if (c.name == name) found.push_back(c.name);
    return found;
}

const fm::MechHostCall* lastCall(const std::string& name) {
    const fm::MechHostCall* found = nullptr;
    for (const auto& c : fm::mechHostCalls())
        if (c.name == name) found = &c;
    return found;
}

void expectSameValues(const pmu::vector<double>& expected, const double* actual, const char* what) {
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_LE(std::fabs(expected[k] - actual[k]), 1e-14 * std::max(1.0, std::fabs(expected[k])))
            << what << " value " << k;
}

// The model compiled through the callbacks, and the engine's view of it: the exports, each
// machine's mechanism fetched by its ids, the hook.
class CodeGeneration : public CompiledModel {
protected:
    void SetUp() override {
        CompiledModel::SetUp();
        ASSERT_EQ("", compile());
        ASSERT_FALSE(dir.path().empty());
        fm::setCodeGenerationPrefix(dir.path());
        exports = engineExports();
        ASSERT_NE(nullptr, exports);
        for (double ground : {pendulum.ground, fourBar.grounds[0]}) {
            const std::pair<uint32_t, uint32_t> ids = idsOf(ground);
            modelId = ids.first;
            mechanisms.push_back(exports->lookup(ids.first, ids.second));
            machines.push_back(machineAt(ground));
            ASSERT_NE(nullptr, mechanisms.back());
        }
        hook = reinterpret_cast<CodeGenerationHook>(mechanisms[0]->codeGenerationHook);
        ASSERT_NE(nullptr, hook);
    }
    void TearDown() override {
        if (HasFailure()) dir.keep();
        CompiledModel::TearDown();
    }
    std::string path(const std::string& file) const { return dir.path() + file; }

    ScratchDir dir{"mechcodegen"};
    const MechCompilerExports* exports = nullptr;
    uint32_t modelId = 0;
    std::vector<Mechanism*> mechanisms;
    std::vector<Machine*> machines;
    CodeGenerationHook hook = nullptr;
};

TEST_F(CodeGeneration, TheHookWritesModulesThatRebuildTheLiveMachines) {
    for (std::size_t k = 0; k < machines.size(); ++k) {
        EXPECT_EQ(machines[k]->getMechanism(), mechanisms[k]) << "the lookup gives the machine's own record";
        EXPECT_EQ(reinterpret_cast<void*>(&codeGenerationHook), mechanisms[k]->codeGenerationHook);
    }
    // The engine holds data for the records; the tables must not say so.
    std::vector<std::vector<double>> saved;
    for (Mechanism* m : mechanisms) {
        saved.emplace_back(m->runtimeData, m->runtimeData + m->nruntimeData);
        m->engineData = 1;
    }
    char message[256] = "untouched";
    ASSERT_EQ(0, hook(modelId, message, sizeof message)) << message;
    EXPECT_STREQ("untouched", message);
    for (std::size_t k = 0; k < mechanisms.size(); ++k) {
        EXPECT_EQ(saved[k], std::vector<double>(mechanisms[k]->runtimeData,
                                                mechanisms[k]->runtimeData + mechanisms[k]->nruntimeData))
            << "the live run-time data is back";
        EXPECT_EQ(1, mechanisms[k]->engineData);
        mechanisms[k]->engineData = 0;
    }

    // The host was asked where the modules go and told which were written.
    const fm::MechHostCall* setup = lastCall("mech_cg_setup");
    ASSERT_NE(nullptr, setup);
    EXPECT_EQ(model, cxGetScalar(setup->inputs[0].get()));
    const fm::MechHostCall* finish = lastCall("mech_cg_finish");
    ASSERT_NE(nullptr, finish);
    EXPECT_EQ(dir.path(), textOf(finish->inputs[0].get()));
    const cxArray* names = finish->inputs[1].get();
    ASSERT_TRUE(cxIsCell(names));
    ASSERT_EQ(3u, cxGetM(names));
    EXPECT_EQ(1u, cxGetN(names));
    const char* const modules[] = {"rt_mechanism", "rt_mechanism_data", "rt_mechanism_map"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(modules[k], textOf(cxGetCell(names, k)));
        for (const char* suffix : {".c", ".h"}) EXPECT_TRUE(exists(path(std::string(modules[k]) + suffix)));
    }
    EXPECT_FALSE(record()->isCompileDone());

    // The data module's header: its guard, one structure and two conversions per machine.
    const std::string header = mechtest::readText(path("rt_mechanism_data.h"));
    EXPECT_EQ(0u, header.find("#ifndef rt_mechanism_data_h\n#define rt_mechanism_data_h\n/*\n"
                              " * Kinetra run-time data structure for machine:\n *     machines/Ground\n */\n"))
        << header.substr(0, 300);
    const std::string tail = "#endif /* rt_mechanism_data_h */\n/* [EOF] rt_mechanism_data.h */\n";
    ASSERT_GE(header.size(), tail.size());
    EXPECT_EQ(tail, header.substr(header.size() - tail.size()));
    for (Machine* m : machines) {
        const std::string id = m->getIdentifier().c_str();
        for (const std::string& line :
             {"} MachineParameters_" + id + ";\n",
              "extern void rt_vector_to_machine_parameters_" + id + "(const real_T *, MachineParameters_" + id + " *);\n",
              "extern void rt_machine_parameters_to_vector_" + id + "(const MachineParameters_" + id +
                  " *, real_T *);\n"})
            EXPECT_NE(std::string::npos, header.find(line)) << line;
    }

    // gcc builds the three modules against libmechbuild; the library loads.
    std::string error;
    const auto inputs = mechtest::generatedCodeInputs(error);
    ASSERT_TRUE(inputs) << error;
    const auto built = corvex_standin::cg::compileSharedLibrary(
        {path("rt_mechanism.c"), path("rt_mechanism_data.c"), path("rt_mechanism_map.c")},
        path("rt.so"), *inputs);
    ASSERT_TRUE(built.ok()) << built.output;
    SharedLibrary library(path("rt.so"));
    ASSERT_TRUE(library.isOpen()) << library.error();

    for (Machine* machine : machines) {
        const std::string id = machine->getIdentifier().c_str();
        SCOPED_TRACE(id);
        auto get = reinterpret_cast<Getter>(library.symbol(("rt_get_mechanism_" + id).c_str()));
        ASSERT_NE(nullptr, get);
        Mechanism* rebuilt = get();
        ASSERT_NE(nullptr, rebuilt);
        const Mechanism* live = machine->getMechanism();
        mechtest::SameRecords(live, rebuilt, false).run();
        ASSERT_NE(nullptr, rebuilt->mapRuntimeData);

        // The mapping function fills the run-time data as the in-process evaluation does, for
        // the machine's parameters and for tuned ones.
        RuntimeDataContext& context = *machine->getKernel()->getRuntimeDataContext();
        const pmu::vector<double> parameters = context.getParameterVector();
        char msg[128] = "";
        ASSERT_EQ(0, rebuilt->mapRuntimeData(rebuilt, parameters.data(), msg, sizeof msg)) << msg;
        expectSameValues(context.getOutputVector(), rebuilt->runtimeData, "as compiled");
        mechtest::SameRecords(live, rebuilt, true).run();
        pmu::vector<double> tuned = parameters;
        for (double& v : tuned) v *= 1.5;
        ASSERT_EQ("", mechtest::errorOf([&] { context.updateParameters(tuned); }));
        ASSERT_EQ(0, rebuilt->mapRuntimeData(rebuilt, tuned.data(), msg, sizeof msg)) << msg;
        expectSameValues(context.getOutputVector(), rebuilt->runtimeData, "tuned");
        ASSERT_EQ("", mechtest::errorOf([&] { context.updateParameters(parameters); }));

        // Each body's mass must be positive in the generated code as well: the mapping stops
        // with the body's message.
        pmu::vector<RTUserData> entries;
        context.getUserData(entries);
        std::size_t masses = 0;
        for (const RTUserData& entry : entries) {
            if (std::string(entry.parameterName) != "Mass") continue;
            ++masses;
            std::vector<double> negative(parameters.begin(), parameters.end());
            negative[entry.first] = -1;
            char text[512] = "";
            EXPECT_EQ(1, rebuilt->mapRuntimeData(rebuilt, negative.data(), text, sizeof text)) << entry.blockPath;
            EXPECT_EQ(std::string(entry.blockPath.c_str()) +
                          ": Body has invalid parameter 'Mass'.  'Mass' must evaluate to a real scalar. Check and "
                          "reconfigure 'Mass'.",
                      text);
        }
        EXPECT_EQ(machine == machines[0] ? 2u : 3u, masses);
        ASSERT_EQ(0, rebuilt->mapRuntimeData(rebuilt, parameters.data(), msg, sizeof msg)) << msg;
        expectSameValues(context.getOutputVector(), rebuilt->runtimeData, "after a refusal");

        // The data module takes the vector apart and puts it together again.
        auto toStructure = reinterpret_cast<ToStructure>(library.symbol(("rt_vector_to_machine_parameters_" + id).c_str()));
        auto toVector = reinterpret_cast<ToVector>(library.symbol(("rt_machine_parameters_to_vector_" + id).c_str()));
        ASSERT_TRUE(toStructure && toVector);
        std::vector<double> structure(2 * parameters.size() + 16, -7.0), back(parameters.size(), -1.0);
        toStructure(parameters.data(), structure.data());
        toVector(structure.data(), back.data());
        EXPECT_EQ(std::vector<double>(parameters.begin(), parameters.end()), back);
    }

    // Once per finished compile: a second call does nothing.
    const std::size_t setups = callsNamed("mech_cg_setup").size();
    EXPECT_EQ(0, hook(modelId, message, sizeof message));
    EXPECT_EQ(setups, callsNamed("mech_cg_setup").size());
}

// The engine runs a machine from its generated C as from the live compile: the rebuilt record,
// its run-time data mapped from the machine's parameters, moves as the live one does. The
// machine data's gravity, turned 30 degrees, sets both machines swinging from where they hang.
TEST_F(CodeGeneration, RebuiltMechanismsMoveAsTheLiveOnes) {
    char message[256] = "";
    ASSERT_EQ(0, hook(modelId, message, sizeof message)) << message;
    std::string error;
    const auto inputs = mechtest::generatedCodeInputs(error);
    ASSERT_TRUE(inputs) << error;
    const auto built = corvex_standin::cg::compileSharedLibrary(
        {path("rt_mechanism.c"), path("rt_mechanism_data.c"), path("rt_mechanism_map.c")}, path("rt.so"), *inputs);
    ASSERT_TRUE(built.ok()) << built.output;
    SharedLibrary library(path("rt.so"));
    ASSERT_TRUE(library.isOpen()) << library.error();
    const char* const joints[] = {"machines/Joint2", "machines/Right pivot"};
    for (std::size_t k = 0; k < machines.size(); ++k) {
        Machine* machine = machines[k];
        const std::string id = machine->getIdentifier().c_str();
        SCOPED_TRACE(id);
        auto get = reinterpret_cast<Getter>(library.symbol(("rt_get_mechanism_" + id).c_str()));
        ASSERT_NE(nullptr, get);
        Mechanism* rebuilt = get();
        const pmu::vector<double> parameters = machine->getKernel()->getRuntimeDataContext()->getParameterVector();
        char msg[128] = "";
        ASSERT_EQ(0, rebuilt->mapRuntimeData(rebuilt, parameters.data(), msg, sizeof msg)) << msg;
        cxArray* data = machine->getMachineData();
        corvex_standin::kinetra::Settings settings = corvex_standin::kinetra::settingsOf(data);
        cxDestroyArray(data);
        EXPECT_EQ(-9.81, settings.gravity[1]) << "the machine environment's gravity";
        settings.gravity[0] = 9.81 * std::sin(M_PI / 6);
        settings.gravity[1] = -9.81 * std::cos(M_PI / 6);
        corvex_standin::kinetra::Simulation live(machine->getMechanism(), settings), again(rebuilt, settings);
        live.run(1.0);
        again.run(1.0);
        const std::vector<double> q = live.jointPositions(joints[k]);
        ASSERT_EQ(1u, q.size());
        EXPECT_GT(std::fabs(q[0]), 0.01) << "the machine moved";
        EXPECT_EQ(q, again.jointPositions(joints[k]));
        ASSERT_EQ(live.bodyCount(), again.bodyCount());
    }
}

TEST_F(CodeGeneration, WithoutAFolderNothingIsWrittenAndTheCompileIsDone) {
    fm::setCodeGenerationPrefix("");
    fm::setHaveErrors(true);
    char message[16] = "";
    EXPECT_EQ(0, hook(modelId, message, sizeof message));
    EXPECT_EQ(1u, callsNamed("mech_cg_setup").size());
    EXPECT_TRUE(callsNamed("mech_cg_finish").empty());
    EXPECT_FALSE(exists(path("rt_mechanism.c")));
    EXPECT_FALSE(record()->isCompileDone());
    EXPECT_TRUE(record()->getMachines().empty()) << "the stop step ran: with errors in the diagram it destroys the machines";
    fm::setHaveErrors(false);
}

TEST_F(CodeGeneration, AHostErrorIsTheHooksMessageCutToTheBuffer) {
    interp::define("mech_cg_setup", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("Test:cg", "No code today.");
    });
    char message[256];
    std::memset(message, 'x', sizeof message);
    EXPECT_EQ(1, hook(modelId, message, sizeof message));
    EXPECT_NE(nullptr, std::strstr(message, "No code today.")) << message;
    EXPECT_TRUE(record()->isCompileDone()) << "the compile can still be generated";

    std::memset(message, 'x', sizeof message);
    EXPECT_EQ(1, hook(modelId, message, 6));
    EXPECT_EQ('\0', message[5]);
    EXPECT_EQ(5u, std::strlen(message));
    EXPECT_EQ('x', message[6]);

    std::memset(message, 'x', sizeof message);
    EXPECT_EQ(1, hook(modelId, message, 1));
    EXPECT_EQ('\0', message[0]);
    EXPECT_EQ('x', message[1]);

    // Without room for the terminating 0 nothing is written and nothing is done.
    std::memset(message, 'x', sizeof message);
    const std::size_t setups = callsNamed("mech_cg_setup").size();
    EXPECT_EQ(1, hook(modelId, message, 0));
    EXPECT_EQ('x', message[0]);
    EXPECT_EQ(setups, callsNamed("mech_cg_setup").size());
}

TEST_F(CodeGeneration, TheLookupRefusesWhatIsNotThere) {
    EXPECT_EQ(nullptr, exports->lookup(modelId, 2)) << "no third machine";
    EXPECT_EQ(nullptr, exports->lookup(ModelManager::instance().getNextId() + 5, 0));
    EXPECT_NE(std::string::npos, ut::capturedOutput().find("Torvanic Assertion"));
    EXPECT_EQ(exports->lookup(modelId, 1), machines[1]->getMechanism());
    // A hook call for a model without a record is an internal failure: result 1, buffer kept.
    char message[8] = "kept";
    EXPECT_EQ(1, hook(ModelManager::instance().getNextId() + 5, message, sizeof message));
    EXPECT_STREQ("kept", message);
    EXPECT_EQ(reinterpret_cast<void*>(&zfWarning), reinterpret_cast<void*>(exports->warning));
}

// Every mechanism's services carry the published entries at the same addresses: the compiler
// exports install their lookup in the services when the library loads, and keep it.
TEST_F(CodeGeneration, TheServicesCarryThePublishedEntries) {
    const MechanismServices* services = mechanisms[0]->services;
    ASSERT_EQ(getMechanismServices(), services);
    EXPECT_EQ(reinterpret_cast<void*>(exports->lookup), reinterpret_cast<void*>(services->exports.lookup));
    EXPECT_EQ(reinterpret_cast<void*>(exports->setFlag), reinterpret_cast<void*>(services->exports.setFlag));
    EXPECT_EQ(reinterpret_cast<void*>(exports->warning), reinterpret_cast<void*>(services->exports.warning));
    EXPECT_EQ(services->exports.lookup(modelId, 1), machines[1]->getMechanism());
    EXPECT_EQ(0, setMechanismLookup(nullptr));
    EXPECT_EQ(0, setMechanismLookup([](uint32_t, uint32_t) -> Mechanism* { return nullptr; }));
    EXPECT_EQ(reinterpret_cast<void*>(exports->lookup), reinterpret_cast<void*>(services->exports.lookup));
}

int destroyed = 0;
void countDestruction(Mechanism*) { ++destroyed; }

TEST_F(CodeGeneration, TheEngineChoosesWhetherMachinesDestroyItsData) {
    uint8_t* flag = exports->setFlag(1);
    EXPECT_EQ(flag, exports->setFlag(1));
    EXPECT_EQ(1, *flag);
    destroyed = 0;
    for (Mechanism* m : mechanisms) m->destroyEngine = countDestruction;
    Args a;
    feature(0, {a.text("KinetraChecksum"), a.text("clear"), a.text(kModel)});
    EXPECT_EQ(2, destroyed);

    ASSERT_EQ("", compile());
    exports->setFlag(0);
    EXPECT_EQ(0, *flag);
    destroyed = 0;
    for (Machine* m : record()->getMachines()) m->getMechanism()->destroyEngine = countDestruction;
    feature(0, {a.text("KinetraChecksum"), a.text("clear"), a.text(kModel)});
    EXPECT_EQ(0, destroyed);
}

}  // namespace
}  // namespace hosttest
