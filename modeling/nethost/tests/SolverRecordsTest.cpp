// The record properties and system method infos, "SystemInput" and "SystemState",
// "SolverParameters", the equation and variable tables and "IoInfo", driven through the object
// library's test API on hand-made records.
#include <cmath>
#include <cstring>
#include <limits>

#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "nethost/Application.hpp"
#include "nethost/IoInfoObc.hpp"
#include "nethost/SolverParametersObc.hpp"
#include "nethost/SystemDataPi.hpp"
#include "nethost/SystemInputObc.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "netsolver/netsolver/NeSolverErrors.h"

using namespace nethost_test;
namespace ne = network_engine;
namespace obd = corvex_standin::obd;
namespace ut = corvex_standin::ut;

namespace {

// A host object that is given up at the end of the scope.
struct Held {
    // Takes over the caller's hold on the interface and gives it up with dispose. It makes no host
    // handle, so it suits objects that a test reaches by pointer.
    explicit Held(OBInterface* o) : object(o) {}
    ~Held() { OBInterface::dispose(object); }
    // A copy would dispose the same interface a second time.
    Held(Held const&) = delete;
    OBInterface* operator->() const { return object; }
    OBInterface* object;
};

// A new object that belongs to the host handles made for it, held by one handle.
struct Handled {
    // Does not dispose the interface: destroying the handle destroys the object. The object
    // pointer must not be used after handle is reset.
    explicit Handled(OBInterface* o) : object(o), handle(own(obd::handleOf(o))) {}
    OBInterface* object;
    Owned handle;
};

// Returns the elements as doubles whatever the host class, so int32 counts and logical flags can
// be compared with plain numbers. The temporary array lives until the values have been copied out.
std::vector<double> read(OBInterface* object, char const* property) {
    return valuesOf(own(obd::get(object, property)).get());
}

// The caller owns the returned array, so the tests wrap it in own().
cxArray* column(std::vector<double> const& v) { return numeric(v.size(), 1, v); }

// The results of a method, owned.
std::vector<Owned> call(OBInterface* object, char const* method, std::vector<cxArray const*> args = {}) {
    // Each raw result gets an owner at once. A method without outputs gives an empty vector, which
    // the "NONE" test relies on.
    std::vector<Owned> out;
    for (cxArray* r : obd::invoke(object, method, args)) out.push_back(own(r));
    return out;
}

// The interface behind a 1 x 1 object array.
OBInterface* objectOf(cxArray const* a) {
    // Borrows the first element. The array has to stay alive for as long as the returned interface
    // is used.
    EXPECT_EQ(cxGetClassID(a), cxOBJECT_CLASS);
    return static_cast<OBInterface*>(cxGetObjects(a)[0]);
}

// ---- SolverParameters

TEST(SolverParameters, JoinsTheApplicationWhenTheLibraryLoads) {
    // Looked up by name before this test makes any object of the class, so the class must have
    // registered itself. The second check confirms that the registered class is the singleton and
    // not another of the same name.
    EXPECT_NE(OBApplication::getClassFromFullName("RozizarAdizir.SolverParameters"), nullptr);
    EXPECT_EQ(OBApplication::getClassFromFullName("RozizarAdizir.SolverParameters"),
              ne::NeSolverParametersObc::get());
}

TEST(SolverParameters, ANewObjectHoldsTheDefaults) {
    Held p(obd::construct("RozizarAdizir.SolverParameters", {}));
    EXPECT_EQ(read(p.object, "NumFixedCicNonlinearIterations"), std::vector<double>{12});
    EXPECT_EQ(read(p.object, "NumFixedCicModeIterations"), std::vector<double>{2});
    EXPECT_EQ(read(p.object, "DoFixedCost"), std::vector<double>{0});
    EXPECT_EQ(read(p.object, "ResidualTolerance"), std::vector<double>{1e-9});
    EXPECT_EQ(read(p.object, "DoDC"), std::vector<double>{0});
    NeSolverParameters const* r = ne::solver_parameters_of(p.object);
    // Stops the test on null, because r is dereferenced right after.
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->mHostFlag);
    // Host types follow the fields: int32 for counts, logical for flags.
    EXPECT_EQ(cxGetClassID(own(obd::get(p.object, "NumFixedCicModeIterations")).get()), cxINT32_CLASS);
    EXPECT_TRUE(cxIsLogical(own(obd::get(p.object, "DoDC")).get()));
    for (OBPropInfo* prop : ne::NeSolverParametersObc::get()->getProperties())
        EXPECT_FALSE(static_cast<OBPropInfoTemplate*>(prop)->isInitAccess()) << prop->getName();
}

TEST(SolverParameters, AnEditReachesALaterCopyButNotAnEarlierOne) {
    Held p(obd::construct("RozizarAdizir.SolverParameters", {}));
    Held other(obd::construct("RozizarAdizir.SolverParameters", {}));
    // A copy of the whole structure by value. It must keep the old settings, while the copy taken
    // after the edits has the new ones.
    const NeSolverParameters before = *ne::solver_parameters_of(p.object);
    obd::set(p.object, "DoFixedCost", own(cxCreateLogicalScalar(true)).get());
    obd::set(p.object, "ResidualTolerance", own(cxCreateDoubleScalar(1e-6)).get());
    const NeSolverParameters after = *ne::solver_parameters_of(p.object);
    EXPECT_TRUE(after.DoFixedCost);
    EXPECT_EQ(after.ResidualTolerance, 1e-6);
    EXPECT_FALSE(before.DoFixedCost);
    obd::set(p.object, "DoFixedCost", own(cxCreateLogicalScalar(false)).get());
    EXPECT_TRUE(after.DoFixedCost) << "a copy taken earlier keeps its value";
    // Other objects and the defaults are untouched.
    EXPECT_EQ(read(other.object, "ResidualTolerance"), std::vector<double>{1e-9});
    // Edits must stay in the object's own record. If objects shared the default record, this
    // tolerance would now read 1e-6.
    EXPECT_EQ(ne::default_solver_parameters().ResidualTolerance, 1e-9);
    EXPECT_FALSE(ne::default_solver_parameters().DoFixedCost);
}

TEST(SolverParameters, AnObjectWithoutARecordReadsEmptyAndIgnoresWrites) {
    // Built directly around a null record, a state that construct() does not produce. Reads must
    // give an empty array, and the write must pass without an error or an effect.
    Held p(new OBInterface(nullptr, ne::NeSolverParametersObc::get(), nullptr));
    EXPECT_TRUE(cxIsEmpty(own(obd::get(p.object, "ResidualTolerance")).get()));
    obd::set(p.object, "ResidualTolerance", own(cxCreateDoubleScalar(2)).get());
    EXPECT_TRUE(cxIsEmpty(own(obd::get(p.object, "NumFixedCicModeIterations")).get()));
}

// ---- SystemInput and SystemState

// A source record with buffers of its own: Q {7}, M {}, T {0.5}, U {1, 2}, V {3, 4}, X {5, 6, 7},
// D {8}.
struct SourceInput {
    int32_t q[1] = {7};
    double t[1] = {0.5}, u[2] = {1, 2}, v[2] = {3, 4}, x[3] = {5, 6, 7}, d[1] = {8};
    // Each pair is a length and a pointer into this same object, in the order Q, M, T, U, V, X, D.
    // A copied SourceInput would still point at the buffers of the original, so the tests keep it
    // in place and pass its address.
    NeSystemInput input{{1, q}, {0, nullptr}, {1, t}, {2, u}, {2, v}, {3, x}, {1, d}};
};

TEST(SystemInput, AllZeroSizesGiveSevenEmptyVectors) {
    Held in(ne::create_system_input_obinterface(NeSystemInputSizes{}));
    for (char const* name : {"Q", "M", "T", "U", "V", "X", "D"}) {
        Owned value = own(obd::get(in.object, name));
        EXPECT_TRUE(cxIsEmpty(value.get())) << name;
    }
    // An empty array into an empty vector is taken; anything longer is not.
    obd::set(in.object, "X", own(cxCreateDoubleMatrix(0, 0, cxREAL)).get());
    EXPECT_EQ(hostErrorId([&] { obd::set(in.object, "X", own(column({1})).get()); }),
              "network_engine:system:InvalidInputDimension");
}

TEST(SystemInput, SizesLayTheVectorsOutZeroFilled) {
    // Sizes in the order Q, M, T, U, V, X, D. The integer buffer then has 1 + 2 = 3 elements and
    // the real buffer 1 + 3 + 3 + 5 + 0 = 12.
    Held in(ne::create_system_input_obinterface(NeSystemInputSizes{1, 2, 1, 3, 3, 5, 0}));
    NeSystemInput const* r = ne::system_input_of(in.object);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read(in.object, "M"), std::vector<double>(2, 0.0));
    EXPECT_EQ(read(in.object, "X"), std::vector<double>(5, 0.0));
    // One buffer each for the integers and the reals, in member order.
    EXPECT_EQ(r->mM.mX, r->mQ.mX + 1);
    EXPECT_EQ(r->mU.mX, r->mT.mX + 1);
    EXPECT_EQ(r->mX.mX, r->mV.mX + 3);
    EXPECT_EQ(r->mD.mN, 0u);
}

TEST(SystemInput, ADeepCopyOwnsItsElementsAndAViewSharesThem) {
    SourceInput src;
    // The last argument chooses the ownership: true copies the elements into the object, false
    // makes the object point at src's buffers.
    Held copy(ne::system_input_to_obinterface(&src.input, true));
    Held view(ne::system_input_to_obinterface(&src.input, false));
    EXPECT_EQ(read(copy.object, "X"), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(read(copy.object, "Q"), std::vector<double>{7});
    obd::set(copy.object, "X", own(column({-1, -2, -3})).get());
    EXPECT_EQ(std::vector<double>(src.x, src.x + 3), (std::vector<double>{5, 6, 7}));
    // Written through the view, the values land in src.x itself. The copy is checked last, to show
    // that neither this write nor the source's change reached it.
    obd::set(view.object, "X", own(column({9, 10, 11})).get());
    EXPECT_EQ(std::vector<double>(src.x, src.x + 3), (std::vector<double>{9, 10, 11}));
    EXPECT_EQ(ne::system_input_of(view.object)->mX.mX, src.x) << "written in place";
    EXPECT_EQ(read(copy.object, "X"), (std::vector<double>{-1, -2, -3}));
}

TEST(SystemInput, AWriteOfAnotherLengthFailsAndChangesNothing) {
    SourceInput src;
    Held view(ne::system_input_to_obinterface(&src.input, false));
    // One too short, one too long and an empty one, against an X of length 3. The empty array is
    // refused here, though an empty vector accepts one.
    for (auto const& values : {std::vector<double>{1, 2}, std::vector<double>{1, 2, 3, 4}, std::vector<double>{}}) {
        EXPECT_EQ(hostErrorId([&] { obd::set(view.object, "X", own(column(values)).get()); }),
                  "network_engine:system:InvalidInputDimension")
            << values.size();
    }
    EXPECT_EQ(std::vector<double>(src.x, src.x + 3), (std::vector<double>{5, 6, 7}));
    // The header must survive a refused write as well: same length, same pointer. A resize before
    // the length check would show up here.
    EXPECT_EQ(src.input.mX.mN, 3u);
    EXPECT_EQ(src.input.mX.mX, src.x);
    // The integer vectors follow the same length rule as the reals.
    EXPECT_EQ(hostErrorId([&] { obd::set(view.object, "Q", own(column({1, 2})).get()); }),
              "network_engine:system:InvalidInputDimension");
    EXPECT_EQ(src.q[0], 7);
}

TEST(SystemInput, DestroyingAViewLeavesTheSourceBuffers) {
    SourceInput src;
    {
        // Held by a handle and not by dispose, so that the end of the block runs the host's own
        // way of destroying an object.
        Handled view(ne::system_input_to_obinterface(&src.input, false));
        EXPECT_EQ(read(view.object, "X"), (std::vector<double>{5, 6, 7}));
    }  // the handle, the last holder, destroys the view
    // The buffers are arrays inside src on the stack, so the view may only drop its pointers and
    // must not free them.
    EXPECT_EQ(src.input.mX.mX, src.x);
    EXPECT_EQ(src.x[2], 7);
}

TEST(SystemInput, TheHostCannotConstructEitherClass) {
    // The log is shared by the whole process. Cleared here, entries 0 and 1 belong to the two
    // refused constructions below, one entry for each.
    ut::clearAssertions();
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.SystemInput", {}); }), "OBD:class:NotConstructed");
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.SystemState", {}); }), "OBD:class:NotConstructed");
    ASSERT_EQ(ut::assertions().size(), 2u);
    EXPECT_EQ(ut::assertions()[0].file, "nek_solverinterface/nek_nesysteminputobc");
    EXPECT_EQ(ut::assertions()[1].line, 249);
}

// A state record of its own: Q {1}, M {0, 1}, X {x...}, D {d...}.
struct SourceState {
    // The vectors are moved into the members first, and the headers then take the members'
    // addresses. Headers built from the parameters would point at moved-from vectors. As the
    // headers refer to this object's own arrays, it should not be copied.
    SourceState(std::vector<double> x, std::vector<double> d) : xs(std::move(x)), ds(std::move(d)) {
        state = {{1, q}, {2, m}, {static_cast<uint32_t>(xs.size()), xs.data()},
                 {static_cast<uint32_t>(ds.size()), ds.data()}};
    }
    int32_t q[1] = {1};
    int32_t m[2] = {0, 1};
    std::vector<double> xs, ds;
    NeSystemState state{};
};

// Calls the named comparison with a as a deep copy and b as a view, so the answer cannot depend on
// who owns the elements. The second state travels as a host handle, the way an argument does.
bool eq(char const* method, NeSystemState const& a, NeSystemState const& b) {
    Handled x(ne::system_state_to_obinterface(&a, true));
    Handled y(ne::system_state_to_obinterface(&b, false));
    cxArray const* handle = y.handle.get();
    std::vector<Owned> r = call(x.object, method, {handle});
    EXPECT_EQ(r.size(), 1u);
    EXPECT_TRUE(cxIsLogical(r[0].get()));
    return r.size() == 1 && valuesOf(r[0].get()) == std::vector<double>{1};
}

// One pair of states, given by X and D alone. Q and M are the same in every SourceState, so only
// these vectors can decide the outcome.
struct EqCase {
    char const* name;
    std::vector<double> x1, d1, x2, d2;
    bool equal;
};

class StateEquality : public ::testing::TestWithParam<EqCase> {};

TEST_P(StateEquality, ComparesLengthsAndBytes) {
    SourceState a(GetParam().x1, GetParam().d1), b(GetParam().x2, GetParam().d2);
    // Both method names must give the same answer, and swapping the operands must not change it.
    // That matters where one vector is a prefix of the other.
    EXPECT_EQ(eq("eq", a.state, b.state), GetParam().equal);
    EXPECT_EQ(eq("isequal", a.state, b.state), GetParam().equal);
    EXPECT_EQ(eq("eq", b.state, a.state), GetParam().equal) << "symmetric";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cases separate a comparison of bytes from one of numbers: 0.0 == -0.0 holds but the bytes
// differ, and a NaN is unequal to itself but its bytes agree. In LongerD the common element 3
// matches, so only the lengths 1 and 2 tell the states apart. The names have to be valid in a test
// name, without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    SystemState, StateEquality,
    ::testing::Values(EqCase{"Same", {1, 2}, {3}, {1, 2}, {3}, true},
                      EqCase{"OneElementOfDDiffers", {1, 2}, {3}, {1, 2}, {4}, false},
                      EqCase{"ZeroAgainstNegativeZero", {0.0, 2}, {}, {-0.0, 2}, {}, false},
                      EqCase{"SameNaNBits", {kNaN}, {}, {kNaN}, {}, true},
                      EqCase{"ShorterX", {1, 2}, {3}, {1}, {3}, false},
                      EqCase{"LongerD", {1}, {3}, {1}, {3, 0}, false},
                      EqCase{"EmptyAgainstZeros", {}, {}, {0}, {}, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SystemState, ADeepCopyEqualsItsSource) {
    SourceState a({1, 2, 3}, {4});
    Held copy(ne::system_state_to_obinterface(&a.state, true));
    EXPECT_TRUE(ne::system_states_equal(a.state, *ne::system_state_of(copy.object)));
    // Equal contents at another address: the copy has storage of its own.
    EXPECT_NE(ne::system_state_of(copy.object)->mX.mX, a.state.mX.mX);
    EXPECT_EQ(read(copy.object, "M"), (std::vector<double>{0, 1}));
}

// ---- system method infos on a hand-made solver system

// What the probe callback saw.
struct Seen {
    // Only the headers are copied, so after the call their lengths and addresses may be compared,
    // but the elements must not be read through them.
    NeSystemInput input{};
    // Elements copied during the call, because vectors padded for the callback need not outlive
    // it.
    std::vector<double> x, t;
    std::vector<int32_t> m;
    int calls = 0;
};
// Global because the callback is a plain function pointer with no place for test data. ProbeSystem
// clears it, so each test starts at zero calls.
Seen gSeen;

int32_t probeF(NeSolverSystem* ss, NeSystemInput const* in, NeDsMethodOutput* out) {
    gSeen.calls++;
    gSeen.input = *in;
    gSeen.x.assign(in->mX.mX, in->mX.mX + in->mX.mN);
    gSeen.t.assign(in->mT.mX, in->mT.mX + in->mT.mN);
    gSeen.m.assign(in->mM.mX, in->mM.mX + in->mM.mN);
    // The result depends on the record as well as the element: with NumStates = 5 the values are
    // 15, 25, 35, 45, 55. A wrong record pointer would change them.
    for (uint32_t k = 0; k < out->mReal.mN; ++k) out->mReal.mX[k] = 10.0 * (k + 1) + ss->NumStates;
    return 0;
}

NeDsMethodOutput* makeF(NeSolverSystem* ss, NeAllocator* a) {
    // Zeroed memory, so the fields of the output that makeF does not set start out empty.
    auto* out = static_cast<NeDsMethodOutput*>(a->mCallocFcn(a, 1, sizeof(NeDsMethodOutput)));
    neu_create_real_vector_fields(&out->mReal, ss->NumStates, a);
    return out;
}

int32_t probeIc(NeSolverSystem*, NeSystemState* state) {
    // Writes X only, as 0.25, 1.25 and so on. The other vectors keep the zeros they were created
    // with.
    for (uint32_t k = 0; k < state->mX.mN; ++k) state->mX.mX[k] = k + 0.25;
    return 0;
}

class SsIcMi : public ne::NeSystemStateMi<ne::NeSolverSystemTag> {
public:
    using NeSystemStateMi::NeSystemStateMi;
    // Makes a state of the record's sizes, in the order Q, M, X, D, and lets the record's own
    // callback fill it. The base class turns the returned state into the host object.
    NeSystemState* computeState(NeSolverSystem* s) override {
        NeSystemState* state = neu_create_system_state(
            ne_default_allocator(), NeSystemStateSizes{s->NumMajorModes, s->NumModes, s->NumStates, s->NumDiscStates});
        s->mInitialState(s, state);
        return state;
    }
};

// The probe's rows: F (the record's id 8), an id with a null callback, and no method.
const ne::MethodTableRow kProbeRows[] = {
    {"F", NE_SS_METHOD_F, ne::create_general_method<ne::NeSsGeneralMethodMi, ne::NeRealVectorTag>},
    {"Y", NE_SS_METHOD_Y, ne::create_general_method<ne::NeSsGeneralMethodMi, ne::NeRealVectorTag>},
    {"NONE", -1, ne::create_general_method<ne::NeSsGeneralMethodMi, ne::NeRealVectorTag>},
};
// Stops the build if the enumeration shifts, since a later test compares the id of "F" with the
// number 8.
static_assert(NE_SS_METHOD_F == 8 && NE_SS_METHOD_Y == 16, "solver-system method ids");

struct Probe {
    OBApplication app{"SolverProbe", true};
    OBClass ss, ds;
    Probe() {
        ss.setName("Ss", true);
        app.addClass(&ss);
        ne::add_method_table(&ss, kProbeRows);
        // Added after the table's rows, which puts "inputs" and "ic" behind "F", "Y" and "NONE".
        // The order test depends on this.
        ss.addMethod(new ne::CreateSsInputsMi(&ss));
        ss.addMethod(new SsIcMi(&ss, "ic"));
        ss.addProperty(new ne::NeSsVariableDataPi);
        ss.addProperty(new ne::NeSsIoInfoPi(NE_OUTPUT_IO_TYPE));
        ds.setName("Ds", true);
        app.addClass(&ds);
        ds.addProperty(new ne::NeDsVariableDataPi);
        ds.addProperty(new ne::NeDsDiscreteDataPi);
        ds.addProperty(new ne::NeDsEquationDataPi);
        ds.addProperty(new ne::NeDsIoInfoPi(NE_INPUT_IO_TYPE));
        ds.addProperty(new ne::NeDsIoInfoPi(NE_OUTPUT_IO_TYPE));
    }
};

// Made on first use and not deleted, so the classes outlive the objects made from them and no
// destruction order at exit can matter.
Probe& probe() {
    static Probe* p = new Probe;
    return *p;
}

// NumInputs 3, NumStates 5, NumDiscStates 0, NumModes 2, NumMajorModes 1.
struct ProbeSystem {
    ProbeSystem() {
        ss.NumStates = 5;
        ss.NumInputs = 3;
        ss.NumModes = 2;
        ss.NumMajorModes = 1;
        ss.mMethods[NE_SS_METHOD_F] = probeF;
        ss.mMakeOutput[NE_SS_METHOD_F] = makeF;
        // With an output factory present, the null callback is the only reason left for "Y" to
        // fail.
        ss.mMakeOutput[NE_SS_METHOD_Y] = makeF;  // Y has no callback
        ss.mInitialState = probeIc;
        gSeen = Seen();
    }
    // Declared before object, which wraps its address, so the interface is given up before the
    // record goes. The wrapper stores the pointer only, and the sizes set in the constructor body
    // are therefore visible through it.
    NeSolverSystem ss{};
    Held object{new OBInterface(&ss, &probe().ss, nullptr)};
};

TEST(SystemMethods, InputsHasTheSystemsSizesAllZero) {
    ProbeSystem p;
    std::vector<Owned> r = call(p.object.object, "inputs");
    ASSERT_EQ(r.size(), 1u);
    NeSystemInput const* in = ne::system_input_of(objectOf(r[0].get()));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{in->mQ.mN, in->mM.mN, in->mT.mN, in->mU.mN, in->mV.mN, in->mX.mN, in->mD.mN}),
              (std::vector<uint32_t>{1, 2, 1, 3, 3, 5, 0}));
    EXPECT_EQ(read(objectOf(r[0].get()), "U"), std::vector<double>(3, 0.0));
}

TEST(SystemMethods, AnEmptyInputReachesTheCallbackPaddedWithZeros) {
    ProbeSystem p;
    Handled in(ne::create_system_input_obinterface(NeSystemInputSizes{}));
    cxArray const* handle = in.handle.get();
    std::vector<Owned> r = call(p.object.object, "F", {handle});
    ASSERT_EQ(r.size(), 1u);
    // Five values although the caller gave no elements at all: the output length comes from the
    // record, not from the input.
    EXPECT_EQ(valuesOf(r[0].get()), (std::vector<double>{15, 25, 35, 45, 55}));
    EXPECT_EQ((std::vector<uint32_t>{gSeen.input.mQ.mN, gSeen.input.mM.mN, gSeen.input.mT.mN, gSeen.input.mU.mN,
                                     gSeen.input.mV.mN, gSeen.input.mX.mN, gSeen.input.mD.mN}),
              (std::vector<uint32_t>{1, 2, 1, 3, 3, 5, 0}));
    EXPECT_EQ(gSeen.x, std::vector<double>(5, 0.0));
    EXPECT_EQ(gSeen.t, std::vector<double>{0.0});
    // The padding must happen on separate headers. Padding the caller's record would change an
    // object that the host still holds.
    EXPECT_EQ(ne::system_input_of(in.object)->mX.mN, 0u) << "the caller's input is unchanged";
}

TEST(SystemMethods, ShortVectorsKeepTheirElementsAndLongOnesPassWhole) {
    ProbeSystem p;
    // One mode value where the system has two, and seven states where it has five: one vector to
    // pad and one to leave alone.
    int32_t m[1] = {4};
    double x[7] = {1, 2, 3, 4, 5, 6, 7};
    NeSystemInput source{{0, nullptr}, {1, m}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {7, x}, {0, nullptr}};
    Handled in(ne::system_input_to_obinterface(&source, false));
    cxArray const* handle = in.handle.get();
    call(p.object.object, "F", {handle});
    // The given 4 stays in front and a zero fills the second place.
    EXPECT_EQ(gSeen.m, (std::vector<int32_t>{4, 0}));
    // Vectors are never cut to the system's size, so a callback has to cope with a length above
    // NumStates.
    EXPECT_EQ(gSeen.input.mX.mN, 7u);
    EXPECT_EQ(gSeen.input.mX.mX, x) << "a longer X is handed on as it is";
    EXPECT_EQ(source.mM.mN, 1u);
    EXPECT_EQ(source.mM.mX, m);
}

TEST(SystemMethods, NoMethodGivesNoOutputAndAMissingCallbackIsAHostError) {
    ProbeSystem p;
    Handled in(ne::create_system_input_obinterface(NeSystemInputSizes{}));
    cxArray const* handle = in.handle.get();
    // A row with a negative id counts as a method the system does not have: no output and no
    // error. A valid id with a null callback is an error instead.
    EXPECT_TRUE(call(p.object.object, "NONE", {handle}).empty());
    EXPECT_EQ(hostErrorId([&] { call(p.object.object, "Y", {handle}); }), "network_engine:system:MissingMethod");
    EXPECT_EQ(gSeen.calls, 0);
}

TEST(SystemMethods, AWrongInputCountIsAHostErrorWithNoOutput) {
    ProbeSystem p;
    OBMethodInfo* f = probe().ss.getMethod("F");
    ASSERT_NE(f, nullptr);
    // Calls the method info directly with the object alone and no system input, so the method's
    // own check of the count is reached.
    void* in[1] = {p.object.object};
    void* out[1] = {nullptr};
    int nlhs = 1;
    EXPECT_EQ(hostErrorId([&] { f->invokeMethod(f->getMethodSignatures()[0], &nlhs, out, 1, in); }),
              "network_engine:system:InvalidNumberOfInputs");
    // The count comes in as 1 and must go out as 0, so that a caller does not pick up an output
    // that was never made.
    EXPECT_EQ(nlhs, 0);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(gSeen.calls, 0);
}

TEST(SystemMethods, TheTableAddsOneMethodPerRowInOrder) {
    std::vector<std::string> names;
    for (OBMethodInfo* m : probe().ss.getMethods()) names.push_back(m->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"F", "Y", "NONE", "inputs", "ic"}));
    // The cast succeeds only if the table's factory made the class with this output tag, so it
    // checks the row's third column.
    auto* f = dynamic_cast<ne::NeSsGeneralMethodMi<ne::NeRealVectorTag>*>(probe().ss.getMethod("F"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id(), 8);
    OBMethodSignature* s = f->getMethodSignatures()[0];
    // The object itself counts as argument 0, which puts the system input at index 1.
    EXPECT_EQ(s->getNumberOfArguments(), 2);
    EXPECT_EQ(s->getArgumentType(1), ne::get_system_input_type());
    EXPECT_EQ(s->getOutputType(0), OBTypeRepository::getType("NeRealVector", true));
}

TEST(SystemMethods, AStateMethodReturnsACopyOfTheComputedState) {
    ProbeSystem p;
    std::vector<Owned> r = call(p.object.object, "ic");
    ASSERT_EQ(r.size(), 1u);
    OBInterface* state = objectOf(r[0].get());
    // The values of probeIc at k = 0 to 4. Only X was written, so M reads as two zeros and D, with
    // no discrete states, is empty.
    EXPECT_EQ(read(state, "X"), (std::vector<double>{0.25, 1.25, 2.25, 3.25, 4.25}));
    EXPECT_TRUE(read(state, "D").empty());
    EXPECT_EQ(read(state, "M"), (std::vector<double>{0, 0}));
}

// ---- DAE state methods

std::vector<uint32_t> gDaeSeen;

char const* daeIcMode(NeDae* dae, NeSystemInput const* in, NeDaeMethodOutput* out) {
    gDaeSeen = {in->mQ.mN, in->mM.mN, in->mT.mN, in->mU.mN, in->mV.mN, in->mX.mN, in->mD.mN};
    // Bounded by both lengths, because an input may be longer than the state.
    for (uint32_t k = 0; k < in->mX.mN && k < out->mState.mX.mN; ++k) out->mState.mX.mX[k] = in->mX.mX[k] + 1;
    // DoFixedCost serves as this probe's switch for failure. X has been written by then, yet the
    // host must get the error and no state.
    if (dae->DoFixedCost) return nes_prepareErrorMsg(true, "network_engine:dae_errors:NE_DAE_IC_Failure", "", "", "", "");
    return nullptr;
}

NeDaeMethodOutput* daeMakeState(NeDae* dae, NeAllocator* a) {
    auto* out = static_cast<NeDaeMethodOutput*>(a->mCallocFcn(a, 1, sizeof(NeDaeMethodOutput)));
    // The sizes are given in the order Q, M, X, D and come from the DAE's own counts.
    neu_create_system_state_fields(&out->mState, a,
                                   NeSystemStateSizes{dae->NumMajorModes, dae->NumModes, dae->NumStates,
                                                      dae->NumDiscreteStates});
    return out;
}

TEST(DaeStateMethods, TheInputIsPaddedAndTheStateComesBackAsACopy) {
    // Built once and kept, so the class outlives each object made from it.
    static OBClass* daeClass = [] {
        auto* c = new OBClass;
        c->setName("DaeProbe", true);
        c->addMethod(new ne::NeDaeGeneralMethodMi<ne::NeSystemStateTag>(c, "IC_MODE", NE_DAE_METHOD_IC_MODE));
        return c;
    }();
    NeDae dae{};
    dae.NumStates = 3;
    dae.NumInputs = 2;
    dae.NumModes = 1;
    // IC_MODE belongs to the solves, so its callback goes into mSolve and reports failure by a
    // message instead of a status number.
    dae.mMethods[NE_DAE_METHOD_IC_MODE].mSolve = daeIcMode;
    dae.mMakeOutput[NE_DAE_METHOD_IC_MODE] = daeMakeState;
    Held object(new OBInterface(&dae, daeClass, nullptr));
    double x[1] = {5};
    NeSystemInput shortInput{{0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {1, x}, {0, nullptr}};
    Handled in(ne::system_input_to_obinterface(&shortInput, false));
    cxArray const* handle = in.handle.get();
    std::vector<Owned> r = call(object.object, "IC_MODE", {handle});
    // From the sizes of the DAE: no major modes, 1 mode, 1 time, 2 inputs for U and for V, 3
    // states and no discrete states.
    EXPECT_EQ(gDaeSeen, (std::vector<uint32_t>{0, 1, 1, 2, 2, 3, 0}));
    ASSERT_EQ(r.size(), 1u);
    // X arrives padded as {5, 0, 0}, and the callback adds 1 to each element.
    EXPECT_EQ(read(objectOf(r[0].get()), "X"), (std::vector<double>{6, 1, 1}));
    // A failed solve raises its message id with the solver library's text.
    dae.DoFixedCost = true;
    EXPECT_EQ(hostErrorId([&] { call(object.object, "IC_MODE", {handle}); }),
              "network_engine:dae_errors:NE_DAE_IC_Failure");
}

// ---- equation and variable tables, io descriptions

struct ProbeDs {
    // The entries cover the cases of the table: a name with two flags against a null name with
    // none, and the zero-based indices 0 and 4, which the host sees as 1 and 5.
    NeEquationData equations[2] = {{"a.b", 0, 0x18, "comp", 2.5}, {"c", 4, 0x2, nullptr, 1.0}};
    NeVariableData variables[1] = {{"mass.x", 0, nullptr, 0.001, true, 1.5, true}};
    int32_t scalarIndex[1] = {0};
    // Zero-based like the record's other indices. The host reads them as 1 to 6.
    int32_t matrixIndex[6] = {0, 1, 2, 3, 4, 5};
    NeDsIoInfo inputs[2] = {{"u", 1, 1, "m", scalarIndex, "src"}, {"w", 2, 3, "N", matrixIndex, nullptr}};
    NeDynamicSystem ds{};
    ProbeDs() {
        // Only these counts are set. Discrete variables and outputs stay at zero, which the tests
        // of empty tables rely on.
        ds.mNumEquations = 2;
        ds.mEquationData = equations;
        ds.mNumVariables = 1;
        ds.mVariableData = variables;
        ds.mNumIo[NE_INPUT_IO_TYPE] = 2;
        ds.mIo[NE_INPUT_IO_TYPE] = inputs;
    }
    Held object{new OBInterface(&ds, &probe().ds, nullptr)};
};

std::vector<std::string> fieldNames(cxArray const* s) {
    std::vector<std::string> names;
    for (int k = 0; k < cxGetNumberOfFields(s); ++k) names.push_back(cxGetFieldNameByNumber(s, k));
    return names;
}

// Throws when the field is empty, so a missing number cannot pass as a zero.
double fieldValue(cxArray const* s, std::size_t i, char const* field) {
    return valuesOf(cxGetField(s, i, field)).at(0);
}

TEST(SystemTables, EquationDataHasNineFieldsAndFlagsByBit) {
    ProbeDs p;
    Owned s = own(obd::get(p.object.object, "EquationData"));
    EXPECT_EQ(cxGetM(s.get()), 2u);
    EXPECT_EQ(cxGetN(s.get()), 1u);
    EXPECT_EQ(fieldNames(s.get()), (std::vector<std::string>{"path", "index", "object", "scale", "nodal", "branch",
                                                             "general", "across", "through"}));
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "path")), "a.b");
    EXPECT_EQ(fieldValue(s.get(), 0, "index"), 1.0);
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "object")), "comp");
    EXPECT_EQ(fieldValue(s.get(), 0, "scale"), 2.5);
    // 0x18: general and across; bit value 2 alone: no flag.
    std::vector<double> first, second;
    // Collects the five flags of both equations in field order, so each result can be checked as
    // one row.
    for (char const* f : {"nodal", "branch", "general", "across", "through"}) {
        first.push_back(fieldValue(s.get(), 0, f));
        second.push_back(fieldValue(s.get(), 1, f));
    }
    EXPECT_EQ(first, (std::vector<double>{0, 0, 1, 1, 0}));
    EXPECT_EQ(second, (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(fieldValue(s.get(), 1, "index"), 5.0);
    // A null name in the record becomes an empty text, so the host need not tell the two apart.
    EXPECT_EQ(textOf(cxGetField(s.get(), 1, "object")), "");
}

TEST(SystemTables, VariableDataHasSevenFieldsAndReadsFreshEachTime) {
    ProbeDs p;
    Owned s = own(obd::get(p.object.object, "VariableData"));
    Owned again = own(obd::get(p.object.object, "VariableData"));
    // Each read builds a new array. A host that changes one does not affect the record or a later
    // read.
    EXPECT_NE(s.get(), again.get());
    EXPECT_EQ(fieldNames(s.get()),
              (std::vector<std::string>{"path", "index", "object", "scale", "enabled", "ic", "reinit"}));
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "path")), "mass.x");
    EXPECT_EQ(textOf(cxGetField(s.get(), 0, "object")), "");
    EXPECT_EQ(fieldValue(s.get(), 0, "scale"), 0.001);
    EXPECT_EQ(fieldValue(s.get(), 0, "enabled"), 1.0);
    EXPECT_EQ(fieldValue(s.get(), 0, "ic"), 1.5);
    EXPECT_EQ(fieldValue(s.get(), 0, "reinit"), 1.0);
    // Read-only from the host.
    EXPECT_EQ(hostErrorId([&] { obd::set(p.object.object, "VariableData", s.get()); }), "OBD:property:SetAccessDenied");
}

TEST(SystemTables, NoEntriesOrNoRecordGiveZeroByOneWithTheFieldNames) {
    ProbeDs p;
    Held none(new OBInterface(nullptr, &probe().ds, nullptr));
    // Two ways to have no entries: a record whose count is zero, and an object without a record.
    // Both must give the same shape and keep the field names, so host code can address fields
    // without a special case.
    for (OBInterface* object : {p.object.object, none.object}) {
        Owned d = own(obd::get(object, "DiscreteData"));
        EXPECT_EQ(cxGetM(d.get()), 0u);
        EXPECT_EQ(cxGetN(d.get()), 1u);
        EXPECT_EQ(fieldNames(d.get()).size(), 7u);
    }
    Owned e = own(obd::get(none.object, "EquationData"));
    EXPECT_EQ(cxGetM(e.get()), 0u);
    EXPECT_EQ(fieldNames(e.get()).size(), 9u);
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(none.object, "Input")).get()), 0u);
}

TEST(IoInfo, InputsAreViewsInRecordOrderWithOneBasedIndices) {
    ProbeDs p;
    Owned list = own(obd::get(p.object.object, "Input"));
    ASSERT_EQ(cxGetNumberOfElements(list.get()), 2u);
    // Borrowed from the list, so items is valid only while list is held.
    auto** items = reinterpret_cast<OBInterface**>(cxGetObjects(list.get()));
    EXPECT_EQ(textOf(own(obd::get(items[0], "Name")).get()), "u");
    EXPECT_EQ(textOf(own(obd::get(items[0], "Descriptor")).get()), "src");
    EXPECT_EQ(read(items[0], "Dimension"), (std::vector<double>{1, 1}));
    // The stored index 0 shows as 1.
    EXPECT_EQ(read(items[0], "Index"), std::vector<double>{1});
    EXPECT_EQ(textOf(own(obd::get(items[1], "Unit")).get()), "N");
    EXPECT_EQ(textOf(own(obd::get(items[1], "Descriptor")).get()), "");
    EXPECT_EQ(read(items[1], "Dimension"), (std::vector<double>{2, 3}));
    EXPECT_EQ(read(items[1], "Index"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The interface wraps the entry inside the record's own array, so the record has to outlive
    // the views.
    EXPECT_EQ(items[1]->getObject(), &p.inputs[1]) << "a view, no copy";
    EXPECT_EQ(hostErrorId([&] { obd::set(items[1], "Name", own(text("x")).get()); }), "OBD:property:SetAccessDenied");
    // With no outputs, an empty list; a second read gives other views of the same entries.
    EXPECT_EQ(cxGetNumberOfElements(own(obd::get(p.object.object, "Output")).get()), 0u);
    Owned again = own(obd::get(p.object.object, "Input"));
    auto** others = reinterpret_cast<OBInterface**>(cxGetObjects(again.get()));
    // The wrappers are made anew on each read, but they lead to the same entry.
    EXPECT_NE(others[0], items[0]);
    EXPECT_EQ(others[0]->getObject(), items[0]->getObject());
}

TEST(IoInfo, AnIndexAboveTheIntegerArrayLimitIsRefusedBeforeAnythingIsMade) {
    // 65536 x 65536 wraps to 0 in 32 bits; no index array exists, so any read would fail.
    NeDsIoInfo huge{"big", 65536, 65536, "", nullptr, ""};
    Held view(ne::io_info_to_obinterface(ne::NeDsIoInfoObc::get(), &huge));
    // The count must be computed in more than 32 bits: 65536 x 65536 is 4294967296, above the
    // limit of 2147483647. Taken as the wrapped 0, it would pass the check as an empty index.
    EXPECT_EQ(hostErrorId([&] { obd::get(view.object, "Index"); }), "OBD:types:TooManyElements");
    // Only the index is refused. The dimensions do not depend on the count and can still be read.
    EXPECT_EQ(read(view.object, "Dimension"), (std::vector<double>{65536, 65536}));
    EXPECT_EQ(OBApplication::getClassFromFullName("RozizarAdizir.IoInfo"), nullptr) << "not in the application";
}

TEST(IoInfo, TheIntegerArrayTypeConvertsBothWays) {
    OBDataType* t = NintsDataType::getType();
    EXPECT_EQ(OBTypeRepository::getType("Nints", true), t);
    // The value belongs to the caller until freeValue, so it is freed only after the conversion
    // back has read it.
    void* v = t->getCorvexConversion()->convertFromCorvexArray(own(row({3, -4, 5})).get());
    EXPECT_EQ(static_cast<NintsValue*>(v)->count, 3);
    Owned back = own(t->getCorvexConversion()->convertToCorvexArray(v));
    EXPECT_EQ(cxGetClassID(back.get()), cxINT32_CLASS);
    EXPECT_EQ(valuesOf(back.get()), (std::vector<double>{3, -4, 5}));
    t->freeValue(v);
    // 1.5 has no integer value. It is refused, not rounded.
    EXPECT_EQ(hostErrorId([&] { t->getCorvexConversion()->convertFromCorvexArray(own(row({1.5})).get()); }),
              "OBD:types:InvalidValue");
    // The limit is the largest 32-bit signed integer: 2147483648 is the first count refused, and
    // 2147483647 on the next line must pass without an error.
    EXPECT_EQ(hostErrorId([] { NintsDataType::checkCount(2147483648ull); }), "OBD:types:TooManyElements");
    NintsDataType::checkCount(2147483647ull);
}

}  // namespace
