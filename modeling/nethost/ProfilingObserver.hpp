// The profiling observer of the solver libraries: the dynamic system, each solver-system stage
// and the DAE that ne_dae_create builds with it are replaced by copies whose callbacks log their
// entry and exit with the host profiler.
#ifndef NETWORK_ENGINE_PROFILINGOBSERVER_HPP
#define NETWORK_ENGINE_PROFILINGOBSERVER_HPP

#include "netsolver/netsolver/NeSolverSystem.h"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// A new observer over a new profiler, logging from now on. Log names: "ne_ds_" and the method
// name for the dynamic system, the stage prefix ("ne_ss_crude_", ...) and the callback name for
// a solver system, "ne_dae_" and the method name for the DAE, "ne_sim_" and the callback name
// for a simulator.
//
// The caller holds one reference, given back by the observer's destroy; a profiled DAE takes
// that reference over. Every profiled record holds a reference of its own, so that a dynamic
// or solver system that outlives its DAE still logs; the profiler goes with the last reference.
NETHOST_EXPORT NeSolverSystemObserver* create_profiling_observer();

}  // namespace network_engine

#endif
