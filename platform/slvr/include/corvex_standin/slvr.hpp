// Control of the solver-package stand-in: injected step errors, extra solvers for tests, and
// counts. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_SLVR_HPP
#define CORVEX_STANDIN_SLVR_HPP

#include <string>
#include <vector>

#include "corvex/slvr.hpp"

namespace corvex_standin {
namespace slvr {

// From now on, the atStep-th call of step (counting from 1) of every solver created raises an
// error of the given code with the text "Injected solver error" before it advances: the solver
// hands it to its system's handleSolverError and returns what remains (and, when the system
// clears it, takes the step). Several injections may be active, at different steps.
SLVR_EXPORT void injectError(unsigned code, long atStep);

// Adds a solver named name, whose parameter descriptions are params in that order. It is not
// a dynamic-equation solver: createSolver gives a plain slvrSolver.
SLVR_EXPORT void addSolver(const std::string& name, const std::vector<std::string>& params);

// Solvers alive now, and step calls made since the last reset.
SLVR_EXPORT long liveSolvers();
SLVR_EXPORT long stepCalls();

// Forgets injections, added solvers and counts.
SLVR_EXPORT void reset();

}  // namespace slvr
}  // namespace corvex_standin

#endif
