// The three builtin libraries in the test host: the product name, superclass method calls and
// property sets on a three-class chain Root <- Middle <- Leaf, their argument checks with the
// exact texts, and the evaluation of a block's engine parameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/obd.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/obd_chain.hpp"
#include "hostctx/tests/HostCtxTestSupport.hpp"

namespace cxe = corvex_standin::cxe;
namespace fm = corvex_standin::flowmara;

namespace {

using hostctx_test::own;
using hostctx_test::Owned;
using hostctx_test::text;
using hostctx_test::textOf;

using corvex_standin::obd::chain::Thing;

// Returned by reference so that the address of a class, such as &chain().leaf, can be compared
// with the object's class view.
corvex_standin::obd::chain::Chain& chain() { return corvex_standin::obd::chain::classes(); }

// The exact texts of the argument checks.
char const* const kFirstArg = "First argument must be an object.";
// These repeat the library's wording instead of sharing its constants, so a changed text there
// makes a test fail.
char const* const kSecondArg =
    "Second argument must be a string containing the name of the calling class.";
// The third argument has two texts, because the method call (row 2) and the property set (row 3)
// share one check that picks its text by the kind of member.
char const* const kThirdMethodArg =
    "Third argument must be a string containing the name of the method to call.";
char const* const kThirdPropertyArg = "Third argument must be property name string.";
char const* const kFourthArg = "Fourth argument must be the property value";

// Each test gets its own object of class Leaf, the bottom of the chain, and one host handle to it.
// The calls made and the value set are read back from thing, so a test can tell which class's
// member really ran.
class Builtins : public ::testing::Test {
protected:
    // The object is given the address of thing and the handle that of object, so the three members
    // must stay declared in this order: construction follows it, and destruction runs backwards
    // from the handle.
    Builtins()
        : object(&thing, &chain().leaf, OBDatabaseClient::getExternalClient()),
          handle(own(corvex_standin::obd::handleOf(&object))) {}

    // Calls a row (counted from 1) with the inputs; the inputs that are not the object handle are
    // taken.
    cxe::CallResult call(cxe::Host& host, std::size_t row, int nlhs, std::vector<cxArray*> inputs) {
        // The inputs are copied into a vector of const pointers for the host, while the original
        // pointers are kept for freeing them below.
        std::vector<cxArray const*> in(inputs.begin(), inputs.end());
        // Rows are counted from 1 in the tests and from 0 by the host, so row 2 goes in as index
        // 1.
        cxe::CallResult r = host.call(row - 1, nlhs, in);
        // The fixture's handle is recognised by its pointer and survives, so it can be passed
        // again. Every other input is gone after this loop, and an input list can therefore be
        // used for one call only.
        for (cxArray* a : inputs)
            if (a != handle.get()) cxDestroyArray(a);
        // Checked on every call, whether it was meant to succeed or fail: an error must leave the
        // library as a host error and not as some other C++ exception.
        EXPECT_NE(r.outcome(), cxe::CallResult::Outcome::ForeignException) << r.foreign();
        return r;
    }
    cxArray* h() { return handle.get(); }
    // A call that succeeded gives the empty text, so comparing with an expected id fails cleanly
    // when no error was raised.
    static std::string error(cxe::CallResult const& r) { return r.ok() ? "" : r.error().id; }
    static std::string message(cxe::CallResult const& r) { return r.ok() ? "" : r.error().message; }

    Thing thing;
    OBInterface object;
    Owned handle;
};

class CoreBuiltins : public Builtins {
protected:
    // The library is opened under its table name for each test anew, as the fixture is built once
    // per test.
    cxe::Host host{COREBUILTINS_LIBRARY_PATH, "pm_builtins"};
};

}  // namespace

TEST_F(CoreBuiltins, TableAndProductName) {
    EXPECT_EQ(host.rowCount(), 3u);
    // The row takes no inputs; the 5 shows that a superfluous one does no harm.
    cxe::CallResult r = call(host, 1, 1, {cxCreateDoubleScalar(5)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(textOf(r.output(0)), "Dynavo");
}

TEST_F(CoreBuiltins, SuperclassMethodOfTheCallingClass) {
    // The caller Leaf is found at once on the chain, and its superclass Middle supplies the
    // method.
    cxe::CallResult fromLeaf = call(host, 2, 1, {h(), text("Leaf"), text("describe")});
    ASSERT_TRUE(fromLeaf.ok()) << message(fromLeaf);
    EXPECT_EQ(textOf(fromLeaf.output(0)), "Middle");
    // The walk goes one step up to Middle, whose superclass is Root. The two numbers after the
    // method name are passed on as the method's own arguments.
    cxe::CallResult fromMiddle = call(host, 2, 1, {h(), text("Middle"), text("describe"),
                                                   cxCreateDoubleScalar(1), cxCreateDoubleScalar(2)});
    EXPECT_EQ(textOf(fromMiddle.output(0)), "Root");
    // An empty calling class is the object's own class.
    cxe::CallResult own = call(host, 2, 1, {h(), text(""), text("describe")});
    EXPECT_EQ(textOf(own.output(0)), "Middle");
    // Each entry is the class whose method ran and the number of arguments it received: five
    // inputs less the three leading ones give "Root:2".
    EXPECT_EQ(thing.calls, (std::vector<std::string>{"Middle:0", "Root:2", "Middle:0"}));
    // The lookup shows the object as its superclass for a moment; this holds that its own class is
    // back afterwards.
    EXPECT_EQ(object.getClassView(), &chain().leaf);
}

// A calling class off the object's chain, or one without a superclass, names no call to make:
// the row's error, with or without an output asked for, and nothing is called.
TEST_F(CoreBuiltins, OffTheChainOrFromTheRootTheCallCannotBeMade) {
    // nlhs is part of the case because the default output of 1 applies only when one output is
    // asked for, and it must not hide a failed call.
    struct Case {
        char const* caller;
        int nlhs;
        char const* id;
        char const* text;
    };
    for (Case const& c :
         {Case{"Elsewhere", 1, "pm_builtin:pm_superclassmethod:NotOnClassChain",
               "The class Elsewhere is not on the class chain of Leaf."},
          // The comparison is exact: "leaf" is not "Leaf".
          Case{"leaf", 1, "pm_builtin:pm_superclassmethod:NotOnClassChain",
               "The class leaf is not on the class chain of Leaf."},
          Case{"Root", 1, "pm_builtin:pm_superclassmethod:NoSuperclass", "The class Root has no superclass."},
          Case{"Root", 0, "pm_builtin:pm_superclassmethod:NoSuperclass", "The class Root has no superclass."}}) {
        cxe::CallResult r = call(host, 2, c.nlhs, {h(), text(c.caller), text("describe")});
        EXPECT_EQ(error(r), c.id) << c.caller;
        EXPECT_EQ(message(r), c.text) << c.caller;
    }
    // The error comes before any lookup, so no method may have left a trace in thing.
    EXPECT_TRUE(thing.calls.empty());
    EXPECT_EQ(object.getClassView(), &chain().leaf);
}

TEST_F(CoreBuiltins, AMethodTheSuperclassLacksIsAnError) {
    // The method belongs to Leaf alone. Looking it up through Middle finds nothing, and the call
    // must fail instead of falling back to the object's own class.
    cxe::CallResult r = call(host, 2, 1, {h(), text("Leaf"), text("leafOnly")});
    EXPECT_EQ(error(r), "pm_builtin:pm_superclassmethod:NoSuchMethod");
    EXPECT_EQ(message(r), "The superclass Middle has no method 'leafOnly'.");
    EXPECT_EQ(error(call(host, 2, 1, {h(), text(""), text("nothing")})),
              "pm_builtin:pm_superclassmethod:NoSuchMethod");
    EXPECT_TRUE(thing.calls.empty());
    EXPECT_EQ(object.getClassView(), &chain().leaf);
}

TEST_F(CoreBuiltins, ArgumentsAreCheckedInOrderWithTheirTexts) {
    // Both elements are the same valid object, so what is wrong with this input is its count of
    // two where exactly one is required.
    Owned pair = own(cxCreateObjectMatrix(1, 2, "ChainTest.Leaf"));
    cxGetObjects(pair.get())[0] = &object;
    cxGetObjects(pair.get())[1] = &object;
    struct Case {
        std::size_t row;
        std::vector<cxArray*> inputs;
        char const* id;
        char const* text;
    };
    // The arrays are all made here, before the first call, and each is freed by the call that uses
    // it. The pair is passed as a duplicate because its owner frees the original. Within a row the
    // cases advance one argument at a time, with the earlier ones correct, so each reaches the
    // next check. The empty list shows that the count is tested before the first input is read.
    std::vector<Case> cases = {
        {2, {}, "pm_builtin:pm_superclassmethod:FirstArgNotObject", kFirstArg},
        {2, {cxCreateDoubleScalar(1), text("Leaf"), text("describe")},
         "pm_builtin:pm_superclassmethod:FirstArgNotObject", kFirstArg},
        {2, {cxDuplicateArray(pair.get()), text("Leaf"), text("describe")},
         "pm_builtin:pm_superclassmethod:FirstArgNotObject", kFirstArg},
        {2, {h()}, "pm_builtin:pm_superclassmethod:SecondArgNotString", kSecondArg},
        {2, {h(), cxCreateDoubleScalar(1), text("describe")},
         "pm_builtin:pm_superclassmethod:SecondArgNotString", kSecondArg},
        {2, {h(), text("Leaf")}, "pm_builtin:pm_superclassmethod:ThirdArgNotString", kThirdMethodArg},
        {2, {h(), text("Leaf"), cxCreateCellMatrix(1, 1)},
         "pm_builtin:pm_superclassmethod:ThirdArgNotString", kThirdMethodArg},
        {3, {cxCreateDoubleScalar(1)}, "pm_builtin:pm_superclasssetprop:FirstArgNotObject", kFirstArg},
        {3, {h(), cxCreateDoubleScalar(1)}, "pm_builtin:pm_superclasssetprop:SecondArgNotString",
         kSecondArg},
        {3, {h(), text("Leaf"), cxCreateDoubleScalar(1)},
         "pm_builtin:pm_superclasssetprop:ThirdArgNotString", kThirdPropertyArg},
        {3, {h(), text("Leaf"), text("gain")}, "pm_builtin:pm_superclasssetprop:NoFourthArg",
         kFourthArg},
    };
    for (Case& c : cases) {
        cxe::CallResult r = call(host, c.row, 1, c.inputs);
        EXPECT_EQ(error(r), c.id) << c.id;
        EXPECT_EQ(message(r), c.text) << c.id;
    }
    // Every case stops in the argument checks, before a method is looked up.
    EXPECT_TRUE(thing.calls.empty());
}

TEST_F(CoreBuiltins, SuperclassPropertyOfTheCallingClass) {
    // Leaf stores 100 times, Middle 10 times, Root the value itself.
    cxe::CallResult fromLeaf = call(host, 3, 1, {h(), text("Leaf"), text("gain"), cxCreateDoubleScalar(2)});
    ASSERT_TRUE(fromLeaf.ok()) << message(fromLeaf);
    EXPECT_EQ(thing.gain, 20.0);
    // A set makes no output of its own, so the one asked for is filled with 1.
    EXPECT_EQ(cxGetScalar(fromLeaf.output(0)), 1.0);
    // From Middle the set goes to Root, which stores 3 unchanged.
    call(host, 3, 0, {h(), text("Middle"), text("gain"), cxCreateDoubleScalar(3)});
    EXPECT_EQ(thing.gain, 3.0);
    // The empty name stands for Leaf, so Middle's set runs again and 4 becomes 40.
    call(host, 3, 0, {h(), text(""), text("gain"), cxCreateDoubleScalar(4)});
    EXPECT_EQ(thing.gain, 40.0);
    // Off the chain, or from the root, nothing is set.
    cxe::CallResult off = call(host, 3, 1, {h(), text("Elsewhere"), text("gain"), cxCreateDoubleScalar(5)});
    EXPECT_EQ(error(off), "pm_builtin:pm_superclasssetprop:NotOnClassChain");
    EXPECT_EQ(message(off), "The class Elsewhere is not on the class chain of Leaf.");
    cxe::CallResult root = call(host, 3, 0, {h(), text("Root"), text("gain"), cxCreateDoubleScalar(6)});
    EXPECT_EQ(error(root), "pm_builtin:pm_superclasssetprop:NoSuperclass");
    EXPECT_EQ(message(root), "The class Root has no superclass.");
    // Still the 40 of the last successful set; a stray set through Middle would have left 50 or
    // 60.
    EXPECT_EQ(thing.gain, 40.0);
    EXPECT_EQ(object.getClassView(), &chain().leaf);
    // The property's type converts the value; its errors are the host's.
    EXPECT_EQ(error(call(host, 3, 0, {h(), text("Leaf"), text("gain"), text("x")})),
              "OBD:types:InvalidValue");
    // A property only the calling class has is not the superclass's.
    cxe::CallResult tag = call(host, 3, 0, {h(), text("Leaf"), text("tag"), text("x")});
    EXPECT_EQ(error(tag), "pm_builtin:pm_superclasssetprop:NoSuchProperty");
    EXPECT_EQ(message(tag), "The superclass Middle has no property 'tag'.");
}

// Built on the plain fixture, since it opens a different library. That table has one row, so the
// method call is row 1 here and not row 2.
TEST_F(Builtins, TheAuxiliaryTableHasTheSameMethodCallUnderItsOwnIds) {
    cxe::Host host(AUXBUILTINS_LIBRARY_PATH, "power_builtins");
    EXPECT_EQ(host.rowCount(), 1u);
    cxe::CallResult r = call(host, 1, 1, {h(), text("Leaf"), text("describe")});
    ASSERT_TRUE(r.ok()) << message(r);
    EXPECT_EQ(textOf(r.output(0)), "Middle");
    struct Case {
        std::vector<cxArray*> inputs;
        char const* id;
        char const* text;
    };
    // Both libraries share the gateway code and differ in their ids, so the texts expected are the
    // same as for the core table. One case for each of the six ids is enough to show that none
    // sits in the wrong place.
    std::vector<Case> cases = {
        {{text("x")}, "power_builtin:power_superclassmethod:FirstArgNotObject", kFirstArg},
        {{h(), cxCreateDoubleScalar(1)}, "power_builtin:power_superclassmethod:SecondArgNotString",
         kSecondArg},
        {{h(), text("Leaf")}, "power_builtin:power_superclassmethod:ThirdArgNotString", kThirdMethodArg},
        {{h(), text("Leaf"), text("leafOnly")}, "power_builtin:power_superclassmethod:NoSuchMethod",
         "The superclass Middle has no method 'leafOnly'."},
        {{h(), text("Elsewhere"), text("describe")}, "power_builtin:power_superclassmethod:NotOnClassChain",
         "The class Elsewhere is not on the class chain of Leaf."},
        {{h(), text("Root"), text("describe")}, "power_builtin:power_superclassmethod:NoSuperclass",
         "The class Root has no superclass."},
    };
    for (Case& c : cases) {
        cxe::CallResult e = call(host, 1, 1, c.inputs);
        EXPECT_EQ(error(e), c.id);
        EXPECT_EQ(message(e), c.text) << c.id;
    }
}

TEST_F(Builtins, BlockParametersAreEvaluatedByHandle) {
    cxe::Host host(BLOCKBUILTINS_LIBRARY_PATH, "pmzf_builtins");
    EXPECT_EQ(host.rowCount(), 1u);
    fm::addModel("plant");
    // The handle is a plain double, which is how the row receives it.
    double const block = fm::addBlock("plant/Engine");
    cxe::CallResult r = call(host, 1, 0, {cxCreateDoubleScalar(block)});
    ASSERT_TRUE(r.ok()) << message(r);
    EXPECT_EQ(fm::evaluatedBlocks(), (std::vector<double>{block}));
    // The next four calls fail in the input count check or in the conversion to a scalar, so the
    // block-diagram environment is not reached.
    EXPECT_EQ(error(call(host, 1, 0, {})), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(error(call(host, 1, 0, {cxCreateDoubleScalar(block), cxCreateDoubleScalar(1)})),
              "pmc:cx:ExcessiveInputs");
    EXPECT_EQ(error(call(host, 1, 0, {cxCreateDoubleMatrix(1, 2, cxREAL)})),
              "pmc:cx:ScalarValueExpected");
    // A one-character text has a single element, so it is refused for its class and not for its
    // size.
    EXPECT_EQ(error(call(host, 1, 0, {text("e")})), "pmc:cx:NumericValueExpected");
    // The environment's own errors pass through.
    EXPECT_EQ(error(call(host, 1, 0, {cxCreateDoubleScalar(block + 50)})),
              "Flowmara:block:InvalidHandle");
    // The list has grown by just one entry: the four refused inputs left none, while the unknown
    // handle was noted although its evaluation failed.
    EXPECT_EQ(fm::evaluatedBlocks(), (std::vector<double>{block, block + 50}));
}
