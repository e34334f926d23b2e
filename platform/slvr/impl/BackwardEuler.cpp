// "beuler": fixed-step backward Euler on M(t, x)·x' = F(t, x). Each step solves
// M·(x1 - x0)/h = F(x1) by Newton's method on the matrix M/h - dF/dx, factorised by LAPACK's
// dense LU or, on the union of the two patterns, by UMFPACK's sparse LU. A step that does not converge is retried with half the step, down to the minimum
// step size. Zero crossings are found by a sign change over the step and located by bisection
// on the linear interpolation of the states, as is the first point at which a signal that was
// exactly zero has left zero; the step then ends there.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <umfpack.h>

#include "impl/SlvrInternal.hpp"

namespace corvex_standin {
namespace slvr {
namespace impl {

namespace {

class BackwardEuler : public DynSolver {
public:
    BackwardEuler(slvrImpSysODE* system, std::map<std::string, double> values,
                  NewtonPattern pattern)
        : DynSolver("beuler", system, std::move(values)),
          fN(system->getNumStates()),
          fNumZcs(std::max(system->getNumZcSignals(), 0)),
          fPattern(std::move(pattern)),
          fSparse(
              useSparse(static_cast<int>(value("LinearSolver")), fPattern, kBeulerSparseStates)),
          fX0(fN), fX1(fN), fTry(fN), fF(fN), fR(fN), fMdx(fN), fXe(fN),
          fA(fSparse ? fPattern.nnz() : static_cast<std::size_t>(fN) * fN),
          fPivots(fSparse ? 0 : fN), fG0(fNumZcs), fG1(fNumZcs), fGMid(fNumZcs),
          fMass(std::max(system->getMassMatrixNnz(), 0)),
          fJac(std::max(system->getJacobianNnz(), 0)) {
        fH = value("FixedStepSize");
    }

    ~BackwardEuler() override {
        if (fSymbolic) umfpack_di_free_symbolic(&fSymbolic);
    }

    void statesAt(double t, double* x) override {
        if (!x) return;
        double span = fT1 - fT0;
        double w = span > 0 ? (t - fT0) / span : 1.0;
        w = std::min(1.0, std::max(0.0, w));
        for (int i = 0; i < fN; ++i) x[i] = fX0[i] + w * (fX1[i] - fX0[i]);
    }

protected:
    bool sparse() const override { return fSparse; }
    double currentStepSize() const override { return fH; }

    slvrError* takeStep(bool restart) override {
        double t0 = fSystem->getTime();
        double stop = fSystem->getStopTime();
        const double* x = fSystem->getStates();
        std::copy(x, x + fN, fX0.begin());
        fT0 = fT1 = t0;
        fX1 = fX0;
        if (restart || !fHaveSignals) {
            if (slvrError* e = signalsAt(t0, fG0)) return e;
            fHaveSignals = true;
        }
        if (!(stop > t0)) return nullptr;

        const double hFixed = value("FixedStepSize");
        const double hMin = value("MinStepSize");
        fH = hFixed;
        for (;;) {
            double h = fH;
            // A remainder within a thousandth of a step is taken with this one.
            if (t0 + h * 1.001 >= stop) h = stop - t0;
            slvrError* e = nullptr;
            bool converged = newton(t0 + h, h, e);
            if (converged) {
                fT1 = t0 + h;
                break;
            }
            if (e) {
                if (e->getCode() != SLVR_NON_FINITE) return handOver(e);
                // The system decides whether a smaller step may cure non-finite values.
                e = handOver(e);
                if (e) return e;
            } else if (!(fH > hMin)) {
                return fail(SLVR_NEWTON_FAILURE,
                            "Newton iteration failed to converge at the minimum step size");
            }
            if (!(fH > hMin))
                return fail(SLVR_MIN_STEP_CONVERGENCE, "Step size reduced below the minimum");
            fH = std::max(fH / 2, hMin);
        }
        fH = hFixed;

        if (fNumZcs > 0) {
            if (slvrError* e = signalsAt(fT1, fG1)) return e;
            if (crossings(fG1) > 0) {
                if (slvrError* e = locate()) return e;
            }
            fG0 = fG1;
        }
        fSystem->setTime(fT1);
        std::copy(fX1.begin(), fX1.end(), fSystem->getStates());
        return nullptr;
    }

private:
    // How many signals have changed since the step's start: a signal that was not zero has
    // reached zero or the other sign, and one that was exactly zero has left it. The branch a
    // condition takes at zero is decided only by the side its signal leaves to, which no sign
    // change shows.
    int crossings(const std::vector<double>& g) const {
        int n = 0;
        for (int i = 0; i < fNumZcs; ++i)
            if (fG0[i] != 0 ? g[i] == 0 || (g[i] > 0) != (fG0[i] > 0) : g[i] != 0) ++n;
        return n;
    }

    // Bisection between the step's ends; the step is cut back to the first point found past
    // the crossing, so that the signals there already have their new signs.
    slvrError* locate() {
        double hi = fT1;
        auto crossed = [this](const std::vector<double>& g) { return crossings(g) > 0; };
        if (slvrError* e = narrowDown(fT0, hi, fG1, fGMid, crossed)) return e;
        // The states at hi on the step's interpolation become the step's end.
        statesAt(hi, fXe.data());
        fNumEvents = crossings(fG1);
        fEventTime = hi;
        fT1 = hi;
        fX1 = fXe;
        return nullptr;
    }

    // Newton on M(x)·(x - x0)/h - F(x) = 0 at t1, from x0. False with e null when it does not
    // converge, false with e set when a callback failed.
    bool newton(double t1, double h, slvrError*& e) {
        const int maxIter = static_cast<int>(value("NumberNewtonIterations"));
        const double rtol = value("RelTol"), atol = value("AbsTol");
        fTry = fX0;
        for (int it = 0; it < maxIter; ++it) {
            if ((e = fSystem->computeForcingFunction(fF.data(), fTry.data(), t1))) return false;
            if (!fMass.empty() &&
                (e = fSystem->computeMassMatrix(fMass.data(), fTry.data(), t1)))
                return false;
            if (!fJac.empty() && (e = fSystem->computeJacobian(fJac.data(), fTry.data(), t1)))
                return false;
            if ((e = checkJacobianPattern(fTry.data(), t1))) return false;
            // r = M·(x - x0)/h - F
            for (int i = 0; i < fN; ++i) fR[i] = (fTry[i] - fX0[i]) / h;
            std::fill(fMdx.begin(), fMdx.end(), 0.0);
            addProduct(fMdx.data(), fN, fMass.data(), fSystem->getMassMatrixColumnStarts(),
                       fSystem->getMassMatrixRowIndices(), fR.data());
            for (int i = 0; i < fN; ++i) fR[i] = -(fMdx[i] - fF[i]);
            if (fN > 0 && !(fSparse ? solveSparse(h) : solveDense(h))) return false;
            double norm = 0;
            for (int i = 0; i < fN; ++i) {
                if (!std::isfinite(fR[i])) return false;
                fTry[i] += fR[i];
                norm = std::max(norm, std::fabs(fR[i]) / (atol + rtol * std::fabs(fTry[i])));
            }
            if (norm <= 1.0) {
                fX1 = fTry;
                return true;
            }
        }
        return false;
    }

    // fR = (M/h - dF/dx)^-1 · fR through LAPACK's LU of the dense matrix in fA.
    bool solveDense(double h) {
        std::fill(fA.begin(), fA.end(), 0.0);
        addToDense(fA.data(), fN, 1.0 / h, fMass.data(), fSystem->getMassMatrixColumnStarts(),
                   fSystem->getMassMatrixRowIndices());
        addToDense(fA.data(), fN, -1.0, fJac.data(), fSystem->getJacobianColumnStarts(),
                   fSystem->getJacobianRowIndices());
        return impl::solveDense(fN, fA.data(), fPivots.data(), fR.data());
    }

    // The same through UMFPACK on the Newton pattern, whose symbolic analysis is made once.
    bool solveSparse(double h) {
        const int* jc = fPattern.columnStarts().data();
        const int* ir = fPattern.rows().data();
        fPattern.assemble(fA.data(), 1.0 / h, fMass.data(), -1.0, fJac.data());
        if (!fSymbolic && umfpack_di_symbolic(fN, fN, jc, ir, nullptr, &fSymbolic, nullptr,
                                              nullptr) != UMFPACK_OK) {
            fSymbolic = nullptr;
            return false;
        }
        void* numeric = nullptr;
        // A singular matrix (a warning to UMFPACK) fails the iteration as LAPACK's does.
        bool ok = umfpack_di_numeric(jc, ir, fA.data(), fSymbolic, &numeric, nullptr, nullptr) ==
                      UMFPACK_OK &&
                  umfpack_di_solve(UMFPACK_A, jc, ir, fA.data(), fXe.data(), fR.data(), numeric,
                                   nullptr, nullptr) == UMFPACK_OK;
        if (numeric) umfpack_di_free_numeric(&numeric);
        if (ok) fR.swap(fXe);
        return ok;
    }

    int fN;
    int fNumZcs;
    NewtonPattern fPattern;
    bool fSparse;
    void* fSymbolic = nullptr;
    double fH = 0.0;
    double fT0 = 0.0, fT1 = 0.0;
    bool fHaveSignals = false;
    // fMdx and fXe are work vectors: M·dx in Newton's residual, an interpolated state or
    // UMFPACK's solution.
    std::vector<double> fX0, fX1, fTry, fF, fR, fMdx, fXe, fA;
    std::vector<int> fPivots;
    std::vector<double> fG0, fG1, fGMid;
    std::vector<double> fMass, fJac;
};

}  // namespace

DynSolver* makeBackwardEuler(slvrImpSysODE* system, std::map<std::string, double> values,
                             NewtonPattern pattern) {
    return new BackwardEuler(system, std::move(values), std::move(pattern));
}

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin
