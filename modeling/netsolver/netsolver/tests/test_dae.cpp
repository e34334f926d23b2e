// DAE creation on the spring-mass-damper and table systems: sizes, state names, the forwarding
// methods, output makers, the ABCD pattern, trim residuals, tighten tolerance, the support
// callbacks behind PRETR_DC, PRETR_CIC and LINEARIZE, the observer and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../impl/NeDaeInternal.h"
#include "SolverTestSupport.hpp"
#include "TableSystem.hpp"
#include "coreutil/MessageTable.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSupportMethods.h"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "netsolver/testsupport/StepEngine.hpp"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;

namespace {

using Reals = std::vector<double>;
using Ints = std::vector<int32_t>;

// The tolerance 1e-6 given here is the starting value that the tighten tolerance test expects.
NeSolverParameters parameters(bool fixedCost = false) {
    NeSolverParameters p = ne_testsupport::testSolverParameters(1e-6);
    p.DoFixedCost = fixedCost;
    return p;
}

// Passes the same dense linear algebra for both of the solver's linear algebra arguments. The
// caller owns the reference it gets and gives it back with release().
NeDae* createDae(NeDynamicSystem* ds, NeAllocator* a, NeSolverSystemObserver* observer = nullptr,
                 NeSolverParameters p = parameters()) {
    return ne_dae_create(ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), observer, a, p);
}

// ---- Spring-mass-damper ---------------------------------------------------------------------

class SpringMassDamperDae : public ::testing::Test {
protected:
    // The system comes from an allocator of its own, so the live count of the other one covers the
    // DAE alone and must be zero after its release.
    void SetUp() override {
        ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
        ASSERT_NE(ds, nullptr);
        dae = createDae(ds, allocator.get(), nullptr, parameters(true));
        ASSERT_NE(dae, nullptr);
    }
    // The DAE goes first because it still refers to the system, which is then freed directly
    // through its allocator.
    void TearDown() override {
        release(dae);
        EXPECT_EQ(allocator.live, 0);
        dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
    }
    CountingAllocator allocator, dsAllocator;
    NeDynamicSystem* ds = nullptr;
    NeDae* dae = nullptr;
};

// With two differential states and neither inputs nor outputs, the ABCD pattern is at most 2 x 2 =
// 4 entries, and all counts for algebraic states, modes and discrete states are zero.
TEST_F(SpringMassDamperDae, Sizes) {
    const struct {
        const char* name;
        uint32_t value, expected;
    } sizes[] = {
        {"NumStates", dae->NumStates, 2},
        {"NumDifferentialStates", dae->NumDifferentialStates, 2},
        {"NumAlgebraicStates", dae->NumAlgebraicStates, 0},
        {"NumDiscreteStates", dae->NumDiscreteStates, 0},
        {"NumInputs", dae->NumInputs, 0},
        {"NumOutputs", dae->NumOutputs, 0},
        {"NumMassMatrixNzMax", dae->NumMassMatrixNzMax, 2},
        {"NumConstraints", dae->NumConstraints, 0},
        {"NumTrimResiduals", dae->NumTrimResiduals, 0},
        {"NumABCDNzMax", dae->NumABCDNzMax, 4},
        {"NumModes", dae->NumModes, 0},
        {"NumMajorModes", dae->NumMajorModes, 0},
        {"NumZcs", dae->NumZcs, 0},
        {"NumDxfNzMax", dae->NumDxfNzMax, 4},
        {"NumDufNzMax", dae->NumDufNzMax, 0},
        {"NumDtfNzMax", dae->NumDtfNzMax, 0},
        {"NumDxyNzMax", dae->NumDxyNzMax, 0},
        {"NumDuyNzMax", dae->NumDuyNzMax, 0},
        {"NumDxmNzMax", dae->NumDxmNzMax, 0},
        {"NumDumNzMax", dae->NumDumNzMax, 0},
        {"mRefCount", dae->mRefCount, 1},
    };
    for (const auto& s : sizes) EXPECT_EQ(s.value, s.expected) << s.name;
    EXPECT_TRUE(dae->IsMConstant);
    EXPECT_TRUE(dae->IsMPwConstant);
    EXPECT_FALSE(dae->IsDxfConstant);
    EXPECT_TRUE(dae->DoFixedCost);
    EXPECT_EQ(dae->mObserver, nullptr);
    EXPECT_EQ(dae->mDynamicSystem(dae), ds);
}

TEST_F(SpringMassDamperDae, StateNamesComeFromTheVariableTable) {
    ASSERT_NE(dae->mVariableData, nullptr);
    EXPECT_STREQ(dae->mVariableData[0].mFullPath, "spring.position");
    EXPECT_STREQ(dae->mVariableData[0].mObject, "spring");
    EXPECT_STREQ(dae->mVariableData[1].mFullPath, "mass.velocity");
    EXPECT_STREQ(dae->mVariableData[1].mObject, "mass");
    EXPECT_EQ(dae->mVariableData[0].mICValue, 0.1);
}

TEST_F(SpringMassDamperDae, MethodsAtTheInitialState) {
    // With position x0 = 0.1 and velocity x1 = 0, F = (x1, -10·x0 - 3·x1) = (0, -1).
    Input in(dae, {0.1, 0.0});
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_F), (Reals{0.0, -1.0}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_M), (Reals{1.0, 1.0}));
    EXPECT_EQ(daePattern(dae, in.get(), NE_DAE_METHOD_M_P), (PatternValue{2, 2, {0, 1, 2}, {0, 1}}));
    // The values are stored by column: (0, -10) are the derivatives by position, (1, -3) those by
    // velocity.
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DXF), (Reals{0.0, -10.0, 1.0, -3.0}));
    EXPECT_EQ(daePattern(dae, in.get(), NE_DAE_METHOD_DXF_P),
              (PatternValue{2, 2, {0, 2, 4}, {0, 1, 0, 1}}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_Y), (Reals{}));
    // Without algebraic rows there is nothing to write, so a vector of length zero with null data
    // is accepted.
    NeRealVector none{0, nullptr};
    EXPECT_EQ(dae->mTrimResiduals(dae, in.get(), &none), nullptr);
}

TEST_F(SpringMassDamperDae, AbcdPatternHoldsTheDifferentialRows) {
    // Two columns need three column starts, and the full 2 x 2 block four row indices. The fill of
    // -1 is no valid index, so an element left unwritten shows up in the comparison.
    std::vector<int32_t> jc(3, -1), ir(4, -1);
    NeSparsityPattern p{0, 0, jc.data(), ir.data()};
    ASSERT_EQ(dae->mAbcdPattern(dae, nullptr, &p), 0);
    EXPECT_EQ(patternValue(p), (PatternValue{2, 2, {0, 2, 4}, {0, 1, 0, 1}}));
}

// ---- Table system ---------------------------------------------------------------------------

// ne_dae_create always asks for elimination, which would remove the algebraic state x2 through
// row 2 (see EliminatedTableDae); these tests are about a DAE with an algebraic state, so the
// process-wide switch is off while the DAE is made, unless a derived fixture sets eliminate.
class TableDae : public ::testing::Test {
protected:
    void SetUp() override {
        table = std::make_unique<TableSystem>();
        nes_enable_variable_elimination(eliminate);
        dae = createDae(table->ds(), allocator.get());
        // Switched back on before the assertion, so that a failed creation does not leave
        // elimination off for later tests in the same process.
        nes_enable_variable_elimination(true);
        ASSERT_NE(dae, nullptr);
    }
    void TearDown() override {
        // The DAE is released while the table still exists. Only then can the reference count show
        // that the DAE gave back its hold on the system.
        release(dae);
        EXPECT_EQ(allocator.live, 0);
        EXPECT_EQ(table->references(), 0);
    }
    // Read in SetUp, so a derived fixture has to set it in its constructor; the test body would be
    // too late.
    bool eliminate = false;
    CountingAllocator allocator;
    std::unique_ptr<TableSystem> table;
    NeDae* dae = nullptr;
};

TEST_F(TableDae, SizesOfASystemWithAnAlgebraicState) {
    EXPECT_EQ(dae->NumStates, 3u);
    EXPECT_EQ(dae->NumDifferentialStates, 2u);
    EXPECT_EQ(dae->NumAlgebraicStates, 1u);
    EXPECT_EQ(dae->NumDiscreteStates, 1u);
    EXPECT_EQ(dae->NumInputs, 1u);
    EXPECT_EQ(dae->NumOutputs, 1u);
    EXPECT_EQ(dae->NumTrimResiduals, 1u);
    EXPECT_EQ(dae->NumABCDNzMax, 9u);  // (2 + 1) x (2 + 1)
    EXPECT_EQ(dae->NumDxmNzMax, 1u);
    EXPECT_EQ(dae->NumDumNzMax, 1u);
    EXPECT_FALSE(dae->IsMConstant);
    EXPECT_STREQ(dae->mDiscreteData[0].mFullPath, "c.d0");
    EXPECT_FALSE(dae->DoFixedCost);
}

TEST_F(TableDae, ForwardingMethodsGiveTheSolverSystemsValues) {
    // With u = 0.5 and t = 2 the three rows give F = (1 + 2 + 0.5·2, 2 - 4·1, 3 - 3 + 2·0.5) = (4,
    // -2, 1), and the output is Y = 0.5 + 3 + 2·0.5 = 4.5.
    Input in(dae, {1, 2, 3});
    in.get()->mU.mX[0] = 0.5;
    in.get()->mT.mX[0] = 2.0;
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_F), (Reals{4, -2, 1}));
    // Only the two differential rows have a mass, so M has two values for three states. The second
    // depends on the input: 7 + 0.5 = 7.5.
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_M), (Reals{5, 7.5}));
    // The column starts 0, 0, 0, 1 leave the columns of x0 and x1 empty. The single entry says
    // that the second mass value depends on x2.
    EXPECT_EQ(daePattern(dae, in.get(), NE_DAE_METHOD_DXM_P),
              (PatternValue{2, 3, {0, 0, 0, 1}, {1}}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DUM), (Reals{1}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DUF), (Reals{2}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DTF), (Reals{0.5}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_Y), (Reals{4.5}));
    EXPECT_EQ(daePattern(dae, in.get(), NE_DAE_METHOD_DUY_P), (PatternValue{1, 1, {0, 1}, {0}}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_ZC), (Reals{1}));
    EXPECT_EQ(daeInts(dae, in.get(), NE_DAE_METHOD_MODE), (Ints{1}));
    EXPECT_EQ(daeInts(dae, in.get(), NE_DAE_METHOD_UDOT_REQ_IF), (Ints{0}));
}

// Every maker's output is sized from the DAE's own fields and freed by its destroyer.
TEST_F(TableDae, OutputMakersSizeEveryId) {
    NeAllocator* a = allocator.get();
    // The DAE already holds memory from this allocator, so the check at the end compares with this
    // count and not with zero.
    const long live = allocator.live;
    for (int id = 0; id < NE_DAE_NUM_METHODS; ++id) {
        SCOPED_TRACE(id);
        NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, a);
        ASSERT_NE(out, nullptr);
        // The kind of an id decides which member of the output is meaningful, so each case looks
        // only at its own.
        switch (ne_dae_method_output_kind(NeDaeMethodIdTag(id))) {
        case NE_DAE_CHAR_VECTOR_OUTPUT:
            // The text buffer must start as an empty string, because the default diagnoses leave
            // it empty and the callers read it as a string. Its size is the length that the
            // support callbacks receive.
            EXPECT_EQ(out->mChar.mN, 4096u);
            EXPECT_EQ(out->mChar.mX[0], 0);
            break;
        case NE_DAE_STATE_OUTPUT:
            EXPECT_EQ(out->mState.mQ.mN, 0u);
            EXPECT_EQ(out->mState.mM.mN, 1u);
            EXPECT_EQ(out->mState.mX.mN, 3u);
            EXPECT_EQ(out->mState.mD.mN, 1u);
            break;
        case NE_DAE_PATTERN_OUTPUT:
            EXPECT_GE(out->mPattern.mNumRow, 1u);
            break;
        default: break;
        }
        // An output has to go back through the destroyer of the same id and to the allocator it
        // was made with.
        dae->mDestroyOutput[id](out, a);
    }
    // For a matrix the count is its number of nonzeros, not rows times columns. DXF has three: row
    // 0 by x1, row 1 by x0 and row 2 by x2.
    const struct {
        NeDaeMethodIdTag id;
        uint32_t count;
    } vectors[] = {
        {NE_DAE_METHOD_F, 3},       {NE_DAE_METHOD_XP0, 3},        {NE_DAE_METHOD_XP0_XF, 3},
        {NE_DAE_METHOD_CONSAT, 3},  {NE_DAE_METHOD_CIC, 3},        {NE_DAE_METHOD_Y, 1},
        {NE_DAE_METHOD_M, 2},       {NE_DAE_METHOD_DXF, 3},        {NE_DAE_METHOD_MODE, 1},
        {NE_DAE_METHOD_ZC, 1},      {NE_DAE_METHOD_UDOT_REQ_XF, 1}, {NE_DAE_METHOD_DXM, 1},
    };
    for (const auto& v : vectors) {
        NeDaeMethodOutput* out = dae->mMakeOutput[v.id](dae, a);
        EXPECT_EQ(out->mReal.mN, v.count) << "id " << v.id;
        dae->mDestroyOutput[v.id](out, a);
    }
    EXPECT_EQ(allocator.live, live);
}

TEST_F(TableDae, AbcdPatternOverStatesDiscreteStatesInputsAndOutputs) {
    // K = 3 states + 1 discrete = 4: columns 0, 1 (differential) and 4 (the input) hold rows
    // 0, 1 and 4 (the output).
    std::vector<int32_t> jc(6, -1), ir(9, -1);
    NeSparsityPattern p{0, 0, jc.data(), ir.data()};
    ASSERT_EQ(dae->mAbcdPattern(dae, nullptr, &p), 0);
    // Columns 2 and 3, the algebraic and the discrete state, are empty, which shows as the
    // repeated column start 6. The three filled columns with three rows each make up the 9 entries
    // of NumABCDNzMax.
    EXPECT_EQ(patternValue(p),
              (PatternValue{5, 5, {0, 3, 6, 6, 6, 9}, {0, 1, 4, 0, 1, 4, 0, 1, 4}}));
    // A null pattern is refused with -1, not written through.
    EXPECT_EQ(dae->mAbcdPattern(dae, nullptr, nullptr), -1);
}

TEST_F(TableDae, TrimResidualsAreTheAlgebraicRowsOfF) {
    Input in(dae, {1, 2, 3});
    in.get()->mU.mX[0] = 0.5;
    // Filled with -1, a value the row does not give here, so the check proves that the method
    // wrote the result.
    std::vector<double> out(1, -1.0);
    NeRealVector v{1, out.data()};
    EXPECT_EQ(dae->mTrimResiduals(dae, in.get(), &v), nullptr);
    EXPECT_EQ(out[0], 1.0);  // row 2: 3 - x2 + 2u
    // The modes are computed at the input: MODE was asked once more.
    const long modes = table->calls(NE_DS_METHOD_MODE);
    // Called again with the same input: the modes are evaluated anew on each call, not kept from
    // the previous one.
    dae->mTrimResiduals(dae, in.get(), &v);
    EXPECT_EQ(table->calls(NE_DS_METHOD_MODE), modes + 1);
}

// The tolerance can only shrink: the second step lowers it from 1e-6 to 5e-7, and the looser third
// step leaves it there. The modes flag simply follows the latest call, so it returns to false. The
// tolerance from the parameters stays as it was.
TEST_F(TableDae, TightenToleranceKeepsTheSmallerToleranceAndStoresTheModesFlag) {
    // No public method returns the working tolerance in this test, so it is read from the private
    // part of the DAE.
    NeDaeWork& work = nes_dae_private(dae)->mWork;
    EXPECT_EQ(work.mTolerance, 1e-6);
    const struct {
        double engineTolerance;
        bool modesOnly;
        double expected;
    } steps[] = {{1.0, false, 1e-6}, {1e-3, true, 5e-7}, {1e-2, false, 5e-7}};
    for (const auto& s : steps) {
        NeDaeToleranceSettings settings{s.engineTolerance, true, s.modesOnly};
        dae->mTightenTolerance(dae, &settings);
        EXPECT_DOUBLE_EQ(work.mTolerance, s.expected);
        EXPECT_EQ(work.mModesOnly, s.modesOnly);
        EXPECT_EQ(work.mParameterTolerance, 1e-6);
    }
}

// As the DAE is made by default: row 2 (0 = 3 - x2 + 2u) removes x2 = 3 + 2u, and the DAE sees
// x0, x1 and rows 0, 1 at the full state (x0, x1, 3 + 2u). At x = (1, 2), u = 0.5, t = 2:
// F = (1 + x1 + 0.5t, 2 - 4x0) = (4, -2); M = diag(5, 7 + u); DUM = dM/du + dM/dx2·dx2/du =
// 1 + 0.25·2 = 1.5, while dM/dx2 meets dx2/dX = 0 (no DXM entry); DUF = rows 0, 1 of
// (0, 0, -1·2 + 2): no entry; Y = 0.5 + x2 + 2u = 3.5 + 4u = 5.5, DUY = 1·2 + 2 = 4.
class EliminatedTableDae : public TableDae {
protected:
    // Set in the constructor because the inherited SetUp reads the flag when it makes the DAE.
    EliminatedTableDae() { eliminate = true; }
};

TEST_F(EliminatedTableDae, SeesTheDifferentialStatesAlone) {
    EXPECT_EQ(dae->NumStates, 2u);
    EXPECT_EQ(dae->NumDifferentialStates, 2u);
    EXPECT_EQ(dae->NumAlgebraicStates, 0u);
    EXPECT_EQ(dae->NumTrimResiduals, 0u);
    EXPECT_EQ(dae->NumABCDNzMax, 9u);  // still (2 + 1) x (2 + 1)
    // The mass depended on x2 through one entry. With x2 replaced by an expression in u alone,
    // that dependence moves to the input, so DXM is empty and DUM keeps one entry.
    EXPECT_EQ(dae->NumDxmNzMax, 0u);
    EXPECT_EQ(dae->NumDumNzMax, 1u);
    EXPECT_EQ(dae->NumDufNzMax, 0u);
    EXPECT_STREQ(dae->mVariableData[1].mFullPath, "a.x1");

    // Only the two remaining states are given; x2 is no longer part of the DAE's input.
    Input in(dae, {1, 2});
    in.get()->mU.mX[0] = 0.5;
    in.get()->mT.mX[0] = 2.0;
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_F), (Reals{4, -2}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_M), (Reals{5, 7.5}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DUM), (Reals{1.5}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DTF), (Reals{0.5}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_Y), (Reals{5.5}));
    EXPECT_EQ(daeReals(dae, in.get(), NE_DAE_METHOD_DUY), (Reals{4}));

    // K = 2 states + 1 discrete = 3: columns 0, 1 and 3 (the input) hold rows 0, 1 and 3.
    std::vector<int32_t> jc(5, -1), ir(9, -1);
    NeSparsityPattern p{0, 0, jc.data(), ir.data()};
    ASSERT_EQ(dae->mAbcdPattern(dae, nullptr, &p), 0);
    EXPECT_EQ(patternValue(p), (PatternValue{4, 4, {0, 3, 6, 6, 9}, {0, 1, 3, 0, 1, 3, 0, 1, 3}}));
}

// (2 + 50000)² is 2,500,200,004, more than the 2,147,483,647 a signed 32-bit column start can
// hold. The DAE is still created, but it reports room for zero entries and refuses to fill the
// pattern.
TEST(DaeCreation, WideSystemRefusesAnAbcdPatternThatCannotBeIndexed) {
    TableConfig config;
    config.wideIo = 50000;  // (2 + 50000)^2 entries exceed the 32-bit signed column starts
    TableSystem table(config);
    CountingAllocator allocator;
    NeDae* dae = createDae(table.ds(), allocator.get());
    ASSERT_NE(dae, nullptr);
    EXPECT_EQ(dae->NumInputs, 50000u);
    EXPECT_EQ(dae->NumABCDNzMax, 0u);
    // The arrays are far too short for the real pattern, which is fine only because the call must
    // fail before it writes. The sizes 11 and 12 and the fill of -7 are markers that reveal a
    // write.
    std::vector<int32_t> jc(4, -7), ir(4, -7);
    NeSparsityPattern p{11, 12, jc.data(), ir.data()};
    EXPECT_EQ(dae->mAbcdPattern(dae, nullptr, &p), -1);
    EXPECT_EQ(p.mNumCol, 11u);
    EXPECT_EQ(jc, std::vector<int32_t>(4, -7));
    release(dae);
    EXPECT_EQ(allocator.live, 0);
}

// ---- Support callbacks ----------------------------------------------------------------------

struct SupportLog {
    // The callbacks are plain function pointers without a context argument, so what they see is
    // recorded in static members. These outlive a single test and are reset in SetUp.
    static inline int preDc = 0, preTransient = 0, linearize = 0;
    static inline NeSolverSystem* system = nullptr;
    static inline uint32_t length = 0;
    static inline void* first = nullptr;
    static inline void* second = nullptr;
};

// Stands in for a registered diagnosis: it records its arguments and leaves a text in the buffer
// for the test to find.
int32_t recordPreDc(NeSolverSystem* ss, uint32_t length, char* buffer) {
    ++SupportLog::preDc;
    SupportLog::system = ss;
    SupportLog::length = length;
    std::strcpy(buffer, "pre-DC diagnosis");
    // A nonzero return must not turn into an error: the tests expect the DAE method to return null
    // all the same, with only the text passed on.
    return 7;
}

int32_t recordPreTransient(NeSolverSystem* ss, uint32_t length, char* buffer) {
    ++SupportLog::preTransient;
    SupportLog::system = ss;
    SupportLog::length = length;
    std::strcpy(buffer, "pre-transient diagnosis");
    return 7;
}

// The returned string is handed back unchanged by the DAE's mLinearize, and the two pointers are
// passed through without being looked at.
const char* recordLinearize(NeSolverSystem* ss, void* first, void* second) {
    ++SupportLog::linearize;
    SupportLog::system = ss;
    SupportLog::first = first;
    SupportLog::second = second;
    return "linearized";
}

// With elimination the chain below the DAE has three stages, so the diagnoses must walk the
// whole chain to reach the first one.
class SupportCallbacks : public TableDae {
protected:
    SupportCallbacks() { eliminate = true; }
    void SetUp() override {
        TableDae::SetUp();
        // Clears what an earlier test recorded, so that the counts below refer to this test alone.
        SupportLog::preDc = SupportLog::preTransient = SupportLog::linearize = 0;
        SupportLog::system = nullptr;
        SupportLog::length = 0;
    }
    void TearDown() override {
        // The registration holds for the whole process. A record of null pointers brings the
        // defaults back, whereas passing a null record would leave the last callbacks registered.
        const NeSupportMethods defaults{nullptr, nullptr, nullptr};
        nes_register_solver_support(&defaults);
        TableDae::TearDown();
    }
    // Runs one diagnosis method and returns the text it left in the buffer. The method's own
    // result goes out through the pointer, so a test can check both.
    std::string diagnosis(NeDaeMethodIdTag id, const char** result) {
        NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, ne_default_allocator());
        Input in(dae, {1, 2, 3});
        *result = dae->mMethods[id].mSolve(dae, in.get(), out);
        // The text is copied before the output is destroyed, since the buffer goes with it.
        std::string text(out->mChar.mX);
        dae->mDestroyOutput[id](out, ne_default_allocator());
        return text;
    }
};

TEST_F(SupportCallbacks, DefaultsDiagnoseNothingAndHaveNoLinearization) {
    const NeSupportMethods* support = nes_get_support_methods();
    ASSERT_NE(support->mPreDcDiagnose, nullptr);
    ASSERT_NE(support->mPreTransientDiagnose, nullptr);
    EXPECT_EQ(support->mLinearize, nullptr);
    // Starts as a non-null marker, so the check for null proves that the method's result was
    // really stored.
    const char* result = "unset";
    EXPECT_EQ(diagnosis(NE_DAE_METHOD_PRETR_DC, &result), "");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(diagnosis(NE_DAE_METHOD_PRETR_CIC, &result), "");
    EXPECT_EQ(result, nullptr);

    const char* error = dae->mLinearize(dae, nullptr, nullptr);
    ASSERT_NE(error, nullptr);
    // The return value is only the identifier of the error; the readable message has to be fetched
    // separately with nes_getErrorMsg.
    EXPECT_STREQ(error, "network_engine:dae_errors:NE_DAE_no_linearization");
    EXPECT_EQ(std::string(nes_getErrorMsg()),
              "Linearization is not available: no solver support has been registered.");
}

TEST_F(SupportCallbacks, DiagnosesRunOnTheFirstStageAndLinearizeOnTheFinalOne) {
    const NeSupportMethods record{recordPreDc, recordPreTransient, recordLinearize};
    nes_register_solver_support(&record);
    const NeSupportMethods* support = nes_get_support_methods();
    EXPECT_EQ(support->mPreDcDiagnose, recordPreDc);
    EXPECT_EQ(support->mLinearize, recordLinearize);

    const char* result = "unset";
    EXPECT_EQ(diagnosis(NE_DAE_METHOD_PRETR_DC, &result), "pre-DC diagnosis");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(SupportLog::preDc, 1);
    EXPECT_EQ(SupportLog::length, 4096u);
    ASSERT_NE(SupportLog::system, nullptr);
    // A stage without a parent is the first of the chain, so this shows that the diagnosis was not
    // run on the final stage.
    EXPECT_EQ(SupportLog::system->mParent(SupportLog::system), nullptr);

    EXPECT_EQ(diagnosis(NE_DAE_METHOD_PRETR_CIC, &result), "pre-transient diagnosis");
    EXPECT_EQ(SupportLog::preTransient, 1);
    // Kept now, because the linearize callback overwrites the recorded system.
    NeSolverSystem* firstStage = SupportLog::system;

    // Only the addresses matter: they show that both arguments arrive unchanged and in order.
    int a = 0, b = 0;
    EXPECT_STREQ(dae->mLinearize(dae, &a, &b), "linearized");
    EXPECT_EQ(SupportLog::first, &a);
    EXPECT_EQ(SupportLog::second, &b);
    NeSolverSystem* final = SupportLog::system;
    EXPECT_EQ(final, nes_dae_private(dae)->mSolverSystem);
    // Optimisation on elimination on the crude stage; index reduction finds nothing.
    NeSolverSystem* eliminated = final->mParent(final);
    ASSERT_NE(eliminated, nullptr);
    EXPECT_NE(eliminated, firstStage);
    // Two steps up from the final stage lead to the one the diagnoses ran on, which confirms a
    // chain of exactly three.
    EXPECT_EQ(eliminated->mParent(eliminated), firstStage);
}

TEST_F(SupportCallbacks, RegistrationReplacesAllThreeAndNullDiagnosesBecomeDefaults) {
    const NeSupportMethods first{recordPreDc, recordPreTransient, recordLinearize};
    nes_register_solver_support(&first);
    // Puts the pre-DC recorder into the pre-transient slot, so the checks can tell a full
    // replacement from a merge with the first record: the other two slots must lose their earlier
    // callbacks.
    const NeSupportMethods second{nullptr, recordPreDc, nullptr};
    nes_register_solver_support(&second);
    const NeSupportMethods* support = nes_get_support_methods();
    EXPECT_NE(support->mPreDcDiagnose, recordPreDc);
    EXPECT_EQ(support->mPreTransientDiagnose, recordPreDc);
    EXPECT_EQ(support->mLinearize, nullptr);
    const char* result = nullptr;
    // The default runs in place of the recorder, so the text is empty and the count stays at zero.
    EXPECT_EQ(diagnosis(NE_DAE_METHOD_PRETR_DC, &result), "");
    EXPECT_EQ(SupportLog::preDc, 0);
    // Registering a null record is ignored and leaves the previous callbacks in place.
    nes_register_solver_support(nullptr);
    EXPECT_EQ(nes_get_support_methods()->mPreTransientDiagnose, recordPreDc);
}

// ---- Observer, destruction, allocation failures ----------------------------------------------

TEST(DaeCreation, ObserverWrapsTheDynamicSystemTheStagesAndTheDae) {
    TableSystem table;
    CountingAllocator allocator;
    RecordingObserver observer;
    // Only its address is used: the observer returns it in place of the real DAE, and creation
    // must pass that replacement on to the caller.
    NeDae substitute{};
    observer.substituteDae = &substitute;
    NeDae* dae = createDae(table.ds(), allocator.get(), observer.get());
    EXPECT_EQ(dae, &substitute);
    EXPECT_EQ(observer.dynamicSystemWraps, 1);
    EXPECT_EQ(observer.daeWraps, 1);
    // The stages are wrapped in the order they are built, from the crude one through elimination
    // to optimisation.
    EXPECT_EQ(observer.prefixes,
              (std::vector<std::string>{"ne_ss_crude_", "ne_ss_ve_", "ne_ss_opt_"}));
    ASSERT_NE(observer.wrappedDae, nullptr);
    // The substitute is a local variable and must not be released. The DAE that was really built
    // is known only to the observer, and releasing it frees the stages and the reference to the
    // system.
    release(observer.wrappedDae);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(table.references(), 0);
}

TEST(DaeCreation, WithoutObserverTheDaeIsReturnedAsBuilt) {
    TableSystem table;
    CountingAllocator allocator;
    NeDae* dae = createDae(table.ds(), allocator.get());
    ASSERT_NE(dae, nullptr);
    EXPECT_EQ(dae->mRefCount, 1u);
    EXPECT_EQ(dae->mDynamicSystem(dae), table.ds());
    // The DAE holds exactly one reference to the system, which its release gives back.
    EXPECT_EQ(table.references(), 1);
    release(dae);
    EXPECT_EQ(table.references(), 0);
    EXPECT_EQ(allocator.live, 0);
}

TEST(DaeCreation, PartialDestroyFreesOnlyTheRecord) {
    CountingAllocator allocator;
    // A null record is accepted and does nothing.
    ne_dae_partial_destroy(nullptr, allocator.get());
    // Taken from the same allocator that is passed to the destroy call, so the live count shows
    // whether the record itself was freed.
    auto* record = static_cast<NeDae*>(allocator.get()->mCallocFcn(allocator.get(), 1, sizeof(NeDae)));
    record->mPrivateData = &allocator;  // not followed
    ne_dae_partial_destroy(record, allocator.get());
    EXPECT_EQ(allocator.live, 0);
}

TEST(DaeCreation, EveryAllocationFailureReturnsNullWithoutLeaks) {
    TableSystem table;
    // Creates the DAE repeatedly while allocations fail. The last function adds a condition of its
    // own: the reference to the system must be given back too, which the allocator's count cannot
    // show.
    const auto sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return createDae(table.ds(), a); },
        [](NeDae* dae, NeAllocator*) { release(dae); },
        [&] { return table.references() == 0; });
    EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
    // Guards against a sweep that passes because it hardly allocated: a full creation makes more
    // than 40 requests.
    EXPECT_GT(sweep.requests, 40);

    // Repeats the sweep on a system without algebraic states. The system has its own allocator, so
    // its memory does not count as a leak of the DAE.
    CountingAllocator dsAllocator;
    NeDynamicSystem* ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
    const auto spring = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return createDae(ds, a); },
        [](NeDae* dae, NeAllocator*) { release(dae); });
    EXPECT_TRUE(spring.clean) << "first fault at request " << spring.firstLeak;
    dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
}

// The dense-LU double that the DAE's solves are handed.
TEST(DenseLinearAlgebraDouble, SolvesASmallSystemAndReportsSingularity) {
    CountingAllocator allocator;
    // Describes a full 2 x 2 matrix by columns: each column holds rows 0 and 1.
    std::vector<int32_t> jc{0, 2, 4}, ir{0, 1, 0, 1};
    NeSparsityPattern p{2, 2, jc.data(), ir.data()};
    NeLinearAlgebra* la = DenseLinearAlgebra::get();
    void* h = la->mCreate(allocator.get(), &p);
    ASSERT_EQ(la->mPrepare(h), 0);
    const double a[4] = {2, 1, 1, 3};  // [[2, 1], [1, 3]]
    ASSERT_EQ(la->mFactor(h, a), 0);
    const double b[2] = {3, 5};
    double x[2] = {0, 0};
    // The solution comes before the right-hand side in the arguments. From 2x + y = 3 and x + 3y =
    // 5 follow x = 4/5 = 0.8 and y = 7/5 = 1.4.
    ASSERT_EQ(la->mSolve(h, a, x, b), 0);
    EXPECT_NEAR(x[0], 0.8, 1e-15);
    EXPECT_NEAR(x[1], 1.4, 1e-15);
    // Drops the factors but keeps the handle and its pattern, so another matrix can be factored
    // with it.
    la->mReleaseFactors(h);
    // The second column is twice the first, so the determinant 1·4 - 2·2 is zero and the
    // factorization must report failure.
    const double singular[4] = {1, 2, 2, 4};
    EXPECT_NE(la->mFactor(h, singular), 0);
    // The work space is freed before the handle that owns it. The final count also shows that the
    // failed factorization left nothing behind.
    la->mFreeWorkSpace(h);
    la->mDestroy(allocator.get(), h);
    EXPECT_EQ(allocator.live, 0);
}

}  // namespace
