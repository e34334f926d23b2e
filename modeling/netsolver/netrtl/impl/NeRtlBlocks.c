/* The four run-time equation blocks that need no table: bouncing mass, resettable integrator,
 * triggered sample-and-hold and the smooth ramp. */
#include <math.h>
#include <stdint.h>

#include "coreutil/pmu.h"
#include "netsolver/netrtl/NeRtlBlocks.h"

/* The casts carry no size or type check, so each method must use the macro that matches its slot
   in the entry or group table. A write through the wrong one would use the wrong element width in
   the caller's buffer. */
#define OUT_REAL(output) ((double*)(output))
#define OUT_BYTE(output) ((unsigned char*)(output))
#define OUT_INT(output) ((int32_t*)(output))

/* Stands in for the parameters of an instance whose set-up failed; the failure was reported. */
static const double kNoParameters[4] = {0.0, 0.0, 0.0, 0.0};

/* Lets the methods index p[0] to p[3] without a null check of their own. An instance without data
   then runs with every parameter at zero. */
static const double* parameters_of(const void* data) {
    return data ? (const double*)data : kNoParameters;
}

/* Copies the first four parameter values; NULL (after a report) when any is missing. */
static void* copy_four_parameters(const double* const* parameters, const char* source) {
    if (!parameters) {
        pmu_assertion("Block parameters are missing.", source, __LINE__);
        return NULL;
    }
    /* All four pointers are checked before anything is allocated, so the early returns have
       nothing to free. */
    for (int i = 0; i < 4; ++i) {
        if (!parameters[i]) {
            pmu_assertion("Block parameters are missing.", source, __LINE__);
            return NULL;
        }
    }
    double* copy = (double*)pmu_calloc(4, sizeof(double));
    if (!copy) return NULL;
    /* Only the first element of each parameter is kept, so these blocks take scalar parameters.
       The index order here is the p[0] to p[3] order the methods read. */
    for (int i = 0; i < 4; ++i) copy[i] = parameters[i][0];
    return copy;
}

/* Counterpart of copy_four_parameters, used by the two blocks whose set-up allocates. */
static void free_parameters(void* data) { pmu_free(data); }

/* NULL is the normal result here, not a failure: the integrator and the sample-and-hold keep no
   instance data, and their methods ignore the data pointer. */
static void* no_setup(const void* unused, const double* const* parameters, const int32_t* sizes) {
    (void)unused;
    (void)parameters;
    (void)sizes;
    return NULL;
}

static void no_cleanup(void* data) { (void)data; }

/* ---- Constant outputs shared by the blocks -------------------------------------------------- */

static void m1_one(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    OUT_REAL(out)[0] = 1.0;
}

static void vmf_false(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    OUT_BYTE(out)[0] = 0;
}

static void vmf_true(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    OUT_BYTE(out)[0] = 1;
}

/* Fills the single mode slot that the bouncing mass and the integrator declare. Their equations do
   not depend on modes, so the value stays constant. */
static void mode_zero(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    OUT_INT(out)[0] = 0;
}

static void write_bytes(void* out, const unsigned char* values, int n) {
    for (int i = 0; i < n; ++i) OUT_BYTE(out)[i] = values[i];
}

static void write_reals(void* out, const double* values, int n) {
    for (int i = 0; i < n; ++i) OUT_REAL(out)[i] = values[i];
}

/* ---- Bouncing mass ---------------------------------------------------------------------------
 * u[0] acceleration, u[1] position, u[2] velocity, u[3] cached position; d1, d2 the stops, d3
 * the restitution coefficient. */

static const char kBouncingMassSource[] = "nertl_fl/nertl_bouncing_mass";

static void* bm_setup(const void* unused, const double* const* parameters, const int32_t* sizes) {
    (void)unused;
    (void)sizes;
    return copy_four_parameters(parameters, kBouncingMassSource);
}

/* Right-hand side of d(position)/dt = velocity. The entry's mass index 1 ties it to the position. */
static void bm_f1(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[2];
}

static void bm_dfp1(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    /* One entry for each of acceleration, position and velocity. The cached position u[3] lies
       behind these leading positions and gets no entry. */
    static const unsigned char pattern[3] = {0, 0, 1};
    write_bytes(out, pattern, 3);
}

static void bm_df1(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const double values[3] = {0.0, 0.0, 1.0};
    write_reals(out, values, 3);
}

/* Right-hand side of d(velocity)/dt = acceleration, tied to the velocity by mass index 2. */
static void bm_f2(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[0];
}

static void bm_dfp2(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const unsigned char pattern[3] = {1, 0, 0};
    write_bytes(out, pattern, 3);
}

static void bm_df2(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const double values[3] = {1.0, 0.0, 0.0};
    write_reals(out, values, 3);
}

/* Each signal changes sign as the position passes one stop. With stops at 0 and 10, a position of
   4 gives 4 and -6. */
static void bm_zc(const double* u, const int32_t* m, void* d, void* out) {
    (void)m;
    const double* p = parameters_of(d);
    OUT_REAL(out)[0] = u[1] - p[1];
    OUT_REAL(out)[1] = u[1] - p[2];
}

/* Supplies the position that bm_update later sees as u[3], so the comparison there is between the
   present position and the one last cached. */
static void bm_cache(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[1];
}

static void bm_update(const double* u, const int32_t* m, void* d, void* out) {
    (void)m;
    const double* p = parameters_of(d);
    const double lower = p[1], upper = p[2];
    /* Re-entry through a stop: the position is back inside while the cached one was at or past
     * the stop. */
    const int bounced = (u[1] > lower && u[3] <= lower) || (u[1] < upper && u[3] >= upper);
    /* The first output is the new velocity, since the re-initialised position is 2. With a
       coefficient of 0.8, a velocity of 5 becomes -4 on a bounce; otherwise it passes through
       unchanged. */
    OUT_REAL(out)[0] = bounced ? -p[3] * u[2] : u[2];
    /* The cached position is handed back as it was; bm_cache is the method that replaces it. */
    OUT_REAL(out)[1] = u[3];
}

/* Both equations are differential, so each supplies M1 and names the value it integrates. Members
   not listed, such as the reserved word, are zero by C initialisation rules. */
static const NeRtlEqEntry kBouncingMassEquations[2] = {
    {.mMethods = {[NE_EQ_M1] = m1_one,
                  [NE_EQ_F] = bm_f1,
                  [NE_EQ_VMF] = vmf_false,
                  [NE_EQ_DF_P] = bm_dfp1,
                  [NE_EQ_DF] = bm_df1},
     .mMassIndex = 1},
    {.mMethods = {[NE_EQ_M1] = m1_one,
                  [NE_EQ_F] = bm_f2,
                  [NE_EQ_VMF] = vmf_false,
                  [NE_EQ_DF_P] = bm_dfp2,
                  [NE_EQ_DF] = bm_df2},
     .mMassIndex = 2},
};
/* Must stay in step with the first output of bm_update, which is a velocity. */
static const uint64_t kBouncingMassReinit[1] = {2};

/* The sizes follow the order of the group methods. UPDATE's 2 is one re-initialised value plus one
   cached value, so adding either means changing the size as well. */
static const NeRtlEqInfo kBouncingMass = {
    .mSetup = bm_setup,
    .mCleanup = free_parameters,
    .mGroupMethods = {bm_zc, mode_zero, bm_cache, bm_update},
    .mGroupMethodSizes = {2, 1, 1, 2},
    .mNumEquations = 2,
    .mEquations = kBouncingMassEquations,
    .mNumReinit = 1,
    .mReinitIndices = kBouncingMassReinit,
};

/* The descriptor is static, constant and shared by all instances, so the caller must not free it.
   What differs between instances is in the data that set-up returns. */
const NeRtlEqInfo* nertl_bouncing_mass(void) { return &kBouncingMass; }

/* ---- Integrator ------------------------------------------------------------------------------
 * u[0] input, u[1] reset trigger, u[2] reset value, u[3] output, u[4] state, u[5] cached
 * trigger. */

static void in_f1(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[0];
}

static void in_dfp1(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const unsigned char pattern[6] = {1, 0, 0, 0, 0, 0};
    write_bytes(out, pattern, 6);
}

static void in_df1(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const double values[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    write_reals(out, values, 6);
}

/* Algebraic equation that makes the output equal the state. A reset of the state therefore reaches
   the output through this equation, and only the state has to be re-initialised. */
static void in_f2(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[3] - u[4];
}

static void in_dfp2(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const unsigned char pattern[6] = {0, 0, 0, 1, 1, 0};
    write_bytes(out, pattern, 6);
}

static void in_df2(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    /* Derivatives of u[3] - u[4]; the signs must follow in_f2, and the non-zero places must match
       the pattern in in_dfp2. */
    static const double values[6] = {0.0, 0.0, 0.0, 1.0, -1.0, 0.0};
    write_reals(out, values, 6);
}

/* The trigger is its own crossing signal, because the reset condition in in_update is a passage
   through zero. */
static void in_zc(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[1];
}

static void in_cache(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[1];
}

static void in_update(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    /* Needs a trigger above zero now and a cached one at or below zero. With 0.3 now and -0.2
       cached the state takes the reset value; once in_cache has stored 0.3, a trigger that stays
       positive does not reset again. */
    const int rising = u[1] > 0.0 && u[5] <= 0.0;
    OUT_REAL(out)[0] = rising ? u[2] : u[4];
    /* Returns the old trigger, so that in_cache alone advances the edge memory. */
    OUT_REAL(out)[1] = u[5];
}

/* The first equation integrates the input into the state u[4]. The second is algebraic, so it
   leaves M1 NULL and has mass index -1. */
static const NeRtlEqEntry kIntegratorEquations[2] = {
    {.mMethods = {[NE_EQ_M1] = m1_one,
                  [NE_EQ_F] = in_f1,
                  [NE_EQ_VMF] = vmf_false,
                  [NE_EQ_DF_P] = in_dfp1,
                  [NE_EQ_DF] = in_df1},
     .mMassIndex = 4},
    {.mMethods =
         {[NE_EQ_F] = in_f2, [NE_EQ_VMF] = vmf_false, [NE_EQ_DF_P] = in_dfp2, [NE_EQ_DF] = in_df2},
     .mMassIndex = -1},
};
static const uint64_t kIntegratorReinit[1] = {4};

static const NeRtlEqInfo kIntegrator = {
    .mSetup = no_setup,
    .mCleanup = no_cleanup,
    .mGroupMethods = {in_zc, mode_zero, in_cache, in_update},
    .mGroupMethodSizes = {1, 1, 1, 2},
    .mNumEquations = 2,
    .mEquations = kIntegratorEquations,
    .mNumReinit = 1,
    .mReinitIndices = kIntegratorReinit,
};

const NeRtlEqInfo* nertl_integrator(void) { return &kIntegrator; }

/* ---- Triggered sample-and-hold ---------------------------------------------------------------
 * u[0] sampled input, u[1] trigger, u[2] output, u[3] cached trigger, u[4] held value. */

static void td_f(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    /* The output equals the held value. The sampled input does not appear here, because it acts
       only through td_update. */
    OUT_REAL(out)[0] = u[4] - u[2];
}

static void td_dfp(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    /* Covers input, trigger and output only. The held value u[4] is cached, so it has no
       derivative entry even though td_f reads it. */
    static const unsigned char pattern[3] = {0, 0, 1};
    write_bytes(out, pattern, 3);
}

static void td_df(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    static const double values[3] = {0.0, 0.0, -1.0};
    write_reals(out, values, 3);
}

static void td_zc(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[1];
}

/* The block has one mode slot but leaves whatever the caller stored there. */
static void td_mode(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d, (void)out;
}

static void td_cache(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    OUT_REAL(out)[0] = u[1];
    /* The held value is written back unchanged, since CACHE must fill both slots but sampling
       belongs to td_update. */
    OUT_REAL(out)[1] = u[4];
}

static void td_update(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    /* Same edge test as the integrator: a cached trigger of exactly zero still counts as low,
       while a present trigger of zero does not yet count as high. */
    const int rising = u[1] > 0.0 && u[3] <= 0.0;
    OUT_REAL(out)[0] = u[3];
    /* With an input of 7 and a held value of 2, a rising edge gives 7 and any other call gives 2. */
    OUT_REAL(out)[1] = rising ? u[0] : u[4];
}

static const NeRtlEqEntry kTriggeredDelayEquations[1] = {
    {.mMethods =
         {[NE_EQ_F] = td_f, [NE_EQ_VMF] = vmf_true, [NE_EQ_DF_P] = td_dfp, [NE_EQ_DF] = td_df},
     .mMassIndex = -1},
};

/* No re-initialised positions are listed, so the count is zero and both UPDATE outputs are cached
   values, in the order u[3], u[4]. */
static const NeRtlEqInfo kTriggeredDelay = {
    .mSetup = no_setup,
    .mCleanup = no_cleanup,
    .mGroupMethods = {td_zc, td_mode, td_cache, td_update},
    .mGroupMethodSizes = {1, 1, 2, 2},
    .mNumEquations = 1,
    .mEquations = kTriggeredDelayEquations,
};

const NeRtlEqInfo* nertl_triggered_delay(void) { return &kTriggeredDelay; }

/* ---- Smooth ramp -----------------------------------------------------------------------------
 * u[0] ramp coordinate, u[1] switching input, u[2] output; u[3..8] the cached ramp: start value
 * s, total change delta, start coordinate b, width w, curvature k and state code q. The ramp is
 * flat for a third of its width, rises with constant curvature k for the next third and with
 * constant slope k w / 3 for the last, so that it gains delta = k w^2 / 6 in total. */

static const char kRampSource[] = "nertl_fl/nertl_elm_2_pos";

/* State codes, compared exactly. */
#define RAMP_TOWARD_TARGET 0.0
/* Exact comparison works because the codes are only stored and copied, never computed. Use these
   macros on both the writing and the testing side. */
#define RAMP_TOWARD_ZERO 1.1

/* The field order is that of u[3..8] and of the six outputs of ramp_cache and start_ramp; all of
   them must change together. */
typedef struct Ramp {
    double s, delta, b, w, k, q;
} Ramp;

static Ramp ramp_of(const double* u) {
    Ramp r = {u[3], u[4], u[5], u[6], u[7], u[8]};
    return r;
}

/* Once the mode for the end of the current direction is set, the result is pinned to exactly the
   target or zero instead of following the curve. For s = 0, delta = 1, b = 0, w = 3 the curvature
   is 2/3, and the curve gives 0 at x = 1, 1/3 at x = 2 and 1 at x = 3. */
static double ramp_value(const Ramp* r, double x, double target, int32_t m0, int32_t m1) {
    if (m0 != 0 && r->q == RAMP_TOWARD_TARGET) return target;
    if (r->q == RAMP_TOWARD_ZERO && m1 != 0) return 0.0;
    const double e = r->w / 3.0;
    if (x <= r->b + e) return r->s;
    if (x <= r->b + 2.0 * r->w / 3.0) {
        const double t = x - r->b - e;
        return r->s + 0.5 * r->k * t * t;
    }
    if (x <= r->b + r->w)
        return r->s + 0.5 * r->k * e * e + r->k * e * (x - r->b - 2.0 * r->w / 3.0);
    return r->s + r->delta;
}

/* dR/dx; zero on both flat stretches, including beyond the ramp's end. */
static double ramp_slope(const Ramp* r, double x, int32_t m0, int32_t m1) {
    if (m0 != 0 || m1 != 0) return 0.0;
    if (x <= r->b + r->w / 3.0) return 0.0;
    /* Grows from zero to k w / 3 at the end of the middle third, where the constant slope of the
       last third takes over without a step. */
    if (x <= r->b + 2.0 * r->w / 3.0) return (x - r->b - r->w / 3.0) * r->k;
    if (x <= r->b + r->w) return r->k * r->w / 3.0;
    return 0.0;
}

static void ramp_f(const double* u, const int32_t* m, void* d, void* out) {
    const Ramp r = ramp_of(u);
    OUT_REAL(out)[0] = ramp_value(&r, u[0], parameters_of(d)[0], m[0], m[1]) - u[2];
}

static void ramp_dfp(const double* u, const int32_t* m, void* d, void* out) {
    (void)u, (void)m, (void)d;
    /* The switching input has no entry, because it acts on the output only through the third mode
       and ramp_update. */
    static const unsigned char pattern[3] = {1, 0, 1};
    write_bytes(out, pattern, 3);
}

static void ramp_df(const double* u, const int32_t* m, void* d, void* out) {
    (void)d;
    const Ramp r = ramp_of(u);
    OUT_REAL(out)[0] = ramp_slope(&r, u[0], m[0], m[1]);
    OUT_REAL(out)[1] = 0.0;
    OUT_REAL(out)[2] = -1.0;
}

static void ramp_zc(const double* u, const int32_t* m, void* d, void* out) {
    const double* p = parameters_of(d);
    const Ramp r = ramp_of(u);
    const double value = ramp_value(&r, u[0], p[0], m[0], m[1]);
    /* The first two signals reach zero when the ramp value meets the target or zero. */
    OUT_REAL(out)[0] = p[0] - value;
    OUT_REAL(out)[1] = -value;
    /* The switching threshold is half of p[3]: with p[3] = 5 the signal changes sign at an input
       of 2.5. */
    OUT_REAL(out)[2] = u[1] - 0.5 * p[3];
}

static void ramp_mode(const double* u, const int32_t* m, void* d, void* out) {
    (void)m;
    const double* p = parameters_of(d);
    const Ramp r = ramp_of(u);
    /* Passes zero modes to get the bare curve. With the current modes a pinned value would confirm
       its own mode, and the mode could not clear. */
    const double value = ramp_value(&r, u[0], p[0], 0, 0);
    /* The sign of the target lets the same two tests serve negative targets: for a target of -2, a
       value of -2 or below counts as reached. For a target of zero both products are zero, so both
       modes are set. */
    const double sigma = (p[0] > 0.0) - (p[0] < 0.0);
    OUT_INT(out)[0] = (value - p[0]) * sigma >= 0.0;
    OUT_INT(out)[1] = sigma * value <= 0.0;
    OUT_INT(out)[2] = u[1] >= 0.5 * p[3];
}

static void ramp_cache(const double* u, const int32_t* m, void* d, void* out) {
    (void)m, (void)d;
    /* The ramp passes through unchanged; a new one begins only in ramp_update. */
    write_reals(out, u + 3, 6);
}

/* A new ramp from value r by delta starting at x. A width that is zero or not finite (a zero
 * target, a zero change, a zero width factor) or a curvature that overflows makes the ramp jump
 * straight to its end value. */
static void start_ramp(double* out, double r, double delta, double x, double w, double q) {
    /* Solves delta = k w^2 / 6 for the curvature. A zero width gives an infinity or NaN here,
       which the test below catches. */
    const double k = 6.0 * delta / (w * w);
    if (w == 0.0 || !isfinite(w) || !isfinite(k)) {
        /* With zero width and zero change, ramp_value returns this start value on both sides of x,
           so the end value applies at once. */
        out[0] = r + delta;
        out[1] = 0.0;
        out[2] = x;
        out[3] = 0.0;
        out[4] = 0.0;
    } else {
        out[0] = r;
        out[1] = delta;
        out[2] = x;
        out[3] = w;
        out[4] = k;
    }
    /* Stored for a jump as well, so that the next UPDATE in the same direction does not start
       again. */
    out[5] = q;
}

static void ramp_update(const double* u, const int32_t* m, void* d, void* out) {
    const double* p = parameters_of(d);
    const double target = p[0];
    const Ramp ramp = ramp_of(u);
    double* o = OUT_REAL(out);
    /* Default result when the direction has not changed. A started ramp overwrites all six values. */
    write_reals(out, u + 3, 6);
    /* The new ramp starts from the value reached now, so a reversal part way leaves no step in the
       output unless start_ramp has to jump. */
    const double r = ramp_value(&ramp, u[0], target, m[0], m[1]);
    if (m[2] != 0 && ramp.q != RAMP_TOWARD_TARGET) {
        const double delta = target - r;
        /* The width shrinks with the distance left. For a target of 10, a value of 4 and p[1] = 3,
           the change is 6 and the width 1.8. */
        start_ramp(o, r, delta, u[0], target != 0.0 ? p[1] * delta / target : 0.0,
                   RAMP_TOWARD_TARGET);
    } else if (m[2] == 0 && ramp.q != RAMP_TOWARD_ZERO) {
        /* The way back always ends at zero, so the change is -r. For a target of 10, a value of 4
           and p[2] = 5, the width is 2. */
        start_ramp(o, r, -r, u[0], target != 0.0 ? p[2] * r / target : 0.0, RAMP_TOWARD_ZERO);
    }
}

static void* ramp_setup(const void* unused, const double* const* parameters, const int32_t* sizes) {
    (void)unused;
    (void)sizes;
    /* The order is target, width factor toward the target, width factor toward zero, and the value
       whose half is the switching threshold. */
    return copy_four_parameters(parameters, kRampSource);
}

static const NeRtlEqEntry kRampEquations[1] = {
    {.mMethods = {[NE_EQ_F] = ramp_f,
                  [NE_EQ_VMF] = vmf_true,
                  [NE_EQ_DF_P] = ramp_dfp,
                  [NE_EQ_DF] = ramp_df},
     .mMassIndex = -1},
};

/* All six UPDATE outputs are cached ramp values, since nothing is re-initialised. The three
   crossing signals and three modes correspond one to one. */
static const NeRtlEqInfo kRamp = {
    .mSetup = ramp_setup,
    .mCleanup = free_parameters,
    .mGroupMethods = {ramp_zc, ramp_mode, ramp_cache, ramp_update},
    .mGroupMethodSizes = {3, 3, 6, 6},
    .mNumEquations = 1,
    .mEquations = kRampEquations,
};

const NeRtlEqInfo* nertl_elm_2_pos(void) { return &kRamp; }
