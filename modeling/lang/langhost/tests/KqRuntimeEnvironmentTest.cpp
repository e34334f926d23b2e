// The host runtime environment of the translator on the network host library's real schema
// builder classes and kernel schemas.
#include <gtest/gtest.h>

#include <vector>

#include "PcodeTestSupport.hpp"
#include "coreutil/Exception.hpp"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "hostctx/CxConversions.hpp"
#include "lang/langhost/KqRuntimeEnvironment.hpp"
#include "nethost/Application.hpp"
#include "nethost/LibraryItemObc.hpp"

namespace {

using dnvl::KqRuntimeEnvironment;
using dnvl::MemberType;
using dnvl::ModelType;

// Keeps the names in the order of the visits. Visits append, so a second resolution needs its own
// object to be compared with the first.
class Names : public dnvl::SuperclassMemberVisitor {
public:
    void visit(pmu::string const& name) override { names.push_back(name.c_str()); }
    std::vector<std::string> names;
};

// An empty result means that nothing was thrown, which is why callers can compare with "" to ask
// for any error. Exceptions outside pmu::Exception pass through and fail the test.
std::string messageIdOf(std::function<void()> fn) {
    try {
        fn();
    } catch (pmu::Exception const& e) {
        return e.id();
    }
    return "";
}

// ASSERT macros need a function returning void, so a missing class is only recorded here and null
// is returned. Callers assert on the pointer before using it.
OBClass* builderClass(const char* name) {
    OBClass* cls = OBApplication::getClassFromFullName(name);
    EXPECT_NE(cls, nullptr) << name;
    return cls;
}

// Makes sure the builder classes exist before each test and owns the builders a test constructs.
// Finished schema arrays are not tracked here: they belong to the test that asked for them.
class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        // The builder classes are made when the network host library loads.
        network_engine::get_network_engine_application();
        // Called for the effect of making the classes; the returned builders are not needed.
        network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::ELEMENT_SCHEMA);
        network_engine::LibraryItemObc::getBuilder(network_engine::LibraryItemTypeId::DOMAIN_SCHEMA);
    }
    void TearDown() override {
        for (OBInterface* o : made) OBInterface::dispose(o);
    }
    // A finished element schema with the given nodes, as a host object handle.
    cxArray* elementSchema(const std::string& name, const std::vector<std::string>& nodes) {
        cxArray* n = cxCreateString(name.c_str());
        cxArray* path = cxCreateString(folder.path(name + ".dnv").c_str());
        // Recorded right after construction so that TearDown disposes of it even when the test
        // stops early.
        OBInterface* builder = corvex_standin::obd::construct("RozizarAdizir.ElementSchemaBuilder", {n, path});
        made.push_back(builder);
        for (const std::string& p : nodes) {
            cxArray* pn = cxCreateString(p.c_str());
            // Nodes are added one call at a time in the order given, which is the order the base
            // member test later expects. Whatever the call returns is destroyed at once.
            for (cxArray* a : corvex_standin::obd::invoke(builder, "node", {pn})) cxDestroyArray(a);
            cxDestroyArray(pn);
        }
        std::vector<cxArray*> finished = corvex_standin::obd::invoke(builder, "finish", {});
        cxDestroyArray(n);
        cxDestroyArray(path);
        EXPECT_EQ(finished.size(), 1u);
        return finished.empty() ? nullptr : finished[0];
    }
    langhost_test::ScratchFolder folder;
    std::vector<OBInterface*> made;
};

TEST_F(Environment, ConstructionAsksForTheReservedNames) {
    // Emptying the log first makes its last entry the work of the constructor below and not of an
    // earlier test.
    corvex_standin::interp::clearCallLog();
    KqRuntimeEnvironment env;
    ASSERT_FALSE(corvex_standin::interp::callLog().empty());
    EXPECT_EQ(corvex_standin::interp::callLog().back().name, "ne_reserved");
    EXPECT_EQ(corvex_standin::interp::callLog().back().nlhs, 0);
    EXPECT_TRUE(env.isReservedName("through"));
    EXPECT_TRUE(env.isReservedName("across"));
    EXPECT_FALSE(env.isReservedName("variable"));
}

TEST_F(Environment, BuilderNamesAndInstallerTexts) {
    KqRuntimeEnvironment env;
    EXPECT_STREQ(env.schemaBuilderClass(ModelType::COMPONENT), "RozizarAdizir.ElementSchemaBuilder");
    EXPECT_STREQ(env.schemaBuilderClass(ModelType::DOMAIN), "RozizarAdizir.DomainSchemaBuilder");
    EXPECT_STREQ(KqRuntimeEnvironment::memberBuilderClass(MemberType::NODE), "RozizarAdizir.TerminalBuilder");
    EXPECT_STREQ(KqRuntimeEnvironment::memberBuilderClass(MemberType::VARIABLE),
                 "RozizarAdizir.ComponentVariableBuilder");
    pmu::vector<pmu::string> args;
    env.declarationInputArgs(args);
    EXPECT_EQ(args, pmu::vector<pmu::string>{"wrapper"});
    // The setup call names the wrapper again after the function handle, while the equation call
    // passes the handle alone.
    EXPECT_EQ(env.setupCall("B", args), "B.setup(wrapper(@setup,wrapper))");
    EXPECT_EQ(env.equationCall("T", args), "T.equation(wrapper(@equation))");
    EXPECT_EQ(messageIdOf([&] { env.error("dnvl:some:Error", "a", "", "", ""); }), "dnvl:some:Error");
}

TEST_F(Environment, MemberKindsFollowMethodAvailabilityAndAreAskedOnce) {
    OBClass* element = builderClass("RozizarAdizir.ElementSchemaBuilder");
    OBClass* domain = builderClass("RozizarAdizir.DomainSchemaBuilder");
    ASSERT_TRUE(element && domain);
    OBMethodInfo* input = element->getMethod("input");
    ASSERT_NE(input, nullptr);
    // Switched off before the environment exists, so its first question already sees the change.
    // The change is made on the class itself, so the test has to switch the method on again.
    OBSetMethodAvailable(input, false);
    KqRuntimeEnvironment env;
    EXPECT_FALSE(env.isMemberTypeAllowed(ModelType::COMPONENT, MemberType::INPUT));
    for (unsigned k = 0; k < MemberType::COUNT; ++k) {
        const auto kind = static_cast<MemberType::Value>(k);
        // INPUT is left out because the comparison below looks only at whether the method exists,
        // not at its availability.
        if (kind == MemberType::INPUT) continue;
        EXPECT_EQ(env.isMemberTypeAllowed(ModelType::COMPONENT, kind),
                  element->getMethod(MemberType::function(kind)) != nullptr) << MemberType::function(kind);
        EXPECT_EQ(env.isMemberTypeAllowed(ModelType::DOMAIN, kind),
                  domain->getMethod(MemberType::function(kind)) != nullptr) << MemberType::function(kind);
    }
    EXPECT_TRUE(env.isMemberTypeAllowed(ModelType::COMPONENT, MemberType::PARAMETER));
    EXPECT_TRUE(env.isMemberTypeAllowed(ModelType::COMPONENT, MemberType::NODE));
    // Whether a domain declares VARIABLE members follows from its builder's method "variable".
    EXPECT_EQ(env.isMemberTypeAllowed(ModelType::DOMAIN, MemberType::VARIABLE),
              domain->getMethod("variable") != nullptr);
    // The table is kept: later changes of the classes are not asked again.
    OBSetMethodAvailable(input, true);
    EXPECT_FALSE(env.isMemberTypeAllowed(ModelType::COMPONENT, MemberType::INPUT));
    // Kinds outside the tables are never allowed.
    EXPECT_FALSE(env.isMemberTypeAllowed(ModelType::COMPONENT, static_cast<MemberType::Value>(~0u)));
    EXPECT_FALSE(env.isMemberTypeAllowed(static_cast<ModelType::Value>(~0u), MemberType::PARAMETER));
    OBSetMethodAvailable(input, true);
}

TEST_F(Environment, AttributeFlagsAreAskedOnceAndQuotedForStringEnumerations) {
    OBClass* element = builderClass("RozizarAdizir.ElementSchemaBuilder");
    ASSERT_NE(element, nullptr);
    OBPropInfo* descriptor = element->getProperty("descriptor");
    ASSERT_NE(descriptor, nullptr);
    KqRuntimeEnvironment env;
    const std::uint16_t first = env.modelAttributeFlags(ModelType::COMPONENT, "descriptor");
    // Only the low byte, which says whether the attribute is allowed, matters here; quoting is
    // held in the byte above it.
    EXPECT_EQ(first & 0xFF, 1);
    // The answer is cached: a changed descriptor is not asked again.
    OBSetPropertySettable(descriptor, false);
    EXPECT_EQ(env.modelAttributeFlags(ModelType::COMPONENT, "descriptor"), first);
    // Answers are cached per environment, so a new one is needed to see that the property can no
    // longer be set.
    KqRuntimeEnvironment fresh;
    EXPECT_EQ(fresh.modelAttributeFlags(ModelType::COMPONENT, "descriptor"), 0);
    OBSetPropertySettable(descriptor, true);

    // A property whose elements are an enumeration of strings is quoted.
    EnumStringType choices("LangHostTestChoice");
    OBPropInfo* propagation = element->getProperty("propagation");
    ASSERT_NE(propagation, nullptr);
    // The property is handed the address of a local object, so the element type is set again below
    // before choices goes out of scope.
    OBSetPropertyElementType(propagation, &choices);
    KqRuntimeEnvironment quoted;
    // 257 is 256 + 1: the quoted flag in the high byte and the allowed flag in the low byte.
    EXPECT_EQ(quoted.modelAttributeFlags(ModelType::COMPONENT, "propagation"), 257);
    OBSetPropertyElementType(propagation, propagation->getDataType());
    // No property, or no class: neither allowed nor quoted.
    EXPECT_EQ(quoted.modelAttributeFlags(ModelType::COMPONENT, "NoSuchAttribute"), 0);
    EXPECT_EQ(quoted.memberAttributeFlags(static_cast<MemberType::Value>(~0u), "x"), 0);
}

TEST_F(Environment, BaseMembersComeFromTheKernelSchema) {
    cxArray* base = elementSchema("Base", {"p", "n"});
    ASSERT_NE(base, nullptr);
    cxSetArrayScope(base, 0);
    // Each call hands out a duplicate, so base stays with the test, can serve both resolutions,
    // and is destroyed only after the second.
    corvex_standin::interp::define("Base", [base](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxDuplicateArray(base);
    });
    KqRuntimeEnvironment env;
    Names names;
    env.visitSuperclassMembers("Derived", "Base", names);
    EXPECT_EQ(names.names, (std::vector<std::string>{"p", "n"}));
    // The model is no longer in progress: a second resolution works the same.
    Names again;
    env.visitSuperclassMembers("Derived", "Base", again);
    EXPECT_EQ(again.names, names.names);
    cxDestroyArray(base);
}

TEST_F(Environment, BaseThatIsNoSchemaIsRefused) {
    corvex_standin::interp::define("NotASchema", [](int, cxArray** plhs, int, cxArray**) {
        // A plain number is a valid result of the call but not a schema, so the refusal must come
        // from the check of the returned value.
        plhs[0] = cxCreateDoubleScalar(3);
    });
    KqRuntimeEnvironment env;
    Names names;
    try {
        env.visitSuperclassMembers("Derived", "NotASchema", names);
        // Reached only when the visit returns normally; without it a missing error would let the
        // test pass.
        FAIL() << "no error";
    } catch (pmu::Exception const& e) {
        EXPECT_EQ(std::string(e.id()), "dnvl:function:InvalidBaseclassType");
    }
}

TEST_F(Environment, CyclicBasesAreFoundWhileTheInnerBaseIsResolved) {
    // A's base is B and B's base is A: resolving B (inside A's resolution) asks for A again.
    KqRuntimeEnvironment env;
    Names names;
    std::string innerError;
    // Runs while A's base is being resolved and asks for A again through the same environment. It
    // holds references to locals of this test, so it may run only while they live; B is defined
    // anew further down.
    corvex_standin::interp::define("B", [&](int, cxArray** plhs, int, cxArray**) {
        try {
            env.visitSuperclassMembers("B", "A", names);
        } catch (pmu::MessageException const& e) {
            // The id is noted here and the exception passed on, so the outer resolution fails as
            // well.
            innerError = e.id();
            throw;
        }
        plhs[0] = cxCreateDoubleScalar(0);
    });
    // A returns a number, so if the cycle went unnoticed and A were evaluated, the inner error
    // would be about the base class type instead.
    corvex_standin::interp::define("A", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(0);
    });
    // Any error will do for the outer call; the exact id is checked where the cycle is found,
    // through innerError.
    EXPECT_NE(messageIdOf([&] { env.visitSuperclassMembers("A", "B", names); }), "");
    EXPECT_EQ(innerError, "dnvl:function:CyclicModelDependency");
    // Nothing stays in progress after the error.
    corvex_standin::interp::define("B", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(0);
    });
    // The same environment is used on purpose. Had the failed attempt left A or B marked as in
    // progress, this would report a cycle again; instead it gets as far as checking B's result, a
    // number.
    EXPECT_EQ(messageIdOf([&] { env.visitSuperclassMembers("A", "B", names); }),
              "dnvl:function:InvalidBaseclassType");
}

}  // namespace
