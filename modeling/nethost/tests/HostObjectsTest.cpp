// The application and its enumerations, the typed property infos, the display method, instance
// properties and the class "ObjectDescriptor", driven through the object library's test API.
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "hostctx/DataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/ObjectDescriptorObc.hpp"
#include "nethost/PropertyInfos.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/schema/LibraryItem.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "nethost/KqContext.hpp"

using namespace nethost_test;
namespace ne = network_engine;
namespace obd = corvex_standin::obd;

namespace {

// ---- enumerations

struct EnumCase {
    // Holding the function rather than its result puts the calls inside the test, which calls it
    // twice to compare the two pointers.
    EnumStringType* (*type)();
    char const* name;
    // The position of a text is also its expected number: for "AccessType", "public" stands at 2
    // and must have the number 2.
    std::vector<std::string> values;
};

class Enumeration : public ::testing::TestWithParam<EnumCase> {};

// Each enumeration is checked in both directions: its list of texts against the expected order,
// then each number against its text.
TEST_P(Enumeration, ValuesInOrderNumberedByPositionMadeOnce) {
    EnumStringType* e = GetParam().type();
    // The same pointer on a second call shows that the enumeration is built once and then shared,
    // so callers may compare types by address.
    EXPECT_EQ(GetParam().type(), e);
    EXPECT_STREQ(e->getName(), GetParam().name);
    // Fatal, because the next check dereferences the list.
    ASSERT_NE(e->getPossibleValues(), nullptr);
    EXPECT_EQ(std::vector<std::string>(e->getPossibleValues()->begin(), e->getPossibleValues()->end()),
              GetParam().values);
    for (std::size_t k = 0; k < GetParam().values.size(); ++k)
        EXPECT_EQ(e->getText(static_cast<int>(k)), GetParam().values[k]);
    // The getter has already run here, so a null result means that the type is left out of the
    // repository, not that it has yet to be made.
    EXPECT_EQ(OBTypeRepository::getType(GetParam().name, false), nullptr) << "not in the repository";
}

// The closing lambda names each case after its enumeration. GoogleTest needs these names to be
// unique within the suite, so two cases can't share a name.
INSTANTIATE_TEST_SUITE_P(
    Types, Enumeration,
    ::testing::Values(
        EnumCase{ne::get_access_type, "AccessType", {"private", "protected", "public"}},
        EnumCase{ne::get_data_propagation_type, "DataPropagation", {"source", "propagates", "blocks"}},
        EnumCase{ne::get_linear_algebra_type, "LinearAlgebra", {"sparse", "full"}},
        EnumCase{ne::get_assembly_item_type, "NeAssemblyItemType",
                 {"element", "node", "signal", "input", "output", "interface_node", "interface_input",
                  "interface_output", "source"}},
        EnumCase{ne::get_library_item_type, "NeLibraryItemType", {"element", "domain"}},
        EnumCase{ne::get_param_conversion_type, "NeParamConversionType", {"absolute", "relative"}},
        EnumCase{ne::get_schema_item_type, "NeSchemaItemType",
                 {"terminal", "parameter", "across_variable", "through_variable", "local_variable", "input",
                  "output", "variable"}}),
    [](auto const& info) { return std::string(info.param.name); });

// The getter, the lookup by name and the class list must lead to one application; the tests that
// construct "RozizarAdizir.ObjectDescriptor" by its full name depend on this.
TEST(Application, OneApplicationHoldsTheClasses) {
    OBApplication* app = ne::get_network_engine_application();
    EXPECT_EQ(ne::get_network_engine_application(), app);
    EXPECT_STREQ(app->getName(), "RozizarAdizir");
    EXPECT_EQ(OBApplication::getApplication("RozizarAdizir"), app);
    // Built when the library loaded.
    EXPECT_EQ(OBApplication::getClassFromFullName("RozizarAdizir.ObjectDescriptor"), ne::ObjectDescriptorObc::get());
    // The kernel's names for the schema item kinds and the host enumeration have to agree number
    // by number, from 0 for "terminal" to 7 for "variable". A kind added to one needs the same
    // place in the other, and a higher bound here.
    for (int k = 0; k < 8; ++k)
        EXPECT_STREQ(ne::schema_item_kind_name(k), ne::get_schema_item_type()->getText(k));
}

// ---- a class of the tests' own, for the property infos, "display" and instance properties

enum class Mode : int32_t { Off = 0, On = 1, Auto = 2 };

// The plain C++ object behind the test classes. Description and label have no setter, so their
// properties are registered with a null one. The mode starts at Auto, which the tests read as the
// text "auto" or as the integer 2.
struct Thing {
    pmu::string description = "a thing";
    pmu::string name = "thing";
    pmu::string label = "T";
    Mode mode = Mode::Auto;
    pmu::string const& getDescription() const { return description; }
    pmu::string const& getName() const { return name; }
    void setName(pmu::string const& n) { name = n; }
    pmu::string const& getLabel() const { return label; }
    Mode getMode() const { return mode; }
    void setMode(Mode m) { mode = m; }
};

// Each property info calls such a function to get from the host object to its C++ object. The
// stored pointer carries no type, so the cast holds only for host objects made over a Thing, as
// Object makes them.
Thing* thingOf(OBInterface* object) { return object ? static_cast<Thing*>(object->getObject()) : nullptr; }
// Stands in for a host object without a C++ object behind it: a property using it finds no Thing
// to read from or write to.
Thing* nothing(OBInterface*) { return nullptr; }

// Built on the first call and shared by both test classes. The numbers must stay those of Mode,
// because the property info passes values between the two as integers: "on" becomes 1, which is
// Mode::On.
EnumStringType* modeType() {
    static EnumStringType* e = [] {
        auto* t = new EnumStringType("TestMode");
        t->addEnumValue("off", 0);
        t->addEnumValue("on", 1);
        t->addEnumValue("auto", 2);
        return t;
    }();
    return e;
}

using StringPi = ne::GenericTypePi<Thing, pmu::string>;
using ModePi = ne::EnumTypePi<Thing, Mode>;

// Classes named after the order of their properties, in an application of their own.
struct Classes {
    OBApplication app{"NetHostTest", true};
    OBClass described, plain;
    // Registration order is part of what the tests check, since "display" lists properties in this
    // order and treats the first one differently. Described therefore has "description" first and
    // "label" third, while Plain has neither.
    Classes() {
        described.setName("Described", true);
        app.addClass(&described);
        described.addProperty(new StringPi("description", pmc::get_string_type(), &Thing::getDescription, nullptr, thingOf));
        described.addProperty(new StringPi("name", pmc::get_string_type(), &Thing::getName, &Thing::setName, thingOf));
        described.addProperty(new StringPi("label", pmc::get_string_type(), &Thing::getLabel, nullptr, thingOf));
        described.addProperty(new ModePi("mode", modeType(), &Thing::getMode, &Thing::setMode, thingOf));
        // Has the accessors of "name" but a conversion that yields null, so reading it reaches the
        // null object path instead of a Thing.
        described.addProperty(new StringPi("absent", pmc::get_string_type(), &Thing::getName, &Thing::setName, nothing));
        described.addMethod(new ne::DisplayMi(&described));
        plain.setName("Plain", true);
        app.addClass(&plain);
        plain.addProperty(new StringPi("name", pmc::get_string_type(), &Thing::getName, &Thing::setName, thingOf));
        plain.addProperty(new ModePi("mode", modeType(), &Thing::getMode, &Thing::setMode, thingOf));
        plain.addMethod(new ne::DisplayMi(&plain));
    }
};

Classes& classes() {
    // Made on first use and never deleted, so the classes and their property infos outlive the
    // host objects of all the tests.
    static Classes* c = new Classes;
    return *c;
}

// A host object over a thing; disposed at the end of the test.
struct Object {
    // The host object keeps the address of the member thing, so an Object must stay where it was
    // made. A copy would point at the first one's thing and dispose the same host object again.
    explicit Object(OBClass& cls) : object(new OBInterface(&thing, &cls, nullptr)) {}
    // Runs before the members are destroyed, so the host object goes while its thing still exists.
    ~Object() { OBInterface::dispose(object); }
    Thing thing;
    OBInterface* object;
};

TEST(PropertyInfos, ReadAndWriteThroughTheGetterAndSetter) {
    Object o(classes().described);
    EXPECT_EQ(textOf(own(obd::get(o.object, "name")).get()), "thing");
    obd::set(o.object, "name", own(text("renamed")).get());
    EXPECT_EQ(o.thing.name, "renamed");
    EXPECT_EQ(textOf(own(obd::get(o.object, "mode")).get()), "auto");
    // The text is looked up in the enumeration and arrives in the setter as a number: "on" gives
    // 1, hence Mode::On.
    obd::set(o.object, "mode", own(text("on")).get());
    EXPECT_EQ(o.thing.mode, Mode::On);
}

TEST(PropertyInfos, WithoutASetterPublicSetIsRefusedAndNothingChanges) {
    Object o(classes().described);
    // Through the object library the write stops at the access check, before the property info's
    // own set is reached.
    EXPECT_EQ(hostErrorId([&] { obd::set(o.object, "label", own(text("U")).get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(o.thing.label, "T");
    auto* label = static_cast<StringPi*>(o.object->getProperty("label"));
    EXPECT_FALSE(label->isPublicSet());
    pmu::string value("U");
    // Calling set directly goes round the access check. Without a setter it still returns true and
    // stores nothing, so true doesn't mean that the value was written.
    EXPECT_TRUE(label->set(o.object, &value));
    EXPECT_EQ(o.thing.label, "T");
    EXPECT_TRUE(static_cast<StringPi*>(o.object->getProperty("name"))->isPublicSet());
}

TEST(PropertyInfos, ANullObjectGivesANullValueAndANullValueChangesNothing) {
    Object o(classes().described);
    OBPropInfo* absent = o.object->getProperty("absent");
    // The conversion gives null, so the getter isn't called and the value is null; through the
    // object library the same property reads as an empty array.
    EXPECT_EQ(absent->getValue(nullptr, o.object), nullptr);
    Owned shown = own(obd::get(o.object, "absent"));
    EXPECT_TRUE(cxIsEmpty(shown.get()));
    auto* name = static_cast<StringPi*>(o.object->getProperty("name"));
    // A null value returns false, unlike the missing setter, which returns true; in both cases the
    // object keeps its value.
    EXPECT_FALSE(name->set(o.object, nullptr));
    EXPECT_EQ(o.thing.name, "thing");
    auto* mode = static_cast<ModePi*>(o.object->getProperty("mode"));
    EXPECT_FALSE(mode->set(o.object, nullptr));
    EXPECT_EQ(o.thing.mode, Mode::Auto);
}

// The getter returns the mode by value, so there is no address inside the object to hand out. Each
// read makes an integer of its own instead, which the caller has to give back.
TEST(PropertyInfos, AnEnumerationIsReadIntoANewIntegerEachTime) {
    Object o(classes().described);
    OBPropInfo* mode = o.object->getProperty("mode");
    void* a = mode->getValue(nullptr, o.object);
    void* b = mode->getValue(nullptr, o.object);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(*static_cast<int32_t*>(a), 2);
    EXPECT_EQ(*static_cast<int32_t*>(b), 2);
    // Both integers go back through the property info that made them, as it knows how they were
    // allocated.
    mode->releaseValue(nullptr, o.object, a);
    mode->releaseValue(nullptr, o.object, b);
}

// ---- "display"

std::string displayed(OBInterface* object) {
    // Clearing first keeps text captured by an earlier call out of the result.
    corvex_standin::ut::clearCapturedOutput();
    corvex_standin::ut::captureOutput(true);
    try {
        for (cxArray* r : obd::invoke(object, "display", {})) cxDestroyArray(r);
    } catch (...) {
        // Capture is switched off on the error path too, or the output of later tests would be
        // swallowed; the error then goes on to the caller.
        corvex_standin::ut::captureOutput(false);
        throw;
    }
    corvex_standin::ut::captureOutput(false);
    return corvex_standin::ut::capturedOutput();
}

TEST(Display, WithoutAnyOfTheSixFieldsTheWholeStructIsShown) {
    Object o(classes().plain);
    EXPECT_EQ(displayed(o.object), "    name: thing\n    mode: auto\n");
    // The struct comes from one host call to "get" and is printed by one call to "disp", so a
    // repeated read or print fails here.
    EXPECT_EQ(callsOf("get"), 1u);
    EXPECT_EQ(callsOf("disp"), 1u);
}

// Of the five properties, "description" stays because it is first and "label", the third, is
// dropped. The other three are shown, "absent" as [] because its value is null.
TEST(Display, ADescriptionThatComesFirstStaysTheOthersOfTheSixGo) {
    Object o(classes().described);
    EXPECT_EQ(displayed(o.object), "    description: a thing\n    name: thing\n    mode: auto\n    absent: []\n");
}

TEST(InstanceProperties, OneObjectGainsAPropertyTheOthersLack) {
    Object a(classes().plain), b(classes().plain);
    // A null property is ignored: the flag, which a real addition sets, stays false.
    ne::add_instance_property(a.object, nullptr);
    EXPECT_FALSE(a.object->getNoCycleDetectionFlag());
    ne::add_instance_property(a.object, new StringPi("label", pmc::get_string_type(), &Thing::getLabel, nullptr, thingOf));
    EXPECT_TRUE(a.object->getNoCycleDetectionFlag());
    EXPECT_EQ(textOf(own(obd::get(a.object, "label")).get()), "T");
    // Both objects share the class Plain, so the unknown property on b shows that "label" was
    // added to a alone and not to the class.
    EXPECT_EQ(hostErrorId([&] { cxDestroyArray(obd::get(b.object, "label")); }), "OBD:property:UnknownProperty");
    // "display" drops "label" wherever it is not first.
    EXPECT_EQ(displayed(a.object), "    name: thing\n    mode: auto\n");
}

// ---- "ObjectDescriptor"

OBInterface* describe(std::string const& description) {
    // The argument is freed on return, while the new object passes to the caller, who must dispose
    // it.
    Owned arg = own(text(description));
    return obd::construct("RozizarAdizir.ObjectDescriptor", {arg.get()});
}

// The untyped pointer is taken as the base ObjectDescriptor first and then cast down. Going
// straight to KqObjectDescriptor would give a wrong address if the base part didn't lie at its
// start.
ne::KqObjectDescriptor const* descriptorOf(OBInterface* object) {
    return static_cast<ne::KqObjectDescriptor const*>(static_cast<ne::ObjectDescriptor const*>(object->getObject()));
}

TEST(ObjectDescriptor, TheDescriptionReadsBackAndCannotBeSet) {
    OBInterface* object = describe("R1 of the circuit");
    EXPECT_TRUE(object->getNoCycleDetectionFlag());
    EXPECT_EQ(textOf(own(obd::get(object, "Description")).get()), "R1 of the circuit");
    EXPECT_EQ(hostErrorId([&] { obd::set(object, "Description", own(text("other")).get()); }),
              "OBD:property:SetAccessDenied");
    auto* description = static_cast<ne::GenericTypePi<ne::KqObjectDescriptor, pmu::string>*>(object->getProperty("Description"));
    pmu::string other("other");
    // As with "label" above, a direct set reports true without writing, and the two reads after it
    // still find the first text.
    EXPECT_TRUE(description->set(object, &other));
    EXPECT_EQ(textOf(own(obd::get(object, "Description")).get()), "R1 of the circuit");
    EXPECT_EQ(descriptorOf(object)->getDescriptorText(), "R1 of the circuit");
    OBInterface::dispose(object);
}

TEST(ObjectDescriptor, AKernelReferenceOutlivesTheHostObject) {
    OBInterface* object = describe("kept");
    ne::KqObjectDescriptor const* d = descriptorOf(object);
    // Takes a reference of its own, so the dispose on the next line gives up the host object's
    // share and leaves the descriptor alive.
    ne::ObjectDescriptor const* kept = d->getGenericReference();  // as a kernel object stores it
    OBInterface::dispose(object);
    EXPECT_EQ(kept->getDescriptorText(), "kept");
    // A second wrap adds its own reference; the descriptor goes with the last one.
    OBInterface* again = ne::wrap_object_descriptor(kept);
    EXPECT_EQ(again->getClass(), ne::ObjectDescriptorObc::get());
    EXPECT_TRUE(again->getNoCycleDetectionFlag());
    EXPECT_EQ(textOf(own(obd::get(again, "Description")).get()), "kept");
    // The result is the number of references left: one, held by the second host object. From here
    // on kept must not be used, as the dispose below ends the descriptor.
    EXPECT_EQ(kept->releaseReference(), 1u);
    OBInterface::dispose(again);
}

// As the assembly-item classes store it: the item keeps the descriptor alive after its host
// object has gone.
TEST(ObjectDescriptor, ADescriptorAttachedToAnAssemblyItemSurvivesItsHostObject) {
    ne::Context const& context = *ne::get_kq_context();
    // The test holds a reference to the new domain and gives it back in its last line.
    ne::LibraryItem* domain = ne::LibraryItemFactory::get()->create(ne::LibraryItemTypeId::DOMAIN_SCHEMA, context, "d");
    ASSERT_NE(domain, nullptr);
    ne::Network* network = context.createNetwork("n");
    ne::AssemblyItem* node = network->getAssembly().addItem(ne::AssemblyItemTypeId::INTERIOR_NODE, "n1",
                                                            dynamic_cast<ne::DomainSchema const*>(domain));
    ASSERT_NE(node, nullptr);
    OBInterface* object = describe("node n1 of n");
    // The item takes its own reference, which is why the host object can be disposed straight
    // after. The const_cast is needed because descriptorOf returns a const pointer and setObject
    // takes a mutable one.
    node->setObject(const_cast<ne::KqObjectDescriptor*>(descriptorOf(object)));
    OBInterface::dispose(object);
    ASSERT_NE(node->getObject(), nullptr);
    EXPECT_EQ(node->getObject()->getDescriptorText(), "node n1 of n");
    // The item's reference is the last one: the network takes the descriptor with it.
    ne::Network::destroy(network);
    domain->releaseReference();
}

TEST(ObjectDescriptor, ConstructionNeedsTheDescription) {
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.ObjectDescriptor", {}); }), "OBD:class:NotConstructed");
    Owned number = own(cxCreateDoubleScalar(3));
    // A number instead of text must raise some host error; the test leaves open which one.
    EXPECT_NE(hostErrorId([&] { obd::construct("RozizarAdizir.ObjectDescriptor", {number.get()}); }), "");
    // Not abstract, so host code can construct it, and not sealed, so other classes can derive
    // from it.
    EXPECT_EQ(ne::ObjectDescriptorObc::get()->isAbstractClass(), 0);
    EXPECT_EQ(ne::ObjectDescriptorObc::get()->isSealedClass(), 0);
}

}  // namespace
