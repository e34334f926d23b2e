// Declarations shared by the modules of the solver-package stand-in.
#ifndef CORVEX_SLVR_INTERNAL_HPP
#define CORVEX_SLVR_INTERNAL_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "corvex/slvr.hpp"

namespace corvex_standin {
namespace slvr {
namespace impl {

// Codes of the package's own refusals (not exchanged with systems).
constexpr unsigned kUnknownSolver = 0x320001u;
constexpr unsigned kUnsupportedSystem = 0x320002u;
constexpr unsigned kBadParameter = 0x320003u;
constexpr unsigned kIntegrationFailure = 0x320004u;
constexpr unsigned kPatternMissesEntry = 0x320005u;

// The range a parameter's value must lie in. A Factorisation value is one of the texts "auto",
// "dense" and "sparse", kept as its Factorisation number.
enum class Range {
    Positive,
    NonNegative,
    PositiveOrInf,
    NonNegativeOrInf,
    Order,
    Count,
    Flag,
    Factorisation
};

// How a solver factorises its Newton matrix a·M - dF/dx.
enum Factorisation { kAutomatic = 0, kDense = 1, kSparse = 2 };

struct ParamDef {
    const char* name;
    double defaultValue;
    Range range;
};

// The union of the compressed-column patterns of a system's mass matrix M and Jacobian J =
// dF/dx (the rows of each column ascending and distinct), with where each entry of M and of J
// lies in it, so that a·M + b·J is assembled in one pass without a dense intermediate.
class NewtonPattern {
public:
    // From the system's two patterns; false, with the fault in words, when either is not a
    // pattern of an n x n matrix of its stated number of entries.
    bool build(const slvrImpSysODE& system, std::string& fault);

    int size() const { return fN; }
    int nnz() const { return static_cast<int>(fIr.size()); }
    const std::vector<int32_t>& columnStarts() const { return fJc; }
    const std::vector<int32_t>& rows() const { return fIr; }
    // values (nnz() of them) = a·M + b·J, M and J given as the values of their own patterns.
    void assemble(double* values, double a, const double* mass, double b, const double* jac) const;

private:
    int fN = 0;
    std::vector<int32_t> fJc, fIr;
    std::vector<int32_t> fMassAt, fJacAt;
};

// Sparse factorisation for a choice of kSparse, or of kAutomatic for a system of at least
// minStates states whose Newton pattern holds at most a quarter of the n² entries; below that a
// dense LU is the faster. The solvers' minima come from timing both on chains of cells: KLU
// under IDA wins from about 8 states, UMFPACK's factorisation in every Newton iteration of
// backward Euler from about 50.
bool useSparse(int choice, const NewtonPattern& pattern, int minStates);
constexpr int kIdaSparseStates = 8;
constexpr int kBeulerSparseStates = 50;

// The check of Jacobian patterns that the stand-in's control turns on: difference quotients of
// the system's forcing function in every column, against the entries the Jacobian's pattern
// holds. Its buffers are made on the first check.
class PatternCheck {
public:
    // Null, or the package's error for the first entry of dF/dx at (x, t) that is not zero and
    // that the pattern does not hold (or the forcing function's own error).
    slvrError* check(slvrImpSysODE& system, const double* x, double t);

private:
    std::vector<double> fF0, fF1, fX;
    std::vector<char> fHeld;
};

class DynSolver;
using SolverMaker = DynSolver* (*)(slvrImpSysODE* system, std::map<std::string, double> values,
                                   NewtonPattern pattern);

// One solver of the package: its name, its parameters in its own order and its maker (null for
// a solver that integrates nothing, such as those a test adds).
struct SolverDef {
    std::string name;
    std::vector<ParamDef> params;
    SolverMaker make;
};

// The common part of the package's dynamic-equation solvers: parameter values, the step count
// with its injected errors, and the hand-over of errors to the system.
class DynSolver : public slvrDynEqnSolver {
public:
    DynSolver(const char* name, slvrImpSysODE* system, std::map<std::string, double> values);
    ~DynSolver() override;
    const char* getName() const override { return fName; }
    slvrError* step(bool restart) final;
    int getNumZcEvents() const override { return fNumEvents; }
    double getEventTime() const override { return fEventTime; }
    cxArray* getParameter(const char* name) const override;

protected:
    // Whether the Newton matrix is factorised sparse (decided at creation by useSparse).
    virtual bool sparse() const = 0;
    virtual slvrError* takeStep(bool restart) = 0;
    virtual double currentStepSize() const = 0;
    double value(const char* name) const { return fValues.at(name); }
    // A new error handed to the system; what the system leaves of it.
    slvrError* fail(unsigned code, const std::string& text);
    // An error from the system's callback, handed back to the system; what it leaves.
    slvrError* handOver(slvrError* error);
    // The pattern check on the Jacobian at (x, t) when the stand-in's control turned it on:
    // null, or the error of a missing entry, not yet handed to the system.
    slvrError* checkJacobianPattern(const double* x, double t);
    // The system's zero-crossing signals at t into g; the system's error, handed back to it.
    slvrError* signalsAt(double t, std::vector<double>& g);
    // Bisection of (lo, hi] for the first point at which changed(signals) holds, given that it
    // holds at hi with the signals g there: hi moves down to within a few units of rounding
    // past that point and g takes the signals at the new hi. work is scratch of g's size.
    template <class Changed>
    slvrError* narrowDown(double lo, double& hi, std::vector<double>& g, std::vector<double>& work,
                          Changed changed) {
        for (int it = 0; it < 200 && hi - lo > 4 * 2.2e-16 * std::max(1.0, std::fabs(hi)); ++it) {
            const double mid = lo + (hi - lo) / 2;
            if (slvrError* e = signalsAt(mid, work)) return e;
            if (changed(work)) {
                hi = mid;
                g.swap(work);
            } else {
                lo = mid;
            }
        }
        return nullptr;
    }

    // x, states at t on the step's interpolation, with its algebraic states moved onto their
    // equations (the differential ones held): the interpolation of an algebraic state that no
    // error test watches may lie far from its equation, and a signal on it from its crossing.
    // Null or the system's error, handed back to it.
    slvrError* settledStates(double* x, double t);

    slvrImpSysODE* fSystem;
    int fNumEvents = 0;
    double fEventTime = 0.0;

private:
    // At a (re)start: the states the system makes consistent (computeConsistentConditions) must
    // satisfy every algebraic equation, a row of the mass matrix without a non-zero entry, to
    // within AbsTol + RelTol * max(1, |x|); otherwise SLVR_CIC_FIRST, handed to the system.
    slvrError* checkConsistentConditions();

    const char* fName;
    std::map<std::string, double> fValues;
    long fSteps = 0;
    PatternCheck fCheck;
};

// The tolerance rtol·|x| + atol of a state.
struct StateTolerance {
    double rtol, atol;
};

// Newton on the algebraic states of x at t, the differential ones held, until every algebraic
// equation (a row of the mass matrix without a non-zero entry) has a residual within tolerance,
// or, with steps given, until Newton's step is within a thousandth of each state's tolerance;
// residual and equation give the largest residual seen last and its row. x is given back
// unchanged when the block of the algebraic states is not square, is singular or does not
// converge. Null, or the system's error.
slvrError* settleAlgebraic(slvrImpSysODE& system, double* x, double t, double tolerance,
                           double& residual, int& equation, const StateTolerance* steps);

// The package's built-in solvers.
DynSolver* makeBackwardEuler(slvrImpSysODE* system, std::map<std::string, double> values,
                             NewtonPattern pattern);
DynSolver* makeIda(slvrImpSysODE* system, std::map<std::string, double> values,
                   NewtonPattern pattern);

// Whether the control turned the pattern check on.
bool checkingPatterns();

// Compressed-column n x n matrices (values, column starts, 0-based row indices) of a valid
// pattern; a null matrix adds nothing.
// dense (column-major, n x n) += factor * A
void addToDense(double* dense, int n, double factor, const double* values, const int32_t* jc,
                const int32_t* ir);
// y += A * v
void addProduct(double* y, int n, const double* values, const int32_t* jc, const int32_t* ir,
                const double* v);
// b = A \ b by LAPACK's dense LU, A (column-major, n x n) overwritten by its factors and pivots
// by the row swaps; false when A is singular.
bool solveDense(int n, double* a, int* pivots, double* b);

// The area:name part of a code's mnemonic.
const char* mnemonicTail(unsigned code);

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin

#endif
