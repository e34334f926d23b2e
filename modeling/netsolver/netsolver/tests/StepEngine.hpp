// A small fixed-step simulation engine for the simulator tests: it owns the vectors of the step
// record, sized from a simulator's sizes, and integrates through the simulator's callbacks as
// generated simulation code does (explicit Euler or RK4 on DERIVATIVES, backward Euler on
// MASSMATRIX and FORCINGFUNCTION).
#ifndef NETSOLVER_TESTS_STEP_ENGINE_HPP
#define NETSOLVER_TESTS_STEP_ENGINE_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "netsolver/netsolver/NeSimulator.h"

namespace netsolver_test {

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

}  // namespace netsolver_test

#endif
