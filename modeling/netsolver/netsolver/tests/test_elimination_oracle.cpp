// The in-place elimination against the one it replaced (tests/oracle): the same pivots in the
// same order show as the same eliminated equations, the same columns left and a bit-identical
// substitution matrix, on the hand-written systems of the stage tests, on chains of masses and
// on seeded random sparse systems with dense rows and columns, explicit zeros, flagged rows and
// protected states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "HandSystem.hpp"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "oracle/OracleElimination.h"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;

namespace {

// Owns all the storage that an elimination input only points to, so it has to outlive every use of
// that input.
struct Problem {
    uint32_t n = 0, d = 0, nu = 0;
    EntryMatrix blocks[3];  // DXF, DUF, DTF
    std::vector<unsigned char> flags[4];
    std::vector<NeBoolVector> flagViews = std::vector<NeBoolVector>(4);
    std::unique_ptr<bool[]> protectedStates;
    std::vector<double> constant;  // F(0), n (empty: zeros)
    NeRealVector constantView{};

    // Sets the pointers on each call instead of at construction, since the builders below return a
    // Problem by value and views taken earlier could point at the old object. Moving or changing
    // the Problem after this call makes the returned input stale.
    NeEliminationInput input() {
        NeEliminationInput in{};
        in.mNumStates = n;
        in.mNumDiffStates = d;
        in.mNumInputs = nu;
        for (int k = 0; k < 3; ++k) {
            in.mPatterns[k] = &blocks[k].pattern;
            in.mValues[k] = &blocks[k].values;
        }
        for (int k = 0; k < 4; ++k) {
            // Gives a zero flag to rows for which no builder set one, so a builder may leave a
            // whole flag vector empty.
            flags[k].resize(n, 0);
            flagViews[k] = NeBoolVector{n, flags[k].empty() ? nullptr : flags[k].data()};
            in.mRowFlags[k] = &flagViews[k];
        }
        in.mProtected = protectedStates.get();
        // mConstant stays null when no constant part was given, which keeps that input form
        // covered beside the one with a vector.
        if (!constant.empty()) {
            constantView = NeRealVector{n, constant.data()};
            in.mConstant = &constantView;
        }
        return in;
    }
};

// The elimination's view of a hand-written system: DXF is A with the varying part (whose rows
// are flagged), DUF is B, DTF is c.
Problem fromSpec(const HandSpec& s) {
    // Fills flag vectors 0 (varying rows) and 3 (rows that depend on modes) and leaves 1 and 2 to
    // the zero fill in input().
    Problem p;
    p.n = s.n;
    p.d = s.d;
    p.nu = s.nu;
    std::vector<Entry> dxf = entriesOf(&s.A, s.n, s.n, s.sparseA);
    const std::vector<Entry> duf = entriesOf(&s.B, s.n, s.nu, s.sparseB);
    std::vector<Entry> dtf;
    for (uint32_t r = 0; r < s.c.size(); ++r)
        if (s.c[r] != 0.0) dtf.push_back({r, 0, s.c[r]});
    p.flags[0].assign(s.n, 0);
    // A varying entry is kept even when its value is 0.0, unlike the zeros of c above: its place
    // belongs to the pattern, and its row must be flagged because the coefficient is not constant.
    for (const Entry& e : s.varying) {
        dxf.push_back(e);
        p.flags[0][e.row] = 1;
    }
    p.flags[3].assign(s.n, 0);
    for (uint32_t r = 0; r < s.vmf.size(); ++r) p.flags[3][r] = s.vmf[r];
    p.blocks[0].set(s.n, s.n, dxf);
    p.blocks[1].set(s.n, s.nu, duf);
    p.blocks[2].set(s.n, 1, dtf);
    p.protectedStates.reset(new bool[s.n]());
    // reinit may be shorter than the state count; the array was created zeroed, so the remaining
    // states are unprotected.
    for (uint32_t i = 0; i < s.n && i < s.reinit.size(); ++i) p.protectedStates[i] = s.reinit[i];
    p.constant = s.f0;
    return p;
}

// density is the chance of keeping each optional entry. A dense row or column is filled regardless
// of it, at a position drawn from the seed.
struct RandomShape {
    uint32_t n, d, nu;
    double density;
    bool denseRow, denseColumn;
    unsigned seed;
};

// Values that make pivots (small integers), values that do not, and explicit zeros.
double randomValue(std::mt19937& rng) {
    // Four of the twelve entries are 1 or -1, so a third of the draws are unit coefficients;
    // listing a value twice is what weights it.
    static const double kValues[] = {1, -1, 1, -1, 2, -2, 3, 0.5, -2.5, 1.25, 0.0, 4};
    return kValues[rng() % (sizeof kValues / sizeof kValues[0])];
}

// Everything comes from one generator in a fixed order, so adding, removing or reordering a draw
// changes all that follows for the same seed. Both eliminations get the same finished problem, so
// the comparison does not rest on any particular sequence.
Problem randomProblem(const RandomShape& s) {
    std::mt19937 rng(s.seed);
    std::bernoulli_distribution keep(s.density);
    Problem p;
    p.n = s.n;
    p.d = s.d;
    p.nu = s.nu;
    const uint32_t denseRow = rng() % s.n, denseColumn = rng() % s.n;
    std::vector<Entry> dxf, duf, dtf;
    for (uint32_t r = 0; r < s.n; ++r) {
        // Every algebraic equation names its own variable, most often with a unit coefficient.
        if (r >= s.d) dxf.push_back({r, r, rng() % 4 ? 1.0 : randomValue(rng)});
        // The diagonal is skipped because the algebraic rows already have theirs, and a second
        // entry at the same place would result. For a dense row or column the condition is settled
        // before keep(rng), so no draw is spent there.
        for (uint32_t c = 0; c < s.n; ++c)
            if (c != r && ((s.denseRow && r == denseRow) || (s.denseColumn && c == denseColumn) ||
                           keep(rng)))
                dxf.push_back({r, c, randomValue(rng)});
        for (uint32_t c = 0; c < s.nu; ++c)
            if (keep(rng)) duf.push_back({r, c, randomValue(rng)});
        if (keep(rng)) dtf.push_back({r, 0, randomValue(rng)});
    }
    p.blocks[0].set(s.n, s.n, dxf);
    p.blocks[1].set(s.n, s.nu, duf);
    p.blocks[2].set(s.n, 1, dtf);
    for (int k = 0; k < 4; ++k) {
        p.flags[k].assign(s.n, 0);
        // Flags about one row in 23, separately for each of the four vectors, so most rows stay
        // open to elimination while flagged ones still turn up in the larger shapes.
        for (uint32_t r = 0; r < s.n; ++r) p.flags[k][r] = rng() % 23 == 0;
    }
    p.protectedStates.reset(new bool[s.n]());
    for (uint32_t i = 0; i < s.n; ++i) p.protectedStates[i] = rng() % 19 == 0;
    p.constant.resize(s.n);
    for (double& c : p.constant) c = keep(rng) ? randomValue(rng) : 0.0;
    return p;
}

// Comparing bits is stricter than comparing doubles: 0.0 and -0.0 count as different, and a NaN
// equals one with the same bits. The order of the arithmetic must therefore match, not just the
// result up to rounding.
std::vector<uint64_t> bitsOf(const NeRealVector* v) {
    std::vector<uint64_t> bits(v->mN);
    if (v->mN) std::memcpy(bits.data(), v->mX, v->mN * sizeof(double));
    return bits;
}

// Runs both and compares every part of the results.
void expectSameAsOracle(Problem& p, const std::string& title) {
    // One allocator serves both runs, so its live count at the end covers results and working
    // memory of both.
    CountingAllocator alloc;
    const NeEliminationInput in = p.input();
    NeEliminationResult fast{}, oracle{};
    // These are fatal assertions because the comparisons below follow pointers that a failed run
    // may not have set.
    ASSERT_TRUE(nes_eliminate(&in, &fast, alloc.get())) << title;
    ASSERT_TRUE(oracle_eliminate(&in, &oracle, alloc.get())) << title;
    EXPECT_EQ(fast.mRowsLeft, oracle.mRowsLeft) << title;
    auto ints = [](const NeIntVector* v) { return std::vector<int32_t>(v->mX, v->mX + v->mN); };
    auto bools = [](const NeBoolVector* v) {
        return std::vector<int>(v->mX, v->mX + v->mN);
    };
    EXPECT_EQ(ints(fast.mColumns), ints(oracle.mColumns)) << title;
    EXPECT_EQ(bools(fast.mEliminated), bools(oracle.mEliminated)) << title;
    const NeSparsityPattern* fp = fast.mSubstitution->mPattern;
    const NeSparsityPattern* op = oracle.mSubstitution->mPattern;
    EXPECT_EQ(fp->mNumRow, op->mNumRow) << title;
    // Fatal as well, since the column count gives the length of the arrays read next.
    ASSERT_EQ(fp->mNumCol, op->mNumCol) << title;
    // Compressed columns: mJc has one entry more than there are columns, and its last entry is the
    // number of row indices in mIr. For two columns with 1 and 3 entries it is 0, 1, 4.
    EXPECT_EQ(std::vector<int32_t>(fp->mJc, fp->mJc + fp->mNumCol + 1),
              std::vector<int32_t>(op->mJc, op->mJc + op->mNumCol + 1))
        << title;
    EXPECT_EQ(std::vector<int32_t>(fp->mIr, fp->mIr + fp->mJc[fp->mNumCol]),
              std::vector<int32_t>(op->mIr, op->mIr + op->mJc[op->mNumCol]))
        << title;
    EXPECT_EQ(bitsOf(fast.mSubstitution->mValues), bitsOf(oracle.mSubstitution->mValues))
        << title;
    nes_free_elimination_result(&fast, alloc.get());
    nes_free_elimination_result(&oracle, alloc.get());
    EXPECT_EQ(alloc.live, 0) << title;
}

// A chain of one mass is the smallest case, and 300 masses give long runs of eliminations that
// build on each other.
TEST(EliminationOracle, ChainsOfMassesWithAndWithoutLinks) {
    for (uint32_t masses : {1u, 2u, 7u, 40u, 300u})
        for (bool links : {false, true}) {
            Problem p = fromSpec(massChain(masses, links));
            expectSameAsOracle(p, "chain of " + std::to_string(masses) + (links ? " linked" : ""));
        }
}

// The systems of the stage tests: an algebraic chain, the pivot-choice cases (ties, -1, 1/2, a
// protected state) and a varying row.
TEST(EliminationOracle, HandWrittenSystems) {
    HandSpec chain;
    chain.n = 4;
    chain.d = 1;
    chain.nu = 1;
    chain.A = {{0, -1, 0, 0}, {0, 1, -1, -1}, {-1, 0, 1, 0}, {-1, 0, 0, 2}};
    chain.B = {{0}, {0}, {-1}, {0}};
    chain.c = {0, 0, 0, -1};
    std::vector<HandSpec> specs = {chain};
    // eq2s[k] and eq3s[k] belong together as rows 2 and 3 of one system, so the two lists must
    // keep the same length and order.
    const std::vector<std::vector<double>> eq2s = {
        {-1, 0, 1, 0}, {-1, -1, 1, 0}, {-1, -1, 1, 0}, {1, 0, -1, 0}, {-1, 0, 0.5, 0}};
    const std::vector<std::vector<double>> eq3s = {
        {-1, -1, 1, 0.5}, {-1, 0, 1, 0.5}, {0, 0, 1, 0.5}, {0, 0, 0.5, 0.5}, {0, 0, 0.5, 0.5}};
    for (size_t k = 0; k < eq2s.size(); ++k)
        for (bool protect : {false, true}) {
            HandSpec s;
            s.n = 4;
            s.d = 2;
            s.A = {{0, 0, -1, -1}, {0, -1, 0, 0}, eq2s[k], eq3s[k]};
            // Protects state 2, which has a nonzero coefficient in row 2 of each system, so the
            // same equations are compared with and without that column to choose from.
            s.reinit = {false, false, protect, false};
            specs.push_back(s);
        }
    // The added coefficient is 0.0, so what this case contributes is the flag on row 3.
    HandSpec varying = chain;
    varying.varying = {{3, 3, 0.0}};
    specs.push_back(varying);
    HandSpec modal = chain;
    modal.vmf = {false, false, true, false};
    specs.push_back(modal);
    // The number in the title leads back to the case: 0 is the chain, 1 + 2k + protect the pivot
    // cases, 11 the varying row and 12 the modal one. So "hand system 4" is k = 1 with protection.
    for (size_t k = 0; k < specs.size(); ++k) {
        Problem p = fromSpec(specs[k]);
        expectSameAsOracle(p, "hand system " + std::to_string(k));
    }
}

class RandomElimination : public ::testing::TestWithParam<RandomShape> {};

TEST_P(RandomElimination, MatchesTheOracle) {
    Problem p = randomProblem(GetParam());
    expectSameAsOracle(p, "seed " + std::to_string(GetParam().seed));
}

// Density falls as the size grows to keep the rows sparse: 2000 states at 0.001 give about two
// optional entries per row. The seed also forms the test name, so each shape needs its own.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RandomElimination,
    ::testing::Values(RandomShape{1, 0, 0, 0.3, false, false, 1},
                      RandomShape{2, 1, 1, 0.3, false, false, 2},
                      RandomShape{12, 3, 2, 0.3, false, false, 3},
                      RandomShape{40, 10, 3, 0.2, true, false, 4},
                      RandomShape{40, 0, 2, 0.1, false, true, 5},
                      RandomShape{60, 20, 4, 0.3, true, true, 6},
                      RandomShape{150, 50, 5, 0.05, true, true, 7},
                      RandomShape{400, 100, 8, 0.01, false, true, 8},
                      RandomShape{800, 300, 4, 0.003, true, false, 9},
                      RandomShape{2000, 600, 10, 0.001, false, false, 10},
                      RandomShape{2000, 1000, 3, 0.001, true, true, 11}),
    [](const auto& info) { return "seed" + std::to_string(info.param.seed); });

}  // namespace
