// The "DynamicSystem", "Dae" and "SolverSystem" classes over the spring-mass-damper test system
// (m v' = -k x - b v, x' = v with k = 10, m = 1, b = 3, x0 = 0.1, v0 = 0), driven only through
// the object library's test API: results against the records' callbacks called directly and
// against the closed form, sizes, read-only properties, lifetimes and profiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "nethost/DaeObc.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/SolverSystemObc.hpp"
#include "nethost/SystemInputObc.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "nethost/tests/SolverTestSystem.hpp"

using namespace nethost_test;
namespace ne = network_engine;
namespace obd = corvex_standin::obd;
namespace ut = corvex_standin::ut;

namespace {

// With m = 1 the force -k x - b v and the acceleration have the same value. The XP0 check still
// divides by kM, so it stays right if the mass changes.
constexpr double kK = 10, kM = 1, kB = 3;

// ---- host objects and arrays

// The interface behind a 1 x 1 object handle.
OBInterface* objectOf(cxArray const* handle) {
    // Gives null for a null handle and for an array that does not hold exactly one element, so a
    // test can assert on it before use. The pointer is borrowed: the handle keeps the object
    // alive.
    return handle && cxGetNumberOfElements(handle) == 1 ? static_cast<OBInterface*>(cxGetObjects(handle)[0])
                                                        : nullptr;
}

// A host object held by its handle.
struct Held {
    // Takes over h. A null h is allowed and makes object() return null.
    explicit Held(cxArray* h) : handle(h, cxDestroyArray) {}
    OBInterface* object() const { return objectOf(handle.get()); }
    cxArray const* get() const { return handle.get(); }
    Owned handle;
};

// Reduces a result list to one owned handle. Surplus results are destroyed, so a failed count does
// not leak them, and an empty list gives a Held without an object.
Held single(std::vector<cxArray*> results) {
    EXPECT_EQ(results.size(), 1u);
    for (std::size_t k = 1; k < results.size(); ++k) cxDestroyArray(results[k]);
    return Held(results.empty() ? nullptr : results[0]);
}

Held call(OBInterface* object, std::string const& method, std::vector<cxArray const*> const& args = {}) {
    return single(obd::invoke(object, method, args));
}

// at(0) throws on an empty property value instead of reading past its end.
double scalarOf(OBInterface* object, std::string const& property) {
    Owned v = own(obd::get(object, property));
    return valuesOf(v.get()).at(0);
}

Held parameters() {
    OBInterface* p = obd::construct("RozizarAdizir.SolverParameters", {});
    return Held(obd::handleOf(p));
}

// Whether two host arrays are the same: class, shape, sparse structure and element bytes.
::testing::AssertionResult sameArray(cxArray const* a, cxArray const* b) {
    if (!a || !b) return ::testing::AssertionFailure() << "a null array";
    if (cxGetClassID(a) != cxGetClassID(b) || cxGetM(a) != cxGetM(b) || cxGetN(a) != cxGetN(b) ||
        cxIsSparse(a) != cxIsSparse(b))
        return ::testing::AssertionFailure() << "class or shape differs: " << cxGetM(a) << "x" << cxGetN(a) << " vs "
                                             << cxGetM(b) << "x" << cxGetN(b);
    std::size_t count = cxGetNumberOfElements(a);
    // For a sparse array the number of stored elements is the last of its n + 1 column starts, not
    // rows times columns. The matrix [0 1; -10 -3] stored without its zero has the column starts
    // 0, 1, 3, so count becomes 3.
    if (cxIsSparse(a)) {
        std::size_t const n = cxGetN(a);
        if (!std::equal(cxGetJc(a), cxGetJc(a) + n + 1, cxGetJc(b)))
            return ::testing::AssertionFailure() << "column starts differ";
        count = cxGetJc(a)[n];
        // Read only after the column starts agree, which gives b the same number of stored
        // elements as a and keeps the comparison within both index arrays.
        if (!std::equal(cxGetIr(a), cxGetIr(a) + count, cxGetIr(b)))
            return ::testing::AssertionFailure() << "row indices differ";
    }
    // Compares bytes, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits agree.
    // The test on count keeps the data pointers of empty arrays out of memcmp.
    if (count && std::memcmp(cxGetData(a), cxGetData(b), count * cxGetElementSize(a)) != 0)
        return ::testing::AssertionFailure() << "elements differ";
    return ::testing::AssertionSuccess();
}

// An input object of the system's sizes ("inputs") at position x and velocity v.
Held inputAt(OBInterface* system, double x, double v) {
    Held input = call(system, "inputs");
    Owned state = own(numeric(2, 1, {x, v}));
    // X holds the position first and the velocity second, the order that the expected F values
    // rely on.
    obd::set(input.object(), "X", state.get());
    return input;
}

// The output record of method id called directly on a copy of the input's headers, as the
// method's result type shows it.
template <class System, class Output>
Owned direct(System* system, int id, NeSystemInput const& input, OBDataType* type, bool solve = false) {
    // The record's own factory makes the output, so its vectors or matrix have the size and
    // pattern that the callback at the same id fills.
    auto* out = system->mMakeOutput[id](system, ne_default_allocator());
    // Has to be decided at compile time: an entry of a DAE's method table has the members mSolve
    // and mValue, while an entry of a dynamic system's table is called directly. An ordinary if
    // would not compile for both.
    if constexpr (std::is_same<System, NeDae>::value) {
        // The two kinds report success differently: a solve returns an error message, null when
        // there is none, and a value method returns a status, 0 when it succeeded.
        if (solve)
            EXPECT_EQ(system->mMethods[id].mSolve(system, &input, out), nullptr);
        else
            EXPECT_EQ(system->mMethods[id].mValue(system, &input, out), 0);
    } else {
        EXPECT_EQ(system->mMethods[id](system, &input, out), 0);
    }
    // The conversion reads the record, so it has to come before freeValue.
    Owned a = own(type->getCorvexConversion()->convertToCorvexArray(out));
    type->freeValue(out);  // the type frees such records, as it does a method's result
    return a;
}

// The first output type of the method's first signature. Using the type that the host call uses
// lets direct() turn a raw record into a comparable host array.
OBDataType* resultType(OBInterface* object, std::string const& method) {
    return object->getClass()->getMethod(method.c_str())->getMethodSignatures()[0]->getOutputType(0);
}

// Each 64-bit value carries two 32-bit words, the low half first: 0x0000000200000001 reads as 1, 2
// and the second value as 3, 4. The checksum test expects that order.
NeDynamicSystem* withChecksum(NeDynamicSystem* ds) {
    ds->mChecksum[0] = 0x0000000200000001ull;
    ds->mChecksum[1] = 0x0000000400000003ull;
    return ds;
}

class SolverClasses : public ::testing::Test {
protected:
    // After the dispose the handle is the only holder of the object, so test.held() starts at 1 in
    // each test and resetting system.handle gives that reference back.
    SolverClasses() : system(Held(obd::handleOf(ne::dynamic_system_to_obinterface(withChecksum(test.ds))))) {
        // The handle holds the object; its interface was the caller's until now.
        OBInterface::dispose(system.object());
    }
    OBInterface* ds() const { return system.object(); }
    // Builds a new DAE on each call, with default parameters. The arguments of "dae" are
    // positional: parameters, name of the linear algebra, profiling flag.
    Held dae(char const* linearAlgebra, bool profiling = false) {
        Held p = parameters();
        Owned la = own(text(linearAlgebra));
        Owned prof = own(cxCreateLogicalScalar(profiling));
        return call(ds(), "dae", {p.get(), la.get(), prof.get()});
    }
    // Declared before system because the constructor wraps test.ds. Members are destroyed in
    // reverse order, so the host object lets go of the record before test goes.
    TestSystem test;
    Held system;
};

// The initial state, two states with mixed signs, and the origin, where F is zero.
std::vector<std::pair<double, double>> const kStates = {{0.1, 0}, {-0.3, 2}, {1.5, -0.7}, {0, 0}};

// ---- "dae" with either linear algebra

class DaeOfTestSystem : public SolverClasses, public ::testing::WithParamInterface<char const*> {};

// Checks in two steps: F and XP0 against the closed form, then six methods against the record's
// callbacks at the same input. At (-0.3, 2), for example, F is {2, 3 - 6} = {2, -3}.
TEST_P(DaeOfTestSystem, MethodsEqualTheRecordsCallbacksAndTheClosedForm) {
    Held d = dae(GetParam());
    ASSERT_NE(d.object(), nullptr);
    EXPECT_STREQ(d.object()->getClass()->getName(), "Dae");
    // Borrowed from the host object, so it is valid only while d is held.
    NeDae* record = ne::wrapped_record<ne::NeDaeTag>(d.object());
    EXPECT_EQ(scalarOf(d.object(), "NumStates"), 2);
    EXPECT_EQ(scalarOf(d.object(), "NumInputs"), 0);
    EXPECT_EQ(scalarOf(d.object(), "NumDiscreteStates"), 0);
    EXPECT_EQ(scalarOf(d.object(), "NumStates"), record->NumStates);
    for (auto const& [x, v] : kStates) {
        Held input = inputAt(d.object(), x, v);
        NeSystemInput const& in = *ne::system_input_of(input.object());
        Held f = call(d.object(), "F", {input.get()});
        EXPECT_EQ(valuesOf(f.get()), (std::vector<double>{v, -kK * x - kB * v}));
        Held xp0 = call(d.object(), "XP0", {input.get()});
        EXPECT_EQ(valuesOf(xp0.get()), (std::vector<double>{v, (-kK * x - kB * v) / kM}));
        for (auto const& [name, id] : std::vector<std::pair<char const*, int>>{
                 {"F", NE_DAE_METHOD_F}, {"M", NE_DAE_METHOD_M}, {"DXF", NE_DAE_METHOD_DXF},
                 {"XP0", NE_DAE_METHOD_XP0}, {"DXF_P", NE_DAE_METHOD_DXF_P}, {"M_P", NE_DAE_METHOD_M_P}}) {
            Held viaHost = call(d.object(), name, {input.get()});
            // ne_dae_method_is_solve picks the table entry to call, mSolve or mValue. The result
            // type comes from the host method, so both sides go through the same conversion.
            Owned viaRecord = direct<NeDae, NeDaeMethodOutput>(record, id, in, resultType(d.object(), name),
                                                               ne_dae_method_is_solve(static_cast<NeDaeMethodIdTag>(id)));
            EXPECT_TRUE(sameArray(viaHost.get(), viaRecord.get())) << name << " at " << x << ", " << v;
        }
        // The non-zeros of dF/dX: 1 (x' = v), -k and -b.
        std::vector<double> dxf = valuesOf(call(d.object(), "DXF", {input.get()}).get());
        dxf.erase(std::remove(dxf.begin(), dxf.end(), 0.0), dxf.end());
        std::sort(dxf.begin(), dxf.end());
        EXPECT_EQ(dxf, (std::vector<double>{-kK, -kB, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(LinearAlgebra, DaeOfTestSystem, ::testing::Values("sparse", "full"));

TEST_F(SolverClasses, SysGivesTheDynamicSystemBackAndOutlivesTheDae) {
    Held d = dae("sparse");
    Held sys = call(d.object(), "sys");
    // "sys" hands out the very record that the DAE was made from, not a copy of it.
    EXPECT_EQ(ne::wrapped_record<ne::NeDynamicSystemTag>(sys.object()), test.ds);
    int const withDae = test.held();
    d.handle.reset();  // the DAE and its solver systems go
    // Dropping the DAE must release each reference that it and its solver systems took, and leave
    // the one that sys holds.
    EXPECT_EQ(test.held(), 2) << "the fixture's object and sys, down from " << withDae;
    Held input = inputAt(sys.object(), 0.2, 1);
    // At x = 0.2 and v = 1 this is {1, -2 - 3} = {1, -5}. It shows that the system still computes
    // once its DAE is gone.
    EXPECT_EQ(valuesOf(call(sys.object(), "F", {input.get()}).get()), (std::vector<double>{1, -kK * 0.2 - kB}));
}

TEST_F(SolverClasses, DaeInputsHaveItsSizes) {
    Held d = dae("full");
    Held input = call(d.object(), "inputs");
    EXPECT_STREQ(input.object()->getClass()->getName(), "SystemInput");
    // T has one element even in a system without inputs or modes. X takes its length from the two
    // states, and the other five vectors are empty.
    for (auto const& [name, length] : std::vector<std::pair<char const*, std::size_t>>{
             {"Q", 0}, {"M", 0}, {"T", 1}, {"U", 0}, {"V", 0}, {"X", 2}, {"D", 0}}) {
        Owned v = own(obd::get(input.object(), name));
        EXPECT_EQ(cxGetNumberOfElements(v.get()), length) << name;
        EXPECT_EQ(valuesOf(v.get()), std::vector<double>(length, 0.0)) << name;
    }
}

TEST_F(SolverClasses, SizesAndFlagsAreReadOnlyAndTheRecordIsUnchanged) {
    Held d = dae("sparse");
    NeDae* record = ne::wrapped_record<ne::NeDaeTag>(d.object());
    // Both values have a fitting type, a number for a size and a logical for a flag, so the error
    // concerns access and not conversion.
    Owned five = own(cxCreateDoubleScalar(5));
    Owned yes = own(cxCreateLogicalScalar(true));
    EXPECT_EQ(hostErrorId([&] { obd::set(d.object(), "NumStates", five.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::set(d.object(), "IsDxfConstant", yes.get()); }),
              "OBD:property:SetAccessDenied");
    EXPECT_EQ(record->NumStates, 2u);
    // New inputs are sized from the record, so an X of length 2 confirms that the refused write
    // had no effect there either.
    Held input = call(d.object(), "inputs");
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(input.object(), "X")).get()), 2u);

    Owned no = own(cxCreateLogicalScalar(false));
    Held ss = call(ds(), "sol", {no.get(), no.get()});
    EXPECT_EQ(hostErrorId([&] { obd::set(ss.object(), "NumStates", five.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(hostErrorId([&] { obd::set(ss.object(), "IsMConstant", yes.get()); }), "OBD:property:SetAccessDenied");
    EXPECT_EQ(ne::wrapped_record<ne::NeSolverSystemTag>(ss.object())->NumStates, 2u);
}

// ---- the dynamic system's own methods

TEST_F(SolverClasses, TheThirtySevenMethodsEqualTheRecords) {
    std::vector<std::string> names;
    // The class lists its methods in the order in which they were added, and the index arithmetic
    // below depends on it.
    for (OBMethodInfo* m : ds()->getClass()->getMethods()) names.push_back(m->getName());
    // Three methods stand before the table's methods ("sol", "inputs" and "generate") and "dae"
    // stands after them. The method with id 0 is therefore names[3], and for 37 ids the last one
    // is names[39].
    ASSERT_EQ(names.size(), 4u + NE_DS_NUM_METHODS);
    EXPECT_EQ(names[0], "sol");
    EXPECT_EQ(names[1], "inputs");
    EXPECT_EQ(names[2], "generate");
    EXPECT_EQ(names.back(), "dae");
    for (auto const& [x, v] : kStates) {
        Held input = inputAt(ds(), x, v);
        NeSystemInput const& in = *ne::system_input_of(input.object());
        for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
            std::string const& name = names[3 + id];
            // A record may leave out a callback or its output factory. The host call then has to
            // fail cleanly, and the direct call is skipped because it would go through a null
            // pointer.
            if (!test.ds->mMethods[id] || !test.ds->mMakeOutput[id]) {
                EXPECT_EQ(hostErrorId([&] { call(ds(), name, {input.get()}); }), "network_engine:system:MissingMethod")
                    << name;
                continue;
            }
            Held viaHost = call(ds(), name, {input.get()});
            Owned viaRecord = direct<NeDynamicSystem, NeDsMethodOutput>(test.ds, id, in, resultType(ds(), name));
            EXPECT_TRUE(sameArray(viaHost.get(), viaRecord.get())) << name;
        }
    }
}

TEST_F(SolverClasses, TablesAndPortsOfASystemWithoutInputs) {
    for (char const* port : {"Input", "Output"})
        EXPECT_EQ(cxGetNumberOfElements(own(obd::get(ds(), port)).get()), 0u) << port;
    Held d = dae("sparse");
    // The DAE must show the same tables as the system it was made from, so both objects go through
    // the same checks.
    for (OBInterface* object : {ds(), d.object()}) {
        Owned variables = own(obd::get(object, "VariableData"));
        ASSERT_EQ(cxGetNumberOfElements(variables.get()), 2u);
        EXPECT_EQ(textOf(cxGetField(variables.get(), 0, "path")), "spring.position");
        EXPECT_EQ(valuesOf(cxGetField(variables.get(), 0, "ic")), std::vector<double>{0.1});
        EXPECT_EQ(textOf(cxGetField(variables.get(), 1, "path")), "mass.velocity");
        EXPECT_EQ(cxGetNumberOfElements(own(obd::get(object, "DiscreteData")).get()), 0u);
        EXPECT_EQ(cxGetNumberOfElements(own(obd::get(object, "EquationData")).get()), 2u);
    }
}

TEST_F(SolverClasses, ChecksumShowsTheRecordsFourWords) {
    EXPECT_EQ(valuesOf(own(obd::get(ds(), "Checksum")).get()), (std::vector<double>{1, 2, 3, 4}));
    // Four elements, as many as the property has, so that the refusal is not one of length.
    Owned words = own(numeric(4, 1, {5, 6, 7, 8}));
    EXPECT_EQ(hostErrorId([&] { obd::set(ds(), "Checksum", words.get()); }), "OBD:property:SetAccessDenied");
}

// ---- solver systems

TEST_F(SolverClasses, SolWithoutEliminationOrReductionAndItsInitialState) {
    Owned no = own(cxCreateLogicalScalar(false));
    Held ss = call(ds(), "sol", {no.get(), no.get()});
    EXPECT_STREQ(ss.object()->getClass()->getName(), "SolverSystem");
    NeSolverSystem* record = ne::wrapped_record<ne::NeSolverSystemTag>(ss.object());
    // The new solver system's only reference belongs to its host object, so the record lives
    // exactly as long as ss.
    EXPECT_EQ(record->mRefCount, 1u) << "the host object holds the one reference";
    EXPECT_EQ(scalarOf(ss.object(), "NumStates"), 2);
    EXPECT_EQ(scalarOf(ss.object(), "NumDiffStates"), 2);
    EXPECT_EQ(scalarOf(ss.object(), "NumInputs"), 0);
    Held input = inputAt(ss.object(), -0.4, 0.5);
    // At x = -0.4 and v = 0.5: {0.5, 4 - 1.5} = {0.5, 2.5}.
    EXPECT_EQ(valuesOf(call(ss.object(), "F", {input.get()}).get()), (std::vector<double>{0.5, kK * 0.4 - kB * 0.5}));
    Held ic = call(ss.object(), "ic");
    EXPECT_STREQ(ic.object()->getClass()->getName(), "SystemState");
    EXPECT_EQ(valuesOf(own(obd::get(ic.object(), "X")).get()), (std::vector<double>{0.1, 0}));
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(ic.object(), "D")).get()), 0u);

    NeSolverSystem* const copy = record;
    auto const initial = copy->mInitialState;
    // Takes the callback away for one call to provoke the error, then puts it back so that the
    // record is whole again when ss releases it.
    copy->mInitialState = nullptr;
    EXPECT_EQ(hostErrorId([&] { call(ss.object(), "ic"); }), "network_engine:system:MissingMethod");
    copy->mInitialState = initial;
}

// A solver system with NumInputs 3, NumStates 5, NumDiscStates 0, NumModes 2, NumMajorModes 1.
TEST(SolverSystemInputs, InputsOfTheWorkedSizes) {
    NeSolverSystem ss{};
    // Stands for the test's own reference. The record lives on the stack, and this count keeps the
    // object's release from reaching zero and trying to destroy it.
    ss.mRefCount = 1;
    ss.NumInputs = 3;
    ss.NumStates = 5;
    ss.NumModes = 2;
    ss.NumMajorModes = 1;
    Held object(obd::handleOf(ne::solver_system_to_obinterface(&ss)));
    OBInterface::dispose(object.object());
    EXPECT_EQ(ss.mRefCount, 2u);
    Held input = call(object.object(), "inputs");
    // Q follows NumMajorModes, M follows NumModes, U and V both follow NumInputs, X follows
    // NumStates and D follows NumDiscStates. T has one element, whatever the record says.
    for (auto const& [name, length] : std::vector<std::pair<char const*, std::size_t>>{
             {"Q", 1}, {"M", 2}, {"T", 1}, {"U", 3}, {"V", 3}, {"X", 5}, {"D", 0}}) {
        Owned v = own(obd::get(input.object(), name));
        EXPECT_EQ(valuesOf(v.get()), std::vector<double>(length, 0.0)) << name;
    }
    object.handle.reset();
    EXPECT_EQ(ss.mRefCount, 1u) << "the object gave its reference back and destroyed nothing";
}

// ---- lifetimes

TEST_F(SolverClasses, TwoObjectsOverOneRecordHoldTwoReferences) {
    EXPECT_EQ(test.held(), 1);
    // Wrapping the same record again makes a second object with a reference of its own, so either
    // object can go first.
    Held second(obd::handleOf(ne::dynamic_system_to_obinterface(test.ds)));
    OBInterface::dispose(second.object());
    EXPECT_EQ(test.held(), 2);
    system.handle.reset();
    EXPECT_EQ(test.held(), 1);
    Held input = inputAt(second.object(), 1, 0);
    // At x = 1 and v = 0 the system gives {0, -10}, computed through the object that is left after
    // the fixture's is gone.
    EXPECT_EQ(valuesOf(call(second.object(), "F", {input.get()}).get()), (std::vector<double>{0, -kK}));
}

TEST_F(SolverClasses, HandleMadeForCCallersOwnsItsObject) {
    // No dispose follows here, unlike in the fixture: this function returns only the handle, which
    // is the object's sole holder.
    Held handle(ne_dynamic_system_to_cxarray(test.ds));
    EXPECT_EQ(test.held(), 2);
    EXPECT_EQ(ne::wrapped_record<ne::NeDynamicSystemTag>(handle.object()), test.ds);
    // Duplicating a handle shares the object and does not copy it. The record's count therefore
    // stays at 2 and drops only when the last copy is destroyed.
    Owned copy = own(cxDuplicateArray(handle.get()));
    handle.handle.reset();
    EXPECT_EQ(test.held(), 2) << "a copy of the handle still holds the object";
    copy.reset();
    EXPECT_EQ(test.held(), 1);
}

TEST_F(SolverClasses, SysWithoutItsCallbackIsAHostError) {
    Held d = dae("sparse");
    NeDae* record = ne::wrapped_record<ne::NeDaeTag>(d.object());
    // Saved and restored around the failing call, since the record stays in use by d until the end
    // of the test.
    auto const callback = record->mDynamicSystem;
    record->mDynamicSystem = nullptr;
    EXPECT_EQ(hostErrorId([&] { call(d.object(), "sys"); }), "network_engine:system:MissingMethod");
    record->mDynamicSystem = callback;
}

TEST_F(SolverClasses, HostCannotConstructTheClasses) {
    for (char const* name : {"RozizarAdizir.DynamicSystem", "RozizarAdizir.Dae", "RozizarAdizir.SolverSystem"})
        EXPECT_EQ(hostErrorId([&] { obd::construct(name, {}); }), "OBD:class:NotConstructed") << name;
}

// ---- profiling

TEST_F(SolverClasses, ProfiledDaeLogsFAroundTheStagesAndFreesItsProfilerWithTheLastHolder) {
    ut::setFunctionLogging(true);
    // Taken as a base line, because the counter covers the whole process. The later checks compare
    // with it and not with zero.
    long const profilers = ut::liveProfilers();
    Held d = dae("sparse", true);
    EXPECT_EQ(ut::liveProfilers(), profilers + 1);
    Held input = inputAt(d.object(), 0.1, 0);
    // The log keeps growing, so the position is taken after the input is built and just before the
    // call. Only the events of this one F are then examined.
    std::size_t const from = ut::profilerLog().size();
    Held f = call(d.object(), "F", {input.get()});
    EXPECT_EQ(valuesOf(f.get()), (std::vector<double>{0, -kK * 0.1}));
    std::vector<std::string> entries, exits;
    for (std::size_t k = from; k < ut::profilerLog().size(); ++k) {
        auto const& e = ut::profilerLog()[k];
        if (e.kind == ut::ProfilerEvent::Entry) entries.push_back(e.name);
        if (e.kind == ut::ProfilerEvent::Exit) exits.push_back(e.name);
    }
    // An assertion that stops the test, because the checks below index entries[1] and entries[size
    // - 2].
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries.front(), "ne_dae_F");
    EXPECT_EQ(exits.back(), "ne_dae_F");
    EXPECT_EQ(entries[1], "ne_ss_opt_F");
    EXPECT_EQ(entries.back(), "ne_ds_F");
    EXPECT_EQ(entries[entries.size() - 2], "ne_ss_crude_F");
    // In properly nested calls the last one entered is the first one left: entries A, B, C give
    // exits C, B, A. Reversed, the exits must equal the entries.
    EXPECT_EQ(std::vector<std::string>(exits.rbegin(), exits.rend()), entries) << "nested calls";

    Held sys = call(d.object(), "sys");
    d.handle.reset();
    EXPECT_EQ(ut::liveProfilers(), profilers + 1) << "the profiled system holds the profiler";
    Held again = inputAt(sys.object(), 0.1, 0);
    std::size_t const later = ut::profilerLog().size();
    call(sys.object(), "F", {again.get()});
    // Called through the system itself, F passes no DAE or solver stage, so the log grows by one
    // entry and one exit only.
    EXPECT_EQ(ut::profilerLog().size(), later + 2) << "ne_ds_F in and out";
    sys.handle.reset();
    EXPECT_EQ(ut::liveProfilers(), profilers);
    EXPECT_EQ(test.held(), 1) << "only the fixture's object";
}

// ---- parameters reach the DAE

TEST_F(SolverClasses, DaeTakesACopyOfTheParameters) {
    Held p = parameters();
    Owned yes = own(cxCreateLogicalScalar(true));
    // Set before the DAE is made and to a value other than the default, so a true in the record
    // can only have come from these parameters.
    obd::set(p.object(), "DoFixedCost", yes.get());
    Owned la = own(text("sparse"));
    Owned no = own(cxCreateLogicalScalar(false));
    Held d = call(ds(), "dae", {p.get(), la.get(), no.get()});
    Owned off = own(cxCreateLogicalScalar(false));
    // Changes the source after the DAE exists. The record must still read true, which it would not
    // if it shared the parameter object's storage.
    obd::set(p.object(), "DoFixedCost", off.get());
    EXPECT_TRUE(ne::wrapped_record<ne::NeDaeTag>(d.object())->DoFixedCost);
}

}  // namespace
