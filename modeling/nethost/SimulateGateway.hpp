// The simulation of a DAE host object under a named solver of the host's solver package: row
// 18 of the function table and the run driver it calls.
#ifndef NETWORK_ENGINE_SIMULATEGATEWAY_HPP
#define NETWORK_ENGINE_SIMULATEGATEWAY_HPP

#include "coreutil/Types.hpp"
#include "corvex/cx.h"
#include "corvex/slvr.hpp"
#include "nethost/NeSysOde.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Runs the solver on the wrapper from times[0] to times[1] in intervals no longer than the
// solver's "MaxStepSize" (else "FixedStepSize"): the initial conditions at the start, the
// output recorded at the start, after every step and, after a zero-crossing event and its mode
// solve, at the event time. Raises a pmu::MessageException for a missing or unusable step
// bound, a step that fails or does not advance time, and a failing output; times must hold two
// finite elements.
NETHOST_EXPORT void runSimulation(pmu::vector<double> const& times, NeSysOde& ode, slvrDynEqnSolver& solver);

// The message id of a solver error: its mnemonic with the eight characters from position 7
// replaced by ":", or the whole mnemonic when it is too short for that.
NETHOST_EXPORT pmu::string solver_error_id(char const* mnemonic);

// (Dae, solver name, times, parameters[, input function]) -> times[, outputs[, states]].
extern "C" NETHOST_EXPORT void simulateGateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs);

}  // namespace network_engine

#endif
