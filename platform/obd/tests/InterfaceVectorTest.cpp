// Vectors of interfaces, properties of single interfaces, conversion errors thrown by pointer,
// the host functions "get" and "disp" and the remaining slots of the data-type base.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"

namespace obd = corvex_standin::obd;
using corvex_standin::hostErrorId;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// The message of the host error f raises.
template <class F>
std::string messageOf(F f) {
    // An f that raises nothing gives an empty string, so comparing with a non-empty text also
    // checks that the error came. An exception of another type is not caught here and reaches the
    // test framework.
    try {
        f();
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return e.GetMessage();
    }
    return "";
}

// The native object behind each interface of these tests. The members are plain pointers that the
// box does not own.
struct Box {
    double value = 0;
    std::vector<OBInterface*> members;
};

// The cast is unchecked: the properties below may only be put on interfaces whose object is a Box.
Box& boxOf(OBInterface* o) { return *static_cast<Box*>(o->getObject()); }

class Value : public OBPropInfoTemplate {
public:
    Value() : OBPropInfoTemplate("value", DoubleDataType::getType()) {}
    // Each read gives a new double, so the value handed out stays independent of the box; the
    // setter likewise copies the number and keeps no pointer to v.
    void* getValue(OBDatabaseClient*, OBInterface* o) override { return new double(boxOf(o).value); }
    void setValue(OBDatabaseClient*, OBInterface* o, void* v) override { boxOf(o).value = *static_cast<double*>(v); }
};

// A type whose conversions always fail by pointer, the way the network engine's types do.
class Refusing : public OBDataType, public CorvexConversion {
public:
    const char* getName() const override { return "VectorTestRefusing"; }
    bool isEqual(const void* a, const void* b) const override { return a == b; }
    // Both conversions throw before a value exists, so there is nothing to copy or free.
    void* copyValue(const void*) const override { return nullptr; }
    void freeValue(void*) const override {}
    CorvexConversion* getCorvexConversion() const override { return const_cast<Refusing*>(this); }
    // What is thrown is a pointer, which a handler for a reference to the exception class does not
    // match. The two directions throw different classes, so that reading and writing can be told
    // apart by the host error they lead to.
    void* convertFromCorvexArray(const cxArray*) override { throw new CorvexConversionException("cannot take it"); }
    cxArray* convertToCorvexArray(const void*) override { throw new GenericException("cannot give it"); }
};

// The property is given the address of this type, so the type has to outlive it; one static
// instance serves them all.
Refusing& refusing() {
    static Refusing t;
    return t;
}

class Refused : public OBPropInfoTemplate {
public:
    Refused() : OBPropInfoTemplate("refused", &refusing()) {}
    // The value only has to be some address: the type throws without reading it, and its freeValue
    // does nothing.
    void* getValue(OBDatabaseClient*, OBInterface*) override { return this; }
};

// "members" holds the interfaces of a vector.
class Members : public OBPropInfoTemplate {
public:
    explicit Members(OBClass* cls) : OBPropInfoTemplate("members", OBInterfaceVectorType::getType(cls)) {}
    void* getValue(OBDatabaseClient*, OBInterface* o) override {
        // The vector is new for each read and keeps the order of the members, repeated ones
        // included.
        auto* v = new Vector;
        for (OBInterface* m : boxOf(o).members) v->addElement(m);
        return v;
    }
    void setValue(OBDatabaseClient*, OBInterface* o, void* v) override {
        auto* vector = static_cast<Vector*>(v);
        // Setting replaces the members rather than adding to them. The pointers are copied out, so
        // the box does not depend on the vector afterwards.
        boxOf(o).members.clear();
        for (int k = 0; k < vector->getNumberOfElements(); ++k)
            boxOf(o).members.push_back(static_cast<OBInterface*>(vector->getElement(k)));
    }
};

// Members takes its type from the class, and by then the class has its name and its application,
// the two parts of the type name "VectorTest.Box[]". The order of the addProperty calls is the
// order getAllProperties is expected to give.
struct Classes {
    OBApplication app{"VectorTest", true};
    OBClass box, other;
    Classes() {
        box.setName("Box", true);
        app.addClass(&box);
        box.addProperty(new Value);
        box.addProperty(new Members(&box));
        box.addProperty(new Refused);
        other.setName("Other", true);
        app.addClass(&other);
    }
};

Classes& classes() {
    // Made on first use and never deleted, so the classes stay valid for every interface and type
    // of the run.
    static Classes* c = new Classes;
    return *c;
}

// The interface holds the address of the box beside it, so an Object must stay where it was made.
// The destructor body disposes of the interface while the box still exists.
struct Object {
    explicit Object(OBClass& cls) : object(new OBInterface(&box, &cls, nullptr)) {}
    ~Object() { OBInterface::dispose(object); }
    Box box;
    OBInterface* object;
};

TEST(InterfaceVectors, RoundTripThroughAnObjectArray) {
    Object owner(classes().box), a(classes().box), b(classes().box);
    // The same interface stands twice in the vector, to show that duplicates survive the trip and
    // are counted one by one.
    owner.box.members = {a.object, b.object, a.object};
    Owned array = own(obd::get(owner.object, "members"));
    ASSERT_EQ(cxGetClassID(array.get()), cxOBJECT_CLASS);
    EXPECT_EQ(cxGetM(array.get()), 3u);
    EXPECT_EQ(cxGetN(array.get()), 1u);
    EXPECT_STREQ(cxGetClassName(array.get()), "VectorTest.Box");
    // Two of the three elements are a, hence a count of 2; releasing the array brings it to 0. The
    // interfaces were never given to the handles, so they remain usable after that.
    EXPECT_EQ(a.object->getHandleCount(), 2);
    // Emptied first, so that the comparison after the set can only hold if the members were
    // rebuilt from the array.
    owner.box.members.clear();
    obd::set(owner.object, "members", array.get());
    EXPECT_EQ(owner.box.members, (std::vector<OBInterface*>{a.object, b.object, a.object}));
    array.reset();
    EXPECT_EQ(a.object->getHandleCount(), 0);

    OBDataType* t = OBInterfaceVectorType::getType(&classes().box);
    // Asking again for the same class gives the same type object, and the repository finds that
    // object by name.
    EXPECT_EQ(OBInterfaceVectorType::getType(&classes().box), t);
    EXPECT_STREQ(t->getName(), "VectorTest.Box[]");
    EXPECT_EQ(OBTypeRepository::getType("VectorTest.Box[]", false), t);
    EXPECT_TRUE(t->canContainInterfaces());
    Vector v;
    v.addElement(a.object);
    std::vector<OBInterface*> held;
    EXPECT_EQ(t->getInterfaces(&v, held), 1);
    EXPECT_EQ(held, (std::vector<OBInterface*>{a.object}));
    void* copy = t->copyValue(&v);
    EXPECT_TRUE(t->isEqual(copy, &v));
    t->freeValue(copy);
    // Index 1 lies just past the only element and gives null. The vector still holds its element
    // after the copy was freed.
    EXPECT_EQ(v.getElement(1), nullptr);
    // A null value converts to an array without elements instead of failing.
    Owned empty = own(t->getCorvexConversion()->convertToCorvexArray(nullptr));
    EXPECT_EQ(cxGetNumberOfElements(empty.get()), 0u);
}

TEST(InterfaceVectors, ElementsOfAnotherClassAreRefused) {
    Object owner(classes().box), stranger(classes().other);
    OBDataType* strangers = OBInterfaceVectorType::getType(&classes().other);
    Vector v;
    v.addElement(stranger.object);
    // The array is valid for its own class, so the refusal comes from the type of "members" when
    // it checks the elements.
    Owned array = own(strangers->getCorvexConversion()->convertToCorvexArray(&v));
    EXPECT_EQ(hostErrorId([&] { obd::set(owner.object, "members", array.get()); }), "OBD:types:InvalidValue");
    // An array that holds no objects at all is refused with the same identifier.
    Owned number = own(cxCreateDoubleScalar(1));
    EXPECT_EQ(hostErrorId([&] { obd::set(owner.object, "members", number.get()); }), "OBD:types:InvalidValue");
}

TEST(ConversionErrors, ThrownByPointerTheyBecomeHostErrorsWithTheirText) {
    Object o(classes().box);
    // The number itself does not matter, since the type throws without looking at it.
    Owned number = own(cxCreateDoubleScalar(1));
    EXPECT_EQ(hostErrorId([&] { obd::set(o.object, "refused", number.get()); }), "OBD:types:ConversionFailed");
    EXPECT_EQ(messageOf([&] { obd::set(o.object, "refused", number.get()); }), "cannot take it");
    EXPECT_EQ(hostErrorId([&] { cxDestroyArray(obd::get(o.object, "refused")); }), "OBD:GenericException");
    EXPECT_EQ(messageOf([&] { cxDestroyArray(obd::get(o.object, "refused")); }), "cannot give it");
}

TEST(InstanceProperties, BelongToOneInterfaceAndFollowTheClasssProperties) {
    Object a(classes().other), b(classes().other);
    a.object->addInstanceProperty(new Value);
    // A null property is ignored: the list checked below has one entry, not two.
    a.object->addInstanceProperty(nullptr);
    a.box.value = 4;
    EXPECT_EQ(cxGetScalar(own(obd::get(a.object, "value")).get()), 4.0);
    obd::set(a.object, "value", own(cxCreateDoubleScalar(5)).get());
    EXPECT_EQ(a.box.value, 5.0);
    EXPECT_EQ(a.object->getAllProperties().size(), 1u);
    // The other interface has the same class but does not see the property.
    EXPECT_EQ(hostErrorId([&] { cxDestroyArray(obd::get(b.object, "value")); }), "OBD:property:UnknownProperty");
    Object c(classes().box);
    c.object->addInstanceProperty(new OBPropInfoTemplate("extra", DoubleDataType::getType()));
    std::vector<std::string> names;
    for (OBPropInfo* p : c.object->getAllProperties()) names.push_back(p->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"value", "members", "refused", "extra"}));
    // The external reference is the interface itself with its count raised to 1. Releasing it
    // brings the count to 0, yet the Object still disposes of the interface at the end.
    EXPECT_EQ(c.object->getExternalReference(), c.object);
    EXPECT_EQ(c.object->getReferenceCount(), 1);
    c.object->releaseExternalReference();
    EXPECT_EQ(c.object->getReferenceCount(), 0);
}

// Few instance properties are looked up in order, many through an index made on the way; either
// way the first of a name answers, and names the interface does not hold go to its class.
TEST(InstanceProperties, TheFirstOfANameAnswersBeforeAndAfterTheIndexIsMade) {
    Object o(classes().box);
    std::vector<OBPropInfo*> first;
    for (int k = 0; k < 40; ++k) {
        // Forty properties share twenty names, p0 to p19, each added twice. At k = 25 a second p5
        // is added, and the lookup must still give first[5].
        std::string const name = "p" + std::to_string(k % 20);
        auto* p = new OBPropInfoTemplate(name.c_str(), DoubleDataType::getType());
        if (k < 20) first.push_back(p);
        o.object->addInstanceProperty(p);
        // Every name added so far is looked up after each addition, so the checks cover both ways
        // of searching wherever the change between them happens.
        for (int j = 0; j <= std::min(k, 19); ++j)
            ASSERT_EQ(o.object->getProperty(("p" + std::to_string(j)).c_str()), first[j]) << k << " " << j;
        EXPECT_EQ(o.object->getProperty("p20"), nullptr);
        ASSERT_NE(o.object->getProperty("value"), nullptr);
        EXPECT_EQ(o.object->getProperty("value"), classes().box.getProperty("value"));
    }
    // The later properties of a name are kept in the list although a lookup does not give them.
    EXPECT_EQ(o.object->getInstanceProperties().size(), 40u);
}

// Calls a host function by name for one output. The array returned belongs to the caller.
cxArray* call(const char* name, std::vector<cxArray*> in) {
    cxArray* out = nullptr;
    inCallFcn(1, &out, static_cast<int>(in.size()), in.data(), name);
    return out;
}

TEST(HostFunctions, GetGivesTheStructOfPropertiesOrOneOfThem) {
    Object o(classes().other);
    // The class has no properties of its own, so the struct must have exactly this one field.
    o.object->addInstanceProperty(new Value);
    o.box.value = 2.5;
    Owned handle = own(obd::handleOf(o.object));
    Owned all = own(call("get", {handle.get()}));
    ASSERT_TRUE(cxIsStruct(all.get()));
    ASSERT_EQ(cxGetNumberOfFields(all.get()), 1);
    EXPECT_STREQ(cxGetFieldNameByNumber(all.get(), 0), "value");
    EXPECT_EQ(cxGetScalar(cxGetFieldByNumber(all.get(), 0, 0)), 2.5);
    Owned name = own(cxCreateString("value"));
    EXPECT_EQ(cxGetScalar(own(call("get", {handle.get(), name.get()})).get()), 2.5);
    Owned number = own(cxCreateDoubleScalar(1));
    EXPECT_EQ(hostErrorId([&] { cxDestroyArray(call("get", {number.get()})); }), "OBD:get:InvalidHandle");
}

TEST(HostFunctions, DispPrintsAStructFieldByField) {
    const char* fields[] = {"name", "size", "data"};
    Owned s = own(cxCreateStructMatrix(1, 1, 3, fields));
    cxSetFieldByNumber(s.get(), 0, 0, cxCreateString("R1"));
    cxArray* size = cxCreateDoubleMatrix(1, 2, cxREAL);
    cxGetPr(size)[0] = 3;
    cxGetPr(size)[1] = 0.5;
    cxSetFieldByNumber(s.get(), 0, 1, size);
    cxSetFieldByNumber(s.get(), 0, 2, cxCreateCellMatrix(2, 3));
    corvex_standin::ut::clearCapturedOutput();
    corvex_standin::ut::captureOutput(true);
    // The array of inputs is used again for the scalar, and the captured text holds both outputs
    // in the order of the calls.
    cxArray* in[1] = {s.get()};
    inCallFcn(0, nullptr, 1, in, "disp");
    Owned scalar = own(cxCreateDoubleScalar(-1.25));
    in[0] = scalar.get();
    inCallFcn(0, nullptr, 1, in, "disp");
    corvex_standin::ut::captureOutput(false);
    // Whole numbers print without decimals and others with four, so 3 and 0.5 give "[3 0.5000]". A
    // cell shows only its size and class.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "    name: R1\n    size: [3 0.5000]\n    data: [2x3 cell]\n   -1.2500\n");
}

TEST(DataTypeSlots, TheBaseAnswersNothingForTheLaterSlots) {
    OBDataType* t = DoubleDataType::getType();
    double v = 1;
    std::vector<OBInterface*> out;
    EXPECT_EQ(t->getInterfaces(&v, out), 0);
    EXPECT_EQ(t->getOtherInterfaces(&v, out), 0);
    // The 7 shows that a refused conversion leaves the output variable untouched.
    long i = 7;
    EXPECT_FALSE(t->toInteger(&v, &i));
    EXPECT_EQ(i, 7);
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(t->toByteStream(&v, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(t->fromByteStream(nullptr, 0), nullptr);
    EXPECT_FALSE(t->matchesPattern(&v, "*"));
    EXPECT_TRUE(out.empty());
}

}  // namespace
