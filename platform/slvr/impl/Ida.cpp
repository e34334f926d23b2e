// "ida": SUNDIALS IDA (variable-order BDF) on the residual r = M(t, x)·x' - F(t, x), with the
// Jacobian cj·M - dF/dx from the system, dense or on the union of the two patterns through
// KLU, and root finding over its zero-crossing signals. Each step is one internal IDA step
// towards the system's stop time. For a system with signals, the signals inside a step are
// taken on states whose algebraic part is settled onto its equations, the algebraic states
// leave IDA's error test, the signals bound the steps and each start takes a first step of its
// own estimate.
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
          fScratch(fNumZcs), fAtZero(fNumZcs, 0), fRootStates(fN), fEnds(fNumZcs), fStartStates(fN),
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
        if (fDifferential) N_VDestroy(fDifferential);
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
            if (!atStepEnd(t))
                if (slvrError* e = settledStates(x, t)) e->destroy();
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
            if (!atStepEnd(tret))
                if (slvrError* e = settledStates(N_VGetArrayPointer(fY), tret)) return e;
            fNumEvents = static_cast<int>(
                std::count_if(fRoots.begin(), fRoots.end(), [](int r) { return r != 0; }));
            if (slvrError* e = passZeroSignals(tret)) return e;
            fEventTime = tret;
        }
        if (slvrError* e = leaveZero(t0, tret)) return e;
        if (flag != IDA_ROOT_RETURN && fNumZcs > 0) {
            double ratio = 0.0;
            if (slvrError* e = boundBySignals(t0, tret, ratio)) return e;
            // The first step from a start has no earlier step to bound it; one far too long
            // for its signals is taken again from the start, shorter.
            long steps = 0;
            IDAGetNumSteps(fMem, &steps);
            if (ratio > 4 && steps == 1 && fRetries < 30) {
                ++fRetries;
                std::copy(fStartStates.begin(), fStartStates.end(), fSystem->getStates());
                fInitialStep = fSignalBound;
                fNumEvents = 0;
                return takeStep(true);
            }
        }
        fRetries = 0;
        fInitialStep = 0.0;
        fSystem->setTime(tret);
        std::copy(N_VGetArrayPointer(fY), N_VGetArrayPointer(fY) + fN, fSystem->getStates());
        return nullptr;
    }

private:
    // Whether t is the end of IDA's last step, where its states solve the step's equations.
    bool atStepEnd(double t) const {
        double tn = 0.0;
        return fMem && IDAGetCurrentTime(fMem, &tn) == IDA_SUCCESS && t == tn;
    }

    // States of IDA's interpolation at t into fY, settled onto the algebraic equations.
    bool interpolate(double t) {
        if (IDAGetDky(fMem, t, 0, fY) != IDA_SUCCESS) return false;
        if (!atStepEnd(t))
            if (slvrError* e = settledStates(N_VGetArrayPointer(fY), t)) e->destroy();
        return true;
    }

    // With the algebraic states out of IDA's error test, nothing bounds a step by the time
    // scale of states that follow a source while no differential state does, and a signal on
    // them could cross and cross back unseen inside the step. So the signals on the settled
    // states at a point inside the last step (off its middle, which a periodic source may
    // share with the ends) are held against the line between the step's ends: the steps that
    // follow are bounded so that no signal strays from that line by more than a tenth of its
    // size, enough to see every sign change. ratio receives the largest stray in those tenths.
    slvrError* boundBySignals(double t0, double t1, double& ratio) {
        ratio = 0.0;
        const double used = t1 - t0;
        if (!(used > 0)) return nullptr;
        const double at = t1 - 0.382 * used;
        if (slvrError* e = signalsAt(t0, fScratch)) return e;
        fEnds.swap(fScratch);
        if (slvrError* e = signalsAt(at, fScratch)) return e;
        std::vector<double>& end = fSignals;
        if (slvrError* e = signalsAt(t1, end)) return e;
        for (int i = 0; i < fNumZcs; ++i) {
            const double line = fEnds[i] + 0.618 * (end[i] - fEnds[i]);
            const double size = std::max({std::fabs(fEnds[i]), std::fabs(end[i]), std::fabs(fScratch[i])});
            if (size > 0) ratio = std::max(ratio, std::fabs(fScratch[i] - line) / (0.1 * size));
        }
        // The stray grows as h^2. A bound beyond twice the step, which IDA never grows past at
        // once, leaves IDA's own choice alone.
        const double factor = ratio > 0 ? std::min(10.0, std::max(0.2, 0.9 / std::sqrt(ratio))) : 10.0;
        fSignalBound = used * factor;
        IDASetMaxStep(fMem, std::min(value("MaxStepSize"), fSignalBound));
        return nullptr;
    }

    // The first of the points from `from` on, at distances that double from a few units of
    // its rounding, short of `limit`, at which holds(g) does: found tells whether one does, at
    // its time and g its signals.
    template <class Holds>
    slvrError* firstPointWhere(double from, double limit, std::vector<double>& g, Holds holds,
                               bool& found, double& at) {
        double delta = 4 * DBL_EPSILON * std::max(1.0, std::fabs(from));
        found = false;
        for (at = from;; at += delta, delta *= 2) {
            if (slvrError* e = signalsAt(at, g)) return e;
            if ((found = holds(g))) return nullptr;
            if (at + delta > limit) return nullptr;
        }
    }

    // IDA may end a step on a root where a found signal is exactly zero. The caller's mode
    // solve at the event must see the signals' new signs, as after backward Euler's
    // bisection, so t moves to the first point after it, on IDA's interpolation within its
    // last internal step, where no found signal is zero; fY takes the states there.
    slvrError* passZeroSignals(double& t) {
        double tn = t;
        IDAGetCurrentTime(fMem, &tn);
        auto cleared = [this](const std::vector<double>& g) {
            for (int i = 0; i < fNumZcs; ++i)
                if (fRoots[i] != 0 && g[i] == 0) return false;
            return true;
        };
        bool found = false;
        double next = t;
        if (slvrError* e = firstPointWhere(t, tn, fSignals, cleared, found, next)) return e;
        // Without such a point the step ends on the root.
        if (found && next != t && interpolate(next)) t = next;
        return nullptr;
    }

    // IDA watches a signal that is exactly zero at its start from the first point where it is
    // not, and reports no root when it leaves zero; yet the branch of a condition at zero is
    // decided by the side its signal leaves to. So when a signal zero since the (re)start is
    // not zero at t, the end of the step from t0 (at a root or not), the step becomes an event
    // at the first point found where it is not, on IDA's interpolation; t and fY move there.
    // The first step from a (re)start is of IDA's own length, which no signal has bounded yet,
    // and its end may find such a signal back at zero: a network at rest fed by a periodic
    // source, stepped over whole periods, has its states there at zero to rounding. So that
    // step is also looked at from t0 on, where a signal that leaves zero at once has left it.
    slvrError* leaveZero(double t0, double& t) {
        if (std::find(fAtZero.begin(), fAtZero.end(), 1) == fAtZero.end()) return nullptr;
        std::vector<double>& g = fSignals;
        if (slvrError* e = signalsAt(t, g)) return e;
        auto left = [this](const std::vector<double>& v) {
            int n = 0;
            for (int i = 0; i < fNumZcs; ++i) n += fAtZero[i] && v[i] != 0;
            return n;
        };
        auto leaving = [&](const std::vector<double>& v) { return left(v) > 0; };
        std::vector<double> atEnd = g;
        double at = t;
        if (left(g) == 0) {
            long steps = 0;
            IDAGetNumSteps(fMem, &steps);
            bool found = false;
            if (steps == 1)
                if (slvrError* e = firstPointWhere(t0, t, g, leaving, found, at)) return e;
            if (!found) {
                g.swap(atEnd);
                return nullptr;
            }
        }
        if (slvrError* e = narrowDown(t0, at, g, fScratch, leaving)) return e;
        if (at < t && interpolate(at)) {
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
    // equation, the algebraic ones included, and a first step of its own estimate.
    slvrError* start(double t0) {
        if (!fContext) {
            if (SUNContext_Create(nullptr, &fContext) != 0) return fail(kIntegrationFailure, "IDA: no context");
            fY = N_VNew_Serial(fN, fContext);
            fYp = N_VNew_Serial(fN, fContext);
            fWork = N_VNew_Serial(fN, fContext);
            fDifferential = N_VNew_Serial(fN, fContext);
        }
        const double* x = fSystem->getStates();
        std::copy(x, x + fN, N_VGetArrayPointer(fY));
        std::copy(x, x + fN, fStartStates.begin());
        if (slvrError* e = startDerivatives(*fSystem, x, t0, N_VGetArrayPointer(fYp)))
            return handOver(e);
        if (slvrError* e = markDifferential(t0)) return e;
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
            IDASetMinStep(fMem, value("MinStepSize"));
            IDASetMaxOrd(fMem, static_cast<int>(value("MaxOrder")));
            if (fNumZcs > 0) IDARootInit(fMem, fNumZcs, &Ida::roots);
        } else if (IDAReInit(fMem, t0, fY, fYp) != IDA_SUCCESS) {
            return fail(kIntegrationFailure, "IDA: re-initialisation failed");
        }
        // The step bound of the signals holds within one run from a start.
        const double hmax = value("MaxStepSize");
        IDASetMaxStep(fMem, std::isinf(hmax) ? 0.0 : hmax);
        // An algebraic state follows the differential ones through its equation, and where a
        // stiff branch links it to them (a diode that conducts into a capacitor) its own error
        // test fails at every step size the tolerance of a state near zero leaves: a system
        // that switches would crawl through each stretch between its switches. Such a system's
        // signals are taken on settled states and bound the steps instead; a system without
        // signals keeps the test.
        if (fNumZcs > 0) {
            IDASetId(fMem, fDifferential);
            IDASetSuppressAlg(fMem, SUNTRUE);
        }
        // IDA's own first step serves a system whose algebraic states it tests.
        double h0 = value("InitialStepSize");
        if (h0 == 0.0 && fNumZcs > 0)
            if (slvrError* e = firstStep(t0, h0)) return e;
        if (fInitialStep > 0) h0 = std::min(h0, fInitialStep);
        IDASetInitStep(fMem, h0);
        fStarted = true;
        // The signals at the start, from the states IDA now holds.
        if (slvrError* e = signalsAt(t0, fSignals)) return e;
        for (int i = 0; i < fNumZcs; ++i) fAtZero[i] = fSignals[i] == 0;
        return nullptr;
    }

    // fDifferential: 1 for a state with a non-zero entry in its column of the mass matrix at
    // t0, 0 for an algebraic one.
    slvrError* markDifferential(double t0) {
        double* d = N_VGetArrayPointer(fDifferential);
        std::fill(d, d + fN, 0.0);
        if (fMass.empty()) return nullptr;
        if (slvrError* e = fSystem->computeMassMatrix(fMass.data(), fSystem->getStates(), t0))
            return handOver(e);
        const int32_t* jc = fSystem->getMassMatrixColumnStarts();
        for (int j = 0; j < fN; ++j)
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
                if (fMass[k] != 0.0) d[j] = 1.0;
        return nullptr;
    }

    // IDA's own first step, 1/1000 of the interval, is far too long where a state starts at
    // rest and moves at once, as after a switch, and its error test then fails until it gives
    // up. The first step here keeps the first-order step's error h^2/2 |x''| within half the
    // tolerance of each differential state and its change h |x'| within half its size, x''
    // taken from the start derivatives a short way along x'.
    slvrError* firstStep(double t0, double& h) {
        const double span = fSystem->getStopTime() - t0;
        const double rtol = value("RelTol"), atol = value("AbsTol");
        const double* x = N_VGetArrayPointer(fY);
        const double* xp = N_VGetArrayPointer(fYp);
        const double* differential = N_VGetArrayPointer(fDifferential);
        auto norm = [&](const double* v) {
            double sum = 0.0;
            int count = 0;
            for (int i = 0; i < fN; ++i) {
                if (differential[i] == 0.0) continue;
                const double scaled = v[i] / (rtol * std::fabs(x[i]) + atol);
                sum += scaled * scaled;
                ++count;
            }
            return count ? std::sqrt(sum / count) : 0.0;
        };
        h = span;
        const double rate = norm(xp);
        if (rate > 0) h = std::min(h, 0.5 / rate);
        // The probe is short beside the step it bounds, yet long beside the rounding of t0.
        const double probe = std::max(1e-3 * h, 64 * DBL_EPSILON * std::max(1.0, std::fabs(t0)));
        std::vector<double> ahead(x, x + fN), rateAhead(fN), change(fN);
        for (int i = 0; i < fN; ++i) ahead[i] += probe * xp[i];
        if (slvrError* e = startDerivatives(*fSystem, ahead.data(), t0 + probe, rateAhead.data()))
            return handOver(e);
        for (int i = 0; i < fN; ++i) change[i] = (rateAhead[i] - xp[i]) / probe;
        const double curvature = norm(change.data());
        if (curvature > 0) h = std::min(h, std::sqrt(1.0 / curvature));
        h = std::max(h, 4 * DBL_EPSILON * std::max(1.0, std::fabs(t0)));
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
        // Inside a step y is IDA's interpolation; the signals are those of settled states.
        if (!atStepEnd(t)) {
            std::copy(fRootY, fRootY + fN, fRootStates.begin());
            fRootY = fRootStates.data();
            if ((e = settledStates(fRootStates.data(), t))) {
                fInRoot = false;
                return keepPending(e);
            }
        }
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
    // The settled states at a point of root finding inside a step.
    std::vector<double> fRootStates;
    // The signals at the start of the last step; the states a (re)start began from.
    std::vector<double> fEnds, fStartStates;
    // The step bound from the signals, a first step imposed on the next start and the starts
    // taken again in a row.
    double fSignalBound = 0.0, fInitialStep = 0.0;
    int fRetries = 0;
    NewtonPattern fPattern;
    bool fSparse;
    std::vector<sunindextype> fColumnStarts, fRows;
    SUNContext fContext = nullptr;
    void* fMem = nullptr;
    N_Vector fY = nullptr, fYp = nullptr, fWork = nullptr;
    // 1 for a differential state, 0 for an algebraic one (IDA's id vector).
    N_Vector fDifferential = nullptr;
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
