// The netlist of a test diagram: elements, neighbour lists in the reverse of the host's chain
// order, degrees and edge count; merging an element into a neighbour, the refused merges,
// insertion into a link, redirection, links moved to another element, removal and the debug
// print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Netlist.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;

// The neighbour indices of element k in list order.
std::vector<uint64_t> indices(const Netlist& n, uint64_t k) {
    std::vector<uint64_t> out;
    for (const CNode* x : *n.getNeighbours(k)) out.push_back(x->getIndex());
    return out;
}

// A diagram in model "m": blocks named by the caller, and lines drawn between new ports.
class NetlistTest : public ::testing::Test {
protected:
    void SetUp() override {
        ut::captureOutput(true);
        fm::reset();
        fm::addModel("m");
    }
    void TearDown() override {
        delete net;
        fm::reset();
        ut::captureOutput(false);
    }
    double block(const std::string& name) {
        blocks.push_back(fm::addBlock("m/" + name));
        return blocks.back();
    }
    // A line between new ports of blocks a and b; returns {a's port, b's port}.
    std::pair<double, double> link(std::size_t a, std::size_t b) {
        const double pa = fm::addPort(blocks[a], "RConn", "p" + std::to_string(ports++));
        const double pb = fm::addPort(blocks[b], "LConn", "p" + std::to_string(ports++));
        fm::connectPorts(pa, pb);
        return {pa, pb};
    }
    Netlist& make() {
        net = new Netlist(pmGetMachineDataList(fm::machineData("m", blocks)));
        return *net;
    }

    std::vector<double> blocks;
    int ports = 0;
    Netlist* net = nullptr;
};

TEST_F(NetlistTest, ElementsDegreesAndEdges) {
    for (const char* name : {"Bar", "B1", "B2", "B3"}) block(name);
    auto l1 = link(0, 1);
    link(0, 2);
    link(0, 3);
    link(1, 2);
    Netlist& n = make();
    ASSERT_EQ(n.getNumElements(), 4u);
    for (uint64_t k = 0; k < 4; ++k) {
        EXPECT_EQ(n.getElement(k)->getIndex(), k);
        EXPECT_EQ(n.getElement(k)->getBlockHandle(), blocks[k]);
        EXPECT_EQ(n.getElement(k)->getSimObject(), fm::blockObject(blocks[k]));
        EXPECT_EQ(n.getMark(k), 1);
    }
    // The reverse of the chain order, which is the drawing order.
    EXPECT_EQ(indices(n, 0), (std::vector<uint64_t>{3, 2, 1}));
    EXPECT_EQ(indices(n, 1), (std::vector<uint64_t>{2, 0}));
    EXPECT_EQ(n.getDegree(0), 3u);
    EXPECT_EQ(n.getDegree(1), 2u);
    EXPECT_EQ(n.getDegree(3), 1u);
    EXPECT_EQ(n.getNumEdges(), 4u);
    // Port handle 0 is the element's own port, port handle 1 the neighbour's.
    CNode* e = n.getNeighbour(0, 1);
    EXPECT_EQ(e->getPortHandle0(), l1.first);
    EXPECT_EQ(e->getPortHandle1(), l1.second);
    EXPECT_EQ(e->getBlockHandle(), blocks[1]);
    EXPECT_EQ(n.indexOf(n.getElement(2)), 2u);
    EXPECT_TRUE(raisesAssertion([&] { n.getNeighbour(2, 3); }));
    EXPECT_TRUE(raisesAssertion([&] { n.getMark(4); }));
    EXPECT_TRUE(raisesAssertion([&] { n.setMark(4, 0); }));
}

TEST_F(NetlistTest, ConnectionWithoutSimObjectIsLeftOut) {
    block("B1");
    block("B2");
    block("Scope");
    link(0, 1);
    link(0, 2);
    fm::setTakesPart(blocks[2], false);
    // The scope is not listed as a machine block either.
    net = new Netlist(pmGetMachineDataList(fm::machineData("m", {blocks[0], blocks[1]})));
    EXPECT_EQ(net->getDegree(0), 1u);
    EXPECT_EQ(net->getNumEdges(), 1u);
}

TEST_F(NetlistTest, UnlistedNeighbourIsAnAssertion) {
    block("B1");
    block("B2");
    link(0, 1);
    PMMachineData_tag* md = fm::machineData("m", {blocks[0]});
    EXPECT_TRUE(raisesAssertion([&] { Netlist n(pmGetMachineDataList(md)); }));
}

// A block the list holds twice is two elements; its neighbours name the first.
TEST_F(NetlistTest, ABlockListedTwiceIsNamedByItsFirstElement) {
    for (const char* name : {"B1", "B2", "B3"}) block(name);
    link(0, 1);
    link(2, 0);
    blocks.push_back(blocks[0]);
    Netlist& n = make();
    ASSERT_EQ(n.getNumElements(), 4u);
    EXPECT_EQ(indices(n, 1), (std::vector<uint64_t>{0}));
    EXPECT_EQ(indices(n, 2), (std::vector<uint64_t>{0}));
    EXPECT_EQ(indices(n, 3), (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(n.indexOf(n.getElement(3)), 0u);
}

TEST_F(NetlistTest, EmptyList) {
    Netlist n(nullptr);
    EXPECT_EQ(n.getNumElements(), 0u);
    EXPECT_EQ(n.getNumEdges(), 0u);
    EXPECT_EQ(n.getElements(), nullptr);
    CNode probe(nullptr, 1.0, -1.0, -1.0);
    EXPECT_EQ(n.indexOf(&probe), CNode::INVALID_INDEX);
    EXPECT_TRUE(raisesAssertion([&] { n.getMark(0); }));
}

// k (a branching bar) linked once to p and also to q and r.
TEST_F(NetlistTest, MergeIntoNeighbour) {
    for (const char* name : {"K", "P", "Q", "R"}) block(name);
    auto kp = link(0, 1);
    auto kq = link(0, 2);
    auto kr = link(0, 3);
    auto pq = link(1, 2);
    Netlist& n = make();
    const uint64_t k = 0, p = 1, q = 2, r = 3;
    ASSERT_EQ(indices(n, k), (std::vector<uint64_t>{r, q, p}));
    ASSERT_EQ(indices(n, p), (std::vector<uint64_t>{q, k}));
    ASSERT_EQ(indices(n, q), (std::vector<uint64_t>{p, k}));

    EXPECT_EQ(n.mergeIntoNeighbour(k, p), -1);
    // p: its entry for q, then k's entries for r and q appended at the end in k's list order.
    EXPECT_EQ(indices(n, p), (std::vector<uint64_t>{q, r, q}));
    auto it = n.getNeighbours(p)->begin();
    ++it;
    EXPECT_EQ((*it)->getPortHandle0(), kp.second);  // the port handle 1 of k's entry for p
    EXPECT_EQ((*it)->getPortHandle1(), kr.second);
    ++it;
    EXPECT_EQ((*it)->getPortHandle0(), kp.second);
    EXPECT_EQ((*it)->getPortHandle1(), kq.second);
    // q: its entry for p, then a copy of k's entry for p at the end, whose port handle 0 is
    // the port handle 1 of k's entry for q.
    EXPECT_EQ(indices(n, q), (std::vector<uint64_t>{p, p}));
    const CNode* added = n.getNeighbours(q)->back();
    EXPECT_EQ(added->getPortHandle0(), kq.second);
    EXPECT_EQ(added->getPortHandle1(), kp.second);
    EXPECT_EQ(n.getNeighbours(q)->front()->getPortHandle0(), pq.second);
    EXPECT_EQ(indices(n, r), (std::vector<uint64_t>{p}));
    EXPECT_EQ(n.getNeighbours(r)->back()->getPortHandle0(), kr.second);
    // k is gone.
    EXPECT_EQ(n.getElement(k), nullptr);
    EXPECT_EQ(n.getNeighbours(k), nullptr);
    EXPECT_EQ(n.getDegree(k), 4294967295u);
    EXPECT_EQ(n.getDegree(p), 3u);
    EXPECT_EQ(n.getDegree(q), 2u);
    EXPECT_EQ(n.getDegree(r), 1u);
    EXPECT_EQ(n.getNumElements(), 4u);
    EXPECT_EQ(n.getNumEdges(), 4u);
}

TEST_F(NetlistTest, RefusedMergesChangeNothing) {
    for (const char* name : {"K", "P", "Q"}) block(name);
    link(0, 1);
    link(0, 1);
    link(0, 2);
    Netlist& n = make();
    ut::clearCapturedOutput();
    n.print();
    const std::string before = ut::capturedOutput();
    EXPECT_EQ(n.mergeIntoNeighbour(0, 1), static_cast<int64_t>(CC_IllegalBlockCycleDetected));
    EXPECT_EQ(n.mergeIntoNeighbour(0, 1), 0x2C002B);
    EXPECT_EQ(n.mergeIntoNeighbour(2, 2), 0x2C002B);
    ut::clearCapturedOutput();
    n.print();
    EXPECT_EQ(ut::capturedOutput(), before);
    EXPECT_EQ(indices(n, 1), (std::vector<uint64_t>{0, 0}));
    // A neighbour that k is not linked to.
    EXPECT_TRUE(raisesAssertion([&] { n.mergeIntoNeighbour(1, 2); }));
}

TEST_F(NetlistTest, InsertElementIntoALink) {
    for (const char* name : {"G", "B", "X"}) block(name);
    link(0, 1);
    link(1, 2);
    Netlist& n = make();
    const uint64_t a = 0, b = 1;
    n.insertElement(a, b, 3);
    EXPECT_EQ(n.getNumElements(), 4u);
    EXPECT_EQ(indices(n, a), (std::vector<uint64_t>{3}));
    EXPECT_EQ(indices(n, b), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(indices(n, 3), (std::vector<uint64_t>{b, a}));
    EXPECT_EQ(n.getDegree(3), 2u);
    EXPECT_EQ(n.getMark(3), 1);
    EXPECT_EQ(n.getElement(3)->getIndex(), 3u);
    EXPECT_EQ(n.getElement(3)->getSimObject(), nullptr);
    EXPECT_EQ(n.getElement(3)->getBlockHandle(), -1.0);
    EXPECT_EQ(n.getNumEdges(), 2u);
    // The new element's entries are copies: they keep the link's port handles.
    EXPECT_EQ(n.getNeighbours(3)->front()->getBlockHandle(), blocks[b]);
    EXPECT_TRUE(raisesAssertion([&] { n.insertElement(1, 1, 4); }));
    EXPECT_TRUE(raisesAssertion([&] { n.insertElement(0, 3, 2); }));
    // An index beyond the next one would lie outside the grown arrays.
    EXPECT_TRUE(raisesAssertion([&] { n.insertElement(0, 3, 9); }));
}

TEST_F(NetlistTest, RedirectAndRemove) {
    for (const char* name : {"G1", "B1", "B2", "P"}) block(name);
    link(0, 1);
    link(0, 2);
    Netlist& n = make();
    n.redirectNeighbours(0, 3);
    EXPECT_EQ(indices(n, 1), (std::vector<uint64_t>{3}));
    EXPECT_EQ(indices(n, 2), (std::vector<uint64_t>{3}));
    // Pushed at the front in a's list order: a's list is [2, 1].
    EXPECT_EQ(indices(n, 3), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(indices(n, 0), (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(n.getDegree(3), 0u);  // the caller sets the degrees it relies on
    n.setDegree(3, 2);
    n.removeElement(n.getElement(1));
    EXPECT_EQ(indices(n, 3), (std::vector<uint64_t>{2}));
    EXPECT_EQ(n.getDegree(3), 1u);
    EXPECT_EQ(n.getDegree(1), 4294967295u);
    EXPECT_EQ(n.getElement(1), nullptr);
    EXPECT_EQ(n.getNumEdges(), 2u);
}

// A ground G linked to the weld W that stays, to J1 and twice to J2, moved over to P.
TEST_F(NetlistTest, MoveLinksLeavesTheKeptLinkAloneAndKeepsTheRelationSymmetric) {
    for (const char* name : {"G", "W", "J1", "J2", "P"}) block(name);
    link(0, 1);
    const auto toJ1 = link(0, 2);
    link(0, 3);
    link(0, 3);
    Netlist& n = make();
    n.moveLinks(0, 4, 1);
    EXPECT_EQ(indices(n, 0), (std::vector<uint64_t>{1}));
    EXPECT_EQ(n.getDegree(0), 1u);
    EXPECT_EQ(indices(n, 1), (std::vector<uint64_t>{0}));
    EXPECT_EQ(indices(n, 2), (std::vector<uint64_t>{4}));
    EXPECT_EQ(indices(n, 3), (std::vector<uint64_t>{4, 4}));
    // Pushed at the front in G's list order, [J2, J2, J1]: each once for each link.
    EXPECT_EQ(indices(n, 4), (std::vector<uint64_t>{2, 3, 3}));
    EXPECT_EQ(n.getDegree(4), 3u);
    // The moved entries keep the line's two ends.
    const CNode* entry = n.getNeighbour(4, 2);
    EXPECT_EQ(entry->getPortHandle0(), toJ1.first);
    EXPECT_EQ(entry->getPortHandle1(), toJ1.second);
    EXPECT_EQ(n.getNeighbour(2, 4)->getPortHandle1(), toJ1.first);
    EXPECT_EQ(n.getNumEdges(), 4u);
    EXPECT_TRUE(raisesAssertion([&] { n.moveLinks(4, 4, 1); }));
    EXPECT_TRUE(raisesAssertion([&] { n.moveLinks(0, 5, 1); }));
}

TEST_F(NetlistTest, PrintFormat) {
    block("A");
    block("B");
    link(0, 1);
    Netlist& n = make();
    ut::clearCapturedOutput();
    n.print();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "\nNetlist data:\n"
                  "[node   0, handle%7.5f] degree==  1 conn:   0 -> {  1 }\n"
                  "[node   1, handle%7.5f] degree==  1 conn:   1 -> {  0 }\n"
                  "\nnumber of edges = 1\n",
                  blocks[0], blocks[1]);
    EXPECT_EQ(ut::capturedOutput(), expected);
    ut::clearCapturedOutput();
    n.getElement(1)->print();
    EXPECT_EQ(ut::capturedOutput(), "1");
}

}  // namespace
