// The spanning forest of one machine's kinematic graph and the cut edges: every joint or
// constraint that closes a loop is cut, the others form a tree from the root ground, from which
// the tree of branches is made. The tree is Kruskal's, over the edges in a fixed preference
// order (joints before constraints, joints not flagged "CutJoint" before flagged ones, lighter
// joints first); the sort is stable, so edges that compare equal keep the order of the edge
// list and the cut does not change from one compile to the next. Gear constraints learn their
// gear paths on the way. Every intermediate lives for one call.
#ifndef MECH_TOPOLOGY_SPANNINGTREE_HPP
#define MECH_TOPOLOGY_SPANNINGTREE_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/topology/MechGraph.hpp"

class CEdge;
class CGearConstraint;
class CTree;
class MechObj;
class Netlist;

// A cut edge and the payloads of its two graph nodes: its neighbours in the order of its
// netlist neighbour list, not its base and follower.
struct MECHBUILD_EXPORT CutRecord {
    const CEdge* edge;
    const MechObj* first;
    const MechObj* second;
};

// Disjoint sets of a graph's node positions, without path compression; on equal sizes the
// first node's root stays the root.
class MECHBUILD_EXPORT Union_Find : public pmu::AllocatorBase {
public:
    explicit Union_Find(uint64_t count);

    uint64_t find(uint64_t x) const;
    // Joins the sets of the two roots (r1 of an edge's first node, r2 of its second).
    void unite(uint64_t r1, uint64_t r2);
    uint64_t setSize(uint64_t root) const { return fSize[root]; }
    uint64_t numberOfComponents() const { return fComponents; }
    // The components numbered by their lowest node position, each with its nodes ascending;
    // made once ("componentId.size() == numberOfComponents()").
    void buildComponents();
    const pmu::vector<pmu::vector<uint64_t>>& getComponents() const { return fComponentLists; }

private:
    uint64_t fCount;
    pmu::vector<uint64_t> fParent;
    pmu::vector<uint64_t> fSize;
    uint64_t fComponents;
    pmu::vector<pmu::vector<uint64_t>> fComponentLists;
};

// Whether edge a comes before edge b in the spanning tree's preference: constraints last,
// then (between two joints) the preferred ones first, the "CutJoint" ones last, and lighter
// joints first (CJoint::updateWeight). preferred: one flag per object index.
struct MECHBUILD_EXPORT CompareEdges {
    explicit CompareEdges(const pmu::vector<bool>& preferred) : fPreferred(preferred) {}
    bool operator()(const CEdge* a, const CEdge* b) const;
    pmu::vector<bool> fPreferred;
};

// Kruskal's spanning forest of the graph, made by the constructor.
class MECHBUILD_EXPORT Kruskal : public pmu::AllocatorBase {
public:
    Kruskal(const MechGraph& graph, const pmu::vector<bool>& preferred);

    uint64_t numberOfTrees() const { return fSets.numberOfComponents(); }
    // Appends the tree's edges in the order they joined it; requires a single tree
    // ("numberOfTrees() == 1").
    void getTree(pmu::list<const CEdge*>& out) const;
    // The edges incident to the nodes of component k, by ascending position, each once.
    pmu::vector<uint64_t> getComponentEdges(uint64_t k);
    // Throws CC_SubmachineNotGrounded for every component without a ground, gathered in one
    // error (the assertion "forestNode.size() > 0" when every component has one).
    [[noreturn]] void reportForest();

private:
    const MechGraph& fGraph;
    Union_Find fSets;
    pmu::list<const CEdge*> fTree;
};

// Gives every gear constraint among the graph's edges its gear path: its two bodies, their
// gear joints (revolute or cylindrical, GearValidator::isValidGearJoint) and the common third
// body both lead to; appends each gear to gears in edge order. A gear without such a body is
// CC_InvalidGearConfiguration on the gear's block.
MECHBUILD_EXPORT void setUpGearPaths(const MechGraph& graph, const pmu::vector<MechGraphEdge>& edgeOfObject,
                                     pmu::list<CGearConstraint*>& gears);

// The spanning tree of the machine: edges are its joints and then its constraints in bin
// order, root its root ground (already welded to the permeating body). Appends the cut edges
// to cuts and the edges with fewer than two bodies to dangling, and fills and finalizes the
// tree of branches. A machine part that does not reach the root is CC_SubmachineNotGrounded.
MECHBUILD_EXPORT void computeSpanningTree(const Netlist& netlist, MechObj* const* objects,
                                          const pmu::list<const CEdge*>& edges, const MechObj* root,
                                          pmu::list<CutRecord>& cuts, pmu::list<const CEdge*>& dangling,
                                          CTree& tree);

#endif
