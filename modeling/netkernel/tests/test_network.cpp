// Networks and assemblies, nodes and signals, and the structural hash.
#include "NetworkTest.hpp"

namespace netkernel_test {
namespace {

TEST_F(NetworkTest, ANewNetworkHoldsItsReferenceNode) {
    Assembly& a = root();
    // The reference node exists before anything is added and takes index 0 and id 0, so items
    // added by a caller come after it.
    ASSERT_EQ(1u, a.getNumItems());
    AssemblyItem& ref = *a.getItem(0);
    EXPECT_EQ(&ref, &a.getReferenceNode());
    EXPECT_EQ(AssemblyItemTypeId::REFERENCE_NODE, ref.getItemType());
    EXPECT_EQ("ref", ref.getName());
    EXPECT_EQ(0u, ref.getId());
    EXPECT_EQ(&ref, a.findItem("ref"));
    // An index past the end gives null, not an error.
    EXPECT_EQ(nullptr, a.getItem(1));
    // The reference node's name is taken like that of other items. The refused node must not stay
    // behind, which the count below checks.
    EXPECT_EQ("network_engine:assembly:AssemblyNameReused", raised([&] { node("ref"); }).id);
    EXPECT_EQ(1u, a.getNumItems());
    // A kind without a creator makes nothing.
    EXPECT_EQ(nullptr, a.addItem(9, "x", &library.domain));
    // A negative kind is also handled before it can be used as an index.
    EXPECT_EQ(nullptr, a.addItem(-1, "x", &library.domain));
    EXPECT_EQ(1u, a.getNumItems());
    // Each call makes a new network.
    NetworkPtr other(context().createNetwork("net"));
    EXPECT_NE(network.get(), other.get());
}

TEST_F(NetworkTest, PathsAreTheNetworkNameADotAndTheItemName) {
    EXPECT_EQ("net.R1", node("R1").getPath());
    // An empty network name still leaves the dot in front, so the path is ".R1" and not "R1".
    NetworkPtr unnamed(context().createNetwork(""));
    AssemblyItem* item =
        unnamed->getAssembly().addItem(AssemblyItemTypeId::INTERIOR_NODE, "R1", &library.domain);
    EXPECT_EQ(".R1", item->getPath());
}

TEST_F(NetworkTest, ItemsAreVisitedInUnsignedByteOrderOfTheirNames) {
    // The names are added unsorted. "B" is byte 66 and comes before "a", 97; "\xe9" is 233 and
    // comes last. Compared as signed characters it would be -23 and come first, so the order would
    // depend on the platform's char. A shorter name comes before a longer one that begins with it.
    for (char const* name : {"abc", "a", "\xe9", "B", "ab", "z"}) node(name);
    EXPECT_EQ((std::vector<std::string>{"B", "a", "ab", "abc", "ref", "z", "\xe9"}),
              visitOrder(root()));
}

TEST_F(NetworkTest, ItemsTakeThePrivateFlagOfTheirKindWhenAdded) {
    LibraryElement& sensor = element(library.spring, "s");
    InteriorNode& before = node("before");
    // The flag belongs to a kind and is copied to an item when the item is added. "before"
    // therefore stays public, "after" becomes private, and the spring element, of another kind, is
    // not touched.
    root().setKindPrivate(AssemblyItemTypeId::INTERIOR_NODE);
    root().setKindPrivate(-1);  // outside the table: ignored
    root().setKindPrivate(16);
    InteriorNode& after = node("after");
    EXPECT_FALSE(before.isPrivate());
    EXPECT_TRUE(after.isPrivate());
    EXPECT_FALSE(sensor.isPrivate());
    // Each node gets one terminal of the spring, so the equations counted at the end for net.after
    // come from the node and a single terminal.
    root().connect(terminal(sensor, "R"), after);
    root().connect(terminal(sensor, "C"), before);
    SystemPtr system = build(*network);
    ASSERT_TRUE(system);
    // A private item is built but neither visited for variables nor found by path.
    EXPECT_TRUE(root().findItem("after"));
    Compilation c(*network);
    SolverVariablePath path{"after", "v"};
    // The lookup takes iterators over the path, item name first. The same path with "before" in
    // front succeeds, so the null here is due to the privacy and not to the variable name.
    EXPECT_EQ(nullptr, root().lookupSolverVariable(c.compileData(), path.begin(), path.end()));
    path[0] = "before";
    EXPECT_NE(nullptr, root().lookupSolverVariable(c.compileData(), path.begin(), path.end()));
    // Its own flow is zero, and so is the flow of its one terminal.
    EXPECT_EQ(2, c.equations()[Compilation::Key("net.after", 33, "zero")]);
}

TEST_F(NetworkTest, NetworksAreReferenceCounted) {
    // A null network is accepted and ignored.
    Network::destroy(nullptr);
    SpringMassDamper smd(context(), library);
    // A plain pointer that holds no reference. It is valid after the destroy call below only
    // because the system still has one.
    Network* raw = smd.network.get();
    SystemPtr system = build(*raw);
    ASSERT_TRUE(system);
    // The host lets go of its reference; the equation system keeps the network alive.
    Network::destroy(smd.network.release());
    EXPECT_EQ("smd", raw->getName());
    EXPECT_EQ("smd.spring", raw->getAssembly().findItem("spring")->getPath());

    // Items hold their schemas: the host may release its own references.
    auto* schema = dynamic_cast<ElementSchema*>(
        LibraryItemFactory::get()->create(LibraryItemTypeId::ELEMENT_SCHEMA, context(), "Lone"));
    auto* domain = dynamic_cast<DomainSchema*>(
        LibraryItemFactory::get()->create(LibraryItemTypeId::DOMAIN_SCHEMA, context(), "lone"));
    library.variable<AcrossVariable>(domain->getSchemaManager(), SchemaItemTypeId::ACROSS_VARIABLE,
                                     "v", "1");
    library.addTerminal(*schema, "p", domain);
    LibraryElement& lone = element(*schema, "lone");
    InteriorNode& n = node("n", domain);
    root().connect(terminal(lone, "p"), n);
    // The test gives up the references it got from creation before the build. From here on the
    // build and the teardown rely on the references held by the items.
    schema->releaseReference();
    domain->releaseReference();
    EXPECT_TRUE(build(*network));
    // Destroys the network while the test no longer holds the schemas, so the items' own
    // references must last through the teardown.
    network.reset();
}

TEST_F(NetworkTest, ObjectsOfItemsFallBackOnTheirAssembly) {
    InteriorNode& n = node("n");
    EXPECT_EQ(nullptr, n.getObject());
    // Taken before the object is made, so that the final comparison shows that this one is gone.
    int live = NamedObject::live();
    auto* object = new NamedObject(context(), "node object");
    n.setObject(object);
    // Setting the same object again must not drop the node's reference and delete the object in
    // between.
    n.setObject(object);  // the descriptor held already stays alive
    // Gives up the creation reference; the node's own keeps the object alive until
    // setObject(nullptr) releases it.
    object->releaseReference();
    EXPECT_EQ(object, n.getObject());
    n.setObject(nullptr);
    EXPECT_EQ(live, NamedObject::live());
}

// The structural hash.

// The spring-mass-damper network built in an order of its own.
struct Ordered {
    // With reversed set, two things change: the node is added before the elements instead of after
    // them, and the connections are made last to first. Names, schemas and the pairs connected are
    // the same both ways, so the two networks differ in nothing but order.
    Ordered(Context const& context, TranslationalLibrary& library, bool reversed)
        : network(context.createNetwork("smd")) {
        Assembly& a = network->getAssembly();
        auto add = [&](ElementSchema const& schema, char const* name) {
            return static_cast<LibraryElement*>(
                a.addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, name, &schema));
        };
        auto addNode = [&] {
            n1 = static_cast<InteriorNode*>(
                a.addItem(AssemblyItemTypeId::INTERIOR_NODE, "n1", &library.domain));
        };
        if (reversed) addNode();
        mass = add(library.mass, "mass");
        damper = add(library.damper, "damper");
        spring = add(library.spring, "spring");
        if (!reversed) addNode();
        // Kept as functions so that the list can be reversed before anything is connected. They
        // read the element and node pointers when called, which is why all items are added first.
        // The calls with one argument connect to the reference node.
        std::vector<std::function<void()>> connections = {
            [&] { a.connect(terminal(*spring, "R"), *n1); },
            [&] { a.connect(terminal(*damper, "R"), *n1); },
            [&] { a.connect(terminal(*mass, "M"), *n1); },
            [&] { a.connect(terminal(*spring, "C")); }, [&] { a.connect(terminal(*damper, "C")); }};
        if (reversed) std::reverse(connections.begin(), connections.end());
        for (auto& connect : connections) connect();
        // Comes last in both orders, since it needs the mass element.
        SpringMassDamper::addOutputSignal(a, *mass);
    }
    NetworkPtr network;
    LibraryElement *spring, *damper, *mass;
    InteriorNode* n1;
};

TEST_F(NetworkTest, InsertionAndConnectionOrderLeaveTheDigestAlone) {
    Ordered forward(context(), library, false);
    Ordered backward(context(), library, true);
    // Has the same items and connections but also carries required initial values, which Ordered
    // leaves out until the end of this test.
    SpringMassDamper reference(context(), library);
    EXPECT_EQ(digestOf(*forward.network), digestOf(*backward.network));
    // The digest of the built system is the MD5 of the hash, each word low byte first.
    SystemPtr system = build(*forward.network);
    ASSERT_TRUE(system);
    std::vector<unsigned int> words = digestOf(*forward.network);
    unsigned char const* digest = internal(*system).getDigest();
    // Byte i comes from word i / 4, shifted right by 8 * (i % 4) bits. Byte 5, for example, is the
    // second lowest byte of words[1]. Spelling out the shifts makes the expected digest
    // independent of the byte order of the machine.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4))), digest[i]) << i;
    // The required initial values enter the hash of the component variables' data.
    EXPECT_NE(digestOf(*reference.network), digestOf(*forward.network));
    // Adding the two requirements to the forward network makes its digest equal to the reference,
    // so they were the only difference between the two.
    SpringMassDamper::require(*forward.spring, "x");
    SpringMassDamper::require(*forward.mass, "v");
    EXPECT_EQ(digestOf(*reference.network), digestOf(*forward.network));
}

TEST_F(NetworkTest, TheHashIsTheNameAndTheItemsInNameOrder) {
    for (char const* name : {"abc", "a", "B", "ab"}) node(name);
    // Records the values it is given, so a failure shows a different sequence of values and not
    // just two unequal digests.
    RecordingHasher whole;
    network->hash(whole);
    RecordingHasher expected;
    expected.addValue(pmu::string("net"));
    // The nodes were added in another order, and the reference node takes part under its name like
    // the others. The names are spelled out in byte order, capitals first.
    for (char const* name : {"B", "a", "ab", "abc", "ref"}) root().findItem(name)->hash(expected);
    EXPECT_EQ(expected.recorded(), whole.recorded());
    // An item adds its kind, its name and its own part.
    RecordingHasher item;
    root().findItem("ab")->hash(item);
    // The parts are added by hand in the order an item must use: kind, name, then localHash.
    // Changing that order changes the digest of every network.
    RecordingHasher parts;
    parts.addValue(int(AssemblyItemTypeId::INTERIOR_NODE));
    parts.addValue(pmu::string("ab"));
    root().findItem("ab")->localHash(parts);
    EXPECT_EQ(parts.recorded(), item.recorded());
}

TEST_F(NetworkTest, ParameterValuesConnectionsAndTerminalMovesChangeTheDigest) {
    SpringMassDamper smd(context(), library);
    std::vector<unsigned int> before = digestOf(*smd.network);
    EXPECT_EQ(before, digestOf(*smd.network));  // hashing twice gives equal digests

    // A parameter value.
    data_manager::Value& k = instanceData<ParameterData>(smd.spring, "k").getValue();
    data_manager::Value original = k;
    k = t.real(20.0, "N/m");
    EXPECT_NE(before, digestOf(*smd.network));
    k = original;
    EXPECT_EQ(before, digestOf(*smd.network));

    // An input's connection.
    ElementSchema& gain = component("Gain");
    gain.getSchemaManager().createItem(SchemaItemTypeId::INPUT, "u");
    LibraryElement& g = smd.addElement(gain, "gain");
    data_manager::DataTypeRec real(*t.data, pmu::DataTypeId::REAL, pmu::Dimension(1, 1),
                                   t.unit("1"));
    auto& source =
        dynamic_cast<Signal&>(*smd.assembly.addItem(AssemblyItemTypeId::SOURCE_SIGNAL, "s", &real));
    // Taken after the gain element and the source signal were added, so that the connection alone
    // can account for the difference below.
    std::vector<unsigned int> unconnected = digestOf(*smd.network);
    smd.assembly.connect(instanceData<InputData>(g, "u"), source);
    EXPECT_NE(unconnected, digestOf(*smd.network));
}

TEST_F(NetworkTest, MovingATerminalChangesTheNetworkButNotTheElementsData) {
    // Builds a fresh network with one mass and two nodes and connects the mass to one of them. It
    // returns the digest of the network and stores that of the element's data through
    // elementDigest. Both nodes exist in either case, so the two networks differ only in the
    // choice of node.
    auto digestWith = [&](bool atSecondNode, std::vector<unsigned int>* elementDigest) {
        NetworkPtr n(context().createNetwork("n"));
        Assembly& a = n->getAssembly();
        auto& e = *a.addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, "m", &library.mass);
        auto& n1 = dynamic_cast<Node&>(
            *a.addItem(AssemblyItemTypeId::INTERIOR_NODE, "n1", &library.domain));
        auto& n2 = dynamic_cast<Node&>(
            *a.addItem(AssemblyItemTypeId::INTERIOR_NODE, "n2", &library.domain));
        auto& mass = dynamic_cast<Element&>(e);
        pmu::MD5Hasher data;
        pmu::vector<unsigned int> words;
        mass.getSchemaDataManager().hash(data);
        data.hashValue(words);
        std::vector<unsigned int> unconnected(words.begin(), words.end());
        a.connect(terminal(mass, "M"), atSecondNode ? n2 : n1);
        mass.getSchemaDataManager().hash(data);
        data.hashValue(words);
        elementDigest->assign(words.begin(), words.end());
        EXPECT_NE(unconnected, *elementDigest);  // whether the terminal has a node counts
        return digestOf(*n);
    };
    std::vector<unsigned int> atFirst, atSecond;
    // Both calls also fill the vectors compared on the next line. Either may run first, since each
    // works on a network and a vector of its own.
    EXPECT_NE(digestWith(false, &atFirst), digestWith(true, &atSecond));
    // The element's data record that the terminal is connected but not to which node. That choice
    // enters the digest of the network only, so equal elements at different nodes still have equal
    // data.
    EXPECT_EQ(atFirst, atSecond);
}

// Nodes.

TEST_F(NetworkTest, NodesAcceptTerminalsOfTheirDomainOnce) {
    LibraryElement& s = element(library.spring, "s");
    InteriorNode& n1 = node("n1");
    InteriorNode& n2 = node("n2");
    // Another schema object of the same path is the same domain.
    DomainSchema& twin = library.newDomain("translational", "mech.translational");
    InteriorNode& n3 = node("n3", &twin);
    DomainSchema& electrical = library.newDomain("electrical", "elec");
    InteriorNode& wrong = node("wrong", &electrical);

    TerminalData& r = terminal(s, "R");
    EXPECT_EQ("network_engine:assembly:InvalidNodeConnection",
              raised([&] { root().connect(r, wrong); }).id);
    // A refusal must leave both sides as they were: the node has no terminal and the terminal no
    // node, so the same terminal can still be connected to n1 below.
    EXPECT_EQ(0u, wrong.getNumTerminals());
    EXPECT_EQ(nullptr, r.getNode());
    root().connect(r, n1);
    EXPECT_EQ(&n1, r.getNode());
    EXPECT_EQ(&r, n1.getTerminal(0));
    EXPECT_EQ(nullptr, n1.getTerminal(1));
    // A terminal is at one node: a second connection is refused, to the same or another node.
    for (Node* again :
         {static_cast<Node*>(&n1), static_cast<Node*>(&n2), &root().getReferenceNode()}) {
        EXPECT_EQ("network_engine:assembly:InvalidNodeConnection",
                  raised([&] { root().connect(r, *again); }).id);
    }
    // After three refusals n1 still lists the terminal once, n2 has none, and the terminal still
    // points to its first node.
    EXPECT_EQ(1u, n1.getNumTerminals());
    EXPECT_EQ(0u, n2.getNumTerminals());
    EXPECT_EQ(&n1, r.getNode());
    // n3 was made with the twin schema object while the spring uses the library's own. Acceptance
    // shows that domains are not compared by address.
    root().connect(terminal(s, "C"), n3);
    EXPECT_EQ(1u, n3.getNumTerminals());
    // The reference node accepts every domain.
    ElementSchema& battery = component("Battery");
    library.addTerminal(battery, "p", &electrical);
    // Without a node argument the terminal goes to the reference node of the assembly. The
    // terminal is electrical, a domain that the mechanical nodes would refuse.
    root().connect(terminal(element(battery, "b"), "p"));
    EXPECT_EQ(1u, root().getReferenceNode().getNumTerminals());
}

TEST_F(NetworkTest, ConnectionsJoinItemsOfOneAssembly) {
    LibraryElement& s = element(library.spring, "s");
    NetworkPtr other(context().createNetwork("other"));
    auto& foreign = dynamic_cast<Node&>(
        *other->getAssembly().addItem(AssemblyItemTypeId::INTERIOR_NODE, "n", &library.domain));
    // The node's domain fits the spring, so the refusal can only be due to the different
    // assemblies.
    EXPECT_EQ("network_engine:assembly:MixedAssembliesInConnection",
              raised([&] { root().connect(terminal(s, "R"), foreign); }).id);
    // The form with one argument is checked as well: it would join the terminal to the reference
    // node of the other network.
    EXPECT_EQ("network_engine:assembly:MixedAssembliesInConnection",
              raised([&] { other->getAssembly().connect(terminal(s, "R")); }).id);
    EXPECT_EQ(0u, foreign.getNumTerminals());
    EXPECT_EQ(nullptr, terminal(s, "R").getNode());
    // A signal is driven by an output of its own assembly, whose compile data its build reads.
    ElementSchema& sensor = component("Sensor");
    sensor.getSchemaManager().createItem(SchemaItemTypeId::OUTPUT, "y");
    auto& far = dynamic_cast<Element&>(
        *other->getAssembly().addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, "sensor", &sensor));
    // Here the check comes while the signal is being added, since an interior signal is given its
    // source output at once. The refused signal must not remain under its name, which the lookup
    // below shows.
    EXPECT_EQ("network_engine:assembly:MixedAssembliesInConnection",
              raised([&] {
                  root().addItem(AssemblyItemTypeId::INTERIOR_SIGNAL, "y",
                                 &instanceData<OutputData>(far, "y"));
              }).id);
    EXPECT_EQ(nullptr, root().findItem("y"));
}

TEST_F(NetworkTest, ATerminalWithoutADomainHasNoDomainData) {
    ElementSchema& odd = component("Odd");
    // The terminal is left without a domain on purpose.
    odd.getSchemaManager().createItem(SchemaItemTypeId::TERMINAL, "p");
    LibraryElement& e = element(odd, "e");
    TerminalData& p = terminal(e, "p");
    // The terminal still has a schema manager, an empty one, so code that walks its items needs no
    // special case for a missing domain.
    EXPECT_EQ(0u, p.getSchemaDataManager().getSchemaManager().getNumItems());
    EXPECT_EQ("network_engine:assembly:InvalidNodeConnection",
              raised([&] { root().connect(p, node("n")); }).id);
    // An interior node refuses the terminal, but the reference node takes it. The network then
    // builds, and as no domain supplies variables, the system has no X elements.
    root().connect(p);
    SystemPtr system = build(*network);
    ASSERT_TRUE(system);
    EXPECT_EQ(0u, internal(*system).getNumSolverElements(SolverVariableId::X));
}

TEST_F(NetworkTest, CompileDataOfAnotherKindAreNotShared) {
    LibraryElement& s = element(library.spring, "s");
    // Compile data are made directly from the element here, without building a network.
    ElementCompileData data(s);
    SchemaCompileDataManager& manager = data.getSchemaCompileDataManager();
    SchemaCompileData* k = manager.getCompileData(schemaItem(s, "k"));
    SchemaCompileData* r = manager.getCompileData(schemaItem(s, "R"));
    ASSERT_TRUE(k && r);
    // k is a parameter and R a terminal. Sharing between different kinds must have no effect in
    // either direction: k stays resolved and keeps its value of 10, which is read back below.
    k->share(*r);
    r->share(*k);
    EXPECT_TRUE(k->isDataResolved());
    EXPECT_EQ(10.0, *static_cast<double const*>(data.getParameterValue("k")->getGenericValue()));
    // Items of another schema have no compile data here.
    EXPECT_EQ(nullptr, manager.getCompileData(schemaItem(element(library.mass, "m"), "m")));
}

TEST_F(NetworkTest, NodeVariablesAreShownOnlyForInteriorNodes) {
    SpringMassDamper smd(context(), library);
    Compilation c(*smd.network);
    ASSERT_EQ(nullptr, c.failure.get());
    // Sorts the visited variables into two lists by the listed flag and writes each path as text.
    struct Paths : VariableVisitor {
        using VariableVisitor::visit;
        void visit(SolverVariablePath const& path, pmu::Dimension const&,
                   unit_manager::UnitExpression const&, bool listed) override {
            std::string text;
            // Puts a dot before every name but the first: {"spring", "R", "v"} becomes
            // "spring.R.v".
            for (pmu::string const& name : path) text += (text.empty() ? "" : ".") + name.str();
            (listed ? shown : hidden).push_back(text);
        }
        std::vector<std::string> shown, hidden;
    } paths;
    smd.assembly.visitVariables(c.compileData(), paths, SolverVariablePath());
    // The order counts in this comparison: spring, damper, mass, n1. It is not the byte order of
    // the names, in which damper would come first. The reference node appears in neither list.
    std::vector<std::string> expected = {"spring.R.v", "spring.C.v", "spring.x",
                                         "damper.R.v", "damper.C.v", "mass.M.v",
                                         "mass.v",     "mass.y",     "n1.v"};
    EXPECT_EQ(expected, paths.shown);
    EXPECT_EQ((std::vector<std::string>{"spring.R.f", "spring.C.f", "damper.R.f", "damper.C.f",
                                        "mass.M.f", "n1.f"}),
              paths.hidden);
    SolverVariablePath ref{"ref", "v"};
    // The reference node cannot be reached by path either, so a host cannot ask for its velocity.
    EXPECT_EQ(nullptr, smd.assembly.lookupSolverVariable(c.compileData(), ref.begin(), ref.end()));
}

// Signals.

// A sensor with an output y [m] and a reader with inputs mm [mm], s [s] and count (INTEGER, m).
class SignalTest : public NetworkTest {
protected:
    SignalTest() : sensor(component("Sensor")), reader(component("Reader")) {
        port<Output>(sensor, SchemaItemTypeId::OUTPUT, "y", pmu::DataTypeId::REAL, "m");
        port<Output>(sensor, SchemaItemTypeId::OUTPUT, "z", pmu::DataTypeId::REAL, "m");
        port<Input>(reader, SchemaItemTypeId::INPUT, "mm", pmu::DataTypeId::REAL, "mm");
        port<Input>(reader, SchemaItemTypeId::INPUT, "s", pmu::DataTypeId::REAL, "s");
        // Shares the unit m with the sensor's outputs, so that when it is refused at a signal the
        // INTEGER type is the only possible cause.
        port<Input>(reader, SchemaItemTypeId::INPUT, "count", pmu::DataTypeId::INTEGER, "m");
        sensorElement = &element(sensor, "sensor");
        readerElement = &element(reader, "reader");
    }
    // T must be the class that the given kind creates; otherwise the cast of the reference throws
    // std::bad_cast. Each port is a 1x1 value.
    template <class T>
    void port(ElementSchema& schema, SchemaItemTypeId::Type kind, std::string const& name,
              pmu::DataTypeId::Type type, std::string const& unit) {
        dynamic_cast<T&>(*schema.getSchemaManager().createItem(kind, name))
            .setDataTypeRec(
                data_manager::DataTypeRec(*t.data, type, pmu::Dimension(1, 1), t.unit(unit)));
    }
    data_manager::DataTypeRec type(pmu::Dimension const& d, std::string const& unit = "m") {
        return data_manager::DataTypeRec(*t.data, pmu::DataTypeId::REAL, d, t.unit(unit));
    }
    // What argument must point to depends on kind: a data type for input and source signals, the
    // data of an output for interior and output signals. The compiler cannot check this through
    // the void pointer.
    Signal& signal(int kind, std::string const& name, void const* argument) {
        return dynamic_cast<Signal&>(*root().addItem(kind, name, argument));
    }
    OutputData& output(std::string const& name) {
        return instanceData<OutputData>(*sensorElement, name);
    }
    InputData& input(std::string const& name) {
        return instanceData<InputData>(*readerElement, name);
    }

    ElementSchema& sensor;
    ElementSchema& reader;
    LibraryElement* sensorElement;
    LibraryElement* readerElement;
};

TEST_F(SignalTest, ConnectionsAreCheckedByTypeDirectionAndState) {
    data_manager::DataTypeRec scalar = type(pmu::Dimension(1, 1));
    data_manager::DataTypeRec column = type(pmu::Dimension(2, 1));
    // One step of the table. The steps run in order on the same assembly and build on each other:
    // the third makes signal "a" and connects mm, which later steps need. An empty id means that
    // the step must succeed.
    struct Case {
        char const* what;
        std::function<void()> action;
        char const* id;
        // For a refused connection these are the port's name, the unit of the signal and the unit
        // of the port, as in "mm", "m", "mm". The scalar checks and the check for a second source
        // leave all four empty.
        std::vector<std::string> args;
    } const cases[] = {
        {"a 2x1 input signal",
         [&] { signal(AssemblyItemTypeId::INPUT_SIGNAL, "in2", &column); },
         "network_engine:assembly:signal:NonScalarInputSignal",
         {"", "", "", ""}},
        {"a 2x1 source signal",
         [&] { signal(AssemblyItemTypeId::SOURCE_SIGNAL, "src2", &column); },
         "network_engine:assembly:signal:NonScalarSourceSignal",
         {"", "", "", ""}},
        {"an mm input at an m output",
         [&] {
             Signal& s = signal(AssemblyItemTypeId::INTERIOR_SIGNAL, "a", &output("y"));
             // Units may differ if one converts into the other: mm can be connected to a signal in
             // m.
             root().connect(input("mm"), s);
         },
         "",
         {}},
        {"an s input at an m output",
         [&] {
             Signal& s = signal(AssemblyItemTypeId::INTERIOR_SIGNAL, "b", &output("z"));
             // Seconds cannot be converted into metres, so this is refused although both sides are
             // REAL scalars.
             root().connect(input("s"), s);
         },
         "network_engine:assembly:signal:InvalidSignalConnection",
         {"s", "m", "s", ""}},
        {"an INTEGER input at a REAL signal",
         [&] { root().connect(input("count"), *dynamic_cast<Signal*>(root().findItem("a"))); },
         "network_engine:assembly:signal:InvalidSignalConnection",
         {"count", "m", "m", ""}},
        {"a second source",
         [&] { root().connect(output("z"), *dynamic_cast<Signal*>(root().findItem("a"))); },
         "network_engine:assembly:signal:SignalAlreadyConnectedToOutput",
         {"", "", "", ""}},
        {"an input connected already",
         [&] {
             Signal& s = signal(AssemblyItemTypeId::SOURCE_SIGNAL, "c", &scalar);
             // The unit would fit, as the third step showed; the refusal is due to mm being
             // connected to "a" already.
             root().connect(input("mm"), s);
         },
         "network_engine:assembly:signal:InvalidSignalConnection",
         {"mm", "m", "mm", ""}},
        {"an output at an input signal",
         [&] {
             Signal& s = signal(AssemblyItemTypeId::INPUT_SIGNAL, "d", &scalar);
             // An input signal gets its value from outside the network, so no output may drive it,
             // even with matching type and unit.
             root().connect(output("z"), s);
         },
         "network_engine:assembly:signal:InvalidSignalConnection",
         {"z", "m", "m", ""}},
    };
    for (Case const& c : cases) {
        RaisedError error = raised(c.action);
        EXPECT_EQ(c.id, error.id) << c.what;
        // A step that succeeds has no arguments to compare.
        if (*c.id) {
            EXPECT_EQ(c.args, error.args) << c.what;
        }
    }
    // The signals refused for their shape were not left in the assembly.
    EXPECT_EQ(nullptr, root().findItem("in2"));
    EXPECT_EQ(nullptr, root().findItem("src2"));
    auto& a = dynamic_cast<InteriorSignal&>(*root().findItem("a"));
    // "a" keeps its first source and its one reader after the refused attempts made on it.
    EXPECT_EQ(&output("y"), a.getSourceData());
    ASSERT_EQ(1u, a.getNumDests());
    EXPECT_EQ(&input("mm"), a.getDestData(0));
    EXPECT_TRUE(input("mm").isConnected());
    EXPECT_FALSE(input("s").isConnected());
    // The refused connections changed nothing.
    auto& c = dynamic_cast<SourceSignal&>(*root().findItem("c"));
    EXPECT_EQ(0u, c.getNumDests());
    // Index 0 of an empty list gives null, as it does for the terminals of a node.
    EXPECT_EQ(nullptr, dynamic_cast<InputSignal&>(*root().findItem("d")).getDestData(0));
}

TEST_F(SignalTest, SignalsJoinThePortsVariables) {
    data_manager::DataTypeRec metres = type(pmu::Dimension(1, 1));
    data_manager::DataTypeRec seconds = type(pmu::Dimension(1, 1), "s");
    root().connect(input("mm"), signal(AssemblyItemTypeId::INTERIOR_SIGNAL, "a", &output("y")));
    root().connect(input("s"), signal(AssemblyItemTypeId::SOURCE_SIGNAL, "src", &seconds));
    // Connected to nothing. It therefore adds no equation to the expected map, yet it must still
    // appear among the inputs of the system.
    signal(AssemblyItemTypeId::INPUT_SIGNAL, "u", &metres);
    signal(AssemblyItemTypeId::OUTPUT_SIGNAL, "out", &output("z"));
    Compilation c(*network);
    ASSERT_EQ(nullptr, c.failure.get());
    using Key = Compilation::Key;
    // Counts of equations by origin. "a" has two, one for the output y and one for the input mm;
    // src has one for the input s, and out has one for the output z. The whole map is compared, so
    // an equation from elsewhere would fail the test too.
    std::map<Key, int> expected = {{Key("net.a", 2, "equal"), 2},
                                   {Key("net.src", 2, "equal"), 1},
                                   {Key("net.out", 2, "equal"), 1},
                                   {Key("net.reader", 2, "zero"), 1}};  // count is unconnected
    EXPECT_EQ(expected, c.equations());
    // mm = a through the factor from m to mm.
    EXPECT_EQ(1000.0, relation(c.system(), c.variable("reader.mm"), c.variable("a")));
    // The top-level input and output signals are the system's input and output; only the
    // interior and source signals show variables of their own.
    SolverVariablePath u{"u"}, out{"out"}, src{"src"};
    EXPECT_EQ(nullptr, root().lookupSolverVariable(c.compileData(), u.begin(), u.end()));
    EXPECT_EQ(nullptr, root().lookupSolverVariable(c.compileData(), out.begin(), out.end()));
    // The counterpart of the two lookups above: a source signal belongs to the network itself, so
    // its variable can be found.
    EXPECT_NE(nullptr, root().lookupSolverVariable(c.compileData(), src.begin(), src.end()));
    SystemPtr system = build(*network);
    ASSERT_TRUE(system);
    auto const& inputs = internal(*system).getIoRecords(NE_INPUT_IO_TYPE);
    auto const& outputs = internal(*system).getIoRecords(NE_OUTPUT_IO_TYPE);
    // Exactly one record each way: the ports of the elements and the inner signals are not part of
    // the system's interface.
    ASSERT_EQ(1u, inputs.size());
    ASSERT_EQ(1u, outputs.size());
    EXPECT_STREQ("u", inputs[0].mName);
    EXPECT_STREQ("out", outputs[0].mName);
    // The signal was given no unit of its own; it takes that of the output z.
    EXPECT_STREQ("m", outputs[0].mUnit);
}

}  // namespace
}  // namespace netkernel_test
