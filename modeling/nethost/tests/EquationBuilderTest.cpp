// A component's set-up function through the test host: the equation builder it gets, the
// compile data it reads and writes, its variables, branches and equations, the set-up method
// of element schemas, and the declarations of custom equations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamgr/Value.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "nethost/CustomEquationInfoObc.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/LibraryElementEquationBuilderObc.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/SchemaCompileDataObc.hpp"
#include "nethost/SolverVariableObc.hpp"
#include "nethost/tests/HostNetworkTest.hpp"

using namespace nethost_test;
namespace ne = network_engine;

namespace {

// What the test's equation manager saw: the element's parameter k at each set-up.
std::vector<double>& recordedK() {
    // One list serves the whole process, because the manager records through this function and the
    // tests hold no pointer to the manager. SetUp empties it, so a test sees just the set-ups of
    // its own build.
    static std::vector<double> k;
    return k;
}

// Joins the visited names with commas in the order of the visits, so one string comparison checks
// both the names and their order: visits of "k" and "late" would give "k,late", and no visit
// leaves the text empty.
class ParameterNames : public ne::CustomEquationParameterVisitor {
public:
    void visit(pmu::string const& name) override { text += (text.empty() ? "" : ",") + std::string(name.c_str()); }
    std::string text;
};

// Takes the place of real equations: it reads k from the builder at the moment an equation is set
// up and contributes nothing to the system.
class RecordingManager : public ne::EquationManager {
public:
    ne::EquationGroup* setupEquations(ne::LibraryElementBuilder& builder) override {
        data_manager::Value const* k = builder.getParameter("k");
        // A parameter that is not found is recorded as -1, a value no test expects, so a failed
        // lookup shows as a mismatch in the list. The cast needs k to hold a double.
        recordedK().push_back(k ? *static_cast<double const*>(k->getGenericValue()) : -1);
        // No equation group is returned, and the builds that come through here are still expected
        // to succeed.
        return nullptr;
    }
    pmu::string const& getName() const override { return fName; }

private:
    pmu::string fName;
};

// Keeps the order in which the object lists its properties, since the tests compare order as well
// as content. The handle must hold an object, because the result of objectIn is dereferenced
// unchecked.
std::vector<std::string> instanceProperties(cxArray const* handle) {
    std::vector<std::string> names;
    for (OBPropInfo* p : objectIn(handle)->getInstanceProperties()) names.push_back(p->getName());
    return names;
}

// The schema "Spring" extends "Port" (terminal R, protected parameter kp, private pp) with a
// terminal C, parameters k (10 N/m, public) and secret (private), a local variable lv, a
// component variable x (m/s), an input u and an output y; its set-up function runs body. The
// network "net" holds the element s, both terminals at the reference node.
class EquationBuilder : public HostNetworkTest {
protected:
    // The order matters: Port must be finished before Spring can extend it, and Spring must be
    // finished before its client data can be given the test's manager. The variable body is still
    // empty here; it is looked up when the set-up function runs, so a test may assign it at any
    // point before build().
    void SetUp() override {
        HostNetworkTest::SetUp();
        recordedK().clear();
        domain = translational();
        Owned base = schemaBuilder("ElementSchemaBuilder", "Port");
        terminal(base.get(), "R", domain.get());
        setAccess(parameter(base.get(), "kp", 1, "1").get(), "protected");
        // The private counterpart of kp: the set-up of Spring is expected to see kp among its
        // properties but not pp.
        setAccess(parameter(base.get(), "pp", 1, "1").get(), "private");
        Owned port = call(base.get(), "finish");

        builder = schemaBuilder("ElementSchemaBuilder", "Spring");
        call(builder.get(), "extends", {port.get()});
        terminal(builder.get(), "C", domain.get());
        parameter(builder.get(), "k", 10, "N/m");
        // Private to Spring itself, so unlike pp it stays visible to Spring's own set-up function.
        setAccess(parameter(builder.get(), "secret", 2, "1").get(), "private");
        addItem(builder.get(), "local_variable", "lv");
        Owned x = addItem(builder.get(), "variable", "x");
        Owned zero = valueWithUnit(0, "m/s");
        init(x.get(), zero.get());
        port_(builder.get(), "input", "u");
        port_(builder.get(), "output", "y");
        // The function captures the fixture by pointer, so it must not run after the test has
        // ended. The count goes up before body is called, so a body that throws is counted as
        // well, and so is a run with no body.
        Owned setup = setupFunction("spring_setup", [this](cxArray* b) {
            ++setups;
            if (body) body(b);
        });
        call(builder.get(), "setup", {setup.get()});
        spring = call(builder.get(), "finish");
        // The schema's equations go to the test's manager, whichever creators are registered.
        auto* data = dynamic_cast<ne::ElementSchemaClientData*>(
            ne::library_item_of(objectIn(spring.get()))->getGenericClientData());
        // Must happen before build(), since the set-up of equations during the build is what fills
        // recordedK(). The manager belongs to this finished schema; finishing the builder again
        // gives another schema object.
        data->setEquationManager(new RecordingManager);
    }
    // Needed under a name of its own because the local variable port in SetUp hides the helper
    // port there. The ports made through it have the unit "1".
    static void port_(cxArray const* b, char const* kind, char const* name) { port(b, kind, name, "1"); }

    // A network of one element of the schema whose terminals are at the reference node, built;
    // the host error's id of a failed build, "" for success.
    std::string build() {
        // Held in the fixture and not in a local, so the network is still there when the test
        // inspects objects after the build.
        net = network("net");
        Owned s = insert(net.get(), "element", "s", spring.get());
        // R is inherited from Port and C is Spring's own; both are found on the element in the
        // same way. Connecting a terminal alone, with no partner, is what puts it at the reference
        // node.
        for (char const* t : {"R", "C"}) {
            Owned terminal = datum(s.get(), t);
            call(net.get(), "connect", {terminal.get()});
        }
        // Just the build is wrapped, so an error while inserting or connecting is not mistaken for
        // the result of the build.
        return hostErrorId([&] { call(net.get(), "build"); });
    }

    // Members are destroyed in reverse order of declaration, so the network is released before the
    // schema, and the schema before the builder and the domain.
    Owned domain = own(nullptr);
    Owned builder = own(nullptr);
    Owned spring = own(nullptr);
    Owned net = own(nullptr);
    int setups = 0;
    // What a test wants done inside set-up. The tests assign lambdas that capture their locals by
    // reference, so it may run only during a build() made by the same test.
    std::function<void(cxArray*)> body;
};

// Names and classes are gathered inside set-up, while the compile data is live, and compared after
// the build has returned.
TEST_F(EquationBuilder, ShowsTheCompileDataOfEveryMemberTheSchemaSees) {
    std::vector<std::string> names, classes, terminalMembers;
    body = [&](cxArray* b) {
        names = instanceProperties(b);
        for (char const* p : {"R", "C", "x", "k", "u", "y"}) classes.push_back(classOf(get(b, p).get()));
        Owned r = get(b, "R");
        terminalMembers = instanceProperties(r.get());
        classes.push_back(classOf(get(r.get(), "v").get()));
        classes.push_back(classOf(b));
    };
    EXPECT_EQ(build(), "");
    // The network holds one element, so the set-up function runs once.
    EXPECT_EQ(setups, 1);
    // The superclass's protected and public members first, then every own one but lv.
    EXPECT_EQ(names, (std::vector<std::string>{"R", "kp", "C", "k", "secret", "x", "u", "y"}));
    // In the order of the pushes: R, C, x, k, u, y, then v of R and the builder itself. A
    // parameter reads directly as its value, while the other members read as compile-data objects.
    EXPECT_EQ(classes, (std::vector<std::string>{
                           "RozizarAdizir.TerminalCompileData", "RozizarAdizir.TerminalCompileData",
                           "RozizarAdizir.ComponentVariableCompileData", "DataManager.Value",
                           "RozizarAdizir.InputCompileData", "RozizarAdizir.OutputCompileData",
                           "RozizarAdizir.AcrossVariableCompileData", "RozizarAdizir.LibraryElementEquationBuilder"}));
    EXPECT_EQ(terminalMembers, (std::vector<std::string>{"v", "f"}));
}

// The write to k comes before the call of equation, and the manager must then find the new value
// in the builder.
TEST_F(EquationBuilder, AParameterWrittenIsWhatTheEquationsSeeAndPortsAreNotWritable) {
    std::vector<std::string> errors;
    body = [&](cxArray* b) {
        Owned twenty = valueWithUnit(20, "N/m");
        set(b, "k", twenty.get());
        // hostErrorId catches each refusal, so set-up goes on and the build still succeeds. The
        // same value that k accepted is used, which shows that the kind of member is what is
        // refused.
        for (char const* p : {"R", "u", "y"}) errors.push_back(hostErrorId([&] { set(b, p, twenty.get()); }));
        Owned info = construct("CustomEquationInfo", {own(text("blk")).get()});
        // This declaration names no parameter; the manager reads k from the builder, not from the
        // declaration.
        call(b, "equation", {info.get()});
    };
    EXPECT_EQ(build(), "");
    EXPECT_EQ(errors, std::vector<std::string>(3, "network_engine:schemacompiledata:MemberNotWritableInSetup"));
    // One equation call gives one entry, and it is the 20 written in set-up instead of the
    // schema's 10.
    EXPECT_EQ(recordedK(), std::vector<double>{20});
}

// Each step pushes a class name, an error id or a value, so the expected list follows the
// statements of the body one by one. Refused calls are caught, and the steps after them still run.
TEST_F(EquationBuilder, BranchesAndRelationsTakeOneOrTwoVariables) {
    std::vector<std::string> results;
    Owned keptVariable = own(nullptr);
    body = [&](cxArray* b) {
        Owned r = get(b, "R"), c = get(b, "C");
        Owned rv = get(r.get(), "v"), cv = get(c.get(), "v"), rf = get(r.get(), "f"), cf = get(c.get(), "f");
        Owned empty = Objects::empty();
        // A single variable is enough for a branch, and an empty first variable is accepted when a
        // second follows, as for dw. With nothing but an empty one, as for dz, there is no branch
        // to make and the call is refused.
        Owned dv = call(b, "branch_across", {own(text("dv")).get(), rv.get()});
        results.push_back(classOf(dv.get()));
        // A second handle that outlives dv and the set-up, for the checks after the build.
        keptVariable = own(cxDuplicateArray(dv.get()));
        results.push_back(classOf(call(b, "branch_across", {own(text("dw")).get(), empty.get(), cv.get()}).get()));
        results.push_back(classOf(call(b, "branch_through", {own(text("df")).get(), rf.get(), cf.get()}).get()));
        results.push_back(hostErrorId([&] { call(b, "branch_across", {own(text("dz")).get(), empty.get()}); }));
        // A solver variable's initial condition, required once set.
        Owned one = valueWithUnit(1, "m/s");
        set(dv.get(), "initial_condition", one.get());
        // Looks behind the host object at the solver variable itself, to see what the assignment
        // stored. The reference is good only during set-up, after which the host object lets go of
        // the variable.
        auto& variable = *static_cast<ne::SolverVariable*>(objectIn(dv.get())->getObject());
        // std::to_string writes six decimals, so the value 1 appears as "1.000000"; the suffix is
        // added when the initial value is marked as required.
        results.push_back(std::to_string(*static_cast<double const*>(variable.getInfo().getInitialValue().getGenericValue())) +
                          (variable.getInfo().isInitialValueRequired() ? " required" : ""));
        results.push_back(classOf(get(dv.get(), "initial_condition").get()));
        // T is in K, and degC differs from K by an offset as well as by name (1 degC is 274.15 K),
        // so a value in degC is refused as an initial condition.
        Owned temperature = call(b, "variable", {own(text("T")).get(), own(row({1, 1})).get(), own(text("K")).get()});
        Owned hot = valueWithUnit(1, "degC");
        results.push_back(hostErrorId([&] { set(temperature.get(), "initial_condition", hot.get()); }));
        Owned x = get(b, "x");
        // The first argument names the component variable to be related and may not be empty,
        // neither here nor for through.
        results.push_back(hostErrorId([&] { call(b, "across", {empty.get(), rv.get(), cv.get()}); }));
        results.push_back(hostErrorId([&] { call(b, "through", {empty.get(), rf.get()}); }));
        // The accepted form is called without hostErrorId, so an error in it would end the set-up
        // and show as the result of build().
        call(b, "across", {x.get(), rv.get(), cv.get()});
        results.push_back(classOf(call(b, "variable", {own(text("z")).get(), own(row({1, 1})).get(),
                                                       own(text("m")).get()}).get()));
        results.push_back(classOf(call(b, "discrete", {own(text("d")).get(), own(row({2, 1})).get(),
                                                       own(text("1")).get()}).get()));
        // The schema already has a parameter k, so a new variable may not take that name, whatever
        // its size and unit.
        results.push_back(hostErrorId([&] { call(b, "variable", {own(text("k")).get(), own(row({1, 1})).get(),
                                                                 own(text("m")).get()}); }));
        // A name the schema does not have is accepted as a new parameter; the successful build is
        // the check.
        call(b, "parameter", {own(text("extra")).get(), own(cxCreateDoubleScalar(3)).get()});
    };
    EXPECT_EQ(build(), "");
    EXPECT_EQ(results, (std::vector<std::string>{
                           "RozizarAdizir.SolverVariable", "RozizarAdizir.SolverVariable", "RozizarAdizir.SolverVariable",
                           "network_engine:library_element_builder:TrivialBranchDisallowed", "1.000000 required", "DataManager.Value",
                           "network_engine:initial_condition:AffineUnitsDisallowed",
                           "network_engine:builder:InvalidFirstArgument", "network_engine:builder:InvalidFirstArgument",
                           "RozizarAdizir.SolverVariable", "RozizarAdizir.SolverVariable",
                           "network_engine:library_element_builder:IdentifierAlreadyUsed"}));
    // A variable's object kept beyond the set-up wraps nothing.
    EXPECT_EQ(objectIn(keptVariable.get())->getObject(), nullptr);
    // Reading a property of the emptied object gives an empty array and not an error.
    EXPECT_EQ(cxGetNumberOfElements(get(keptVariable.get(), "initial_condition").get()), 0u);
}

// The same declaration is passed twice and is not merged: two calls make two equations, and each
// reaches the manager.
TEST_F(EquationBuilder, EquationRecordsASetupEquationPerCallAndEachOneRuns) {
    body = [&](cxArray* b) {
        Owned info = construct("CustomEquationInfo", {own(text("blk")).get()});
        call(info.get(), "parameter", {own(text("k")).get()});
        call(b, "equation", {info.get()});
        call(b, "equation", {info.get()});
    };
    EXPECT_EQ(build(), "");
    // Nothing writes k in this set-up, so both entries are the schema's own 10.
    EXPECT_EQ(recordedK(), (std::vector<double>{10, 10}));
}

// Makes the equation directly, without a network or a build, so that the declaration can be
// changed between making the equation and reading it.
TEST_F(EquationBuilder, ACustomSetupEquationKeepsACopyOfTheDeclaration) {
    Owned info = construct("CustomEquationInfo", {own(text("blk")).get()});
    call(info.get(), "parameter", {own(text("k")).get()});
    auto* data = dynamic_cast<ne::ElementSchemaClientData*>(
        ne::library_item_of(objectIn(spring.get()))->getGenericClientData());
    ne::CustomSetupEquation equation(*data, "Spring", *ne::custom_equation_info_of(objectIn(info.get())));
    // Added to the host's object after the equation was made. An equation that shared the
    // declaration would list "k,late" below.
    call(info.get(), "parameter", {own(text("late")).get()});
    ParameterNames names;
    equation.getDeclaration().visitParameters(names);
    EXPECT_EQ(names.text, "k");
}

// The error raised inside set-up comes out as the error of the build, and the builder must be
// detached on this path too, as it is after a successful set-up.
TEST_F(EquationBuilder, AFailedSetupLeavesTheBuilderObjectWithoutItsBuilder) {
    Owned kept = own(nullptr);
    body = [&](cxArray* b) {
        // Has to come before the failing call, which leaves the body at once.
        kept = own(cxDuplicateArray(b));
        call(b, "no_such_method");
    };
    EXPECT_EQ(build(), "OBD:method:UnknownMethod");
    // An assertion that stops the test, since the next line dereferences the object. The host
    // object survives; what is gone is the builder it wrapped.
    ASSERT_NE(objectIn(kept.get()), nullptr);
    EXPECT_EQ(objectIn(kept.get())->getObject(), nullptr);
    // A method call on the detached object raises an error, whereas reading a property, checked
    // next, quietly gives an empty array.
    EXPECT_EQ(hostErrorId([&] { call(kept.get(), "parameter", {own(text("p")).get(), own(cxCreateDoubleScalar(1)).get()}); }),
              "network_engine:host_object:ObjectDeleted");
    EXPECT_EQ(cxGetNumberOfElements(get(kept.get(), "k").get()), 0u) << "its properties read empty";
}

TEST_F(EquationBuilder, SetupTakesOnlyAFunctionHandle) {
    // A separate builder takes the bad values, so Spring's builder still has its set-up function
    // from SetUp when the second half replaces it.
    Owned b = schemaBuilder("ElementSchemaBuilder", "Other");
    for (cxArray* bad : {text("spring_setup"), cxCreateDoubleScalar(1)}) {
        Owned value = own(bad);
        EXPECT_EQ(hostErrorId([&] { call(b.get(), "setup", {value.get()}); }), "network_engine:library:InvalidSetupFunction");
    }
    // The handle given last is the one that runs.
    int second = 0;
    Owned other = setupFunction("other_setup", [&](cxArray*) { ++second; });
    call(builder.get(), "setup", {other.get()});
    // The builder can be finished again, and build() inserts whatever spring holds, so the new
    // schema has to replace the one from SetUp. The counters, not recordedK(), tell which function
    // ran.
    spring = call(builder.get(), "finish");
    EXPECT_EQ(build(), "");
    EXPECT_EQ(setups, 0);
    EXPECT_EQ(second, 1);
}

// A plain test without the fixture, as no schema or network is involved. The other tests get such
// objects during set-up; constructing one by its class name must be refused.
TEST(EquationBuilderClasses, TheHostCannotConstructBuildersOrSolverVariables) {
    // The classes are made on first use.
    ASSERT_NE(ne::LibraryElementEquationBuilderObc::get(), nullptr);
    ASSERT_NE(ne::SolverVariableObc::get(), nullptr);
    ASSERT_NE(ne::SchemaCompileDataObc::get(0), nullptr);
    for (char const* cls : {"LibraryElementEquationBuilder", "SolverVariable", "TerminalCompileData"})
        EXPECT_EQ(hostErrorId([&] { obd::construct(std::string("RozizarAdizir.") + cls, {}); }), "OBD:class:NotConstructed")
            << cls;
}

// ---- declarations of custom equations

class Inputs : public ne::CustomEquationInputVisitor {
public:
    void visitTime() override { seen.push_back("t"); }
    // The index arrives counted from zero, so the host's element 3 of x is recorded as "x#2".
    void visitVariable(pmu::string const& name, int64_t index) override {
        seen.push_back(std::string(name.c_str()) + "#" + std::to_string(index));
    }
    std::vector<std::string> seen;
};

TEST(CustomEquationInfoClass, DeclaresParametersAndInputsInOrderWithElementsCountedFromOne) {
    Owned info = Objects::construct("CustomEquationInfo", {own(text("integrator")).get()});
    // This is the record inside the host object and not a copy, so the calls made through the host
    // below show up in it. It is valid as long as info is held.
    ne::CustomEquationInfo& record = *ne::custom_equation_info_of(objectIn(info.get()));
    EXPECT_EQ(record.getName(), "integrator");
    ParameterNames none;
    record.visitParameters(none);
    EXPECT_EQ(none.text, "");
    Objects::call(info.get(), "time");
    Objects::call(info.get(), "variable", {own(text("x")).get(), own(cxCreateDoubleScalar(1)).get()});
    Objects::call(info.get(), "variable", {own(text("x")).get(), own(cxCreateDoubleScalar(3)).get()});
    Objects::call(info.get(), "time");
    // Zero and negative element numbers are refused, and the refused calls leave no input behind:
    // the list below has just the four accepted ones.
    for (double bad : {0.0, -2.0})
        EXPECT_EQ(hostErrorId([&] {
                      Objects::call(info.get(), "variable", {own(text("x")).get(), own(cxCreateDoubleScalar(bad)).get()});
                  }),
                  "network_engine:custom_equation_info:InvalidElementNumber");
    Objects::call(info.get(), "parameter", {own(text("k")).get()});
    Objects::call(info.get(), "parameter", {own(text("k")).get()});
    Inputs inputs;
    record.visitInputs(inputs);
    // Element numbers 1 and 3 become indices 0 and 2, and the second call of time is kept as an
    // entry of its own.
    EXPECT_EQ(inputs.seen, (std::vector<std::string>{"t", "x#0", "x#2", "t"}));
    ParameterNames names;
    record.visitParameters(names);
    EXPECT_EQ(names.text, "k,k") << "a repeated name is kept";
    // The name is a required argument: without it construction fails with the same error as for
    // classes the host may not construct.
    EXPECT_EQ(hostErrorId([] { obd::construct("RozizarAdizir.CustomEquationInfo", {}); }), "OBD:class:NotConstructed");
}

}  // namespace
