// The solver-support record registered at load, driven through the private functions of the
// interpreter stand-in: the two diagnoses and the linearisation with their texts, statuses and
// buffers; rows 20 (variable elimination) and 21 (the test system) of "ne_kqi".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "nethost/SystemInputObc.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/TestSystemGateway.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "nethost/tests/SolverTestSystem.hpp"
#include "nethost/testsupport/HostRoad.hpp"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSupportMethods.h"

using namespace nethost_test;
namespace obd = corvex_standin::obd;
namespace ut = corvex_standin::ut;

namespace {

enum Row { VariableElimination = 20, TestSystemRow = 21 };

// A host error raised by a fake private function.
[[noreturn]] void raise(std::string const& id, std::string const& text) {
    // The linearisation gives both the id and the text back to its caller. The diagnosis gives
    // back the text alone, behind a fixed prefix.
    throw KqExceptionEnvelope(id, text, nullptr, false);
}

// What the fakes saw of their inputs.
struct Seen {
    // Counts across both diagnosis fakes and the linearisation fake, so a test that installs two
    // fakes checks one total.
    int calls = 0;
    std::string firstClass;
    std::vector<double> inputX;
};

// Builds one solver system for each test and installs fakes for the private functions its
// callbacks call. The fakes write what they saw into the fixture, so they must not run once the
// fixture is gone.
class SolverSupport : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the dynamic system in test already
    // exists when the solver system is built on it.
    SolverSupport() {
        interp::reset();
        ss = nes_construct_solver_system(test.ds, nek_get_umfpack_linear_algebra(), false, false, nullptr,
                                         ne_default_allocator());
    }
    // This body runs before the members are destroyed, so the solver system goes while the test
    // system it was built on is still alive.
    ~SolverSupport() override {
        // The count must be back at the single reference from construction. A callback that
        // wrapped the solver system for the private function and kept its reference would show
        // here as 2 or more.
        EXPECT_EQ(ss->mRefCount, 1u) << "every reference the callbacks took is given back";
        // Gives back the fixture's own reference and destroys the system only if it was the last
        // one, with the same allocator that was used to construct it.
        if (--ss->mRefCount == 0) ss->mDestroy(ss, ne_default_allocator());
        interp::reset();
    }

    NeSupportMethods const& support() const { return *nes_get_support_methods(); }

    // The diagnosis functions answer with status, an unused second output and text.
    void diagnoseAnswers(char const* name, double status, std::string const& text) {
        // The status and text are captured by copy because the fake is called after this helper
        // has returned, when its arguments are gone. Only the fixture is captured by pointer, for
        // seen.
        interp::definePrivate("ne_private", name, [this, status, text](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
            ++seen.calls;
            seen.firstClass = nrhs > 0 ? cxGetClassName(prhs[0]) : "";
            EXPECT_EQ(nlhs, 3);
            plhs[0] = cxCreateDoubleScalar(status);
            plhs[1] = cxCreateDoubleMatrix(0, 0, cxREAL);
            // An empty text is answered as a 0-by-0 char array, so the callback must cope with a
            // text that has no characters at all. The temporary vector of dimensions lives until
            // the call has finished.
            plhs[2] = text.empty() ? cxCreateCharArray(2, std::vector<size_t>{0, 0}.data()) : cxCreateString(text.c_str());
        });
    }

    void linearizeAnswers(double status, std::vector<double> values, std::string id, std::string message) {
        // Captures copies of the status, values and texts, since the fake runs after the arguments
        // of this helper have ended.
        interp::definePrivate("ne_private", "ne_linearize", [=](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
            ++seen.calls;
            EXPECT_EQ(nlhs, 4);
            EXPECT_EQ(nrhs, 2);
            seen.firstClass = cxGetClassName(prhs[0]);
            // The second input is a host object; the system input behind it is looked up and its
            // values copied out during the call. If the object wraps no system input, inputX stays
            // empty and the comparison in the test fails.
            if (NeSystemInput* in = network_engine::system_input_of(static_cast<OBInterface*>(cxGetObjects(prhs[1])[0])))
                seen.inputX.assign(in->mX.mX, in->mX.mX + in->mX.mN);
            plhs[0] = cxCreateDoubleScalar(status);
            // The values go back as a column whose length may differ from that of the vector to be
            // filled, which lets the tests give too many or too few.
            plhs[1] = numeric(values.size(), 1, values);
            plhs[2] = cxCreateString(id.c_str());
            plhs[3] = cxCreateString(message.c_str());
        });
    }

    TestSystem test;
    NeSolverSystem* ss = nullptr;
    Seen seen;
};

TEST_F(SolverSupport, DiagnosesGiveTheStatusAndTheTextOfTheirOwnFunction) {
    // The two fractions tell truncation from other rounding: 3.9 gives 3, not 4, and -1.9 gives
    // -1, where rounding down would give -2, the status of an internal error.
    diagnoseAnswers("ne_pre_dc_diagnose", 3.9, "dc text");
    diagnoseAnswers("ne_pre_transient_diagnose", -1.9, "transient text");
    // The starting text shows whether the callback wrote to the buffer at all.
    char buffer[64] = "untouched";
    EXPECT_EQ(support().mPreDcDiagnose(ss, sizeof buffer, buffer), 3) << "truncated toward zero";
    EXPECT_STREQ(buffer, "dc text");
    EXPECT_EQ(seen.firstClass, "RozizarAdizir.SolverSystem");
    EXPECT_EQ(support().mPreTransientDiagnose(ss, sizeof buffer, buffer), -1);
    EXPECT_STREQ(buffer, "transient text");
    // Together with the two different texts, a total of two shows that each diagnosis called its
    // own function once and not the other's.
    EXPECT_EQ(seen.calls, 2);
}

TEST_F(SolverSupport, AnEmptyDiagnosisLeavesAnEmptyBuffer) {
    diagnoseAnswers("ne_pre_dc_diagnose", 0, "");
    char buffer[16] = "untouched";
    EXPECT_EQ(support().mPreDcDiagnose(ss, sizeof buffer, buffer), 0);
    // The old text must be overwritten with a terminator even when there is nothing to report;
    // otherwise the caller would read stale text.
    EXPECT_STREQ(buffer, "");
}

TEST_F(SolverSupport, ALongDiagnosisIsCutToTheBufferLessOne) {
    diagnoseAnswers("ne_pre_transient_diagnose", 1, "0123456789abcdef");
    char buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // The size passed is 8 although the array has 12 elements. Seven characters and the terminator
    // fill indexes 0 to 7, so index 8 is the first one that must keep its 'x'.
    EXPECT_EQ(support().mPreTransientDiagnose(ss, 8, buffer), 1);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(buffer[8], 'x') << "nothing written past the given size";
}

TEST_F(SolverSupport, AFailingDiagnosisIsMinusTwoWithTheInternalErrorText) {
    interp::definePrivate("ne_private", "ne_pre_dc_diagnose",
                          [](int, cxArray**, int, cxArray**) { raise("my:diagnose:Failed", "it broke"); });
    char buffer[256];
    EXPECT_EQ(support().mPreDcDiagnose(ss, sizeof buffer, buffer), -2);
    // The text of the raised error follows the prefix, while its id is not part of the message.
    EXPECT_STREQ(buffer, "equations diagnose: unexpected internal error: it broke");
    // A status that is no number is an internal error too.
    interp::definePrivate("ne_private", "ne_pre_dc_diagnose", [](int, cxArray** plhs, int, cxArray**) {
        // All three outputs are set, so only the type of the first one can cause the failure.
        plhs[0] = cxCreateString("zero");
        plhs[1] = cxCreateDoubleScalar(0);
        plhs[2] = cxCreateString("");
    });
    EXPECT_EQ(support().mPreDcDiagnose(ss, sizeof buffer, buffer), -2);
    // Only the prefix is compared, because the rest is the text of the conversion error. A search
    // backwards from position 0 can match only at the very start.
    EXPECT_EQ(std::string(buffer).rfind("equations diagnose: unexpected internal error: ", 0), 0u) << buffer;
}

TEST_F(SolverSupport, LinearizeCopiesTheValuesAndSucceedsOnStatusZero) {
    // Four values are given for a vector of three: the first three are copied and 4.5 is dropped,
    // so a surplus is no error.
    linearizeAnswers(0, {1.5, 2.5, 3.5, 4.5}, "", "");
    // The input has two elements in mX, which are filled below and must arrive in the fake in the
    // same order.
    NeSystemInput* in = neu_create_system_input(ne_default_allocator(), NeSystemInputSizes{0, 0, 1, 0, 0, 2, 0});
    in->mX.mX[0] = 0.25;
    in->mX.mX[1] = -4;
    double values[3] = {};
    NeRealVector out{3, values};
    // A null id means success; a failure returns a non-null id and leaves its message in the error
    // buffer.
    EXPECT_EQ(support().mLinearize(ss, in, &out), nullptr);
    EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(seen.firstClass, "RozizarAdizir.SolverSystem");
    EXPECT_EQ(seen.inputX, (std::vector<double>{0.25, -4})) << "a copy of the input reaches the function";
    neu_destroy_system_input(in, ne_default_allocator());
}

// One failing answer of the fake and what the caller must get for it. The field values is a count:
// the fake returns that many elements, all 7.0, for an output vector of two.
struct LinearizeFailure {
    char const* what;
    double status;
    std::size_t values;
    std::string id, message;
    std::string expectedId, expectedMessage;
};

// The test framework prints the parameter through this operator, so a failing case is named by its
// description instead of a dump of bytes.
std::ostream& operator<<(std::ostream& os, LinearizeFailure const& f) { return os << f.what; }

class LinearizeFails : public SolverSupport, public ::testing::WithParamInterface<LinearizeFailure> {};

TEST_P(LinearizeFails, ReturnsTheIdAndRestartsTheErrorBufferWithTheMessage) {
    LinearizeFailure const& f = GetParam();
    linearizeAnswers(f.status, std::vector<double>(f.values, 7.0), f.id, f.message);
    NeSystemInput* in = neu_create_system_input(ne_default_allocator(), NeSystemInputSizes{0, 0, 1, 0, 0, 2, 0});
    double values[2] = {};
    NeRealVector out{2, values};
    // Puts an older message into the error buffer first. The exact comparison below then fails if
    // the new message is appended to the old one instead of replacing it.
    nes_prepareErrorMsg(true, "earlier:error:Id", "an earlier error");
    char const* id = support().mLinearize(ss, in, &out);
    // Stops the test here on a null id, since building a string from a null pointer is undefined.
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(id), f.expectedId);
    EXPECT_EQ(std::string(nes_getErrorMsg()), f.expectedMessage);
    neu_destroy_system_input(in, ne_default_allocator());
}

// Status -0.5 - 1 is -1.5, which cut to an integer is -1 and still a failure, although four values
// would be enough. The last case has status 0 but one value for two places, so success of the
// function alone is not sufficient. Texts of 5000 characters come back with 4094.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinearizeFails,
    ::testing::Values(
        LinearizeFailure{"status one", 1, 2, "my:lin:Failed", "no operating point", "my:lin:Failed", "no operating point"},
        LinearizeFailure{"status cut to an integer", -0.5 - 1, 4, "a:b:C", "text", "a:b:C", "text"},
        LinearizeFailure{"texts cut to 4094 characters", 2, 2, std::string(5000, 'i'), std::string(5000, 'm'),
                         std::string(4094, 'i'), std::string(4094, 'm')},
        LinearizeFailure{"a second output shorter than the vector", 0, 1, "", "",
                         "network_engine:linearization:OutputTooShort",
                         "The linearization gave 1 values where 2 are needed."}));

TEST_F(SolverSupport, ARaisingLinearizeGivesItsErrorBack) {
    interp::definePrivate("ne_private", "ne_linearize",
                          [](int, cxArray**, int, cxArray**) { raise("my:lin:Raised", "raised inside"); });
    NeSystemInput* in = neu_create_system_input(ne_default_allocator(), NeSystemInputSizes{0, 0, 1, 0, 0, 2, 0});
    // An empty vector with no storage is enough, because the error is raised before there are
    // values to copy.
    NeRealVector out{0, nullptr};
    char const* id = support().mLinearize(ss, in, &out);
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "my:lin:Raised");
    EXPECT_STREQ(nes_getErrorMsg(), "raised inside");
    neu_destroy_system_input(in, ne_default_allocator());
}

// ---- rows 20 and 21

class NetHostRows : public NetHostTest {
protected:
    // Switches variable elimination back on after each test, since the setting outlasts the call
    // and affects solver systems made later. Doing it here also covers a test that stops at a
    // failed assertion while the switch is off.
    ~NetHostRows() override {
        Owned on = own(cxCreateLogicalScalar(true));
        EXPECT_TRUE(callRow(VariableElimination, 0, {on.get()}).ok());
    }
    Owned testSystem() { return nethost_road::testSystem(host); }
};

using nethost_road::daeOf;
using nethost_road::objectOf;

// Checks that a method call gave exactly one result and returns it. The callers wrap it in an
// Owned at once, which then frees it.
cxArray* single(std::vector<cxArray*> results) {
    EXPECT_EQ(results.size(), 1u);
    return nethost_road::first(std::move(results));
}

// The names the profiler logged while a profiled DAE of the test system was made and its F
// evaluated.
std::vector<std::string> profiledNames(cxArray const* system) {
    ut::setFunctionLogging(true);
    // The log can already hold entries from an earlier call, so only those from this index on are
    // collected. This relies on the log not being cleared in between.
    std::size_t const from = ut::profilerLog().size();
    Owned dae = daeOf(system, "sparse", true);
    // F takes an input object, and the one the DAE itself hands out is used for it.
    Owned input = own(single(obd::invoke(objectOf(dae.get()), "inputs", {})));
    Owned f = own(single(obd::invoke(objectOf(dae.get()), "F", {input.get()})));
    std::vector<std::string> names;
    for (std::size_t k = from; k < ut::profilerLog().size(); ++k) names.push_back(ut::profilerLog()[k].name);
    return names;
}

// Searching backwards from position 0 matches only a name that starts with the prefix, not one
// that contains it further on.
bool anyWithPrefix(std::vector<std::string> const& names, std::string const& prefix) {
    for (std::string const& n : names)
        if (n.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST_F(NetHostRows, VariableEliminationIsSwitchedOffThenOnForLaterSolverSystems) {
    Owned system = testSystem();
    ASSERT_TRUE(system);
    // Switching on with the number 2 shows that a numeric scalar is accepted as well as a logical
    // one, and that nonzero values other than 1 count as true.
    Owned off = own(cxCreateLogicalScalar(false)), on = own(cxCreateDoubleScalar(2));
    ASSERT_TRUE(callRow(VariableElimination, 0, {off.get()}).ok());
    // A new DAE is made on each call, after the switch has been set. The test system itself is
    // made once, before both settings, so the change must take effect when the DAE is made.
    std::vector<std::string> const without = profiledNames(system.get());
    EXPECT_TRUE(anyWithPrefix(without, "ne_ss_opt_"));
    EXPECT_FALSE(anyWithPrefix(without, "ne_ss_ve_"));
    ASSERT_TRUE(callRow(VariableElimination, 0, {on.get()}).ok());
    EXPECT_TRUE(anyWithPrefix(profiledNames(system.get()), "ne_ss_ve_"));
}

TEST_F(NetHostRows, VariableEliminationNeedsOneLogicalScalar) {
    // The number is acceptable as a single input, so when it is passed twice only the count of
    // inputs can be at fault.
    Owned word = own(text("y")), one = own(cxCreateDoubleScalar(1));
    EXPECT_EQ(errorId(callRow(VariableElimination, 0, {word.get()})), "pmc:cx:LogicalValueExpected");
    EXPECT_EQ(errorId(callRow(VariableElimination, 0, {})), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(errorId(callRow(VariableElimination, 0, {one.get(), one.get()})), "pmc:cx:ExcessiveInputs");
}

TEST_F(NetHostRows, TheTestSystemHasItsDefaultParametersAndStates) {
    Owned system = testSystem();
    OBInterface* ds = objectOf(system.get());
    ASSERT_NE(ds, nullptr);
    EXPECT_STREQ(ds->getClass()->getName(), "DynamicSystem");
    // Fetches the record behind the host object; it stays owned by that object, so system must
    // outlive its use here.
    auto* record = network_engine::wrapped_record<network_engine::NeDynamicSystemTag>(ds);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mNumVariables, 2u);
    EXPECT_EQ(ne_spring_mass_damper_parameters(record)->mK, 10);
    EXPECT_EQ(ne_spring_mass_damper_parameters(record)->mB, 3);
}

TEST_F(NetHostRows, TheTestSystemTakesAParameterStructure) {
    // The order of the names matches the order of the values below, since the fields are set by
    // number: m is 2, k is 8, b is 0.5 and x0 is 0.3.
    char const* fields[] = {"m", "k", "b", "x0"};
    Owned p = own(cxCreateStructMatrix(1, 1, 4, fields));
    double const values[] = {2, 8, 0.5, 0.3};
    for (int k = 0; k < 4; ++k) cxSetFieldByNumber(p.get(), 0, k, cxCreateDoubleScalar(values[k]));
    Owned name = own(text("SpringMassDamper"));
    cxe::CallResult r = callRow(TestSystemRow, 1, {name.get(), p.get()});
    ASSERT_TRUE(r.ok()) << errorId(r);
    auto* record = network_engine::wrapped_record<network_engine::NeDynamicSystemTag>(objectOf(r.output(0)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ne_spring_mass_damper_parameters(record)->mM, 2);
    EXPECT_EQ(ne_spring_mass_damper_parameters(record)->mX0, 0.3);
}

struct TestSystemCall {
    char const* what;
    std::vector<std::string> inputs;  // "name:<text>", "number", "struct without k"
    char const* id;
};

std::ostream& operator<<(std::ostream& os, TestSystemCall const& c) { return os << c.what; }

class RefusedTestSystem : public NetHostRows, public ::testing::WithParamInterface<TestSystemCall> {};

TEST_P(RefusedTestSystem, RaisesTheHostError) {
    // Owns the arrays for the whole call, while inputs holds plain pointers to them. Growing this
    // vector moves the owners but not the arrays, so pointers already stored stay valid.
    std::vector<Owned> held;
    std::vector<cxArray const*> inputs;
    for (std::string const& in : GetParam().inputs) {
        // The five characters of "name:" are stripped and the rest becomes the text input. An
        // entry that is neither a name nor "number" becomes a structure with m and b but no k.
        if (in.rfind("name:", 0) == 0) {
            held.push_back(own(text(in.substr(5))));
        } else if (in == "number") {
            held.push_back(own(cxCreateDoubleScalar(4)));
        } else {
            char const* fields[] = {"m", "b"};
            held.push_back(own(cxCreateStructMatrix(1, 1, 2, fields)));
            cxSetFieldByNumber(held.back().get(), 0, 0, cxCreateDoubleScalar(1));
            cxSetFieldByNumber(held.back().get(), 0, 1, cxCreateDoubleScalar(1));
        }
        inputs.push_back(held.back().get());
    }
    // Assertions are cleared before and after the call, so a refusal neither inherits any from an
    // earlier test nor leaves its own for the next.
    ut::clearAssertions();
    cxe::CallResult r = callRow(TestSystemRow, 1, inputs);
    EXPECT_EQ(errorId(r), GetParam().id);
    ut::clearAssertions();
}

// The lower case name shows that names are compared with case. With three inputs the second is no
// structure either, yet the count is what gets reported, so the count is checked before the
// parameters.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedTestSystem,
    ::testing::Values(TestSystemCall{"lower case", {"name:springmassdamper"}, "NE:Test:UnknownDynamicSystem"},
                      TestSystemCall{"another name", {"name:Pendulum"}, "NE:Test:UnknownDynamicSystem"},
                      TestSystemCall{"no input", {}, "pmc:cx:InsufficientInputs"},
                      TestSystemCall{"three inputs", {"name:SpringMassDamper", "number", "number"},
                                     "pmc:cx:ExcessiveInputs"},
                      TestSystemCall{"a name that is no text", {"number"}, "pmc:cx:StringValueExpected"},
                      TestSystemCall{"parameters that are no structure", {"name:SpringMassDamper", "number"},
                                     "NE:Test:InvalidParameters"},
                      TestSystemCall{"a structure without k", {"name:SpringMassDamper", "struct"},
                                     "NE:Test:InvalidParameters"}));

TEST_F(NetHostRows, TheUnknownSystemErrorHasItsOwnText) {
    Owned name = own(text("springmassdamper"));
    cxe::CallResult r = callRow(TestSystemRow, 1, {name.get()});
    // The error is read only from a failed call, so the test stops here if the call succeeded.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Unknown dynamic system");
}

// The host object, each DAE and each "sys" result hold one reference; the last one given back
// frees the record.
TEST_F(NetHostRows, EveryHolderOfTheTestSystemHoldsOneReference) {
    Owned system = testSystem();
    OBInterface* ds = objectOf(system.get());
    NeDynamicSystem const* record = network_engine::wrapped_record<network_engine::NeDynamicSystemTag>(ds);
    EXPECT_EQ(network_engine::test_system_references(record), 1);
    Owned copy = own(cxDuplicateArray(system.get()));
    EXPECT_EQ(network_engine::test_system_references(record), 1) << "handles share the one object";
    Owned dae = daeOf(system.get(), "full");
    long const withDae = network_engine::test_system_references(record);
    // The DAE may take more than one reference, so its count is measured and not fixed. If withDae
    // is 2, the counts in this test run 1, 1, 2, 3, 2, 1, 0.
    EXPECT_GT(withDae, 1);
    Owned sys = own(single(obd::invoke(objectOf(dae.get()), "sys", {})));
    EXPECT_EQ(network_engine::test_system_references(record), withDae + 1);
    // Both handles must go before the shared object gives back its one reference. The count then
    // falls from withDae + 1 to withDae, and the DAE and the "sys" result keep the record alive.
    system.reset();
    copy.reset();
    EXPECT_EQ(network_engine::test_system_references(record), withDae);
    sys.reset();
    EXPECT_EQ(network_engine::test_system_references(record), withDae - 1);
    dae.reset();
    EXPECT_EQ(network_engine::test_system_references(record), 0) << "freed with the last reference";
}

}  // namespace
