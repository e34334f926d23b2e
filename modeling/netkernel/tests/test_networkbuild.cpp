// The build of networks: connection equations and their flags, the library element builder,
// the build steps with their collected errors, build exceptions, and the spring-mass-damper
// network.
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "NetworkTest.hpp"

namespace netkernel_test {
namespace {

using Key = Compilation::Key;

// The spring-mass-damper network.

TEST_F(NetworkTest, TheSpringMassDamperNetworkBuildsIntoEightEquations) {
    // Builds the network for real and checks the finished system: its size, which variables became
    // states, which variables collapsed onto the mass's velocity, and the output. The next test
    // checks the raw equations that this system comes from.
    SpringMassDamper smd(context(), library);
    SystemPtr system = build(*smd.network);
    ASSERT_TRUE(system);
    EquationSystemInternal& s = internal(*system);
    // Seven of the components and nodes, and the mass's output equation y = v.
    EXPECT_EQ(8u, s.getNumEquations());
    // Eight X elements for eight equations: the system is square. The differential states are
    // counted among these eight, not on top of them.
    ASSERT_EQ(8u, s.getNumSolverElements(SolverVariableId::X));
    ASSERT_EQ(2u, s.getNumDifferentialStates());
    std::vector<std::string> differential;
    // The states hold the first X indices, 0 and 1, so reading those two elements yields both
    // state variables.
    for (unsigned long i = 0; i < 2; ++i)
        differential.push_back(
            pathOf(s.getSolverElement(SolverVariableId::X, i)->getSolverVariable()));
    // Sorted because the test fixes which variables are states, not which of the two gets index 0.
    std::sort(differential.begin(), differential.end());
    EXPECT_EQ((std::vector<std::string>{"smd.mass.v", "smd.spring.x"}), differential);
    // The two equations that define the derivatives take the rows of their states.
    for (unsigned long row = 0; row < 2; ++row) {
        Equation const& e = *s.getEquation(row);
        // getDifferentialInput gives the position, among the group's inputs, of the variable whose
        // derivative appears. Its X index must equal the equation's row, so that row i defines the
        // derivative of state i.
        VariableElement const* state = e.getEquationGroup().getInput(e.getDifferentialInput());
        EXPECT_EQ(row, state->getSpaceIndex(SolverVariableId::X));
    }
    // The velocities of the spring's end, the damper's end and the node are the mass's.
    Compilation c(*smd.network);
    // relation gives the factor k in first = k * second. A factor of 1.0 means these velocities
    // are tied to the node's variable, which is how they can exist without adding to the eight
    // equations.
    for (char const* path : {"spring.R.v", "damper.R.v", "mass.M.v"})
        EXPECT_EQ(1.0, relation(c.system(), c.variable("n1.v"), c.variable(path))) << path;
    EXPECT_EQ(1.0, relation(c.system(), c.variable("mass.v"), c.variable("mass.M.v")));
    // The output signal's variable is the one system output.
    ASSERT_EQ(1u, s.getNumOutputElements());
    EXPECT_EQ("smd.y", pathOf(s.getOutputElement(0)->getSolverVariable()));
    // The spring's initial extension is required.
    VariableElement const& x = *c.variable("spring.x")->getElement(0);
    EXPECT_TRUE(x.isInitialValueRequired());
    EXPECT_DOUBLE_EQ(0.1, x.getInitialValue());
}

// Counts the equations as the elements and nodes create them. The "group" entries sum to 3 for the
// spring, 2 for the damper, 2 for the mass and 1 for n1, which is the 8 of the built system. The
// other 12 are "equal" and "zero" relations, which tie or fix variables instead of taking a row.
TEST_F(NetworkTest, EquationsCarryTheirOriginAndFlags) {
    SpringMassDamper smd(context(), library);
    Compilation c(*smd.network);
    // Checked before the counts, since an element that fails leaves its equations out and the map
    // would then differ for a reason that has nothing to do with flags.
    ASSERT_EQ(nullptr, c.failure.get());
    // A key is the path of the item that created the equation, its flags and its kind; the value
    // is how many such equations there are. Here 17 and 20 go with across variables, at nodes and
    // in branches, and 33 and 36 likewise with through variables.
    std::map<Key, int> expected = {
        // Branches: v = R.v - C.v (a group of three terms), the through sums R.f = f and
        // C.f = -f; the set-up equations' groups carry flag 8.
        {Key("smd.spring", 20, "group"), 1},
        {Key("smd.spring", 36, "equal"), 2},
        {Key("smd.spring", 8, "group"), 2},
        {Key("smd.damper", 20, "group"), 1},
        {Key("smd.damper", 36, "equal"), 2},
        {Key("smd.damper", 8, "group"), 1},
        {Key("smd.mass", 20, "equal"), 1},  // v = M.v
        {Key("smd.mass", 8, "group"), 2},   // m der(v) = M.f and y = v
        {Key("smd.y", 2, "equal"), 1},      // the output signal takes the mass's output
        // The node: three across equalities, its own flow zero, the three flows sum to zero.
        {Key("smd.n1", 17, "equal"), 3},
        {Key("smd.n1", 33, "zero"), 1},
        {Key("smd.n1", 33, "group"), 1},
        // The reference node: the across variables of its two terminals are zero.
        {Key("smd.ref", 17, "zero"), 2}};
    // The whole maps are compared, so an equation under an unexpected key fails the test just as a
    // wrong count does.
    EXPECT_EQ(expected, c.equations());
}

// A domain of 2 x 1 variables, a stub with one terminal of it and a box whose set-up adds an
// inner node.
class ConnectionTest : public NetworkTest {
protected:
    ConnectionTest() : vec(library.newDomain("vec", "test.vec")) {
        library
            .variable<AcrossVariable>(vec.getSchemaManager(), SchemaItemTypeId::ACROSS_VARIABLE,
                                      "p", "m")
            .setDimension(pmu::Dimension(2, 1));
        library
            .variable<ThroughVariable>(vec.getSchemaManager(), SchemaItemTypeId::THROUGH_VARIABLE,
                                       "q", "N")
            .setDimension(pmu::Dimension(2, 1));
        // The default member initializers of stub and box have run by the time the constructor
        // body starts, so both schemas exist here. The domain must be complete with p and q before
        // anything is built from it.
        library.addTerminal(stub, "T", &vec);
        library.addTerminal(box, "T", &vec);
    }
    DomainSchema& vec;
    ElementSchema& stub = component("Stub");
    // The lambda runs when a network is built, not when the fixture is made, and reads vec through
    // this. The inner node goes into the sub-assembly of the element being built, so every Box
    // element gets its own.
    ElementSchema& box = component("Box", [this](LibraryElementBuilder& b, unsigned long) {
        node("inner", &vec, &b.getSubAssembly());
    });
};

// Covers three ways to connect: two terminals at a common node, single terminals connected without
// a node, which end up at the reference node, and an element whose inside has items but nothing
// attached to its terminal.
TEST_F(ConnectionTest, NodesJoinTheirTerminalsPerElement) {
    InteriorNode& n = node("n", &vec);
    for (char const* name : {"A", "B"}) root().connect(terminal(element(stub, name), "T"), n);
    for (char const* name : {"C", "D"}) root().connect(terminal(element(stub, name), "T"));
    root().connect(terminal(element(box, "E"), "T"));
    Compilation c(*network);
    ASSERT_EQ(nullptr, c.failure.get());
    // Counts are terminals times the 2 elements of the variable: A and B at n give 2 * 2 = 4
    // equalities, and C, D and E at the reference give 3 * 2 = 6 zeros. The flow sum at n has two
    // terms and is kept as "equal"; the node n1 above, with three flows, needs a "group".
    std::map<Key, int> expected = {
        {Key("net.n", 17, "equal"), 4},   // p(i) = A.T.p(i), p(i) = B.T.p(i)
        {Key("net.n", 33, "equal"), 2},   // A.T.q(i) + B.T.q(i) = 0
        {Key("net.n", 33, "zero"), 2},    // the node's own q(i) = 0
        {Key("net.ref", 17, "zero"), 6},  // C, D and E: p(i) = 0; no flows
        // An interface node without inner terminals in an element with inner items: the
        // outer terminal's flow is zero. The inner node's own flow is zero too.
        {Key("net.E.T", 33, "zero"), 2},
        {Key("net.E.inner", 33, "zero"), 2}};
    EXPECT_EQ(expected, c.equations());
}

TEST_F(ConnectionTest, ConvertibleUnitsAreJoinedByTheirFactor) {
    // Another schema object of the same path, in millimetres.
    DomainSchema& twin = library.newDomain("vec", "test.vec");
    library
        .variable<AcrossVariable>(twin.getSchemaManager(), SchemaItemTypeId::ACROSS_VARIABLE, "p",
                                  "mm")
        .setDimension(pmu::Dimension(2, 1));
    library
        .variable<ThroughVariable>(twin.getSchemaManager(), SchemaItemTypeId::THROUGH_VARIABLE, "q",
                                   "N")
        .setDimension(pmu::Dimension(2, 1));
    // The node belongs to the twin and the terminal to vec, so the across equality between them
    // has to carry a unit conversion.
    InteriorNode& n = node("n", &twin);
    root().connect(terminal(element(stub, "A"), "T"), n);
    Compilation c(*network);
    ASSERT_EQ(nullptr, c.failure.get());
    // n.p [mm] = 1000 A.T.p [m].
    EXPECT_EQ(1000.0, relation(c.system(), c.variable("n.p"), c.variable("A.T.p")));
}

// A failure in one element's set-up must not distort the equations of the others. F shares node n
// with two good elements and G sits at the reference node beside C, so both kinds of node are
// checked.
TEST_F(ConnectionTest, AFailedElementIsLeftOutOfItsNodes) {
    // The set-up raises InvalidIdentifier because a variable name may not start with a digit. It
    // fails on its first statement, so the element contributes no variables or equations.
    ElementSchema& failing = component("Failing", [](LibraryElementBuilder& b, unsigned long) {
        b.addVariable("1", pmu::Dimension(1, 1), b.getContext().getUnitContext().getOne(),
                      SolverVariableId::X);
    });
    library.addTerminal(failing, "T", &vec);
    InteriorNode& n = node("n", &vec);
    for (char const* name : {"A", "B"}) root().connect(terminal(element(stub, name), "T"), n);
    root().connect(terminal(element(failing, "F"), "T"), n);
    root().connect(terminal(element(failing, "G"), "T"));
    root().connect(terminal(element(stub, "C"), "T"));
    Compilation c(*network);
    // Compilation keeps the failure instead of throwing it, which is what lets the test look at
    // the equations that were still made. F and G each add one error; the first does not stop the
    // second from being tried.
    ASSERT_TRUE(c.failure);
    EXPECT_EQ(
        (std::vector<std::string>{"network_engine:library_element_builder:InvalidIdentifier",
                                  "network_engine:library_element_builder:InvalidIdentifier"}),
        c.ids());
    // Had F taken part, n would have 6 equalities and a three-term flow sum. Without it n has the
    // 4 equalities and two-term sums of A and B alone, and the reference node has the 2 zeros of C
    // but none for G.
    std::map<Key, int> expected = {{Key("net.n", 17, "equal"), 4},
                                   {Key("net.n", 33, "equal"), 2},
                                   {Key("net.n", 33, "zero"), 2},
                                   {Key("net.ref", 17, "zero"), 2}};
    EXPECT_EQ(expected, c.equations());
}

// The library element builder.

TEST_F(NetworkTest, TheBuilderFindsVariablesByDottedNames) {
    // The checks run inside the set-up, during build, and collect the names whose lookup gave the
    // wrong variable. The log is compared after the build, so one run reports all wrong names
    // together.
    std::vector<std::string> log;
    ElementSchema& probe = component("Probe", [&](LibraryElementBuilder& b, unsigned long) {
        SolverVariable* x =
            b.addVariable("x", pmu::Dimension(1, 1), t.unit("m"), SolverVariableId::X);
        SolverVariable* pv = across(b, "p")->getVariable();
        auto check = [&](char const* name, SolverVariable const* expected) {
            if (b.getVariable(name) != expected) log.push_back(name);
        };
        check("p.v", pv);
        check("p.v.", pv);  // a dot at the end adds no component
        check("x", x);
        // Names that must give null and not raise: "p" is a terminal and not itself a variable,
        // "p..v" has a gap between its components, "y" is unknown, and "x.v" tries to go on below
        // a variable.
        for (char const* nothing : {"", ".", "p", ".v", "p..v", "y", "x.v"})
            check(nothing, nullptr);
        check("k", nullptr);  // a parameter has no variable
        EXPECT_EQ("time__", b.getTime()->getName());
    });
    library.addTerminal(probe, "p");
    library.addParameter(probe, "k", 1.0, "1");
    root().connect(terminal(element(probe, "e"), "p"));
    EXPECT_TRUE(build(*network));
    EXPECT_EQ(std::vector<std::string>{}, log);
}

// Names of terminals, parameters, inner items and variables share one name space within an
// element. The set-up first fills it from each of these sources and then tries to reuse the names.
TEST_F(NetworkTest, TheBuilderRefusesNamesInUse) {
    std::vector<std::string> ids;
    ElementSchema& checked = component("Checked", [&](LibraryElementBuilder& b, unsigned long) {
        unit_manager::UnitExpression one = t.unit("1");
        b.addVariable("x", pmu::Dimension(1, 1), one, SolverVariableId::X);
        b.addParameter("extra", t.real(2.0));
        node("inner", nullptr, &b.getSubAssembly());
        node("9", nullptr, &b.getSubAssembly());
        // The first five names are taken by the terminal, the declared parameter, the inner node,
        // the added parameter and the added variable. "9" is also the name of an inner node, yet
        // it is reported as invalid, so the form of a name is checked before its use.
        for (char const* name : {"p", "k", "inner", "extra", "x", "9", "1x", "_"})
            ids.push_back(raised([&] {
                              b.addVariable(name, pmu::Dimension(1, 1), one, SolverVariableId::X);
                          }).id);
        // The rule holds across kinds as well: a parameter may not take a variable's name, nor
        // that of an earlier added parameter.
        ids.push_back(raised([&] { b.addParameter("x", t.real(1.0)); }).id);
        ids.push_back(raised([&] { b.addParameter("extra", t.real(1.0)); }).id);
        // The refused second call must not have overwritten the value: extra is still 2.0 and not
        // 1.0.
        EXPECT_EQ(2.0, *static_cast<double const*>(b.getParameter("extra")->getGenericValue()));
    });
    library.addTerminal(checked, "p");
    library.addParameter(checked, "k", 1.0, "1");
    root().connect(terminal(element(checked, "e"), "p"));
    EXPECT_TRUE(build(*network));
    std::string const used = "network_engine:library_element_builder:IdentifierAlreadyUsed";
    std::string const invalid = "network_engine:library_element_builder:InvalidIdentifier";
    EXPECT_EQ((std::vector<std::string>{used, used, used, used, used, invalid, invalid, invalid,
                                        used, used}),
              ids);
}

TEST_F(NetworkTest, ThroughBranchesFromOneTerminalShareItsSum) {
    std::string trivial[2];
    ElementSchema& split = component("Split", [&](LibraryElementBuilder& b, unsigned long) {
        unit_manager::UnitExpression n = t.unit("N");
        SolverVariable* p = b.addVariable("p", pmu::Dimension(1, 1), n, SolverVariableId::X);
        SolverVariable* q = b.addVariable("q", pmu::Dimension(1, 1), n, SolverVariableId::X);
        // Both branches run from terminal a to the reference, which is what the null end stands
        // for. They must add their terms to one sum for a instead of making an equation each.
        b.addThroughBranch(*p, through(b, "a"), nullptr);
        b.addThroughBranch(*q, through(b, "a"), nullptr);
        // A branch with both ends at the reference connects nothing and is refused, for across and
        // through alike. The errors are caught here so that the two good branches are still built.
        trivial[0] = raised([&] { b.addAcrossBranch(*p, nullptr, nullptr); }).id;
        trivial[1] = raised([&] { b.createThroughBranch("t", nullptr, nullptr); }).id;
        // The refused createThroughBranch must leave no variable behind under the name it was
        // given.
        EXPECT_EQ(nullptr, b.getVariable("t"));
    });
    library.addTerminal(split, "a");
    root().connect(terminal(element(split, "s"), "a"));
    Compilation c(*network);
    ASSERT_EQ(nullptr, c.failure.get());
    for (std::string const& id : trivial)
        EXPECT_EQ("network_engine:library_element_builder:TrivialBranchDisallowed", id);
    EquationSystemInternal& s = c.system();
    ASSERT_EQ(1u, s.getNumEquationGroups());
    EquationGroup const& sum = *s.getEquationGroup(0);
    // The same flags as the through sums of the spring and damper. Those had a single branch at a
    // terminal and so were "equal" relations; with two branches the sum has three inputs and
    // becomes a group.
    EXPECT_EQ(36u, sum.getFlags());
    ASSERT_EQ(3u, sum.getNumInputs());
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < 3; ++i)
        inputs.push_back(pathOf(sum.getInput(i)->getSolverVariable()));
    EXPECT_EQ((std::vector<std::string>{"net.s.a.f", "net.s.p", "net.s.q"}), inputs);
    pmu::vector<double> coefficients = sum.getEquation(0).getLinearizedCoefficients();
    // The coefficients say a.f - p - q = 0, so the terminal's flow is the sum of the branches that
    // leave from it: p = 2 N and q = 3 N give a.f = 5 N.
    EXPECT_EQ((std::vector<double>{1.0, -1.0, -1.0}),
              std::vector<double>(coefficients.begin(), coefficients.end()));
}

// Level 0 is the element's own class and level 1 its superclass. The log records the order in
// which set-ups and set-up equations run and whether the superclass's private variable w can be
// found at that moment.
TEST_F(NetworkTest, SuperclassSetupRunsFirstAtItsLevel) {
    std::vector<std::string> log;
    // Each log entry ends in " w" if the variable is found from the builder's current level and in
    // " -" if it is not.
    auto found = [](LibraryElementBuilder& b) { return b.getVariable("w") ? " w" : " -"; };
    ElementSchema& base = component("Base", [&](LibraryElementBuilder& b, unsigned long level) {
        log.push_back("base " + std::to_string(level) + found(b));
        // The equation runs after the set-up function has returned, so level is captured by copy;
        // a reference to the parameter would dangle by then. The log and found live in the test
        // body and outlast the build.
        b.addSetupEquation(equation([&, level](LibraryElementBuilder& eb) {
                               log.push_back("base equation " + std::to_string(level) + found(eb));
                           }),
                           level);
    });
    library.componentVariable(base, "w", 0.0, "m").setAccess(AccessType::PRIVATE);
    ElementSchema& sub = component("Sub", [&](LibraryElementBuilder& b, unsigned long level) {
        log.push_back("sub " + std::to_string(level) + found(b));
        b.addSetupEquation(equation([&, level](LibraryElementBuilder& eb) {
                               log.push_back("sub equation " + std::to_string(level) + found(eb));
                           }),
                           level);
    });
    sub.setSuperclass(base);
    element(sub, "e");
    Compilation c(*network);
    ASSERT_EQ(nullptr, c.failure.get());
    // A superclass's private variable is seen from its own level only, and is built one scope
    // "private" down.
    EXPECT_EQ(
        (std::vector<std::string>{"base 1 -", "sub 0 -", "base equation 1 w", "sub equation 0 -"}),
        log);
    auto* w = dynamic_cast<ScopeItem const*>(c.system().getRootScope().findItem("e"));
    ASSERT_TRUE(w);
    SolverVariablePath path{"e", "w"};
    // The plain path e.w must not lead to the variable. It exists all the same, and the lines
    // below find it by going through the scope "private" by hand.
    EXPECT_EQ(nullptr, root().lookupSolverVariable(c.compileData(), path.begin(), path.end()));
    Scope const& scope = dynamic_cast<Scope const&>(*w);
    auto const* hidden = dynamic_cast<Scope const*>(scope.findItem("private"));
    ASSERT_TRUE(hidden);
    EXPECT_NE(nullptr, hidden->findItem("w"));
}

TEST_F(NetworkTest, EveryLibraryElementGetsAnInnerAssemblyWithItsInterface) {
    // No set-up function is given, so whatever the inner assembly holds was made by the build
    // itself from the schema.
    ElementSchema& ports = component("Ports");
    library.addTerminal(ports, "p");
    for (auto kind : {SchemaItemTypeId::INPUT, SchemaItemTypeId::OUTPUT})
        ports.getSchemaManager().createItem(kind, kind == SchemaItemTypeId::INPUT ? "u" : "y");
    LibraryElement& e = element(ports, "e");
    root().connect(terminal(e, "p"));
    Compilation c(*network);
    ASSERT_EQ(nullptr, c.failure.get());
    ElementCompileData* data = e.getCompileData(c.compileData());
    ASSERT_TRUE(data && data->getInnerAssembly());
    Assembly const& inner = *data->getInnerAssembly();
    // The assembly has one interface item for each terminal and signal of the schema, plus a "ref"
    // that the schema does not declare.
    EXPECT_EQ((std::vector<std::string>{"p", "ref", "u", "y"}), visitOrder(inner));
    EXPECT_EQ(AssemblyItemTypeId::INTERFACE_NODE, inner.findItem("p")->getItemType());
    EXPECT_EQ(AssemblyItemTypeId::INTERFACE_INPUT_SIGNAL, inner.findItem("u")->getItemType());
    EXPECT_EQ(AssemblyItemTypeId::INTERFACE_OUTPUT_SIGNAL, inner.findItem("y")->getItemType());
    // Made before the set-up marks the kinds private.
    EXPECT_FALSE(inner.findItem("p")->isPrivate());
    EXPECT_EQ("net.e.p", inner.findItem("p")->getPath());
    // The interface items and the reference node do not count as inner items. The distinction
    // matters in ConnectionTest, where a Box with an inner node gets zero-flow equations at its
    // terminal.
    EXPECT_FALSE(data->hasInnerItems());
    EXPECT_EQ(&e.getSchema(0)->getSchemaManager(), &ports.getSchemaManager());
    // Ports has no superclass, so asking for the schema one level up gives null.
    EXPECT_EQ(nullptr, e.getSchema(1));
}

// Build steps and their errors.

// A domain with a dimensionless parameter c (default 1) and components of one terminal of it
// whose set-up logs the element's name and the value of c it sees.
class StepTest : public NetworkTest {
protected:
    StepTest() : fluid(library.newDomain("fluid", "test.fluid")) {
        library.variable<AcrossVariable>(fluid.getSchemaManager(),
                                         SchemaItemTypeId::ACROSS_VARIABLE, "p", "1");
        library.variable<ThroughVariable>(fluid.getSchemaManager(),
                                          SchemaItemTypeId::THROUGH_VARIABLE, "q", "1");
        library.addParameter(fluid, "c", 1.0, "1");
        for (ElementSchema* schema : {&tank, &source}) library.addTerminal(*schema, "T", &fluid);
        // Tank keeps the default propagation and takes whatever value of c reaches its terminal; a
        // source has to provide the value itself.
        source.setDataPropagation(DataPropagation::SOURCE);
    }
    // Makes the set-up function for tanks and sources. The returned function outlives this call,
    // so give is captured by copy, while log and given are reached through this when the element
    // is built.
    std::function<void(LibraryElementBuilder&, unsigned long)> logger(bool give) {
        return [this, give](LibraryElementBuilder& b, unsigned long) {
            auto* c = terminalItem<ParameterCompileData>(b, "T", "c");
            // The value is shared before it is read, so a source logs the 5.0 it has just
            // provided. A tank logs what propagation or the default gave it beforehand.
            if (give) c->getValue().share(given);
            std::string value =
                c->getValue().isResolved()
                    ? std::to_string(*static_cast<double const*>(c->getValue().getGenericValue()))
                    : "unresolved";
            log.push_back(b.getElement().getName().str() + " " + value);
        };
    }
    // The terminal's domain parameter c of an element.
    data_manager::Value& c(Element const& e) {
        SchemaDataManager& domain = terminal(e, "T").getSchemaDataManager();
        return dynamic_cast<ParameterData&>(
                   *domain.getData(*domain.getSchemaManager().findItem("c")))
            .getValue();
    }

    DomainSchema& fluid;
    std::vector<std::string> log;
    data_manager::Value given = t.real(5.0);
    ElementSchema& tank = component("Tank", logger(false));
    ElementSchema& source = component("Source", logger(true));
    // Dry has no terminal, so its elements build without being connected and log just their names.
    ElementSchema& dry = component("Dry", [this](LibraryElementBuilder& b, unsigned long) {
        log.push_back(b.getElement().getName().str());
    });
};

TEST_F(StepTest, TwoFailedSharesAreThrownTogetherAndNothingIsBuilt) {
    std::vector<NamedObject*> objects;
    for (char const* name : {"n1", "n2"}) {
        InteriorNode& n = node(name, &fluid);
        objects.push_back(new NamedObject(context(), name));
        n.setObject(objects.back());
        // The node holds its own reference after setObject, so the test drops the one from new.
        // The raw pointers in objects stay usable for the comparisons below while the network
        // lives.
        objects.back()->releaseReference();
        for (char const* suffix : {"a", "b"}) {
            LibraryElement& e = element(tank, name + std::string(suffix));
            // Two values already resolved at the same node cannot be shared, even though both are
            // 2.0 here. Each node therefore yields one error.
            c(e) = t.real(2.0);
            root().connect(terminal(e, "T"), n);
        }
    }
    BuildExceptionPtr failure = buildFailure([&] { network->build(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ((std::vector<std::string>(2, "data_manager:value:OverresolvingValue")),
              idsOf(*failure));
    EXPECT_EQ(objects[0], failure->getException(0)->getObject());
    EXPECT_EQ(objects[1], failure->getException(1)->getObject());
    // Sharing comes before building: when it fails, no element's set-up runs.
    EXPECT_TRUE(log.empty());
}

TEST_F(StepTest, SourcesResolveTheirTerminalsAndOthersFallBackOnDefaults) {
    // A propagating element alone takes the default.
    root().connect(terminal(element(tank, "alone"), "T"));
    // A source gives its value to the tank at its node: the source is built first.
    InteriorNode& n = node("n", &fluid);
    // The tank is connected before the source on purpose, so that the logged order shows the build
    // putting the source first and not just following the connections.
    root().connect(terminal(element(tank, "fed"), "T"), n);
    root().connect(terminal(element(source, "pump"), "T"), n);
    EXPECT_TRUE(build(*network));
    EXPECT_EQ((std::vector<std::string>{"alone 1.000000", "pump 5.000000", "fed 5.000000"}), log);

    // A source that leaves its data unresolved fails.
    NetworkPtr other(context().createNetwork("other"));
    // It uses the logger that gives no value but is declared a source, so its c is still
    // unresolved after its set-up. A plain tank would fall back on the default of 1; a source must
    // not.
    ElementSchema& quiet = component("Quiet2", logger(false));
    library.addTerminal(quiet, "T", &fluid);
    quiet.setDataPropagation(DataPropagation::SOURCE);
    auto& q = dynamic_cast<LibraryElement&>(
        *other->getAssembly().addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, "q", &quiet));
    other->getAssembly().connect(terminal(q, "T"));
    BuildExceptionPtr failure = buildFailure([&] { other->build(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::vector<std::string>{"network_engine:elementcompiledata:SourceElementUnresolved"},
              idsOf(*failure));
}

// Elements that can be built at once go first, a node brings in the elements attached to it, and
// elements with unresolved data wait until the rest is done. The log shows the resulting order.
TEST_F(StepTest, TheWorkListBuildsReadyItemsFirstAndNodesTheirElements) {
    data_manager::Value unresolved(*t.data, data_manager::ValueTraitId::UNRESOLVED,
                                   pmu::DataTypeId::REAL, pmu::Dimension(1, 1), t.unit("1"),
                                   nullptr);
    library.addParameter(dry, "k", 1.0, "1");
    ElementSchema& wet = component("Wet", [this](LibraryElementBuilder& b, unsigned long) {
        log.push_back(b.getElement().getName().str());
    });
    library.addTerminal(wet, "T");
    // Not ready: an unresolved parameter value (no default for an instance value).
    LibraryElement& x = element(dry, "x");
    instanceData<ParameterData>(x, "k").getValue() = unresolved;
    element(dry, "y");
    LibraryElement& z = element(dry, "z");
    instanceData<ParameterData>(z, "k").getValue() = unresolved;
    // A node builds the elements at it in connection order.
    InteriorNode& n = node("n");
    // Created as q, r but connected as r, q, so the log can tell connection order from creation
    // order.
    LibraryElement& q = element(wet, "q");
    LibraryElement& r = element(wet, "r");
    root().connect(terminal(r, "T"), n);
    root().connect(terminal(q, "T"), n);
    EXPECT_TRUE(build(*network));
    // y is ready and goes first, the node then builds r and q, and the waiting x and z follow in
    // the order they were added.
    EXPECT_EQ((std::vector<std::string>{"y", "r", "q", "x", "z"}), log);
}

// Two elements fail for different reasons, one in its set-up and one for an open terminal. Running
// both orders shows that the errors follow the items and are not grouped by kind.
TEST_F(StepTest, ErrorsComeInTheOrderTheStepMeetsThem) {
    ElementSchema& bad = component("Bad", [](LibraryElementBuilder& b, unsigned long) {
        b.addParameter("", data_manager::Value(b.getContext().getDataManagerContext(),
                                               data_manager::ValueTraitId::RESOLVED,
                                               pmu::DataTypeId::REAL, pmu::Dimension(1, 1)));
    });
    for (bool badFirst : {true, false}) {
        NetworkPtr n(context().createNetwork("n"));
        std::vector<std::pair<ElementSchema const*, char const*>> items = {{&bad, "b"},
                                                                           {&library.mass, "m"}};
        // The items are swapped here and the expected errors below in the same way, so the two
        // lists keep matching.
        if (!badFirst) std::swap(items[0], items[1]);
        for (auto const& item : items)
            n->getAssembly().addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, item.second, item.first);
        BuildExceptionPtr failure = buildFailure([&] { n->build(); });
        ASSERT_TRUE(failure);
        std::vector<std::string> expected = {
            "network_engine:library_element_builder:InvalidIdentifier",
            "network_engine:assembly:UnconnectedTerminal"};
        if (!badFirst) std::swap(expected[0], expected[1]);
        EXPECT_EQ(expected, idsOf(*failure));
    }
    // The unconnected terminal is named with its element's path.
    auto unconnected = std::find_if(
        t.env.errors.begin(), t.env.errors.end(),
        [](RaisedError const& e) { return e.id == "network_engine:assembly:UnconnectedTerminal"; });
    ASSERT_NE(t.env.errors.end(), unconnected);
    // The first arguments are the terminal's name and the full path of its element, starting from
    // the network's name.
    EXPECT_EQ((std::vector<std::string>{"M", "n.m", "", ""}), unconnected->args);

    // Resolve errors in item order: node defaults that do not convert into their parameters.
    DomainSchema& odd = library.newDomain("odd", "test.odd");
    // The default is in seconds for a parameter in metres. No conversion exists, so resolving the
    // node's data fails without any element being involved.
    library.addParameter(odd, "c", 1.0, "m").setDefaultValue(t.real(1.0, "s"));
    NetworkPtr n(context().createNetwork("n"));
    std::vector<NamedObject*> objects;
    // Added as b, then a, so that an order by name would show up as a swapped pair of objects.
    for (char const* name : {"b", "a"}) {
        AssemblyItem* item =
            n->getAssembly().addItem(AssemblyItemTypeId::INTERIOR_NODE, name, &odd);
        objects.push_back(new NamedObject(context(), name));
        item->setObject(objects.back());
        objects.back()->releaseReference();
    }
    BuildExceptionPtr failure = buildFailure([&] { n->build(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::vector<std::string>(2, "data_manager:value:InvalidUnitConversion"),
              idsOf(*failure));
    EXPECT_EQ(objects[0], failure->getException(0)->getObject());
    EXPECT_EQ(objects[1], failure->getException(1)->getObject());
}

// An error raised inside a composite element must point to the innermost object. As the failure
// passes outwards through the box, the box's own object must not replace the spring's.
TEST_F(NetworkTest, AnInnerElementsErrorKeepsTheInnerObject) {
    auto* inner = new NamedObject(context(), "inner spring");
    ElementSchema& box = component("Box", [&](LibraryElementBuilder& b, unsigned long) {
        // Its terminals are not connected: its build fails.
        element(library.spring, "spring", &b.getSubAssembly()).setObject(inner);
        node("n", nullptr, &b.getSubAssembly());
    });
    auto* outer = new NamedObject(context(), "box");
    element(box, "box").setObject(outer);
    BuildExceptionPtr failure = buildFailure([&] { network->build(); });
    ASSERT_TRUE(failure);
    // One error, although neither of the spring's terminals, R and C, is connected.
    ASSERT_EQ(1u, failure->getNurAderuzides());
    EXPECT_EQ("network_engine:assembly:UnconnectedTerminal", failure->getException(0)->getId());
    EXPECT_EQ(inner, failure->getException(0)->getObject());
    // The exception and the network may hold references to the two objects, so they go first. The
    // test kept its own references from new and gives them up last, which keeps the pointers valid
    // for the comparison above.
    failure.reset();
    network.reset();
    inner->releaseReference();
    outer->releaseReference();
}

TEST_F(NetworkTest, ParameterValuesConvertIntoTheirParametersUnits) {
    ElementSchema& heater = component("Heater");
    Parameter& t0 = library.addParameter(heater, "T0", 300.0, "K");
    LibraryElement& e = element(heater, "h");
    instanceData<ParameterData>(e, "T0").getValue() = t.real(20.0, "degC");
    // An absolute conversion applies the offset of the unit, so 20 degC becomes 293.15 K. A
    // relative one treats the value as a difference, where 20 degC is 20 K.
    for (auto conversion : {ABSOLUTE, RELATIVE}) {
        t0.setConversionType(conversion);
        // A fresh object for each conversion type: values added further down take precedence over
        // the instance value and would otherwise hide the conversion in the second round.
        ElementCompileData data(e);
        data_manager::Value const* value = data.getParameterValue("T0");
        ASSERT_TRUE(value && value->isResolved());
        EXPECT_EQ("K", value->getUnit().convertToString());
        EXPECT_NEAR(conversion == ABSOLUTE ? 293.15 : 20.0,
                    *static_cast<double const*>(value->getGenericValue()), 1e-12);
        // Added values come first and keep the first one given.
        data.addParameterValue("T0", t.real(1.0, "K"));
        data.addParameterValue("T0", t.real(2.0, "K"));
        EXPECT_EQ(1.0,
                  *static_cast<double const*>(data.getParameterValue("T0")->getGenericValue()));
        EXPECT_EQ(nullptr, data.getParameterValue("T1"));
    }
}

// A plain number given to a parameter takes the parameter's unit, whether that unit has a scale
// of its own (percent, and a degree in "1" as a registry that takes rad for "1" has it) or a
// dimension (m); a value given in such a unit keeps its scale into a parameter in "1".
TEST_F(NetworkTest, APlainNumberTakesItsParametersUnitAndADimensionlessScaleHoldsIntoOne) {
    // The pair is scale and offset relative to "1": 50 percent is 0.5, and 180 arcdeg is pi.
    t.units->defineDerivedUnit(t.units->getOne(), {0.01, 0}, "percent");
    t.units->defineDerivedUnit(t.units->getOne(), {M_PI / 180, 0}, "arcdeg");
    ElementSchema& dial = component("Dial");
    std::map<std::string, Parameter*> parameters;
    for (auto const& p : {std::pair<char const*, char const*>{"a", "arcdeg"}, {"p", "percent"},
                          {"l", "m"}, {"q", "1"}, {"w", "arcdeg/s"}})
        parameters[p.first] = &library.addParameter(dial, p.first, 1.0, p.second);
    LibraryElement& e = element(dial, "d");
    // Each case gives a number and unit to a parameter and states the result in the parameter's
    // unit. The plain 30 given to a stays 30 arcdeg and is not read as radians. 50 percent given
    // to a is 0.5, thus 0.5 * 180 / pi, about 28.65 arcdeg; 180 arcdeg given to p is pi, thus
    // about 314.16 percent.
    struct Case {
        char const* parameter;
        double given;
        char const* unit;
        double expected;  // in the parameter's unit
    } const cases[] = {
        {"a", 30, "1", 30},        {"p", 7, "1", 7},          {"l", 30, "1", 30},
        {"w", 3, "1", 3},          {"q", 50, "percent", 0.5}, {"q", 90, "arcdeg", M_PI / 2},
        {"a", 50, "percent", 0.5 * 180 / M_PI}, {"p", 180, "arcdeg", 100 * M_PI},
        {"a", 2, "arcdeg", 2},     {"q", 2, "1", 2},
    };
    for (Case const& c : cases) {
        ParameterData& datum = instanceData<ParameterData>(e, c.parameter);
        datum.setValue(t.real(c.given, c.unit));
        Parameter& item = *parameters.at(c.parameter);
        // The units have no offset, so both conversion types must give the same number.
        for (auto conversion : {ABSOLUTE, RELATIVE}) {
            item.setConversionType(conversion);
            ElementCompileData data(e);
            data_manager::Value const* value = data.getParameterValue(c.parameter);
            ASSERT_TRUE(value && value->isResolved()) << c.parameter;
            EXPECT_EQ(item.getDataTypeRec().getUnit(), value->getUnit()) << c.parameter;
            // The tolerance scales with the expected value, since the results range from 0.5 to
            // over 300.
            EXPECT_NEAR(c.expected, *static_cast<double const*>(value->getGenericValue()),
                        1e-12 * std::fabs(c.expected))
                << c.parameter << " given " << c.given << " " << c.unit;
        }
    }
}

// A parameter without a default builds only with an instance value that has its elements.
TEST_F(NetworkTest, AParameterWithNeitherValueNorDefaultFailsTheBuild) {
    std::vector<std::string> seen;
    ElementSchema& plate = component("Plate", [&](LibraryElementBuilder& b, unsigned long) {
        seen.push_back(b.getElement().getName().str());
    });
    // Created directly through the schema manager, because library.addParameter takes a default
    // value and this test needs a parameter that has none.
    auto& w = dynamic_cast<Parameter&>(
        *plate.getSchemaManager().createItem(SchemaItemTypeId::PARAMETER, "w"));
    w.setDataTypeRec(data_manager::DataTypeRec(*t.data, pmu::DataTypeId::REAL,
                                               pmu::Dimension(1, 1), t.unit("m")));
    LibraryElement& p = element(plate, "p");
    data_manager::Value& value = instanceData<ParameterData>(p, "w").getValue();
    struct Case {
        char const* name;
        data_manager::Value given;
        bool builds;
    };
    Case const cases[] = {
        {"none given", value, false},
        {"empty", data_manager::Value(*t.data, data_manager::ValueTraitId::RESOLVED,
                                      pmu::DataTypeId::REAL, pmu::Dimension(0, 0), t.unit("m"),
                                      nullptr),
         false},
        {"a value", t.real(2.0, "m"), true},
    };
    for (Case const& c : cases) {
        // The cases share one element, so its value is replaced and the log and recorded errors
        // are cleared before each build. Otherwise the results of one case would leak into the
        // next.
        value = c.given;
        seen.clear();
        t.env.errors.clear();
        // The smart pointer takes over the system of a successful build and frees it at once; the
        // test cares just about success or failure.
        BuildExceptionPtr failure = buildFailure([&] { SystemPtr(network->build()); });
        EXPECT_EQ(!c.builds, failure != nullptr) << c.name;
        EXPECT_EQ(c.builds ? std::vector<std::string>{"p"} : std::vector<std::string>{}, seen)
            << c.name << ": the set-up never sees a missing value";
        if (c.builds) continue;
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(std::vector<std::string>{"network_engine:parameter:MissingValue"},
                  idsOf(*failure))
            << c.name;
        // The error names the parameter and the path of the element that lacks its value.
        EXPECT_EQ((std::vector<std::string>{"w", "net.p", "", ""}), t.env.last().args) << c.name;
    }
}

// Build exceptions.

TEST_F(NetworkTest, BuildExceptionsFlattenAndKeepTheirFirstObject) {
    auto* a = new NamedObject(context(), "a");
    auto* b = new NamedObject(context(), "b");
    pmu::vector<pmu::StackFrame> stack{pmu::StackFrame("f.m", "f", 3)};
    SingleBuildException* single = SingleBuildException::create(context(), "x:y:Z", "text", stack);
    // A single exception acts as a collection of one: index 0 is the exception itself and an index
    // past the end gives null.
    EXPECT_EQ(1u, single->getNurAderuzides());
    EXPECT_EQ(single, single->getException(0));
    EXPECT_EQ(nullptr, single->getException(1));
    single->setObject(a);
    // The second object is ignored, since the first one set is the one closest to the error.
    single->setObject(b);
    EXPECT_EQ(a, single->getObject());
    BuildExceptionPtr clone(single->clone());
    // The original is destroyed before the clone is examined, so the clone must have its own text,
    // frames and reference to a.
    Base::destroy(single);
    auto& copy = dynamic_cast<SingleBuildException&>(*clone);
    EXPECT_EQ("x:y:Z", copy.getId());
    EXPECT_EQ("text", copy.getMessage());
    ASSERT_EQ(1u, copy.getStackFrames().size());
    EXPECT_EQ("f.m", copy.getStackFrames()[0].file());
    EXPECT_EQ(a, copy.getObject());

    auto* inner = new MultiBuildException(context());
    inner->add(SingleBuildException::create(context(), "x:y:One", "", "", "", ""));
    inner->add(SingleBuildException::create(context(), "x:y:Two", "", "", "", ""));
    inner->getException(0)->setObject(a);
    // Setting the object on a collection passes it on to its members, and each of them applies the
    // first-one-wins rule: One keeps a, Two takes b.
    inner->setObject(b);  // the first keeps a
    auto* outer = new MultiBuildException(context());
    // The pointer inner must not be used after this call. The objects set on its members travel
    // with the copies.
    outer->add(inner);  // flattened: the singles are copied and inner is destroyed
    outer->add(new MultiBuildException(context()));  // adds nothing
    outer->add(outer);                               // ignored
    outer->add(nullptr);
    EXPECT_EQ((std::vector<std::string>{"x:y:One", "x:y:Two"}), idsOf(*outer));
    EXPECT_EQ(a, outer->getException(0)->getObject());
    EXPECT_EQ(b, outer->getException(1)->getObject());
    EXPECT_EQ(nullptr, outer->getException(2));
    Base::destroy(outer);
    clone.reset();
    // Counted once the outer collection and the clone are gone, so the test's references should be
    // the last ones. If an exception still held a or b, the releases below would lower the count
    // by less than 2.
    int live = NamedObject::live();
    a->releaseReference();
    b->releaseReference();
    EXPECT_EQ(live - 2, NamedObject::live());
}

// A later registration reports success but has no effect. The factories offered here return null
// or are null, so the working context and build further down show that the first ones are still in
// use.
TEST_F(NetworkTest, FactoriesKeepTheirFirstRegistration) {
    auto other = [](ElementCompileData&, EquationSystemBuilder&,
                    ElementSchema const&) -> LibraryElementBuilder* { return nullptr; };
    EXPECT_TRUE(LibraryElementBuilder::registerFactory(other));
    EXPECT_TRUE(ElementEquationGroupInfo::registerFactory(nullptr));
    auto otherContext = [](RuntimeEnvironment const&) -> Context* { return nullptr; };
    EXPECT_TRUE(Context::registerContextFactory(otherContext));
    std::unique_ptr<Context> again(Context::create(t.env));
    ASSERT_TRUE(again);
    // Declared after the context, so it is destroyed before the context that created it.
    NetworkPtr n(again->createNetwork("n"));
    SpringMassDamper smd(context(), library);
    EXPECT_TRUE(build(*smd.network));
}

}  // namespace
}  // namespace netkernel_test
