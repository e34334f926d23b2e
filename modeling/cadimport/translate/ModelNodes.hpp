// The working maps of one conversion: the mechanism node made for each placement of the CAD
// tree, and the nodes that some joint of the conversion already connects.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/mechanism/KNBase.hpp"

#include <boost/shared_ptr.hpp>

#include <map>
#include <set>
#include <string>

namespace pmi_toolkit {

// Maps each placement (the chain of references from the top model down to one placed model;
// the empty chain is the top model itself) to its mechanism node: the top Subsystem, a Body
// for a part or rigid sub-assembly, a Subsystem for a flexible sub-assembly. Placements, not
// models, are the keys, so two references to one model keep their own nodes.
//
// A placement is named by its placement key: the child indices along the chain, each as
// "/" and eight decimal digits, or "/" for the top model. Keys sort in pre-order of the tree
// and do not depend on where objects lie in memory.
class CADTOOLKIT_EXPORT ModelNodes {
public:
    explicit ModelNodes(boost::shared_ptr<CadModel> top);

    boost::shared_ptr<CadModel> getTopModel() const { return top; }

    // The key of the chain made by all references of prefix followed by the first count
    // references of comp (comp may be null when count is 0); empty when that chain is not a
    // path of the tree.
    std::string placementKey(const AssemComp& prefix, const AssemComp* comp,
                             unsigned long count) const;
    std::string placementKey(const AssemComp& path) const;

    // Replaces any node the placement has.
    void setNode(const AssemComp& path, boost::shared_ptr<KNBase> node);
    // Empty when the key has no node.
    boost::shared_ptr<KNBase> getNode(const std::string& key) const;
    boost::shared_ptr<KNBase> getNode(const AssemComp& path) const;

    // True when model is the top model or the model of a reference on path: entering it
    // below path would place it inside itself.
    bool isOnPath(const AssemComp& path, const CadModel* model) const;

private:
    boost::shared_ptr<CadModel> top;
    std::map<std::string, boost::shared_ptr<KNBase>> nodes;
};

// Flexible sub-assemblies nest at most this deep in a translation.
constexpr unsigned long kMaxAssemblyDepth = 256;

// Compared by ownership, so two pointers to one node are one entry.
typedef std::set<boost::shared_ptr<KNBase>> JointedNodes;

}  // namespace pmi_toolkit
