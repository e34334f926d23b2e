// Where a joint inferred from mates sits: the mechanism node and reference point of each side
// of a mate, and the base and follower points chosen from the mates' own points and the
// freedom left. All points are in the top model's coordinates.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/translate/MateGeometry.hpp"
#include "cadimport/translate/ModelNodes.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace pmi_toolkit {

class ConstrainToJoint;

// The deepest placement along prefix + comp (below prefix) that has a node: ref becomes its
// reference and node its node, a Subsystem being replaced by its root body (created with the
// default units on first use); key, when given, becomes its placement key. When none has a
// node, ref and key become empty and node is left as passed.
CADTOOLKIT_EXPORT void findBodyOfComponent(const AssemComp& prefix, const AssemComp* comp,
                                           const ModelNodes& modelNodes,
                                           boost::shared_ptr<KNBase>& node,
                                           boost::shared_ptr<CadModelRef>& ref,
                                           std::string* key = nullptr);

// The node of one side of a mate of the group (empty when it has none) and the side's
// reference point: the centre of gravity of its part, or of the group's assembly when comp is
// null or empty.
CADTOOLKIT_EXPORT void resolveConstrainSide(const ConstrainToJoint& group,
                                            const ModelNodes& modelNodes, const AssemComp* comp,
                                            boost::shared_ptr<KNBase>& node, double* point);

// The base and follower points of the group's joint (three values each).
CADTOOLKIT_EXPORT void computeJointLocation(const ConstrainToJoint& group, const DofSet& rotation,
                                            const DofSet& translation, double* base,
                                            double* follower);

// Takes P1, P2 as base and follower and accepts them, unless rotations are free, the
// rotation code is not 0 and the translation code is not 3: then only codes -2/-2 set them,
// provisionally.
CADTOOLKIT_EXPORT bool selectJointPoints(int freeRotations, int32_t rotationCode,
                                         int32_t translationCode, const double* p1,
                                         const double* p2, double* base, double* follower);

// The point of line CD nearest to line AB; false (out unwritten) when the lines are parallel
// or one is a single point.
CADTOOLKIT_EXPORT bool closestPointOnLine(const double* a, const double* b, const double* c,
                                          const double* d, double* out);

}  // namespace pmi_toolkit
