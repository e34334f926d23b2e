// The mechanism file that a C plug-in wrote through libcadplug, read back through the class
// package: the values the plug-in gave, in the file's units, and the same model the toolkit's
// own reader finds.
#include "HostSession.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/CadUnit.hpp"
#include "cadimport/cad/Constrain.hpp"
#include "cadimport/cad/EnumText.hpp"
#include "cadimport/demo/PackageModelView.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/translate/Cad2KN.hpp"
#include "tests/ProgramRun.hpp"

namespace {

using namespace cadbind_test;
using namespace cadimport_demo;
namespace tk = pmi_toolkit;

// An absent frame becomes a default FrameView instead of an error, so a joint side without a frame
// still yields a value that can be compared. The three coordinates are copied as they stand and
// the unit goes beside them as text; nothing is converted.
FrameView toolkitFrame(const boost::shared_ptr<tk::Frame>& f) {
    FrameView v;
    if (!f) return v;
    v.name = f->getName();
    v.position.assign(f->position, f->position + 3);
    v.units = tk::util::fromLengthUnitToStr(f->positionUnits);
    return v;
}

// Two things may be absent here: the reference itself, tested on this line, and the frame it
// points to, tested in toolkitFrame. Both give the same empty view.
FrameView toolkitSide(const boost::shared_ptr<tk::FrameRef>& r) {
    return r ? toolkitFrame(r->frame) : FrameView();
}

// The same walk over the members of a subsystem of the toolkit's reader, without the package.
void toolkitMembers(const tk::Subsystem& s, SubsystemMembers& view) {
    for (const auto& ref : s.bodies) {
        const tk::Body& b = *ref->body;
        // The initialisers follow BodyView's field order: the reference's name first, then the
        // body's own name, which the demonstration prints as "Left: body Left". Inertia is copied
        // as a full matrix of nine values, unlike the six that CadModel takes. The frames start
        // empty and are filled by the loop below.
        BodyView v{ref->getName(), b.getName(), b.mass, tk::util::fromMassUnitToStr(b.massUnits),
                   std::vector<double>(b.inertia, b.inertia + 9), tk::util::fromInertiaUnitToStr(b.inertiaUnits), {}};
        for (const auto& f : b.links) v.frames.push_back(toolkitFrame(f));
        view.bodies.push_back(v);
    }
    for (const auto& j : s.joints) {
        // A weld joint also gets the type text "SimpleJoint" from fromJointTypeToStr, so only the
        // primitives tell the two apart.
        JointView v{j->getName(), tk::util::fromJointTypeToStr(j->type), {}, toolkitSide(j->base),
                    toolkitSide(j->follower)};
        for (const auto& p : j->primitives)
            v.primitives.push_back({tk::util::fromPrimTypeToStr(p->type), std::vector<double>(p->axis, p->axis + 3)});
        view.joints.push_back(v);
    }
    for (const auto& g : s.grounds) view.grounds.push_back({g->getName(), toolkitFrame(g->frame)});
    for (const auto& ref : s.subsystems) {
        SubsystemView v;
        v.reference = ref->getName();
        // A reference without a subsystem is still recorded, with an empty name and no members, so
        // the number of entries matches the file's references.
        if (ref->subsystem) {
            v.name = ref->subsystem->getName();
            // SubsystemView is filled through its SubsystemMembers part, so one function serves
            // the top and every nested level.
            toolkitMembers(*ref->subsystem, v);
        }
        view.subsystems.push_back(std::move(v));
    }
}

// The model that the toolkit's reader returns, walked the same way.
ModelView toolkitView(const std::string& file) {
    ModelView view;
    PmitError error = PMIT_OK;
    boost::shared_ptr<tk::KNModel> model = tk::KNModel::readFromXML(&error, file);
    // The error text is stored before the null check, so a failed read returns a view that carries
    // its reason. PMIT_OK gives the empty text, which is what the tests compare with.
    view.error = tk::util::fromErrorToStr(error);
    if (!model) return view;
    view.name = model->getName();
    const boost::shared_ptr<tk::Subsystem> top = model->topSubsystem;
    view.top = top->getName();
    // The top subsystem's members go straight into the model view, so view.subsystems[0] is the
    // first subsystem below the top, not the top itself.
    toolkitMembers(*top, view);
    return view;
}

// Bodies and joints of the members and of every subsystem below them.
std::pair<std::size_t, std::size_t> countsBelow(const SubsystemMembers& m) {
    // The first number counts bodies and the second joints. Grounds and frames are not counted.
    std::pair<std::size_t, std::size_t> counts(m.bodies.size(), m.joints.size());
    for (const SubsystemView& s : m.subsystems) {
        const auto inner = countsBelow(s);
        counts.first += inner.first;
        counts.second += inner.second;
    }
    return counts;
}

// Searches the top level only, not the subsystems, and returns the first match. The pointer refers
// into m, so m must outlive it and its body list must stay unchanged.
const BodyView* bodyNamed(const ModelView& m, const std::string& name) {
    for (const BodyView& b : m.bodies)
        if (b.name == name) return &b;
    return nullptr;
}

// Works as bodyNamed does: top level only, first match, pointer into m.
const JointView* jointNamed(const ModelView& m, const std::string& name) {
    for (const JointView& j : m.joints)
        if (j.name == name) return &j;
    return nullptr;
}

class ReadBack : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from writing the same
        // file.
        file = ::testing::TempDir() + "cadbind_arm_" + std::to_string(::getpid()) + ".xml";
        const pm_test::ProgramRun run = pm_test::run_program(PMIT_PLUGIN_DEMO, {file});
        // A fatal failure in SetUp skips the test body, so no test reads a file that the plug-in
        // program failed to write. TearDown still runs.
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    void TearDown() override { std::remove(file.c_str()); }
    std::string file;
};

TEST_F(ReadBack, ThePluginsArmComesBackThroughTheClassPackage) {
    Session session;
    const ModelView view = readThroughPackage(file);
    ASSERT_EQ(view.error, "");
    EXPECT_EQ(view.name, "Arm");
    EXPECT_EQ(view.top, "Arm");

    // Masses as the plug-in gave them in grams; inertia from g*mm^2 into g*cm^2 (x 0.01).
    struct Part {
        const char* name;
        double mass, inertiaScale;
    };
    for (const Part& p : {Part{"Base", 2000, 1000}, Part{"Link1", 500, 100}, Part{"Link2", 250, 10}}) {
        SCOPED_TRACE(p.name);
        const BodyView* b = bodyNamed(view, p.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mass, p.mass);
        EXPECT_EQ(b->massUnits, "g");
        EXPECT_EQ(b->inertiaUnits, "g*cm^2");
        // 1 cm^2 is 100 mm^2, hence the factor 0.01. For Base, 1000 * 0.01 gives k = 10 and a
        // diagonal of 10, 20, 30 g*cm^2.
        const double k = p.inertiaScale * 0.01;
        const std::vector<double> expected = {1 * k, 0, 0, 0, 2 * k, 0, 0, 0, 3 * k};
        ASSERT_EQ(b->inertia.size(), 9u);
        // The tolerance grows with the part's scale, 1e-6 for Base and 1e-8 for Link2, because the
        // conversion may round. The masses above stay in grams and are compared exactly.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(b->inertia[i], expected[i], 1e-9 * p.inertiaScale) << i;
    }

    // Two revolute joints, at the hinges the mates gave (x = 100 mm about z, x = 300 mm about
    // y, in the root's coordinates), each side's frame on its own body.
    struct Hinge {
        const char* name;
        std::vector<double> axis, at;
    };
    // Counting over all top-level joints catches an extra revolute that the two lookups by name
    // would miss. The size test comes first so that primitives[0] is not read from an empty list.
    int revolutes = 0;
    for (const JointView& j : view.joints)
        revolutes += j.primitives.size() == 1 && j.primitives[0].type == "revolute";
    EXPECT_EQ(revolutes, 2);
    for (const Hinge& h : {Hinge{"Base--Link1", {0, 0, 1}, {100, 0, 0}}, Hinge{"Link1--Link2", {0, 1, 0}, {300, 0, 0}}}) {
        SCOPED_TRACE(h.name);
        const JointView* j = jointNamed(view, h.name);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->type, "SimpleJoint");
        ASSERT_EQ(j->primitives.size(), 1u);
        EXPECT_EQ(j->primitives[0].type, "revolute");
        EXPECT_EQ(j->primitives[0].axis, h.axis);
        EXPECT_EQ(j->base.position, h.at);
        EXPECT_EQ(j->follower.position, h.at);
        EXPECT_EQ(j->base.units, "mm");
        EXPECT_EQ(j->follower.units, "mm");
    }
    ASSERT_EQ(view.grounds.size(), 1u);
    EXPECT_EQ(view.grounds[0].name, "RootGround");
    ASSERT_NE(jointNamed(view, "RootGround--RootPart"), nullptr);

    // The class package shows exactly what the toolkit's reader finds.
    const ModelView direct = toolkitView(file);
    EXPECT_TRUE(view == direct);
    std::ostringstream a, b;
    // Comparing the printed texts as well makes a failure show where the models differ; the
    // EXPECT_TRUE above reports only false.
    print(a, view);
    print(b, direct);
    EXPECT_EQ(a.str(), b.str());
}

TEST_F(ReadBack, AWriteThroughThePackageReadsBackTheSame) {
    Session session;
    const ModelView first = readThroughPackage(file);
    sq::InvokeResult read = session.call("KNModel", "readFromXML", {session.text(file)});
    Obj model = session.keep(read.outputs.at(0));
    session.textOf(read.outputs.at(1));
    const std::string again = file + ".again.xml";
    // writeToXML returns the error text, so an empty text means success. The check is not fatal,
    // so the test goes on to remove the second file, which TearDown does not know about.
    EXPECT_EQ(session.str("KNModel", "writeToXML", {model.word, session.text(again)}), "");
    EXPECT_TRUE(readThroughPackage(again) == first);
    std::remove(again.c_str());
}

}  // namespace

namespace {

// A mechanism inside a flexible sub-assembly: top > Base (fixed), Mech (flexible, fixed) >
// Left, Right hinged by two mates, and Tip beside them, free.
class SubAssemblyReadBack : public ::testing::Test {
protected:
    void SetUp() override {
        file = ::testing::TempDir() + "cadbind_sub_" + std::to_string(::getpid()) + ".xml";
        // The default units are process-wide, so they are set here before translation instead of
        // relying on what an earlier test left. The mass 1.0 given below therefore reads back as
        // "1 kg".
        tk::s_getDefaultCadUnit()->set(PMIT_MASS_KG, PMIT_LENGTH_M);
        const double inertia[6] = {1, 2, 3, 0, 0, 0}, origin[3] = {0, 0, 0};
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Builds leaves and assemblies alike; a model becomes an assembly only when place adds
        // references to it.
        auto part = [&](const std::string& name) {
            return boost::shared_ptr<tk::CadModel>(
                new tk::CadModel(name, 1.0, inertia, origin, 0.5, 0.25, name + ".stl", nullptr));
        };
        // Places a model unrotated at (0, y, 0). This lambda takes fixed before flexible, while
        // the CadModelRef constructor takes flexible before fixed. The reference is returned so
        // that a mate's component can share the very object held in the tree.
        auto place = [&](const boost::shared_ptr<tk::CadModel>& parent, const std::string& name,
                         const boost::shared_ptr<tk::CadModel>& model, double y, bool fixed,
                         bool flexible) {
            const double at[3] = {0, y, 0};
            boost::shared_ptr<tk::CadModelRef> ref(new tk::CadModelRef(
                name, name, model, identity, at, 1.0, flexible, fixed, nullptr));
            parent->addCadModelRef(ref);
            return ref;
        };
        boost::shared_ptr<tk::CadModel> top = part("top"), mech = part("mech");
        place(top, "Base", part("base"), 0, true, false);
        place(top, "Mech", mech, 0, true, true);
        tk::AssemComp left, right;
        // Each chain starts at mech, the model that holds the mates, and not at top, so one
        // reference is enough to reach the part.
        left.addCadModelRef(place(mech, "Left", part("left"), 1, false, false));
        right.addCadModelRef(place(mech, "Right", part("right"), -1, false, false));
        place(mech, "Tip", part("tip"), 3, false, false);
        // The points are in each part's own coordinates. Left sits at y = 1, so its origin maps to
        // (0, 1, 0); Right sits at y = -1, so at2 maps to (0, 2 - 1, 0), the same point. The face
        // point maps to (0, 1, 5), which shares x = 0 with Left's plane.
        const double x[3] = {1, 0, 0}, minusX[3] = {-1, 0, 0}, at2[3] = {0, 2, 0},
                     face[3] = {0, 2, 5};
        // The concentric mate leaves turning about x and sliding along it; the coincident planes,
        // with normals x and minus x, stop the sliding. Together they leave one hinge. Constrain
        // copies both components, so left and right may be locals.
        mech->addConstrain(boost::shared_ptr<tk::Constrain>(
            new tk::Constrain("Axis", PMIT_CONSTRAIN_CONCENTRIC, &left, &right, PMIT_GEOM_CYLINDER,
                              PMIT_GEOM_CYLINDER, origin, x, at2, x)));
        mech->addConstrain(boost::shared_ptr<tk::Constrain>(
            new tk::Constrain("Face", PMIT_CONSTRAIN_COINCIDENT, &left, &right, PMIT_GEOM_PLANE,
                              PMIT_GEOM_PLANE, origin, x, face, minusX)));
        tk::Cad2KN translator(top, "test", "sub.asm", "today", "tester", "Sub");
        std::string report;
        ASSERT_EQ(translator.writeToXML(report, file), PMIT_OK) << report;
    }
    void TearDown() override { std::remove(file.c_str()); }
    std::string file;
};

TEST_F(SubAssemblyReadBack, TheSubAssemblysBodiesAndJointsComeBackThroughTheClassPackage) {
    Session session;
    const ModelView view = readThroughPackage(file);
    ASSERT_EQ(view.error, "");
    const ModelView direct = toolkitView(file);
    ASSERT_EQ(view.subsystems.size(), 1u);
    const SubsystemView& mech = view.subsystems[0];
    EXPECT_EQ(mech.reference, "Mech");
    std::vector<std::string> bodies;
    for (const BodyView& b : mech.bodies) bodies.push_back(b.name);
    // The order counts in this comparison. RootPart is not one of the placed parts; it comes after
    // the three that the fixture put into Mech.
    EXPECT_EQ(bodies, (std::vector<std::string>{"Left", "Right", "Tip", "RootPart"}));
    std::vector<std::string> joints;
    for (const JointView& j : mech.joints) joints.push_back(j.name);
    EXPECT_NE(std::find(joints.begin(), joints.end(), "Left--Right"), joints.end());
    // Everything the toolkit's reader holds, at every level.
    EXPECT_TRUE(view == direct);
    EXPECT_EQ(countsBelow(view), countsBelow(direct));
    // Two views that both lacked the nested bodies would still be equal. This check fails in that
    // case, because the total must exceed the top level's own count.
    EXPECT_GT(countsBelow(view).first, view.bodies.size());
}

TEST_F(SubAssemblyReadBack, TheDemonstrationPrintsTheSubAssembly) {
    const pm_test::ProgramRun run = pm_test::run_program(PM_CADIMPORT_DEMO, {file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("subsystems (1):\n  Mech: subsystem Mech\n    bodies (4):\n"
                           "      Left: body Left, 1 kg"),
              std::string::npos)
        << run.out;
    // The leading line break and six spaces tie the match to a whole line at Mech's nesting depth.
    // The axis numbers are left to the full comparison below.
    EXPECT_NE(run.out.find("\n      Left--Right (SimpleJoint): revolute about "), std::string::npos)
        << run.out;
    // The printed model is the one the toolkit's reader holds.
    std::ostringstream direct;
    print(direct, toolkitView(file));
    // The whole output must match, so the demonstration may print nothing to its standard output
    // besides the model.
    EXPECT_EQ(run.out, direct.str());
}

}  // namespace
