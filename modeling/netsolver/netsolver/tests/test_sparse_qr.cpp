// The sparse QR with column pivoting against the dense DQRDC it must follow step for step: the
// same rank and pivot order, and bit for bit the same dependent coefficients and minimum-norm
// solves, on seeded random sparse matrices (block structures with shuffled rows and columns,
// exact and near dependencies, ties, dense rows and columns), on matrices dense enough to hand
// over to the dense steps, and on ones with an entry that is not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "NeDenseQr.h"
#include "NeSparseQr.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

using ne_testsupport::CountingAllocator;

namespace {

// A dense column-major matrix and its columns' entries.
struct Matrix {
    uint32_t m = 0, p = 0;
    std::vector<double> dense;  // m x p
    std::vector<int32_t> jc, ir;
    std::vector<double> x;
    void compress() {
        jc.assign(1, 0);
        ir.clear();
        x.clear();
        for (uint32_t j = 0; j < p; ++j) {
            for (uint32_t i = 0; i < m; ++i)
                if (dense[i + size_t(j) * m] != 0.0 || std::isnan(dense[i + size_t(j) * m])) {
                    ir.push_back(int32_t(i));
                    x.push_back(dense[i + size_t(j) * m]);
                }
            jc.push_back(int32_t(ir.size()));
        }
    }
};

// The dense factorisation of the matrix, its places starting where the sparse one starts them.
NeDenseQr* denseInOrder(Matrix& a, NeAllocator* alloc) {
    a.compress();
    std::vector<uint32_t> order(a.p);
    if (!nes_qr_column_order(a.m, a.p, a.jc.data(), a.ir.empty() ? nullptr : a.ir.data(),
                             a.x.empty() ? nullptr : a.x.data(), order.data(), alloc))
        return nullptr;
    return nes_create_dense_qr(a.m, a.p, a.dense.data(), order.data(), alloc);
}

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Zeros of either sign are the same zero.
bool sameBits(double a, double b) { return (a == 0.0 && b == 0.0) || bits(a) == bits(b); }

// With mayGoDense clear the sparse steps run to the end however much the matrix fills in.
void expectSameFactorisation(Matrix& a, const std::string& title, bool mayGoDense,
                             bool expectDense = false) {
    CountingAllocator alloc;
    NeDenseQr* dense = denseInOrder(a, alloc.get());
    NeSparseQr* sparse = nes_create_sparse_qr_choosing(
        a.m, a.p, a.jc.data(), a.ir.empty() ? nullptr : a.ir.data(),
        a.x.empty() ? nullptr : a.x.data(), mayGoDense, alloc.get());
    ASSERT_TRUE(dense && sparse) << title;
    if (expectDense || !mayGoDense) {
        EXPECT_EQ(nes_sparse_qr_is_dense(sparse), expectDense) << title;
    }
    const uint32_t rank = dense->mRank;
    ASSERT_EQ(nes_sparse_qr_rank(sparse), rank) << title;
    for (uint32_t j = 0; j < a.p; ++j)
        ASSERT_EQ(nes_sparse_qr_pivot(sparse, j), uint32_t(dense->mPivot[j])) << title << " at " << j;
    // Every dependent column's coefficients.
    std::vector<double> c(rank + 1);
    std::vector<uint32_t> index(rank + 1);
    std::vector<double> value(rank + 1);
    for (uint32_t k = rank; k < a.p; ++k) {
        if (rank) nes_dense_qr_dependent_coefficients(dense, k, c.data());
        const uint32_t count =
            nes_sparse_qr_dependent_coefficients(sparse, k, index.data(), value.data());
        std::vector<double> expanded(rank, 0.0);
        for (uint32_t e = 0; e < count; ++e) {
            ASSERT_LT(index[e], rank) << title;
            if (e > 0) {
                EXPECT_LT(index[e], index[e - 1]) << title << ": descending places";
            }
            expanded[index[e]] = value[e];
        }
        for (uint32_t i = 0; i < rank; ++i)
            ASSERT_TRUE(sameBits(expanded[i], c[i]))
                << title << ": column " << k << ", coefficient " << i << ": " << expanded[i]
                << " against " << c[i];
    }
    // Minimum-norm solves where the columns are independent.
    if (rank == a.p && a.p <= a.m) {
        std::mt19937 rng(uint32_t(a.m * 31 + a.p));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int round = 0; round < 3; ++round) {
            std::vector<double> b(a.p), xd(a.m), xs(a.m);
            for (double& v : b) v = u(rng);
            nes_dense_qr_min_norm_transpose_solve(dense, b.data(), xd.data());
            nes_sparse_qr_min_norm_transpose_solve(sparse, b.data(), xs.data());
            for (uint32_t i = 0; i < a.m; ++i)
                ASSERT_TRUE(sameBits(xs[i], xd[i]))
                    << title << ": solve " << round << ", x" << i << ": " << xs[i] << " against "
                    << xd[i];
        }
    }
    nes_destroy_dense_qr(dense, alloc.get());
    nes_destroy_sparse_qr(sparse, alloc.get());
    EXPECT_EQ(alloc.live, 0) << title;
}

struct QrShape {
    const char* title;
    uint32_t m, p;
    double density;
    uint32_t blocks;      // > 0: block structure, rows and columns then shuffled
    double dependent;     // share of columns made combinations of others
    double nearDependent; // share of columns made combinations plus a tiny part
    bool denseRow, denseColumn, ties;
    unsigned seed;
};

void PrintTo(const QrShape& s, std::ostream* os) { *os << s.title; }

Matrix randomMatrix(const QrShape& s) {
    std::mt19937 rng(s.seed);
    std::bernoulli_distribution keep(s.density);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const double tieValues[] = {1.0, -1.0, 2.0, 0.5};
    auto value = [&] { return s.ties ? tieValues[rng() % 4] : u(rng); };
    Matrix a;
    a.m = s.m;
    a.p = s.p;
    a.dense.assign(size_t(s.m) * s.p, 0.0);
    auto at = [&](uint32_t i, uint32_t j) -> double& { return a.dense[i + size_t(j) * s.m]; };
    for (uint32_t j = 0; j < s.p; ++j) {
        const uint32_t block = s.blocks ? j * s.blocks / s.p : 0;
        const uint32_t r0 = s.blocks ? block * s.m / s.blocks : 0;
        const uint32_t r1 = s.blocks ? (block + 1) * s.m / s.blocks : s.m;
        for (uint32_t i = r0; i < r1; ++i)
            if (keep(rng)) at(i, j) = value();
        if (r1 > r0 && s.blocks) at(r0 + rng() % (r1 - r0), j) = value();
    }
    if (s.denseRow && s.m) {
        const uint32_t r = rng() % s.m;
        for (uint32_t j = 0; j < s.p; ++j) at(r, j) = value();
    }
    if (s.denseColumn && s.p) {
        const uint32_t c = rng() % s.p;
        for (uint32_t i = 0; i < s.m; ++i) at(i, c) = value();
    }
    // Dependent columns: a combination of two earlier ones (in the same block when blocked).
    for (uint32_t j = 2; j < s.p; ++j) {
        const double roll = std::uniform_real_distribution<double>(0, 1)(rng);
        if (roll >= s.dependent + s.nearDependent) continue;
        const uint32_t first = s.blocks ? (j * s.blocks / s.p) * s.p / s.blocks : 0;
        if (j < first + 2) continue;
        const uint32_t j1 = first + rng() % (j - first), j2 = first + rng() % (j - first);
        const double w1 = s.ties ? 1.0 : u(rng), w2 = s.ties ? -1.0 : u(rng);
        for (uint32_t i = 0; i < s.m; ++i) at(i, j) = w1 * at(i, j1) + w2 * at(i, j2);
        if (roll >= s.dependent && s.m) at(rng() % s.m, j) += 1e-9;
    }
    // Shuffle rows and columns.
    std::vector<uint32_t> rows(s.m), cols(s.p);
    std::iota(rows.begin(), rows.end(), 0u);
    std::iota(cols.begin(), cols.end(), 0u);
    std::shuffle(rows.begin(), rows.end(), rng);
    std::shuffle(cols.begin(), cols.end(), rng);
    Matrix b = a;
    for (uint32_t j = 0; j < s.p; ++j)
        for (uint32_t i = 0; i < s.m; ++i)
            b.dense[rows[i] + size_t(cols[j]) * s.m] = a.dense[i + size_t(j) * s.m];
    return b;
}

class SparseQrOracle : public ::testing::TestWithParam<QrShape> {};

TEST_P(SparseQrOracle, FollowsTheDenseStepsBitForBit) {
    for (bool mayGoDense : {false, true}) {
        Matrix a = randomMatrix(GetParam());
        expectSameFactorisation(a, std::string(GetParam().title) +
                                       (mayGoDense ? ", may go dense" : ", sparse to the end"),
                                mayGoDense);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SparseQrOracle,
    ::testing::Values(
        QrShape{"empty", 0, 0, 0.0, 0, 0, 0, false, false, false, 1},
        QrShape{"no_rows", 0, 4, 0.0, 0, 0, 0, false, false, false, 2},
        QrShape{"no_columns", 5, 0, 0.0, 0, 0, 0, false, false, false, 3},
        QrShape{"one_by_one", 1, 1, 1.0, 0, 0, 0, false, false, false, 4},
        QrShape{"zero_matrix", 30, 20, 0.0, 0, 0, 0, false, false, false, 5},
        QrShape{"wide", 8, 30, 0.3, 0, 0.2, 0, false, false, false, 6},
        QrShape{"tall_independent", 60, 12, 0.15, 0, 0, 0, false, false, false, 7},
        QrShape{"blocks_with_ties", 200, 200, 0.02, 50, 0.3, 0, false, false, true, 8},
        QrShape{"blocks_dependent", 300, 250, 0.01, 60, 0.4, 0.1, false, false, false, 9},
        QrShape{"near_dependent", 120, 100, 0.05, 10, 0.0, 0.5, false, false, false, 10},
        QrShape{"dense_row_and_column", 150, 140, 0.02, 0, 0.2, 0, true, true, false, 11},
        QrShape{"sparse_large", 600, 500, 0.004, 100, 0.2, 0.05, false, false, false, 12},
        QrShape{"ties_unblocked", 80, 80, 0.05, 0, 0.3, 0, false, false, true, 13},
        QrShape{"thirty_percent", 40, 35, 0.3, 0, 0.2, 0, true, false, false, 14}),
    [](const auto& info) { return std::string(info.param.title); });

// A matrix whose fill makes the dense steps cheaper continues with them and still agrees.
TEST(SparseQr, HandsOverToTheDenseStepsWhenItFillsIn) {
    Matrix a = randomMatrix(QrShape{"", 90, 80, 0.2, 0, 0.2, 0, false, true, false, 21});
    expectSameFactorisation(a, "dense enough", true, true);
}

// An infinite or undefined entry is multiplied by zeros in the dense steps: the factorisation
// is the dense one.
TEST(SparseQr, AnEntryThatIsNotFiniteTakesTheDenseSteps) {
    for (double bad : {std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        Matrix a = randomMatrix(QrShape{"", 20, 15, 0.1, 5, 0.2, 0, false, false, false, 22});
        a.dense[3] = bad;
        CountingAllocator alloc;
        a.compress();
        NeSparseQr* sparse = nes_create_sparse_qr(a.m, a.p, a.jc.data(), a.ir.data(), a.x.data(),
                                                  alloc.get());
        ASSERT_NE(sparse, nullptr);
        EXPECT_TRUE(nes_sparse_qr_is_dense(sparse));
        NeDenseQr* dense = denseInOrder(a, alloc.get());
        ASSERT_NE(dense, nullptr);
        EXPECT_EQ(nes_sparse_qr_rank(sparse), dense->mRank);
        for (uint32_t j = 0; j < a.p; ++j)
            EXPECT_EQ(nes_sparse_qr_pivot(sparse, j), uint32_t(dense->mPivot[j]));
        nes_destroy_sparse_qr(sparse, alloc.get());
        nes_destroy_dense_qr(dense, alloc.get());
        EXPECT_EQ(alloc.live, 0);
    }
}

// Chains of equations in shuffled rows and columns (a permuted identity, a bidiagonal and a
// tridiagonal band of 3000 columns): the fill-reducing order and the traded leading rows keep
// the factorisation's entries within a few times the matrix's, where DQRDC's largest-norm
// order and fixed leading rows filled it in until it went dense, with its m x p cells and their
// cubic work. The solves stay right: the
// identity's exactly, the others to round-off.
TEST(SparseQr, ChainsInAnyOrderStaySparse) {
    const uint32_t p = 3000;
    std::mt19937 rng(41);
    for (uint32_t band : {0u, 1u, 2u}) {
        SCOPED_TRACE(band);
        const uint32_t m = band == 1 ? p + 1 : p;
        std::vector<uint32_t> rows(m), cols(p);
        std::iota(rows.begin(), rows.end(), 0u);
        std::iota(cols.begin(), cols.end(), 0u);
        std::shuffle(rows.begin(), rows.end(), rng);
        std::shuffle(cols.begin(), cols.end(), rng);
        // Column j of the band: rows j-1, j, j+1 of it (those that exist), in shuffled places.
        std::vector<std::vector<std::pair<int32_t, double>>> columns(p);
        for (uint32_t j = 0; j < p; ++j) {
            auto& c = columns[cols[j]];
            if (band == 0) c.push_back({int32_t(rows[j]), rng() % 2 ? 1.0 : -1.0});
            if (band == 1) {
                c.push_back({int32_t(rows[j]), 1.5});
                c.push_back({int32_t(rows[j + 1]), -1.0});
            }
            if (band == 2)
                for (int32_t i = int32_t(j) - 1; i <= int32_t(j) + 1; ++i)
                    if (i >= 0 && i < int32_t(m))
                        c.push_back({int32_t(rows[i]), i == int32_t(j) ? 4.0 : -1.0});
            std::sort(c.begin(), c.end());
        }
        std::vector<int32_t> jc{0}, ir;
        std::vector<double> x;
        for (const auto& c : columns) {
            for (const auto& [row, value] : c) {
                ir.push_back(row);
                x.push_back(value);
            }
            jc.push_back(int32_t(ir.size()));
        }
        CountingAllocator alloc;
        NeSparseQr* qr = nes_create_sparse_qr(m, p, jc.data(), ir.data(), x.data(), alloc.get());
        ASSERT_NE(qr, nullptr);
        EXPECT_FALSE(nes_sparse_qr_is_dense(qr));
        EXPECT_LE(nes_sparse_qr_entries(qr), 4 * x.size());
        ASSERT_EQ(nes_sparse_qr_rank(qr), p);
        std::vector<double> b(p), y(m);
        for (double& v : b) v = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
        nes_sparse_qr_min_norm_transpose_solve(qr, b.data(), y.data());
        double worst = 0.0;
        for (uint32_t j = 0; j < p; ++j) {
            double s = -b[j];
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k) s += x[k] * y[ir[k]];
            worst = std::max(worst, std::abs(s));
        }
        EXPECT_EQ(band == 0 ? worst : 0.0, 0.0);
        EXPECT_LT(worst, 1e-12);
        nes_destroy_sparse_qr(qr, alloc.get());
        EXPECT_EQ(alloc.live, 0);
    }
}

// A step takes the first column, in the order of the places, whose norm is within
// NES_QR_PIVOT_THRESHOLD of the largest and above the rank tolerance; the largest when none is
// above the tolerance.
TEST(DenseQr, EachStepTakesTheFirstColumnNearTheLargestNorm) {
    const struct {
        double first, second;
        int32_t pivot;
    } cases[] = {{1.0, 5.0, 0},     {0.5, 5.0, 0},     {0.4, 5.0, 1},
                 {1e-14, 1e-13, 1}, {1e-15, 5e-15, 1}, {0.0, 0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        const double a[4] = {c.first, 0.0, 0.0, c.second};
        const uint32_t order[2] = {0, 1};
        CountingAllocator alloc;
        NeDenseQr* qr = nes_create_dense_qr(2, 2, a, order, alloc.get());
        ASSERT_NE(qr, nullptr);
        EXPECT_EQ(qr->mPivot[0], c.pivot);
        nes_destroy_dense_qr(qr, alloc.get());
    }
}

// Every refused allocation gives NULL and leaves nothing behind.
TEST(SparseQr, AllocationFailuresLeaveNothing) {
    Matrix a = randomMatrix(QrShape{"", 40, 30, 0.08, 6, 0.3, 0, false, false, false, 23});
    a.compress();
    const auto sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* al) {
            return nes_create_sparse_qr(a.m, a.p, a.jc.data(), a.ir.data(), a.x.data(), al);
        },
        [](NeSparseQr* qr, NeAllocator* al) { nes_destroy_sparse_qr(qr, al); });
    EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
}

}  // namespace
