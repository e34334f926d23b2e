// Method dispatch of object arrays through class views, host-style calls with the object in
// any position, and the host function "set".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex/obd_dispatch.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"

namespace obd = corvex_standin::obd;
using corvex_standin::hostErrorId;

namespace {

using Owned = std::unique_ptr<cxArray, void (*)(cxArray*)>;
Owned own(cxArray* a) { return Owned(a, cxDestroyArray); }

std::string textOf(const cxArray* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}

struct Thing {
    double gain = 1;
    std::vector<std::string> calls;
};

// "describe"(obj, ...) records "<class>:<number of further inputs>" and returns the class name.
class Describe : public OBMethodInfo {
public:
    Describe(OBClass* cls, std::string label) : fLabel(std::move(label)) {
        setName("describe", true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls));
        s->addArgument(OBTypeRepository::getType("Corvex array", true));
        s->setRepeat(true);
        s->addResult(StringType::getType());
        addMethodSignature(s);
    }
    void invokeMethod(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        auto* t = static_cast<Thing*>(static_cast<OBInterface*>(in[0])->getObject());
        t->calls.push_back(fLabel + ":" + std::to_string(nrhs - 1));
        out[0] = new std::string(fLabel);
        *nlhs = 1;
    }

private:
    std::string fLabel;
};

// "difference"(a, b) with the object on either side: a - b of the gain and the number.
class Difference : public OBMethodInfo {
public:
    explicit Difference(OBClass* cls) {
        setName("difference", true);
        OBDataType* object = OBInterfaceType::getType(cls);
        OBDataType* number = DoubleDataType::getType();
        for (bool objectFirst : {true, false}) {
            auto* s = new OBMethodSignature;
            s->addArgument(objectFirst ? object : number);
            s->addArgument(objectFirst ? number : object);
            s->addResult(number);
            addMethodSignature(s);
        }
    }
    void invokeMethod(OBMethodSignature* s, int* nlhs, void** out, int, void** in) override {
        const bool objectFirst = s == getMethodSignatures()[0];
        auto gain = [](void* v) { return static_cast<Thing*>(static_cast<OBInterface*>(v)->getObject())->gain; };
        const double a = objectFirst ? gain(in[0]) : *static_cast<double*>(in[0]);
        const double b = objectFirst ? *static_cast<double*>(in[1]) : gain(in[1]);
        out[0] = new double(a - b);
        *nlhs = 1;
    }
};

class GainProp : public OBPropInfoTemplate {
public:
    GainProp() : OBPropInfoTemplate("gain", DoubleDataType::getType()) {}
    void* getValue(OBDatabaseClient*, OBInterface* o) override {
        return new double(static_cast<Thing*>(o->getObject())->gain);
    }
    void setValue(OBDatabaseClient*, OBInterface* o, void* v) override {
        static_cast<Thing*>(o->getObject())->gain = *static_cast<double*>(v);
    }
};

// Root <- Middle <- Leaf, each with its own "describe"; the root has "difference" and "gain".
struct Chain {
    OBApplication app{"ObdDispatchTest", true};
    OBClass root, middle, leaf;
    Chain() {
        root.setName("Root", true);
        middle.setName("Middle", true);
        leaf.setName("Leaf", true);
        middle.setSuperClass(&root);
        leaf.setSuperClass(&middle);
        for (OBClass* c : {&root, &middle, &leaf}) {
            app.addClass(c);
            c->addMethod(new Describe(c, c->getName()));
        }
        root.addMethod(new Difference(&root));
        root.addProperty(new GainProp);
        auto* locked = new OBPropInfoTemplate("locked", DoubleDataType::getType());
        locked->setAccess("PrivateSet", false);
        root.addProperty(locked);
    }
};

Chain& chain() {
    static Chain* c = new Chain;  // classes stay registered for the process
    return *c;
}

class Dispatch : public ::testing::Test {
protected:
    Dispatch() : object(&thing, &chain().leaf, OBDatabaseClient::getExternalClient()),
                 handle(own(obd::handleOf(&object))) {}
    Thing thing;
    OBInterface object;
    Owned handle;
};

}  // namespace

TEST_F(Dispatch, LookupFollowsTheClassView) {
    for (OBClass* view : {&chain().leaf, &chain().middle, &chain().root}) {
        object.setClassView(view);
        Owned method = own(cxLookupObjectMethod(handle.get(), "describe"));
        object.setClassView(nullptr);  // back to the object's own class
        ASSERT_NE(method, nullptr) << view->getName();
        cxArray* out = nullptr;
        Owned extra = own(cxCreateDoubleScalar(1));
        const cxArray* in[] = {extra.get(), extra.get()};
        cxInvokeObjectMethod(method.get(), handle.get(), 1, &out, 2, in);
        EXPECT_EQ(textOf(own(out).get()), view->getName());
    }
    EXPECT_EQ(thing.calls, (std::vector<std::string>{"Leaf:2", "Middle:2", "Root:2"}));
    EXPECT_EQ(object.getClassView(), &chain().leaf);
}

TEST_F(Dispatch, MethodsOfSuperclassesAreFoundAndInheritedOnesToo) {
    Owned method = own(cxLookupObjectMethod(handle.get(), "difference"));
    ASSERT_NE(method, nullptr);
    EXPECT_STREQ(cxFunctionHandleToString(method.get()), "difference");
    EXPECT_EQ(cxLookupObjectMethod(handle.get(), "nothing"), nullptr);
    Owned number = own(cxCreateDoubleScalar(2));
    EXPECT_EQ(cxLookupObjectMethod(number.get(), "describe"), nullptr);
    // With no output asked for, the one result still arrives in the first slot.
    cxArray* out = nullptr;
    const cxArray* in[] = {number.get()};
    cxInvokeObjectMethod(method.get(), handle.get(), 0, &out, 1, in);
    EXPECT_EQ(cxGetScalar(own(out).get()), -1.0);
    // feval of the handle takes the object as its first input.
    cxArray* fin[] = {method.get(), handle.get(), number.get()};
    inCallFcn(1, &out, 3, fin, "feval");
    EXPECT_EQ(cxGetScalar(own(out).get()), -1.0);
}

TEST_F(Dispatch, InvalidMethodHandlesAreRefused) {
    cxArray* out = nullptr;
    EXPECT_EQ(hostErrorId([&] { cxInvokeObjectMethod(nullptr, handle.get(), 1, &out, 0, nullptr); }),
              "OBD:method:InvalidMethodHandle");
    Owned name = own(cxCreateString("sin"));
    cxArray* in[] = {name.get()};
    cxArray* foreign = nullptr;
    inCallFcn(1, &foreign, 1, in, "str2func");
    Owned f = own(foreign);
    EXPECT_EQ(hostErrorId([&] { cxInvokeObjectMethod(f.get(), handle.get(), 1, &out, 0, nullptr); }),
              "OBD:method:InvalidMethodHandle");
}

TEST_F(Dispatch, HostStyleCallsTakeTheObjectInAnyPosition) {
    thing.gain = 10;
    Owned three = own(cxCreateDoubleScalar(3));
    std::vector<cxArray*> r = obd::callMethod("difference", {three.get(), handle.get()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(cxGetScalar(own(r[0]).get()), -7.0);
    r = obd::callMethod("difference", {handle.get(), three.get()});
    EXPECT_EQ(cxGetScalar(own(r[0]).get()), 7.0);
    EXPECT_EQ(hostErrorId([&] { obd::callMethod("difference", {three.get(), three.get()}); }),
              "OBD:method:UnknownMethod");
}

TEST_F(Dispatch, SetStoresPropertiesByName) {
    Owned four = own(cxCreateDoubleScalar(4));
    Owned gain = own(cxCreateString("gain"));
    cxArray* in[] = {handle.get(), gain.get(), four.get()};
    inCallFcn(0, nullptr, 3, in, "set");
    EXPECT_EQ(thing.gain, 4.0);

    Owned locked = own(cxCreateString("locked"));
    cxArray* denied[] = {handle.get(), locked.get(), four.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, denied, "set"); }),
              "OBD:property:SetAccessDenied");
    cxArray* notObject[] = {four.get(), gain.get(), four.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, notObject, "set"); }),
              "Corvex:interp:set:InvalidHandle");
    cxArray* unpaired[] = {handle.get(), gain.get(), four.get(), gain.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 4, unpaired, "set"); }),
              "Corvex:interp:set:InvalidArguments");
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 2, in, "set"); }),
              "Corvex:interp:NotEnoughInputs");
    cxArray* numberName[] = {handle.get(), four.get(), four.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, numberName, "set"); }),
              "Corvex:interp:InvalidInput");
}
