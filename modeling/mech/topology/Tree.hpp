// The kinematic tree of a machine as a tree of branches: maximal runs of alternating joints and
// bodies between branch points (CBranch), with the parent of every object of the machine. It is
// made from the cut-free kinematic graph by a traversal from the root and a decomposition of
// that order into branches, and is then only read: every post-compile finds the joint before a
// body and the body before a joint through getParent.
#ifndef MECH_TOPOLOGY_TREE_HPP
#define MECH_TOPOLOGY_TREE_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/topology/MechGraph.hpp"
#include "mech/topology/Netlist.hpp"

class CBranch;

class MECHBUILD_EXPORT CTree final : public NetlistAllocated, public Tree {
public:
    CTree() = default;
    // Destroys every branch.
    ~CTree();
    CTree(const CTree&) = delete;
    CTree& operator=(const CTree&) = delete;

    // Puts the branch in front of the list; the tree owns it.
    void addBranch(CBranch* branch);
    // The parent of every element 0 to n - 1: the element before it on the way from the root.
    // An element in no branch, and the oldest element of the root branch, is its own parent.
    // A second call is the assertion "!finalized".
    void finalize(std::size_t n);
    // Branches without children and branches with children.
    void countBranches(std::size_t& leaves, std::size_t& inner) const;
    // The debug print through the host console.
    void print() const;

    // The parent's object index; an index outside the finalized elements is the assertion
    // "i < numElements".
    std::size_t getParent(std::size_t i) const override;
    std::size_t getNumElements() const { return fNumElements; }
    bool isFinalized() const { return fFinalized; }
    // The most recently added first.
    const pmu::list<CBranch*>& getBranches() const { return fBranches; }

private:
    std::size_t fNumElements = 0;
    pmu::vector<uint64_t> fParents;
    pmu::list<CBranch*> fBranches;
    bool fFinalized = false;
};

// The payloads of the nodes in visit order from the root node: a node is visited when it is
// taken off a stack, and its unvisited neighbours are pushed in connection order, so on a tree
// the children of a body are visited in the reverse order of its connections.
MECHBUILD_EXPORT pmu::vector<const MechObj*> traversalOrder(const MechGraph& graph, uint64_t root);

// Cuts the traversal order of the cut-free graph into branches, adds them to the tree and
// finalizes it with n elements. branchPoints: one flag per object index (the ends of cut edges,
// the root and its first neighbour); nodeOfObject: the node of each object index. Branch
// elements are pushed at the front, so a branch read from its end runs away from the root.
MECHBUILD_EXPORT void buildTreeOfBranches(const MechGraph& graph,
                                          const pmu::vector<MechGraphNode>& nodeOfObject,
                                          uint64_t root, const pmu::vector<bool>& branchPoints,
                                          CTree& tree, std::size_t n);

#endif
