// Sparse matrices and matrix functions, against dense hand computations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "NeTestSupport.hpp"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeMatrixFunction.h"
#include "netsolver/netutil/NeSparseMatrix.h"

using namespace netutil_test;

namespace {

// Checks sparse matrix constructions, edits and conversions, and then matrix functions built from
// them, by expanding results to dense column-major arrays and comparing these with hand-worked
// values. One fixture supplies two small matrices and a counting allocator, and its teardown
// requires that every block was returned. The matrix function tests extend that fixture with leaf
// functions that scale a matrix by the input's time, wrap them in composites, and count how often
// a leaf is destroyed. Failure tests repeat the constructions with allocations that fail.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Column-major, with positions that are not stored shown as zero. A stored zero and a missing
// entry therefore look alike, which is why some tests also compare the column starts.
std::vector<double> dense(const NeSparseMatrix* a) {
    return toDense(a->mPattern, a->mValues->mX);
}

// The values follow the pattern order, column by column and down each column, and there must be as
// many of them as rows listed in columns. The caller owns the matrix and destroys it with the same
// allocator.
NeSparseMatrix* makeMatrix(uint32_t rows, const std::vector<std::vector<int32_t>>& columns,
                           const std::vector<double>& values, NeAllocator* allocator) {
    NeSparsityPattern* p = makePattern(rows, columns, allocator);
    NeSparseMatrix* a = neu_create_sparse_matrix(uint32_t(values.size()), rows, p->mNumCol,
                                                 allocator);
    // Fills the pattern of a from p. The two stay separate, so p can be destroyed below while a
    // lives on.
    neu_sp_equals_sp(a->mPattern, p);
    for (std::size_t k = 0; k < values.size(); ++k) a->mValues->mX[k] = values[k];
    neu_destroy_sparsity_pattern(p, allocator);
    return a;
}

// Holds one square and one 3 x 2 matrix, so that A * B is defined and the row and column counts of
// B cannot be confused.
class SparseMatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A = [1 0 4; 0 3 0; 2 0 5], B = [0 6; 7 0; 0 8]
        mA = makeMatrix(3, {{0, 2}, {1}, {0, 2}}, {1, 2, 3, 4, 5}, al());
        // Values run by columns: 7 is row 1 of the first column, 6 and 8 are rows 0 and 2 of the
        // second.
        mB = makeMatrix(3, {{1}, {0, 2}}, {7, 6, 8}, al());
    }
    void TearDown() override {
        neu_destroy_sparse_matrix(mA, al());
        neu_destroy_sparse_matrix(mB, al());
        // Checked after A and B are gone, so a matrix that a test created and did not destroy
        // shows up here.
        EXPECT_EQ(mAlloc.live, 0) << "blocks left behind";
    }
    NeAllocator* al() { return mAlloc.get(); }
    CountingAllocator mAlloc;
    NeSparseMatrix* mA = nullptr;
    NeSparseMatrix* mB = nullptr;
};

}  // namespace

TEST_F(SparseMatrixTest, ConstructionsMatchDense) {
    std::vector<double> a = dense(mA), b = dense(mB);
    NeSparseMatrix* t = neu_create_transpose_sparse_matrix(mA, al());
    // The columns of the transpose are the rows of A, so the dense array reads A row by row.
    std::vector<double> at = {1, 0, 4, 0, 3, 0, 2, 0, 5};
    EXPECT_EQ(dense(t), at);
    NeSparseMatrix* s = neu_create_sum_sparse_matrix(mA, t, al());
    std::vector<double> sum(9);
    for (int k = 0; k < 9; ++k) sum[k] = a[k] + at[k];
    EXPECT_EQ(dense(s), sum);
    NeSparseMatrix* p = neu_create_product_sparse_matrix(mA, mB, al());
    // The result is [0 38; 21 0; 0 52]; 38, for example, is 1 * 6 + 4 * 8.
    EXPECT_EQ(dense(p), denseProduct(a, b, 3, 3, 2));
    // The bounds are half-open, so 1 to 3 selects indices 1 and 2 in both directions and leaves [3
    // 0; 0 5].
    NeSparseMatrix* sec = neu_create_section_sparse_matrix(mA, 1, 3, 1, 3, al());
    EXPECT_EQ(dense(sec), (std::vector<double>{3, 0, 0, 5}));
    NeSparseMatrix* h = neu_create_hcat_sparse_matrix(mA, mB, al());
    std::vector<double> cat = a;
    // In column-major order, placing B to the right of A is the same as appending its array.
    cat.insert(cat.end(), b.begin(), b.end());
    EXPECT_EQ(dense(h), cat);
    NeSparseMatrix* r = neu_create_right_padded_sparse_matrix(mB, 2, al());
    EXPECT_EQ(r->mPattern->mNumCol, 4u);
    std::vector<double> padded = b;
    // Two empty columns of height 3 add six zeros to the six values of B.
    padded.resize(12, 0.0);
    EXPECT_EQ(dense(r), padded);
    NeSparseMatrix* id = neu_create_identity_sparse_matrix(3, al());
    NeSparseMatrix* same = neu_create_product_sparse_matrix(id, mA, al());
    EXPECT_EQ(dense(same), a);
    NeSparseMatrix* c = neu_copy_sparse_matrix(mA, al());
    // Writing to the copy and then reading A shows that the copy has a value array of its own.
    c->mValues->mX[0] = 100.0;
    EXPECT_EQ(mA->mValues->mX[0], 1.0);
    // The results are independent matrices, so they can be freed in any order, but it has to
    // happen before TearDown counts the blocks.
    for (auto* m : {t, s, p, sec, h, r, id, same, c}) neu_destroy_sparse_matrix(m, al());
}

TEST_F(SparseMatrixTest, RowColumnAndElementEdits) {
    NeSparseMatrix* noRow = neu_remove_row(mA, 1, al());
    EXPECT_EQ(noRow->mPattern->mNumRow, 2u);
    // Row 1 held the only entry of the middle column. The column stays, now empty, as removing a
    // row must not change the number of columns.
    EXPECT_EQ(dense(noRow), (std::vector<double>{1, 2, 0, 0, 4, 5}));
    NeSparseMatrix* noCol = neu_remove_col(mA, 0, al());
    EXPECT_EQ(dense(noCol), (std::vector<double>{0, 3, 0, 4, 0, 5}));
    NeSparseMatrix* row = neu_extract_row(mA, 2, al());
    EXPECT_EQ(dense(row), (std::vector<double>{2, 0, 5}));
    NeSparseMatrix* col = neu_extract_col(mA, 2, al());
    EXPECT_EQ(dense(col), (std::vector<double>{4, 0, 5}));
    // The index is a position in the value array, not a row or column. Position 2 holds the 3.
    NeSparseMatrix* lessOne = neu_remove_element(mA, 2, al());  // the only entry of column 1
    EXPECT_EQ(jcOf(lessOne->mPattern), (std::vector<int32_t>{0, 2, 2, 4}));
    EXPECT_EQ(dense(lessOne), (std::vector<double>{1, 0, 2, 0, 0, 0, 4, 0, 5}));
    // A non-zero byte selects the index. The same selection serves rows and columns here, giving
    // [1 4; 2 5], or 1, 2, 4, 5 by columns.
    std::vector<unsigned char> rows = {1, 0, 1};
    NeBoolVector sel = view(rows);
    NeSparseMatrix* sub = neu_create_sparse_submatrix(mA, &sel, &sel, al());
    EXPECT_EQ(dense(sub), (std::vector<double>{1, 2, 4, 5}));
    for (auto* m : {noRow, noCol, row, col, lessOne, sub}) neu_destroy_sparse_matrix(m, al());
}

TEST_F(SparseMatrixTest, CleanKeepsNaNAndDropsNegativeZero) {
    // The first column is (-0.0, NaN), the second (0.0, 2.0). Negative zero compares equal to zero
    // and is dropped, while NaN compares unequal to everything and stays, so one entry in row 1
    // survives per column.
    NeSparseMatrix* m = makeMatrix(2, {{0, 1}, {0, 1}}, {-0.0, kNaN, 0.0, 2.0}, al());
    NeSparseMatrix* c = neu_clean_sparse_matrix(m, al());
    EXPECT_EQ(jcOf(c->mPattern), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(irOf(c->mPattern), (std::vector<int32_t>{1, 1}));
    // NaN is not equal to itself, so this needs isnan rather than a comparison.
    EXPECT_TRUE(std::isnan(c->mValues->mX[0]));
    EXPECT_EQ(c->mValues->mX[1], 2.0);
    EXPECT_EQ(m->mValues->mN, 4u) << "the operand is untouched";
    neu_destroy_sparse_matrix(m, al());
    neu_destroy_sparse_matrix(c, al());
}

TEST_F(SparseMatrixTest, RowMapThatReversesRowsKeepsRowsAscending) {
    // Sends row 0 to 3, 1 to 2 and 2 to 1. The first column's rows 0, 2 become 3, 1, so they have
    // to be sorted to 1, 3 and the values moved with them, from (1, 2) to (2, 1).
    std::vector<int32_t> reverse = {3, 2, 1};
    NeIntVector map = view(reverse);
    // Four rows, one more than A, because the map reaches row 3 and leaves row 0 without a source.
    NeSparseMatrix* r = neu_create_sm_of_rows(4, &map, mA, al());
    EXPECT_EQ(r->mPattern->mNumRow, 4u);
    EXPECT_TRUE(rowsAscend(r->mPattern));
    // Row i of A is row map[i] of the result.
    std::vector<double> a = dense(mA), d = dense(r);
    // The result has height 4 and A height 3, hence the different strides. This pairs each value
    // with its mapped row, which catches rows sorted without their values.
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(d[reverse[i] + 4 * j], a[i + 3 * j]);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(d[0 + 4 * j], 0.0);
    neu_destroy_sparse_matrix(r, al());
}

TEST_F(SparseMatrixTest, FullConversions) {
    // The transpose stored by columns is B read row by row.
    NeRealVector* full = neu_create_full_from_sparse_transpose(mB, al());
    // B row by row: [0 6; 7 0; 0 8].
    EXPECT_EQ(std::vector<double>(full->mX, full->mX + full->mN),
              (std::vector<double>{0, 6, 7, 0, 0, 8}));
    neu_destroy_real_vector(full, al());

    // Column-major 3 x 3 with leading dimension 3.
    std::vector<double> values = {1, 0, 1e-9, 0, 5, 0, 2, 0, 3};
    NeRealVector v = view(values);
    // The first column keeps 1 and loses 0 and 1e-9, the second keeps 5, the third keeps 2 and 3,
    // so the column starts are 0, 1, 2, 4.
    NeSparseMatrix* tol = neu_create_sm_from_full_section_with_tol(&v, 3, 3, 0, 3, 0, 3, al(),
                                                                    1e-6);
    EXPECT_EQ(jcOf(tol->mPattern), (std::vector<int32_t>{0, 1, 2, 4}));
    // Zero is not below a tolerance of zero, so the section [5 0; 0 3] is stored with its two
    // zeros: 4 entries.
    NeSparseMatrix* all = neu_create_sm_from_full_section_with_tol(&v, 3, 3, 1, 3, 1, 3, al(),
                                                                    0.0);
    EXPECT_EQ(all->mValues->mN, 4u) << "tolerance 0 keeps zeros";
    EXPECT_EQ(dense(all), (std::vector<double>{5, 0, 0, 3}));
    // An empty column range is valid input. The result has no columns, but its array of column
    // starts still holds the leading 0.
    NeSparseMatrix* none = neu_create_sm_from_full_section_with_tol(&v, 3, 3, 0, 3, 2, 2, al(),
                                                                     0.0);
    EXPECT_EQ(none->mPattern->mNumCol, 0u);
    EXPECT_EQ(none->mPattern->mJc[0], 0);
    for (auto* m : {tol, all, none}) neu_destroy_sparse_matrix(m, al());
}

TEST_F(SparseMatrixTest, AssembleSharesArraysAndDisassembleFreesOnlyRecords) {
    long before = mAlloc.live;
    // Makes new pattern and value records that point to A's arrays, so the result must not outlive
    // A and writes through it would change A.
    NeSparseMatrix* m = neu_assemble_sparse_matrix(mA->mPattern, mA->mValues, al());
    EXPECT_EQ(m->mPattern->mJc, mA->mPattern->mJc);
    EXPECT_EQ(m->mValues->mX, mA->mValues->mX);
    EXPECT_NE(m->mPattern, mA->mPattern);
    // neu_destroy_sparse_matrix would free the shared arrays here, and TearDown would then free
    // them a second time through A.
    neu_disassemble_sparse_matrix(m, al());
    EXPECT_EQ(mAlloc.live, before);
}

TEST(SparseMatrixFailure, ConstructionsFailCleanly) {
    CountingAllocator base;
    // The operand comes from its own allocator, so the failing allocations are those of the
    // construction under test and the operand survives each attempt. It is square so that it can
    // be multiplied by itself.
    NeSparseMatrix* a = makeMatrix(3, {{0, 2}, {1}, {0, 2}}, {1, 2, 3, 4, 5}, base.get());
    std::vector<int32_t> reverse = {2, 1, 0};
    NeIntVector map = view(reverse);
    using Make = std::function<NeSparseMatrix*(NeAllocator*)>;
    // The lambdas refer to a and map, which therefore have to stay alive until the loop is done.
    std::vector<std::pair<const char*, Make>> makers = {
        {"create", [](NeAllocator* x) { return neu_create_sparse_matrix(4, 3, 3, x); }},
        {"copy", [&](NeAllocator* x) { return neu_copy_sparse_matrix(a, x); }},
        {"transpose", [&](NeAllocator* x) { return neu_create_transpose_sparse_matrix(a, x); }},
        {"sum", [&](NeAllocator* x) { return neu_create_sum_sparse_matrix(a, a, x); }},
        {"product", [&](NeAllocator* x) { return neu_create_product_sparse_matrix(a, a, x); }},
        {"removeRow", [&](NeAllocator* x) { return neu_remove_row(a, 1, x); }},
        {"removeElement", [&](NeAllocator* x) { return neu_remove_element(a, 1, x); }},
        {"clean", [&](NeAllocator* x) { return neu_clean_sparse_matrix(a, x); }},
        {"rows", [&](NeAllocator* x) { return neu_create_sm_of_rows(3, &map, a, x); }},
    };
    for (auto& [name, make] : makers) {
        EXPECT_TRUE(checkAllocationFailures(make, neu_destroy_sparse_matrix).clean) << name;
    }
    // Assembly shares the arrays of a, so it is swept separately with the matching disassemble
    // call; the destroy function used in the loop would free arrays that a still needs.
    EXPECT_TRUE(checkAllocationFailures(
                    [&](NeAllocator* x) {
                        return neu_assemble_sparse_matrix(a->mPattern, a->mValues, x);
                    },
                    neu_disassemble_sparse_matrix)
                    .clean);
    neu_destroy_sparse_matrix(a, base.get());
    EXPECT_EQ(base.live, 0);
}

// ---- Matrix functions ---------------------------------------------------------------------

namespace {

// A leaf whose values are its base values times the input's time; its inputs carry its tag as
// the number of inputs, so a composite's input shows which operand made it.
struct Leaf {
    NeMatrixFunction mFunction;
    // Owned by the leaf and freed in destroy. The pattern in mFunction points into it, so both end
    // together.
    NeSparseMatrix* mMatrix;
    NeAllocator* mAllocator;
    uint64_t mTag;
    // Points to a counter outside the leaf, which can still be read after the leaf has been
    // deleted.
    int* mDestroyed;

    // out needs one value for each stored entry of the matrix, in pattern order, and the input
    // must have at least one time.
    static void evaluate(const NeSystemInput* input, NeRealVector* out, void* data) {
        Leaf* leaf = static_cast<Leaf*>(data);
        for (uint32_t k = 0; k < leaf->mMatrix->mValues->mN; ++k)
            out->mX[k] = leaf->mMatrix->mValues->mX[k] * input->mT.mX[0];
    }
    // The tag ends up as the length of mU, which the sum test reads back to see which operand
    // supplied the input.
    static NeSystemInput* createInput(NeMatrixFunction* f) {
        Leaf* leaf = static_cast<Leaf*>(f->mData);
        return neu_create_system_input(leaf->mAllocator, {0, 0, 1, leaf->mTag, leaf->mTag, 0, 0});
    }
    // f is a member of the leaf, so it is gone once this returns. The matrix is freed first, while
    // the leaf still holds the pointers needed for it.
    static void destroy(NeMatrixFunction* f) {
        Leaf* leaf = static_cast<Leaf*>(f->mData);
        ++*leaf->mDestroyed;
        neu_destroy_sparse_matrix(leaf->mMatrix, leaf->mAllocator);
        delete leaf;
    }
    // Takes over m: destroying the returned function also destroys the matrix. The result is
    // released through its mDestroy, not by delete.
    static NeMatrixFunction* make(NeSparseMatrix* m, NeAllocator* allocator, uint64_t tag,
                                  int* destroyed) {
        Leaf* leaf = new Leaf{{}, m, allocator, tag, destroyed};
        // The leaf stores its own address as the data pointer, which is how the static callbacks
        // find it again.
        leaf->mFunction = {leaf, m->mPattern, evaluate, createInput, destroy};
        return &leaf->mFunction;
    }
};

std::vector<double> evaluateDense(NeMatrixFunction* f, double time, NeAllocator* allocator) {
    // The function creates its own input, as the sizes it needs depend on the leaves inside it.
    NeSystemInput* input = f->mCreateInput(f);
    input->mT.mX[0] = time;
    // The last column start is the number of stored entries, which is the output length the
    // function expects.
    NeRealVector* out = neu_create_real_vector(uint32_t(f->mPattern->mJc[f->mPattern->mNumCol]),
                                               allocator);
    f->mEvaluate(input, out, f->mData);
    std::vector<double> d = toDense(f->mPattern, out->mX);
    neu_destroy_real_vector(out, allocator);
    neu_destroy_system_input(input, allocator);
    return d;
}

// Adds leaves made from copies of A and B. A composite can then destroy its leaves while the
// originals remain for the expected values and for TearDown.
class MatrixFunctionTest : public SparseMatrixTest {
protected:
    NeMatrixFunction* leafA(uint64_t tag = 1) {
        return Leaf::make(neu_copy_sparse_matrix(mA, al()), al(), tag, &mDestroyed);
    }
    NeMatrixFunction* leafB(uint64_t tag = 2) {
        return Leaf::make(neu_copy_sparse_matrix(mB, al()), al(), tag, &mDestroyed);
    }
    // Counts destroyed leaves across the whole test unless the test sets it back to zero.
    int mDestroyed = 0;
};

}  // namespace

TEST_F(MatrixFunctionTest, CompositesEvaluateLikeDenseAlgebra) {
    const double t = 2.0;
    std::vector<double> a = dense(mA), b = dense(mB), at(9), bt(6);
    for (int k = 0; k < 9; ++k) at[k] = a[k] * t;
    for (int k = 0; k < 6; ++k) bt[k] = b[k] * t;

    // The operands get different tags, 1 and 7, so the length of the input's mU tells which of
    // them created it.
    NeMatrixFunction* sum = neu_create_matrix_plus_matrix_function(leafA(1), leafA(7), al());
    std::vector<double> twice(9);
    for (int k = 0; k < 9; ++k) twice[k] = 2 * at[k];
    EXPECT_EQ(evaluateDense(sum, t, al()), twice);
    NeSystemInput* input = sum->mCreateInput(sum);
    EXPECT_EQ(input->mU.mN, 7u) << "a sum's input is sized for G";
    neu_destroy_system_input(input, al());
    // Destroying the composite destroys both leaves; the test must not destroy them itself.
    sum->mDestroy(sum);

    NeMatrixFunction* product = neu_create_matrix_times_matrix_function(leafA(), leafB(), al());
    // Both factors are scaled by the time, so the product grows with its square: the entry 38 of A
    // * B becomes 38 * 4 = 152 at t = 2.
    EXPECT_EQ(evaluateDense(product, t, al()), denseProduct(at, bt, 3, 3, 2));
    product->mDestroy(product);

    // The constant factor does not follow the time, so the same entry is 76 here. Its pattern and
    // values are borrowed from A and not destroyed with the function.
    NeMatrixFunction* left = neu_create_constant_matrix_times_matrix_function(
        mA->mPattern, mA->mValues, leafB(), al());
    EXPECT_EQ(evaluateDense(left, t, al()), denseProduct(a, bt, 3, 3, 2));
    left->mDestroy(left);

    NeMatrixFunction* right = neu_create_matrix_times_constant_matrix_function(
        leafA(), mB->mPattern, mB->mValues, al());
    EXPECT_EQ(evaluateDense(right, t, al()), denseProduct(at, b, 3, 3, 2));
    right->mDestroy(right);
    // Two leaves each from the sum and the product and one each from the two constant products
    // make six.
    EXPECT_EQ(mDestroyed, 6);
}

TEST_F(MatrixFunctionTest, ScaleByMinusOneNegatesOnTheOperandsPattern) {
    NeMatrixFunction* f = leafA();
    // Taken before the function is wrapped, to show that scaling reuses this very pattern instead
    // of copying it.
    NeSparsityPattern* pattern = f->mPattern;
    NeMatrixFunction* neg = neu_create_scale_matrix_function(f, al(), -1.0);
    EXPECT_EQ(neg->mPattern, pattern);
    std::vector<double> expected = dense(mA);
    // The factor -1 times the time 3. Empty positions become -0.0 in this array, which still
    // compares equal to 0.0.
    for (auto& v : expected) v = -3.0 * v;
    EXPECT_EQ(evaluateDense(neg, 3.0, al()), expected);
    neg->mDestroy(neg);
    EXPECT_EQ(mDestroyed, 1);
}

TEST_F(MatrixFunctionTest, NestedCompositesDestroyEveryLeafOnceAndKeepConstants) {
    NeMatrixFunction* inner = neu_create_matrix_plus_matrix_function(leafA(), leafA(), al());
    // Halving A + A gives A again at t = 1, so the expected result reduces to A * A * B. The inner
    // function now belongs to the scaled one.
    NeMatrixFunction* scaled = neu_create_scale_matrix_function(inner, al(), 0.5);
    NeMatrixFunction* outer = neu_create_constant_matrix_times_matrix_function(
        mA->mPattern, mA->mValues, scaled, al());
    NeMatrixFunction* top = neu_create_matrix_times_matrix_function(outer, leafB(), al());
    std::vector<double> a = dense(mA), b = dense(mB);
    // (A · (0.5 (2A) · 1)) · (B · 1) at t = 1.
    EXPECT_EQ(evaluateDense(top, 1.0, al()),
              denseProduct(denseProduct(a, a, 3, 3, 3), b, 3, 3, 2));
    top->mDestroy(top);
    // Two leaves in the sum and one for B. One call on the outermost function has to reach them
    // through every level exactly once.
    EXPECT_EQ(mDestroyed, 3);
    EXPECT_EQ(mA->mValues->mX[4], 5.0) << "the constant matrix stays valid";
}

TEST_F(MatrixFunctionTest, FailedConstructionDestroysItsOperands) {
    for (long failAt = 0; failAt < 3; ++failAt) {
        mDestroyed = 0;
        // A fresh allocator per round makes failAt hit the first, second and third request in
        // turn. The leaves use the fixture's allocator and are not affected.
        CountingAllocator failing;
        failing.failAt = failAt;
        NeMatrixFunction* f = leafA();
        NeMatrixFunction* g = leafA();
        EXPECT_EQ(neu_create_matrix_plus_matrix_function(f, g, failing.get()), nullptr);
        // The operands are taken over even when the construction fails, so the caller must not
        // destroy them after a null result.
        EXPECT_EQ(mDestroyed, 2);
        EXPECT_EQ(failing.live, 0);
    }
    mDestroyed = 0;
    EXPECT_EQ(neu_create_scale_matrix_function(nullptr, al(), 2.0), nullptr);
    // A null operand makes the construction fail as well, and the valid one is still destroyed.
    // That allows nested calls whose inner construction may have failed.
    EXPECT_EQ(neu_create_matrix_times_matrix_function(leafA(), nullptr, al()), nullptr);
    EXPECT_EQ(mDestroyed, 1);
}
