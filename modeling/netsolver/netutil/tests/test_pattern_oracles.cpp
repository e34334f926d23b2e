// The pattern product and sum against the merge passes they replaced, which stay here as the
// oracles: on seeded random patterns of many shapes and densities, with dense rows and columns,
// and on patterns whose columns are not ascending or repeat rows, the patterns must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "NeTestSupport.hpp"
#include "netsolver/netutil/NeSparsityPattern.h"

using namespace netutil_test;

namespace {

// Compares the library's product and sum patterns with slow reference merges on seeded random
// inputs. Random column lists are built in owning vectors, lent to the library as patterns, and
// the results are copied back into the same form so that whole patterns can be compared at once.
// The reference merges run twice with the same code, first to count the entries and then to fill
// arrays of that size. A single generator runs through the rounds of a case, so adding or
// reordering random draws changes the patterns that follow.
struct Columns {
    uint32_t rows = 0, cols = 0;
    // jc holds one more entry than there are columns and starts with 0, so a pattern without
    // columns is valid from the beginning. Column j occupies ir from jc[j] up to but not including
    // jc[j + 1].
    std::vector<int32_t> jc{0}, ir;
    // Compares the stored sequences, not sets of positions, so a different row order or number of
    // repeats within a column counts as a difference.
    bool operator==(const Columns& o) const {
        return rows == o.rows && cols == o.cols && jc == o.jc && ir == o.ir;
    }
};

// Borrows the arrays of c without copying. The pattern is valid as long as c lives and its vectors
// do not grow, and it must not be given to neu_destroy_sparsity_pattern.
NeSparsityPattern view(Columns& c) {
    NeSparsityPattern p;
    p.mNumRow = c.rows;
    p.mNumCol = c.cols;
    p.mJc = c.jc.data();
    p.mIr = c.ir.empty() ? nullptr : c.ir.data();
    return p;
}

// Copies the pattern into vectors, so the result stays valid after the pattern is destroyed. The
// last entry of mJc gives the number of rows to copy.
Columns columnsOf(const NeSparsityPattern* p) {
    Columns c;
    c.rows = p->mNumRow;
    c.cols = p->mNumCol;
    c.jc.assign(p->mJc, p->mJc + p->mNumCol + 1);
    c.ir.assign(p->mIr, p->mIr + p->mJc[p->mNumCol]);
    return c;
}

// ---- The oracles: the product and sum passes as they were before the marker product --------

uint64_t oracleProductPass(const NeSparsityPattern* a, const NeSparsityPattern* b,
                           int32_t* cursors, int32_t* jc, int32_t* ir) {
    uint64_t count = 0;
    for (uint32_t j = 0; j < b->mNumCol; ++j) {
        // The arrays are null in the counting pass. Both passes run the same merge, so the count
        // from the first is exactly the size the second fills.
        if (jc) jc[j] = (int32_t)count;
        int32_t ranges = 0;
        for (int32_t k = b->mJc[j]; k < b->mJc[j + 1]; ++k) {
            int32_t col = b->mIr[k];
            // An empty column of A adds no range, so at most one pair per entry of B's column is
            // written and the cursor buffer cannot overflow.
            if (a->mJc[col] < a->mJc[col + 1]) {
                // A pair is the next unread position in A's column and its end. The first half
                // moves forward during the merge.
                cursors[2 * ranges] = a->mJc[col];
                cursors[2 * ranges + 1] = a->mJc[col + 1];
                ++ranges;
            }
        }
        // Each pass takes the smallest row at the heads of the ranges and then advances the ranges
        // whose head equals it. Columns {0, 2, 5} and {1, 2, 4} give 0, 1, 2, 4, 5, with the
        // shared 2 written once. Only heads are compared: a single column {3, 1} comes out as 3,
        // 1, and a row repeated inside it is written twice, behaviour the library has to match.
        for (;;) {
            bool found = false;
            int32_t smallest = INT32_MAX;
            for (int32_t q = 0; q < ranges; ++q) {
                if (cursors[2 * q] < cursors[2 * q + 1]) {
                    int32_t row = a->mIr[cursors[2 * q]];
                    // found makes the first head accepted whatever its value, so INT32_MAX is not
                    // needed as a marker for an empty search.
                    if (!found || row < smallest) smallest = row;
                    found = true;
                }
            }
            if (!found) break;
            if (ir) ir[count] = smallest;
            ++count;
            for (int32_t q = 0; q < ranges; ++q)
                if (cursors[2 * q] < cursors[2 * q + 1] && a->mIr[cursors[2 * q]] == smallest)
                    ++cursors[2 * q];
        }
    }
    if (jc) jc[b->mNumCol] = (int32_t)count;
    return count;
}

Columns oracleProduct(const NeSparsityPattern* a, const NeSparsityPattern* b) {
    // The longest column of B bounds the number of ranges. Starting at 1 keeps the buffer
    // non-empty even when B has no entries.
    uint32_t width = 1;
    for (uint32_t j = 0; j < b->mNumCol; ++j)
        width = std::max(width, uint32_t(b->mJc[j + 1] - b->mJc[j]));
    std::vector<int32_t> cursors(2 * size_t(width));
    Columns r;
    r.rows = a->mNumRow;
    r.cols = b->mNumCol;
    r.jc.assign(b->mNumCol + 1, 0);
    // The counting pass has to come first, as it gives ir its size before the second call writes
    // through the pointers.
    r.ir.resize(oracleProductPass(a, b, cursors.data(), nullptr, nullptr));
    oracleProductPass(a, b, cursors.data(), r.jc.data(), r.ir.data());
    return r;
}

// Merges the columns of two patterns of equal shape; the column count is taken from a, so b needs
// at least as many columns. As in the product, just the heads are compared, so unordered columns
// pass through in the order the merge meets them.
uint64_t oracleSumPass(const NeSparsityPattern* a, const NeSparsityPattern* b, int32_t* jc,
                       int32_t* ir) {
    uint64_t count = 0;
    for (uint32_t j = 0; j < a->mNumCol; ++j) {
        if (jc) jc[j] = (int32_t)count;
        int32_t ka = a->mJc[j], ea = a->mJc[j + 1];
        int32_t kb = b->mJc[j], eb = b->mJc[j + 1];
        while (ka < ea || kb < eb) {
            int32_t row;
            // The order of the tests matters: b's row is read only once kb is known to be inside
            // its column. When b is used up, the rest of a is copied.
            if (kb >= eb || (ka < ea && a->mIr[ka] < b->mIr[kb])) {
                row = a->mIr[ka++];
            } else if (ka >= ea || b->mIr[kb] < a->mIr[ka]) {
                row = b->mIr[kb++];
            } else {
                // Equal heads give one entry and advance both sides. Rows {0, 2} and {1, 2} become
                // 0, 1, 2.
                row = a->mIr[ka++];
                ++kb;
            }
            if (ir) ir[count] = row;
            ++count;
        }
    }
    if (jc) jc[a->mNumCol] = (int32_t)count;
    return count;
}

Columns oracleSum(const NeSparsityPattern* a, const NeSparsityPattern* b) {
    Columns r;
    r.rows = a->mNumRow;
    r.cols = a->mNumCol;
    r.jc.assign(a->mNumCol + 1, 0);
    // Counts first and fills second, like the product, since the size of a union is not known
    // beforehand.
    r.ir.resize(oracleSumPass(a, b, nullptr, nullptr));
    oracleSumPass(a, b, r.jc.data(), r.ir.data());
    return r;
}

// ---- Random patterns ------------------------------------------------------------------------

struct Shape {
    uint32_t rows, cols;
    // The chance of a position being kept when no dense row, dense column or band has already
    // included it.
    double density;
    bool denseRow, denseColumn;
    bool scrambled;  // columns out of order, some rows repeated
    uint32_t band;   // > 0: column j also holds the rows j - 1 .. j + band - 2
};

// Builds the columns from left to right. The same seed gives the same pattern with one standard
// library, but the distribution and shuffle may draw differently in another.
Columns randomColumns(const Shape& s, std::mt19937& rng) {
    Columns c;
    c.rows = s.rows;
    c.cols = s.cols;
    std::bernoulli_distribution keep(s.density);
    // The test for zero prevents a modulo by zero, which the case without an inner dimension would
    // reach. The draw is made whether or not a dense row is wanted.
    const uint32_t denseRow = s.rows ? rng() % s.rows : 0;
    const uint32_t denseColumn = s.cols ? rng() % s.cols : 0;
    std::vector<int32_t> column;
    for (uint32_t j = 0; j < s.cols; ++j) {
        column.clear();
        // The row loop runs upwards, so a column is ascending until it is scrambled. The random
        // draw is skipped for positions a dense row or column already includes. The band test adds
        // to i instead of subtracting from j, as j - 1 would wrap at j = 0; band 3 at j = 5 gives
        // rows 4, 5 and 6.
        for (uint32_t i = 0; i < s.rows; ++i)
            if ((s.denseColumn && j == denseColumn) || (s.denseRow && i == denseRow) || keep(rng) ||
                (s.band && i + 1 >= j && i + 2 < j + s.band + 1))
                column.push_back(int32_t(i));
        if (s.scrambled && !column.empty()) {
            std::shuffle(column.begin(), column.end(), rng);
            // About one in three non-empty scrambled columns repeats one of its rows at the end,
            // so the column may hold more entries than the matrix has rows.
            if (rng() % 3 == 0) column.push_back(column[rng() % column.size()]);
        }
        c.ir.insert(c.ir.end(), column.begin(), column.end());
        // Written even for an empty column, whose start and end are then equal.
        c.jc.push_back(int32_t(c.ir.size()));
    }
    return c;
}

// One line of the table below. A single case serves both operations, so its densities and flags
// describe the two operands of the product and are used again for the sum.
struct OracleCase {
    const char* title;
    uint32_t m, k, n;  // A is m x k, B is k x n (for the sum, both m x k)
    double densityA, densityB;
    bool denseRowA, denseColumnA, denseRowB, denseColumnB;
    bool scrambledA, scrambledB;
    unsigned seed;
    // These come last with defaults so that the cases without bands can leave them out.
    uint32_t bandA = 0, bandB = 0;
};

// Lets the test framework print the title of a failing case instead of its raw bytes.
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.title; }

class PatternOracle : public ::testing::TestWithParam<OracleCase> {
protected:
    void TearDown() override { EXPECT_EQ(mAlloc.live, 0); }
    CountingAllocator mAlloc;
};

TEST_P(PatternOracle, ProductAndSumMatchTheMergePasses) {
    const OracleCase& c = GetParam();
    // Seeded once per case, outside the loop, so the three rounds see different patterns.
    std::mt19937 rng(c.seed);
    for (int round = 0; round < 3; ++round) {
        Columns a = randomColumns({c.m, c.k, c.densityA, c.denseRowA, c.denseColumnA,
                                   c.scrambledA, c.bandA}, rng);
        Columns b = randomColumns({c.k, c.n, c.densityB, c.denseRowB, c.denseColumnB,
                                   c.scrambledB, c.bandB}, rng);
        // A sum needs equal shapes, so this operand takes B's density and flags but A's
        // dimensions.
        Columns sameShape = randomColumns({c.m, c.k, c.densityB, c.denseRowB, c.denseColumnB,
                                           c.scrambledB, c.bandB}, rng);
        // The three patterns point into the vectors above, which must stay unchanged for the rest
        // of the round.
        NeSparsityPattern pa = view(a), pb = view(b), ps = view(sameShape);

        NeSparsityPattern* product = neu_create_product_sparsity_pattern(&pa, &pb, mAlloc.get());
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(columnsOf(product), oracleProduct(&pa, &pb)) << "product, round " << round;
        neu_destroy_sparsity_pattern(product, mAlloc.get());

        // The reference merge treats its operands alike, so both orders have the same expected
        // pattern. Running both tests each operand in either argument position.
        for (bool swap : {false, true}) {
            NeSparsityPattern* sum = swap ? neu_create_sum_sparsity_pattern(&ps, &pa, mAlloc.get())
                                          : neu_create_sum_sparsity_pattern(&pa, &ps, mAlloc.get());
            ASSERT_NE(sum, nullptr);
            EXPECT_EQ(columnsOf(sum), swap ? oracleSum(&ps, &pa) : oracleSum(&pa, &ps))
                << "sum, round " << round << (swap ? ", swapped" : "");
            neu_destroy_sparsity_pattern(sum, mAlloc.get());
        }
    }
}

// The titles become part of the test names, so they have to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PatternOracle,
    ::testing::Values(
        OracleCase{"one_by_one", 1, 1, 1, 1.0, 1.0, false, false, false, false, false, false, 1},
        OracleCase{"empty_inner", 6, 0, 4, 0.3, 0.3, false, false, false, false, false, false, 2},
        OracleCase{"small_dense", 7, 5, 9, 0.3, 0.3, false, false, false, false, false, false, 3},
        OracleCase{"dense_rows_and_columns", 200, 150, 180, 0.1, 0.1, true, true, true, true,
                   false, false, 4},
        OracleCase{"thirty_percent", 400, 300, 350, 0.3, 0.3, false, false, false, false, false,
                   false, 5},
        OracleCase{"large_sparse_dense_column", 2000, 2000, 2000, 0.001, 0.001, false, false,
                   false, true, false, false, 6},
        OracleCase{"large_dense_row", 2000, 1500, 1800, 0.003, 0.002, true, false, true, false,
                   false, false, 7},
        OracleCase{"two_percent_dense_column_in_a", 1000, 1000, 1000, 0.02, 0.01, false, true,
                   false, true, false, false, 8},
        OracleCase{"unordered_a", 60, 50, 40, 0.2, 0.2, false, false, false, false, true, false,
                   9},
        OracleCase{"unordered_b", 60, 50, 40, 0.2, 0.2, false, false, true, true, false, true,
                   10},
        OracleCase{"both_unordered", 90, 80, 70, 0.1, 0.3, true, false, false, true, true, true,
                   11},
        // Bands: consecutive rows that overlap, touch or (with a few random rows) break apart.
        OracleCase{"bands", 300, 300, 300, 0.0, 0.0, false, false, false, false, false, false, 12,
                   4, 2},
        OracleCase{"bands_with_gaps", 300, 300, 300, 0.004, 0.004, false, false, false, true,
                   false, false, 13, 3, 3},
        OracleCase{"bands_far_apart", 200, 400, 300, 0.002, 0.0, false, false, false, false,
                   false, false, 14, 1, 4}),
    [](const auto& info) { return std::string(info.param.title); });

// The columns of B with one and two entries copy and merge A's columns; a repeated entry of B
// reaches its column of A once.
TEST(PatternProduct, NarrowColumnsOfBCopyAndMergeColumnsOfA) {
    CountingAllocator alloc;
    NeSparsityPattern* a = makePattern(6, {{0, 2, 5}, {1, 2, 4}, {}, {3}}, alloc.get());
    NeSparsityPattern* b =
        makePattern(4, {{0}, {0, 1}, {1, 1}, {2}, {2, 3}, {0, 1, 3}, {}}, alloc.get());
    NeSparsityPattern* r = neu_create_product_sparsity_pattern(a, b, alloc.get());
    // Column by column: {0} copies 3 rows, {0, 1} merges to 5, {1, 1} reaches its column once for
    // 3, {2} is empty, {2, 3} leaves the single row 3, {0, 1, 3} gives all 6 rows and the last
    // column is empty. The running totals are 3, 8, 11, 11, 12, 18, 18.
    EXPECT_EQ(jcOf(r), (std::vector<int32_t>{0, 3, 8, 11, 11, 12, 18, 18}));
    EXPECT_EQ(irOf(r), (std::vector<int32_t>{0, 2, 5, 0, 1, 2, 4, 5, 1, 2, 4, 3, 0, 1, 2, 3, 4,
                                             5}));
    for (auto* p : {a, b, r}) neu_destroy_sparsity_pattern(p, alloc.get());
    EXPECT_EQ(alloc.live, 0);
}

}  // namespace
