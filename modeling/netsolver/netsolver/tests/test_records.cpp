// The records' byte layouts, which the host layer and generated code read by offset, and the
// message-id table by position.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netsolver/NeSupportMethods.h"

namespace {

// Pairs the offset the compiler produced with the one the binary format demands. The name goes
// along so that a failure in the loop can say which field moved.
struct FieldCase {
    const char* field;
    std::size_t offset;
    // Written as a literal on purpose. A value computed from the headers would follow a layout
    // change and hide it.
    std::size_t expected;
};

// The preprocessor turns both arguments into text and joins them, so NeDae and mObserver give
// "NeDae.mObserver". Type and member are written once, which keeps the label and the measured
// offset from drifting apart.
#define FIELD(type, member, at) FieldCase{#type "." #member, offsetof(type, member), at}

// The sizes hold for a platform with 8-byte pointers. They catch a field appended at the end,
// which would leave the offsets of the fields before it as they were.
TEST(RecordLayout, SizesMatchTheBinaryFormat) {
    // Much of this record is three tables with one 8-byte entry per method id: 34 entries take 272
    // bytes, which leads from offset 144 to 416, 688 and 960. A new method id therefore changes
    // the size and moves the fields behind the tables.
    EXPECT_EQ(sizeof(NeSolverSystem), 1008u);
    // The same arithmetic with 31 method ids: each table takes 248 bytes, so they start at 144,
    // 392 and 640 and the fields after them at 888.
    EXPECT_EQ(sizeof(NeDae), 928u);
    // A record's size includes its tail padding. The last offset checked below is 25, yet the
    // record takes 32 bytes, a multiple of eight.
    EXPECT_EQ(sizeof(NeSolverParameters), 32u);
    EXPECT_EQ(sizeof(NeSolverSystemObserver), 56u);
    EXPECT_EQ(sizeof(NeSupportMethods), 24u);
    EXPECT_EQ(sizeof(NeSimulator), 80u);
    // Eleven 4-byte values without gaps, the last one at offset 40. The simulator tests copy the
    // record into an array of eleven integers and depend on this size.
    EXPECT_EQ(sizeof(NeSimulationSizes), 44u);
    EXPECT_EQ(sizeof(NeStateNameEntry), 24u);
    // The flag bytes start at offset 240, so a flag that the simulator tests set as flags[2] is
    // byte 242 of the step record.
    EXPECT_EQ(sizeof(NeSimulationStep), 264u);
    EXPECT_EQ(sizeof(NeSsMethodOutput), 24u);
    EXPECT_EQ(sizeof(NeDaeMethodOutput), 64u);
}

TEST(RecordLayout, FieldOffsets) {
    // The rows follow each record's order in memory. Inserting a field makes its successors fail
    // as well, so the first failing row of a record points to the place of the change.
    const std::vector<FieldCase> cases = {
        FIELD(NeSolverSystem, mRefCount, 0),
        FIELD(NeSolverSystem, NumStates, 4),
        FIELD(NeSolverSystem, NumDiffStates, 8),
        FIELD(NeSolverSystem, NumInputs, 12),
        FIELD(NeSolverSystem, NumOutputs, 16),
        FIELD(NeSolverSystem, NumConstraints, 20),
        FIELD(NeSolverSystem, NumDiscStates, 24),
        FIELD(NeSolverSystem, NumModes, 28),
        FIELD(NeSolverSystem, NumMajorModes, 32),
        FIELD(NeSolverSystem, NumZcs, 36),
        FIELD(NeSolverSystem, NumMNzMax, 40),
        FIELD(NeSolverSystem, NumDxfNzMax, 44),
        FIELD(NeSolverSystem, NumDufNzMax, 48),
        FIELD(NeSolverSystem, NumDtfNzMax, 52),
        FIELD(NeSolverSystem, NumDxyNzMax, 56),
        FIELD(NeSolverSystem, NumDuyNzMax, 60),
        FIELD(NeSolverSystem, NumDtyNzMax, 64),
        FIELD(NeSolverSystem, NumDxcNzMax, 68),
        FIELD(NeSolverSystem, NumDxmNzMax, 72),
        FIELD(NeSolverSystem, NumDumNzMax, 76),
        FIELD(NeSolverSystem, NumDtmNzMax, 80),
        FIELD(NeSolverSystem, NumReinit, 84),
        FIELD(NeSolverSystem, IsYLinear, 88),
        FIELD(NeSolverSystem, IsMConstant, 89),
        FIELD(NeSolverSystem, IsMPwConstant, 90),
        FIELD(NeSolverSystem, IsDxfConstant, 91),
        FIELD(NeSolverSystem, mEquationData, 96),
        FIELD(NeSolverSystem, mVariableData, 104),
        FIELD(NeSolverSystem, mDiscreteData, 112),
        FIELD(NeSolverSystem, mNumIo, 120),
        FIELD(NeSolverSystem, mIo, 128),
        FIELD(NeSolverSystem, mMethods, 144),
        FIELD(NeSolverSystem, mMakeOutput, 416),
        FIELD(NeSolverSystem, mDestroyOutput, 688),
        FIELD(NeSolverSystem, mEvaluate, 960),
        FIELD(NeSolverSystem, mDestroy, 968),
        FIELD(NeSolverSystem, mInitialState, 976),
        FIELD(NeSolverSystem, mParent, 984),
        FIELD(NeSolverSystem, mPrivateData, 992),
        FIELD(NeSolverSystem, mDynamicSystem, 1000),

        FIELD(NeDae, NumStates, 0),
        FIELD(NeDae, NumDifferentialStates, 4),
        FIELD(NeDae, NumAlgebraicStates, 8),
        FIELD(NeDae, NumDiscreteStates, 12),
        FIELD(NeDae, NumInputs, 16),
        FIELD(NeDae, NumOutputs, 20),
        FIELD(NeDae, NumMassMatrixNzMax, 24),
        FIELD(NeDae, NumConstraints, 28),
        FIELD(NeDae, NumTrimResiduals, 32),
        FIELD(NeDae, NumABCDNzMax, 36),
        FIELD(NeDae, NumModes, 40),
        FIELD(NeDae, NumMajorModes, 44),
        FIELD(NeDae, NumZcs, 48),
        FIELD(NeDae, NumDxfNzMax, 52),
        FIELD(NeDae, NumDufNzMax, 56),
        FIELD(NeDae, NumDtfNzMax, 60),
        FIELD(NeDae, NumDxyNzMax, 64),
        FIELD(NeDae, NumDuyNzMax, 68),
        FIELD(NeDae, NumDxmNzMax, 72),
        FIELD(NeDae, NumDumNzMax, 76),
        FIELD(NeDae, IsMConstant, 80),
        FIELD(NeDae, IsMPwConstant, 81),
        FIELD(NeDae, IsDxfConstant, 82),
        FIELD(NeDae, mRefCount, 84),
        FIELD(NeDae, mEquationData, 88),
        FIELD(NeDae, mVariableData, 96),
        FIELD(NeDae, mDiscreteData, 104),
        FIELD(NeDae, mDestroy, 112),
        FIELD(NeDae, mTrimResiduals, 120),
        FIELD(NeDae, mLinearize, 128),
        FIELD(NeDae, mAbcdPattern, 136),
        FIELD(NeDae, mMethods, 144),
        FIELD(NeDae, mMakeOutput, 392),
        FIELD(NeDae, mDestroyOutput, 640),
        FIELD(NeDae, mPrivateData, 888),
        FIELD(NeDae, mDynamicSystem, 896),
        FIELD(NeDae, mTightenTolerance, 904),
        FIELD(NeDae, DoFixedCost, 912),
        FIELD(NeDae, mObserver, 920),

        FIELD(NeSolverParameters, NumFixedCicNonlinearIterations, 0),
        FIELD(NeSolverParameters, NumFixedCicModeIterations, 4),
        FIELD(NeSolverParameters, DoFixedCost, 8),
        FIELD(NeSolverParameters, ResidualTolerance, 16),
        FIELD(NeSolverParameters, DoDC, 24),
        FIELD(NeSolverParameters, mHostFlag, 25),

        FIELD(NeSolverSystemObserver, mData, 0),
        FIELD(NeSolverSystemObserver, mReport, 8),
        FIELD(NeSolverSystemObserver, mWrapDynamicSystem, 16),
        FIELD(NeSolverSystemObserver, mWrapSolverSystem, 24),
        FIELD(NeSolverSystemObserver, mWrapDae, 32),
        FIELD(NeSolverSystemObserver, mWrapSimulator, 40),
        FIELD(NeSolverSystemObserver, mDestroy, 48),

        FIELD(NeSupportMethods, mPreDcDiagnose, 0),
        FIELD(NeSupportMethods, mPreTransientDiagnose, 8),
        FIELD(NeSupportMethods, mLinearize, 16),

        FIELD(NeSimulator, mPrivateData, 0),
        FIELD(NeSimulator, START, 8),
        FIELD(NeSimulator, INITSYSTEMMATRICES, 16),
        FIELD(NeSimulator, OUTPUTS, 24),
        FIELD(NeSimulator, PROJECTION, 32),
        FIELD(NeSimulator, MASSMATRIX, 40),
        FIELD(NeSimulator, DERIVATIVES, 48),
        FIELD(NeSimulator, FORCINGFUNCTION, 56),
        FIELD(NeSimulator, ZEROCROSSINGS, 64),
        FIELD(NeSimulator, mDestroy, 72),

        FIELD(NeSimulationSizes, NumStates, 0),
        FIELD(NeSimulationSizes, NumInputs, 12),
        FIELD(NeSimulationSizes, NumTrimResiduals, 36),
        FIELD(NeSimulationSizes, mIsUnconstrained, 40),

        FIELD(NeSimulationStep, mX, 0),
        FIELD(NeSimulationStep, mXdot, 16),
        FIELD(NeSimulationStep, mD, 32),
        FIELD(NeSimulationStep, mM, 48),
        FIELD(NeSimulationStep, mQ, 64),
        FIELD(NeSimulationStep, mZc, 80),
        FIELD(NeSimulationStep, mMassMatrix, 96),
        FIELD(NeSimulationStep, mU, 112),
        FIELD(NeSimulationStep, mV, 128),
        FIELD(NeSimulationStep, mY, 144),
        FIELD(NeSimulationStep, mReinitValue, 160),
        FIELD(NeSimulationStep, mReinitFlag, 168),
        FIELD(NeSimulationStep, mMassMatrixPattern, 176),
        FIELD(NeSimulationStep, mMassMatrixCapacity, 200),
        FIELD(NeSimulationStep, mTolerance, 232),
        FIELD(NeSimulationStep, mFlags, 240),
        FIELD(NeSimulationStep, mT, 248),

        FIELD(NeStateNames, mEntries, 0),
        FIELD(NeStateNames, mNumEntries, 8),
        FIELD(NeStateNameEntry, mFullPath, 8),
        FIELD(NeStateNameEntry, mObject, 16),
        FIELD(NeDaeToleranceSettings, mTolerance, 0),
        FIELD(NeDaeToleranceSettings, mModesOnly, 9),
    };
    // EXPECT lets the loop run to its end, so one run lists all the displaced fields instead of
    // stopping at the first.
    for (const FieldCase& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
}

// An id is an index into the method and output tables, so its number is part of the binary format
// too. A few ids spread over each enumeration are enough to notice an insertion or removal before
// them.
TEST(RecordLayout, MethodIdsKeepTheirPositions) {
    // With the method table at offset 144 and 8 bytes per entry, id 8 is found at 144 + 8·8 = 208.
    EXPECT_EQ(NE_SS_METHOD_F, 8);
    EXPECT_EQ(NE_SS_METHOD_C, 23);
    EXPECT_EQ(NE_SS_METHOD_MODE, 27);
    EXPECT_EQ(NE_SS_METHOD_UPDATE, 32);
    // The count sets the length of the three tables in NeSolverSystem. Raising it calls for new
    // values in the size and offset tests.
    EXPECT_EQ(NE_SS_NUM_METHODS, 34);
    // In the DAE's table, id 18 is found at offset 144 + 18·8 = 288.
    EXPECT_EQ(NE_DAE_METHOD_XP0, 18);
    EXPECT_EQ(NE_DAE_METHOD_PRETR_DC, 21);
    EXPECT_EQ(NE_DAE_METHOD_IC_MODE, 27);
    EXPECT_EQ(NE_DAE_METHOD_UDOT_REQ_IF, 30);
    // Sets the length of the DAE's three tables, in the same way as for the solver system.
    EXPECT_EQ(NE_DAE_NUM_METHODS, 31);
}

// The error tag serves as the position in the table, so two swapped strings would report one
// failure under the name of another. Comparing the list in order catches that, where a search for
// each string would not.
TEST(MessageIds, ByPosition) {
    const std::vector<std::string> expected = {
        "network_engine:dae_errors:NE_DAE_CIC_Failure",
        "network_engine:dae_errors:NE_DAE_CIC_MODE_Failure",
        "network_engine:dae_errors:NE_DAE_modal_iteration_failure",
        "network_engine:dae_errors:NE_DAE_IC_Failure",
        "network_engine:dae_errors:NE_DAE_DC_Failure",
        "network_engine:dae_errors:NE_DAE_XP0_Failure",
        "network_engine:dae_errors:NE_DAE_XP0_XF_Failure",
        "network_engine:dae_errors:NE_DAE_nlsolve_NE_LA_Solve_Failure",
        "network_engine:dae_errors:NE_DAE_inconsistent_dynamic_states",
        "network_engine:dae_errors:NE_DAE_nlsolve_nonconvergence",
        "network_engine:dae_errors:NE_DAE_nlsolve_failed",
        "network_engine:dae_errors:NE_DAE_constraintsolve_failure",
        "network_engine:dae_errors:NE_DAE_error_buffer_full",
        "network_engine:simulator_errors:PreTransientDiagnoseProblem",
    };
    // Stops the test when an error is added without its string here. Otherwise the loop would
    // cover the old entries and say nothing about the new one.
    ASSERT_EQ(expected.size(), std::size_t(NE_NUM_SOLVER_ERRORS));
    // The expected side is a std::string, so the comparison is by text and not by address.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(nes_error_message_id(NeSolverErrorTag(i)), expected[i]) << i;
    // The enumeration's count is the first value past the table. Together with -1 on the next line
    // it checks that the lookup refuses an index on either side with null instead of reading
    // outside.
    EXPECT_EQ(nes_error_message_id(NE_NUM_SOLVER_ERRORS), nullptr);
    EXPECT_EQ(nes_error_message_id(NeSolverErrorTag(-1)), nullptr);
}

}  // namespace
