// The description of the engine's structures and the generated modules of a model's machines:
// the description checked against the C layout of the records by gcc, its polymorphic fields
// walked by their discriminators; then the pendulum, the four-bar (a cut joint) and a geared
// machine with a driver, compiled directly, generated as the code generation does it (run-time
// data and engineData cleared around each machine), compiled by gcc against libmechbuild and
// loaded: each getter rebuilds its machine's records field by field, its mapping function
// fills runtimeData as the in-process evaluation does, and the data module round-trips the
// parameter vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corvex/cg.h"
#include "corvex_standin/cg.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "ircodegen/structgen/brax_cg.hpp"
#include "mech/codegen/MechanismTypes.hpp"
#include "mech/codegen/RTCEmitter.hpp"
#include "mech/codegen/RTMechanismModule.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"
#include "SameMechanismRecords.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
using corvex_standin::cg::ScratchDir;
using corvex_standin::cg::SharedLibrary;

// ---- The description

// The structures in the order they are described, with their C sizes (Mechanism's described
// part ends where the engine's own slots begin).
struct Described {
    const char* name;
    std::size_t size;
};
const Described kStructures[] = {{"pmArrayRead", sizeof(pmArrayRead)},
                                 {"AxisRead", sizeof(AxisRead)},
                                 {"NameArrayRead", sizeof(NameArrayRead)},
                                 {"IndexArrayRead", sizeof(IndexArrayRead)},
                                 {"Sensor", sizeof(Sensor)},
                                 {"BodySensor", sizeof(BodySensor)},
                                 {"BodyActuator", sizeof(BodyActuator)},
                                 {"GeneralJointEngine", sizeof(GeneralJointEngine)},
                                 {"ScrewJointEngine", sizeof(ScrewJointEngine)},
                                 {"RevoluteRevoluteJointEngine", sizeof(RevoluteRevoluteJointEngine)},
                                 {"RevoluteSphericalJointEngine", sizeof(RevoluteSphericalJointEngine)},
                                 {"SphericalSphericalJointEngine", sizeof(SphericalSphericalJointEngine)},
                                 {"Joint", sizeof(Joint)},
                                 {"BodyEngine", sizeof(BodyEngine)},
                                 {"Body", sizeof(Body)},
                                 {"pmSpline", sizeof(pmSpline)},
                                 {"PointCurveConstraintEngine", sizeof(PointCurveConstraintEngine)},
                                 {"GearConstraintEngine", sizeof(GearConstraintEngine)},
                                 {"LinearDriverConstraintEngine", sizeof(LinearDriverConstraintEngine)},
                                 {"DistanceDriverConstraintEngine", sizeof(DistanceDriverConstraintEngine)},
                                 {"AngleDriverConstraintEngine", sizeof(AngleDriverConstraintEngine)},
                                 {"ParallelConstraintEngine", sizeof(ParallelConstraintEngine)},
                                 {"CVConstraintEngine", sizeof(CVConstraintEngine)},
                                 {"DisassembledConstraintEngine", sizeof(DisassembledConstraintEngine)},
                                 {"DisassembledSphConstraintEngine", sizeof(DisassembledSphConstraintEngine)},
                                 {"Constraint", sizeof(Constraint)},
                                 {"Branch", sizeof(Branch)},
                                 {"Connect", sizeof(Connect)},
                                 {"Recursion", sizeof(Recursion)},
                                 {"MachineData", sizeof(MachineData)},
                                 {"WarningFlags", sizeof(WarningFlags)},
                                 {"Mechanism", offsetof(Mechanism, mapRuntimeData)}};

std::size_t fieldAlignment(std::size_t size) { return size > 8 ? 8 : (size ? size : 1); }

TEST(MechanismTypes, EachStructureIsDescribedOnceInOrderAndSpansItsRecord) {
    brax_cg::context registry;
    brax_cg::struct_type& root = describeMechanismTypes(registry);
    EXPECT_EQ(&root, &registry.add_struct_type("Mechanism"));
    std::vector<std::string> described, pointerArrays;
    for (std::size_t t = 0; t < registry.num_tables(); ++t)
        if (auto* r = dynamic_cast<const brax_cg::reference_table_rec*>(&registry.table(t)))
            (r->level() == 1 ? described : pointerArrays).push_back(r->type_name());
    std::vector<std::string> expected;
    for (const Described& s : kStructures) expected.push_back(s.name);
    EXPECT_EQ(described, expected);
    // Arrays of pointers to records, each made once.
    std::sort(pointerArrays.begin(), pointerArrays.end());
    EXPECT_EQ(pointerArrays,
              (std::vector<std::string>{"Body", "Branch", "Connect", "Constraint", "Joint", "pmArrayRead"}));
    for (const Described& s : kStructures) {
        auto* reference =
            dynamic_cast<brax_parser::General_Reference_Type*>(registry.add_struct_type(s.name).reference());
        ASSERT_NE(reference, nullptr) << s.name;
        EXPECT_EQ(reference->stride(), s.size) << s.name;
    }
}

// Every described field where gcc puts the member of that name, and of its size: the walk
// reads live records by these offsets. The engine's nruntimeData is a 64-bit count of which
// the description reads the low half (little-endian), as the generated tables store it.
TEST(MechanismTypes, EveryFieldLiesWhereTheCompilerPutsItsMember) {
    brax_cg::context registry;
    describeMechanismTypes(registry);
    std::ostringstream checks;
    checks << "#include <stddef.h>\n";
    std::size_t count = 0;
    for (const Described& s : kStructures) {
        std::size_t offset = 0;
        for (const auto* field : registry.add_struct_type(s.name).fields()) {
            const std::size_t a = fieldAlignment(field->size());
            offset = (offset + a - 1) / a * a;
            checks << "_Static_assert(offsetof(" << s.name << ", " << field->name() << ") == " << offset << ", \""
                   << s.name << "." << field->name() << " at " << offset << "\");\n";
            if (std::string(s.name) != "Mechanism" || std::string(field->name()) != "nruntimeData")
                checks << "_Static_assert(sizeof(((" << s.name << " *)0)->" << field->name() << ") == " << field->size()
                       << ", \"" << s.name << "." << field->name() << " is " << field->size() << " bytes\");\n";
            offset += field->size();
            ++count;
        }
    }
    EXPECT_EQ(count, 243u);
    ScratchDir dir("mechtypes");
    const std::string source = dir.path() + "layout.c";
    std::FILE* f = std::fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(checks.str().c_str(), f);
    std::fclose(f);
    std::string error;
    const auto inputs = mechtest::generatedCodeInputs(error);
    ASSERT_TRUE(inputs) << error;
    auto result =
        corvex_standin::cg::compileSharedLibrary({source}, dir.path() + "layout.so", *inputs);
    EXPECT_TRUE(result.ok()) << result.output;
}

// Counts the objects of each table of a parse, by type name.
class TableCounter : public brax_cg::emitter {
public:
    void start() override {}
    void add_table(unsigned long, const char* name, unsigned long level, unsigned long count) override {
        if (level == 1) counts[name] += count;
    }
    void add_table(unsigned long, brax_cg::builtin_type_tag, unsigned long, unsigned long) override {}
    void start_table(unsigned long) override {}
    void add_table_entry(unsigned long, const char*, unsigned long, unsigned long) override {}
    void add_table_entry(unsigned long, const char*, brax_cg::builtin_type_tag, void*) override {}
    void add_table_entry(unsigned long, const char*) override {}
    void end(unsigned long, unsigned long) override {}
    std::map<std::string, unsigned long> counts;
};

// A joint's or constraint's engine record is walked as the structure its type selects; a type
// without an alternative (0 for joints, 10 and values past the list for constraints) falls
// back on the polymorphic type's default.
TEST(MechanismTypes, TheTypeFieldChoosesTheEngineRecord) {
    brax_cg::context registry;
    brax_cg::struct_type& root = describeMechanismTypes(registry);
    alignas(8) static unsigned char engine[256];  // zero: every pointer in it is null
    const std::vector<std::pair<int32_t, std::string>> joints = {{0, "ScrewJointEngine"},
                                                                 {SCREWJOINTTYPE, "ScrewJointEngine"},
                                                                 {GENERALJOINTTYPE, "GeneralJointEngine"},
                                                                 {REVREVJOINTTYPE, "RevoluteRevoluteJointEngine"},
                                                                 {REVSPHJOINTTYPE, "RevoluteSphericalJointEngine"},
                                                                 {SPHSPHJOINTTYPE, "SphericalSphericalJointEngine"}};
    const std::vector<std::pair<int32_t, std::string>> constraints = {
        {CVCONSTRAINTTYPE, "CVConstraintEngine"},
        {GEARCONSTRAINTTYPE, "GearConstraintEngine"},
        {SCREWCONSTRAINTTYPE, "ScrewJointEngine"},
        {GENERALJOINTCONSTRAINTTYPE, "GeneralJointEngine"},
        {PARALLELCONSTRAINTTYPE, "ParallelConstraintEngine"},
        {POINTCURVECONSTRAINTTYPE, "PointCurveConstraintEngine"},
        {ANGLEDRIVERTYPE, "AngleDriverConstraintEngine"},
        {LINEARDRIVERTYPE, "LinearDriverConstraintEngine"},
        {DISTANCEDRIVERTYPE, "DistanceDriverConstraintEngine"},
        {10, "CVConstraintEngine"},
        {REVREVCONSTRAINTTYPE, "RevoluteRevoluteJointEngine"},
        {REVSPHCONSTRAINTTYPE, "RevoluteSphericalJointEngine"},
        {SPHSPHCONSTRAINTTYPE, "SphericalSphericalJointEngine"},
        {DISASSEMBLEDREVOLUTETYPE, "DisassembledConstraintEngine"},
        {DISASSEMBLEDCYLINDRICALTYPE, "DisassembledConstraintEngine"},
        {DISASSEMBLEDPRISMATICTYPE, "DisassembledConstraintEngine"},
        {DISASSEMBLEDSPHERICALTYPE, "DisassembledSphConstraintEngine"},
        {18, "CVConstraintEngine"}};
    const std::set<std::string> engines = {"ScrewJointEngine",
                                           "GeneralJointEngine",
                                           "RevoluteRevoluteJointEngine",
                                           "RevoluteSphericalJointEngine",
                                           "SphericalSphericalJointEngine",
                                           "GearConstraintEngine",
                                           "CVConstraintEngine",
                                           "LinearDriverConstraintEngine",
                                           "DistanceDriverConstraintEngine",
                                           "AngleDriverConstraintEngine",
                                           "ParallelConstraintEngine",
                                           "PointCurveConstraintEngine",
                                           "DisassembledConstraintEngine",
                                           "DisassembledSphConstraintEngine"};
    auto walked = [&](const Mechanism& m) {
        TableCounter counter;
        registry.parse(counter, root, const_cast<Mechanism*>(&m));
        std::vector<std::string> found;
        for (const auto& c : counter.counts)
            if (c.second && engines.count(c.first)) found.push_back(c.first);
        return found;
    };
    for (const auto& c : joints) {
        Joint joint = {};
        joint.type = c.first;
        joint.compile = engine;
        Body body = {};
        Body* bodies[1] = {&body};
        Joint* jointList[1] = {&joint};
        Branch branch = {1, bodies, jointList, nullptr};
        branch.pred = &branch;
        Branch* branches[1] = {&branch};
        Mechanism m = {};
        m.nbranches = 1;
        m.branch = branches;
        EXPECT_EQ(walked(m), std::vector<std::string>{c.second}) << "joint type " << c.first;
    }
    for (const auto& c : constraints) {
        Constraint constraint = {};
        constraint.type = c.first;
        constraint.compile = engine;
        Constraint* list[1] = {&constraint};
        Mechanism m = {};
        m.nconstraints = 1;
        m.constraint = list;
        EXPECT_EQ(walked(m), std::vector<std::string>{c.second}) << "constraint type " << c.first;
    }
}

// ---- The generated modules of three machines

// A carrier welded to the ground with two wheels hinged to it about World z, 1 m apart, and a
// gear between the wheels (radii 40 cm and 0.6 m); a linear driver holds the follower wheel's
// foot along World y from a second ground.
std::vector<double> drawGears() {
    using namespace mechdiagram;
    fm::addModel("gears");
    const double ground = mechtest::drawGround("gears/Ground", "m", {0, 0, 0});
    const double mount = addJoint("gears/Mount", {kWeld});
    const double carrier = drawBar("gears/Carrier", 1.0, 0, 0, 1, 0);
    const double baseHinge = addJoint("gears/Base hinge", {kHinge});
    const double baseWheel = drawBar("gears/Base wheel", 1.0, 0, 0, 0, -1);
    const double followerHinge = addJoint("gears/Follower hinge", {kHinge});
    const double followerWheel = drawBar("gears/Follower wheel", 1.0, 1, 0, 1, -1);
    const double gear =
        drawBlock("gears/Gear", "GearConstraint", {{"BaseRadiusUnits", "cm"}, {"FollowerRadiusUnits", "m"}});
    fm::setDialogNumbers(gear, "BaseRadius", {40});
    fm::setDialogNumbers(gear, "FollowerRadius", {0.6});
    const double anchor = mechtest::drawGround("gears/Anchor", "m", {1, -2, 0});
    const double driver = drawBlock("gears/Driver", "LinearDriver", {{"GlobalCoordinate", "Y"}});
    wireJoint(mount, fm::addPort(ground, "RConn", "GND"), fm::addPort(carrier, "LConn", "CS1"));
    wireJoint(baseHinge, fm::addPort(carrier, "RConn", "CG"), fm::addPort(baseWheel, "LConn", "CS1"));
    wireJoint(followerHinge, fm::addPort(carrier, "RConn", "CS2"), fm::addPort(followerWheel, "LConn", "CS1"));
    wireJoint(gear, fm::addPort(baseWheel, "RConn", "CS2"), fm::addPort(followerWheel, "RConn", "CG"));
    wireJoint(driver, fm::addPort(anchor, "RConn", "GND"), fm::addPort(followerWheel, "RConn", "CS2"));
    return {ground, mount, carrier, baseHinge, baseWheel, followerHinge, followerWheel, gear, anchor, driver};
}

RuntimeDataContext& contextOf(Machine& m) { return *m.getKernel()->getRuntimeDataContext(); }

// The three modules of the machines under the prefix, as the code generation writes them.
void generate(const std::string& prefix, const std::vector<Machine*>& machines) {
    RTMechanismModule module(prefix.c_str(), "rt_mechanism", "rt_mechanism_map");
    RTCEmitter data(prefix.c_str(), "rt_mechanism_data");
    for (Machine* m : machines) addMachineModules(module, data, m);
    module.finish();
    data.close();
}

struct MachineCase {
    const char* name;
    std::size_t index;
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

typedef Mechanism* (*Getter)();
typedef void (*ToStructure)(const double*, void*);
typedef void (*ToVector)(const void*, double*);

// The pendulum, the four-bar and the geared machine compiled once; their modules generated
// into one folder, compiled into one library and loaded.
class GeneratedMechanisms : public ::testing::TestWithParam<MachineCase> {
protected:
    static void SetUpTestSuite() {
        corvex_standin::ut::captureOutput(true);
        fm::reset();
        const mechdiagram::Diagram p = mechdiagram::drawPendulum();
        const mechdiagram::FourBar f = mechdiagram::drawFourBar();
        const std::vector<double> g = drawGears();
        const std::pair<std::string, std::vector<double>> models[] = {
            {p.model, p.blocks}, {f.model, f.blocks}, {"gears", g}};
        machines_ = new std::vector<std::unique_ptr<Machine>>;
        dir_ = new ScratchDir("mechmodules");
        problem_ = new std::string;
        std::vector<Machine*> list;
        for (const auto& model : models) {
            machines_->emplace_back(new Machine(mechdiagram::readKernel(model.first, model.second)));
            Machine* m = machines_->back().get();
            *problem_ += mechtest::errorOf([&] {
                m->compile();
                m->postCompile();
            });
            list.push_back(m);
        }
        if (!problem_->empty()) return;
        // A prefix without the final "/": the files go into the folder all the same.
        *problem_ = mechtest::errorOf([&] { generate(dir_->path().substr(0, dir_->path().size() - 1), list); });
        if (!problem_->empty()) return;
        const auto inputs = mechtest::generatedCodeInputs(*problem_);
        if (!inputs) return;
        auto result = corvex_standin::cg::compileSharedLibrary(
            {path("rt_mechanism.c"), path("rt_mechanism_map.c"), path("rt_mechanism_data.c")},
            path("rt.so"), *inputs);
        if (!result.ok()) {
            *problem_ = result.output;
            return;
        }
        library_ = new SharedLibrary(path("rt.so"));
        if (!library_->isOpen()) *problem_ = library_->error();
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
        delete machines_;
        machines_ = nullptr;
        if (problem_ && !problem_->empty()) dir_->keep();
        delete dir_;
        delete problem_;
        corvex_standin::ut::captureOutput(false);
    }
    void SetUp() override { ASSERT_TRUE(library_ && problem_->empty()) << *problem_; }

    static std::string path(const std::string& file) { return dir_->path() + file; }
    static Machine& machine(std::size_t k) { return *(*machines_)[k]; }
    Machine& machine() const { return machine(GetParam().index); }
    // The library's symbol of that stem for the machine.
    template <class T>
    static T symbol(const std::string& stem, Machine& m) {
        return reinterpret_cast<T>(library_->symbol((stem + m.getIdentifier().c_str()).c_str()));
    }
    template <class T>
    T symbol(const std::string& stem) const {
        return symbol<T>(stem, machine());
    }
    static Mechanism* rebuilt(Machine& m) {
        Getter get = symbol<Getter>("rt_get_mechanism_", m);
        return get ? get() : nullptr;
    }
    Mechanism* rebuilt() const { return rebuilt(machine()); }
    // The mapping function of the rebuilt mechanism on the input; the message when it fails.
    static std::string map(Mechanism* m, const pmu::vector<double>& input, uint32_t size = 512) {
        std::vector<char> msg(size + 2, 'x');
        msg[size + 1] = '\0';
        const unsigned char status = m->mapRuntimeData(m, input.data(), msg.data(), size);
        EXPECT_EQ(msg[size], 'x') << "written past the message buffer";
        if (!status) return "";
        return size ? std::string(msg.data()) : "(failed)";
    }

    static std::vector<std::unique_ptr<Machine>>* machines_;
    static ScratchDir* dir_;
    static SharedLibrary* library_;
    static std::string* problem_;
};

std::vector<std::unique_ptr<Machine>>* GeneratedMechanisms::machines_ = nullptr;
ScratchDir* GeneratedMechanisms::dir_ = nullptr;
SharedLibrary* GeneratedMechanisms::library_ = nullptr;
std::string* GeneratedMechanisms::problem_ = nullptr;

void expectSameValues(const pmu::vector<double>& expected, const double* actual) {
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_LE(std::fabs(expected[k] - actual[k]), 1e-14 * std::max(1.0, std::fabs(expected[k]))) << "value " << k;
}

TEST_P(GeneratedMechanisms, TheGetterRebuildsTheLiveRecordsOnce) {
    Mechanism* m = rebuilt();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, rebuilt()) << "a second call rebuilds nothing";
    const Mechanism* live = machine().getMechanism();
    EXPECT_NE(live->engineError, nullptr);
    mechtest::SameRecords same(live, m, false);
    same.run();
    EXPECT_EQ(same.counts["Branch"], live->nbranches);
    EXPECT_EQ(same.counts["Constraint"], live->nconstraints);
    EXPECT_EQ(reinterpret_cast<void*>(m->mapRuntimeData), symbol<void*>("rt_map_mechanism_params_"));
    // The live records have their run-time data back.
    EXPECT_TRUE(std::any_of(live->runtimeData, live->runtimeData + live->nruntimeData, [](double v) { return v != 0; }));
    for (const char* stem : {"rt_mech_visited_", "rt_mech_visited_loc_"}) {
        auto* word = symbol<int32_t*>(stem);
        ASSERT_NE(word, nullptr) << stem;
        EXPECT_EQ(*word, 0) << stem;
    }
}

TEST_P(GeneratedMechanisms, TheMappingFunctionFillsTheRunTimeDataAsTheContextDoes) {
    Mechanism* m = rebuilt();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mapRuntimeData, nullptr);
    RuntimeDataContext& context = contextOf(machine());
    const pmu::vector<double> parameters = context.getParameterVector();
    const pmu::vector<double> outputs = context.getOutputVector();
    EXPECT_EQ(map(m, parameters), "");
    expectSameValues(outputs, m->runtimeData);
    mechtest::SameRecords(machine().getMechanism(), m, true).run();

    // Every length, mass and inertia 1.25 times as large: the same machine, scaled.
    pmu::vector<double> tuned = parameters;
    for (double& v : tuned) v *= 1.25;
    EXPECT_EQ(mechtest::errorOf([&] { context.updateParameters(tuned); }), "");
    EXPECT_NE(context.getOutputVector(), outputs);
    EXPECT_EQ(map(m, tuned), "");
    expectSameValues(context.getOutputVector(), m->runtimeData);
    mechtest::SameRecords(machine().getMechanism(), m, true).run();
    EXPECT_EQ(mechtest::errorOf([&] { context.updateParameters(parameters); }), "");
}

// Each machine's parameter structure takes every value of the vector and gives it back in
// its place.
TEST_F(GeneratedMechanisms, TheDataModuleRoundTripsEachParameterVector) {
    for (std::size_t m = 0; m < machines_->size(); ++m) {
        const std::string id = machine(m).getIdentifier().c_str();
        auto toStructure = symbol<ToStructure>("rt_vector_to_machine_parameters_", machine(m));
        auto toVector = symbol<ToVector>("rt_machine_parameters_to_vector_", machine(m));
        ASSERT_TRUE(toStructure && toVector) << id;
        const std::size_t n = contextOf(machine(m)).getParameterVector().size();
        ASSERT_GT(n, 0u);
        std::vector<double> vector(n), back(n, -1.0);
        for (std::size_t k = 0; k < n; ++k) vector[k] = 0.5 + static_cast<double>(k);
        // At most one member per value and one per parameter without values.
        std::vector<double> structure(2 * n + 16, -7.0);
        toStructure(vector.data(), structure.data());
        toVector(structure.data(), back.data());
        EXPECT_EQ(back, vector) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, GeneratedMechanisms,
                         ::testing::Values(MachineCase{"Pendulum", 0}, MachineCase{"FourBar", 1},
                                           MachineCase{"GearsAndDriver", 2}),
                         [](const ::testing::TestParamInfo<MachineCase>& i) { return std::string(i.param.name); });

// The gear's walks reach the hinges' records, which the branches reach too: one rebuilt record
// each, so that the gear and the tree see the same joint.
TEST_F(GeneratedMechanisms, TheGearsWalksShareTheBranchesJoints) {
    const Mechanism* live = machine(2).getMechanism();
    const Mechanism* m = rebuilt(machine(2));
    ASSERT_NE(m, nullptr);
    const Constraint* gear = nullptr;
    for (int32_t k = 0; k < m->nconstraints; ++k)
        if (m->constraint[k]->type == GEARCONSTRAINTTYPE) gear = m->constraint[k];
    ASSERT_NE(gear, nullptr);
    const auto* engine = static_cast<const GearConstraintEngine*>(gear->compile);
    ASSERT_EQ(engine->nWalk1, 1);
    ASSERT_EQ(engine->nWalk2, 1);
    std::set<const Joint*> treeJoints;
    for (int32_t b = 0; b < m->nbranches; ++b)
        for (int32_t k = 0; k < m->branch[b]->njoints; ++k) treeJoints.insert(m->branch[b]->joint[k]);
    EXPECT_TRUE(treeJoints.count(engine->joint1[0]));
    EXPECT_TRUE(treeJoints.count(engine->joint2[0]));
    EXPECT_STREQ(engine->joint1[0]->blockName, "gears/Base hinge");
    EXPECT_STREQ(engine->joint2[0]->blockName, "gears/Follower hinge");
    EXPECT_EQ(live->nconstraints, 2);
}

// A failed check stops the generated function with the message the in-process update gives
// after the block's path, cut to the caller's buffer.
TEST_F(GeneratedMechanisms, AFailedCheckGivesTheContextsMessage) {
    Machine& pendulum = machine(0);
    RuntimeDataContext& context = contextOf(pendulum);
    RTUserDataList list;
    context.getUserData(list);
    const RTUserData* axis = nullptr;
    for (const RTUserData& d : list)
        if (std::string(d.blockPath.c_str()) == "pendulum/Joint2" && std::string(d.parameterName) == "R1Axis") axis = &d;
    ASSERT_NE(axis, nullptr);
    pmu::vector<double> tuned = context.getParameterVector();
    for (uint64_t k = axis->first; k < axis->end; ++k) tuned[k] = 0.0;
    const std::string refusal = mechtest::errorOf([&] { context.updateParameters(tuned); });
    ASSERT_NE(refusal, "");
    const std::string expected = "pendulum/Joint2: " + refusal;
    Mechanism* m = rebuilt(pendulum);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(map(m, tuned), expected);
    EXPECT_EQ(map(m, tuned, 8), expected.substr(0, 7));
    EXPECT_EQ(map(m, tuned, 0), "(failed)");
    EXPECT_EQ(map(m, context.getParameterVector()), "") << "the context kept its values";
}

// One module of three getters, each with its two exported words, referring to the map header;
// one map header of three functions, each with its machine's work array.
TEST_F(GeneratedMechanisms, TheModulesHoldOneEntryPerMachine) {
    const std::string header = mechtest::readText(path("rt_mechanism.h"));
    const std::string mapHeader = mechtest::readText(path("rt_mechanism_map.h"));
    const std::string mapSource = mechtest::readText(path("rt_mechanism_map.c"));
    auto occurrences = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences(header, "#include \"rt_mechanism_map.h\"\n"), 1u) << header;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string id = machine(k).getIdentifier().c_str();
        EXPECT_EQ(occurrences(header, "extern Mechanism *rt_get_mechanism_" + id + "(void);\n"), 1u) << header;
        EXPECT_EQ(occurrences(header, "extern int32_t rt_mech_visited_" + id + ";\n"), 1u) << header;
        EXPECT_EQ(occurrences(header, "extern int32_t rt_mech_visited_loc_" + id + ";\n"), 1u) << header;
        EXPECT_EQ(occurrences(mapHeader, "extern boolean_T rt_map_mechanism_params_" + id +
                                             "(Mechanism *, const real_T *, char_T *, uint32_T);\n"),
                  1u)
            << mapHeader;
        const std::string head = "boolean_T rt_map_mechanism_params_" + id +
                                 "(Mechanism * mechanism, const real_T * input, char_T * msg, uint32_T msg_size)\n{\n"
                                 "    static real_T work[" +
                                 std::to_string(contextOf(machine(k)).getWorkVector().size()) +
                                 "];\n    real_T *output = 0;\n    boolean_T error = 0;\n"
                                 "    output = mechanism->runtimeData;\n";
        EXPECT_EQ(occurrences(mapSource, head), 1u) << mapSource.substr(0, 600);
    }
    EXPECT_EQ(occurrences(mapSource, "    return error;\n}\n"), 3u);
}

// ---- The module without machines, refusals and the IR library's failures

class MechanismModule : public ::testing::Test {
protected:
    void SetUp() override { corvex_standin::ut::captureOutput(true); }
    void TearDown() override {
        corvex_standin::ut::captureOutput(false);
        if (HasFailure()) dir.keep();
    }
    std::string folder() const { return dir.path().substr(0, dir.path().size() - 1); }
    ScratchDir dir{"mechmodule"};
};

// Without machines both modules are written, empty, whether the prefix ends in "/" or not, and
// compile.
TEST_F(MechanismModule, WithoutMachinesBothModulesAreWrittenEmpty) {
    for (const std::string& prefix : {folder(), dir.path()}) {
        for (const char* file : {"rt_mechanism.c", "rt_mechanism.h", "rt_mechanism_map.c", "rt_mechanism_map.h"})
            std::remove((dir.path() + file).c_str());
        const long blocks = corvex_standin::ut::liveBlocks();
        {
            RTMechanismModule module(prefix.c_str(), "rt_mechanism", "rt_mechanism_map");
            module.finish();
        }
        EXPECT_EQ(corvex_standin::ut::liveBlocks(), blocks) << prefix;
        const std::string header = mechtest::readText(dir.path() + "rt_mechanism.h");
        EXPECT_NE(header.find("#include \"rt_mechanism_map.h\""), std::string::npos) << prefix;
        EXPECT_EQ(header.find("rt_get_mechanism_"), std::string::npos) << header;
        EXPECT_EQ(mechtest::readText(dir.path() + "rt_mechanism_map.h"),
                  "#ifndef __rt_mechanism_map_h__\n#define __rt_mechanism_map_h__\n#endif /* __rt_mechanism_map_h__ */\n");
    }
    std::string error;
    const auto inputs = mechtest::generatedCodeInputs(error);
    ASSERT_TRUE(inputs) << error;
    auto result = corvex_standin::cg::compileSharedLibrary(
        {dir.path() + "rt_mechanism.c", dir.path() + "rt_mechanism_map.c"}, dir.path() + "empty.so",
        *inputs);
    EXPECT_TRUE(result.ok()) << result.output;
}

// The machine identifier comes from the model's name: one that is no C identifier is refused
// before anything of the machine is written, and the module stays usable.
TEST_F(MechanismModule, AMachineIdentifierThatIsNoCIdentifierIsRefused) {
    fm::reset();
    const std::vector<double> blocks = mechdiagram::drawChain("two words", 1);
    Machine machine(mechdiagram::readKernel("two words", blocks));
    ASSERT_EQ(mechtest::errorOf([&] {
                  machine.compile();
                  machine.postCompile();
              }),
              "");
    ASSERT_EQ(std::string(machine.getIdentifier().c_str()).rfind("two words_", 0), 0u);
    RTMechanismModule module(folder().c_str(), "rt_mechanism", "rt_mechanism_map");
    const std::string error = mechtest::errorOf([&] { module.addMachine(&machine); });
    EXPECT_EQ(error, "The machine identifier \"" + std::string(machine.getIdentifier().c_str()) +
                         "\" is not a C identifier: no code can be generated for the machine.");
    module.finish();
    EXPECT_EQ(mechtest::readText(dir.path() + "rt_mechanism_map.c"), "");
    EXPECT_EQ(mechtest::readText(dir.path() + "rt_mechanism.h").find("two"), std::string::npos);
}

// A map folder that cannot be written is an error naming the file, raised by the constructor.
TEST_F(MechanismModule, AnUnwritableFolderIsAnErrorNamingTheFile) {
    const std::string prefix = dir.path() + "missing";
    EXPECT_EQ(mechtest::errorOf([&] { RTMechanismModule module(prefix.c_str(), "rt_mechanism", "rt_mechanism_map"); }),
              "The file \"" + prefix + "/rt_mechanism_map.c\" cannot be opened for writing: No such file or directory");
}

// The IR library's fatal errors and failed assertions leave as PMAssertion after its text is
// printed; its memory comes from and goes back to the host allocator.
TEST_F(MechanismModule, TheIrContextsFailuresAreAssertions) {
    const long blocks = corvex_standin::ut::liveBlocks();
    CG_Ctx* context = createMechCgContext();
    ASSERT_NE(context, nullptr);
    EXPECT_GT(corvex_standin::ut::liveBlocks(), blocks);
    corvex_standin::ut::clearCapturedOutput();
    EXPECT_TRUE(mechtest::raisesAssertion([&] { cg_ctx_type(context, 999); }));
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("999"), std::string::npos)
        << corvex_standin::ut::capturedOutput();
    EXPECT_NE(corvex_standin::ut::capturedOutput().find("Fatal error thown by cg_ir."), std::string::npos)
        << corvex_standin::ut::capturedOutput();
    // A module the emitter refuses: a name that is no C identifier.
    CG_Scope* bad = cg_scope_create(cg_ctx_global_scope(context), "no module", nullptr);
    EXPECT_TRUE(mechtest::raisesAssertion([&] { cg_c_emit_module(bad, dir.path().c_str(), 0); }));
    cg_ctx_destroy(context);
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), blocks);
}

}  // namespace
