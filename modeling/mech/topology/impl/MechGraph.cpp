/*
 * Builds a graph whose edges are the edge objects of the machine and whose nodes are the objects
 * beside them in the netlist. An edge with fewer than two such neighbours goes to the dangling
 * list instead. The two table functions then lead from an object index back to its graph node or
 * edge.
 */
#include "mech/topology/MechGraph.hpp"

#include "mech/blocks/Edge.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/topology/Netlist.hpp"

namespace {
const char* const kSource = "spanning_tree";
}

MechGraphBuilder::MechGraphBuilder(const Netlist& netlist, MechObj* const* objects, MechGraph* graph,
                                   pmu::list<const CEdge*>& dangling)
    : fNetlist(netlist),
      fObjects(objects),
      fGraph(graph),
      fDangling(dangling),
      fNodeOfObject(netlist.getNumElements()) {}

void MechGraphBuilder::operator()(const CEdge* edge) {
    uint64_t ends[2] = {0, 0};
    int count = 0;
    const NodeList* neighbours = fNetlist.getNeighbours(edge->getIndex());
    if (neighbours) {
        for (const CNode* entry : *neighbours) {
            MechObj* obj = fObjects[entry->getIndex()];
            if (obj == edge) continue;
            if (count >= 2) throwAssertion(kSource, __LINE__, "cnt < 2", edge->getFullName().c_str());
            const std::size_t k = obj->getIndex();
            // A node is made when an edge first reaches the object, so an object without edges
            // gets none, while the single neighbour of a dangling edge does get one.
            if (!fNodeOfObject[k].valid()) fNodeOfObject[k] = MechGraphNode(fGraph->addNode(obj), fGraph);
            ends[count++] = fNodeOfObject[k].index();
        }
    }
    if (count == 2) fGraph->addEdge(edge, ends[0], ends[1]);
    else fDangling.push_back(edge);
}

void buildMechGraph(const Netlist& netlist, MechObj* const* objects, const pmu::list<const CEdge*>& edges,
                    MechGraph& graph, pmu::list<const CEdge*>& dangling) {
    MechGraphBuilder builder(netlist, objects, &graph, dangling);
    for (const CEdge* e : edges) builder(e);
}

pmu::vector<MechGraphNode> nodesByObject(const MechGraph& graph, std::size_t n) {
    // Entries start out invalid and stay so for objects that are not nodes of the graph, so test
    // valid() before using one.
    pmu::vector<MechGraphNode> table(n + 1);
    for (uint64_t k = 0; k < graph.numNodes(); ++k) table[graph.nodePayload(k)->getIndex()] = MechGraphNode(k, &graph);
    return table;
}

pmu::vector<MechGraphEdge> edgesByObject(const MechGraph& graph, std::size_t n) {
    pmu::vector<MechGraphEdge> table(n + 1);
    for (uint64_t k = 0; k < graph.numEdges(); ++k) table[graph.edgePayload(k)->getIndex()] = MechGraphEdge(k, &graph);
    return table;
}

// Works from either end; a body that is neither end is an assertion.
const MechObj* getOtherBody(const CEdge* edge, const MechObj* body) {
    if (body == edge->getBaseBody()) return edge->getFollowerBody();
    if (body != static_cast<const MechObj*>(edge->getFollowerBody()))
        throwAssertion(kSource, __LINE__, "body1 == (const MechObj *) edge->getFollowerBody()", nullptr);
    return edge->getBaseBody();
}
