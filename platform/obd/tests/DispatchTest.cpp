// Method dispatch of object arrays through class views, host-style calls with the object in
// any position, and the host function "set".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex/obd_dispatch.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/obd_chain.hpp"
#include "corvex_standin/ut.hpp"

namespace obd = corvex_standin::obd;
using corvex_standin::hostErrorId;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// A null or non-char array gives an empty text, so a missing result shows up as a failed
// comparison and not as a crash. The array is only borrowed: callers write textOf(own(out).get()),
// where the temporary owner lives until the end of the full expression and then frees the array.
std::string textOf(const cxArray* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}

using corvex_standin::obd::chain::Thing;

// The chain is one instance for the whole process, so a test that changes a class has to undo the
// change before it ends.
corvex_standin::obd::chain::Chain& chain() { return corvex_standin::obd::chain::classes(); }

// Each test gets a fresh Thing, interface and handle over the shared classes. The member order
// matters: the interface is built on thing and the handle on the interface, and destruction in
// reverse releases the handle while the interface it holds still exists.
class Dispatch : public ::testing::Test {
protected:
    // The object is a Leaf, so without another class view "describe" and "gain" resolve to Leaf's
    // own versions and not to those of Middle or Root.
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
        // The lookup has to happen while the view is set. The view is reset before the call, so
        // the class name returned below shows that the handle keeps the method it was looked up
        // with.
        Owned method = own(cxLookupObjectMethod(handle.get(), "describe"));
        object.setClassView(nullptr);  // back to the object's own class
        ASSERT_NE(method, nullptr) << view->getName();
        cxArray* out = nullptr;
        Owned extra = own(cxCreateDoubleScalar(1));
        // The same array may stand in both slots because inputs are only borrowed. With the object
        // in front the method sees three inputs, and Describe records 3 - 1 = 2.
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
    // Null is expected, so there is no handle to take ownership of.
    EXPECT_EQ(cxLookupObjectMethod(handle.get(), "nothing"), nullptr);
    Owned number = own(cxCreateDoubleScalar(2));
    EXPECT_EQ(cxLookupObjectMethod(number.get(), "describe"), nullptr);
    // With no output asked for, the one result still arrives in the first slot.
    cxArray* out = nullptr;
    // The object is not listed here because the call puts it first itself. The gain of a fresh
    // Thing is 0, so the result is 0 - 2 = -2.
    const cxArray* in[] = {number.get()};
    cxInvokeObjectMethod(method.get(), handle.get(), 0, &out, 1, in);
    EXPECT_EQ(cxGetScalar(own(out).get()), -2.0);
    // feval of the handle takes the object as its first input.
    cxArray* fin[] = {method.get(), handle.get(), number.get()};
    // The previous result was already freed by its temporary owner, so out can be reused as the
    // slot for a new one.
    inCallFcn(1, &out, 3, fin, "feval");
    EXPECT_EQ(cxGetScalar(own(out).get()), -2.0);
}

TEST_F(Dispatch, InvalidMethodHandlesAreRefused) {
    cxArray* out = nullptr;
    EXPECT_EQ(hostErrorId([&] { cxInvokeObjectMethod(nullptr, handle.get(), 1, &out, 0, nullptr); }),
              "OBD:method:InvalidMethodHandle");
    Owned name = own(cxCreateString("sin"));
    cxArray* in[] = {name.get()};
    cxArray* foreign = nullptr;
    // This yields a real function handle that no object lookup made, so the refusal must depend on
    // where the handle comes from and not just on its array type.
    inCallFcn(1, &foreign, 1, in, "str2func");
    Owned f = own(foreign);
    EXPECT_EQ(hostErrorId([&] { cxInvokeObjectMethod(f.get(), handle.get(), 1, &out, 0, nullptr); }),
              "OBD:method:InvalidMethodHandle");
}

TEST_F(Dispatch, HostStyleCallsTakeTheObjectInAnyPosition) {
    // Written straight into the Thing, past the property's setter, so Leaf's factor of 100 does
    // not apply and the value stays 10.
    thing.gain = 10;
    Owned three = own(cxCreateDoubleScalar(3));
    // The number comes first, which fits only the (number, object) signature, so the result is 3 -
    // 10 = -7. Swapping the arguments below gives 10 - 3 = 7.
    std::vector<cxArray*> r = obd::callMethod("difference", {three.get(), handle.get()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(cxGetScalar(own(r[0]).get()), -7.0);
    r = obd::callMethod("difference", {handle.get(), three.get()});
    EXPECT_EQ(cxGetScalar(own(r[0]).get()), 7.0);
    EXPECT_EQ(hostErrorId([&] { obd::callMethod("difference", {three.get(), three.get()}); }),
              "OBD:method:UnknownMethod");
}

// A class that lists another among its inferior classes wins the dispatch of a call that mixes
// their objects, wherever its object stands.
TEST_F(Dispatch, HostStyleCallsRunTheMethodOfTheSuperiorClass) {
    Thing middleThing;
    OBInterface middle(&middleThing, &chain().middle, OBDatabaseClient::getExternalClient());
    Owned middleHandle = own(obd::handleOf(&middle));
    // Leaf's object comes first in each call, so a change in the answer can only come from the
    // class relation. Middle's method can take that object as its first argument because Leaf is a
    // subclass of Middle.
    auto describe = [&] {
        std::vector<cxArray*> r = obd::callMethod("describe", {handle.get(), middleHandle.get()});
        return textOf(own(r.at(0)).get());
    };
    EXPECT_EQ(describe(), "Leaf") << "the first object decides";
    StringVector inferior;
    // The inferior class is named with its application in front, as "ChainTest.Leaf".
    inferior.push_back("ChainTest.Leaf");
    chain().middle.setInferiorClasses(&inferior);
    EXPECT_TRUE(chain().leaf.isInferiorTo(&chain().middle));
    EXPECT_FALSE(chain().middle.isInferiorTo(&chain().leaf));
    EXPECT_EQ(describe(), "Middle");
    // The record lands in thing although Middle's method ran, because Describe writes to the
    // object in its first input, which is still the Leaf. One further input gives "Middle:1".
    EXPECT_EQ(thing.calls.back(), "Middle:1") << "the arguments as they stand";
    // The classes outlive this test, so without this reset Middle would stay superior to Leaf in
    // later tests.
    chain().middle.setInferiorClasses(nullptr);
    EXPECT_EQ(describe(), "Leaf");
}

TEST_F(Dispatch, SetStoresPropertiesByName) {
    Owned four = own(cxCreateDoubleScalar(4));
    Owned gain = own(cxCreateString("gain"));
    cxArray* in[] = {handle.get(), gain.get(), four.get()};
    inCallFcn(0, nullptr, 3, in, "set");
    // Leaf's factor applies: 4 * 100 = 400. Middle's property would have stored 40 and Root's 4.
    EXPECT_EQ(thing.gain, 400.0);  // the property of the object's own class

    // "locked" is declared on Root, so the refusal also shows that a property of a superclass is
    // found through a Leaf object.
    Owned locked = own(cxCreateString("locked"));
    cxArray* denied[] = {handle.get(), locked.get(), four.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, denied, "set"); }),
              "OBD:property:SetAccessDenied");
    cxArray* notObject[] = {four.get(), gain.get(), four.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, notObject, "set"); }),
              "Corvex:interp:set:InvalidHandle");
    // The second name has no value after it.
    cxArray* unpaired[] = {handle.get(), gain.get(), four.get(), gain.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 4, unpaired, "set"); }),
              "Corvex:interp:set:InvalidArguments");
    // The valid argument list from above is passed with a count of 2, which cuts off the value.
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 2, in, "set"); }),
              "Corvex:interp:NotEnoughInputs");
    // The property name has to be text, and here a number stands in its place.
    cxArray* numberName[] = {handle.get(), four.get(), four.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, numberName, "set"); }),
              "Corvex:interp:InvalidInput");
}

namespace {

// "pick"(holder, ...) answers the index of the signature the dispatcher chose and " null" for
// each further argument that arrived as a null object.
class Pick : public OBMethodInfo {
public:
    // The order of the list is the contract: the position of a signature here is the number that
    // the tests expect back.
    explicit Pick(const std::vector<std::vector<OBDataType*>>& signatures) {
        setName("pick", true);
        for (const auto& arguments : signatures) {
            auto* s = new OBMethodSignature;
            for (OBDataType* t : arguments) s->addArgument(t);
            s->addResult(StringType::getType());
            addMethodSignature(s);
        }
    }
    void invokeMethod(OBMethodSignature* s, int* nlhs, void** out, int nrhs, void** in) override {
        // The signature is found by its address. The loop has no bound of its own, so s must be
        // one of the signatures added in the constructor. Input 0 is the holder, so the null check
        // starts at 1; signature 3 with an empty last argument answers "3 null".
        std::size_t k = 0;
        while (getMethodSignatures()[k] != s) ++k;
        std::string text = std::to_string(k);
        for (int a = 1; a < nrhs; ++a)
            if (!in[a]) text += " null";
        out[0] = new std::string(text);
        *nlhs = 1;
    }
};

// Holder, Base <- Derived <- Leaf and Other in the application "PickTest"; the holder's "pick"
// has the signatures (holder, Base), (holder, Derived), (holder, any host array),
// (holder, Other, Other) and (holder, Other).
struct PickClasses {
    OBApplication app{"PickTest", true};
    OBClass holder, base, derived, leaf, other;
    PickClasses() {
        const char* names[] = {"Holder", "Base", "Derived", "Leaf", "Other"};
        OBClass* classes[] = {&holder, &base, &derived, &leaf, &other};
        // The two arrays run in parallel, so a new class needs an entry in both and a higher loop
        // bound.
        for (int k = 0; k < 5; ++k) {
            classes[k]->setName(names[k], true);
            app.addClass(classes[k]);
        }
        // These links set the distances that the choice is tested on: a Leaf is one step from
        // Derived and two from Base.
        derived.setSuperClass(&base);
        leaf.setSuperClass(&derived);
        auto type = [](OBClass& c) { return OBInterfaceType::getType(&c); };
        OBDataType* any = OBTypeRepository::getType("Corvex array", true);
        // The expected texts in the cases below are positions in this list, so a new signature
        // belongs at the end, or those texts must change with it.
        holder.addMethod(new Pick({{type(holder), type(base)},
                                   {type(holder), type(derived)},
                                   {type(holder), any},
                                   {type(holder), type(other), type(other)},
                                   {type(holder), type(other)}}));
    }
};

// The instance is never deleted, so the registered classes stay valid for the whole process and
// are registered only once.
PickClasses& pickClasses() {
    static PickClasses* c = new PickClasses;
    return *c;
}

struct PickCase {
    const char* name;
    // Pointers to members let the case table be built when the tests are registered, before any
    // PickClasses object exists.
    std::vector<OBClass PickClasses::*> objects;  // null member: an empty array
    // The number goes after all the objects.
    bool number;                                  // one more argument: a number
    std::string chosen;
};

class SignatureChoice : public ::testing::TestWithParam<PickCase> {};

TEST_P(SignatureChoice, IsTheNearestClassAndAnEmptyArrayIsANullObject) {
    PickClasses& c = pickClasses();
    Thing thing;
    OBInterface holder(&thing, &c.holder, OBDatabaseClient::getExternalClient());
    // Each interface is allocated on its own, so its address stays the same when the vector grows;
    // the handles made from it depend on that.
    std::vector<std::unique_ptr<OBInterface>> objects;
    std::vector<Owned> arrays;
    std::vector<const cxArray*> args;
    for (OBClass PickClasses::*member : GetParam().objects) {
        if (!member) {
            arrays.push_back(own(cxCreateDoubleMatrix(0, 0, cxREAL)));
        } else {
            objects.push_back(std::make_unique<OBInterface>(&thing, &(c.*member), OBDatabaseClient::getExternalClient()));
            arrays.push_back(own(obd::handleOf(objects.back().get())));
        }
        args.push_back(arrays.back().get());
    }
    if (GetParam().number) {
        arrays.push_back(own(cxCreateDoubleScalar(1)));
        args.push_back(arrays.back().get());
    }
    // The holder is not part of args, because invoke puts the object's own handle in front.
    std::vector<cxArray*> r = obd::invoke(&holder, "pick", args);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(textOf(own(r[0]).get()), GetParam().chosen);
    arrays.clear();  // the handles go before their interfaces
}

// With one argument, signatures 0, 1, 2 and 4 match by count. A Leaf fits both Base and Derived
// and takes the nearer one, 1; a Holder or a number fits only the host array, 2. An empty array
// could be a null object, but that fits worse than 2. With two arguments only signature 3 has the
// right count, so an empty array there has to arrive as null.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, SignatureChoice,
    ::testing::Values(PickCase{"Base", {&PickClasses::base}, false, "0"},
                      PickCase{"Derived", {&PickClasses::derived}, false, "1"},
                      PickCase{"LeafIsNearestToDerived", {&PickClasses::leaf}, false, "1"},
                      PickCase{"OtherIsItsOwnClass", {&PickClasses::other}, false, "4"},
                      PickCase{"HolderGoesToAnyArray", {&PickClasses::holder}, false, "2"},
                      PickCase{"NumberGoesToAnyArray", {}, true, "2"},
                      PickCase{"EmptyGoesToAnyArray", {nullptr}, false, "2"},
                      PickCase{"TwoOthers", {&PickClasses::other, &PickClasses::other}, false, "3"},
                      PickCase{"OtherThenEmptyIsANullObject", {&PickClasses::other, nullptr}, false, "3 null"},
                      PickCase{"EmptyThenOtherIsANullObject", {nullptr, &PickClasses::other}, false, "3 null"}),
    [](const ::testing::TestParamInfo<PickCase>& i) { return std::string(i.param.name); });

TEST(SignatureChoice, AValueThatIsNeitherAnObjectNorEmptyFitsNoObjectArgument) {
    PickClasses& c = pickClasses();
    Thing thing;
    OBInterface holder(&thing, &c.holder, OBDatabaseClient::getExternalClient());
    Owned number = own(cxCreateDoubleScalar(1));
    // Two arguments leave only (holder, Other, Other) by count, and a number is neither an Other
    // nor empty. A single number would have been taken by the host array signature.
    EXPECT_EQ(hostErrorId([&] { obd::invoke(&holder, "pick", {number.get(), number.get()}); }),
              "OBD:method:NoMatchingSignature");
}

TEST(SignatureChoice, ATextTakesTheStringOverloadAndANumberTheDoubleOne) {
    // The static initializer registers the application and its class once, even if the test is run
    // repeatedly in one process.
    static OBClass* holderClass = [] {
        auto* app = new OBApplication("PickValues", true);
        auto* c = new OBClass;
        c->setName("Holder", true);
        app->addClass(c);
        OBDataType* self = OBInterfaceType::getType(c);
        // Neither second argument is a class type, so the distance between classes cannot decide
        // here; the kind of value has to. Text answers "0" and a number "1".
        c->addMethod(new Pick({{self, StringType::getType()}, {self, DoubleDataType::getType()}}));
        return c;
    }();
    Thing thing;
    OBInterface holder(&thing, holderClass, OBDatabaseClient::getExternalClient());
    Owned text = own(cxCreateString("m/Body"));
    Owned number = own(cxCreateDoubleScalar(4));
    std::vector<cxArray*> r = obd::invoke(&holder, "pick", {text.get()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(textOf(own(r[0]).get()), "0");
    r = obd::invoke(&holder, "pick", {number.get()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(textOf(own(r[0]).get()), "1");
}

}  // namespace
