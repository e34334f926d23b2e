// The kinematic graph of one machine: its bodies (grounds and the permeating body included) as
// nodes and the joints and constraints between two of them as edges. It lives for one
// spanning-tree computation: filled from the edge objects and the netlist by MechGraphBuilder,
// read, stripped of its cut edges and walked into the tree of branches.
#ifndef MECH_TOPOLOGY_MECHGRAPH_HPP
#define MECH_TOPOLOGY_MECHGRAPH_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/topology/AdjacencyList.hpp"

class CEdge;
class MechObj;
class Netlist;

typedef Adjacency_List<const MechObj*, const CEdge*> MechGraph;
typedef Adjacency_Iterator<Node_Modifier<MechGraph>> MechGraphNode;
typedef Adjacency_Iterator<Edge_Modifier<MechGraph>> MechGraphEdge;

// Makes the nodes and edges of the edges it is applied to, in order. A body becomes a node the
// first time it is met (also through a dangling edge); an edge element with two neighbouring
// bodies becomes an edge, one with fewer goes to the dangling list. Every netlist neighbour of
// an edge element must be a body of the object table.
class MECHBUILD_EXPORT MechGraphBuilder {
public:
    MechGraphBuilder(const Netlist& netlist, MechObj* const* objects, MechGraph* graph,
                     pmu::list<const CEdge*>& dangling);

    // A third neighbouring body is the assertion "cnt < 2" with the edge's full path.
    void operator()(const CEdge* edge);

private:
    const Netlist& fNetlist;
    MechObj* const* fObjects;
    MechGraph* fGraph;
    pmu::list<const CEdge*>& fDangling;
    pmu::vector<MechGraphNode> fNodeOfObject;  // by object index; invalid until the node is made
};

// Runs a builder over the edges in list order.
MECHBUILD_EXPORT void buildMechGraph(const Netlist& netlist, MechObj* const* objects,
                                     const pmu::list<const CEdge*>& edges, MechGraph& graph,
                                     pmu::list<const CEdge*>& dangling);

// n + 1 entries: at the object index of node k's payload the node {k, graph}; invalid
// iterators elsewhere. The same for the edges.
MECHBUILD_EXPORT pmu::vector<MechGraphNode> nodesByObject(const MechGraph& graph, std::size_t n);
MECHBUILD_EXPORT pmu::vector<MechGraphEdge> edgesByObject(const MechGraph& graph, std::size_t n);

// The edge's follower body when body is its base body, its base body when body is its follower
// body (the base is tested first); any other body is the assertion
// "body1 == (const MechObj *) edge->getFollowerBody()".
MECHBUILD_EXPORT const MechObj* getOtherBody(const CEdge* edge, const MechObj* body);

#endif
