/* Simulates the spring-mass-damper test system (m·x'' = -k·x - b·x') through the network solver:
 * dynamic system -> DAE -> explicit simulator, integrated by a fixed-step RK4 engine over the
 * simulator's step record, and compares the position with the analytic damped oscillator. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "corvex/cx.h"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/nettest/NeSpringMassDamper.h"

/* Builds the test system, wraps it in a DAE and then in a simulator, and steps it while one Engine
   holds the state, derivative, time and error text. main creates the objects in that order and
   runs START and OUTPUTS before the first step. rk4_step then evaluates four trial points through
   derivatives and finishes with PROJECTION and OUTPUTS, each reached by way of engine_call. The
   kDenseLu table supplies the DAE's linear solves from fixed-size arrays, so a system with more
   than MAX_STATES states is turned away. */
enum { MAX_STATES = 8 };

/* ---- A dense LU linear algebra for the DAE's solves ---------------------------------------- */

typedef struct DenseLu {
    /* Borrowed, not copied: lu_factor reads the column starts and row indices through this
       pointer, so the pattern must outlive the solver. */
    const NeSparsityPattern* mPattern;
    uint32_t mN;
    double mLu[MAX_STATES * MAX_STATES]; /* row-major */
    /* mPivot[k] is the row exchanged with row k at elimination step k, so it is at least k. */
    uint32_t mPivot[MAX_STATES];
} DenseLu;

/* Returns NULL for a matrix that is not square or does not fit the fixed arrays, as well as for a
   failed allocation. */
static void* lu_create(NeAllocator* a, const NeSparsityPattern* p) {
    if (p->mNumCol > MAX_STATES || p->mNumRow != p->mNumCol) return NULL;
    DenseLu* lu = (DenseLu*)a->mCallocFcn(a, 1, sizeof(DenseLu));
    if (lu) {
        lu->mPattern = p;
        lu->mN = p->mNumCol;
    }
    return lu;
}

static int32_t lu_prepare(void* s) {
    (void)s;
    return 0;
}

/* Expands the compressed columns into the dense array and factors it in place with partial
   pivoting. Afterwards the upper triangle holds U and the part below the diagonal holds the
   multipliers of L. */
static int32_t lu_factor(void* s, const double* values) {
    DenseLu* lu = (DenseLu*)s;
    const uint32_t n = lu->mN;
    double* m = lu->mLu;
    /* The clearing must come first because the loop below adds into the matrix, which also sums
       entries that share a position. */
    memset(m, 0, sizeof lu->mLu);
    for (uint32_t c = 0; c < n; ++c)
        for (int32_t k = lu->mPattern->mJc[c]; k < lu->mPattern->mJc[c + 1]; ++k)
            m[lu->mPattern->mIr[k] * n + c] += values[k];
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t p = k;
        for (uint32_t i = k + 1; i < n; ++i)
            if (fabs(m[i * n + k]) > fabs(m[p * n + k])) p = i;
        /* A column with no usable pivot is reported as singular with -1, before the division by
           the pivot below. */
        if (fabs(m[p * n + k]) < 1e-300) return -1;
        lu->mPivot[k] = p;
        /* Whole rows are exchanged, including the multipliers already stored left of column k.
           That is what allows lu_solve to apply every exchange to b first and substitute
           afterwards. */
        for (uint32_t j = 0; j < n; ++j) {
            const double t = m[k * n + j];
            m[k * n + j] = m[p * n + j];
            m[p * n + j] = t;
        }
        for (uint32_t i = k + 1; i < n; ++i) {
            /* The multiplier takes the place of the eliminated entry. For rows (2 1) and (4 3) the
               pivot is 4, the multiplier 0.5 and the remaining entry 1 - 0.5*3 = -0.5. */
            m[i * n + k] /= m[k * n + k];
            for (uint32_t j = k + 1; j < n; ++j) m[i * n + j] -= m[i * n + k] * m[k * n + j];
        }
    }
    return 0;
}

/* Uses the factors left by the last lu_factor and ignores the values argument, so a successful
   lu_factor must come first. Working in y lets x and b be the same array. */
static int32_t lu_solve(void* s, const double* values, double* x, const double* b) {
    (void)values;
    DenseLu* lu = (DenseLu*)s;
    const uint32_t n = lu->mN;
    const double* m = lu->mLu;
    double y[MAX_STATES];
    for (uint32_t i = 0; i < n; ++i) y[i] = b[i];
    for (uint32_t k = 0; k < n; ++k) {
        const double t = y[k];
        y[k] = y[lu->mPivot[k]];
        y[lu->mPivot[k]] = t;
    }
    /* L has an implied unit diagonal, so forward substitution needs no division. */
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j) y[i] -= m[i * n + j] * y[j];
    /* The index is unsigned: testing before the decrement makes the last pass i = 0 and ends the
       loop without using a wrapped index. */
    for (uint32_t i = n; i-- > 0;) {
        for (uint32_t j = i + 1; j < n; ++j) y[i] -= m[i * n + j] * y[j];
        y[i] /= m[i * n + i];
    }
    for (uint32_t i = 0; i < n; ++i) x[i] = y[i];
    return 0;
}

static void lu_nothing(void* s) { (void)s; }
static void lu_destroy(NeAllocator* a, void* s) { a->mFreeFcn(a, s); }

static const NeLinearAlgebra kDenseLu = {lu_create,  lu_prepare, lu_factor, lu_solve,
                                         lu_nothing, lu_nothing, lu_destroy};

/* ---- The simulation engine ------------------------------------------------------------------ */

typedef struct Engine {
    NeSimulator* mSim;
    double mX[MAX_STATES], mXdot[MAX_STATES], mT;
    uint32_t mN;
    char mError[NE_SIMULATOR_ERROR_TEXT_SIZE];
} Engine;

/* The vectors are views into the engine, not copies, so what a simulator function writes through
   the record lands in mX, mXdot or mT. The engine must therefore outlive the record. */
static NeSimulationStep engine_step(Engine* e) {
    NeSimulationStep s;
    memset(&s, 0, sizeof s);
    s.mX = (NeRealVector){e->mN, e->mX};
    s.mXdot = (NeRealVector){e->mN, e->mXdot};
    s.mT = (NeRealVector){1, &e->mT};
    s.mTolerance = 1e-6;
    return s;
}

/* Turns the simulator's convention of 0 for success into 1 for success, so that calls can be
   chained with &&. */
static int engine_call(Engine* e, NeSimulatorFcn f) {
    return f(e->mSim, e->mError, engine_step(e)) == 0;
}

/* xdot = f(x, t) through the simulator's DERIVATIVES. */
static int derivatives(Engine* e, const double* x, double t, double* xdot) {
    /* The simulator reads its state from the engine, so the trial point is swapped in and the real
       state and time are put back afterwards, also when the call fails. */
    double savedX[MAX_STATES];
    const double savedT = e->mT;
    memcpy(savedX, e->mX, sizeof savedX);
    memcpy(e->mX, x, e->mN * sizeof(double));
    e->mT = t;
    const int ok = engine_call(e, e->mSim->DERIVATIVES);
    memcpy(xdot, e->mXdot, e->mN * sizeof(double));
    memcpy(e->mX, savedX, sizeof savedX);
    e->mT = savedT;
    return ok;
}

/* Advances the engine by one step of h. With t = 0 and h = 0.001 the slopes are taken at 0,
   0.0005, 0.0005 and 0.001. If a slope fails, mX and mT still hold the start of the step. */
static int rk4_step(Engine* e, double h) {
    const uint32_t n = e->mN;
    double k1[MAX_STATES], k2[MAX_STATES], k3[MAX_STATES], k4[MAX_STATES], w[MAX_STATES];
    const double t = e->mT;
    if (!derivatives(e, e->mX, t, k1)) return 0;
    for (uint32_t i = 0; i < n; ++i) w[i] = e->mX[i] + 0.5 * h * k1[i];
    if (!derivatives(e, w, t + 0.5 * h, k2)) return 0;
    for (uint32_t i = 0; i < n; ++i) w[i] = e->mX[i] + 0.5 * h * k2[i];
    if (!derivatives(e, w, t + 0.5 * h, k3)) return 0;
    for (uint32_t i = 0; i < n; ++i) w[i] = e->mX[i] + h * k3[i];
    if (!derivatives(e, w, t + h, k4)) return 0;
    /* The state changes only here, after the four slopes are known, because each trial point above
       is built from the unchanged mX. */
    for (uint32_t i = 0; i < n; ++i) e->mX[i] += h / 6.0 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    e->mT = t + h;
    /* Projection comes before the outputs so that they are computed from the projected state; a
       failed projection skips them. */
    return engine_call(e, e->mSim->PROJECTION) && engine_call(e, e->mSim->OUTPUTS);
}

/* ---- The demonstration ---------------------------------------------------------------------- */

/* The underdamped solution: x = e^(-ζt)·(x0·cos ωt + (v0 + ζ·x0)/ω·sin ωt), ζ = b/2m. */
static double analytic_position(double k, double m, double b, double x0, double v0, double t) {
    /* Needs k/m greater than decay squared, or the root is not real and positive. With k = 10, m =
       1 and b = 3, decay is 1.5 and omega is sqrt(7.75), about 2.784. */
    const double decay = b / (2.0 * m), omega = sqrt(k / m - decay * decay);
    return exp(-decay * t) * (x0 * cos(omega * t) + (v0 + decay * x0) / omega * sin(omega * t));
}

static const char kUsage[] =
    "usage: pm_netsolver_demo\n"
    "Simulates the spring-mass-damper test system (k = 10, m = 1, b = 3, x0 = 0.1, v0 = 0)\n"
    "through the network solver: dynamic system, DAE and explicit simulator, integrated by\n"
    "a fixed-step RK4 engine, and prints the position next to the analytic solution.\n"
    "Exit status: 0 after the simulation; 1 when it fails; 2 for a command line it cannot\n"
    "use (it takes no arguments but --help).\n";

int main(int argc, char** argv) {
    if (argc > 1) {
        if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
            fputs(kUsage, stdout);
            return 0;
        }
        fprintf(stderr, "pm_netsolver_demo: unexpected argument '%s'\n%s", argv[1], kUsage);
        return 2;
    }
    const double k = 10.0, m = 1.0, b = 3.0, x0 = 0.1, v0 = 0.0;
    const double h = 1e-3, tEnd = 5.0, every = 0.5;
    NeAllocator* a = ne_default_allocator();

    const char* fields[5] = {"k", "m", "b", "x0", "v0"};
    const double values[5] = {k, m, b, x0, v0};
    cxArray* parameters = cxCreateStructMatrix(1, 1, 5, fields);
    for (int i = 0; i < 5; ++i) cxSetField(parameters, 0, fields[i], cxCreateDoubleScalar(values[i]));
    NeDynamicSystem* ds = create_spring_mass_damper_system(a, parameters);
    cxDestroyArray(parameters);
    if (!ds) {
        fprintf(stderr, "The spring-mass-damper system could not be created.\n");
        return 1;
    }

    NeSolverParameters settings;
    memset(&settings, 0, sizeof settings);
    settings.ResidualTolerance = 1e-9;
    NeDae* dae = ne_dae_create(ds, &kDenseLu, &kDenseLu, NULL, a, settings);
    if (!dae || dae->NumStates > MAX_STATES) {
        fprintf(stderr, "The DAE could not be created.\n");
        a->mFreeFcn(a, ds);
        return 1;
    }
    NeSimulationSizes* sizes = nes_create_simulation_sizes_dae_exp(dae, a);
    NeStateNames* names = nes_create_statenames_dae_exp(dae);

    printf("Spring-mass-damper: k = %g, m = %g, b = %g, x0 = %g, v0 = %g\n", k, m, b, x0, v0);
    printf("States:");
    for (uint64_t i = 0; i < names->mNumEntries; ++i)
        printf("%s %s (%s)", i ? "," : "", names->mEntries[i].mFullPath,
               names->mEntries[i].mObject);
    printf("\nSizes: %u states (%u differential), %u inputs, %u outputs, %u modes, %u zero "
           "crossings, %u constraints, %u linearisation entries\n",
           sizes->NumStates, dae->NumDifferentialStates, sizes->NumInputs / 2, sizes->NumOutputs,
           sizes->NumModes, sizes->NumZcs, sizes->NumConstraints, sizes->NumABCDNzMax);
    printf("Explicit simulator, RK4 with h = %g s, to t = %g s\n\n", h, tEnd);

    Engine e;
    /* Zeroing also empties mError, which the failure message at the end tests. */
    memset(&e, 0, sizeof e);
    e.mN = dae->NumStates;
    e.mSim = nes_create_simulator_dae_exp(dae, false, false, a);
    /* START has to supply the initial state, since main itself leaves mX at zero and never copies
       x0 into it. */
    int ok = e.mSim && engine_call(&e, e.mSim->START) && engine_call(&e, e.mSim->OUTPUTS);
    double worst = 0.0;
    if (ok) {
        printf("  t [s]   x simulated [m]   x analytic [m]    error [m]\n");
        /* Rounding guards against a quotient that falls just below a whole number. Here steps is
           5000 and report is 500, which gives 11 printed rows counting t = 0. */
        const long steps = lround(tEnd / h), report = lround(every / h);
        for (long step = 0; ok && step <= steps; ++step) {
            const double exact = analytic_position(k, m, b, x0, v0, e.mT);
            const double error = e.mX[0] - exact;
            if (fabs(error) > worst) worst = fabs(error);
            if (step % report == 0)
                printf("  %4.1f   %15.10f   %15.10f   %10.2e\n", e.mT, e.mX[0], exact, error);
            /* The pass with step == steps compares the final state without integrating beyond
               tEnd. */
            if (step < steps) ok = rk4_step(&e, h);
        }
    }
    if (ok) printf("\nLargest deviation from the analytic solution: %.2e m\n", worst);
    else fprintf(stderr, "Simulation failed: %s\n", e.mError[0] ? e.mError : nes_getErrorMsg());

    nes_destroy_statenames_exp(names);
    nes_destroy_simulation_sizes_dae_exp(a, sizes);
    if (e.mSim) e.mSim->mDestroy(e.mSim); /* releases the DAE */
    else if (--dae->mRefCount == 0) dae->mDestroy(dae);
    /* The system goes last, after the simulator and DAE built on it. */
    a->mFreeFcn(a, ds);
    return ok ? 0 : 1;
}
