/*
 * Checks which joint a CAD translation derives from the mates between two parts, where the joint's
 * two frames end up, and what the report says when the mates cannot be solved. Most tests go
 * through the Inference fixture: it builds a small model, a test adds mates to it, translate()
 * runs a whole translation, and the test inspects the joint, the result code and the report. Mates
 * accumulate in the top model, so a test that translates several mate sets clears top->constrains
 * between them. The last two tests skip the translation and drive ConstrainToJoint and
 * checkSerialCombination directly.
 */
#include "AssemblyBuilder.hpp"

#include "cadimport/translate/Cad2KN.hpp"
#include "cadimport/translate/ConstrainToJoint.hpp"

using namespace pmi_toolkit;
using namespace cadtr;

namespace {

// Closes each report entry. The newline belongs to it, so expected reports are built by plain
// concatenation with nothing added between entries.
const std::string kRule = std::string(81, '-') + "\n";
// One component of the unit vector along (1, 1, 1), the axis expected on a weld.
const double kInvSqrt3 = 0.5773502691896258;

// Base (fixed, at the origin) and Arm (at z = 2) in one top model; mates go from Base to Arm,
// their points and directions in each part's own coordinates.
class Inference : public TranslateTest {
protected:
    // The third value given to makeModel for the Arm puts its centre of gravity at local z = 1.
    // With the Arm placed at z = 2, that is z = 3 in top coordinates, which keeps the centre
    // distinguishable from the part's origin.
    Inference()
        : top(makeModel("Top")), baseModel(makeModel("BasePart")),
          armModel(makeModel("ArmPart", {{0, 0, 1}})) {
        baseRef = place(top, "Base", "B7", baseModel, {{0, 0, 0}}, true);
        armRef = place(top, "Arm", "A3", armModel, {{0, 0, 2}});
        onBase = comp({baseRef});
        onArm = comp({armRef});
    }

    // Side 1 is the Base and side 2 the Arm, so loc1 and axis1 are in Base coordinates and loc2
    // and axis2 in Arm coordinates. An Arm point lands 2 higher in the top model: local (0, 0, -2)
    // is the top origin.
    void mate(const std::string& name, int kind, int g1, int g2, Vec loc1, Vec axis1, Vec loc2,
              Vec axis2) {
        addMate(top, name, kind, &onBase, &onArm, g1, g2, loc1, axis1, loc2, axis2);
    }

    // Translates and returns the joint between Base and Arm (empty when there is none).
    boost::shared_ptr<Joint> translate() {
        // A fresh translator per call, so code, model and report describe the latest run only,
        // even when a test translates repeatedly.
        Cad2KN translator(top, "test", "cad", "today", "me", "Model");
        code = translator.convertToKNModel();
        model = translator.getKNModel();
        report = translator.getReport();
        // An empty result therefore has two causes, no model or no joint of that name. Tests that
        // expect a joint under another name ignore the result and search the model themselves.
        if (!model)
            return boost::shared_ptr<Joint>();
        return jointNamed(*model->getTopSubsystem(), "Base--Arm");
    }

    // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails; the
    // calling test carries on with its next check.
    static void expectFramePosition(const boost::shared_ptr<FrameRef>& side, double x, double y,
                                    double z) {
        ASSERT_TRUE(side && side->getFrame());
        expectVec(side->getFrame()->getPosition(), x, y, z);
    }

    boost::shared_ptr<CadModel> top, baseModel, armModel;
    boost::shared_ptr<CadModelRef> baseRef, armRef;
    // mate() passes the addresses of these two, so they are fixture members and live as long as
    // the test rather than as long as one call.
    AssemComp onBase, onArm;
    PmitError code = -1;
    boost::shared_ptr<KNModel> model;
    std::string report;
};

const Vec kO = {{0, 0, 0}}, kX = {{1, 0, 0}}, kY = {{0, 1, 0}}, kZ = {{0, 0, 1}};
const Vec kMinusX = {{-1, 0, 0}}, kMinusY = {{0, -1, 0}}, kMinusZ = {{0, 0, -1}};

TEST_F(Inference, RevoluteFromCoincidentAxes) {
    // Cylinder axes through x = 1 (the Arm's at its local z = 1, top z = 3); planes at z = 1.
    mate("Concentric1", PMIT_CONSTRAIN_CONCENTRIC, PMIT_GEOM_CYLINDER, PMIT_GEOM_CYLINDER,
         {{1, 0, 0}}, kZ, {{1, 0, 1}}, kZ);
    // The plane points lie off the cylinder axis on purpose: (3, 4, 1) on the Base, and (5, -1,
    // -1) on the Arm, which is (5, -1, 1) in the top model. The expected frame position (1, 0, 1)
    // is none of the four mate points, so it has to come from intersecting the axis with the
    // plane.
    mate("Coincident1", PMIT_CONSTRAIN_COINCIDENT, PMIT_GEOM_PLANE, PMIT_GEOM_PLANE,
         {{3, 4, 1}}, kZ, {{5, -1, -1}}, kMinusZ);
    boost::shared_ptr<Joint> joint = translate();
    ASSERT_TRUE(joint);
    EXPECT_EQ(code, PMIT_OK);
    EXPECT_EQ(report, "");
    EXPECT_EQ(joint->getType(), PMIT_JOINT_SIMPLE);
    ASSERT_EQ(primitiveTypes(*joint), std::vector<PmitPrimType>{PMIT_PRIM_REVOLUTE});
    EXPECT_LT(crossLength(joint->getPrimitiveAt(0)->getAxis(), 0, 0, 1), 1e-12);
    EXPECT_EQ(joint->getPrimitiveAt(0)->getRefFrame(), "WORLD");
    // The ID puts the follower's reference ID first and the base's second, the reverse of the
    // joint's name "Base--Arm".
    EXPECT_EQ(joint->getNodeID(), "A3:-:B7");
    EXPECT_EQ(joint->getStatus(), "");
    // Where the axis meets the mated planes.
    expectFramePosition(joint->getBaseFrame(), 1, 0, 1);
    expectFramePosition(joint->getFollowerFrame(), 1, 0, 1);
    // A generated frame's ID is the joint's ID, then "::", then the ID of the part on that side
    // with the "(AUTOGEN)" suffix.
    EXPECT_EQ(joint->getBaseFrame()->getFrame()->getNodeID(), "A3:-:B7::B7(AUTOGEN)");
}

// Three parts each mated at one point of the fixed part: three joints, each held at its own
// mate point on the fixed side, none moved by a later one.
TEST_F(Inference, MatesToTheFixedPartKeepTheirOwnPoints) {
    boost::shared_ptr<CadModelRef> arm2 = place(top, "Arm2", "A4", makeModel("Arm2Part"), {{0, 5, 0}});
    boost::shared_ptr<CadModelRef> arm3 = place(top, "Arm3", "A5", makeModel("Arm3Part"), {{0, 0, -4}});
    const AssemComp onArm2 = comp({arm2}), onArm3 = comp({arm3});
    const AssemComp* followers[3] = {&onArm, &onArm2, &onArm3};
    // The same points in the Base's and in each arm's own coordinates.
    const Vec points[3] = {{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
    // Each entry is the top-level point minus that arm's placement: (1, 0, 0) - (0, 0, 2) = (1, 0,
    // -2), (0, 1, 0) - (0, 5, 0) = (0, -4, 0), and (0, 0, 1) - (0, 0, -4) = (0, 0, 5). The mates
    // thus already hold where the parts stand.
    const Vec onArms[3] = {{{1, 0, -2}}, {{0, -4, 0}}, {{0, 0, 5}}};
    for (int k = 0; k < 3; ++k)
        addMate(top, "Point" + std::to_string(k), PMIT_CONSTRAIN_COINCIDENT, &onBase,
                followers[k], PMIT_GEOM_POINT, PMIT_GEOM_POINT, points[k], kZ, onArms[k], kZ);
    // The returned joint covers the first arm only, so the three joints are looked up by name
    // below.
    translate();
    ASSERT_TRUE(model);
    EXPECT_EQ(report, "");
    const char* names[3] = {"Base--Arm", "Base--Arm2", "Base--Arm3"};
    boost::shared_ptr<Frame> fixedSides[3];
    for (int k = 0; k < 3; ++k) {
        boost::shared_ptr<Joint> joint = jointNamed(*model->getTopSubsystem(), names[k]);
        ASSERT_TRUE(joint) << names[k];
        EXPECT_EQ(primitiveTypes(*joint), std::vector<PmitPrimType>{PMIT_PRIM_SPHERICAL});
        fixedSides[k] = joint->getBaseFrame()->getFrame();
    }
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(fixedSides[k]);
        expectVec(fixedSides[k]->getPosition(), points[k].v[0], points[k].v[1], points[k].v[2]);
    }
    // Compares pointers, not positions: neighbouring joints must own separate Frame objects on the
    // fixed part, since a shared one could hold only one of the mate points.
    EXPECT_NE(fixedSides[0], fixedSides[1]);
    EXPECT_NE(fixedSides[1], fixedSides[2]);
}

// Planes with normals x and y leave one freedom, sliding along z, and no rotation.
TEST_F(Inference, PrismaticFromTwoPairsOfPlanes) {
    mate("PlaneX", PMIT_CONSTRAIN_COINCIDENT, PMIT_GEOM_PLANE, PMIT_GEOM_PLANE, kO, kX,
         {{0, 0, 3}}, kMinusX);
    mate("PlaneY", PMIT_CONSTRAIN_COINCIDENT, PMIT_GEOM_PLANE, PMIT_GEOM_PLANE, {{0, 2, 0}}, kY,
         {{4, 2, 0}}, kMinusY);
    boost::shared_ptr<Joint> joint = translate();
    ASSERT_TRUE(joint);
    EXPECT_EQ(code, PMIT_OK);
    ASSERT_EQ(primitiveTypes(*joint), std::vector<PmitPrimType>{PMIT_PRIM_PRISMATIC});
    EXPECT_LT(crossLength(joint->getPrimitiveAt(0)->getAxis(), 0, 0, 1), 1e-12);
    // The first mate's points differ along the free direction only: base and follower.
    expectFramePosition(joint->getBaseFrame(), 0, 0, 0);
    // Both frames come from the first mate, PlaneX: its Arm point (0, 0, 3) is z = 5 in the top
    // model. PlaneY would have given (0, 2, 0) and (4, 2, 2) instead.
    expectFramePosition(joint->getFollowerFrame(), 0, 0, 5);
}

// Three planes with independent normals: the first two leave only sliding along z, and the third
// takes that away. Nothing is left free, so this weld is a solved result and the report stays
// empty, unlike the fallback welds further down.
TEST_F(Inference, WeldFromFullyConstrainedPair) {
    mate("PlaneX", PMIT_CONSTRAIN_COINCIDENT, PMIT_GEOM_PLANE, PMIT_GEOM_PLANE, {{1, 2, 3}}, kX,
         {{1, 2, 1}}, kMinusX);
    mate("PlaneY", PMIT_CONSTRAIN_COINCIDENT, PMIT_GEOM_PLANE, PMIT_GEOM_PLANE, kO, kY, kO,
         kMinusY);
    mate("PlaneZ", PMIT_CONSTRAIN_COINCIDENT, PMIT_GEOM_PLANE, PMIT_GEOM_PLANE, kO, kZ,
         {{0, 0, -2}}, kMinusZ);
    boost::shared_ptr<Joint> joint = translate();
    ASSERT_TRUE(joint);
    EXPECT_EQ(code, PMIT_OK);
    EXPECT_EQ(report, "");
    EXPECT_EQ(joint->getType(), PMIT_JOINT_WELD);
    ASSERT_EQ(primitiveTypes(*joint), std::vector<PmitPrimType>{PMIT_PRIM_WELD});
    // A weld has no free direction to supply an axis, so a fixed diagonal unit vector is expected.
    expectVec(joint->getPrimitiveAt(0)->getAxis(), kInvSqrt3, kInvSqrt3, kInvSqrt3);
    // The point of the first mate again; the other two mates have theirs on the Base at its
    // origin.
    expectFramePosition(joint->getBaseFrame(), 1, 2, 3);
}

TEST_F(Inference, LockMateIsAWeld) {
    // The plane and cylinder kinds play no part in the result: a lock removes every freedom
    // whatever geometry it names.
    mate("Lock1", PMIT_CONSTRAIN_LOCK, PMIT_GEOM_PLANE, PMIT_GEOM_CYLINDER, kO, kZ, kO, kZ);
    boost::shared_ptr<Joint> joint = translate();
    ASSERT_TRUE(joint);
    EXPECT_EQ(code, PMIT_OK);
    EXPECT_EQ(report, "");
    EXPECT_EQ(joint->getType(), PMIT_JOINT_WELD);
    EXPECT_EQ(joint->getStatus(), "");

    // Geometry kinds out of range still end the scan, lock or not.
    top->constrains.clear();
    mate("Lock2", PMIT_CONSTRAIN_LOCK, 9, 9, kO, kZ, kO, kZ);
    joint = translate();
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->getType(), PMIT_JOINT_WELD);
    // The joint type cannot tell the two runs apart, as both give a weld. Only the report shows
    // that the second weld is the fallback.
    EXPECT_NE(report.find("Unsupported geometry type"), std::string::npos);
}

TEST_F(Inference, FreePairGetsSixDofJoint) {
    boost::shared_ptr<Joint> joint = translate();
    // With no mate there is nothing to join Base and Arm directly. The Arm is instead tied to the
    // root body by a joint that leaves it fully free: three translations plus a spherical joint's
    // three rotations.
    EXPECT_FALSE(joint);
    boost::shared_ptr<Joint> free = jointNamed(*model->getTopSubsystem(), "RootPart--Arm");
    ASSERT_TRUE(free);
    EXPECT_EQ(primitiveTypes(*free),
              (std::vector<PmitPrimType>{PMIT_PRIM_PRISMATIC, PMIT_PRIM_PRISMATIC,
                                         PMIT_PRIM_PRISMATIC, PMIT_PRIM_SPHERICAL}));
    EXPECT_EQ(free->getNodeID(), "A3:-:RootPart");
    // From the root body's CG frame (the top model's centre) to the Arm's CG.
    expectFramePosition(free->getBaseFrame(), 0, 0, 0);
    // Placement z = 2 plus the local centre of gravity at z = 1.
    expectFramePosition(free->getFollowerFrame(), 0, 0, 3);
}

// One mate and the primitives expected from it, in order. The numbers go to mate() unchanged, and
// the labels tell what they select: geometry 0 is a point, 1 a line, 2 a plane and 5 a circle.
struct OutcomeCase {
    const char* label;
    int kind, g1, g2;
    std::vector<PmitPrimType> primitives;
};

TEST_F(Inference, SingleMateOutcomes) {
    // The primitives add up to the freedom the mate leaves. Coincident points keep three
    // rotations, coincident lines keep sliding and turning along one axis, and planes keep two
    // slides and a turn. Parallel lines fix direction only, so all three translations remain
    // beside one rotation.
    const OutcomeCase cases[] = {
        {"point point: spherical", 0, 0, 0, {PMIT_PRIM_SPHERICAL}},
        {"circle circle: revolute", 0, 5, 5, {PMIT_PRIM_REVOLUTE}},
        {"line line: cylindrical", 0, 1, 1, {PMIT_PRIM_PRISMATIC, PMIT_PRIM_REVOLUTE}},
        {"plane plane: planar",
         0,
         2,
         2,
         {PMIT_PRIM_PRISMATIC, PMIT_PRIM_PRISMATIC, PMIT_PRIM_REVOLUTE}},
        {"parallel lines",
         3,
         1,
         1,
         {PMIT_PRIM_PRISMATIC, PMIT_PRIM_PRISMATIC, PMIT_PRIM_PRISMATIC, PMIT_PRIM_REVOLUTE}},
    };
    for (const OutcomeCase& c : cases) {
        // The model is shared by the rows; without this the earlier rows' mates would be solved
        // together with the current one.
        top->constrains.clear();
        // The Arm point (0, 0, -2) is the top origin, so both mate points coincide and both
        // directions are z. Every row starts from geometry that already satisfies its mate.
        mate("M", c.kind, c.g1, c.g2, kO, kZ, {{0, 0, -2}}, kZ);
        boost::shared_ptr<Joint> joint = translate();
        ASSERT_TRUE(joint) << c.label;
        EXPECT_EQ(code, PMIT_OK) << c.label;
        EXPECT_EQ(report, "") << c.label;
        EXPECT_EQ(primitiveTypes(*joint), c.primitives) << c.label;
    }
}

TEST_F(Inference, DistanceBetweenPointsIsMasslessConnector) {
    // A fixed distance between two points acts like a rod with a ball joint at either end, hence
    // two spherical primitives. The frames must stay apart at their own points here, whereas a
    // solved revolute has both at one place.
    mate("Distance1", PMIT_CONSTRAIN_DISTANCE, PMIT_GEOM_POINT, PMIT_GEOM_POINT, {{1, 0, 0}}, kZ,
         {{0, 1, 0}}, kZ);
    boost::shared_ptr<Joint> joint = translate();
    ASSERT_TRUE(joint);
    EXPECT_EQ(code, PMIT_OK);
    EXPECT_EQ(report, "");
    EXPECT_EQ(joint->getType(), PMIT_JOINT_MASSLESS);
    EXPECT_EQ(joint->getTypeName(), "MasslessConnector");
    EXPECT_EQ(primitiveTypes(*joint),
              (std::vector<PmitPrimType>{PMIT_PRIM_SPHERICAL, PMIT_PRIM_SPHERICAL}));
    // The two mate points in top coordinates.
    expectFramePosition(joint->getBaseFrame(), 1, 0, 0);
    expectFramePosition(joint->getFollowerFrame(), 0, 1, 2);
}

// One set of mates that cannot be turned into a joint, with the texts expected in the report and
// in the joint's status.
struct FallbackCase {
    const char* label;
    std::vector<std::vector<int>> mates;  // kind, g1, g2 per mate
    const char* constrainName;             // of the report entry
    // The complete text when status is set. When status is null, the test appends the sentence
    // about the added weld itself.
    const char* details;
    // The name of the mate that stopped the scan, or null when every mate was accepted singly but
    // their combined freedoms have no supported joint.
    const char* status;
};

TEST_F(Inference, FallbacksWeldAndReport) {
    const std::string weldAdded = "A weld joint has been added between the constrained parts.";
    const std::string cannot =
        "The Kinetra CAD translator cannot solve for the CAD constraint between BasePart and "
        "ArmPart.\n ";
    const std::string couldNot =
        "Could not solve for constraint between BasePart and ArmPart because of CAD constrain ";
    // Rows with a null status fail only after the mates are combined, so the entry names "<All
    // constrains>". The others stop at a particular mate, and the entry names that one: a second
    // point-point mate fails as M1, and a tangent after two good mates as M2. In the row where
    // both kind and geometry are out of range, the geometry message is expected, so geometry is
    // checked first.
    const FallbackCase cases[] = {
        {"tangent", {{4, 2, 3}}, "M0", "Unknown", "M0"},
        {"perpendicular lines",
         {{2, 1, 1}},
         "<All constrains>",
         "Two sequential revolute joints are not supported.",
         nullptr},
        {"concentric cylinder point",
         {{1, 3, 0}},
         "<All constrains>",
         "Serial combination(s) of a prismatic and a spherical joint are not supported.",
         nullptr},
        {"distance point plane",
         {{5, 0, 2}},
         "<All constrains>",
         "Serial combination(s) of prismatic and spherical joints are not supported.",
         nullptr},
        {"two point-point mates",
         {{0, 0, 0}, {0, 0, 0}},
         "M1",
         "More than one point-point constrain is not supported. A weld joint has been added "
         "between the constrained parts.",
         "M1"},
        {"connector among others",
         {{0, 2, 2}, {5, 0, 0}},
         "M1",
         "Massless connector is not supported if there are more than one constrain between "
         "parts. A weld joint has been added between the constrained parts.",
         "M1"},
        {"kind and geometry out of range",
         {{8, 6, 0}},
         "M0",
         "Unsupported geometry type for one or more constrained parts. A weld joint has been "
         "added between the constrained parts.",
         "M0"},
        {"kind out of range",
         {{-1, 0, 0}},
         "M0",
         "Unsupported constrain type. A weld joint has been added between the constrained "
         "parts.",
         "M0"},
        {"unsupported after two good mates",
         {{0, 2, 2}, {1, 3, 3}, {4, 3, 3}},
         "M2",
         "Unknown",
         "M2"},
    };
    for (const FallbackCase& c : cases) {
        top->constrains.clear();
        // Names follow the index, which lets the expected report tell which mate in a row was
        // blamed.
        for (size_t i = 0; i < c.mates.size(); ++i)
            mate("M" + std::to_string(i), c.mates[i][0], c.mates[i][1], c.mates[i][2], kO, kZ,
                 kO, kZ);
        boost::shared_ptr<Joint> joint = translate();
        ASSERT_TRUE(joint) << c.label;
        // Falling back to a weld is not a failure of the translation; the problem shows only in
        // the report and the joint's status.
        EXPECT_EQ(code, PMIT_OK) << c.label;
        EXPECT_EQ(joint->getType(), PMIT_JOINT_WELD) << c.label;
        // Picks the wording for both texts below: a mate rejected during the scan, or a
        // combination rejected after it.
        const bool scan = c.status != nullptr;
        const std::string details = scan ? std::string(c.details) : c.details + weldAdded;
        // The whole report is compared, so a row must yield exactly one entry, even when it has
        // several mates.
        EXPECT_EQ(report, "Constrained Parts: BasePart, ArmPart\nConstrain Name: " +
                              std::string(c.constrainName) + "\nError Details: " + details +
                              "\n" + kRule)
            << c.label;
        EXPECT_EQ(joint->getStatus(), scan ? couldNot + c.status : cannot + c.details)
            << c.label;
        // The weld sits at the base side's point: the Base's centre of gravity.
        expectFramePosition(joint->getFollowerFrame(), 0, 0, 0);
    }
}

TEST_F(Inference, AbsentComponentSidesAndNodeIds) {
    // A mate from the assembly itself (no component) to the Arm: side 1 is the root body.
    addMate(top, "FromTop", PMIT_CONSTRAIN_COINCIDENT, nullptr, &onArm, PMIT_GEOM_POINT,
            PMIT_GEOM_POINT, kO, kZ, {{0, 0, -2}}, kZ);
    // The joint here hangs from the root body, not the Base, so the lookup for "Base--Arm" inside
    // translate() is of no use and its result is dropped.
    translate();
    boost::shared_ptr<Joint> joint = jointNamed(*model->getTopSubsystem(), "RootPart--Arm");
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->getNodeID(), ":-:RootPart");
    EXPECT_EQ(primitiveTypes(*joint), std::vector<PmitPrimType>{PMIT_PRIM_SPHERICAL});

    ConstrainToJoint group(top, AssemComp());
    ModelNodes nodes(top);
    // The first argument goes before ":-:" and the second after it, so the follower is passed
    // first to get the ID seen on translated joints.
    EXPECT_EQ(group.makeJointNodeId(nodes, &onArm, &onBase), "A3:-:B7");
    EXPECT_EQ(group.makeJointNodeId(nodes, nullptr, &onBase), ":-:B7");
    const AssemComp empty;
    // An empty component path and a null pointer give the same result, an empty part beside the
    // separator.
    EXPECT_EQ(group.makeJointNodeId(nodes, &empty, nullptr), ":-:");
}

TEST_F(Inference, SideWithoutNodeGetsNoJointButAReportEntry) {
    // A component whose reference is not placed in this tree leads to no mechanism node.
    boost::shared_ptr<CadModel> stray = makeModel("StrayPart");
    boost::shared_ptr<CadModel> elsewhere = makeModel("Elsewhere");
    // The reference belongs to a separate model that is never placed under top, so the mate names
    // a real part for which the translated tree has no node.
    boost::shared_ptr<CadModelRef> strayRef = place(elsewhere, "Stray", "S1", stray);
    const AssemComp onStray = comp({strayRef});
    addMate(top, "Dangling", PMIT_CONSTRAIN_COINCIDENT, &onBase, &onStray, PMIT_GEOM_PLANE,
            PMIT_GEOM_PLANE, kO, kZ, kO, kZ);
    translate();
    ASSERT_TRUE(model);
    // The lost mate is reported, yet the translation as a whole still succeeds.
    EXPECT_EQ(code, PMIT_OK);
    EXPECT_EQ(report,
              "Constrained Parts: BasePart, StrayPart\nConstrain Name: Dangling\nError Details: "
              "A constrained part is not part of the translated mechanism. No joint has been "
              "added between the constrained parts.\n" +
                  kRule);
    // The exact list proves that nothing was added for the mate. The Arm has no mate here, so it
    // gets its free joint to the root body.
    EXPECT_EQ(jointNames(*model->getTopSubsystem()),
              (std::vector<std::string>{"RootPart--Base", "RootGround--RootPart",
                                        "RootPart--Arm"}));
}

TEST_F(Inference, SidesOnOneRigidBodyNeedNoJoint) {
    // Two parts of a rigid sub-assembly mated from the top model: both sides are its body.
    boost::shared_ptr<CadModel> rigid = makeModel("RigidPart");
    boost::shared_ptr<CadModelRef> rigidRef = place(top, "Rigid", "G", rigid, {{5, 0, 0}});
    boost::shared_ptr<CadModelRef> p = place(rigid, "P", "p", makeModel("PPart"));
    boost::shared_ptr<CadModelRef> q = place(rigid, "Q", "q", makeModel("QPart"));
    // Each path has two steps, first the sub-assembly in top and then the part inside it. The
    // shared first step is what brings both sides to one body.
    const AssemComp onP = comp({rigidRef, p}), onQ = comp({rigidRef, q});
    // A tangent between a plane and a cylinder normally ends in a fallback weld and a report
    // entry. The empty report expected below shows that sides on the same body are dropped before
    // the mate is judged at all.
    addMate(top, "Inside", PMIT_CONSTRAIN_TANGENT, &onP, &onQ, PMIT_GEOM_PLANE,
            PMIT_GEOM_CYLINDER, kO, kZ, kO, kZ);
    // And a mate with no component on either side: the top's root body twice.
    addMate(top, "Nowhere", PMIT_CONSTRAIN_COINCIDENT, nullptr, nullptr, PMIT_GEOM_PLANE,
            PMIT_GEOM_PLANE, kO, kZ, kO, kZ);
    translate();
    ASSERT_TRUE(model);
    EXPECT_EQ(report, "");
    // Rigid appears as a single body with a free joint to the root, and neither P nor Q has a
    // joint of its own.
    EXPECT_EQ(jointNames(*model->getTopSubsystem()),
              (std::vector<std::string>{"RootPart--Base", "RootGround--RootPart",
                                        "RootPart--Arm", "RootPart--Rigid"}));
}

TEST(ConstrainToJointGroup, RecordsAndReportEntries) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    ConstrainToJoint group(top, AssemComp());
    EXPECT_TRUE(group.dofCodes.empty());
    EXPECT_EQ(group.report, "");
    const double z[3] = {0, 0, 1};
    // The same array serves as both points and both directions, and the components are null: the
    // codes checked below follow from the mate kind and the geometry kinds.
    boost::shared_ptr<Constrain> a(new Constrain("a", 0, nullptr, nullptr, 2, 2, z, z, z, z));
    boost::shared_ptr<Constrain> b(new Constrain("b", 5, nullptr, nullptr, 0, 0, z, z, z, z));
    group.addConstrain(a);
    group.addConstrain(b);
    // Asserted rather than expected, because the lines below index both records and would read
    // past the end if one were missing.
    ASSERT_EQ(group.dofCodes.size(), 2u);
    // Records keep the order in which mates were added and hold the very same Constrain object,
    // not a copy.
    EXPECT_EQ(group.dofCodes[0].constrain, a);
    EXPECT_EQ(group.dofCodes[0].translationCode, 1);
    EXPECT_EQ(group.dofCodes[0].rotationCode, -2);
    EXPECT_EQ(group.dofCodes[1].constrain, b);
    EXPECT_EQ(group.dofCodes[1].rotationCode, 6);

    // Entries are appended to what is already there, with the part names joined by a comma and a
    // space. The second call has a single part and so no separator.
    group.appendReportEntry({"A", "B"}, "c", "d");
    group.appendReportEntry({"E"}, "f", "g");
    EXPECT_EQ(group.report, "Constrained Parts: A, B\nConstrain Name: c\nError Details: d\n" +
                                kRule +
                                "Constrained Parts: E\nConstrain Name: f\nError Details: g\n" +
                                kRule);
    EXPECT_EQ(kRule.size(), 82u);
}

TEST(CheckSerialCombination, AxisConfigurations) {
    // Tolerances are state outside this test, so they are put back to their defaults before any
    // axes are compared.
    resetMateTolerances();
    // Builds a set of free directions. A flag of 1 marks its axis as free and -1 as blocked; axes
    // must point to at least nine values, since all nine are copied.
    const auto set = [](int a, int b, int c, const double* axes) {
        DofSet s;
        s.flags[0] = a;
        s.flags[1] = b;
        s.flags[2] = c;
        std::copy(axes, axes + 9, s.axes);
        return s;
    };
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Axis k is (axes[k], axes[k+3], axes[k+6]); here axis 0 is tilted in the x-z plane.
    const double tilted[9] = {0.6, 0, 0, 0, 1, 0, 0.8, 0, 1};
    // The first argument holds the rotations and the second the translations. Turning about z
    // combines with sliding along z into a cylindrical joint, but sliding along x alone is refused
    // because the two axes differ.
    const DofSet rz = set(-1, -1, 1, identity);
    EXPECT_EQ(checkSerialCombination(rz, set(-1, -1, 1, identity)), "");
    EXPECT_EQ(checkSerialCombination(rz, set(1, -1, -1, identity)),
              "Non-collinear prismatic and revolute axes in a cylindrical joint are not "
              "supported.");
    // Sliding along x and y while turning about z is an ordinary planar joint.
    EXPECT_EQ(checkSerialCombination(rz, set(1, 1, -1, identity)), "");
    // The free translations are axes 0 and 2, and neither is perpendicular to the z rotation:
    // their dot products with z are 0.8 and 1, where a planar joint needs 0.
    EXPECT_EQ(checkSerialCombination(rz, set(1, -1, 1, tilted)),
              "The two prismatic axes are not lying in the plane perpendicular to the revolute "
              "axis in a planar joint. This axis configuration is not supported.");
    // With all three translations free, the direction of the rotation axis no longer matters.
    EXPECT_EQ(checkSerialCombination(rz, set(1, 1, 1, identity)), "");
    // Two free rotations are refused even with every translation blocked, so no choice of
    // translations is needed to trigger this.
    EXPECT_EQ(checkSerialCombination(set(1, 1, -1, identity), set(-1, -1, -1, identity)),
              "Two sequential revolute joints are not supported.");
    // Three free rotations make a spherical joint, which is accepted with no translation or with
    // all three. One or two free translations are refused, each count with its own wording.
    const DofSet all = set(1, 1, 1, identity);
    EXPECT_EQ(checkSerialCombination(all, set(1, -1, -1, identity)),
              "Serial combination(s) of a prismatic and a spherical joint are not supported.");
    EXPECT_EQ(checkSerialCombination(all, set(1, 1, -1, identity)),
              "Serial combination(s) of prismatic and spherical joints are not supported.");
    EXPECT_EQ(checkSerialCombination(all, set(-1, -1, -1, identity)), "");
    EXPECT_EQ(checkSerialCombination(all, set(1, 1, 1, identity)), "");
}

}  // namespace
