// Declarations shared by the modules of the solver-package stand-in.
#ifndef CORVEX_SLVR_INTERNAL_HPP
#define CORVEX_SLVR_INTERNAL_HPP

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

// The range a parameter's value must lie in.
enum class Range { Positive, NonNegative, PositiveOrInf, NonNegativeOrInf, Order, Count, Flag };

struct ParamDef {
    const char* name;
    double defaultValue;
    Range range;
};

class DynSolver;
using SolverMaker = DynSolver* (*)(slvrImpSysODE* system, std::map<std::string, double> values);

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
    virtual slvrError* takeStep(bool restart) = 0;
    virtual double currentStepSize() const = 0;
    double value(const char* name) const { return fValues.at(name); }
    // A new error handed to the system; what the system leaves of it.
    slvrError* fail(unsigned code, const std::string& text);
    // An error from the system's callback, handed back to the system; what it leaves.
    slvrError* handOver(slvrError* error);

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
};

// The package's built-in solvers.
DynSolver* makeBackwardEuler(slvrImpSysODE* system, std::map<std::string, double> values);
DynSolver* makeIda(slvrImpSysODE* system, std::map<std::string, double> values);

// Compressed-column n x n matrices (values, column starts, 0-based row indices); entries whose
// row lies outside the matrix are skipped, and a null matrix adds nothing.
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
