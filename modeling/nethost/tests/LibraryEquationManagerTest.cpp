// Compiled equation libraries: a hand-written library of x' = -k x (inputs time and x), built by
// gcc, loaded by path and set up for an element of a network built in the library's kernel
// context; the entry's two names and the record it fills; load failures; a library rebuilt
// while loaded; and the builder functions' answers to null handles, unknown names and indices.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "nethost/LibraryEquationManager.hpp"
#include "nethost/tests/NetworkItemsTest.hpp"
// After the kernel's headers: their method ids stand.
#include "ne_kqi_pub.h"

using namespace nethost_test;
namespace cg = corvex_standin::cg;

namespace {

// x' = -k x. The set-up function follows the builder interface's order: the group, its inputs
// (time, then x), the equation with its differential input and its methods, the set-up data.
// EXPORT_UNDERSCORE names the entry "_cxeFunction" (the library is then built without the common
// entry source); NO_SETUP leaves the set-up function out of the record; MARK is what
// decay_build reads, telling one build from another.
char const* const kDecaySource = R"(#include "ne_kqi_pub.h"

#ifndef MARK
#define MARK 1
#endif
const int decay_build = MARK;
int decay_entries = 0;
void* decay_words[2] = {(void*)1, (void*)1};

typedef struct DecayData { double k; } DecayData;

static void* setup_eqn(const NeElementEquationGroupInfo* info) {
    DecayData* d = (DecayData*)pmu_calloc(1, sizeof *d);
    const double* k = (const double*)ne_eqn_get_real_parameter(info, "k");
    if (k && ne_eqn_get_parameter_length(info, "k") == 1) d->k = *k;
    return d;
}
static void cleanup_eqn(void* data) { pmu_free(data); }
static double k_of(const NeEqMethodInput* in) { return ((const DecayData*)ne_eq_input_get_data(in))->k; }

static void eqn_m1(const NeEqMethodInput* in, void* out) { (void)in; ((double*)out)[0] = 1.0; }
static void eqn_f(const NeEqMethodInput* in, void* out) {
    ((double*)out)[0] = -k_of(in) * ne_eq_input_get_input_vector(in)[1] * MARK;
}
static void eqn_vmf(const NeEqMethodInput* in, void* out) { (void)in; ((unsigned char*)out)[0] = 0; }
static void eqn_df_p(const NeEqMethodInput* in, void* out) {
    (void)in;
    ((unsigned char*)out)[0] = 0;
    ((unsigned char*)out)[1] = 1;
}
static void eqn_df(const NeEqMethodInput* in, void* out) {
    ((double*)out)[0] = 0.0;
    ((double*)out)[1] = -k_of(in);
}

static NeEquationGroup* setup(NeLibraryElementBuilder* builder) {
    NeEquationGroup* group = ne_builder_add_group(builder);
    ne_eqn_group_add_input(group, ne_builder_get_time(builder));
    ne_eqn_group_add_input(group, ne_builder_get_element_variable(builder, "x", 0));
    NeEquation* equation = ne_eqn_group_add_equation(group);
    ne_eqn_set_m(equation, 1);
    ne_eqn_set_method(equation, NE_EQ_M1, eqn_m1);
    ne_eqn_set_method(equation, NE_EQ_F, eqn_f);
    ne_eqn_set_method(equation, NE_EQ_VMF, eqn_vmf);
    ne_eqn_set_method(equation, NE_EQ_DF_P, eqn_df_p);
    ne_eqn_set_method(equation, NE_EQ_DF, eqn_df);
    ne_eqn_group_set_setup_cleanup_fcn(group, setup_eqn, cleanup_eqn);
    return group;
}

void ne_eqn_gateway(NeGatewayInfo* info) {
    ++decay_entries;
    decay_words[0] = info->reserved0;
    decay_words[1] = info->reserved1;
#ifndef NO_SETUP
    ne_eqn_gateway_set_setup_fcn(info, setup);
#endif
}

#ifdef EXPORT_UNDERSCORE
void _cxeFunction(NeGatewayInfo* info) { ne_eqn_gateway(info); }
#endif
)";

// The library variants, built once per process into one folder.
struct DecayLibraries {
    DecayLibraries() : folder("decay_libraries") {
        source = folder.path() + "decay.c";
        std::ofstream(source) << kDecaySource;
        entry = folder.path() + "decay.so";
        underscore = folder.path() + "decay_underscore.so";
        noSetup = folder.path() + "decay_no_setup.so";
        noEntry = folder.path() + "decay_no_entry.so";
        build({source, cg::rtDirectory() + "/ne_kqi_entry.c"}, entry, {});
        build({source}, underscore, {"-DEXPORT_UNDERSCORE"});
        build({source, cg::rtDirectory() + "/ne_kqi_entry.c"}, noSetup, {"-DNO_SETUP"});
        build({source}, noEntry, {});
    }
    void build(std::vector<std::string> const& sources, std::string const& output,
               std::vector<std::string> const& defines) {
        cg::CompileResult r = cg::compileSharedLibrary(sources, output, defines);
        EXPECT_TRUE(r.ok()) << r.output;
    }
    // A copy of the main library at path, built with decay_build = mark.
    void buildAt(std::string const& path, int mark) {
        build({source, cg::rtDirectory() + "/ne_kqi_entry.c"}, path,
              {"-DMARK=" + std::to_string(mark)});
    }

    cg::ScratchDir folder;
    std::string source, entry, underscore, noSetup, noEntry;
};

DecayLibraries& libraries() {
    static DecayLibraries* made = new DecayLibraries;  // built once; its folder stays to the end
    return *made;
}

// A global of a loaded library, through a second handle of the same image.
template <class T>
T libraryGlobal(std::string const& path, char const* name) {
    cg::SharedLibrary library(path);
    EXPECT_TRUE(library.isOpen()) << library.error();
    void* symbol = library.symbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol ? *static_cast<T*>(symbol) : T();
}

// The element schema "Decay" (parameter k = 2.5 1/s, component variable x with required
// initial value 1) and a network "decaying" of one element "d".
class LibraryEquations : public NetHostTest {
protected:
    LibraryEquations()
        : decay(SpringLibrary::make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA,
                                                       "Decay")),
          network(ne::get_kq_context()->createNetwork("decaying")) {
        ne::SchemaManager& s = decay->getSchemaManager();
        auto& k = dynamic_cast<ne::Parameter&>(*s.createItem(ne::SchemaItemTypeId::PARAMETER, "k"));
        k.setDataTypeRec(realType("1/s"));
        k.setDefaultValue(realValue(2.5, "1/s"));
        auto& x = dynamic_cast<ne::ComponentVariable&>(
            *s.createItem(ne::SchemaItemTypeId::COMPONENT_VARIABLE, "x"));
        x.setUnit(unitOf("1"));
        x.setInitialValue(realValue(1, "1"));
        decay->setSetupInfo(&setupCode);
        element = &dynamic_cast<ne::LibraryElement&>(
            *network->getAssembly().addItem(ne::AssemblyItemTypeId::LIBRARY_ELEMENT, "d", decay));
    }
    ~LibraryEquations() override {
        system.reset();
        network.reset();
        decay->releaseReference();
    }

    // Builds the network with equations as the element's set-up; the build's first error id, or
    // "" when it succeeds.
    std::string build(std::function<void(ne::LibraryElementBuilder&)> equations) {
        setupCode.equations = std::move(equations);
        return buildInto(*network, system);
    }

    StandardUnitRegistry units;
    ne::ElementSchema* decay;
    std::unique_ptr<ne::Network, NetworkDeleter> network;
    ne::LibraryElement* element = nullptr;
    FunctionSetup setupCode;
    std::unique_ptr<ne::EquationSystem, SystemDeleter> system;
};

}  // namespace

TEST_F(LibraryEquations, AHandWrittenLibraryDeclaresTheElementsGroupAndItsMethodsRun) {
    DecayLibraries& l = libraries();
    ne::LibraryEquationManager manager(l.entry);
    EXPECT_EQ(manager.getName().str(), l.entry);
    // The entry ran once, on a zero-filled record.
    {
        cg::SharedLibrary library(l.entry);
        auto const* entries = static_cast<int const*>(library.symbol("decay_entries"));
        auto const* words = static_cast<void* const*>(library.symbol("decay_words"));
        ASSERT_TRUE(entries && words);
        EXPECT_EQ(*entries, 1);
        EXPECT_EQ(words[0], nullptr);
        EXPECT_EQ(words[1], nullptr);
    }

    ne::EquationGroup* group = nullptr;
    ne::VariableElement const* time = nullptr;
    ne::VariableElement const* x = nullptr;
    ASSERT_EQ(build([&](ne::LibraryElementBuilder& builder) {
                  group = manager.setupEquations(builder);
                  time = builder.getTime()->getElement(0);
                  x = builder.getVariable("x")->getElement(0);
              }),
              "");
    ASSERT_NE(group, nullptr);
    // Inputs in call order: time, then x; the equation defines der(x), which it could only if
    // its differential input came after both inputs.
    ASSERT_EQ(group->getNumInputs(), 2u);
    EXPECT_EQ(group->getInput(0), time);
    EXPECT_EQ(group->getInput(1), x);
    ASSERT_EQ(group->getNumEquations(), 1u);
    ne::Equation const& equation = group->getEquation(0);
    EXPECT_EQ(equation.getDifferentialInput(), 1u);
    for (NeEqMethodIdTag id : {NE_EQ_M1, NE_EQ_F, NE_EQ_VMF, NE_EQ_DF_P, NE_EQ_DF})
        EXPECT_NE(equation.getMethod(id), nullptr) << id;
    EXPECT_EQ(equation.getMethod(NE_EQ_M2), nullptr);

    // The set-up data hold the element's k; the methods read them and the input values.
    void* data = group->createSetupData();
    ASSERT_NE(data, nullptr);
    double values[] = {0.5, 4.0};
    NeEqMethodInput input{values, nullptr, data};
    double m = 0, f = 0, df[2] = {7, 7};
    unsigned char pattern[2] = {9, 9}, modal = 9;
    equation.getMethod(NE_EQ_M1)(&input, &m);
    equation.getMethod(NE_EQ_F)(&input, &f);
    equation.getMethod(NE_EQ_VMF)(&input, &modal);
    equation.getMethod(NE_EQ_DF_P)(&input, pattern);
    equation.getMethod(NE_EQ_DF)(&input, df);
    group->releaseSetupData(data);
    EXPECT_EQ(m, 1.0);
    EXPECT_EQ(f, -2.5 * 4.0);
    EXPECT_EQ(modal, 0);
    EXPECT_EQ(pattern[0], 0);
    EXPECT_EQ(pattern[1], 1);
    EXPECT_EQ(df[0], 0.0);
    EXPECT_EQ(df[1], -2.5);
}

TEST_F(LibraryEquations, TheEntryIsFoundUnderItsUnderscoreNameAlone) {
    DecayLibraries& l = libraries();
    ne::LibraryEquationManager manager(l.underscore);
    EXPECT_EQ(libraryGlobal<int>(l.underscore, "decay_entries"), 1);
    ne::EquationGroup* group = nullptr;
    ASSERT_EQ(
        build([&](ne::LibraryElementBuilder& builder) { group = manager.setupEquations(builder); }),
        "");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getNumEquations(), 1u);
}

TEST_F(LibraryEquations, ALibraryThatStoresNoSetUpFunctionGivesNoGroup) {
    ne::LibraryEquationManager manager(libraries().noSetup);
    ne::EquationGroup* group = reinterpret_cast<ne::EquationGroup*>(1);
    ASSERT_EQ(
        build([&](ne::LibraryElementBuilder& builder) { group = manager.setupEquations(builder); }),
        "");
    EXPECT_EQ(group, nullptr);
}

TEST_F(LibraryEquations, ALibraryThatCannotBeLoadedOrHasNoEntryIsRefused) {
    DecayLibraries& l = libraries();
    std::string const garbage = l.folder.path() + "not_a_library.so";
    std::ofstream(garbage) << "not an ELF file";
    for (std::string const& path : {l.folder.path() + "missing.so", garbage, l.noEntry}) {
        EXPECT_EQ(messageIdOf([&] { ne::LibraryEquationManager manager(path); }),
                  "network_engine:library_equation_manager:UnableToLoadLibrary")
            << path;
    }
}

TEST_F(LibraryEquations, ALibraryRebuiltWhileALiveManagerHoldsItIsRefusedUntilThatManagerGoes) {
    DecayLibraries& l = libraries();
    std::string const path = l.folder.path() + "rebuilt.so";
    l.buildAt(path, 1);
    auto first = std::make_unique<ne::LibraryEquationManager>(path);
    // The same build may be loaded again.
    { ne::LibraryEquationManager again(path); }
    EXPECT_EQ(libraryGlobal<int>(path, "decay_build"), 1);
    l.buildAt(path, 2);
    EXPECT_EQ(messageIdOf([&] { ne::LibraryEquationManager stale(path); }),
              "network_engine:library_equation_manager:LibraryChangedWhileLoaded");
    first.reset();
    // With the old image gone the new build is the one loaded.
    ne::LibraryEquationManager fresh(path);
    EXPECT_EQ(libraryGlobal<int>(path, "decay_build"), 2);
}

TEST_F(LibraryEquations, BuilderFunctionsAnswerNullHandlesUnknownNamesAndIndicesWithNull) {
    bool ran = false;
    ASSERT_EQ(build([&](ne::LibraryElementBuilder& kernelBuilder) {
                  ran = true;
                  auto* builder = reinterpret_cast<NeLibraryElementBuilder*>(&kernelBuilder);
                  EXPECT_EQ(ne_builder_get_time(nullptr), nullptr);
                  EXPECT_EQ(ne_builder_add_group(nullptr), nullptr);
                  EXPECT_EQ(ne_builder_get_element_variable(nullptr, "x", 0), nullptr);
                  EXPECT_EQ(ne_builder_get_element_variable(builder, nullptr, 0), nullptr);
                  EXPECT_EQ(ne_builder_get_element_variable(builder, "nope", 0), nullptr);
                  EXPECT_EQ(ne_builder_get_element_variable(builder, "x", 1), nullptr);
                  EXPECT_NE(ne_builder_get_element_variable(builder, "x", 0), nullptr);
                  EXPECT_EQ(ne_eqn_group_add_equation(nullptr), nullptr);
                  // The calls without a result do nothing on a null handle.
                  ne_eqn_group_add_input(nullptr, nullptr);
                  ne_eqn_group_set_method(nullptr, NE_EQ_GROUP_ZC, nullptr);
                  ne_eqn_group_set_method_size(nullptr, NE_EQ_GROUP_ZC, 1);
                  ne_eqn_group_set_setup_cleanup_fcn(nullptr, nullptr, nullptr);
                  ne_eqn_set_m(nullptr, 0);
                  ne_eqn_set_method(nullptr, NE_EQ_F, nullptr);
                  ne_eqn_set_param_method(nullptr, NE_EQ_PARAM_C1, nullptr);

                  // A null element adds the time element; an m beyond the inputs is none.
                  NeEquationGroup* group = ne_builder_add_group(builder);
                  ne_eqn_group_add_input(group, nullptr);
                  auto& kernelGroup = *reinterpret_cast<ne::EquationGroup*>(group);
                  EXPECT_EQ(kernelGroup.getInput(0), kernelBuilder.getTime()->getElement(0));
                  NeEquation* equation = ne_eqn_group_add_equation(group);
                  ne_eqn_set_m(equation, 1);
                  ne_eqn_set_method(equation, NE_EQ_M1, [](NeEqMethodInput const*, void*) {});
                  EXPECT_EQ(kernelGroup.getEquation(0).getDifferentialInput(), ~std::size_t(0));
              }),
              "");
    EXPECT_TRUE(ran);
}

TEST_F(LibraryEquations, ParametersAreReadByNameFromTheGroupsInformation) {
    static int setups;
    setups = 0;
    ASSERT_EQ(build([&](ne::LibraryElementBuilder& builder) {
                  ne::EquationGroup& group = *builder.addEquationGroup();
                  // The group's set-up function receives the information the parameters come from.
                  group.setSetupCleanupFunctions(
                      [](ne::EquationGroupInfo const* kernelInfo) -> void* {
                          auto const* info =
                              reinterpret_cast<NeElementEquationGroupInfo const*>(kernelInfo);
                          EXPECT_EQ(ne_eqn_get_real_parameter(nullptr, "k"), nullptr);
                          EXPECT_EQ(ne_eqn_get_real_parameter(info, nullptr), nullptr);
                          EXPECT_EQ(ne_eqn_get_real_parameter(info, "nope"), nullptr);
                          EXPECT_EQ(ne_eqn_get_parameter_length(nullptr, "k"), 0u);
                          EXPECT_EQ(ne_eqn_get_parameter_length(info, nullptr), 0u);
                          EXPECT_EQ(ne_eqn_get_parameter_length(info, "nope"), 0u);
                          EXPECT_EQ(ne_eqn_get_parameter_length(info, "k"), 1u);
                          auto const* k =
                              static_cast<double const*>(ne_eqn_get_real_parameter(info, "k"));
                          EXPECT_TRUE(k && *k == 2.5);
                          ++setups;
                          return nullptr;
                      },
                      nullptr);
                  EXPECT_EQ(group.createSetupData(), nullptr);
              }),
              "");
    EXPECT_EQ(setups, 1);
}

TEST(LibraryFolder, OnlyAFileDirectlyInsideTheResolvedFolderIsInIt) {
    cg::ScratchDir outer("library_folder");
    std::string const folder = outer.path() + "modules";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/deeper").c_str(), 0700), 0);
    for (std::string const& file :
         {folder + "/m.so", folder + "/deeper/d.so", outer.path() + "outside.so"})
        std::ofstream(file) << "library";
    ASSERT_EQ(symlink((outer.path() + "outside.so").c_str(), (folder + "/link.so").c_str()), 0);
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    } const cases[] = {
        {folder + "/m.so", folder, true},
        {folder + "/m.so", folder + "/", true},
        {folder + "/deeper/../m.so", folder, true},
        {folder + "/deeper/d.so", folder, false},
        {folder + "/../outside.so", folder, false},
        {folder + "/link.so", folder, false},
        {folder + "/missing.so", folder, false},
        {folder + "/deeper", folder, false},
        {folder + "/m.so", outer.path() + "nowhere", false},
        {"", folder, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ne::is_library_in_folder(c.path, c.folder), c.inside)
            << c.path << " in " << c.folder;
}
