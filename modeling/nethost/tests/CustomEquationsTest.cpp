// Custom equations: the manager's lookup of run-time blocks and the group it binds to a block
// (set up inside a network built in the library's kernel context), its refusals of
// declarations a block cannot serve, the set-up object's calls of a block's set-up and
// clean-up, the entry points against a recording descriptor and against the blocks' own C
// functions, and the IR nodes of the group's method calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvex_standin/cx.hpp"
#include "ir/Scope.hpp"
#include "ircodegen/Cg.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netsolver/netrtl/NeRtlBlocks.h"
#include "nethost/CustomEquationManager.hpp"
#include "nethost/CustomEquationMethodCall.hpp"
#include "nethost/tests/NetworkItemsTest.hpp"
#include "testutil/Random.hpp"
#include "testutil/TestEnvironments.hpp"

using namespace nethost_test;

namespace {

using ne::CustomEquationInfo;
using ne::CustomEquationManager;

// ---- a network of one element whose set-up equation is the test's

// What a set-up made: the group's inputs, methods and equations, read while it lives.
struct GroupFacts {
    std::vector<ne::VariableElement const*> inputs;
    std::vector<ne::VariableElement const*> expectedInputs;  // the declared elements
    std::size_t sizes[NE_EQ_GROUP_NUM_METHODS] = {};
    NeEqMethod groupMethods[NE_EQ_GROUP_NUM_METHODS] = {};
    struct EquationFacts {
        std::size_t differentialInput;
        NeEqMethod methods[NE_EQ_NUM_METHODS];
    };
    std::vector<EquationFacts> equations;
    std::vector<std::size_t> reinit;
    bool hasIrBuilder = false;
    std::string errorId;  // the refusal of the set-up, "" when it made a group
    std::string errorText;
};

// Variables are scalars unless listed with a dimension.
struct ElementShape {
    std::vector<std::string> variables;
    std::map<std::string, pmu::Dimension> dimensions;
    std::map<std::string, data_manager::Value> parameters;
};

CustomEquationInfo declare(std::string const& block, std::vector<std::string> const& inputs,
                           std::vector<std::string> const& parameters = {}) {
    CustomEquationInfo info(block);
    for (std::string const& p : parameters) info.addParameter(p);
    for (std::string const& v : inputs) {
        if (v == "time")
            info.addTime();
        else
            info.addVariable(v, 0);
    }
    return info;
}

std::vector<std::string> names(char const* prefix, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(prefix + std::to_string(k));
    return out;
}

// Scalars named v0, v1, ... and REAL parameters p0, p1, ... of the value 1.
ElementShape shape(std::size_t variables, std::size_t parameters = 0) {
    ElementShape s;
    s.variables = names("v", variables);
    for (std::string const& p : names("p", parameters)) s.parameters.emplace(p, realValue(1, "1"));
    return s;
}

data_manager::Value reals(std::vector<double> const& x) {
    return data_manager::Value(*data_manager::get_kq_context(), data_manager::ValueTraitId::RESOLVED,
                               pmu::DataTypeId::REAL, pmu::Dimension(1, x.size()), unitOf("1"), x.data());
}

// The tables of a linear lookup over breakpoints 0, 1, 3 (and 0, 1 along the second axis) in
// the parameters of a table-lookup block; the other blocks' parameters stay as they are.
void lookupTables(ElementShape& s, std::string const& block) {
    if (block == "ps_1d_tlu") {
        s.parameters.at("p0") = reals({0, 1, 3});
        s.parameters.at("p1") = reals({0, 2, 3});
    } else if (block == "ps_2d_tlu") {
        s.parameters.at("p0") = reals({0, 1, 3});
        s.parameters.at("p1") = reals({0, 1});
        s.parameters.at("p2") = reals({0, 1, 2, 3, 4, 5});
    }
}

class Element : public ne::LibraryElementSetupInfo, public ne::LibraryElementSetupEquation {
public:
    Element(ElementShape const& shape, CustomEquationInfo const& declaration, ne::EquationManager& manager,
            GroupFacts& facts)
        : fShape(shape), fDeclaration(declaration), fManager(manager), fFacts(facts) {}

    void setup(ne::LibraryElementBuilder& builder, unsigned long level) override {
        for (std::string const& name : fShape.variables) {
            auto d = fShape.dimensions.find(name);
            builder.addVariable(name, d == fShape.dimensions.end() ? pmu::Dimension(1, 1) : d->second,
                                unitOf("1"), ne::SolverVariableId::X);
        }
        for (auto const& p : fShape.parameters) builder.addParameter(p.first, p.second);
        builder.addSetupEquation(this, level);
    }

    void setup(ne::LibraryElementBuilder& builder) override {
        struct Expected : ne::CustomEquationInputVisitor {
            ne::LibraryElementBuilder& b;
            std::vector<ne::VariableElement const*>& out;
            Expected(ne::LibraryElementBuilder& b, std::vector<ne::VariableElement const*>& out) : b(b), out(out) {}
            void visitTime() override { out.push_back(b.getTime()->getElement(0)); }
            void visitVariable(pmu::string const& name, int64_t index) override {
                ne::SolverVariable* v = b.getVariable(name);
                out.push_back(v && index >= 0 && static_cast<unsigned long>(index) < v->getDimension().getNumElements()
                                  ? v->getElement(static_cast<std::size_t>(index))
                                  : nullptr);
            }
        } expected(builder, fFacts.expectedInputs);
        fDeclaration.visitInputs(expected);
        ne::EquationGroup* group = nullptr;
        try {
            group = fManager.setupEquations(builder);
        } catch (pmu::Exception const& e) {
            fFacts.errorId = e.id();
            fFacts.errorText = e.message();
            return;
        }
        for (std::size_t k = 0; k < group->getNumInputs(); ++k) fFacts.inputs.push_back(group->getInput(k));
        for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id) {
            fFacts.sizes[id] = group->getMethodSize(static_cast<NeEqGroupMethodIdTag>(id));
            fFacts.groupMethods[id] = group->getMethod(static_cast<NeEqGroupMethodIdTag>(id));
        }
        for (std::size_t e = 0; e < group->getNumEquations(); ++e) {
            ne::Equation const& equation = group->getEquation(e);
            GroupFacts::EquationFacts f{equation.getDifferentialInput(), {}};
            for (int j = 0; j < NE_EQ_NUM_METHODS; ++j) f.methods[j] = equation.getMethod(static_cast<NeEqMethodIdTag>(j));
            fFacts.equations.push_back(f);
        }
        fFacts.reinit.assign(group->getReinitializableInputs().begin(), group->getReinitializableInputs().end());
        fFacts.hasIrBuilder = dynamic_cast<ne::CustomEquationGroupIrBuilder*>(&group->getIrBuilder()) != nullptr;
    }

private:
    ElementShape const& fShape;
    CustomEquationInfo const& fDeclaration;
    ne::EquationManager& fManager;
    GroupFacts& fFacts;
};

// A manager of a descriptor the test makes.
class BlockManager : public CustomEquationManager {
public:
    BlockManager(CustomEquationInfo const& info, Block const& block) : CustomEquationManager(info, block) {}
};

class CustomEquations : public NetHostTest {
protected:
    // Builds a network of one element of that shape whose equations the manager sets up.
    GroupFacts setUp(ElementShape const& shape, CustomEquationInfo const& declaration,
                     ne::EquationManager& manager) {
        GroupFacts facts;
        Element setup(shape, declaration, manager, facts);
        auto* schema = SpringLibrary::make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA, "Custom");
        schema->setSetupInfo(&setup);
        {
            std::unique_ptr<ne::Network, NetworkDeleter> network(ne::get_kq_context()->createNetwork("net"));
            network->getAssembly().addItem(ne::AssemblyItemTypeId::LIBRARY_ELEMENT, "e1", schema);
            try {
                ne::EquationSystem::destroy(network->build());
            } catch (ne::BuildException* e) {
                // The element's variables need not make a solvable system.
                ne::Base::destroy(e);
            }
        }
        schema->releaseReference();
        return facts;
    }
    GroupFacts setUp(ElementShape const& shape, CustomEquationInfo const& declaration) {
        CustomEquationManager manager(declaration);
        return setUp(shape, declaration, manager);
    }

    StandardUnitRegistry units;
};

// The integrator's values: input, reset trigger, reset value, output, state, cached trigger.
TEST_F(CustomEquations, TheIntegratorGroupFollowsTheDeclarationAndTheBlock) {
    ElementShape s;
    s.variables = {"u", "trigger", "reset", "y", "x", "cached"};
    CustomEquationInfo info = declare("integrator", {"u", "trigger", "reset", "y", "x", "cached"});
    GroupFacts f = setUp(s, info);
    ASSERT_EQ(f.errorId, "");
    ASSERT_EQ(f.inputs.size(), 6u);
    EXPECT_EQ(f.inputs, f.expectedInputs);
    std::size_t const sizes[] = {1, 1, 1, 2};
    for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id) {
        EXPECT_EQ(f.sizes[id], sizes[id]) << id;
        EXPECT_EQ(f.groupMethods[id], ne::rtl_group_method_entry(static_cast<NeEqGroupMethodIdTag>(id))) << id;
    }
    ASSERT_EQ(f.equations.size(), 2u);
    EXPECT_EQ(f.equations[0].differentialInput, 4u);
    EXPECT_EQ(f.equations[1].differentialInput, static_cast<std::size_t>(-1));
    NeRtlEqInfo const* block = nertl_integrator();
    for (std::size_t e = 0; e < 2; ++e)
        for (int j = 0; j < NE_EQ_NUM_METHODS; ++j)
            EXPECT_EQ(f.equations[e].methods[j],
                      block->mEquations[e].mMethods[j] ? ne::rtl_equation_method_entry(static_cast<NeEqMethodIdTag>(j), e)
                                                       : nullptr)
                << "equation " << e << " method " << j;
    EXPECT_NE(f.equations[0].methods[NE_EQ_M1], nullptr);
    EXPECT_EQ(f.equations[1].methods[NE_EQ_M1], nullptr);
    EXPECT_EQ(f.reinit, std::vector<std::size_t>{4});
    EXPECT_TRUE(f.hasIrBuilder);
}

TEST_F(CustomEquations, TheOneDimensionalLookupHasOnlyZeroCrossingsAndModes) {
    CustomEquationInfo info = declare("ps_1d_tlu", {"v0", "v1"}, names("p", 7));
    ElementShape s = shape(2, 7);
    lookupTables(s, "ps_1d_tlu");
    GroupFacts f = setUp(s, info);
    ASSERT_EQ(f.errorId, "");
    EXPECT_EQ(f.sizes[NE_EQ_GROUP_ZC], 2u);
    EXPECT_EQ(f.sizes[NE_EQ_GROUP_MODE], 2u);
    EXPECT_NE(f.groupMethods[NE_EQ_GROUP_ZC], nullptr);
    EXPECT_NE(f.groupMethods[NE_EQ_GROUP_MODE], nullptr);
    EXPECT_EQ(f.groupMethods[NE_EQ_GROUP_CACHE], nullptr);
    EXPECT_EQ(f.groupMethods[NE_EQ_GROUP_UPDATE], nullptr);
    EXPECT_EQ(f.sizes[NE_EQ_GROUP_CACHE], 0u);
    EXPECT_EQ(f.sizes[NE_EQ_GROUP_UPDATE], 0u);
    ASSERT_EQ(f.equations.size(), 1u);
    EXPECT_EQ(f.equations[0].differentialInput, static_cast<std::size_t>(-1));
    EXPECT_TRUE(f.reinit.empty());
}

// Every block of the table takes a declaration of its own shape; the time counts as an input.
struct BlockShape {
    char const* name;
    NeRtlEqInfo const* (*descriptor)();
    std::size_t inputs;
    std::size_t parameters;
};

void PrintTo(BlockShape const& b, std::ostream* os) { *os << b.name; }

BlockShape const kBlocks[] = {
    {"bouncing_mass", &nertl_bouncing_mass, 4, 4}, {"elm_2_pos", &nertl_elm_2_pos, 9, 4},
    {"integrator", &nertl_integrator, 6, 0},       {"ps_1d_tlu", &nertl_ps_1d_tlu, 2, 6},
    {"ps_2d_tlu", &nertl_ps_2d_tlu, 3, 10},        {"triggered_delay", &nertl_triggered_delay, 5, 0},
};

class EveryBlock : public CustomEquations, public ::testing::WithParamInterface<BlockShape> {};

TEST_P(EveryBlock, ADeclarationOfItsShapeGivesTheDescriptorsGroup) {
    BlockShape const& b = GetParam();
    std::vector<std::string> inputs = names("v", b.inputs - 1);
    inputs.insert(inputs.begin(), "time");
    CustomEquationInfo info = declare(b.name, inputs, names("p", b.parameters));
    CustomEquationManager manager(info);
    NeRtlEqInfo const* d = b.descriptor();
    EXPECT_EQ(manager.getRtlInfo(), d);
    ElementShape s = shape(b.inputs - 1, b.parameters);
    lookupTables(s, b.name);
    GroupFacts f = setUp(s, info, manager);
    ASSERT_EQ(f.errorId, "") << f.errorText;
    EXPECT_EQ(f.inputs, f.expectedInputs);
    for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id)
        EXPECT_EQ(f.sizes[id], d->mGroupMethods[id] ? d->mGroupMethodSizes[id] : 0u) << id;
    ASSERT_EQ(f.equations.size(), d->mNumEquations);
    for (std::size_t e = 0; e < f.equations.size(); ++e) {
        int64_t const m = d->mEquations[e].mMassIndex;
        EXPECT_EQ(f.equations[e].differentialInput, static_cast<std::size_t>(m)) << e;
    }
    EXPECT_EQ(f.reinit, std::vector<std::size_t>(d->mReinitIndices, d->mReinitIndices + d->mNumReinit));

    // One input more or less reads or writes past the group's buffers.
    for (std::size_t n : {b.inputs - 1, b.inputs + 1}) {
        GroupFacts wrong = setUp(shape(b.inputs + 1, b.parameters), declare(b.name, names("v", n), names("p", b.parameters)));
        EXPECT_EQ(wrong.errorId, "network_engine:custom_equation:WrongNumberOfInputs");
        EXPECT_NE(wrong.errorText.find(b.name), std::string::npos) << wrong.errorText;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, EveryBlock, ::testing::ValuesIn(kBlocks));

// A lookup reads every table by the breakpoint counts: a table of another size, a method code
// that is not one number or fewer than two breakpoints is refused at the set-up, before any
// group is made, with the block, the element and the parameter named.
struct ShortTable {
    char const* name;
    char const* block;
    std::map<std::string, std::vector<double>> changed;
    char const* needed;
    char const* parameter;
};

void PrintTo(ShortTable const& c, std::ostream* os) { *os << c.name; }

ShortTable const kShortTables[] = {
    {"ValuesShorterThanBreakpoints", "ps_1d_tlu", {{"p1", {0, 2}}}, "3", "p1"},
    {"ValuesLongerThanBreakpoints", "ps_1d_tlu", {{"p1", {0, 2, 3, 4}}}, "3", "p1"},
    {"OneBreakpoint", "ps_1d_tlu", {{"p0", {0}}, {"p1", {0}}}, "2 or more", "p0"},
    {"NoInterpolationCode", "ps_1d_tlu", {{"p2", {}}}, "1", "p2"},
    {"TwoExtrapolationCodes", "ps_1d_tlu", {{"p3", {1, 1}}}, "1", "p3"},
    {"ShortCoefficientsOfTheCubic", "ps_1d_tlu", {{"p2", {2}}, {"p4", {1, 1, 1, 1, 1, 1, 1}}}, "8", "p4"},
    {"ShortSecondDerivativesOfTheSpline", "ps_1d_tlu", {{"p2", {3}}, {"p5", {0, 0}}}, "3", "p5"},
    {"TableShorterThanTheGrid", "ps_2d_tlu", {{"p2", {0, 1, 2, 3, 4}}}, "6", "p2"},
    {"OneBreakpointAlongTheSecondAxis", "ps_2d_tlu", {{"p1", {0}}}, "2 or more", "p1"},
    {"ShortYDerivativesOfTheBicubic", "ps_2d_tlu", {{"p3", {2}}, {"p6", {0, 0, 0, 0, 0, 0}}, {"p7", {0, 0, 0}},
                                                    {"p8", {0, 0, 0, 0, 0, 0}}}, "6", "p7"},
    {"ShortSecondDerivativesOfTheSpline2d", "ps_2d_tlu", {{"p3", {3}}, {"p9", {0}}}, "6", "p9"},
};

class ShortTables : public CustomEquations, public ::testing::WithParamInterface<ShortTable> {};

TEST_P(ShortTables, AreRefusedAtTheSetUpNamingBlockElementAndParameter) {
    ShortTable const& c = GetParam();
    std::size_t const parameters = std::string(c.block) == "ps_1d_tlu" ? 7 : 10;
    std::size_t const inputs = std::string(c.block) == "ps_1d_tlu" ? 2 : 3;
    ElementShape s = shape(inputs, parameters);
    lookupTables(s, c.block);
    for (auto const& p : c.changed) s.parameters.at(p.first) = reals(p.second);
    GroupFacts f = setUp(s, declare(c.block, names("v", inputs), names("p", parameters)));
    EXPECT_EQ(f.errorId, "network_engine:custom_equation:TableSizeMismatch");
    EXPECT_EQ(f.errorText, std::string("The custom equation '") + c.block + "' of 'net.e1' needs " + c.needed +
                               " elements in its parameter '" + c.parameter + "', which holds another number.");
    EXPECT_TRUE(f.inputs.empty()) << "no group";
}

INSTANTIATE_TEST_SUITE_P(Lookups, ShortTables, ::testing::ValuesIn(kShortTables),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(CustomEquations, BlockNamesMatchExactly) {
    for (char const* name : {"Integrator", "integrator ", " integrator", "", "no_such_block"}) {
        auto const [id, text] = messageOf([&] { CustomEquationManager manager{CustomEquationInfo(name)}; });
        EXPECT_EQ(id, "network_engine:custom_equation:UnresolvedEquation") << '"' << name << '"';
        EXPECT_NE(text.find(std::string("'") + name + "'"), std::string::npos) << text;
    }
    // Managers share the one table of descriptors.
    CustomEquationManager a(CustomEquationInfo("integrator")), b(CustomEquationInfo("integrator"));
    EXPECT_EQ(a.getRtlInfo(), nertl_integrator());
    EXPECT_EQ(b.getRtlInfo(), a.getRtlInfo());
    EXPECT_EQ(a.getName(), "");
}

struct Refusal {
    char const* name;
    // The element and declaration of a valid bouncing mass changed.
    std::function<CustomEquationInfo(ElementShape&)> change;
    char const* id;
    char const* named;  // a text the message holds
};

void PrintTo(Refusal const& r, std::ostream* os) { *os << r.name; }

int const kOne = 1;

Refusal const kRefusals[] = {
    {"unknown parameter",
     [](ElementShape&) { return declare("bouncing_mass", names("v", 4), {"p0", "p1", "p2", "nop"}); },
     "network_engine:custom_equation:UnresolvedParameter", "'nop'"},
    {"unknown variable",
     [](ElementShape&) { return declare("bouncing_mass", {"v0", "v1", "nov", "v3"}, names("p", 4)); },
     "network_engine:custom_equation:UnresolvedVariable", "'nov'"},
    {"fewer parameters than read",
     [](ElementShape&) { return declare("bouncing_mass", names("v", 4), names("p", 3)); },
     "network_engine:custom_equation:TooFewParameters", "'bouncing_mass'"},
    {"integer parameter",
     [](ElementShape& s) {
         s.parameters.at("p2") = data_manager::Value(*data_manager::get_kq_context(), data_manager::ValueTraitId::RESOLVED,
                                                    pmu::DataTypeId::INTEGER, pmu::Dimension(1, 1), unitOf("1"), &kOne);
         return declare("bouncing_mass", names("v", 4), names("p", 4));
     },
     "network_engine:custom_equation:NonRealParameter", "'p2'"},
    {"element past the variable",
     [](ElementShape& s) {
         s.dimensions.emplace("v1", pmu::Dimension(2, 1));
         CustomEquationInfo i("bouncing_mass");
         for (char const* p : {"p0", "p1", "p2", "p3"}) i.addParameter(p);
         i.addVariable("v0", 0);
         i.addVariable("v1", 2);
         i.addVariable("v2", 0);
         i.addVariable("v3", 0);
         return i;
     },
     "network_engine:custom_equation:ElementIndexOutOfRange", "'v1' at element 3, but the variable has 2"},
    {"negative element",
     [](ElementShape&) {
         CustomEquationInfo i("bouncing_mass");
         for (char const* p : {"p0", "p1", "p2", "p3"}) i.addParameter(p);
         for (char const* v : {"v0", "v1", "v2"}) i.addVariable(v, 0);
         i.addVariable("v3", -1);
         return i;
     },
     "network_engine:custom_equation:ElementIndexOutOfRange", "'bouncing_mass'"},
};

class Refusals : public CustomEquations, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, NameTheirCause) {
    ElementShape s = shape(4, 4);
    EXPECT_EQ(setUp(s, declare("bouncing_mass", names("v", 4), names("p", 4))).errorId, "") << "the valid one";
    CustomEquationInfo const info = GetParam().change(s);
    GroupFacts f = setUp(s, info);
    EXPECT_EQ(f.errorId, GetParam().id);
    EXPECT_NE(f.errorText.find(GetParam().named), std::string::npos) << f.errorText;
}

INSTANTIATE_TEST_SUITE_P(Declarations, Refusals, ::testing::ValuesIn(kRefusals));

// ---- descriptors that no declaration can serve

void nothing(double const*, int32_t const*, void*, void*) {}

struct DescriptorCase {
    char const* name;
    uint64_t equations;
    int64_t massIndex;
    uint64_t reinit;  // one reinitialisable input of that index; 0 none
    char const* id;
};

void PrintTo(DescriptorCase const& c, std::ostream* os) { *os << c.name; }

DescriptorCase const kDescriptors[] = {
    {"three equations", 3, 1, 0, ""},
    {"four equations", 4, -1, 0, "network_engine:custom_equation:TooManyEquations"},
    {"differential input past the inputs", 1, 2, 0, "network_engine:custom_equation:InputIndexOutOfRange"},
    {"negative differential input", 1, -2, 0, "network_engine:custom_equation:InputIndexOutOfRange"},
    {"reinitialisable input past the inputs", 1, -1, 2, "network_engine:custom_equation:InputIndexOutOfRange"},
};

class Descriptors : public CustomEquations, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(Descriptors, AreCheckedAgainstTheGroupsInputs) {
    DescriptorCase const& c = GetParam();
    NeRtlEqEntry entries[4] = {};
    for (NeRtlEqEntry& e : entries) {
        e.mMethods[NE_EQ_F] = &nothing;
        e.mMassIndex = c.massIndex;
    }
    uint64_t const reinit[] = {c.reinit};
    NeRtlEqInfo d = {};
    d.mNumEquations = c.equations;
    d.mEquations = entries;
    d.mNumReinit = c.reinit ? 1 : 0;
    d.mReinitIndices = reinit;
    CustomEquationInfo info = declare("made", {"v0", "v1"});
    BlockManager manager(info, CustomEquationManager::Block{"made", &d, 2, 0});
    GroupFacts f = setUp(shape(2), info, manager);
    EXPECT_EQ(f.errorId, c.id);
    if (*c.id) EXPECT_NE(f.errorText.find("'made'"), std::string::npos) << f.errorText;
    else EXPECT_EQ(f.equations.size(), c.equations);
}

INSTANTIATE_TEST_SUITE_P(Made, Descriptors, ::testing::ValuesIn(kDescriptors));

// ---- the set-up object and the entry points

// What the recording block's functions saw.
struct Record {
    int slot = -1;
    double const* values = nullptr;
    int32_t const* modes = nullptr;
    void* data = nullptr;
    void* output = nullptr;
    uintptr_t setupCount = 0;
    std::vector<double const*> setupValues;
    std::vector<int32_t> setupSizes;
    bool setupListsNull = false;
    std::vector<void*> cleanups;
};
Record gRecord;
int gInstance;  // the recording block's instance data

template <int Slot>
void recordMethod(double const* values, int32_t const* modes, void* data, void* output) {
    gRecord.slot = Slot;
    gRecord.values = values;
    gRecord.modes = modes;
    gRecord.data = data;
    gRecord.output = output;
}

void* recordSetup(void const* count, double const* const* values, int32_t const* sizes) {
    gRecord.setupCount = reinterpret_cast<uintptr_t>(count);
    gRecord.setupListsNull = !values && !sizes;
    for (uintptr_t k = 0; values && k < gRecord.setupCount; ++k) {
        gRecord.setupValues.push_back(values[k]);
        gRecord.setupSizes.push_back(sizes[k]);
    }
    return &gInstance;
}

void recordCleanup(void* data) { gRecord.cleanups.push_back(data); }

// Slot 100 e + j for method j of equation e, 10 + id for group method id.
template <std::size_t... E>
void fillEquations(NeRtlEqEntry* entries, std::index_sequence<E...>) {
    ((entries[E / NE_EQ_NUM_METHODS].mMethods[E % NE_EQ_NUM_METHODS] =
          &recordMethod<100 * static_cast<int>(E / NE_EQ_NUM_METHODS) + static_cast<int>(E % NE_EQ_NUM_METHODS)>),
     ...);
}

struct RecordingBlock {
    RecordingBlock() {
        fillEquations(entries, std::make_index_sequence<3 * NE_EQ_NUM_METHODS>());
        info.mSetup = &recordSetup;
        info.mCleanup = &recordCleanup;
        info.mGroupMethods[0] = &recordMethod<10>;
        info.mGroupMethods[1] = &recordMethod<11>;
        info.mGroupMethods[2] = &recordMethod<12>;
        info.mGroupMethods[3] = &recordMethod<13>;
        info.mNumEquations = 3;
        info.mEquations = entries;
        gRecord = Record();
    }
    NeRtlEqEntry entries[3] = {};
    NeRtlEqInfo info = {};
};

data_manager::Value reals(std::vector<double> const& x, pmu::Dimension const& d) {
    return data_manager::Value(*data_manager::get_kq_context(), data_manager::ValueTraitId::RESOLVED,
                               pmu::DataTypeId::REAL, d, unitOf("1"), x.data());
}

TEST_F(CustomEquations, RuntimeDataPassesTheParameterValuesToTheBlock) {
    RecordingBlock block;
    data_manager::Value const matrix = reals({1, 2, 3, 4}, pmu::Dimension(2, 2));
    data_manager::Value const scalar = reals({5}, pmu::Dimension(1, 1));
    ne::CustomEquationGroupSetup setup(&block.info, {&matrix, &scalar});
    auto* data = static_cast<ne::CustomEquationRuntimeData*>(setup.createSetupData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mRtlInfo, &block.info);
    EXPECT_EQ(data->mData, &gInstance);
    EXPECT_EQ(gRecord.setupCount, 2u);
    ASSERT_EQ(gRecord.setupValues.size(), 2u);
    EXPECT_EQ(gRecord.setupValues[0], matrix.getGenericValue());
    EXPECT_EQ(gRecord.setupValues[1][0], 5.0);
    EXPECT_EQ(gRecord.setupSizes, (std::vector<int32_t>{4, 1}));
    setup.releaseSetupData(data);
    EXPECT_EQ(gRecord.cleanups, std::vector<void*>{&gInstance});

    ne::CustomEquationGroupSetup none(&block.info, {});
    gRecord = Record();
    none.releaseSetupData(none.createSetupData());
    EXPECT_EQ(gRecord.setupCount, 0u);
    EXPECT_TRUE(gRecord.setupListsNull);
}

TEST_F(CustomEquations, WithoutASetupFunctionTheDataIsNullAndTheCleanUpStillRuns) {
    RecordingBlock block;
    block.info.mSetup = nullptr;
    ne::CustomEquationGroupSetup setup(&block.info, {});
    auto* data = static_cast<ne::CustomEquationRuntimeData*>(setup.createSetupData());
    EXPECT_EQ(data->mData, nullptr);
    setup.releaseSetupData(data);
    EXPECT_EQ(gRecord.cleanups, std::vector<void*>{nullptr});
}

TEST_F(CustomEquations, EntryPointsCallTheFunctionOfTheirMethodAndEquation) {
    RecordingBlock block;
    ne::CustomEquationRuntimeData data{&block.info, &gInstance};
    double values[2] = {1, 2};
    int32_t modes[1] = {0};
    NeEqMethodInput const input{values, modes, &data};
    double output = 0;
    for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id) {
        gRecord.slot = -1;
        ne::rtl_group_method_entry(static_cast<NeEqGroupMethodIdTag>(id))(&input, &output);
        EXPECT_EQ(gRecord.slot, 10 + id);
    }
    for (std::size_t e = 0; e < 3; ++e)
        for (int j = 0; j < NE_EQ_NUM_METHODS; ++j) {
            gRecord.slot = -1;
            ne::rtl_equation_method_entry(static_cast<NeEqMethodIdTag>(j), e)(&input, &output);
            EXPECT_EQ(gRecord.slot, 100 * static_cast<int>(e) + j);
        }
    // Method 4 of equation 1 is the second equation's F, with the input's words and the data.
    ne::rtl_equation_method_entry(NE_EQ_F, 1)(&input, &output);
    EXPECT_EQ(gRecord.slot, 104);
    EXPECT_EQ(gRecord.values, values);
    EXPECT_EQ(gRecord.modes, modes);
    EXPECT_EQ(gRecord.data, &gInstance);
    EXPECT_EQ(gRecord.output, &output);
    EXPECT_EQ(ne::rtl_equation_method_entry(NE_EQ_F, 3), nullptr);

    // A null slot leaves the output alone.
    block.entries[1].mMethods[NE_EQ_F] = nullptr;
    block.info.mGroupMethods[NE_EQ_GROUP_MODE] = nullptr;
    gRecord.slot = -1;
    output = 7.5;
    ne::rtl_equation_method_entry(NE_EQ_F, 1)(&input, &output);
    ne::rtl_group_method_entry(NE_EQ_GROUP_MODE)(&input, &output);
    EXPECT_EQ(gRecord.slot, -1);
    EXPECT_EQ(output, 7.5);
}

// The parameter values of each block's instance, for its set-up.
std::vector<data_manager::Value> blockParameters(std::string const& block) {
    auto column = [](std::vector<double> const& x) { return reals(x, pmu::Dimension(x.size(), 1)); };
    auto scalar = [](double x) { return reals({x}, pmu::Dimension(1, 1)); };
    if (block == "bouncing_mass") return {scalar(0), scalar(-1), scalar(1), scalar(0.8)};
    if (block == "elm_2_pos") return {scalar(2), scalar(0.5), scalar(0.25), scalar(1)};
    if (block == "ps_1d_tlu")
        return {column({0, 1, 2, 4}), column({1, -1, 3, 0}), scalar(1), scalar(1),
                column(std::vector<double>(12, 0.5)), column({0, 1, -1, 0})};
    if (block == "ps_2d_tlu") {
        std::vector<double> const z{0, 1, 4, 2, 3, 5, 1, 0, 2};
        return {column({0, 1, 3}), column({-1, 0, 2}), column(z), scalar(2), scalar(3), scalar(0),
                column(z),         column(z),          column(z), column(z)};
    }
    return {};
}

class EntryPoints : public CustomEquations, public ::testing::WithParamInterface<BlockShape> {};

TEST_P(EntryPoints, GiveTheBlocksOwnResultsOnRandomValues) {
    NeRtlEqInfo const* d = GetParam().descriptor();
    std::vector<data_manager::Value> const parameters = blockParameters(GetParam().name);
    pmu::vector<data_manager::Value const*> pointers;
    for (data_manager::Value const& v : parameters) pointers.push_back(&v);
    ne::CustomEquationGroupSetup setup(d, pointers);
    auto* data = static_cast<ne::CustomEquationRuntimeData*>(setup.createSetupData());
    pmtest::Random random(0x5eed + GetParam().inputs);
    double values[16];
    int32_t modes[8];
    NeEqMethodInput const input{values, modes, data};
    // Bytes as the output buffer holds them, beyond what any method writes.
    auto same = [&](NeEqMethod entry, NeRtlMethodFcn f) {
        unsigned char viaEntry[256], direct[256];
        std::memset(viaEntry, 0xab, sizeof viaEntry);
        std::memset(direct, 0xab, sizeof direct);
        entry(&input, viaEntry);
        f(values, modes, data->mData, direct);
        return std::memcmp(viaEntry, direct, sizeof direct) == 0;
    };
    for (int draw = 0; draw < 25; ++draw) {
        for (double& v : values) v = random.uniform(-2, 5);
        for (int32_t& m : modes) m = static_cast<int32_t>(random.integer(0, 1));
        for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id) {
            if (!d->mGroupMethods[id]) continue;
            EXPECT_TRUE(same(ne::rtl_group_method_entry(static_cast<NeEqGroupMethodIdTag>(id)), d->mGroupMethods[id]))
                << "group method " << id << ", draw " << draw;
        }
        for (std::size_t e = 0; e < d->mNumEquations; ++e)
            for (int j = 0; j < NE_EQ_NUM_METHODS; ++j) {
                if (!d->mEquations[e].mMethods[j]) continue;
                EXPECT_TRUE(same(ne::rtl_equation_method_entry(static_cast<NeEqMethodIdTag>(j), e),
                                 d->mEquations[e].mMethods[j]))
                    << "equation " << e << " method " << j << ", draw " << draw;
            }
    }
    setup.releaseSetupData(data);
}

INSTANTIATE_TEST_SUITE_P(Blocks, EntryPoints, ::testing::ValuesIn(kBlocks));

// ---- the IR of the group's method calls

// A group of inputs x0, x1, ... and modes m, inputs of the function f of module "m".
class FakeGroupIrInfo : public ne::EquationGroupIrInfo {
public:
    FakeGroupIrInfo(pmir::Function& f, std::size_t inputs, unsigned long key) : fFunction(f), fKey(key) {
        pmir::Context const& ctx = f.getContext();
        fModes = &variable("m", pmir::MatrixType(ctx, ctx.getBuiltinType(pmu::DataTypeId::INTEGER), pmu::Dimension(4, 1)));
        for (std::size_t k = 0; k < inputs; ++k)
            fInputs.push_back(&variable("x" + std::to_string(k), ctx.getBuiltinType(pmu::DataTypeId::REAL)));
    }

    pmir::Function* importFunction(pmir::Function const& f) override { return const_cast<pmir::Function*>(&f); }
    pmir::Function* getFunction() override { return &fFunction; }
    pmir::Expression getVariableIr(unsigned long i) override { return pmir::Expression(*fInputs.at(i)); }
    pmir::Expression getModesIr() override { return pmir::Expression(*fModes); }
    data_manager::DataIrInfo* getDataIrInfo() override { return nullptr; }
    data_manager::Value const* getParameter(pmu::string const& name) const override {
        auto p = parameters.find(name.str());
        return p == parameters.end() ? nullptr : &p->second;
    }
    unsigned long getGroupIndex() const override { return fKey; }

    std::map<std::string, data_manager::Value> parameters;

private:
    pmir::Variable& variable(std::string const& name, pmir::Type const& type) {
        pmir::Variable* v = dynamic_cast<pmir::Variable*>(fFunction.getFunctionScope(pmir::FunctionScopeType::INPUTS).lookupGenericScopeItem(name));
        if (!v) {
            v = &dynamic_cast<pmir::Variable&>(fFunction.getFunctionScope(pmir::FunctionScopeType::INPUTS)
                                                   .addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
            v->setType(type);
        }
        return *v;
    }

    pmir::Function& fFunction;
    unsigned long fKey;
    pmir::Variable* fModes;
    std::vector<pmir::Variable*> fInputs;
};

class CustomEquationIr : public CustomEquations {
protected:
    CustomEquationIr()
        : ctx(pmir::Context::create(irEnv)),
          module(dynamic_cast<pmir::Module&>(ctx->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"))),
          f(function("f")),
          declaration(declare("ps_2d_tlu", {"a", "b", "c"}, {"gain"})),
          manager(declaration),
          builder(nullptr) {}
    ~CustomEquationIr() override { delete ctx; }

    pmir::Function& function(char const* name) {
        return dynamic_cast<pmir::Function&>(
            module.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, name));
    }
    // The group IR builder the manager installs on its groups.
    ne::EquationGroupIrBuilder& irBuilder() {
        if (!builder) builder.reset(new ne::CustomEquationGroupIrBuilder(manager.getInfo(), manager.getRtlInfo()));
        return *builder;
    }
    static ne::CustomEquationMethodCall const& node(pmir::Expression const& e) {
        return dynamic_cast<ne::CustomEquationMethodCall const&>(*e.getData());
    }
    FakeGroupIrInfo info(unsigned long key, double gain = 2) {
        FakeGroupIrInfo i(f, 3, key);
        i.parameters.emplace("gain", realValue(gain, "1"));
        return i;
    }

    pmtest::IrEnvironment irEnv;
    pmir::Context* ctx;
    pmir::Module& module;
    pmir::Function& f;
    CustomEquationInfo declaration;
    CustomEquationManager manager;
    std::unique_ptr<ne::EquationGroupIrBuilder> builder;
};

struct MethodType {
    NeEqMethodIdTag id;
    char const* name;
    pmu::DataTypeId::Type type;
    unsigned long rows;  // of the three inputs
};

TEST_F(CustomEquationIr, EquationMethodsAreTypedByTheirResults) {
    MethodType const methods[] = {
        {NE_EQ_M1, "NE_EQ_M1", pmu::DataTypeId::REAL, 1},          {NE_EQ_M2, "NE_EQ_M2", pmu::DataTypeId::REAL, 1},
        {NE_EQ_DM2_P, "NE_EQ_DM2_P", pmu::DataTypeId::LOGICAL, 3}, {NE_EQ_DM2, "NE_EQ_DM2", pmu::DataTypeId::REAL, 3},
        {NE_EQ_F, "NE_EQ_F", pmu::DataTypeId::REAL, 1},            {NE_EQ_VMF, "NE_EQ_VMF", pmu::DataTypeId::LOGICAL, 1},
        {NE_EQ_VMM2, "NE_EQ_VMM2", pmu::DataTypeId::LOGICAL, 1},   {NE_EQ_DF_P, "NE_EQ_DF_P", pmu::DataTypeId::LOGICAL, 3},
        {NE_EQ_DF, "NE_EQ_DF", pmu::DataTypeId::REAL, 3},
    };
    FakeGroupIrInfo i = info(7);
    for (MethodType const& m : methods) {
        pmir::Expression e = irBuilder().getEquationMethodIr(1, m.id, i);
        ne::CustomEquationMethodCall const& n = node(e);
        EXPECT_EQ(n.getMethodName(), m.name);
        EXPECT_EQ(n.getDataType(), m.type) << m.name;
        EXPECT_EQ(n.getDimension(), pmu::Dimension(m.rows, 1)) << m.name;
        EXPECT_TRUE(n.getType().isEquivalent(
            pmir::MatrixType(*ctx, ctx->getBuiltinType(m.type), pmu::Dimension(m.rows, 1))))
            << m.name;
        EXPECT_EQ(n.getEquationIndex(), 1);
        EXPECT_EQ(n.getCallName(), "ne_rtl_call_method");
        EXPECT_EQ(n.getOutputTypeName(), "NeEqMethodOutput");
    }
    // The derivative of three inputs: the modes, then the inputs.
    pmir::Expression df = irBuilder().getEquationMethodIr(0, NE_EQ_DF, i);
    EXPECT_EQ(df.getData()->getExpressionDataType(), pmir::ExpressionDataType::CUSTOM);
    EXPECT_EQ(node(df).getNumOperands(), 4u);
    EXPECT_EQ(df.asString(), "ne_rtl_call_method(m,x0,x1,x2)");
    EXPECT_EQ(df.getGenericType()->asString(), "REAL[3x1]");
    EXPECT_EQ(node(df).getOperand(0).resolveFunction(), &f);
    EXPECT_EQ(node(df).getData().getName(), "ps_2d_tlu");
    EXPECT_EQ(node(df).getData().getKey(), 7u);
    ASSERT_EQ(node(df).getData().getValues().size(), 1u);
    EXPECT_EQ(*static_cast<double const*>(node(df).getData().getValues()[0].getGenericValue()), 2.0);
}

TEST_F(CustomEquationIr, GroupMethodsTakeTheBlocksSizes) {
    FakeGroupIrInfo i = info(7);
    char const* const names[] = {"NE_EQ_GROUP_ZC", "NE_EQ_GROUP_MODE", "NE_EQ_GROUP_CACHE", "NE_EQ_GROUP_UPDATE"};
    pmu::DataTypeId::Type const types[] = {pmu::DataTypeId::REAL, pmu::DataTypeId::INTEGER, pmu::DataTypeId::REAL,
                                           pmu::DataTypeId::REAL};
    for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id) {
        pmir::Expression e = irBuilder().getGroupMethodIr(static_cast<NeEqGroupMethodIdTag>(id), i);
        ne::CustomEquationMethodCall const& n = node(e);
        EXPECT_EQ(n.getMethodName(), names[id]);
        EXPECT_EQ(n.getDataType(), types[id]);
        EXPECT_EQ(n.getDimension(), pmu::Dimension(nertl_ps_2d_tlu()->mGroupMethodSizes[id], 1));
        EXPECT_EQ(n.getEquationIndex(), -1);
        EXPECT_EQ(n.getCallName(), "ne_rtl_call_group_method");
        EXPECT_EQ(n.getOutputTypeName(), "NeEqGroupMethodOutput");
    }
    pmir::Expression mode = irBuilder().getGroupMethodIr(NE_EQ_GROUP_MODE, i);
    EXPECT_EQ(mode.getGenericType()->asString(), "INTEGER[4x1]");
    EXPECT_EQ(mode.asString(), "ne_rtl_call_group_method(m,x0,x1,x2)");
}

TEST_F(CustomEquationIr, EqualKeysAreEquivalentWhateverTheParameterValues) {
    FakeGroupIrInfo one = info(3, 2), other = info(3, 5), second = info(4, 2);
    pmir::Expression f1 = irBuilder().getEquationMethodIr(0, NE_EQ_F, one);
    EXPECT_TRUE(f1.isEquivalent(irBuilder().getEquationMethodIr(0, NE_EQ_F, one)));
    EXPECT_TRUE(f1.isEquivalent(irBuilder().getEquationMethodIr(0, NE_EQ_F, other)));
    EXPECT_FALSE(f1.isEquivalent(irBuilder().getEquationMethodIr(0, NE_EQ_F, second))) << "another group";
    EXPECT_FALSE(f1.isEquivalent(irBuilder().getEquationMethodIr(1, NE_EQ_F, one))) << "another equation";
    EXPECT_FALSE(f1.isEquivalent(irBuilder().getEquationMethodIr(0, NE_EQ_M1, one))) << "another method";
    EXPECT_FALSE(irBuilder().getGroupMethodIr(NE_EQ_GROUP_ZC, one).isEquivalent(irBuilder().getGroupMethodIr(NE_EQ_GROUP_CACHE, one)));

    // A copy for another function refers to that function's inputs and stays equivalent.
    pmir::Function& g = function("g");
    FakeGroupIrInfo inG(g, 3, 3);
    EXPECT_EQ(pmtest::errorOf([&] { irBuilder().getEquationMethodIr(0, NE_EQ_F, inG); }),
              "network_engine:custom_equation:UnresolvedParameter");
    inG.parameters.emplace("gain", realValue(2, "1"));
    pmir::Expression copy = f1.clone(g);
    EXPECT_EQ(copy.asString(), f1.asString());
    EXPECT_TRUE(copy.isEquivalent(irBuilder().getEquationMethodIr(0, NE_EQ_F, inG)));
    EXPECT_FALSE(copy.isEquivalent(f1)) << "the arguments are g's";
    EXPECT_EQ(copy.resolveFunction(), &g);
    EXPECT_EQ(node(copy).getData().getValues().size(), 1u);
}

TEST_F(CustomEquationIr, AnEquationIndexBeyond32BitsIsHostError73) {
    corvex_standin::cx::setErrMsgReturns(true);
    FakeGroupIrInfo i = info(1);
    std::size_t const before = corvex_standin::cx::errMsgNumbers().size();
    pmir::Expression e = irBuilder().getEquationMethodIr(std::size_t(1) << 31, NE_EQ_F, i);
    corvex_standin::cx::setErrMsgReturns(false);
    EXPECT_EQ(node(e).getEquationIndex(), 0);
    ASSERT_EQ(corvex_standin::cx::errMsgNumbers().size(), before + 1);
    EXPECT_EQ(corvex_standin::cx::errMsgNumbers().back(), 73);
}

// The call needs the table of the module being generated: outside a generation there is none.
TEST_F(CustomEquationIr, LoweringWithoutACurrentDataManagerIsRefused) {
    pmir::Variable& out = dynamic_cast<pmir::Variable&>(
        f.getFunctionScope(pmir::FunctionScopeType::OUTPUTS).addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "y"));
    out.setType(ctx->getBuiltinType(pmu::DataTypeId::REAL));
    FakeGroupIrInfo i = info(1);
    *pmir::Expression(out) = irBuilder().getEquationMethodIr(0, NE_EQ_F, i);
    CG_Ctx* cg = pmir::Cg::createCgContext(*ctx);
    auto const [id, text] = messageOf([&] { pmir::Cg::convertModule(*cg, module); });
    cg_ctx_destroy(cg);
    EXPECT_EQ(id, "network_engine:custom_equation:NoDataManager");
    EXPECT_NE(text.find("'ps_2d_tlu'"), std::string::npos) << text;
}

}  // namespace
