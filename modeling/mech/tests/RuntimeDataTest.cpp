// Run-time data, schemas, the context's phases, arena and updates, the manipulations and the
// tests, and the C text they write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cg.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/Rotations.hpp"
#include "mech/data/RuntimeData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"

namespace {

using mechtest::raisesAssertion;
using mechtest::errorOf;

const double kNaN = std::numeric_limits<double>::quiet_NaN();



// The deleter is a plain function pointer, so each Array has to be built with cxDestroyArray as
// its second argument; it then frees the host value when it leaves scope.
typedef std::unique_ptr<cxArray, void (*)(cxArray*)> Array;

// Fills the matrix in storage order, which is column by column. Surplus values are dropped, and
// with too few the remaining elements keep what cxCreateDoubleMatrix gave them.
Array matrix(size_t m, size_t n, std::vector<double> values) {
    Array a(cxCreateDoubleMatrix(m, n, cxREAL), cxDestroyArray);
    for (size_t k = 0; k < values.size() && k < m * n; ++k) cxGetPr(a.get())[k] = values[k];
    return a;
}

// A context in MANIPULATING with the given parameters made in BUILDING.
struct Fixture {
    RuntimeDataContext context;
    std::vector<RuntimeData*> parameters;
    // The order of calls matters: createParameter asserts unless getCreator has started BUILDING,
    // and getManipulator ends that phase. getManipulator also puts its 17 constants into the work
    // vector, so the first work data a test makes starts at offset 17.
    explicit Fixture(const std::vector<std::vector<double>>& values = {}) {
        context.getCreator();
        for (const auto& v : values)
            parameters.push_back(context.createParameter("p", static_cast<unsigned>(v.size()), v.data()));
        manipulator = context.getManipulator();
    }
    // Offsets follow creation order, which is what lets the tests predict addresses in the C text.
    // In a new fixture work({3}) lies at 17 and a following work({1, 2, 3}) at 18 to 20.
    RuntimeData* work(std::vector<double> v) {
        return manipulator->createWork(static_cast<unsigned>(v.size()), v.data());
    }
    RuntimeDataManipulator* manipulator;
};

// The statements that emitCode writes after the memset and the constants of the manipulator.
std::string emittedManipulations(RuntimeDataContext& context) {
    // The scratch path ends in a separator. It is cut off because the writer takes a folder name
    // without one and the file is read back as folder + "/body.c".
    corvex_standin::cg::ScratchDir dir("rtdata");
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    {
        // The writer is closed before the file is read back, so that the whole text is on disk by
        // then.
        RTCodeWriter w(folder.c_str(), "body");
        context.emitCode(w);
        w.close();
    }
    // Skip the memset and the assignments of initial values.
    std::string text = mechtest::readText(folder + "/body.c");
    // The right side of an assignment must be a numeric literal, so "work[17] = 3.0;" is skipped
    // as an initial value while "work[27] = work[23];" is kept as a manipulation. match_continuous
    // ties each match to the start of the text, so the loop strips the leading run and stops at
    // the first other statement.
    static const std::regex initial("(memset\\(work, 0, .*\\);|work\\[[0-9]+\\] = [-0-9.e+]+;)\n");
    std::smatch m;
    while (std::regex_search(text, m, initial, std::regex_constants::match_continuous)) text = m.suffix();
    return text;
}

// Walks one context through its phases. Each step is one way: getCreator enters BUILDING,
// getManipulator MANIPULATING and makeRunnable RUNNABLE. Asking again for the object of the
// current phase returns the same pointer, while calls that belong to an earlier or later phase
// assert.
TEST(RuntimeDataContext, PhasesAndTheirAssertions) {
    {
        RuntimeDataContext c;
        EXPECT_TRUE(raisesAssertion([&] { c.getManipulator(); }));
        EXPECT_TRUE(raisesAssertion([&] { c.createParameter("x", 1, nullptr); }));
        EXPECT_EQ(c.getCreator(), c.getCreator());
        EXPECT_TRUE(raisesAssertion([&] { c.createWork(1, nullptr); }));
        EXPECT_TRUE(raisesAssertion([&] { c.getOutputVector(); }));
        RuntimeDataManipulator* m = c.getManipulator();
        EXPECT_EQ(m, c.getManipulator());
        EXPECT_TRUE(raisesAssertion([&] { c.getCreator(); }));
        EXPECT_TRUE(raisesAssertion([&] { c.createParameter("x", 1, nullptr); }));
        c.makeRunnable();
        EXPECT_EQ(RuntimeDataContext::RUNNABLE, c.getState());
        EXPECT_TRUE(raisesAssertion([&] { c.getManipulator(); }));
        EXPECT_TRUE(raisesAssertion([&] { c.makeRunnable(); }));
        // The manipulator pointer taken earlier is still held here, but the phase is checked on
        // the call itself, so it cannot add work data to a runnable context.
        EXPECT_TRUE(raisesAssertion([&] { m->createWork(1); }));
    }
    // A new context is needed because the first one cannot go back to BUILDING, where
    // createParameter gets past the phase check and reaches the check of the size.
    RuntimeDataContext c;
    c.getCreator();
    EXPECT_TRUE(raisesAssertion([&] { c.createParameter("x", 0, nullptr); }));  // "s > 0"
}

TEST(RuntimeDataContext, ManipulatorConstantsAreTheFirstWorkValues) {
    Fixture f;
    // The layout is one at 0, zero at 1, zero3 at 2 to 4, zAxis at 5 to 7 and identity at 8 to 16:
    // 1 + 1 + 3 + 3 + 9 = 17 values. Other tests rely on it when they expect (work + 1) for zero,
    // (work + 8) for the identity and 17 for the first free offset.
    const double expected[17] = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const pmu::vector<double>& w = f.context.getWorkVector();
    ASSERT_EQ(17u, w.size());
    for (int k = 0; k < 17; ++k) EXPECT_EQ(expected[k], w[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(0u, f.manipulator->one->offset);
    EXPECT_EQ(1u, f.manipulator->zero->offset);
    EXPECT_EQ(2u, f.manipulator->zero3->offset);
    EXPECT_EQ(5u, f.manipulator->zAxis->offset);
    EXPECT_EQ(8u, f.manipulator->identity->offset);
    EXPECT_EQ(nullptr, f.manipulator->one->name);
}

// A parameter's offset is the sum of the sizes before it, so "A" with three values puts the next
// one at 3. An empty name is stored as a null pointer, and a block path can be set once per data.
TEST(RuntimeDataContext, ParametersFollowEachOtherInCreationOrder) {
    RuntimeDataContext c;
    c.getCreator();
    const double a[3] = {1, 2, 3}, b[1] = {4};
    RuntimeData* pa = c.createParameter("A", 3, a);
    RuntimeData* pb = c.createParameter("", 1, b);
    EXPECT_STREQ("A", pa->name);
    EXPECT_EQ(nullptr, pb->name);
    EXPECT_EQ(0u, pa->offset);
    EXPECT_EQ(3u, pb->offset);
    EXPECT_EQ(PARAMETER_LOCATION, pa->location);
    const pmu::vector<double>& p = c.getParameterVector();
    ASSERT_EQ(4u, p.size());
    EXPECT_EQ(4.0, p[3]);
    pa->setBlock("m/B");
    EXPECT_TRUE(raisesAssertion([&] { pa->setBlock("m/C"); }));  // "block == NULL"
    // There is one entry per parameter, with a half-open range into the parameter vector: "A"
    // covers [0, 3) and its successor [3, 4).
    pmu::vector<RTUserData> entries;
    c.getUserData(entries);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("m/B", std::string(entries[0].blockPath.c_str()));
    EXPECT_EQ(0u, entries[0].first);
    EXPECT_EQ(3u, entries[0].end);
    EXPECT_EQ(3u, entries[1].first);
    EXPECT_EQ(4u, entries[1].end);
}

// The sizes noted below fit (n / 8 + 1) * 8 in integer arithmetic: 7 takes 8 bytes, 8 takes 16 and
// 16384 takes 16392. A request that is already a multiple of 8 therefore grows by another 8.
// Allocating zero bytes returns null and takes nothing.
TEST(RuntimeDataContext, ArenaRoundsAndGivesLargeRequestsTheirOwnBlock) {
    RuntimeDataContext c;
    EXPECT_EQ(nullptr, c.allocate(0));
    char* a = static_cast<char*>(c.allocate(7));
    EXPECT_EQ(a + 8, c.allocate(8));         // 7 takes 8 bytes
    // The memory handed out is zero filled, which the loop over all 16384 bytes checks. It uses
    // ASSERT_EQ so that the first wrong byte ends the test instead of producing thousands of
    // messages.
    char* big = static_cast<char*>(c.allocate(16384));  // 16392 bytes: a block of its own
    EXPECT_EQ(a + 24, c.allocate(1));         // 8 takes 16: the cursor did not move for the big one
    for (int k = 0; k < 16384; ++k) ASSERT_EQ(0, big[k]);

    RuntimeDataContext d;
    char* x = static_cast<char*>(d.allocate(16376));  // fits exactly: 16384
    char* y = static_cast<char*>(d.allocate(1));
    EXPECT_NE(x + 16384, y);  // a new block: the second half of a block is never used
    RuntimeDataContext e;
    char* u = static_cast<char*>(e.allocate(16377));  // also 16384
    EXPECT_NE(u + 16384, e.allocate(1));
}

// The pointers are collected first and read after all 600 creations, so the test fails if growth
// moves earlier data. Starting after the 17 constants, the k-th one must still report offset 17 +
// k.
TEST(RuntimeDataContext, DataPoolBlocksKeepTheirAddresses) {
    Fixture f;
    std::vector<RuntimeData*> all;
    for (int k = 0; k < 600; ++k) all.push_back(f.manipulator->createWork(1));
    for (int k = 0; k < 600; ++k) EXPECT_EQ(17u + static_cast<unsigned>(k), all[static_cast<size_t>(k)]->offset);
}

// updateParameters returns true when the vector equals the current one, which is allowed even
// before RUNNABLE, and false when it took new values. A different vector needs the RUNNABLE state,
// and a vector of another length asserts.
TEST(RuntimeDataContext, UpdatesBeforeAndAfterRunnable) {
    RuntimeDataContext c;
    c.getCreator();
    const double v[2] = {1, 2};
    RuntimeData* p = c.createParameter("p", 2, v);
    RuntimeDataManipulator* m = c.getManipulator();
    RuntimeData* doubled = m->createWork(2);
    m->scale(2.0, p, doubled);
    double* slot = nullptr;
    // bindOutput keeps the address of the slot and writes through it again in makeRunnable, so the
    // slot variable must still exist then. Until that call it points at the data's own values,
    // afterwards into the output vector.
    m->bindOutput(doubled, &slot);
    EXPECT_EQ(doubled->values, slot);
    pmu::vector<double> same(c.getParameterVector());
    EXPECT_TRUE(c.updateParameters(same));
    pmu::vector<double> changed = {5, 6};
    EXPECT_TRUE(raisesAssertion([&] { c.updateParameters(changed); }));  // "state == RUNNABLE"
    pmu::vector<double> wrongSize = {1};
    EXPECT_TRUE(raisesAssertion([&] { c.updateParameters(wrongSize); }));
    c.makeRunnable();
    EXPECT_EQ(c.getOutputVector().data(), slot);
    // The recorded scaling is run again on the new parameters: 2.0 * 5 = 10 and 2.0 * 6 = 12 reach
    // the output vector that the slot now points into.
    EXPECT_FALSE(c.updateParameters(changed));
    EXPECT_EQ(10.0, slot[0]);
    EXPECT_EQ(12.0, slot[1]);
    EXPECT_EQ(5.0, c.getParameterVector()[0]);
    // The data's own values and the work vector keep their build-time values.
    EXPECT_EQ(2.0, doubled->values[0]);
    // The result data was created without values, so its place at offset 17 started as zero. The
    // value 2.0 computed at build time went to the data itself and not to the work vector.
    EXPECT_EQ(0.0, c.getWorkVector()[17]);
}

// No manipulation reads this parameter, so the refusal comes from the update's own check for
// finite values. The message is chosen by the error code given when the parameter was created, and
// the stored value stays at 1.
TEST(RuntimeDataContext, NonFiniteTunedValuesAreRefusedWithTheFieldsMessage) {
    RuntimeDataContext c;
    const double v[1] = {1};
    c.getCreator();
    c.createParameter("Pitch", 1, v, CC_InvalidScrewPitch, nullptr);
    c.getManipulator();
    c.makeRunnable();
    for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
        pmu::vector<double> tuned = {bad};
        EXPECT_EQ("Screw Joint as an invalid parameter 'Pitch'.  'Pitch' must evaluate to a real scalar. Check and "
                  "reconfigure 'Pitch'.",
                  errorOf([&] { c.updateParameters(tuned); }));
        EXPECT_EQ(1.0, c.getParameterVector()[0]);
    }
}

TEST(RuntimeDataContext, AFailingUpdateAttachesTheBlockAndChangesNothing) {
    RuntimeDataContext c;
    const double v[1] = {2};
    c.getCreator();
    RuntimeData* mass = c.createParameter("Mass", 1, v);
    RuntimeDataManipulator* m = c.getManipulator();
    mechtest::PathKernel kernel("m/Body");
    // The location applies to the tests made after this call, so it has to be set before
    // requirePositive; passing null afterwards ends it. The value 2 passes when the test is made,
    // and the same test then fails on the tuned -1.
    m->adjustErrorLocation(&kernel);
    m->requirePositive(mass, CC_GenericError, "negative", nullptr, nullptr, nullptr);
    m->adjustErrorLocation(nullptr);
    double* slot = nullptr;
    m->bindOutput(mass, &slot);
    c.makeRunnable();
    pmu::vector<double> tuned = {-1};
    // The raised text is the bare message, without the block path that the written C code puts in
    // front of it.
    EXPECT_EQ("negative", errorOf([&] { c.updateParameters(tuned); }));
    EXPECT_EQ(2.0, c.getParameterVector()[0]);
    EXPECT_EQ(2.0, slot[0]);
}

// After the clear, just the five non-zero constants need an assignment: one at 0, the last element
// of zAxis at 7 and the diagonal of identity at 8, 12 and 16.
TEST(RuntimeDataContext, EmptyContextEmitsTheClearAndTheConstants) {
    RuntimeDataContext c;
    c.getCreator();
    c.getManipulator();
    c.makeRunnable();
    corvex_standin::cg::ScratchDir dir("rtempty");
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    {
        RTCodeWriter w(folder.c_str(), "body");
        c.emitCode(w);
        w.close();
    }
    EXPECT_EQ("memset(work, 0, (17 * sizeof(double)));\nwork[0] = 1.0;\nwork[7] = 1.0;\nwork[8] = 1.0;\n"
              "work[12] = 1.0;\nwork[16] = 1.0;\n",
              mechtest::readText(folder + "/body.c"));
}

// Outputs are laid out in binding order and not in creation order: b is bound first and gets
// out[0], then a gets out[1] to out[3]. Asking twice for the record of the same data returns the
// same record, so it takes no further outputs.
TEST(RuntimeDataContext, ArrayRecordsAreBoundOutputs) {
    Fixture f;
    RuntimeData* a = f.work({1, 2, 3});
    RuntimeData* b = f.work({4});
    double* slot = nullptr;
    f.manipulator->bindOutput(b, &slot);
    pmArrayRead* ra = f.manipulator->getArrayRead(a);
    EXPECT_EQ(ra, f.manipulator->getArrayRead(a));
    EXPECT_EQ(0, ra->iszero);
    EXPECT_EQ(1, ra->type);
    EXPECT_EQ(3u, ra->n);
    EXPECT_EQ(a->values, ra->real);
    // Null data yields a record marked as zero, with no values. It adds nothing to the output
    // vector, which is why the size stays 1 + 3 = 4 although the list below refers to it.
    pmArrayRead* empty = f.manipulator->getArrayRead(nullptr);
    EXPECT_EQ(1, empty->iszero);
    EXPECT_EQ(0u, empty->n);
    EXPECT_EQ(nullptr, empty->real);
    AxisRead* list = f.manipulator->getArrayReadList({a, nullptr});
    ASSERT_EQ(2, list->n);
    EXPECT_EQ(ra, list->subaxis[0]);
    EXPECT_EQ(empty, list->subaxis[1]);
    f.context.makeRunnable();
    const pmu::vector<double>& out = f.context.getOutputVector();
    ASSERT_EQ(4u, out.size());
    EXPECT_EQ(out.data(), slot);
    EXPECT_EQ(out.data() + 1, ra->real);
    EXPECT_EQ(4.0, out[0]);
    EXPECT_EQ(3.0, out[3]);
}

// Schemas and the converters of host values.

TEST(RuntimeSchema, FieldsAreCreatedInNameOrderAndStoredByIndex) {
    // Two orders are kept apart here. The parameter vector follows the names, so "a" fills 0 to 2
    // and "b" lands at 3, while the compound data is indexed by the number given to addField, so
    // index 0 is "b". Creation goes through a copy of the schema to show that copying carries the
    // fields along.
    RuntimeSchema schema;
    schema.addField("b", 0, BasicRuntimeDataParameter::get(0), CC_GenericError, "b");
    schema.addField("a", 1, BasicRuntimeDataParameter::get(1), CC_GenericError, "a");
    EXPECT_EQ(2u, schema.getFieldCount());
    RuntimeSchema copy(schema);
    Array b = matrix(1, 1, {9});
    Array a = matrix(3, 1, {1, 2, 3});
    ParameterValueMap values;
    // The map holds raw pointers, so the two Array owners must live until createRuntimeData has
    // read the values.
    values["a"] = a.get();
    values["b"] = b.get();
    RuntimeDataContext c;
    CompoundRuntimeData* data = copy.createRuntimeData(*c.getCreator(), nullptr, values);
    ASSERT_EQ(2u, data->size());
    EXPECT_STREQ("b", data->getData(0)->name);
    EXPECT_STREQ("a", data->getData(1)->name);
    const pmu::vector<double>& p = c.getParameterVector();
    ASSERT_EQ(4u, p.size());
    EXPECT_EQ(1.0, p[0]);
    EXPECT_EQ(9.0, p[3]);
    data->setBlock("m/X");
    EXPECT_STREQ("m/X", data->getData(0)->block);
    // An index past the last field asserts, and so does asking for a compound where the field
    // holds plain data.
    EXPECT_TRUE(raisesAssertion([&] { data->getValue(2); }));
    EXPECT_TRUE(raisesAssertion([&] { data->getCompound(0); }));

    // A field without a value in the map is an assertion and not a user error: the caller has to
    // supply a value for each field.
    values.erase("a");
    RuntimeDataContext d;
    EXPECT_TRUE(raisesAssertion([&] { copy.createRuntimeData(*d.getCreator(), nullptr, values); }));

    // A schema without fields still gives a compound of size 0 rather than a null pointer, so
    // callers can ask it for its size.
    RuntimeSchema empty;
    RuntimeDataContext e;
    EXPECT_EQ(0u, empty.createRuntimeData(*e.getCreator(), nullptr, ParameterValueMap())->size());
}

struct ShapeCase {
    const char* name;
    int kind;
    std::vector<size_t> dims;
    bool accepted;
};

class ParameterShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ParameterShapeTest, IsCheckedForTheKind) {
    const ShapeCase s = GetParam();
    Array a(cxCreateNumericArray(s.dims.size(), s.dims.data(), cxDOUBLE_CLASS, cxREAL), cxDestroyArray);
    RuntimeDataContext c;
    RuntimeDataCreator* creator = c.getCreator();
    // The axis message is used for each kind, including those that are no axis, so one expected
    // text serves the whole table. A refused array must also leave the parameter vector empty.
    std::string error = errorOf([&] { creator->createParameterFromArray("v", a.get(), s.kind, CC_InvalidAxis, "P"); });
    if (s.accepted) {
        EXPECT_EQ("", error);
        EXPECT_EQ(cxGetNumberOfElements(a.get()), c.getParameterVector().size());
    } else {
        EXPECT_EQ("Joint primitive P has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  Check and "
                  "reconfigure primitive axis vector.",
                  error);
        EXPECT_EQ(0u, c.getParameterVector().size());
    }
}

// Kind 0 takes 1-by-1 and kind 1 three values as a row or a column, but not 1-by-1-by-3, although
// that has three elements too. Kind 2 takes four values as 2-by-2 or as a row. Kind 3 insists on
// 3-by-3 and refuses the same nine values as a row. Kind 4 takes a row that is not empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParameterShapeTest,
    ::testing::Values(ShapeCase{"scalar", 0, {1, 1}, true}, ShapeCase{"scalarRow", 0, {1, 2}, false},
                      ShapeCase{"row3", 1, {1, 3}, true}, ShapeCase{"column3", 1, {3, 1}, true},
                      ShapeCase{"square2", 1, {2, 2}, false}, ShapeCase{"threeD", 1, {1, 1, 3}, false},
                      ShapeCase{"four", 2, {2, 2}, true}, ShapeCase{"fourAsRow", 2, {1, 4}, true},
                      ShapeCase{"matrix", 3, {3, 3}, true}, ShapeCase{"matrixAsRow", 3, {1, 9}, false},
                      ShapeCase{"row5", 4, {1, 5}, true}, ShapeCase{"emptyRow", 4, {1, 0}, false},
                      ShapeCase{"twoRows", 4, {2, 5}, false}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(RuntimeSchema, NonFiniteAndNonDoubleValuesAreRefused) {
    for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
        // The bad value sits in the middle, so a check of the first or last element alone would
        // not find it.
        Array a = matrix(1, 3, {1, bad, 3});
        RuntimeDataContext c;
        EXPECT_NE("", errorOf([&] { c.getCreator()->createParameterFromArray("v", a.get(), 1, CC_InvalidAxis, "P"); }));
    }
    Array complex(cxCreateDoubleMatrix(1, 1, cxCOMPLEX), cxDestroyArray);
    Array text(cxCreateString("abc"), cxDestroyArray);
    for (const cxArray* a : {complex.get(), text.get()}) {
        RuntimeDataContext c;
        EXPECT_NE("", errorOf([&] { c.getCreator()->createParameterFromArray("v", a, 0, CC_InvalidAxis, "P"); }));
    }
    RuntimeDataContext c;
    // An unknown kind is a mistake of the calling code and asserts, whereas an unsuitable value
    // raises the message of the given error code.
    EXPECT_TRUE(raisesAssertion([&] { c.getCreator()->createParameterFromArray("v", complex.get(), 5, CC_InvalidAxis, "P"); }));
}

TEST(RuntimeSchema, ASparseValueIsMadeFullFirst) {
    // Builds diag(1, 2, 3) in compressed columns: jc[k] is the number of entries before column k,
    // so jc[3] holds the total of 3, and ir gives the row of each entry. In the full matrix
    // element (r, c) is at r + 3 * c, which puts the diagonal at 0, 4 and 8 and zeros elsewhere.
    // The matrix is no rotation, yet it is accepted: orthonormality is tested by validateRotation,
    // not here.
    Array sparse(cxCreateSparse(3, 3, 3, cxREAL), cxDestroyArray);
    size_t* jc = cxGetJc(sparse.get());
    size_t* ir = cxGetIr(sparse.get());
    double* pr = cxGetPr(sparse.get());
    for (size_t k = 0; k < 3; ++k) {
        jc[k] = k;
        ir[k] = k;
        pr[k] = 1.0 + static_cast<double>(k);
    }
    jc[3] = 3;
    RuntimeDataContext c;
    EXPECT_EQ("", errorOf([&] { c.getCreator()->createParameterFromArray("R", sparse.get(), 3, CC_NonOrthoRotMat, ""); }));
    const pmu::vector<double>& p = c.getParameterVector();
    ASSERT_EQ(9u, p.size());
    EXPECT_EQ(1.0, p[0]);
    EXPECT_EQ(2.0, p[4]);
    EXPECT_EQ(3.0, p[8]);
    EXPECT_EQ(0.0, p[1]);
}

// Manipulations: what they compute now, on update, and the C they write.

TEST(RuntimeManipulations, ScaleWritesOneVectorFunctionCall) {
    RuntimeDataContext c;
    c.getCreator();
    const double pad[4] = {0, 0, 0, 0}, x[3] = {1, -2, 4};
    c.createParameter("pad", 4, pad);
    RuntimeData* px = c.createParameter("x", 3, x);
    RuntimeDataManipulator* m = c.getManipulator();
    RuntimeData* y = m->createWork(3);
    ASSERT_EQ(4u, px->offset);
    ASSERT_EQ(17u, y->offset);
    m->scale(2.5, px, y);
    EXPECT_EQ(2.5, y->values[0]);
    EXPECT_EQ(-5.0, y->values[1]);
    EXPECT_EQ(10.0, y->values[2]);
    c.makeRunnable();
    EXPECT_EQ("pmVectorFunction((work + 17), (input + 4), (work + 1), 0.0, 2.50000000000000000000, 0.0, 3, 1, 1, 0);\n",
              emittedManipulations(c));
}

// The 1-by-1 operand 3 multiplies each value of b, giving 3 * 3 = 9 in the last place. No matrix
// product is written; the factor 1.0 now stands before the 0.0 that held the scale in a plain
// scaling, and selects the product of the two operands.
TEST(RuntimeManipulations, MultiplyByAOneByOneOperandIsAScaling) {
    Fixture f;
    RuntimeData* s = f.work({3});
    RuntimeData* b = f.work({1, 2, 3});
    RuntimeData* y = f.work({0, 0, 0});
    f.manipulator->multiply(s, b, y, 1, 1, 3, 1, 1);
    EXPECT_EQ(9.0, y->values[2]);
    f.context.makeRunnable();
    // The operands swapped: a = b, b = s.
    EXPECT_EQ("pmVectorFunction((work + 21), (work + 18), (work + 17), 1.0, 0.0, 0.0, 3, 1, 1, 0);\n",
              emittedManipulations(f.context));
}

// Each manipulation computes its values as it is made, so dot and cross must come before the
// concatenation that reads them. The dot product is 4 - 10 + 18 = 12 and is written as a 1-by-3
// times 3-by-1 product. In the concatenation a single value becomes an assignment and a longer
// part a memcpy.
TEST(RuntimeManipulations, DotCrossMatrixProductAndConcatenation) {
    Fixture f;
    RuntimeData* a = f.work({1, 2, 3});     // 17
    RuntimeData* b = f.work({4, -5, 6});    // 20
    RuntimeData* d = f.manipulator->createWork(1);  // 23
    RuntimeData* x = f.manipulator->createWork(3);  // 24
    RuntimeData* all = f.manipulator->createWork(4);  // 27
    RuntimeData* r = f.manipulator->createWork(3);    // 31
    f.manipulator->dot(a, b, d);
    f.manipulator->cross(a, b, x);
    f.manipulator->concatenate({d, x}, all);
    f.manipulator->multiply(f.manipulator->identity, a, r, 3, 3, 3, 1, 3);
    EXPECT_EQ(12.0, d->values[0]);
    EXPECT_EQ(2 * 6 - 3 * -5, x->values[0]);
    EXPECT_EQ(12.0, all->values[0]);
    EXPECT_EQ(x->values[2], all->values[3]);
    EXPECT_EQ(3.0, r->values[2]);
    f.context.makeRunnable();
    EXPECT_EQ("pmMult((work + 23), (work + 17), (work + 20), 3, 1, 3, 1, 1, 1, 3);\n"
              "pmVec((work + 24), (work + 17), (work + 20), 3, 1, 3, 1);\n"
              "work[27] = work[23];\n"
              "memcpy((work + 28), (work + 24), (3 * sizeof(double)));\n"
              "pmMult((work + 31), (work + 8), (work + 17), 3, 3, 3, 1, 1, 1, 3);\n",
              emittedManipulations(f.context));
}

// The functions work element by element and may write over their operand: -4 goes to 4, 2 and 0.5,
// and 0.25 goes to 0.25, 0.5 and 2.
TEST(RuntimeManipulations, ScalarFunctionsDeterminantAndRotation) {
    Fixture f;
    RuntimeData* x = f.work({-4, 0.25});  // 17
    RuntimeData* y = f.manipulator->createWork(2);  // 19
    f.manipulator->abs(x, y);
    EXPECT_EQ(4.0, y->values[0]);
    f.manipulator->sqrt(y, y);
    EXPECT_EQ(0.5, y->values[1]);
    f.manipulator->invert(y, y);
    EXPECT_EQ(0.5, y->values[0]);
    RuntimeData* det = f.manipulator->createWork(1);  // 21
    f.manipulator->det3(f.manipulator->identity, det);
    EXPECT_EQ(1.0, det->values[0]);
    RuntimeData* angles = f.work({0, 0, 0.5});  // 22
    RuntimeData* rot = f.manipulator->createWork(9);  // 25
    f.manipulator->convertToRotationMatrix(11, angles, rot);
    EXPECT_NEAR(std::cos(0.5), rot->values[0], 1e-16);
    // The unknown kind is refused before anything is recorded, so the expected text below holds
    // one conversion and not two.
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->convertToRotationMatrix(14, angles, rot); }));
    f.context.makeRunnable();
    EXPECT_EQ("work[19] = fabs(work[17]);\nwork[20] = fabs(work[18]);\n"
              "work[19] = sqrt(work[19]);\nwork[20] = sqrt(work[20]);\n"
              "work[19] = (1.0 / work[19]);\nwork[20] = (1.0 / work[20]);\n"
              "work[21] = pmDet3by3((work + 8));\n"
              "pmConvertToRotationMatrix(11, (work + 22), (work + 25));\n",
              emittedManipulations(f.context));
}

TEST(RuntimeManipulations, MissingOperandsAndParameterResultsAreAssertions) {
    Fixture f({{1, 2, 3}});
    RuntimeData* p = f.parameters[0];
    RuntimeData* w = f.manipulator->createWork(3);
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->abs(nullptr, w); }));
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->abs(w, nullptr); }));
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->add(w, nullptr, w); }));
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->copy(w, nullptr); }));
    // A result that is a parameter is refused when the manipulation is made.
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->scale(2.0, w, p); }));
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->copy(w, p); }));
    EXPECT_EQ(1.0, p->values[0]);
}

// The zero vector has no direction, and the length test raises the caller's message while the
// model is built rather than at the first update. The same result data can be used again
// afterwards: (3, 0, 4) has length 5 and gives 0.6 and 0.8.
TEST(RuntimeManipulations, NormalizeOfAZeroVectorRaisesTheCallersMessageAtOnce) {
    Fixture f;
    RuntimeData* zero = f.work({0, 0, 0});
    RuntimeData* y = f.manipulator->createWork(3);
    EXPECT_EQ("Joint primitive R1 has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  Check and "
              "reconfigure primitive axis vector.",
              errorOf([&] { f.manipulator->normalize(zero, y, CC_InvalidAxis, "R1", nullptr, nullptr, nullptr); }));
    RuntimeData* v = f.work({3, 0, 4});
    f.manipulator->normalize(v, y, CC_InvalidAxis, "R1", nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(0.6, y->values[0]);
    EXPECT_DOUBLE_EQ(0.8, y->values[2]);
}

// Requirements, with what they do for the value now and the condition they write.
struct Requirement {
    const char* name;
    std::function<void(RuntimeDataManipulator&, RuntimeData*)> add;
    double value;
    bool passes;
};

// The requirement is tested as soon as it is made, so the add function itself raises for a bad
// value and no makeRunnable is needed.
class RequirementTest : public ::testing::TestWithParam<Requirement> {};

TEST_P(RequirementTest, PassesOrRaisesAtOnce) {
    const Requirement& r = GetParam();
    Fixture f;
    RuntimeData* x = f.work({r.value});
    std::string error = errorOf([&] { r.add(*f.manipulator, x); });
    EXPECT_EQ(r.passes ? "" : "failed", error) << r.name << " " << r.value;
}

// The call is one macro argument because its commas are inside parentheses. It has to use the
// names m and x, which are the parameters of the lambda built around it.
#define REQUIRE_CASE(name, call, value, passes)                                                                  \
    Requirement {                                                                                                \
        name, [](RuntimeDataManipulator& m, RuntimeData* x) { call; }, value, passes                             \
    }

// NaN fails the sign tests, since no comparison with it holds, but passes requireNonZero, which
// refuses just what equals zero; -0.0 does equal zero. The limits are exclusive: 2.0 is not
// greater than 2.0. For requireOne, 1.009 is off by 0.009 and passes, while 1 - 0.99 comes out
// slightly above 0.01 in double arithmetic and fails.
INSTANTIATE_TEST_SUITE_P(
    Values, RequirementTest,
    ::testing::Values(
        REQUIRE_CASE("positiveZero", m.requirePositive(x, CC_GenericError, "failed", 0, 0, 0), 0.0, false),
        REQUIRE_CASE("positiveNaN", m.requirePositive(x, CC_GenericError, "failed", 0, 0, 0), kNaN, false),
        REQUIRE_CASE("positiveTiny", m.requirePositive(x, CC_GenericError, "failed", 0, 0, 0), 1e-300, true),
        REQUIRE_CASE("negativeOne", m.requireNegative(x, CC_GenericError, "failed", 0, 0, 0), -1.0, true),
        REQUIRE_CASE("negativeNaN", m.requireNegative(x, CC_GenericError, "failed", 0, 0, 0), kNaN, false),
        REQUIRE_CASE("nonZeroNaN", m.requireNonZero(x, CC_GenericError, "failed", 0, 0, 0), kNaN, true),
        REQUIRE_CASE("nonZeroZero", m.requireNonZero(x, CC_GenericError, "failed", 0, 0, 0), -0.0, false),
        REQUIRE_CASE("oneClose", m.requireOne(x, 0.01, CC_GenericError, "failed", 0, 0, 0), 1.009, true),
        REQUIRE_CASE("oneAtTolerance", m.requireOne(x, 0.01, CC_GenericError, "failed", 0, 0, 0), 0.99, false),
        REQUIRE_CASE("notOneFar", m.requireNotOne(x, 0.01, CC_GenericError, "failed", 0, 0, 0), 0.9, true),
        REQUIRE_CASE("notOneClose", m.requireNotOne(x, 0.01, CC_GenericError, "failed", 0, 0, 0), 1.001, false),
        REQUIRE_CASE("greaterThanLimit", m.requireGreaterThan(x, 2.0, CC_GenericError, "failed", 0, 0, 0), 2.0, false),
        REQUIRE_CASE("lessThanLimit", m.requireLessThan(x, 2.0, CC_GenericError, "failed", 0, 0, 0), 1.5, true)),
    [](const ::testing::TestParamInfo<Requirement>& info) { return std::string(info.param.name); });

// Opposite directions count as parallel: ex and minusEx have the dot product -1 and are treated
// like +1. The perpendicular pair has the dot product 0 and passes requireNotParallel even with
// 0.999.
TEST(RuntimeTests, ParallelismOfUnitVectors) {
    Fixture f;
    RuntimeData* ex = f.work({1, 0, 0});
    RuntimeData* ey = f.work({0, 1, 0});
    RuntimeData* minusEx = f.work({-1, 0, 0});
    EXPECT_EQ("", errorOf([&] { f.manipulator->requireNotParallel(ex, ey, 0.999, CC_GenericError, "p", 0, 0, 0); }));
    EXPECT_EQ("p", errorOf([&] { f.manipulator->requireNotParallel(ex, minusEx, 0.1, CC_GenericError, "p", 0, 0, 0); }));
    EXPECT_EQ("", errorOf([&] { f.manipulator->requireParallel(ex, minusEx, 0.1, CC_GenericError, "p", 0, 0, 0); }));
    EXPECT_EQ("p", errorOf([&] { f.manipulator->requireParallel(ex, ey, 0.1, CC_GenericError, "p", 0, 0, 0); }));
}

TEST(RuntimeTests, RotationValidity) {
    // Each check gets its own fixture, so a test that raised in one case leaves nothing behind for
    // the next.
    auto check = [](int kind, std::vector<double> values) {
        Fixture f;
        RuntimeData* v = f.work(values);
        return errorOf([&] { validateRotation(kind, *f.manipulator, v); });
    };
    const std::string nonUnit =
        "The quaternion in this block does not have unit magnitude, i.e., q*q = 1 is not satisfied.";
    // For kind 12 the values are a quaternion whose length must be near 1: a length of 1.009 is
    // accepted and 0.99 is not.
    EXPECT_EQ("", check(12, {0, 0, 0, 1.009}));
    EXPECT_EQ(nonUnit, check(12, {0, 0, 0, 0.99}));
    const std::string nonOrtho =
        "The orientation matrix is not orthonormal, i.e., R'*R = I, det(R) = 1, are not satisfied. Please replace "
        "with a valid rotation matrix or use another representation.";
    double c = std::cos(0.3), s = std::sin(0.3);
    // The matrix is listed by columns, the first being (c, s, 0). Scaling it by k multiplies the
    // diagonal of R'*R by k squared and the determinant by k cubed: 1.01 gives about 1.020 and
    // 1.030 and passes, 1.02 gives about 1.040 and 1.061 and is refused.
    std::vector<double> r = {c, s, 0, -s, c, 0, 0, 0, 1};
    auto scaled = [&](double k) {
        std::vector<double> m(r);
        for (double& x : m) x *= k;
        return m;
    };
    EXPECT_EQ("", check(13, scaled(1.01)));
    EXPECT_EQ(nonOrtho, check(13, scaled(1.02)));
    EXPECT_EQ("", check(3, {1e3, kNaN, 0}));  // Euler angles: no test
}

// The first test is made before a location is set, so its message has no path in front; the later
// two carry it. Line breaks in paths and messages become spaces and quotes are escaped, because
// the text has to fit into one C string literal.
TEST(RuntimeTests, WrittenConditionsAndErrorBlocks) {
    RuntimeDataContext c;
    c.getCreator();
    const double v[1] = {2};
    RuntimeData* mass = c.createParameter("Mass", 1, v);
    RuntimeDataManipulator* m = c.getManipulator();
    mechtest::PathKernel kernel("m/Body\n\"A\"");
    m->requirePositive(mass, CC_GenericError, "line one\nline two", nullptr, nullptr, nullptr);
    m->adjustErrorLocation(&kernel);
    m->requireNonZero(mass, CC_GenericError, "zero", nullptr, nullptr, nullptr);
    m->requireLessThan(mass, 2.5, CC_GenericError, "big", nullptr, nullptr, nullptr);
    c.makeRunnable();
    // The comparisons with > and < are written negated so that NaN takes the error branch, as it
    // does in process. strncpy adds no terminator when the message fills the space, hence the
    // explicit one, and the msg_size guard keeps msg_size - 1 from being used for an empty buffer.
    EXPECT_EQ("if (!(input[0] > 0.0))\n{\n"
              "    if (msg_size > 0)\n    {\n        strncpy(msg, \"line one line two\", msg_size - 1);\n"
              "        msg[msg_size - 1] = '\\0';\n    }\n    error = 1;\n    goto EXIT_POINT;\n}\n"
              "if (input[0] == 0.0)\n{\n"
              "    if (msg_size > 0)\n    {\n        strncpy(msg, \"m/Body \\\"A\\\": zero\", msg_size - 1);\n"
              "        msg[msg_size - 1] = '\\0';\n    }\n    error = 1;\n    goto EXIT_POINT;\n}\n"
              "if (!(input[0] < 2.50000000000000000000))\n{\n"
              "    if (msg_size > 0)\n    {\n        strncpy(msg, \"m/Body \\\"A\\\": big\", msg_size - 1);\n"
              "        msg[msg_size - 1] = '\\0';\n    }\n    error = 1;\n    goto EXIT_POINT;\n}\n",
              emittedManipulations(c));
}

// All three values are positive, so it is the number of values that is refused here and not their
// sign. Null data asserts as well.
TEST(RuntimeTests, TestedDataMustBeOneValue) {
    Fixture f;
    RuntimeData* three = f.work({1, 2, 3});
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->requirePositive(three, CC_GenericError, "", 0, 0, 0); }));
    EXPECT_TRUE(raisesAssertion([&] { f.manipulator->requirePositive(nullptr, CC_GenericError, "", 0, 0, 0); }));
}

}  // namespace
