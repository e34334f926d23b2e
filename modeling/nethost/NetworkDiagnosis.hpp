// Why a network's equations cannot determine its variables, or its initial values cannot start
// it, in words that name its elements, nodes and variables, for the errors of the DAE's
// construction and of its simulation: the refusal of a solver names a symptom, this names the
// cause.
#ifndef NETWORK_ENGINE_NETWORKDIAGNOSIS_HPP
#define NETWORK_ENGINE_NETWORKDIAGNOSIS_HPP

#include "coreutil/Exception.hpp"
#include "coreutil/Types.hpp"
#include "nethost/NetHostExport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeDynamicSystem.h"

namespace network_engine {

// What makes the dynamic system's equations singular, found without solving them, or empty
// when nothing is found. Two faults are looked for:
// - nodes whose potentials have no reference: a connected group of node variables (variables
//   of a scope that owns no element equation) that every equation holds only in differences,
//   its constant coefficients summing to zero in each row, no coefficient varying and none of
//   them differential, so that shifting them all together solves the equations as well;
// - a structure without a perfect matching of equations to variables on the union of the
//   patterns of dF/dX (constant and varying part) and the mass matrix: from its coarse
//   Dulmage-Mendelsohn decomposition, each connected part of the variables that no equation is
//   left to determine (but those of nodes without a reference) and of the equations that fix
//   some variables more than once.
// Each fault is a clause naming the variables, nodes and elements by their paths below the
// network, a long list cut after eight names; after four clauses the others are counted
// ("and 7996 more faults"). Linear in the patterns' entries, but for the matching's search.
NETHOST_EXPORT pmu::string diagnose_singular_network(NeDynamicSystem* ds);

// The DAE's algebraic equations that hold differential states and no algebraic one, and so fix
// those states outright (a voltage source across a capacitor, a current source in series with
// an inductor), read from its patterns of M and dF/dX: the index reduction turns only linear
// equations without a source term into constraints, and these leave the index above 1, where
// "ida" fails. A sentence naming their elements and the states, or empty when there are none.
NETHOST_EXPORT pmu::string diagnose_higher_index(NeDae* dae);

// Why the initial values cannot start a run: the equations above, and the constraints the index
// reduction found between the differential states (a rigid rack between an inertia and a
// mass), that the initial values break, with the inputs and the time of start. A sentence
// naming, for each kind, the states and the elements whose equations they break, or empty when
// nothing is broken (or the DAE cannot give its residuals).
NETHOST_EXPORT pmu::string diagnose_inconsistent_start(NeDae* dae, NeSystemInput const& start);

// The error with the diagnosis leading its text, its id and stack kept; a copy of the error
// when the diagnosis is empty.
NETHOST_EXPORT pmu::MessageException with_diagnosis(pmu::Exception const& error,
                                                    pmu::string const& diagnosis);

}  // namespace network_engine

#endif
