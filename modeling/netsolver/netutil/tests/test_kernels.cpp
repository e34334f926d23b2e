// Vector and sparse kernels, and the byte checksum against zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "NeTestSupport.hpp"
#include "netsolver/netutil/NeKernels.h"

using namespace netutil_test;

namespace {
// Quiet, so copying and comparing it raises no floating-point exception.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

struct CumsumCase {
    std::vector<int32_t> input;
    bool inclusive;
    std::vector<int32_t> expected;
};

class CumsumTest : public ::testing::TestWithParam<CumsumCase> {};

TEST_P(CumsumTest, Sums) {
    // A copy, because view needs a vector it may write through and GetParam returns a const
    // reference.
    CumsumCase c = GetParam();
    // The filler shows up in the comparison if the kernel leaves an element unwritten.
    std::vector<int32_t> out(c.input.size(), -99);
    NeIntVector v = view(out), w = view(c.input);
    neu_iv_equals_cumsum_iv(&v, &w, c.inclusive);
    EXPECT_EQ(out, c.expected);
}

// An inclusive sum counts the element itself, an exclusive one stops just before it: {1, 2, 3}
// gives {1, 3, 6} or {0, 1, 3}. The last case passes null data with a count of zero.
INSTANTIATE_TEST_SUITE_P(Cases, CumsumTest,
                         ::testing::Values(CumsumCase{{1, 2, 3}, true, {1, 3, 6}},
                                           CumsumCase{{1, 2, 3}, false, {0, 1, 3}},
                                           CumsumCase{{5}, false, {0}},
                                           CumsumCase{{-2, 0, 4, 1}, true, {-2, -2, 2, 3}},
                                           CumsumCase{{}, true, {}}));

struct RealEqualCase {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    bool equal;
};

class RealEqualTest : public ::testing::TestWithParam<RealEqualCase> {};

TEST_P(RealEqualTest, ComparesBitPatterns) {
    RealEqualCase c = GetParam();
    NeRealVector x = view(c.x), y = view(c.y);
    EXPECT_EQ(neu_rv_equalequals_rv(&x, &y), c.equal);
}

// The first two cases are where comparing bits departs from ==: 0.0 and -0.0 differ, while a NaN
// equals an identical NaN. The last two show that the first operand's count sets the length, so an
// empty first operand equals anything and the trailing 9.0 is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealEqualTest,
    ::testing::Values(RealEqualCase{"SignedZeros", {0.0}, {-0.0}, false},
                      RealEqualCase{"SameNaN", {1.0, kNaN}, {1.0, kNaN}, true},
                      RealEqualCase{"Equal", {1.5, 2.5}, {1.5, 2.5}, true},
                      RealEqualCase{"Differ", {1.5, 2.5}, {1.5, 2.0}, false},
                      RealEqualCase{"EmptyFirstOperand", {}, {3.0}, true},
                      RealEqualCase{"OnlyFirstCountCompared", {1.0}, {1.0, 9.0}, true}),
    [](const ::testing::TestParamInfo<RealEqualCase>& info) { return info.param.name; });

TEST(RealKernels, ScalarsNormsAndCounts) {
    std::vector<double> x = {3.0, -4.0, 0.0, -0.0, kNaN};
    NeRealVector v = view(x);
    EXPECT_EQ(neu_nnz_rv(&v), 3u) << "NaN counts, both zeros do not";
    // This search follows ==, unlike the bitwise vector comparison above, so looking for NaN finds
    // nothing even though x holds one.
    EXPECT_FALSE(neu_any_rv_equalequals_r(&v, kNaN));
    EXPECT_TRUE(neu_any_rv_equalequals_r(&v, 0.0));
    std::vector<double> y = {3.0, -4.0};
    NeRealVector w = view(y);
    EXPECT_EQ(neu_norm_rv(&w), 5.0);
    EXPECT_EQ(neu_max_rv(&w), 3.0);
    NeRealVector empty = {0, nullptr};
    EXPECT_EQ(neu_norm_rv(&empty), 0.0);
    // Minus infinity is the neutral start of a maximum, so an empty vector cannot outrank a real
    // value.
    EXPECT_EQ(neu_max_rv(&empty), -INFINITY);
}

TEST(RealKernels, Arithmetic) {
    std::vector<double> y = {1, 2, 3}, x = {4, 5, 6};
    NeRealVector vy = view(y), vx = view(x);
    // y becomes 1 + 2 * 4 = 9, 2 + 2 * 5 = 12 and 3 + 2 * 6 = 15.
    neu_rv_plusequals_r_times_rv(&vy, &vx, 2.0);
    EXPECT_EQ(y, (std::vector<double>{9, 12, 15}));
    neu_rv_minusequals_rv(&vy, &vx);
    // The subtraction leaves {5, 7, 9}, and dividing by {4, 5, 6} gives {1.25, 1.4, 1.5}.
    neu_rv_dotdivequals_rv(&vy, &vx);
    EXPECT_EQ(y, (std::vector<double>{1.25, 1.4, 1.5}));
    // Scaling by 4 and then by 1/2 changes only the exponent of these values, so the exact
    // comparison with 2.8 holds.
    neu_rv_timesequals_r(&vy, 4.0);
    neu_rv_divequals_r(&vy, 2.0);
    EXPECT_EQ(y, (std::vector<double>{2.5, 2.8, 3.0}));
    std::vector<double> a = {1}, b = {2, 3}, z(3, 10.0);
    NeRealVector va = view(a), vb = view(b), vz = view(z);
    // The two operands act as one stacked vector {1, 2, 3}, added to the tens in z.
    neu_rv_plusequals_rv_semicolon_rv(&vz, &va, &vb);
    EXPECT_EQ(z, (std::vector<double>{11, 12, 13}));
    std::vector<double> shorter = {7, 8};
    NeRealVector vs = view(shorter);
    neu_rv_equals_rv(&vz, &vs);
    EXPECT_EQ(z, (std::vector<double>{7, 8, 13})) << "copies the source's count only";
}

TEST(RealKernels, MaskedAndIndexed) {
    // The 2 separates kernels that test for non-zero from those that test for exactly 1.
    std::vector<unsigned char> mask = {1, 0, 2, 1};
    NeBoolVector m = view(mask);
    std::vector<double> y(4, 0.0);
    NeRealVector vy = view(y);
    neu_rv_of_bv_equals_r(&vy, &m, 5.0);
    EXPECT_EQ(y, (std::vector<double>{5, 0, 5, 5})) << "2 counts as set (non-zero)";
    neu_rv_equals_zero(&vy);
    neu_rv_selected_equals_r(&vy, &m, 5.0);
    EXPECT_EQ(y, (std::vector<double>{5, 0, 0, 5})) << "2 is not selected (== 1)";

    std::vector<double> x = {1, 2, 3, 4}, packed(3, 0.0);
    NeRealVector vx = view(x), vp = view(packed);
    // Packs the elements under a non-zero mask, in order: x[0], x[2] and x[3] land in slots 0, 1
    // and 2.
    neu_rv_plusequals_rv_of_bv(&vp, &vx, &m);
    EXPECT_EQ(packed, (std::vector<double>{1, 3, 4}));
    std::vector<double> spread(4, 0.0);
    NeRealVector vsp = view(spread);
    // The reverse of the packing above: consecutive values spread out to the masked positions, and
    // position 1 stays 0.
    neu_rv_of_bv_plusequals_rv(&vsp, &m, &vp);
    EXPECT_EQ(spread, (std::vector<double>{1, 0, 3, 4}));

    std::vector<int32_t> flags = {0, 3, 0, 1};
    NeIntVector f = view(flags);
    std::vector<double> g(4, 0.0), two = {10, 20};
    NeRealVector vg = view(g), vt = view(two);
    // The integers serve as flags, not as indices: positions 1 and 3 are non-zero and take 10 and
    // 20 in turn, whatever the size of the flag.
    neu_rv_of_iv_plusequals_rv(&vg, &f, &vt);
    EXPECT_EQ(g, (std::vector<double>{0, 10, 0, 20}));

    std::vector<int32_t> idx = {3, 0};
    NeIntVector vi = view(idx);
    std::vector<double> picked(2);
    NeRealVector vpk = view(picked);
    // Here the integers are indices, so the result is x[3] = 4 followed by x[0] = 1.
    neu_rv_equals_rv_of_iv(&vpk, &vx, &vi);
    EXPECT_EQ(picked, (std::vector<double>{4, 1}));

    // Selected positions (mask == 1) are 0 and 3, numbered 0 and 1; number 1 receives x[0].
    std::vector<int32_t> which = {1};
    NeIntVector vw = view(which);
    std::vector<double> target(4, 0.0), source = {9};
    NeRealVector vtg = view(target), vsrc = view(source);
    neu_rv_selected_of_indices_equals_rv(&vtg, &m, &vw, &vsrc);
    EXPECT_EQ(target, (std::vector<double>{0, 0, 0, 9}));
}

TEST(IntKernels, FindSortAndReductions) {
    std::vector<int32_t> w = {0, 5, 0, -1}, v(4, -7);
    NeIntVector vv = view(v), vw = view(w);
    // Writes the positions of the non-zero elements, 1 and 3, and shrinks the view's count to
    // match; a negative value counts as non-zero.
    neu_find_iv(&vv, &vw);
    EXPECT_EQ(vv.mN, 2u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 3);
    std::vector<int32_t> zeros(3, 0);
    NeIntVector vz = view(zeros);
    // The previous call cut the count to 2, so the view gets its full length back before it is
    // reused.
    vv.mN = 4;
    neu_find_iv(&vv, &vz);
    EXPECT_EQ(vv.mN, 0u);

    // 0 + 5 + 0 - 1 = 4; the sum comes back unsigned, unlike the maximum.
    EXPECT_EQ(neu_sum_iv(&vw), 4u);
    EXPECT_EQ(neu_max_iv(&vw), 5);
    EXPECT_EQ(neu_nnz_iv(&vw), 2u);
    EXPECT_TRUE(neu_any_iv(&vw));
    EXPECT_FALSE(neu_any_iv(&vz));
    NeIntVector empty = {0, nullptr};
    EXPECT_EQ(neu_max_iv(&empty), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(neu_sum_iv(&empty), 0u);

    // A fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 random(42);
    for (int n : {0, 1, 2, 7, 100, 1000}) {
        std::vector<int32_t> data(n);
        // The cast comes before the subtraction, as unsigned arithmetic would wrap below zero. The
        // values span -25 to 24, so the runs of 100 and 1000 are bound to contain duplicates.
        for (auto& d : data) d = int32_t(random() % 50) - 25;
        std::vector<int32_t> sorted = data;
        std::sort(sorted.begin(), sorted.end());
        NeIntVector vd = view(data);
        neu_sort_iv(&vd);
        EXPECT_EQ(data, sorted) << n;
    }
    // Fully reversed input is a classic bad case for simple pivot choices and needs each element
    // but the middle ones moved far.
    std::vector<int32_t> descending(2000);
    for (int i = 0; i < 2000; ++i) descending[i] = 2000 - i;
    NeIntVector vdesc = view(descending);
    neu_sort_iv(&vdesc);
    EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
}

TEST(IntKernels, MapsAndScatters) {
    std::vector<int32_t> v = {2, 0, 1}, map = {10, 11, 12};
    NeIntVector vv = view(v), vm = view(map);
    // Each element is replaced by the map entry it names: 2 becomes map[2] = 12, 0 becomes 10 and
    // 1 becomes 11.
    neu_map_iv(&vv, &vm);
    EXPECT_EQ(v, (std::vector<int32_t>{12, 10, 11}));
    std::vector<int32_t> idx = {2, 0}, w = {7, 8}, out(3, 0);
    NeIntVector vi = view(idx), vw = view(w), vo = view(out);
    // Scatter: w[0] = 7 goes to out[2] and w[1] = 8 to out[0]. The gather below reads the same
    // indices and gets w back.
    neu_iv_of_iv_equals_iv(&vo, &vi, &vw);
    EXPECT_EQ(out, (std::vector<int32_t>{8, 0, 7}));
    std::vector<int32_t> gathered(2);
    NeIntVector vg = view(gathered);
    neu_iv_equals_iv_of_iv(&vg, &vo, &vi);
    EXPECT_EQ(gathered, (std::vector<int32_t>{7, 8}));
    std::vector<unsigned char> mask = {1, 2, 1};
    NeBoolVector bm = view(mask);
    std::vector<int32_t> kept(3, 0);
    NeIntVector vk = view(kept);
    // The mask's 2 does not select here. Positions 0 and 2 pass, giving 8 and 7; a non-zero test
    // would have given {8, 0, 7}.
    neu_iv_equals_iv_of_bv(&vk, &vo, &bm);
    EXPECT_EQ(kept, (std::vector<int32_t>{8, 7, 0}));
    neu_iv_equals_index(&vk);
    EXPECT_EQ(kept, (std::vector<int32_t>{0, 1, 2}));
    // The index vector {0, 1, 2} times {8, 0, 7} element by element.
    neu_iv_dottimesequals_iv(&vk, &vo);
    EXPECT_EQ(kept, (std::vector<int32_t>{0, 0, 14}));
}

TEST(BoolKernels, SetMeansOneExceptForOr) {
    std::vector<unsigned char> m = {0, 1, 2, 1};
    NeBoolVector vm = view(m);
    EXPECT_EQ(neu_ntrue_bv(&vm), 2u);
    std::vector<int32_t> pos(4, -1);
    NeIntVector vp = view(pos);
    // Unlike neu_find_iv, this leaves the count alone, so a caller must take the number of hits
    // from neu_ntrue_bv. The slots past the hits keep their -1.
    neu_find_bv(&vp, &vm);
    EXPECT_EQ(vp.mN, 4u) << "count unchanged";
    EXPECT_EQ(pos, (std::vector<int32_t>{1, 3, -1, -1}));
    std::vector<unsigned char> none(3, 0);
    NeBoolVector vn = view(none);
    neu_find_bv(&vp, &vn);
    EXPECT_EQ(pos, (std::vector<int32_t>{1, 3, -1, -1})) << "nothing written";
    neu_negate_bv(&vm);
    EXPECT_EQ(m, (std::vector<unsigned char>{1, 0, 1, 0})) << "2 becomes 1";
    std::vector<unsigned char> other = {0, 4, 0, 1};
    NeBoolVector vo = view(other);
    // The 4 arrives unchanged rather than as 1, so a result of this kernel need not read as set
    // for the kernels that test for 1.
    neu_bv_orequals_bv(&vm, &vo);
    EXPECT_EQ(m, (std::vector<unsigned char>{1, 4, 1, 1}));
    std::vector<int32_t> idx = {3, 1};
    NeIntVector vi = view(idx);
    // Clears positions 3 and 1 and leaves the others as they were.
    neu_bv_of_iv_equals_b(&vm, &vi, 0);
    EXPECT_EQ(m, (std::vector<unsigned char>{1, 0, 1, 0}));
    std::vector<unsigned char> gathered(2);
    NeBoolVector vg = view(gathered);
    neu_bv_equals_bv_of_iv(&vg, &vo, &vi);
    EXPECT_EQ(gathered, (std::vector<unsigned char>{1, 4}));
}

class SparseKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 3 x 3: [1 0 4; 0 3 0; 2 0 5] with column 2 listing NaN and -3 in another matrix.
        mP = makePattern(3, {{0, 2}, {1}, {0, 2}}, mAlloc.get());
    }
    void TearDown() override {
        neu_destroy_sparsity_pattern(mP, mAlloc.get());
        // Checked after the pattern is destroyed, so a test that makes another pattern has to
        // destroy it itself.
        EXPECT_EQ(mAlloc.live, 0);
    }
    CountingAllocator mAlloc;
    NeSparsityPattern* mP = nullptr;
    // In column order: 1 and 2 in column 0, 3 in column 1, 4 and 5 in column 2. GoogleTest builds
    // a new fixture for each test, so a test may overwrite them.
    std::vector<double> mValues = {1, 2, 3, 4, 5};
};

TEST_F(SparseKernelTest, ProductsWithVectors) {
    NeRealVector values = view(mValues);
    std::vector<double> x = {1, 10, 100}, y(3, 1.0), work(3, 0.0);
    NeRealVector vx = view(x), vy = view(y), vw = view(work);
    // The product is {1 + 400, 30, 2 + 500}, added to the ones already in y.
    neu_rv_plusequals_sm_times_rv(&vy, &values, mP, &vx);
    EXPECT_EQ(y, (std::vector<double>{402, 31, 503}));
    // The work vector goes in as zeros and is expected back as zeros, ready for another call.
    neu_rv_plusequals_sm_times_rv_work(&vy, &values, mP, &vx, &vw);
    EXPECT_EQ(y, (std::vector<double>{803, 61, 1005}));
    EXPECT_EQ(work, std::vector<double>(3, 0.0));

    std::vector<double> part1 = {1}, part2 = {10, 100};
    // The pieces {1} and {10, 100} stand for x cut in two, so the product matches the one above
    // without the ones.
    NeRealVector parts[2] = {view(part1), view(part2)};
    std::vector<double> z(3, 0.0);
    NeRealVector vz = view(z);
    neu_rv_plusequals_sm_times_rv_array(&vz, &values, mP, parts, 2);
    EXPECT_EQ(z, (std::vector<double>{401, 30, 502}));

    neu_rv_equals_zero(&vz);
    neu_rv_plusequals_r_times_sm_column(&vz, &values, mP, 2, 2.0);
    EXPECT_EQ(z, (std::vector<double>{8, 0, 10}));

    std::vector<double> scales = {1, 2, 3};
    NeRealVector vs = view(scales);
    // Scales rows, not columns: the entries lie in rows 0, 2, 1, 0, 2 and so take the factors 1,
    // 3, 2, 1, 3.
    neu_sm_equals_rv_times_samesm(&values, mP, &vs);
    EXPECT_EQ(mValues, (std::vector<double>{1, 6, 6, 4, 15}));
}

TEST_F(SparseKernelTest, ColumnMaximaAndStructure) {
    std::vector<double> vals = {1, -2, 0, kNaN, -3};
    NeRealVector values = view(vals);
    // Starting from -1 proves that column 1, whose one entry is 0, really gets its maximum
    // written.
    std::vector<double> y(3, -1.0);
    NeRealVector vy = view(y);
    neu_maxabscol_sm(&vy, &values, mP);
    EXPECT_EQ(y, (std::vector<double>{2, 0, 3})) << "NaN never becomes the maximum";

    // Rows 1 and 2 and the middle column are empty, so both searches have something to report as
    // 0; the 9s must be overwritten.
    NeSparsityPattern* p = makePattern(4, {{3}, {}, {0, 3}}, mAlloc.get());
    std::vector<unsigned char> rows(4, 9);
    NeBoolVector vr = view(rows);
    neu_bv_equals_findnzrows_sp(&vr, p);
    EXPECT_EQ(rows, (std::vector<unsigned char>{1, 0, 0, 1}));
    std::vector<int32_t> cols(3, 9);
    NeIntVector vc = view(cols);
    neu_iv_equals_findnzcols_sp(&vc, p);
    EXPECT_EQ(cols, (std::vector<int32_t>{1, 0, 1}));
    std::vector<unsigned char> reached(4, 0), marked = {1, 0, 0};
    NeBoolVector vre = view(reached), vm = view(marked);
    // Marks the rows touched by marked columns. Column 0 reaches row 3; row 0 appears only in the
    // unmarked column 2 and stays 0.
    neu_bv_orequals_sp_times_bv(&vre, p, &vm);
    EXPECT_EQ(reached, (std::vector<unsigned char>{0, 0, 0, 1}));
    neu_destroy_sparsity_pattern(p, mAlloc.get());
}

// The checksum against zlib: zlib's crc32 is the standard CRC-32, which starts from all ones
// and inverts the result; neu_crc_bytes leaves both to the caller.
uint32_t standardCrc(const std::string& s) {
    uint32_t value = 0xFFFFFFFFu;
    neu_crc_bytes(s.data(), s.data() + s.size(), &value);
    return ~value;
}

TEST(Checksum, MatchesZlibAndTheCheckValue) {
    // The published check value of CRC-32 for these nine digits, which ties the result to the
    // standard independently of zlib.
    EXPECT_EQ(standardCrc("123456789"), 0xCBF43926u);
    std::mt19937 random(7);
    for (std::size_t n : {0, 1, 3, 64, 1000}) {
        std::string data(n, '\0');
        for (auto& c : data) c = char(random());
        uLong reference = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(n));
        EXPECT_EQ(standardCrc(data), uint32_t(reference)) << n;
    }
}

TEST(Checksum, RunningValueSplitsAndEmptyRanges) {
    const char text[] = "the network engine";
    std::size_t n = std::strlen(text);
    // An arbitrary start value, since a running checksum has to continue from whatever it is
    // given.
    uint32_t whole = 0x12345678u, split = 0x12345678u;
    neu_crc_bytes(text, text + n, &whole);
    neu_crc_bytes(text, text + 5, &split);
    // Picks up the value left by the first five bytes; cutting the range must not change the
    // result.
    neu_crc_bytes(text + 5, text + n, &split);
    EXPECT_EQ(whole, split);
    uint32_t unchanged = 0xDEADBEEFu;
    neu_crc_bytes(text, text, &unchanged);
    EXPECT_EQ(unchanged, 0xDEADBEEFu);
}
