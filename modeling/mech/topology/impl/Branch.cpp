/*
 * Keeps one branch as a list of element indices that can grow at either end, together with the
 * child branches made from it.
 */
#include "mech/topology/Branch.hpp"

#include "corvex/ut.h"

CBranch::CBranch(CBranch* p) : parent(p) {}

CBranch::~CBranch() = default;

void CBranch::appendNode(std::size_t index) { nodes.push_back(index); }

void CBranch::addElement(std::size_t index) { nodes.push_front(index); }

CBranch* CBranch::createChildBranch() {
    // The child stores this branch as its parent, which links both directions.
    CBranch* child = new CBranch(this);
    childBranches.push_back(child);
    return child;
}

void CBranch::print() const {
    utPrintf("Branch {\n\tnNodes = %zu\n\tnchildBranches = %zu\n", nodes.size(), childBranches.size());
    utPrintf("\t");
    for (uint64_t node : nodes) utPrintf("%zu, ", static_cast<std::size_t>(node));
    utPrintf("\t}\n");
}
