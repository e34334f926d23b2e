// The object-library stand-in: types and their conversions, classes, interfaces and the test
// API's dispatch.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"

namespace obd = corvex_standin::obd;
using Vantrell::KqException::KqExceptionEnvelope;

namespace {

using Owned = std::unique_ptr<cxArray, void (*)(cxArray*)>;
Owned own(cxArray* a) { return Owned(a, cxDestroyArray); }

using corvex_standin::hostErrorId;

std::string textOf(const cxArray* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}

// A round trip of a host array through a type: value, copy, equality, back to an array.
TEST(Types, BuiltInTypesConvertCopyAndCompare) {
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
        EXPECT_EQ(t->getTypeCode(), 7);
        EXPECT_STREQ(t->getCategory(), "Fundamental");
        Owned a = own(c.make());
        void* v = t->getCorvexConversion()->convertFromCorvexArray(a.get());
        void* w = t->copyValue(v);
        EXPECT_TRUE(t->isEqual(v, w)) << c.type;
        EXPECT_EQ(t->compare(v, w), 0);
        Owned back = own(t->getCorvexConversion()->convertToCorvexArray(w));
        EXPECT_EQ(cxGetScalar(back.get()), c.back) << c.type;
        t->freeValue(v);
        t->freeValue(w);
    }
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
    EXPECT_EQ(hostErrorId([&] { DoubleDataType::getType()->getCorvexConversion()->convertFromCorvexArray(text.get()); }),
              "OBD:types:InvalidValue");
}

TEST(Types, HostArraysPassThroughAsCopies) {
    OBDataType* t = OBTypeRepository::getType("Corvex array", true);
    Owned a = own(cxCreateString("x"));
    void* v = t->getCorvexConversion()->convertFromCorvexArray(a.get());
    EXPECT_NE(v, a.get());
    Owned back = own(t->getCorvexConversion()->convertToCorvexArray(v));
    EXPECT_TRUE(cxAreMatricesEqual(back.get(), a.get()));
    t->freeValue(v);
}

TEST(Types, RepositoryKeepsTheFirstTypeOfANameAndReportsUnknownNames) {
    EXPECT_EQ(OBTypeRepository::getType("no such type", false), nullptr);
    EXPECT_EQ(hostErrorId([] { OBTypeRepository::getType("no such type", true); }),
              "OBD:types:UnknownType");
    static EnumStringType colours("ObdTestColour");
    colours.addEnumValue("red", 1);
    colours.addEnumValue("blue", 4);
    EXPECT_TRUE(OBTypeRepository::addType(&colours));
    static EnumStringType other("ObdTestColour");
    EXPECT_FALSE(OBTypeRepository::addType(&other));
    EXPECT_EQ(OBTypeRepository::getType("ObdTestColour", true), &colours);

    Owned blue = own(cxCreateString("blue"));
    void* v = colours.convertFromCorvexArray(blue.get());
    EXPECT_EQ(*static_cast<int*>(v), 4);
    EXPECT_EQ(textOf(own(colours.convertToCorvexArray(v)).get()), "blue");
    colours.freeValue(v);
    Owned green = own(cxCreateString("green"));
    EXPECT_EQ(hostErrorId([&] { colours.convertFromCorvexArray(green.get()); }),
              "OBD:types:InvalidEnumValue");
    EXPECT_TRUE(colours.isEnumeration());
    EXPECT_EQ(colours.getPossibleValues()->size(), 2u);
}

// ---- a small class: a counter with a value property, "add" and a constructor

struct Counter {
    double value;
};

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
        two->setRepeat(true);
        two->addResult(DoubleDataType::getType());
        addMethodSignature(two);
    }
    void invokeMethod(OBMethodSignature* s, int* nlhs, void** out, int nrhs, void** in) override {
        auto* c = static_cast<Counter*>(static_cast<OBInterface*>(in[0])->getObject());
        lastSignature = s;
        for (int k = 1; k < nrhs; ++k) c->value += *static_cast<double*>(in[k]);
        out[0] = new double(c->value);
        *nlhs = 1;
    }
    OBMethodSignature* lastSignature = nullptr;
};

class ValueProp : public OBPropInfoTemplate {
public:
    ValueProp() : OBPropInfoTemplate("value", DoubleDataType::getType()) {}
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
        setName("Counter", true);
        addProperty(new ValueProp);
        auto* hidden = new OBPropInfoTemplate("hidden", DoubleDataType::getType());
        hidden->setAccess("PrivateSet", false);
        addProperty(hidden);
        add = new AddMethod(this);
        addMethod(add);
        auto* ctor = new OBMethodSignature;
        ctor->addArgument(DoubleDataType::getType());
        addConstructorSignature(ctor);
    }
    void* createClassSpecificObject(OBMethodSignature*, int nrhs, void** in) override {
        return new Counter{nrhs > 0 ? *static_cast<double*>(in[0]) : 0.0};
    }
    void releaseObject(void* o) override { delete static_cast<Counter*>(o); }
    AddMethod* add;
};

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
    EXPECT_EQ(static_cast<Counter*>(o.iface->getObject())->value, 2.0);
    EXPECT_EQ(hostErrorId([&] { obd::set(o.iface, "hidden", two.get()); }),
              "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::get(o.iface, "nothing"); }), "OBD:property:UnknownProperty");

    // The one-argument signature for add(obj), the repeating one for add(obj, 1, 2).
    std::vector<cxArray*> r = obd::invoke(o.iface, "add", {});
    EXPECT_EQ(cls.add->lastSignature, cls.add->getMethodSignatures()[0]);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(cxGetScalar(r[0]), 2.0);
    cxDestroyArray(r[0]);
    Owned one = own(cxCreateDoubleScalar(1));
    r = obd::invoke(o.iface, "add", {one.get(), two.get()});
    EXPECT_EQ(cls.add->lastSignature, cls.add->getMethodSignatures()[1]);
    EXPECT_EQ(cxGetScalar(r[0]), 5.0);
    cxDestroyArray(r[0]);
    EXPECT_EQ(hostErrorId([&] { obd::invoke(o.iface, "nothing", {}); }), "OBD:method:UnknownMethod");
    Owned text = own(cxCreateString("x"));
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
    EXPECT_EQ(t->getCorvexConversion()->convertFromCorvexArray(h.get()), o.iface);
    Owned number = own(cxCreateDoubleScalar(1));
    EXPECT_EQ(hostErrorId([&] { t->getCorvexConversion()->convertFromCorvexArray(number.get()); }),
              "OBD:types:InvalidValue");
    EXPECT_EQ(o.iface->getReference(), o.iface);
    EXPECT_EQ(o.iface->getReferenceCount(), 1);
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
    EXPECT_EQ(cxGetNumberOfFields(saved.get()), 2);
    EXPECT_EQ(cxGetScalar(cxGetField(saved.get(), 0, "value")), 7.0);
    // A plain value is still its own saved form.
    cxArray* plain[] = {seven.get()};
    inCallFcn(1, &out, 1, plain, "saveobj");
    EXPECT_EQ(cxGetScalar(own(out).get()), 7.0);
}

}  // namespace
