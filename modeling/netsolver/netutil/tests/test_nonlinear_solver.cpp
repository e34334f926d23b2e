// Newton, direct linear, chained and continuation strategies on small problems with known roots.
#include <gtest/gtest.h>

#include <cmath>

#include "NeTestProblems.hpp"
#include "netsolver/netutil/NePolynomialInterpolator.h"

using namespace netutil_test;

namespace {

// Runs small root-finding problems through the solver strategies and checks the status, the final
// point and the counters of the test doubles. A test builds a problem and a factory, the factory
// makes a solver for that problem, and the solver writes its iterate into the caller's vector. The
// fixture resets the shared linear algebra counters first and checks for leftover handles and
// blocks last, so a test has to destroy its factories itself. Scripted stub factories replace the
// inner solver where the chain or the continuation step control is itself under test.
TestProblem::Fn squareMinusTwo() {
    return [](const double* x, double* r) { r[0] = x[0] * x[0] - 2.0; };
}
// Derivative of x^2 - 2. From x = 1 the residual is -1 and the slope 2, so a full Newton step is
// 0.5 and leads to 1.5, the next one to about 1.41667.
TestProblem::Fn squareMinusTwoJ() {
    return [](const double* x, double* j) { j[0] = 2.0 * x[0]; };
}
// atan(x) = 0: undamped Newton diverges from |x| > 1.39.
TestProblem::Fn arctan() {
    return [](const double* x, double* r) { r[0] = std::atan(x[0]); };
}
// The slope flattens with x^2, which is what makes full steps overshoot: at x = 3 it is 0.1, so
// the step is 1.249 / 0.1 = 12.49 and lands at -9.49, farther from the root than the start.
TestProblem::Fn arctanJ() {
    return [](const double* x, double* j) { j[0] = 1.0 / (1.0 + x[0] * x[0]); };
}

// Shared by the strategy tests. The linear algebra counters are static and would carry over from
// one test to the next, so SetUp resets them before the test body reads factorCalls().
class StrategyTest : public ::testing::Test {
protected:
    void SetUp() override { DenseLinearAlgebra::reset(); }
    void TearDown() override {
        // TearDown runs after the test body has returned, so a problem declared there is already
        // destroyed. Handles or blocks that still count here belong to a factory or solver the
        // body did not destroy.
        EXPECT_EQ(DenseLinearAlgebra::liveHandles(), 0);
        EXPECT_EQ(mAlloc.live, 0) << "blocks left behind";
    }
    NeAllocator* al() { return mAlloc.get(); }
    // Passes the address of mTolerance, not its value, so a test can change the tolerance after
    // the solver exists. One trial means undamped full steps; more trials allow the step to be
    // halved. The caller owns the factory and ends it with mDestroy.
    NeSolverFactory* newton(uint32_t iterations, uint32_t trials, bool fixed = false,
                            bool fallback = true) {
        return neu_construct_newton_solver_factory(al(), DenseLinearAlgebra::get(), &mTolerance,
                                                   iterations, trials, fixed, fallback);
    }
    // Solves problem from x with a solver of factory; returns the status.
    uint32_t solve(NeSolverFactory* factory, NeNonlinearProblem* problem,
                   std::vector<double>& x) {
        NeSolver* solver = factory->mCreate(factory, problem);
        EXPECT_NE(solver, nullptr);
        // EXPECT_NE records a failure but does not leave the function, so this return keeps a null
        // solver from being dereferenced. 99 is just a filler status.
        if (!solver) return 99;
        // The view shares the storage of x, so the solution appears in the caller's vector without
        // a copy back. x must not be resized while the solver runs.
        NeRealVector v = view(x);
        uint32_t status = solver->mSolve(solver, &v);
        solver->mDestroy(solver);
        return status;
    }
    CountingAllocator mAlloc;
    // Read by the solvers through the pointer handed over in newton(), so it has to outlive them;
    // as a fixture member it does.
    double mTolerance = 1e-10;
};

}  // namespace

TEST_F(StrategyTest, NewtonFindsTheSquareRootOfTwo) {
    TestProblem p(1, squareMinusTwo(), squareMinusTwoJ(), al());
    NeSolverFactory* f = newton(100, 1);
    std::vector<double> x = {1.0};
    EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-12);
    f->mDestroy(f);
}

TEST_F(StrategyTest, NewtonSolvesATwoByTwoSystem) {
    // x^2 + y^2 = 4, x = y.
    TestProblem p(
        2,
        [](const double* x, double* r) {
            // From (1, 0.5) the residual is (-2.75, 0.5). The full Newton step is (0.75, 1.25) and
            // gives (1.75, 1.75): the linear equation x = y holds after one full step, and the
            // rest of the work is the circle.
            r[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
            r[1] = x[0] - x[1];
        },
        [](const double* x, double* j) {
            // The Jacobian is stored by columns: the first two entries are the derivatives of both
            // residuals by x, the last two those by y. Swapping j[1] and j[2] would give the
            // transpose.
            j[0] = 2 * x[0];
            j[1] = 1.0;
            j[2] = 2 * x[1];
            j[3] = -1.0;
        },
        al());
    NeSolverFactory* f = newton(50, 40);
    std::vector<double> x = {1.0, 0.5};
    EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-10);
    EXPECT_NEAR(x[1], std::sqrt(2.0), 1e-10);
    f->mDestroy(f);
}

TEST_F(StrategyTest, NewtonAtAnExactSolutionDoesNotFactor) {
    TestProblem p(1, [](const double* x, double* r) { r[0] = x[0] * x[0] - 4.0; },
                  [](const double* x, double* j) { j[0] = 2 * x[0]; }, al());
    NeSolverFactory* f = newton(100, 1);
    // The residual 2^2 - 4 is exactly zero in floating point, so the solver can accept the start
    // before it needs a Jacobian factorization.
    std::vector<double> x = {2.0};
    EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_EQ(DenseLinearAlgebra::factorCalls(), 0);
    // Exact comparison is right here, because an accepted start must not be moved even by
    // round-off.
    EXPECT_EQ(x[0], 2.0);
    f->mDestroy(f);
}

TEST_F(StrategyTest, NewtonReadsTheToleranceAtEverySolve) {
    TestProblem p(1, squareMinusTwo(), squareMinusTwoJ(), al());
    NeSolverFactory* f = newton(100, 1);
    // One solver is kept for both solves instead of using solve(), which would create a new one
    // each time and could not tell a tolerance read at creation from one read at the solve.
    NeSolver* s = f->mCreate(f, p.get());
    std::vector<double> x = {1.5};
    NeRealVector v = view(x);
    mTolerance = 1.0;  // |1.5^2 - 2| = 0.25 is within it
    EXPECT_EQ(s->mSolve(s, &v), uint32_t(NE_SOLVER_SOLVED));
    // Unchanged start: had the solver kept the 1e-10 it was created under, it would have had to
    // iterate away from 1.5.
    EXPECT_EQ(x[0], 1.5);
    mTolerance = 1e-12;
    EXPECT_EQ(s->mSolve(s, &v), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-12);
    s->mDestroy(s);
    f->mDestroy(f);
}

TEST_F(StrategyTest, FixedIterationsDoExactlyNAndReportSolved) {
    TestProblem p(1, squareMinusTwo(), squareMinusTwoJ(), al());
    NeSolverFactory* f = newton(3, 1, true);
    std::vector<double> x = {1000.0};
    // With fixed iterations the status is no proof of convergence: the residual at the end is
    // still about 15600, yet the result is SOLVED.
    EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_EQ(p.mJacobians, 3);
    // The iterates are 1000, 500.001, 250.0025 and about 125.005, since for large x a Newton step
    // on x^2 - 2 nearly halves x. A fourth step would fall below 100.
    EXPECT_GT(x[0], 100.0) << "three halvings from 1000 are far from the root";
    f->mDestroy(f);
}

TEST_F(StrategyTest, NewtonKeepsItsPointWhenTheStepVanishesInRoundOff) {
    // F(1) = -2^-52 and F = 5 anywhere else, J = 1: the full step to 1 + 2^-52 is rejected and
    // the halved one rounds back to 1. The point and its residual must stay those of x = 1
    // (the residual of the rejected trial must not steer the next iteration), and the
    // round-off test then accepts x = 1.
    const double tiny = std::ldexp(1.0, -52);
    // The step is 2^-52 / 1, exactly the spacing of doubles just above 1, so the full trial really
    // differs from 1 and sees the residual 5. Half of it is a tie between two doubles and rounds
    // to the even one, which is 1.
    TestProblem p(1, [tiny](const double* x, double* r) { r[0] = x[0] == 1.0 ? -tiny : 5.0; },
                  [](const double*, double* j) { j[0] = 1.0; }, al());
    // With tolerance zero the residual -2^-52 cannot pass the ordinary convergence test, which
    // leaves the round-off test as the way to SOLVED.
    mTolerance = 0.0;
    // Two trials are needed to reach the halved step. The regularised fallback is off so that it
    // cannot supply another step.
    NeSolverFactory* f = newton(3, 2, false, false);
    std::vector<double> x = {1.0};
    EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_EQ(x[0], 1.0);
    f->mDestroy(f);
}

// An iteration budget too small for its start. Each step roughly halves a large x, so 2 steps from
// 1000 end near 250 and 6 steps from 1e6 near 15625, both far from the root.
struct NotConvergedCase {
    uint32_t iterations;
    double start;
};

// Joins the fixture, with its leak checks and newton(), to the parameter interface that TEST_P
// needs for GetParam().
class NewtonNotConvergedTest : public StrategyTest,
                               public ::testing::WithParamInterface<NotConvergedCase> {};

TEST_P(NewtonNotConvergedTest, ReportsThree) {
    TestProblem p(1, squareMinusTwo(), squareMinusTwoJ(), al());
    NeSolverFactory* f = newton(GetParam().iterations, 1);
    std::vector<double> x = {GetParam().start};
    EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_NOT_CONVERGED));
    EXPECT_LT(x[0], GetParam().start) << "the last iterate is returned";
    f->mDestroy(f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewtonNotConvergedTest,
                         ::testing::Values(NotConvergedCase{2, 1000.0},
                                           NotConvergedCase{6, 1e6}));

TEST_F(StrategyTest, SingularJacobianWithoutFallbackFails) {
    // x + y = 1 and 2x + 2y = 3: the Jacobian is singular everywhere.
    TestProblem p(
        2,
        [](const double* x, double* r) {
            r[0] = x[0] + x[1] - 1.0;
            r[1] = 2 * x[0] + 2 * x[1] - 3.0;
        },
        [](const double*, double* j) {
            // Stored by columns, so both columns are (1, 2) and the determinant is 1 * 2 - 1 * 2 =
            // 0 at whatever point the solver tries.
            j[0] = 1;
            j[1] = 2;
            j[2] = 1;
            j[3] = 2;
        },
        al());
    NeSolverFactory* plain = newton(20, 1, false, false);
    std::vector<double> x = {0.0, 0.0};
    EXPECT_EQ(solve(plain, p.get(), x), uint32_t(NE_SOLVER_FAILED));
    plain->mDestroy(plain);

    // With the fallback every step is regularised: the iteration is dominated by them and
    // fails, but its point is the least-squares one, x + y = 1.4.
    NeSolverFactory* regularised = newton(20, 1, false, true);
    // The start is set again because the vector was handed to the first solver. With s = x + y the
    // squared residual is (s - 1)^2 + (2s - 3)^2, whose derivative vanishes at 10s = 14, hence
    // 1.4. Neither equation is met there, so FAILED and a useful point go together.
    x = {0.0, 0.0};
    EXPECT_EQ(solve(regularised, p.get(), x), uint32_t(NE_SOLVER_FAILED));
    EXPECT_NEAR(x[0] + x[1], 1.4, 1e-6);
    regularised->mDestroy(regularised);
}

TEST_F(StrategyTest, StepTrialsDampDivergingSteps) {
    TestProblem p(1, arctan(), arctanJ(), al());
    NeSolverFactory* undamped = newton(100, 1, false, false);
    std::vector<double> x = {3.0};
    // The test asks for any status but SOLVED, as it does not matter here how the diverging
    // iteration is stopped.
    EXPECT_NE(solve(undamped, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    // From 3 the full step of -12.49 and its half both raise the residual; a quarter of it leads
    // to about -0.12, where the residual drops from 1.249 to 0.122 and full steps converge.
    NeSolverFactory* damped = newton(100, 40, false, false);
    x = {3.0};
    EXPECT_EQ(solve(damped, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_NEAR(x[0], 0.0, 1e-10);
    undamped->mDestroy(undamped);
    damped->mDestroy(damped);
}

TEST_F(StrategyTest, DirectLinearSolverIgnoresTheStart) {
    // 2x + y = 5, x - y = 1 -> (2, 1).
    TestProblem p(
        2,
        [](const double* x, double* r) {
            r[0] = 2 * x[0] + x[1] - 5.0;
            r[1] = x[0] - x[1] - 1.0;
        },
        [](const double*, double* j) {
            j[0] = 2;
            j[1] = 1;
            j[2] = 1;
            j[3] = -1;
        },
        al());
    // The direct solver takes neither a tolerance nor an iteration count: for a linear residual
    // one solve with the Jacobian gives the root.
    NeSolverFactory* f = neu_linear_solver_factory_construct(al(), DenseLinearAlgebra::get());
    NeSolver* s = f->mCreate(f, p.get());
    EXPECT_EQ(DenseLinearAlgebra::factorCalls(), 1);
    // A start far from (2, 1), so a result that still depended on it would miss the narrow bounds
    // below.
    std::vector<double> x = {100.0, -7.0};
    NeRealVector v = view(x);
    EXPECT_EQ(s->mSolve(s, &v), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_NEAR(x[0], 2.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_EQ(s->mSolve(s, &v), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_EQ(DenseLinearAlgebra::factorCalls(), 1) << "factored once, at creation";
    s->mDestroy(s);

    // The flag is raised before mCreate because that is where the factorization happens. Creation
    // still yields a solver, which reports the failure when asked to solve and has to be destroyed
    // like one that works.
    DenseLinearAlgebra::failFactor() = true;
    s = f->mCreate(f, p.get());
    EXPECT_EQ(s->mSolve(s, &v), uint32_t(NE_SOLVER_FAILED)) << "the recorded failure";
    s->mDestroy(s);
    f->mDestroy(f);
}

TEST_F(StrategyTest, ChainRestartsEachMemberFromTheSavedStart) {
    TestProblem p(1, squareMinusTwo(), squareMinusTwoJ(), al());
    StubSolverFactory failing({NE_SOLVER_FAILED});
    failing.mScribble = true;
    // If this value leaked into the next member, Newton would start at 1e9 and its 8 steps would
    // end near 3.9e6. Reaching the square root of 2 shows that the start 1.0 was restored.
    failing.mScribbleValue = 1e9;
    NeSolverFactory* n = newton(8, 1);
    // The count tells how many factory pointers follow, so the two must agree. The chain tries
    // them in argument order.
    NeSolverFactory* chain =
        neu_construct_serialized_nonlinear_solver_factory(al(), 2, failing.get(), n);
    std::vector<double> x = {1.0};
    EXPECT_EQ(solve(chain, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-12);
    // Destroying the chain's solver must also destroy the solvers it made from its members.
    EXPECT_EQ(failing.mLive, 0);

    StubSolverFactory three({NE_SOLVER_NOT_CONVERGED});
    StubSolverFactory two({NE_SOLVER_FAILED});
    // The member that fails comes first and the one that does not converge second, so the expected
    // status can only be that of the second.
    NeSolverFactory* bad = neu_construct_serialized_nonlinear_solver_factory(al(), 2,
                                                                             two.get(), three.get());
    EXPECT_EQ(solve(bad, p.get(), x), uint32_t(NE_SOLVER_NOT_CONVERGED)) << "the last status";
    NeSolverFactory* empty = neu_construct_serialized_nonlinear_solver_factory(al(), 0);
    EXPECT_EQ(solve(empty, p.get(), x), uint32_t(NE_SOLVER_NOTHING_TRIED));
    // n is destroyed separately from the chain that used it: a chain borrows its member factories
    // and does not free them.
    for (auto* f : {chain, n, bad, empty}) f->mDestroy(f);
}

TEST_F(StrategyTest, ContinuationsSolveWhatUndampedNewtonCannot) {
    TestProblem p(1, arctan(), arctanJ(), al());
    NeSolverFactory* inner = newton(100, 1, false, false);
    std::vector<double> x = {3.0};
    // Confirms that the inner solver fails alone from this start; otherwise the success of the
    // continuations below would prove nothing about them.
    ASSERT_NE(solve(inner, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
    NeSolverFactory* offset = neu_create_offset_homotopy_solver_factory(inner, al(), 3);
    NeSolverFactory* fixed = neu_create_fixed_point_homotopy_solver_factory(inner, al(), 0);
    for (NeSolverFactory* f : {offset, fixed}) {
        // Each continuation has to begin at 3 again, since the solve before it left x elsewhere.
        x = {3.0};
        EXPECT_EQ(solve(f, p.get(), x), uint32_t(NE_SOLVER_SOLVED));
        EXPECT_NEAR(x[0], 0.0, 1e-10);
        f->mDestroy(f);
    }
    // Both continuations build on the same inner factory and do not own it, so it is destroyed
    // once, after them.
    inner->mDestroy(inner);
}

// One script for the stub and the outcome expected from it. When the script runs out its last
// status repeats, which is how the single entry {2} yields eleven failures.
struct ContinuationCase {
    const char* name;
    std::vector<uint32_t> statuses;
    uint32_t expected;
    // Counts the inner solves, which exposes the step control. For {3} it is 17: the steps from
    // 3^0 to 3^-16, about 2.3e-8, are tried, while 3^-17, about 7.7e-9, is below the limit. For
    // {2, 0} the full step fails, a third succeeds and the third solve reaches the end.
    int solves;
};

class ContinuationTest : public StrategyTest,
                         public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(ContinuationTest, StepControl) {
    const ContinuationCase& c = GetParam();
    TestProblem p(1, squareMinusTwo(), squareMinusTwoJ(), al());
    StubSolverFactory stub(c.statuses);
    // The stub takes the place of the inner solver, so the scripted statuses, not the arithmetic,
    // decide how the parameter advances.
    NeSolverFactory* f = neu_create_offset_homotopy_solver_factory(stub.get(), al(), 0);
    std::vector<double> x = {1.0};
    EXPECT_EQ(solve(f, p.get(), x), c.expected);
    EXPECT_EQ(stub.mSolves, c.solves);
    EXPECT_EQ(stub.mLive, 0);
    f->mDestroy(f);
}

// Failures with status 3 only shrink the step: 1, 1/3, ... 3^-16 are tried, then the step is
// below 1.5e-8. Status 2 counts: the eleventh ends the continuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContinuationTest,
    ::testing::Values(ContinuationCase{"FirstFullStepSucceeds", {0}, 0, 1},
                      ContinuationCase{"EleventhFailureEnds", {2}, 2, 11},
                      ContinuationCase{"NotConvergedShrinksWithoutCounting", {3}, 3, 17},
                      ContinuationCase{"FailThenClimb", {2, 0}, 0, 3}),
    [](const ::testing::TestParamInfo<ContinuationCase>& info) { return info.param.name; });

TEST_F(StrategyTest, InterpolatorExtrapolatesOverASlidingWindow) {
    // Vectors of length 2 and degree 1, so the window holds two samples.
    NePolynomialInterpolator* p = neu_create_polynomial_interpolator(2, 1, al());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mDegree, 1u);
    std::vector<double> a = {1, 0}, b = {3, 1}, c = {7, 4}, out(2);
    NeRealVector va = view(a), vb = view(b), vc = view(c), vo = view(out);
    p->mAddPoint(p, &va, 0.0);
    p->mAddPoint(p, &vb, 1.0);
    // The line through (1, 0) at 0 and (3, 1) at 1 is extended to 2: 3 + 2 = 5 and 1 + 1 = 2.
    // Small whole numbers keep the arithmetic exact, which permits the plain comparison.
    p->mEvaluate(p, 1, &vo, 2.0);
    EXPECT_EQ(out, (std::vector<double>{5, 2}));
    p->mEvaluate(p, 0, &vo, 2.0);
    EXPECT_EQ(out, b) << "order 0 is the last sample";
    // Two samples at one parameter would make the difference of parameters zero, and interpolation
    // divides by it.
    p->mAddPoint(p, &vc, 1.0);
    p->mEvaluate(p, 0, &vo, 2.0);
    EXPECT_EQ(out, b) << "a second sample at the same parameter is ignored";
    p->mAddPoint(p, &vc, 2.0);  // the window drops t = 0
    // Order 5 exceeds what two samples support and is lowered to 1. From (3, 1) at 1 and (7, 4) at
    // 2 the value at 3 is (7 + 4, 4 + 3).
    p->mEvaluate(p, 5, &vo, 3.0);
    EXPECT_EQ(out, (std::vector<double>{11, 7}));
    // Empties the window but keeps the object usable. Without it the old samples would bend the
    // value expected to be constant below.
    p->mReset(p);
    p->mAddPoint(p, &va, 5.0);
    p->mEvaluate(p, 1, &vo, 9.0);
    EXPECT_EQ(out, a) << "one sample: constant";
    p->mDestroy(p);
}

TEST(StrategyFailure, SolverCreationFailsCleanly) {
    DenseLinearAlgebra::reset();
    // The problem gets its own allocator, so its blocks are not part of the requests that the
    // sweep makes fail.
    CountingAllocator base;
    TestProblem p(2,
                  [](const double* x, double* r) {
                      r[0] = x[0] * x[0] - 1;
                      r[1] = x[1];
                  },
                  [](const double* x, double* j) {
                      j[0] = 2 * x[0];
                      j[1] = 0;
                      j[2] = 0;
                      j[3] = 1;
                  },
                  base.get());
    double tolerance = 1e-10;
    // Each maker builds its factories, creates a solver and frees the factories again.
    auto build = [&](NeAllocator* x, int kind) -> NeSolver* {
        NeSolverFactory* n = neu_construct_newton_solver_factory(x, DenseLinearAlgebra::get(),
                                                                 &tolerance, 10, 2, false, true);
        if (!n) return nullptr;
        NeSolverFactory* outer = nullptr;
        // Kind 0 tests the Newton factory itself, so outer and n are the same object and must be
        // destroyed once; the comparison below takes care of that.
        if (kind == 0) outer = n;
        if (kind == 1) outer = neu_linear_solver_factory_construct(x, DenseLinearAlgebra::get());
        if (kind == 2) outer = neu_construct_serialized_nonlinear_solver_factory(x, 2, n, n);
        if (kind == 3) outer = neu_create_fixed_point_homotopy_solver_factory(n, x, 2);
        if (kind == 4) outer = neu_create_offset_homotopy_solver_factory(n, x, 2);
        NeSolver* s = outer ? outer->mCreate(outer, p.get()) : nullptr;
        // The outer factory goes before the n it was built on, and both go before the solver is
        // used or destroyed. A solver must therefore not reach back into its factory.
        if (outer && outer != n) outer->mDestroy(outer);
        n->mDestroy(n);
        return s;
    };
    for (int kind = 0; kind < 5; ++kind) {
        const FailureSweep sweep = checkAllocationFailures(
            [&](NeAllocator* x) { return build(x, kind); },
            [](NeSolver* s, NeAllocator*) { s->mDestroy(s); });
        EXPECT_TRUE(sweep.clean) << kind;
        // Guards against a sweep that passes because hardly anything was allocated.
        EXPECT_GT(sweep.requests, 3) << kind;
        EXPECT_EQ(DenseLinearAlgebra::liveHandles(), 0) << kind;
    }
    // The interpolator allocates without a solver or factory around it, so it gets a sweep of its
    // own.
    EXPECT_TRUE(checkAllocationFailures(
                    [](NeAllocator* x) { return neu_create_polynomial_interpolator(3, 2, x); },
                    [](NePolynomialInterpolator* i, NeAllocator*) { i->mDestroy(i); })
                    .clean);
}
