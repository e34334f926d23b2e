/*
 * Builds matrix-valued functions out of other ones: sums, products, products with a constant
 * matrix, and scalings. A composite fixes the sparsity pattern of its result at creation;
 * evaluating it first evaluates the operands into buffers it owns and then combines the values on
 * that pattern, while scaling works directly in the output. Composites own their operand
 * functions, so destroying the outermost one releases the whole tree. The constructors take that
 * ownership even when they fail and return null.
 */
#include "netsolver/netutil/NeMatrixFunction.h"

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"

static void destroy_function(NeMatrixFunction* f) {
    if (f) f->mDestroy(f);
}

/* ---- Two-operand composites (sum and product of two functions) -------------------------- */

typedef struct PairData {
    NeMatrixFunction* mF;
    NeMatrixFunction* mG;
    /* Scratch for the operand values, sized to the nonzeros of each operand's pattern. They are
       overwritten at each evaluation, so one function object must not be evaluated from two
       threads at once. */
    NeRealVector* mFValues;
    NeRealVector* mGValues;
    NeSparsityPattern* mPattern;
    NeRealVector* mWork;
    NeAllocator* mAllocator;
} PairData;

/* Both operands see the same input. Their patterns may differ, so the values cannot be added index
   by index; the kernel is given all three patterns to place them. */
static void pair_sum_evaluate(const NeSystemInput* input, NeRealVector* output, void* data) {
    PairData* d = (PairData*)data;
    d->mF->mEvaluate(input, d->mFValues, d->mF->mData);
    d->mG->mEvaluate(input, d->mGValues, d->mG->mData);
    neu_fill_sum_pr(output, d->mPattern, d->mFValues, d->mF->mPattern, d->mGValues,
                    d->mG->mPattern, d->mWork);
}

/* The operand order matters here: the result pattern was built for F·G, so the values have to be
   passed in that same order. */
static void pair_product_evaluate(const NeSystemInput* input, NeRealVector* output, void* data) {
    PairData* d = (PairData*)data;
    d->mF->mEvaluate(input, d->mFValues, d->mF->mData);
    d->mG->mEvaluate(input, d->mGValues, d->mG->mData);
    neu_fill_product_pr(output, d->mPattern, d->mFValues, d->mF->mPattern, d->mGValues,
                        d->mG->mPattern, d->mWork);
}

/* The input is made by G alone but is later handed to F as well, so both operands must accept the
   same input layout. */
static NeSystemInput* pair_create_input(NeMatrixFunction* function) {
    NeMatrixFunction* g = ((PairData*)function->mData)->mG;
    return g->mCreateInput(g);
}

/* Also cleans up a half-built pair, so the destroy helpers have to accept null members. F and G
   are each destroyed here, which means they must be two separate objects. */
static void pair_free(PairData* d) {
    NeAllocator* allocator = d->mAllocator;
    neu_destroy_real_vector(d->mWork, allocator);
    neu_destroy_sparsity_pattern(d->mPattern, allocator);
    neu_destroy_real_vector(d->mFValues, allocator);
    neu_destroy_real_vector(d->mGValues, allocator);
    destroy_function(d->mG);
    destroy_function(d->mF);
    neu_give(allocator, d);
}

static void pair_destroy(NeMatrixFunction* function) {
    /* The allocator is fetched first because it is stored in the block that pair_free releases. */
    NeAllocator* allocator = ((PairData*)function->mData)->mAllocator;
    pair_free((PairData*)function->mData);
    neu_give(allocator, function);
}

static NeMatrixFunction* create_pair(NeMatrixFunction* f, NeMatrixFunction* g, bool product,
                                     NeAllocator* allocator) {
    /* A null operand is treated like a failed allocation: whichever operand does exist is
       destroyed and null is returned. This lets constructor calls be nested with a single null
       check on the outermost result. */
    PairData* d = (f && g) ? NEU_NEW(allocator, PairData) : NULL;
    if (!d) {
        destroy_function(g);
        destroy_function(f);
        return NULL;
    }
    /* The operands and the allocator are stored before anything else can fail, because pair_free
       needs them to clean up. */
    d->mF = f;
    d->mG = g;
    d->mAllocator = allocator;
    d->mFValues = neu_create_real_vector(neu_nnz_of(f->mPattern), allocator);
    d->mGValues = neu_create_real_vector(neu_nnz_of(g->mPattern), allocator);
    d->mPattern = product
                      ? neu_create_product_sparsity_pattern(f->mPattern, g->mPattern, allocator)
                      : neu_create_sum_sparsity_pattern(f->mPattern, g->mPattern, allocator);
    /* mWork has one entry per row of the result. It stays null when the pattern could not be made,
       so the test of mWork below covers the pattern too. */
    if (d->mPattern) d->mWork = neu_create_real_vector(d->mPattern->mNumRow, allocator);
    NeMatrixFunction* function = NEU_NEW(allocator, NeMatrixFunction);
    if (!d->mFValues || !d->mGValues || !d->mWork || !function) {
        neu_give(allocator, function);
        pair_free(d);
        return NULL;
    }
    function->mData = d;
    /* The pattern is shared, not copied: PairData owns it, and it is valid only until the function
       is destroyed. */
    function->mPattern = d->mPattern;
    function->mEvaluate = product ? pair_product_evaluate : pair_sum_evaluate;
    function->mCreateInput = pair_create_input;
    function->mDestroy = pair_destroy;
    return function;
}

NeMatrixFunction* neu_create_matrix_plus_matrix_function(NeMatrixFunction* f, NeMatrixFunction* g,
                                                         NeAllocator* allocator) {
    return create_pair(f, g, false, allocator);
}

NeMatrixFunction* neu_create_matrix_times_matrix_function(NeMatrixFunction* f,
                                                          NeMatrixFunction* g,
                                                          NeAllocator* allocator) {
    return create_pair(f, g, true, allocator);
}

/* ---- Products with a constant matrix ---------------------------------------------------- */

typedef struct ConstantData {
    /* The constant's pattern and values are borrowed and must outlive the function. The values are
       read at each evaluation, so changes to them take effect, but the pattern must not change
       because the result pattern was derived from it at creation. */
    const NeSparsityPattern* mCPattern; /* the caller's */
    const NeRealVector* mCValues;       /* the caller's */
    NeMatrixFunction* mF;
    NeRealVector* mFValues;
    NeSparsityPattern* mPattern;
    NeRealVector* mWork;
    NeAllocator* mAllocator;
    bool mConstantFirst; /* C·F when set, F·C otherwise */
} ConstantData;

static void constant_evaluate(const NeSystemInput* input, NeRealVector* output, void* data) {
    ConstantData* d = (ConstantData*)data;
    d->mF->mEvaluate(input, d->mFValues, d->mF->mData);
    /* The branch has to match the one in create_constant, since the result pattern of C·F
       generally differs from that of F·C. */
    if (d->mConstantFirst)
        neu_fill_product_pr(output, d->mPattern, d->mCValues, d->mCPattern, d->mFValues,
                            d->mF->mPattern, d->mWork);
    else
        neu_fill_product_pr(output, d->mPattern, d->mFValues, d->mF->mPattern, d->mCValues,
                            d->mCPattern, d->mWork);
}

static NeSystemInput* constant_create_input(NeMatrixFunction* function) {
    NeMatrixFunction* f = ((ConstantData*)function->mData)->mF;
    return f->mCreateInput(f);
}

/* Releases F and the buffers but leaves C alone, as its pattern and values belong to the caller. */
static void constant_free(ConstantData* d) {
    NeAllocator* allocator = d->mAllocator;
    neu_destroy_real_vector(d->mWork, allocator);
    neu_destroy_sparsity_pattern(d->mPattern, allocator);
    neu_destroy_real_vector(d->mFValues, allocator);
    destroy_function(d->mF);
    neu_give(allocator, d);
}

static void constant_destroy(NeMatrixFunction* function) {
    NeAllocator* allocator = ((ConstantData*)function->mData)->mAllocator;
    constant_free((ConstantData*)function->mData);
    neu_give(allocator, function);
}

static NeMatrixFunction* create_constant(const NeSparsityPattern* cPattern,
                                         const NeRealVector* cValues, NeMatrixFunction* f,
                                         bool constantFirst, NeAllocator* allocator) {
    /* If F or either part of the constant is missing, F is still consumed: it is destroyed and
       null is returned. */
    ConstantData* d = (f && cPattern && cValues) ? NEU_NEW(allocator, ConstantData) : NULL;
    if (!d) {
        destroy_function(f);
        return NULL;
    }
    d->mCPattern = cPattern;
    d->mCValues = cValues;
    d->mF = f;
    d->mAllocator = allocator;
    d->mConstantFirst = constantFirst;
    /* Only F needs a value buffer, as the constant's values are used in place. */
    d->mFValues = neu_create_real_vector(neu_nnz_of(f->mPattern), allocator);
    d->mPattern = constantFirst
                      ? neu_create_product_sparsity_pattern(cPattern, f->mPattern, allocator)
                      : neu_create_product_sparsity_pattern(f->mPattern, cPattern, allocator);
    if (d->mPattern) d->mWork = neu_create_real_vector(d->mPattern->mNumRow, allocator);
    NeMatrixFunction* function = NEU_NEW(allocator, NeMatrixFunction);
    if (!d->mFValues || !d->mWork || !function) {
        neu_give(allocator, function);
        constant_free(d);
        return NULL;
    }
    function->mData = d;
    function->mPattern = d->mPattern;
    function->mEvaluate = constant_evaluate;
    function->mCreateInput = constant_create_input;
    function->mDestroy = constant_destroy;
    return function;
}

NeMatrixFunction* neu_create_constant_matrix_times_matrix_function(
    const NeSparsityPattern* cPattern, const NeRealVector* cValues, NeMatrixFunction* f,
    NeAllocator* allocator) {
    return create_constant(cPattern, cValues, f, true, allocator);
}

NeMatrixFunction* neu_create_matrix_times_constant_matrix_function(
    NeMatrixFunction* f, const NeSparsityPattern* cPattern, const NeRealVector* cValues,
    NeAllocator* allocator) {
    return create_constant(cPattern, cValues, f, false, allocator);
}

/* ---- Scaling ------------------------------------------------------------------------------ */

typedef struct ScaleData {
    NeMatrixFunction* mF;
    double mScale;
    NeAllocator* mAllocator;
} ScaleData;

/* F writes straight into the output, which is then multiplied in place, so no buffer is needed.
   With mScale = 0.5, values {2, -4} become {1, -2}. A scale of -1 on one operand of a sum gives a
   difference. */
static void scale_evaluate(const NeSystemInput* input, NeRealVector* output, void* data) {
    ScaleData* d = (ScaleData*)data;
    d->mF->mEvaluate(input, output, d->mF->mData);
    neu_rv_timesequals_r(output, d->mScale);
}

static NeSystemInput* scale_create_input(NeMatrixFunction* function) {
    NeMatrixFunction* f = ((ScaleData*)function->mData)->mF;
    return f->mCreateInput(f);
}

static void scale_destroy(NeMatrixFunction* function) {
    ScaleData* d = (ScaleData*)function->mData;
    NeAllocator* allocator = d->mAllocator;
    /* This also ends the life of the pattern the scaled function exposes, because that pattern
       belongs to F. */
    destroy_function(d->mF);
    neu_give(allocator, d);
    neu_give(allocator, function);
}

NeMatrixFunction* neu_create_scale_matrix_function(NeMatrixFunction* f, NeAllocator* allocator,
                                                   double a) {
    ScaleData* d = f ? NEU_NEW(allocator, ScaleData) : NULL;
    NeMatrixFunction* function = d ? NEU_NEW(allocator, NeMatrixFunction) : NULL;
    /* A null function stands for three cases: no F, no data block, or no function block. The
       cleanup therefore relies on neu_give and destroy_function accepting null. */
    if (!function) {
        neu_give(allocator, d);
        destroy_function(f);
        return NULL;
    }
    d->mF = f;
    d->mScale = a;
    d->mAllocator = allocator;
    function->mData = d;
    /* Scaling leaves the sparsity unchanged, so F's own pattern is reused. That holds even for a
       factor of zero, where the entries stay stored as zeros. */
    function->mPattern = f->mPattern;
    function->mEvaluate = scale_evaluate;
    function->mCreateInput = scale_create_input;
    function->mDestroy = scale_destroy;
    return function;
}
