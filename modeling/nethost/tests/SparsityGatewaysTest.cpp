// Rows 7 to 17 of "ne_kqi", the sparsity tests, on seeded random sparse matrices against dense
// arithmetic done here; the three outputs of the rows that give three are compared with each
// other, and wrong counts, kinds, shapes and ranges give "pmc:cx:" errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nethost/tests/NetHostTestSupport.hpp"
#include "testutil/Random.hpp"

using namespace nethost_test;

namespace {

// Runs each sparsity row on host sparse matrices and compares the result with the same operation
// done by plain loops on a dense copy. The data starts as a Dense, goes through sparseOf into the
// host form, then through callRow, and denseOf brings the output back for an exact comparison. The
// dense form cannot show zeros that are stored explicitly, so several tests also compare the count
// from storedOf. A second, table-driven suite names faulty inputs by string and expects one exact
// error id for each call.
enum Row {
    // The enumerators carry the row numbers that callRow is given, counting up from Sum = 7 to
    // TimesVectorArray = 17, so their order must follow the rows: Section is 12, Window 13 and
    // Squeeze 16.
    Sum = 7, Product, Transpose, TimesVector, TimesVectorWork, Section, Window, Submatrix, Restriction,
    Squeeze, TimesVectorArray
};

// A dense matrix, column-major.
struct Dense {
    std::size_t m = 0, n = 0;
    std::vector<double> a;
    Dense() = default;
    Dense(std::size_t m, std::size_t n) : m(m), n(n), a(m * n, 0.0) {}
    // Entry (i, j), both from 0, lies at i + j * m: in a 3 x 2 matrix, (2, 1) is element 5.
    // Nothing checks the range, so callers must keep i < m and j < n.
    double& operator()(std::size_t i, std::size_t j) { return a[i + j * m]; }
    double operator()(std::size_t i, std::size_t j) const { return a[i + j * m]; }
    // Exact comparison of doubles is right here because the tests use small integers, whose sums
    // and products have no rounding.
    bool operator==(Dense const& o) const { return m == o.m && n == o.n && a == o.a; }
};

// GoogleTest prints a Dense through this operator when a comparison fails; the values come out
// column by column, not row by row.
std::ostream& operator<<(std::ostream& os, Dense const& d) {
    os << d.m << "x" << d.n << " [";
    for (double v : d.a) os << v << " ";
    return os << "]";
}

// About a third of the entries set, each a small integer so that sums and products are exact;
// some of them 1, which row 16 removes.
Dense randomDense(pmtest::Random& r, std::size_t m, std::size_t n) {
    Dense d(m, n);
    // The last draw can itself give 0, which leaves the entry unset. The number of draws depends
    // on the values drawn, so any change here alters all data that a test takes later from the
    // same generator.
    for (double& v : d.a)
        if (r.integer(0, 2) == 0) v = static_cast<double>(r.integer(-4, 4) == 0 ? 1 : r.integer(-4, 4));
    return d;
}

// The host sparse matrix of the non-zeros of d.
cxArray* sparseOf(Dense const& d) {
    // Compressed columns: jc[j] to jc[j + 1] - 1 are the positions in ir and pr that belong to
    // column j. A 3 x 4 matrix with 1 at (0, 0) and 2 at (2, 3) gives jc = {0, 1, 1, 1, 2}, ir =
    // {0, 2} and pr = {1, 2}.
    std::vector<size_t> jc{0}, ir;
    std::vector<double> pr;
    // Columns must be the outer loop and rows the inner one, so that the entries are grouped by
    // column with rising row indices.
    for (std::size_t j = 0; j < d.n; ++j) {
        for (std::size_t i = 0; i < d.m; ++i)
            if (d(i, j) != 0) {
                ir.push_back(i);
                pr.push_back(d(i, j));
            }
        // Pushed for empty columns too, where it repeats the previous start; jc thus ends with n +
        // 1 elements.
        jc.push_back(ir.size());
    }
    return sparse(d.m, d.n, ir.size(), jc, ir, pr);
}

// The dense form of a host sparse matrix, checking its structure on the way.
Dense denseOf(cxArray const* s) {
    EXPECT_TRUE(cxIsSparse(s));
    Dense d(cxGetM(s), cxGetN(s));
    // A failed EXPECT does not stop the function, so this return keeps the column starts of a
    // non-sparse array from being read.
    if (!cxIsSparse(s)) return d;
    EXPECT_EQ(cxGetJc(s)[0], 0u);
    for (std::size_t j = 0; j < d.n; ++j)
        for (std::size_t k = cxGetJc(s)[j]; k < cxGetJc(s)[j + 1]; ++k) {
            EXPECT_LT(cxGetIr(s)[k], d.m);
            // Adding instead of assigning makes a row index stored twice in a column show up as a
            // wrong sum.
            d(cxGetIr(s)[k], j) += cxGetPr(s)[k];
        }
    return d;
}

// The last column start is the number of stored entries, and it counts explicit zeros as well.
std::size_t storedOf(cxArray const* s) { return cxGetJc(s)[cxGetN(s)]; }

// Both operands must have the same shape, as b is read at the positions of a.
Dense plus(Dense const& a, Dense const& b) {
    Dense c(a.m, a.n);
    for (std::size_t k = 0; k < a.a.size(); ++k) c.a[k] = a.a[k] + b.a[k];
    return c;
}

// Needs a.n == b.m. Entries are at most 4 in size and the largest inner dimension is 20, so no sum
// exceeds 320 and the result is exact.
Dense times(Dense const& a, Dense const& b) {
    Dense c(a.m, b.n);
    for (std::size_t i = 0; i < a.m; ++i)
        for (std::size_t j = 0; j < b.n; ++j)
            for (std::size_t k = 0; k < a.n; ++k) c(i, j) += a(i, k) * b(k, j);
    return c;
}

Dense transposed(Dense const& a) {
    Dense t(a.n, a.m);
    for (std::size_t i = 0; i < a.m; ++i)
        for (std::size_t j = 0; j < a.n; ++j) t(j, i) = a(i, j);
    return t;
}

// Gives y0 + a * x; y0 must have a.m elements and x a.n.
std::vector<double> affine(std::vector<double> const& y0, Dense const& a, std::vector<double> const& x) {
    std::vector<double> y = y0;
    for (std::size_t i = 0; i < a.m; ++i)
        for (std::size_t j = 0; j < a.n; ++j) y[i] += a(i, j) * x[j];
    return y;
}

std::vector<double> randomVector(pmtest::Random& r, std::size_t n) {
    std::vector<double> v(n);
    for (double& e : v) e = static_cast<double>(r.integer(-5, 5));
    return v;
}

cxArray* column(std::vector<double> const& v) { return numeric(v.size(), 1, v); }
cxArray* scalar(double v) { return cxCreateDoubleScalar(v); }

// One parameter set: 3 x 9 x 2 makes A 3 x 9, the second factor 9 x 2 and their product 3 x 2.
struct Shape {
    std::size_t m, n, k;  // A is m x n, B is n x k for the product (m x n for the sum)
    std::uint64_t seed;
};

std::ostream& operator<<(std::ostream& os, Shape const& s) {
    return os << s.m << "x" << s.n << "x" << s.k << " seed " << s.seed;
}

// GoogleTest builds a new fixture for each test and shape, so every test starts its random
// sequence afresh from the seed and does not depend on which tests ran before.
class SparsityRows : public NetHostTest, public ::testing::WithParamInterface<Shape> {
protected:
    SparsityRows() : random(GetParam().seed) {}

    // The dense form of the one output of a row that must return.
    Dense dense(int row, std::vector<cxArray const*> const& inputs) {
        // On a failed call the result is an empty 0 x 0 Dense, so no missing output is read and
        // the caller's comparison can still run.
        cxe::CallResult r = callRow(row, 1, inputs);
        EXPECT_TRUE(r.ok()) << "row " << row << ": " << errorId(r);
        return r.ok() ? denseOf(r.output(0)) : Dense();
    }

    // Calls the row, which must return nlhs equal outputs; gives the first.
    cxe::CallResult callThree(int row, std::vector<cxArray const*> const& inputs) {
        cxe::CallResult r = callRow(row, 3, inputs);
        EXPECT_TRUE(r.ok()) << errorId(r);
        // The failed result goes back to the caller, which has to check ok() itself before it
        // reads an output.
        if (!r.ok()) return r;
        EXPECT_TRUE(cxAreMatricesEqual(r.output(0), r.output(1)));
        EXPECT_TRUE(cxAreMatricesEqual(r.output(0), r.output(2)));
        // Compares pointers, not contents: the first two outputs must be separate arrays.
        EXPECT_NE(r.output(0), r.output(1));
        return r;
    }

    // The order of draws within a test decides its data; a draw inserted early changes everything
    // after it.
    pmtest::Random random;
};

TEST_P(SparsityRows, SumProductAndTransposeMatchDenseArithmetic) {
    Shape const s = GetParam();
    Dense const a = randomDense(random, s.m, s.n);
    Dense const b = randomDense(random, s.m, s.n);
    Dense const c = randomDense(random, s.n, s.k);
    Owned as = own(sparseOf(a)), bs = own(sparseOf(b)), cs = own(sparseOf(c));

    cxe::CallResult sum = callThree(Sum, {as.get(), bs.get()});
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(denseOf(sum.output(0)), plus(a, b));

    cxe::CallResult product = callThree(Product, {as.get(), cs.get()});
    ASSERT_TRUE(product.ok());
    EXPECT_EQ(denseOf(product.output(0)), times(a, c));

    cxe::CallResult transpose = callThree(Transpose, {as.get()});
    ASSERT_TRUE(transpose.ok());
    EXPECT_EQ(denseOf(transpose.output(0)), transposed(a));
    // sparseOf stores only non-zeros, so an equal count shows that the transpose added no explicit
    // zeros, which denseOf would not reveal.
    EXPECT_EQ(storedOf(transpose.output(0)), storedOf(as.get()));
}

TEST_P(SparsityRows, MatrixVectorRowsGiveY0PlusAxAsAColumn) {
    Shape const s = GetParam();
    Dense const a = randomDense(random, s.m, s.n);
    std::vector<double> const y0 = randomVector(random, s.m), x = randomVector(random, s.n);
    // y0 goes in as a column and x as a row, while the result is expected to be a column.
    Owned as = own(sparseOf(a)), y0a = own(column(y0)), xa = own(row(x));
    std::vector<double> const expected = affine(y0, a, x);
    for (int r : {TimesVector, TimesVectorWork}) {
        cxe::CallResult out = callThree(r, {y0a.get(), as.get(), xa.get()});
        ASSERT_TRUE(out.ok()) << "row " << r;
        EXPECT_EQ(cxGetM(out.output(0)), s.m);
        EXPECT_EQ(cxGetN(out.output(0)), 1u);
        EXPECT_EQ(valuesOf(out.output(0)), expected) << "row " << r;
    }
    // Row 17 reads x from pieces of any shape, in order.
    std::size_t const cut = s.n / 2;
    // With n = 1 the cut is 0, so the first piece is an empty 1 x 0 array and the second holds all
    // of x. With n = 9 the pieces are a row of 4 and a column of 5.
    Owned first = own(numeric(1, cut, std::vector<double>(x.begin(), x.begin() + cut)));
    Owned rest = own(column(std::vector<double>(x.begin() + cut, x.end())));
    cxe::CallResult pieces = callThree(TimesVectorArray, {y0a.get(), as.get(), first.get(), rest.get()});
    ASSERT_TRUE(pieces.ok());
    EXPECT_EQ(valuesOf(pieces.output(0)), expected);
    // The input y0 is left as it was.
    EXPECT_EQ(valuesOf(y0a.get()), y0);
}

TEST_P(SparsityRows, SectionsAndWindowsTakeOneBasedInclusiveRanges) {
    Shape const s = GetParam();
    Dense const a = randomDense(random, s.m, s.n);
    Owned as = own(sparseOf(a));
    // r1 lies in 1..m and r2 in r1..m, and the columns likewise, so the range holds at least one
    // entry and stays inside the matrix.
    std::size_t const r1 = 1 + static_cast<std::size_t>(random.integer(0, s.m - 1));
    std::size_t const r2 = static_cast<std::size_t>(random.integer(r1, s.m));
    std::size_t const c1 = 1 + static_cast<std::size_t>(random.integer(0, s.n - 1));
    std::size_t const c2 = static_cast<std::size_t>(random.integer(c1, s.n));
    // Fractions are cut off.
    Owned r1a = own(scalar(r1 + 0.75)), r2a = own(scalar(r2 + 0.5)), c1a = own(scalar(c1)), c2a = own(scalar(c2));
    // The section shrinks to the chosen range; the window keeps the full size and is zero outside
    // it.
    Dense section(r2 - r1 + 1, c2 - c1 + 1), window(s.m, s.n);
    for (std::size_t i = r1 - 1; i < r2; ++i)
        for (std::size_t j = c1 - 1; j < c2; ++j) {
            // For the first row i is r1 - 1, so i - r1 wraps around in unsigned arithmetic and + 1
            // brings it back to 0. With r1 = 2 and r2 = 3, rows 1 and 2 of a go to rows 0 and 1.
            section(i - r1 + 1, j - c1 + 1) = a(i, j);
            window(i, j) = a(i, j);
        }
    std::vector<cxArray const*> const inputs{as.get(), r1a.get(), r2a.get(), c1a.get(), c2a.get()};
    EXPECT_EQ(dense(Section, inputs), section) << "rows " << r1 << ".." << r2 << ", columns " << c1 << ".." << c2;
    EXPECT_EQ(dense(Window, inputs), window);
}

TEST_P(SparsityRows, SubmatricesAndRestrictionsFollowTheMasks) {
    Shape const s = GetParam();
    Dense const a = randomDense(random, s.m, s.n);
    Owned as = own(sparseOf(a));
    std::vector<double> rows(s.m), cols(s.n);
    // The values 2.5 and -1 show that a mask selects by being non-zero, not by being 1. All rows
    // may be left out, and the expected submatrix then has no rows.
    for (double& v : rows) v = random.integer(0, 1) ? 2.5 : 0.0;
    for (double& v : cols) v = random.integer(0, 1) ? -1.0 : 0.0;
    // NaN compares unequal to 0, so the loop below picks column 0 as well, and at least one column
    // is selected in every run.
    cols[0] = std::nan("");  // NaN selects
    Owned ra = own(column(rows)), ca = own(row(cols));
    std::vector<std::size_t> ri, ci;
    for (std::size_t i = 0; i < s.m; ++i)
        if (rows[i] != 0) ri.push_back(i);
    for (std::size_t j = 0; j < s.n; ++j)
        if (cols[j] != 0) ci.push_back(j);
    Dense sub(ri.size(), ci.size()), restriction(s.m, s.n);
    for (std::size_t i = 0; i < ri.size(); ++i)
        for (std::size_t j = 0; j < ci.size(); ++j) {
            // If rows 1 and 3 are selected, row 3 of a becomes row 1 of the submatrix but stays
            // row 3 of the restriction.
            sub(i, j) = a(ri[i], ci[j]);
            restriction(ri[i], ci[j]) = a(ri[i], ci[j]);
        }
    EXPECT_EQ(dense(Submatrix, {as.get(), ra.get(), ca.get()}), sub);
    EXPECT_EQ(dense(Restriction, {as.get(), ra.get(), ca.get()}), restriction);
}

TEST_P(SparsityRows, SqueezeDropsTheEntriesEqualToOne) {
    Shape const s = GetParam();
    Dense const a = randomDense(random, s.m, s.n);
    Owned as = own(sparseOf(a));
    Dense expected = a;
    std::size_t kept = 0;
    for (double& v : expected.a) {
        if (v == 1.0) v = 0;
        // The comparison adds 0 or 1, so kept counts the non-zeros left after the ones are gone.
        kept += v != 0;
    }
    cxe::CallResult r = callRow(Squeeze, 1, {as.get()});
    ASSERT_TRUE(r.ok()) << errorId(r);
    EXPECT_EQ(denseOf(r.output(0)), expected);
    // Fails if the ones were merely overwritten with zeros and still stored.
    EXPECT_EQ(storedOf(r.output(0)), kept);
}

// Covers the single entry, square, tall and wide matrices; each shape has its own seed and runs
// through every SparsityRows test.
INSTANTIATE_TEST_SUITE_P(Seeded, SparsityRows,
                         ::testing::Values(Shape{1, 1, 1, 1}, Shape{4, 4, 4, 2}, Shape{7, 3, 5, 3}, Shape{3, 9, 2, 4},
                                           Shape{12, 10, 11, 5}, Shape{20, 20, 20, 6}));

TEST_F(NetHostTest, TransposeOfATwoByThreeIsThreeByTwo) {
    // One entry per column, in rows 0, 1 and 0. The expected values are written out by hand, so
    // this check does not rest on transposed().
    Owned a = own(sparse(2, 3, 3, {0, 1, 2, 3}, {0, 1, 0}, {1, 2, 3}));
    cxe::CallResult r = callRow(Transpose, 3, {a.get()});
    ASSERT_TRUE(r.ok()) << errorId(r);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cxGetM(r.output(k)), 3u);
        EXPECT_EQ(cxGetN(r.output(k)), 2u);
    }
    // [1 0 3; 0 2 0] transposed, column by column.
    Dense want(3, 2);
    want.a = {1, 0, 3, 0, 2, 0};
    EXPECT_EQ(denseOf(r.output(0)), want);
}

TEST_F(NetHostTest, SqueezeOfOnesLeavesAnEmptyMatrixOfTheSameSize) {
    Owned ones = own(sparse(2, 2, 4, {0, 2, 4}, {0, 1, 0, 1}, {1, 1, 1, 1}));
    cxe::CallResult r = callRow(Squeeze, 1, {ones.get()});
    ASSERT_TRUE(r.ok()) << errorId(r);
    EXPECT_EQ(cxGetM(r.output(0)), 2u);
    EXPECT_EQ(cxGetN(r.output(0)), 2u);
    EXPECT_EQ(storedOf(r.output(0)), 0u);
    // Holds 3 at (1, 0) and -2 at (0, 1), no ones, so it must come back unchanged.
    Owned none = own(sparse(2, 2, 2, {0, 1, 2}, {1, 0}, {3, -2}));
    cxe::CallResult same = callRow(Squeeze, 1, {none.get()});
    ASSERT_TRUE(same.ok());
    EXPECT_TRUE(cxAreMatricesEqual(same.output(0), none.get()));
}

TEST_F(NetHostTest, ASingleEntryWindowCoversExactlyThatEntry) {
    Owned a = own(sparse(2, 2, 4, {0, 2, 4}, {0, 1, 0, 1}, {5, 6, 7, 8}));
    Owned one = own(scalar(1));
    // The same scalar array serves as all four bounds, giving rows 1..1 and columns 1..1 of [5 7;
    // 6 8].
    cxe::CallResult r = callRow(Window, 1, {a.get(), one.get(), one.get(), one.get(), one.get()});
    ASSERT_TRUE(r.ok()) << errorId(r);
    Dense expected(2, 2);
    expected(0, 0) = 5;
    EXPECT_EQ(denseOf(r.output(0)), expected);
    EXPECT_EQ(storedOf(r.output(0)), 1u);
}

// ---- refused calls

struct BadCall {
    char const* what;
    int row;
    int nlhs;
    std::vector<std::string> inputs;  // names of the inputs below
    // Compared as a whole with the id of the error raised, so a call refused for another reason
    // fails the test.
    char const* id;
};

std::ostream& operator<<(std::ostream& os, BadCall const& c) { return os << c.what; }

// The inputs a bad call names: a 3 x 4 sparse A, a 4 x 2 sparse B, vectors and scalars.
cxArray* inputNamed(std::string const& name) {
    // Both matrices are built for every name, and the caller owns the array returned. A name that
    // matches no case is parsed as a number, and std::stod throws std::invalid_argument if it is
    // none.
    Dense a(3, 4);
    a(0, 0) = 1;
    a(2, 3) = 2;
    Dense b(4, 2);
    b(1, 1) = 3;
    if (name == "A") return sparseOf(a);
    if (name == "B") return sparseOf(b);
    if (name == "dense A") return numeric(3, 4, a.a);
    if (name == "text") return text("A");
    if (name == "y3") return column({1, 2, 3});
    if (name == "y2") return column({1, 2});
    if (name == "x4") return row({1, 2, 3, 4});
    if (name == "x5") return row({1, 2, 3, 4, 5});
    if (name == "x2") return row({1, 2});
    if (name == "m3") return row({1, 0, 1});
    if (name == "m4") return row({1, 0, 1, 1});
    if (name == "m2") return row({1, 0});
    // Has the right length of 4 for A's columns, so only its being sparse can be the reason for a
    // refusal.
    if (name == "sparse m4") return sparseOf(Dense(1, 4));
    if (name == "sparse 1") return sparse(1, 1, 1, {0, 1}, {0}, {1});
    if (name == "nan") return scalar(std::nan(""));
    if (name == "pair") return row({1, 2});
    // Column 1 would start at 2 and end at 1.
    if (name == "bad jc") return sparse(3, 2, 2, {0, 2, 1}, {0, 1}, {1, 1});
    // Row index 3 is one past the end of a matrix with 3 rows.
    if (name == "bad ir") return sparse(3, 1, 2, {0, 2}, {0, 3}, {1, 1});
    if (name == "unsorted ir") return sparse(3, 1, 2, {0, 2}, {2, 0}, {1, 1});
    if (name == "logical") return cxCreateLogicalScalar(true);
    // "0" .. "9": scalars
    return scalar(std::stod(name));
}

class RefusedSparsityCall : public NetHostTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(RefusedSparsityCall, RaisesAPmcCxError) {
    // inputs holds plain pointers, so held must keep the arrays alive until the call is over.
    std::vector<Owned> held;
    std::vector<cxArray const*> inputs;
    for (std::string const& n : GetParam().inputs) {
        held.push_back(own(inputNamed(n)));
        inputs.push_back(held.back().get());
    }
    cxe::CallResult r = callRow(GetParam().row, GetParam().nlhs, inputs);
    EXPECT_EQ(errorId(r), GetParam().id);
    // The error is read only when the call did fail.
    if (!r.ok()) {
        EXPECT_FALSE(r.error().message.empty()) << "the id has a catalogue text";
    }
}

// Some calls break two rules, and the id fixes which is reported: the logical y0 also has the
// wrong length, and the text also does not fit B, yet both expect the error about the kind. A has
// 3 rows and 4 columns, so pieces of 2 and 4 elements make 6 and are too long, while no pieces at
// all counts as a wrong length and not as a missing input.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedSparsityCall,
    ::testing::Values(
        BadCall{"sum of one input", Sum, 3, {"A"}, "pmc:cx:InsufficientInputs"},
        BadCall{"sum of three inputs", Sum, 3, {"A", "A", "A"}, "pmc:cx:ExcessiveInputs"},
        BadCall{"sum with two outputs", Sum, 2, {"A", "A"}, "pmc:cx:InsufficientOutputs"},
        BadCall{"sum with four outputs", Sum, 4, {"A", "A"}, "pmc:cx:ExcessiveOutputs"},
        BadCall{"sum of different shapes", Sum, 3, {"A", "B"}, "pmc:cx:DimensionMismatch"},
        BadCall{"sum of a dense matrix", Sum, 3, {"A", "dense A"}, "pmc:cx:SparseValueExpected"},
        BadCall{"product of mismatched shapes", Product, 3, {"A", "A"}, "pmc:cx:DimensionMismatch"},
        BadCall{"product of text", Product, 3, {"text", "B"}, "pmc:cx:SparseValueExpected"},
        BadCall{"transpose with no input", Transpose, 3, {}, "pmc:cx:InsufficientInputs"},
        BadCall{"transpose with one output", Transpose, 1, {"A"}, "pmc:cx:InsufficientOutputs"},
        BadCall{"column starts that fall", Transpose, 3, {"bad jc"}, "pmc:cx:InvalidSparseMatrix"},
        BadCall{"a row index outside the matrix", Transpose, 3, {"bad ir"}, "pmc:cx:InvalidSparseMatrix"},
        BadCall{"row indices out of order", Transpose, 3, {"unsorted ir"}, "pmc:cx:InvalidSparseMatrix"},
        BadCall{"y0 too short", TimesVector, 3, {"y2", "A", "x4"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"x too long", TimesVector, 3, {"y3", "A", "x5"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"x sparse", TimesVectorWork, 3, {"y3", "A", "sparse m4"}, "pmc:cx:DenseValueExpected"},
        BadCall{"y0 logical", TimesVectorWork, 3, {"logical", "A", "x4"}, "pmc:cx:DenseValueExpected"},
        BadCall{"pieces too short", TimesVectorArray, 3, {"y3", "A", "x2"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"pieces too long", TimesVectorArray, 3, {"y3", "A", "x2", "x4"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"no pieces", TimesVectorArray, 3, {"y3", "A"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"section from row 0", Section, 1, {"A", "0", "1", "1", "1"}, "pmc:cx:IndexOutOfRange"},
        BadCall{"section past the last row", Section, 1, {"A", "1", "4", "1", "1"}, "pmc:cx:IndexOutOfRange"},
        BadCall{"section past the last column", Section, 1, {"A", "1", "3", "2", "5"}, "pmc:cx:IndexOutOfRange"},
        BadCall{"section ending before it starts", Section, 1, {"A", "3", "1", "1", "1"}, "pmc:cx:IndexOutOfRange"},
        BadCall{"window at NaN", Window, 1, {"A", "1", "nan", "1", "1"}, "pmc:cx:IndexOutOfRange"},
        BadCall{"window bound not a scalar", Window, 1, {"A", "pair", "2", "1", "1"}, "pmc:cx:ScalarValueExpected"},
        BadCall{"window bound sparse", Window, 1, {"A", "sparse 1", "1", "1", "1"}, "pmc:cx:ScalarValueExpected"},
        BadCall{"window with two outputs", Window, 2, {"A", "1", "1", "1", "1"}, "pmc:cx:ExcessiveOutputs"},
        BadCall{"window of four inputs", Window, 1, {"A", "1", "1", "1"}, "pmc:cx:InsufficientInputs"},
        BadCall{"row mask too short", Submatrix, 1, {"A", "m2", "m4"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"column mask too short", Restriction, 1, {"A", "m3", "m3"}, "pmc:cx:InvalidVectorLength"},
        BadCall{"sparse mask", Restriction, 1, {"A", "m3", "sparse m4"}, "pmc:cx:DenseValueExpected"},
        BadCall{"squeeze of a dense matrix", Squeeze, 1, {"dense A"}, "pmc:cx:SparseValueExpected"},
        BadCall{"squeeze of two inputs", Squeeze, 1, {"A", "A"}, "pmc:cx:ExcessiveInputs"}));

}  // namespace
