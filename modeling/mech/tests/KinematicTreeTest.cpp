// The kinematic graph of a machine's bodies and edges (made from the netlist of a test
// diagram: dangling edges, self edges, a third body, edge removal) and the tree of branches
// (the decomposition of a traversal from the root, branch points, the parent relation).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/MechGraph.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/Tree.hpp"
#include "EdgeFixture.hpp"
#include "StubMechObj.hpp"
#include "TestKernel.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace ut = corvex_standin::ut;
using mechtest::assertsWith;
using mechtest::StubMechObj;
using mechtest::TestKernel;

// An edge that is nothing but its place in the graph.
class TestEdge : public CEdge {
public:
    using CEdge::CEdge;
    MechClass getMechClass() const override { return JOINT; }
    void* getExecData() override { return nullptr; }
    pmu::list<MechObj*>* getSensors() override { return nullptr; }
    pmu::list<MechObj*>* getActuators() override { return nullptr; }
    unsigned int getEngineDimension() const override { return 0; }
    pmu::list<BlockStateMgr*>* createStateMgrs() override { return nullptr; }
    MechObjEventData* getEventData() override { return nullptr; }
    void compile(RuntimeDataManipulator*) override {}
    void postCompile(RuntimeDataManipulator*, Tree*, MechObj**) override {}
    CEdge* cut(const MechObj*, const MechObj*) override { return nullptr; }
};

// Objects by index: bodies (B...), grounds (G...) and edges (anything else), either drawn as
// a test diagram whose netlist the graph is made from, or put into a graph by hand.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ut::captureOutput(true);
        fm::reset();
        fm::addModel("m");
    }
    void TearDown() override {
        for (MechObj* o : objects) delete o;
        for (TestKernel* k : kernels) delete k;
        delete netlist;
        fm::reset();
        ut::captureOutput(false);
    }

    std::size_t object(const std::string& name) {
        const double h = fm::addBlock("m/" + name);
        blocks.push_back(h);
        kernels.push_back(new TestKernel(h, "m/" + name));
        const std::size_t i = objects.size();
        if (name[0] == 'B' || name[0] == 'G')
            objects.push_back(new StubMechObj(kernels.back(), i, name[0] == 'B' ? BODY : GROUND));
        else
            objects.push_back(new TestEdge(kernels.back(), i));
        return i;
    }
    void addObjects(std::initializer_list<const char*> names) {
        for (const char* n : names) object(n);
    }
    void line(std::size_t a, std::size_t b) {
        const double pa = fm::addPort(blocks[a], "RConn", "p" + std::to_string(ports++));
        const double pb = fm::addPort(blocks[b], "LConn", "p" + std::to_string(ports++));
        fm::connectPorts(pa, pb);
    }
    const CEdge* edge(std::size_t i) const { return static_cast<const CEdge*>(objects[i]); }

    // The graph of the diagram's netlist over the edges in index order.
    void build() {
        netlist = new Netlist(pmGetMachineDataList(fm::machineData("m", blocks)));
        pmu::list<const CEdge*> edges;
        for (MechObj* o : objects)
            if (o->getMechClass() == JOINT) edges.push_back(static_cast<const CEdge*>(o));
        buildMechGraph(*netlist, objects.data(), edges, graph, dangling);
    }

    // Node of each object made by hand, in the order given.
    void nodes(std::initializer_list<std::size_t> ids) {
        for (std::size_t i : ids) graph.addNode(objects[i]);
    }
    uint64_t nodeOf(std::size_t i) const { return nodesByObject(graph, objects.size())[i].index(); }
    void link(std::size_t e, std::size_t a, std::size_t b) { graph.addEdge(edge(e), nodeOf(a), nodeOf(b)); }
    // Links {edge, a, b}, in order.
    void links(std::initializer_list<std::array<std::size_t, 3>> all) {
        for (const auto& l : all) link(l[0], l[1], l[2]);
    }

    std::vector<double> blocks;
    std::vector<TestKernel*> kernels;
    std::vector<MechObj*> objects;
    int ports = 0;
    Netlist* netlist = nullptr;
    MechGraph graph;
    pmu::list<const CEdge*> dangling;
};

std::vector<uint64_t> connectionEdges(const MechGraph& g, uint64_t n) {
    std::vector<uint64_t> out;
    for (const auto& c : g.connections(n)) out.push_back(c.edge);
    return out;
}

// ---- the graph

TEST_F(GraphTest, AnEdgeOfOneBodyDanglesAndItsBodyIsStillANode) {
    addObjects({"G0", "J1", "B2", "J3", "B4", "J5"});
    line(0, 1);
    line(1, 2);
    line(2, 3);
    line(3, 4);
    line(4, 5);  // J5 reaches B4 only
    build();
    ASSERT_EQ(graph.numNodes(), 3u);
    // Nodes in the order the bodies are first met (a netlist lists an element's neighbours in
    // the reverse of the drawing order), edges in edge-list order.
    EXPECT_EQ(graph.nodePayload(0), objects[2]);
    EXPECT_EQ(graph.nodePayload(1), objects[0]);
    EXPECT_EQ(graph.nodePayload(2), objects[4]);
    ASSERT_EQ(graph.numEdges(), 2u);
    EXPECT_EQ(graph.edgePayload(0), edge(1));
    EXPECT_EQ(graph.edgePayload(1), edge(3));
    ASSERT_EQ(dangling.size(), 1u);
    EXPECT_EQ(dangling.front(), edge(5));
    EXPECT_EQ(graph.degree(2), 1u);

    const auto byObject = nodesByObject(graph, objects.size());
    ASSERT_EQ(byObject.size(), objects.size() + 1);
    EXPECT_EQ(byObject[4].index(), 2u);
    EXPECT_FALSE(byObject[1].valid());
    const auto edgeByObject = edgesByObject(graph, objects.size());
    EXPECT_EQ(edgeByObject[3].index(), 1u);
    EXPECT_EQ(*edgeByObject[3], edge(3));
}

TEST_F(GraphTest, AnEdgeWhoseTwoPortsReachOneBodyIsListedTwice) {
    addObjects({"B0", "J1"});
    line(0, 1);
    line(1, 0);
    build();
    ASSERT_EQ(graph.numNodes(), 1u);
    ASSERT_EQ(graph.numEdges(), 1u);
    EXPECT_EQ(graph.edgeFirst(0), graph.edgeSecond(0));
    EXPECT_EQ(connectionEdges(graph, 0), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(graph.degree(0), 2u);
    EXPECT_TRUE(dangling.empty());
}

TEST_F(GraphTest, AThirdBodyOfOneEdgeIsAnAssertionNamingTheEdge) {
    addObjects({"B0", "J1", "B2", "B3"});
    line(0, 1);
    line(1, 2);
    line(1, 3);
    EXPECT_TRUE(assertsWith([&] { build(); }, "cnt < 2"));
    EXPECT_NE(ut::capturedOutput().find("m/J1"), std::string::npos);
}

TEST_F(GraphTest, RemovingAnEdgeRenumbersTheLaterEdgesEverywhere) {
    addObjects({"B0", "B1", "B2", "J3", "J4", "J5"});
    nodes({0, 1, 2});
    link(3, 0, 1);
    link(4, 1, 2);
    link(5, 2, 0);
    graph.removeEdge(0);
    ASSERT_EQ(graph.numEdges(), 2u);
    EXPECT_EQ(graph.edgePayload(0), edge(4));
    EXPECT_EQ(graph.edgePayload(1), edge(5));
    EXPECT_EQ(connectionEdges(graph, 0), (std::vector<uint64_t>{1}));
    EXPECT_EQ(connectionEdges(graph, 1), (std::vector<uint64_t>{0}));
    EXPECT_EQ(connectionEdges(graph, 2), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(graph.nodePayload(2), objects[2]);
    EXPECT_EQ(graph.findEdge(nodeOf(2), nodeOf(0)), 1u);
    EXPECT_TRUE(assertsWith([&] { graph.findEdge(nodeOf(0), nodeOf(1)); }, "cli != cl.end()"));
}

// Edges, their ends and every node's connections (edge and neighbour), in order.
std::vector<std::vector<uint64_t>> graphText(const MechGraph& g) {
    std::vector<std::vector<uint64_t>> text;
    for (uint64_t k = 0; k < g.numEdges(); ++k)
        text.push_back({reinterpret_cast<uintptr_t>(g.edgePayload(k)), g.edgeFirst(k), g.edgeSecond(k)});
    for (uint64_t n = 0; n < g.numNodes(); ++n) {
        text.emplace_back();
        for (const auto& c : g.connections(n)) text.back().insert(text.back().end(), {c.edge, c.neighbour});
    }
    return text;
}

// A triangle with a double edge and an edge from a node to itself: removing a set of edges at
// once leaves what removing them one by one leaves.
TEST_F(GraphTest, RemovingEdgesAtOnceIsRemovingThemOneByOne) {
    addObjects({"B0", "B1", "B2", "J3", "J4", "J5", "J6", "J7", "J8"});
    nodes({0, 1, 2});
    links({{3, 0, 1}, {4, 1, 2}, {5, 1, 1}, {6, 2, 0}, {7, 0, 1}, {8, 2, 1}});
    MechGraph oneByOne = graph;
    for (uint64_t k : {4u, 2u, 1u}) oneByOne.removeEdge(k);
    graph.removeEdges(pmu::vector<bool>{false, true, true, false, true, false});
    EXPECT_EQ(graphText(graph), graphText(oneByOne));
    EXPECT_EQ(graph.numEdges(), 3u);
    EXPECT_EQ(graph.findEdge(nodeOf(1), nodeOf(2)), 2u);
}

// ---- the tree of branches

// The cut-free graph of the objects and its tree from the root ground, with the root and its
// first neighbour as branch points (and any others given).
class TreeTest : public GraphTest {
protected:
    void buildTree(std::size_t root, std::initializer_list<std::size_t> extraBranchPoints = {}) {
        pmu::vector<bool> points(objects.size(), false);
        const uint64_t r = nodeOf(root);
        const uint64_t e = graph.connections(r).front().edge;
        points[graph.nodePayload(graph.edgeFirst(e))->getIndex()] = true;
        points[graph.nodePayload(graph.edgeSecond(e))->getIndex()] = true;
        for (std::size_t i : extraBranchPoints) points[i] = true;
        buildTreeOfBranches(graph, nodesByObject(graph, objects.size()), r, points, tree, objects.size());
    }
    static std::vector<uint64_t> elements(const CBranch* b) {
        return std::vector<uint64_t>(b->getNodes().begin(), b->getNodes().end());
    }
    std::vector<CBranch*> branches() const {
        return std::vector<CBranch*>(tree.getBranches().begin(), tree.getBranches().end());
    }
    void expectParents(const std::vector<std::size_t>& parents) {
        for (std::size_t i = 0; i < parents.size(); ++i) EXPECT_EQ(tree.getParent(i), parents[i]) << "object " << i;
    }

    CTree tree;
};

TEST_F(TreeTest, ARootChainGivesTheRootBranchAndOneChild) {
    // Root ground, weld W, body V, joint J1, body B1.
    addObjects({"G0", "W1", "BV2", "J3", "B4"});
    nodes({0, 2, 4});
    link(1, 0, 2);
    link(3, 2, 4);
    buildTree(0);
    const std::vector<CBranch*> b = branches();
    ASSERT_EQ(b.size(), 2u);
    // The list holds the child first; the root branch [V, W] front first.
    EXPECT_EQ(elements(b[1]), (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(b[1]->getParent(), nullptr);
    EXPECT_EQ(elements(b[0]), (std::vector<uint64_t>{4, 3}));
    EXPECT_EQ(b[0]->getParent(), b[1]);
    ASSERT_EQ(b[1]->getChildBranches().size(), 1u);
    EXPECT_EQ(b[1]->getChildBranches().front(), b[0]);
    expectParents({0, 1, 1, 2, 3});
    std::size_t leaves = 9, inner = 9;
    tree.countBranches(leaves, inner);
    EXPECT_EQ(leaves, 1u);
    EXPECT_EQ(inner, 1u);
}

TEST_F(TreeTest, ABodyWithThreeTreeJointsMakesTwoChildren) {
    // G0 -W1- BV2 -J3- BX4, and BX4 -J5- B6, BX4 -J7- B8.
    addObjects({"G0", "W1", "BV2", "J3", "BX4", "J5", "B6", "J7", "B8"});
    nodes({0, 2, 4, 6, 8});
    link(1, 0, 2);
    link(3, 2, 4);
    link(5, 4, 6);
    link(7, 4, 8);
    buildTree(0);
    const std::vector<CBranch*> b = branches();
    ASSERT_EQ(b.size(), 4u);
    // Made in order: root, V's child, X's stacked child, X's continued child; listed newest
    // first. The traversal follows the last connection of X first (J7), in the continued child.
    EXPECT_EQ(elements(b[3]), (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(elements(b[2]), (std::vector<uint64_t>{4, 3}));
    EXPECT_EQ(elements(b[0]), (std::vector<uint64_t>{8, 7}));
    EXPECT_EQ(elements(b[1]), (std::vector<uint64_t>{6, 5}));
    EXPECT_EQ(b[0]->getParent(), b[2]);
    EXPECT_EQ(b[1]->getParent(), b[2]);
    EXPECT_EQ(b[2]->getChildBranches().size(), 2u);
    expectParents({0, 1, 1, 2, 3, 4, 5, 4, 7});
    std::size_t leaves = 0, inner = 0;
    tree.countBranches(leaves, inner);
    EXPECT_EQ(leaves, 2u);
    EXPECT_EQ(inner, 2u);
}

// Branches two levels below a branch point: each element's parent is the element next to it
// towards the root, whichever branch is walked first.
TEST_F(TreeTest, BranchesBelowBranchesHaveTheirParentsTowardsTheRoot) {
    // G0 -W1- BV2 -J3- BX4; BX4 -J5- BY6, BX4 -J7- B8; BY6 -J9- B10, BY6 -J11- B12.
    addObjects({"G0", "W1", "BV2", "J3", "BX4", "J5", "BY6", "J7", "B8", "J9", "B10", "J11", "B12"});
    nodes({0, 2, 4, 6, 8, 10, 12});
    links({{1, 0, 2}, {3, 2, 4}, {5, 4, 6}, {7, 4, 8}, {9, 6, 10}, {11, 6, 12}});
    buildTree(0);
    EXPECT_EQ(branches().size(), 6u);
    expectParents({0, 1, 1, 2, 3, 4, 5, 4, 7, 6, 9, 6, 11});
}

TEST_F(TreeTest, TheEndOfACutEdgeEndsItsBranch) {
    // A chain G0 -W1- BV2 -J3- B4 -J5- B6 whose B4 closed a loop (a cut edge's end).
    addObjects({"G0", "W1", "BV2", "J3", "B4", "J5", "B6"});
    nodes({0, 2, 4, 6});
    link(1, 0, 2);
    link(3, 2, 4);
    link(5, 4, 6);
    buildTree(0, {4});
    const std::vector<CBranch*> b = branches();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(elements(b[1]), (std::vector<uint64_t>{4, 3}));
    EXPECT_EQ(elements(b[0]), (std::vector<uint64_t>{6, 5}));
    expectParents({0, 1, 1, 2, 3, 4, 5});
}

TEST_F(TreeTest, ALoopLeftInTheGraphLeavesABranchOnTheStack) {
    // BV2 and B4 joined by two joints: nothing cut, so V's third connection never ends a branch.
    addObjects({"G0", "W1", "BV2", "J3", "B4", "J5"});
    nodes({0, 2, 4});
    link(1, 0, 2);
    link(3, 2, 4);
    link(5, 4, 2);
    EXPECT_TRUE(assertsWith([&] { buildTree(0); }, "stck.empty()"));
}

TEST_F(TreeTest, FinalizeOnceAndOnlyKnownElements) {
    addObjects({"G0", "W1", "BV2"});
    nodes({0, 2});
    link(1, 0, 2);
    buildTree(0);
    EXPECT_TRUE(tree.isFinalized());
    EXPECT_TRUE(assertsWith([&] { tree.finalize(3); }, "!finalized"));
    EXPECT_TRUE(assertsWith([&] { tree.getParent(3); }, "i < numElements"));
    ut::clearCapturedOutput();
    tree.print();
    EXPECT_EQ(ut::capturedOutput(),
              "\nParent relations\n\nNode Degree\nbranch 0 -> { Branch {\n\tnNodes = 2\n\tnchildBranches = 0\n\t2, 1, "
              "\t}\n}\n\n");
}

}  // namespace
