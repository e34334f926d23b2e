/* Construction and evaluation of the input processor. The constant matrices come from one
 * product: a dynamics matrix D maps (xf, directly available orders) to (dxf/dt, outputs), a
 * block matrix G = blkdiag(I, Sel^T) maps (xf, u) to (xf, directly available orders), and D G
 * is cut into M, N, O and P. */
#include "netsolver/netinput/NeInputProcessor.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "coreutil/pmu.h"
#include "netsolver/netutil/NeSparseMatrix.h"

/* Validates a configuration, derives constant sparse matrices from it and evaluates them against
   the caller's states and port vectors. Creation numbers the filter states and the directly
   available derivative orders per input, and build_matrices turns those numbers into matrix rows
   and columns, so the numbering and the row order must agree. The evaluation functions share one
   ProcessorData. The first outputs call starts the filter states in the caller's vector and
   records the watched values, so it has to precede a state_derivatives call that relies on started
   states. */
static const char kSource[] = "nei/nei_create_input_processor";

/* Returns NULL for a count of zero, so a caller must take NULL as a failure only when it asked for
   something. Creation relies on the blocks coming back zeroed. */
static void* take(NeAllocator* a, size_t count, size_t size) {
    return count ? a->mCallocFcn(a, count, size) : NULL;
}

static void give(NeAllocator* a, void* block) {
    if (block) a->mFreeFcn(a, block);
}

/* Per processed input: where its data sits and which states and available orders it has. */
typedef struct ProcessedInput {
    int32_t port;
    int32_t offset;       /* element within the port */
    int32_t order;        /* F(k) */
    int32_t portOrder;    /* a(k) = S(port) */
    int32_t flagged;      /* the port's derivatives count as zero */
    /* One filter state exists when the needed order exceeds the port's order by at least one. */
    int32_t first;        /* first filter state, or -1 */
    /* Exists when the gap is two, that is when order 2 is needed from a port that carries plain
       values. */
    int32_t second;       /* second filter state, or -1 */
    /* An order is available when the input needs it and the port carries it. Order 0 therefore
       exists for each valid input. */
    int32_t available[3]; /* number of each directly available order, or -1 */
    int32_t sourceRow[3]; /* row of u each available order selects */
    /* Validated only for inputs that have a filter state; the row builders do not let it affect
       the others. */
    double omega;
} ProcessedInput;

/* Owns the matrices and arrays below and frees them through the stored allocator. Values needed
   from the configuration are copied in, so the configuration need not outlive creation. */
typedef struct ProcessorData {
    NeSparseMatrix* m;
    NeSparseMatrix* n;
    NeSparseMatrix* o;
    NeSparseMatrix* p;
    /* The whole matrix [M N; O P]. The blocks above are cut from it, sizes hands out its pattern
       and matrix_values copies its values. */
    NeSparseMatrix* combined;
    uint32_t numStates;
    uint32_t numOutputs;
    uint32_t numPorts;
    /* The number of processed inputs, not the length of u. */
    uint32_t numInputs;
    uint32_t* portOffsets; /* start of each port in u */
    uint32_t* portLengths; /* (S + 1) R of each port */
    int32_t* elementPorts;
    int32_t* elementOffsets;
    /* Watched inputs: the processed inputs of flagged ports, with their last seen values. */
    uint32_t numWatched;
    int32_t* watchedPorts;
    int32_t* watchedElements;
    double* watchedValues;
    /* Input of each first filter state, for starting the states from the inputs. */
    uint32_t numFirstStates;
    int32_t* filteredInputs;
    /* Set at creation and cleared by the first outputs call, whether or not the states are started
       there. */
    unsigned char firstEvaluation;
    unsigned char noInitialization;
    /* Handed out by pointer, so it stays valid until the processor is destroyed. */
    NeInputProcessorInfo info;
    NeAllocator* allocator;
} ProcessorData;

/* ---- Configuration checks ------------------------------------------------------------------ */

static int refuse(const char* format, long a, long b) {
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    pmu_assertion(text, kSource, __LINE__);
    return 0;
}

/* An empty vector may come without data. */
static int vector_ok(uint32_t n, const void* data) { return n == 0 || data != NULL; }

/* The order of the checks matters: lengths and data pointers are verified before an element is
   read, and a port index is verified before it is used to look up that port's width and order. */
static int configuration_valid(const NeInputProcessorConfiguration* c) {
    const uint32_t numPorts = c->mPortWidths.mN;
    const uint32_t numInputs = c->mElementPorts.mN;
    if (c->mPortOrders.mN != numPorts || c->mPortFlags.mN != numPorts)
        return refuse("Input processor: %ld port widths but %ld port orders or flags.",
                      (long)numPorts,
                      (long)(c->mPortOrders.mN != numPorts ? c->mPortOrders.mN : c->mPortFlags.mN));
    if (c->mElementOffsets.mN != numInputs || c->mElementOrders.mN != numInputs ||
        c->mFilterBandwidths.mN != numInputs)
        return refuse("Input processor: %ld element ports but %ld offsets, orders or bandwidths.",
                      (long)numInputs, (long)c->mElementOffsets.mN);
    if (!vector_ok(numPorts, c->mPortWidths.mX) || !vector_ok(numPorts, c->mPortOrders.mX) ||
        !vector_ok(numPorts, c->mPortFlags.mX) || !vector_ok(numInputs, c->mElementPorts.mX) ||
        !vector_ok(numInputs, c->mElementOffsets.mX) ||
        !vector_ok(numInputs, c->mElementOrders.mX) ||
        !vector_ok(numInputs, c->mFilterBandwidths.mX))
        return refuse("Input processor: a configuration vector of %ld or %ld entries has no data.",
                      (long)numPorts, (long)numInputs);
    /* Summed in 64 bits so that large widths cannot wrap before the limit test below. */
    uint64_t numU = 0;
    for (uint32_t p = 0; p < numPorts; ++p) {
        const int32_t width = c->mPortWidths.mX[p], order = c->mPortOrders.mX[p];
        if (width < 0) return refuse("Input processor: port %ld has width %ld.", (long)p, width);
        if (order < 0 || order > 2)
            return refuse("Input processor: port %ld carries derivative order %ld.", (long)p,
                          order);
        numU += (uint64_t)(order + 1) * (uint64_t)width;
    }
    for (uint32_t k = 0; k < numInputs; ++k) {
        const int32_t port = c->mElementPorts.mX[k];
        if (port < 0 || (uint32_t)port >= numPorts)
            return refuse("Input processor: input %ld refers to port %ld.", (long)k, port);
        const int32_t offset = c->mElementOffsets.mX[k];
        if (offset < 0 || offset >= c->mPortWidths.mX[port])
            return refuse("Input processor: input %ld refers to element %ld of its port.", (long)k,
                          offset);
        const int32_t order = c->mElementOrders.mX[k];
        if (order < 0 || order > 2)
            return refuse("Input processor: input %ld needs derivative order %ld.", (long)k, order);
        /* A bandwidth is examined only if the input needs a higher order than its port carries.
           Otherwise no filter is built and the value may be anything, zero included. */
        const double omega = c->mFilterBandwidths.mX[k];
        if (order > c->mPortOrders.mX[port] && !(isfinite(omega) && omega > 0.0))
            return refuse("Input processor: input %ld is filtered with an invalid bandwidth.",
                          (long)k, 0);
    }
    /* Every dimension must fit the signed 32-bit indices of the patterns: at most 2 states and
     * 4 output rows per input. */
    if (numU > INT32_MAX / 2 || (uint64_t)numInputs * 8 > INT32_MAX / 2)
        return refuse("Input processor: %ld port values and %ld inputs are too many.", (long)numU,
                      (long)numInputs);
    return 1;
}

/* ---- Matrices from entry lists --------------------------------------------------------------- */

typedef struct Triplets {
    uint32_t count;
    int32_t* row;
    int32_t* col;
    double* value;
} Triplets;

/* Does not check the capacity: build_matrices must reserve enough room beforehand. */
static void add(Triplets* t, int32_t row, int32_t col, double value) {
    t->row[t->count] = row;
    t->col[t->count] = col;
    t->value[t->count] = value;
    ++t->count;
}

/* Returns 0 when an array could not be allocated. The arrays that were allocated stay in t, so
   triplets_destroy is needed after a failure too. */
static int triplets_create(Triplets* t, uint32_t capacity, NeAllocator* a) {
    memset(t, 0, sizeof *t);
    if (!capacity) return 1;
    t->row = (int32_t*)take(a, capacity, sizeof(int32_t));
    t->col = (int32_t*)take(a, capacity, sizeof(int32_t));
    t->value = (double*)take(a, capacity, sizeof(double));
    return t->row && t->col && t->value;
}

static void triplets_destroy(Triplets* t, NeAllocator* a) {
    give(a, t->row);
    give(a, t->col);
    give(a, t->value);
}

/* A compressed-column matrix of the entries; entries added in ascending row order keep their
 * rows ascending within each column. */
static NeSparseMatrix* matrix_of(const Triplets* t, uint32_t numRow, uint32_t numCol,
                                 NeAllocator* a) {
    /* Entries that share a position are stored separately rather than summed, and entries with
       value 0 are stored as well. */
    NeSparseMatrix* s = neu_create_sparse_matrix(t->count, numRow, numCol, a);
    if (!s) return NULL;
    int32_t* jc = s->mPattern->mJc;
    memset(jc, 0, (numCol + 1) * sizeof(int32_t));
    /* Counts go one slot to the right so that the running sum turns them into column starts.
       Entries in columns 0, 2, 0 of three give 0 2 0 1 and then 0 2 2 3. */
    for (uint32_t e = 0; e < t->count; ++e) ++jc[t->col[e] + 1];
    for (uint32_t c = 0; c < numCol; ++c) jc[c + 1] += jc[c];
    /* Column cursors: the starts, moved forward as entries are placed, then moved back. */
    for (uint32_t e = 0; e < t->count; ++e) {
        const int32_t k = jc[t->col[e]]++;
        s->mPattern->mIr[k] = t->row[e];
        s->mValues->mX[k] = t->value[e];
    }
    /* Placing has moved each start to the start of the next column, so shifting right by one
       restores them. In the example above the cursors end as 2 2 3 and become 0 2 2 3 again. */
    for (uint32_t c = numCol; c > 0; --c) jc[c] = jc[c - 1];
    jc[0] = 0;
    return s;
}

/* ---- Construction ---------------------------------------------------------------------------- */

/* Rows of the dynamics matrix for one input. Its columns are the filter states, then the directly
 * available orders, so available order c sits in column nf + c. */
static int32_t avail(const ProcessedInput* in, int order, uint32_t nf) {
    return (int32_t)nf + in->available[order];
}

/* Adds the row for the derivative of the first state. A single filter follows dx/dt = w (u - x);
   with two states the row just says that the first state's derivative is the second state. For a
   flagged port h is 0, so the entries are present but the state stays constant. */
static void add_state_rows(Triplets* d, const ProcessedInput* in, uint32_t nf) {
    const double h = in->flagged ? 0.0 : 1.0, w = in->omega;
    const int32_t y0 = avail(in, 0, nf);
    if (in->first >= 0 && in->second < 0) {
        add(d, in->first, in->first, -h * w);
        add(d, in->first, y0, h * w);
    } else if (in->second >= 0) {
        add(d, in->first, in->second, h);
    }
}

/* Second-order filter with both poles at -w: dx2/dt = w*w (u - x1) - 2 w x2. For w = 100 the
   coefficients are -10000, -200 and 10000. */
static void add_second_state_row(Triplets* d, const ProcessedInput* in, uint32_t nf) {
    const double h = in->flagged ? 0.0 : 1.0, w = in->omega;
    add(d, in->second, in->first, -h * w * w);
    add(d, in->second, in->second, -2.0 * h * w);
    add(d, in->second, avail(in, 0, nf), h * w * w);
}

/* A filtered input outputs its filter state rather than the raw value, so that the derivatives
   below belong to the same smoothed signal. A flagged input passes the port value straight through
   even though it has a state. */
static void add_value_row(Triplets* d, int32_t row, const ProcessedInput* in, uint32_t nf) {
    if (in->first >= 0 && !in->flagged)
        add(d, row, in->first, 1.0);
    else
        add(d, row, avail(in, 0, nf), 1.0);
}

static void add_first_derivative_row(Triplets* d, int32_t row, const ProcessedInput* in,
                                     uint32_t nf) {
    const double h = in->flagged ? 0.0 : 1.0, w = in->omega;
    /* Not scaled by h: a flagged input's second state has a zero derivative and keeps the value it
       starts with, which is 0 when the states are started from the inputs. */
    if (in->second >= 0) {
        add(d, row, in->second, 1.0);
    } else if (in->first >= 0) {
        /* With one filter state this is the filter equation itself, w (u - x). If an input needs
           order 0 no case applies, the row stays empty and the output is 0. */
        add(d, row, in->first, -h * w);
        add(d, row, avail(in, 0, nf), h * w);
    } else if (in->available[1] >= 0) {
        add(d, row, avail(in, 1, nf), h);
    }
}

static void add_second_derivative_row(Triplets* d, int32_t row, const ProcessedInput* in,
                                      uint32_t nf) {
    const double h = in->flagged ? 0.0 : 1.0, w = in->omega;
    if (in->second >= 0) {
        add(d, row, in->first, -h * w * w);
        add(d, row, in->second, -2.0 * h * w);
        add(d, row, avail(in, 0, nf), h * w * w);
    } else if (in->first >= 0 && in->order == 2) {
        /* The port carries u' here, so differentiating w (u - x) gives w u' - w*w (u - x). The
           test for order 2 matters: an input of order 1 with one state has no available first
           derivative, and its column would be wrong. */
        add(d, row, in->first, h * w * w);
        add(d, row, avail(in, 0, nf), -h * w * w);
        add(d, row, avail(in, 1, nf), h * w);
    } else if (in->first < 0 && in->available[2] >= 0) {
        /* The port carries the second derivative: pass it through like the lower orders. */
        add(d, row, avail(in, 2, nf), h);
    }
}

/* Also called on half-built data when creation fails, so it must cope with members that are still
   NULL. The allocator is read first because d itself is freed at the end. */
static void destroy_data(ProcessorData* d) {
    NeAllocator* a = d->allocator;
    neu_destroy_sparse_matrix(d->m, a);
    neu_destroy_sparse_matrix(d->n, a);
    neu_destroy_sparse_matrix(d->o, a);
    neu_destroy_sparse_matrix(d->p, a);
    neu_destroy_sparse_matrix(d->combined, a);
    give(a, d->portOffsets);
    give(a, d->portLengths);
    give(a, d->elementPorts);
    give(a, d->elementOffsets);
    give(a, d->watchedPorts);
    give(a, d->watchedElements);
    give(a, d->watchedValues);
    give(a, d->filteredInputs);
    give(a, d->info.mPorts);
    give(a, d->info.mOutput);
    give(a, d);
}

/* Builds D and G, their product and its four blocks into d; 0 when an allocation fails. */
static int build_matrices(ProcessorData* d, ProcessedInput* inputs, uint32_t numAvailable,
                          uint32_t numU, int32_t maxOrder) {
    NeAllocator* a = d->allocator;
    const uint32_t nf = d->numStates, nk = d->numInputs;
    /* At least one block of first derivatives is written even if no input needs one; with a
       largest order of 2 the same block is written twice. */
    const int32_t numFirstBlocks = maxOrder > 1 ? maxOrder : 1;
    Triplets g, dyn;
    /* One entry for each state and each available order. */
    const int haveG = triplets_create(&g, nf + numAvailable, a);
    /* An upper bound: a row gets at most three entries, and there are nf state rows plus at most
       nk (2 + numFirstBlocks) output rows. */
    const int haveD = triplets_create(&dyn, 3 * nf + 3 * nk * (uint32_t)(2 + numFirstBlocks), a);
    int ok = haveG && haveD;
    NeSparseMatrix* gm = NULL;
    NeSparseMatrix* dm = NULL;
    if (ok) {
        /* Rows are added in ascending order here and for the dynamics matrix, which keeps rows
           ascending within the columns that matrix_of builds. */
        for (uint32_t s = 0; s < nf; ++s) add(&g, (int32_t)s, (int32_t)s, 1.0);
        /* Available orders in column order: order-major, then input. */
        for (int i = 0; i < 3; ++i)
            for (uint32_t k = 0; k < nk; ++k) {
                const ProcessedInput* in = &inputs[k];
                if (in->available[i] < 0) continue;
                add(&g, (int32_t)nf + in->available[i], (int32_t)nf + in->sourceRow[i],
                    (in->flagged && i > 0) ? 0.0 : 1.0);
            }
        /* State rows: all first states, then all second states, each in input order. */
        for (uint32_t k = 0; k < nk; ++k) {
            if (inputs[k].first >= 0) add_state_rows(&dyn, &inputs[k], nf);
        }
        for (uint32_t k = 0; k < nk; ++k) {
            if (inputs[k].second >= 0) add_second_state_row(&dyn, &inputs[k], nf);
        }
        /* Output blocks: values, max(1, largest order) blocks of first derivatives, and the second
         * derivatives when some input needs them. */
        int32_t row = (int32_t)nf;
        for (uint32_t k = 0; k < nk; ++k) add_value_row(&dyn, row++, &inputs[k], nf);
        for (int32_t b = 0; b < numFirstBlocks; ++b)
            for (uint32_t k = 0; k < nk; ++k) add_first_derivative_row(&dyn, row++, &inputs[k], nf);
        if (maxOrder == 2)
            for (uint32_t k = 0; k < nk; ++k)
                add_second_derivative_row(&dyn, row++, &inputs[k], nf);
        gm = matrix_of(&g, nf + numAvailable, nf + numU, a);
        dm = gm ? matrix_of(&dyn, nf + d->numOutputs, nf + numAvailable, a) : NULL;
        d->combined = dm ? neu_create_product_sparse_matrix(dm, gm, a) : NULL;
        ok = d->combined != NULL;
    }
    triplets_destroy(&g, a);
    triplets_destroy(&dyn, a);
    /* The factors are needed only for the product, so they are released on success and failure
       alike. */
    neu_destroy_sparse_matrix(gm, a);
    neu_destroy_sparse_matrix(dm, a);
    if (!ok) return 0;
    const uint32_t rows = nf + d->numOutputs, cols = nf + numU;
    /* The bounds are row start, row end, column start and column end, with the ends excluded.
       Blocks already cut when a later one fails stay in d and are freed by destroy_data. */
    d->m = neu_create_section_sparse_matrix(d->combined, 0, nf, 0, nf, a);
    d->n = neu_create_section_sparse_matrix(d->combined, 0, nf, nf, cols, a);
    d->o = neu_create_section_sparse_matrix(d->combined, nf, rows, 0, nf, a);
    d->p = neu_create_section_sparse_matrix(d->combined, nf, rows, nf, cols, a);
    return d->m && d->n && d->o && d->p;
}

/* ---- Evaluation ------------------------------------------------------------------------------ */

static ProcessorData* data_of(NeInputProcessor* ip) { return (ProcessorData*)ip->mData; }

/* Port value at (port, element), 0 when the caller's port vector is shorter than declared. */
static double port_value(const NeInputProcessorContext* ctx, int32_t port, int32_t element) {
    const NeRealVector* v = &ctx->mPorts[port];
    return (uint32_t)element < v->mN ? v->mX[element] : 0.0;
}

/* y[0..ny) += A u over the concatenated port vectors. */
static void add_times_ports(double* y, uint32_t ny, const NeSparseMatrix* a, const ProcessorData* d,
                            const NeInputProcessorContext* ctx) {
    const int32_t* jc = a->mPattern->mJc;
    const int32_t* ir = a->mPattern->mIr;
    const double* values = a->mValues->mX;
    for (uint32_t p = 0; p < d->numPorts; ++p) {
        const NeRealVector* port = &ctx->mPorts[p];
        /* A port vector shorter than declared acts as if padded with zeros, and surplus entries
           are ignored. */
        const uint32_t n = port->mN < d->portLengths[p] ? port->mN : d->portLengths[p];
        for (uint32_t i = 0; i < n; ++i) {
            /* Columns of the matrix follow u, where the ports lie one after another. */
            const uint32_t c = d->portOffsets[p] + i;
            const double x = port->mX[i];
            for (int32_t e = jc[c]; e < jc[c + 1]; ++e)
                if ((uint32_t)ir[e] < ny) y[ir[e]] += values[e] * x;
        }
    }
}

/* y[0..ny) += A xf. */
static void add_times_states(double* y, uint32_t ny, const NeSparseMatrix* a, const double* x,
                             uint32_t nx) {
    const int32_t* jc = a->mPattern->mJc;
    const int32_t* ir = a->mPattern->mIr;
    const double* values = a->mValues->mX;
    for (uint32_t c = 0; c < a->mPattern->mNumCol && c < nx; ++c)
        for (int32_t e = jc[c]; e < jc[c + 1]; ++e)
            if ((uint32_t)ir[e] < ny) y[ir[e]] += values[e] * x[c];
}

/* Clears the result and accumulates M xf + N u into it. Short vectors are clipped, and without
   filter states the caller's vector is left untouched. */
static void state_derivatives(NeInputProcessor* ip, NeInputProcessorContext* ctx) {
    const ProcessorData* d = data_of(ip);
    if (d->numStates == 0) return;
    const uint32_t ny = ctx->mDerivatives.mN < d->numStates ? ctx->mDerivatives.mN : d->numStates;
    double* y = ctx->mDerivatives.mX;
    for (uint32_t i = 0; i < ny; ++i) y[i] = 0.0;
    add_times_states(y, ny, d->m, ctx->mStates.mX, ctx->mStates.mN);
    add_times_ports(y, ny, d->n, d, ctx);
}

static void outputs(NeInputProcessor* ip, NeInputProcessorContext* ctx) {
    ProcessorData* d = data_of(ip);
    if (d->firstEvaluation) {
        if (!d->noInitialization) {
            const uint32_t n = ctx->mStates.mN < d->numStates ? ctx->mStates.mN : d->numStates;
            /* The second states remain at 0, while the first states get the current inputs below.
               A filter thus starts with u - x = 0, which avoids a transient and a false derivative
               at the first step. */
            for (uint32_t s = 0; s < n; ++s) ctx->mStates.mX[s] = 0.0;
            /* First states are numbered from 0 ahead of the second ones, so s serves both as the
               state index and as the index into filteredInputs. */
            for (uint32_t s = 0; s < d->numFirstStates && s < n; ++s) {
                const int32_t k = d->filteredInputs[s];
                ctx->mStates.mX[s] = port_value(ctx, d->elementPorts[k], d->elementOffsets[k]);
            }
        }
        /* Recorded even when state initialization is turned off. Detection in this same call then
           compares against the current inputs and finds no change unless one is NaN. */
        for (uint32_t w = 0; w < d->numWatched; ++w)
            d->watchedValues[w] = port_value(ctx, d->watchedPorts[w], d->watchedElements[w]);
        d->firstEvaluation = 0;
    }
    /* Outside detection steps neither the stored values nor the indicator is touched, so changes
       are measured from the last detection step. A value going from 2.0 to 2.5 between two such
       steps sets the indicator to 1.0 once. */
    if (ctx->mDetectChanges) {
        int changed = 0;
        for (uint32_t w = 0; w < d->numWatched; ++w) {
            const double now = port_value(ctx, d->watchedPorts[w], d->watchedElements[w]);
            /* A NaN never equals anything, so it always counts as a change. */
            if (!(now == d->watchedValues[w])) {
                d->watchedValues[w] = now;
                changed = 1;
            }
        }
        if (ctx->mOutput->mChanged) *ctx->mOutput->mChanged = changed ? 1.0 : 0.0;
    }
    NeRealVector* y = &ctx->mOutput->mY;
    const uint32_t ny = y->mN < d->numOutputs ? y->mN : d->numOutputs;
    for (uint32_t i = 0; i < ny; ++i) y->mX[i] = 0.0;
    add_times_states(y->mX, ny, d->o, ctx->mStates.mX, ctx->mStates.mN);
    add_times_ports(y->mX, ny, d->p, d, ctx);
}

static void matrix_values(NeInputProcessor* ip, NeInputProcessorContext* ctx) {
    const ProcessorData* d = data_of(ip);
    const NeRealVector* values = d->combined->mValues;
    const uint32_t n = ctx->mMatrixValues.mN < values->mN ? ctx->mMatrixValues.mN : values->mN;
    /* A length of zero is skipped so that memcpy is not called with a possibly NULL pointer. */
    if (n) memcpy(ctx->mMatrixValues.mX, values->mX, n * sizeof(double));
}

static const NeInputProcessorInfo* info(NeInputProcessor* ip) { return &data_of(ip)->info; }

static NeInputProcessorSizes sizes(NeInputProcessor* ip) {
    const ProcessorData* d = data_of(ip);
    NeInputProcessorSizes s;
    /* With 3 states and 8 outputs the packed value is 8 * 2^32 + 3. */
    s.mCounts = (uint64_t)d->numStates | ((uint64_t)d->numOutputs << 32);
    s.mPattern = d->combined->mPattern;
    return s;
}

static void destroy(NeInputProcessor* ip) {
    if (!ip) return;
    ProcessorData* d = data_of(ip);
    /* Taken before destroy_data, which frees the block that holds it. */
    NeAllocator* a = d->allocator;
    destroy_data(d);
    give(a, ip);
}

/* ---- Creation -------------------------------------------------------------------------------- */

NeInputProcessor* nei_create_input_processor(const NeInputProcessorConfiguration* c,
                                             NeAllocator* a) {
    if (!c || !a) {
        pmu_assertion("Input processor: no configuration or no allocator.", kSource, __LINE__);
        return NULL;
    }
    if (!configuration_valid(c)) return NULL;
    const uint32_t numPorts = c->mPortWidths.mN, nk = c->mElementPorts.mN;

    ProcessorData* d = (ProcessorData*)take(a, 1, sizeof(ProcessorData));
    if (!d) return NULL;
    /* Set before anything can fail, because destroy_data frees through it. */
    d->allocator = a;
    d->numPorts = numPorts;
    d->numInputs = nk;
    d->firstEvaluation = 1;
    d->noInitialization = c->mNoInitialization;
    ProcessedInput* inputs = (ProcessedInput*)take(a, nk, sizeof(ProcessedInput));
    d->portOffsets = (uint32_t*)take(a, numPorts, sizeof(uint32_t));
    d->portLengths = (uint32_t*)take(a, numPorts, sizeof(uint32_t));
    d->elementPorts = (int32_t*)take(a, nk, sizeof(int32_t));
    d->elementOffsets = (int32_t*)take(a, nk, sizeof(int32_t));
    d->info.mPorts = (NeInputProcessorPortSize*)take(a, numPorts, sizeof(NeInputProcessorPortSize));
    d->info.mOutput = (NeInputProcessorOutputSize*)take(a, 1, sizeof(NeInputProcessorOutputSize));
    /* Arrays whose count is zero are NULL by design and are exempt from the test. */
    if ((nk && (!inputs || !d->elementPorts || !d->elementOffsets)) ||
        (numPorts && (!d->portOffsets || !d->portLengths || !d->info.mPorts)) || !d->info.mOutput) {
        give(a, inputs);
        destroy_data(d);
        return NULL;
    }

    uint32_t numU = 0;
    for (uint32_t p = 0; p < numPorts; ++p) {
        /* Ports of width 2 and 3 carrying orders 1 and 0 have lengths 4 and 3, offsets 0 and 4,
           and numU ends at 7. The earlier validation keeps these sums within 32 bits. */
        d->portOffsets[p] = numU;
        d->portLengths[p] = (uint32_t)(c->mPortOrders.mX[p] + 1) * (uint32_t)c->mPortWidths.mX[p];
        numU += d->portLengths[p];
    }

    /* Filter states: all first states in input order, then all second states. */
    uint32_t numFirst = 0, numSecond = 0, numWatched = 0;
    int32_t maxOrder = 0;
    for (uint32_t k = 0; k < nk; ++k) {
        ProcessedInput* in = &inputs[k];
        in->port = c->mElementPorts.mX[k];
        in->offset = c->mElementOffsets.mX[k];
        in->order = c->mElementOrders.mX[k];
        in->portOrder = c->mPortOrders.mX[in->port];
        in->flagged = c->mPortFlags.mX[in->port] != 0;
        in->omega = c->mFilterBandwidths.mX[k];
        /* Needing order 2 from a port of order 0 or 1, or order 1 from a port of order 0, creates
           a first state. */
        in->first = in->order - in->portOrder >= 1 ? (int32_t)numFirst++ : -1;
        if (in->flagged) ++numWatched;
        if (in->order > maxOrder) maxOrder = in->order;
        d->elementPorts[k] = in->port;
        d->elementOffsets[k] = in->offset;
    }
    /* A separate pass, since second states are numbered after the final count of first states.
       Order gaps of 2, 1 and 2 give first states 0, 1, 2 and second states 3, none, 4. */
    for (uint32_t k = 0; k < nk; ++k) {
        ProcessedInput* in = &inputs[k];
        in->second = in->order - in->portOrder >= 2 ? (int32_t)(numFirst + numSecond++) : -1;
    }
    /* Directly available orders, numbered order-major then by input. */
    uint32_t numAvailable = 0;
    for (int i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < nk; ++k) {
            ProcessedInput* in = &inputs[k];
            if (in->order < i || in->portOrder < i) {
                in->available[i] = in->sourceRow[i] = -1;
                continue;
            }
            /* This numbering must match the loop that fills G in build_matrices, where ascending
               rows depend on it. */
            in->available[i] = (int32_t)numAvailable++;
            /* Within a port, each order occupies one stretch of the port's width. For a port at
               offset 0 with width 2, the first derivative of element 1 is in row 0 + 1*2 + 1 = 3. */
            in->sourceRow[i] = (int32_t)(d->portOffsets[in->port] +
                                         (uint32_t)i * (uint32_t)c->mPortWidths.mX[in->port] +
                                         (uint32_t)in->offset);
        }
    d->numStates = numFirst + numSecond;
    d->numFirstStates = numFirst;
    /* Two outputs per input when the largest order is 0 or 1, and four when it is 2. */
    d->numOutputs = nk * (uint32_t)(1 + (maxOrder > 1 ? maxOrder : 1) + (maxOrder == 2 ? 1 : 0));
    d->numWatched = numWatched;

    d->filteredInputs = (int32_t*)take(a, numFirst, sizeof(int32_t));
    d->watchedPorts = (int32_t*)take(a, numWatched, sizeof(int32_t));
    d->watchedElements = (int32_t*)take(a, numWatched, sizeof(int32_t));
    d->watchedValues = (double*)take(a, numWatched, sizeof(double));
    int ok = (!numFirst || d->filteredInputs) &&
             (!numWatched || (d->watchedPorts && d->watchedElements && d->watchedValues));
    if (ok) {
        uint32_t w = 0;
        for (uint32_t k = 0; k < nk; ++k) {
            /* The inverse of the state numbering: outputs looks up the input that starts a given
               first state. */
            if (inputs[k].first >= 0) d->filteredInputs[inputs[k].first] = (int32_t)k;
            if (inputs[k].flagged) {
                d->watchedPorts[w] = inputs[k].port;
                d->watchedElements[w] = inputs[k].offset;
                ++w;
            }
        }
        ok = build_matrices(d, inputs, numAvailable, numU, maxOrder);
    }
    /* The per-input records serve construction only; evaluation uses the matrices and the copied
       index arrays. */
    give(a, inputs);
    NeInputProcessor* ip = ok ? (NeInputProcessor*)take(a, 1, sizeof(NeInputProcessor)) : NULL;
    if (!ip) {
        destroy_data(d);
        return NULL;
    }

    d->info.mNumStates = d->numStates;
    d->info.mNumStateDerivatives = d->numStates;
    d->info.mNumPorts = numPorts;
    d->info.mTwo = 2;
    /* The remaining fields of the size record keep the zeros they were allocated with. */
    for (uint32_t p = 0; p < numPorts; ++p) d->info.mPorts[p].mWidth = d->portLengths[p];
    d->info.mOutput->mWidth = d->numOutputs;
    d->info.mOutput->mOne = 1;
    d->info.mNumMatrixEntries = d->combined->mValues->mN;

    ip->mData = d;
    ip->mOutputs = outputs;
    ip->mStateDerivatives = state_derivatives;
    ip->mMatrixValues = matrix_values;
    ip->mInfo = info;
    ip->mSizes = sizes;
    ip->mDestroy = destroy;
    return ip;
}
