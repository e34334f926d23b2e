// The object-library stand-in: types and their conversions, classes, interfaces and the test
// API's dispatch.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"

namespace obd = corvex_standin::obd;
using Vantrell::KqException::KqExceptionEnvelope;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

using corvex_standin::hostErrorId;

using corvex_standin::cx::textOf;

// A round trip of a host array through a type: value, copy, equality, back to an array.
TEST(Types, BuiltInTypesConvertCopyAndCompare) {
    // The arrays come from functions, so each is made when its case runs and is owned there. The
    // bool case shows a change of value: 0.5 is true and comes back as 1.
    struct Case {
        const char* type;
        std::function<cxArray*()> make;
        double back;  // numeric value of the converted-back array (text types: unused)
    } const cases[] = {
        {"double", [] { return cxCreateDoubleScalar(2.5); }, 2.5},
        {"int32", [] { return cxCreateDoubleScalar(-3.0); }, -3.0},
        {"int", [] { return cxCreateDoubleScalar(7.0); }, 7.0},
        {"bool", [] { return cxCreateDoubleScalar(0.5); }, 1.0},
    };
    for (const Case& c : cases) {
        OBDataType* t = OBTypeRepository::getType(c.type, true);
        ASSERT_NE(t, nullptr) << c.type;
        // The four types are expected to report the same code and category.
        EXPECT_EQ(t->getTypeCode(), 7);
        EXPECT_STREQ(t->getCategory(), "Fundamental");
        Owned a = own(c.make());
        // The array at the end is made from the copy w, so a copy that lost the value would fail
        // here too. Both values are freed by the type that made them.
        void* v = t->getCorvexConversion()->convertFromCorvexArray(a.get());
        void* w = t->copyValue(v);
        EXPECT_TRUE(t->isEqual(v, w)) << c.type;
        EXPECT_EQ(t->compare(v, w), 0);
        Owned back = own(t->getCorvexConversion()->convertToCorvexArray(w));
        EXPECT_EQ(cxGetScalar(back.get()), c.back) << c.type;
        t->freeValue(v);
        t->freeValue(w);
    }
    // Reading the scalar as a double cannot tell an int32 array from a double one, so the class of
    // the result is checked by itself. The temporary int lives until the whole expression ends,
    // which is long enough for the conversion.
    EXPECT_EQ(cxGetClassID(own(OBTypeRepository::getType("int32", true)
                                   ->getCorvexConversion()
                                   ->convertToCorvexArray(std::make_unique<int>(4).get()))
                               .get()),
              cxINT32_CLASS);
    Owned text = own(cxCreateString("abc"));
    OBDataType* s = StringType::getType();
    void* v = s->getCorvexConversion()->convertFromCorvexArray(text.get());
    EXPECT_EQ(textOf(own(s->getCorvexConversion()->convertToCorvexArray(v)).get()), "abc");
    s->freeValue(v);
    // The conversion throws before it returns a value, so there is nothing to free.
    EXPECT_EQ(hostErrorId([&] { DoubleDataType::getType()->getCorvexConversion()->convertFromCorvexArray(text.get()); }),
              "OBD:types:InvalidValue");
}

TEST(Types, HostArraysPassThroughAsCopies) {
    OBDataType* t = OBTypeRepository::getType("Corvex array", true);
    Owned a = own(cxCreateString("x"));
    void* v = t->getCorvexConversion()->convertFromCorvexArray(a.get());
    // The value is an array of its own, so it stays valid whatever happens to the argument.
    EXPECT_NE(v, a.get());
    Owned back = own(t->getCorvexConversion()->convertToCorvexArray(v));
    EXPECT_TRUE(cxAreMatricesEqual(back.get(), a.get()));
    t->freeValue(v);
}

// A struct given to the host shares its fields with the value it came from until one side
// lets go: replacing a field of the host's copy leaves the value alone, and the fields outlive
// the value that is freed after the read.
TEST(Types, HostArraysGivenToTheHostShareTheirElementsWithTheValue) {
    OBDataType* t = OBTypeRepository::getType("Corvex array", true);
    const char* names[] = {"path", "index"};
    Owned s = own(cxCreateStructMatrix(2, 1, 2, names));
    // Element 0 gets "a" and 1, element 1 gets "b" and 2; the checks below rely on these values.
    for (int e = 0; e < 2; ++e) {
        cxSetFieldByNumber(s.get(), e, 0, cxCreateString(e ? "b" : "a"));
        cxSetFieldByNumber(s.get(), e, 1, cxCreateDoubleScalar(e + 1.0));
    }
    void* v = t->getCorvexConversion()->convertFromCorvexArray(s.get());
    Owned read = own(t->getCorvexConversion()->convertToCorvexArray(v));
    EXPECT_TRUE(cxAreMatricesEqual(read.get(), s.get()));
    // This is the index of element 1, the number 2. The value and the array given to the host must
    // hold the very same field array, not two equal ones.
    cxArray const* shared = cxGetFieldByNumber(read.get(), 1, 1);
    EXPECT_TRUE(corvex_standin::cx::isShared(shared));
    EXPECT_EQ(shared, cxGetFieldByNumber(static_cast<cxArray*>(v), 1, 1));
    // Only the host's side gets the 7; element 0 of the value must still read 1.
    cxSetFieldByNumber(read.get(), 0, 1, cxCreateDoubleScalar(7.0));
    EXPECT_EQ(cxGetScalar(cxGetFieldByNumber(static_cast<cxArray*>(v), 0, 1)), 1.0);
    // With the value gone the field has a single holder left. The pointer taken above stays good
    // because the host's array still holds the field.
    t->freeValue(v);
    EXPECT_FALSE(corvex_standin::cx::isShared(shared));
    EXPECT_EQ(cxGetScalar(cxGetFieldByNumber(read.get(), 1, 1)), 2.0);
    EXPECT_EQ(cxGetScalar(cxGetFieldByNumber(read.get(), 0, 1)), 7.0);
    EXPECT_EQ(textOf(cxGetFieldByNumber(read.get(), 1, 0)), "b");
}

TEST(Types, RepositoryKeepsTheFirstTypeOfANameAndReportsUnknownNames) {
    EXPECT_EQ(OBTypeRepository::getType("no such type", false), nullptr);
    EXPECT_EQ(hostErrorId([] { OBTypeRepository::getType("no such type", true); }),
              "OBD:types:UnknownType");
    // The repository keeps the address of an added type, so both enumerations are static and
    // outlive the test.
    static EnumStringType colours("ObdTestColour");
    colours.addEnumValue("red", 1);
    colours.addEnumValue("blue", 4);
    EXPECT_TRUE(OBTypeRepository::addType(&colours));
    static EnumStringType other("ObdTestColour");
    // A second type of the same name is refused by the return value, not by an error, and the
    // first stays registered.
    EXPECT_FALSE(OBTypeRepository::addType(&other));
    EXPECT_EQ(OBTypeRepository::getType("ObdTestColour", true), &colours);

    Owned blue = own(cxCreateString("blue"));
    void* v = colours.convertFromCorvexArray(blue.get());
    // The value is an int holding the number of the name: "blue" becomes 4, and 4 becomes "blue"
    // again.
    EXPECT_EQ(*static_cast<int*>(v), 4);
    EXPECT_EQ(textOf(own(colours.convertToCorvexArray(v)).get()), "blue");
    colours.freeValue(v);
    Owned green = own(cxCreateString("green"));
    // A name that was not added is an error rather than some default value.
    EXPECT_EQ(hostErrorId([&] { colours.convertFromCorvexArray(green.get()); }),
              "OBD:types:InvalidEnumValue");
    EXPECT_TRUE(colours.isEnumeration());
    EXPECT_EQ(colours.getPossibleValues()->size(), 2u);
}

// ---- a small class: a counter with a value property, "add" and a constructor

struct Counter {
    double value;
};

// Adds its arguments to the counter and returns the new total. The object counts as the first
// argument in both signatures, and the signature chosen by the dispatch is recorded for the tests.
class AddMethod : public OBMethodInfo {
public:
    explicit AddMethod(OBClass* cls) {
        setName("add", true);
        auto* one = new OBMethodSignature;
        one->addArgument(OBInterfaceType::getType(cls));
        one->addResult(DoubleDataType::getType());
        addMethodSignature(one);
        auto* two = new OBMethodSignature;
        two->addArgument(OBInterfaceType::getType(cls));
        two->addArgument(DoubleDataType::getType());
        // The double may repeat, so this signature takes add(obj, 1) as well as add(obj, 1, 2).
        two->setRepeat(true);
        two->addResult(DoubleDataType::getType());
        addMethodSignature(two);
    }
    void invokeMethod(OBMethodSignature* s, int* nlhs, void** out, int nrhs, void** in) override {
        auto* c = static_cast<Counter*>(static_cast<OBInterface*>(in[0])->getObject());
        lastSignature = s;
        // in[0] is the interface, so the numbers start at 1. With nrhs = 1 the loop does nothing
        // and the call just reports the current value.
        for (int k = 1; k < nrhs; ++k) c->value += *static_cast<double*>(in[k]);
        // The result is a new double, matching the result type declared by both signatures.
        out[0] = new double(c->value);
        *nlhs = 1;
    }
    OBMethodSignature* lastSignature = nullptr;
};

class ValueProp : public OBPropInfoTemplate {
public:
    ValueProp() : OBPropInfoTemplate("value", DoubleDataType::getType()) {}
    // Gives a new double instead of the address of the counter's field, so the value read can be
    // freed apart from the counter.
    void* getValue(OBDatabaseClient*, OBInterface* o) override {
        return new double(static_cast<Counter*>(o->getObject())->value);
    }
    void setValue(OBDatabaseClient*, OBInterface* o, void* v) override {
        static_cast<Counter*>(o->getObject())->value = *static_cast<double*>(v);
    }
};

class CounterClass : public OBClass {
public:
    CounterClass() {
        // The name is set before AddMethod asks for the interface type of this class.
        setName("Counter", true);
        addProperty(new ValueProp);
        // Both set switches are turned off while the get switches stay as they are, so the
        // property still appears in the saved struct but refuses a set.
        auto* hidden = new OBPropInfoTemplate("hidden", DoubleDataType::getType());
        hidden->setAccess("PublicSet", false);
        hidden->setAccess("PrivateSet", false);
        addProperty(hidden);
        add = new AddMethod(this);
        addMethod(add);
        auto* ctor = new OBMethodSignature;
        ctor->addArgument(DoubleDataType::getType());
        addConstructorSignature(ctor);
    }
    // The value comes from the first argument when there is one and is 0 otherwise. The counter
    // made here is deleted by releaseObject, so the two must agree on its type.
    void* createClassSpecificObject(OBMethodSignature*, int nrhs, void** in) override {
        return new Counter{nrhs > 0 ? *static_cast<double*>(in[0]) : 0.0};
    }
    void releaseObject(void* o) override { delete static_cast<Counter*>(o); }
    AddMethod* add;
};

// Making the class also registers it, so a test has to call this before it uses "ObdTest.Counter"
// by name. The application is declared first because the initialiser of the class adds to it.
CounterClass& counterClass() {
    static OBApplication app("ObdTest", true);
    static CounterClass* cls = [] {
        auto* c = new CounterClass;
        app.addClass(c);
        return c;
    }();
    return *cls;
}

struct Object {
    OBInterface* iface;
    ~Object() {
        // The counter is released first, because both the class and the counter are reached
        // through the interface. An Object must not be copied, or the interface would be deleted
        // twice.
        iface->getClass()->releaseObject(iface->getObject());
        delete iface;
    }
};

TEST(TestApi, ConstructsReadsWritesAndInvokes) {
    CounterClass& cls = counterClass();
    EXPECT_EQ(cls.getFullName(), "ObdTest.Counter");
    EXPECT_EQ(OBApplication::getClassFromFullName("ObdTest.Counter"), &cls);
    Owned five = own(cxCreateDoubleScalar(5));
    Object o{obd::construct("ObdTest.Counter", {five.get()})};
    Owned v = own(obd::get(o.iface, "value"));
    EXPECT_EQ(cxGetScalar(v.get()), 5.0);
    Owned two = own(cxCreateDoubleScalar(2));
    obd::set(o.iface, "value", two.get());
    // Looks at the counter directly, so the check does not depend on the property's own getter.
    EXPECT_EQ(static_cast<Counter*>(o.iface->getObject())->value, 2.0);
    EXPECT_EQ(hostErrorId([&] { obd::set(o.iface, "hidden", two.get()); }),
              "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::get(o.iface, "nothing"); }), "OBD:property:UnknownProperty");

    // The one-argument signature for add(obj), the repeating one for add(obj, 1, 2).
    std::vector<cxArray*> r = obd::invoke(o.iface, "add", {});
    // The signatures keep the order in which they were added: index 0 takes the object alone,
    // index 1 the repeating double.
    EXPECT_EQ(cls.add->lastSignature, cls.add->getMethodSignatures()[0]);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(cxGetScalar(r[0]), 2.0);
    cxDestroyArray(r[0]);
    Owned one = own(cxCreateDoubleScalar(1));
    r = obd::invoke(o.iface, "add", {one.get(), two.get()});
    EXPECT_EQ(cls.add->lastSignature, cls.add->getMethodSignatures()[1]);
    // The value was set to 2 above, and adding 1 and 2 gives 5. The object is not in the argument
    // list; the dispatch puts it in front.
    EXPECT_EQ(cxGetScalar(r[0]), 5.0);
    cxDestroyArray(r[0]);
    EXPECT_EQ(hostErrorId([&] { obd::invoke(o.iface, "nothing", {}); }), "OBD:method:UnknownMethod");
    Owned text = own(cxCreateString("x"));
    // The number of arguments fits the repeating signature, so the call fails only when the text
    // is converted to a double.
    EXPECT_EQ(hostErrorId([&] { obd::invoke(o.iface, "add", {text.get()}); }), "OBD:types:InvalidValue");
}

TEST(TestApi, HandlesCarryTheInterfaceAndItsClassName) {
    counterClass();
    Owned five = own(cxCreateDoubleScalar(5));
    Object o{obd::construct("ObdTest.Counter", {five.get()})};
    Owned h = own(obd::handleOf(o.iface));
    EXPECT_EQ(cxGetClassID(h.get()), cxOBJECT_CLASS);
    EXPECT_STREQ(cxGetClassName(h.get()), "ObdTest.Counter");
    OBDataType* t = OBTypeRepository::getType("ObdTest.Counter", true);
    // The conversion gives back the interface itself and not a copy, so the result is not freed
    // here.
    EXPECT_EQ(t->getCorvexConversion()->convertFromCorvexArray(h.get()), o.iface);
    Owned number = own(cxCreateDoubleScalar(1));
    EXPECT_EQ(hostErrorId([&] { t->getCorvexConversion()->convertFromCorvexArray(number.get()); }),
              "OBD:types:InvalidValue");
    EXPECT_EQ(o.iface->getReference(), o.iface);
    EXPECT_EQ(o.iface->getReferenceCount(), 1);
    // Dropping the count to 0 does not end this interface, which was never given to the handles;
    // the lines below still use it.
    o.iface->releaseReference();
    EXPECT_EQ(o.iface->externalToInternal(), o.iface);
    EXPECT_TRUE(o.iface->isInternal());
}

TEST(TestApi, SaveobjGivesTheObjectsProperties) {
    counterClass();
    Owned seven = own(cxCreateDoubleScalar(7));
    Object o{obd::construct("ObdTest.Counter", {seven.get()})};
    Owned h = own(obd::handleOf(o.iface));
    cxArray* out = nullptr;
    cxArray* in[] = {h.get()};
    inCallFcn(1, &out, 1, in, "saveobj");
    Owned saved = own(out);
    ASSERT_TRUE(cxIsStruct(saved.get()));
    // The two fields are "value" and "hidden": refusing a set does not keep a property out of the
    // struct.
    EXPECT_EQ(cxGetNumberOfFields(saved.get()), 2);
    EXPECT_EQ(cxGetScalar(cxGetField(saved.get(), 0, "value")), 7.0);
    // A plain value is still its own saved form.
    cxArray* plain[] = {seven.get()};
    // The earlier array already belongs to saved, so the variable can take the next output.
    inCallFcn(1, &out, 1, plain, "saveobj");
    EXPECT_EQ(cxGetScalar(own(out).get()), 7.0);
}

// ---- construction and destruction hooks, access switches and the lifetime of interfaces

// A class whose hooks make and destroy the interfaces themselves, counting both.
struct Tracked {
    // Points to the counter of the class, so that a destruction can still be counted when only the
    // object is at hand.
    int* destroyed;
};

class HookedClass : public OBClass {
public:
    HookedClass() {
        setName("Hooked", true);
        auto* ctor = new OBMethodSignature;
        ctor->addArgument(DoubleDataType::getType());
        addConstructorSignature(ctor);
        auto* flags = new OBPropInfoTemplate("flags", DoubleDataType::getType());
        flags->setAccess("PublicSet", false);
        addProperty(flags);
        auto* privateOnly = new OBPropInfoTemplate("privateOnly", DoubleDataType::getType());
        privateOnly->setAccess("PrivateSet", false);
        addProperty(privateOnly);
    }
    // Counts the call and goes on to the general hook with no signature and a count of 0, so
    // lastCount is set on this path too.
    OBInterface* createObject(OBDatabaseClient* client) override {
        ++withoutArguments;
        return createObject(client, nullptr, 0, nullptr);
    }
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* s, int nrhs, void**) override {
        lastCount = nrhs;
        lastSignature = s;
        auto* object = new OBInterface(new Tracked{&destroyed}, this, client);
        // Gives the interface to the handles: it ends when the last handle and the last reference
        // are gone. Without this the lifetime tests below would see no destruction.
        object->setOwnedByHandles();
        return object;
    }
    void destroyObject(OBInterface* object) override {
        Tracked* t = static_cast<Tracked*>(object->getObject());
        // The count is raised before the delete because the pointer to it lies in the object. Only
        // the native object is freed here, not the interface.
        ++*t->destroyed;
        delete t;
    }
    int withoutArguments = 0;
    // The -1 stands for no construction yet, as 0 is a real count.
    int lastCount = -1;
    OBMethodSignature* lastSignature = nullptr;
    int destroyed = 0;
};

HookedClass& hookedClass() {
    static OBApplication app("ObdHooks", true);
    static HookedClass* cls = [] {
        auto* c = new HookedClass;
        app.addClass(c);
        return c;
    }();
    return *cls;
}

TEST(Hooks, ConstructionGoesThroughTheClassHooks) {
    HookedClass& cls = hookedClass();
    EXPECT_EQ(cls.isAbstractClass(), 0);
    EXPECT_EQ(cls.isSealedClass(), 0);
    Owned one = own(cxCreateDoubleScalar(1));
    OBInterface* a = obd::construct("ObdHooks.Hooked", {one.get()});
    EXPECT_EQ(cls.lastCount, 1);
    EXPECT_EQ(cls.lastSignature, cls.getConstructorSignatures()[0]);
    // No arguments and no signature without any: the hook of construction without arguments.
    OBInterface* b = obd::construct("ObdHooks.Hooked", {});
    EXPECT_EQ(cls.withoutArguments, 1);
    EXPECT_EQ(cls.lastCount, 0);
    // The class is shared by the tests of this program, so destructions are compared with the
    // number before and not with 0.
    int const before = cls.destroyed;
    OBInterface::dispose(a);
    OBInterface::dispose(b);
    EXPECT_EQ(cls.destroyed, before + 2);
}

TEST(Hooks, AnInterfaceLivesWhileAHandleOrAReferenceHoldsIt) {
    HookedClass& cls = hookedClass();
    Owned one = own(cxCreateDoubleScalar(1));
    int const before = cls.destroyed;
    OBInterface* a = obd::construct("ObdHooks.Hooked", {one.get()});
    Owned h = own(obd::handleOf(a));
    EXPECT_EQ(a->getHandleCount(), 1);
    cxArray* cell = cxCreateCellMatrix(1, 1);
    cxSetCell(cell, 0, cxDuplicateArray(h.get()));
    Owned copy = own(cxDuplicateArray(cell));
    // The three handles are h, the duplicate in the cell and the one in the copy of the cell.
    // Destroying the cell and h leaves one.
    EXPECT_EQ(a->getHandleCount(), 3);
    cxDestroyArray(cell);
    h.reset();
    EXPECT_EQ(a->getHandleCount(), 1);
    EXPECT_EQ(cls.destroyed, before);
    // An object array that code of its own filled holds nothing, and releases nothing.
    cxArray* raw = cxCreateObjectMatrix(1, 1, "ObdHooks.Hooked");
    // The pointer is written straight into the array, so the count does not rise, and destroying
    // the array and its duplicate must not lower it.
    cxGetObjects(raw)[0] = a;
    cxDestroyArray(cxDuplicateArray(raw));
    cxDestroyArray(raw);
    EXPECT_EQ(a->getHandleCount(), 1);
    // Taken before the last handle goes, so the interface passes from one kind of holder to the
    // other without a moment when nothing holds it.
    a->getReference();
    copy.reset();
    EXPECT_EQ(cls.destroyed, before);  // the reference still holds it
    a->releaseReference();
    EXPECT_EQ(cls.destroyed, before + 1);

    // A temporary handle of a host call goes with the call, and the interface with it.
    OBInterface* b = obd::construct("ObdHooks.Hooked", {one.get()});
    {
        corvex_standin::cx::CallContext call;
        // Nobody takes the returned array. It is destroyed when the call context ends at the
        // closing brace.
        obd::handleOf(b);
    }
    EXPECT_EQ(cls.destroyed, before + 2);

    // An interface nobody handed to the handles stays its owner's.
    counterClass();
    Owned five = own(cxCreateDoubleScalar(5));
    Object o{obd::construct("ObdTest.Counter", {five.get()})};
    // The temporary owner destroys the handle at the end of this statement. That was the only
    // handle, and the counter must still be readable afterwards.
    own(obd::handleOf(o.iface));
    EXPECT_FALSE(o.iface->isOwnedByHandles());
    Owned v = own(obd::get(o.iface, "value"));
    EXPECT_EQ(cxGetScalar(v.get()), 5.0);
}

TEST(Access, FourSwitchesAndAReadOnlyPropertyRefusesPublicSets) {
    HookedClass& cls = hookedClass();
    // The cast gives access to the four switches of the template class.
    auto* flags = static_cast<OBPropInfoTemplate*>(cls.getProperty("flags"));
    EXPECT_TRUE(flags->isPublicGet());
    EXPECT_FALSE(flags->isPublicSet());
    EXPECT_TRUE(flags->isPrivateSet());
    auto* privateOnly = static_cast<OBPropInfoTemplate*>(cls.getProperty("privateOnly"));
    EXPECT_TRUE(privateOnly->isPublicSet());
    EXPECT_FALSE(privateOnly->isPrivateSet());
    Owned one = own(cxCreateDoubleScalar(1));
    OBInterface* a = obd::construct("ObdHooks.Hooked", {one.get()});
    EXPECT_EQ(hostErrorId([&] { obd::set(a, "flags", one.get()); }), "OBD:property:SetAccessDenied");
    // An empty identifier means that no error was raised: a public set asks for the public switch,
    // and the private one being off does not stop it.
    EXPECT_EQ(hostErrorId([&] { obd::set(a, "privateOnly", one.get()); }), "");
    OBPropInfoTemplate p("p", DoubleDataType::getType());
    p.setAccess("PublicGet", false);
    EXPECT_FALSE(p.isPublicGet());
    p.setAccess("PublicGet", true);
    EXPECT_TRUE(p.isPublicGet());
    // A name that is not one of the switches is an error and is not ignored.
    EXPECT_EQ(hostErrorId([&] { p.setAccess("Protected", true); }), "OBD:property:InvalidAccess");
    // No handle was ever made for this interface, so no last handle can end it and it is disposed
    // of by hand.
    OBInterface::dispose(a);
}

}  // namespace
