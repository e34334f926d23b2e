// The input processor's matrices and evaluation on small configurations worked out by hand,
// and the refusal of inconsistent configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "netsolver/netinput/NeInputProcessor.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

using ne_testsupport::CountingAllocator;

namespace {

// Owns the vectors that a configuration record points into.
struct Config {
    // Brace lists in the tests fill these members by position, so their order matters: widths,
    // orders and flags have one entry per port; ports, offsets, needed and omega have one per
    // processed input.
    std::vector<int32_t> widths, orders;
    std::vector<unsigned char> flags;
    std::vector<int32_t> ports, offsets, needed;
    std::vector<double> omega;
    bool noInit = false;

    // The result borrows the vector's storage, so the vector must not be resized or destroyed
    // while the result is in use. An empty vector gives length 0 and a null pointer.
    template <class V, class T>
    static V vec(std::vector<T>& v) {
        V r;
        r.mN = static_cast<uint32_t>(v.size());
        r.mX = v.empty() ? nullptr : v.data();
        return r;
    }
    // The record points into this Config, which therefore has to outlive every use of it. Calling
    // this again gives a fresh record with all pointers restored.
    NeInputProcessorConfiguration record() {
        NeInputProcessorConfiguration c;
        // Clears padding and any field not assigned below, so the processor sees no indeterminate
        // bytes.
        std::memset(&c, 0, sizeof c);
        c.mPortWidths = vec<NeIntVector>(widths);
        c.mPortOrders = vec<NeIntVector>(orders);
        c.mPortFlags = vec<NeBoolVector>(flags);
        c.mElementPorts = vec<NeIntVector>(ports);
        c.mElementOffsets = vec<NeIntVector>(offsets);
        c.mElementOrders = vec<NeIntVector>(needed);
        c.mFilterBandwidths = vec<NeRealVector>(omega);
        c.mNoInitialization = noInit;
        return c;
    }
};

using Dense = std::vector<std::vector<double>>;

// Drives one processor through its context record.
class Harness {
public:
    Harness(NeInputProcessor* ip, std::vector<std::vector<double>> ports)
        : mIp(ip), mPortData(std::move(ports)) {
        // mCounts packs two numbers: the state count in the low 32 bits and the output count in
        // the high 32. For example 1 | (6 << 32) means one state and six outputs.
        const NeInputProcessorSizes s = ip->mSizes(ip);
        mStates.assign(s.mCounts & 0xFFFFFFFFu, 0.0);
        // The -99 fill in the derivatives and outputs makes an element that the processor fails to
        // write stand out in a comparison.
        mDerivatives.assign(mStates.size(), -99.0);
        mY.assign(s.mCounts >> 32, -99.0);
        mValues.assign(ip->mInfo(ip)->mNumMatrixEntries, 0.0);
        std::memset(&mCtx, 0, sizeof mCtx);
        std::memset(&mOut, 0, sizeof mOut);
        mPorts.resize(mPortData.size());
        bind();
    }
    // Stores raw pointers into the member vectors and to mOut and mChanged. Tests may overwrite
    // elements, or assign a list of the same length, but a change that reallocates a vector needs
    // another bind(). A copied Harness would still point into the one it was copied from.
    void bind() {
        for (std::size_t p = 0; p < mPortData.size(); ++p) {
            mPorts[p].mN = static_cast<uint32_t>(mPortData[p].size());
            mPorts[p].mX = mPortData[p].data();
        }
        mCtx.mStates = {static_cast<uint32_t>(mStates.size()),
                        mStates.empty() ? nullptr : mStates.data()};
        mCtx.mDerivatives = {static_cast<uint32_t>(mDerivatives.size()),
                             mDerivatives.empty() ? nullptr : mDerivatives.data()};
        mCtx.mPorts = mPorts.data();
        mOut.mY = {static_cast<uint32_t>(mY.size()), mY.data()};
        mOut.mChanged = &mChanged;
        mCtx.mOutput = &mOut;
        mCtx.mMatrixValues = {static_cast<uint32_t>(mValues.size()), mValues.data()};
    }
    // Returns a reference to the buffer that the next call overwrites; copy it to keep a result.
    // The first call on a processor may also set the states, so the order of calls matters in the
    // tests.
    const std::vector<double>& outputs(bool detect = false) {
        mCtx.mDetectChanges = detect;
        mIp->mOutputs(mIp, &mCtx);
        return mY;
    }
    const std::vector<double>& derivatives() {
        mIp->mStateDerivatives(mIp, &mCtx);
        return mDerivatives;
    }
    // [M N; O P] as a dense matrix.
    Dense combined() {
        // Refreshes the nonzero values; their positions come from the compressed-column pattern,
        // where entries mJc[c] to mJc[c + 1] - 1 belong to column c and mIr gives the row of each.
        mIp->mMatrixValues(mIp, &mCtx);
        const NeSparsityPattern* p = mIp->mSizes(mIp).mPattern;
        Dense d(p->mNumRow, std::vector<double>(p->mNumCol, 0.0));
        for (uint32_t c = 0; c < p->mNumCol; ++c)
            for (int32_t e = p->mJc[c]; e < p->mJc[c + 1]; ++e) d[p->mIr[e]][c] = mValues[e];
        return d;
    }
    std::vector<double>& states() { return mStates; }
    std::vector<std::vector<double>>& ports() { return mPortData; }
    double changed() const { return mChanged; }

private:
    NeInputProcessor* mIp;
    std::vector<std::vector<double>> mPortData;
    std::vector<NeRealVector> mPorts;
    std::vector<double> mStates, mDerivatives, mY, mValues;
    // Starts at a value that is neither 0 nor 1, so a test can tell a written "unchanged" from a
    // flag that was not written.
    double mChanged = -1.0;
    NeInputProcessorOutput mOut;
    NeInputProcessorContext mCtx;
};

class InputProcessor : public ::testing::Test {
protected:
    CountingAllocator alloc;
    NeInputProcessor* ip = nullptr;

    // Keeps the processor for TearDown to destroy. Call it once per test: a second call would
    // overwrite the pointer, and the first processor would show up as live blocks.
    NeInputProcessor* create(Config& c) {
        NeInputProcessorConfiguration r = c.record();
        ip = nei_create_input_processor(&r, alloc.get());
        return ip;
    }
    void TearDown() override {
        // Destruction has to come before the leak check. The pointer is null when creation was
        // refused or not attempted.
        if (ip) ip->mDestroy(ip);
        EXPECT_EQ(alloc.live, 0);
    }
};

// Port 0: two values, no derivatives. Port 1: one value with its first derivative.
// Input 0 needs the first derivative of port 0's second element (one filter state, bandwidth
// 10); input 1 passes port 1 through; input 2 takes port 0's first value only.
Config firstOrderConfig() {
    // Inputs 1 and 2 need no filter, since their ports already carry the order they ask for; their
    // bandwidth of 7 must therefore not appear in any result.
    return {{2, 1}, {0, 1}, {0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {10.0, 7.0, 7.0}};
}

TEST_F(InputProcessor, MatricesOfAFirstOrderConfiguration) {
    Config c = firstOrderConfig();
    ASSERT_NE(create(c), nullptr);
    Harness h(ip, {{0.0, 0.0}, {0.0, 0.0}});
    // Columns: x, u0 = port 0 element 0, u1 = port 0 element 1, u2 = port 1 value, u3 = its
    // derivative. Rows: dx/dt, then values of inputs 0..2, then first derivatives of 0..2.
    const Dense expected = {
        {-10.0, 0.0, 10.0, 0.0, 0.0},  // dx/dt = 10 (u1 - x)                      (M | N)
        {1.0, 0.0, 0.0, 0.0, 0.0},     // input 0 value: the filter state          (O | P)
        {0.0, 0.0, 0.0, 1.0, 0.0},     // input 1 value
        {0.0, 1.0, 0.0, 0.0, 0.0},     // input 2 value
        {-10.0, 0.0, 10.0, 0.0, 0.0},  // input 0 derivative: the filter's slope
        {0.0, 0.0, 0.0, 0.0, 1.0},     // input 1 derivative: passed through
        {0.0, 0.0, 0.0, 0.0, 0.0},     // input 2 needs none
    };
    // Seven rows are one state plus six outputs; five columns are one state plus two values from
    // each port. Port 1 has width 1 but also carries a derivative, hence two values.
    EXPECT_EQ(h.combined(), expected);

    const NeInputProcessorSizes s = ip->mSizes(ip);
    EXPECT_EQ(s.mCounts, 1u | (6ull << 32));
    const NeInputProcessorInfo* info = ip->mInfo(ip);
    EXPECT_EQ(info->mNumStates, 1u);
    EXPECT_EQ(info->mNumStateDerivatives, 1u);
    EXPECT_EQ(info->mNumPorts, 2u);
    EXPECT_EQ(info->mTwo, 2u);
    EXPECT_EQ(info->mPorts[0].mWidth, 2u);
    EXPECT_EQ(info->mPorts[1].mWidth, 2u);
    EXPECT_EQ(info->mOutput->mWidth, 6u);
    EXPECT_EQ(info->mOutput->mOne, 1u);
    // The nonzeros in the matrix above, row by row: 2 + 1 + 1 + 1 + 2 + 1 + 0 = 8.
    EXPECT_EQ(info->mNumMatrixEntries, 8u);
    EXPECT_EQ(info->mNumMatrixEntries, static_cast<uint32_t>(s.mPattern->mJc[s.mPattern->mNumCol]));
    // Every byte the record does not name is zero.
    NeInputProcessorInfo named;
    // Works on a copy, since the processor's own record is const. Once the named fields are
    // cleared, a nonzero byte anywhere else makes the comparison fail.
    std::memcpy(&named, info, sizeof named);
    named.mNumStates = named.mNumStateDerivatives = named.mNumPorts = named.mTwo = 0;
    named.mPorts = nullptr;
    named.mOutput = nullptr;
    named.mNumMatrixEntries = 0;
    const NeInputProcessorInfo zero{};
    EXPECT_EQ(std::memcmp(&named, &zero, sizeof zero), 0);
}

TEST_F(InputProcessor, FirstOutputsEqualTheInputsAndTheFilterFollows) {
    Config c = firstOrderConfig();
    ASSERT_NE(create(c), nullptr);
    Harness h(ip, {{1.5, 2.0}, {3.0, -0.5}});
    // Values of inputs 0 to 2 come first, then their first derivatives. This first call also moves
    // the filter state from 0 to its input, 2.0, which is why the slope is 10 (2 - 2) = 0.
    EXPECT_EQ(h.outputs(), (std::vector<double>{2.0, 3.0, 1.5, 0.0, -0.5, 0.0}));
    EXPECT_EQ(h.states(), (std::vector<double>{2.0}));
    EXPECT_EQ(h.derivatives(), (std::vector<double>{0.0}));
    // The input moves away from the filter state: dx/dt = 10 (2.5 - 2).
    h.ports()[0][1] = 2.5;
    EXPECT_EQ(h.derivatives(), (std::vector<double>{5.0}));
    // A later call does not restart the filter: input 0 still reads the state, 2.0, although the
    // port now holds 2.5, and its slope is 5.
    EXPECT_EQ(h.outputs(), (std::vector<double>{2.0, 3.0, 1.5, 5.0, -0.5, 0.0}));
}

TEST_F(InputProcessor, NoInitialisationLeavesTheStates) {
    Config c = firstOrderConfig();
    c.noInit = true;
    ASSERT_NE(create(c), nullptr);
    Harness h(ip, {{1.5, 2.0}, {3.0, -0.5}});
    h.states()[0] = 0.25;
    // The state stays at 0.25 instead of jumping to 2.0, so the slope is 10 (2.0 - 0.25) = 17.5.
    EXPECT_EQ(h.outputs(), (std::vector<double>{0.25, 3.0, 1.5, 17.5, -0.5, 0.0}));
    EXPECT_EQ(h.states()[0], 0.25);
}

// Four one-element ports carrying orders 0, 1, 2 and (flagged) 1; every input needs order 2.
Config secondOrderConfig() {
    // Input 0 lacks two orders and gets two states, input 1 lacks one and gets one, and input 2
    // gets none. Input 3 lacks one and gets one state, which its port's flag holds still: four
    // states in all.
    return {{1, 1, 1, 1}, {0, 1, 2, 1}, {0, 0, 0, 1},        {0, 1, 2, 3},
            {0, 0, 0, 0}, {2, 2, 2, 2}, {2.0, 3.0, 5.0, 4.0}};
}

TEST_F(InputProcessor, SecondOrderFiltersAndPassThrough) {
    Config c = secondOrderConfig();
    ASSERT_NE(create(c), nullptr);
    // First states of inputs 0, 1, 3 are states 0, 1, 2; input 0's second state is state 3.
    EXPECT_EQ(ip->mSizes(ip).mCounts, 4u | (16ull << 32));
    const double v0 = 1.0, v1 = 2.0, d1 = 0.5, v2 = 3.0, d2 = -1.0, dd2 = 0.25, v3 = 4.0, d3 = 9.0;
    Harness h(ip, {{v0}, {v1, d1}, {v2, d2, dd2}, {v3, d3}});
    // Uses up the first-call initialisation. Without this call, the one further down would reset
    // the states assigned next.
    h.outputs();
    const double x0 = 0.5, x1 = 1.0, x2 = 6.0, x3 = 0.75;
    // Same length as before, so the storage that the context points to stays in place.
    h.states() = {x0, x1, x2, x3};
    // Input 0: critically damped pair with w = 2; input 1: one state with w = 3; input 3's port
    // is flagged, so its filter stands still.
    EXPECT_EQ(h.derivatives(),
              (std::vector<double>{x3, 3.0 * (v1 - x1), 0.0, 4.0 * (v0 - x0) - 4.0 * x3}));
    const std::vector<double> y = h.outputs();
    // Input 3 reports its port value, 4, and not its state, 6: a flagged port bypasses the filter
    // for the value.
    const std::vector<double> values = {x0, x1, v2, v3};
    // Input 1's slope is 3 (2 - 1) = 3. Input 3 gives 0 even though its port carries a derivative
    // of 9.
    const std::vector<double> first = {x3, 3.0 * (v1 - x1), d2, 0.0};
    // Input 0: 4 (1 - 0.5) - 4 * 0.75 = -1. Input 1 differentiates its slope 3 (v1 - x1), giving 3
    // d1 - 9 (v1 - x1) = 1.5 - 9 = -7.5.
    const std::vector<double> second = {4.0 * (v0 - x0) - 4.0 * x3, 9.0 * (x1 - v1) + 3.0 * d1, dd2,
                                        0.0};
    std::vector<double> expected = values;
    // With second derivatives present, the first derivatives appear twice in the output: values,
    // first, first, second, four rows each, which makes the 16 outputs.
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(y.size(), expected.size());
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_DOUBLE_EQ(y[i], expected[i]) << "row " << i;
}

TEST_F(InputProcessor, FirstCallStartsFirstStatesAtTheInputs) {
    Config c = secondOrderConfig();
    ASSERT_NE(create(c), nullptr);
    Harness h(ip, {{1.0}, {2.0, 0.5}, {3.0, -1.0, 0.25}, {4.0, 9.0}});
    h.states() = {7.0, 7.0, 7.0, 7.0};
    const std::vector<double> y = h.outputs();
    // The 7s are overwritten: the first states take their port values 1, 2 and 4, and input 0's
    // second state, its slope, starts at 0.
    EXPECT_EQ(h.states(), (std::vector<double>{1.0, 2.0, 4.0, 0.0}));
    EXPECT_EQ(std::vector<double>(y.begin(), y.begin() + 4),
              (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

TEST_F(InputProcessor, WatchedInputsReportChangesAtDetectionSteps) {
    Config c = secondOrderConfig();
    ASSERT_NE(create(c), nullptr);
    Harness h(ip, {{1.0}, {2.0, 0.5}, {3.0, -1.0, 0.25}, {4.0, 9.0}});
    // The first detection call has no earlier value to compare with, so it reports no change and
    // sets the baseline.
    h.outputs(true);
    EXPECT_EQ(h.changed(), 0.0);
    // Port 3 is the one whose flag is set, which makes it the watched port.
    h.ports()[3][0] = 4.5;
    h.outputs(false);
    EXPECT_EQ(h.changed(), 0.0);  // not a detection step: untouched
    // The change from 4.0 to 4.5 is still found here because the previous call, without detection,
    // did not record the new value.
    h.outputs(true);
    EXPECT_EQ(h.changed(), 1.0);
    h.outputs(true);
    EXPECT_EQ(h.changed(), 0.0);  // the new value was recorded
    h.ports()[0][0] = 100.0;      // an unwatched port
    h.outputs(true);
    EXPECT_EQ(h.changed(), 0.0);
    h.ports()[3][0] = NAN;
    h.outputs(true);
    EXPECT_EQ(h.changed(), 1.0);
    h.outputs(true);
    EXPECT_EQ(h.changed(), 1.0);  // a NaN never compares equal
}

TEST_F(InputProcessor, WithoutFilterStatesDerivativesAreLeftAlone) {
    Config c{{2}, {1}, {0}, {0, 0}, {0, 1}, {1, 0}, {1.0, 1.0}};
    ASSERT_NE(create(c), nullptr);
    EXPECT_EQ(ip->mInfo(ip)->mNumStates, 0u);
    // A port lists all its values first, then all first derivatives: input 0 (offset 0) reads 1
    // and 3, while input 1 (offset 1) reads 2.
    Harness h(ip, {{1.0, 2.0, 3.0, 4.0}});
    EXPECT_TRUE(h.derivatives().empty());
    // Values of both inputs, then their first derivatives (input 1 needs none).
    EXPECT_EQ(h.outputs(), (std::vector<double>{1.0, 2.0, 3.0, 0.0}));
}

TEST_F(InputProcessor, NoProcessedInputs) {
    Config c{{2, 3}, {0, 1}, {0, 1}, {}, {}, {}, {}};
    ASSERT_NE(create(c), nullptr);
    EXPECT_EQ(ip->mSizes(ip).mCounts, 0u);
    EXPECT_EQ(ip->mInfo(ip)->mNumPorts, 2u);
    // Width 3 times two orders, value and first derivative. Port widths are reported even when no
    // input uses the port.
    EXPECT_EQ(ip->mInfo(ip)->mPorts[1].mWidth, 6u);
    Harness h(ip, {{1.0, 2.0}, {1, 2, 3, 4, 5, 6}});
    EXPECT_TRUE(h.outputs(true).empty());
    // The flag started at -1, so 0 shows that detection writes it even with no inputs.
    EXPECT_EQ(h.changed(), 0.0);
}

TEST_F(InputProcessor, ShortPortVectorsReadAsZero) {
    Config c = firstOrderConfig();
    ASSERT_NE(create(c), nullptr);
    // Port 0 is given one value although its width is 2. Input 0 wants the second, reads 0, and
    // its filter therefore starts at 0 with slope 0; input 2 still gets 1.5.
    Harness h(ip, {{1.5}, {3.0, -0.5}});
    EXPECT_EQ(h.outputs(), (std::vector<double>{0.0, 3.0, 1.5, 0.0, -0.5, 0.0}));
}

struct BadConfig {
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters
    // and digits.
    const char* name;
    Config config;
};

// Each entry breaks a single rule, so that no other check can account for the refusal. The
// bandwidth cases ask for an order above the port's, because a bandwidth matters only where a
// filter is needed.
const BadConfig kBadConfigs[] = {
    {"PortOrdersShort", {{2, 1}, {0}, {0, 0}, {0}, {0}, {0}, {1.0}}},
    {"PortFlagsShort", {{2, 1}, {0, 1}, {0}, {0}, {0}, {0}, {1.0}}},
    {"OffsetsShort", {{2}, {0}, {0}, {0, 0}, {0}, {0, 0}, {1.0, 1.0}}},
    {"BandwidthsShort", {{2}, {0}, {0}, {0, 0}, {0, 1}, {0, 0}, {1.0}}},
    {"PortBeyondLast", {{2, 1}, {0, 1}, {0, 0}, {2}, {0}, {0}, {1.0}}},
    {"NegativePort", {{2}, {0}, {0}, {-1}, {0}, {0}, {1.0}}},
    {"OffsetBeyondWidth", {{2, 1}, {0, 1}, {0, 0}, {1}, {1}, {0}, {1.0}}},
    {"NegativeOffset", {{2}, {0}, {0}, {0}, {-1}, {0}, {1.0}}},
    {"OrderThree", {{2}, {0}, {0}, {0}, {0}, {3}, {1.0}}},
    {"NegativeOrder", {{2}, {0}, {0}, {0}, {0}, {-1}, {1.0}}},
    {"NegativeWidth", {{-2}, {0}, {0}, {}, {}, {}, {}}},
    {"PortOrderThree", {{1}, {3}, {0}, {0}, {0}, {0}, {1.0}}},
    {"ZeroBandwidthWhereFiltered", {{1}, {0}, {0}, {0}, {0}, {1}, {0.0}}},
    {"NaNBandwidthWhereFiltered", {{1}, {0}, {0}, {0}, {0}, {2}, {NAN}}},
    {"InfiniteBandwidthWhereFiltered", {{1}, {0}, {0}, {0}, {0}, {1}, {INFINITY}}},
};

class InputProcessorBadConfig : public ::testing::TestWithParam<BadConfig> {};

TEST_P(InputProcessorBadConfig, IsRefused) {
    CountingAllocator alloc;
    // A copy, because the parameter is const and record() needs mutable vectors.
    Config c = GetParam().config;
    NeInputProcessorConfiguration r = c.record();
    // The assertion list outlives a single test, so the test compares its growth, exactly one
    // entry per refusal, and not its total size.
    const std::size_t before = corvex_standin::ut::assertions().size();
    EXPECT_EQ(nei_create_input_processor(&r, alloc.get()), nullptr);
    EXPECT_EQ(corvex_standin::ut::assertions().size(), before + 1);
    EXPECT_EQ(alloc.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Config, InputProcessorBadConfig, ::testing::ValuesIn(kBadConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputProcessorCreation, MissingDataOrArgumentsAreRefused) {
    CountingAllocator alloc;
    Config c = firstOrderConfig();
    NeInputProcessorConfiguration r = c.record();
    // The length stays at 3 while the data pointer is null, which is different from a validly
    // empty vector.
    r.mElementOffsets.mX = nullptr;
    EXPECT_EQ(nei_create_input_processor(&r, alloc.get()), nullptr);
    // Restores the offsets pointer, so that the calls below are refused for their null argument
    // alone.
    r = c.record();
    EXPECT_EQ(nei_create_input_processor(nullptr, alloc.get()), nullptr);
    EXPECT_EQ(nei_create_input_processor(&r, nullptr), nullptr);
    EXPECT_EQ(alloc.live, 0);
}

TEST(InputProcessorCreation, UnusedBandwidthIsNotChecked) {
    CountingAllocator alloc;
    // The port already carries the first derivative that the input needs, so no filter is made and
    // the bandwidth of -1 is accepted.
    Config c{{1}, {1}, {0}, {0}, {0}, {1}, {-1.0}};
    NeInputProcessorConfiguration r = c.record();
    NeInputProcessor* ip = nei_create_input_processor(&r, alloc.get());
    ASSERT_NE(ip, nullptr);
    ip->mDestroy(ip);
    EXPECT_EQ(alloc.live, 0);
}

TEST(InputProcessorCreation, EveryFailedAllocationIsCleanedUp) {
    // Must stay alive through the whole sweep, since every creation attempt reads the same record,
    // which points into it.
    Config c = secondOrderConfig();
    NeInputProcessorConfiguration r = c.record();
    const ne_testsupport::FailureSweep sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return nei_create_input_processor(&r, a); },
        [](NeInputProcessor* ip, NeAllocator*) { ip->mDestroy(ip); });
    EXPECT_TRUE(sweep.clean) << "first leak when request " << sweep.firstLeak << " failed";
    // A lower bound on requests keeps the sweep from passing merely because it met few
    // allocations.
    EXPECT_GE(sweep.requests, 10);
}

}  // namespace
