/* The spring-mass-damper test system: two differential variables (position x, velocity v), two
 * equations x' = v and m v' = -k x - b v, the mass entering through the input-dependent mass
 * entries M2 = [1, m]. No inputs, outputs, modes, zero crossings or discrete variables. */
#include "netsolver/nettest/NeSpringMassDamper.h"

#include <stdio.h>
#include <string.h>

#include "coreutil/pmu.h"

/* Presents a damped mass on a spring to a solver as a table of callbacks. Creation checks the
   optional parameter structure, takes one zeroed block, copies the parameters into it and installs
   a method and an output maker for every id. The caller first asks the maker of an id for an
   output of the right size, then has the method of the same id fill it from the state. The methods
   keep nothing between calls; those that depend on the parameters read them directly behind the
   record. */
static const char kSource[] = "nettest/create_spring_mass_damper_system";

/* The one allocation: the record, its parameters directly after it, then its tables. */
typedef struct SpringMassDamper {
    /* Must stay first: the address of the record is then the address of the block, so the caller
       can free the whole block through the record pointer. */
    NeDynamicSystem mSystem;
    NeSpringMassDamperParameters mParameters;
    NeEquationData mEquations[2];
    NeVariableData mVariables[2];
} SpringMassDamper;

/* ne_spring_mass_damper_parameters finds the parameters at ds + 1, so padding or a new member
   between the two would make it read the wrong bytes. */
NEU_STATIC_ASSERT(offsetof(SpringMassDamper, mParameters) == sizeof(NeDynamicSystem),
                  "the parameters follow the record");
NEU_STATIC_ASSERT(sizeof(NeSpringMassDamperParameters) == 5 * sizeof(double), "five doubles");

/* ---- Writing outputs --------------------------------------------------------------------------
 * Each method writes at most as many elements as the output holds. */

static void write_ints(NeDsMethodOutput* out, int32_t a, int32_t b) {
    const int32_t v[2] = {a, b};
    /* An output with one element gets only the first value and an empty one gets nothing, so a
       null mX with mN of 0 is not dereferenced. */
    for (uint32_t i = 0; i < 2 && i < out->mInt.mN; ++i) out->mInt.mX[i] = v[i];
}

static void write_bools(NeDsMethodOutput* out, unsigned char a, unsigned char b) {
    const unsigned char v[2] = {a, b};
    for (uint32_t i = 0; i < 2 && i < out->mBool.mN; ++i) out->mBool.mX[i] = v[i];
}

static void write_reals(NeDsMethodOutput* out, const double* v, uint32_t n) {
    for (uint32_t i = 0; i < n && i < out->mReal.mN; ++i) out->mReal.mX[i] = v[i];
}

/* A pattern without entries: every column start 0. */
static void write_empty_pattern(NeDsMethodOutput* out) {
    /* A pattern has one more column start than it has columns, so even one without columns gets a
       single 0. The cast comes before the addition, so the sum is formed in size_t. */
    memset(out->mPattern.mJc, 0, ((size_t)out->mPattern.mNumCol + 1) * sizeof(int32_t));
}

/* A state vector shorter than i + 1 elements reads as 0 there instead of past its end. */
static double state(const NeSystemInput* in, uint32_t i) {
    return i < in->mX.mN ? in->mX.mX[i] : 0.0;
}

/* ---- Methods --------------------------------------------------------------------------------- */

static int method_s(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)ds, (void)in;
    write_ints(out, 1, 1);
    return 0;
}

static int method_m1_i(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)ds, (void)in;
    write_ints(out, 0, 0);
    return 0;
}

static int method_m2_i(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)ds, (void)in;
    /* Both flags are set to go with the two values method_m2 writes; the two methods and
       make_real_2 have to change together. */
    write_ints(out, 1, 1);
    return 0;
}

static int method_m2(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)in;
    /* The first equation, x' = v, has the factor 1 and the second has the mass. With m = 2 the
       values are {1, 2}. */
    const double v[2] = {1.0, ne_spring_mass_damper_parameters(ds)->mM};
    write_reals(out, v, 2);
    return 0;
}

/* Serves both VMM2 and VMF: neither the mass entries nor the right-hand side changes with a mode,
   as the system has none. */
static int method_no_mode_dependence(NeDynamicSystem* ds, const NeSystemInput* in,
                                     NeDsMethodOutput* out) {
    (void)ds, (void)in;
    write_bools(out, 0, 0);
    return 0;
}

static int method_f(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    const NeSpringMassDamperParameters* p = ne_spring_mass_damper_parameters(ds);
    const double x = state(in, 0), v = state(in, 1);
    /* The force is not divided by the mass, because the mass stands on the left through M2. With k
       = 10, b = 3, x = 0.5 and v = -2 the second element is -5 + 6 = 1. */
    const double f[2] = {v, -p->mK * x - p->mB * v};
    write_reals(out, f, 2);
    return 0;
}

static int method_dxf_p(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)ds, (void)in;
    NeSparsityPattern* p = &out->mPattern;
    /* The last column start doubles as the entry count, so the pattern must arrive with mJc[2]
       already 4. The column count is tested first, since mJc[2] need not exist with fewer columns.
       A pattern of another shape is left as it is. */
    if (p->mNumCol != 2 || p->mJc[2] != 4) return 0;
    static const int32_t jc[3] = {0, 2, 4};
    /* Row indices column by column: entries 0 and 1 are rows 0 and 1 of the x column, entries 2
       and 3 the same rows of the v column. The order of the values in method_dxf depends on this. */
    static const int32_t ir[4] = {0, 1, 0, 1};
    memcpy(p->mJc, jc, sizeof jc);
    memcpy(p->mIr, ir, sizeof ir);
    return 0;
}

static int method_dxf(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)in;
    const NeSpringMassDamperParameters* p = ne_spring_mass_damper_parameters(ds);
    /* Stored by column, as method_dxf_p lays it out: {dF0/dx, dF1/dx, dF0/dv, dF1/dv}. The leading
       0 is kept as an entry, so the pattern is full and there are four values, not three. */
    const double v[4] = {0.0, -p->mK, 1.0, -p->mB};
    write_reals(out, v, 4);
    return 0;
}

static int method_empty_pattern(NeDynamicSystem* ds, const NeSystemInput* in,
                                NeDsMethodOutput* out) {
    (void)ds, (void)in;
    write_empty_pattern(out);
    return 0;
}

/* Empty value outputs (M1, the values of the empty patterns, Y, MODE, ZC, CACHE, UPDATE). */
static int method_nothing(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
    (void)ds, (void)in, (void)out;
    return 0;
}

/* ---- Output makers --------------------------------------------------------------------------- */

#define MAKE_VECTOR(name, kind, n)                                               \
    static NeDsMethodOutput* name(NeDynamicSystem* ds, NeAllocator* allocator) { \
        (void)ds;                                                                \
        return (NeDsMethodOutput*)neu_create_##kind##_vector(n, allocator);      \
    }

/* The arguments are entries, rows, columns, and the names of the empty patterns repeat them in
   that order. The cast needs the pattern to begin at the address of the output itself. */
#define MAKE_PATTERN(name, nnz, rows, cols)                                                \
    static NeDsMethodOutput* name(NeDynamicSystem* ds, NeAllocator* allocator) {           \
        (void)ds;                                                                          \
        return (NeDsMethodOutput*)neu_create_sparsity_pattern(nnz, rows, cols, allocator); \
    }

MAKE_VECTOR(make_int_2, int, 2)
MAKE_VECTOR(make_int_0, int, 0)
MAKE_VECTOR(make_real_2, real, 2)
MAKE_VECTOR(make_real_4, real, 4)
MAKE_VECTOR(make_real_0, real, 0)
MAKE_VECTOR(make_bool_2, bool, 2)
MAKE_PATTERN(make_dxf_p, 4, 2, 2)
MAKE_PATTERN(make_pattern_0_2_2, 0, 2, 2)
MAKE_PATTERN(make_pattern_0_2_0, 0, 2, 0)
MAKE_PATTERN(make_pattern_0_2_1, 0, 2, 1)
MAKE_PATTERN(make_pattern_0_0_2, 0, 0, 2)
MAKE_PATTERN(make_pattern_0_0_0, 0, 0, 0)
MAKE_PATTERN(make_pattern_0_0_1, 0, 0, 1)

/* Method and maker of every id, in id order. M1 has one entry per non-zero of M1_I, which has
 * none, so its output is empty; MODE is an integer vector like every mode output. */
static const struct {
    /* An id without a row here would have null pointers in both tables, and creation copies them
       without a check. Each new id therefore needs its own row. */
    NeDsMethodFcn method;
    /* Has to produce the kind and size the method beside it fills: the writers cut off what does
       not fit without reporting it. */
    NeDsMakeOutputFcn make;
} kMethods[NE_DS_NUM_METHODS] = {
    [NE_DS_METHOD_S] = {method_s, make_int_2},
    [NE_DS_METHOD_M1_I] = {method_m1_i, make_int_2},
    [NE_DS_METHOD_M1] = {method_nothing, make_real_0},
    [NE_DS_METHOD_M2_I] = {method_m2_i, make_int_2},
    [NE_DS_METHOD_M2] = {method_m2, make_real_2},
    [NE_DS_METHOD_VMM2] = {method_no_mode_dependence, make_bool_2},
    [NE_DS_METHOD_DXM2_P] = {method_empty_pattern, make_pattern_0_2_2},
    [NE_DS_METHOD_DXM2] = {method_nothing, make_real_0},
    [NE_DS_METHOD_DUM2_P] = {method_empty_pattern, make_pattern_0_2_0},
    [NE_DS_METHOD_DUM2] = {method_nothing, make_real_0},
    [NE_DS_METHOD_DTM2_P] = {method_empty_pattern, make_pattern_0_2_1},
    [NE_DS_METHOD_DTM2] = {method_nothing, make_real_0},
    [NE_DS_METHOD_A_P] = {method_empty_pattern, make_pattern_0_2_2},
    [NE_DS_METHOD_A] = {method_nothing, make_real_0},
    [NE_DS_METHOD_B_P] = {method_empty_pattern, make_pattern_0_2_0},
    [NE_DS_METHOD_B] = {method_nothing, make_real_0},
    [NE_DS_METHOD_C_P] = {method_empty_pattern, make_pattern_0_2_1},
    [NE_DS_METHOD_C] = {method_nothing, make_real_0},
    [NE_DS_METHOD_F] = {method_f, make_real_2},
    [NE_DS_METHOD_VMF] = {method_no_mode_dependence, make_bool_2},
    [NE_DS_METHOD_DXF_P] = {method_dxf_p, make_dxf_p},
    [NE_DS_METHOD_DXF] = {method_dxf, make_real_4},
    [NE_DS_METHOD_DUF_P] = {method_empty_pattern, make_pattern_0_2_0},
    [NE_DS_METHOD_DUF] = {method_nothing, make_real_0},
    [NE_DS_METHOD_DTF_P] = {method_empty_pattern, make_pattern_0_2_1},
    [NE_DS_METHOD_DTF] = {method_nothing, make_real_0},
    [NE_DS_METHOD_Y] = {method_nothing, make_real_0},
    [NE_DS_METHOD_DXY_P] = {method_empty_pattern, make_pattern_0_0_2},
    [NE_DS_METHOD_DXY] = {method_nothing, make_real_0},
    [NE_DS_METHOD_DUY_P] = {method_empty_pattern, make_pattern_0_0_0},
    [NE_DS_METHOD_DUY] = {method_nothing, make_real_0},
    [NE_DS_METHOD_DTY_P] = {method_empty_pattern, make_pattern_0_0_1},
    [NE_DS_METHOD_DTY] = {method_nothing, make_real_0},
    [NE_DS_METHOD_MODE] = {method_nothing, make_int_0},
    [NE_DS_METHOD_ZC] = {method_nothing, make_real_0},
    [NE_DS_METHOD_CACHE] = {method_nothing, make_real_0},
    [NE_DS_METHOD_UPDATE] = {method_nothing, make_real_0},
};

/* Stands in for both taking and releasing a reference, so unbalanced calls change nothing and the
   record lives until its block is freed. */
static void no_reference(NeDynamicSystem* ds) { (void)ds; }

/* ---- Parameters ------------------------------------------------------------------------------ */

enum { ABSENT = 0, READ = 1, BAD = -1 };

/* Reads field name of element 0 as a real double scalar. */
static int read_field(const cxArray* s, const char* name, double* value) {
    const cxArray* f = cxGetField(s, 0, name);
    /* The value is left untouched when the field is absent, which lets a caller set a default
       beforehand. Nothing is reported here, because only the caller knows whether the field is
       required. */
    if (!f) return ABSENT;
    /* A complex number is also of double class, so it needs its own test. The count rejects empty
       arrays and vectors alike, and all of this comes before cxGetScalar reads an element. */
    if (!cxIsDouble(f) || cxIsComplex(f) || cxIsSparse(f) || cxGetNumberOfElements(f) != 1) {
        char text[120];
        snprintf(text, sizeof text,
                 "Spring-mass-damper parameter \"%s\" must be a real double scalar.", name);
        pmu_assertion(text, kSource, __LINE__);
        return BAD;
    }
    *value = cxGetScalar(f);
    return READ;
}

/* Returns 1 on success and 0 after one report. On failure some members may already be overwritten,
   so the caller must discard the whole set. */
static int read_parameters(const cxArray* s, NeSpringMassDamperParameters* p) {
    /* A structure array without elements has no element 0 to read from. With several elements only
       the first is used. */
    if (!cxIsStruct(s) || cxGetNumberOfElements(s) < 1) {
        pmu_assertion("Spring-mass-damper parameters must be a structure.", kSource, __LINE__);
        return 0;
    }
    /* The names and the target pointers below run in parallel. Their order also decides which
       fault is reported first: with both k and b missing, the report names k. */
    static const char* const kRequired[3] = {"m", "k", "b"};
    double* const required[3] = {&p->mM, &p->mK, &p->mB};
    for (int i = 0; i < 3; ++i) {
        const int r = read_field(s, kRequired[i], required[i]);
        /* read_field has already reported a bad value, so a second report is not made here. */
        if (r == BAD) return 0;
        if (r == ABSENT) {
            char text[120];
            snprintf(text, sizeof text, "Spring-mass-damper parameter \"%s\" is missing.",
                     kRequired[i]);
            pmu_assertion(text, kSource, __LINE__);
            return 0;
        }
    }
    /* The initial state is optional; a missing part of it is 0. */
    p->mX0 = 0.0;
    p->mV0 = 0.0;
    /* The caller passes in the defaults, where x0 is 0.1, so both members had to be cleared first.
       Absence is accepted here, hence the comparison with BAD and not with READ. A bad x0 stops
       the reading before v0, which keeps it to one report. */
    return read_field(s, "x0", &p->mX0) != BAD && read_field(s, "v0", &p->mV0) != BAD;
}

/* ---- Creation -------------------------------------------------------------------------------- */

NeDynamicSystem* create_spring_mass_damper_system(NeAllocator* allocator,
                                                  const cxArray* parameters) {
    /* Positional, in the member order k, m, x0, v0, b; reordering the structure would silently
       reassign these numbers. */
    NeSpringMassDamperParameters p = {10.0, 1.0, 0.1, 0.0, 3.0};
    if (!allocator) {
        pmu_assertion("Spring-mass-damper system needs an allocator.", kSource, __LINE__);
        return NULL;
    }
    /* Parameters are checked before the allocation, so a refusal leaves no block to free. */
    if (parameters && !read_parameters(parameters, &p)) return NULL;
    /* The block must come back zeroed: the input, output, mode and zero-crossing counts and the
       unused pointers are not set below and count as 0. */
    SpringMassDamper* s =
        (SpringMassDamper*)allocator->mCallocFcn(allocator, 1, sizeof(SpringMassDamper));
    if (!s) return NULL;
    s->mParameters = p;

    NeDynamicSystem* ds = &s->mSystem;
    ds->mNumVariables = 2;
    ds->mNumDifferentialVariables = 2;
    ds->mNumEquations = 2;
    ds->mIsOutputLinear = true;
    ds->mReleaseReference = no_reference;
    ds->mGetReference = no_reference;
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        ds->mMethods[id] = kMethods[id].method;
        ds->mMakeOutput[id] = kMethods[id].make;
    }

    /* The tables keep only pointers to these strings, so they need static storage to outlive this
       call. */
    static const char* const kObjects[2] = {"spring", "mass"};
    static const char* const kVariables[2] = {"spring.position", "mass.velocity"};
    const double initial[2] = {p.mX0, p.mV0};
    for (int i = 0; i < 2; ++i) {
        s->mEquations[i].mFullPath = kObjects[i];
        s->mEquations[i].mObject = kObjects[i];
        s->mEquations[i].mFlags = 8;
        s->mVariables[i].mFullPath = kVariables[i];
        s->mVariables[i].mObject = kObjects[i];
        s->mVariables[i].mICEnabled = true;
        /* Copied once: changing mX0 or mV0 in the record later does not alter the initial value in
           this table. */
        s->mVariables[i].mICValue = initial[i];
    }
    /* These point into the same block, so a bytewise copy of the record would still refer to the
       tables of the original. */
    ds->mEquationData = s->mEquations;
    ds->mVariableData = s->mVariables;
    return ds;
}
