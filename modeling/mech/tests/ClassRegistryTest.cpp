// The class registry, block filters and kinematic-tree branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "corvex_standin/ut.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/machine/BlockFilter.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Branch.hpp"
#include "StubMechObj.hpp"

namespace {

namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;
using mechtest::StubFactory;
using mechtest::StubMechObj;

// Capture is switched on and the buffer emptied before each test, so a test that compares the
// whole captured text starts from nothing. The suites ClassRegistryTest and BranchTest are aliases
// of this fixture.
class CapturedOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ut::captureOutput(true);
        ut::clearCapturedOutput();
    }
    // Capture is a setting outside the fixture object, so it is turned off here to keep it from
    // carrying over into tests that do not use the fixture.
    void TearDown() override { ut::captureOutput(false); }
};

using ClassRegistryTest = CapturedOutputTest;

// Factories live for the whole process, as the registry expects.
StubFactory* newFactory() { return new StubFactory; }

TEST_F(ClassRegistryTest, LookupIsExactInCaseAndLength) {
    ClassRegistry& r = ClassRegistry::instance();
    // The registry is one instance shared by the whole process, and registering a name twice
    // raises an assertion, so "Body" is added only when nothing has registered it yet.
    if (!r.findFactory("Body")) {
        ASSERT_TRUE(r.registerClass("Body", CC_BodyName, newFactory()));
    }
    EXPECT_NE(r.findFactory("Body"), nullptr);
    // A near miss must give null, without an assertion: a change of case, a trailing space, an
    // empty name and a longer name that merely starts with "Body".
    EXPECT_EQ(r.findFactory("body"), nullptr);
    EXPECT_EQ(r.findFactory("Body "), nullptr);
    EXPECT_EQ(r.findFactory(""), nullptr);
    EXPECT_EQ(r.findFactory("BodyX"), nullptr);
}

TEST_F(ClassRegistryTest, DuplicateKeepsTheFirstAndIsListedOnce) {
    ClassRegistry& r = ClassRegistry::instance();
    StubFactory* first = newFactory();
    StubFactory* second = newFactory();
    ASSERT_TRUE(r.registerClass("DuplicateProbe", CC_JointName, first));
    // Counted after the first registration, so an equal count at the end shows that the refused
    // one added no name.
    std::size_t names = r.getClassNames().size();
    // Drops earlier output, so the searches below can only match text from the duplicate
    // registration.
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { r.registerClass("DuplicateProbe", CC_BodyName, second); }));
    EXPECT_NE(ut::capturedOutput().find("Assertion Failed res.second at line 90 of file \"classregistry\"."),
              std::string::npos);
    EXPECT_NE(ut::capturedOutput().find("duplicate classname"), std::string::npos);
    EXPECT_EQ(r.findFactory("DuplicateProbe"), first);
    EXPECT_EQ(r.getClassNames().size(), names);
    // The first call passed CC_JointName and the refused one CC_BodyName, so "Joint" shows that
    // the display name was not overwritten either.
    EXPECT_EQ(r.getDisplayName("DuplicateProbe"), "Joint");
    delete second;  // refused, so the registry does not hold it
}

TEST_F(ClassRegistryTest, LoadTimeRegistrationAnswersADuplicateWithFalse) {
    EXPECT_TRUE(registerClassAtLoad("LoadProbe", CC_GroundName, newFactory()));
    // The registry does not take a refused factory, so the test keeps ownership and frees it. The
    // accepted factory above is handed over and must not be freed here.
    std::unique_ptr<StubFactory> refused(newFactory());
    // Here a duplicate is reported through the return value, whereas registerClass raises an
    // assertion for it.
    EXPECT_FALSE(registerClassAtLoad("LoadProbe", CC_GroundName, refused.get()));
    const pmu::vector<pmu::string>& names = ClassRegistry::instance().getClassNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), pmu::string("LoadProbe")), 1);
}

TEST_F(ClassRegistryTest, NamesKeepRegistrationOrder) {
    ClassRegistry& r = ClassRegistry::instance();
    ASSERT_TRUE(r.registerClass("OrderProbeB", CC_BodyName, newFactory()));
    ASSERT_TRUE(r.registerClass("OrderProbeA", CC_BodyName, newFactory()));
    const pmu::vector<pmu::string>& names = r.getClassNames();
    ASSERT_GE(names.size(), 2u);
    // Only the last two entries are compared, because the shared registry may already hold names
    // from elsewhere. B is registered before A so that an alphabetical list would fail.
    EXPECT_EQ(names[names.size() - 2], "OrderProbeB");
    EXPECT_EQ(names.back(), "OrderProbeA");
}

TEST_F(ClassRegistryTest, DisplayNameIsFormattedOnceAndKept) {
    ClassRegistry& r = ClassRegistry::instance();
    ASSERT_TRUE(r.registerClass("DisplayProbe", CC_AngleDriverName, newFactory()));
    const pmu::string& first = r.getDisplayName("DisplayProbe");
    EXPECT_EQ(first, "Angle Driver");
    // Compares addresses, not text: a second call that built a new string would fail even if it
    // read "Angle Driver" again.
    EXPECT_EQ(&r.getDisplayName("DisplayProbe"), &first);
    ut::clearCapturedOutput();
    // Unlike findFactory, which answers an unknown name with null, getDisplayName raises an
    // assertion.
    EXPECT_TRUE(raisesAssertion([&] { r.getDisplayName("NotRegistered"); }));
    EXPECT_NE(ut::capturedOutput().find("iter != classMap.end() at line 121 of file \"classregistry\"."),
              std::string::npos);
}

// The block classes of the library with their display texts.
const std::pair<const char*, const char*> kLibraryClasses[] = {
    {"AngleDriver", "Angle Driver"},
    {"BearingJoint", "Bearing"},
    {"Body", "Body"},
    {"BodyActuatorForceTorque", "Body Actuator"},
    {"BodyActuatorMassInertia", "Variable Mass & Inertia Actuator"},
    {"BodySensor", "Body Sensor"},
    {"BranchingBar", "Mechanical Branching Bar"},
    {"ConstraintActuator", "Driver Actuator"},
    {"ConstraintSensor", "Constraint & Driver Sensor"},
    {"ConstantVelocity", "Velocity Driver"},
    {"CylindricalJoint", "Cylindrical"},
    {"DisassembledRevolute", "Disassembled Revolute"},
    {"DisassembledPrismatic", "Disassembled Prismatic"},
    {"DisassembledCylindrical", "Disassembled Cylindrical"},
    {"DisassembledSpherical", "Disassembled Spherical"},
    {"DistanceDriver", "Distance Driver"},
    {"Environment", "Machine Environment"},
    {"GearConstraint", "Gear Constraint"},
    {"Joint", "Joint"},
    {"JointActuator", "Joint Actuator"},
    {"Ground", "Ground"},
    {"InitialCondition", "Initial Condition"},
    {"InplaneJoint", "Inplane"},
    {"JointSensor", "Joint Sensor"},
    {"JointStictionActuator", "Joint Stiction Actuator"},
    {"LinearDriver", "Linear Driver"},
    {"MasslessRR", "Revolute-Revolute Massless Connector"},
    {"MasslessRS", "Revolute-Spherical Massless Connector"},
    {"MasslessSS", "Spherical-Spherical Massless Connector"},
    {"ParallelConstraint", "Parallel Constraint"},
    {"PlanarJoint", "Planar"},
    {"PointCurve", "Point-Curve Constraint"},
    {"ScrewJoint", "Screw"},
    {"SharedEnvironment", "Shared Environment"},
};

TEST_F(ClassRegistryTest, TheLibraryRegistersItsThirtyFourClassesOnceEach) {
    static_assert(sizeof kLibraryClasses / sizeof kLibraryClasses[0] == 34, "34 classes");
    ClassRegistry& r = ClassRegistry::instance();
    const pmu::vector<pmu::string>& names = r.getClassNames();
    for (const auto& c : kLibraryClasses) {
        // A count of 1 rules out both a missing class (0) and a double entry (2). The total size
        // is not checked, since other tests add probe names to the same registry.
        EXPECT_EQ(std::count(names.begin(), names.end(), pmu::string(c.first)), 1) << c.first;
        EXPECT_NE(r.findFactory(c.first), nullptr) << c.first;
        // Asking for the display name of an unregistered class would raise an assertion, so a
        // missing class is skipped here and the loop goes on to the rest.
        if (r.findFactory(c.first)) {
            EXPECT_EQ(r.getDisplayName(c.first), c.second) << c.first;
        }
    }
}

// ---- Block filters

struct FilterCase {
    // Becomes the last part of the generated test name, so it must be unique and hold only
    // letters, digits or underscores.
    const char* name;
    BlockFilter filter;
    bool appliesToNull;
    uint64_t objectClasses;  // bit c: applies to an object of class c
};

// complement() changes the filter in place. Taking a copy and returning it lets the case table
// build a complemented filter in a single expression.
BlockFilter complementOf(BlockFilter f) {
    f.complement();
    return f;
}

// Class lists end with NUM_MECH_CLASSES, which marks the end and is not a class itself. A list
// holding just NONE matches the null object and no real one.
const int kNoneOnly[] = {NONE, NUM_MECH_CLASSES};
const int kJointConstraint[] = {JOINT, CONSTRAINT, NUM_MECH_CLASSES};
const int kAll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, NUM_MECH_CLASSES};

class BlockFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(BlockFilterCases, AppliesToNullAndToEachClass) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(c.filter.applies(nullptr), c.appliesToNull);
    // Starts at 1 because class 0 has no object to test; the null check above covers it. That is
    // why the expected masks leave bit 0 clear.
    for (int cls = 1; cls < NUM_MECH_CLASSES; ++cls) {
        StubMechObj obj(nullptr, 0, static_cast<MechClass>(cls));
        EXPECT_EQ(c.filter.applies(&obj), ((c.objectClasses >> cls) & 1u) != 0) << mechClassName(cls);
    }
    BlockFilter copy(c.filter);
    EXPECT_EQ(copy.getMask(), c.filter.getMask());
}

// For ComplementOfJointConstraint, 0xFFFE stands for classes 1 to 15, and clearing JOINT and
// CONSTRAINT leaves 13. Null applies too, because NONE was not in the original list and the
// complement turns it on.
INSTANTIATE_TEST_SUITE_P(
    Filters, BlockFilterCases,
    ::testing::Values(FilterCase{"Empty", BlockFilter(), false, 0},
                      FilterCase{"NoneList", BlockFilter(kNoneOnly), true, 0},
                      FilterCase{"One", BlockFilter(BODY), false, 1u << BODY},
                      FilterCase{"ComplementOfJointConstraint", complementOf(BlockFilter(kJointConstraint)), true,
                                 0xFFFEu & ~((1u << JOINT) | (1u << CONSTRAINT))},
                      FilterCase{"AllSixteen", BlockFilter(kAll), true, 0xFFFEu},
                      FilterCase{"ComplementOfAll", complementOf(BlockFilter(kAll)), false, 0}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// An empty mask inverted must give 0xFFFF, just the sixteen class bits. A plain bitwise inversion
// of a wider integer would set the bits above them as well.
TEST(BlockFilter, ComplementKeepsHighBitsClear) {
    BlockFilter f;
    f.complement();
    EXPECT_EQ(f.getMask(), 0xFFFFu);
}

TEST_F(CapturedOutputTest, SeventeenClassesWithoutTerminatorAreRefused) {
    // The terminator stands at index 17, while in kAll it follows the sixteen classes at index 16.
    // Here index 16 holds another class, and that trips the assertion.
    const int tooMany[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2, NUM_MECH_CLASSES};
    BlockFilter f;
    EXPECT_TRUE(raisesAssertion([&] { f.addClasses(tooMany); }));
    EXPECT_NE(ut::capturedOutput().find("i != NUM_MECH_CLASSES at line 191 of file \"blockfilter\"."),
              std::string::npos);
    // The first sixteen classes stay in the mask after the assertion, so a refused list is not
    // rolled back.
    EXPECT_EQ(f.getMask(), 0xFFFFu);
}

// A plus marks a class the filter holds and a minus one it does not. NONE gets a line as well,
// which makes sixteen.
TEST_F(CapturedOutputTest, FilterPrintsOneLinePerClass) {
    BlockFilter(BODY).print();
    EXPECT_EQ(ut::capturedOutput(),
              "-NONE\n-BRANCHINGBAR\n+BODY\n-JOINT\n-GROUND\n-INERTIAL\n-BODYSENSOR\n-BODYACTUATOR\n"
              "-JOINTSENSOR\n-JOINTACTUATOR\n-JOINTICACTUATOR\n-CONSTRAINT\n-CONSTRAINTSENSOR\n"
              "-CONSTRAINTACTUATOR\n-ENVIRONMENT\n-SHAREDENVIRONMENT\n");
}

// ---- Branches

using BranchTest = CapturedOutputTest;

TEST_F(BranchTest, NewBranchPrintsEmptyCounts) {
    CBranch b(nullptr);
    b.print();
    // The node line is printed even without nodes: its leading tab is followed directly by the tab
    // before the closing brace.
    EXPECT_EQ(ut::capturedOutput(), "Branch {\n\tnNodes = 0\n\tnchildBranches = 0\n\t\t}\n");
}

TEST_F(BranchTest, NodesPrintInChainOrderWithFullWidthIndices) {
    CBranch b(nullptr);
    b.appendNode(3);
    b.appendNode(0);
    b.appendNode(std::size_t(1) << 33);  // wider than an int
    b.createChildBranch();
    b.print();
    // Each index is followed by a comma and a space, the last one too. 1 shifted left by 33 is
    // 8589934592; cut to 32 bits it would print as 0.
    EXPECT_EQ(ut::capturedOutput(),
              "Branch {\n\tnNodes = 3\n\tnchildBranches = 1\n\t3, 0, 8589934592, \t}\n");
    // A branch does not delete its children, so the test frees this one while the parent still
    // exists to hand out the pointer.
    delete b.getChildBranches().front();
}

// The links between parent and children are checked first, while all three exist. Then the parent
// is deleted and a child is used again.
TEST(Branch, ChildrenInCreationOrderOutliveTheirParent) {
    CBranch* parent = new CBranch(nullptr);
    CBranch* c1 = parent->createChildBranch();
    CBranch* c2 = parent->createChildBranch();
    ASSERT_EQ(parent->getChildBranches().size(), 2u);
    EXPECT_EQ(parent->getChildBranches().front(), c1);
    EXPECT_EQ(parent->getChildBranches().back(), c2);
    EXPECT_EQ(c1->getParent(), parent);
    EXPECT_EQ(c2->getParent(), parent);
    EXPECT_FALSE(parent->isLeaf());
    EXPECT_TRUE(c1->isLeaf());
    EXPECT_EQ(parent->getEngineBranch(), nullptr);
    delete parent;
    c1->appendNode(7);  // still alive
    EXPECT_EQ(c1->getNodes().size(), 1u);
    // Deleting the parent left both children alone, so each must be freed here, exactly once.
    delete c1;
    delete c2;
}

}  // namespace
