// Small nonlinear and hybrid problems and stub solvers for the strategy tests.
#ifndef NE_TEST_PROBLEMS_HPP
#define NE_TEST_PROBLEMS_HPP

#include <functional>
#include <vector>

#include "NeTestSupport.hpp"
#include "netsolver/netutil/NeModalSolver.h"
#include "netsolver/netutil/NeNonlinearSolver.h"

namespace netutil_test {

// F(x) = 0 with a dense Jacobian given column-major; counts its evaluations.
struct TestProblem {
    using Fn = std::function<void(const double* x, double* out)>;
    // The static callbacks find their object through mBase.mData, which holds its address, so a
    // problem has to stay where it was constructed while a solver uses it.
    NeNonlinearProblem mBase;
    NeAllocator* mAllocator;
    NeSparsityPattern* mPattern;
    Fn mF, mJ;
    int mResiduals = 0;
    int mJacobians = 0;

    // The pattern has to exist before mBase can point to it, so mBase starts out zeroed and is
    // filled in the body. With a full n x n pattern, j writes n * n values, and the entry for row
    // i and column k goes to out[i + k * n].
    TestProblem(uint32_t n, Fn f, Fn j, NeAllocator* allocator)
        : mBase{}, mAllocator(allocator), mF(std::move(f)), mJ(std::move(j)) {
        mPattern = neu_create_full_sparsity_pattern(n, n, allocator);
        mBase = {this, mPattern, residual, jacobian, nullptr};
    }
    // The pattern goes back to the allocator that made it, so that allocator must outlive the
    // problem.
    ~TestProblem() { neu_destroy_sparsity_pattern(mPattern, mAllocator); }
    NeNonlinearProblem* get() { return &mBase; }

    static void residual(NeNonlinearProblem* p, const NeRealVector* x, NeRealVector* r) {
        auto* self = static_cast<TestProblem*>(p->mData);
        ++self->mResiduals;
        self->mF(x->mX, r->mX);
    }
    static void jacobian(NeNonlinearProblem* p, const NeRealVector* x, NeRealVector* j) {
        auto* self = static_cast<TestProblem*>(p->mData);
        ++self->mJacobians;
        self->mJ(x->mX, j->mX);
    }
};

// F(x; m) = 0 with modes computed from x; one unknown per equation, dense Jacobian.
struct TestModalProblem {
    using Fn = std::function<void(const int32_t* m, const double* x, double* out)>;
    using ModeFn = std::function<void(const int32_t* in, const double* x, int32_t* out)>;
    NeModalProblem mBase;
    NeAllocator* mAllocator;
    NeSparsityPattern* mPattern;
    Fn mF, mJ;
    ModeFn mModes;
    // Mode evaluations are the one thing counted here; residual and jacobian calls leave no trace.
    int mModeComputations = 0;

    TestModalProblem(uint32_t n, uint32_t numModes, Fn f, Fn j, ModeFn modes,
                     NeAllocator* allocator)
        : mBase{}, mAllocator(allocator), mF(std::move(f)), mJ(std::move(j)),
          mModes(std::move(modes)) {
        mPattern = neu_create_full_sparsity_pattern(n, n, allocator);
        mBase = {this, mPattern, numModes, residual, jacobian, computeModes};
    }
    ~TestModalProblem() { neu_destroy_sparsity_pattern(mPattern, mAllocator); }
    NeModalProblem* get() { return &mBase; }

    static void residual(NeModalProblem* p, const NeIntVector* m, const NeRealVector* x,
                         NeRealVector* r) {
        static_cast<TestModalProblem*>(p->mData)->mF(m->mX, x->mX, r->mX);
    }
    static void jacobian(NeModalProblem* p, const NeIntVector* m, const NeRealVector* x,
                         NeRealVector* j) {
        static_cast<TestModalProblem*>(p->mData)->mJ(m->mX, x->mX, j->mX);
    }
    // The new modes go to a separate output vector, so mModes can compare them with the incoming
    // ones. The count tells a test how often a strategy looked at the modes.
    static void computeModes(NeModalProblem* p, const NeIntVector* in, const NeRealVector* x,
                             NeIntVector* out) {
        auto* self = static_cast<TestModalProblem*>(p->mData);
        ++self->mModeComputations;
        self->mModes(in->mX, x->mX, out->mX);
    }
};

// A solver factory whose solvers return the listed statuses in turn (the last repeats) and may
// overwrite x[0]; it counts solves and live solvers.
struct StubSolverFactory {
    NeSolverFactory mBase;
    // Needs at least one entry: solve indexes with size() - 1, which would wrap round for an empty
    // list.
    std::vector<uint32_t> mStatuses;
    bool mScribble = false;
    double mScribbleValue = 0.0;
    std::vector<double> mSeenFirst;  // x[0] at the start of each solve
    // Shared by the solvers of this factory, so the position in mStatuses carries on from one
    // solver to the next.
    int mSolves = 0;
    int mLive = 0;

    explicit StubSolverFactory(std::vector<uint32_t> statuses)
        : mBase{this, create, nullptr}, mStatuses(std::move(statuses)) {}
    NeSolverFactory* get() { return &mBase; }

    static uint32_t solve(NeSolver* s, NeRealVector* x) {
        auto* self = static_cast<StubSolverFactory*>(s->mData);
        // Recorded before any scribbling, so it shows what the caller passed in; an empty x is
        // logged as 0.
        self->mSeenFirst.push_back(x->mN ? x->mX[0] : 0.0);
        // With two statuses, solves 0, 1 and 2 pick entries 0, 1 and min(2, 1) = 1, which is how
        // the last one repeats.
        uint32_t status = self->mStatuses[std::min<std::size_t>(std::size_t(self->mSolves),
                                                                self->mStatuses.size() - 1)];
        ++self->mSolves;
        if (self->mScribble && x->mN) x->mX[0] = self->mScribbleValue;
        return status;
    }
    static void destroy(NeSolver* s) {
        // The counter is reached through the solver's mData, so it has to drop before the delete.
        --static_cast<StubSolverFactory*>(s->mData)->mLive;
        delete s;
    }
    static NeSolver* create(NeSolverFactory* f, NeNonlinearProblem*) {
        auto* self = static_cast<StubSolverFactory*>(f->mData);
        ++self->mLive;
        return new NeSolver{self, solve, destroy};
    }
};

}  // namespace netutil_test

#endif
