// The package "pmimport" as the host sees it after loading libcadbind: its classes in order,
// their method infos and flags, the empty function table, and out-of-memory while registering.
#include "HostSession.hpp"

#include <cstring>
#include <stdexcept>

namespace {

using namespace cadbind_test;

// One row of the expected package; the tests below compare it with what the host finds after
// loading.
struct ClassCase {
    const char* name;
    // Counts method infos, not names: constructors, statics and each further signature are
    // included, such as both setType entries of Joint.
    std::size_t methods;
    // Compared as a list, so the names must stand in the order in which the class lists them.
    std::vector<const char*> statics;
};

// The rows must keep the order of the package's class list, since the names are compared in
// sequence. The method counts add up to 113 and the statics to 4.
const std::vector<ClassCase>& classes() {
    static const std::vector<ClassCase> table = {
        {"KNBase", 9, {}},      {"Body", 20, {}},      {"BodyRef", 3, {}},
        {"Frame", 20, {}},      {"FrameRef", 3, {}},   {"Ground", 2, {}},
        {"Joint", 16, {"knCreateWeldJoint", "knCreateSixDOFJoint"}},
        {"Link", 1, {}},        {"Primitive", 8, {}},  {"KNModel", 5, {"readFromXML"}},
        {"Subsystem", 23, {"dynamiccast"}},            {"SubsystemRef", 3, {}}};
    return table;
}

TEST(Package, ListsTwelveClassesInOrderWith113MethodInfosAndFourStatics) {
    Session session;
    EXPECT_EQ(session.host.initializeResult(), 1);
    // The package offers classes only, so the function table that the host receives has no
    // entries.
    EXPECT_EQ(session.host.rowCount(), 0u);
    EXPECT_EQ(session.host.table().count, 0u);
    qobs::COSPackage* package = qobs::COSPackage::getPackageInterface(qobs::COSNameID("pmimport"));
    ASSERT_NE(package, nullptr);
    EXPECT_STREQ(package->getPackageInfo()->getName(), "pmimport");
    EXPECT_TRUE(package->getPackageInfo()->isLocked());
    std::vector<std::string> expected;
    for (const ClassCase& c : classes()) expected.push_back(c.name);
    EXPECT_EQ(package->getClassNames(), expected);

    std::size_t methods = 0, statics = 0;
    for (const ClassCase& c : classes()) {
        SCOPED_TRACE(c.name);
        // Classes are looked up by their full name with the package, while the class info below
        // reports the short name.
        qobs::COSClass* cls = qobs::COSClass::getClass(qobs::COSNameID(Session::cls(c.name)));
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->getMethodInfos().size(), c.methods);
        methods += cls->getMethodInfos().size();
        std::vector<std::string> ownStatics;
        for (qobs::COSMethodInfo* m : cls->getMethodInfos()) {
            // Holds for constructors and static methods too, not only for methods that take an
            // object first.
            EXPECT_TRUE(m->isFirstArgDispatch());
            EXPECT_EQ(m->getDescription(), nullptr);
            if (m->isStatic()) ownStatics.push_back(m->getName());
            // A constructor declares one output of its own class; an instance method takes
            // its object first.
            const qobs::COSMethodSignature* s = m->getMethodSignature();
            // A constructor is known by having the short name of its class and is not marked
            // static. It must be sorted out first, because one such as Link's takes no inputs and
            // has no first type to check.
            if (std::strcmp(m->getName(), c.name) == 0) {
                EXPECT_EQ(s->getOutputCount(), 1);
                EXPECT_STREQ(s->getOutputTypeName(0).getName(), Session::cls(c.name).c_str());
            } else if (!m->isStatic()) {
                EXPECT_STREQ(s->getInputTypeName(0).getName(), Session::cls(c.name).c_str());
            }
        }
        statics += ownStatics.size();
        EXPECT_EQ(ownStatics, std::vector<std::string>(c.statics.begin(), c.statics.end()));
        const std::vector<qobs::COSNameID>& supers = cls->getSuperclassNames();
        // KNBase is the root, and the other classes derive from it directly, with no second
        // superclass.
        if (std::string(c.name) == "KNBase") {
            EXPECT_TRUE(supers.empty());
        } else {
            ASSERT_EQ(supers.size(), 1u);
            EXPECT_STREQ(supers[0].getName(), "pmimport.KNBase");
        }
        const qobs::COSClassInfo* info = cls->getClassInfo();
        EXPECT_STREQ(info->getName(), c.name);
        EXPECT_EQ(std::string(info->getDescription()),
                  std::string("This is the COSClassInfo class for the C++ class : ") + c.name);
        EXPECT_STREQ(info->getDetailedDescription(), info->getDescription());
        EXPECT_TRUE(info->isHandleClass());
        EXPECT_TRUE(info->isInstanceLeaf());
        EXPECT_TRUE(info->isConstructedOnLoad());
        EXPECT_FALSE(info->canThisClassContainOtherClass());
        EXPECT_EQ(info->getConnectAccess(), 2);
    }
    EXPECT_EQ(methods, 113u);
    EXPECT_EQ(statics, 4u);
}

TEST(Package, TheHostUnloadRemovesThePackageAndItsInstances) {
    // The test compares with this starting count, so instances left over from elsewhere do not
    // disturb it.
    long before = sq::liveInstances();
    {
        // The inner scope ends the session, which unloads the library; the checks after it see the
        // state that the unload left.
        Session session;
        session.make("Body", {session.text("b"), Session::num(1), session.text("kg"), session.identity(),
                              session.text("kg*m^2"), Session::num(1), session.text("m^3"),
                              Session::num(1), session.text("m^2"), session.text("")});
        EXPECT_EQ(sq::liveInstances(), before + 1);
    }
    EXPECT_EQ(sq::liveInstances(), before);
    EXPECT_EQ(qobs::COSPackage::getPackageInterface(qobs::COSNameID("pmimport")), nullptr);
}

TEST(Package, NoMemoryForThePackageInfoRefusesTheLibrary) {
    // The first allocation after this call fails, so loading must stop before the package is
    // registered.
    corvex_standin::ut::failAllocationAt(1);
    EXPECT_THROW(Session session, corvex_standin::cxe::HostLoadError);
    // Ends the forced failures, so that they cannot reach the lookup below or later tests.
    corvex_standin::ut::failAllocationsFrom(0);
    EXPECT_EQ(qobs::COSPackage::getPackageInterface(qobs::COSNameID("pmimport")), nullptr);
}

// The session comes first, because loading must succeed; the failure is meant for the building of
// Joint, which happens at its lookup.
TEST(Package, NoMemoryForAMethodInfoLeavesTheClassUnbuiltUntilTheNextLookup) {
    Session session;
    corvex_standin::ut::failAllocationAt(3);
    EXPECT_THROW(qobs::COSClass::getClass(qobs::COSNameID("pmimport.Joint")), qobs::COSOutOfMemoryException);
    corvex_standin::ut::failAllocationsFrom(0);
    qobs::COSClass* joint = qobs::COSClass::getClass(qobs::COSNameID("pmimport.Joint"));
    ASSERT_NE(joint, nullptr);
    // The full count shows that the second lookup built the class anew, with no methods missing or
    // doubled from the failed attempt.
    EXPECT_EQ(joint->getMethodInfos().size(), 16u);
}

}  // namespace
