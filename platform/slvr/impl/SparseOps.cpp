// The compressed-column work the solvers share: the Newton pattern, the choice of the
// factorisation, the check of Jacobian patterns, the products with a system's matrices and the
// dense LU solve.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "impl/SlvrInternal.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Fortran routines take every argument by address. The trailing transLen is the length of trans,
// which Fortran compilers expect by value after the declared arguments.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLen);
}

namespace corvex_standin {
namespace slvr {
namespace impl {

namespace {

// Why the pattern (what: "mass matrix" or "Jacobian") is not one of an n x n matrix with nnz
// entries; empty when it is.
std::string patternFault(const char* what, int n, int nnz, const int32_t* jc, const int32_t* ir) {
    const std::string name = std::string("The ") + what + " pattern";
    if (nnz < 0) return name + " states a negative number of entries";
    // No column starts at all is accepted as an empty matrix, which is why the code below tests jc
    // for null before it walks a pattern.
    if (!jc) return nnz == 0 ? std::string() : name + " has entries but no column starts";
    if (jc[0] != 0) return name + " does not start its first column at 0";
    // Starts that begin at 0, do not fall and end at nnz keep every jc[j]..jc[j + 1] range inside
    // the nnz entries, so the row check at the end cannot read past ir.
    for (int j = 0; j < n; ++j)
        if (jc[j + 1] < jc[j]) return name + "'s column starts fall at column " + std::to_string(j);
    if (jc[n] != nnz)
        return name + " holds " + std::to_string(jc[n]) + " entries but states " +
               std::to_string(nnz);
    if (nnz > 0 && !ir) return name + " has entries but no row indices";
    for (int j = 0; j < n; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
            if (ir[k] < 0 || ir[k] >= n)
                return name + " has the row " + std::to_string(ir[k]) + " in column " +
                       std::to_string(j) + ", outside the " + std::to_string(n) + " x " +
                       std::to_string(n) + " matrix";
    return std::string();
}

}  // namespace

// Merges the two patterns column by column into one with ascending rows, and records for each mass
// and Jacobian entry its place in the union, so that assemble needs no searching. On a fault it
// returns before any member changes, leaving an earlier pattern intact.
bool NewtonPattern::build(const slvrImpSysODE& system, std::string& fault) {
    const int n = std::max(system.getNumStates(), 0);
    const int massNnz = system.getMassMatrixNnz(), jacNnz = system.getJacobianNnz();
    const int32_t* mjc = system.getMassMatrixColumnStarts();
    const int32_t* mir = system.getMassMatrixRowIndices();
    const int32_t* jjc = system.getJacobianColumnStarts();
    const int32_t* jir = system.getJacobianRowIndices();
    fault = patternFault("mass matrix", n, massNnz, mjc, mir);
    if (fault.empty()) fault = patternFault("Jacobian", n, jacNnz, jjc, jir);
    if (!fault.empty()) return false;

    fN = n;
    fJc.assign(static_cast<std::size_t>(n) + 1, 0);
    fIr.clear();
    fIr.reserve(static_cast<std::size_t>(massNnz) + jacNnz);
    fMassAt.resize(massNnz);
    fJacAt.resize(jacNnz);
    // For each row, the last column it was seen in and its place in that column.
    std::vector<int> seenIn(n, -1);
    // Not cleared between columns: only the rows of the current column are read, and those have
    // just been written.
    std::vector<int32_t> at(n);
    for (int j = 0; j < n; ++j) {
        const std::size_t first = fIr.size();
        auto gather = [&](const int32_t* jc, const int32_t* ir) {
            if (!jc) return;
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
                if (seenIn[ir[k]] != j) {
                    seenIn[ir[k]] = j;
                    fIr.push_back(ir[k]);
                }
        };
        gather(mjc, mir);
        gather(jjc, jir);
        // Sorts only this column's tail. Places are taken afterwards because sorting moves the
        // rows. With mass row 1 and Jacobian rows 2, 1 in column 0, the union is 1, 2; fMassAt
        // gets 0 and fJacAt gets 1, 0.
        std::sort(fIr.begin() + static_cast<std::ptrdiff_t>(first), fIr.end());
        for (std::size_t p = first; p < fIr.size(); ++p) at[fIr[p]] = static_cast<int32_t>(p);
        fJc[j + 1] = static_cast<int32_t>(fIr.size());
        if (mjc)
            for (int32_t k = mjc[j]; k < mjc[j + 1]; ++k) fMassAt[k] = at[mir[k]];
        if (jjc)
            for (int32_t k = jjc[j]; k < jjc[j + 1]; ++k) fJacAt[k] = at[jir[k]];
    }
    // The reservation counted rows held by both patterns twice.
    fIr.shrink_to_fit();
    return true;
}

// Overwrites values, which needs room for every union entry, with a·mass + b·jac. A null matrix
// counts as zero, and entries repeated in a pattern share a place and add up.
void NewtonPattern::assemble(double* values, double a, const double* mass, double b,
                             const double* jac) const {
    std::fill(values, values + fIr.size(), 0.0);
    // The same sums in the same order as the dense assembly, so that both give equal entries.
    if (mass)
        for (std::size_t k = 0; k < fMassAt.size(); ++k) values[fMassAt[k]] += a * mass[k];
    if (jac)
        for (std::size_t k = 0; k < fJacAt.size(); ++k) values[fJacAt[k]] += b * jac[k];
}

// A forced choice ignores size and fill. Under the rule, 8 states with 16 entries give 64 <= 64
// and go sparse, while 17 entries give 68 and go dense. The arithmetic is in long so that n * n
// does not overflow int where long is wider.
bool useSparse(int choice, const NewtonPattern& pattern, int minStates) {
    if (choice != kAutomatic) return choice == kSparse;
    const long n = pattern.size();
    return n >= minStates && 4L * pattern.nnz() <= n * n;
}

// Perturbs one state at a time and looks for rows that react without being in that column's
// pattern. The row indices are used unchecked, so the pattern must already have passed
// NewtonPattern::build. The caller receives any error, from the callback or from a missing entry.
slvrError* PatternCheck::check(slvrImpSysODE& system, const double* x, double t) {
    const int n = system.getNumStates();
    fF0.resize(n);
    fF1.resize(n);
    fHeld.assign(n, 0);
    fX.assign(x, x + n);
    if (slvrError* e = system.computeForcingFunction(fF0.data(), fX.data(), t)) return e;
    // Rounding of F makes a quotient of about eps·|F|/h; an entry is missing well above that.
    double scale = 1.0;
    for (double f : fF0) scale = std::max(scale, std::fabs(f));
    // With |F| and |x| near 1, h is about 1.5e-8 and rounding gives quotients near 1.5e-8, well
    // below 1e-6.
    const double threshold = 1e-6 * scale;
    const int32_t* jc = system.getJacobianColumnStarts();
    const int32_t* ir = system.getJacobianRowIndices();
    for (int j = 0; j < n; ++j) {
        if (jc)
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k) fHeld[ir[k]] = 1;
        fX[j] = x[j] + std::sqrt(DBL_EPSILON) * std::max(1.0, std::fabs(x[j]));
        // The step actually stored, which rounding of the sum can make differ from the one asked
        // for.
        const double h = fX[j] - x[j];
        slvrError* e = system.computeForcingFunction(fF1.data(), fX.data(), t);
        // Restored before the error test, so the next column again differs from x in a single
        // state.
        fX[j] = x[j];
        if (e) return e;
        for (int i = 0; i < n; ++i) {
            const double q = (fF1[i] - fF0[i]) / h;
            if (!fHeld[i] && std::fabs(q) > threshold) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "The Jacobian pattern misses the entry (row %d, column %d) of dF/dx: "
                              "its difference quotient at t = %g is %g",
                              i, j, t, q);
                return slvrError::create(kPatternMissesEntry, text);
            }
        }
        // Unmarks just the rows this column marked, leaving fHeld all zero for the next one.
        if (jc)
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k) fHeld[ir[k]] = 0;
    }
    return nullptr;
}

// Adds to what dense already holds, column-major: with n = 3, row 1 of column 2 is element 7.
// Repeated entries sum, as in NewtonPattern::assemble.
void addToDense(double* dense, int n, double factor, const double* values, const int32_t* jc,
                const int32_t* ir) {
    if (!jc || !values) return;
    for (int j = 0; j < n; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
            dense[static_cast<std::size_t>(j) * n + ir[k]] += factor * values[k];
}

// Adds the matrix times v to y without clearing it first, so the caller sets y's starting value.
void addProduct(double* y, int n, const double* values, const int32_t* jc, const int32_t* ir,
                const double* v) {
    if (!jc || !values) return;
    for (int j = 0; j < n; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k) y[ir[k]] += values[k] * v[j];
}

// Solves in place: a is replaced by its LU factors and b by the solution, with n pivots written.
// An exactly zero pivot makes info positive and returns false with b untouched but a already
// overwritten.
bool solveDense(int n, double* a, int* pivots, double* b) {
    if (n <= 0) return true;
    int info = 0, one = 1;
    dgetrf_(&n, &n, a, &n, pivots, &info);
    if (info != 0) return false;
    dgetrs_("N", &n, &one, a, &n, pivots, b, &n, &info, 1);
    return info == 0;
}

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin
