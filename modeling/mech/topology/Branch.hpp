// A branch of a machine's kinematic tree: the chain of connection-graph element indices between
// two branch points, with its parent and child branches. The tree owns and destroys every
// branch; a branch owns neither its children nor its engine record.
#ifndef MECH_TOPOLOGY_BRANCH_HPP
#define MECH_TOPOLOGY_BRANCH_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"

struct Branch;

class MECHBUILD_EXPORT CBranch : public pmu::AllocatorBase {
public:
    explicit CBranch(CBranch* parent);
    // Frees the two lists' cells only.
    ~CBranch();
    CBranch(const CBranch&) = delete;
    CBranch& operator=(const CBranch&) = delete;

    void appendNode(std::size_t index);
    // Puts the index in front: the tree of branches builds a branch from the root outwards,
    // so its list reads newest (farthest from the root) first.
    void addElement(std::size_t index);
    // A new branch whose parent is this one, appended to the child list.
    CBranch* createChildBranch();
    // "Branch {", the node and child counts, the node indices in chain order, "}".
    void print() const;

    const pmu::list<uint64_t>& getNodes() const { return nodes; }
    const pmu::list<CBranch*>& getChildBranches() const { return childBranches; }
    CBranch* getParent() const { return parent; }
    bool isLeaf() const { return childBranches.empty(); }
    Branch* getEngineBranch() const { return engineBranch; }
    void setEngineBranch(Branch* b) { engineBranch = b; }

private:
    pmu::list<uint64_t> nodes;
    pmu::list<CBranch*> childBranches;
    Branch* engineBranch = nullptr;
    CBranch* parent;
};

#endif
