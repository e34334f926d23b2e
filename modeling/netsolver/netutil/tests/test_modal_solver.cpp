// Mode strategies on one-unknown hybrid problems.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "NeTestProblems.hpp"

using namespace netutil_test;

namespace {

// Consistent: x = 2 in mode 1 and x = -1 in mode 0, with the mode 1 exactly when x > 0.
TestModalProblem* settling(NeAllocator* allocator) {
    // One unknown and one mode. Both residuals are linear with slope 1, so a Newton step lands on
    // the root of the current mode: from x = 5 in mode 0 it goes to 5 - 6 = -1.
    return new TestModalProblem(
        1, 1, [](const int32_t* m, const double* x, double* r) { r[0] = m[0] ? x[0] - 2 : x[0] + 1; },
        [](const int32_t*, const double*, double* j) { j[0] = 1.0; },
        [](const int32_t*, const double* x, int32_t* out) { out[0] = x[0] > 0 ? 1 : 0; },
        allocator);
}

// Never consistent: mode 0 has its root at 3, where the mode is 1, and mode 1 at 2, where it
// is 0.
TestModalProblem* chattering(NeAllocator* allocator) {
    // The switching point 2.5 lies between the two roots, so solving in either mode moves x to the
    // side where the other mode holds.
    return new TestModalProblem(
        1, 1, [](const int32_t* m, const double* x, double* r) { r[0] = m[0] ? x[0] - 2 : x[0] - 3; },
        [](const int32_t*, const double*, double* j) { j[0] = 1.0; },
        [](const int32_t*, const double* x, int32_t* out) { out[0] = x[0] > 2.5 ? 1 : 0; },
        allocator);
}

// A modal solver factory whose solvers write fixed modes and x and return a status, recording
// what they were given.
struct StubModalFactory {
    NeModalSolverFactory mBase;
    uint32_t mStatus;
    int32_t mWriteMode;
    double mWriteX;
    std::vector<std::pair<int32_t, double>> mSeen;
    StubModalFactory(uint32_t status, int32_t mode, double x)
        : mBase{this, create, nullptr}, mStatus(status), mWriteMode(mode), mWriteX(x) {}
    static uint32_t solve(NeModalSolver* s, NeIntVector* m, NeRealVector* x) {
        auto* self = static_cast<StubModalFactory*>(s->mData);
        // Recorded before the overwrite, so mSeen holds what the caller handed over and not this
        // stub's own output.
        self->mSeen.push_back({m->mX[0], x->mX[0]});
        m->mX[0] = self->mWriteMode;
        x->mX[0] = self->mWriteX;
        return self->mStatus;
    }
    static void destroy(NeModalSolver* s) { delete s; }
    static NeModalSolver* create(NeModalSolverFactory* f, NeModalProblem*) {
        // The solver carries the factory's own pointer, so the stub must outlive the solvers it
        // makes.
        return new NeModalSolver{f->mData, solve, destroy};
    }
};

class ModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        DenseLinearAlgebra::reset();
        // The factory receives the tolerance by address, which is why it is a fixture member and
        // not a local.
        mNewton = neu_construct_newton_solver_factory(al(), DenseLinearAlgebra::get(),
                                                      &mTolerance, 20, 1, false, false);
    }
    void TearDown() override {
        // The factory must go before the counts are read, or its own blocks would show up as left
        // behind.
        mNewton->mDestroy(mNewton);
        EXPECT_EQ(DenseLinearAlgebra::liveHandles(), 0);
        EXPECT_EQ(mAlloc.live, 0) << "blocks left behind";
    }
    NeAllocator* al() { return mAlloc.get(); }
    // Runs one solve and then destroys the mode factory as well as the solver, so a factory can be
    // passed in once. The inner solver factory stays with the caller.
    uint32_t solve(NeModalSolverFactory* f, NeModalProblem* p, int32_t& mode, double& x) {
        NeModalSolver* s = f->mCreate(f, p);
        EXPECT_NE(s, nullptr);
        if (!s) return 99;
        // The views point at the caller's variables, so whatever the solver writes is visible to
        // the test afterwards.
        NeIntVector m = {1, &mode};
        NeRealVector v = {1, &x};
        uint32_t status = s->mSolve(s, &m, &v);
        s->mDestroy(s);
        f->mDestroy(f);
        return status;
    }
    CountingAllocator mAlloc;
    double mTolerance = 1e-12;
    NeSolverFactory* mNewton = nullptr;
};

}  // namespace

TEST_F(ModalTest, FrozenModesNeverChangeTheCallersModes) {
    std::unique_ptr<TestModalProblem> p(chattering(al()));
    int32_t mode = 0;
    double x = 10.0;
    EXPECT_EQ(solve(neu_create_frozen_mode_factory(mNewton, al()), p->get(), mode, x), 0u);
    EXPECT_NEAR(x, 3.0, 1e-12);
    EXPECT_EQ(mode, 0) << "the root lies in mode 1's region, the modes stay";
    // Frozen modes are not even evaluated, so the conflict at x = 3 goes unnoticed.
    EXPECT_EQ(p->mModeComputations, 0);
}

TEST_F(ModalTest, FloatingModesFollowTheIterate) {
    std::unique_ptr<TestModalProblem> p(settling(al()));
    int32_t mode = 0;
    double x = 5.0;
    // At x = 5 the mode evaluates to 1, which overrides the 0 passed in and leads to the root at
    // 2. Holding mode 0 would have led to -1.
    EXPECT_EQ(solve(neu_create_floating_mode_factory(mNewton, al()), p->get(), mode, x), 0u);
    EXPECT_NEAR(x, 2.0, 1e-12);
    EXPECT_EQ(mode, 1);
}

TEST_F(ModalTest, FloatingModesKeepTheLastEvaluationWhenNothingIsEvaluated) {
    std::unique_ptr<TestModalProblem> p(settling(al()));
    DenseLinearAlgebra::failFactor() = true;
    NeSolverFactory* linear = neu_linear_solver_factory_construct(al(), DenseLinearAlgebra::get());
    // The linear solver evaluates its Jacobian once, at x = 0 (mode 0), when it is made; its
    // solves then only report the recorded failure.
    int32_t mode = 1;
    double x = 5.0;
    EXPECT_EQ(solve(neu_create_floating_mode_factory(linear, al()), p->get(), mode, x),
              uint32_t(NE_SOLVER_FAILED));
    // The evaluation at x = 0 gave mode 0, since 0 > 0 is false, and that replaces the caller's 1
    // although the solve failed and x was left alone.
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(x, 5.0);
    // The helper destroyed the mode factory but not this inner one, which would otherwise fail the
    // block count in TearDown.
    linear->mDestroy(linear);
}

TEST_F(ModalTest, ModeIterationSettlesAfterOnePassWhenModesHold) {
    std::unique_ptr<TestModalProblem> p(settling(al()));
    int32_t mode = 0;
    double x = 5.0;
    // The same start as the floating test but another root: the mode stays 0 throughout the inner
    // solve, which ends at -1, and the single check afterwards finds mode 0 again.
    EXPECT_EQ(solve(neu_create_modal_iteration_factory(mNewton, al(), 10, false), p->get(), mode,
                    x),
              0u);
    EXPECT_NEAR(x, -1.0, 1e-12);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(p->mModeComputations, 1);
}

TEST_F(ModalTest, ModeIterationReportsModesThatDoNotSettle) {
    std::unique_ptr<TestModalProblem> p(chattering(al()));
    int32_t mode = 0;
    double x = 0.0;
    // Three passes are allowed and the modes flip after each one, so the status is 1 and x and the
    // mode are those of the last pass.
    EXPECT_EQ(solve(neu_create_modal_iteration_factory(mNewton, al(), 3, false), p->get(), mode,
                    x),
              1u);
    EXPECT_EQ(p->mModeComputations, 3);
    // Passes: mode 0 -> x = 3 -> mode 1 -> x = 2 -> mode 0 -> x = 3 -> mode 1.
    EXPECT_NEAR(x, 3.0, 1e-12);
    EXPECT_EQ(mode, 1);
}

TEST_F(ModalTest, ModeIterationWithFixedCountDoesExactlyNSolves) {
    std::unique_ptr<TestModalProblem> p(settling(al()));
    StubSolverFactory stub({NE_SOLVER_SOLVED});
    int32_t mode = 0;
    double x = -1.0;
    // The start is already consistent and the stub leaves x alone, so without the fixed count the
    // modes would hold after the first pass.
    EXPECT_EQ(solve(neu_create_modal_iteration_factory(stub.get(), al(), 4, true), p->get(), mode,
                    x),
              0u);
    EXPECT_EQ(stub.mSolves, 4);

    StubSolverFactory failing({NE_SOLVER_SOLVED, NE_SOLVER_FAILED});
    EXPECT_EQ(solve(neu_create_modal_iteration_factory(failing.get(), al(), 4, true), p->get(),
                    mode, x),
              uint32_t(NE_SOLVER_FAILED));
    EXPECT_EQ(failing.mSolves, 2) << "a failing pass ends the iteration";
}

TEST_F(ModalTest, HybridChainRestoresModesAndXForEachMember) {
    std::unique_ptr<TestModalProblem> p(settling(al()));
    // Fails after writing values that would be easy to spot if the chain let them through to the
    // second member.
    StubModalFactory first(NE_SOLVER_FAILED, 99, 42.0);
    StubModalFactory second(NE_SOLVER_SOLVED, 5, 6.0);
    NeModalSolverFactory* chain =
        neu_construct_serialized_hybrid_solver_factory(al(), 2, &first.mBase, &second.mBase);
    int32_t mode = 1;
    double x = 0.5;
    EXPECT_EQ(solve(chain, p->get(), mode, x), 0u);
    ASSERT_EQ(second.mSeen.size(), 1u);
    // The second member sees the caller's mode 1 and x = 0.5, not the 99 and 42 left by the first.
    EXPECT_EQ(second.mSeen[0].first, 1);
    EXPECT_EQ(second.mSeen[0].second, 0.5);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(x, 6.0);

    StubModalFactory third(NE_SOLVER_NOT_CONVERGED, 0, 0.0);
    NeModalSolverFactory* failing =
        neu_construct_serialized_hybrid_solver_factory(al(), 2, &first.mBase, &third.mBase);
    // When no member succeeds, the status is that of the last one tried, here not converged rather
    // than failed.
    EXPECT_EQ(solve(failing, p->get(), mode, x), uint32_t(NE_SOLVER_NOT_CONVERGED));
    EXPECT_EQ(solve(neu_construct_serialized_hybrid_solver_factory(al(), 0), p->get(), mode, x),
              uint32_t(NE_SOLVER_NOTHING_TRIED));
}

TEST(ModalFailure, SolverCreationFailsCleanly) {
    DenseLinearAlgebra::reset();
    CountingAllocator base;
    std::unique_ptr<TestModalProblem> p(settling(base.get()));
    double tolerance = 1e-10;
    // Kinds 0, 1 and 2 build the frozen, floating and iterating strategies, and kind 3 chains one
    // frozen factory twice. A null at any stage skips the later ones and still releases what was
    // made.
    auto build = [&](NeAllocator* x, int kind) -> NeModalSolver* {
        NeSolverFactory* n = neu_construct_newton_solver_factory(x, DenseLinearAlgebra::get(),
                                                                 &tolerance, 10, 2, false, true);
        if (!n) return nullptr;
        NeModalSolverFactory* m = nullptr;
        if (kind == 0 || kind == 3) m = neu_create_frozen_mode_factory(n, x);
        if (kind == 1) m = neu_create_floating_mode_factory(n, x);
        if (kind == 2) m = neu_create_modal_iteration_factory(n, x, 3, false);
        NeModalSolverFactory* outer = m;
        if (m && kind == 3) outer = neu_construct_serialized_hybrid_solver_factory(x, 2, m, m);
        NeModalSolver* s = outer ? outer->mCreate(outer, p->get()) : nullptr;
        // For kinds 0 to 2 outer and m are the same object, so this test prevents a double
        // destroy.
        if (outer && outer != m) outer->mDestroy(outer);
        if (m) m->mDestroy(m);
        // The factories are gone by the time the solver is returned, so the solver must work and
        // be destroyed without them.
        n->mDestroy(n);
        return s;
    };
    for (int kind = 0; kind < 4; ++kind) {
        const FailureSweep sweep = checkAllocationFailures(
            [&](NeAllocator* x) { return build(x, kind); },
            [](NeModalSolver* s, NeAllocator*) { s->mDestroy(s); });
        EXPECT_TRUE(sweep.clean) << kind;
        // Guards against a sweep that passes because it hardly allocated anything.
        EXPECT_GT(sweep.requests, 3) << kind;
        // Counted apart from memory, since linear algebra handles have their own tally and must
        // also be released when creation fails.
        EXPECT_EQ(DenseLinearAlgebra::liveHandles(), 0) << kind;
    }
}
