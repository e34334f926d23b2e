// "svd": the decomposition reproduces its input from orthogonal factors and descending singular
// values, for square, tall, wide and empty matrices; bad inputs are host errors.
#include <cmath>
#include <memory>
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"

using corvex_standin::hostErrorId;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// Copies the values in storage order, so a list longer than m * n would write past the array. The
// array comes back unowned, and callers wrap it in own().
cxArray* mat(std::size_t m, std::size_t n, std::vector<double> const& columnMajor) {
    cxArray* a = cxCreateDoubleMatrix(m, n, cxREAL);
    for (std::size_t k = 0; k < columnMajor.size(); ++k) cxGetPr(a)[k] = columnMajor[k];
    return a;
}

// Column-major lookup with 0-based indices: in a 3 x 2 matrix the element (2, 1) is at 1 * 3 + 2 =
// 5.
double at(cxArray const* a, std::size_t i, std::size_t j) { return cxGetPr(a)[j * cxGetM(a) + i]; }

// A'B of two matrices with the same row count.
std::vector<double> gram(cxArray const* a, cxArray const* b) {
    // The row count is taken from a alone, so b must have as many rows. The result is p x q and
    // stored by rows, unlike the arrays it is computed from.
    std::size_t const m = cxGetM(a), p = cxGetN(a), q = cxGetN(b);
    std::vector<double> g(p * q, 0.0);
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < q; ++j)
            for (std::size_t k = 0; k < m; ++k) g[i * q + j] += at(a, k, i) * at(b, k, j);
    return g;
}

void expectOrthogonal(cxArray const* q) {
    ASSERT_EQ(cxGetM(q), cxGetN(q));
    std::vector<double> const g = gram(q, q);
    std::size_t const n = cxGetN(q);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(g[i * n + j], i == j ? 1.0 : 0.0, 1e-12);
}

// The length of values must be min(m, n), zeros included: the test uses it both to walk the
// diagonal of S and as the expected height of the one-output result.
struct SvdCase {
    const char* what;
    std::size_t m, n;
    std::vector<double> x;       // column-major
    std::vector<double> values;  // the singular values, descending
};

class Svd : public ::testing::TestWithParam<SvdCase> {};

// Runs the three-output form first and multiplies the factors back together, then runs the
// one-output form on the same input and expects the same singular values.
TEST_P(Svd, FactorsReproduceTheInput) {
    SvdCase const& c = GetParam();
    Owned x = own(mat(c.m, c.n, c.x));
    cxArray* in[] = {x.get()};
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(inCallFcn(3, out, 1, in, "svd"), 0);
    Owned u = own(out[0]), s = own(out[1]), v = own(out[2]);
    // The sizes are asserted before any element is read, because at() does no bounds check.
    ASSERT_EQ(cxGetM(u.get()), c.m);
    ASSERT_EQ(cxGetM(s.get()), c.m);
    ASSERT_EQ(cxGetN(s.get()), c.n);
    ASSERT_EQ(cxGetM(v.get()), c.n);
    expectOrthogonal(u.get());
    expectOrthogonal(v.get());
    for (std::size_t i = 0; i < c.m; ++i)
        for (std::size_t j = 0; j < c.n; ++j) {
            // Off the diagonal S must be exactly zero, with no tolerance.
            if (i != j) {
                EXPECT_EQ(at(s.get(), i, j), 0.0);
            }
            // Only the first min(m, n) columns of U and V count, the rest would meet zeros of S.
            // For "tall", entry (2, 1) is u(2, 0) * 4 * v(1, 0) = 4: the two unit entries may both
            // be negative, but their signs must agree.
            double usv = 0.0;  // (U S V')(i, j)
            for (std::size_t k = 0; k < c.values.size(); ++k)
                usv += at(u.get(), i, k) * at(s.get(), k, k) * at(v.get(), j, k);
            EXPECT_NEAR(usv, at(x.get(), i, j), 1e-12) << c.what << " (" << i << ", " << j << ")";
        }
    // The expected values are listed in descending order, so this also checks the order.
    for (std::size_t k = 0; k < c.values.size(); ++k)
        EXPECT_NEAR(at(s.get(), k, k), c.values[k], 1e-12) << c.what;

    // With a single output the call gives the singular values as a column, not U.
    cxArray* one[1] = {nullptr};
    ASSERT_EQ(inCallFcn(1, one, 1, in, "svd"), 0);
    Owned column = own(one[0]);
    ASSERT_EQ(cxGetM(column.get()), c.values.size());
    ASSERT_EQ(cxGetN(column.get()), 1u);
    for (std::size_t k = 0; k < c.values.size(); ++k)
        EXPECT_NEAR(cxGetPr(column.get())[k], c.values[k], 1e-12) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Svd,
    ::testing::Values(
        SvdCase{"diagonal", 3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 4}, {4, 3, 2}},
        // The symmetric matrix with eigenvalues 1 and 3 along (1, -1) and (1, 1).
        SvdCase{"symmetric", 2, 2, {2, 1, 1, 2}, {3, 1}},
        // An indefinite matrix: its singular values are the eigenvalues' magnitudes.
        SvdCase{"indefinite", 2, 2, {0, 2, 2, 0}, {2, 2}},
        SvdCase{"tall", 3, 2, {3, 0, 0, 0, 0, 4}, {4, 3}},
        SvdCase{"wide", 1, 3, {1, 2, 2}, {3}},
        SvdCase{"rank one", 2, 2, {1, 1, 1, 1}, {2, 0}}),
    [](const ::testing::TestParamInfo<SvdCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter name, so "rank
        // one" becomes "rank_one".
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A 0 x 3 input still has factors: U has no rows, S keeps the three columns, and V must be
// orthogonal.
TEST(SvdInput, EmptyMatricesAndRefusedInputs) {
    Owned empty = own(cxCreateDoubleMatrix(0, 3, cxREAL));
    cxArray* in[] = {empty.get()};
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(inCallFcn(3, out, 1, in, "svd"), 0);
    Owned u = own(out[0]), s = own(out[1]), v = own(out[2]);
    EXPECT_EQ(cxGetM(u.get()), 0u);
    EXPECT_EQ(cxGetN(s.get()), 3u);
    expectOrthogonal(v.get());

    Owned nan = own(mat(1, 2, {1.0, std::nan("")}));
    Owned inf = own(mat(1, 1, {INFINITY}));
    Owned single = own(cxCreateNumericMatrix(2, 2, cxSINGLE_CLASS, cxREAL));
    Owned complex = own(cxCreateDoubleMatrix(2, 2, cxCOMPLEX));
    Owned text = own(cxCreateString("ab"));
    // NaN and Inf have an error identifier of their own, apart from the one for inputs of the
    // wrong kind.
    for (cxArray* bad : {nan.get(), inf.get()}) {
        cxArray* args[] = {bad};
        cxArray* o[1] = {nullptr};
        EXPECT_EQ(hostErrorId([&] { inCallFcn(1, o, 1, args, "svd"); }),
                  "Corvex:interp:svd:matrixWithNaNInf");
    }
    for (cxArray* bad : {single.get(), complex.get(), text.get()}) {
        cxArray* args[] = {bad};
        cxArray* o[1] = {nullptr};
        EXPECT_EQ(hostErrorId([&] { inCallFcn(1, o, 1, args, "svd"); }),
                  "Corvex:interp:svd:InvalidInput");
    }
    // The input is the valid empty matrix from above, so the count of four outputs is what gets
    // refused.
    cxArray* o[4] = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(hostErrorId([&] { inCallFcn(4, o, 1, in, "svd"); }), "Corvex:interp:TooManyOutputs");
    EXPECT_EQ(hostErrorId([&] { inCallFcn(1, o, 0, nullptr, "svd"); }),
              "Corvex:interp:NotEnoughInputs");
}

}  // namespace
