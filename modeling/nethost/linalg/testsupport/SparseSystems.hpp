// Seeded sparse linear systems for the tests and the benchmark of the linear-algebra records:
// random, banded and arrow-shaped patterns in compressed-column form with values that keep the
// systems well conditioned, a driver that runs one record through its whole life on a system,
// and the residual measure the tests and the benchmark judge solutions by. Header-only.
#ifndef NETHOST_LINALG_TESTSUPPORT_SPARSESYSTEMS_HPP
#define NETHOST_LINALG_TESTSUPPORT_SPARSESYSTEMS_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "netsolver/netutil/NeLinearAlgebra.h"

namespace nethost_linalg_test {

// An m x n matrix: a compressed-column pattern (ascending rows in each column) and its values.
struct SparseSystem {
    uint32_t m = 0, n = 0;
    std::vector<int32_t> jc{0}, ir;
    std::vector<double> values;

    // Points into this object: valid while it lives unchanged.
    NeSparsityPattern pattern() const {
        return {n, m, const_cast<int32_t*>(jc.data()),
                ir.empty() ? nullptr : const_cast<int32_t*>(ir.data())};
    }
    std::size_t nnz() const { return values.size(); }

    // From a dense column-major m x n array; exact zeros are not stored.
    static SparseSystem fromDense(uint32_t m, uint32_t n, const std::vector<double>& a) {
        SparseSystem s;
        s.m = m;
        s.n = n;
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t i = 0; i < m; ++i) {
                const double v = a[i + std::size_t(j) * m];
                if (v != 0.0) {
                    s.ir.push_back(int32_t(i));
                    s.values.push_back(v);
                }
            }
            s.jc.push_back(int32_t(s.ir.size()));
        }
        return s;
    }

    // y = A·x
    std::vector<double> times(const std::vector<double>& x) const {
        std::vector<double> y(m, 0.0);
        for (uint32_t j = 0; j < n; ++j)
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k) y[ir[k]] += values[k] * x[j];
        return y;
    }
};

enum class Shape {
    Random,     // entries with the given density anywhere in the column, rows permuted
                // (pivoting needed); with a band, only within it and not permuted
    Banded,     // entries within `band` of the diagonal
    ArrowLast,  // diagonal with a full last row and last column
    ArrowFirst  // diagonal with a full first row and first column (much fill-in)
};

// A square n x n system of the shape, built column by column in time of its entries.
// Off-diagonal values lie in ±[0.1, 1]; the dominant entry of each column exceeds the sum of the
// column's other magnitudes by at least 1, so that the inverse's 1-norm is at most 1. For Random
// the dominant entries sit on a random permutation of the rows.
inline SparseSystem makeSystem(Shape shape, uint32_t n, double density, uint32_t band,
                               uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> magnitude(0.1, 1.0);
    std::bernoulli_distribution sign(0.5);
    std::geometric_distribution<long> gap(std::clamp(density, 1e-9, 1.0));
    std::vector<uint32_t> dominantRow(n);
    std::iota(dominantRow.begin(), dominantRow.end(), 0u);
    if (shape == Shape::Random && band == 0) std::shuffle(dominantRow.begin(), dominantRow.end(), rng);
    SparseSystem s;
    s.m = s.n = n;
    std::vector<std::pair<uint32_t, double>> column;
    for (uint32_t j = 0; j < n; ++j) {
        column.clear();
        double columnSum = 0.0;
        auto add = [&](uint32_t i) {
            if (i == dominantRow[j]) return;
            const double v = sign(rng) ? magnitude(rng) : -magnitude(rng);
            column.emplace_back(i, v);
            columnSum += std::fabs(v);
        };
        auto addAll = [&] {
            for (uint32_t i = 0; i < n; ++i) add(i);
        };
        switch (shape) {
        case Shape::Random: {
            // Gaps between stored rows: each row stored with probability `density`.
            const long first = band == 0 || j < band ? 0 : long(j - band);
            const long end = band == 0 ? long(n) : std::min(long(n), long(j) + long(band) + 1);
            for (long i = first + gap(rng); i < end; i += 1 + gap(rng)) add(uint32_t(i));
            break;
        }
        case Shape::Banded:
            for (uint32_t i = j > band ? j - band : 0; i <= j + band && i < n; ++i) add(i);
            break;
        case Shape::ArrowLast:
            if (j == n - 1) addAll();
            else add(n - 1);
            break;
        case Shape::ArrowFirst:
            if (j == 0) addAll();
            else add(0);
            break;
        }
        const double dominant = columnSum + 1.0 + magnitude(rng);
        column.emplace_back(dominantRow[j], sign(rng) ? dominant : -dominant);
        std::sort(column.begin(), column.end());
        for (const auto& [row, value] : column) {
            s.ir.push_back(int32_t(row));
            s.values.push_back(value);
        }
        s.jc.push_back(int32_t(s.ir.size()));
    }
    return s;
}

inline std::vector<double> randomVector(std::size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v) x = value(rng);
    return v;
}

// ||A·x - b|| / (||A||·||x|| + ||b||), maximum norms; 0 for an empty system.
inline double relativeResidual(const SparseSystem& s, const std::vector<double>& x,
                               const std::vector<double>& b) {
    const std::vector<double> ax = s.times(x);
    double r = 0.0, normB = 0.0, normX = 0.0;
    for (uint32_t i = 0; i < s.m; ++i) {
        r = std::max(r, std::fabs(ax[i] - b[i]));
        normB = std::max(normB, std::fabs(b[i]));
    }
    for (uint32_t j = 0; j < s.n; ++j) normX = std::max(normX, std::fabs(x[j]));
    std::vector<double> rowSums(s.m, 0.0);
    for (std::size_t k = 0; k < s.nnz(); ++k) rowSums[s.ir[k]] += std::fabs(s.values[k]);
    const double normA = rowSums.empty() ? 0.0 : *std::max_element(rowSums.begin(), rowSums.end());
    const double scale = normA * normX + normB;
    return scale == 0.0 ? r : r / scale;
}

// The outcome of one life of a record on a system.
struct SolveOutcome {
    int32_t status = 0;            // the first non-zero status, or 0
    const char* failedStep = "";   // "create", "setup", "factor" or "solve"
    std::vector<double> x;         // n entries
    bool guardIntact = true;       // nothing written past x's n entries
};

// create, setup, factor (when the record has one), solve, release factor, release setup,
// destroy. x has exactly n entries followed by guard entries that must stay untouched.
inline SolveOutcome solveOnce(const NeLinearAlgebra* la, const SparseSystem& s,
                              const std::vector<double>& b, NeAllocator* allocator) {
    static constexpr double kGuard = 12345.678;
    static constexpr std::size_t kGuardEntries = 8;
    SolveOutcome out;
    const NeSparsityPattern p = s.pattern();
    std::vector<double> x(s.n + kGuardEntries, kGuard);
    void* h = la->mCreate(allocator, &p);
    if (!h) {
        out.status = -1;
        out.failedStep = "create";
        return out;
    }
    auto step = [&](int32_t status, const char* name) {
        if (status != 0 && out.status == 0) {
            out.status = status;
            out.failedStep = name;
        }
        return out.status == 0;
    };
    if (step(la->mPrepare(h), "setup") && (!la->mFactor || step(la->mFactor(h, s.values.data()), "factor")))
        step(la->mSolve(h, s.values.data(), x.data(), b.data()), "solve");
    if (la->mReleaseFactors) la->mReleaseFactors(h);
    la->mFreeWorkSpace(h);
    la->mDestroy(allocator, h);
    for (std::size_t k = s.n; k < x.size(); ++k) out.guardIntact = out.guardIntact && x[k] == kGuard;
    x.resize(s.n);
    out.x = std::move(x);
    return out;
}

}  // namespace nethost_linalg_test

#endif
