// The package's consistent initial conditions at the start of a run and after each event: a
// solver that started from states breaking an algebraic equation would report success with a
// solution that does not satisfy the system. And the derivatives a solver starts from there,
// those of the algebraic states included: IDA's first error test compares each state with its
// prediction from them, and a rate left 0 where the state moves fails that test at every step
// size a tight tolerance leaves it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <umfpack.h>

#include "corvex/cx.h"
#include "corvex_standin/slvr.hpp"
#include "impl/SlvrInternal.hpp"

namespace corvex_standin {
namespace slvr {
namespace impl {

namespace {

constexpr int kNewtonIterations = 10;
// From this many algebraic states on, their block is factorised sparse.
constexpr int kSparseBlock = 50;

// x = A \ b for a square compressed-column A through UMFPACK; false when A is singular.
bool solveSparse(int m, const std::vector<int>& jc, const std::vector<int>& ir,
                 const std::vector<double>& values, const std::vector<double>& b,
                 std::vector<double>& x) {
    void* symbolic = nullptr;
    void* numeric = nullptr;
    bool ok = umfpack_di_symbolic(m, m, jc.data(), ir.data(), values.data(), &symbolic, nullptr,
                                  nullptr) == UMFPACK_OK &&
              umfpack_di_numeric(jc.data(), ir.data(), values.data(), symbolic, &numeric, nullptr,
                                 nullptr) == UMFPACK_OK &&
              umfpack_di_solve(UMFPACK_A, jc.data(), ir.data(), values.data(), x.data(), b.data(),
                               numeric, nullptr, nullptr) == UMFPACK_OK;
    if (numeric) umfpack_di_free_numeric(&numeric);
    if (symbolic) umfpack_di_free_symbolic(&symbolic);
    return ok;
}

// Rows (or, by column, variables) that a compressed-column matrix touches with a non-zero value.
void touched(int n, int nnz, const int32_t* jc, const int32_t* ir, const double* values,
             std::vector<bool>& rows, std::vector<bool>& columns) {
    rows.assign(static_cast<std::size_t>(n), false);
    columns.assign(static_cast<std::size_t>(n), false);
    for (int j = 0; jc && ir && j < n; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1] && k < nnz; ++k)
            if (ir[k] >= 0 && ir[k] < n && values[k] != 0.0) rows[ir[k]] = columns[j] = true;
}

// The algebraic part of a system at (x, t): its algebraic equations, the rows of the mass matrix
// without a non-zero entry, and its algebraic variables, the columns without one, with the
// solve of their block of dF/dx. The block is factorised by LAPACK when small and by UMFPACK
// otherwise, so that a large network never makes a dense matrix of its algebraic states.
class AlgebraicBlock {
public:
    // The system's error when its mass matrix cannot be evaluated.
    slvrError* find(slvrImpSysODE& system, const double* x, double t) {
        fN = system.getNumStates();
        const int massNnz = std::max(system.getMassMatrixNnz(), 0);
        std::vector<double> mass(static_cast<std::size_t>(massNnz));
        if (massNnz > 0)
            if (slvrError* e = system.computeMassMatrix(mass.data(), x, t)) return e;
        std::vector<bool> differentialRow, differentialColumn;
        touched(fN, massNnz, system.getMassMatrixColumnStarts(), system.getMassMatrixRowIndices(),
                mass.data(), differentialRow, differentialColumn);
        fRows.clear();
        fColumns.clear();
        fRowOf.assign(static_cast<std::size_t>(fN), -1);
        fColumnOf.assign(static_cast<std::size_t>(fN), -1);
        for (int i = 0; i < fN; ++i) {
            if (!differentialRow[i]) {
                fRowOf[i] = static_cast<int>(fRows.size());
                fRows.push_back(i);
            }
            if (!differentialColumn[i]) {
                fColumnOf[i] = static_cast<int>(fColumns.size());
                fColumns.push_back(i);
            }
        }
        return nullptr;
    }

    const std::vector<int>& rows() const { return fRows; }
    const std::vector<int>& columns() const { return fColumns; }

    // b (a value per algebraic equation, in their order) becomes (dF_a/dx_a)^-1 · b, the block
    // taken from the Jacobian's values jacobian; false when the block is not square or is
    // singular. The solution holds a value per algebraic variable, in their order.
    bool solve(const slvrImpSysODE& system, const std::vector<double>& jacobian,
               std::vector<double>& b) {
        const int m = static_cast<int>(fRows.size());
        if (m == 0 || fColumns.size() != fRows.size()) return false;
        const int nnz = static_cast<int>(jacobian.size());
        const int32_t* jc = system.getJacobianColumnStarts();
        const int32_t* ir = system.getJacobianRowIndices();
        if (m < kSparseBlock) {
            fBlock.assign(static_cast<std::size_t>(m) * m, 0.0);
            fPivots.resize(static_cast<std::size_t>(m));
            for (int j = 0; jc && ir && j < fN; ++j)
                for (int32_t k = jc[j]; k < jc[j + 1] && k < nnz; ++k)
                    if (fColumnOf[j] >= 0 && ir[k] >= 0 && ir[k] < fN && fRowOf[ir[k]] >= 0)
                        fBlock[fRowOf[ir[k]] + static_cast<std::size_t>(m) * fColumnOf[j]] +=
                            jacobian[k];
            return solveDense(m, fBlock.data(), fPivots.data(), b.data());
        }
        // The block by columns in the order of the algebraic variables.
        fBlockJc.assign(1, 0);
        fBlockIr.clear();
        fBlock.clear();
        for (int c = 0; c < m; ++c) {
            const int j = fColumns[c];
            fEntries.clear();
            for (int32_t k = jc ? jc[j] : 0; jc && ir && k < jc[j + 1] && k < nnz; ++k)
                if (ir[k] >= 0 && ir[k] < fN && fRowOf[ir[k]] >= 0)
                    fEntries.push_back({fRowOf[ir[k]], jacobian[k]});
            // UMFPACK takes each column's rows ascending and once.
            std::sort(fEntries.begin(), fEntries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [row, value] : fEntries) {
                if (static_cast<int>(fBlockIr.size()) > fBlockJc.back() && fBlockIr.back() == row) {
                    fBlock.back() += value;
                } else {
                    fBlockIr.push_back(row);
                    fBlock.push_back(value);
                }
            }
            fBlockJc.push_back(static_cast<int>(fBlockIr.size()));
        }
        fSolution.assign(static_cast<std::size_t>(m), 0.0);
        if (!solveSparse(m, fBlockJc, fBlockIr, fBlock, b, fSolution)) return false;
        b.swap(fSolution);
        return true;
    }

private:
    int fN = 0;
    std::vector<int> fRows, fColumns, fRowOf, fColumnOf;
    std::vector<double> fBlock, fSolution;
    std::vector<int> fPivots, fBlockJc, fBlockIr;
    std::vector<std::pair<int, double>> fEntries;
};

// The Jacobian's values at (x, t) into jacobian (resized to its entries); the system's error.
slvrError* jacobianAt(slvrImpSysODE& system, const double* x, double t,
                      std::vector<double>& jacobian) {
    jacobian.resize(static_cast<std::size_t>(std::max(system.getJacobianNnz(), 0)));
    return jacobian.empty() ? nullptr : system.computeJacobian(jacobian.data(), x, t);
}

// dF/dt at (x, t) into rate, f0 being F there, by the one-sided difference of second order
// (-3 F(t) + 4 F(t + h) - F(t + 2h)) / 2h: never before t, where a system may not be defined.
// h is cbrt(eps) of the time scale, the interval to the stop time up to 1 s, rounded to a step
// that t + h holds exactly. False, the rate left 0, when t cannot hold such a step or F fails
// past t (the steps will meet that failure and report it).
bool timeDerivative(slvrImpSysODE& system, const double* x, double t, const std::vector<double>& f0,
                    std::vector<double>& rate) {
    const std::size_t n = f0.size();
    rate.assign(n, 0.0);
    const double scale = std::min(1.0, system.getStopTime() - t);
    const volatile double ahead = t + std::cbrt(DBL_EPSILON) * (scale > 0 ? scale : 1.0);
    const double h = ahead - t;
    if (!(h > 0)) return false;
    std::vector<double> f1(n), f2(n);
    for (auto [f, at] : {std::pair{&f1, t + h}, std::pair{&f2, t + 2 * h}}) {
        if (slvrError* e = system.computeForcingFunction(f->data(), x, at)) {
            e->destroy();
            return false;
        }
    }
    for (std::size_t i = 0; i < n; ++i) rate[i] = (-3 * f0[i] + 4 * f1[i] - f2[i]) / (2 * h);
    return true;
}

}  // namespace

slvrError* settleAlgebraic(slvrImpSysODE& system, double* x, double t, double tolerance,
                           double& residual, int& equation, const StateTolerance* steps) {
    residual = 0.0;
    equation = -1;
    const int n = system.getNumStates();
    if (n <= 0) return nullptr;
    AlgebraicBlock block;
    if (slvrError* e = block.find(system, x, t)) return e;
    const std::vector<int>& rows = block.rows();
    const std::vector<int>& columns = block.columns();
    if (rows.empty()) return nullptr;
    std::vector<double> f(static_cast<std::size_t>(n));
    // The largest residual of an algebraic equation, and the equation; a NaN is the largest.
    auto worst = [&]() {
        double largest = 0.0;
        equation = rows.front();
        for (int r : rows) {
            if (std::isnan(f[r])) {
                equation = r;
                return f[r];
            }
            if (std::fabs(f[r]) > largest) {
                largest = std::fabs(f[r]);
                equation = r;
            }
        }
        return largest;
    };
    const std::vector<double> start(x, x + n);
    const int m = static_cast<int>(rows.size());
    std::vector<double> jacobian, step;
    for (int iteration = 0;; ++iteration) {
        if (slvrError* e = system.computeForcingFunction(f.data(), x, t)) return e;
        residual = worst();
        if (!steps && residual <= tolerance) return nullptr;
        // Only a square block can be solved for; otherwise the states stay as they are.
        if (iteration == kNewtonIterations || columns.size() != rows.size()) break;
        if (slvrError* e = jacobianAt(system, x, t, jacobian)) return e;
        // x_a -= (dF_a/dx_a) \ F_a
        step.assign(static_cast<std::size_t>(m), 0.0);
        for (int r = 0; r < m; ++r) step[r] = f[rows[r]];
        if (!block.solve(system, jacobian, step)) break;
        double largest = 0.0;
        for (int c = 0; c < m; ++c) {
            double& v = x[columns[c]];
            v -= step[c];
            if (steps) largest = std::max(largest, std::fabs(step[c]) / (steps->rtol * std::fabs(v) + steps->atol));
        }
        if (steps && largest <= 1e-3) return nullptr;
    }
    std::copy(start.begin(), start.end(), x);
    return nullptr;
}

slvrError* DynSolver::settledStates(double* x, double t) {
    double residual = 0.0;
    int equation = -1;
    // A residual says nothing of how far a state is from its equation where the equation's
    // scale is small (a current through a conductance of 1 nS): the states settle when
    // Newton's step is well within their tolerance.
    const StateTolerance steps{value("RelTol"), value("AbsTol")};
    return handOver(settleAlgebraic(*fSystem, x, t, 0.0, residual, equation, &steps));
}

slvrError* DynSolver::checkConsistentConditions() {
    const int n = fSystem->getNumStates();
    if (n <= 0) return nullptr;
    const double t = fSystem->getTime();
    double* x = fSystem->getStates();
    if (slvrError* e = fSystem->computeConsistentConditions(x, t)) return handOver(e);

    double scale = 1.0;
    for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(x[i]));
    const double tolerance = value("AbsTol") + value("RelTol") * scale;
    double residual = 0.0;
    int equation = -1;
    if (slvrError* e = settleAlgebraic(*fSystem, x, t, tolerance, residual, equation, nullptr))
        return handOver(e);
    if (residual <= tolerance) return nullptr;
    char text[200];
    std::snprintf(text, sizeof text,
                  "No consistent initial conditions: algebraic equation %d keeps the residual %g "
                  "at t = %g",
                  equation + 1, residual, t);
    slvrError* e = fail(SLVR_CIC_FIRST, text);
    // Told not to check consistency, the solver warns and goes on from the states as they
    // were, unless the system has made the failure its own warning and cleared it.
    if (e && value("ConsistencyChecking") == 0) {
        const std::string mnemonic = e->getMessageMnemonic();
        const std::string id = mnemonic.size() > 15 ? mnemonic.substr(0, 7) + ":" + mnemonic.substr(15)
                                                    : mnemonic;
        cxWarningMsgIdAndTxt(id.c_str(), "%s", e->getMessage());
        e->destroy();
        return nullptr;
    }
    return e;
}

}  // namespace impl

slvrError* startDerivatives(slvrImpSysODE& system, const double* x, double t, double* xp) {
    if (slvrError* e = system.computeDerivatives(xp, x, t)) return e;
    const int n = system.getNumStates();
    if (n <= 0) return nullptr;
    impl::AlgebraicBlock block;
    if (slvrError* e = block.find(system, x, t)) return e;
    const std::vector<int>& rows = block.rows();
    const std::vector<int>& columns = block.columns();
    if (rows.empty() || rows.size() != columns.size()) return nullptr;

    // 0 = F_a(t, x(t)) along the solution: dF_a/dx_a · x_a' = -(dF_a/dt + dF_a/dx_d · x_d').
    std::vector<double> f(static_cast<std::size_t>(n)), rate, jacobian;
    if (slvrError* e = system.computeForcingFunction(f.data(), x, t)) return e;
    if (slvrError* e = impl::jacobianAt(system, x, t, jacobian)) return e;
    impl::timeDerivative(system, x, t, f, rate);
    std::vector<double> differential(xp, xp + n);
    for (int c : columns) differential[c] = 0.0;
    impl::addProduct(rate.data(), n, jacobian.data(), system.getJacobianColumnStarts(),
                     system.getJacobianRowIndices(), differential.data());
    std::vector<double> rates(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) rates[r] = -rate[rows[r]];
    // A block that cannot be solved (a system of higher index) keeps the system's own rates.
    if (!block.solve(system, jacobian, rates)) return nullptr;
    for (double v : rates)
        if (!std::isfinite(v)) return nullptr;
    for (std::size_t c = 0; c < columns.size(); ++c) xp[columns[c]] = rates[c];
    return nullptr;
}

}  // namespace slvr
}  // namespace corvex_standin
