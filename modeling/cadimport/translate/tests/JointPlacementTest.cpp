#include "AssemblyBuilder.hpp"

#include "cadimport/translate/ConstrainToJoint.hpp"
#include "cadimport/translate/JointPlacement.hpp"

using namespace pmi_toolkit;
using namespace cadtr;

namespace {

DofSet makeSet(int a, int b, int c) {
    DofSet s;
    setIdentityAxes(s.axes);
    s.flags[0] = a;
    s.flags[1] = b;
    s.flags[2] = c;
    return s;
}

class Placement : public TranslateTest {
protected:
    // A group of the top model whose mates have no components: their points are already in
    // assembly coordinates.
    Placement() : top(makeModel("top")), group(top, AssemComp()) {}

    void mate(const std::string& name, int kind, int g1, int g2, Vec p1, Vec p2) {
        const Vec z = {{0, 0, 1}};
        group.addConstrain(addMate(top, name, kind, nullptr, nullptr, g1, g2, p1, z, p2, z));
    }

    void locate(const DofSet& R, const DofSet& T) {
        computeJointLocation(group, R, T, base, follower);
    }

    boost::shared_ptr<CadModel> top;
    ConstrainToJoint group;
    double base[3] = {9, 9, 9};
    double follower[3] = {9, 9, 9};
};

TEST_F(Placement, WeldSitsAtFirstMateSideOnePoint) {
    mate("lock", PMIT_CONSTRAIN_LOCK, 2, 2, {{1, 2, 3}}, {{4, 5, 6}});
    mate("second", PMIT_CONSTRAIN_LOCK, 2, 2, {{7, 7, 7}}, {{8, 8, 8}});
    locate(makeSet(-1, -1, -1), makeSet(-1, -1, -1));
    expectVec(base, 1, 2, 3);
    expectVec(follower, 1, 2, 3);
}

TEST_F(Placement, RevoluteAtCrossingOfAxisAndPlane) {
    // Axis of the concentric cylinders: the vertical line through (1, 2); coincident planes at
    // z = 1. The joint sits where the axis meets the plane.
    mate("axis", PMIT_CONSTRAIN_CONCENTRIC, 3, 3, {{1, 2, 0}}, {{1, 2, 3}});
    mate("plane", PMIT_CONSTRAIN_COINCIDENT, 2, 2, {{5, 5, 1}}, {{7, 3, 1}});
    locate(makeSet(-1, -1, 1), makeSet(-1, -1, -1));
    expectVec(base, 1, 2, 1);
    expectVec(follower, 1, 2, 1);
}

TEST_F(Placement, SignedCrossingTestTakesTheFirstBackwardLine) {
    // The third mate's points run against the provisional axis direction, so the signed test
    // takes it before the plane: the joint stays on the axis, at the point nearest its line.
    mate("axis", PMIT_CONSTRAIN_CONCENTRIC, 3, 3, {{1, 2, 0}}, {{1, 2, 3}});
    mate("skew", PMIT_CONSTRAIN_PARALLEL, 1, 1, {{4, 2, 6}}, {{1, 5, 5}});
    mate("plane", PMIT_CONSTRAIN_COINCIDENT, 2, 2, {{5, 5, 1}}, {{7, 3, 1}});
    locate(makeSet(-1, -1, 1), makeSet(-1, -1, -1));
    // The line (4,2,6) + s(-3,3,-1) comes nearest to the axis at s = 0.5, height 5.5.
    expectVec(base, 1, 2, 5.5);
    expectVec(follower, 1, 2, 5.5);
}

TEST_F(Placement, ParallelProvisionalLinesMoveFollowerOntoBase) {
    mate("a", PMIT_CONSTRAIN_CONCENTRIC, 3, 3, {{0, 0, 0}}, {{0, 0, 2}});
    mate("b", PMIT_CONSTRAIN_CONCENTRIC, 3, 3, {{1, 0, 0}}, {{1, 0, 2}});
    locate(makeSet(-1, -1, 1), makeSet(-1, -1, 1));
    // The last -2/-2 mate is the provisional one; no crossing exists.
    expectVec(base, 1, 0, 0);
    expectVec(follower, 1, 0, 0);
}

TEST_F(Placement, NothingAcceptedGivesOrigin) {
    // Free rotations and a rotation code other than 0 and -2/-2: nothing accepted, nothing
    // provisional, and the second pass has a zero-length line.
    mate("planes", PMIT_CONSTRAIN_COINCIDENT, 2, 2, {{1, 1, 0}}, {{1, 1, 0}});
    locate(makeSet(-1, -1, 1), makeSet(1, 1, 1));
    expectVec(base, 0, 0, 0);
    expectVec(follower, 0, 0, 0);
}

TEST_F(Placement, FreeTranslationTests) {
    // One free translation along x: the mate whose points differ along x is accepted; the
    // first mate's points differ along y and are skipped.
    mate("across", PMIT_CONSTRAIN_COINCIDENT, 0, 0, {{0, 0, 0}}, {{0, 1, 0}});
    mate("along", PMIT_CONSTRAIN_COINCIDENT, 0, 0, {{2, 0, 0}}, {{5, 0, 0}});
    locate(makeSet(-1, -1, -1), makeSet(1, -1, -1));
    expectVec(base, 2, 0, 0);
    expectVec(follower, 5, 0, 0);
}

TEST_F(Placement, RevoluteFromCoincidentCirclesAtTheirCentre) {
    mate("circles", PMIT_CONSTRAIN_COINCIDENT, 5, 5, {{-5, 1, 2}}, {{-5, 1, 2}});
    locate(makeSet(-1, -1, 1), makeSet(-1, -1, -1));
    expectVec(base, -5, 1, 2);
    expectVec(follower, -5, 1, 2);
}

TEST_F(Placement, EmptyGroupGivesOrigin) {
    locate(makeSet(1, 1, 1), makeSet(1, 1, 1));
    expectVec(base, 0, 0, 0);
    expectVec(follower, 0, 0, 0);
}

TEST(SelectJointPoints, AcceptOrProvisional) {
    const double p1[3] = {1, 2, 3}, p2[3] = {4, 5, 6};
    struct Case {
        int nR, rc, tc;
        bool accepted, written;
    } cases[] = {
        {0, -2, -2, true, true}, {1, 0, 3, true, true},    {1, -2, -2, false, true},
        {2, -1, 1, false, false}, {1, -2, 1, false, false},
        // Translations locked by the mate itself: its points are on the free axis.
        {1, -2, 3, true, true},
    };
    for (const Case& c : cases) {
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        EXPECT_EQ(selectJointPoints(c.nR, c.rc, c.tc, p1, p2, a, b), c.accepted) << c.nR;
        EXPECT_EQ(a[0], c.written ? 1.0 : 0.0);
        EXPECT_EQ(b[2], c.written ? 6.0 : 0.0);
    }
}

TEST(ClosestPointOnLine, NearestPointOfSecondLine) {
    resetMateTolerances();
    const double a[3] = {1, -1, 5}, b[3] = {1, 1, 5}, c[3] = {0, 0, 0}, d[3] = {0, 0, 1};
    double out[3] = {9, 9, 9};
    ASSERT_TRUE(closestPointOnLine(a, b, c, d, out));
    expectVec(out, 0, 0, 5);

    // A zero-length first line, and parallel lines, have no answer; out stays unwritten.
    double kept[3] = {9, 9, 9};
    EXPECT_FALSE(closestPointOnLine(a, a, c, d, kept));
    const double e[3] = {3, 3, 0}, f[3] = {3, 3, 7};
    EXPECT_FALSE(closestPointOnLine(e, f, c, d, kept));
    expectVec(kept, 9, 9, 9);
}

class SideResolution : public TranslateTest {
protected:
    // top > sub (flexible, at (10, 0, 0)) > wheel (at (0, 1, 0)), and top > rigid > bolt.
    SideResolution()
        : top(makeModel("top", {{0, 0, 7}})), sub(makeModel("sub", {{0, 0, 1}})),
          wheel(makeModel("wheel", {{0, 0, 2}})), rigid(makeModel("rigid")),
          bolt(makeModel("bolt")), nodes(top) {
        subRef = place(top, "sub", "S", sub, {{10, 0, 0}}, false, true);
        wheelRef = place(sub, "wheel", "W", wheel, {{0, 1, 0}});
        rigidRef = place(top, "rigid", "R", rigid);
        boltRef = place(rigid, "bolt", "B", bolt);
        subsystem.reset(new Subsystem("sub"));
        wheelBody = makeBodyNode("wheel");
        rigidBody = makeBodyNode("rigid");
        nodes.setNode(AssemComp(), boost::shared_ptr<Subsystem>(new Subsystem("top")));
        nodes.setNode(comp({subRef}), subsystem);
        nodes.setNode(comp({subRef, wheelRef}), wheelBody);
        nodes.setNode(comp({rigidRef}), rigidBody);
    }

    static boost::shared_ptr<Body> makeBodyNode(const std::string& name) {
        const double zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        return boost::shared_ptr<Body>(
            new Body(name, 1, 0, zeros, 1, 0, 0, 0, 0, "", nullptr));
    }

    boost::shared_ptr<CadModel> top, sub, wheel, rigid, bolt;
    boost::shared_ptr<CadModelRef> subRef, wheelRef, rigidRef, boltRef;
    boost::shared_ptr<Subsystem> subsystem;
    boost::shared_ptr<Body> wheelBody, rigidBody;
    ModelNodes nodes;
};

TEST_F(SideResolution, DeepestPlacementWithANode) {
    boost::shared_ptr<KNBase> node;
    boost::shared_ptr<CadModelRef> ref;
    std::string key;
    const AssemComp toWheel = comp({subRef, wheelRef});
    findBodyOfComponent(AssemComp(), &toWheel, nodes, node, ref, &key);
    EXPECT_EQ(ref, wheelRef);
    EXPECT_EQ(node, wheelBody);
    EXPECT_EQ(key, "/00000000/00000000");

    // The bolt inside the rigid sub-assembly has no node: the rigid body stands for it.
    const AssemComp toBolt = comp({rigidRef, boltRef});
    findBodyOfComponent(AssemComp(), &toBolt, nodes, node, ref, &key);
    EXPECT_EQ(ref, rigidRef);
    EXPECT_EQ(node, rigidBody);
    EXPECT_EQ(key, "/00000001");

    // The same wheel seen from inside the sub-assembly.
    const AssemComp inSub = comp({wheelRef});
    findBodyOfComponent(comp({subRef}), &inSub, nodes, node, ref);
    EXPECT_EQ(node, wheelBody);

    // A path that is not a placement of the tree leaves node as passed.
    const AssemComp foreign = comp({wheelRef});
    boost::shared_ptr<KNBase> untouched = rigidBody;
    findBodyOfComponent(AssemComp(), &foreign, nodes, untouched, ref, &key);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(untouched, rigidBody);
}

TEST_F(SideResolution, SubsystemSideIsItsRootBodyInDefaultUnits) {
    s_getDefaultCadUnit()->set(PMIT_MASS_G, PMIT_LENGTH_CM);
    boost::shared_ptr<KNBase> node;
    boost::shared_ptr<CadModelRef> ref;
    const AssemComp toSub = comp({subRef});
    findBodyOfComponent(AssemComp(), &toSub, nodes, node, ref);
    ASSERT_TRUE(subsystem->getRootBodyRef());
    boost::shared_ptr<Body> root = subsystem->getRootBodyRef()->getBody();
    EXPECT_EQ(node, root);
    EXPECT_EQ(root->getName(), "RootPart");
    EXPECT_EQ(root->getMassUnits(), PMIT_MASS_G);
    EXPECT_EQ(root->getInertiaUnits(), PMIT_INERTIA_G_CM2);
    EXPECT_EQ(root->getVolumeUnits(), PMIT_VOL_CM3);
}

TEST_F(SideResolution, SidePointsInTopCoordinates) {
    // A group of the sub-assembly: its points come through the path to the sub-assembly.
    ConstrainToJoint group(sub, comp({subRef}));
    const AssemComp toWheel = comp({wheelRef});
    boost::shared_ptr<KNBase> node;
    double point[3];
    resolveConstrainSide(group, nodes, &toWheel, node, point);
    expectVec(point, 10, 1, 2);
    EXPECT_EQ(node, wheelBody);

    // No component: the assembly's own centre of gravity and root body.
    boost::shared_ptr<KNBase> assemblyNode;
    resolveConstrainSide(group, nodes, nullptr, assemblyNode, point);
    expectVec(point, 10, 0, 1);
    ASSERT_TRUE(subsystem->getRootBodyRef());
    EXPECT_EQ(assemblyNode, subsystem->getRootBodyRef()->getBody());
    const AssemComp empty;
    boost::shared_ptr<KNBase> emptyNode;
    resolveConstrainSide(group, nodes, &empty, emptyNode, point);
    EXPECT_EQ(emptyNode, assemblyNode);
}

}  // namespace
