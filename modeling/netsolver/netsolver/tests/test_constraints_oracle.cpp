// The sparse search for hidden constraints against the dense one it replaced (tests/oracle): the
// same replaced equations and bit-identical T and Jc on the rigid links of the stage tests, on
// chains of masses with links and on seeded random systems whose algebraic equations hold exact
// dependencies, ties, inputs, varying rows, dense rows and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "HandSystem.hpp"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "oracle/OracleConstraints.h"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;

namespace {

// Owns the storage behind a NeConstraintSearch. The record from get() points into this object, so
// the object must stay in place, unmoved and unchanged, for as long as the record is read.
struct Search {
    uint32_t n = 0, d = 0, nu = 0;
    EntryMatrix dxf, duf;
    std::vector<unsigned char> varying[3];
    NeBoolVector views[3];
    NeConstraintSearch get() {
        NeConstraintSearch s{};
        s.mNumStates = n;
        s.mNumDiffStates = d;
        s.mNumInputs = nu;
        s.mDxfPattern = &dxf.pattern;
        s.mDxf = dxf.x.empty() ? nullptr : dxf.x.data();
        s.mDufPattern = &duf.pattern;
        s.mDuf = duf.x.empty() ? nullptr : duf.x.data();
        for (int k = 0; k < 3; ++k) {
            // Pads missing flags with zeros but keeps those randomSearch has set, so fromSpec can
            // leave the vectors empty. It has to come before the view is built, since a resize may
            // move the data the view points to.
            varying[k].resize(n, 0);
            views[k] = NeBoolVector{n, varying[k].empty() ? nullptr : varying[k].data()};
            s.mVarying[k] = &views[k];
        }
        return s;
    }
};

// Copies a hand-written system: A gives the derivatives of f by the states, B those by the inputs.
// No varying flags are set here, so get() fills in zeros.
Search fromSpec(const HandSpec& s) {
    Search out;
    out.n = s.n;
    out.d = s.d;
    out.nu = s.nu;
    out.dxf.set(s.n, s.n, entriesOf(&s.A, s.n, s.n, s.sparseA));
    out.duf.set(s.n, s.nu, entriesOf(&s.B, s.n, s.nu, s.sparseB));
    return out;
}

// Describes one random system. The n - d rows from d on are algebraic, and d must be smaller than
// n because randomSearch takes remainders by n - d.
struct ConstraintShape {
    uint32_t n, d, nu;
    double density;
    double dependent;  // share of algebraic equations made combinations of others
    bool ties, denseRow, denseColumn;
    unsigned seed;
};

// Builds a system that is fixed by the shape and its seed. All draws come from one generator, so
// adding, removing or reordering a draw changes every later value and with it the case tested.
Search randomSearch(const ConstraintShape& s) {
    std::mt19937 rng(s.seed);
    std::bernoulli_distribution keep(s.density);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const double tieValues[] = {1.0, -1.0, 2.0};
    // With ties, values come from three small numbers, so many candidates have equal magnitude and
    // sums cancel exactly. That is where two searches could differ in the pivot they choose.
    auto value = [&] { return s.ties ? tieValues[rng() % 3] : u(rng); };
    Search out;
    out.n = s.n;
    out.d = s.d;
    out.nu = s.nu;
    // Rows densely first, to combine them, then as entries.
    std::vector<std::vector<double>> rows(s.n, std::vector<double>(s.n, 0.0));
    std::vector<std::vector<double>> inputs(s.n, std::vector<double>(s.nu, 0.0));
    // The dense row is picked among the algebraic rows, the dense column among all states. Both
    // are drawn even when the shape doesn't use them.
    const uint32_t denseRow = s.d + rng() % (s.n - s.d), denseColumn = rng() % s.n;
    for (uint32_t r = 0; r < s.n; ++r) {
        for (uint32_t c = 0; c < s.n; ++c)
            if (keep(rng) || (s.denseRow && r == denseRow) || (s.denseColumn && c == denseColumn))
                rows[r][c] = value();
        // Only algebraic rows get an input entry here, at most one each. Testing nu before the
        // index is drawn avoids a remainder by zero.
        if (r >= s.d && keep(rng) && s.nu) inputs[r][rng() % s.nu] = value();
    }
    // Starting at d + 2 leaves at least two earlier algebraic rows to combine: with d = 4 the
    // first candidate is row 6, and r1 and r2 are drawn from rows 4 and 5. They may coincide, in
    // which case the weights 1 and -1 used with ties clear the algebraic part of the row.
    for (uint32_t r = s.d + 2; r < s.n; ++r) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) >= s.dependent) continue;
        const uint32_t r1 = s.d + rng() % (r - s.d), r2 = s.d + rng() % (r - s.d);
        const double w1 = s.ties ? 1.0 : u(rng), w2 = s.ties ? -1.0 : u(rng);
        // The algebraic part combines; the differential part and the inputs need not.
        for (uint32_t c = s.d; c < s.n; ++c) rows[r][c] = w1 * rows[r1][c] + w2 * rows[r2][c];
        // In about half the cases the inputs follow the same combination, so the dependency holds
        // for them too. Otherwise the row keeps its own input entry.
        if (rng() % 2)
            for (uint32_t c = 0; c < s.nu; ++c) inputs[r][c] = w1 * inputs[r1][c] + w2 * inputs[r2][c];
    }
    // Entries that are exactly zero are dropped, so a coefficient cancelled by a combination is
    // missing from the pattern as well.
    std::vector<Entry> dxf, duf;
    for (uint32_t r = 0; r < s.n; ++r) {
        for (uint32_t c = 0; c < s.n; ++c)
            if (rows[r][c] != 0.0) dxf.push_back({r, c, rows[r][c]});
        for (uint32_t c = 0; c < s.nu; ++c)
            if (inputs[r][c] != 0.0) duf.push_back({r, c, inputs[r][c]});
    }
    out.dxf.set(s.n, s.n, dxf);
    out.duf.set(s.n, s.nu, duf);
    for (int k = 0; k < 3; ++k) {
        out.varying[k].assign(s.n, 0);
        // Flags about one row in 29, drawn separately for each of the three vectors and for
        // differential rows too.
        for (uint32_t r = 0; r < s.n; ++r) out.varying[k][r] = rng() % 29 == 0;
    }
    return out;
}

template <class T>
std::vector<T> listOf(const T* p, uint32_t n) {
    return n ? std::vector<T>(p, p + n) : std::vector<T>();
}

// Comparing bits is stricter than comparing doubles: 0.0 and -0.0 count as different, while a NaN
// equals one with the same bits. The size test keeps memcpy away from a pointer that may be null.
std::vector<uint64_t> bitsOf(const double* p, uint32_t n) {
    std::vector<uint64_t> b(n);
    if (n) std::memcpy(b.data(), p, n * sizeof(double));
    return b;
}

// Runs both searches on the same record and compares their results. The counts are asserted before
// the lists because listOf and bitsOf read that many elements. A failed assertion leaves only this
// function, without setting found.
void expectSameAsOracle(Search& s, const std::string& title, uint32_t* found = nullptr) {
    CountingAllocator alloc;
    const NeConstraintSearch search = s.get();
    NeConstraints fast{}, oracle{};
    ASSERT_TRUE(nes_find_constraints(&search, &fast, alloc.get())) << title;
    ASSERT_TRUE(oracle_find_constraints(&search, &oracle, alloc.get())) << title;
    ASSERT_EQ(fast.mCount, oracle.mCount) << title;
    EXPECT_EQ(listOf(fast.mReplaced, fast.mCount), listOf(oracle.mReplaced, oracle.mCount)) << title;
    ASSERT_EQ(fast.mNumT, oracle.mNumT) << title;
    EXPECT_EQ(listOf(fast.mTRow, fast.mNumT), listOf(oracle.mTRow, oracle.mNumT)) << title;
    EXPECT_EQ(listOf(fast.mTCol, fast.mNumT), listOf(oracle.mTCol, oracle.mNumT)) << title;
    EXPECT_EQ(bitsOf(fast.mTValue, fast.mNumT), bitsOf(oracle.mTValue, oracle.mNumT)) << title;
    ASSERT_EQ(fast.mNumJc, oracle.mNumJc) << title;
    EXPECT_EQ(listOf(fast.mJcRow, fast.mNumJc), listOf(oracle.mJcRow, oracle.mNumJc)) << title;
    EXPECT_EQ(listOf(fast.mJcCol, fast.mNumJc), listOf(oracle.mJcCol, oracle.mNumJc)) << title;
    EXPECT_EQ(bitsOf(fast.mJcValue, fast.mNumJc), bitsOf(oracle.mJcValue, oracle.mNumJc)) << title;
    if (found) *found = fast.mCount;
    nes_free_constraints(&fast, alloc.get());
    nes_free_constraints(&oracle, alloc.get());
    EXPECT_EQ(alloc.live, 0) << title;
}

// Two masses on a rigid link, and its variants of the stage tests.
TEST(ConstraintsOracle, RigidLinksOfTheStageTests) {
    for (double force : {1.0, 0.0, 2.0})
        for (bool input : {false, true}) {
            HandSpec s;
            s.n = 4;
            s.d = 3;
            // Row 3 is the only algebraic one and column 3 the only algebraic state. With force 0
            // the row reads 0 = x1 - x2 and cannot be solved for x3, while forces 1 and 2 leave it
            // solvable.
            s.A = {{0, 1, 0, 0}, {-10, 0, 0, 1}, {0, 0, -3, -1}, {0, 1, -1, force}};
            if (input) {
                s.nu = 1;
                s.B = {{0}, {0}, {0}, {1}};
            }
            Search search = fromSpec(s);
            expectSameAsOracle(search, "link, force " + std::to_string(force) +
                                           (input ? ", input" : ""));
        }
}

TEST(ConstraintsOracle, ChainsOfMassesWithLinks) {
    for (uint32_t masses : {2u, 9u, 60u, 400u}) {
        Search search = fromSpec(massChain(masses, true));
        uint32_t found = 0;
        expectSameAsOracle(search, "chain of " + std::to_string(masses), &found);
        // One constraint is expected for every two masses, rounded down: 1, 4, 30 and 200 for the
        // four chains.
        EXPECT_EQ(found, masses / 2);
    }
}

class RandomConstraints : public ::testing::TestWithParam<ConstraintShape> {};

TEST_P(RandomConstraints, MatchTheOracle) {
    Search search = randomSearch(GetParam());
    expectSameAsOracle(search, "seed " + std::to_string(GetParam().seed));
}

// The seed also forms the name of each test, so it must be unique among the shapes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RandomConstraints,
    ::testing::Values(ConstraintShape{3, 1, 0, 0.5, 0.5, false, false, false, 1},
                      ConstraintShape{12, 4, 1, 0.3, 0.5, true, false, false, 2},
                      ConstraintShape{40, 15, 2, 0.15, 0.4, false, true, false, 3},
                      ConstraintShape{60, 20, 3, 0.1, 0.5, true, false, true, 4},
                      ConstraintShape{120, 40, 4, 0.05, 0.3, false, true, true, 5},
                      ConstraintShape{300, 100, 5, 0.01, 0.4, true, false, false, 6},
                      ConstraintShape{600, 250, 6, 0.004, 0.3, false, false, true, 7},
                      ConstraintShape{50, 10, 2, 0.3, 0.6, false, true, true, 8}),
    [](const auto& info) { return "seed" + std::to_string(info.param.seed); });

}  // namespace
