// The records of ne_ds.h, which generated dynamic-system modules fill, are the solver
// libraries' records byte for byte; and the code-generation types the generator writes them
// with have the same sizes.
#include <gtest/gtest.h>

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "corvex_standin/cg.hpp"
#include "netsolver/netrtl/NeRtlEqInfo.h"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "nethost/CustomEquationManager.hpp"
#include "nethost/DsCgTypes.hpp"

namespace generated {
#include "ne_ds.h"
}

namespace {

// Compares the record declared by ne_ds.h, inside the namespace generated, with the libraries'
// record of the same name in the global namespace. The check is made at compile time, and the
// message gives the name of the record that differs.
#define SAME_SIZE(T) static_assert(sizeof(generated::T) == sizeof(::T), #T)
// Equal sizes are not enough: if mNumEquations and mNumModes traded places the size could stay the
// same, but their offsets would differ and this check would name the field.
#define SAME_FIELD(T, f) static_assert(offsetof(generated::T, f) == offsetof(::T, f), #T "." #f)

SAME_SIZE(NeAllocator);
SAME_FIELD(NeAllocator, mFreeFcn);
SAME_SIZE(NeRealVector);
SAME_FIELD(NeRealVector, mX);
SAME_SIZE(NeIntVector);
SAME_FIELD(NeIntVector, mX);
SAME_SIZE(NeBoolVector);
SAME_FIELD(NeBoolVector, mX);
SAME_SIZE(NeSparsityPattern);
SAME_FIELD(NeSparsityPattern, mNumRow);
SAME_FIELD(NeSparsityPattern, mJc);
SAME_FIELD(NeSparsityPattern, mIr);
// Solver and generated method share this record on each call, so a shifted field would make a
// method read some other vector in place of the states mX.
SAME_SIZE(NeSystemInput);
SAME_FIELD(NeSystemInput, mQ);
SAME_FIELD(NeSystemInput, mM);
SAME_FIELD(NeSystemInput, mT);
SAME_FIELD(NeSystemInput, mU);
SAME_FIELD(NeSystemInput, mV);
SAME_FIELD(NeSystemInput, mX);
SAME_FIELD(NeSystemInput, mD);
SAME_SIZE(NeDsMethodOutput);
SAME_FIELD(NeDsMethodOutput, mReal);
SAME_FIELD(NeDsMethodOutput, mPattern);
SAME_SIZE(NeDsIoInfo);
SAME_FIELD(NeDsIoInfo, mM);
SAME_FIELD(NeDsIoInfo, mN);
SAME_FIELD(NeDsIoInfo, mUnit);
SAME_FIELD(NeDsIoInfo, mIndex);
SAME_FIELD(NeDsIoInfo, mDescriptor);
// Records of this kind are laid out in tables, where a difference in size would displace the
// entries after the first.
SAME_SIZE(NeEquationData);
SAME_FIELD(NeEquationData, mIndex);
SAME_FIELD(NeEquationData, mFlags);
SAME_FIELD(NeEquationData, mObject);
SAME_FIELD(NeEquationData, mScale);
SAME_SIZE(NeVariableData);
SAME_FIELD(NeVariableData, mIndex);
SAME_FIELD(NeVariableData, mObject);
SAME_FIELD(NeVariableData, mScale);
SAME_FIELD(NeVariableData, mICEnabled);
SAME_FIELD(NeVariableData, mICValue);
SAME_FIELD(NeVariableData, mIsReinitializable);
// A generated module fills this record and the libraries call through its function pointers, so a
// field out of place could mean a call to the wrong function.
SAME_SIZE(NeDynamicSystem);
SAME_FIELD(NeDynamicSystem, mIo);
SAME_FIELD(NeDynamicSystem, mNumVariables);
SAME_FIELD(NeDynamicSystem, mNumDiscreteRealVariables);
SAME_FIELD(NeDynamicSystem, mNumDifferentialVariables);
SAME_FIELD(NeDynamicSystem, mNumEquations);
SAME_FIELD(NeDynamicSystem, mNumModes);
SAME_FIELD(NeDynamicSystem, mNumMajorModes);
SAME_FIELD(NeDynamicSystem, mNumZcs);
SAME_FIELD(NeDynamicSystem, mIsOutputLinear);
SAME_FIELD(NeDynamicSystem, mReleaseReference);
SAME_FIELD(NeDynamicSystem, mGetReference);
SAME_FIELD(NeDynamicSystem, mMethods);
SAME_FIELD(NeDynamicSystem, mMakeOutput);
SAME_FIELD(NeDynamicSystem, mEquationData);
SAME_FIELD(NeDynamicSystem, mVariableData);
SAME_FIELD(NeDynamicSystem, mDiscreteData);
SAME_FIELD(NeDynamicSystem, mCreateIrBuilder);
SAME_FIELD(NeDynamicSystem, mChecksum);

// The run-time data of one custom equation in a generated record, as the engine keeps it.
static_assert(sizeof(generated::NeRtlEqInfo) == sizeof(network_engine::CustomEquationRuntimeData), "NeRtlEqInfo");
// The two types have different names, so the macros cannot be used and the comparison is written
// out.
static_assert(offsetof(generated::NeRtlEqInfo, mData) == offsetof(network_engine::CustomEquationRuntimeData, mData),
              "NeRtlEqInfo.mData");

// The enumerators belong to two distinct enum types, hence the casts to int before comparing.
// Comparing the number of methods catches a method added on one side.
static_assert(int(generated::NE_DS_METHOD_UPDATE) == int(NE_DS_METHOD_UPDATE) && int(generated::NE_DS_NUM_METHODS) == int(NE_DS_NUM_METHODS),
              "method ids");
// Two further ids are compared, so a reordering that keeps the count but moves one of these is
// still noticed.
static_assert(int(generated::NE_DS_METHOD_DXF_P) == int(NE_DS_METHOD_DXF_P) && int(generated::NE_DS_METHOD_MODE) == int(NE_DS_METHOD_MODE),
              "method ids");
static_assert(int(generated::NE_INPUT_IO_TYPE) == int(NE_INPUT_IO_TYPE) && int(generated::NE_OUTPUT_IO_TYPE) == int(NE_OUTPUT_IO_TYPE),
              "io types");

// The generator describes its types by objects that exist only at run time, so their sizes cannot
// be checked by static_assert like the ones above.
TEST(GeneratedRecords, TheTableRecordsOfTheGeneratorHaveTheLibrariesSizes) {
    // Declared first because the scope, and the types made in it, belong to this context and must
    // not outlive it.
    corvex_standin::cg::RecordingContext ctx;
    CG::Scope& scope = *CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(ctx.handle()), "m", nullptr));
    // Both shapes of the extended record are covered: without custom equations and with three of
    // them.
    for (std::size_t customEquations : {0u, 3u}) {
        network_engine::DsCgTypes types(scope, customEquations);
        EXPECT_EQ(types.type(network_engine::DsCgTypes::EQUATION_DATA)->fixedSize(), sizeof(NeEquationData));
        EXPECT_EQ(types.type(network_engine::DsCgTypes::VARIABLE_DATA)->fixedSize(), sizeof(NeVariableData));
        // The expected name ends in a blank, which EXPECT_STREQ compares like any other character.
        EXPECT_STREQ(types.type(network_engine::DsCgTypes::EQUATION_DATA)->name(), "NeEquationData ");
        EXPECT_STREQ(types.type(network_engine::DsCgTypes::VARIABLE_DATA)->name(), "NeVariableData ");
        CG::Type* extended = types.type(network_engine::DsCgTypes::EXTENDED_SYSTEM);
        EXPECT_STREQ(extended->name(), "_NeDynamicSystem");
        EXPECT_STREQ(extended->tag(), "_NeDynamicSystemTag");
        // Stops the test on a wrong count, since the checks that follow ask for fields by
        // position. No custom equations give three fields; three of them add a fourth.
        ASSERT_EQ(extended->numFields(), customEquations ? 4u : 3u);
        EXPECT_STREQ(extended->fieldName(0), "mBase");
        EXPECT_STREQ(extended->fieldName(1), "mRefCnt");
        EXPECT_STREQ(extended->fieldName(2), "mAlloc");
        if (customEquations) {
            EXPECT_STREQ(extended->fieldName(3), "mRtlData");
            // One array field holds an element for each custom equation, three here. With none the
            // field is left out, as standard C has no arrays of length zero.
            EXPECT_EQ(extended->fieldType(3)->numElements(), 3u);
        }
    }
}

}  // namespace
