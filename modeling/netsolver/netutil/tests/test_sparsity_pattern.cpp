// Vectors, sparsity patterns, their algebra and the value kernels, checked against dense
// hand computations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "NeTestSupport.hpp"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

using namespace netutil_test;

namespace {

// Builds small vectors and patterns by hand and compares their column starts, row indices and
// values with literal or dense results. A pattern is stored by columns: mJc holds one start per
// column and the entry count last, mIr the row of each entry, and values travel in a separate
// array in the same entry order. A creating function fixes the result's pattern first, then the
// matching fill function writes values into its slots. Blocks drawn from the fixture's mAlloc must
// be returned before TearDown, which expects a live count of zero. The squeeze and
// allocation-failure tests keep local allocators and check them themselves.
class PatternTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mAlloc.live, 0) << "blocks left behind"; }
    NeAllocator* a() { return mAlloc.get(); }
    CountingAllocator mAlloc;
};

}  // namespace

// A null element array is the normal state of an empty vector, not a sign of failure. The counting
// allocator also answers an empty request with null, so creation has to tell the two apart.
TEST_F(PatternTest, VectorsOfCountZeroHaveNoElementArray) {
    NeRealVector* r = neu_create_real_vector(0, a());
    NeIntVector* i = neu_create_int_vector(0, a());
    NeBoolVector* b = neu_create_bool_vector(0, a());
    NeCharVector* c = neu_create_char_vector(0, a());
    ASSERT_TRUE(r && i && b && c);
    EXPECT_EQ(r->mX, nullptr);
    EXPECT_EQ(i->mX, nullptr);
    EXPECT_EQ(b->mX, nullptr);
    EXPECT_EQ(c->mX, nullptr);
    EXPECT_EQ(mAlloc.live, 4);  // only the records
    neu_destroy_real_vector(r, a());
    neu_destroy_int_vector(i, a());
    neu_destroy_bool_vector(b, a());
    neu_destroy_char_vector(c, a());
    // Destroying null has to be harmless. A stray free would also upset the live count that
    // TearDown checks.
    neu_destroy_real_vector(nullptr, a());
}

TEST_F(PatternTest, VectorsAreZeroAndCopiesIndependent) {
    NeIntVector* v = neu_create_int_vector(3, a());
    ASSERT_NE(v, nullptr);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(v->mX[k], 0);
    v->mX[1] = 7;
    NeIntVector* c = neu_copy_int_vector(v, a());
    // The source changes after the copy was taken, so a copy sharing the element array would show
    // 8 instead of 7.
    v->mX[1] = 8;
    EXPECT_EQ(c->mN, 3u);
    EXPECT_EQ(c->mX[1], 7);
    neu_destroy_int_vector(v, a());
    neu_destroy_int_vector(c, a());

    // The _fields form fills a record the caller owns, here on the stack. Only the element array
    // comes from the allocator, and the matching destroy releases that array and resets the
    // pointer without freeing the record.
    NeRealVector embedded;
    EXPECT_EQ(neu_create_real_vector_fields(&embedded, 4, a()), 0);
    EXPECT_EQ(embedded.mN, 4u);
    neu_destroy_real_vector_fields(&embedded, a());
    EXPECT_EQ(embedded.mX, nullptr);
}

TEST_F(PatternTest, RefusedAllocationsGiveFailureAndLeaveNothing) {
    mAlloc.failAt = 0;
    EXPECT_EQ(neu_create_real_vector(5, a()), nullptr);
    // failAt is compared with the running request count, so the count goes back to 0 before each
    // attempt. Otherwise index 1 would not mean the second request of the next call.
    mAlloc.requests = 0;
    mAlloc.failAt = 1;  // the record succeeds, the elements fail
    EXPECT_EQ(neu_create_bool_vector(5, a()), nullptr);
    mAlloc.requests = 0;
    // With no record to allocate, request 0 is already the element array. The failed call returns
    // 1 and must still leave a well-formed empty vector, with length 0 and a null array.
    NeRealVector embedded;
    mAlloc.failAt = 0;
    EXPECT_EQ(neu_create_real_vector_fields(&embedded, 5, a()), 1);
    EXPECT_EQ(embedded.mN, 0u);
    EXPECT_EQ(embedded.mX, nullptr);
    // The starts are allocated before the row indices, so the second refusal hits a half-built
    // pattern. The starts must be given back and mJc cleared; TearDown would count them if they
    // were not.
    NeSparsityPattern p;
    mAlloc.requests = 0;
    mAlloc.failAt = 1;  // column starts succeed, row indices fail
    EXPECT_EQ(neu_create_sparsity_pattern_fields(&p, 4, 3, 3, a()), 1);
    EXPECT_EQ(p.mJc, nullptr);
}

TEST_F(PatternTest, DefaultAllocatorRefusesOverflowingRequest) {
    NeAllocator* d = ne_default_allocator();
    // Half the largest size_t times 4 cannot be represented in size_t, so the allocator has to
    // refuse it and not request a wrapped size.
    EXPECT_EQ(d->mCallocFcn(d, std::numeric_limits<size_t>::max() / 2, 4), nullptr);
    // Four elements of 8 bytes hold four doubles, so index 3 reads the last of them and shows that
    // the zeroing reaches the end of the block. This block is outside mAlloc, so TearDown does not
    // watch it.
    void* block = d->mCallocFcn(d, 4, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<double*>(block)[3], 0.0);
    d->mFreeFcn(d, block);
}

TEST_F(PatternTest, CreatedPatternHasZeroStartsAndNnzLast) {
    // The arguments are entry count, rows, columns. Without entries there is no row array, but the
    // starts still have columns + 1 = 4 elements.
    NeSparsityPattern* p = neu_create_sparsity_pattern(0, 4, 3, a());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mIr, nullptr);
    EXPECT_EQ(jcOf(p), (std::vector<int32_t>{0, 0, 0, 0}));
    neu_destroy_sparsity_pattern(p, a());
    // Only the last start is set, to the entry count 5. The starts between are left at 0 for the
    // caller to fill in along with the row indices.
    p = neu_create_sparsity_pattern(5, 4, 3, a());
    EXPECT_EQ(jcOf(p), (std::vector<int32_t>{0, 0, 0, 5}));
    neu_destroy_sparsity_pattern(p, a());
}

TEST_F(PatternTest, SimplePatterns) {
    NeSparsityPattern* i = neu_create_identity_sparsity_pattern(3, a());
    EXPECT_EQ(jcOf(i), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(irOf(i), (std::vector<int32_t>{0, 1, 2}));
    // Two ones on the diagonal of a 4 x 4 pattern: columns 2 and 3 are empty, so their starts
    // repeat the count 2.
    NeSparsityPattern* pi = neu_create_partial_identity_sparsity_pattern(2, 4, a());
    EXPECT_EQ(pi->mNumRow, 4u);
    EXPECT_EQ(jcOf(pi), (std::vector<int32_t>{0, 1, 2, 2, 2}));
    // In a full pattern each column holds every row, so the starts advance by the row count: 0, 2,
    // 4, 6.
    NeSparsityPattern* f = neu_create_full_sparsity_pattern(2, 3, a());
    EXPECT_EQ(jcOf(f), (std::vector<int32_t>{0, 2, 4, 6}));
    EXPECT_EQ(irOf(f), (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
    for (auto* p : {i, pi, f}) neu_destroy_sparsity_pattern(p, a());
}

TEST_F(PatternTest, TransposeSortsRowsWhateverTheInputOrder) {
    // 3 x 3 with rows listed out of order in column 0 and 2.
    NeSparsityPattern* p = makePattern(3, {{2, 0}, {1}, {2, 1, 0}}, a());
    // Values follow the listed order, so row 2 of column 0 holds 1 and row 0 holds 2. Row 0 of the
    // input, with 2 in column 0 and 6 in column 2, becomes column 0 of the transpose.
    std::vector<double> values = {1, 2, 3, 4, 5, 6};
    NeSparsityPattern* t = neu_create_transpose_sparsity_pattern(p, a());
    EXPECT_EQ(t->mNumRow, 3u);
    EXPECT_TRUE(rowsAscend(t));
    std::vector<double> tv(6, 0.0);
    // The starts are saved because the fill receives t itself and may move them while placing
    // entries. They must end where they began, or t could not be used for another fill.
    std::vector<int32_t> before = jcOf(t);
    neu_fill_transpose_pr(tv.data(), t, values.data(), p);
    EXPECT_EQ(jcOf(t), before) << "the transposed starts are restored";
    std::vector<double> da = toDense(p, values.data()), dt = toDense(t, tv.data());
    // The dense arrays are column-major, so da[r + 3 * c] is entry (r, c) of the input and dt[c +
    // 3 * r] is entry (c, r) of the transpose.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(dt[c + 3 * r], da[r + 3 * c]);
    neu_destroy_sparsity_pattern(p, a());
    neu_destroy_sparsity_pattern(t, a());
}

TEST_F(PatternTest, ProductPatternAndValuesMatchDense) {
    // A 3 x 2, B 2 x 3.
    NeSparsityPattern* pa = makePattern(3, {{0, 2}, {1, 2}}, a());
    NeSparsityPattern* pb = makePattern(2, {{0}, {0, 1}, {}}, a());
    std::vector<double> va = {1, 2, 3, 4}, vb = {5, 6, 7};
    // Column 1 of the product combines both columns of A, which share row 2; that row is stored
    // once, giving rows 0, 1, 2. The empty last column of B repeats the start 5.
    NeSparsityPattern* pr = neu_create_product_sparsity_pattern(pa, pb, a());
    EXPECT_EQ(pr->mNumRow, 3u);
    EXPECT_EQ(pr->mNumCol, 3u);
    EXPECT_EQ(jcOf(pr), (std::vector<int32_t>{0, 2, 5, 5}));
    EXPECT_EQ(irOf(pr), (std::vector<int32_t>{0, 2, 0, 1, 2}));
    // The result starts at -1 so that a fill which adds to old contents, or skips an entry, is
    // noticed. The work vector has one slot per result row and starts at zero. Column 1, for
    // example, becomes 6, 21 and 2 * 6 + 4 * 7 = 40.
    std::vector<double> vr(5, -1.0), work(3, 0.0);
    NeRealVector r = view(vr), av = view(va), bv = view(vb), w = view(work);
    neu_fill_product_pr(&r, pr, &av, pa, &bv, pb, &w);
    EXPECT_EQ(toDense(pr, vr.data()),
              denseProduct(toDense(pa, va.data()), toDense(pb, vb.data()), 3, 2, 3));
    EXPECT_EQ(work, std::vector<double>(3, 0.0)) << "work is left clear";
    neu_destroy_sparsity_pattern(pr, a());

    // B without columns.
    NeSparsityPattern* none = makePattern(2, {}, a());
    // Even with no columns the starts array exists and holds the single value 0, so code that
    // reads the last start for the entry count still works.
    pr = neu_create_product_sparsity_pattern(pa, none, a());
    EXPECT_EQ(pr->mNumCol, 0u);
    EXPECT_EQ(pr->mJc[0], 0);
    EXPECT_EQ(pr->mIr, nullptr);
    for (auto* p : {pa, pb, none, pr}) neu_destroy_sparsity_pattern(p, a());
}

TEST_F(PatternTest, SumStoresCommonRowsOnceWithTheSum) {
    NeSparsityPattern* pa = makePattern(3, {{0, 2}, {}, {1}}, a());
    NeSparsityPattern* pb = makePattern(3, {{1, 2}, {0}, {}}, a());
    std::vector<double> va = {1, 2, 3}, vb = {10, 20, 30};
    // Column 0 has rows 0 and 2 in one operand and 1 and 2 in the other. Row 2 is shared, so six
    // input entries give five stored ones, and its value is 2 + 20 = 22.
    NeSparsityPattern* ps = neu_create_sum_sparsity_pattern(pa, pb, a());
    EXPECT_EQ(jcOf(ps), (std::vector<int32_t>{0, 3, 4, 5}));
    EXPECT_EQ(irOf(ps), (std::vector<int32_t>{0, 1, 2, 0, 1}));
    std::vector<double> vs(5), work(3, 0.0);
    NeRealVector s = view(vs), av = view(va), bv = view(vb), w = view(work);
    neu_fill_sum_pr(&s, ps, &av, pa, &bv, pb, &w);
    EXPECT_EQ(vs, (std::vector<double>{1, 10, 22, 30, 3}));
    for (auto* p : {pa, pb, ps}) neu_destroy_sparsity_pattern(p, a());
}

TEST_F(PatternTest, SumValuesKeepTheLastOfADuplicatedRow) {
    // Row 1 is listed twice in the first operand, with values 4 and 5. Within one operand the
    // later value replaces the earlier, so the result is 5 + 100 = 105; adding duplicates would
    // give 109.
    NeSparsityPattern* pa = makePattern(2, {{1, 1}}, a());
    NeSparsityPattern* pb = makePattern(2, {{1}}, a());
    NeSparsityPattern* pr = makePattern(2, {{1}}, a());
    std::vector<double> va = {4, 5}, vb = {100}, vr = {0}, work = {0, 0};
    NeRealVector r = view(vr), av = view(va), bv = view(vb), w = view(work);
    neu_fill_sum_pr(&r, pr, &av, pa, &bv, pb, &w);
    EXPECT_EQ(vr[0], 105.0);
    for (auto* p : {pa, pb, pr}) neu_destroy_sparsity_pattern(p, a());
}

TEST_F(PatternTest, SectionWindowAndValues) {
    // 4 x 3.
    NeSparsityPattern* p = makePattern(4, {{0, 1, 3}, {2}, {0, 2, 3}}, a());
    std::vector<double> values = {1, 2, 3, 4, 5, 6, 7};
    // Both ranges are half-open: rows 1 and 2, columns 0 and 1. A section is renumbered from its
    // corner, so input row 1 becomes row 0 and row 2 becomes row 1.
    NeSparsityPattern* s = neu_create_section_sparsity_pattern(p, 1, 3, 0, 2, a());
    EXPECT_EQ(s->mNumRow, 2u);
    EXPECT_EQ(s->mNumCol, 2u);
    EXPECT_EQ(jcOf(s), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(irOf(s), (std::vector<int32_t>{0, 1}));
    std::vector<double> sv(2);
    NeRealVector svv = view(sv), av = view(values);
    // The fill is not given the section's pattern. It relies on the same bounds that created the
    // section, so the values 2 and 4 land in the order of its entries.
    neu_fill_section_pr(&svv, &av, p, 1, 3, 0, 2);
    EXPECT_EQ(sv, (std::vector<double>{2, 4}));

    // A window takes the same kind of bounds but keeps the 4 x 3 shape and the original row
    // numbers. Column 0 lies outside and becomes empty, and row 0 of column 2 is dropped.
    NeSparsityPattern* w = neu_create_window_sparsity_pattern(p, 1, 4, 1, 3, a());
    EXPECT_EQ(w->mNumRow, 4u);
    EXPECT_EQ(w->mNumCol, 3u);
    EXPECT_EQ(jcOf(w), (std::vector<int32_t>{0, 0, 1, 3}));
    EXPECT_EQ(irOf(w), (std::vector<int32_t>{2, 2, 3}));

    // Equal column bounds are a valid empty range: the result has no columns but still has its one
    // start, 0.
    NeSparsityPattern* empty = neu_create_section_sparsity_pattern(p, 0, 4, 2, 2, a());
    EXPECT_EQ(empty->mNumCol, 0u);
    EXPECT_EQ(empty->mJc[0], 0);
    for (auto* q : {p, s, w, empty}) neu_destroy_sparsity_pattern(q, a());
}

TEST_F(PatternTest, RestrictionKeepsShapeAndSubmatrixCompacts) {
    NeSparsityPattern* p = makePattern(3, {{0, 1, 2}, {1}, {0, 2}}, a());
    std::vector<double> values = {1, 2, 3, 4, 5, 6};
    // Any nonzero byte selects, so the 2 for the last row counts just like a 1. Rows 0 and 2 and
    // columns 0 and 1 are selected.
    std::vector<unsigned char> rows = {1, 0, 2}, cols = {1, 1, 0};
    NeBoolVector r = view(rows), c = view(cols);
    NeSparsityPattern* res = neu_create_restriction_sparsity_pattern(p, &r, &c, a());
    EXPECT_EQ(res->mNumRow, 3u);
    EXPECT_EQ(res->mNumCol, 3u);
    EXPECT_EQ(jcOf(res), (std::vector<int32_t>{0, 2, 2, 2}));
    EXPECT_EQ(irOf(res), (std::vector<int32_t>{0, 2}));
    // The submatrix drops unselected rows and columns and renumbers the rest, so row 2 becomes row
    // 1. Column 1 is selected but has only the unselected row 1, so it stays as an empty column.
    NeSparsityPattern* sub = neu_create_submatrix_sparsity_pattern(p, &r, &c, a());
    EXPECT_EQ(sub->mNumRow, 2u);
    EXPECT_EQ(sub->mNumCol, 2u);
    EXPECT_EQ(jcOf(sub), (std::vector<int32_t>{0, 2, 2}));
    EXPECT_EQ(irOf(sub), (std::vector<int32_t>{0, 1}));
    std::vector<double> sv(2);
    NeRealVector svv = view(sv);
    neu_fill_submatrix_pr(&svv, values.data(), p, &r, &c);
    EXPECT_EQ(sv, (std::vector<double>{1, 3}));

    std::vector<unsigned char> noRows = {0, 0, 0};
    NeBoolVector nr = view(noRows);
    // A null selection stands for all columns. With no row selected, the three columns remain and
    // all their entries disappear.
    NeSparsityPattern* none = neu_create_submatrix_sparsity_pattern(p, &nr, nullptr, a());
    EXPECT_EQ(none->mNumRow, 0u);
    EXPECT_EQ(none->mNumCol, 3u);
    EXPECT_EQ(none->mJc[3], 0);
    for (auto* q : {p, res, sub, none}) neu_destroy_sparsity_pattern(q, a());
}

TEST_F(PatternTest, ConcatenationPaddingAndZeroRows) {
    NeSparsityPattern* pa = makePattern(2, {{0}, {0, 1}}, a());
    NeSparsityPattern* pb = makePattern(2, {{1}}, a());
    // The second operand's starts are shifted by the 3 entries of the first, so its end start 1
    // becomes 4. Row indices are simply joined.
    NeSparsityPattern* h = neu_create_hcat_sparsity_pattern(pa, pb, a());
    EXPECT_EQ(jcOf(h), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(irOf(h), (std::vector<int32_t>{0, 0, 1, 1}));
    NeSparsityPattern* right = neu_create_right_padded_sparsity_pattern(pa, 2, a());
    EXPECT_EQ(jcOf(right), (std::vector<int32_t>{0, 1, 3, 3, 3}));
    // Empty columns in front add leading zero starts, while empty columns behind repeat the last
    // one. Neither changes the row indices.
    NeSparsityPattern* left = neu_create_left_padded_sparsity_pattern(pa, 2, a());
    EXPECT_EQ(jcOf(left), (std::vector<int32_t>{0, 0, 0, 1, 3}));
    EXPECT_EQ(irOf(left), irOf(pa));
    // Padding by 0 must still give separate arrays, because the copy is changed in place below.
    NeSparsityPattern* copy = neu_create_left_padded_sparsity_pattern(pa, 0, a());
    EXPECT_NE(copy->mJc, pa->mJc);
    EXPECT_EQ(jcOf(copy), jcOf(pa));
    // Prepending works in place: each row index moves up by 3 and the row count goes from 2 to 5.
    // Appending afterwards raises the count to 6.
    neu_prepend_zero_rows_to_sparsity_pattern(copy, 3);
    EXPECT_EQ(copy->mNumRow, 5u);
    EXPECT_EQ(irOf(copy), (std::vector<int32_t>{3, 3, 4}));
    EXPECT_EQ(irOf(pa), (std::vector<int32_t>{0, 0, 1})) << "the copy is independent";
    neu_append_zero_rows_to_sparsity_pattern(copy, 1);
    EXPECT_EQ(copy->mNumRow, 6u);
    for (auto* q : {pa, pb, h, right, left, copy}) neu_destroy_sparsity_pattern(q, a());
}

struct SqueezeCase {
    const char* name;
    // Input: the row lists of each column, for a pattern of three rows, with the values below in
    // the same entry order.
    std::vector<std::vector<int32_t>> columns;
    std::vector<double> values;
    // Expected starts, row indices and values once the zeros are gone.
    std::vector<int32_t> jc;
    std::vector<int32_t> ir;
    std::vector<double> kept;
};

class SqueezeTest : public ::testing::TestWithParam<SqueezeCase> {};

TEST_P(SqueezeTest, RemovesExactZerosOnly) {
    const SqueezeCase& c = GetParam();
    CountingAllocator alloc;
    NeSparsityPattern* p = makePattern(3, c.columns, alloc.get());
    // The squeeze writes through the view, so it works on a copy of the constant test parameter.
    std::vector<double> values = c.values;
    NeRealVector v = view(values);
    neu_sparse_squeeze_zeros(p, &v);
    EXPECT_EQ(jcOf(p), c.jc);
    EXPECT_EQ(irOf(p), c.ir);
    // Only the view's length shrinks; the std::vector beneath keeps its size. The kept values are
    // therefore compared over the new length, not with the whole vector.
    ASSERT_EQ(v.mN, c.kept.size());
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
        // NaN does not compare equal to itself, so an equality check would fail even for a NaN
        // that was kept correctly.
        if (std::isnan(c.kept[k]))
            EXPECT_TRUE(std::isnan(values[k]));
        else
            EXPECT_EQ(values[k], c.kept[k]);
    }
    neu_destroy_sparsity_pattern(p, alloc.get());
    EXPECT_EQ(alloc.live, 0);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Negative zero compares equal to zero and is removed; NaN does not and stays. In
// FirstColumnAllZero both entries of column 0 go, so the 5 moves to slot 0 and the starts become
// 0, 0, 1. In EmptyColumnsAroundZeros only row 1 of the last column survives, so only the final
// start is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqueezeTest,
    ::testing::Values(
        SqueezeCase{"FirstColumnAllZero", {{0, 1}, {2}}, {0.0, -0.0, 5.0}, {0, 0, 1}, {2}, {5.0}},
        SqueezeCase{"NaNKeptNegativeZeroDropped",
                    {{0, 1, 2}},
                    {kNaN, -0.0, 1.0},
                    {0, 2},
                    {0, 2},
                    {kNaN, 1.0}},
        SqueezeCase{"EmptyColumnsAroundZeros",
                    {{}, {0}, {}, {1, 2}},
                    {0.0, 3.0, 0.0},
                    {0, 0, 0, 0, 1},
                    {1},
                    {3.0}},
        SqueezeCase{"NothingToRemove", {{0}, {1}}, {1.0, 2.0}, {0, 1, 2}, {0, 1}, {1.0, 2.0}},
        SqueezeCase{"AllZero", {{0}, {1, 2}}, {0.0, 0.0, 0.0}, {0, 0, 0}, {}, {}}),
    [](const ::testing::TestParamInfo<SqueezeCase>& info) { return info.param.name; });

// Every creating function, fed an allocator that refuses its k-th request for every k, returns
// null and leaves nothing behind, until it succeeds.
TEST(PatternAllocationFailure, EveryConstructionFailsCleanly) {
    // The operands come from their own allocator, so the refused index and the live count in a
    // sweep concern only the construction being tested. The makers capture them by reference, so
    // they are destroyed after the loop.
    CountingAllocator base;
    NeSparsityPattern* pa = makePattern(3, {{0, 2}, {1}, {0, 1, 2}}, base.get());
    NeSparsityPattern* pb = makePattern(3, {{1}, {0, 2}, {}}, base.get());
    std::vector<unsigned char> sel = {1, 0, 1};
    NeBoolVector s = view(sel);
    using Make = std::function<NeSparsityPattern*(NeAllocator*)>;
    std::vector<std::pair<const char*, Make>> makers = {
        {"create", [](NeAllocator* x) { return neu_create_sparsity_pattern(3, 2, 2, x); }},
        {"copy", [&](NeAllocator* x) { return neu_copy_sparsity_pattern(pa, x); }},
        {"identity", [](NeAllocator* x) { return neu_create_identity_sparsity_pattern(3, x); }},
        {"full", [](NeAllocator* x) { return neu_create_full_sparsity_pattern(2, 3, x); }},
        {"transpose", [&](NeAllocator* x) { return neu_create_transpose_sparsity_pattern(pa, x); }},
        {"product", [&](NeAllocator* x) { return neu_create_product_sparsity_pattern(pa, pb, x); }},
        {"sum", [&](NeAllocator* x) { return neu_create_sum_sparsity_pattern(pa, pb, x); }},
        {"section",
         [&](NeAllocator* x) { return neu_create_section_sparsity_pattern(pa, 0, 2, 1, 3, x); }},
        {"window",
         [&](NeAllocator* x) { return neu_create_window_sparsity_pattern(pa, 0, 2, 1, 3, x); }},
        {"restriction",
         [&](NeAllocator* x) { return neu_create_restriction_sparsity_pattern(pa, &s, &s, x); }},
        {"submatrix",
         [&](NeAllocator* x) { return neu_create_submatrix_sparsity_pattern(pa, &s, &s, x); }},
        {"hcat", [&](NeAllocator* x) { return neu_create_hcat_sparsity_pattern(pa, pb, x); }},
        {"right", [&](NeAllocator* x) { return neu_create_right_padded_sparsity_pattern(pa, 2, x); }},
        {"left", [&](NeAllocator* x) { return neu_create_left_padded_sparsity_pattern(pa, 2, x); }},
    };
    for (auto& [name, make] : makers) {
        // Each run gets a fresh allocator that refuses one request later than the run before,
        // until the maker returns a pattern. A request count above 0 shows that the maker really
        // drew on the allocator it was given.
        const FailureSweep sweep = checkAllocationFailures(make, neu_destroy_sparsity_pattern);
        EXPECT_TRUE(sweep.clean) << name;
        EXPECT_GT(sweep.requests, 0) << name;
    }
    neu_destroy_sparsity_pattern(pa, base.get());
    neu_destroy_sparsity_pattern(pb, base.get());
    EXPECT_EQ(base.live, 0);
}
