// Rows 4 (DAE registry) and 5 (schema registry) through the test host, and nek_lookup_dae.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvex_standin/obd.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/ObiRegistry.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "nethost/tests/NetworkItemsTest.hpp"
#include "nethost/tests/SolverTestSystem.hpp"

using namespace nethost_test;
namespace ne = network_engine;
namespace obd = corvex_standin::obd;

namespace {

// Row numbers as callRow takes them. The clearing row empties the DAE registry and both schema
// registries, so the two fixtures below share it for their cleanup.
constexpr std::size_t kClearAll = 3, kDaeRegistry = 4, kSchemaRegistry = 5;

// The value the rows give when nothing is stored under a name. The class is checked along with the
// size, so an empty array of another class does not pass; a null pointer gives false.
bool isEmptyDouble(cxArray const* a) { return a && cxIsDouble(a) && cxGetM(a) == 0 && cxGetN(a) == 0; }

// Two DAE host objects of the test system, each held by its handle; the registries are
// cleared at the end, so that the system gets every reference back.
class DaeRegistry : public NetHostTest {
protected:
    // The members declared below are initialised before this body runs, so it can fill them. The
    // order within it matters: system must be set before newDae calls a method on it.
    DaeRegistry() {
        OBInterface* ds = ne::dynamic_system_to_obinterface(test.ds);
        system = own(obd::handleOf(ds));
        // Disposed only after the handle exists, so the object is held throughout and from here on
        // by the handle alone.
        OBInterface::dispose(ds);
        for (Owned* d : {&first, &second}) *d = newDae();
    }
    // Runs before the members are destroyed, so the registry lets go of its objects while the
    // handles and the test system still exist.
    ~DaeRegistry() override { callRow(kClearAll, 0); }

    // Makes a new DAE object on each call through the system's "dae" method, with
    // default-constructed parameters, the sparse linear algebra and profiling off. Its arguments
    // are temporaries that end with the call.
    Owned newDae() {
        OBInterface* p = obd::construct("RozizarAdizir.SolverParameters", {});
        Owned parameters = own(obd::handleOf(p));
        OBInterface::dispose(p);
        Owned la = own(text("sparse"));
        Owned profiling = own(cxCreateLogicalScalar(false));
        std::vector<cxArray*> r =
            obd::invoke(objectOf(system.get()), "dae", {parameters.get(), la.get(), profiling.get()});
        // Records a wrong count without stopping; at(0) then throws if there is no result at all.
        EXPECT_EQ(r.size(), 1u);
        return own(r.at(0));
    }
    // Row 4 with these inputs; the one output.
    Owned row4(std::vector<cxArray const*> inputs) {
        cxe::CallResult r = callRow(kDaeRegistry, 1, inputs);
        EXPECT_TRUE(r.ok()) << errorId(r);
        // Duplicated because r owns its outputs and ends with this function. The copy is another
        // handle to the same host object. After a failed call the result is a null handle.
        return own(r.ok() ? cxDuplicateArray(r.output(0)) : nullptr);
    }
    // The kernel record behind the handle, which is the pointer nek_lookup_dae is expected to
    // return for the same object.
    NeDae* recordOf(Owned const& dae) { return static_cast<NeDae*>(objectOf(dae.get())->getObject()); }

    // Declared first and therefore destroyed last, after the handles whose objects refer to it.
    TestSystem test;
    Owned system = own(nullptr);
    Owned first = own(nullptr);
    Owned second = own(nullptr);
    Owned name = own(text("plant"));
    // As the second input, a 0-by-0 double asks the row to remove the name.
    Owned empty = own(cxCreateDoubleMatrix(0, 0, cxREAL));
};

// Goes through the row's three forms: name and object stores, name alone looks up, name and empty
// removes. Reference counts show what the registry holds, and nek_lookup_dae shows that kernel
// code sees the same entry.
TEST_F(DaeRegistry, StoringEchoesTheObjectAndReplacingGivesTheOldOneBack) {
    OBInterface* a = objectOf(first.get());
    // Taken before storing. The later checks are relative to it, since the handle already accounts
    // for part of the count.
    long const before = a->getReferenceCount();
    Owned stored = row4({name.get(), first.get()});
    EXPECT_EQ(objectOf(stored.get()), a);
    EXPECT_EQ(a->getReferenceCount(), before + 1) << "the registry keeps it alive";
    EXPECT_EQ(nek_lookup_dae("plant"), recordOf(first));
    Owned looked = row4({name.get()});
    EXPECT_EQ(objectOf(looked.get()), a);

    // The row returns the object just stored, not the one it replaces; the old one is only
    // released, which the count of a shows.
    Owned replaced = row4({name.get(), second.get()});
    EXPECT_EQ(objectOf(replaced.get()), objectOf(second.get()));
    EXPECT_EQ(a->getReferenceCount(), before) << "the old object's reference is given back";
    EXPECT_EQ(nek_lookup_dae("plant"), recordOf(second));

    Owned removed = row4({name.get(), empty.get()});
    EXPECT_TRUE(isEmptyDouble(removed.get()));
    EXPECT_EQ(nek_lookup_dae("plant"), nullptr);
    Owned again = row4({name.get(), empty.get()});
    EXPECT_TRUE(isEmptyDouble(again.get())) << "removing an absent name changes nothing";
}

// Stores a good entry first, so that the refused call has something it could damage, then checks
// that the entry is still there.
TEST_F(DaeRegistry, ANonDaeIsRefusedNamingTheClassAndChangesNothing) {
    row4({name.get(), first.get()});
    Owned number = own(cxCreateDoubleScalar(3));
    cxe::CallResult r = callRow(kDaeRegistry, 1, {name.get(), number.get()});
    // An assertion that stops the test, because the next line reads the error record.
    ASSERT_EQ(errorId(r), "network_engine:obiregistry:TypeRequired");
    EXPECT_NE(r.error().message.find("RozizarAdizir.Dae"), std::string::npos) << r.error().message;
    EXPECT_EQ(nek_lookup_dae("plant"), recordOf(first));
    // The number of inputs is checked as well: three are too many and none is too few.
    EXPECT_EQ(errorId(callRow(kDaeRegistry, 1, {name.get(), first.get(), first.get()})), "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(errorId(callRow(kDaeRegistry, 1, {})), "pmc:cx:InsufficientInputs");
}

// Fills two names, so that clearing only one entry would show. The result is checked through the
// row and through the kernel lookup.
TEST_F(DaeRegistry, ClearAllEmptiesTheRegistry) {
    row4({name.get(), first.get()});
    Owned other = own(text("other"));
    row4({other.get(), second.get()});
    ASSERT_TRUE(callRow(kClearAll, 0).ok());
    EXPECT_TRUE(isEmptyDouble(row4({name.get()}).get()));
    EXPECT_TRUE(isEmptyDouble(row4({other.get()}).get()));
    EXPECT_EQ(nek_lookup_dae("plant"), nullptr);
    EXPECT_EQ(nek_lookup_dae("other"), nullptr);
    // A null name is accepted and finds nothing.
    EXPECT_EQ(nek_lookup_dae(nullptr), nullptr);
}

// ---- row 5

// Handles of finished schema objects: two element schemas and a domain schema, made without
// items; the registries are cleared at the end.
class SchemaRegistry : public NetHostTest {
protected:
    // The initialisers follow the order of declaration, in which the schema pointers stand before
    // the handles; handleOf needs the schemas to exist already.
    SchemaRegistry()
        : spring(SpringLibrary::make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA, "Spring")),
          damper(SpringLibrary::make<ne::ElementSchema>(ne::LibraryItemTypeId::ELEMENT_SCHEMA, "Damper")),
          domain(SpringLibrary::make<ne::DomainSchema>(ne::LibraryItemTypeId::DOMAIN_SCHEMA, "translational")),
          springObject(handleOf(*spring)),
          damperObject(handleOf(*damper)),
          domainObject(handleOf(*domain)) {}
    // The registries are cleared first, then the reference each schema was made with is released.
    // The handles are members and end after this body, so their objects still hold the schemas
    // until then.
    ~SchemaRegistry() override {
        callRow(kClearAll, 0);
        for (ne::LibraryItem* item : {static_cast<ne::LibraryItem*>(spring), static_cast<ne::LibraryItem*>(damper),
                                      static_cast<ne::LibraryItem*>(domain)})
            item->releaseReference();
    }
    // Each call makes a new host object for the item. The handle is taken before the object is
    // disposed, so the object stays alive through the returned handle.
    static Owned handleOf(ne::LibraryItem const& item) {
        OBInterface* object = ne::get_library_item_interface(item);
        Owned handle = own(obd::handleOf(object));
        OBInterface::dispose(object);
        return handle;
    }
    // The counterpart of row4: a failed call is reported and gives a null handle, otherwise the
    // output is copied out of the call's result.
    Owned row5(std::vector<cxArray const*> inputs) {
        cxe::CallResult r = callRow(kSchemaRegistry, 1, inputs);
        EXPECT_TRUE(r.ok()) << errorId(r);
        return own(r.ok() ? cxDuplicateArray(r.output(0)) : nullptr);
    }

    ne::ElementSchema* spring;
    ne::ElementSchema* damper;
    ne::DomainSchema* domain;
    Owned springObject, damperObject, domainObject;
    Owned name = own(text("lib"));
    Owned empty = own(cxCreateDoubleMatrix(0, 0, cxREAL));
};

// The handles returned by row5 are temporaries that end with their statement, so the counts
// checked in between show the registry's own reference: one more while spring is stored, back to
// before once damper replaces it.
TEST_F(SchemaRegistry, StoringReplacesAndGivesTheOldObjectBack) {
    OBInterface* first = objectOf(springObject.get());
    long const before = first->getReferenceCount();
    EXPECT_EQ(objectOf(row5({name.get(), springObject.get()}).get()), first);
    EXPECT_EQ(first->getReferenceCount(), before + 1);
    EXPECT_EQ(objectOf(row5({name.get(), damperObject.get()}).get()), objectOf(damperObject.get()));
    EXPECT_EQ(first->getReferenceCount(), before);
    EXPECT_EQ(objectOf(row5({name.get()}).get()), objectOf(damperObject.get()));
}

// Elements and domains are kept in two registries, index 0 and index 1, so the same name can stand
// in both. A lookup through the row asks for the element first and reaches the domain only when
// there is no element.
TEST_F(SchemaRegistry, AnElementAndADomainSchemaShareANameAndLookupGivesTheElement) {
    EXPECT_EQ(objectOf(row5({name.get(), domainObject.get()}).get()), objectOf(domainObject.get()));
    EXPECT_EQ(objectOf(row5({name.get()}).get()), objectOf(domainObject.get()));
    EXPECT_EQ(objectOf(row5({name.get(), springObject.get()}).get()), objectOf(springObject.get()));
    EXPECT_EQ(objectOf(row5({name.get()}).get()), objectOf(springObject.get())) << "the element first";
    // Read directly from the domain registry, because the row's lookup now answers with the
    // element and hides the domain.
    EXPECT_EQ(ne::get_schema_registry(1)->find("lib"), objectOf(domainObject.get())) << "both are kept";

    Owned removed = row5({name.get(), empty.get()});
    EXPECT_TRUE(isEmptyDouble(removed.get()));
    EXPECT_EQ(ne::get_schema_registry(0)->find("lib"), nullptr);
    EXPECT_EQ(ne::get_schema_registry(1)->find("lib"), nullptr) << "removed from both";
    EXPECT_TRUE(isEmptyDouble(row5({name.get()}).get()));
}

// Tries a plain number and a builder. The builder is a host object of a related class, so the
// refusal has to depend on the class and not merely on whether the input is an object.
TEST_F(SchemaRegistry, ANonSchemaIsRefusedAndChangesNothing) {
    row5({name.get(), springObject.get()});
    OBInterface* builder = obd::construct("RozizarAdizir.ElementSchemaBuilder", {name.get(), name.get()});
    Owned builderObject = own(obd::handleOf(builder));
    OBInterface::dispose(builder);
    Owned number = own(cxCreateDoubleScalar(1));
    for (cxArray const* wrong : {static_cast<cxArray const*>(number.get()), static_cast<cxArray const*>(builderObject.get())})
        EXPECT_EQ(errorId(callRow(kSchemaRegistry, 1, {name.get(), wrong})),
                  "network_engine:libraryitemregistry:UnsupportedType");
    // The entry stored at the start has survived both refusals.
    EXPECT_EQ(objectOf(row5({name.get()}).get()), objectOf(springObject.get()));
    EXPECT_EQ(errorId(callRow(kSchemaRegistry, 1, {name.get(), empty.get(), empty.get()})), "pmc:cx:ExcessiveInputs");
    // A cell is not a name. Only the presence of an error is checked, not its id.
    Owned notText = own(cxCreateCellMatrix(1, 1));
    EXPECT_NE(errorId(callRow(kSchemaRegistry, 1, {notText.get()})), "");
}

// One schema of each kind under the same name, so that both registries have an entry to lose. The
// domain registry is also read directly, since the row could in principle stop at the element.
TEST_F(SchemaRegistry, ClearAllEmptiesBothRegistries) {
    row5({name.get(), springObject.get()});
    row5({name.get(), domainObject.get()});
    ASSERT_TRUE(callRow(kClearAll, 0).ok());
    EXPECT_TRUE(isEmptyDouble(row5({name.get()}).get()));
    EXPECT_EQ(ne::get_schema_registry(1)->find("lib"), nullptr);
}

}  // namespace
