// "ida": SUNDIALS IDA (variable-order BDF) on the residual r = M(t, x)·x' - F(t, x), with the
// Jacobian cj·M - dF/dx from the system, dense or on the union of the two patterns through
// KLU, and root finding over its zero-crossing signals. Each step is one internal IDA step
// towards the system's stop time.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "corvex_standin/slvr.hpp"
#include "impl/SlvrInternal.hpp"

namespace corvex_standin {
namespace slvr {
namespace impl {

namespace {

class Ida : public DynSolver {
public:
    Ida(slvrImpSysODE* system, std::map<std::string, double> values, NewtonPattern pattern)
        : DynSolver("ida", system, std::move(values)),
          fN(system->getNumStates()),
          fNumZcs(std::max(system->getNumZcSignals(), 0)),
          fF(fN), fMass(std::max(system->getMassMatrixNnz(), 0)),
          fJac(std::max(system->getJacobianNnz(), 0)), fRoots(fNumZcs), fSignals(fNumZcs),
          fScratch(fNumZcs), fAtZero(fNumZcs, 0),
          fPattern(std::move(pattern)),
          fSparse(useSparse(static_cast<int>(value("LinearSolver")), fPattern, kIdaSparseStates)) {
        if (fSparse) {
            // KLU's matrix takes SUNDIALS' index type; IDA clears its pattern before each
            // Jacobian, which then writes these back.
            fColumnStarts.assign(fPattern.columnStarts().begin(), fPattern.columnStarts().end());
            fRows.assign(fPattern.rows().begin(), fPattern.rows().end());
        }
    }

    ~Ida() override {
        if (fMem) IDAFree(&fMem);
        if (fLinSol) SUNLinSolFree(fLinSol);
        if (fMatrix) SUNMatDestroy(fMatrix);
        if (fY) N_VDestroy(fY);
        if (fYp) N_VDestroy(fYp);
        if (fWork) N_VDestroy(fWork);
        if (fContext) SUNContext_Free(&fContext);
    }

    void statesAt(double t, double* x) override {
        if (!x) return;
        if (fInRoot && t == fRootT) {
            std::copy(fRootY, fRootY + fN, x);
            return;
        }
        if (fMem && fStarted && IDAGetDky(fMem, t, 0, fWork) == IDA_SUCCESS) {
            std::copy(N_VGetArrayPointer(fWork), N_VGetArrayPointer(fWork) + fN, x);
            return;
        }
        const double* s = fSystem->getStates();
        std::copy(s, s + fN, x);
    }

protected:
    bool sparse() const override { return fSparse; }

    double currentStepSize() const override {
        double h = 0.0;
        if (fMem && fStarted) IDAGetCurrentStep(fMem, &h);
        return h;
    }

    slvrError* takeStep(bool restart) override {
        double t0 = fSystem->getTime();
        double stop = fSystem->getStopTime();
        if (!(stop > t0)) return nullptr;
        if (restart || !fStarted) {
            if (slvrError* e = start(t0)) return e;
        }
        IDASetStopTime(fMem, stop);
        double tret = t0;
        fPending = nullptr;
        int flag = IDASolve(fMem, stop, &tret, fY, fYp, IDA_ONE_STEP);
        if (fException) {
            std::exception_ptr thrown = fException;
            fException = nullptr;
            if (fPending) fPending->destroy();
            fPending = nullptr;
            // IDA's state is not to be trusted after an abandoned step.
            fStarted = false;
            std::rethrow_exception(thrown);
        }
        if (fPending) {
            slvrError* e = fPending;
            fPending = nullptr;
            if (flag < 0) return e;
            e->destroy();
        }
        if (flag < 0) {
            // IDA hands out the name in memory of its own, which the caller frees.
            char* name = IDAGetReturnFlagName(flag);
            std::string text = std::string("IDA: ") + (name ? name : "unknown flag");
            std::free(name);
            switch (flag) {
            case IDA_CONV_FAIL:
            case IDA_LSETUP_FAIL:
            case IDA_LSOLVE_FAIL: return fail(SLVR_NEWTON_FAILURE, text);
            case IDA_ERR_FAIL: return fail(SLVR_MIN_STEP, text);
            default: return fail(kIntegrationFailure, text);
            }
        }
        if (flag == IDA_ROOT_RETURN) {
            IDAGetRootInfo(fMem, fRoots.data());
            fNumEvents = static_cast<int>(
                std::count_if(fRoots.begin(), fRoots.end(), [](int r) { return r != 0; }));
            if (slvrError* e = passZeroSignals(tret)) return e;
            fEventTime = tret;
        }
        if (slvrError* e = leaveZero(t0, tret)) return e;
        fSystem->setTime(tret);
        std::copy(N_VGetArrayPointer(fY), N_VGetArrayPointer(fY) + fN, fSystem->getStates());
        return nullptr;
    }

private:
    // IDA may end a step on a root where a found signal is exactly zero. The caller's mode
    // solve at the event must see the signals' new signs, as after backward Euler's
    // bisection, so t moves to the first point after it, on IDA's interpolation within its
    // last internal step, where no found signal is zero; fY takes the states there.
    slvrError* passZeroSignals(double& t) {
        double tn = t;
        IDAGetCurrentTime(fMem, &tn);
        std::vector<double>& g = fSignals;
        double delta = 4 * DBL_EPSILON * std::max(1.0, std::fabs(t));
        double next = t;
        for (;;) {
            if (slvrError* e = fSystem->computeZcSignals(this, g.data(), next)) return handOver(e);
            bool zero = false;
            for (int i = 0; i < fNumZcs; ++i) zero = zero || (fRoots[i] != 0 && g[i] == 0);
            if (!zero) break;
            if (next + delta > tn) return nullptr;  // the step ends on the root
            next += delta;
            delta *= 2;
        }
        if (next != t && IDAGetDky(fMem, next, 0, fY) == IDA_SUCCESS) t = next;
        return nullptr;
    }

    // IDA watches a signal that is exactly zero at its start from the first point where it is
    // not, and reports no root when it leaves zero; yet the branch of a condition at zero is
    // decided by the side its signal leaves to. So when a signal zero since the (re)start is
    // not zero at t, the end of the step from t0 (at a root or not), the step becomes an event
    // at the first point found where it is not, on IDA's interpolation; t and fY move there.
    slvrError* leaveZero(double t0, double& t) {
        if (std::find(fAtZero.begin(), fAtZero.end(), 1) == fAtZero.end()) return nullptr;
        std::vector<double>& g = fSignals;
        if (slvrError* e = signalsAt(t, g)) return e;
        auto left = [this](const std::vector<double>& v) {
            int n = 0;
            for (int i = 0; i < fNumZcs; ++i) n += fAtZero[i] && v[i] != 0;
            return n;
        };
        if (left(g) == 0) return nullptr;
        double at = t;
        std::vector<double> atEnd = g;
        auto leaving = [&](const std::vector<double>& v) { return left(v) > 0; };
        if (slvrError* e = narrowDown(t0, at, g, fScratch, leaving)) return e;
        if (at < t && IDAGetDky(fMem, at, 0, fY) == IDA_SUCCESS) {
            // Roots found later in the step are found again after the restart there.
            fNumEvents = 0;
            t = at;
        } else {
            g.swap(atEnd);
        }
        fNumEvents += left(g);
        fEventTime = t;
        for (int i = 0; i < fNumZcs; ++i) fAtZero[i] = fAtZero[i] && g[i] == 0;
        return nullptr;
    }

    // (Re)starts IDA at t0 from the system's states, with derivatives consistent with every
    // equation, the algebraic ones included.
    slvrError* start(double t0) {
        if (!fContext) {
            if (SUNContext_Create(nullptr, &fContext) != 0) return fail(kIntegrationFailure, "IDA: no context");
            fY = N_VNew_Serial(fN, fContext);
            fYp = N_VNew_Serial(fN, fContext);
            fWork = N_VNew_Serial(fN, fContext);
        }
        const double* x = fSystem->getStates();
        std::copy(x, x + fN, N_VGetArrayPointer(fY));
        if (slvrError* e = startDerivatives(*fSystem, x, t0, N_VGetArrayPointer(fYp)))
            return handOver(e);
        if (!fMem) {
            fMem = IDACreate(fContext);
            IDASetErrHandlerFn(fMem, &Ida::silence, this);
            if (IDAInit(fMem, &Ida::residual, t0, fY, fYp) != IDA_SUCCESS)
                return fail(kIntegrationFailure, "IDA: initialisation failed");
            IDASetUserData(fMem, this);
            IDASStolerances(fMem, value("RelTol"), value("AbsTol"));
            if (fSparse) {
                fMatrix = SUNSparseMatrix(fN, fN, std::max(fPattern.nnz(), 1), CSC_MAT, fContext);
                fLinSol = fMatrix ? SUNLinSol_KLU(fY, fMatrix, fContext) : nullptr;
            } else {
                fMatrix = SUNDenseMatrix(fN, fN, fContext);
                fLinSol = fMatrix ? SUNLinSol_Dense(fY, fMatrix, fContext) : nullptr;
            }
            if (!fLinSol || IDASetLinearSolver(fMem, fLinSol, fMatrix) != IDA_SUCCESS)
                return fail(kIntegrationFailure, "IDA: no linear solver");
            IDASetJacFn(fMem, &Ida::jacobian);
            double hmax = value("MaxStepSize");
            IDASetMaxStep(fMem, std::isinf(hmax) ? 0.0 : hmax);
            IDASetMinStep(fMem, value("MinStepSize"));
            IDASetInitStep(fMem, value("InitialStepSize"));
            IDASetMaxOrd(fMem, static_cast<int>(value("MaxOrder")));
            if (fNumZcs > 0) IDARootInit(fMem, fNumZcs, &Ida::roots);
        } else if (IDAReInit(fMem, t0, fY, fYp) != IDA_SUCCESS) {
            return fail(kIntegrationFailure, "IDA: re-initialisation failed");
        }
        fStarted = true;
        // The signals at the start, from the states IDA now holds.
        if (slvrError* e = signalsAt(t0, fSignals)) return e;
        for (int i = 0; i < fNumZcs; ++i) fAtZero[i] = fSignals[i] == 0;
        return nullptr;
    }

    // A callback's error: the system decides whether a smaller step may cure it (1, IDA retries)
    // or not (-1, the step ends with the error).
    int callbackFailed(slvrError* e) {
        e = handOver(e);
        if (!e) return 1;
        return keepPending(e);
    }

    // An error the system has seen, which ends the step.
    int keepPending(slvrError* e) {
        if (fPending) fPending->destroy();
        fPending = e;
        return -1;
    }

    // The callbacks run inside IDA's C frames, which no exception may cross: one thrown by
    // the system is kept and raised again once IDASolve has returned.
    template <class Body>
    static int guarded(void* user, Body body) {
        auto* self = static_cast<Ida*>(user);
        try {
            return body(self);
        } catch (...) {
            self->fException = std::current_exception();
            return -1;
        }
    }

    static int residual(double t, N_Vector y, N_Vector yp, N_Vector r, void* user) {
        return guarded(user, [&](Ida* self) { return self->residualBody(t, y, yp, r); });
    }

    int residualBody(double t, N_Vector y, N_Vector yp, N_Vector r) {
        slvrImpSysODE* sys = fSystem;
        const double* x = N_VGetArrayPointer(y);
        const double* xp = N_VGetArrayPointer(yp);
        double* out = N_VGetArrayPointer(r);
        if (slvrError* e = sys->computeForcingFunction(fF.data(), x, t))
            return callbackFailed(e);
        if (!fMass.empty())
            if (slvrError* e = sys->computeMassMatrix(fMass.data(), x, t))
                return callbackFailed(e);
        const int32_t* jc = sys->getMassMatrixColumnStarts();
        const int32_t* ir = sys->getMassMatrixRowIndices();
        int n = fN;
        for (int i = 0; i < n; ++i) out[i] = -fF[i];
        if (!fMass.empty()) addProduct(out, n, fMass.data(), jc, ir, xp);
        return 0;
    }

    static int jacobian(double t, double cj, N_Vector y, N_Vector, N_Vector, SUNMatrix J,
                        void* user, N_Vector, N_Vector, N_Vector) {
        return guarded(user, [&](Ida* self) { return self->jacobianBody(t, cj, y, J); });
    }

    int jacobianBody(double t, double cj, N_Vector y, SUNMatrix J) {
        slvrImpSysODE* sys = fSystem;
        const double* x = N_VGetArrayPointer(y);
        if (!fMass.empty())
            if (slvrError* e = sys->computeMassMatrix(fMass.data(), x, t))
                return callbackFailed(e);
        if (!fJac.empty())
            if (slvrError* e = sys->computeJacobian(fJac.data(), x, t))
                return callbackFailed(e);
        // A missing entry that the system lets pass is left out of the matrix.
        if (slvrError* e = checkJacobianPattern(x, t))
            if ((e = handOver(e))) return keepPending(e);
        if (fSparse) {
            std::copy(fColumnStarts.begin(), fColumnStarts.end(), SUNSparseMatrix_IndexPointers(J));
            std::copy(fRows.begin(), fRows.end(), SUNSparseMatrix_IndexValues(J));
            fPattern.assemble(SUNSparseMatrix_Data(J), cj, fMass.data(), -1.0, fJac.data());
            return 0;
        }
        SUNMatZero(J);
        int n = fN;
        // A dense SUNDIALS matrix is column-major with n rows per column.
        double* dense = SUNDenseMatrix_Data(J);
        if (!fMass.empty())
            addToDense(dense, n, cj, fMass.data(), sys->getMassMatrixColumnStarts(),
                       sys->getMassMatrixRowIndices());
        if (!fJac.empty())
            addToDense(dense, n, -1.0, fJac.data(), sys->getJacobianColumnStarts(),
                       sys->getJacobianRowIndices());
        return 0;
    }

    static int roots(double t, N_Vector y, N_Vector, double* g, void* user) {
        return guarded(user, [&](Ida* self) { return self->rootsBody(t, y, g); });
    }

    int rootsBody(double t, N_Vector y, double* g) {
        fInRoot = true;
        fRootT = t;
        fRootY = N_VGetArrayPointer(y);
        slvrError* e = nullptr;
        try {
            e = fSystem->computeZcSignals(this, g, t);
        } catch (...) {
            fInRoot = false;
            throw;
        }
        fInRoot = false;
        if (e) {
            e = handOver(e);
            if (e) return keepPending(e);
        }
        return 0;
    }

    // IDA's own messages are not printed; the returned flag says what went wrong.
    static void silence(int, const char*, const char*, char*, void*) {}

    int fN;
    int fNumZcs;
    std::vector<double> fF, fMass, fJac;
    std::vector<int> fRoots;
    // fScratch is of the signals' size; fAtZero marks the signals zero since the start.
    std::vector<double> fSignals, fScratch;
    std::vector<char> fAtZero;
    NewtonPattern fPattern;
    bool fSparse;
    std::vector<sunindextype> fColumnStarts, fRows;
    SUNContext fContext = nullptr;
    void* fMem = nullptr;
    N_Vector fY = nullptr, fYp = nullptr, fWork = nullptr;
    SUNMatrix fMatrix = nullptr;
    SUNLinearSolver fLinSol = nullptr;
    bool fStarted = false;
    bool fInRoot = false;
    double fRootT = 0.0;
    const double* fRootY = nullptr;
    slvrError* fPending = nullptr;
    std::exception_ptr fException;
};

}  // namespace

DynSolver* makeIda(slvrImpSysODE* system, std::map<std::string, double> values,
                   NewtonPattern pattern) {
    return new Ida(system, std::move(values), std::move(pattern));
}

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin
