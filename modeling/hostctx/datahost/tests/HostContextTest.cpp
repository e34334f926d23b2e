// The process-wide contexts and their environments: the unit registries fetched from the host
// and run once, their failures, the time unit, the private functions and the application.
// What happens on first use is tested in a process of its own (a death test that re-runs the
// test alone), so that no other test has made the contexts already.
#include <cstdlib>

#include "DataHostTestSupport.hpp"
#include "coreutil/Exception.hpp"
#include "corvex/obd.hpp"
#include "datamgr/DataIrInfo.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "hostctx/datahost/ValueClass.hpp"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"
#include "testutil/TestEnvironments.hpp"
#include "units/Unit.hpp"

using namespace datahost_test;

namespace {

// Fixture for scenarios that need a process in which no context exists yet. It sets up no registry
// itself, so each scenario scripts its own before the first request for a context. The parent test
// sees only the exit code: an expectation that fails in the child reaches it through finish() as
// code 1, which ExitedWithCode(0) rejects.
class FirstUse : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary anew for the child. A plain fork would inherit
    // whatever contexts earlier tests had already made in the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the process that ran a first-use scenario (its folders removed): 0 when every
// expectation held.
[[noreturn]] void finish() { std::_Exit(::testing::Test::HasFailure() ? 1 : 0); }

// Counts log entries by exact name, so "dm_private" does not include
// "dm_private/dm_getunitregistries": the first is the lookup call, the second the private function
// itself.
long countCalls(std::string const& name) {
    long n = 0;
    for (auto const& c : interp::callLog()) n += c.name == name;
    return n;
}

// The registry asks for the unit context while that context is still being loaded. The nested
// requests must get the object under construction; starting another load would run the registry
// again and raise the count above 1.
void scenarioRegistriesRunOnceAndTheirRowsGetTheSameContext() {
    TempFolder folder;
    registryFile(folder, "a", "pm_test_units");
    int runs = 0;
    unit_manager::Context* seen = nullptr;
    // The lambda refers to the locals runs and seen, so it may run only while this function is
    // active. The test ends the process as soon as the scenario returns.
    scriptRegistries({folder.str() + "/a"}, "pm_test_units", [&](int, cxArray**, int, cxArray**) {
        ++runs;
        defineTestUnits();  // through rows 1 and 3, which ask for the context again
        seen = data_manager::get_unit_context();
    });
    unit_manager::Context* context = data_manager::get_unit_context();
    EXPECT_EQ(runs, 1);
    // seen starts as null, so equality also shows that the registry got past its unit definitions.
    EXPECT_EQ(seen, context);
    EXPECT_NE(context->lookupFundamentalUnit("length"), nullptr);
    EXPECT_EQ(data_manager::get_unit_context(), context);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(countCalls("dm_private/dm_getunitregistries"), 1);
    EXPECT_TRUE(corvex_standin::cx::warnings().empty());
}

TEST_F(FirstUse, RegistriesRunOnceAndTheirRowsGetTheSameContext) {
    EXPECT_EXIT({
        scenarioRegistriesRunOnceAndTheirRowsGetTheSameContext();
        finish();
    }, ::testing::ExitedWithCode(0), "");
}

void scenarioFailingRegistriesGiveOneWarningAndTheOthersStillRun() {
    TempFolder temp;
    // The paths of the failing files are kept for the comparison with the warning text; the good
    // folder's path is not, since it must not appear there.
    std::string const file1 = registryFile(temp, "bad1", "pm_reg");
    registryFile(temp, "good", "pm_reg");
    std::string const file2 = registryFile(temp, "bad2", "pm_reg");
    std::string const empty = temp.str() + "/empty";
    // This folder exists but holds no registry file, which counts as a failure without running
    // anything.
    fs::create_directories(empty);
    int runs = 0;
    scriptRegistries({temp.str() + "/bad1", temp.str() + "/good", empty, temp.str() + "/bad2"}, "pm_reg",
                     [&](int, cxArray**, int, cxArray**) {
                         // The second folder's registry works; the others fail.
                         if (++runs == 2) {
                             // The branch goes by run order: bad1 is run 1, good is run 2 and bad2
                             // is run 3. The empty folder does not advance the counter, so
                             // reordering the folder list changes which registry works.
                             defineTestUnits();
                             return;
                         }
                         cxErrMsgIdAndTxt("test:registry:Broken", "%s", "broken registry");
                     });
    unit_manager::Context* context = data_manager::get_unit_context();
    EXPECT_EQ(runs, 3);  // the folder without a file runs nothing
    EXPECT_NE(context->lookupFundamentalUnit("time"), nullptr);
    auto const& warnings = corvex_standin::cx::warnings();
    // An assertion, because the first warning is read next. It only leaves this function; finish()
    // still runs and reports the failure.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].id, "data_manager:context:ErrorInUnitRegistry");
    std::string const& t = warnings[0].text;
    // One unbroken search string checks three things: failures are listed in folder order, one per
    // line; the good folder is not among them; and the folder without a file is named by its path
    // plus the registry name, without an extension.
    EXPECT_NE(t.find(file1 + "\n" + empty + "/pm_reg\n" + file2 + "\n"), std::string::npos) << t;
    // The load ended: no second run, no second warning.
    data_manager::get_unit_context();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(FirstUse, FailingRegistriesGiveOneWarningAndTheOthersStillRun) {
    EXPECT_EXIT({
        scenarioFailingRegistriesGiveOneWarningAndTheOthersStillRun();
        finish();
    }, ::testing::ExitedWithCode(0), "");
}

void scenarioNoRegistryFolderIsAnErrorAndTheNextCallAsksTheHostAgain() {
    // The host answers with no folders but still gives the name, which the error message below
    // needs. The null function means no registry is defined.
    scriptRegistries({}, "pm_units", nullptr);
    try {
        data_manager::get_unit_context();
        ADD_FAILURE() << "no error";
    } catch (pmu::Exception const& e) {
        EXPECT_STREQ(e.id(), "data_manager:context:NoUnitRegistry");
        EXPECT_NE(std::string(e.message()).find("pm_units.qs"), std::string::npos) << e.message();
    }
    EXPECT_EQ(pmtest::errorOf([] { data_manager::get_unit_context(); }),
              "data_manager:context:NoUnitRegistry");
    // Two failed attempts made two queries, so a failure is not remembered as a finished load.
    EXPECT_EQ(countCalls("dm_private/dm_getunitregistries"), 2);
    // The handle found in the first attempt serves the later ones too, hence one lookup against
    // two queries.
    EXPECT_EQ(countCalls("dm_private"), 1);
    // Once there is a registry, the context loads.
    TempFolder folder;
    registryFile(folder, "a", "pm_units");
    // This replaces the script under the same name, and the handle already held must reach the new
    // one, as the last count shows.
    scriptRegistries({folder.str() + "/a"}, "pm_units",
                     [](int, cxArray**, int, cxArray**) { defineTestUnits(); });
    EXPECT_NE(data_manager::get_unit_context()->lookupFundamentalUnit("mass"), nullptr);
    EXPECT_EQ(countCalls("dm_private"), 1);
}

TEST_F(FirstUse, NoRegistryFolderIsAnErrorAndTheNextCallAsksTheHostAgain) {
    EXPECT_EXIT({
        scenarioNoRegistryFolderIsAnErrorAndTheNextCallAsksTheHostAgain();
        finish();
    }, ::testing::ExitedWithCode(0), "");
}

void scenarioTheTimeUnitIsAskedForOnceAndMustExist() {
    TempFolder folder;
    registryFile(folder, "a", "pm_units");
    scriptRegistries({folder.str() + "/a"}, "pm_units", [](int, cxArray**, int, cxArray**) {
        callRowInside(1, {text("length"), text("m")});
    });
    data_manager::Context const* context = data_manager::get_kq_context();
    // A registry without a time unit still gives a context; the error comes only when the time
    // unit is requested.
    EXPECT_EQ(pmtest::errorOf([&] { context->getTimeUnit(); }), "data_manager:context:NoTimeUnit");
    // Adds the unit after loading has ended. The next request succeeds, so the earlier failure was
    // not kept.
    callRowInside(1, {text("time"), text("s")});
    unit_manager::UnitExpression const& unit = context->getTimeUnit();
    EXPECT_EQ(unit.convertToString(), "s");
    // Comparing addresses shows that one stored expression is returned, not an equal one built per
    // call.
    EXPECT_EQ(&context->getTimeUnit(), &unit);
}

TEST_F(FirstUse, TheTimeUnitIsAskedForOnceAndMustExist) {
    EXPECT_EXIT({
        scenarioTheTimeUnitIsAskedForOnceAndMustExist();
        finish();
    }, ::testing::ExitedWithCode(0), "");
}

// ---- the environments and the other process-wide objects

class HostContext : public DataHostTest {};

TEST_F(HostContext, EnvironmentsThrowTheirErrorsAndPrintLiterally) {
    data_manager::KQRuntimeEnvironment const env;
    try {
        env.error("data_manager:value:InvalidUnitConversion", "m", "s", "", "");
        ADD_FAILURE() << "error returned";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "data_manager:value:InvalidUnitConversion");
        EXPECT_STREQ(e.message(), "A value in 'm' cannot be converted to 's'.");
    }
    data_manager::UnitRuntimeEnvironment const units;
    EXPECT_EQ(pmtest::errorOf([&] { units.error("unit_manager:parse:UnitSyntaxError", "x", "", "", ""); }),
              "unit_manager:parse:UnitSyntaxError");
    corvex_standin::ut::captureOutput(true);
    // The percent signs would be taken as conversions with no arguments if the text were used as a
    // format.
    env.print("100% %s %d\n");
    units.print("never shown");
    // Comparing the whole output also proves that the unit environment printed nothing.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "100% %s %d\n");
}

TEST_F(HostContext, ContextsApplicationAndClassAreMadeOnce) {
    data_manager::Context* context = data_manager::get_kq_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(data_manager::get_kq_context(), context);
    EXPECT_EQ(&context->getUnitContext(), data_manager::get_unit_context());
    EXPECT_EQ(context->getTimeUnit().convertToString(), "s");
    OBApplication* app = data_manager::get_application();
    EXPECT_STREQ(app->getName(), "DataManager");
    EXPECT_EQ(data_manager::get_application(), app);
    EXPECT_EQ(OBApplication::getClassFromFullName("DataManager.Value"), data_manager::get_value_class());
}

TEST_F(HostContext, PrivateFunctionsAreKeptBeyondTheCall) {
    cxArray* handle = nullptr;
    {
        // The inner block stands for one host call. The handle must still be live after the call
        // context has gone.
        corvex_standin::cx::CallContext call;
        handle = data_manager::get_private_function("dm_checkwitherror");
    }
    ASSERT_TRUE(corvex_standin::cx::isLiveArray(handle));
    EXPECT_TRUE(cxIsFunctionHandle(handle));
    cxDestroyArray(handle);
    EXPECT_EQ(pmtest::errorOf([] { data_manager::get_private_function("dm_no_such_function"); }),
              "Corvex:interp:UndefinedFunction");
}

TEST_F(HostContext, TheDataManagersIrLinkHoldsItsFunction) {
    // The library registered its factory when it loaded.
    pmtest::IrEnvironment env;
    // Declared after env and before info, so destruction runs in reverse: info goes before the
    // context whose function it refers to.
    std::unique_ptr<pmir::Context> ir(pmir::Context::create(env));
    auto& module = dynamic_cast<pmir::Module&>(
        ir->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"));
    auto& function = dynamic_cast<pmir::Function&>(
        module.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "f"));
    std::unique_ptr<data_manager::DataIrInfo> info(data_manager::DataIrInfo::create(function));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(&info->getFunction(), &function);
}

}  // namespace
