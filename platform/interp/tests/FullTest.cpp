// "full": a sparse array becomes the dense array of the same values; a full one is copied.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/ut.hpp"

using corvex_standin::hostErrorId;

namespace {

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// The array that comes back belongs to the caller; wrapping it at once frees it even when a later
// check ends the test early.
Owned full(cxArray* x) {
    cxArray* out = nullptr;
    inCallFcn(1, &out, 1, &x, "full");
    return own(out);
}

TEST(Full, SparseDoubleBecomesDense) {
    // [0 2 0; 1 0 3] with its non-zeros in column order.
    Owned s = own(cxCreateSparse(2, 3, 3, cxCOMPLEX));
    std::size_t* jc = cxGetJc(s.get());
    std::size_t* ir = cxGetIr(s.get());
    // Column c holds the entries from jc[c] up to, not including, jc[c + 1], so {0, 1, 2, 3} gives
    // each column one entry.
    const std::size_t columns[4] = {0, 1, 2, 3};
    const std::size_t rows[3] = {1, 0, 1};
    const double re[3] = {1, 2, 3};
    const double im[3] = {-1, 0, 0.5};
    for (int k = 0; k < 4; ++k) jc[k] = columns[k];
    for (int k = 0; k < 3; ++k) {
        ir[k] = rows[k];
        cxGetPr(s.get())[k] = re[k];
        cxGetPi(s.get())[k] = im[k];
    }
    Owned d = full(s.get());
    ASSERT_FALSE(cxIsSparse(d.get()));
    ASSERT_EQ(cxGetM(d.get()), 2u);
    ASSERT_EQ(cxGetN(d.get()), 3u);
    // Dense storage runs down the columns: an entry lands at row + 2 * column. The value 3 sits in
    // row 1, column 2, so it must appear at 1 + 4 = 5.
    EXPECT_EQ(std::vector<double>(cxGetPr(d.get()), cxGetPr(d.get()) + 6),
              (std::vector<double>{0, 1, 2, 0, 0, 3}));
    EXPECT_EQ(std::vector<double>(cxGetPi(d.get()), cxGetPi(d.get()) + 6),
              (std::vector<double>{0, -1, 0, 0, 0, 0.5}));
}

TEST(Full, SparseLogicalAndFullArrays) {
    Owned s = own(cxCreateSparseLogical(3, 1, 1));
    cxGetJc(s.get())[0] = 0;
    cxGetJc(s.get())[1] = 1;
    // The one true element is in the last row, so element 0 must come out false and element 2
    // true.
    cxGetIr(s.get())[0] = 2;
    cxGetLogicals(s.get())[0] = true;
    Owned d = full(s.get());
    ASSERT_TRUE(cxIsLogical(d.get()));
    EXPECT_FALSE(cxIsSparse(d.get()));
    EXPECT_FALSE(cxGetLogicals(d.get())[0]);
    EXPECT_TRUE(cxGetLogicals(d.get())[2]);

    Owned x = own(cxCreateDoubleScalar(4));
    Owned y = full(x.get());
    // A full input must give a new array, since the caller owns both and frees each of them.
    EXPECT_NE(y.get(), x.get());
    EXPECT_EQ(cxGetScalar(y.get()), 4);
}

TEST(Full, TakesOneInput) {
    cxArray* out = nullptr;
    // The call without an input has to fail before it writes an output, so out stays null.
    EXPECT_NE(hostErrorId([&] { inCallFcn(1, &out, 0, nullptr, "full"); }), "");
    EXPECT_EQ(out, nullptr);
}

}  // namespace
