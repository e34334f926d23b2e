// The class "Network" through the object library's test API and row 2 of the function table:
// the registry of networks by numeric id, the assembly methods of a network, and "build" with
// the errors of a failed build in "last_exception".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "nethost/AssemblyItemObc.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetworkObc.hpp"
#include "nethost/SchemaDataObc.hpp"
#include "nethost/tests/HostNetworkTest.hpp"

using namespace nethost_test;
namespace ne = network_engine;

namespace {

// These tests call networks through their host handles and through the function table, then check
// the results against the kernel objects behind those handles. The base fixture builds one domain
// and one element schema, and each test makes its own networks from them. The build fixture adds a
// network with open terminals, so that a first build fails and a later one, after the missing
// connections, succeeds. Handles are held by owning wrappers, so reference counts and object
// addresses can be compared directly. The two constants are row numbers counted from 1, and
// callRow subtracts 1 before calling.
constexpr std::size_t kRegistry = 2, kClearAll = 3;

// Both dimensions must be 0, so a 1 x 0 array does not pass, and neither does a null pointer.
bool isEmptyDouble(cxArray const* a) { return a && cxIsDouble(a) && cxGetM(a) == 0 && cxGetN(a) == 0; }

// A schema "Spring" of the domain "translational" with the terminals R and C, and networks of
// its elements.
class Networks : public HostNetworkTest {
protected:
    // The base set-up runs first, and the domain has to exist before the builder can give it to
    // the terminals. The finished schema is kept for the insertions of the tests.
    void SetUp() override {
        HostNetworkTest::SetUp();
        domain = translational();
        Owned b = schemaBuilder("ElementSchemaBuilder", "Spring");
        for (char const* t : {"R", "C"}) terminal(b.get(), t, domain.get());
        port(b.get(), "input", "u", "1");
        port(b.get(), "output", "y", "1");
        spring = call(b.get(), "finish");
    }

    // Row 2 with these inputs; its output, or the host error's id as a failure.
    Owned registry(std::vector<cxArray const*> inputs) {
        cxe::CallResult r = callRow(kRegistry, 1, inputs);
        EXPECT_TRUE(r.ok()) << errorId(r);
        // The output is copied because the call result is local and ends with this method. After a
        // failed call the wrapper holds null.
        return own(r.ok() ? cxDuplicateArray(r.output(0)) : nullptr);
    }
    // Gives "" when the call succeeds, so a comparison with an id also fails if no error was
    // raised.
    std::string registryError(std::vector<cxArray const*> inputs) { return errorId(callRow(kRegistry, 1, inputs)); }
    static Owned id(double v) { return own(cxCreateDoubleScalar(v)); }

    static std::vector<std::string> items(cxArray const* owner) { return texts(call(owner, "items").get()); }
    // Goes past the host interface to the kernel's network, for state that the host methods do not
    // list, such as the reference node.
    static ne::Network& kernel(cxArray const* network) { return *ne::network_of(objectIn(network)); }

    Owned domain = own(nullptr);
    Owned spring = own(nullptr);
};

// ---- the registry

TEST_F(Networks, RegistryIdsAreComparedAsDoubles) {
    Owned a = network("a"), b = network("b");
    OBInterface* first = objectIn(a.get());
    // The count before any registration is the baseline: storing must add one to it and replacing
    // must bring it back.
    long const references = first->getReferenceCount();
    Owned one = id(1), oneAgain = id(1.0), oneAndAHalf = id(1.5), empty = Objects::empty();

    // The echoed handle is a temporary that is gone after this statement, so the count on the next
    // line shows the registry's own reference and not the handle's.
    EXPECT_EQ(objectIn(registry({one.get(), a.get()}).get()), first) << "storing echoes the network";
    EXPECT_EQ(first->getReferenceCount(), references + 1) << "the registry holds it";
    EXPECT_EQ(objectIn(registry({oneAgain.get()}).get()), first);
    EXPECT_TRUE(isEmptyDouble(registry({oneAndAHalf.get()}).get())) << "never registered";

    // If ids were cut to whole numbers, 1.5 would land on 1 and the next lookup of 1 would find b
    // instead of a.
    EXPECT_EQ(objectIn(registry({oneAndAHalf.get(), b.get()}).get()), objectIn(b.get()));
    EXPECT_EQ(objectIn(registry({one.get()}).get()), first) << "1.5 is another id";
    // From here b is registered under both 1 and 1.5, which lets the removal of 1 below show that
    // the other entry stays.
    EXPECT_EQ(objectIn(registry({one.get(), b.get()}).get()), objectIn(b.get())) << "replaced";
    EXPECT_EQ(first->getReferenceCount(), references) << "the old network is given back";

    EXPECT_TRUE(isEmptyDouble(registry({one.get(), empty.get()}).get())) << "[] removes";
    EXPECT_TRUE(isEmptyDouble(registry({one.get()}).get()));
    EXPECT_EQ(objectIn(registry({oneAndAHalf.get()}).get()), objectIn(b.get()));

    // Row 3 is called without inputs or outputs; the entry for 1.5, still present on the line
    // before, must then be gone.
    EXPECT_TRUE(callRow(kClearAll, 0).ok());
    EXPECT_TRUE(isEmptyDouble(registry({oneAndAHalf.get()}).get())) << "a clear empties it";
}

TEST_F(Networks, RegistryRefusesWhatIsNoNetworkAndIdsThatAreNoFiniteNumbers) {
    Owned a = network("a");
    Owned two = id(2);
    // Registers a under 2 first, so that the refused calls below have an entry they could damage.
    registry({two.get(), a.get()});
    Owned number = id(3);
    EXPECT_EQ(registryError({two.get(), number.get()}), "network_engine:network_registry:NetworkTypeRequired");
    // The schema is an object handle too, so being an object is not enough: its class has to be
    // that of a network.
    EXPECT_EQ(registryError({two.get(), spring.get()}), "network_engine:network_registry:NetworkTypeRequired");
    EXPECT_EQ(objectIn(registry({two.get()}).get()), objectIn(a.get())) << "unchanged";
    // NaN equals nothing, not even itself, so an entry under it could not be found again by
    // comparison. The infinities are refused along with it, for storing and for looking up alike.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Owned badId = id(bad);
        EXPECT_EQ(registryError({badId.get(), a.get()}), "network_engine:network_registry:InvalidId");
        EXPECT_EQ(registryError({badId.get()}), "network_engine:network_registry:InvalidId");
    }
    EXPECT_EQ(registryError({}), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(registryError({two.get(), a.get(), a.get()}), "pmc:cx:ExcessiveInputs");
    Owned notScalar = own(row({1, 2}));
    // Checks that a 1 x 2 id is refused, but leaves open which error says so.
    EXPECT_NE(registryError({notScalar.get()}), "");
    // Asked directly, the kernel's registry answers NaN with null, whereas the table row raises
    // InvalidId.
    EXPECT_EQ(ne::NetworkRegistry::get()->find(std::nan("")), nullptr);
}

// ---- assembly methods

TEST_F(Networks, ANewNetworkIsNamedAndListsNoItemsNotEvenItsReferenceNode) {
    Owned net = network("plant");
    EXPECT_EQ(textOf(get(net.get(), "name").get()), "plant");
    EXPECT_EQ(items(net.get()), std::vector<std::string>{});
    // The kernel counts one item where the host's list above is empty, so the listing leaves the
    // reference node out.
    EXPECT_EQ(kernel(net.get()).getAssembly().getNumItems(), 1u) << "the reference node is there";
    EXPECT_EQ(kernel(net.get()).getAssembly().getUnits().size(), 3u) << "the host's computational units";
    Owned t = own(text("other"));
    // The name can be read but not set from the host.
    EXPECT_EQ(hostErrorId([&] { set(net.get(), "name", t.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.Network", {}); }), "OBD:class:NotConstructed");
}

TEST_F(Networks, InsertionsAddAPropertyNamedAfterTheItemAndRefuseAReusedName) {
    Owned net = network("plant");
    Owned r1 = insert(net.get(), "element", "R1", spring.get());
    EXPECT_EQ(classOf(r1.get()), "RozizarAdizir.LibraryElement");
    // The property gives the very object that the insertion returned, not a second one for the
    // same item.
    EXPECT_EQ(objectIn(get(net.get(), "R1").get()), objectIn(r1.get()));
    Owned n1 = insert(net.get(), "node", "n1", domain.get());
    EXPECT_EQ(classOf(n1.get()), "RozizarAdizir.InteriorNode");
    Owned real = realType("1");
    Owned in = insert(net.get(), "input", "in", real.get());
    Owned src = insert(net.get(), "source", "src", real.get());
    // The signal and the output below are both made from this one output datum, so a datum can be
    // the source of more than one item.
    Owned y = datum(r1.get(), "y");
    Owned sig = insert(net.get(), "signal", "sig", y.get());
    Owned out = insert(net.get(), "output", "out", y.get());
    EXPECT_EQ(classOf(src.get()), "RozizarAdizir.SourceSignal");
    EXPECT_EQ(objectIn(get(sig.get(), "source").get()), objectIn(y.get()));
    EXPECT_EQ(classOf(out.get()), "RozizarAdizir.OutputSignal");
    // In the assembly's order: byte order of the names.
    EXPECT_EQ(items(net.get()), (std::vector<std::string>{"R1", "in", "n1", "out", "sig", "src"}));

    // R1 is an element and the refused item a node: names are shared by items of different kinds.
    EXPECT_EQ(hostErrorId([&] { insert(net.get(), "node", "R1", domain.get()); }),
              "network_engine:assembly:AssemblyNameReused");
    Owned empty = Objects::empty();
    EXPECT_EQ(hostErrorId([&] { insert(net.get(), "element", "R2", empty.get()); }),
              "network_engine:assembly:MissingArgument");
    EXPECT_EQ(items(net.get()).size(), 6u) << "nothing added";
    // One property for each of the six items, so the two refused insertions left none behind.
    EXPECT_EQ(objectIn(net.get())->getInstanceProperties().size(), 6u);
    // There is no insertion of interface items.
    EXPECT_EQ(hostErrorId([&] { call(net.get(), "interface_node"); }), "OBD:method:UnknownMethod");
}

TEST_F(Networks, ATerminalAloneJoinsTheReferenceNodeAndAnotherNetworksNodeIsRefused) {
    Owned net = network("plant"), other = network("other");
    Owned r1 = insert(net.get(), "element", "R1", spring.get());
    Owned foreign = insert(other.get(), "node", "n", domain.get());
    Owned n1 = insert(net.get(), "node", "n1", domain.get());
    Owned r = datum(r1.get(), "R"), c = datum(r1.get(), "C");
    // The kernel's terminal is held by reference, so its node can be read after the connection
    // without another lookup.
    auto& terminal = dynamic_cast<ne::TerminalData&>(*ne::schema_data_of(objectIn(r.get())));

    // With a single argument the terminal goes to the reference node of the network it is called
    // on.
    call(net.get(), "connect", {r.get()});
    EXPECT_EQ(terminal.getNode(), &kernel(net.get()).getAssembly().getReferenceNode());
    EXPECT_EQ(hostErrorId([&] { call(net.get(), "connect", {c.get(), foreign.get()}); }),
              "network_engine:assembly:MixedAssembliesInConnection");
    // An argument that names nothing never reaches the kernel.
    Owned empty = Objects::empty();
    EXPECT_EQ(hostErrorId([&] { call(net.get(), "connect", {c.get(), empty.get()}); }),
              "network_engine:assembly:MissingArgument");
    EXPECT_EQ(hostErrorId([&] { call(net.get(), "connect", {empty.get(), n1.get()}); }),
              "network_engine:assembly:MissingArgument");
    // An empty argument on its own is an error too and is not taken for the one-argument form that
    // joins the reference node.
    EXPECT_EQ(hostErrorId([&] { call(net.get(), "connect", {empty.get()}); }), "network_engine:assembly:MissingArgument");
    // C can still be connected here, so the refused attempts above did not use it up.
    call(net.get(), "connect", {c.get(), n1.get()});
    auto& node = dynamic_cast<ne::Node&>(*ne::assembly_item_of(objectIn(n1.get())));
    EXPECT_EQ(dynamic_cast<ne::TerminalData&>(*ne::schema_data_of(objectIn(c.get()))).getNode(), &node);

    // Inputs join interior and input signals; a signal of another kind fits no combination.
    Owned r2 = insert(net.get(), "element", "R2", spring.get());
    Owned real = realType("1");
    Owned in = insert(net.get(), "input", "in", real.get());
    Owned y1 = datum(r1.get(), "y");
    Owned sig = insert(net.get(), "signal", "sig", y1.get());
    Owned u1 = datum(r1.get(), "u"), u2 = datum(r2.get(), "u");
    call(net.get(), "connect", {u1.get(), in.get()});
    call(net.get(), "connect", {u2.get(), sig.get()});
    // The list holds u2 alone, because u1 was joined to the input signal and not to sig.
    Owned dests = call(sig.get(), "destinations");
    // Stops the test if the count is wrong, since the next line reads the first element.
    ASSERT_EQ(cxGetNumberOfElements(dests.get()), 1u);
    EXPECT_EQ(cxGetObjects(dests.get())[0], objectIn(u2.get()));
    Owned src = insert(net.get(), "source", "src", real.get());
    // The refusal comes from matching the argument classes to a signature, so its id is the object
    // library's and not one of the assembly's.
    EXPECT_EQ(hostErrorId([&] { call(net.get(), "connect", {u1.get(), src.get()}); }), "OBD:method:NoMatchingSignature");
}

// ---- build

// Three springs with descriptors s1 to s3 whose terminals are not all connected.
class NetworkBuild : public Networks {
protected:
    // Only s1.R is connected, to n1. That leaves five open terminals: C of s1, and R and C of both
    // s2 and s3.
    void SetUp() override {
        Networks::SetUp();
        net = network("plant");
        n1 = insert(net.get(), "node", "n1", domain.get());
        for (char const* name : {"s1", "s2", "s3"}) {
            springs.push_back(insert(net.get(), "element", name, spring.get()));
            Owned description = own(text(name));
            // The descriptor's description is the element's name. An error carries the descriptor
            // as its Object, which is how lastErrors tells the elements apart.
            Owned descriptor = construct("ObjectDescriptor", {description.get()});
            set(springs.back().get(), "object", descriptor.get());
        }
        Owned r = datum(springs[0].get(), "R");
        call(net.get(), "connect", {r.get(), n1.get()});
    }
    // The descriptions of the objects of the errors held, in order.
    std::vector<std::string> lastErrors() {
        // The array is kept for the whole loop because the interfaces read from it are used there.
        Owned errors = get(net.get(), "last_exception");
        std::vector<std::string> names;
        for (std::size_t k = 0; k < cxGetNumberOfElements(errors.get()); ++k) {
            // Properties are read through a handle, so each interface in the array gets one of its
            // own.
            Owned one = own(obd::handleOf(static_cast<OBInterface*>(cxGetObjects(errors.get())[k])));
            EXPECT_EQ(textOf(get(one.get(), "MessageId").get()), "network_engine:assembly:UnconnectedTerminal");
            Owned object = get(one.get(), "Object");
            names.push_back(textOf(get(object.get(), "Description").get()));
        }
        return names;
    }

    Owned net = own(nullptr);
    Owned n1 = own(nullptr);
    std::vector<Owned> springs;
};

TEST_F(NetworkBuild, AFailureRaisesTheFirstErrorAndKeepsAllInOrderUntilABuildSucceeds) {
    EXPECT_TRUE(lastErrors().empty()) << "before any build";
    // The raised error is about C because R of s1 is already on n1.
    EXPECT_EQ(buildError(net.get()), (std::pair<std::string, std::string>{"network_engine:assembly:UnconnectedTerminal", "The terminal 'C' of 'plant.s1' is not connected to a node."}));
    // Five terminals are open but three errors are held, one for each element, in the order of the
    // names.
    EXPECT_EQ(lastErrors(), (std::vector<std::string>{"s1", "s2", "s3"}));
    // Both arrays are alive during the comparison, so different addresses really mean different
    // objects and not reused memory.
    Owned first = get(net.get(), "last_exception"), second = get(net.get(), "last_exception");
    EXPECT_NE(cxGetObjects(first.get())[0], cxGetObjects(second.get())[0]) << "each read makes new objects";
    Owned t = own(text("x"));
    EXPECT_EQ(hostErrorId([&] { set(net.get(), "last_exception", t.get()); }), "OBD:property:SetAccessDenied");

    // Puts the terminals that have no node yet on n1. s1.R is skipped, which leaves five
    // connections to make.
    for (Owned const& s : springs)
        for (char const* name : {"R", "C"}) {
            Owned terminal = datum(s.get(), name);
            if (!ne::schema_data_of(objectIn(terminal.get())) ||
                !dynamic_cast<ne::TerminalData&>(*ne::schema_data_of(objectIn(terminal.get()))).getNode())
                call(net.get(), "connect", {terminal.get(), n1.get()});
        }
    Owned ds = call(net.get(), "build");
    EXPECT_EQ(classOf(ds.get()), "RozizarAdizir.DynamicSystem");
    // The successful build drops the errors of the failed one, so the list describes the latest
    // build.
    EXPECT_TRUE(lastErrors().empty()) << "a build that succeeds clears them";
}

// A network whose build throws a build exception without any single error.
class EmptyFailure : public ne::Network {
public:
    // Borrows the real network and forwards its name and assembly to it, so that network has to
    // outlive this one.
    explicit EmptyFailure(ne::Network& real) : ne::Network(real.getContext()), fReal(real) {}
    pmu::string const& getName() const override { return fReal.getName(); }
    ne::Assembly const& getAssembly() const override { return fReal.getAssembly(); }
    ne::Assembly& getAssembly() override { return fReal.getAssembly(); }
    // Throws a pointer with the static type of the base class; the exception holds no single error
    // because none was added to it.
    ne::EquationSystem* build() override { throw static_cast<ne::BuildException*>(new ne::MultiBuildException(getContext())); }

private:
    ne::Network& fReal;
};

TEST_F(Networks, ABuildExceptionWithoutErrorsGivesTheGeneralBuildError) {
    Owned real = network("plant");
    auto* failing = new EmptyFailure(kernel(real.get()));
    // The client data is where the failed build's exception is looked up at the end of the test,
    // so it is attached before the network gets its host object.
    failing->attachClientData(new ne::NetworkClientData);
    OBInterface* object = ne::make_kernel_host_object(failing, ne::NetworkObc::get());
    // Declared after the real network's wrapper and so destroyed before it, while the borrowed
    // reference is still valid.
    Owned handle = own(obd::handleOf(object));
    OBInterface::dispose(object);  // the handle gives the network's reference back
    // There is no first error to raise, so the general id takes its place.
    EXPECT_EQ(hostErrorId([&] { call(handle.get(), "build"); }), "network_engine:network:BuildFailed");
    EXPECT_EQ(cxGetNumberOfElements(get(handle.get(), "last_exception").get()), 0u);
    // The exception is held although last_exception has no elements, so an empty list alone does
    // not show that the last build succeeded.
    EXPECT_NE(ne::host_client_data_of<ne::NetworkClientData>(*failing)->getException(), nullptr) << "kept";
}

}  // namespace
