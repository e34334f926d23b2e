// The host class "SolverVariable": a variable or branch that a component's set-up function
// declared through the equation builder, with its initial condition.
#ifndef NETWORK_ENGINE_SOLVERVARIABLEOBC_HPP
#define NETWORK_ENGINE_SOLVERVARIABLEOBC_HPP

#include "corvex/obd.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// "display" and "initial_condition" (a data-manager value; a value set is required, and one in
// an affine unit is refused with "network_engine:initial_condition:AffineUnitsDisallowed").
// The objects wrap kernel variables that the kernel builder owns; the host cannot construct
// them ("In SolverVariableObc::createClassSpecificObject.").
class NETHOST_EXPORT SolverVariableObc : public LibraryMadeObc {
public:
    // Made and added to the application on the first call.
    static SolverVariableObc* get();

private:
    SolverVariableObc();
};

// A new host object over the variable on every call, which the host's handles made of it own.
NETHOST_EXPORT OBInterface* get_solver_variable_interface(SolverVariable& variable);

}  // namespace network_engine

#endif
