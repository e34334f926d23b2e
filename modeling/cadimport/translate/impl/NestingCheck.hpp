// Shared by the stages that descend into flexible sub-assemblies.
#pragma once

#include "cadimport/translate/ModelNodes.hpp"

#include <string>

namespace pmi_toolkit {

// Empty when the sub-assembly placed by child may be entered below path; otherwise why not
// (it would contain itself, or the nesting is too deep).
std::string nestingFailure(const ModelNodes& modelNodes, const AssemComp& path,
                           const CadModelRef& child);

}  // namespace pmi_toolkit
