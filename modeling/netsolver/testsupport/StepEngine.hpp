// A small fixed-step simulation engine for the tests and demos that drive simulators: it owns
// the vectors of the step record, sized from a simulator's sizes, and integrates through the
// simulator's callbacks as generated simulation code does (explicit Euler or RK4 on
// DERIVATIVES, backward Euler on MASSMATRIX and FORCINGFUNCTION). Header-only; programs that
// include it link libnetsolver.
#ifndef NE_TESTSUPPORT_STEP_ENGINE_HPP
#define NE_TESTSUPPORT_STEP_ENGINE_HPP

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

namespace ne_testsupport {

class StepEngine {
public:
    StepEngine(NeSimulator* simulator, const NeSimulationSizes& sizes);

    // Flag bytes 240 to 246 of the step record.
    unsigned char flags[7] = {0, 0, 0, 0, 0, 0, 0};
    double tolerance = 1e-6;
    double reinitValue = 0.0;
    uint32_t reinitFlag = 0;

    std::vector<double> x, xdot, d, zc, mass, u, v, y, t;
    std::vector<int32_t> m, q;
    std::vector<int32_t> patternJc, patternIr;
    uint32_t patternRows = 0, patternCols = 0, patternCapacity = 0;

    NeSimulationStep step();
    // Runs one callback; false on failure, with the copied text in error.
    bool call(NeSimulatorFcn callback);
    std::string error;

    // START, then OUTPUTS at t = 0 (the initialisation).
    bool start();
    // Fixed steps of h up to tEnd; observe(t, x) after every step. Explicit: Euler or RK4 on
    // DERIVATIVES, each step followed by PROJECTION and OUTPUTS. Implicit: backward Euler.
    enum class Method { Euler, Rk4, BackwardEuler };
    bool run(Method method, double h, double tEnd,
             const std::function<void(double, const std::vector<double>&)>& observe);

private:
    bool derivatives(const std::vector<double>& at, double time, std::vector<double>& out);
    bool backwardEulerStep(double h);
    NeSimulator* fSimulator;
};

// The analytic position of the spring-mass-damper test system with k = 10, m = 1, b = 3,
// x0 = 0.1, v0 = 0.
double dampedOscillator(double t);

// The states of a simulation after each step.
struct Trajectory {
    std::vector<double> t;
    std::vector<std::vector<double>> x;
    std::string error;  // empty when every step succeeded
};

// Simulates a dynamic system from its initial state to tEnd in steps of h: a DAE made with the
// dense-LU linear algebra and the parameters, its explicit or implicit simulator, this engine.
Trajectory simulate(NeDynamicSystem* ds, bool implicit, StepEngine::Method method, double h,
                    double tEnd, const NeSolverParameters& parameters);

// ---- Implementation ------------------------------------------------------------------------


namespace detail {

// Solves a·x = b in place (a dense row-major n x n, partial pivoting); false when singular.
inline bool solveDense(std::vector<double> a, std::vector<double>& b) {
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
        if (std::fabs(a[p * n + k]) < 1e-300) return false;
        for (size_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
        std::swap(b[k], b[p]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            for (size_t j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
            b[i] -= f * b[k];
        }
    }
    for (size_t i = n; i-- > 0;) {
        for (size_t j = i + 1; j < n; ++j) b[i] -= a[i * n + j] * b[j];
        b[i] /= a[i * n + i];
    }
    return true;
}

}  // namespace detail

inline StepEngine::StepEngine(NeSimulator* simulator, const NeSimulationSizes& sizes)
    : fSimulator(simulator) {
    const uint32_t n = sizes.NumStates, nu = sizes.NumInputs / 2;
    x.assign(n, 0.0);
    xdot.assign(n, 0.0);
    d.assign(sizes.NumDiscreteStates, 0.0);
    zc.assign(sizes.NumZcs, 0.0);
    mass.assign(sizes.NumMassMatrixNzMax, 0.0);
    u.assign(nu, 0.0);
    v.assign(nu, 0.0);
    y.assign(sizes.NumOutputs, 0.0);
    t.assign(1, 0.0);
    m.assign(sizes.NumModes, 0);
    q.assign(0, 0);
    patternRows = patternCols = n;
    patternCapacity = sizes.NumMassMatrixNzMax;
    patternJc.assign(n + 1, 0);
    patternIr.assign(patternCapacity, 0);
}

inline NeSimulationStep StepEngine::step() {
    NeSimulationStep s;
    std::memset(&s, 0, sizeof s);
    auto real = [](std::vector<double>& w) { return NeRealVector{uint32_t(w.size()), w.data()}; };
    auto ints = [](std::vector<int32_t>& w) { return NeIntVector{uint32_t(w.size()), w.data()}; };
    s.mX = real(x);
    s.mXdot = real(xdot);
    s.mD = real(d);
    s.mM = ints(m);
    s.mQ = ints(q);
    s.mZc = real(zc);
    s.mMassMatrix = real(mass);
    s.mU = real(u);
    s.mV = real(v);
    s.mY = real(y);
    s.mReinitValue = reinitValue;
    s.mReinitFlag = reinitFlag;
    s.mMassMatrixPattern =
        NeSparsityPattern{patternCols, patternRows, patternJc.data(), patternIr.data()};
    s.mMassMatrixCapacity = patternCapacity;
    s.mTolerance = tolerance;
    std::memcpy(s.mFlags, flags, sizeof flags);
    s.mT = real(t);
    return s;
}

inline bool StepEngine::call(NeSimulatorFcn callback) {
    char text[NE_SIMULATOR_ERROR_TEXT_SIZE];
    text[0] = '\0';
    const int32_t status = callback(fSimulator, text, step());
    if (status != 0) error = text;
    return status == 0;
}

inline bool StepEngine::start() { return call(fSimulator->START) && call(fSimulator->OUTPUTS); }

inline bool StepEngine::derivatives(const std::vector<double>& at, double time, std::vector<double>& out) {
    const std::vector<double> saved = x;
    const double savedT = t[0];
    x = at;
    t[0] = time;
    const bool ok = call(fSimulator->DERIVATIVES);
    out = xdot;
    x = saved;
    t[0] = savedT;
    return ok;
}

inline bool StepEngine::backwardEulerStep(double h) {
    const size_t n = x.size();
    const std::vector<double> previous = x;
    for (int iteration = 0; iteration < 20; ++iteration) {
        flags[4] = 0;
        if (!call(fSimulator->FORCINGFUNCTION)) return false;
        const std::vector<double> f = xdot;
        if (!call(fSimulator->MASSMATRIX)) return false;
        std::vector<double> dense(n * n, 0.0);
        for (size_t c = 0; c < n; ++c)
            for (int32_t k = patternJc[c]; k < patternJc[c + 1]; ++k)
                dense[size_t(patternIr[k]) * n + c] += mass[k];
        // The Jacobian of F from the simulator's linearisation around x (extrapolation on).
        std::vector<double> jacobian(n * n, 0.0);
        flags[4] = 1;
        const std::vector<double> at = x;
        for (size_t j = 0; j < n; ++j) {
            x = at;
            x[j] += 1.0;
            if (!call(fSimulator->FORCINGFUNCTION)) return false;
            for (size_t i = 0; i < n; ++i) jacobian[i * n + j] = xdot[i] - f[i];
        }
        x = at;
        flags[4] = 0;
        std::vector<double> g(n), newtonMatrix(n * n);
        for (size_t i = 0; i < n; ++i) {
            double mdx = 0.0;
            for (size_t j = 0; j < n; ++j) mdx += dense[i * n + j] * (x[j] - previous[j]);
            g[i] = -(mdx - h * f[i]);
            for (size_t j = 0; j < n; ++j) newtonMatrix[i * n + j] = dense[i * n + j] - h * jacobian[i * n + j];
        }
        if (!detail::solveDense(newtonMatrix, g)) {
            error = "singular backward-Euler iteration matrix";
            return false;
        }
        double size = 0.0;
        for (size_t i = 0; i < n; ++i) {
            x[i] += g[i];
            size = std::fmax(size, std::fabs(g[i]));
        }
        if (size < 1e-13) break;
    }
    return true;
}

inline bool StepEngine::run(Method method, double h, double tEnd,
                     const std::function<void(double, const std::vector<double>&)>& observe) {
    const size_t n = x.size();
    const long steps = std::lround(tEnd / h);
    if (method == Method::BackwardEuler && !call(fSimulator->INITSYSTEMMATRICES)) return false;
    for (long k = 0; k < steps; ++k) {
        const double t0 = t[0];
        if (method == Method::Euler) {
            std::vector<double> k1;
            if (!derivatives(x, t0, k1)) return false;
            for (size_t i = 0; i < n; ++i) x[i] += h * k1[i];
            t[0] = t0 + h;
        } else if (method == Method::Rk4) {
            std::vector<double> k1, k2, k3, k4, w(n);
            if (!derivatives(x, t0, k1)) return false;
            for (size_t i = 0; i < n; ++i) w[i] = x[i] + 0.5 * h * k1[i];
            if (!derivatives(w, t0 + 0.5 * h, k2)) return false;
            for (size_t i = 0; i < n; ++i) w[i] = x[i] + 0.5 * h * k2[i];
            if (!derivatives(w, t0 + 0.5 * h, k3)) return false;
            for (size_t i = 0; i < n; ++i) w[i] = x[i] + h * k3[i];
            if (!derivatives(w, t0 + h, k4)) return false;
            for (size_t i = 0; i < n; ++i) x[i] += h / 6.0 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            t[0] = t0 + h;
        } else {
            t[0] = t0 + h;
            if (!backwardEulerStep(h)) return false;
        }
        if (!call(fSimulator->PROJECTION) || !call(fSimulator->OUTPUTS)) return false;
        if (observe) observe(t[0], x);
    }
    return true;
}

// The solver parameters the tests and demos make DAEs with: three fixed nonlinear and two
// mode iterations of consistent initialisation, to the given residual tolerance.
inline NeSolverParameters testSolverParameters(double tolerance = 1e-9) {
    NeSolverParameters p{};
    p.NumFixedCicNonlinearIterations = 3;
    p.NumFixedCicModeIterations = 2;
    p.ResidualTolerance = tolerance;
    return p;
}

inline double dampedOscillator(double t) {
    const double omega = std::sqrt(7.75);
    return std::exp(-1.5 * t) * (0.1 * std::cos(omega * t) + 0.15 / omega * std::sin(omega * t));
}

inline Trajectory simulate(NeDynamicSystem* ds, bool implicit, StepEngine::Method method, double h,
                           double tEnd, const NeSolverParameters& parameters) {
    Trajectory trajectory;
    NeAllocator* a = ne_default_allocator();
    NeDae* dae = ne_dae_create(ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), nullptr,
                               a, parameters);
    if (!dae) {
        trajectory.error = "no DAE";
        return trajectory;
    }
    NeSimulationSizes* sizes = implicit ? nes_create_simulation_sizes_dae_imp(dae, a)
                                        : nes_create_simulation_sizes_dae_exp(dae, a);
    // The simulator takes over the DAE's reference.
    NeSimulator* simulator = implicit ? nes_create_simulator_dae_imp(dae, false, false, a)
                                      : nes_create_simulator_dae_exp(dae, false, false, a);
    if (!sizes || !simulator) {
        trajectory.error = "no simulator";
        nes_destroy_simulation_sizes_dae_exp(a, sizes);
        if (simulator)
            simulator->mDestroy(simulator);
        else if (--dae->mRefCount == 0)
            dae->mDestroy(dae);
        return trajectory;
    }
    StepEngine engine(simulator, *sizes);
    nes_destroy_simulation_sizes_dae_exp(a, sizes);
    auto observe = [&](double t, const std::vector<double>& x) {
        trajectory.t.push_back(t);
        trajectory.x.push_back(x);
    };
    if (!engine.start())
        trajectory.error = engine.error;
    else {
        observe(0.0, engine.x);
        if (!engine.run(method, h, tEnd, observe)) trajectory.error = engine.error;
    }
    simulator->mDestroy(simulator);
    return trajectory;
}

}  // namespace ne_testsupport

#endif
