// The transform netlist over a test diagram: a ground, two bodies and two joints. Frames given
// relative to World, to the body's CG, to another frame of the body and to the frame across the
// joint at their port end at the World poses worked out by hand; unknown and explicit ("@")
// references and cycles of references give their errors with the exact arguments and bodies in
// the compile, and World in the lenient mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/testsupport/TestDiagram.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/XformNetlist.hpp"
#include "CaughtError.hpp"
#include "StubMechObj.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;
using Values = std::vector<double>;

// The connections between the bodies: their objects are never made here.
const bool jointClassRegistered =
    registerClassAtLoad("XformTestJoint", CC_JointName, new mechtest::StubFactory(JOINT));

const double kDeg = M_PI / 180.0;

// 3x3 rotations, column-major as the frames hold them.
Values rotZ(double degrees) {
    const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}
Values rotX(double degrees) {
    const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
    return {1, 0, 0, 0, c, s, 0, -s, c};
}
Values rotY(double degrees) {
    const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
    return {c, 0, -s, 0, 1, 0, s, 0, c};
}
Values product(const Values& a, const Values& b) {
    Values r(9, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
    return r;
}
Values plus(const Values& o, const Values& r, const Values& p) {
    Values out(o);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) out[i] += r[i + 3 * k] * p[k];
    return out;
}
const Values kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

using FrameSpec = mechtest::DiagramFrame;

struct BodySpec {
    std::string name;
    FrameSpec cg;
    std::vector<FrameSpec> frames;
    std::vector<std::string> ports;  // tags of the body's ports, in order
};

// B1 and B2 hang from the ground G (at (1, 0, 0)) through J1, and from each other through J2:
// G -J1- B1.CS1, B1.CS3 -J2- B2.CS1.
BodySpec body1() {
    BodySpec b{"B1", {"CG", {0, 0, 2}, "World", "World", {0, 0, 30}}, {}, {"CS1", "CS3"}};
    b.frames.push_back({"CS1", {0, 0.5, 0}, "ADJOINING", "ADJOINING", {0, 0, 0}, "ADJOINING"});
    b.frames.push_back({"CS2", {1, 0, 0}, "CG", "CG", {0, 0, 0}, "CG"});
    b.frames.push_back({"CS3", {0, 1000, 0}, "CS2", "CS2", {90, 0, 0}, "CS2", "mm"});
    b.frames.push_back({"CS4", {0, 0, 1}, "CS2", "inertial", {0, 0, 0}, "WORLD"});
    b.frames.push_back({"CS5", {1, 2, 3}, "(Origin Frame)", "(Origin Frame)", {0, 90, 0}, "(Origin Frame)", "cm"});
    return b;
}

BodySpec body2() {
    // The CG comes before the frame it refers to.
    BodySpec b{"B2", {"CG", {0, 0, 0.5}, "CS1", "CS1", {0, 0, 0}, "CS1"}, {}, {"CS1", "CS2"}};
    b.frames.push_back({"CS1", {0, 0, 0}, "ADJOINING", "ADJOINING", {0, 0, 0}, "ADJOINING"});
    // On a port without a line, and on no port: ADJOINING is World.
    b.frames.push_back({"CS2", {0, 0, 1}, "adjoining", "adjoining", {0, 0, 0}, "adjoining"});
    b.frames.push_back({"CS9", {0, 2, 0}, "ADJOINING", "ADJOINING", {0, 0, 0}, "ADJOINING"});
    return b;
}

class XformNetlistTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)jointClassRegistered;
        ut::captureOutput(true);
        fm::addModel("m");
    }
    void TearDown() override {
        delete xform;
        for (MechObj* o : bodies) delete o;
        for (MechObj* o : grounds) delete o;
        delete netlist;
        delete kernel;
        ut::captureOutput(false);
    }

    // Draws the diagram: the ground, J1, B1, J2, B2 (the netlist's element order).
    void draw(const BodySpec& b1, const BodySpec& b2) {
        const double g = mechtest::drawGround("m/G", "m", {1, 0, 0});
        const double gPort = fm::addPort(g, "RConn", "GND");
        const double j1 = joint("m/J1"), j2 = joint("m/J2");
        const double h1 = body(b1), h2 = body(b2);
        blocks = {g, j1, h1, j2, h2};
        groundPorts = {gPort};
        fm::connectPorts(gPort, jointPorts[0]);
        fm::connectPorts(jointPorts[1], bodyPorts[0][0]);
        fm::connectPorts(bodyPorts[0][1], jointPorts[2]);
        fm::connectPorts(jointPorts[3], bodyPorts[1][0]);
    }

    double joint(const std::string& path) {
        const double j = fm::addMechBlock(path, "XformTestJoint");
        jointPorts.push_back(fm::addPort(j, "LConn", "B"));
        jointPorts.push_back(fm::addPort(j, "RConn", "F"));
        return j;
    }

    double body(const BodySpec& spec) {
        const double b = mechtest::drawBody("m/" + spec.name, spec.cg, spec.frames);
        std::vector<double> ports;
        for (std::size_t k = 0; k < spec.ports.size(); ++k)
            ports.push_back(fm::addPort(b, k == 0 ? "LConn" : "RConn", spec.ports[k]));
        bodyPorts.push_back(ports);
        return b;
    }

    // Reads the diagram, makes and compiles the bodies and the ground (each with its netlist
    // index as object index) and builds the transform netlist.
    void build(int mode) {
        PMMachineData_tag* md = fm::machineData("m", blocks);
        kernel = new MachineKernel(md, "m", ModelEnvironment(), pmGetMachineRootBDHandle(md));
        kernel->buildKernels();
        netlist = new Netlist(pmGetMachineDataList(md));
        ClassRegistry& registry = ClassRegistry::instance();
        grounds.push_back(registry.findFactory("Ground")->create(
            kernel->getKernel(blocks[0]), 0, pmu::vector<double>(groundPorts.begin(), groundPorts.end())));
        for (std::size_t b = 0; b < 2; ++b) {
            const std::size_t index = 2 + 2 * b;
            bodies.push_back(registry.findFactory("Body")->create(
                kernel->getKernel(blocks[index]), index, pmu::vector<double>(bodyPorts[b].begin(), bodyPorts[b].end())));
        }
        manipulator = kernel->getRuntimeDataContext()->getManipulator();
        for (MechObj* o : grounds) o->compile(manipulator);
        for (MechObj* o : bodies) o->compile(manipulator);
        xform = new XformNetlist(netlist, bodies, grounds, mode);
    }

    void propagate(int mode) {
        xform->propagateTransforms(*manipulator, mode);
        kernel->getRuntimeDataContext()->makeRunnable();
    }

    WFrame* frame(std::size_t body, const std::string& name) const {
        for (WFrame* f : static_cast<CBody*>(bodies[body])->getWorkingFrames())
            if (f->getName() == name.c_str()) return f;
        return nullptr;
    }

    void expectPose(std::size_t body, const std::string& name, const Values& position, const Values& rotation) {
        const WFrame* f = frame(body, name);
        ASSERT_NE(f, nullptr) << name;
        const double* p = f->getActPositionValues();
        const double* r = f->getActOrientationValues();
        ASSERT_NE(p, nullptr) << name;
        ASSERT_NE(r, nullptr) << name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], position[i], 1e-12) << bodies[body]->getFullName() << " " << name << " position " << i;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], rotation[i], 1e-12) << bodies[body]->getFullName() << " " << name << " rotation " << i;
    }

    // The message and highlighted blocks of the ErrExcept that building and propagating in the
    // compile's mode throw; "" when none is thrown.
    std::string compileError(std::vector<const void*>* highlighted = nullptr) {
        ErrExcept* e = caughtError<ErrExcept>([&] {
            build(THROW_ERRORS_DURING_COMPILE);
            propagate(THROW_ERRORS_DURING_COMPILE);
        });
        if (!e) return "";
        std::string text = e->getMessage();
        if (highlighted)
            for (std::size_t k = 0; k < e->getNumBlocks(); ++k) highlighted->push_back(e->getBlock(k));
        delete e;
        return text;
    }

    const void* blockOf(std::size_t index) const { return fm::blockObject(blocks[index]); }

    std::vector<double> blocks, groundPorts, jointPorts;
    std::vector<std::vector<double>> bodyPorts;
    MachineKernel* kernel = nullptr;
    Netlist* netlist = nullptr;
    RuntimeDataManipulator* manipulator = nullptr;
    XformNetlist* xform = nullptr;

    struct ObjectList : pmu::list<MechObj*> {
        MechObj* operator[](std::size_t k) const {
            auto it = begin();
            std::advance(it, k);
            return *it;
        }
    };
    ObjectList bodies, grounds;
};

TEST_F(XformNetlistTest, FramesEndAtTheirHandComputedWorldPoses) {
    draw(body1(), body2());
    build(THROW_ERRORS_DURING_COMPILE);
    propagate(THROW_ERRORS_DURING_COMPILE);

    const Values rz30 = rotZ(30);
    const Values cg1 = {0, 0, 2};
    expectPose(0, "CG", cg1, rz30);
    // 0.5 m along y of the ground frame (World axes) from the ground at (1, 0, 0).
    expectPose(0, "CS1", {1, 0.5, 0}, kIdentity);
    const Values cs2 = plus(cg1, rz30, {1, 0, 0});
    expectPose(0, "CS2", cs2, rz30);
    // 1000 mm along y of CS2, turned 90 degrees about CS2's x.
    const Values cs3 = plus(cs2, rz30, {0, 1, 0});
    const Values r3 = product(rz30, rotX(90));
    expectPose(0, "CS3", cs3, r3);
    expectPose(0, "CS4", {cs2[0], cs2[1], cs2[2] + 1}, kIdentity);
    expectPose(0, "CS5", {0.01, 0.02, 0.03}, rotY(90));
    // B2's CS1 coincides with B1's CS3 across J2; its CG lies 0.5 m along CS1's z.
    expectPose(1, "CS1", cs3, r3);
    expectPose(1, "CG", plus(cs3, r3, {0, 0, 0.5}), r3);
    expectPose(1, "CS2", {0, 0, 1}, kIdentity);
    expectPose(1, "CS9", {0, 2, 0}, kIdentity);
    const WFrame* gnd = static_cast<CGround*>(grounds[0])->getFrame();
    EXPECT_EQ(gnd->getActPositionValues()[0], 1.0);
}

// The ground's frame at a port of its own ahead of the joint's: across the joint is still the
// ground's frame, not World.
TEST_F(XformNetlistTest, AFrameAcrossAJointAtAnotherPortOfTheGroundIsTheGroundsFrame) {
    draw(body1(), body2());
    groundPorts.insert(groundPorts.begin(), fm::addPort(blocks[0], "LConn", "Env"));
    build(THROW_ERRORS_DURING_COMPILE);
    propagate(THROW_ERRORS_DURING_COMPILE);
    EXPECT_EQ(static_cast<CGround*>(grounds[0])->getFrame()->getPortHandle(), groundPorts[0]);
    EXPECT_EQ(xform->getLink(2)->ref[ORIGIN_CSYS], 11u);
    expectPose(0, "CS1", {1, 0.5, 0}, kIdentity);
}

TEST_F(XformNetlistTest, NodesAreWorldThenBodyFramesThenGroundsWithResolvedLinks) {
    draw(body1(), body2());
    build(THROW_ERRORS_DURING_COMPILE);
    // World, B1's CG and CS1..CS5, B2's CG, CS1, CS2, CS9, then G's GND.
    ASSERT_EQ(xform->getNumNodes(), 1u + 6u + 4u + 1u);
    EXPECT_EQ(xform->getNode(0).frameName, "__Xformnetlist_world");
    EXPECT_EQ(xform->getNode(0).ownerName, "__Xformnetlist_world");
    EXPECT_EQ(xform->getLink(0), nullptr);
    EXPECT_EQ(xform->getNode(3).frameName, "CS2");
    EXPECT_EQ(xform->getNode(3).ownerName, "B1");
    EXPECT_EQ(xform->getNode(7).frameName, "CG");
    EXPECT_EQ(xform->getNode(7).ownerName, "B2");
    EXPECT_EQ(xform->getNode(11).frameName, "GND");
    EXPECT_EQ(xform->getNode(11).ownerName, "G");
    EXPECT_EQ(xform->getLink(11), nullptr);
    // B1.CS1 across J1 is the ground's frame; B1.CS3 refers to CS2; B2.CS1 across J2 to B1.CS3.
    const XformLink* cs1 = xform->getLink(2);
    EXPECT_EQ(cs1->ref[ORIGIN_CSYS], 11u);
    EXPECT_EQ(cs1->ref[POSITION_CSYS], 11u);
    EXPECT_EQ(cs1->ref[ORIENT_CSYS], 11u);
    EXPECT_EQ(xform->getLink(4)->ref[ORIENT_CSYS], 3u);
    EXPECT_EQ(xform->getLink(8)->ref[ORIGIN_CSYS], 4u);
    // CS4: origin CS2, axes and orientation World.
    EXPECT_EQ(xform->getLink(5)->ref[ORIGIN_CSYS], 3u);
    EXPECT_EQ(xform->getLink(5)->ref[POSITION_CSYS], 0u);
    EXPECT_EQ(xform->getLink(5)->ref[ORIENT_CSYS], 0u);
    // No line at B2.CS2's port, no port at all for B2.CS9: World.
    EXPECT_EQ(xform->getLink(9)->ref[ORIGIN_CSYS], 0u);
    EXPECT_EQ(xform->getLink(10)->ref[ORIENT_CSYS], 0u);
}

// A change to the base diagram: one reference text of a frame, or a frame added to B1.
struct Change {
    std::size_t body;  // 0 for B1, 1 for B2
    std::string frame;
    std::string origin, axes, orientationFrame;  // "" keeps the text
};

struct ErrorCase {
    const char* name;
    std::vector<Change> changes;
    std::string message;
    std::vector<std::size_t> highlighted;  // the bodies, in order (0 B1, 1 B2)
};

const std::string kUnknown =
    ", referred to in the highlighted body, was not found.  Check Body coordinate system configurations and labels.";
std::string unknown(const std::string& name) { return "Coordinate system " + name + kUnknown; }
std::string cycle(const std::string& names) {
    return "Coordinate systems " + names +
           " on the highlighted Bodies have mutually dependent definitions. Remove mutual dependencies among "
           "coordinate systems so that at least one coordinate system is directly or indirectly referenced to World.";
}
std::string explicitReferences(const std::string& list) {
    return "The model contains the following explicit references to coordinate system names: " + list +
           "\n Explicit references are no longer supported.  Reconfigure your model so all coordinate systems "
           "reference either the WORLD, another coordinate system on the same body, or the ADJOINING coordinate "
           "system.";
}

void apply(const std::vector<Change>& changes, BodySpec& b1, BodySpec& b2) {
    for (const Change& c : changes) {
        BodySpec& b = c.body == 0 ? b1 : b2;
        FrameSpec* f = nullptr;
        for (FrameSpec& candidate : b.frames)
            if (candidate.name == c.frame) f = &candidate;
        if (!f) {
            b.frames.push_back(FrameSpec{c.frame});
            f = &b.frames.back();
        }
        if (!c.origin.empty()) f->origin = c.origin;
        if (!c.axes.empty()) f->axes = c.axes;
        if (!c.orientationFrame.empty()) f->orientationFrame = c.orientationFrame;
    }
}

class XformNetlistErrors : public XformNetlistTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(XformNetlistErrors, CompileNamesTheFramesAndHighlightsTheirBodies) {
    const ErrorCase& c = GetParam();
    BodySpec b1 = body1(), b2 = body2();
    apply(c.changes, b1, b2);
    draw(b1, b2);
    std::vector<const void*> highlighted;
    EXPECT_EQ(compileError(&highlighted), c.message);
    std::vector<const void*> expected;
    for (std::size_t b : c.highlighted) expected.push_back(blockOf(2 + 2 * b));
    EXPECT_EQ(highlighted, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XformNetlistErrors,
    ::testing::Values(
        ErrorCase{"UnknownFrame", {{0, "X", "", "Nowhere", ""}}, unknown("Nowhere@B1"), {0}},
        // Names compare exactly; only the keywords ignore case.
        ErrorCase{"NameOfOtherCase", {{0, "X", "cs2", "", ""}}, unknown("cs2@B1"), {0}},
        ErrorCase{"UnknownExplicit", {{1, "X", "", "", "CS7@B1"}}, unknown("CS7@B1"), {1}},
        ErrorCase{"AtSignAlone", {{0, "X", "", "@", ""}}, unknown("@"), {0}},
        ErrorCase{"NoBodyPart", {{0, "X", "", "CS2@", ""}}, unknown("CS2@"), {0}},
        ErrorCase{"Explicit", {{0, "X", "", "", "CS1@B2"}},
                  explicitReferences(" \n   X on B1 references CS1@B2."), {}},
        // Runs of '@' separate the parts; a third part is ignored.
        ErrorCase{"ExplicitWithRunsOfAt", {{0, "X", "@@CS1@@B2@B1", "@@CS1@@B2@B1", "World"}},
                  explicitReferences(" \n   X on B1 references CS1@B2."), {}},
        ErrorCase{"ExplicitSameAsAdjoining", {{1, "CS1", "", "", "CS3@B1"}, {0, "X", "", "CS9@B2", ""}},
                  // B1's frames are resolved before B2's.
                  explicitReferences(" \n   X on B1 references CS9@B2.\n   CS1 on B2 references CS3@B1,\n   which "
                                     "is the same as ADJOINING in this case. Fix by changing the reference to "
                                     "ADJOINING."),
                  {}},
        ErrorCase{"MutualOrientations", {{0, "A", "", "", "B"}, {0, "B", "", "", "A"}}, cycle("A@B1, B@B1"), {0}},
        ErrorCase{"OwnOrigin", {{0, "S", "S", "", ""}}, cycle("S@B1"), {0}},
        // Across both joints: B1.CS3's orientation refers to B2.CS1, which refers back.
        ErrorCase{"CycleAcrossAJoint", {{0, "CS3", "", "", "ADJOINING"}}, cycle("CS3@B1, CS1@B2"), {0, 1}}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(XformNetlistTest, ExplicitReferenceTextStaysAsEntered) {
    BodySpec b1 = body1(), b2 = body2();
    apply({{0, "X", "@@CS1@@B2@B1", "", "CS1@B2"}}, b1, b2);
    draw(b1, b2);
    EXPECT_NE(compileError(), "");
    const WFrame* x = frame(0, "X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getPositionOrigin(), "@@CS1@@B2@B1");
    EXPECT_EQ(x->getOrientationFrame(), "CS1@B2");
}

TEST_F(XformNetlistTest, LenientModeHonoursExplicitReferencesAndTakesWorldForTheRest) {
    BodySpec b1 = body1(), b2 = body2();
    b1.frames.push_back({"E", {0, 0, 1}, "CS1@B2", "CS1@B2", {0, 0, 0}, "CS1@B2"});
    b1.frames.push_back({"U", {0, 3, 0}, "Nowhere", "Nowhere", {0, 0, 90}, "Nowhere@B2"});
    b1.frames.push_back({"A", {1, 1, 1}, "World", "World", {0, 0, 10}, "B"});
    b1.frames.push_back({"B", {2, 2, 2}, "A", "World", {0, 0, 20}, "A"});
    draw(b1, b2);
    build(IGNORE_ERRORS_DURING_COMPILE);
    propagate(IGNORE_ERRORS_DURING_COMPILE);
    const Values cs3 = plus(plus({0, 0, 2}, rotZ(30), {1, 0, 0}), rotZ(30), {0, 1, 0});
    const Values r3 = product(rotZ(30), rotX(90));
    expectPose(0, "E", plus(cs3, r3, {0, 0, 1}), r3);
    expectPose(0, "U", {0, 3, 0}, rotZ(90));
    // The cycle of A and B is cut: each orientation relative to World.
    expectPose(0, "A", {1, 1, 1}, rotZ(10));
    expectPose(0, "B", {3, 3, 3}, rotZ(20));
}

TEST_F(XformNetlistTest, LenientModeCutsASelfReferenceOfTheOrigin) {
    BodySpec b1 = body1(), b2 = body2();
    b1.frames.push_back({"S", {4, 5, 6}, "S", "CG", {0, 0, 0}, "CG"});
    draw(b1, b2);
    build(IGNORE_ERRORS_DURING_COMPILE);
    propagate(IGNORE_ERRORS_DURING_COMPILE);
    // The orientation pass is untouched; the position from World, in CG axes.
    expectPose(0, "S", plus({0, 0, 0}, rotZ(30), {4, 5, 6}), rotZ(30));
}

TEST_F(XformNetlistTest, AnUnknownModeIsAnAssertionWhereAModeDecides) {
    BodySpec b1 = body1(), b2 = body2();
    apply({{0, "X", "", "Nowhere", ""}}, b1, b2);
    draw(b1, b2);
    EXPECT_TRUE(raisesAssertion([&] { build(0); }));
}

TEST(XformNetlistGrounds, WithoutBodiesOnlyTheGroundsAreComputed) {
    ut::captureOutput(true);
    fm::addModel("m");
    const double g = mechtest::drawGround("m/G", "cm", {1, 2, 3});
    PMMachineData_tag* md = fm::machineData("m", {g});
    {
        MachineKernel kernel(md, "m", ModelEnvironment(), pmGetMachineRootBDHandle(md));
        kernel.buildKernels();
        std::unique_ptr<MechObj> ground(ClassRegistry::instance().findFactory("Ground")->create(kernel.getKernel(g), 0, {}));
        RuntimeDataManipulator* manipulator = kernel.getRuntimeDataContext()->getManipulator();
        ground->compile(manipulator);
        pmu::list<MechObj*> grounds{ground.get()};
        XformNetlist xform(nullptr, {}, grounds, THROW_ERRORS_DURING_COMPILE);
        EXPECT_EQ(xform.getNumNodes(), 2u);
        xform.propagateTransforms(*manipulator, THROW_ERRORS_DURING_COMPILE);
        kernel.getRuntimeDataContext()->makeRunnable();
        const WFrame* f = static_cast<CGround*>(ground.get())->getFrame();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f->getActPositionValues()[i], 0.01 * (i + 1), 1e-15);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(f->getActOrientationValues()[i], kIdentity[i]);
    }
    ut::captureOutput(false);
}

}  // namespace
