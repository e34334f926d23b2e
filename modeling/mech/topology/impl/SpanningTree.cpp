/*
 * Splits the machine graph into a spanning tree and the edges that must be cut to open its loops.
 * computeSpanningTree builds the graph, resolves the gear paths, and lets Kruskal choose tree
 * edges in the order given by CompareEdges, with Union_Find telling which nodes are already
 * joined. More than one tree is reported as ungrounded parts of the machine. The remaining edges
 * become cut records and leave the graph, and what is left is decomposed into branches.
 */
#include "mech/topology/SpanningTree.hpp"

#include <algorithm>

#include "mech/blocks/Constraint.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/blocks/GearConstraint.hpp"
#include "mech/blocks/GeneralJoint.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/Tree.hpp"

namespace {

const char* const kSpanningTree = "spanning_tree";
const char* const kKruskal = "kruskal";

}  // namespace

// ---- Union_Find

Union_Find::Union_Find(uint64_t count) : fCount(count), fParent(count), fSize(count, 1), fComponents(count) {
    for (uint64_t i = 0; i < count; ++i) fParent[i] = i;
}

// Walks up to the root without shortening the path; joining by size in unite keeps these paths
// short.
uint64_t Union_Find::find(uint64_t x) const {
    while (fParent[x] != x) x = fParent[x];
    return x;
}

// Both arguments must be different roots as returned by find, because sizes are kept up to date at
// roots only. Roots of sizes 3 and 2 give one root of size 5; on a tie r1 stays the root.
void Union_Find::unite(uint64_t r1, uint64_t r2) {
    if (fSize[r1] >= fSize[r2]) {
        fParent[r2] = r1;
        fSize[r1] += fSize[r2];
    } else {
        fParent[r1] = r2;
        fSize[r2] += fSize[r1];
    }
    --fComponents;
}

void Union_Find::buildComponents() {
    // The lists are built once, so call this after the last unite; later joins would not show in
    // them.
    if (!fComponentLists.empty()) return;
    pmu::map<uint64_t, uint64_t> componentId;  // root to component number
    // Going up through the elements numbers the components by their lowest member: the sets {0, 2}
    // and {1} become component 0 with 0, 2 and component 1 with 1.
    for (uint64_t i = 0; i < fCount; ++i) {
        const uint64_t root = find(i);
        auto it = componentId.find(root);
        if (it == componentId.end()) {
            it = componentId.insert(std::make_pair(root, static_cast<uint64_t>(fComponentLists.size()))).first;
            fComponentLists.emplace_back();
        }
        fComponentLists[it->second].push_back(i);
    }
    if (componentId.size() != numberOfComponents())
        throwAssertion("union_find", __LINE__, "componentId.size() == numberOfComponents()", nullptr);
}

// ---- CompareEdges

bool CompareEdges::operator()(const CEdge* a, const CEdge* b) const {
    // Constraints sort behind all joints, and this is decided before the flags and the joint
    // casts. Two constraints compare as equal, which the sort needs for a consistent order.
    if (a->getMechClass() == CONSTRAINT) return false;
    if (b->getMechClass() == CONSTRAINT) return true;
    const bool aPreferred = a->getIndex() < fPreferred.size() && fPreferred[a->getIndex()];
    const bool bPreferred = b->getIndex() < fPreferred.size() && fPreferred[b->getIndex()];
    // Next come flagged edges before unflagged ones, then joints not marked as cut joints, then
    // the lower weight.
    if (aPreferred || bPreferred) return aPreferred && !bPreferred;
    const auto* ja = dynamic_cast<const CJoint*>(a);
    const auto* jb = dynamic_cast<const CJoint*>(b);
    MECH_ASSERT(ja != NULL && jb != NULL, kSpanningTree);
    const bool aCut = ja->isCutJoint();
    const bool bCut = jb->isCutJoint();
    if (aCut || bCut) return !aCut && bCut;
    return ja->updateWeight() < jb->updateWeight();
}

// ---- Kruskal

Kruskal::Kruskal(const MechGraph& graph, const pmu::vector<bool>& preferred)
    : fGraph(graph), fSets(graph.numNodes()) {
    // The edge positions in preference order.
    pmu::vector<uint64_t> order(graph.numEdges());
    for (uint64_t k = 0; k < graph.numEdges(); ++k) order[k] = k;
    const CompareEdges compare(preferred);
    // Edges that compare equal keep their graph order, so the choice of tree is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
        return compare(graph.edgePayload(a), graph.edgePayload(b));
    });
    for (uint64_t k : order) {
        // A tree over 4 nodes is complete with 3 edges. Adding 1 on the left avoids an unsigned
        // underflow for a graph without nodes.
        if (fTree.size() + 1 >= graph.numNodes()) break;
        const uint64_t r2 = fSets.find(graph.edgeSecond(k));
        const uint64_t r1 = fSets.find(graph.edgeFirst(k));
        // Both ends are already joined, so this edge would close a loop; it stays out of the tree.
        if (r1 == r2) continue;
        fSets.unite(r1, r2);
        fTree.push_back(graph.edgePayload(k));
    }
    if (graph.numNodes() == 0) return;
    // The set that holds node 0, not node 0's own size entry, which is stale once node 0 has
    // been joined below another root.
    const bool v1 = fSets.setSize(fSets.find(0)) == graph.numNodes();
    const bool v2 = fSets.numberOfComponents() == 1;
    if (v1 != v2) throwAssertion(kKruskal, __LINE__, "v1==v2", nullptr);
}

void Kruskal::getTree(pmu::list<const CEdge*>& out) const {
    if (numberOfTrees() != 1) throwAssertion(kKruskal, __LINE__, "numberOfTrees() == 1", nullptr);
    out.insert(out.end(), fTree.begin(), fTree.end());
}

pmu::vector<uint64_t> Kruskal::getComponentEdges(uint64_t k) {
    fSets.buildComponents();
    // An edge is met from both of its ends; the set keeps it once. Edges left out of the tree are
    // included, as the walk uses the whole graph.
    pmu::set<uint64_t> edges;
    for (uint64_t node : fSets.getComponents()[k])
        for (const auto& c : fGraph.connections(node)) edges.insert(c.edge);
    return pmu::vector<uint64_t>(edges.begin(), edges.end());
}

// Does not return: it throws one accumulated error covering each component without a ground,
// naming its bodies and edges, or an assertion if there is no such component.
void Kruskal::reportForest() {
    fSets.buildComponents();
    ErrExcept* holder = nullptr;
    try {
        const auto& components = fSets.getComponents();
        for (uint64_t k = 0; k < components.size(); ++k) {
            bool grounded = false;
            for (uint64_t node : components[k])
                if (fGraph.nodePayload(node)->getMechClass() == GROUND) grounded = true;
            if (grounded) continue;
            pmu::vector<const MechObj*> blocks;
            for (uint64_t node : components[k]) blocks.push_back(fGraph.nodePayload(node));
            for (uint64_t edge : getComponentEdges(k)) blocks.push_back(fGraph.edgePayload(edge));
            pmu::string text;
            for (const MechObj* o : blocks) text += "'" + o->getFullName() + "'\n";
            auto* error = new ErrExcept(CC_SubmachineNotGrounded, text.c_str());
            for (const MechObj* o : blocks) error->addBlock(o->getBlock());
            ErrExcept::accumulate(holder, error);
        }
    } catch (...) {
        // The errors gathered so far are still owned here, so they are freed if building the next
        // one throws.
        delete holder;
        throw;
    }
    if (!holder) throwAssertion(kSpanningTree, __LINE__, "forestNode.size() > 0", nullptr);
    throw holder;
}

// ---- Gear paths

void setUpGearPaths(const MechGraph& graph, const pmu::vector<MechGraphEdge>& edgeOfObject,
                    pmu::list<CGearConstraint*>& gears) {
    for (uint64_t k = 0; k < graph.numEdges(); ++k) {
        const CEdge* e = graph.edgePayload(k);
        if (e->getMechClass() != CONSTRAINT) continue;
        const auto* constraint = dynamic_cast<const CConstraint*>(e);
        if (constraint == NULL) throwAssertion(kSpanningTree, __LINE__, "constraint != NULL", nullptr);
        if (constraint->getConstraintType() != GEARCONSTRAINTTYPE) continue;
        // The graph holds read-only views of the machine's objects; the gear is the machine's.
        auto* gear = const_cast<CGearConstraint*>(dynamic_cast<const CGearConstraint*>(constraint));
        if (gear == NULL) throwAssertion(kSpanningTree, __LINE__, "gear != NULL", nullptr);
        const MechGraphEdge& edge = edgeOfObject[gear->getIndex()];
        const uint64_t first = graph.edgeFirst(edge.index());
        const uint64_t second = graph.edgeSecond(edge.index());
        const MechObj* baseBody = gear->getBaseBody();
        // The graph does not promise which end is the base body, so the ends are sorted out here.
        const bool baseFirst = graph.nodePayload(first) == baseBody;
        const uint64_t baseNode = baseFirst ? first : second;
        const uint64_t followerNode = baseFirst ? second : first;
        const MechObj* followerBody = graph.nodePayload(followerNode);
        const CEdge* baseJoint = nullptr;
        const CEdge* followerJoint = nullptr;
        const MechObj* carrier = nullptr;
        // Looks for a joint at the base body and one at the follower body that lead to the same
        // third body, the carrier. If joints connect base 1 to body 3 and follower 2 to body 3,
        // body 3 is the carrier.
        for (const auto& c : graph.connections(baseNode)) {
            // Tested before baseJoint is assigned again, so the pair of joints found with the
            // carrier survives both loops.
            if (carrier) break;
            baseJoint = GearValidator::isValidGearJoint(graph.edgePayload(c.edge));
            if (!baseJoint) continue;
            const MechObj* other = getOtherBody(baseJoint, graph.nodePayload(baseNode));
            for (const auto& f : graph.connections(followerNode)) {
                if (carrier) break;
                followerJoint = GearValidator::isValidGearJoint(graph.edgePayload(f.edge));
                if (followerJoint && getOtherBody(followerJoint, followerBody) == other) carrier = other;
            }
        }
        if (!carrier) {
            const void* block = gear->getBlock();
            throw new ErrExcept(&block, block ? 1 : 0, CC_InvalidGearConfiguration);
        }
        gear->setGearPath(const_cast<MechObj*>(graph.nodePayload(baseNode)), const_cast<MechObj*>(followerBody),
                          const_cast<CEdge*>(baseJoint), const_cast<CEdge*>(followerJoint),
                          const_cast<MechObj*>(carrier));
        gears.push_back(gear);
    }
}

// ---- The spanning tree

void computeSpanningTree(const Netlist& netlist, MechObj* const* objects, const pmu::list<const CEdge*>& edges,
                         const MechObj* root, pmu::list<CutRecord>& cuts, pmu::list<const CEdge*>& dangling,
                         CTree& tree) {
    MechGraph graph;
    buildMechGraph(netlist, objects, edges, graph, dangling);
    const std::size_t n = netlist.getNumElements();
    const pmu::vector<MechGraphEdge> edgeOfObject = edgesByObject(graph, n);
    const pmu::vector<MechGraphNode> nodeOfObject = nodesByObject(graph, n);

    pmu::list<CGearConstraint*> gears;
    setUpGearPaths(graph, edgeOfObject, gears);
    pmu::vector<bool> preferred(n, false);
    for (const CGearConstraint* gear : gears) preferred[gear->getIndex()] = true;

    Kruskal kruskal(graph, preferred);
    if (kruskal.numberOfTrees() != 1) {
        // This call throws, so the code below can count on a single tree.
        kruskal.reportForest();
    }
    pmu::list<const CEdge*> treeEdges;
    kruskal.getTree(treeEdges);
    pmu::vector<bool> isTreeEdge(n + 1, false);
    for (const CEdge* e : treeEdges) isTreeEdge[e->getIndex()] = true;

    pmu::vector<bool> branchPoints(n, false);
    pmu::vector<bool> cutEdges(graph.numEdges(), false);
    for (uint64_t k = 0; k < graph.numEdges(); ++k) {
        const CEdge* e = graph.edgePayload(k);
        // Tree edges stay in the graph; any other edge is a cut. Three bodies joined in a ring by
        // three joints give two tree edges and one cut, whose two bodies become branch points.
        if (e->getIndex() < n + 1 && isTreeEdge[e->getIndex()]) continue;
        const MechObj* first = graph.nodePayload(graph.edgeFirst(k));
        const MechObj* second = graph.nodePayload(graph.edgeSecond(k));
        cutEdges[k] = true;
        branchPoints[first->getIndex()] = true;
        branchPoints[second->getIndex()] = true;
        cuts.push_back(CutRecord{e, first, second});
    }
    // Removed only after the loop, which reads edges by their position in the graph.
    graph.removeEdges(cutEdges);

    MECH_ASSERT(root != NULL && root->getIndex() < nodeOfObject.size(), kSpanningTree);
    const MechGraphNode& rootNode = nodeOfObject[root->getIndex()];
    // A root without a remaining connection is an assertion, since front() below needs one.
    MECH_ASSERT(rootNode.valid() && !graph.connections(rootNode.index()).empty(), kSpanningTree);
    // Read after the cuts are gone, so this is a tree edge and its far end really is the first
    // neighbour within the tree.
    const uint64_t firstEdge = graph.connections(rootNode.index()).front().edge;
    branchPoints[graph.nodePayload(graph.edgeFirst(firstEdge))->getIndex()] = true;
    branchPoints[graph.nodePayload(graph.edgeSecond(firstEdge))->getIndex()] = true;
    buildTreeOfBranches(graph, nodeOfObject, rootNode.index(), branchPoints, tree, n);
}
