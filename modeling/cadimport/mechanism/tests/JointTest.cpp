/*
 * Checks how primitives and joints are built: axis scaling, type names, the frames and ids made by
 * the two-node constructor, and the primitives of the ready-made joint kinds. Small helpers supply
 * bodies, grounds and a model. A body side gets a new frame with the model's next id, whereas a
 * ground side first takes the ground's own frame and later shares or adds point frames. The
 * expected ids therefore depend on the order in which a test builds its joints.
 */
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <stdexcept>

using namespace pmi_toolkit;

namespace {

// 1 / sqrt(3), the value of each component once the axis {1, 1, 1} has unit length.
const double kInvSqrt3 = 0.5773502691896258;

boost::shared_ptr<Body> makeBody(const std::string& name, const std::string& nodeID) {
    const double inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    boost::shared_ptr<Body> body(new Body(name, 1.0, 0, inertia, 1, 0, 0, 0, 0, "", nullptr));
    body->setNodeID(nodeID);
    return body;
}

// The frame starts unnamed with id -1, so a test can tell it from frames that drew an id from a
// model. The ground's name doubles as its node id, which later appears in the frame ids.
boost::shared_ptr<Ground> makeGround(const std::string& name) {
    boost::shared_ptr<Frame> frame(new Frame("", -1, PMIT_LENGTH_CM));
    boost::shared_ptr<Ground> ground(new Ground(name, frame));
    ground->setNodeID(name);
    return ground;
}

// Each call gives a fresh frame counter, so ids in a test start at 0 whatever other tests did.
boost::shared_ptr<KNModel> makeModel() {
    return boost::shared_ptr<KNModel>(
        new KNModel("", "", "", "", "m", boost::shared_ptr<Subsystem>(new Subsystem("m"))));
}

void expectAxis(const Primitive& p, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(p.getAxis()[0], x);
    EXPECT_DOUBLE_EQ(p.getAxis()[1], y);
    EXPECT_DOUBLE_EQ(p.getAxis()[2], z);
}

TEST(Primitive, AxisNormalisationAndNames) {
    // The length of tiny is about 7.07e-7, just under the 1e-6 limit, so its axis must come back
    // unscaled, like the zero vector.
    const double twoZ[3] = {0, 0, 2}, zero[3] = {0, 0, 0}, tiny[3] = {5e-7, 5e-7, 0};
    Primitive unit(PMIT_PRIM_REVOLUTE, twoZ, "F");
    expectAxis(unit, 0, 0, 1);
    EXPECT_EQ(unit.getName(), "revolute");
    EXPECT_EQ(unit.getRefFrame(), "F");
    Primitive still(PMIT_PRIM_PRISMATIC, zero, "WORLD");
    expectAxis(still, 0, 0, 0);
    Primitive small(PMIT_PRIM_PRISMATIC, tiny, "WORLD");
    expectAxis(small, 5e-7, 5e-7, 0);

    // The constructor without an axis derives no name from the type, unlike the one above, and
    // leaves the axis at zero.
    Primitive bare(PMIT_PRIM_REVOLUTE);
    EXPECT_EQ(bare.getName(), "");
    EXPECT_EQ(bare.getRefFrame(), "WORLD");
    expectAxis(bare, 0, 0, 0);

    // Matching is exact and case-sensitive: "Revolute" gives type 0 just as the unknown "hinge"
    // does, yet each text is kept as the name.
    const std::vector<std::pair<const char*, PmitPrimType>> texts = {
        {"spherical", PMIT_PRIM_SPHERICAL}, {"hinge", 0}, {"Revolute", 0}, {"", 0}};
    for (const auto& t : texts) {
        Primitive fromText(std::string(t.first), twoZ, "WORLD");
        EXPECT_EQ(fromText.getType(), t.second) << t.first;
        EXPECT_EQ(fromText.getName(), t.first);
    }
    // A type number outside the known ones is accepted and has an empty name.
    Primitive unknown(9, twoZ, "WORLD");
    EXPECT_EQ(unknown.getName(), "");
}

// Empty frame references are enough here, because this constructor neither creates frames nor
// needs a model.
TEST(Joint, NewJointsAreSimpleAndEmpty) {
    Joint joint("j", boost::shared_ptr<FrameRef>(), boost::shared_ptr<FrameRef>(), "");
    EXPECT_EQ(joint.getType(), PMIT_JOINT_SIMPLE);
    EXPECT_EQ(joint.getPrimitiveCount(), 0u);
    EXPECT_FALSE(joint.getPrimitiveAt(0));
    EXPECT_EQ(joint.getNodeID(), "");
    // The text that sets a type is not the text read back: "Weld" selects the weld type, whose
    // type name is "SimpleJoint". Unknown text resets the type to none, with an empty type name.
    joint.setType("Weld");
    EXPECT_EQ(joint.getType(), PMIT_JOINT_WELD);
    EXPECT_EQ(joint.getTypeName(), "SimpleJoint");
    joint.setType("hinge");
    EXPECT_EQ(joint.getType(), PMIT_JOINT_NONE);
    EXPECT_EQ(joint.getTypeName(), "");
}

TEST(Joint, TwoNodeConstructorMakesFramesAndIds) {
    auto model = makeModel();
    // Name and node id differ on purpose: the joint's name is made of the body names, the frame
    // ids of the joint id and the body node ids, as in "J1::B7(AUTOGEN)".
    auto part = makeBody("Part1", "B7");
    auto other = makeBody("Part2", "B8");
    auto ground = makeGround("RootGround");
    const double p1[3] = {1, 2, 3}, p2[3] = {4, 5, 6};

    Joint joint(model, part, other, p1, p2, PMIT_LENGTH_MM, "J1");
    EXPECT_EQ(joint.getName(), "Part1--Part2");
    EXPECT_EQ(joint.getNodeID(), "J1");
    auto baseFrame = joint.getBaseFrame()->getFrame();
    auto followerFrame = joint.getFollowerFrame()->getFrame();
    // The base side draws its id before the follower side, so a swap of the two would show here.
    EXPECT_EQ(baseFrame->getID(), 0);
    EXPECT_EQ(followerFrame->getID(), 1);
    EXPECT_EQ(baseFrame->getName(), "CS1");
    EXPECT_EQ(baseFrame->getPositionUnits(), PMIT_LENGTH_MM);
    EXPECT_EQ(baseFrame->getNodeID(), "J1::B7(AUTOGEN)");
    EXPECT_EQ(followerFrame->getNodeID(), "J1::B8(AUTOGEN)");
    EXPECT_EQ(baseFrame->getParent(), part);
    EXPECT_EQ(part->getLinkAt(0), baseFrame);
    EXPECT_EQ(baseFrame->getPosition()[2], 3.0);
    EXPECT_EQ(followerFrame->getPosition()[0], 4.0);
    // The frame reference has no name of its own and passes on the name of its frame.
    EXPECT_EQ(joint.getBaseFrame()->getName(), "CS1");

    // The first joint on a ground takes the ground's own frame and draws no id for it.
    Joint toGround(model, part, ground, p1, p2, PMIT_LENGTH_MM, "J2");
    EXPECT_EQ(toGround.getName(), "Part1--RootGround");
    // J1 took ids 0 and 1 and the body side of J2 took 2, so 3 comes next if the ground side drew
    // nothing. The call itself uses up id 3.
    EXPECT_EQ(model->getNextFrameId(), 3);
    EXPECT_EQ(toGround.getFollowerFrame()->getFrame(), ground->getFrame());
    EXPECT_EQ(ground->getFrame()->getNodeID(), "J2::RootGround(AUTOGEN)");
    EXPECT_EQ(ground->getFrame()->getParent(), ground);
    EXPECT_EQ(ground->getFrame()->getPosition()[0], 4.0);
    EXPECT_EQ(ground->getFrame()->getPositionUnits(), PMIT_LENGTH_CM);
    // This is the second unnamed frame linked to Part1, hence "CS2"; the count belongs to the
    // body, not to the joint.
    EXPECT_EQ(part->getLinkAt(1)->getName(), "CS2");
}

// Joints at three points of one ground keep three ground points; a joint at a point already
// in use shares it.
TEST(Joint, EachGroundPointKeepsItsPlace) {
    auto model = makeModel();
    auto ground = makeGround("G");
    const double points[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    std::vector<std::unique_ptr<Joint>> joints;
    // The ground is the base side, so from the second joint on its new point frame draws an id
    // before the body frame does: for k = 1 the ground gets 1 and the body 2.
    for (int k = 0; k < 3; ++k)
        joints.emplace_back(new Joint(model, ground, makeBody("B" + std::to_string(k), "B"),
                                      points[k], points[k], PMIT_LENGTH_MM,
                                      "J" + std::to_string(k)));
    // Three points give two point frames, because the first point went to the ground's own frame,
    // which this list leaves out.
    ASSERT_EQ(ground->getPointFrames().size(), 2u);
    EXPECT_EQ(joints[0]->getBaseFrame()->getFrame(), ground->getFrame());
    for (int k = 0; k < 3; ++k) {
        auto frame = joints[k]->getBaseFrame()->getFrame();
        EXPECT_TRUE(std::equal(points[k], points[k] + 3, frame->getPosition())) << k;
        EXPECT_EQ(frame->getNodeID(), "J" + std::to_string(k) + "::G(AUTOGEN)");
        EXPECT_EQ(frame->getParent(), ground);
        EXPECT_EQ(frame->getName(), "CS" + std::to_string(k + 1));
        // Like the own frame, with an id of the model's.
        EXPECT_EQ(frame->getPositionUnits(), PMIT_LENGTH_CM);
        EXPECT_EQ(frame->getOrientationRefFrame(), "WORLD");
    }
    // Body frames took 0, 2 and 4; the two new ground points 1 and 3.
    EXPECT_EQ(ground->getPointFrames()[0]->getID(), 1);
    EXPECT_EQ(ground->getPointFrames()[1]->getID(), 3);

    // Here the ground is the follower and was the base before, so sharing goes by position and not
    // by side. Only the new body frame draws an id.
    Joint shared(model, makeBody("S", "S"), ground, points[1], points[1], PMIT_LENGTH_MM, "S");
    EXPECT_EQ(shared.getFollowerFrame()->getFrame(), joints[1]->getBaseFrame()->getFrame());
    EXPECT_EQ(ground->getPointFrames().size(), 2u);

    // Without a model a ground side may only use a point that needs no new frame.
    const int32_t before = model->nextFrameId;
    const double elsewhere[3] = {9, 9, 9};
    EXPECT_THROW(Joint(boost::shared_ptr<KNModel>(), ground, makeGround("H"), elsewhere,
                       elsewhere, PMIT_LENGTH_MM, "N"),
                 std::invalid_argument);
    // Both sides lie on one unused ground at different points. The first could take the own frame,
    // but the second would then need a new one and so a model; the constructor has to foresee this
    // before it adds anything.
    auto both = makeGround("Both");
    EXPECT_THROW(Joint(boost::shared_ptr<KNModel>(), both, both, points[0], points[1],
                       PMIT_LENGTH_MM, "N"),
                 std::invalid_argument);
    EXPECT_TRUE(both->getPointFrames().empty());
    EXPECT_EQ(ground->getPointFrames().size(), 2u);
    EXPECT_EQ(model->nextFrameId, before);
    // points[2] already has a frame, the second in the list as points[0] sits on the own frame,
    // and ground H still has its own frame free. Neither side needs an id, so no model is
    // required.
    Joint reuse(boost::shared_ptr<KNModel>(), ground, makeGround("H"), points[2], points[2],
                PMIT_LENGTH_MM, "R");
    EXPECT_EQ(reuse.getBaseFrame()->getFrame(), ground->getPointFrames()[1]);
}

TEST(Joint, RejectsNodesThatAreNeitherBodyNorGroundWithoutSideEffects) {
    auto model = makeModel();
    auto part = makeBody("Part1", "B1");
    const double p[3] = {0, 0, 0};
    boost::shared_ptr<KNBase> sub(new Subsystem("s"));
    EXPECT_THROW(Joint(model, part, sub, p, p, 0, "J"), std::invalid_argument);
    EXPECT_THROW(Joint(model, part, boost::shared_ptr<KNBase>(), p, p, 0, "J"),
                 std::invalid_argument);
    // The ground side could do without a model, but the body side needs a frame id, so the joint
    // is refused.
    EXPECT_THROW(Joint(boost::shared_ptr<KNModel>(), part, makeGround("G"), p, p, 0, "J"),
                 std::invalid_argument);
    EXPECT_THROW(Joint::knCreateWeldJoint(model, sub, part, p, p, 0, "J"), std::invalid_argument);
    // No link was added and the first id is still 0, which shows that the nodes are checked before
    // either side is changed, even when the valid body is the base.
    EXPECT_EQ(part->getLinkCount(), 0u);
    EXPECT_EQ(model->getNextFrameId(), 0);
    // Two grounds need no model.
    Joint grounds(boost::shared_ptr<KNModel>(), makeGround("G1"), makeGround("G2"), p, p, 0, "");
    EXPECT_EQ(grounds.getName(), "G1--G2");
}

TEST(Joint, SixDofAndWeldCreators) {
    auto model = makeModel();
    auto part = makeBody("P", "B");
    auto ground = makeGround("G");
    const double pb[3] = {1, 0, 0}, pf[3] = {0, 1, 0};

    // Six degrees of freedom are three translations and one spherical primitive, in that order;
    // index 1 is therefore the translation along y. The joint type stays simple.
    std::unique_ptr<Joint> free(Joint::knCreateSixDOFJoint(model, ground, part, pb, pf, 0, "F"));
    ASSERT_EQ(free->getPrimitiveCount(), 4u);
    const PmitPrimType kinds[4] = {PMIT_PRIM_PRISMATIC, PMIT_PRIM_PRISMATIC, PMIT_PRIM_PRISMATIC,
                                   PMIT_PRIM_SPHERICAL};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(free->getPrimitiveAt(i)->getType(), kinds[i]);
        EXPECT_EQ(free->getPrimitiveAt(i)->getRefFrame(), "WORLD");
    }
    expectAxis(*free->getPrimitiveAt(1), 0, 1, 0);
    expectAxis(*free->getPrimitiveAt(3), kInvSqrt3, kInvSqrt3, kInvSqrt3);
    EXPECT_EQ(free->getType(), PMIT_JOINT_SIMPLE);
    EXPECT_EQ(free->getBaseFrame()->getFrame()->getPosition()[0], 1.0);
    EXPECT_EQ(free->getFollowerFrame()->getFrame()->getPosition()[1], 1.0);

    struct WeldCase {
        boost::shared_ptr<KNBase> base, follower;
        double expectedX;  // 1 for the base position, 0 for the follower position
    };
    // Both frames of a weld get one common position: the follower's when a ground is the base and
    // a body the follower, otherwise the base's. In the first case x must be 0 on both sides,
    // although the ground's own frame already sits at x = 1 from the six-degree joint, so the weld
    // needs another ground point.
    const WeldCase cases[] = {{ground, makeBody("Q", "Q"), 0.0},
                              {makeBody("R", "R"), makeGround("H"), 1.0},
                              {makeGround("G1"), makeGround("G2"), 1.0},
                              {makeBody("S", "S"), makeBody("T", "T"), 1.0}};
    for (const WeldCase& c : cases) {
        std::unique_ptr<Joint> weld(
            Joint::knCreateWeldJoint(model, c.base, c.follower, pb, pf, 0, "W"));
        EXPECT_EQ(weld->getType(), PMIT_JOINT_WELD);
        ASSERT_EQ(weld->getPrimitiveCount(), 1u);
        EXPECT_EQ(weld->getPrimitiveAt(0)->getType(), PMIT_PRIM_WELD);
        expectAxis(*weld->getPrimitiveAt(0), kInvSqrt3, kInvSqrt3, kInvSqrt3);
        EXPECT_EQ(weld->getBaseFrame()->getFrame()->getPosition()[0], c.expectedX);
        EXPECT_EQ(weld->getFollowerFrame()->getFrame()->getPosition()[0], c.expectedX);
    }
}

// The kind selects the pair of primitives, and a kind outside the four massless ones, here the
// simple joint, falls back to two revolutes.
TEST(Joint, MasslessConnectorPrimitivesByKind) {
    const double a1[3] = {1, 0, 0}, a2[3] = {0, 0, 1};
    const struct {
        PmitJointType kind;
        PmitPrimType first, second;
    } cases[] = {{PMIT_JOINT_MASSLESS_RR, PMIT_PRIM_REVOLUTE, PMIT_PRIM_REVOLUTE},
                 {PMIT_JOINT_MASSLESS_RS, PMIT_PRIM_REVOLUTE, PMIT_PRIM_SPHERICAL},
                 {PMIT_JOINT_MASSLESS_SS, PMIT_PRIM_SPHERICAL, PMIT_PRIM_SPHERICAL},
                 {PMIT_JOINT_MASSLESS_PS, PMIT_PRIM_PRISMATIC, PMIT_PRIM_SPHERICAL},
                 {PMIT_JOINT_SIMPLE, PMIT_PRIM_REVOLUTE, PMIT_PRIM_REVOLUTE}};
    for (const auto& c : cases) {
        Joint joint("j", boost::shared_ptr<FrameRef>(), boost::shared_ptr<FrameRef>(), "");
        // A primitive added beforehand shows that the pair is appended and not put in place of the
        // list, so the pair is found at indexes 1 and 2.
        joint.addPrimitive(PMIT_PRIM_WELD, a1, "WORLD");
        joint.addMassLessConnectorPrims(c.kind, a1, "A", a2, "B");
        ASSERT_EQ(joint.getPrimitiveCount(), 3u);
        EXPECT_EQ(joint.getPrimitiveAt(1)->getType(), c.first);
        EXPECT_EQ(joint.getPrimitiveAt(2)->getType(), c.second);
        EXPECT_EQ(joint.getPrimitiveAt(1)->getRefFrame(), "A");
        EXPECT_EQ(joint.getPrimitiveAt(2)->getRefFrame(), "B");
        // The joint type becomes the general massless one for each kind in the table; the
        // particular kind can be told only from the primitives.
        EXPECT_EQ(joint.getType(), PMIT_JOINT_MASSLESS);
    }
}

}  // namespace
