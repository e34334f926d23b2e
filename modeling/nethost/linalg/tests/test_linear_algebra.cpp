// The three linear-algebra records and their table: seeded sparse systems solved by every
// record against each other and the solver libraries' test-support dense LU, empty, singular
// and non-square patterns, least squares against the normal equations and the minimum-norm
// formula, storage kept within the caller's x, repeated factorisations, allocation failures, and
// DAEs of the spring-mass-damper system made with either record.
#include <gtest/gtest.h>

#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "nethost/linalg/LinearAlgebra.hpp"
#include "nethost/linalg/testsupport/SparseSystems.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/nettest/NeSpringMassDamper.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "netsolver/testsupport/StepEngine.hpp"

using namespace nethost_linalg_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;
using Reals = std::vector<double>;

namespace {

// Counts the blocks UMFPACK takes and gives back through SuiteSparse_config while it lives.
class UmfpackBlocks {
public:
    // The hooks apply only while the object lives: the whole SuiteSparse_config is saved here and
    // put back by the destructor. Both counters start again from zero, so two objects alive at
    // once would spoil each other's counts.
    UmfpackBlocks() : saved_(SuiteSparse_config) {
        live() = 0;
        taken() = 0;
        SuiteSparse_config.malloc_func = [](std::size_t size) { return count(std::malloc(size)); };
        SuiteSparse_config.calloc_func = [](std::size_t n, std::size_t size) {
            return count(std::calloc(n, size));
        };
        // Moving an existing block leaves both counts alone, since one live block takes the place
        // of another. Only a realloc of null that succeeds is a new block.
        SuiteSparse_config.realloc_func = [](void* block, std::size_t size) {
            void* moved = std::realloc(block, size);
            if (!block && moved) count(moved);
            return moved;
        };
        SuiteSparse_config.free_func = [](void* block) {
            if (block) --live();
            std::free(block);
        };
    }
    ~UmfpackBlocks() { SuiteSparse_config = saved_; }
    UmfpackBlocks(const UmfpackBlocks&) = delete;
    UmfpackBlocks& operator=(const UmfpackBlocks&) = delete;

    // The counters are function statics because the hooks are plain function pointers, made from
    // lambdas without captures, and so have no object to count into.
    static long& live() {
        static long n = 0;
        return n;
    }
    static long& taken() {
        static long n = 0;
        return n;
    }

private:
    // Passes the block through and counts it only when it is not null, so a failed malloc or
    // calloc leaves the balance unchanged.
    static void* count(void* block) {
        if (block) {
            ++live();
            ++taken();
        }
        return block;
    }
    SuiteSparse_config_struct saved_;
};

// Holds the getter rather than the record's address, so that each test calls it and works on a
// freshly filled record.
struct Record {
    const char* name;
    NeLinearAlgebra* (*get)();
};
const Record kUmfpack{"umfpack", nek_get_umfpack_linear_algebra};
const Record kLapack{"lapack", nek_get_lapack_linear_algebra};
const Record kRect{"lapack_rect", nek_get_lapack_rect_linear_algebra};
const Record kAllRecords[] = {kUmfpack, kLapack, kRect};
// The records that have mFactor and mReleaseFactors. The rectangular one leaves both null, and the
// FactorRecord tests call them without a check.
const Record kFactorRecords[] = {kUmfpack, kLapack};

// The name becomes part of the test's name, so it must be unique in its list and hold only
// letters, digits and underscores.
std::string recordName(const ::testing::TestParamInfo<Record>& info) { return info.param.name; }

// Maximum norm of a - b, and 0 for empty vectors. The loop runs over a's length, so b must have at
// least as many entries.
double largestDifference(const Reals& a, const Reals& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// ---- Seeded systems through every record ----------------------------------------------------

struct SystemCase {
    // The first five values after the name go to makeSystem. There density matters only for
    // Random; band sets the width for Banded, and its 0 in the Random rows is what makes
    // makeSystem permute the dominant rows.
    const char* name;
    Shape shape;
    uint32_t n;
    double density;
    uint32_t band;
    uint32_t seed;
};

// Sizes run from 1 to 300, with the smallest as edge cases: banded_1 has a band of 3 in a 1 x 1
// matrix, so the band is clipped to the single diagonal entry, while tridiagonal_300 has up to
// three entries in a column.
const SystemCase kSystems[] = {
    {"random_1", Shape::Random, 1, 0.01, 0, 1},
    {"random_2_dense", Shape::Random, 2, 0.30, 0, 2},
    {"random_7", Shape::Random, 7, 0.30, 0, 3},
    {"random_40_sparse", Shape::Random, 40, 0.01, 0, 4},
    {"random_90", Shape::Random, 90, 0.10, 0, 5},
    {"random_150", Shape::Random, 150, 0.05, 0, 6},
    {"random_300_sparse", Shape::Random, 300, 0.01, 0, 7},
    {"random_300_dense", Shape::Random, 300, 0.30, 0, 8},
    {"banded_1", Shape::Banded, 1, 0, 3, 9},
    {"tridiagonal_300", Shape::Banded, 300, 0, 1, 10},
    {"banded_64", Shape::Banded, 64, 0, 5, 11},
    {"banded_250", Shape::Banded, 250, 0, 12, 12},
    {"arrow_last_2", Shape::ArrowLast, 2, 0, 0, 13},
    {"arrow_last_300", Shape::ArrowLast, 300, 0, 0, 14},
    {"arrow_first_40", Shape::ArrowFirst, 40, 0, 0, 15},
    {"arrow_first_300", Shape::ArrowFirst, 300, 0, 0, 16},
};

class SeededSystem : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SeededSystem, EveryRecordSolvesItAndTheyAgree) {
    const SystemCase& c = GetParam();
    const SparseSystem s = makeSystem(c.shape, c.n, c.density, c.band, c.seed);
    // The offset keeps the right-hand side's seeds, 1001 to 1016, apart from the matrix seeds 1 to
    // 16, so b does not repeat the random stream the matrix was built from.
    const Reals b = randomVector(s.m, c.seed + 1000);
    CountingAllocator allocator;
    DenseLinearAlgebra::reset();
    const SolveOutcome reference = solveOnce(DenseLinearAlgebra::get(), s, b, allocator.get());
    ASSERT_EQ(reference.status, 0);
    // The reference has to pass the residual test itself before the records are measured against
    // it.
    ASSERT_LT(relativeResidual(s, reference.x, b), 1e-10);
    // The largest magnitude in the reference makes the tolerance below relative, and the 1 added
    // to it keeps a floor for small solutions. With a largest entry of 0.5 the records may differ
    // from the reference by less than 1.5e-10.
    double scale = 0.0;
    for (double v : reference.x) scale = std::max(scale, std::fabs(v));
    for (const Record& r : kAllRecords) {
        SCOPED_TRACE(r.name);
        const SolveOutcome o = solveOnce(r.get(), s, b, allocator.get());
        ASSERT_EQ(o.status, 0) << o.failedStep;
        EXPECT_TRUE(o.guardIntact);
        EXPECT_LT(relativeResidual(s, o.x, b), 1e-10);
        // The inverse's 1-norm is at most 1, so solutions of small residual lie close together.
        EXPECT_LT(largestDifference(o.x, reference.x), 1e-10 * (1.0 + scale));
        EXPECT_EQ(allocator.live, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, SeededSystem, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<SystemCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Per record ---------------------------------------------------------------------------

class EveryRecord : public ::testing::TestWithParam<Record> {};

TEST_P(EveryRecord, AnEmptyPatternSucceedsInEveryOperation) {
    CountingAllocator allocator;
    NeLinearAlgebra* la = GetParam().get();
    // The column offsets have n + 1 entries, so even a pattern without columns needs this one
    // zero. The row array may be null because no offset leads into it.
    int32_t jc[1] = {0};
    const NeSparsityPattern p{0, 0, jc, nullptr};
    void* h = la->mCreate(allocator.get(), &p);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(la->mPrepare(h), 0);
    // The rectangular record has no factor step, so both mFactor and mReleaseFactors are checked
    // before the call.
    if (la->mFactor) {
        EXPECT_EQ(la->mFactor(h, nullptr), 0);
    }
    // With n = 0 there is no entry to write, so x must still hold this value after the solve.
    double x = 7.5;
    const double b = 2.5;
    EXPECT_EQ(la->mSolve(h, nullptr, &x, &b), 0);
    EXPECT_EQ(x, 7.5);
    if (la->mReleaseFactors) la->mReleaseFactors(h);
    la->mFreeWorkSpace(h);
    la->mDestroy(allocator.get(), h);
    EXPECT_EQ(allocator.live, 0);
}

// Every refusal of the allocator, one request at a time: the operation that met it reports
// -1 (or create null), and release and destroy give everything back.
TEST_P(EveryRecord, RefusedAllocationsAreFailuresAndLeakNothing) {
    const SparseSystem s = makeSystem(Shape::Random, 12, 0.2, 0, 21);
    const Reals b = randomVector(s.m, 22);
    NeLinearAlgebra* la = GetParam().get();
    bool succeeded = false;
    // Each round refuses one later request. If a life makes three requests, failAt 0, 1 and 2 each
    // meet a refusal and failAt 3 runs through, which ends the loop. The limit of 20 stops a
    // record that never gets through, and the check after the loop then fails.
    for (long failAt = 0; !succeeded && failAt < 20; ++failAt) {
        SCOPED_TRACE(failAt);
        // A new allocator each round starts the request count at zero, so failAt means the same
        // request position every time.
        CountingAllocator allocator;
        allocator.failAt = failAt;
        const SolveOutcome o = solveOnce(la, s, b, allocator.get());
        // Requests are numbered from zero, so the one numbered failAt was reached only if more
        // than failAt were made. With failAt 2, three requests mean a refusal and two mean none.
        const bool refused = allocator.requests > failAt;
        EXPECT_EQ(allocator.live, 0);
        if (refused) {
            EXPECT_EQ(o.status, -1);
        } else {
            EXPECT_EQ(o.status, 0) << o.failedStep;
            EXPECT_LT(relativeResidual(s, o.x, b), 1e-10);
            succeeded = true;
        }
    }
    EXPECT_TRUE(succeeded);
}

// Each cycle the same solution, and the allocator (and UMFPACK's own blocks) balanced after.
TEST_P(EveryRecord, AThousandCyclesLeaveTheAllocatorBalanced) {
    const SparseSystem s = makeSystem(Shape::Banded, 20, 0, 2, 23);
    const Reals b = randomVector(s.m, 24);
    NeLinearAlgebra* la = GetParam().get();
    UmfpackBlocks umfpack;
    CountingAllocator allocator;
    const SolveOutcome first = solveOnce(la, s, b, allocator.get());
    ASSERT_EQ(first.status, 0);
    // Differences are counted and checked once after the loop, so a broken record gives one
    // message and not a thousand.
    int differing = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const SolveOutcome o = solveOnce(la, s, b, allocator.get());
        // The comparison is exact, without a tolerance: the same input through the same record
        // must give the same values each time, so state carried over from an earlier life would
        // show.
        if (o.status != 0 || o.x != first.x) ++differing;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(allocator.live, 0);
    // The first life and the 1000 cycles must each ask the allocator at least once. Without this,
    // a record that bypassed the allocator would pass the balance check trivially.
    EXPECT_GE(allocator.requests, 1001);
    EXPECT_EQ(UmfpackBlocks::live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, EveryRecord, ::testing::ValuesIn(kAllRecords), recordName);

class FactorRecord : public ::testing::TestWithParam<Record> {};

// A 2 x 2 matrix in compressed columns: jc holds three offsets into ir and values, which run in
// parallel.
struct SingularCase {
    const char* name;
    std::vector<int32_t> jc, ir;
    Reals values;
};

// A singular 2 x 2 matrix fails its factorisation, and no solve then uses what is left.
TEST_P(FactorRecord, ASingularMatrixFailsToFactorAndThenToSolve) {
    // The rank-one case is chosen so that elimination is exact: with 2 as the pivot of the first
    // column, the remaining entry is 2 - 0.5 * 4 = 0, with no rounding to hide the singularity. In
    // the zero-column case the offsets 0, 2, 2 leave the second column without entries.
    const SingularCase cases[] = {
        {"all zero in a full pattern", {0, 2, 4}, {0, 1, 0, 1}, {0, 0, 0, 0}},
        {"rank one", {0, 2, 4}, {0, 1, 0, 1}, {1, 2, 2, 4}},
        {"a zero column", {0, 2, 2}, {0, 1}, {1, 3}},
        {"no entries", {0, 0, 0}, {}, {}},
    };
    NeLinearAlgebra* la = GetParam().get();
    UmfpackBlocks umfpack;
    for (const SingularCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        // The pattern's pointers are not const, hence the casts. An empty row array is passed as
        // null, as SparseSystem::pattern() does.
        const NeSparsityPattern p{2, 2, const_cast<int32_t*>(c.jc.data()),
                                  c.ir.empty() ? nullptr : const_cast<int32_t*>(c.ir.data())};
        void* h = la->mCreate(allocator.get(), &p);
        ASSERT_NE(h, nullptr);
        // Setup is given no values and must succeed even for the patterns that can only be
        // singular. The failure belongs to mFactor.
        EXPECT_EQ(la->mPrepare(h), 0);
        EXPECT_EQ(la->mFactor(h, c.values.data()), -1);
        Reals x = {5, 6};
        const Reals b = {1, 1};
        EXPECT_EQ(la->mSolve(h, c.values.data(), x.data(), b.data()), -1);
        // Release is called although the factorisation failed, so it must cope with whatever that
        // left behind. The two balance checks below depend on it.
        la->mReleaseFactors(h);
        la->mFreeWorkSpace(h);
        la->mDestroy(allocator.get(), h);
        EXPECT_EQ(allocator.live, 0);
        EXPECT_EQ(UmfpackBlocks::live(), 0);
    }
}

// Newton iterations factor again without a release: the second factorisation replaces the
// first, takes no further blocks and is the one the solve uses; a second setup likewise.
TEST_P(FactorRecord, FactoringAgainWithoutAReleaseReplacesTheFactorisation) {
    SparseSystem first = makeSystem(Shape::Random, 30, 0.1, 0, 31);
    SparseSystem second = first;
    const Reals scaled = randomVector(second.nnz(), 32);
    // The factors lie between 0.5 and 1.5, so no entry vanishes or changes sign and one pattern
    // serves both systems. A random value of -0.4, for example, scales its entry by 0.8.
    for (std::size_t k = 0; k < second.nnz(); ++k) second.values[k] *= 1.0 + 0.5 * scaled[k];
    const Reals b = randomVector(first.m, 33);
    NeLinearAlgebra* la = GetParam().get();
    UmfpackBlocks umfpack;
    CountingAllocator allocator;
    const NeSparsityPattern p = first.pattern();
    void* h = la->mCreate(allocator.get(), &p);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(la->mPrepare(h), 0);
    ASSERT_EQ(la->mFactor(h, first.values.data()), 0);
    // The balance with exactly one factorisation held. Each later factorisation must come back to
    // these two numbers, or the old one was not given back.
    const long ours = allocator.live, theirs = UmfpackBlocks::live();
    Reals x(first.n);
    // Each system differs from the one factored just before it, so a solve that still used the
    // older factorisation would miss the residual bound.
    for (const SparseSystem* s : {&second, &first, &second}) {
        ASSERT_EQ(la->mFactor(h, s->values.data()), 0);
        EXPECT_EQ(allocator.live, ours);
        EXPECT_EQ(UmfpackBlocks::live(), theirs);
        ASSERT_EQ(la->mSolve(h, s->values.data(), x.data(), b.data()), 0);
        EXPECT_LT(relativeResidual(*s, x, b), 1e-10);
    }
    // Setup runs again while a factorisation is still held. After the next factorisation the
    // balance must be the same as before, so neither the old analysis nor the old factors may stay
    // behind.
    ASSERT_EQ(la->mPrepare(h), 0);
    ASSERT_EQ(la->mFactor(h, first.values.data()), 0);
    EXPECT_EQ(allocator.live, ours);
    EXPECT_EQ(UmfpackBlocks::live(), theirs);
    la->mReleaseFactors(h);
    la->mFreeWorkSpace(h);
    la->mDestroy(allocator.get(), h);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(UmfpackBlocks::live(), 0);
    // Shows that the hooks really saw UMFPACK's blocks. If it allocated by another way, the live
    // count would be zero throughout and the balance checks would prove nothing.
    if (GetParam().get == kUmfpack.get) {
        EXPECT_GT(UmfpackBlocks::taken(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, FactorRecord, ::testing::ValuesIn(kFactorRecords), recordName);

// ---- The dense square record ----------------------------------------------------------------

// An m x n pattern with m != n would be factored m x n and solved as n equations: refused.
TEST(DenseSquareRecord, RefusesAPatternWhoseRowAndColumnCountsDiffer) {
    const struct {
        // The last two shapes have a zero dimension. They must be refused as well and not taken
        // for the empty pattern, which succeeds only as 0 x 0.
        uint32_t m, n;
    } shapes[] = {{3, 2}, {2, 3}, {0, 4}, {4, 0}};
    NeLinearAlgebra* la = nek_get_lapack_linear_algebra();
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.m) + " x " + std::to_string(shape.n));
        const SparseSystem s =
            SparseSystem::fromDense(shape.m, shape.n, Reals(std::size_t(shape.m) * shape.n, 1.0));
        CountingAllocator allocator;
        const SolveOutcome o = solveOnce(la, s, Reals(shape.m, 1.0), allocator.get());
        EXPECT_EQ(o.status, -1);
        // solveOnce goes no further than the first failing step, so this shows that the refusal
        // comes from setup, before any value is read.
        EXPECT_STREQ(o.failedStep, "setup");
        EXPECT_TRUE(o.guardIntact);
        EXPECT_EQ(allocator.live, 0);
        // Driven on regardless, factor and solve refuse too.
        const NeSparsityPattern p = s.pattern();
        void* h = la->mCreate(allocator.get(), &p);
        ASSERT_NE(h, nullptr);
        la->mPrepare(h);
        EXPECT_EQ(la->mFactor(h, s.values.data()), -1);
        // One spare entry in each vector keeps data() usable when n or m is 0, and lets the check
        // below see a write even for the 4 x 0 shape.
        Reals x(shape.n + 1, 9.0), b(shape.m + 1, 1.0);
        EXPECT_EQ(la->mSolve(h, s.values.data(), x.data(), b.data()), -1);
        EXPECT_EQ(x, Reals(shape.n + 1, 9.0));
        la->mReleaseFactors(h);
        la->mFreeWorkSpace(h);
        la->mDestroy(allocator.get(), h);
        EXPECT_EQ(allocator.live, 0);
    }
}

// ---- The rectangular record -----------------------------------------------------------------

// 3 x 2: the least-squares line through (1, 1), (2, 2), (3, 2), from the normal equations
// AᵀA·x = Aᵀb solved here by Cramer's rule. x has room for two entries only.
TEST(RectangularRecord, ThreeByTwoGivesTheNormalEquationsSolution) {
    const Reals a = {1, 1, 1, 1, 2, 3};  // column-major: ones, then 1 2 3
    const Reals b = {1, 2, 2};
    double ata[2][2] = {}, atb[2] = {};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k) ata[i][j] += a[k + 3 * i] * a[k + 3 * j];
        for (int k = 0; k < 3; ++k) atb[i] += a[k + 3 * i] * b[k];
    }
    // With these numbers AᵀA is (3 6; 6 14) and Aᵀb is (5, 11), so det = 42 - 36 = 6 and the
    // solution is (70 - 66) / 6 = 2/3 and (33 - 30) / 6 = 1/2.
    const double det = ata[0][0] * ata[1][1] - ata[0][1] * ata[1][0];
    const Reals normal = {(atb[0] * ata[1][1] - ata[0][1] * atb[1]) / det,
                          (ata[0][0] * atb[1] - atb[0] * ata[1][0]) / det};
    EXPECT_NEAR(normal[0], 2.0 / 3.0, 1e-15);  // the line 2/3 + x/2
    EXPECT_NEAR(normal[1], 0.5, 1e-15);
    const SparseSystem s = SparseSystem::fromDense(3, 2, a);
    // LAPACK's dgels overwrites its right-hand side with the solution, so the record has to work
    // on a copy. Comparing b with this one afterwards shows that the caller's vector was left
    // alone.
    const Reals bCopy = b;
    CountingAllocator allocator;
    const SolveOutcome o = solveOnce(nek_get_lapack_rect_linear_algebra(), s, b, allocator.get());
    ASSERT_EQ(o.status, 0) << o.failedStep;
    // The right-hand side has three entries and x only two, so a solve that used x as its work
    // vector would run into the guard.
    EXPECT_TRUE(o.guardIntact);
    EXPECT_LT(largestDifference(o.x, normal), 1e-14);
    EXPECT_EQ(b, bCopy);
    EXPECT_EQ(allocator.live, 0);
}

// 2 x 3: the minimum-norm solution Aᵀ(AAᵀ)⁻¹b, computed here.
TEST(RectangularRecord, TwoByThreeGivesTheMinimumNormSolution) {
    const Reals a = {1, 0, 2, 1, 0, 3};  // rows (1 2 0) and (0 1 3)
    const Reals b = {3, 4};
    double aat[2][2] = {};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k) aat[i][j] += a[i + 2 * k] * a[j + 2 * k];
    // Here AAᵀ is (5 2; 2 10) with det = 46, so y = (22/46, 14/46) and x = Aᵀy = (11, 29, 21) /
    // 23. Check: 11/23 + 2 * 29/23 = 3 and 29/23 + 3 * 21/23 = 4.
    const double det = aat[0][0] * aat[1][1] - aat[0][1] * aat[1][0];
    const double y[2] = {(b[0] * aat[1][1] - aat[0][1] * b[1]) / det,
                         (aat[0][0] * b[1] - b[0] * aat[1][0]) / det};
    Reals minimumNorm(3);
    for (int k = 0; k < 3; ++k) minimumNorm[k] = a[0 + 2 * k] * y[0] + a[1 + 2 * k] * y[1];
    CountingAllocator allocator;
    const SolveOutcome o = solveOnce(nek_get_lapack_rect_linear_algebra(),
                                     SparseSystem::fromDense(2, 3, a), b, allocator.get());
    ASSERT_EQ(o.status, 0) << o.failedStep;
    EXPECT_TRUE(o.guardIntact);
    EXPECT_LT(largestDifference(o.x, minimumNorm), 1e-14);
    EXPECT_EQ(allocator.live, 0);
}

// A tall consistent system gives back the solution it was made from, within x's n entries.
TEST(RectangularRecord, TallConsistentSystemsGiveTheirSolution) {
    const struct {
        uint32_t m, n, seed;
    } shapes[] = {{2, 1, 41}, {40, 25, 42}, {300, 30, 43}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.m) + " x " + std::to_string(shape.n));
        const Reals dense = randomVector(std::size_t(shape.m) * shape.n, shape.seed);
        const SparseSystem s = SparseSystem::fromDense(shape.m, shape.n, dense);
        // Since b is made as A times this vector, the least-squares residual is zero. The random
        // columns are independent, so the solution is unique and can be compared entry by entry.
        const Reals known = randomVector(shape.n, shape.seed + 1);
        CountingAllocator allocator;
        const SolveOutcome o =
            solveOnce(nek_get_lapack_rect_linear_algebra(), s, s.times(known), allocator.get());
        ASSERT_EQ(o.status, 0) << o.failedStep;
        EXPECT_TRUE(o.guardIntact);
        EXPECT_LT(largestDifference(o.x, known), 1e-10);
        EXPECT_EQ(allocator.live, 0);
    }
}

TEST(RectangularRecord, EdgeShapes) {
    NeLinearAlgebra* la = nek_get_lapack_rect_linear_algebra();
    CountingAllocator allocator;
    // No equations: the minimum-norm solution of nothing is zero.
    const SolveOutcome none = solveOnce(la, SparseSystem::fromDense(0, 3, {}), {}, allocator.get());
    EXPECT_EQ(none.status, 0);
    // solveOnce fills x with its guard value beforehand, so the zeros must have been written by
    // the solve.
    EXPECT_EQ(none.x, Reals(3, 0.0));
    EXPECT_TRUE(none.guardIntact);
    // No unknowns: nothing to write.
    const SolveOutcome nothing =
        solveOnce(la, SparseSystem::fromDense(3, 0, {}), {1, 2, 3}, allocator.get());
    // x has no entries at all here, so the guard begins at its first element and a single write
    // would be noticed.
    EXPECT_EQ(nothing.status, 0);
    EXPECT_TRUE(nothing.guardIntact);
    // A column without entries: exactly rank deficient, which dgels reports.
    const SolveOutcome deficient =
        solveOnce(la, SparseSystem::fromDense(3, 2, {1, 2, 3, 0, 0, 0}), {1, 2, 3}, allocator.get());
    // Refused although b equals the first column and could be matched exactly: the zero column
    // leaves an exact zero on the diagonal of the triangular factor.
    EXPECT_EQ(deficient.status, -1);
    EXPECT_TRUE(deficient.guardIntact);
    EXPECT_EQ(allocator.live, 0);
}

// ---- Records, getters and the table -------------------------------------------------------

TEST(LinearAlgebraRecords, TheTablePicksTheUmfpackAndTheLapackRecord) {
    const network_engine::LinearAlgebraTable& table = network_engine::LinearAlgebraTable::get();
    EXPECT_EQ(&table, &network_engine::LinearAlgebraTable::get());
    EXPECT_EQ(table[network_engine::LinearAlgebra::SPARSE], nek_get_umfpack_linear_algebra());
    EXPECT_EQ(table[network_engine::LinearAlgebra::FULL], nek_get_lapack_linear_algebra());
    // Pins the numeric values of the enumerators, 0 for sparse and 1 for full, because the table
    // and the list of names are both indexed by them.
    EXPECT_EQ(table[network_engine::LinearAlgebra::Type(0)], nek_get_umfpack_linear_algebra());
    EXPECT_EQ(table[network_engine::LinearAlgebra::Type(1)], nek_get_lapack_linear_algebra());
    const pmu::vector<pmu::string>& names = network_engine::LinearAlgebra::names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[network_engine::LinearAlgebra::SPARSE], "sparse");
    EXPECT_EQ(names[network_engine::LinearAlgebra::FULL], "full");
    EXPECT_EQ(&names, &network_engine::LinearAlgebra::names());
}

TEST(LinearAlgebraRecords, EachGetterRefillsOneStaticRecord) {
    for (const Record& r : kAllRecords) {
        SCOPED_TRACE(r.name);
        // The getter returns a pointer to a record that callers can change. The copy below keeps
        // the filled state, mSolve is then cleared through the pointer, and the next call of the
        // getter must return the same address with mSolve restored.
        NeLinearAlgebra* record = r.get();
        const NeLinearAlgebra filled = *record;
        record->mSolve = nullptr;
        EXPECT_EQ(r.get(), record);
        EXPECT_EQ(record->mSolve, filled.mSolve);
        // The casts to void* let functions of different types stand in one list for the null
        // check.
        for (auto fn : {(void*)filled.mCreate, (void*)filled.mPrepare, (void*)filled.mSolve,
                        (void*)filled.mFreeWorkSpace, (void*)filled.mDestroy})
            EXPECT_NE(fn, nullptr);
        // Only the rectangular record may lack the factor step and its release, which is why
        // solveOnce tests both pointers before it calls them.
        const bool rectangular = r.get == kRect.get;
        EXPECT_EQ(filled.mFactor == nullptr, rectangular);
        EXPECT_EQ(filled.mReleaseFactors == nullptr, rectangular);
    }
    EXPECT_NE(nek_get_lapack_linear_algebra(), nek_get_lapack_rect_linear_algebra());
    // The two dense records share create and destroy.
    EXPECT_EQ(nek_get_lapack_linear_algebra()->mCreate, nek_get_lapack_rect_linear_algebra()->mCreate);
    EXPECT_EQ(nek_get_lapack_linear_algebra()->mDestroy,
              nek_get_lapack_rect_linear_algebra()->mDestroy);
}

// ---- DAEs -----------------------------------------------------------------------------------

// Forwards to a record and counts its solves, to show the DAE really went through it.
struct Spy {
    // Target and count are statics because the replacement mSolve is a plain function pointer and
    // its handle belongs to the watched record.
    static const NeLinearAlgebra*& target() {
        static const NeLinearAlgebra* t = nullptr;
        return t;
    }
    static long& solves() {
        static long n = 0;
        return n;
    }
    // Copies the record and replaces only mSolve; the other operations run directly in the
    // original. There is one target and one static copy, so a new call redirects the pointer
    // returned earlier. The returned record must not be watched itself, or its mSolve would call
    // itself without end.
    static const NeLinearAlgebra* watch(const NeLinearAlgebra* la) {
        target() = la;
        solves() = 0;
        static NeLinearAlgebra record;
        record = *la;
        record.mSolve = [](void* h, const double* v, double* x, const double* b) {
            ++solves();
            return target()->mSolve(h, v, x, b);
        };
        return &record;
    }
};

// XP0 at state x: (x', v') with x' = v and m·v' = -k·x - b·v (defaults k 10, m 1, b 3).
Reals xp0(const NeLinearAlgebra* square, const NeLinearAlgebra* rectangular, const Reals& state) {
    CountingAllocator allocator;
    NeDynamicSystem* ds = create_spring_mass_damper_system(allocator.get(), nullptr);
    // A failure gives an empty result, which the caller notices by its size.
    if (!ds) return {};
    NeSolverParameters const parameters = ne_testsupport::testSolverParameters();
    NeDae* dae = ne_dae_create(ds, square, rectangular, nullptr, allocator.get(), parameters);
    Reals result;
    if (dae) {
        const NeSystemInputSizes sizes = {dae->NumMajorModes, dae->NumModes, 1, dae->NumInputs,
                                          dae->NumInputs,     dae->NumStates, dae->NumDiscreteStates};
        NeSystemInput* in = neu_create_system_input(allocator.get(), sizes);
        // Copies no more than both the input and the given state can hold.
        for (uint32_t i = 0; i < in->mX.mN && i < state.size(); ++i) in->mX.mX[i] = state[i];
        NeDaeMethodOutput* out = dae->mMakeOutput[NE_DAE_METHOD_XP0](dae, allocator.get());
        // A null return means success. The values are copied out here because the output is
        // destroyed right after.
        if (dae->mMethods[NE_DAE_METHOD_XP0].mSolve(dae, in, out) == nullptr)
            result.assign(out->mReal.mX, out->mReal.mX + out->mReal.mN);
        dae->mDestroyOutput[NE_DAE_METHOD_XP0](out, allocator.get());
        neu_destroy_system_input(in, allocator.get());
        // Gives up the reference held since creation and destroys the DAE when it was the last
        // one.
        if (--dae->mRefCount == 0) dae->mDestroy(dae);
    }
    // The system is freed after the DAE made from it, and also when no DAE could be made. Only
    // then can the allocator's balance below be zero.
    allocator.get()->mFreeFcn(allocator.get(), ds);
    EXPECT_EQ(allocator.live, 0);
    return result;
}

TEST(LinearAlgebraRecords, ASpringMassDamperDaeGivesEqualXp0WithEitherRecord) {
    const Reals state = {0.3, 0.7};
    // For x = 0.3 and v = 0.7 this is x' = 0.7 and v' = -3.0 - 2.1 = -5.1.
    const Reals expected = {0.7, -10.0 * 0.3 - 3.0 * 0.7};
    DenseLinearAlgebra::reset();
    const Reals reference = xp0(DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), state);
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_LT(largestDifference(reference, expected), 1e-12);
    const NeLinearAlgebra* rect = nek_get_lapack_rect_linear_algebra();
    for (const Record& r : kFactorRecords) {
        SCOPED_TRACE(r.name);
        const Reals got = xp0(Spy::watch(r.get()), rect, state);
        // Without this, equal results could also come from a DAE that never used the square record
        // it was given.
        EXPECT_GT(Spy::solves(), 0);
        // Exact equality, without a tolerance: exchanging the solver must not change a single
        // value.
        EXPECT_EQ(got, reference);
    }
    // The same comparison with the records taken from the table, without the spy in between.
    EXPECT_EQ(xp0(network_engine::LinearAlgebraTable::get()[network_engine::LinearAlgebra::SPARSE],
                  rect, state),
              xp0(network_engine::LinearAlgebraTable::get()[network_engine::LinearAlgebra::FULL],
                  rect, state));
}

}  // namespace
