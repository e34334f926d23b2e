/*
 * Holds the name and node id of mechanism nodes; an empty node id is ignored, so an id can be
 * replaced but not cleared.
 */
#include "cadimport/mechanism/KNBase.hpp"

namespace pmi_toolkit {

KNBase::KNBase() = default;
KNBase::KNBase(const std::string& n) : name(n) {}
KNBase::~KNBase() = default;

const std::string& KNBase::getName() const { return name; }

void KNBase::setName(const std::string& n) { name = n; }

void KNBase::setNodeID(std::string id) {
    if (!id.empty())
        nodeID = std::move(id);
}

Link::Link() = default;
Link::~Link() = default;

}  // namespace pmi_toolkit
