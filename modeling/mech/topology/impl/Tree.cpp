/*
 * Keeps a spanning tree as branches of element indices and gives the parent of an element.
 * buildTreeOfBranches follows the order from traversalOrder, adds an edge's element and then the
 * node's to the current branch, and starts child branches where the path splits. It ends with
 * finalize, which turns the branches into the parent table that getParent reads, so branches have
 * to be added before that.
 */
#include "mech/topology/Tree.hpp"

#include <utility>

#include "corvex/ut.h"
#include "mech/blocks/Edge.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/topology/Branch.hpp"

CTree::~CTree() {
    for (CBranch* b : fBranches) delete b;
    fBranches.clear();
}

// The tree owns the branch from here on and deletes it in the destructor, so a branch may be added
// once.
void CTree::addBranch(CBranch* branch) { fBranches.push_front(branch); }

void CTree::finalize(std::size_t n) {
    if (fFinalized) throwAssertion("tree", __LINE__, "!finalized", nullptr);
    fNumElements = n;
    fParents.resize(n);
    // An element keeps itself as parent if it is in no branch or if the walk up ends at it.
    for (std::size_t i = 0; i < n; ++i) fParents[i] = i;
    pmu::vector<bool> visited(n, false);
    for (const CBranch* b : fBranches) {
        if (b->getNodes().empty()) continue;
        const uint64_t front = b->getNodes().front();
        MECH_ASSERT(front < n, "tree");
        if (visited[front]) continue;
        // From the newest element towards the root, through the ancestor branches up to the
        // first element an earlier walk reached: from there on the parents are set.
        bool havePrevious = false;
        uint64_t previous = 0;
        bool joined = false;
        for (const CBranch* br = b; br && !joined; br = br->getParent())
            for (uint64_t x : br->getNodes()) {
                MECH_ASSERT(x < n, "tree");
                // The link is set before the visited test, so a walk that joins an earlier one is
                // still tied to it. Say a parent branch lists 3, 2 and its children 5, 4 and 7, 6:
                // one walk gives 5, 4 and 3 the parents 4, 3 and 2, the other gives 7 and 6 the
                // parents 6 and 3 and stops at 3.
                if (havePrevious) fParents[previous] = x;
                if (visited[x]) {
                    joined = true;
                    break;
                }
                visited[x] = true;
                previous = x;
                havePrevious = true;
            }
    }
    fFinalized = true;
}

void CTree::countBranches(std::size_t& leaves, std::size_t& inner) const {
    leaves = 0;
    inner = 0;
    for (const CBranch* b : fBranches) ++(b->isLeaf() ? leaves : inner);
}

void CTree::print() const {
    utPrintf("\nParent relations\n");
    utPrintf("\nNode Degree\n");
    int k = 0;
    for (const CBranch* b : fBranches) {
        utPrintf("branch %d -> { ", k++);
        b->print();
        utPrintf("}\n");
    }
    utPrintf("\n");
}

std::size_t CTree::getParent(std::size_t i) const {
    if (i >= fNumElements) throwAssertion("tree", __LINE__, "i < numElements", nullptr);
    return static_cast<std::size_t>(fParents[i]);
}

// Marking a node when it is stacked keeps it from being stacked twice. On a tree the result is
// depth first, a parent before its children, with the last connection followed first.
pmu::vector<const MechObj*> traversalOrder(const MechGraph& graph, uint64_t root) {
    pmu::vector<const MechObj*> order;
    order.reserve(graph.numNodes());
    pmu::vector<bool> visited(graph.numNodes(), false);
    pmu::list<uint64_t> stack;
    stack.push_front(root);
    visited[root] = true;
    while (!stack.empty()) {
        const uint64_t x = stack.front();
        stack.pop_front();
        order.push_back(graph.nodePayload(x));
        for (const auto& c : graph.connections(x))
            if (!visited[c.neighbour]) {
                visited[c.neighbour] = true;
                stack.push_front(c.neighbour);
            }
    }
    return order;
}

// Relies on graph being a tree and on root having at most one connection, as no further path from
// root is stacked. Root itself goes into no branch. nodeOfObject and branchPoints are indexed by
// object, not by node.
void buildTreeOfBranches(const MechGraph& graph, const pmu::vector<MechGraphNode>& nodeOfObject, uint64_t root,
                         const pmu::vector<bool>& branchPoints, CTree& tree, std::size_t n) {
    const pmu::vector<const MechObj*> order = traversalOrder(graph, root);
    uint64_t cur = root;
    CBranch* branch = new CBranch(nullptr);
    tree.addBranch(branch);
    pmu::list<std::pair<uint64_t, CBranch*>> stack;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const MechObj* x = order[k];
        const uint64_t i = nodeOfObject[x->getIndex()].index();
        const uint64_t e = graph.findEdge(cur, i);
        branch->addElement(graph.edgePayload(e)->getIndex());
        branch->addElement(x->getIndex());
        const uint64_t d = graph.degree(i);
        if (d == 1) {
            // A leaf: the walk goes on from the most recently stacked branch point.
            if (!stack.empty()) {
                cur = stack.front().first;
                branch = stack.front().second;
                stack.pop_front();
            }
        } else if (d == 2 && !branchPoints[x->getIndex()]) {
            cur = i;
        } else {
            // At degree 4 three paths lead on: two are stacked and the third is followed at once.
            // A marked branch point of degree 2 stacks nothing but still starts a new branch.
            for (uint64_t c = 0; c + 2 < d; ++c) {
                CBranch* child = branch->createChildBranch();
                stack.push_front(std::make_pair(i, child));
                tree.addBranch(child);
            }
            CBranch* child = branch->createChildBranch();
            tree.addBranch(child);
            branch = child;
            cur = i;
        }
    }
    if (!stack.empty()) throwAssertion("spanning_tree", __LINE__, "stck.empty()", nullptr);
    tree.finalize(n);
}
