/*
 * Builds small assemblies in memory, translates them with Cad2KN and checks the resulting
 * mechanism model: names, ids, frames, joints, units, reports and error codes. The Translation
 * fixture runs a conversion and keeps the translator, the model and its top subsystem for the
 * checks, while tests of file output create their own translator and call writeToXML.
 * SubAssemblyTranslation adds a turned, flexible sub-assembly with a hinge inside. Expected joint
 * lists are compared in order, so the sequence in which joints are created is part of what is
 * tested.
 */
#include "AssemblyBuilder.hpp"

#include "cadimport/translate/Cad2KN.hpp"

#include <fstream>
#include <sstream>

using namespace pmi_toolkit;
using namespace cadtr;

namespace {

const Vec kO = {{0, 0, 0}}, kX = {{1, 0, 0}}, kZ = {{0, 0, 1}}, kMinusX = {{-1, 0, 0}};
// Each row is the image of a local axis: x goes to (0, 1, 0) and y to (-1, 0, 0). A part at (0, 1,
// 0) inside a sub-assembly turned this way and placed at (10, 0, 0) therefore ends up at (9, 0,
// 0).
const double kRz90[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // a quarter turn about z

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes as written, which the comparison of two output files needs. A
    // file that cannot be opened yields an empty string, so callers check for that first.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<std::string> bodyNames(const Subsystem& s) {
    std::vector<std::string> names;
    // These are the names of the references, which is why the root body appears as RootPartRef in
    // the expected lists.
    for (const auto& r : s.bodies)
        names.push_back(r->getName());
    return names;
}

// A revolute between two parts: coincident circles about z, centred at `at` in the first
// part's coordinates and at the second part's origin.
void revolute(const boost::shared_ptr<CadModel>& assembly, const std::string& name,
              const AssemComp& a, const AssemComp& b, Vec at = kO) {
    addMate(assembly, name, PMIT_CONSTRAIN_COINCIDENT, &a, &b, PMIT_GEOM_CIRCLE,
            PMIT_GEOM_CIRCLE, at, kZ, kO, kZ);
}

class Translation : public TranslateTest {
protected:
    PmitError convert(const boost::shared_ptr<CadModel>& top) {
        // The translator is kept in the fixture so that its report can be read after the call.
        // Each conversion replaces it, and a failed one leaves model and topSubsystem empty
        // instead of holding the previous result.
        translator.reset(new Cad2KN(top, "using", "from", "on", "by", "Model"));
        const PmitError code = translator->convertToKNModel();
        model = translator->getKNModel();
        topSubsystem = model ? model->getTopSubsystem() : boost::shared_ptr<Subsystem>();
        return code;
    }

    std::unique_ptr<Cad2KN> translator;
    boost::shared_ptr<KNModel> model;
    boost::shared_ptr<Subsystem> topSubsystem;
};

TEST_F(Translation, EmptyTopModel) {
    boost::shared_ptr<CadModel> top = makeModel("top", {{1, 2, 3}});
    Cad2KN t(top, "using", "from", "on", "by", "Model");
    std::string reportOut = "keep";
    const std::string file = tempFile("empty.xml");
    // writeToXML converts first when no model is attached yet, so no separate conversion call is
    // needed. With nothing to report, the caller's text stays untouched.
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_OK);
    EXPECT_EQ(reportOut, "keep");
    EXPECT_TRUE(fileExists(file));
    boost::shared_ptr<KNModel> m = t.getKNModel();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getName(), "Model");
    EXPECT_EQ(m->getNodeID(), "Model");
    EXPECT_EQ(m->createdUsing, "using");
    EXPECT_EQ(m->createdBy, "by");
    const Subsystem& s = *m->getTopSubsystem();
    EXPECT_EQ(s.getName(), "Model");
    EXPECT_EQ(s.getNodeID(), "Model");
    // Without any part there is no root body either, hence no joint, yet the ground is still
    // created.
    EXPECT_EQ(s.getBodyRefCount(), 0);
    EXPECT_EQ(s.getJointCount(), 0);
    ASSERT_EQ(s.getGroundCount(), 1);
    const Ground& ground = *s.getGroundAt(0);
    EXPECT_EQ(ground.getName(), "RootGround");
    EXPECT_EQ(ground.getNodeID(), "RootGround");
    EXPECT_EQ(ground.getFrame()->getName(), "CS1");
    // No joint has drawn frame ids, so the ground's frame gets the first one. In OneFixedPart a
    // weld takes 0 and 1 and the ground gets 2.
    EXPECT_EQ(ground.getFrame()->getID(), 0);
    ASSERT_TRUE(s.getCGFrame() && s.getOriginFrame());
    EXPECT_EQ(s.getCGFrame()->getName(), "CG");
    expectVec(s.getCGFrame()->getPosition(), 1, 2, 3);
    EXPECT_EQ(s.getOriginFrame()->getName(), "");
    EXPECT_EQ(s.getCGFrame()->getNodeID(), "");
    ::unlink(file.c_str());
}

TEST_F(Translation, OneFixedPart) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    // The part's centre of gravity lies at (0, 0, 1) in its own coordinates and the part sits at x
    // = 1, so its frame is expected at (1, 0, 1) while the body reference carries only (1, 0, 0).
    place(top, "Part", "P1", makeModel("part", {{0, 0, 1}}), {{1, 0, 0}}, true);
    ASSERT_EQ(convert(top), PMIT_OK);
    EXPECT_EQ(translator->getReport(), "");
    // The fixed part is not tied to the ground directly: it is welded to a root body, and that
    // body is welded to the ground.
    EXPECT_EQ(bodyNames(*topSubsystem), (std::vector<std::string>{"Part", "RootPartRef"}));
    EXPECT_EQ(jointNames(*topSubsystem),
              (std::vector<std::string>{"RootPart--Part", "RootGround--RootPart"}));

    boost::shared_ptr<BodyRef> partRef = topSubsystem->getBodyRefAt(0);
    boost::shared_ptr<Body> part = partRef->getBody();
    EXPECT_EQ(partRef->getNodeID(), "P1");
    EXPECT_EQ(part->getNodeID(), "P1");
    expectVec(partRef->getPosition(), 1, 0, 0);
    ASSERT_EQ(part->getLinkCount(), 3u);
    EXPECT_EQ(part->getLinkAt(0), part->getCGFrame());
    EXPECT_EQ(part->getLinkAt(1), part->getOriginFrame());
    // Frame ids are prefixed with the reference's second name, P1, not with its display name Part.
    EXPECT_EQ(part->getCGFrame()->getNodeID(), "P1::CG(AUTOGEN)");
    EXPECT_EQ(part->getOriginFrame()->getName(), "CS1");
    EXPECT_EQ(part->getOriginFrame()->getNodeID(), "P1::CS1(AUTOGEN)");
    expectVec(part->getCGFrame()->getPosition(), 1, 0, 1);
    expectVec(part->getOriginFrame()->getPosition(), 1, 0, 0);

    const Joint& weld = *topSubsystem->getJointAt(0);
    EXPECT_EQ(weld.getType(), PMIT_JOINT_WELD);
    EXPECT_EQ(weld.getNodeID(), "P1:-:RootPart");
    // Both frames at the part's centre of gravity; ids drawn base first.
    EXPECT_EQ(weld.getBaseFrame()->getFrame()->getID(), 0);
    EXPECT_EQ(weld.getFollowerFrame()->getFrame()->getID(), 1);
    expectVec(weld.getBaseFrame()->getFrame()->getPosition(), 1, 0, 1);
    const Joint& grounded = *topSubsystem->getJointAt(1);
    EXPECT_EQ(grounded.getNodeID(), "RootGround:-:RootPart");
    EXPECT_EQ(topSubsystem->getGroundAt(0)->getFrame()->getID(), 2);
    // Compares pointers: the joint has to use the ground's own frame, not a copy at the same
    // place.
    EXPECT_EQ(grounded.getBaseFrame()->getFrame(), topSubsystem->getGroundAt(0)->getFrame());
}

TEST_F(Translation, NoFixedPartStillGroundsTheRootBody) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    place(top, "Part", "P1", makeModel("part", {{0, 0, 1}}));
    ASSERT_EQ(convert(top), PMIT_OK);
    // The free-body stage creates the root body; it is then welded to the ground like a root
    // body that existed before.
    EXPECT_EQ(jointNames(*topSubsystem),
              (std::vector<std::string>{"RootPart--Part", "RootGround--RootPart"}));
    const Joint& free = *topSubsystem->getJointAt(0);
    // Four primitives instead of a weld tell the joint of an unconstrained part from that of a
    // fixed one.
    EXPECT_EQ(free.getPrimitiveCount(), 4u);
    EXPECT_EQ(free.getNodeID(), "P1:-:RootPart");
    expectVec(free.getFollowerFrame()->getFrame()->getPosition(), 0, 0, 1);
    EXPECT_EQ(topSubsystem->getJointAt(1)->getType(), PMIT_JOINT_WELD);
}

TEST_F(Translation, FixedPartWithMatedPartsAndOrderOfGroups) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    boost::shared_ptr<CadModel> part = makeModel("part");
    // The references are made in reverse, so that memory order and tree order disagree.
    const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<boost::shared_ptr<CadModelRef>> refs(4);
    // Only A, at index 0, is fixed. Index i also gives the letter and the x position, so D sits at
    // x = 3.
    for (int i = 3; i >= 0; --i) {
        const double position[3] = {double(i), 0, 0};
        const std::string name(1, char('A' + i));
        refs[i].reset(new CadModelRef(name, std::string(1, char('a' + i)), part, rotation,
                                      position, 1.0, false, i == 0, nullptr));
    }
    for (const auto& ref : refs)
        top->addCadModelRef(ref);
    AssemComp a = comp({refs[0]}), b = comp({refs[1]}), c = comp({refs[2]}), d = comp({refs[3]});
    // Listed out of tree order and from the far side: groups still follow the tree.
    revolute(top, "CD", d, c);
    revolute(top, "BC", b, c);
    revolute(top, "AB", a, b);
    ASSERT_EQ(convert(top), PMIT_OK);
    EXPECT_EQ(translator->getReport(), "");
    EXPECT_EQ(jointNames(*topSubsystem),
              (std::vector<std::string>{"RootPart--A", "A--B", "B--C", "D--C",
                                        "RootGround--RootPart"}));
    // One instance each: two references to one model keep their own bodies.
    boost::shared_ptr<Joint> ab = jointNamed(*topSubsystem, "A--B");
    // Checks the body object behind the name: all four references share one model, so a lookup by
    // model could not tell B from the others.
    EXPECT_EQ(ab->getFollowerFrame()->getFrame()->getParent(), bodyNamed(*topSubsystem, "B"));
    EXPECT_EQ(ab->getPrimitiveAt(0)->getType(), PMIT_PRIM_REVOLUTE);
    EXPECT_EQ(ab->getNodeID(), "a:-:b");
}

TEST_F(Translation, RepeatedPartsEachKeepTheirJoints) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    boost::shared_ptr<CadModel> wheel = makeModel("wheel");
    AssemComp base = comp({place(top, "Base", "B", makeModel("base"), kO, true)});
    AssemComp w1 = comp({place(top, "Wheel", "W1", wheel, {{5, 0, 0}})});
    // The second wheel has the same name and the same model as the first, so its body is expected
    // with the suffix -1, which also shows up in the joint name.
    AssemComp w2 = comp({place(top, "Wheel", "W2", wheel, {{-5, 0, 0}})});
    // The hinge point is given in the base's coordinates and equals the wheel's position, so both
    // sides of the mate meet at the wheel's origin.
    revolute(top, "Axle1", base, w1, {{5, 0, 0}});
    revolute(top, "Axle2", base, w2, {{-5, 0, 0}});
    ASSERT_EQ(convert(top), PMIT_OK);
    EXPECT_EQ(jointNames(*topSubsystem),
              (std::vector<std::string>{"RootPart--Base", "Base--Wheel", "Base--Wheel-1",
                                        "RootGround--RootPart"}));
    // Each hinge at its own wheel's centre, on that wheel's body.
    boost::shared_ptr<Joint> first = jointNamed(*topSubsystem, "Base--Wheel");
    boost::shared_ptr<Joint> second = jointNamed(*topSubsystem, "Base--Wheel-1");
    expectVec(first->getFollowerFrame()->getFrame()->getPosition(), 5, 0, 0);
    expectVec(second->getFollowerFrame()->getFrame()->getPosition(), -5, 0, 0);
    EXPECT_EQ(first->getFollowerFrame()->getFrame()->getParent(),
              bodyNamed(*topSubsystem, "Wheel"));
    EXPECT_EQ(second->getFollowerFrame()->getFrame()->getParent(),
              bodyNamed(*topSubsystem, "Wheel-1"));
    EXPECT_NE(bodyNamed(*topSubsystem, "Wheel"), bodyNamed(*topSubsystem, "Wheel-1"));
}

TEST_F(Translation, ScaledPartInOtherUnits) {
    // With centimetres as the default, volume and area are expected in cm3 and cm2 while inertia
    // is expected in kg m2, so only inertia needs a unit factor.
    s_getDefaultCadUnit()->set(PMIT_MASS_KG, PMIT_LENGTH_CM);
    boost::shared_ptr<CadModel> top = makeModel("top");
    const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, position[3] = {0, 0, 0};
    top->addCadModelRef(boost::shared_ptr<CadModelRef>(new CadModelRef(
        "Big", "G", makeModel("part", kO, 3.0), rotation, position, 2.0, false, true, nullptr)));
    ASSERT_EQ(convert(top), PMIT_OK);
    boost::shared_ptr<BodyRef> ref = topSubsystem->getBodyRefAt(0);
    const Body& body = *ref->getBody();
    // The scale of 2 is worked into the body's data, so the reference has to carry 1; otherwise it
    // would count twice. Volume grows by 2 cubed and area by 2 squared, while the mass stays 3.
    EXPECT_EQ(ref->getScale(), 1.0);
    EXPECT_EQ(body.getMass(), 3.0);
    EXPECT_EQ(body.getMassUnits(), PMIT_MASS_KG);
    EXPECT_EQ(body.getInertiaUnits(), PMIT_INERTIA_KG_M2);
    EXPECT_EQ(body.getVolumeUnits(), PMIT_VOL_CM3);
    EXPECT_EQ(body.getSAreaUnits(), PMIT_SAREA_CM2);
    EXPECT_DOUBLE_EQ(body.getVolume(), 0.5 * 8);
    EXPECT_DOUBLE_EQ(body.getSArea(), 0.25 * 4);
    // Ixx, Iyy, Izz, Ixy, Ixz, Iyz = 1, 2, 3, 0.1, 0.2, 0.3, times 4 * 0.0001.
    const double expected[9] = {1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(body.getInertia()[i], expected[i] * 4 * 0.0001) << i;
    EXPECT_EQ(body.getCGFrame()->getPositionUnits(), PMIT_LENGTH_CM);
}

class SubAssemblyTranslation : public Translation {
protected:
    // top > Base (fixed), Sub (flexible, fixed, turned about z, at (10, 0, 0)) > Left, Right,
    // with a revolute between Left and Right stored in the sub-assembly.
    boost::shared_ptr<CadModel> build(bool fixedSub) {
        boost::shared_ptr<CadModel> top = makeModel("top");
        place(top, "Base", "B", makeModel("base"), kO, true);
        sub = makeModel("sub", {{0, 0, 1}});
        const double position[3] = {10, 0, 0};
        // Built by hand because place only offers an identity rotation.
        subRef.reset(
            new CadModelRef("Sub", "S", sub, kRz90, position, 1.0, true, fixedSub, nullptr));
        top->addCadModelRef(subRef);
        AssemComp left = comp({place(sub, "Left", "L", makeModel("left"), {{0, 1, 0}})});
        AssemComp right = comp({place(sub, "Right", "R", makeModel("right"), {{0, -1, 0}})});
        // Both axes run along the sub-assembly's x through (0, 1, 0): Left's origin is there, and
        // Right's point (0, 2, 0) shifted by (0, -1, 0) gives the same place. The parts can then
        // still slide along x and turn about it.
        addMate(sub, "Axis", PMIT_CONSTRAIN_CONCENTRIC, &left, &right, PMIT_GEOM_CYLINDER,
                PMIT_GEOM_CYLINDER, kO, kX, {{0, 2, 0}}, kX);
        // Stops the sliding: both planes lie at x = 0 of the sub-assembly with opposed normals.
        // Together with the concentric mate only the turn is left, so a single revolute is
        // expected.
        addMate(sub, "Face", PMIT_CONSTRAIN_COINCIDENT, &left, &right, PMIT_GEOM_PLANE,
                PMIT_GEOM_PLANE, kO, kX, {{0, 2, 5}}, kMinusX);
        return top;
    }

    // Kept so that a test can place the same model a second time.
    boost::shared_ptr<CadModel> sub;
    boost::shared_ptr<CadModelRef> subRef;
};

TEST_F(SubAssemblyTranslation, NestedSubsystemWithItsOwnJoint) {
    ASSERT_EQ(convert(build(true)), PMIT_OK);
    EXPECT_EQ(translator->getReport(), "");
    // The flexible sub-assembly is not a body of the top level; it appears as a subsystem with
    // bodies of its own, including its own root.
    EXPECT_EQ(bodyNames(*topSubsystem), (std::vector<std::string>{"Base", "RootPartRef"}));
    ASSERT_EQ(topSubsystem->getSubsystemRefCount(), 1);
    boost::shared_ptr<SubsystemRef> ref = topSubsystem->getSubsystemRefAt(0);
    EXPECT_EQ(ref->getName(), "Sub");
    expectVec(ref->getPosition(), 10, 0, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ref->getRotation()[i], kRz90[i]);
    const Subsystem& inner = *ref->getSubsystem();
    EXPECT_EQ(inner.getNodeID(), "S");
    EXPECT_EQ(bodyNames(inner), (std::vector<std::string>{"Left", "Right", "RootPartRef"}));
    // The sub-assembly's centre (0, 0, 1) lies on the turning axis, so only the shift by 10 in x
    // shows.
    expectVec(inner.getCGFrame()->getPosition(), 10, 0, 1);

    // Frames in assembly coordinates; body references carry only their own placement.
    boost::shared_ptr<Body> left = bodyNamed(inner, "Left");
    expectVec(left->getCGFrame()->getPosition(), 9, 0, 0);
    expectVec(left->getOriginFrame()->getPosition(), 9, 0, 0);
    expectVec(inner.bodies[0]->getPosition(), 0, 1, 0);

    // The second entry welds the top's root body to the sub-assembly's root body; both are named
    // RootPart.
    EXPECT_EQ(jointNames(*topSubsystem),
              (std::vector<std::string>{"RootPart--Base", "RootPart--RootPart",
                                        "RootGround--RootPart"}));
    const Joint& subWeld = *topSubsystem->getJointAt(1);
    EXPECT_EQ(subWeld.getNodeID(), "RootPart:-:RootPart");
    expectVec(subWeld.getBaseFrame()->getFrame()->getPosition(), 10, 0, 1);

    ASSERT_EQ(jointNames(inner), std::vector<std::string>{"Left--Right"});
    const Joint& hinge = *inner.getJointAt(0);
    EXPECT_EQ(hinge.getNodeID(), "L:-:R");
    ASSERT_EQ(primitiveTypes(hinge), std::vector<PmitPrimType>{PMIT_PRIM_REVOLUTE});
    // The sub-assembly's x axis is the top's y axis.
    EXPECT_LT(crossLength(hinge.getPrimitiveAt(0)->getAxis(), 0, 1, 0), 1e-12);
    expectVec(hinge.getBaseFrame()->getFrame()->getPosition(), 9, 0, 0);
}

TEST_F(SubAssemblyTranslation, PlacedTwiceGivesEachPlacementItsJoint) {
    boost::shared_ptr<CadModel> top = build(true);
    const double position[3] = {-10, 0, 0};
    // Shares the model, and with it the stored mates, with the first placement; only the reference
    // is new.
    top->addCadModelRef(boost::shared_ptr<CadModelRef>(
        new CadModelRef("Sub", "S2", sub, kRz90, position, 1.0, true, true, nullptr)));
    ASSERT_EQ(convert(top), PMIT_OK);
    ASSERT_EQ(topSubsystem->getSubsystemRefCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const Subsystem& inner = *topSubsystem->getSubsystemRefAt(i)->getSubsystem();
        ASSERT_EQ(jointNames(inner), std::vector<std::string>{"Left--Right"}) << i;
        const Joint& hinge = *inner.getJointAt(0);
        // Looks the body up in the same subsystem, which catches a joint attached to the other
        // placement's Left.
        EXPECT_EQ(hinge.getBaseFrame()->getFrame()->getParent(), bodyNamed(inner, "Left"));
        // Left's local (0, 1, 0) turns into (-1, 0, 0), giving 10 - 1 = 9 for the first placement
        // and -10 - 1 = -11 for the second.
        expectVec(hinge.getBaseFrame()->getFrame()->getPosition(), i == 0 ? 9 : -11, 0, 0);
    }
}

TEST_F(SubAssemblyTranslation, UnfixedSubAssemblyKeepsItsRootUnjoined) {
    ASSERT_EQ(convert(build(false)), PMIT_OK);
    const Subsystem& inner = *topSubsystem->getSubsystemRefAt(0)->getSubsystem();
    // Compared with the fixed case the weld between the two root bodies is absent, and the
    // subsystem has no root body at all, while its inner hinge is unaffected.
    EXPECT_EQ(jointNames(*topSubsystem),
              (std::vector<std::string>{"RootPart--Base", "RootGround--RootPart"}));
    EXPECT_EQ(jointNames(inner), std::vector<std::string>{"Left--Right"});
    EXPECT_FALSE(inner.getRootBodyRef());
}

TEST_F(Translation, NoCadModel) {
    Cad2KN t(boost::shared_ptr<CadModel>(), "", "", "", "", "Model");
    std::string reportOut = "keep";
    const std::string file = tempFile("none.xml");
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_ERR_NO_CAD_MODEL);
    // The second call checks that the first failure left no state behind that would pass for a
    // finished model.
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_ERR_NO_CAD_MODEL);
    EXPECT_EQ(reportOut, "keep");
    EXPECT_FALSE(t.getKNModel());
    EXPECT_FALSE(fileExists(file));
}

TEST_F(Translation, CycleFailsAndLeavesNoModel) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    boost::shared_ptr<CadModel> sub = makeModel("sub");
    place(top, "Base", "B", makeModel("base"), kO, true);
    place(top, "Sub", "S", sub, kO, false, true);
    place(sub, "Back", "K", top, kO, false, true);  // sub places top again

    Cad2KN t(top, "", "", "", "", "Model");
    // Values unlike the defaults, so the checks further down can tell whether a failed conversion
    // puts the process-wide tolerances back.
    t.setTolerances(1e-3, 1e-2, 1e-9);
    std::string reportOut;
    const std::string file = tempFile("cycle.xml");
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_ERR_GENERIC);
    EXPECT_EQ(reportOut,
              "The CAD model top placed as Back contains itself. The assembly cannot be "
              "translated.\n");
    EXPECT_FALSE(t.getKNModel());
    EXPECT_FALSE(fileExists(file));
    // A later write tries again instead of saving an unfinished model as a success.
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_ERR_GENERIC);
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(mateLengthTolerance, 1e-5);
    EXPECT_EQ(mateAngleTolerance, 1e-5);
    EXPECT_EQ(mateZeroTolerance, 1e-12);

    // Placed rigidly, the same model is one body and nothing recurses.
    sub->children.back()->setFlexibleFlag(false);
    // The same translator recovers after its failures once the assembly can be translated.
    EXPECT_EQ(t.convertToKNModel(), PMIT_OK);
    EXPECT_TRUE(t.getKNModel());
    // The assembly holds itself through shared pointers: the test breaks the cycle it built.
    sub->children.clear();
}

TEST_F(Translation, NestingDepthIsLimited) {
    // One depth below the limit of 256 and one above it. Every level is a different model, so only
    // the depth check can stop the descent, not the one for self-containment.
    for (int depth : {100, 300}) {
        boost::shared_ptr<CadModel> top = makeModel("top");
        boost::shared_ptr<CadModel> level = top;
        for (int i = 0; i < depth; ++i) {
            boost::shared_ptr<CadModel> next = makeModel("level" + std::to_string(i));
            place(level, "L", "", next, kO, false, true);
            level = next;
        }
        place(level, "Leaf", "", makeModel("leaf"));
        const PmitError code = convert(top);
        if (depth < 256) {
            EXPECT_EQ(code, PMIT_OK);
        } else {
            EXPECT_EQ(code, PMIT_ERR_GENERIC);
            EXPECT_FALSE(model);
            EXPECT_NE(translator->getReport().find("more than 256 levels deep"),
                      std::string::npos);
        }
    }
}

TEST_F(Translation, ReportIsReturnedWithCodeFourAndTheFileIsWritten) {
    boost::shared_ptr<CadModel> top = makeModel("top");
    AssemComp a = comp({place(top, "A", "a", makeModel("pa"), kO, true)});
    AssemComp b = comp({place(top, "B", "b", makeModel("pb"))});
    // The mate yields an unhandled entry in the report instead of stopping the translation, so a
    // model still exists and is saved.
    addMate(top, "Tangent1", PMIT_CONSTRAIN_TANGENT, &a, &b, PMIT_GEOM_PLANE, PMIT_GEOM_CYLINDER,
            kO, kZ, kO, kZ);
    Cad2KN t(top, "", "", "", "", "Model");
    std::string reportOut = "old";
    const std::string file = tempFile("report.xml");
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_ERR_UNHANDLED_CONSTRAIN);
    // The report lists the model names pa and pb, not the reference names A and B.
    const std::string expected = "Constrained Parts: pa, pb\nConstrain Name: Tangent1\n"
                                 "Error Details: Unknown\n" +
                                 std::string(81, '-') + "\n";
    EXPECT_EQ(reportOut, expected);
    EXPECT_TRUE(fileExists(file));
    // Kept to compare pointers later: a second conversion would have produced another model
    // object.
    boost::shared_ptr<KNModel> first = t.getKNModel();

    // The attached model is written again, not converted again.
    reportOut.clear();
    EXPECT_EQ(t.writeToXML(reportOut, file), PMIT_ERR_UNHANDLED_CONSTRAIN);
    EXPECT_EQ(reportOut, expected);
    EXPECT_EQ(t.getKNModel(), first);

    // A file that cannot be written gives 3 and no report.
    reportOut = "kept";
    // The directory is not created by the test, so opening the file below it fails.
    EXPECT_EQ(t.writeToXML(reportOut, tempFile("missing-dir") + "/x/model.xml"), PMIT_ERR_XML);
    EXPECT_EQ(reportOut, "kept");
    ::unlink(file.c_str());
}

TEST_F(Translation, TranslatorTolerancesHoldDuringTheConversionOnly) {
    // Two coincident lines 1e-3 apart in direction: a cylindrical joint only when the angle
    // tolerance allows it.
    boost::shared_ptr<CadModel> top = makeModel("top");
    AssemComp a = comp({place(top, "A", "a", makeModel("pa"), kO, true)});
    AssemComp b = comp({place(top, "B", "b", makeModel("pb"))});
    // The directions differ by a cross product of about 1e-3, which is above the default angle
    // tolerance of 1e-5 and below the 1e-2 set later.
    addMate(top, "Lines", PMIT_CONSTRAIN_COINCIDENT, &a, &b, PMIT_GEOM_LINE, PMIT_GEOM_LINE, kO,
            kZ, kO, {{1e-3, 0, 1}});
    // The conversion itself returns PMIT_OK although it leaves a report; it is writeToXML that
    // turns a report into an error code in the test above.
    ASSERT_EQ(convert(top), PMIT_OK);
    EXPECT_NE(translator->getReport().find("Non-collinear prismatic and revolute"),
              std::string::npos);

    Cad2KN loose(top, "", "", "", "", "Model");
    // Length and zero tolerance keep their default values, so the different outcome is due to the
    // angle tolerance alone.
    loose.setTolerances(1e-5, 1e-2, 1e-12);
    ASSERT_EQ(loose.convertToKNModel(), PMIT_OK);
    EXPECT_EQ(loose.getReport(), "");
    boost::shared_ptr<Joint> joint = jointNamed(*loose.getKNModel()->getTopSubsystem(), "A--B");
    ASSERT_TRUE(joint);
    EXPECT_EQ(primitiveTypes(*joint),
              (std::vector<PmitPrimType>{PMIT_PRIM_PRISMATIC, PMIT_PRIM_REVOLUTE}));
    EXPECT_EQ(mateAngleTolerance, 1e-5);
}

// An assembly with sub-assemblies, repeated parts, several groups and a fallback.
boost::shared_ptr<CadModel> richAssembly() {
    boost::shared_ptr<CadModel> top = makeModel("top", {{0, 0, 0.5}});
    boost::shared_ptr<CadModel> wheel = makeModel("wheel", {{0, 0, 0.1}});
    AssemComp base = comp({place(top, "Base", "B", makeModel("base"), kO, true)});
    AssemComp w[4];
    // Four placements of one model under one name, at the corners x = -1 or 1 and y = 1 or -1; W0
    // is at (-1, 1) and W3 at (1, -1).
    for (int i = 0; i < 4; ++i)
        w[i] = comp({place(top, "Wheel", "W" + std::to_string(i), wheel,
                           {{i % 2 ? 1.0 : -1.0, i < 2 ? 1.0 : -1.0, 0}})});
    boost::shared_ptr<CadModel> arm = makeModel("arm", {{0, 0, 1}});
    boost::shared_ptr<CadModelRef> armRef = place(top, "Arm", "A", arm, {{0, 0, 1}}, false, true);
    AssemComp link1 = comp({place(arm, "Link", "K1", makeModel("link"), kO)});
    AssemComp link2 = comp({place(arm, "Link", "K2", makeModel("link"), {{0, 0, 1}})});
    // Has no mate and is not fixed, so it supplies the free-body case.
    place(top, "Loose", "F", makeModel("loose"), {{3, 3, 3}});
    // Added from the last wheel to the first, so the order of the mates differs from that of the
    // tree.
    for (int i = 3; i >= 0; --i)
        revolute(top, "Axle" + std::to_string(i), base, w[i]);
    revolute(arm, "Elbow", link1, link2);
    // Elbow is stored in the arm and its paths start there. Shoulder is stored in the top model,
    // so the path to the same link has to begin with the arm's reference.
    AssemComp armBase = comp({armRef, link1.refs[0]});
    addMate(top, "Shoulder", PMIT_CONSTRAIN_TANGENT, &base, &armBase, PMIT_GEOM_PLANE,
            PMIT_GEOM_CYLINDER, kO, kZ, kO, kZ);
    return top;
}

TEST_F(Translation, DeterministicOutputAndReadBack) {
    std::string files[2], reports[2];
    for (int run = 0; run < 2; ++run) {
        // A new assembly per run gives the objects other addresses, so output that depended on
        // pointer order could differ between the files.
        Cad2KN t(richAssembly(), "using", "from", "on", "by", "Rich");
        files[run] = tempFile("rich" + std::to_string(run) + ".xml");
        EXPECT_EQ(t.writeToXML(reports[run], files[run]), PMIT_ERR_UNHANDLED_CONSTRAIN);
    }
    const std::string first = readFile(files[0]);
    // Two unreadable files would both read as empty and compare equal, so this is checked first.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, readFile(files[1]));
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find("Constrain Name: Shoulder"), std::string::npos);

    // Starts from a value other than PMIT_OK, so the check passes only if the reader sets the
    // code.
    PmitError error = -1;
    boost::shared_ptr<KNModel> back = KNModel::readFromXML(&error, files[0]);
    ASSERT_EQ(error, PMIT_OK);
    ASSERT_TRUE(back);
    const Subsystem& s = *back->getTopSubsystem();
    // Base, four wheels, Loose, RootPart; joints: the fixed weld, four axles, the fallback
    // weld to the arm's root, the ground weld and the loose part's six-DOF joint.
    EXPECT_EQ(s.getBodyRefCount(), 7);
    EXPECT_EQ(s.getJointCount(), 8);
    ASSERT_EQ(s.getSubsystemRefCount(), 1);
    // Elbow is the one mate stored in the arm, which accounts for the single joint inside it.
    EXPECT_EQ(s.subsystems[0]->getSubsystem()->getJointCount(), 1);
    ::unlink(files[0].c_str());
    ::unlink(files[1].c_str());
}

}  // namespace
