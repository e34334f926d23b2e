// Library items, schema items, domain and element schemas and the schema manager.
#include <cmath>

#include "KernelTest.hpp"
#include "coreutil/MessageTable.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "netkernel/schema/Schemas.hpp"

namespace netkernel_test {
namespace {

using namespace network_engine;

// Tests that build element and domain schemas through the library item factory, fill them with
// schema items through their managers, and check defaults, lookups, visits and refusals. The
// fixture keeps the items it creates in a vector of smart pointers whose deleter gives back one
// reference instead of calling delete, so a schema outlives the test body's plain C++ references
// to it. Schema items are reached by raw pointers from the manager and are not released here. A
// derived fixture links two element schemas before its tests run, because a schema that already
// has items of its own cannot take a superclass.
struct ReleaseItem {
    void operator()(LibraryItem* item) const {
        if (item) item->releaseReference();
    }
};
using ItemPtr = std::unique_ptr<LibraryItem, ReleaseItem>;

// Fixture base for the schema tests. It owns the library items its helpers create and drops their
// references when the test ends, including when an assertion returns early.
class SchemaTest : public KernelTest {
protected:
    // Creates an element schema and returns it by reference. The vector holds pointers, so earlier
    // results stay valid when a later call makes it grow. The cast throws std::bad_cast if the
    // factory delivers another type.
    ElementSchema& element(std::string const& name) {
        items.emplace_back(
            LibraryItemFactory::get()->create(LibraryItemTypeId::ELEMENT_SCHEMA, context(), name));
        return dynamic_cast<ElementSchema&>(*items.back());
    }
    DomainSchema& domain(std::string const& name) {
        items.emplace_back(
            LibraryItemFactory::get()->create(LibraryItemTypeId::DOMAIN_SCHEMA, context(), name));
        return dynamic_cast<DomainSchema&>(*items.back());
    }
    // Creates the item through the schema's manager, then sets its access. A refusal raised by
    // createItem leaves before setAccess is reached, which lets tests wrap this helper when they
    // expect an error. The returned pointer is not owned by the caller.
    static SchemaItem* add(ElementSchema& schema, SchemaItemTypeId::Type type,
                           std::string const& name, AccessType::Value access = AccessType::PUBLIC) {
        SchemaItem* item = schema.getSchemaManager().createItem(type, name);
        item->setAccess(access);
        return item;
    }
    // The names a visit yields, in order.
    struct Names : GeneralSchemaItemVisitor {
        // Names are copied as strings, so the list can be compared as a whole and shows both the
        // selection and the order of a visit.
        std::vector<std::string> names;
        void visit(SchemaItem* item) override { names.push_back(item->getName().str()); }
    };

    // One reference per item created by element() or domain(). Items that a test creates directly
    // from the factory are not in here and must be released by that test.
    std::vector<ItemPtr> items;
};

// Registers a message text for the duration of a test.
class RegisteredMessage {
public:
    RegisteredMessage(char const* id, wchar_t const* text) {
        pmu::MessageTable::get()->addMessage(id, text);
    }
};

TEST_F(SchemaTest, NewLibraryItems) {
    ElementSchema& e = element("Resistor");
    EXPECT_EQ("Resistor", e.getName());
    EXPECT_EQ("Resistor", e.getDescription());
    // Without further calls the name also serves as description and descriptor, while the path
    // starts empty.
    EXPECT_EQ("Resistor", e.getDescriptor());
    EXPECT_EQ("", e.getPath());
    EXPECT_TRUE(e.getVisible());
    EXPECT_EQ(LibraryItemTypeId::ELEMENT_SCHEMA, e.getItemType());
    EXPECT_EQ(DataPropagation::PROPAGATES, e.getDataPropagation());
    EXPECT_EQ(nullptr, e.getSuperclass());
    EXPECT_EQ(LibraryItemTypeId::DOMAIN_SCHEMA, domain("electrical").getItemType());
    // The const access through the base class must reach the same manager object as the non-const
    // one, not a second manager.
    EXPECT_EQ(&e.getSchemaManager(), &static_cast<LibraryItem const&>(e).getSchemaManager());
}

TEST_F(SchemaTest, DescriptionsThatAreMessageIdsStoreTheirText) {
    // Static, so the text is added to the process-wide table once, however often this test body
    // runs in one process.
    static RegisteredMessage message("network_engine:test:ResistorDescription",
                                     L"A linear resistor");
    ElementSchema& e = element("R");
    e.setDescription("network_engine:test:ResistorDescription");
    EXPECT_EQ("A linear resistor", e.getDescription());
    // An id with no entry in the table is kept as it stands, so a plain description and an unknown
    // id are treated alike.
    e.setDescription("network_engine:test:Unregistered");
    EXPECT_EQ("network_engine:test:Unregistered", e.getDescription());
    SchemaItem* p = add(e, SchemaItemTypeId::PARAMETER, "R");
    p->setDescription("network_engine:test:ResistorDescription");
    EXPECT_EQ("A linear resistor", p->getDescription());
    p->setDescription("Resistance");
    EXPECT_EQ("Resistance", p->getDescription());
}

// Domains with different names are equivalent when their paths match. A matching path is not
// enough across kinds: the element below gets the same path as the first domain and still differs
// from it in both directions.
TEST_F(SchemaTest, Equivalence) {
    DomainSchema& a = domain("a");
    DomainSchema& b = domain("b");
    a.setPath("lib.electrical");
    b.setPath("lib.electrical");
    EXPECT_TRUE(a.isEquivalent(b));
    b.setPath("lib.mechanical");
    EXPECT_FALSE(a.isEquivalent(b));
    ElementSchema& e = element("e");
    // Same name as the element before it, but its path stays empty, so a shared name alone does
    // not make two elements equivalent.
    ElementSchema& f = element("e");
    e.setPath("lib.electrical");
    EXPECT_FALSE(a.isEquivalent(e));
    EXPECT_FALSE(e.isEquivalent(a));
    EXPECT_FALSE(e.isEquivalent(f));
    EXPECT_TRUE(e.isEquivalent(e));
}

TEST_F(SchemaTest, TheLastReleaseDeletesTheItem) {
    LibraryItem* item =
        LibraryItemFactory::get()->create(LibraryItemTypeId::DOMAIN_SCHEMA, context(), "d");
    // Each call adds a reference, including this one inside the assertion. Creation gives one and
    // the two calls add two, so the three releases return 2, 1 and 0. The item must not be touched
    // after the release that returns 0.
    EXPECT_EQ(item, item->getGeneralReference());
    item->getGeneralReference();
    EXPECT_EQ(2u, item->releaseReference());
    EXPECT_EQ(1u, item->releaseReference());
    EXPECT_EQ(0u, item->releaseReference());
    // A type value the factory does not know yields a null pointer instead of an error.
    EXPECT_EQ(nullptr, LibraryItemFactory::get()->create(static_cast<LibraryItemTypeId::Type>(2),
                                                         context(), "x"));
}

// Which kinds each schema accepts: the element mask 243 over kinds 0-7, the domain kinds 1-3.
TEST_F(SchemaTest, AcceptedItemKinds) {
    ElementSchema& e = element("e");
    DomainSchema& d = domain("d");
    std::string elementKinds, domainKinds;
    // Starts one below the first kind and ends one above the last, so character i of the result
    // stands for kind i - 1. The mask 243 is 128 + 64 + 32 + 16 + 2 + 1, which sets bits 0, 1, 4,
    // 5, 6 and 7. The out-of-range kinds -1 and 8 must give '0' at both ends.
    for (int kind = -1; kind <= 8; ++kind) {
        auto type = static_cast<SchemaItemTypeId::Type>(kind);
        elementKinds += e.acceptsItemType(type) ? '1' : '0';
        domainKinds += d.acceptsItemType(type) ? '1' : '0';
    }
    EXPECT_EQ("0110011110", elementKinds);
    EXPECT_EQ("0011100000", domainKinds);
}

TEST_F(SchemaTest, NewSchemaItemsAndTheirKinds) {
    ElementSchema& e = element("e");
    DomainSchema& d = domain("d");
    struct Row {
        SchemaItemTypeId::Type type;
        // Chooses the schema that creates the item. Across and through variables need the domain
        // and parameters are accepted by both, while the other kinds here need the element.
        bool onDomain;
    } const rows[] = {
        {SchemaItemTypeId::TERMINAL, false},       {SchemaItemTypeId::PARAMETER, true},
        {SchemaItemTypeId::ACROSS_VARIABLE, true}, {SchemaItemTypeId::THROUGH_VARIABLE, true},
        {SchemaItemTypeId::LOCAL_VARIABLE, false}, {SchemaItemTypeId::INPUT, false},
        {SchemaItemTypeId::OUTPUT, false},         {SchemaItemTypeId::COMPONENT_VARIABLE, false}};
    for (Row const& row : rows) {
        SchemaManager& manager = row.onDomain ? d.getSchemaManager() : e.getSchemaManager();
        // The name carries the numeric kind, and the lookups after the loop rely on it: "item5" is
        // the input and "item6" the output.
        pmu::string name = pmu::string("item" + std::to_string(row.type));
        SchemaItem* item = manager.createItem(row.type, name);
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(row.type, item->getItemType());
        EXPECT_EQ(name, item->getName());
        EXPECT_EQ(name, item->getDescription());
        EXPECT_EQ(AccessType::PUBLIC, item->getAccess());
        EXPECT_TRUE(item->getVisible());
        EXPECT_EQ(item, manager.findItem(name));
    }
    auto* input = dynamic_cast<Input*>(e.getSchemaManager().findItem("item5"));
    auto* output = dynamic_cast<Output*>(e.getSchemaManager().findItem("item6"));
    auto* terminal = dynamic_cast<Terminal*>(e.getSchemaManager().findItem("item0"));
    EXPECT_EQ(PortLocator::LEFT, input->getPortLocator().getSide());
    EXPECT_EQ(PortLocator::RIGHT, output->getPortLocator().getSide());
    EXPECT_EQ(PortLocator::LEFT, terminal->getPortLocator().getSide());
    EXPECT_EQ("item5", input->getLabel());
    EXPECT_FALSE(terminal->hasDomain());
    EXPECT_EQ(data_manager::DataTypeRec(*t.data, pmu::DataTypeId::REAL, pmu::Dimension(1, 1)),
              input->getDataTypeRec());
    auto* across = dynamic_cast<AcrossVariable*>(d.getSchemaManager().findItem("item2"));
    EXPECT_TRUE(across->getUnit().isOne());
    EXPECT_EQ(pmu::Dimension(1, 1), across->getDimension());
    auto* parameter = dynamic_cast<Parameter*>(d.getSchemaManager().findItem("item1"));
    EXPECT_FALSE(parameter->hasDefaultValue());
    EXPECT_EQ(ABSOLUTE, parameter->getConversionType());
    // With no default set, the parameter still returns a value: a resolved one of dimension 0 by
    // 0. Callers have to ask hasDefaultValue() to tell it from a real default.
    EXPECT_EQ(pmu::Dimension(0, 0), parameter->getDefaultValue().getDimension());
    EXPECT_TRUE(parameter->getDefaultValue().isResolved());
}

TEST_F(SchemaTest, VisibilityNeedsTheFlagAndPublicAccess) {
    ElementSchema& e = element("e");
    SchemaItem* p = add(e, SchemaItemTypeId::PARAMETER, "p");
    // The visible flag is still at its initial true here, so only the access hides the item. The
    // next step reverses this: public access with the flag cleared.
    p->setAccess(AccessType::PROTECTED);
    EXPECT_FALSE(p->getVisible());
    p->setAccess(AccessType::PUBLIC);
    p->setVisible(false);
    EXPECT_FALSE(p->getVisible());
    p->setVisible(true);
    EXPECT_TRUE(p->getVisible());
}

TEST(PortLocator, Equivalence) {
    PortLocator a(PortLocator::TOP, 0.5), b(PortLocator::TOP, 0.5), c(PortLocator::BOTTOM, 0.5);
    EXPECT_TRUE(a.isEquivalent(b));
    EXPECT_FALSE(a.isEquivalent(c));
    // NaN compares unequal to itself, so a locator with such a position is not equivalent even to
    // itself. Code that uses isEquivalent() to detect a change would see one on every comparison.
    PortLocator n(PortLocator::TOP, std::nan(""));
    EXPECT_FALSE(n.isEquivalent(n));
    EXPECT_FALSE(a.isEquivalent(n));
    // Self-assignment must be harmless; the assignment after it then checks that the side is
    // really taken over.
    a = a;
    a = c;
    EXPECT_EQ(PortLocator::BOTTOM, a.getSide());
}

TEST_F(SchemaTest, TerminalsHoldOneReferenceOnTheirDomain) {
    ElementSchema& e = element("e");
    // Created directly from the factory instead of through domain(), so this test holds the
    // creation reference itself and can read the count from what releaseReference() returns.
    LibraryItem* first =
        LibraryItemFactory::get()->create(LibraryItemTypeId::DOMAIN_SCHEMA, context(), "first");
    LibraryItem* second =
        LibraryItemFactory::get()->create(LibraryItemTypeId::DOMAIN_SCHEMA, context(), "second");
    auto* terminal = dynamic_cast<Terminal*>(add(e, SchemaItemTypeId::TERMINAL, "p"));
    terminal->setDomain(dynamic_cast<DomainSchema&>(*first));
    terminal->setDomain(dynamic_cast<DomainSchema&>(*second));
    EXPECT_EQ(second, terminal->getDomain());
    EXPECT_EQ(0u, first->releaseReference());   // the terminal let go of the first
    EXPECT_EQ(1u, second->releaseReference());  // and holds one on the second
}

TEST_F(SchemaTest, ParameterValues) {
    ElementSchema& e = element("e");
    auto* p = dynamic_cast<Parameter*>(add(e, SchemaItemTypeId::PARAMETER, "k"));
    p->setDescription("stiffness");
    p->setDataTypeRec(data_manager::DataTypeRec(*t.data, pmu::DataTypeId::REAL,
                                                pmu::Dimension(2, 1), t.unit("N/m")));
    // Passing false asks for a value without data: it is unresolved, yet already has the
    // dimension, unit, name and description of the parameter. The caller owns the result.
    std::unique_ptr<data_manager::Value> unresolved(p->createValue(false));
    EXPECT_FALSE(unresolved->isResolved());
    EXPECT_EQ(pmu::Dimension(2, 1), unresolved->getDimension());
    EXPECT_EQ("N/m", unresolved->getUnit().convertToString());
    EXPECT_EQ("k", unresolved->getAttributes().getName());
    EXPECT_EQ("stiffness", unresolved->getAttributes().getDescription());

    p->setDefaultValue(t.real({3, 4}, "N/m", pmu::Dimension(2, 1)));
    EXPECT_TRUE(p->hasDefaultValue());
    // Passing true fills the new value from the default, here {3, 4}, so element 1 is 4. The
    // default also appears in the value's attributes.
    std::unique_ptr<data_manager::Value> value(p->createValue(true));
    ASSERT_TRUE(value->isResolved());
    EXPECT_EQ(4.0, static_cast<double const*>(value->getGenericValue())[1]);
    EXPECT_EQ("k", value->getAttributes().getName());
    EXPECT_EQ(pmu::Dimension(2, 1), value->getAttributes().getDefaultValue().getDimension());
}

// Every refusal of the schema items and the schema manager, with its id and arguments; the
// refused call leaves the item unchanged.
TEST_F(SchemaTest, Refusals) {
    // The items below are the state that the refused calls must leave alone: three items on the
    // element, with the component variable expecting a 2 by 1 value in metres.
    ElementSchema& e = element("e");
    DomainSchema& d = domain("d");
    auto* input = dynamic_cast<Input*>(add(e, SchemaItemTypeId::INPUT, "u"));
    auto* parameter = dynamic_cast<Parameter*>(add(e, SchemaItemTypeId::PARAMETER, "T0"));
    auto* variable =
        dynamic_cast<ComponentVariable*>(add(e, SchemaItemTypeId::COMPONENT_VARIABLE, "x"));
    variable->setUnit(t.unit("m"));
    variable->setDimension(pmu::Dimension(2, 1));
    struct Row {
        // The calls capture by reference and run later in the loop, all against the same schemas
        // and items. A call that changed something would therefore show up in the checks after the
        // loop.
        std::function<void()> call;
        // Expected id and arguments. The argument list has four places, and unused ones are empty
        // strings.
        RaisedError expected;
    } const rows[] = {
        {[&] { e.getSchemaManager().createItem(SchemaItemTypeId::ACROSS_VARIABLE, "v"); },
         {"network_engine:schema:InvalidSchemaItemType", {"", "", "", ""}}},
        {[&] { d.getSchemaManager().createItem(SchemaItemTypeId::TERMINAL, "p"); },
         {"network_engine:schema:InvalidSchemaItemType", {"", "", "", ""}}},
        {[&] { e.getSchemaManager().createItem(SchemaItemTypeId::PARAMETER, "2k"); },
         {"network_engine:schema:InvalidSchemaItemName", {"2k", "", "", ""}}},
        {[&] { e.getSchemaManager().createItem(SchemaItemTypeId::OUTPUT, "u"); },
         {"network_engine:schema:DuplicateSchemaItemName", {"u", "", "", ""}}},
        {[&] {
             input->setDataTypeRec(
                 data_manager::DataTypeRec(*t.data, pmu::DataTypeId::REAL, pmu::Dimension(2, 1)));
         },
         {"network_engine:schema:input_output:NonScalarPhysicalSignal", {"", "", "", ""}}},
        {[&] {
             parameter->setDataTypeRec(data_manager::DataTypeRec(
                 *t.data, pmu::DataTypeId::REAL, pmu::Dimension(1, 1), t.unit("degC")));
         },
         {"network_engine:parameter:AffineUnitInParam", {"", "", "", ""}}},
        // The unit is checked before the dimension.
        {[&] { variable->checkValue(t.real(1.0, "s")); },
         {"network_engine:componentvariable:IncorrectUnits", {"s", "m", "x", ""}}},
        {[&] { variable->checkValue(t.real(1.0, "km")); },
         {"network_engine:componentvariable:IncorrectDimension", {"x", "", "", ""}}},
        {[&] { variable->setInitialValue(t.real(20.0, "degC")); },
         {"network_engine:initial_condition:AffineUnitsDisallowed", {"x", "degC", "", ""}}},
    };
    for (Row const& row : rows) {
        // This name hides the element schema e inside the loop; after the loop e is the schema
        // again.
        RaisedError e = raised(row.call);
        EXPECT_EQ(row.expected.id, e.id);
        EXPECT_EQ(row.expected.args, e.args) << row.expected.id;
    }
    EXPECT_EQ(pmu::Dimension(1, 1), input->getDataTypeRec().getDimension());
    EXPECT_TRUE(parameter->getDataTypeRec().getUnit().isOne());
    EXPECT_EQ(0u, variable->getInitialValue().getDimension().getNumElements());
    // The count is still u, T0 and x: neither the bad kind, the bad name nor the duplicate left an
    // item behind. The next check shows that u was not replaced by an output.
    EXPECT_EQ(3u, e.getSchemaManager().getNumItems());
    EXPECT_EQ(SchemaItemTypeId::INPUT, e.getSchemaManager().findItem("u")->getItemType());
    // Counterpart to the refusals: millimetres convert to metres and the shape is 2 by 1, so
    // nothing is raised and errorOf() returns an empty string.
    EXPECT_EQ("", errorOf([&] {
                  variable->checkValue(t.real({1, 2}, "mm", pmu::Dimension(2, 1)));
              }));
}

// Provides a linked pair of schemas. The inherited vector is constructed before this class's
// members, so the initializer list can already call element().
class SuperclassTest : public SchemaTest {
protected:
    // A superclass of three items (public, protected, private) and a subclass of it.
    SuperclassTest() : base(element("Base")), derived(element("Derived")) {
        add(base, SchemaItemTypeId::PARAMETER, "pub");
        add(base, SchemaItemTypeId::PARAMETER, "prot", AccessType::PROTECTED);
        add(base, SchemaItemTypeId::PARAMETER, "priv", AccessType::PRIVATE);
        base.setDescription("base description");
        base.setDescriptor("base descriptor");
        // Must happen while the derived schema has no items of its own; the manager refuses a
        // superclass otherwise. Tests add the derived items afterwards.
        derived.setSuperclass(base);
    }
    ElementSchema& base;
    ElementSchema& derived;
};

TEST_F(SuperclassTest, IdsRunOverTheChain) {
    SchemaItem* own = add(derived, SchemaItemTypeId::PARAMETER, "own");
    SchemaManager& m = derived.getSchemaManager();
    // Ids continue after the superclass: pub, prot and priv take 0 to 2, so the first own item
    // gets 3 and index 4 is past the end. The private item counts too, although it cannot be found
    // by name from the subclass.
    EXPECT_EQ(3u, own->getId());
    EXPECT_EQ(4u, m.getNumItems());
    EXPECT_EQ("prot", m.getItem(1)->getName());
    EXPECT_EQ(own, m.getItem(3));
    EXPECT_EQ(nullptr, m.getItem(4));
    EXPECT_EQ(&base, derived.getSuperclass());
    EXPECT_EQ("base description", derived.getDescription());
    EXPECT_EQ("base descriptor", derived.getDescriptor());
}

TEST_F(SuperclassTest, PrivateNamesOfTheSuperclassMayBeDeclaredAgain) {
    SchemaManager& m = derived.getSchemaManager();
    EXPECT_EQ(nullptr, m.findItem("priv"));
    // The second argument is the number of steps up the chain. One step reaches the base and finds
    // its private item; two steps lead past the end of the chain and give null.
    EXPECT_EQ("priv", m.findItemInAncestor("priv", 1)->getName());
    EXPECT_EQ(nullptr, m.findItemInAncestor("priv", 2));
    EXPECT_NE(nullptr, m.findItem("prot"));
    SchemaItem* again = add(derived, SchemaItemTypeId::LOCAL_VARIABLE, "priv");
    EXPECT_EQ(again, m.findItem("priv"));
    for (char const* name : {"prot", "pub"})
        EXPECT_EQ("network_engine:schema:DuplicateSchemaItemName",
                  errorOf([&] { add(derived, SchemaItemTypeId::PARAMETER, name); }))
            << name;
    // Three inherited items plus the redeclared one; the two refused names added nothing.
    EXPECT_EQ(4u, m.getNumItems());
}

TEST_F(SuperclassTest, VisitsByAccess) {
    // Added in the order private, public, protected, so the expected lists show that own items
    // come in creation order and are not sorted by access.
    add(derived, SchemaItemTypeId::PARAMETER, "a", AccessType::PRIVATE);
    add(derived, SchemaItemTypeId::PARAMETER, "b", AccessType::PUBLIC);
    add(derived, SchemaItemTypeId::PARAMETER, "c", AccessType::PROTECTED);
    SchemaManager& m = derived.getSchemaManager();
    struct Case {
        AccessType::Value low, high;
        std::vector<std::string> names;
    } const cases[] = {
        {AccessType::PRIVATE, AccessType::PRIVATE, {"prot", "a"}},
        {AccessType::PRIVATE, AccessType::PUBLIC, {"pub", "prot", "a", "b", "c"}},
        {AccessType::PUBLIC, AccessType::PUBLIC, {"pub", "b"}},
        {AccessType::PROTECTED, AccessType::PROTECTED, {"prot", "c"}},
    };
    for (Case const& c : cases) {
        Names names;
        m.visit(names, c.low, c.high);
        EXPECT_EQ(c.names, names.names) << c.low << "-" << c.high;
    }
    Names all;
    // Without a range the visit filters nothing, so even the superclass's private item is
    // included.
    m.visit(all);
    EXPECT_EQ((std::vector<std::string>{"pub", "prot", "priv", "a", "b", "c"}), all.names);

    struct WithSuperclass : GeneralSchemaItemSuperclassVisitor {
        std::vector<std::string> seen;
        void visit(SchemaItem* item) override { seen.push_back(item->getName().str()); }
        void visitSuperclass(SchemaManager const& superclass) override {
            seen.push_back("super:" + std::to_string(superclass.getNumItems()));
        }
    } withSuperclass;
    // Here the order is reversed: own items within the range come first, then the superclass
    // manager is passed on as a whole and its items are not visited one by one. The suffix 3 is
    // the base's item count.
    m.visitWithSuperclass(withSuperclass, AccessType::PROTECTED, AccessType::PUBLIC);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "super:3"}), withSuperclass.seen);
}

TEST_F(SuperclassTest, SuperclassRefusalsChangeNothing) {
    ElementSchema& other = element("Other");
    other.setDescription("other description");
    RaisedError twice = raised([&] { derived.setSuperclass(other); });
    EXPECT_EQ("network_engine:schema:element_schema:ElementSchemaAlreadyASubclass", twice.id);
    // The arguments name the schema and the superclass it already has, not the rejected candidate.
    EXPECT_EQ((std::vector<std::string>{"Derived", "Base", "", ""}), twice.args);
    EXPECT_EQ(&base, derived.getSuperclass());
    EXPECT_EQ("base description", derived.getDescription());

    // Refused by the manager: own items present; the schema stays without a superclass and
    // keeps its own description, and a later valid call succeeds.
    ElementSchema& full = element("Full");
    add(full, SchemaItemTypeId::PARAMETER, "x");
    EXPECT_EQ("network_engine:schema:SubClassSchemaNonEmpty",
              errorOf([&] { full.setSuperclass(base); }));
    EXPECT_EQ(nullptr, full.getSuperclass());
    EXPECT_EQ("Full", full.getDescription());
    EXPECT_EQ(1u, full.getSchemaManager().getNumItems());

    // A cycle through the chain would make every walk endless.
    EXPECT_EQ("network_engine:schema:element_schema:CyclicSuperclass",
              errorOf([&] { base.setSuperclass(derived); }));
    EXPECT_EQ(nullptr, base.getSuperclass());
    // The shortest cycle: a schema may not be its own superclass either.
    EXPECT_EQ("network_engine:schema:element_schema:CyclicSuperclass",
              errorOf([&] { other.setSuperclass(other); }));

    ElementSchema& fresh = element("Fresh");
    fresh.setSuperclass(other);
    EXPECT_EQ(&other, fresh.getSuperclass());
    EXPECT_EQ("other description", fresh.getDescription());
}

TEST_F(SchemaTest, ManagerRefusalsOfASuperclass) {
    ElementSchema& e = element("e");
    DomainSchema& d = domain("d");
    add(e, SchemaItemTypeId::TERMINAL, "p", AccessType::PRIVATE);
    // A domain's through variable is of a kind an element schema does not accept; a private
    // terminal of an element schema is not inherited, so a domain may take that schema.
    d.getSchemaManager().createItem(SchemaItemTypeId::THROUGH_VARIABLE, "i");
    ElementSchema& sub = element("sub");
    // Calls the managers directly, below the element schema's own setSuperclass(). The zero count
    // afterwards shows that no link was left, since an inherited item would be counted.
    EXPECT_EQ("network_engine:schema:InvalidSchemaItemType",
              errorOf([&] { sub.getSchemaManager().setSuperclass(d.getSchemaManager()); }));
    EXPECT_EQ(0u, sub.getSchemaManager().getNumItems());
    DomainSchema& d2 = domain("d2");
    d2.getSchemaManager().setSuperclass(e.getSchemaManager());
    // Refused even though it is the superclass already in place, so repeating the call is not
    // accepted as a no-op.
    EXPECT_EQ("network_engine:schema:SchemaSuperClassAlreadySet",
              errorOf([&] { d2.getSchemaManager().setSuperclass(e.getSchemaManager()); }));
}

TEST_F(SchemaTest, SetupInformationFromTheRootOfTheChain) {
    ElementSchema& root = element("root");
    ElementSchema& middle = element("middle");
    ElementSchema& leaf = element("leaf");
    middle.setSuperclass(root);
    leaf.setSuperclass(middle);
    // The kernel only stores and hands out the pointers.
    int rootInfo = 0, leafInfo = 0;
    root.setSetupInfo(reinterpret_cast<LibraryElementSetupInfo*>(&rootInfo));
    leaf.setSetupInfo(reinterpret_cast<LibraryElementSetupInfo*>(&leafInfo));
    struct Seen : SetupInfoVisitor {
        std::vector<std::pair<void*, unsigned long>> seen;
        void visit(LibraryElementSetupInfo* info, unsigned long depth) override {
            seen.emplace_back(info, depth);
        }
    } seen;
    // The depth starts at the number passed in and grows by one per superclass, while the visits
    // run from the root down. The root is two steps up and reports 2, the leaf 0, and the middle
    // schema is skipped because it has no setup information.
    leaf.visitSetupInfo(seen, 0);
    std::vector<std::pair<void*, unsigned long>> const expected = {{&rootInfo, 2}, {&leafInfo, 0}};
    EXPECT_EQ(expected, seen.seen);
}

}  // namespace
}  // namespace netkernel_test
