// A mate group: the mates that connect one pair of parts, with the assembly whose constraint
// list supplied them and the path from the top model down to that assembly. The group infers
// the one joint that connects the pair.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/Constrain.hpp"
#include "cadimport/translate/MateGeometry.hpp"
#include "cadimport/translate/ModelNodes.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace pmi_toolkit {

class Joint;
class KNModel;

class CADTOOLKIT_EXPORT ConstrainToJoint {
public:
    ConstrainToJoint(boost::shared_ptr<CadModel> assembly, const AssemComp& path);
    virtual ~ConstrainToJoint();

    // Classifies the mate and appends its record.
    void addConstrain(boost::shared_ptr<Constrain> constrain);
    // Appends "Constrained Parts: ", "Constrain Name: " and "Error Details: " lines and a rule
    // of 81 hyphens, each ending with a line feed.
    void appendReportEntry(const std::vector<std::string>& partNames,
                           const std::string& constrainName, const std::string& details);

    // Builds the group's joint and inserts both its nodes into jointedNodes. code becomes 0,
    // or 4 when the mates could not be represented as asked; a weld then stands in and one
    // report entry says why. When a side of the pair has no mechanism node no joint can be
    // built: the result is empty, code 4, and the report entry says so. When both sides are
    // one node (parts of one rigid body) the result is empty with code 0.
    boost::shared_ptr<Joint> inferJoint(int32_t& code, boost::shared_ptr<KNModel> model,
                                        const ModelNodes& modelNodes,
                                        JointedNodes& jointedNodes);
    // The pair id of the labels of the two components: each the second names along the
    // component's path as long as the placements have nodes, joined by ":"; the smaller label
    // first, then ":-:", then the larger.
    std::string makeJointNodeId(const ModelNodes& modelNodes, const AssemComp* comp1,
                                const AssemComp* comp2) const;

    boost::shared_ptr<CadModel> assembly;
    std::vector<ConstrainDofCodes> dofCodes;  // one per mate, in the order added
    std::string report;
    AssemComp assemblyPath;  // top model down to assembly; empty for the top model
};

// Empty when the free degrees of freedom can be carried by one joint, else the reason.
CADTOOLKIT_EXPORT std::string checkSerialCombination(const DofSet& rotation,
                                                     const DofSet& translation);

}  // namespace pmi_toolkit
