// Solver-system construction: the crude translation of a dynamic system, the optimisation stage
// on top of it, what elimination leaves of the table system, the pipeline with its observer and
// switch, and allocation failures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "SolverTestSupport.hpp"
#include "TableSystem.hpp"
#include "corvex_standin/ut.hpp"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;

namespace {

using Reals = std::vector<double>;
using Ints = std::vector<int32_t>;
using Bools = std::vector<int>;

// The defaults ask for both elimination and index reduction and pass no observer, so a plain call
// runs the full pipeline. The allocator comes second here, although it is the last argument of the
// call below.
NeSolverSystem* construct(NeDynamicSystem* ds, NeAllocator* a, bool ve = true, bool ir = true,
                          NeSolverSystemObserver* observer = nullptr) {
    return nes_construct_solver_system(ds, DenseLinearAlgebra::get(), ve, ir, observer, a);
}

// The stages from ss down to the first one, whose parent is null.
std::vector<NeSolverSystem*> chainOf(NeSolverSystem* ss) {
    std::vector<NeSolverSystem*> chain;
    // The result runs from the top stage down, so the crude stage is the last element, and a null
    // ss gives an empty vector. The limit of 8 ends the walk if the parent links ever form a loop;
    // callers then fail on the expected length instead of hanging.
    for (NeSolverSystem* s = ss; s && chain.size() < 8; s = s->mParent(s)) chain.push_back(s);
    return chain;
}

// ---- Spring-mass-damper ---------------------------------------------------------------------

struct SpringCase {
    // The title doubles as the gtest parameter name, which may hold only letters, digits and
    // underscores and must be unique within the suite.
    const char* title;
    double k, m, b, x0, v0;
};

// Named by title in test output; gtest would otherwise print the raw bytes, padding included.
void PrintTo(const SpringCase& c, std::ostream* os) { *os << c.title; }

// Each test gets its own dynamic system and its own solver system built on it. The two come from
// separate allocators, so the live count of the first one covers the solver-system stages alone.
class SpringMassDamperSystem : public ::testing::TestWithParam<SpringCase> {
protected:
    void SetUp() override {
        const SpringCase& c = GetParam();
        ds = springMassDamper(&dsAllocator.base, c.k, c.m, c.b, c.x0, c.v0);
        ASSERT_NE(ds, nullptr);
        ss = construct(ds, allocator.get());
        ASSERT_NE(ss, nullptr);
    }
    void TearDown() override {
        // The stages go first because they refer to ds, and the live count is read before ds is
        // freed. A nonzero count therefore means that a stage, or something it owned, was not
        // given back.
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
        dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
    }
    // The allocators are declared ahead of the pointers to what was taken from them, and they live
    // until TearDown has finished with both.
    CountingAllocator allocator, dsAllocator;
    NeDynamicSystem* ds = nullptr;
    NeSolverSystem* ss = nullptr;
};

TEST_P(SpringMassDamperSystem, SizesAndFlags) {
    EXPECT_EQ(ss->mRefCount, 1u);
    EXPECT_EQ(ss->NumStates, 2u);
    EXPECT_EQ(ss->NumDiffStates, 2u);
    EXPECT_EQ(ss->NumInputs, 0u);
    EXPECT_EQ(ss->NumOutputs, 0u);
    EXPECT_EQ(ss->NumConstraints, 0u);
    EXPECT_EQ(ss->NumDiscStates, 0u);
    EXPECT_EQ(ss->NumModes, 0u);
    EXPECT_EQ(ss->NumMajorModes, 0u);
    EXPECT_EQ(ss->NumZcs, 0u);
    EXPECT_EQ(ss->NumMNzMax, 2u);
    // This counts stored entries, not nonzero values: position (0,0) of DXF holds 0.0 and is still
    // one of the four.
    EXPECT_EQ(ss->NumDxfNzMax, 4u);
    const uint32_t zeros[] = {ss->NumDufNzMax, ss->NumDtfNzMax, ss->NumDxyNzMax, ss->NumDuyNzMax,
                              ss->NumDtyNzMax, ss->NumDxcNzMax, ss->NumDxmNzMax, ss->NumDumNzMax,
                              ss->NumDtmNzMax, ss->NumReinit};
    for (uint32_t z : zeros) EXPECT_EQ(z, 0u);
    EXPECT_TRUE(ss->IsYLinear);
    EXPECT_TRUE(ss->IsMConstant);
    EXPECT_TRUE(ss->IsMPwConstant);
    // The expected DXF values contain only k and b, yet the system counts as varying, in step with
    // DXF_V_X, which flags both rows. The flag is thus not found by comparing numbers.
    EXPECT_FALSE(ss->IsDxfConstant);
    // Elimination keeps both (differential) states in a table of its own, which the
    // optimisation stage shares; the crude stage shares the dynamic system's.
    const std::vector<NeSolverSystem*> chain = chainOf(ss);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[2]->mVariableData, ds->mVariableData);
    EXPECT_EQ(ss->mVariableData, chain[1]->mVariableData);
    for (uint32_t i = 0; i < 2; ++i) {
        // EXPECT_EQ on character pointers compares addresses, so this demands that the stage's own
        // table still points at the dynamic system's strings. The EXPECT_STREQ lines below compare
        // the text.
        EXPECT_EQ(ss->mVariableData[i].mFullPath, ds->mVariableData[i].mFullPath);
        EXPECT_EQ(ss->mVariableData[i].mICValue, ds->mVariableData[i].mICValue);
    }
    EXPECT_STREQ(ss->mVariableData[0].mFullPath, "spring.position");
    EXPECT_STREQ(ss->mVariableData[1].mFullPath, "mass.velocity");
}

TEST_P(SpringMassDamperSystem, MethodsAtTheInitialStateMatchTheHandValues) {
    const SpringCase& c = GetParam();
    // In the list of sizes the third is the length of mX and the fourth that of mD; this system
    // needs two continuous states and nothing else.
    NeSystemState* state = neu_create_system_state(ne_default_allocator(), {0, 0, 2, 0});
    ASSERT_EQ(ss->mInitialState(ss, state), 0);
    EXPECT_EQ(realsOf(state->mX), (Reals{c.x0, c.v0}));
    // The evaluation point is what mInitialState wrote, so the checks below also depend on the
    // initial values having reached the right positions.
    Input in(ss, realsOf(state->mX));
    neu_destroy_system_state(state, ne_default_allocator());

    // m v' = -k x - b v and x' = v: F = (v, -k x - b v), M = diag(1, m).
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_F), (Reals{c.v0, -c.k * c.x0 - c.b * c.v0}));
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_M), (Reals{1.0, c.m}));
    // A pattern is written as rows, columns, column starts and row indices, in compressed column
    // form. Here column 0 holds entry 0, in row 0, and column 1 holds entry 1, in row 1.
    EXPECT_EQ(ssPattern(ss, in.get(), NE_SS_METHOD_M_P), (PatternValue{2, 2, {0, 1, 2}, {0, 1}}));
    // The values follow the pattern column by column: first the derivatives by x, (0, -k), then
    // those by v, (1, -b).
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_DXF), (Reals{0.0, -c.k, 1.0, -c.b}));
    EXPECT_EQ(ssPattern(ss, in.get(), NE_SS_METHOD_DXF_P),
              (PatternValue{2, 2, {0, 2, 4}, {0, 1, 0, 1}}));
    // With no inputs the matrix has two rows and no column, but the list of column starts still
    // has its one closing 0.
    EXPECT_EQ(ssPattern(ss, in.get(), NE_SS_METHOD_DUF_P), (PatternValue{2, 0, {0}, {}}));
    EXPECT_EQ(ssBools(ss, in.get(), NE_SS_METHOD_DXF_V_X), (Bools{1, 1}));
    // There is one flag for each row of F, not for each input, which is why two flags come back
    // from a system without inputs.
    EXPECT_EQ(ssBools(ss, in.get(), NE_SS_METHOD_DUF_V_X), (Bools{0, 0}));
    EXPECT_EQ(ssBools(ss, in.get(), NE_SS_METHOD_VMF), (Bools{0, 0}));
}

// Optimisation on elimination (which finds no algebraic state and keeps both) on the crude
// stage; index reduction finds no constraint and adds no stage.
TEST_P(SpringMassDamperSystem, StageChainEndsAtTheDynamicSystem) {
    const std::vector<NeSolverSystem*> chain = chainOf(ss);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1]->NumStates, 2u);
    for (NeSolverSystem* s : chain) EXPECT_EQ(s->mDynamicSystem(s), ds);
}

TEST_P(SpringMassDamperSystem, SystemWithoutOutputsAnswersYWithZeroAndTouchesNothing) {
    // The data pointer is null, so a method that tried to write an output element would crash here
    // rather than pass unnoticed. The method is called directly through the table in order to hand
    // it this vector.
    NeRealVector sentinel{0, nullptr};
    Input in(ss, {0.1, 0.0});
    EXPECT_EQ(ss->mMethods[NE_SS_METHOD_Y](ss, in.get(), reinterpret_cast<NeSsMethodOutput*>(&sentinel)),
              0);
    EXPECT_EQ(sentinel.mN, 0u);
}

TEST_P(SpringMassDamperSystem, EvaluateByIdMakesAndRunsTheMethod) {
    const SpringCase& c = GetParam();
    Input in(ss, {c.x0, c.v0});
    NeSsMethodOutput* out = ss->mEvaluate(ss, in.get(), ne_default_allocator(), NE_SS_METHOD_F);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(realsOf(out->mReal), (Reals{c.v0, -c.k * c.x0 - c.b * c.v0}));
    // mEvaluate allocates the output and the caller owns it. It has to go back through the destroy
    // function of the same method id, with the allocator that made it.
    ss->mDestroyOutput[NE_SS_METHOD_F](out, ne_default_allocator());
    // A null answer means that no output was made, so nothing has to be destroyed after this call.
    EXPECT_EQ(ss->mEvaluate(ss, in.get(), ne_default_allocator(), NeSsMethodIdTag(34)), nullptr);
}

// "defaults" has m = 1 and v0 = 0, which makes both entries of M equal and hides the damping term
// in F. "heavy" changes both, so a lost mass or a lost b·v shows up.
INSTANTIATE_TEST_SUITE_P(Parameters, SpringMassDamperSystem,
                         ::testing::Values(SpringCase{"defaults", 10, 1, 3, 0.1, 0},
                                           SpringCase{"heavy", 10, 2, 3, 0.1, 0.5}),
                         [](const auto& info) { return std::string(info.param.title); });

// ---- Table system: the crude translation and the optimised system --------------------------

struct TableCase {
    const char* title;
    TableConfig config;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.title; }

// The fixture keeps two views of one construction: ss is the optimised stage on top, and crude is
// the stage directly below it.
class TableSolverSystem : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override {
        // A fresh table for each test makes its reference count and its call counters start anew.
        table = std::make_unique<TableSystem>(GetParam().config);
        // Elimination is not asked for: it would remove x2 through row 2 (see
        // EliminationRemovesTheAlgebraicState), and these tests are about the crude and the
        // optimised translation of all three states.
        ss = construct(table->ds(), allocator.get(), false);
        ASSERT_NE(ss, nullptr);
        // With elimination off and no constraint for index reduction to work on, no stage lies in
        // between, so the parent is the crude stage itself.
        crude = ss->mParent(ss);
        ASSERT_NE(crude, nullptr);
    }
    void TearDown() override {
        // Releasing ss is enough to take down crude as well, and with it the hold on the table.
        // That is why the reference count must be back at zero afterwards.
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
        EXPECT_EQ(table->references(), 0);
    }
    bool varying() const { return GetParam().config.varyingDxf; }
    CountingAllocator allocator;
    std::unique_ptr<TableSystem> table;
    NeSolverSystem* ss = nullptr;
    // Borrowed from ss, which holds it as its parent. It must not be released separately and is
    // invalid once ss is gone.
    NeSolverSystem* crude = nullptr;
};

TEST_P(TableSolverSystem, SizesJoinConstantAndVaryingParts) {
    // The two stages together hold the dynamic system once.
    EXPECT_EQ(table->references(), 1);
    EXPECT_EQ(ss->NumStates, 3u);
    EXPECT_EQ(ss->NumDiffStates, 2u);
    EXPECT_EQ(ss->NumInputs, 1u);
    EXPECT_EQ(ss->NumOutputs, 1u);
    EXPECT_EQ(ss->NumDiscStates, 1u);
    EXPECT_EQ(ss->NumModes, 1u);
    EXPECT_EQ(ss->NumZcs, 1u);
    EXPECT_EQ(ss->NumMNzMax, 2u);
    // The constant part has entries (1,0), (0,1) and (2,2). The varying part has (1,0) and (1,1),
    // and the shared (1,0) is counted once: 3 + 2 - 1 = 4.
    EXPECT_EQ(ss->NumDxfNzMax, varying() ? 4u : 3u);
    EXPECT_EQ(ss->NumDufNzMax, 1u);
    EXPECT_EQ(ss->NumDtfNzMax, 1u);
    EXPECT_EQ(ss->NumDxyNzMax, 1u);
    EXPECT_EQ(ss->NumDuyNzMax, 1u);
    EXPECT_EQ(ss->NumDtyNzMax, 0u);
    EXPECT_EQ(ss->NumDxmNzMax, 1u);
    EXPECT_EQ(ss->NumDumNzMax, 1u);
    EXPECT_EQ(ss->NumDtmNzMax, 0u);
    EXPECT_EQ(ss->NumReinit, 1u);
    EXPECT_TRUE(ss->IsYLinear);
    EXPECT_FALSE(ss->IsMPwConstant);
    EXPECT_FALSE(ss->IsMConstant);
    EXPECT_EQ(ss->IsDxfConstant, !varying());
    EXPECT_EQ(ss->mNumIo[NE_INPUT_IO_TYPE], 1u);
    EXPECT_STREQ(ss->mIo[NE_OUTPUT_IO_TYPE][0].mName, "y");
    EXPECT_STREQ(ss->mDiscreteData[0].mFullPath, "c.d0");
}

// Every method of both the crude and the optimised system at x = (1, 2, 3), u = 0.5, t = 2,
// d = 4, mode 1, against the values worked out from the tables.
TEST_P(TableSolverSystem, MethodsMatchTheHandValuesOnBothStages) {
    const bool v = varying();
    // Both stages must give identical results, since optimisation may change how a value is
    // obtained but not the value.
    for (NeSolverSystem* s : {crude, ss}) {
        SCOPED_TRACE(s == crude ? "crude" : "optimised");
        Input in(s, {1, 2, 3}, {0.5}, 2.0, {4}, {1});
        NeSystemInput* x = in.get();
        // Row 2 is 3 - x2 + 2u = 3 - 3 + 1 = 1. It is not zero because x2 = 3 was chosen freely
        // and does not solve the algebraic equation.
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_F), (Reals{4, v ? 0.0 : -2.0, 1}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DXF_P),
                  v ? (PatternValue{3, 3, {0, 1, 3, 4}, {1, 0, 1, 2}})
                    : (PatternValue{3, 3, {0, 1, 2, 3}, {1, 0, 2}}));
        // Where the constant and the varying part share a position the values are added: (1,0) is
        // -4 + 0.5 = -3.5. The other entries come from one part alone.
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DXF), v ? (Reals{-3.5, 1, -2, -1}) : (Reals{-4, 1, -1}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DUF_P), (PatternValue{3, 1, {0, 1}, {2}}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DUF), (Reals{2}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DTF_P), (PatternValue{3, 1, {0, 1}, {0}}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DTF), (Reals{0.5}));
        // The third state is algebraic, so column 2 is empty and its start repeats the end of
        // column 1: {0, 1, 2, 2}.
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_M_P), (PatternValue{3, 3, {0, 1, 2, 2}, {0, 1}}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_M), (Reals{5, 7.5}));
        // The rows of a mass derivative are the stored entries of M, not its rows, hence 2 by 3.
        // The single entry at row 1, column 2 is the derivative of the second stored entry,
        // M(1,1), by x2.
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DXM_P), (PatternValue{2, 3, {0, 0, 0, 1}, {1}}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DXM), (Reals{0.25}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DUM_P), (PatternValue{2, 1, {0, 1}, {1}}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DUM), (Reals{1}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DTM_P), (PatternValue{2, 1, {0, 0}, {}}));
        // Y is 0.5 + x2 + 2u = 0.5 + 3 + 1 = 4.5, with x2 taken from the input as it stands.
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_Y), (Reals{4.5}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DXY_P), (PatternValue{1, 3, {0, 0, 0, 1}, {0}}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DXY), (Reals{1}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_DUY), (Reals{2}));
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DTY_P), (PatternValue{1, 1, {0, 0}, {}}));
        EXPECT_EQ(ssInts(s, x, NE_SS_METHOD_MODE), (Ints{1}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_ZC), (Reals{1}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_CACHE), (Reals{4}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_UPDATE), (Reals{5, 2}));
        EXPECT_EQ(ssInts(s, x, NE_SS_METHOD_UDOT_REQ), (Ints{0}));
        // The varying term x0·x1 sits in row 1 and involves columns 0 and 1. That one flag is set,
        // at index 1, shows that the flags go by row.
        EXPECT_EQ(ssBools(s, x, NE_SS_METHOD_DXF_V_X), v ? (Bools{0, 1, 0}) : (Bools{0, 0, 0}));
        EXPECT_EQ(ssBools(s, x, NE_SS_METHOD_DUF_V_X), (Bools{0, 0, 0}));
        EXPECT_EQ(ssBools(s, x, NE_SS_METHOD_DTF_V_X), (Bools{0, 0, 0}));
        // Mode dependence touches the flag of row 2 alone. The value of F expected above is the
        // same in each configuration, because the input has mode 1.
        EXPECT_EQ(ssBools(s, x, NE_SS_METHOD_VMF),
                  (Bools{0, 0, GetParam().config.modeDependentF ? 1 : 0}));
        EXPECT_EQ(ssReals(s, x, NE_SS_METHOD_C), (Reals{}));
        // A matrix with no rows still needs a start for each column plus the closing one, so three
        // states give four zeros.
        EXPECT_EQ(ssPattern(s, x, NE_SS_METHOD_DXC_P), (PatternValue{0, 3, {0, 0, 0, 0}, {}}));
    }
}

// The optimised F and Y come from cached Jacobians exactly when nothing in them varies.
TEST_P(TableSolverSystem, OptimisedSystemCallsTheDynamicSystemOnlyWhenItMust) {
    const TableConfig& config = GetParam().config;
    // F can be rebuilt from stored Jacobians only if it is linear in x with the same coefficients
    // in each mode, so either option is enough to force a real call.
    const bool linearF = !config.varyingDxf && !config.modeDependentF;
    Input in(ss, {1, 2, 3}, {0.5}, 2.0, {4}, {1});
    const struct {
        NeSsMethodIdTag ssId;
        NeDsMethodIdTag dsId;
        bool cached;
    } cases[] = {
        {NE_SS_METHOD_F, NE_DS_METHOD_F, linearF},
        {NE_SS_METHOD_Y, NE_DS_METHOD_Y, true},
        {NE_SS_METHOD_DXF, NE_DS_METHOD_DXF, !config.varyingDxf},
        {NE_SS_METHOD_DUF, NE_DS_METHOD_DUF, true},
        {NE_SS_METHOD_M, NE_DS_METHOD_M2, false},
        {NE_SS_METHOD_DTY, NE_DS_METHOD_DTY, true},
        {NE_SS_METHOD_ZC, NE_DS_METHOD_ZC, false},
    };
    for (const auto& c : cases) {
        // The counter is compared with its value just before the call, because construction and
        // earlier cases may already have raised it.
        const long before = table->calls(c.dsId);
        ssReals(ss, in.get(), c.ssId);
        // A method that is not cached must reach the dynamic system exactly once, so a repeated
        // call fails as well as a missing one.
        EXPECT_EQ(table->calls(c.dsId) - before, c.cached ? 0 : 1) << "solver-system id " << c.ssId;
    }
}

TEST_P(TableSolverSystem, InitialStateComesFromTheVariableTables) {
    NeSystemState* state = neu_create_system_state(ne_default_allocator(), {1, 1, 3, 1});
    // Nonzero marks tell the two vectors apart afterwards: mQ has to come back untouched as 7,
    // whereas mM has to be reset from 9 to 0.
    state->mQ.mX[0] = 7;
    state->mM.mX[0] = 9;
    ASSERT_EQ(ss->mInitialState(ss, state), 0);
    EXPECT_EQ(intsOf(state->mQ), (Ints{7}));
    EXPECT_EQ(intsOf(state->mM), (Ints{0}));
    // The third value is the double that 0.1 + 0.2 gives, one step above the one nearest to 0.3.
    // The comparison is exact, so writing 0.3 here would fail.
    EXPECT_EQ(realsOf(state->mX), (Reals{0.1, 0.2, 0.30000000000000004}));
    EXPECT_EQ(realsOf(state->mD), (Reals{4}));
    neu_destroy_system_state(state, ne_default_allocator());

    // A longer state vector gets zeros beyond the table.
    NeSystemState* longer = neu_create_system_state(ne_default_allocator(), {0, 1, 5, 2});
    // Setting the last element to 3 first proves that the tail is really cleared, and not merely
    // zero since its creation.
    longer->mX.mX[4] = 3;
    ss->mInitialState(ss, longer);
    EXPECT_EQ(realsOf(longer->mX), (Reals{0.1, 0.2, 0.30000000000000004, 0, 0}));
    EXPECT_EQ(realsOf(longer->mD), (Reals{4, 0}));
    neu_destroy_system_state(longer, ne_default_allocator());
}

INSTANTIATE_TEST_SUITE_P(Configurations, TableSolverSystem,
                         ::testing::Values(TableCase{"linear", {}},
                                           TableCase{"varying", {true, false}},
                                           TableCase{"modeDependent", {false, true}}),
                         [](const auto& info) { return std::string(info.param.title); });

// Row 2 reads 0 = 3 - x2 + 2u (f0 + A·X + B·u); its pivot -1 on x2 gives x2 = 3 + 2u. The
// reduced system keeps x0, x1 and rows 0, 1, evaluated at the full state (x0, x1, 3 + 2u); at
// x = (1, 2), u = 0.5, t = 2, d = 4 (brackets: the varying part of row 1, x0·x1 with the table's
// DXF (1,0) = 0.5, (1,1) = -2):
//   F = (1 + x1 + 0.5t, 2 - 4x0 [+ x0·x1]) = (4, -2 [0])
//   DXF = the x0, x1 columns of rows 0, 1: (1,0) = -4 [-3.5], (0,1) = 1 [, (1,1) = -2]
//   DUF = rows 0, 1 of DXF·dX/du + DUF = rows 0, 1 of (0, 0, -1·2 + 2): no entry
//   DTF = (0.5, 0);  M = diag(5, 7 + u) = (5, 7.5)
//   DXM: dM(1,1)/dx2 = 0.25 times dx2/dX = 0: no entry;  DUM = 1 + 0.25·dx2/du = 1.5
//   Y = 0.5 + x2 + 2u = 3.5 + 4u = 5.5;  DXY: no entry;  DUY = 1·2 + 2 = 4
//   UPDATE = (d0 + 1, x1) = (5, 2): x1 is reinitialisable and kept, in the same place.
TEST(SolverSystemConstruction, EliminationRemovesTheAlgebraicState) {
    // Both configurations lose the same state and row; what differs is whether the part of row 1
    // that varies survives the reduction.
    for (const bool v : {false, true}) {
        SCOPED_TRACE(v ? "varying" : "linear");
        TableConfig config;
        config.varyingDxf = v;
        TableSystem table(config);
        CountingAllocator allocator;
        NeSolverSystem* ss = construct(table.ds(), allocator.get());
        ASSERT_NE(ss, nullptr);
        const NeDynamicSystem* ds = table.ds();
        EXPECT_EQ(ss->NumStates, 2u);
        EXPECT_EQ(ss->NumDiffStates, 2u);
        // The names are stored beside the numbers so that a failure inside the loop says which
        // count was wrong.
        const struct {
            const char* name;
            uint32_t value, expected;
        } counts[] = {
            {"NumMNzMax", ss->NumMNzMax, 2},     {"NumDxfNzMax", ss->NumDxfNzMax, v ? 3u : 2u},
            {"NumDufNzMax", ss->NumDufNzMax, 0}, {"NumDtfNzMax", ss->NumDtfNzMax, 1},
            {"NumDxyNzMax", ss->NumDxyNzMax, 0}, {"NumDuyNzMax", ss->NumDuyNzMax, 1},
            {"NumDtyNzMax", ss->NumDtyNzMax, 0}, {"NumDxmNzMax", ss->NumDxmNzMax, 0},
            {"NumDumNzMax", ss->NumDumNzMax, 1}, {"NumDtmNzMax", ss->NumDtmNzMax, 0},
            {"NumReinit", ss->NumReinit, 1},     {"NumConstraints", ss->NumConstraints, 0},
        };
        for (const auto& c : counts) EXPECT_EQ(c.value, c.expected) << c.name;
        // Since the state and the row that go are both the last ones, the kept entries have the
        // same index in the reduced and the original tables.
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ss->mVariableData[i].mFullPath, ds->mVariableData[i].mFullPath);
            EXPECT_EQ(ss->mEquationData[i].mFullPath, ds->mEquationData[i].mFullPath);
        }

        // Two states are passed, and x2 is worked out as 3 + 2·0.5 = 4. That is why Y is 5.5 here,
        // against 4.5 in the unreduced test, where x2 was given as 3.
        Input in(ss, {1, 2}, {0.5}, 2.0, {4}, {1});
        NeSystemInput* x = in.get();
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_F), (Reals{4, v ? 0.0 : -2.0}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DXF_P),
                  v ? (PatternValue{2, 2, {0, 1, 3}, {1, 0, 1}})
                    : (PatternValue{2, 2, {0, 1, 2}, {1, 0}}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_DXF), v ? (Reals{-3.5, 1, -2}) : (Reals{-4, 1}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DUF_P), (PatternValue{2, 1, {0, 0}, {}}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DTF_P), (PatternValue{2, 1, {0, 1}, {0}}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_DTF), (Reals{0.5}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_M_P), (PatternValue{2, 2, {0, 1, 2}, {0, 1}}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_M), (Reals{5, 7.5}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DXM_P), (PatternValue{2, 2, {0, 0, 0}, {}}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DUM_P), (PatternValue{2, 1, {0, 1}, {1}}));
        // The eliminated state brings its own share of the input derivative: 1 + 0.25·2 = 1.5.
        // Dropping column 2 of DXM without this term would leave 1.
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_DUM), (Reals{1.5}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_Y), (Reals{5.5}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DXY_P), (PatternValue{1, 2, {0, 0, 0}, {}}));
        EXPECT_EQ(ssPattern(ss, x, NE_SS_METHOD_DUY_P), (PatternValue{1, 1, {0, 1}, {0}}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_DUY), (Reals{4}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_UPDATE), (Reals{5, 2}));
        EXPECT_EQ(ssInts(ss, x, NE_SS_METHOD_MODE), (Ints{1}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_ZC), (Reals{1}));
        EXPECT_EQ(ssReals(ss, x, NE_SS_METHOD_CACHE), (Reals{4}));
        EXPECT_EQ(ssBools(ss, x, NE_SS_METHOD_DXF_V_X), v ? (Bools{0, 1}) : (Bools{0, 0}));
        EXPECT_EQ(ssBools(ss, x, NE_SS_METHOD_VMF), (Bools{0, 0}));

        NeSystemState* state = neu_create_system_state(ne_default_allocator(), {0, 1, 2, 1});
        ASSERT_EQ(ss->mInitialState(ss, state), 0);
        EXPECT_EQ(realsOf(state->mX), (Reals{0.1, 0.2}));
        neu_destroy_system_state(state, ne_default_allocator());
        // The release has to come before the end of the loop body, where the table that the stages
        // refer to is destroyed.
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
        EXPECT_EQ(table.references(), 0);
    }
}

// The empty mass matrix is the crude stage's; elimination keeps it empty. With d = 0 every row
// is usable: row 1 (0 = 2 - 4x0) removes x0 (pivot -4) and row 2 (0 = 3 - x2 + 2u) removes x2,
// while x1 is reinitialisable and stays with row 0, so one state is left.
TEST(SolverSystemConstruction, SystemWithoutDifferentialVariablesHasNoMassMatrix) {
    const struct {
        bool elimination;
        uint32_t states;
        PatternValue mass;
    } cases[] = {{false, 3, {3, 3, {0, 0, 0, 0}, {}}}, {true, 1, {1, 1, {0, 0}, {}}}};
    // The matrix shrinks with the number of states but keeps one column start more than it has
    // columns: four zeros for three states, two for one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elimination ? "with elimination" : "crude and optimised");
        TableConfig config;
        config.noDifferential = true;
        TableSystem table(config);
        CountingAllocator allocator;
        NeSolverSystem* ss = construct(table.ds(), allocator.get(), c.elimination);
        ASSERT_NE(ss, nullptr);
        EXPECT_EQ(ss->NumStates, c.states);
        EXPECT_EQ(ss->NumDiffStates, 0u);
        EXPECT_EQ(ss->NumMNzMax, 0u);
        EXPECT_TRUE(ss->IsMPwConstant);
        EXPECT_TRUE(ss->IsMConstant);
        Input in(ss, {1, 2, 3});
        EXPECT_EQ(ssPattern(ss, in.get(), NE_SS_METHOD_M_P), c.mass);
        EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_M), (Reals{}));
        if (c.elimination) {
            // The surviving state was at index 1 and is now at index 0, so the variable table has
            // to be compacted, not just cut short.
            EXPECT_STREQ(ss->mVariableData[0].mFullPath, "a.x1");
        }
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
    }
}

TEST(SolverSystemConstruction, MassDerivativeNamingAMissingEntryIsRefused) {
    TableConfig config;
    config.badMassDerivative = true;
    TableSystem table(config);
    CountingAllocator allocator;
    // The recorded assertions are shared between tests. Without clearing them, an entry left by an
    // earlier test would upset the count below.
    corvex_standin::ut::clearAssertions();
    EXPECT_EQ(construct(table.ds(), allocator.get()), nullptr);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(table.references(), 0);
    // This has to be a fatal check, since the next line reads element 0. Exactly one entry also
    // means that the refusal is reported once and not again by each caller on the way out.
    ASSERT_EQ(corvex_standin::ut::assertions().size(), 1u);
    EXPECT_NE(corvex_standin::ut::assertions()[0].text.find("missing M2 entry"), std::string::npos);
}

TEST(SolverSystemConstruction, DynamicSystemWithAMissingMethodIsRefused) {
    TableSystem table;
    // The change is made in this test's own table, so other tests still see a complete method
    // list.
    table.ds()->mMethods[NE_DS_METHOD_ZC] = nullptr;
    CountingAllocator allocator;
    corvex_standin::ut::clearAssertions();
    EXPECT_EQ(construct(table.ds(), allocator.get()), nullptr);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(table.references(), 0);
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 1u);
}

// ---- Pipeline -------------------------------------------------------------------------------

struct PipelineCase {
    // switchOn is the global setting and elimination the argument of the single call; prefixes
    // lists what the observer must have recorded, in order.
    const char* title;
    bool switchOn, elimination, reduction;
    std::vector<std::string> prefixes;
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.title; }

class Pipeline : public ::testing::TestWithParam<PipelineCase> {
protected:
    // The switch outlives the test that sets it. Without this reset, the "switchOff" case would
    // turn elimination off for later tests in the same process, which count on three stages.
    void TearDown() override { nes_enable_variable_elimination(true); }
};

// Index reduction finds no constraints in this system, so its stage is never offered.
TEST_P(Pipeline, ObserverSeesTheStagesThatRan) {
    const PipelineCase& c = GetParam();
    // The switch must be set before construction, because that is when the stages are chosen.
    nes_enable_variable_elimination(c.switchOn);
    TableSystem table;
    CountingAllocator allocator;
    RecordingObserver observer;
    NeSolverSystem* ss =
        construct(table.ds(), allocator.get(), c.elimination, c.reduction, observer.get());
    ASSERT_NE(ss, nullptr);
    // Comparing whole vectors checks the order and the number of the stages as well as their
    // names.
    EXPECT_EQ(observer.prefixes, c.prefixes);
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(table.references(), 0);
}

// Elimination runs only when the switch and the argument both agree, so "switchOff" and "notAsked"
// expect the same two stages. "noReduction" expects the same list as "all", as index reduction
// adds nothing here either way.
INSTANTIATE_TEST_SUITE_P(
    Stages, Pipeline,
    ::testing::Values(
        PipelineCase{"all", true, true, true, {"ne_ss_crude_", "ne_ss_ve_", "ne_ss_opt_"}},
        PipelineCase{"switchOff", false, true, true, {"ne_ss_crude_", "ne_ss_opt_"}},
        PipelineCase{"notAsked", true, false, true, {"ne_ss_crude_", "ne_ss_opt_"}},
        PipelineCase{"noReduction", true, true, false, {"ne_ss_crude_", "ne_ss_ve_", "ne_ss_opt_"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(SolverSystemConstruction, WithoutObserverTheOptimisedSystemIsReturned) {
    TableSystem table;
    CountingAllocator allocator;
    NeSolverSystem* ss = construct(table.ds(), allocator.get());
    ASSERT_NE(ss, nullptr);
    // Optimisation on elimination on the crude stage (index reduction finds nothing); each
    // stage is held once, by the stage above it or, for the top one, by the caller.
    const std::vector<NeSolverSystem*> chain = chainOf(ss);
    ASSERT_EQ(chain.size(), 3u);
    for (NeSolverSystem* s : chain) EXPECT_EQ(s->mRefCount, 1u);
    EXPECT_EQ(chain[2]->mDynamicSystem(chain[2]), table.ds());
    // Three stages still amount to a single hold on the dynamic system, so one release chain
    // brings the count to zero. The pointers in chain must not be used after that release.
    EXPECT_EQ(table.references(), 1);
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(table.references(), 0);
}

TEST(SolverSystemConstruction, MissingArgumentsGiveNull) {
    TableSystem table;
    CountingAllocator allocator;
    EXPECT_EQ(construct(nullptr, allocator.get()), nullptr);
    // The function is called directly because the helper above supplies the linear algebra itself
    // and could not leave it out.
    EXPECT_EQ(nes_construct_solver_system(table.ds(), nullptr, true, true, nullptr, nullptr),
              nullptr);
}

// ---- Allocation failures --------------------------------------------------------------------

TEST(SolverSystemConstruction, EveryAllocationFailureReturnsNullWithoutLeaks) {
    // The second configuration turns on both the varying Jacobian and the mode-dependent F, so the
    // sweep also passes through the allocations made for them.
    for (const TableConfig& config : {TableConfig{}, TableConfig{true, true}}) {
        TableSystem table(config);
        // The three callbacks build a system, release one that was built, and check that the table
        // is no longer referenced. The last one catches a lost reference, which the allocator's
        // count would not show.
        const auto sweep = ne_testsupport::checkAllocationFailures(
            [&](NeAllocator* a) { return construct(table.ds(), a); },
            [](NeSolverSystem* ss, NeAllocator* a) { release(ss, a); },
            [&] { return table.references() == 0; });
        EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
        // This guards against an empty success: a sweep that made hardly any requests would be
        // clean without having tested much.
        EXPECT_GT(sweep.requests, 20);
    }
    CountingAllocator dsAllocator;
    // The dynamic system has its own allocator, so the forced failures hit the construction of the
    // solver system and not ds itself.
    NeDynamicSystem* ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
    const auto sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return construct(ds, a); },
        [](NeSolverSystem* ss, NeAllocator* a) { release(ss, a); });
    EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
    // Each construction of the sweep used the same ds, so it can be freed only now.
    dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
}

}  // namespace
