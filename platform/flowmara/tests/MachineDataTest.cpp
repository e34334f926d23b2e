// Test diagrams of mechanisms: ports with tags and "PortHandles", lines, symmetric connection
// chains with the port ends of each line, evaluated dialog values and the model of the machine
// data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
using corvex_standin::cx::own;
using corvex_standin::cx::textOf;
using Owned = corvex_standin::cx::OwnedArray;

// Both input arrays stay owned by this function until after the call, and the result passes to the
// caller.
Owned getParam(double handle, const char* name) {
    Owned h = own(cxCreateDoubleScalar(handle));
    Owned n = own(cxCreateString(name));
    cxArray* in[2] = {h.get(), n.get()};
    cxArray* out = nullptr;
    inCallFcn(1, &out, 2, in, "get_param");
    return own(out);
}

// Copies the elements, so the result stays valid after the array is released. The array must hold
// real doubles.
std::vector<double> numbers(const cxArray* a) {
    return std::vector<double>(cxGetPr(a), cxGetPr(a) + cxGetNumberOfElements(a));
}

// Builds the chain A - B - C: A's RConn port "CS2" meets B's LConn port "B", and B's RConn port
// "F" meets C's LConn port "CS1". B is the one block with two neighbours, so the tests on chain
// order start from it.
class MachineDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the diagram first, because adding a model name that already exists throws.
        corvex_standin::resetAll();
        root = fm::addModel("m");
        a = fm::addMechBlock("m/A", "Body");
        b = fm::addMechBlock("m/B", "Joint");
        c = fm::addMechBlock("m/C", "Body");
        ar = fm::addPort(a, "RConn", "CS2");
        bl = fm::addPort(b, "LConn", "B");
        br = fm::addPort(b, "RConn", "F");
        cl = fm::addPort(c, "LConn", "CS1");
        // The order of these two lines matters: B's chain lists A before C because the line to A
        // is drawn first.
        fm::connectPorts(ar, bl);
        fm::connectPorts(br, cl);
    }
    void TearDown() override { corvex_standin::resetAll(); }

    double root, a, b, c, ar, bl, br, cl;
};

TEST_F(MachineDataTest, PortsHaveTagsAndAreListedByTheirBlock) {
    EXPECT_EQ(textOf(getParam(bl, "Tag").get()), "B");
    Owned ports = getParam(b, "PortHandles");
    ASSERT_TRUE(cxIsStruct(ports.get()));
    // "PortHandles" groups the ports by side, and each side's field holds numeric handles. B has
    // one port per side, so both vectors have length 1.
    EXPECT_EQ(numbers(cxGetField(ports.get(), 0, "LConn")), std::vector<double>{bl});
    EXPECT_EQ(numbers(cxGetField(ports.get(), 0, "RConn")), std::vector<double>{br});
    EXPECT_EQ(fm::portBlock(br), b);
    // A block handle is not a port, and the answer is -1 rather than an exception.
    EXPECT_EQ(fm::portBlock(a), -1.0);
    EXPECT_THROW(fm::addPort(a, "Top", "x"), std::invalid_argument);
    // Both ports are on B and both already carry a line from SetUp.
    EXPECT_THROW(fm::connectPorts(bl, br), std::invalid_argument);
}

TEST_F(MachineDataTest, ChainsAreSymmetricWithBothPortEnds) {
    // The blocks are given as B, A, C, and the item list keeps that order, so the first item is B
    // although A was added to the model first.
    PMMachineData_tag* md = fm::machineData("m", {b, a, c});
    EXPECT_EQ(pmGetMachineRootBDHandle(md), root);
    EXPECT_STREQ(pmGetMachineRootBDName(md), "m");
    EXPECT_EQ(pmGetMachineBackDoor(md), nullptr);
    ListItem_tag* item = pmGetMachineDataList(md);
    // The head of an item's chain stands for the block itself and not for a line, so it has no
    // port: the handle is -1 and the tag is null. The neighbours begin at the next connection.
    Connection_tag* self = pmGetListItemConnection(item);
    EXPECT_EQ(pmGetBlockHandle(self), b);
    EXPECT_STREQ(pmGetBlockFullName(self), "m/B");
    EXPECT_EQ(pmGetBlockSimObject(self), fm::blockObject(b));
    EXPECT_EQ(pmGetPortHandle(self, PM_PORT_ORIENT_LOCAL), -1.0);
    EXPECT_EQ(pmGetPortTag(self, PM_PORT_ORIENT_LOCAL), nullptr);
    // B's chain: A (drawn first), then C; each with B's port and the far port.
    Connection_tag* toA = pmGetConnectionNextConnection(self);
    EXPECT_EQ(pmGetBlockHandle(toA), a);
    EXPECT_EQ(pmGetPortHandle(toA, PM_PORT_ORIENT_LOCAL), bl);
    EXPECT_EQ(pmGetPortHandle(toA, PM_PORT_ORIENT_REMOTE), ar);
    EXPECT_STREQ(pmGetPortTag(toA, PM_PORT_ORIENT_LOCAL), "B");
    EXPECT_STREQ(pmGetPortTag(toA, PM_PORT_ORIENT_REMOTE), "CS2");
    Connection_tag* toC = pmGetConnectionNextConnection(toA);
    EXPECT_EQ(pmGetBlockHandle(toC), c);
    EXPECT_EQ(pmGetConnectionNextConnection(toC), nullptr);
    // A's chain names B with the same line seen from A.
    ListItem_tag* second = pmGetListItemNextItem(item);
    // Local and remote depend on whose chain is walked. In B's chain the line has bl as local and
    // ar as remote end; here in A's chain the two are swapped.
    Connection_tag* toB = pmGetConnectionNextConnection(pmGetListItemConnection(second));
    EXPECT_EQ(pmGetBlockHandle(toB), b);
    EXPECT_EQ(pmGetPortHandle(toB, PM_PORT_ORIENT_LOCAL), ar);
    EXPECT_EQ(pmGetPortHandle(toB, PM_PORT_ORIENT_REMOTE), bl);
    // Two steps on from the second item pass the third and reach the null that ends the list of
    // three.
    EXPECT_EQ(pmGetListItemNextItem(pmGetListItemNextItem(second)), nullptr);

    fm::MachineDataOrder reversed;
    reversed.reverseChains = true;
    // The list names B alone, yet its chain still reaches A and C, so neighbours need not be in
    // the list. Reversed, C comes first.
    PMMachineData_tag* r = fm::machineData("m", {b}, reversed);
    EXPECT_EQ(pmGetBlockHandle(pmGetConnectionNextConnection(pmGetListItemConnection(pmGetMachineDataList(r)))), c);
    EXPECT_EQ(pmGetMachineDataList(fm::machineData("m", {})), nullptr);
    EXPECT_THROW(fm::machineData("other", {a}), std::invalid_argument);
}

TEST_F(MachineDataTest, BlockDataInTheOrderFirstSet) {
    fm::setDialogNumbers(a, "Mass", {2});
    fm::setDialogText(a, "MassUnits", "kg");
    // Setting "Mass" again replaces the value 2 with 3 but keeps its place ahead of "MassUnits".
    fm::setDialogNumbers(a, "Mass", {3});
    PMMachineData_tag* md = fm::machineData("m", {a});
    std::vector<std::string> names;
    std::vector<double> mass;
    // The callback is a lambda without captures, so that it can convert to a plain function
    // pointer. Its results travel through the user data pointer, which must stay valid during the
    // call.
    struct Seen {
        std::vector<std::string>* names;
        std::vector<double>* mass;
    } seen{&names, &mass};
    pmGetBlockData(pmGetListItemConnection(pmGetMachineDataList(md)),
                   [](const char* name, const cxArray* value, void* ud) {
                       auto* s = static_cast<Seen*>(ud);
                       s->names->push_back(name);
                       if (std::string(name) == "Mass") *s->mass = numbers(value);
                   },
                   &seen);
    // "ClassName" comes first although this test never sets it. A second entry for "Mass" would
    // show up here as a fourth name.
    EXPECT_EQ(names, (std::vector<std::string>{"ClassName", "Mass", "MassUnits"}));
    EXPECT_EQ(mass, std::vector<double>{3});
}

TEST_F(MachineDataTest, BlockThatTakesNoPartHasNoSimObject) {
    fm::setTakesPart(c, false);
    PMMachineData_tag* md = fm::machineData("m", {b});
    // Two steps from B's own connection: the first reaches A, the second C. C keeps its place in
    // the chain and its full name, and lacks just the block object.
    Connection_tag* toC = pmGetConnectionNextConnection(pmGetConnectionNextConnection(pmGetListItemConnection(pmGetMachineDataList(md))));
    EXPECT_EQ(pmGetBlockSimObject(toC), nullptr);
    EXPECT_STREQ(pmGetBlockFullName(toC), "m/C");
}

}  // namespace
