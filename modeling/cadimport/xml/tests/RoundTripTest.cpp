/*
 * Builds mechanism models in memory, writes them to XML in a directory of the test's own, reads
 * them back and compares the result both as bytes and as an object tree. Most tests start from one
 * rich model, while two build small models for joint types and for ground points. The expectations
 * address bodies, joints and subsystems by index, so they depend on the order in which the model
 * builders add them. A read model is also changed, extended with joints and written again, because
 * frame ids and frame bindings must keep working after a read.
 */
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"

#include "TestFiles.hpp"
#include "tests/FailingWrites.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <functional>
#include <locale>

using namespace pmi_toolkit;

namespace {

// Puts a body into the subsystem through a new BodyRef and returns the body itself, so that the
// caller can build joints on it. Name, mass and material vary; the other properties are fixed. The
// node id is the name plus "#id", so "Base" gives "Base#id", a text that later expectations repeat
// literally.
boost::shared_ptr<Body> addBody(Subsystem& sub, const std::string& name, double mass,
                                const pmit_vis_mat_prop* material) {
    // 1.0 / 3.0 has no finite decimal text, so a file can only hold a rounded value. A second
    // write must print that rounded value exactly as the first one did.
    const double inertia[9] = {0.1, 0.01, 0, 0.01, 0.2, 0, 0, 0, 1.0 / 3.0};
    boost::shared_ptr<Body> body(new Body(name, mass, PMIT_MASS_KG, inertia, PMIT_INERTIA_KG_M2,
                                          1.5e-4, PMIT_VOL_M3, 0.0213, PMIT_SAREA_M2,
                                          name + ".stl", material));
    body->setNodeID(name + "#id");
    const double cg[3] = {0.01, -0.002, 1234.5};
    // The id -1 marks a frame without an id. It reads back as -1, and the id test leaves such
    // frames out of its uniqueness check.
    boost::shared_ptr<Frame> cgFrame(new Frame("CG", -1, PMIT_LENGTH_MM));
    cgFrame->setPosition(cg);
    cgFrame->setNodeID(name + "::CG(AUTOGEN)");
    // One frame object is both link 0 of the body and its CG frame. After a read the link is there
    // again but getCGFrame() is empty, so code that needs the CG in a read model has to look among
    // the links.
    body->addLink(cgFrame);
    body->setCGFrame(cgFrame);
    // A quarter turn about z, so that the body reference does not sit at the identity.
    const double rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const double position[3] = {1, 2, 3};
    // The scale 2.0 is chosen to differ from 1.0: a read model reports 1.0, which shows that the
    // scale does not travel through the file.
    sub.addBodyRef(
        boost::shared_ptr<BodyRef>(new BodyRef(name, body, rotation, position, 2.0)));
    return body;
}

// A model with bodies (with and without material), frames, a ground, joints of every kind
// with primitives, and two levels of nested subsystems.
boost::shared_ptr<KNModel> richModel() {
    boost::shared_ptr<Subsystem> top(new Subsystem("Robot"));
    top->setNodeID("Robot");
    boost::shared_ptr<KNModel> model(
        new KNModel("Torvanic", "robot.asm", "today", "me", "Robot", top));
    model->setNodeID("Robot");
    pmit_vis_mat_prop steel = {{0.5, 0.5, 0.55}, 0.2, 0.8, 0.9, 0.3, 0.0, 0.0};

    // The root body is created before the others and so takes body index 0, with Base at 1 and Arm
    // at 2. The read test counts on these positions.
    auto root = top->getOrCreateRootBodyRef(PMIT_MASS_KG, PMIT_INERTIA_KG_M2, PMIT_VOL_M3,
                                            PMIT_SAREA_M2)
                    ->getBody();
    // One body with a material and one without cover both forms; the second must read back with a
    // null material, not with a default one.
    auto base = addBody(*top, "Base", 12.5, &steel);
    auto arm = addBody(*top, "Arm", 1.25, nullptr);

    // The id comes from the model's own counter, which keeps it distinct from the ids that the
    // joints below draw from the same model.
    boost::shared_ptr<Frame> groundFrame(new Frame("", model->getNextFrameId(), PMIT_LENGTH_M));
    boost::shared_ptr<Ground> ground(new Ground("RootGround", groundFrame));
    ground->setNodeID("RootGround");
    top->addGround(ground);

    const double origin[3] = {0, 0, 0}, p1[3] = {0.1, 0.2, 0.3}, p2[3] = {-0.5, 0, 1e-7};
    // The order of the addJoint calls fixes the joint indices: weld 0, six-DOF 1, hinge 2,
    // massless 3, then the four kinds of the loop at 4 to 7.
    top->addJoint(boost::shared_ptr<Joint>(
        Joint::knCreateWeldJoint(model, ground, root, origin, origin, PMIT_LENGTH_M,
                                 "RootGround:-:RootPart")));
    top->addJoint(boost::shared_ptr<Joint>(
        Joint::knCreateSixDOFJoint(model, root, base, origin, p1, PMIT_LENGTH_M, "free")));
    boost::shared_ptr<Joint> hinge(new Joint(model, base, arm, p1, p2, PMIT_LENGTH_M, "hinge"));
    // This axis has length 5, not 1. It reads back as a unit vector, so its y component is 3 / 5 =
    // 0.6.
    const double axis[3] = {0, 3, 4};
    hinge->addPrimitive(PMIT_PRIM_REVOLUTE, axis, "WORLD");
    hinge->setStatus("Inferred from 2 mates");
    top->addJoint(hinge);
    boost::shared_ptr<Joint> massless(new Joint(model, base, arm, p2, p1, PMIT_LENGTH_M, "ml"));
    const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    // No setType() follows here, so this joint reads back as plain PMIT_JOINT_MASSLESS although
    // its primitives are requested for the RS kind. The joints of the loop below do set their kind
    // and read back with it.
    massless->addMassLessConnectorPrims(PMIT_JOINT_MASSLESS_RS, x, "WORLD", z, "WORLD");
    top->addJoint(massless);
    for (PmitJointType kind : {PMIT_JOINT_MASSLESS_RR, PMIT_JOINT_MASSLESS_RS,
                               PMIT_JOINT_MASSLESS_SS, PMIT_JOINT_MASSLESS_PS}) {
        // Arm is the base side and Base the follower here, the reverse of the hinge.
        boost::shared_ptr<Joint> joint(new Joint(model, arm, base, p1, p1, PMIT_LENGTH_M,
                                                 "kind" + std::to_string(kind)));
        joint->addMassLessConnectorPrims(kind, x, "WORLD", z, "WORLD");
        // The type is set after the primitives, so the kind under test is the last one assigned to
        // the joint before it is written.
        joint->setType(kind);
        top->addJoint(joint);
    }

    boost::shared_ptr<Subsystem> wrist(new Subsystem("Wrist"));
    wrist->setNodeID("wrist#id");
    addBody(*wrist, "Link", 0.5, &steel);
    boost::shared_ptr<Subsystem> hand(new Subsystem("Hand"));
    auto palm = addBody(*hand, "Palm", 0.25, nullptr);
    auto finger = addBody(*hand, "Finger", 0.0125, nullptr);
    // The joint gets the model as an argument, which lets it be built while Hand is not yet
    // attached to the tree. Its units are millimetres, unlike the joints of the top subsystem.
    boost::shared_ptr<Joint> knuckle(
        new Joint(model, palm, finger, p1, p1, PMIT_LENGTH_MM, "knuckle"));
    // The axis is given relative to "CS1" and not to "WORLD", so the model also holds a primitive
    // with another reference frame.
    knuckle->addPrimitive(PMIT_PRIM_PRISMATIC, z, "CS1");
    hand->addJoint(knuckle);
    // Hand goes into Wrist and Wrist into the top, which gives the recursion of writer and reader
    // two levels to descend.
    wrist->addSubsystemRef(boost::shared_ptr<SubsystemRef>(new SubsystemRef("Hand", hand)));
    top->addSubsystemRef(boost::shared_ptr<SubsystemRef>(new SubsystemRef("Wrist", wrist)));
    return model;
}

// Gives a test its own directory and file paths in it. SetUp() must have run before path() or
// read() is used, since both build on dir.
class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override { dir = cadtest::makeTestDir(); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Reads a file and checks the error code with a non-fatal EXPECT, so it can return an empty
    // pointer after a failure. Callers therefore assert on the result before they use it.
    boost::shared_ptr<KNModel> read(const std::string& name) {
        // Starting from -1 keeps a read that never sets the code from passing as a success.
        PmitError error = -1;
        auto model = KNModel::readFromXML(&error, path(name));
        EXPECT_EQ(error, PMIT_OK);
        return model;
    }
    std::string dir;
};

// The chain is model, one.xml, read, two.xml, read, three.xml. Both later files are compared with
// the first one, so a value that drifts a little on each pass cannot hide. Properties that the
// file does not carry, such as the scale, go unnoticed here; the tests of the read tree cover
// those.
TEST_F(RoundTrip, WriteReadWriteGivesIdenticalBytes) {
    auto model = richModel();
    ASSERT_EQ(model->writeToXML(path("one.xml")), PMIT_OK);
    auto first = read("one.xml");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->writeToXML(path("two.xml")), PMIT_OK);
    EXPECT_EQ(cadtest::readFile(path("two.xml")), cadtest::readFile(path("one.xml")));
    auto second = read("two.xml");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->writeToXML(path("three.xml")), PMIT_OK);
    EXPECT_EQ(cadtest::readFile(path("three.xml")), cadtest::readFile(path("one.xml")));
}

// A file that a full disk cuts short is not written: the earlier one stays as it was, and so
// does a link to it.
TEST_F(RoundTrip, AWriteThatFailsMidwayKeepsTheEarlierFile) {
    ASSERT_EQ(richModel()->writeToXML(path("kept.xml")), PMIT_OK);
    const std::string earlier = cadtest::readFile(path("kept.xml"));
    // The file must be longer than the 2000 byte limit used below. A shorter one would fit under
    // the limit, and the write would not be interrupted at all.
    ASSERT_GT(earlier.size(), 2000u);
    const auto model = richModel();
    // The new node id makes the second document differ from the first, so a write that got through
    // would show up in the byte comparison.
    model->setNodeID("Changed");
    // The callback turns the expected PMIT_ERR_XML into 0 and anything else into 1, so status 0
    // means that the write failed in the expected way.
    const int status = pm_test::run_with_file_size_limit(2000, [&] {
        return model->writeToXML(path("kept.xml")) == PMIT_ERR_XML ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cadtest::readFile(path("kept.xml")), earlier);
    EXPECT_TRUE(pm_test::new_files_left(dir).empty());
}

// Walks the read tree from the model down to the Hand subsystem and checks values, parent links
// and frame identity. Pointer comparisons are used for parents and frames because an equal copy
// would not be enough: a change made through a joint has to reach the body's own frame.
TEST_F(RoundTrip, ReadModelHasItsTreeParentsAndBoundSides) {
    auto model = richModel();
    ASSERT_EQ(model->writeToXML(path("m.xml")), PMIT_OK);
    auto back = read("m.xml");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getName(), "Robot");
    EXPECT_EQ(back->getNodeID(), "Robot");
    EXPECT_EQ(back->createdFrom, "robot.asm");
    auto top = back->getTopSubsystem();
    EXPECT_EQ(top->getParent(), back);
    EXPECT_EQ(top->getBodyRefCount(), 3);
    // The root body is present as an ordinary entry at index 0, but its role as root body
    // reference is not restored by the read.
    EXPECT_FALSE(top->getRootBodyRef());
    EXPECT_EQ(top->getBodyRefAt(0)->getName(), "RootPart");
    EXPECT_EQ(top->getBodyRefAt(1)->getScale(), 1.0);

    auto base = top->getBodyRefAt(1)->getBody();
    EXPECT_EQ(base->getParent(), top);
    EXPECT_EQ(base->getNodeID(), "Base#id");
    ASSERT_NE(base->getMatProp(), nullptr);
    // Exact comparison works because 0.55 and 0.9 are short decimals: their text parses to the
    // same double as the literal here.
    EXPECT_EQ(base->getMatProp()->color[2], 0.55);
    EXPECT_EQ(base->getMatProp()->specular, 0.9);
    EXPECT_EQ(top->getBodyRefAt(2)->getBody()->getMatProp(), nullptr);
    EXPECT_EQ(base->getLinkAt(0)->getName(), "CG");
    // The unit is kept as written. A conversion to metres would leave the position 1000 times too
    // large or change its text.
    EXPECT_EQ(base->getLinkAt(0)->getPositionUnits(), PMIT_LENGTH_MM);
    EXPECT_EQ(base->getLinkAt(0)->getParent(), base);
    EXPECT_EQ(base->getLinkAt(0)->getID(), -1);
    EXPECT_FALSE(base->getCGFrame());

    // Expected types in the order in which richModel() adds the joints. Weld, six-DOF joint and
    // hinge come first, and these three read back as simple joints.
    const PmitJointType kinds[] = {PMIT_JOINT_SIMPLE,      PMIT_JOINT_SIMPLE,
                                   PMIT_JOINT_SIMPLE,      PMIT_JOINT_MASSLESS,
                                   PMIT_JOINT_MASSLESS_RR, PMIT_JOINT_MASSLESS_RS,
                                   PMIT_JOINT_MASSLESS_SS, PMIT_JOINT_MASSLESS_PS};
    // Fatal on a mismatch, because the loop below indexes eight joints.
    ASSERT_EQ(top->getJointCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(top->getJointAt(i)->getType(), kinds[i]) << i;
        EXPECT_EQ(top->getJointAt(i)->getParent(), top);
    }

    // Every side is bound again to the very frame object that its body or ground holds,
    // with the id that it was written with.
    auto originalHinge = model->getTopSubsystem()->getJointAt(2);
    auto hinge = top->getJointAt(2);
    // The text "hinge" passed to the constructor is not the name. The name is put together from
    // the two bodies as "Base--Arm".
    EXPECT_EQ(hinge->getName(), "Base--Arm");
    EXPECT_EQ(hinge->getStatus(), "Inferred from 2 mates");
    ASSERT_TRUE(hinge->getBaseFrame()->getFrame());
    EXPECT_EQ(hinge->getBaseFrame()->getFrame()->getID(),
              originalHinge->getBaseFrame()->getFrame()->getID());
    // The frame's position among the links of Base is left open, so the links are searched for the
    // same object.
    bool found = false;
    for (size_t i = 0; i < base->getLinkCount(); ++i)
        found = found || base->getLinkAt(i) == hinge->getBaseFrame()->getFrame();
    EXPECT_TRUE(found);
    // The weld has the ground as its base side, so that side must share the ground's frame object.
    EXPECT_EQ(top->getJointAt(0)->getBaseFrame()->getFrame(), top->getGroundAt(0)->getFrame());
    EXPECT_EQ(top->getGroundAt(0)->getFrame()->getParent(), top->getGroundAt(0));
    ASSERT_EQ(hinge->getPrimitiveCount(), 1u);
    EXPECT_EQ(hinge->getPrimitiveAt(0)->getParent(), hinge);
    EXPECT_DOUBLE_EQ(hinge->getPrimitiveAt(0)->getAxis()[1], 0.6);

    auto wrist = top->getSubsystemRefAt(0)->getSubsystem();
    EXPECT_EQ(top->getSubsystemRefAt(0)->getName(), "Wrist");
    EXPECT_EQ(wrist->getNodeID(), "wrist#id");
    EXPECT_EQ(wrist->getParent(), top);
    auto hand = wrist->getSubsystemRefAt(0)->getSubsystem();
    EXPECT_EQ(hand->getParent(), wrist);
    ASSERT_EQ(hand->getJointCount(), 1);
    // Finger is body 1 of Hand. Its link 0 is the CG frame, so link 1 is the frame that the
    // knuckle joint created on it.
    EXPECT_EQ(hand->getJointAt(0)->getFollowerFrame()->getFrame(),
              hand->getBodyRefAt(1)->getBody()->getLinkAt(1));
}

// Reads a model, gathers its frame ids, then builds a joint on it and checks that the new frames
// do not reuse one of them. A clash would bind a joint side to the wrong frame after the next
// write and read.
TEST_F(RoundTrip, NewFrameIdsContinueAboveTheIdsRead) {
    auto model = richModel();
    ASSERT_EQ(model->writeToXML(path("m.xml")), PMIT_OK);
    auto back = read("m.xml");
    ASSERT_TRUE(back);

    std::set<int> ids;
    int largest = -1;
    // A std::function held in a named variable lets the lambda call itself for nested subsystems,
    // since it captures collect by reference.
    std::function<void(Subsystem&)> collect = [&](Subsystem& sub) {
        for (int i = 0; i < sub.getBodyRefCount(); ++i) {
            auto body = sub.getBodyRefAt(i)->getBody();
            for (size_t k = 0; k < body->getLinkCount(); ++k)
                if (body->getLinkAt(k)->getID() != -1) {
                    // insert() reports false for an id already in the set, so body frames must be
                    // unique across the whole tree and not just within one body. Frames with -1
                    // are skipped because several bodies share that value.
                    EXPECT_TRUE(ids.insert(body->getLinkAt(k)->getID()).second);
                    largest = std::max(largest, body->getLinkAt(k)->getID());
                }
        }
        // Ground frame ids join the set without a uniqueness check and without raising largest.
        for (int i = 0; i < sub.getGroundCount(); ++i)
            ids.insert(sub.getGroundAt(i)->getFrame()->getID());
        for (int i = 0; i < sub.getSubsystemRefCount(); ++i)
            collect(*sub.getSubsystemRefAt(i)->getSubsystem());
    };
    collect(*back->getTopSubsystem());
    // Guards against an empty walk: with hardly any ids collected, the checks below would prove
    // little.
    ASSERT_GT(largest, 10);
    // The counter holds the last id in use, not the next free one. If the largest id read is 20,
    // nextFrameId is 20 and a new frame must get a higher number.
    EXPECT_EQ(back->nextFrameId, largest);

    auto top = back->getTopSubsystem();
    auto base = top->getBodyRefAt(1)->getBody();
    auto arm = top->getBodyRefAt(2)->getBody();
    const double p[3] = {0, 0, 0};
    boost::shared_ptr<Joint> added(new Joint(back, base, arm, p, p, PMIT_LENGTH_M, "new"));
    top->addJoint(added);
    EXPECT_EQ(ids.count(added->getBaseFrame()->getFrame()->getID()), 0u);
    EXPECT_EQ(ids.count(added->getFollowerFrame()->getFrame()->getID()), 0u);

    // The new joint stays attached to its own frames through another write and read.
    ASSERT_EQ(back->writeToXML(path("again.xml")), PMIT_OK);
    auto again = read("again.xml");
    ASSERT_TRUE(again);
    // The model had joints 0 to 7, so the added one is at index 8.
    auto readAdded = again->getTopSubsystem()->getJointAt(8);
    EXPECT_EQ(readAdded->getNodeID(), "new");
    // The node id of a generated frame joins the joint's id, "::", the body's node id and
    // "(AUTOGEN)". Finding both sides bound to frames with these ids shows that no older frame was
    // picked up.
    EXPECT_EQ(readAdded->getBaseFrame()->getFrame()->getNodeID(), "new::Base#id(AUTOGEN)");
    EXPECT_EQ(readAdded->getFollowerFrame()->getFrame()->getNodeID(), "new::Arm#id(AUTOGEN)");
}

// Covers a side whose frame cannot be resolved on reading. The side stays empty, and the model
// must still be writable and give the same empty side on a further read.
TEST_F(RoundTrip, AReadModelWithAFramelessSideCanBeWrittenAgain) {
    auto model = richModel();
    auto top = model->getTopSubsystem();
    // A side that names a frame written nowhere reads back without a frame.
    boost::shared_ptr<Frame> stray(new Frame("stray", 900, PMIT_LENGTH_M));
    // The frame is set on the joint side only and is added to no body or ground. The file
    // therefore refers to an id that no frame element in it declares.
    top->getJointAt(2)->base->setFrame(stray);
    ASSERT_EQ(model->writeToXML(path("m.xml")), PMIT_OK);
    auto back = read("m.xml");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->getTopSubsystem()->getJointAt(2)->getBaseFrame()->getFrame());
    ASSERT_EQ(back->writeToXML(path("again.xml")), PMIT_OK);
    auto again = read("again.xml");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->getTopSubsystem()->getJointAt(2)->getBaseFrame()->getFrame());
    // An empty side is written as a reference to 0, a value that real frames do not use because a
    // frame with id 0 is written as 1.
    EXPECT_NE(cadtest::readFile(path("again.xml")).find("<Frame ref=\"0\"></Frame>"),
              std::string::npos);
}

// A process locale that writes 1.234,5: the file must not change with it.
TEST_F(RoundTrip, TheProcessLocaleDoesNotReachTheFile) {
    auto model = richModel();
    ASSERT_EQ(model->writeToXML(path("classic.xml")), PMIT_OK);
    // The locale object takes ownership of the facet made with new. std::locale::global() returns
    // the locale that was in force, which is needed to restore it.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new cadtest::CommaDecimal));
    // Both directions run under the comma locale: this write, and the read of the file written
    // before the switch.
    const PmitError written = model->writeToXML(path("comma.xml"));
    PmitError error = -1;
    auto back = KNModel::readFromXML(&error, path("classic.xml"));
    // The locale is put back before the first ASSERT. A fatal assertion leaves the test at once,
    // and the changed locale would then stay on for later tests in the process.
    std::locale::global(previous);
    ASSERT_EQ(written, PMIT_OK);
    EXPECT_EQ(cadtest::readFile(path("comma.xml")), cadtest::readFile(path("classic.xml")));
    ASSERT_EQ(error, PMIT_OK);
    auto body = back->getTopSubsystem()->getBodyRefAt(1)->getBody();
    EXPECT_EQ(body->getMass(), 12.5);
    // 1234.5 needs both a decimal point and, under the comma locale, a thousands separator, so it
    // exposes either one being misread.
    EXPECT_EQ(body->getLinkAt(0)->getPosition()[2], 1234.5);
}

// Every joint type survives write, read and a second write: the file does not change, and the
// type read back is the one its element names (a weld and a type without a text are written
// as the plain joint their primitives describe).
TEST_F(RoundTrip, EveryJointTypeIsReadBack) {
    const struct {
        PmitJointType written, read;
    } cases[] = {{PMIT_JOINT_NONE, PMIT_JOINT_SIMPLE},
                 {PMIT_JOINT_SIMPLE, PMIT_JOINT_SIMPLE},
                 {PMIT_JOINT_MASSLESS, PMIT_JOINT_MASSLESS},
                 {PMIT_JOINT_MASSLESS_RR, PMIT_JOINT_MASSLESS_RR},
                 {PMIT_JOINT_MASSLESS_RS, PMIT_JOINT_MASSLESS_RS},
                 {PMIT_JOINT_MASSLESS_SS, PMIT_JOINT_MASSLESS_SS},
                 {PMIT_JOINT_MASSLESS_PS, PMIT_JOINT_MASSLESS_PS},
                 {PMIT_JOINT_WELD, PMIT_JOINT_SIMPLE},
                 {42, PMIT_JOINT_SIMPLE}};
    for (const auto& c : cases) {
        // Adds the written type to failure messages, which otherwise would not tell which case of
        // the loop failed.
        SCOPED_TRACE(c.written);
        boost::shared_ptr<Subsystem> top(new Subsystem("m"));
        boost::shared_ptr<KNModel> model(new KNModel("", "", "", "", "m", top));
        auto body = addBody(*top, "B", 1.0, nullptr);
        const double p[3] = {0.1, 0.2, 0.3}, axis[3] = {0, 0, 1};
        // The same body serves as base and follower, which is enough here because only the type
        // and the primitive are examined.
        boost::shared_ptr<Joint> joint(new Joint(model, body, body, p, p, PMIT_LENGTH_M, "j"));
        joint->addPrimitive(PMIT_PRIM_REVOLUTE, axis, "WORLD");
        // The type is overwritten after the primitive is added, so type and primitive can
        // disagree, as for a weld with a revolute primitive. The primitive must survive in either
        // case.
        joint->setType(c.written);
        top->addJoint(joint);
        const std::string name = "type" + std::to_string(c.written);
        ASSERT_EQ(model->writeToXML(path(name + ".xml")), PMIT_OK);
        auto back = read(name + ".xml");
        ASSERT_TRUE(back);
        ASSERT_EQ(back->getTopSubsystem()->getJointCount(), 1);
        auto readJoint = back->getTopSubsystem()->getJointAt(0);
        EXPECT_EQ(readJoint->getType(), c.read);
        ASSERT_EQ(readJoint->getPrimitiveCount(), 1u);
        EXPECT_EQ(readJoint->getPrimitiveAt(0)->getType(), PMIT_PRIM_REVOLUTE);
        ASSERT_EQ(back->writeToXML(path(name + "-again.xml")), PMIT_OK);
        // The bytes must match even where the type changes on reading. A weld comes back as a
        // simple joint, and both are written alike.
        EXPECT_EQ(cadtest::readFile(path(name + "-again.xml")),
                  cadtest::readFile(path(name + ".xml")));
    }
}

// A ground with joints at several points keeps each point through a file: every ground side
// is bound again to the point it was written at, and a file with one ground frame reads as
// a ground with that frame alone.
TEST_F(RoundTrip, GroundPointsSurviveTheFile) {
    boost::shared_ptr<Subsystem> top(new Subsystem("m"));
    boost::shared_ptr<KNModel> model(new KNModel("", "", "", "", "m", top));
    boost::shared_ptr<Ground> ground(
        new Ground("G", boost::shared_ptr<Frame>(new Frame("", model->getNextFrameId(), 0))));
    top->addGround(ground);
    // Three distinct points with small whole coordinates, which pass through text exactly and so
    // can be compared without a tolerance.
    const double points[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    for (int k = 0; k < 3; ++k) {
        auto body = addBody(*top, "B" + std::to_string(k), 1.0, nullptr);
        // The first weld uses the ground's own frame, and a weld at a further point gets an
        // additional point frame on the same ground.
        top->addJoint(boost::shared_ptr<Joint>(Joint::knCreateWeldJoint(
            model, ground, body, points[k], points[k], PMIT_LENGTH_M, "w")));
    }
    ASSERT_EQ(model->writeToXML(path("g.xml")), PMIT_OK);
    auto back = read("g.xml");
    ASSERT_TRUE(back);
    auto readGround = back->getTopSubsystem()->getGroundAt(0);
    // Three points minus the one held by the main frame leave two point frames.
    ASSERT_EQ(readGround->getPointFrames().size(), 2u);
    EXPECT_EQ(readGround->getPointFrames()[1]->getName(), "CS3");
    EXPECT_EQ(readGround->getPointFrames()[1]->getParent(), readGround);
    for (int k = 0; k < 3; ++k) {
        auto side = back->getTopSubsystem()->getJointAt(k)->getBaseFrame()->getFrame();
        ASSERT_TRUE(side) << k;
        // Point 0 belongs to the main frame, point 1 to point frame 0 and point 2 to point frame
        // 1, hence the index k - 1.
        EXPECT_EQ(side, k == 0 ? readGround->getFrame() : readGround->getPointFrames()[k - 1]);
        EXPECT_TRUE(std::equal(points[k], points[k] + 3, side->getPosition())) << k;
    }
    // A joint built later on the read ground at a new point does not move the points read.
    const double elsewhere[3] = {5, 5, 5};
    auto body = back->getTopSubsystem()->getBodyRefAt(0)->getBody();
    // The joint is never added to the subsystem, yet building it already adds a point frame to the
    // ground. That frame is written too, so the next file reads back with three point frames.
    Joint later(back, readGround, body, elsewhere, elsewhere, PMIT_LENGTH_M, "later");
    EXPECT_EQ(readGround->getFrame()->getPosition()[0], 1.0);
    EXPECT_EQ(readGround->getPointFrames().size(), 3u);
    ASSERT_EQ(back->writeToXML(path("g2.xml")), PMIT_OK);
    auto again = read("g2.xml");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getTopSubsystem()->getGroundAt(0)->getPointFrames().size(), 3u);

    // One joint: one ground frame in the file, as before.
    boost::shared_ptr<Subsystem> single(new Subsystem("s"));
    boost::shared_ptr<KNModel> one(new KNModel("", "", "", "", "s", single));
    boost::shared_ptr<Ground> g(
        new Ground("G", boost::shared_ptr<Frame>(new Frame("", one->getNextFrameId(), 0))));
    single->addGround(g);
    auto b = addBody(*single, "B", 1.0, nullptr);
    single->addJoint(boost::shared_ptr<Joint>(
        Joint::knCreateWeldJoint(one, g, b, points[1], points[1], PMIT_LENGTH_M, "w")));
    ASSERT_EQ(one->writeToXML(path("one.xml")), PMIT_OK);
    const std::string text = cadtest::readFile(path("one.xml"));
    // The lower-case "<frame>" element wraps the ground's main frame. The "<frames>" lists of the
    // bodies do not match this text.
    const std::string::size_type frame = text.find("<frame>");
    ASSERT_NE(frame, std::string::npos);
    // The left side looks for a second "<Frame" after the first one inside the wrapper, the right
    // side for the first "<Frame" after the wrapper closes. They are equal only if the wrapper
    // holds a single frame; when no further frame follows, both are npos.
    EXPECT_EQ(text.find("<Frame", text.find("<Frame", frame) + 1),
              text.find("<Frame", text.find("</frame>")));
    auto oneBack = read("one.xml");
    ASSERT_TRUE(oneBack);
    EXPECT_TRUE(oneBack->getTopSubsystem()->getGroundAt(0)->getPointFrames().empty());
}

}  // namespace
