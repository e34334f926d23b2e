// The block-diagram environment stand-in's error queues, warnings, features, in-callback flags
// and block-parameter store with "get_param", "set_param" and "mech_set_param".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex/ut.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"

namespace fm = corvex_standin::flowmara;
using corvex_standin::hostErrorId;
using corvex_standin::cx::textOf;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// A message table of its own for the texts of records and warnings.
const uint32_t kIds[] = {0x7C0001, 0x7C0002, 0xFFFFFFFF};
// Runs parallel to kIds and kTexts: an entry at one position belongs to the same message in all
// three, and each array ends with a terminator that the table's count of 2 leaves out.
const char* const kNames[] = {"EnvTest_One", "EnvTest_Two", nullptr};
// The arguments after a message number must match these placeholders in type and order, because
// they travel as unchecked variable arguments.
const char* const kTexts[] = {"first %s", "number %i of %s", nullptr};
// The second field equals the upper part of the numbers, 0x7C0001 >> 16 = 0x7C, so a new message
// has to keep that prefix and raise the count.
const utMessageTable kTable = {2, 0x7C, kIds, kNames, kTexts, ""};

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the tests make records or warnings, as their texts are found by message
        // number in a registered table.
        ut_mem_add_primary_message_table(utGetMemoryContext(), &kTable);
        model = fm::addModel("m");
        block = fm::addBlock("m/B");
    }
    double model = 0, block = 0;
};

TEST_F(EnvironmentTest, QueuesChainRecordsInOrder) {
    void* head = nullptr;
    void* a = zfObjectError(nullptr, 0, 0x7C0001, "a");
    void* b = zfObjectError(nullptr, 0, 0x7C0001, "b");
    void* c = zfObjectError(nullptr, 0, 0x7C0001, "c");
    // With head still null, the queue takes this record as its start; the later appends leave head
    // where it is.
    zfAddErrorToQueue(&head, a, false);
    EXPECT_EQ(head, a);
    zfAddErrorToQueue(&head, b, false);
    zfAddErrorToQueue(&head, c, false);
    const auto queue = fm::errorQueue(head);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0]->text, "first a");
    EXPECT_EQ(queue[1]->text, "first b");
    EXPECT_EQ(queue[2]->text, "first c");
    // A queue appended to another keeps its own order behind it.
    void* other = zfObjectError(nullptr, 0, 0x7C0001, "x");
    void* y = zfObjectError(nullptr, 0, 0x7C0001, "y");
    zfAddErrorToQueue(&other, y, false);
    // Joins a queue of two behind one of three, giving five records, so y ends up at index 4.
    zfAddErrorToQueue(&head, other, false);
    EXPECT_EQ(fm::errorQueue(head).size(), 5u);
    EXPECT_EQ(fm::errorQueue(head)[4]->text, "first y");
}

TEST_F(EnvironmentTest, WarningsAreFormattedAndLogged) {
    // 28 fills %i and "blocks" fills %s, which gives "number 28 of blocks".
    zfWarning(0x7C0002, 28, "blocks");
    ASSERT_EQ(fm::warnings().size(), 1u);
    EXPECT_EQ(fm::warnings()[0].id, 0x7C0002u);
    EXPECT_EQ(fm::warnings()[0].text, "number 28 of blocks");
}

// Does nothing; the test needs only an address to compare with the registered gateway.
void gateway(int, cxArray**, int, const cxArray**) {}

TEST_F(EnvironmentTest, FeaturesKeepTheirFirstRegistration) {
    svRegisterFeature("EnvTestFeature", 1, nullptr, gateway);
    // Differs from the first registration in both value and gateway, so the checks below would
    // notice if either one were replaced.
    svRegisterFeature("EnvTestFeature", 0, nullptr, nullptr);
    EXPECT_EQ(svIsFeatureEnabled("EnvTestFeature"), 1);
    EXPECT_EQ(fm::featureGateway("EnvTestFeature"), &gateway);
    fm::setFeature("EnvTestFeature", 0);
    EXPECT_EQ(svIsFeatureEnabled("EnvTestFeature"), 0);
    // No registration precedes this name, so setting it creates the feature. That difference
    // decides what a reset does with it below.
    fm::setFeature("EnvTestOnlySet", 3);
    EXPECT_EQ(svIsFeatureEnabled("EnvTestOnlySet"), 3);
    EXPECT_EQ(svIsFeatureEnabled("NoSuchFeature"), 0);
    fm::reset();
    corvex_standin::resetAll();
    // The value was changed to 0 above, and the reset brings back the 1 given at registration. A
    // feature known only from setFeature has no such value to return to and disappears.
    EXPECT_EQ(svIsFeatureEnabled("EnvTestFeature"), 1) << "a reset restores the registered value";
    EXPECT_FALSE(fm::isFeatureRegistered("EnvTestOnlySet"));
}

TEST_F(EnvironmentTest, InCallbackFlagsPerBlock) {
    // blockObject hands out a const void pointer while the flag functions take a mutable zfBlock,
    // hence the two casts.
    auto* b = const_cast<zfBlock*>(static_cast<const zfBlock*>(fm::blockObject(block)));
    auto* m = const_cast<zfBlock*>(static_cast<const zfBlock*>(fm::blockObject(model)));
    EXPECT_FALSE(pmGetInCallback(b));
    pmSetInCallback(b, true);
    EXPECT_TRUE(pmGetInCallback(b));
    // The flag belongs to one block: setting it on m/B leaves the model that contains it
    // untouched.
    EXPECT_FALSE(pmGetInCallback(m));
    EXPECT_FALSE(pmGetInCallback(nullptr));
    // Setting the flag on null must be a harmless no-op, and reading it afterwards still gives
    // false.
    pmSetInCallback(nullptr, true);
    EXPECT_FALSE(pmGetInCallback(nullptr));
}

TEST_F(EnvironmentTest, ErrorsFlagIsSettableAndReset) {
    EXPECT_FALSE(pmHaveErrors());
    fm::setHaveErrors(true);
    EXPECT_TRUE(pmHaveErrors());
    corvex_standin::resetAll();
    EXPECT_FALSE(pmHaveErrors());
}

// Calls a host function for exactly one output and hands that array to the caller. The inputs stay
// owned by the caller, and the status is not looked at: tests of failing calls wrap this in
// hostErrorId instead.
Owned call(const char* name, std::vector<cxArray*> inputs) {
    cxArray* out = nullptr;
    inCallFcn(1, &out, static_cast<int>(inputs.size()), inputs.data(), name);
    return own(out);
}

TEST_F(EnvironmentTest, SetAndGetParametersByHandleAndPath) {
    Owned h = own(cxCreateDoubleScalar(block));
    Owned path = own(cxCreateString("m/B"));
    Owned tag = own(cxCreateString("Tag"));
    Owned value = own(cxCreateString("CS1"));
    Owned width = own(cxCreateString("Width"));
    Owned six = own(cxCreateDoubleScalar(6));
    // The block comes first, then name and value alternate, so five inputs store two parameters.
    cxArray* in[5] = {h.get(), tag.get(), value.get(), width.get(), six.get()};
    inCallFcn(0, nullptr, 5, in, "set_param");
    // Stored through the handle and read through the path, which proves that both lead to the same
    // block's parameters.
    EXPECT_EQ(textOf(call("get_param", {path.get(), tag.get()}).get()), "CS1");
    EXPECT_EQ(cxGetScalar(call("get_param", {h.get(), width.get()}).get()), 6);
    Owned handle = own(cxCreateString("Handle"));
    // "Handle" was not among the stored names; the environment answers it from the block itself.
    EXPECT_EQ(cxGetScalar(call("get_param", {path.get(), handle.get()}).get()), block);

    // Handle 0 stands for the root, which takes parameters although no block was added for it.
    Owned root = own(cxCreateDoubleScalar(0));
    Owned current = own(cxCreateString("CurrentSystem"));
    Owned m = own(cxCreateString("m"));
    cxArray* rootIn[3] = {root.get(), current.get(), m.get()};
    inCallFcn(0, nullptr, 3, rootIn, "set_param");
    EXPECT_EQ(textOf(fm::parameter(0, "CurrentSystem")), "m");
}

TEST_F(EnvironmentTest, WrongBlocksAndNamesAreHostErrors) {
    Owned h = own(cxCreateDoubleScalar(block));
    Owned none = own(cxCreateString("NoSuch"));
    EXPECT_EQ(hostErrorId([&] { call("get_param", {h.get(), none.get()}); }), "Flowmara:param:Unknown");
    Owned bad = own(cxCreateDoubleScalar(77));
    // The parameter name is unknown too, so this also fixes the order of the checks: the block is
    // resolved before the name is looked up. The path case below does the same.
    EXPECT_EQ(hostErrorId([&] { call("get_param", {bad.get(), none.get()}); }),
              "Flowmara:block:InvalidHandle");
    Owned badPath = own(cxCreateString("m/None"));
    EXPECT_EQ(hostErrorId([&] { call("get_param", {badPath.get(), none.get()}); }),
              "Flowmara:block:InvalidPath");
    // A name without its value leaves an incomplete pair.
    cxArray* odd[2] = {h.get(), none.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 2, odd, "set_param"); }),
              "Flowmara:param:InvalidArguments");
    Owned number = own(cxCreateDoubleScalar(1));
    // Here the pair is complete, so the count passes and the numeric name itself is what gets
    // rejected.
    cxArray* numericName[3] = {h.get(), number.get(), number.get()};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(0, nullptr, 3, numericName, "set_param"); }),
              "Flowmara:param:InvalidName");
}

TEST_F(EnvironmentTest, MechSetParamRecordsTheInCallbackFlag) {
    Owned path = own(cxCreateString("m/B"));
    Owned name = own(cxCreateString("ActiveIO"));
    Owned on = own(cxCreateString("on"));
    cxArray* in[3] = {path.get(), name.get(), on.get()};
    inCallFcn(0, nullptr, 3, in, "mech_set_param");
    // The same call is made before and after this line, so the flag is the one thing that differs
    // between the two log entries.
    pmSetInCallback(const_cast<zfBlock*>(static_cast<const zfBlock*>(fm::blockObject(block))), true);
    inCallFcn(0, nullptr, 3, in, "mech_set_param");
    ASSERT_EQ(fm::mechSetParamCalls().size(), 2u);
    // Still false although the flag is set by now: an entry keeps the state from the time of its
    // call.
    EXPECT_FALSE(fm::mechSetParamCalls()[0].inCallback);
    EXPECT_TRUE(fm::mechSetParamCalls()[1].inCallback);
    EXPECT_EQ(fm::mechSetParamCalls()[1].names, std::vector<std::string>{"ActiveIO"});
    // Besides being logged, the call stores the value like "set_param", here written by path and
    // read back by handle.
    EXPECT_EQ(textOf(fm::parameter(block, "ActiveIO")), "on");
}

}  // namespace
