// The spring-mass-damper system: its record and tables, every method at the defaults, and its
// parameter structure read through the host array API.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/ut.hpp"
#include "netsolver/nettest/NeSpringMassDamper.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

using ne_testsupport::CountingAllocator;

// The record layout is a binary format shared with generated code; these hold by compiling.
static_assert(sizeof(NeDynamicSystem) == 712, "NeDynamicSystem");
// The method table takes 37 pointers of 8 bytes, 296 in all, so it runs from 72 to 368, where the
// maker table starts. An added or removed id moves everything behind it.
static_assert(offsetof(NeDynamicSystem, mMethods) == 72 &&
                  offsetof(NeDynamicSystem, mMakeOutput) == 368,
              "NeDynamicSystem callbacks");
// The pointer at 688 ends at 696, and the 16 bytes from there to 712 close the record.
static_assert(offsetof(NeDynamicSystem, mCreateIrBuilder) == 688 &&
                  offsetof(NeDynamicSystem, mChecksum) == 696,
              "NeDynamicSystem trailing words");
static_assert(sizeof(NeDsIoInfo) == 40 && sizeof(NeEquationData) == 32 &&
                  sizeof(NeVariableData) == 56,
              "description tables");
// The ids index both callback tables, so inserting one in the middle would shift each later method
// to another slot.
static_assert(NE_DS_METHOD_F == 18 && NE_DS_METHOD_Y == 26 && NE_DS_METHOD_MODE == 33 &&
                  NE_DS_METHOD_UPDATE == 36 && NE_DS_NUM_METHODS == 37,
              "method ids");
// These two values are also the indices into mNumIo and mIo.
static_assert(NE_INPUT_IO_TYPE == 0 && NE_OUTPUT_IO_TYPE == 1, "io types");

namespace {

// Frees a maker's output by its kind.
void destroyOutput(NeDsMethodIdTag id, NeDsMethodOutput* out, NeAllocator* a) {
    // The kind comes from the id, not from the output, so a maker that returned another kind than
    // its id promises would be freed by the wrong function. MethodIds and EveryMethodAtTheDefaults
    // compare kinds and contents.
    switch (ne_ds_method_output_kind(id)) {
    case NE_DS_INT_VECTOR_OUTPUT: neu_destroy_int_vector(&out->mInt, a); break;
    case NE_DS_REAL_VECTOR_OUTPUT: neu_destroy_real_vector(&out->mReal, a); break;
    case NE_DS_BOOL_VECTOR_OUTPUT: neu_destroy_bool_vector(&out->mBool, a); break;
    case NE_DS_PATTERN_OUTPUT: neu_destroy_sparsity_pattern(&out->mPattern, a); break;
    }
}

// What a method yields at the defaults and x = 0.1, v = 0 (the default initial state).
struct MethodCase {
    NeDsMethodIdTag id;
    const char* name;
    NeDsOutputKind kind;
    // Integers and booleans are held as doubles too; the small whole numbers used here convert
    // exactly, so they can be compared with ==.
    std::vector<double> values;  // the elements of a vector output
    // For a pattern: rows, columns, column starts, row indices.
    uint32_t rows = 0, cols = 0;
    // There are cols + 1 column starts, so a pattern without columns still expects {0}. An empty
    // ir means that the row index pointer should be null.
    std::vector<int32_t> jc = {}, ir = {};
};

// The rows stand in id order, as OutputKindsFollowTheIdTable indexes them by id. For F the numbers
// are v = 0 and -10 * 0.1 - 3 * 0 = -1, and DXF lists its values column by column.
std::vector<MethodCase> methodCases() {
    using V = std::vector<double>;
    const auto I = NE_DS_INT_VECTOR_OUTPUT;
    const auto R = NE_DS_REAL_VECTOR_OUTPUT;
    const auto B = NE_DS_BOOL_VECTOR_OUTPUT;
    const auto P = NE_DS_PATTERN_OUTPUT;
    return {
        {NE_DS_METHOD_S, "S", I, V{1, 1}},
        {NE_DS_METHOD_M1_I, "M1_I", I, V{0, 0}},
        {NE_DS_METHOD_M1, "M1", R, V{}},
        {NE_DS_METHOD_M2_I, "M2_I", I, V{1, 1}},
        {NE_DS_METHOD_M2, "M2", R, V{1.0, 1.0}},
        {NE_DS_METHOD_VMM2, "VMM2", B, V{0, 0}},
        {NE_DS_METHOD_DXM2_P, "DXM2_P", P, V{}, 2, 2, {0, 0, 0}},
        {NE_DS_METHOD_DXM2, "DXM2", R, V{}},
        {NE_DS_METHOD_DUM2_P, "DUM2_P", P, V{}, 2, 0, {0}},
        {NE_DS_METHOD_DUM2, "DUM2", R, V{}},
        {NE_DS_METHOD_DTM2_P, "DTM2_P", P, V{}, 2, 1, {0, 0}},
        {NE_DS_METHOD_DTM2, "DTM2", R, V{}},
        {NE_DS_METHOD_A_P, "A_P", P, V{}, 2, 2, {0, 0, 0}},
        {NE_DS_METHOD_A, "A", R, V{}},
        {NE_DS_METHOD_B_P, "B_P", P, V{}, 2, 0, {0}},
        {NE_DS_METHOD_B, "B", R, V{}},
        {NE_DS_METHOD_C_P, "C_P", P, V{}, 2, 1, {0, 0}},
        {NE_DS_METHOD_C, "C", R, V{}},
        {NE_DS_METHOD_F, "F", R, V{0.0, -1.0}},
        {NE_DS_METHOD_VMF, "VMF", B, V{0, 0}},
        {NE_DS_METHOD_DXF_P, "DXF_P", P, V{}, 2, 2, {0, 2, 4}, {0, 1, 0, 1}},
        {NE_DS_METHOD_DXF, "DXF", R, V{0.0, -10.0, 1.0, -3.0}},
        {NE_DS_METHOD_DUF_P, "DUF_P", P, V{}, 2, 0, {0}},
        {NE_DS_METHOD_DUF, "DUF", R, V{}},
        {NE_DS_METHOD_DTF_P, "DTF_P", P, V{}, 2, 1, {0, 0}},
        {NE_DS_METHOD_DTF, "DTF", R, V{}},
        {NE_DS_METHOD_Y, "Y", R, V{}},
        {NE_DS_METHOD_DXY_P, "DXY_P", P, V{}, 0, 2, {0, 0, 0}},
        {NE_DS_METHOD_DXY, "DXY", R, V{}},
        {NE_DS_METHOD_DUY_P, "DUY_P", P, V{}, 0, 0, {0}},
        {NE_DS_METHOD_DUY, "DUY", R, V{}},
        {NE_DS_METHOD_DTY_P, "DTY_P", P, V{}, 0, 1, {0, 0}},
        {NE_DS_METHOD_DTY, "DTY", R, V{}},
        {NE_DS_METHOD_MODE, "MODE", I, V{}},
        {NE_DS_METHOD_ZC, "ZC", R, V{}},
        {NE_DS_METHOD_CACHE, "CACHE", R, V{}},
        {NE_DS_METHOD_UPDATE, "UPDATE", R, V{}},
    };
}

// Holds the allocator, one solver input and the system under test. Each test creates ds itself;
// TearDown frees it and checks that no block is left, so every test here is also a leak test.
class SystemFixture : public ::testing::Test {
protected:
    CountingAllocator alloc;
    NeDynamicSystem* ds = nullptr;
    NeSystemInput* input = nullptr;

    void SetUp() override {
        // The sizes must give mX two elements, because setState writes both without looking at mN.
        NeSystemInputSizes sizes = {0, 0, 1, 0, 0, 2, 0};
        input = neu_create_system_input(alloc.get(), sizes);
        ASSERT_NE(input, nullptr);
    }
    void TearDown() override {
        neu_destroy_system_input(input, alloc.get());
        // ds is still null when a test stops before or at creation. One free covers the parameters
        // and tables as well, since they share the block of the record.
        if (ds) alloc.get()->mFreeFcn(alloc.get(), ds);
        // Has to come after both frees, as the input was taken from the same allocator.
        EXPECT_EQ(alloc.live, 0);
    }
    void setState(double x, double v) {
        input->mX.mX[0] = x;
        input->mX.mX[1] = v;
    }
    // Makes the output of id, evaluates it and hands the output to check before freeing it.
    template <class Check>
    void evaluate(NeDsMethodIdTag id, Check check) {
        NeDsMethodOutput* out = ds->mMakeOutput[id](ds, alloc.get());
        // A fatal assertion leaves only this helper, so the calling test goes on without check
        // having run.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ds->mMethods[id](ds, input, out), 0);
        // A failed ASSERT inside a lambda passed as check returns from that lambda only, so the
        // output is still freed below.
        check(out);
        destroyOutput(id, out, alloc.get());
    }
    // Copies the elements out, because the output is gone when evaluate returns. The result is
    // empty if no output could be made.
    std::vector<double> reals(NeDsMethodIdTag id) {
        std::vector<double> r;
        evaluate(id, [&](NeDsMethodOutput* out) {
            r.assign(out->mReal.mX, out->mReal.mX + out->mReal.mN);
        });
        return r;
    }
};

TEST(MethodIds, OutputKindsFollowTheIdTable) {
    const std::vector<MethodCase> cases = methodCases();
    // Fatal, because the loop below indexes cases up to the number of ids.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(NE_DS_NUM_METHODS));
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        // Pins the row order, without which a kind could be compared with that of a neighbouring
        // id.
        EXPECT_EQ(cases[id].id, id);
        EXPECT_EQ(ne_ds_method_output_kind(cases[id].id), cases[id].kind) << cases[id].name;
    }
}

TEST_F(SystemFixture, EveryMethodAtTheDefaults) {
    ds = create_spring_mass_damper_system(alloc.get(), nullptr);
    ASSERT_NE(ds, nullptr);
    // The input does not take over the initial state of the system, so the test sets x0 and v0
    // itself.
    setState(0.1, 0.0);
    for (const MethodCase& c : methodCases()) {
        SCOPED_TRACE(c.name);
        evaluate(c.id, [&](NeDsMethodOutput* out) {
            switch (c.kind) {
            case NE_DS_INT_VECTOR_OUTPUT:
                // The length is checked fatally before the elements, so the loop does not read
                // past a shorter output.
                ASSERT_EQ(out->mInt.mN, c.values.size());
                // A vector without elements is expected to have a null pointer, and one with
                // elements a pointer that is not null.
                EXPECT_EQ(out->mInt.mX == nullptr, c.values.empty());
                for (std::size_t i = 0; i < c.values.size(); ++i)
                    EXPECT_EQ(out->mInt.mX[i], c.values[i]);
                break;
            case NE_DS_REAL_VECTOR_OUTPUT:
                ASSERT_EQ(out->mReal.mN, c.values.size());
                EXPECT_EQ(out->mReal.mX == nullptr, c.values.empty());
                for (std::size_t i = 0; i < c.values.size(); ++i)
                    EXPECT_EQ(out->mReal.mX[i], c.values[i]);
                break;
            case NE_DS_BOOL_VECTOR_OUTPUT:
                ASSERT_EQ(out->mBool.mN, c.values.size());
                for (std::size_t i = 0; i < c.values.size(); ++i)
                    EXPECT_EQ(out->mBool.mX[i], c.values[i]);
                break;
            case NE_DS_PATTERN_OUTPUT:
                EXPECT_EQ(out->mPattern.mNumRow, c.rows);
                ASSERT_EQ(out->mPattern.mNumCol, c.cols);
                // The column count was checked just above, which makes it valid to read c.cols + 1
                // starts here.
                EXPECT_EQ(std::vector<int32_t>(out->mPattern.mJc, out->mPattern.mJc + c.cols + 1),
                          c.jc);
                if (c.ir.empty()) {
                    EXPECT_EQ(out->mPattern.mIr, nullptr);
                } else {
                    // The row indices carry no length of their own, so the expected count decides
                    // how many are read.
                    EXPECT_EQ(
                        std::vector<int32_t>(out->mPattern.mIr, out->mPattern.mIr + c.ir.size()),
                        c.ir);
                }
                break;
            }
        });
    }
}

TEST_F(SystemFixture, RightHandSideAndItsJacobian) {
    ds = create_spring_mass_damper_system(alloc.get(), nullptr);
    ASSERT_NE(ds, nullptr);
    // Both state elements are non-zero, so both terms of the force count: -10 * 0.5 - 3 * (-2) =
    // -5 + 6 = 1.
    setState(0.5, -2.0);
    // F = [v, -k x - b v] with k = 10, b = 3.
    EXPECT_EQ(reals(NE_DS_METHOD_F), (std::vector<double>{-2.0, 1.0}));
    // The values of DXF laid out on its pattern give dF/dX = [[0, 1], [-k, -b]].
    double dense[2][2] = {{9, 9}, {9, 9}};
    // Evaluated by hand and not through evaluate, because the pattern has to stay alive until the
    // values are laid out on it. Any cell it missed would keep the 9 it started with.
    NeDsMethodOutput* pattern = ds->mMakeOutput[NE_DS_METHOD_DXF_P](ds, alloc.get());
    ds->mMethods[NE_DS_METHOD_DXF_P](ds, input, pattern);
    const std::vector<double> values = reals(NE_DS_METHOD_DXF);
    // Column c owns the entries from mJc[c] up to but not including mJc[c + 1]. For c = 1 these
    // are 2 and 3; entry 3 has row 1, so its value -3 lands in dense[1][1].
    for (uint32_t c = 0; c < 2; ++c)
        for (int32_t e = pattern->mPattern.mJc[c]; e < pattern->mPattern.mJc[c + 1]; ++e)
            dense[pattern->mPattern.mIr[e]][c] = values[e];
    destroyOutput(NE_DS_METHOD_DXF_P, pattern, alloc.get());
    EXPECT_EQ(dense[0][0], 0.0);
    EXPECT_EQ(dense[0][1], 1.0);
    EXPECT_EQ(dense[1][0], -10.0);
    EXPECT_EQ(dense[1][1], -3.0);
}

TEST_F(SystemFixture, RecordAndTablesAtTheDefaults) {
    // The input made in SetUp is already counted, so the test compares with this number and not
    // with 0.
    const long before = alloc.live;
    ds = create_spring_mass_damper_system(alloc.get(), nullptr);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(alloc.live, before + 1);  // one block: the record, its parameters, its tables
    // Creation does not set these counts and pointers; they are 0 because the block arrives
    // zeroed.
    EXPECT_EQ(ds->mNumIo[NE_INPUT_IO_TYPE], 0u);
    EXPECT_EQ(ds->mNumIo[NE_OUTPUT_IO_TYPE], 0u);
    EXPECT_EQ(ds->mIo[0], nullptr);
    EXPECT_EQ(ds->mIo[1], nullptr);
    EXPECT_EQ(ne_ds_num_scalar_io(ds, NE_INPUT_IO_TYPE), 0u);
    EXPECT_EQ(ne_ds_num_scalar_io(ds, NE_OUTPUT_IO_TYPE), 0u);
    EXPECT_EQ(ds->mNumVariables, 2u);
    EXPECT_EQ(ds->mNumDiscreteRealVariables, 0u);
    EXPECT_EQ(ds->mNumDifferentialVariables, 2u);
    EXPECT_EQ(ds->mNumEquations, 2u);
    EXPECT_EQ(ds->mNumModes, 0u);
    EXPECT_EQ(ds->mNumMajorModes, 0u);
    EXPECT_EQ(ds->mNumZcs, 0u);
    EXPECT_TRUE(ds->mIsOutputLinear);
    EXPECT_EQ(ds->mDiscreteData, nullptr);
    EXPECT_EQ(ds->mCreateIrBuilder, nullptr);
    EXPECT_EQ(ds->mChecksum[0], 0u);
    EXPECT_EQ(ds->mChecksum[1], 0u);
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        EXPECT_NE(ds->mMethods[id], nullptr) << id;
        EXPECT_NE(ds->mMakeOutput[id], nullptr) << id;
    }
    // One reference is taken and two are released; a counting implementation would have dropped
    // the record at the last call.
    ds->mGetReference(ds);
    ds->mReleaseReference(ds);
    ds->mReleaseReference(ds);  // not reference counted: the record stays
    EXPECT_EQ(alloc.live, before + 1);

    const NeSpringMassDamperParameters* p = ne_spring_mass_damper_parameters(ds);
    // 712 is the asserted size of the record, so this fixes the place of the parameters in bytes,
    // independently of the accessor.
    EXPECT_EQ(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(ds) + 712);
    EXPECT_EQ(p->mK, 10.0);
    EXPECT_EQ(p->mM, 1.0);
    EXPECT_EQ(p->mX0, 0.1);
    EXPECT_EQ(p->mV0, 0.0);
    EXPECT_EQ(p->mB, 3.0);

    const char* names[2] = {"spring", "mass"};
    const char* variables[2] = {"spring.position", "mass.velocity"};
    const double initial[2] = {0.1, 0.0};
    // The tables have one row per equation and one per variable. Members that creation leaves
    // alone, such as the indices and scales, are expected to be 0.
    for (int i = 0; i < 2; ++i) {
        const NeEquationData& e = ds->mEquationData[i];
        EXPECT_STREQ(e.mFullPath, names[i]);
        EXPECT_STREQ(e.mObject, names[i]);
        EXPECT_EQ(e.mIndex, 0u);
        EXPECT_EQ(e.mFlags, 8u);
        EXPECT_EQ(e.mScale, 0.0);
        const NeVariableData& v = ds->mVariableData[i];
        EXPECT_STREQ(v.mFullPath, variables[i]);
        EXPECT_STREQ(v.mObject, names[i]);
        EXPECT_EQ(v.mIndex, 0u);
        EXPECT_EQ(v.mScale, 0.0);
        EXPECT_TRUE(v.mICEnabled);
        // Row 0 carries the initial position and row 1 the initial velocity, the same order as the
        // state vector.
        EXPECT_EQ(v.mICValue, initial[i]);
        EXPECT_FALSE(v.mIsReinitializable);
    }
}

TEST_F(SystemFixture, MakersGiveZeroOutputsEveryTime) {
    ds = create_spring_mass_damper_system(alloc.get(), nullptr);
    ASSERT_NE(ds, nullptr);
    // The method is not called here: the zeros have to come from the maker alone.
    NeDsMethodOutput* f = ds->mMakeOutput[NE_DS_METHOD_F](ds, alloc.get());
    ASSERT_EQ(f->mReal.mN, 2u);
    EXPECT_EQ(f->mReal.mX[0], 0.0);
    EXPECT_EQ(f->mReal.mX[1], 0.0);
    destroyOutput(NE_DS_METHOD_F, f, alloc.get());
    // A failed allocation gives no output and leaks nothing.
    alloc.failAt = alloc.requests;  // the next request
    // The null result is checked here, while the leak shows up in TearDown, which counts the
    // blocks still live.
    EXPECT_EQ(ds->mMakeOutput[NE_DS_METHOD_DXF_P](ds, alloc.get()), nullptr);
}

// ---- Parameter structures ------------------------------------------------------------------

using Field = std::pair<std::string, cxArray*>;

// A 1 x 1 structure holding the fields, which it takes over.
cxArray* structure(const std::vector<Field>& fields) {
    // The names are borrowed from the strings in fields, so they stay valid only while that vector
    // is alive and unchanged, which covers the call below.
    std::vector<const char*> names;
    for (const Field& f : fields) names.push_back(f.first.c_str());
    cxArray* s = cxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    for (const Field& f : fields) cxSetField(s, 0, f.first.c_str(), f.second);
    return s;
}

// Makes a new array that nobody owns until structure puts it into a structure.
Field real(const char* name, double v) { return {name, cxCreateDoubleScalar(v)}; }

// Adds a parameter structure to the fixture. Tests assign it to s and need not destroy it, even
// when an assertion stops them early.
class Parameters : public SystemFixture {
protected:
    cxArray* s = nullptr;
    void TearDown() override {
        // The structure can go before the system, which has copied the numbers and keeps no
        // pointer into it.
        cxDestroyArray(s);
        SystemFixture::TearDown();
    }
    // Dereferences ds, so a test has to assert that creation succeeded first.
    const NeSpringMassDamperParameters& params() { return *ne_spring_mass_damper_parameters(ds); }
};

TEST_F(Parameters, AllFiveAreRead) {
    // The five values differ from each other and from the defaults, so a swapped or skipped field
    // would show.
    s = structure(
        {real("m", 2.0), real("k", 8.0), real("b", 0.5), real("x0", -0.3), real("v0", 1.5)});
    ds = create_spring_mass_damper_system(alloc.get(), s);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(params().mM, 2.0);
    EXPECT_EQ(params().mK, 8.0);
    EXPECT_EQ(params().mB, 0.5);
    EXPECT_EQ(params().mX0, -0.3);
    EXPECT_EQ(params().mV0, 1.5);
    EXPECT_EQ(ds->mVariableData[0].mICValue, -0.3);
    EXPECT_EQ(ds->mVariableData[1].mICValue, 1.5);
    setState(1.0, 2.0);
    // With x = 1 and v = 2 the force is -8 * 1 - 0.5 * 2 = -9. The mass of 2 does not enter here;
    // it appears in M2 on the next line.
    EXPECT_EQ(reals(NE_DS_METHOD_F), (std::vector<double>{2.0, -8.0 - 1.0}));
    EXPECT_EQ(reals(NE_DS_METHOD_M2), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(reals(NE_DS_METHOD_DXF), (std::vector<double>{0.0, -8.0, 1.0, -0.5}));
}

TEST_F(Parameters, WithoutInitialStateBothAreZero) {
    s = structure({real("m", 2.0), real("k", 8.0), real("b", 0.5)});
    ds = create_spring_mass_damper_system(alloc.get(), s);
    ASSERT_NE(ds, nullptr);
    // The built-in default is 0.1, so this fails if the defaults for a missing structure leak into
    // a given one.
    EXPECT_EQ(params().mX0, 0.0);
    EXPECT_EQ(params().mV0, 0.0);
    EXPECT_EQ(ds->mVariableData[0].mICValue, 0.0);
    EXPECT_EQ(ds->mVariableData[1].mICValue, 0.0);
}

// The two optional fields are independent: giving one does not require the other.
TEST_F(Parameters, PositionWithoutVelocity) {
    s = structure({real("m", 2.0), real("k", 8.0), real("b", 0.5), real("x0", 0.7)});
    ds = create_spring_mass_damper_system(alloc.get(), s);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(params().mX0, 0.7);
    EXPECT_EQ(params().mV0, 0.0);
}

TEST_F(Parameters, FieldsAreFoundByNameAndExtraFieldsIgnored) {
    // The fields stand in another order than the one they are read in, so a lookup by position
    // would fail. The text field also shows that the type of an ignored field is not checked.
    s = structure({real("extra", 99.0),
                   real("v0", 4.0),
                   real("b", 0.5),
                   real("x0", 3.0),
                   real("k", 8.0),
                   real("m", 2.0),
                   {"note", cxCreateString("ignored")}});
    ds = create_spring_mass_damper_system(alloc.get(), s);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(params().mM, 2.0);
    EXPECT_EQ(params().mK, 8.0);
    EXPECT_EQ(params().mB, 0.5);
    EXPECT_EQ(params().mX0, 3.0);
    EXPECT_EQ(params().mV0, 4.0);
}

TEST_F(Parameters, ExtraFieldInPlaceOfTheInitialState) {
    // Four fields, the fourth not x0: nothing is read where x0 would be.
    s = structure({real("m", 2.0), real("k", 8.0), real("b", 0.5), real("damping", 7.0)});
    ds = create_spring_mass_damper_system(alloc.get(), s);
    ASSERT_NE(ds, nullptr);
    // A reader that took the fourth field for the position would give 7 here.
    EXPECT_EQ(params().mX0, 0.0);
    EXPECT_EQ(params().mV0, 0.0);
}

// Values that are not a real double scalar.
enum class Bad { Text, RealPair, Complex, Int32, Logical, Empty };

// Each kind fails a condition in read_field: text, integer and logical values are not of double
// class, the complex one has the right class and count, and the pair and the empty matrix have 2
// and 0 elements.
cxArray* badValue(Bad kind) {
    switch (kind) {
    case Bad::Text: return cxCreateString("2");
    case Bad::RealPair: return cxCreateDoubleMatrix(1, 2, cxREAL);
    case Bad::Complex: return cxCreateDoubleMatrix(1, 1, cxCOMPLEX);
    case Bad::Int32: return cxCreateNumericMatrix(1, 1, cxINT32_CLASS, cxREAL);
    case Bad::Logical: return cxCreateLogicalScalar(true);
    case Bad::Empty: return cxCreateDoubleMatrix(0, 0, cxREAL);
    }
    return nullptr;
}

// A structure of good values under the names in present and, when badName is set, a bad value
// under it; the report names field as missing (no badName) or as not a real double scalar.
struct BadStructure {
    // Becomes the suffix of the test name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<const char*> present;
    const char* badName;
    // Looked at only when badName is set; rows with a missing field carry a placeholder.
    Bad bad;
    const char* field;  // the field the report names

    // Builds a new structure on each call, which the caller has to destroy. The good fields are
    // all 1, as only the refusal matters.
    cxArray* make() const {
        std::vector<Field> fields;
        for (const char* n : present) fields.push_back(real(n, 1.0));
        if (badName) fields.push_back({badName, badValue(bad)});
        return structure(fields);
    }
};

// Each row has exactly one fault, so the field named in the report is certain. MissingDamping has
// four fields, which shows that the number of fields does not decide, and LogicalVelocity has a
// good x0, so that reading gets as far as v0.
const BadStructure kBadStructures[] = {
    {"MissingMass", {"k", "b"}, nullptr, Bad::Text, "m"},
    {"MissingSpring", {"m", "b"}, nullptr, Bad::Text, "k"},
    {"MissingDamping", {"m", "k", "x0", "v0"}, nullptr, Bad::Text, "b"},
    {"TextMass", {"k", "b"}, "m", Bad::Text, "m"},
    {"VectorSpring", {"m", "b"}, "k", Bad::RealPair, "k"},
    {"ComplexDamping", {"m", "k"}, "b", Bad::Complex, "b"},
    {"IntegerPosition", {"m", "k", "b"}, "x0", Bad::Int32, "x0"},
    {"LogicalVelocity", {"m", "k", "b", "x0"}, "v0", Bad::Logical, "v0"},
    {"EmptyMass", {"k", "b"}, "m", Bad::Empty, "m"},
};

class RefusedParameters : public ::testing::TestWithParam<BadStructure> {};

TEST_P(RefusedParameters, GiveNoSystemAndAReport) {
    const BadStructure& c = GetParam();
    CountingAllocator alloc;
    cxArray* s = c.make();
    // The list of reports may already hold entries from earlier tests, so only its growth is
    // checked.
    const std::size_t before = corvex_standin::ut::assertions().size();
    EXPECT_EQ(create_spring_mass_damper_system(alloc.get(), s), nullptr);
    // Exactly one report is expected: a bad value must not be reported again by the caller of
    // read_field. The assertion is fatal because back() below needs an entry.
    ASSERT_EQ(corvex_standin::ut::assertions().size(), before + 1);
    const std::string expected =
        std::string("Spring-mass-damper parameter \"") + c.field +
        (c.badName ? "\" must be a real double scalar." : "\" is missing.");
    EXPECT_EQ(corvex_standin::ut::assertions().back().text, expected);
    // Holds for a refusal at any field, since the parameters are read before the block is
    // requested.
    EXPECT_EQ(alloc.live, 0);
    cxDestroyArray(s);
}

INSTANTIATE_TEST_SUITE_P(Structure, RefusedParameters, ::testing::ValuesIn(kBadStructures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpringMassDamperCreation, OnlyAStructureIsAccepted) {
    CountingAllocator alloc;
    const char* names[1] = {"m"};
    // The number fails the structure test itself. The 0 x 0 array is a structure and has the field
    // m, but no element to read it from, and it gets the same message.
    for (cxArray* s : {cxCreateDoubleScalar(1.0), cxCreateStructMatrix(0, 0, 1, names)}) {
        const std::size_t before = corvex_standin::ut::assertions().size();
        EXPECT_EQ(create_spring_mass_damper_system(alloc.get(), s), nullptr);
        ASSERT_EQ(corvex_standin::ut::assertions().size(), before + 1);
        EXPECT_EQ(corvex_standin::ut::assertions().back().text,
                  "Spring-mass-damper parameters must be a structure.");
        cxDestroyArray(s);
    }
    EXPECT_EQ(alloc.live, 0);
}

TEST(SpringMassDamperCreation, FailedAllocationGivesNoSystem) {
    CountingAllocator alloc;
    // Requests are numbered from 0, so this makes the first one fail, which is the single block of
    // the system.
    alloc.failAt = 0;
    EXPECT_EQ(create_spring_mass_damper_system(alloc.get(), nullptr), nullptr);
    // Without an allocator creation returns before it would call through the pointer.
    EXPECT_EQ(create_spring_mass_damper_system(nullptr, nullptr), nullptr);
    EXPECT_EQ(alloc.live, 0);
}

}  // namespace
