// Control of the solver-package stand-in: injected step errors, extra solvers for tests, the
// check of Jacobian patterns, the solvers' starting derivatives, and counts. Only stand-ins,
// tests and benchmarks include this header.
//
// The factorisation of the Newton matrix a·M - dF/dx ("ida": a = cj; "beuler": a = 1/h) is
// chosen when a solver is created, on the union of the system's two patterns: sparse (KLU in
// "ida", which keeps its symbolic analysis for the solver's life and refactorises on it;
// UMFPACK in "beuler", its symbolic analysis kept too) for a system of at least 8 states
// ("ida") or 50 states ("beuler") whose union pattern holds at most a quarter of the n²
// entries; otherwise dense (SUNDIALS' dense LU in "ida", LAPACK's in "beuler"). The solvers'
// parameter "LinearSolver", the text "auto" (the default), "dense" or "sparse", forces the
// choice; when it is "auto", the environment setting CORVEX_SLVR_LINEAR_SOLVER with the same
// texts does (empty or unset: the rule). Another text in either refuses the solver. Read back
// with getParameter, "LinearSolver" is the text of the factorisation in use, "dense" or
// "sparse".
#ifndef CORVEX_STANDIN_SLVR_HPP
#define CORVEX_STANDIN_SLVR_HPP

#include <cstdint>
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

// The environment setting that forces the factorisation of every solver created.
constexpr const char* kLinearSolverSetting = "CORVEX_SLVR_LINEAR_SOLVER";

// While on (off after a reset), every evaluation of a system's Jacobian is checked against
// difference quotients of its forcing function in every column: an entry of dF/dx that is not
// zero and that the Jacobian's pattern does not hold ends the step with the error 0x320005
// ("NESolvr_ERRCODEjacobian:PatternMissesEntry"), naming its row and column, instead of being
// dropped from the Newton matrix. It costs n + 1 forcing evaluations per Jacobian: for tests.
SLVR_EXPORT void checkJacobianPatterns(bool on);

// The Newton matrix a·M - dF/dx of a system at (x, t) as the solvers assemble it: dense
// (column-major, n x n), and on the union of the system's two patterns (column starts, rows
// ascending within each column, values). fault names what went wrong when there is none.
struct NewtonMatrices {
    std::vector<double> dense;
    std::vector<int32_t> columnStarts, rows;
    std::vector<double> values;
    std::string fault;
};
// False, with out.fault set, when the system's patterns are not those of an n x n matrix or
// its mass-matrix or Jacobian callback fails.
SLVR_EXPORT bool newtonMatrices(slvrImpSysODE& system, double a, const double* x, double t,
                                NewtonMatrices& out);
// Where the two forms differ, in words: the first entry of the union pattern whose value is not
// the dense one's, or the first entry of the dense form off that pattern that is not zero.
// Empty when they agree entry for entry.
SLVR_EXPORT std::string newtonMatricesDiffer(const NewtonMatrices& m);

// The derivatives x' at (x, t) that "ida" starts from, into xp: the system's own
// (computeDerivatives), those of its algebraic states (the columns of the mass matrix without a
// non-zero entry) replaced by the rates that keep its algebraic equations (the rows without one)
// satisfied: dF_a/dx_a · x_a' = -(dF_a/dt + dF_a/dx_d · x_d'), dF/dt a difference quotient of F
// in time towards the system's stop time. A system whose algebraic block cannot be solved keeps
// its own rates. Null, or the error of a callback at t (not handed to the system). For code that
// drives SUNDIALS itself beside the package and must start as it does.
SLVR_EXPORT slvrError* startDerivatives(slvrImpSysODE& system, const double* x, double t,
                                        double* xp);

// Solvers alive now, and step calls made since the last reset.
SLVR_EXPORT long liveSolvers();
SLVR_EXPORT long stepCalls();

// Forgets injections, added solvers and counts.
SLVR_EXPORT void reset();

}  // namespace slvr
}  // namespace corvex_standin

#endif
