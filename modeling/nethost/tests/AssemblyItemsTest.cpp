// The assembly-item, schema-data and single-build-exception classes over a network made in the
// library's kernel context, driven through the object library's test API: one host object per
// item, the common and per-kind members, element properties of schema data, and host handles
// kept after their kernel objects die.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/network/BuildException.hpp"
#include "nethost/AssemblyItemObc.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/ObjectDescriptorObc.hpp"
#include "nethost/SchemaDataObc.hpp"
#include "nethost/SingleBuildExceptionObc.hpp"
#include "nethost/tests/NetworkItemsTest.hpp"

using namespace nethost_test;
namespace ut = corvex_standin::ut;

namespace {

// The text of a char array property, "" for another value.
std::string textProperty(OBInterface* object, char const* name) {
    // The string is copied out while v still holds the array, so the result outlives it. A
    // property that holds empty text and one that isn't text give the same "", so a test that must
    // tell them apart has to look at the array itself.
    Owned v = own(obd::get(object, name));
    return cxIsChar(v.get()) ? textOf(v.get()) : "";
}

// Only a 0x0 double counts. A 1x0 array, an empty char array or a null pointer gives false, so
// this tells a property that reads as "nothing" from one that failed to give an array.
bool isEmptyDouble(cxArray const* a) {
    return a && cxIsDouble(a) && cxGetM(a) == 0 && cxGetN(a) == 0;
}

// The order is kept as getAllProperties gives it, because the tests compare it: the class's
// properties are expected first and the instance properties of the element after them.
std::vector<std::string> propertyNames(OBInterface* object) {
    std::vector<std::string> names;
    for (OBPropInfo* p : object->getAllProperties()) names.push_back(p->getName());
    return names;
}

// The host objects in an object array, in order.
std::vector<OBInterface*> objectsOf(cxArray const* a) {
    std::vector<OBInterface*> objects;
    // The class check guards the cast below: cells of another array type aren't OBInterface
    // pointers. Null and non-object arrays end up as an empty vector, which then fails the
    // caller's comparison instead of crashing.
    if (!a || cxGetClassID(a) != cxOBJECT_CLASS) return objects;
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
        objects.push_back(static_cast<OBInterface*>(cxGetObjects(a)[k]));
    return objects;
}

// Calls a method without arguments and hands back its single output. Surplus outputs are destroyed
// after the failed expectation, and no output at all gives a null Owned, so callers that read the
// result must allow for null.
Owned invokeOne(OBInterface* object, char const* method) {
    std::vector<cxArray*> r = obd::invoke(object, method, {});
    EXPECT_EQ(r.size(), 1u) << method;
    for (std::size_t k = 1; k < r.size(); ++k) cxDestroyArray(r[k]);
    return own(r.empty() ? nullptr : r[0]);
}

// The fixture for tests that need a full network. Members are built in the order they are
// declared, so the units exist before the library and the library before the network made from it.
// Reordering them would hand the network constructor an unbuilt library.
class NetworkItems : public NetHostTest {
protected:
    NetworkItems() : network(library) {}
    static OBInterface* host(ne::AssemblyItem const& item) { return ne::get_assembly_item_interface(item); }

    StandardUnitRegistry units;
    SpringLibrary library;
    SpringNetwork network;
};

// ---- one class per kind, one host object per item

struct KindCase {
    // The name under which the item is looked up in the network's assembly, also the expected
    // value of its "name" property.
    char const* item;
    // Given without the package prefix, which the test adds. It serves as the test's name suffix
    // too, so it must be unique among the cases and made of letters, digits or underscores.
    char const* className;
    char const* itemType;
    // Names that must exist beyond the four common ones. Each may be a property or a method; the
    // test accepts either.
    std::vector<std::string> ownMembers;
};

class ItemKinds : public NetworkItems, public ::testing::WithParamInterface<KindCase> {};

// Runs once per KindCase. It finds the item by name, then checks its class, its common properties,
// its own members and that name and kind can't be changed from the host.
TEST_P(ItemKinds, OneHostObjectOfTheKindsClassWithTheCommonMembersFirst) {
    ne::AssemblyItem* item = network.assembly.findItem(GetParam().item);
    ASSERT_NE(item, nullptr);
    OBInterface* object = host(*item);
    // Asking twice must give the same pointer. Other tests compare host objects by address and
    // depend on this.
    EXPECT_EQ(host(*item), object) << "one host object per item";
    EXPECT_EQ(object->getClass()->getFullName(), std::string("RozizarAdizir.") + GetParam().className);
    EXPECT_TRUE(object->getNoCycleDetectionFlag());
    EXPECT_EQ(textProperty(object, "name"), GetParam().item);
    EXPECT_EQ(textProperty(object, "item_type"), GetParam().itemType);

    // Only the first four names and their order are fixed here. What follows them differs by kind
    // and is checked by name alone in the loop below.
    std::vector<std::string> names = propertyNames(object);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"name", "item_type", "data", "object"}));
    for (std::string const& member : GetParam().ownMembers)
        EXPECT_TRUE(object->getProperty(member.c_str()) || object->getClass()->getMethod(member.c_str())) << member;

    // Both sets must fail because of access, not because of the value. For "n1" the text "node" is
    // even the value item_type already has, and the set is refused all the same.
    Owned name = own(text("renamed"));
    EXPECT_EQ(hostErrorId([&] { obd::set(object, "name", name.get()); }), "OBD:property:SetAccessDenied");
    Owned kind = own(text("node"));
    EXPECT_EQ(hostErrorId([&] { obd::set(object, "item_type", kind.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_FALSE(object->getProperty("item_type")->isPublicSet());
    EXPECT_FALSE(dynamic_cast<OBPropInfoTemplate*>(object->getProperty("item_type"))->isPrivateSet());
}

// One case for each of six kinds. "terminals" and "destinations" are methods, while "schema",
// "domain", "source" and "type" are properties; "R" and "k" come from the schema of s1 rather than
// from the element class.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemKinds,
    ::testing::Values(KindCase{"s1", "LibraryElement", "element", {"schema", "R", "k"}},
                      KindCase{"n1", "InteriorNode", "node", {"domain", "terminals"}},
                      KindCase{"sig", "InteriorSignal", "signal", {"source", "destinations"}},
                      KindCase{"in", "InputSignal", "input", {"type", "destinations"}},
                      KindCase{"out", "OutputSignal", "output", {"source"}},
                      KindCase{"src", "SourceSignal", "source", {"type", "destinations"}}),
    [](auto const& info) { return std::string(info.param.className); });

TEST(AssemblyItemClasses, InterfaceKindsHaveNoMembersAndNoKindIsConstructible) {
    // These three kinds have a class, but with no properties or methods, not even the common
    // "name" or "data" that the six kinds above share.
    for (int kind : {5, 6, 7}) {
        ne::AssemblyItemObc* cls = ne::AssemblyItemObc::get(kind);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->getProperties().empty()) << cls->getName();
        EXPECT_TRUE(cls->getMethods().empty()) << cls->getName();
    }
    // A kind number with no class gives null on either side of the range, so callers can test the
    // result instead of checking the number first.
    EXPECT_EQ(ne::AssemblyItemObc::get(9), nullptr);
    EXPECT_EQ(ne::AssemblyItemObc::get(-1), nullptr);
    ASSERT_NE(ne::AssemblyItemObc::get(0), nullptr);
    // Assertions pile up in a shared list. Clearing it here makes the count of two below stand for
    // exactly the two constructions in the loop.
    ut::clearAssertions();
    for (char const* name : {"RozizarAdizir.LibraryElement", "RozizarAdizir.InterfaceNode"})
        EXPECT_EQ(hostErrorId([&] { obd::construct(name, {}); }), "OBD:class:NotConstructed") << name;
    // Each refused construction records one assertion besides raising the host error, so two class
    // names give two entries. The text, file and line of the first are fixed values that the test
    // compares literally.
    ASSERT_EQ(ut::assertions().size(), 2u);
    EXPECT_EQ(ut::assertions()[0].text, "shouldn't call constructor of this object");
    EXPECT_EQ(ut::assertions()[0].file, "nek_construction/nek_assemblyitemobc");
    EXPECT_EQ(ut::assertions()[0].line, 120);
}

// The reference node is an item of the assembly like other nodes for the kernel, yet asking for
// its host object gives null, so callers of get_assembly_item_interface must be ready for that.
TEST_F(NetworkItems, TheReferenceNodeHasNoHostObject) {
    EXPECT_EQ(host(network.assembly.getReferenceNode()), nullptr);
}

// An owner's item property finds the item by name in the owner's assembly, each time.
ne::Assembly* ownerAssembly = nullptr;
// Ignores the owner and returns the global, so the test can move the owner to another assembly
// just by assigning the pointer between two reads.
ne::Assembly* assemblyOfOwner(OBInterface*) { return ownerAssembly; }

// Reads one property three times against three assemblies: one with the item, one with another
// item of the same name, and one with none. The results differ, which shows that the lookup goes
// by name at each read and that no item pointer is kept.
TEST_F(NetworkItems, AnOwnersItemPropertyShowsTheItemWhileItsAssemblyHasIt) {
    // The class lives on the stack and the owner refers to it, so the owner is deleted at the end
    // of the test, before the class goes out of scope.
    OBClass ownerClass;
    ownerClass.setName("Owner", true);
    auto* owner = new OBInterface(nullptr, &ownerClass, nullptr);
    // s1 is given only for its name and its class: the property's data type is LibraryElement from
    // the start, before an assembly has been set.
    owner->addInstanceProperty(new ne::AssemblyItemPi(&assemblyOfOwner, network.s1));
    OBPropInfo* p = owner->getProperty("s1");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->isPublicSet());
    EXPECT_STREQ(p->getDataType()->getName(), "RozizarAdizir.LibraryElement");

    ownerAssembly = &network.assembly;
    Owned shown = own(obd::get(owner, "s1"));
    EXPECT_EQ(objectOf(shown.get()), host(network.s1));
    // Built from the same library, so it has an "s1" with an equal name and schema but a different
    // address. Only a fresh lookup can return this one.
    SpringNetwork other(library);  // an assembly with an "s1" of its own
    ownerAssembly = &other.assembly;
    Owned elsewhere = own(obd::get(owner, "s1"));
    EXPECT_EQ(objectOf(elsewhere.get()), host(other.s1));
    // An assembly without items: the name isn't found and the property reads as a 0x0 double
    // instead of raising an error.
    ne::Network* empty = ne::get_kq_context()->createNetwork("empty");
    ownerAssembly = &empty->getAssembly();
    Owned none = own(obd::get(owner, "s1"));
    EXPECT_TRUE(isEmptyDouble(none.get())) << "no item of that name";
    ne::Network::destroy(empty);
    ownerAssembly = nullptr;
    delete owner;
}

// ---- "data" and "object"

TEST_F(NetworkItems, DataStartsAsAnEmptyDoubleAndKeepsACopyOfWhatIsSet) {
    OBInterface* s1 = host(network.s1);
    Owned initial = own(obd::get(s1, "data"));
    EXPECT_TRUE(isEmptyDouble(initial.get()));

    Owned matrix = own(numeric(2, 2, {1, 2, 3, 4}));
    obd::set(s1, "data", matrix.get());
    // If the item shared the caller's array, the read below would give 99, 2, 3, 4 instead of 1,
    // 2, 3, 4.
    cxGetPr(matrix.get())[0] = 99;  // the caller's array changes afterwards
    Owned read = own(obd::get(s1, "data"));
    EXPECT_EQ(cxGetM(read.get()), 2u);
    EXPECT_EQ(valuesOf(read.get()), (std::vector<double>{1, 2, 3, 4}));
    // Every item holds its own.
    Owned other = own(obd::get(host(network.s2), "data"));
    EXPECT_TRUE(isEmptyDouble(other.get()));
}

// An assembly that stands for a host object of its own: the root assembly of a network with
// a descriptor as its configuration's object.
class DescribedAssembly : public ne::Assembly {
public:
    // Shares the inner assembly's context and forwards the item, connection and unit calls to it.
    // Only the configuration is its own. The inner assembly is held by reference and the
    // descriptor by plain pointer, so both must outlive this object.
    DescribedAssembly(ne::Assembly& inner, ne::ObjectDescriptor* object)
        : Assembly(inner.getContext()), fInner(inner), fConfiguration(inner.getContext(), object) {}
    // The one answer that differs from the inner assembly: an item made with this assembly as its
    // owner finds the descriptor through getConfiguration().getObject().
    ne::AssemblyConfiguration const& getConfiguration() const override { return fConfiguration; }
    unsigned long getNumItems() const override { return fInner.getNumItems(); }
    ne::AssemblyItem* getItem(unsigned long id) override { return fInner.getItem(id); }
    ne::AssemblyItem const* getItem(unsigned long id) const override { return fInner.getItem(id); }
    ne::Node& getReferenceNode() override { return fInner.getReferenceNode(); }
    ne::AssemblyItem* findItem(pmu::string const& name) override { return fInner.findItem(name); }
    ne::AssemblyItem const* findItem(pmu::string const& name) const override { return fInner.findItem(name); }
    ne::AssemblyCompileData* createCompileData(ne::AssemblyCompileData* parent) const override {
        return fInner.createCompileData(parent);
    }
    void visit(GenericVisitor& visitor) const override { fInner.visit(visitor); }
    void connect(ne::TerminalData& t, ne::Node& n) override { fInner.connect(t, n); }
    void connect(ne::InputData& i, ne::Signal& s) override { fInner.connect(i, s); }
    void connect(ne::OutputData& o, ne::Signal& s) override { fInner.connect(o, s); }
    ne::AssemblyItem* addItem(int kind, pmu::string const& name, void const* argument) override {
        return fInner.addItem(kind, name, argument);
    }
    void setKindPrivate(int kind) override { fInner.setKindPrivate(kind); }
    void addUnit(unit_manager::UnitExpression const& unit) override { fInner.addUnit(unit); }
    pmu::vector<unit_manager::UnitExpression> const& getUnits() const override { return fInner.getUnits(); }

private:
    // Supplies the descriptor and a fixed path. The two variable functions return null because the
    // tests only read items of this assembly and never compile it.
    struct Configuration : ne::AssemblyConfiguration {
        Configuration(ne::Context const& context, ne::ObjectDescriptor* object)
            : AssemblyConfiguration(context), fObject(object) {}
        ne::SolverVariable* setupInputVariable(ne::AssemblyCompileData&, ne::EquationSystemBuilder&,
                                               ne::InputSignal const&) const override {
            return nullptr;
        }
        ne::SolverVariable* setupOutputVariable(ne::AssemblyCompileData&, ne::EquationSystemBuilder&,
                                                ne::OutputSignal const&) const override {
            return nullptr;
        }
        pmu::string getPath() const override { return "described"; }
        ne::ObjectDescriptor* getObject() const override { return fObject; }
        ne::ObjectDescriptor* fObject;
    };
    ne::Assembly& fInner;
    Configuration fConfiguration;
};

// Holds the reference that comes with creating a descriptor and gives it up at scope end. It
// releases instead of deleting, so an item or exception that took its own reference can keep the
// descriptor longer.
struct DescriptorOwner {
    explicit DescriptorOwner(char const* text) : d(new ne::KqObjectDescriptor(text)) {}
    ~DescriptorOwner() { d->releaseReference(); }
    ne::KqObjectDescriptor* d;
};

// Reads the descriptor through the host and returns its text, or "(none)" if the property holds no
// object. Items call the property "object"; build exceptions call it "Object", hence the
// parameter.
std::string descriptionOfObject(OBInterface* item, char const* property = "object") {
    Owned object = own(obd::get(item, property));
    OBInterface* descriptor = objectOf(object.get());
    return descriptor ? textProperty(descriptor, "Description") : "(none)";
}

// Walks the lookup order in steps: an item with no descriptor of its own shows its assembly's, an
// item whose assembly has none shows nothing, and once one is set on the item it wins in both
// cases.
TEST_F(NetworkItems, ObjectIsTheItemsOwnDescriptorElseItsAssemblysElseNone) {
    DescriptorOwner assemblyObject("the assembly");
    DescribedAssembly described(network.assembly, assemblyObject.d);
    struct Destroy {
        void operator()(ne::AssemblyItem* i) const { ne::Base::destroy(i); }
    };
    // The item is made by the factory with the described assembly as its owner and isn't added to
    // the network. The test therefore destroys it itself, and being declared last it goes first,
    // while its assembly and the descriptor are still alive.
    std::unique_ptr<ne::AssemblyItem, Destroy> free(ne::AssemblyItemFactory::get()->create(
        ne::AssemblyItemTypeId::SOURCE_SIGNAL, described, "free", &network.type));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(descriptionOfObject(host(*free)), "the assembly");
    EXPECT_EQ(descriptionOfObject(host(network.s1)), "(none)") << "a network's root assembly has none";

    // Set through the host: the item's own descriptor comes first.
    Owned text1 = own(text("mine"));
    OBInterface* mine = obd::construct("RozizarAdizir.ObjectDescriptor", {text1.get()});
    // The handle is taken before dispose, since it is what keeps the new object usable for the two
    // sets below.
    Owned mineHandle = own(obd::handleOf(mine));
    OBInterface::dispose(mine);
    obd::set(host(*free), "object", mineHandle.get());
    obd::set(host(network.s1), "object", mineHandle.get());
    mineHandle.reset();  // the items keep the descriptor
    EXPECT_EQ(descriptionOfObject(host(*free)), "mine");
    EXPECT_EQ(descriptionOfObject(host(network.s1)), "mine");
}

// ---- per-kind members

TEST_F(NetworkItems, TerminalsAndDestinationsAreTheDataHostObjectsInOrder) {
    Owned terminals = invokeOne(host(network.n1), "terminals");
    EXPECT_EQ(objectsOf(terminals.get()),
              (std::vector<OBInterface*>{ne::get_schema_data_interface(SpringNetwork::datum<ne::TerminalData>(network.s1, "R")),
                                         ne::get_schema_data_interface(SpringNetwork::datum<ne::TerminalData>(network.s2, "R"))}));
    Owned destinations = invokeOne(host(network.sig), "destinations");
    EXPECT_EQ(objectsOf(destinations.get()),
              std::vector<OBInterface*>{ne::get_schema_data_interface(SpringNetwork::datum<ne::InputData>(network.s2, "u"))});
    // A signal that feeds nothing gives an empty vector, as one output.
    Owned none = invokeOne(host(network.src), "destinations");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(cxGetNumberOfElements(none.get()), 0u);
}

// The source of an output signal is the host object of the element output that drives it, here "y"
// of s2. The type of an input signal is a plain struct, not a host object, and can't be set.
TEST_F(NetworkItems, SourceAndTypeOfSignals) {
    Owned source = own(obd::get(host(network.out), "source"));
    OBInterface* output = objectOf(source.get());
    EXPECT_EQ(output, ne::get_schema_data_interface(SpringNetwork::datum<ne::OutputData>(network.s2, "y")));
    EXPECT_EQ(textProperty(output, "name"), "y");
    Owned type = own(obd::get(host(network.in), "type"));
    ASSERT_TRUE(cxIsStruct(type.get()));
    EXPECT_EQ(textOf(cxGetField(type.get(), 0, "type")), "real");
    EXPECT_EQ(hostErrorId([&] { obd::set(host(network.in), "type", type.get()); }), "OBD:property:SetAccessDenied");
}

TEST_F(NetworkItems, SchemaAndDomainAreNewHostObjectsOfTheFinishedSchemas) {
    Owned schema = own(obd::get(host(network.s1), "schema"));
    OBInterface* s = objectOf(schema.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getClass()->getFullName(), "RozizarAdizir.ElementSchema");
    EXPECT_EQ(ne::library_item_of(s), library.spring);
    // The first result is still held here. That keeps its address in use, so a different pointer
    // really means a second object. Both stand for the same library schema, which library_item_of
    // brings back.
    Owned again = own(obd::get(host(network.s1), "schema"));
    EXPECT_NE(objectOf(again.get()), s) << "a new host object per read";
    Owned domain = own(obd::get(host(network.n1), "domain"));
    ASSERT_NE(objectOf(domain.get()), nullptr);
    EXPECT_EQ(objectOf(domain.get())->getClass()->getFullName(), "RozizarAdizir.DomainSchema");
    EXPECT_EQ(ne::library_item_of(objectOf(domain.get())), library.domain);
    EXPECT_EQ(hostErrorId([&] { obd::set(host(network.s1), "schema", schema.get()); }), "OBD:property:SetAccessDenied");
}

// ---- schema data

TEST_F(NetworkItems, ElementShowsItsPublicItemsButNoVariablesOfTheDomain) {
    std::vector<std::string> names = propertyNames(host(network.s1));
    // The five are the four common properties and "schema". Adding a property to the element class
    // moves the start of the instance properties, and this offset has to move with it.
    std::vector<std::string> const instance(names.begin() + 5, names.end());  // after the class's five
    EXPECT_EQ(instance, (std::vector<std::string>{"R", "C", "k", "x", "lv", "u", "y"}));
    for (char const* absent : {"hidden", "v", "f"})
        EXPECT_EQ(host(network.s1)->getProperty(absent), nullptr) << absent;
}

// Goes from the element to its terminal "R" and back again. The way back must end at the same host
// object the element had, not at a new one.
TEST_F(NetworkItems, TerminalDataKnowTheirElementAndName) {
    Owned r = own(obd::get(host(network.s1), "R"));
    OBInterface* terminal = objectOf(r.get());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->getClass()->getFullName(), "RozizarAdizir.TerminalData");
    EXPECT_EQ(textProperty(terminal, "name"), "R");
    Owned element = own(obd::get(terminal, "element"));
    EXPECT_EQ(objectOf(element.get()), host(network.s1)) << "the element's own host object";
    EXPECT_EQ(hostErrorId([&] { obd::set(host(network.s1), "R", r.get()); }), "OBD:property:SetAccessDenied");
    ASSERT_NE(ne::SchemaDataObc::get(ne::SchemaItemTypeId::TERMINAL), nullptr);
    // Cleared so that the single entry expected below belongs to this construction.
    ut::clearAssertions();
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.TerminalData", {}); }), "OBD:class:NotConstructed");
    ASSERT_EQ(ut::assertions().size(), 1u);
    EXPECT_EQ(ut::assertions()[0].text, "shouldn't try to construct terminal data");
}

// A {value, unit} pair as the host gives a value.
Owned valueArray(double x, char const* unit) {
    // The value goes in cell 0 and the unit in cell 1. Only the cell gets an owner here, because
    // its two elements go with it.
    cxArray* cell = cxCreateCellMatrix(1, 2);
    cxSetCell(cell, 0, cxCreateDoubleScalar(x));
    cxSetCell(cell, 1, cxCreateString(unit));
    return own(cell);
}

TEST_F(NetworkItems, AParameterTakesACompatibleUnitAsGivenAndRefusesAnIncompatibleOne) {
    // A reference to the kernel's own parameter. Reading it directly shows what was stored,
    // without the host property in between.
    auto& k = SpringNetwork::datum<ne::ParameterData>(network.s1, "k");
    OBInterface* s1 = host(network.s1);
    Owned millimetres = valueArray(5, "N/mm");
    obd::set(s1, "k", millimetres.get());
    // The parameter's own unit is N/m, so a converting set would have stored 5000 N/m. Value and
    // unit are expected exactly as given: 5 and N/mm.
    EXPECT_EQ(k.getValue().getUnit().convertToString(), unitOf("N/mm").convertToString());
    EXPECT_EQ(*static_cast<double const*>(k.getValue().getGenericValue()), 5.0) << "stored unconverted";

    Owned seconds = valueArray(7, "s");
    // Seconds can't be converted to N/m, so the set raises an error. The checks after it look at
    // both number and unit, since a refusal after a partial store would leave 7 N/mm or 5 s.
    EXPECT_EQ(hostErrorId([&] { obd::set(s1, "k", seconds.get()); }), "network_engine:parameter:IncorrectUnits");
    EXPECT_EQ(*static_cast<double const*>(k.getValue().getGenericValue()), 5.0);
    EXPECT_EQ(k.getValue().getUnit().convertToString(), unitOf("N/mm").convertToString());
    // The other element keeps its default.
    auto& other = SpringNetwork::datum<ne::ParameterData>(network.s2, "k");
    EXPECT_EQ(*static_cast<double const*>(other.getValue().getGenericValue()), 10.0);
}

// A value of the wrong class, size or unit is refused at the set with the element and the
// parameter named, and the element keeps its value.
TEST_F(NetworkItems, AParameterRefusesAValueOfTheWrongClassSizeOrUnit) {
    auto& k = SpringNetwork::datum<ne::ParameterData>(network.s1, "k");
    OBInterface* s1 = host(network.s1);
    // Starts from 5 N/mm rather than the default of 10, so a refusal that reset the parameter to
    // its default would be noticed as well as one that stored the bad value.
    Owned millimetres = valueArray(5, "N/mm");
    obd::set(s1, "k", millimetres.get());
    struct Case {
        char const* name;
        // A plain pointer without an owner until the loop below wraps it, one case at a time.
        cxArray* value;
        char const* id;
        char const* text;
    };
    cxArray* textWithUnit = cxCreateCellMatrix(1, 2);
    cxSetCell(textWithUnit, 0, text("abc"));
    cxSetCell(textWithUnit, 1, text("N/m"));
    // The class is judged before the size: "abc" is a 1x3 array, yet the error expected is about
    // its type, while three numbers of the same size give the dimension error. NaN and infinity
    // are tried with and without a unit and with either sign, so both ways of giving a value must
    // look at the number itself.
    Case const cases[] = {
        {"text", text("abc"), "network_engine:parameter:IncorrectType",
         "The value given for the parameter 'k' of 'net.s1' is of type string; the parameter is of type real."},
        {"text with a unit", textWithUnit, "network_engine:parameter:IncorrectType",
         "The value given for the parameter 'k' of 'net.s1' is of type string; the parameter is of type real."},
        {"three numbers", numeric(1, 3, {1, 2, 3}), "network_engine:parameter:IncorrectDimension",
         "The value given for the parameter 'k' of 'net.s1' has the size 1x3; the parameter's size is 1x1."},
        {"an empty array", numeric(0, 0, {}), "network_engine:parameter:IncorrectDimension",
         "The value given for the parameter 'k' of 'net.s1' has the size 0x0; the parameter's size is 1x1."},
        {"a time", valueArray(7, "s").release(), "network_engine:parameter:IncorrectUnits",
         "The unit 's' of the value given for the parameter 'k' of 'net.s1' is not commensurate with the "
         "parameter's unit 'N/m'."},
        {"NaN with a unit", valueArray(std::nan(""), "N/m").release(), "network_engine:parameter:NaNValue",
         "The value given for the parameter 'k' of 'net.s1' holds a NaN; a parameter's value must be a number."},
        {"NaN", cxCreateDoubleScalar(-std::nan("")), "network_engine:parameter:NaNValue",
         "The value given for the parameter 'k' of 'net.s1' holds a NaN; a parameter's value must be a number."},
        {"infinity with a unit", valueArray(-INFINITY, "N/m").release(), "network_engine:parameter:InfiniteValue",
         "The value given for the parameter 'k' of 'net.s1' holds an infinity; a parameter's value must be a "
         "finite number."},
        {"infinity", cxCreateDoubleScalar(INFINITY), "network_engine:parameter:InfiniteValue",
         "The value given for the parameter 'k' of 'net.s1' holds an infinity; a parameter's value must be a "
         "finite number."},
    };
    for (Case const& c : cases) {
        // Takes over the array at the start of the round, so it is freed whether the set throws or
        // not.
        Owned value = own(c.value);
        try {
            obd::set(s1, "k", value.get());
            // Reached only if the set raised nothing, which would otherwise pass unnoticed because
            // the checks on the error sit in the catch block.
            ADD_FAILURE() << c.name << " taken";
        } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
            EXPECT_EQ(e.GetIdentifier(), c.id) << c.name;
            EXPECT_EQ(e.GetMessage(), c.text) << c.name;
        }
        // Type, number and unit are checked after each refusal, because a set that stores before
        // it has finished checking could change just one of them.
        EXPECT_EQ(k.getValue().getDataType(), pmu::DataTypeId::REAL) << c.name;
        EXPECT_EQ(*static_cast<double const*>(k.getValue().getGenericValue()), 5.0) << c.name;
        EXPECT_EQ(k.getValue().getUnit().convertToString(), unitOf("N/mm").convertToString()) << c.name;
    }
    // A plain number converts with any unit, as before, and so does the largest finite one.
    Owned plain = own(cxCreateDoubleScalar(12));
    obd::set(s1, "k", plain.get());
    EXPECT_EQ(*static_cast<double const*>(k.getValue().getGenericValue()), 12.0);
    // The largest finite magnitude must pass: the infinity check may refuse only values that
    // aren't finite and sets no limit on size.
    Owned largest = valueArray(-DBL_MAX, "N/m");
    obd::set(s1, "k", largest.get());
    EXPECT_EQ(*static_cast<double const*>(k.getValue().getGenericValue()), -DBL_MAX);
}

TEST_F(NetworkItems, ComponentVariablesAreRequiredWhenSetAndLocalVariablesAreOnOrOff) {
    auto& x = SpringNetwork::datum<ne::ComponentVariableData>(network.s1, "x");
    // An untouched variable isn't required. Setting an initial value through the host is what
    // turns the flag on, as the check after the set shows.
    EXPECT_FALSE(x.isInitialValueRequired());
    Owned value = valueArray(20, "cm");
    obd::set(host(network.s1), "x", value.get());
    EXPECT_TRUE(x.isInitialValueRequired());
    // Kept as 20 with its cm, not turned into 0.2 m, just like a parameter's value.
    EXPECT_EQ(*static_cast<double const*>(x.getInitialValue().getGenericValue()), 20.0);
    Owned wrong = valueArray(1, "kg");
    EXPECT_EQ(hostErrorId([&] { obd::set(host(network.s1), "x", wrong.get()); }),
              "network_engine:componentvariable:IncorrectUnits");
    // A NaN or an infinity is refused with the element named, and the value before stays.
    struct Refused {
        double value;
        char const* id;
        char const* text;
    } const refused[] = {
        {std::nan(""), "network_engine:componentvariable:NaNValue",
         "The value given for the variable 'x' of 'net.s1' holds a NaN; an initial value must be a number."},
        {INFINITY, "network_engine:componentvariable:InfiniteValue",
         "The value given for the variable 'x' of 'net.s1' holds an infinity; an initial value must be a finite "
         "number."},
    };
    for (Refused const& r : refused) {
        // Metres suit this variable, so the number alone can be the reason for the refusal.
        Owned given = valueArray(r.value, "m");
        try {
            obd::set(host(network.s1), "x", given.get());
            ADD_FAILURE() << r.value << " taken";
        } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
            EXPECT_EQ(e.GetIdentifier(), r.id);
            EXPECT_EQ(e.GetMessage(), r.text);
        }
        EXPECT_EQ(*static_cast<double const*>(x.getInitialValue().getGenericValue()), 20.0);
    }

    auto& lv = SpringNetwork::datum<ne::LocalVariableData>(network.s1, "lv");
    Owned on = own(text("on"));
    obd::set(host(network.s1), "lv", on.get());
    EXPECT_TRUE(lv.isActive());
    EXPECT_EQ(textProperty(host(network.s1), "lv"), "on");
    // Changed in the kernel, not through the host. The property must follow, so it reads the
    // present state and doesn't remember the text last set.
    lv.setActive(false);
    EXPECT_EQ(textProperty(host(network.s1), "lv"), "off");
}

// ---- handles kept after the kernel objects die

TEST_F(NetworkItems, HandlesKeptAfterTheNetworkDiesReadEmptyAndMethodsFail) {
    // Handles are fetched while the items still exist. After the reset below, network.s1 and
    // network.n1 must not be touched, so the rest of the test works through these handles alone.
    Owned element = own(obd::handleOf(host(network.s1)));
    Owned node = own(obd::handleOf(host(network.n1)));
    Owned terminal = own(obd::get(host(network.s1), "R"));
    Owned data = own(numeric(1, 1, {3}));
    obd::set(host(network.s1), "data", data.get());
    network.network.reset();

    OBInterface* e = objectOf(element.get());
    EXPECT_EQ(e->getObject(), nullptr);
    // Covers common properties, the class's own "schema" and the instance properties "k" and "R".
    // Even "data", which was set to 3 above, reads as empty once the item is gone.
    for (char const* p : {"name", "item_type", "data", "object", "k", "R", "schema"}) {
        Owned v = own(obd::get(e, p));
        EXPECT_TRUE(isEmptyDouble(v.get())) << p;
    }
    obd::set(e, "data", data.get());  // no item: nothing changes, nothing fails
    Owned name = own(obd::get(objectOf(terminal.get()), "name"));
    EXPECT_TRUE(isEmptyDouble(name.get()));
    // A method differs from a property here: it raises ObjectDeleted instead of returning
    // something empty, so a script can't mistake a dead node for one without terminals.
    EXPECT_EQ(hostErrorId([&] { obd::invoke(objectOf(node.get()), "terminals", {}); }),
              "network_engine:host_object:ObjectDeleted");
}

// ---- single build exceptions

TEST_F(NetHostTest, SingleBuildExceptionShowsACopyOfItsFields) {
    ne::SingleBuildException* e = ne::SingleBuildException::create(
        *ne::get_kq_context(), pmu::string("network_engine:test:Failed"), pmu::string("It failed."), {});
    OBInterface* object = ne::get_single_build_exception_interface(*e);
    OBInterface* second = ne::get_single_build_exception_interface(*e);
    EXPECT_NE(second, object);  // each call makes its own object over its own copy
    OBInterface::dispose(second);
    ne::Base::destroy(e);  // the host object keeps its own copy
    // This must come before the dispose in the next statement. The handle keeps the object alive,
    // and the reads further down still use the plain pointer.
    Owned handle = own(obd::handleOf(object));
    OBInterface::dispose(object);
    EXPECT_EQ(object->getClass()->getFullName(), "RozizarAdizir.SingleBuildException");
    EXPECT_EQ(textProperty(object, "Message"), "It failed.");
    EXPECT_EQ(textProperty(object, "MessageId"), "network_engine:test:Failed");
    // No descriptor was set on this exception, so the property gives a 0x0 double rather than an
    // object.
    Owned none = own(obd::get(object, "Object"));
    EXPECT_TRUE(isEmptyDouble(none.get()));
    Owned t = own(text("x"));
    for (char const* p : {"Message", "MessageId", "Object"})
        EXPECT_EQ(hostErrorId([&] { obd::set(object, p, t.get()); }), "OBD:property:SetAccessDenied") << p;
    ut::clearAssertions();
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.SingleBuildException", {}); }), "OBD:class:NotConstructed");
    ASSERT_EQ(ut::assertions().size(), 1u);
    EXPECT_EQ(ut::assertions()[0].text, "should not get here");
    EXPECT_EQ(ut::assertions()[0].line, 151);
}

TEST_F(NetHostTest, SingleBuildExceptionObjectNamesTheDescriptor) {
    // Declared first and so released last, after the handle below. The descriptor is valid for as
    // long as the test uses it.
    DescriptorOwner d("spring s1");
    ne::SingleBuildException* e =
        ne::SingleBuildException::create(*ne::get_kq_context(), pmu::string("a:b:c"), pmu::string("m"), {});
    // Has to happen before the host object is made, because that object works on a copy of the
    // exception and wouldn't see a descriptor set later.
    e->setObject(d.d);
    Owned handle = own(obd::handleOf(ne::get_single_build_exception_interface(*e)));
    OBInterface::dispose(objectOf(handle.get()));
    // The exception goes before the read, so the description can only come from the copy held by
    // the host object.
    ne::Base::destroy(e);
    EXPECT_EQ(descriptionOfObject(objectOf(handle.get()), "Object"), "spring s1");
}

}  // namespace
