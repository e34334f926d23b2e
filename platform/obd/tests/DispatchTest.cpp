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

std::string textOf(const cxArray* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}

using corvex_standin::obd::chain::Thing;

corvex_standin::obd::chain::Chain& chain() { return corvex_standin::obd::chain::classes(); }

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
    EXPECT_EQ(cxGetScalar(own(out).get()), -2.0);
    // feval of the handle takes the object as its first input.
    cxArray* fin[] = {method.get(), handle.get(), number.get()};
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

// A class that lists another among its inferior classes wins the dispatch of a call that mixes
// their objects, wherever its object stands.
TEST_F(Dispatch, HostStyleCallsRunTheMethodOfTheSuperiorClass) {
    Thing middleThing;
    OBInterface middle(&middleThing, &chain().middle, OBDatabaseClient::getExternalClient());
    Owned middleHandle = own(obd::handleOf(&middle));
    auto describe = [&] {
        std::vector<cxArray*> r = obd::callMethod("describe", {handle.get(), middleHandle.get()});
        return textOf(own(r.at(0)).get());
    };
    EXPECT_EQ(describe(), "Leaf") << "the first object decides";
    StringVector inferior;
    inferior.push_back("ChainTest.Leaf");
    chain().middle.setInferiorClasses(&inferior);
    EXPECT_TRUE(chain().leaf.isInferiorTo(&chain().middle));
    EXPECT_FALSE(chain().middle.isInferiorTo(&chain().leaf));
    EXPECT_EQ(describe(), "Middle");
    EXPECT_EQ(thing.calls.back(), "Middle:1") << "the arguments as they stand";
    chain().middle.setInferiorClasses(nullptr);
    EXPECT_EQ(describe(), "Leaf");
}

TEST_F(Dispatch, SetStoresPropertiesByName) {
    Owned four = own(cxCreateDoubleScalar(4));
    Owned gain = own(cxCreateString("gain"));
    cxArray* in[] = {handle.get(), gain.get(), four.get()};
    inCallFcn(0, nullptr, 3, in, "set");
    EXPECT_EQ(thing.gain, 400.0);  // the property of the object's own class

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
