// Rows 7 to 17 of the function table: the compressed-column operations of the network
// utilities run on host sparse matrices, for tests of the solver libraries' sparse algebra.
// Every row checks its input and output counts, the kinds and shapes of its inputs and the
// structure of every sparse input before it hands anything to the C kernels, which trust
// their arguments.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "nethost/impl/NetHostInternal.hpp"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeSparsityPattern.h"

namespace network_engine {
namespace impl {

namespace {

std::string str(std::size_t v) { return std::to_string(v); }

// A truncated host number as text.
std::string whole(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

[[noreturn]] void fail(char const* id, std::string const& a1 = "", std::string const& a2 = "",
                       std::string const& a3 = "") {
    throw pmu::MessageException(id, a1.c_str(), a2.c_str(), a3.c_str(), "");
}

// The row fills exactly `expected` outputs; one output may also be asked for as none.
void check_num_outputs(int expected, int nlhs) {
    if (nlhs > expected) fail("pmc:cx:ExcessiveOutputs");
    if (nlhs < expected && !(expected == 1 && nlhs == 0)) fail("pmc:cx:InsufficientOutputs");
}

uint32_t narrow(std::size_t v) {
    if (v > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) fail("pmc:cx:CountTooLarge", str(v));
    return static_cast<uint32_t>(v);
}

struct PatternDeleter {
    void operator()(NeSparsityPattern* p) const { neu_destroy_sparsity_pattern(p, ne_default_allocator()); }
};
using PatternPtr = std::unique_ptr<NeSparsityPattern, PatternDeleter>;

PatternPtr made(NeSparsityPattern* p) {
    if (!p) throw std::bad_alloc();
    return PatternPtr(p);
}

// The pattern and values of a host sparse matrix: the pattern's arrays are copies narrowed to
// 32 bits, the values point into the host array. The structure is checked: column starts from
// 0, never falling and within the room of the array; row indices inside the matrix and rising
// within each column.
class SparseInput {
public:
    SparseInput(cxArray const* a, int position) {
        if (!a || !cxIsSparse(a) || !cxIsDouble(a) || cxIsComplex(a))
            fail("pmc:cx:SparseValueExpected", str(position));
        std::size_t const m = cxGetM(a), n = cxGetN(a);
        pattern_.mNumRow = narrow(m);
        pattern_.mNumCol = narrow(n);
        size_t const* jc = cxGetJc(a);
        size_t const* ir = cxGetIr(a);
        if (jc[0] != 0 || jc[n] > cxGetNzmax(a)) fail("pmc:cx:InvalidSparseMatrix", str(position));
        jc_.resize(n + 1);
        for (std::size_t j = 0; j <= n; ++j) {
            if (j > 0 && jc[j] < jc[j - 1]) fail("pmc:cx:InvalidSparseMatrix", str(position));
            jc_[j] = static_cast<int32_t>(narrow(jc[j]));
        }
        ir_.resize(jc[n]);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = jc[j]; k < jc[j + 1]; ++k) {
                if (ir[k] >= m || (k > jc[j] && ir[k] <= ir[k - 1]))
                    fail("pmc:cx:InvalidSparseMatrix", str(position));
                ir_[k] = static_cast<int32_t>(ir[k]);
            }
        pattern_.mJc = jc_.data();
        pattern_.mIr = ir_.empty() ? nullptr : ir_.data();
        values_.mN = static_cast<uint32_t>(ir_.size());
        values_.mX = ir_.empty() ? nullptr : cxGetPr(a);
    }
    SparseInput(SparseInput const&) = delete;
    SparseInput& operator=(SparseInput const&) = delete;

    NeSparsityPattern const* pattern() const { return &pattern_; }
    NeSparsityPattern* pattern() { return &pattern_; }
    NeRealVector const* values() const { return &values_; }
    uint32_t rows() const { return pattern_.mNumRow; }
    uint32_t cols() const { return pattern_.mNumCol; }

private:
    NeSparsityPattern pattern_{};
    std::vector<int32_t> jc_;
    std::vector<int32_t> ir_;
    NeRealVector values_{};
};

// The elements of a real dense double array as a vector record into the host array.
NeRealVector dense_input(cxArray const* a, int position) {
    if (!a || cxIsSparse(a) || !cxIsDouble(a) || cxIsComplex(a)) fail("pmc:cx:DenseValueExpected", str(position));
    NeRealVector v;
    v.mN = narrow(cxGetNumberOfElements(a));
    v.mX = v.mN ? cxGetPr(a) : nullptr;
    return v;
}

void check_length(uint32_t actual, uint32_t expected, int position) {
    if (actual != expected) fail("pmc:cx:InvalidVectorLength", str(position), str(actual), str(expected));
}

// A new host sparse matrix of the pattern, its values 0.
cxArray* sparse_of(NeSparsityPattern const& p) {
    std::size_t const nnz = static_cast<std::size_t>(p.mJc[p.mNumCol]);
    cxArray* a = cxCreateSparse(p.mNumRow, p.mNumCol, nnz, cxREAL);
    for (uint32_t j = 0; j <= p.mNumCol; ++j) {
        if (p.mJc[j] < 0) fail("pmc:cx:InvalidSparseMatrix", "0");
        cxGetJc(a)[j] = static_cast<std::size_t>(p.mJc[j]);
    }
    for (std::size_t k = 0; k < nnz; ++k) {
        if (p.mIr[k] < 0) fail("pmc:cx:InvalidSparseMatrix", "0");
        cxGetIr(a)[k] = static_cast<std::size_t>(p.mIr[k]);
    }
    return a;
}

NeRealVector values_of(cxArray* a) {
    std::size_t const nnz = cxGetJc(a)[cxGetN(a)];
    return NeRealVector{static_cast<uint32_t>(nnz), nnz ? cxGetPr(a) : nullptr};
}

// The three equal outputs of rows 7 to 9: each a new matrix of the pattern filled by fill.
template <class Fill>
void three_sparse(cxArray** plhs, NeSparsityPattern const& p, Fill fill) {
    for (int k = 0; k < 3; ++k) {
        plhs[k] = sparse_of(p);
        NeRealVector values = values_of(plhs[k]);
        fill(values);
    }
}

// A zeroed work vector of n doubles.
struct Work {
    explicit Work(uint32_t n) : data(n, 0.0), vector{n, n ? data.data() : nullptr} {}
    Work(Work const&) = delete;
    Work& operator=(Work const&) = delete;
    std::vector<double> data;
    NeRealVector vector;
};

// Rows 10, 11 and 17: y0, A and x (in one or more pieces, inputs 3 on) checked, then the
// three equal outputs y0 + A x, each made by update (y, A, the pieces) on a fresh copy of y0.
template <class Update>
void matrix_vector_row(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs, Update update) {
    check_num_outputs(3, nlhs);
    NeRealVector const y0 = dense_input(prhs[0], 1);
    SparseInput a(prhs[1], 2);
    check_length(y0.mN, a.rows(), 1);
    std::vector<NeRealVector> pieces;
    uint64_t total = 0;
    for (int k = 2; k < nrhs; ++k) {
        pieces.push_back(dense_input(prhs[k], k + 1));
        total += pieces.back().mN;
    }
    if (total != a.cols()) fail("pmc:cx:InvalidVectorLength", "3", std::to_string(total), str(a.cols()));
    for (int k = 0; k < 3; ++k) {
        pmu::vector<double> y(y0.mX, y0.mX + y0.mN);
        NeRealVector yv{y0.mN, y.empty() ? nullptr : y.data()};
        update(yv, a, pieces);
        plhs[k] = pmc::double_vector_to_cxarray(y, 1);
    }
}

// A bound of a block: a real dense double scalar.
double scalar_input(cxArray const* a) {
    if (!a || cxIsSparse(a) || !cxIsDouble(a) || cxIsComplex(a) || cxGetNumberOfElements(a) != 1)
        fail("pmc:cx:ScalarValueExpected");
    return cxGetPr(a)[0];
}

// The 0-based range [first, end) of 1-based host bounds lo..hi, truncated, inside 1..limit.
void range_of(cxArray const* lo, cxArray const* hi, uint32_t limit, uint32_t& first, uint32_t& end) {
    double const l = std::trunc(scalar_input(lo));
    double const h = std::trunc(scalar_input(hi));
    // Written so that NaN fails too.
    if (!(l >= 1 && h <= limit && h >= l - 1))
        fail("pmc:cx:IndexOutOfRange", whole(l), whole(h), str(limit));
    first = static_cast<uint32_t>(l) - 1;
    end = static_cast<uint32_t>(h);
}

// One byte per element, 1 for a non-zero (NaN included).
std::vector<unsigned char> mask_of(cxArray const* a, uint32_t length, int position) {
    NeRealVector v = dense_input(a, position);
    check_length(v.mN, length, position);
    std::vector<unsigned char> mask(length);
    for (uint32_t k = 0; k < length; ++k) mask[k] = v.mX[k] != 0.0 ? 1 : 0;
    return mask;
}

// Rows 12 and 13: A and a 1-based block; one output, the pattern made by create and filled
// with the section's values.
template <class Create>
void block_row(int nlhs, cxArray** plhs, cxArray const** prhs, Create create) {
    check_num_outputs(1, nlhs);
    SparseInput a(prhs[0], 1);
    uint32_t r0, r1, c0, c1;
    range_of(prhs[1], prhs[2], a.rows(), r0, r1);
    range_of(prhs[3], prhs[4], a.cols(), c0, c1);
    PatternPtr p = made(create(a.pattern(), r0, r1, c0, c1, ne_default_allocator()));
    plhs[0] = sparse_of(*p);
    NeRealVector values = values_of(plhs[0]);
    neu_fill_section_pr(&values, a.values(), a.pattern(), r0, r1, c0, c1);
}

// Rows 14 and 15: A and its row and column masks; one output.
template <class Create>
void mask_row(int nlhs, cxArray** plhs, cxArray const** prhs, Create create) {
    check_num_outputs(1, nlhs);
    SparseInput a(prhs[0], 1);
    std::vector<unsigned char> rows = mask_of(prhs[1], a.rows(), 2);
    std::vector<unsigned char> cols = mask_of(prhs[2], a.cols(), 3);
    NeBoolVector rv{a.rows(), rows.empty() ? nullptr : rows.data()};
    NeBoolVector cv{a.cols(), cols.empty() ? nullptr : cols.data()};
    PatternPtr p = made(create(a.pattern(), &rv, &cv, ne_default_allocator()));
    plhs[0] = sparse_of(*p);
    NeRealVector values = values_of(plhs[0]);
    neu_fill_submatrix_pr(&values, a.values()->mX, a.pattern(), &rv, &cv);
}

// Rows 7 and 8: A and B checked for the shapes the operation takes, the pattern made by create,
// then three equal outputs filled by fill with a zeroed work vector of the result's rows.
template <class Create, class Fill>
void pair_row(int nlhs, cxArray** plhs, cxArray const** prhs, bool sameShape, Create create, Fill fill) {
    check_num_outputs(3, nlhs);
    SparseInput a(prhs[0], 1), b(prhs[1], 2);
    bool const fits = sameShape ? a.rows() == b.rows() && a.cols() == b.cols() : a.cols() == b.rows();
    if (!fits)
        fail("pmc:cx:DimensionMismatch", str(a.rows()) + "x" + str(a.cols()), str(b.rows()) + "x" + str(b.cols()));
    PatternPtr p = made(create(a.pattern(), b.pattern(), ne_default_allocator()));
    Work work(p->mNumRow);
    three_sparse(plhs, *p, [&](NeRealVector& r) {
        fill(&r, p.get(), a.values(), a.pattern(), b.values(), b.pattern(), &work.vector);
    });
}

}  // namespace

void sparse_sum_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, 2, nrhs, [&] {
        pair_row(nlhs, plhs, prhs, true, neu_create_sum_sparsity_pattern, neu_fill_sum_pr);
    });
}

void sparse_product_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, 2, nrhs, [&] {
        pair_row(nlhs, plhs, prhs, false, neu_create_product_sparsity_pattern, neu_fill_product_pr);
    });
}

void sparse_transpose_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        check_num_outputs(3, nlhs);
        SparseInput a(prhs[0], 1);
        PatternPtr p = made(neu_create_transpose_sparsity_pattern(a.pattern(), ne_default_allocator()));
        three_sparse(plhs, *p, [&](NeRealVector& r) { neu_fill_transpose_pr(r.mX, p.get(), a.values()->mX, a.pattern()); });
    });
}

void sparse_times_vector_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(3, 3, nrhs, [&] {
        matrix_vector_row(nlhs, plhs, nrhs, prhs, [](NeRealVector& y, SparseInput const& a, std::vector<NeRealVector> const& x) {
            neu_rv_plusequals_sm_times_rv(&y, a.values(), a.pattern(), &x[0]);
        });
    });
}

void sparse_times_vector_work_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(3, 3, nrhs, [&] {
        matrix_vector_row(nlhs, plhs, nrhs, prhs, [](NeRealVector& y, SparseInput const& a, std::vector<NeRealVector> const& x) {
            Work work(a.rows());
            neu_rv_plusequals_sm_times_rv_work(&y, a.values(), a.pattern(), &x[0], &work.vector);
        });
    });
}

void sparse_section_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(5, 5, nrhs, [&] { block_row(nlhs, plhs, prhs, neu_create_section_sparsity_pattern); });
}

void sparse_window_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(5, 5, nrhs, [&] { block_row(nlhs, plhs, prhs, neu_create_window_sparsity_pattern); });
}

void sparse_submatrix_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(3, 3, nrhs, [&] { mask_row(nlhs, plhs, prhs, neu_create_submatrix_sparsity_pattern); });
}

void sparse_restriction_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(3, 3, nrhs, [&] { mask_row(nlhs, plhs, prhs, neu_create_restriction_sparsity_pattern); });
}

void sparse_squeeze_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        check_num_outputs(1, nlhs);
        SparseInput a(prhs[0], 1);
        NeAllocator* allocator = ne_default_allocator();
        NeRealVector* values = neu_create_real_vector(a.values()->mN, allocator);
        if (!values) throw std::bad_alloc();
        std::unique_ptr<NeRealVector, void (*)(NeRealVector*)> held(
            values, [](NeRealVector* v) { neu_destroy_real_vector(v, ne_default_allocator()); });
        for (uint32_t k = 0; k < values->mN; ++k) values->mX[k] = a.values()->mX[k] == 1.0 ? 0.0 : a.values()->mX[k];
        PatternPtr p = made(neu_copy_sparsity_pattern(a.pattern(), allocator));
        neu_sparse_squeeze_zeros(p.get(), values);
        plhs[0] = sparse_of(*p);
        for (uint32_t k = 0; k < values->mN; ++k) cxGetPr(plhs[0])[k] = values->mX[k];
    });
}

void sparse_times_vector_array_gateway(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, std::numeric_limits<int>::max(), nrhs, [&] {
        matrix_vector_row(nlhs, plhs, nrhs, prhs, [](NeRealVector& y, SparseInput const& a, std::vector<NeRealVector> const& x) {
            neu_rv_plusequals_sm_times_rv_array(&y, a.values(), a.pattern(), x.empty() ? nullptr : x.data(),
                                                static_cast<uint32_t>(x.size()));
        });
    });
}

}  // namespace impl
}  // namespace network_engine
