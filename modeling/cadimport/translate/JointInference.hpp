// The constraint stage of a translation: every mate of the top model and of its flexible
// sub-assemblies is filed into the group of the pair of parts it connects, each group infers
// one joint, and the groups' report entries make up the translation report.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/translate/ConstrainToJoint.hpp"
#include "cadimport/translate/ModelNodes.hpp"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace pmi_toolkit {

class KNModel;

// Keyed by the placement keys of the pair's two sides (ModelNodes), the smaller first and a
// blank between them; a side that leads to no node has the empty key. The order of the keys
// is the tree's pre-order, the same in every run.
typedef std::map<std::string, boost::shared_ptr<ConstrainToJoint>> ConstrainGroups;

// Clears report, then adds each group's joint to the subsystem of the group's assembly and
// appends the report of each group that ended with code 4. Returns 0, or the code of a
// collection that could not finish (1, with the reason in report).
CADTOOLKIT_EXPORT int convertConstrainsToJoints(std::string& report,
                                                boost::shared_ptr<KNModel> model,
                                                boost::shared_ptr<CadModel> cadModel,
                                                const ModelNodes& modelNodes,
                                                JointedNodes& jointedNodes);

// Files the mates of the flexible sub-assemblies below assembly (first) and of assembly itself
// into groups. path leads from the top model to assembly, on entry and on return. Returns 0,
// or 1 with the reason in failure when a sub-assembly is placed inside itself or nests deeper
// than kMaxAssemblyDepth.
CADTOOLKIT_EXPORT int collectConstrainGroups(boost::shared_ptr<KNModel> model,
                                             boost::shared_ptr<CadModel> assembly,
                                             const ModelNodes& modelNodes, AssemComp& path,
                                             ConstrainGroups& groups, std::string& failure);

// The text naming the placement of one side of a mate of assembly below path, as used in the
// group keys.
CADTOOLKIT_EXPORT std::string constrainSideKey(const AssemComp& path, const AssemComp* comp,
                                               const ModelNodes& modelNodes);

}  // namespace pmi_toolkit
