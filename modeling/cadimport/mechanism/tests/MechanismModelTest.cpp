/*
 * Checks the objects a mechanism is made of: node ids and parents, frame numbering, indexed lists,
 * automatic frame names, and the root body of a subsystem. The helpers build bodies and frames
 * with fixed units, so a test sets just the values it is about. Several tests look at the same
 * object through two pointers, because sharing rather than copying is what they prove. The root
 * body tests set the frames first, then request the body, then inspect its links.
 */
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Subsystem.hpp"

#include <gtest/gtest.h>

using namespace pmi_toolkit;

namespace {

boost::shared_ptr<Body> makeBody(const std::string& name) {
    const double inertia[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    return boost::shared_ptr<Body>(new Body(name, 2.0, PMIT_MASS_KG, inertia, PMIT_INERTIA_KG_M2,
                                            1.0, PMIT_VOL_M3, 1.0, PMIT_SAREA_M2, "", nullptr));
}

// An empty name asks for an automatic one as soon as the frame is linked to a body or given to a
// ground.
boost::shared_ptr<Frame> makeFrame(const std::string& name, int id = -1) {
    return boost::shared_ptr<Frame>(new Frame(name, id, PMIT_LENGTH_M));
}

TEST(KNBase, NodeIdsCanBeReplacedButNotClearedAndParentsAreWeak) {
    KNBase node("n");
    node.setNodeID("first");
    node.setNodeID("");
    EXPECT_EQ(node.getNodeID(), "first");
    node.setNodeID("second");
    EXPECT_EQ(node.getNodeID(), "second");
    // Unlike the node id, the name accepts an empty text.
    node.setName("");
    EXPECT_EQ(node.getName(), "");

    boost::shared_ptr<KNBase> child(new Link());
    {
        // The parent is owned only inside this block. Once it ends, the child must report no
        // parent, which shows that a child does not keep its parent alive.
        boost::shared_ptr<KNBase> parent(new Subsystem("p"));
        child->setParent(parent);
        EXPECT_EQ(child->getParent(), parent);
    }
    EXPECT_FALSE(child->getParent());
}

// Each expectation advances the counter, so the order of these three calls matters.
TEST(KNModel, FrameIdsCountUpFromZero) {
    KNModel model("a", "b", "c", "d", "m", boost::shared_ptr<Subsystem>(new Subsystem("m")));
    EXPECT_EQ(model.getNodeID(), "");
    EXPECT_EQ(model.getNextFrameId(), 0);
    EXPECT_EQ(model.getNextFrameId(), 1);
    EXPECT_EQ(model.getNextFrameId(), 2);
}

TEST(Subsystem, IndexedGettersAndSharedReferences) {
    boost::shared_ptr<Subsystem> sub(new Subsystem("s"));
    EXPECT_FALSE(sub->getBodyRefAt(0));
    EXPECT_FALSE(sub->getPortAt(0));
    EXPECT_FALSE(sub->getGroundAt(0));
    EXPECT_FALSE(sub->getJointAt(0));
    EXPECT_FALSE(sub->getSubsystemRefAt(0));
    // Both references point to the one subsystem, so bodies added through the first must be
    // visible through the second.
    SubsystemRef one("one", sub), two("two", sub);
    boost::shared_ptr<BodyRef> ref(new BodyRef("b", makeBody("b")));
    one.getSubsystem()->addBodyRef(ref);
    // An empty reference is stored and counted like any other, so a pointer from the getter may be
    // empty even for a valid index.
    one.getSubsystem()->addBodyRef(boost::shared_ptr<BodyRef>());
    EXPECT_EQ(two.getSubsystem()->getBodyRefCount(), 2);
    EXPECT_EQ(two.getSubsystem()->getBodyRefAt(0), ref);
    EXPECT_FALSE(sub->getBodyRefAt(2));
    // Adding a reference to the list does not set its parent.
    EXPECT_FALSE(ref->getParent());
    EXPECT_EQ(one.getScale(), 1.0);
}

// The number is one more than the unnamed frames linked before: "A" is skipped in the count, so
// the third link becomes "CS2" and not "CS3".
TEST(Body, AutomaticFrameNamesCountOnlyUnnamedFramesOfThatBody) {
    auto body = makeBody("b");
    auto first = makeFrame(""), named = makeFrame("A"), third = makeFrame("");
    body->addLink(first);
    body->addLink(named);
    body->addLink(third);
    EXPECT_EQ(first->getName(), "CS1");
    EXPECT_EQ(named->getName(), "A");
    EXPECT_EQ(third->getName(), "CS2");
    EXPECT_EQ(body->getLinkCount(), 3u);
    // The count is one past the last index and must give an empty pointer.
    EXPECT_FALSE(body->getLinkAt(body->getLinkCount()));

    // A second body starts again at "CS1", so automatic names are unique within a body but not
    // across a model.
    auto other = makeBody("c");
    auto single = makeFrame("");
    other->addLink(single);
    EXPECT_EQ(single->getName(), "CS1");
}

TEST(Body, MaterialIsAnOwnedCopy) {
    pmit_vis_mat_prop first = {{1, 0, 0}, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    pmit_vis_mat_prop second = {{0, 1, 0}, 1, 2, 3, 4, 5, 6};
    auto body = makeBody("b");
    body->setMatProp(&first);
    body->setMatProp(&second);
    // Changing the caller's struct after the call must not reach the body, which still has the 1
    // it copied.
    second.ambient = 42;
    ASSERT_NE(body->getMatProp(), nullptr);
    EXPECT_EQ(body->getMatProp()->color[1], 1.0);
    EXPECT_EQ(body->getMatProp()->ambient, 1.0);
    body->setMatProp(nullptr);
    EXPECT_EQ(body->getMatProp(), nullptr);
}

TEST(Frame, DefaultsAutoNamesAndReferences) {
    Frame frame("f", 3, PMIT_LENGTH_MM);
    const double* p = frame.getPosition();
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[2], 0.0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame.getOrientation()[i], identity[i]);
    EXPECT_EQ(frame.getOrientationType(), PMIT_ROT_3X3);
    EXPECT_EQ(frame.getOrientationUnits(), PMIT_ANGLE_RAD);
    EXPECT_EQ(frame.getPosRefFrame(), "WORLD");
    EXPECT_EQ(frame.getOrientationRefFrame(), "WORLD");
    EXPECT_EQ(frame.getPositionUnits(), PMIT_LENGTH_MM);
    frame.setAutoName(0);
    EXPECT_EQ(frame.getName(), "CS1");
    // The number is the index plus one held in 32 bits, so 4294967295 + 1 wraps around to 0.
    frame.setAutoName(4294967295UL);
    EXPECT_EQ(frame.getName(), "CS0");

    // The extra parentheses keep this from being parsed as the declaration of a function.
    FrameRef ref((boost::shared_ptr<Frame>()));
    EXPECT_EQ(ref.getName(), "");
    ref.setFrame(makeFrame("CS3"));
    EXPECT_EQ(ref.getName(), "CS3");
    // A name of its own takes precedence over the frame's; until then the reference follows
    // whichever frame it holds, and gives an empty text with no frame.
    ref.setName("P");
    EXPECT_EQ(ref.getName(), "P");
    const KNBase& asBase = ref;
    EXPECT_EQ(asBase.getName(), "P");
}

// A ground names its frame at construction, so an unnamed frame is "CS1" before a joint uses it; a
// name already present is kept.
TEST(Ground, NamesOnlyAnUnnamedFrame) {
    auto unnamed = makeFrame("");
    Ground ground("g", unnamed);
    EXPECT_EQ(unnamed->getName(), "CS1");
    auto named = makeFrame("Keep");
    Ground other("h", named);
    EXPECT_EQ(named->getName(), "Keep");
    EXPECT_EQ(other.getFrame(), named);
}

TEST(RootBody, FirstCallCreatesItOnceWithTheGivenUnits) {
    boost::shared_ptr<Subsystem> sub(new Subsystem("s"));
    EXPECT_FALSE(sub->getRootBodyRef());
    auto ref = sub->getOrCreateRootBodyRef(PMIT_MASS_G, PMIT_INERTIA_G_CM2, PMIT_VOL_CM3,
                                           PMIT_SAREA_CM2);
    ASSERT_TRUE(ref);
    EXPECT_EQ(sub->getBodyRefCount(), 1);
    EXPECT_EQ(sub->getBodyRefAt(0), ref);
    EXPECT_EQ(sub->getRootBodyRef(), ref);
    EXPECT_EQ(ref->getName(), "RootPartRef");
    EXPECT_EQ(ref->getNodeID(), "RootPartRef");
    auto body = ref->getBody();
    EXPECT_EQ(body->getName(), "RootPart");
    EXPECT_EQ(body->getNodeID(), "RootPart");
    EXPECT_EQ(body->getMass(), 0.0);
    EXPECT_EQ(body->getMassUnits(), PMIT_MASS_G);
    EXPECT_EQ(body->getInertiaUnits(), PMIT_INERTIA_G_CM2);
    EXPECT_EQ(body->getVolumeUnits(), PMIT_VOL_CM3);
    EXPECT_EQ(body->getSAreaUnits(), PMIT_SAREA_CM2);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(body->getInertia()[i], 0.0);
    EXPECT_EQ(body->getLinkCount(), 0u);
    EXPECT_FALSE(body->getCGFrame());

    // Other units on the second call must change nothing: the same reference comes back, the list
    // does not grow and the mass unit is still grams.
    auto again = sub->getOrCreateRootBodyRef(PMIT_MASS_KG, PMIT_INERTIA_KG_M2, PMIT_VOL_M3,
                                             PMIT_SAREA_M2);
    EXPECT_EQ(again, ref);
    EXPECT_EQ(sub->getBodyRefCount(), 1);
    EXPECT_EQ(body->getMassUnits(), PMIT_MASS_G);
}

TEST(RootBody, TakesTheSubsystemFramesAsLinks) {
    boost::shared_ptr<Subsystem> sub(new Subsystem("s"));
    // An ordinary body is added first so that the root body reference lands at index 1.
    sub->addBodyRef(boost::shared_ptr<BodyRef>(new BodyRef("b", makeBody("b"))));
    auto cg = makeFrame("CG"), origin = makeFrame("");
    sub->setCGFrame(cg);
    sub->setOriginFrame(origin);
    auto ref = sub->getOrCreateRootBodyRef(0, 1, 0, 0);
    EXPECT_EQ(sub->getBodyRefAt(1), ref);
    auto body = ref->getBody();
    ASSERT_EQ(body->getLinkCount(), 2u);
    EXPECT_EQ(body->getLinkAt(0), cg);
    EXPECT_EQ(body->getLinkAt(1), origin);
    EXPECT_EQ(body->getCGFrame(), cg);
    EXPECT_EQ(body->getOriginFrame(), origin);
    EXPECT_EQ(cg->getNodeID(), "RootPart::CG(AUTOGEN)");
    // The origin was linked after the named "CG", which does not count, so it is "CS1". Its node
    // id contains that name, so naming has to come before the id is built.
    EXPECT_EQ(origin->getName(), "CS1");
    EXPECT_EQ(origin->getNodeID(), "RootPart::CS1(AUTOGEN)");

    // One frame in both roles is linked twice; its name is set already, so both passes give the
    // same node id.
    boost::shared_ptr<Subsystem> same(new Subsystem("t"));
    auto both = makeFrame("F");
    same->setCGFrame(both);
    same->setOriginFrame(both);
    auto sameBody = same->getOrCreateRootBodyRef(0, 1, 0, 0)->getBody();
    EXPECT_EQ(sameBody->getLinkCount(), 2u);
    EXPECT_EQ(both->getNodeID(), "RootPart::F(AUTOGEN)");
}

}  // namespace
