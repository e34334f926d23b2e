// The description of the engine's C structures that generated code rebuilds: the Mechanism
// record and everything it reaches (branches, bodies, joints, constraints, their engine records,
// sensors and actuators, splines, machine data), field by field in declaration order, with the
// element counts of arrays and the two fields whose target type a sibling "type" field
// chooses. The structure-table generator walks a live Mechanism by it; each structure matches
// the record of the same name in mech/data/EngineRecords.h up to its last described field.
#ifndef MECH_CODEGEN_MECHANISMTYPES_HPP
#define MECH_CODEGEN_MECHANISMTYPES_HPP

#include "ircodegen/structgen/brax_cg.hpp"
#include "mech/MechBuildExport.hpp"

// Adds the structures and the polymorphic types "JointEngine" and "ConstraintEngine" to the
// registry and returns the structure "Mechanism", the root of every walk. Meant for an empty
// registry; a second call on the same registry would append every field again.
MECHBUILD_EXPORT brax_cg::struct_type& describeMechanismTypes(brax_cg::context& registry);

#endif
