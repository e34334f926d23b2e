// The package's consistent initial conditions at the start of a run and after each event: a
// solver that started from states breaking an algebraic equation would report success with a
// solution that does not satisfy the system.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <umfpack.h>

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

}  // namespace

slvrError* DynSolver::checkConsistentConditions() {
    const int n = fSystem->getNumStates();
    if (n <= 0) return nullptr;
    const double t = fSystem->getTime();
    double* x = fSystem->getStates();
    if (slvrError* e = fSystem->computeConsistentConditions(x, t)) return handOver(e);

    // The algebraic equations are the rows of the mass matrix without a non-zero entry; the
    // algebraic variables the columns without one.
    const int massNnz = std::max(fSystem->getMassMatrixNnz(), 0);
    std::vector<double> mass(static_cast<std::size_t>(massNnz));
    if (massNnz > 0)
        if (slvrError* e = fSystem->computeMassMatrix(mass.data(), x, t)) return handOver(e);
    std::vector<bool> differentialRow, differentialColumn;
    touched(n, massNnz, fSystem->getMassMatrixColumnStarts(), fSystem->getMassMatrixRowIndices(),
            mass.data(), differentialRow, differentialColumn);
    std::vector<int> rows, columns;
    for (int i = 0; i < n; ++i) {
        if (!differentialRow[i]) rows.push_back(i);
        if (!differentialColumn[i]) columns.push_back(i);
    }
    if (rows.empty()) return nullptr;

    double scale = 1.0;
    for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(x[i]));
    const double tolerance = value("AbsTol") + value("RelTol") * scale;
    std::vector<double> f(static_cast<std::size_t>(n));
    // The largest residual of an algebraic equation, and the equation; a NaN is the largest.
    auto worst = [&](int& equation) {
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

    // Newton on the algebraic variables, the differential states held. The Jacobian's algebraic
    // block is factorised by LAPACK when small and by UMFPACK otherwise, so that a large network
    // never makes a dense matrix of its algebraic states.
    const std::vector<double> start(x, x + n);
    const int m = static_cast<int>(rows.size());
    const bool sparse = m >= kSparseBlock;
    const int jacobianNnz = std::max(fSystem->getJacobianNnz(), 0);
    std::vector<double> jacobian(static_cast<std::size_t>(jacobianNnz)), block, step, solution;
    std::vector<int> pivots, blockJc, blockIr;
    std::vector<std::pair<int, double>> entries;
    std::vector<int> columnOf(static_cast<std::size_t>(n), -1), rowOf(static_cast<std::size_t>(n), -1);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) columnOf[columns[c]] = c;
    for (int r = 0; r < m; ++r) rowOf[rows[r]] = r;
    int equation = -1;
    double residual = 0.0;
    for (int iteration = 0;; ++iteration) {
        if (slvrError* e = fSystem->computeForcingFunction(f.data(), x, t)) return handOver(e);
        residual = worst(equation);
        if (residual <= tolerance) return nullptr;
        // Only a square block can be solved for; otherwise the states stay as they are.
        if (iteration == kNewtonIterations || columns.size() != rows.size()) break;
        if (jacobianNnz > 0)
            if (slvrError* e = fSystem->computeJacobian(jacobian.data(), x, t)) return handOver(e);
        const int32_t* jc = fSystem->getJacobianColumnStarts();
        const int32_t* ir = fSystem->getJacobianRowIndices();
        // x_a -= (dF_a/dx_a) \ F_a
        step.assign(static_cast<std::size_t>(m), 0.0);
        for (int r = 0; r < m; ++r) step[r] = f[rows[r]];
        bool solved;
        if (sparse) {
            // The block by columns in the order of the algebraic variables.
            blockJc.assign(1, 0);
            blockIr.clear();
            block.clear();
            for (int c = 0; c < m; ++c) {
                const int j = columns[c];
                entries.clear();
                for (int32_t k = jc ? jc[j] : 0; jc && ir && k < jc[j + 1] && k < jacobianNnz; ++k)
                    if (ir[k] >= 0 && ir[k] < n && rowOf[ir[k]] >= 0)
                        entries.push_back({rowOf[ir[k]], jacobian[k]});
                // UMFPACK takes each column's rows ascending and once.
                std::sort(entries.begin(), entries.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& [row, value] : entries) {
                    if (static_cast<int>(blockIr.size()) > blockJc.back() && blockIr.back() == row) {
                        block.back() += value;
                    } else {
                        blockIr.push_back(row);
                        block.push_back(value);
                    }
                }
                blockJc.push_back(static_cast<int>(blockIr.size()));
            }
            solution.assign(static_cast<std::size_t>(m), 0.0);
            solved = solveSparse(m, blockJc, blockIr, block, step, solution);
            step.swap(solution);
        } else {
            block.assign(static_cast<std::size_t>(m) * m, 0.0);
            pivots.resize(static_cast<std::size_t>(m));
            for (int j = 0; jc && ir && j < n; ++j)
                for (int32_t k = jc[j]; k < jc[j + 1] && k < jacobianNnz; ++k)
                    if (columnOf[j] >= 0 && ir[k] >= 0 && ir[k] < n && rowOf[ir[k]] >= 0)
                        block[rowOf[ir[k]] + static_cast<std::size_t>(m) * columnOf[j]] += jacobian[k];
            solved = solveDense(m, block.data(), pivots.data(), step.data());
        }
        if (!solved) break;
        for (int c = 0; c < m; ++c) x[columns[c]] -= step[c];
    }
    std::copy(start.begin(), start.end(), x);
    char text[200];
    std::snprintf(text, sizeof text,
                  "No consistent initial conditions: algebraic equation %d keeps the residual %g "
                  "at t = %g",
                  equation + 1, residual, t);
    return fail(SLVR_CIC_FIRST, text);
}

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin
