/*
 * Pins down the XML writer: the exact bytes of a small example, the treatment of missing ids and
 * frames, and what happens to the target when a write fails. The failure tests share one pattern:
 * write a valid file, attempt a write that must return PMIT_ERR_XML, then compare the target with
 * the example text. Other tests cover file permissions, symbolic links and temporary files, so
 * they also constrain how the writer replaces an existing file. A change of the format has to be
 * matched in the example text.
 */
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"

#include "TestFiles.hpp"

#include <functional>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace pmi_toolkit;

namespace {

const double kIdentity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The model of the file format's example: model m, one body B of 2.5 kg without material and
// one unnamed frame with id 4 at (0, 0.1, 0).
boost::shared_ptr<KNModel> exampleModel() {
    // Neither the subsystem nor the body gets a node id, which is why the expected file shows
    // empty quoted texts for them.
    boost::shared_ptr<Subsystem> top(new Subsystem("m"));
    boost::shared_ptr<KNModel> model(
        new KNModel("Torvanic CAD import", "assembly.asm", "2024-05-01", "tester", "m", top));
    boost::shared_ptr<Body> body(new Body("B", 2.5, PMIT_MASS_KG, kIdentity9,
                                          PMIT_INERTIA_KG_M2, 0.001, PMIT_VOL_M3, 0.06,
                                          PMIT_SAREA_M2, "B.stl", nullptr));
    // The id 4 appears in the file as ref="5", because references are written as id + 1. The empty
    // name is replaced by "CS1" in the file.
    boost::shared_ptr<Frame> frame(new Frame("", 4, PMIT_LENGTH_M));
    const double position[3] = {0, 0.1, 0};
    frame->setPosition(position);
    body->addLink(frame);
    top->addBodyRef(boost::shared_ptr<BodyRef>(new BodyRef("B", body)));
    return model;
}

// The complete expected output, including indentation and the final newline. Texts are quoted and
// numbers are not, and an empty list is written as an opening and closing tag on one line. Several
// tests also use it as proof that a target file was left untouched.
const char* const kExampleFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<TorvanicXMLFile>\n"
    "  <formatVersion>\"1.0.4\"</formatVersion>\n"
    "  <internalVersion>1</internalVersion>\n"
    "  <createdUsing>\"Torvanic CAD import\"</createdUsing>\n"
    "  <createdFrom>\"assembly.asm\"</createdFrom>\n"
    "  <createdOn>\"2024-05-01\"</createdOn>\n"
    "  <createdBy>\"tester\"</createdBy>\n"
    "  <name>\"m\"</name>\n"
    "  <Kinetra>\n"
    "    <name>\"m\"</name>\n"
    "    <nodeID>\"\"</nodeID>\n"
    "    <bodies>\n"
    "      <Body>\n"
    "        <name>\"B\"</name>\n"
    "        <nodeID>\"\"</nodeID>\n"
    "        <status>\"\"</status>\n"
    "        <mass>2.5</mass>\n"
    "        <massUnits>\"kg\"</massUnits>\n"
    "        <inertia>1,0,0,0,1,0,0,0,1</inertia>\n"
    "        <inertiaUnits>\"kg*m^2\"</inertiaUnits>\n"
    "        <volume>0.001</volume>\n"
    "        <volumeUnits>\"m^3\"</volumeUnits>\n"
    "        <surfaceArea>0.06</surfaceArea>\n"
    "        <surfaceAreaUnits>\"m^2\"</surfaceAreaUnits>\n"
    "        <frames>\n"
    "          <Frame ref=\"5\">\n"
    "            <name>\"CS1\"</name>\n"
    "            <nodeID>\"\"</nodeID>\n"
    "            <position>0,0.1,0</position>\n"
    "            <positionOrigin>\"WORLD\"</positionOrigin>\n"
    "            <positionReferenceFrame>\"WORLD\"</positionReferenceFrame>\n"
    "            <positionUnits>\"m\"</positionUnits>\n"
    "            <orientation>1,0,0,0,1,0,0,0,1</orientation>\n"
    "            <orientationType>\"3x3 Transform\"</orientationType>\n"
    "            <orientationUnits>\"rad\"</orientationUnits>\n"
    "            <orientationReferenceFrame>\"WORLD\"</orientationReferenceFrame>\n"
    "          </Frame>\n"
    "        </frames>\n"
    "        <geometryFileName>\"B.stl\"</geometryFileName>\n"
    "      </Body>\n"
    "    </bodies>\n"
    "    <joints></joints>\n"
    "    <grounds></grounds>\n"
    "    <subsystems></subsystems>\n"
    "    <connectionPorts></connectionPorts>\n"
    "    <id>0</id>\n"
    "  </Kinetra>\n"
    "</TorvanicXMLFile>\n";

// Gives a test its own directory, so that listings of it show exactly what the writer left there.
class Writer : public ::testing::Test {
protected:
    void SetUp() override { dir = cadtest::makeTestDir(); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(Writer, ExampleFileByteForByte) {
    auto model = exampleModel();
    ASSERT_EQ(model->writeToXML(path("m.xml")), PMIT_OK);
    EXPECT_EQ(cadtest::readFile(path("m.xml")), kExampleFile);
    // Writing the same model again gives the same bytes, and no temporary file stays behind.
    ASSERT_EQ(model->writeToXML(path("m.xml")), PMIT_OK);
    EXPECT_EQ(cadtest::readFile(path("m.xml")), kExampleFile);
    // The listing must hold the target alone, which would reveal a leftover from either of the two
    // writes.
    EXPECT_EQ(cadtest::listDir(dir), std::vector<std::string>{"m.xml"});
}

// Quotes inside a text are written as they are, while &, < and > are replaced by entities.
// Escaping the quotes would change the format, so the mixed form is fixed here.
TEST_F(Writer, EmptyModelAndUnescapedQuotes) {
    boost::shared_ptr<KNModel> model(new KNModel("a\"b", "", "", "", "say \"hi\" & <go>",
                                                 boost::shared_ptr<Subsystem>(new Subsystem("x"))));
    ASSERT_EQ(model->writeToXML(path("e.xml")), PMIT_OK);
    const std::string text = cadtest::readFile(path("e.xml"));
    EXPECT_NE(text.find("<createdUsing>\"a\"b\"</createdUsing>"), std::string::npos) << text;
    EXPECT_NE(text.find("<name>\"say \"hi\" &amp; &lt;go&gt;\"</name>"), std::string::npos);
    // The search text includes the line breaks and indentation, so it also fixes the order of the
    // empty lists and the id that follows them.
    EXPECT_NE(text.find("    <bodies></bodies>\n    <joints></joints>\n    <grounds></grounds>\n"
                        "    <subsystems></subsystems>\n    <connectionPorts></connectionPorts>\n"
                        "    <id>0</id>\n  </Kinetra>\n"),
              std::string::npos)
        << text;
}

// Separates the ways in which a reference can lack a usable id. A frame with id -1 is written
// without a ref attribute, and id 0 gives ref="1", which leaves 0 free to mean that a side has no
// frame to point to.
TEST_F(Writer, FramesWithoutIdAndSidesWithoutFrames) {
    auto model = exampleModel();
    auto top = model->getTopSubsystem();
    boost::shared_ptr<Frame> noId(new Frame("free", -1, PMIT_LENGTH_M));
    boost::shared_ptr<Frame> zero(new Frame("zero", 0, PMIT_LENGTH_M));
    top->getBodyRefAt(0)->getBody()->addLink(noId);
    top->getBodyRefAt(0)->getBody()->addLink(zero);
    // The base side has a reference to a frame without an id, and the follower side has no
    // reference object at all.
    boost::shared_ptr<Joint> joint(new Joint("j", boost::shared_ptr<FrameRef>(new FrameRef(noId)),
                                             boost::shared_ptr<FrameRef>(), "J"));
    // The follower here does have a reference object, but the object holds no frame. It must come
    // out the same as a missing reference.
    boost::shared_ptr<Joint> other(
        new Joint("k", boost::shared_ptr<FrameRef>(new FrameRef(zero)),
                  boost::shared_ptr<FrameRef>(new FrameRef(boost::shared_ptr<Frame>())), ""));
    top->addJoint(joint);
    top->addJoint(other);
    ASSERT_EQ(model->writeToXML(path("f.xml")), PMIT_OK);
    const std::string text = cadtest::readFile(path("f.xml"));
    EXPECT_NE(text.find("<Frame>\n            <name>\"free\"</name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Frame ref=\"1\">\n            <name>\"zero\"</name>"), std::string::npos);
    // j: base frame without id, follower without reference; k: base id 0, follower empty.
    const std::string refs[] = {"ref=\"0\"", "ref=\"0\"", "ref=\"1\"></Frame>", "ref=\"0\""};
    size_t at = text.find("<joints>");
    // The position moves forward through the text: find the next connection, then the first frame
    // tag in it. Skipping the 7 characters of "<Frame " lands on the attribute, and the next round
    // goes on from there.
    for (const std::string& ref : refs) {
        at = text.find("<connection>", at);
        ASSERT_NE(at, std::string::npos);
        at = text.find("<Frame ", at);
        EXPECT_EQ(text.compare(at + 7, ref.size(), ref), 0) << ref << " at " << text.substr(at, 30);
    }
}

TEST_F(Writer, PrimitiveKindSurvivesAnEmptyName) {
    auto model = exampleModel();
    boost::shared_ptr<Joint> joint(
        new Joint("j", boost::shared_ptr<FrameRef>(), boost::shared_ptr<FrameRef>(), ""));
    // This primitive has a kind but is given no name. The kind must still reach the file, and it
    // comes back with the name "revolute".
    joint->addPrimitive(boost::shared_ptr<Primitive>(new Primitive(PMIT_PRIM_REVOLUTE)));
    const double z[3] = {0, 0, 1};
    // The reverse case: a name but no known kind.
    joint->addPrimitive(boost::shared_ptr<Primitive>(new Primitive(std::string("hinge"), z, "F")));
    model->getTopSubsystem()->addJoint(joint);
    ASSERT_EQ(model->writeToXML(path("p.xml")), PMIT_OK);
    PmitError error = -1;
    auto read = KNModel::readFromXML(&error, path("p.xml"));
    ASSERT_EQ(error, PMIT_OK);
    auto back = read->getTopSubsystem()->getJointAt(0);
    ASSERT_EQ(back->getPrimitiveCount(), 2u);
    EXPECT_EQ(back->getPrimitiveAt(0)->getType(), PMIT_PRIM_REVOLUTE);
    EXPECT_EQ(back->getPrimitiveAt(0)->getName(), "revolute");
    // A name that is no kind stays as it is, with no kind.
    EXPECT_EQ(back->getPrimitiveAt(1)->getType(), PMIT_PRIM_NONE);
    EXPECT_EQ(back->getPrimitiveAt(1)->getName(), "hinge");
}

// Goes through three failures at different stages: a model that is refused, a finished document
// that cannot be put in place, and a target folder that does not exist. None may alter the earlier
// file or add an entry to the directory.
TEST_F(Writer, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string target = path("keep.xml");
    ASSERT_EQ(exampleModel()->writeToXML(target), PMIT_OK);

    // A ground without a frame could not be read back, so the model is not written.
    auto groundless = exampleModel();
    // The changed name makes this document differ from the example, so a write that reached the
    // target could not go unnoticed.
    groundless->getTopSubsystem()->getBodyRefAt(0)->getBody()->setName("changed");
    groundless->getTopSubsystem()->addGround(
        boost::shared_ptr<Ground>(new Ground("g", boost::shared_ptr<Frame>())));
    EXPECT_EQ(groundless->writeToXML(target), PMIT_ERR_XML);
    EXPECT_EQ(cadtest::readFile(target), kExampleFile);

    // The document is complete but cannot replace a directory: the temporary copy goes away.
    ::mkdir(path("adir").c_str(), 0755);
    EXPECT_EQ(exampleModel()->writeToXML(path("adir")), PMIT_ERR_XML);
    EXPECT_TRUE(cadtest::listDir(path("adir")).empty());

    // A folder that does not exist.
    EXPECT_EQ(exampleModel()->writeToXML(path("missing/m.xml")), PMIT_ERR_XML);

    // Directory entries come in no particular order, so they are sorted before the comparison.
    std::vector<std::string> names = cadtest::listDir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"adir", "keep.xml"}));
}

// Without a check, a subsystem that refers to itself would send the recursive writer down until
// the stack runs out. The write has to end with an error and leave no file.
TEST_F(Writer, SubsystemsThatContainThemselvesFailInsteadOfOverflowing) {
    auto model = exampleModel();
    boost::shared_ptr<Subsystem> loop(new Subsystem("loop"));
    // The subsystem now owns a reference that owns the subsystem, so the shared pointers alone
    // would never release it.
    loop->addSubsystemRef(boost::shared_ptr<SubsystemRef>(new SubsystemRef("self", loop)));
    model->getTopSubsystem()->addSubsystemRef(
        boost::shared_ptr<SubsystemRef>(new SubsystemRef("loop", loop)));
    EXPECT_EQ(model->writeToXML(path("loop.xml")), PMIT_ERR_XML);
    EXPECT_TRUE(cadtest::listDir(dir).empty());
    loop->subsystems.clear();  // break the ownership cycle
    // With the inner reference gone the same model can be written, so the failed attempt leaves no
    // lasting mark on it.
    EXPECT_EQ(model->writeToXML(path("loop.xml")), PMIT_OK);
}

TEST_F(Writer, NewFilesGetTheUsualPermissions) {
    // The umask applies to the whole process and decides the mode of new files: 0666 without the
    // bits of 022 gives 0644. A temporary file created with tighter rights would show up here.
    const mode_t old = ::umask(022);
    ASSERT_EQ(exampleModel()->writeToXML(path("perm.xml")), PMIT_OK);
    ::umask(old);
    struct stat info;
    ASSERT_EQ(::stat(path("perm.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ::chmod(path("perm.xml").c_str(), 0600);
    // A rewrite has to keep the mode of the existing file. Replacing it by a new file with default
    // rights would turn 0600 back into 0644 and open the content to other users.
    ASSERT_EQ(exampleModel()->writeToXML(path("perm.xml")), PMIT_OK);
    ASSERT_EQ(::stat(path("perm.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// NaN and infinity are refused for a scalar and for one component of a position. Both attempts go
// to the same target, so the one comparison at the end covers them.
TEST_F(Writer, NonFiniteNumbersAreNotWritten) {
    const std::string target = path("nan.xml");
    ASSERT_EQ(exampleModel()->writeToXML(target), PMIT_OK);
    auto model = exampleModel();
    // The member is set directly to put the bad value into an otherwise valid body.
    model->getTopSubsystem()->getBodyRefAt(0)->getBody()->mass = std::nan("");
    EXPECT_EQ(model->writeToXML(target), PMIT_ERR_XML);
    auto other = exampleModel();
    other->getTopSubsystem()->getBodyRefAt(0)->getBody()->getLinkAt(0)->position[1] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(other->writeToXML(target), PMIT_ERR_XML);
    EXPECT_EQ(cadtest::readFile(target), kExampleFile);
}

// A unit without a name would be written as an empty text, which reads back as no unit.
TEST_F(Writer, UnitsWithoutANameAreNotWritten) {
    const std::string target = path("units.xml");
    ASSERT_EQ(exampleModel()->writeToXML(target), PMIT_OK);
    // Each entry spoils a single unit of a fresh example model, so a failure points to one field.
    // Both the NONE values and numbers outside the named units are covered.
    const std::vector<std::function<void(Body&, Frame&)>> unnamed = {
        [](Body& b, Frame&) { b.massUnits = 6; },
        [](Body& b, Frame&) { b.inertiaUnits = PMIT_INERTIA_NONE; },
        [](Body& b, Frame&) { b.volumeUnits = 8; },
        [](Body& b, Frame&) { b.surfaceAreaUnits = PMIT_SAREA_NONE; },
        [](Body&, Frame& f) { f.setPositionUnits(42); },
        [](Body&, Frame& f) { f.orientationUnits = PMIT_ANGLE_NONE; },
    };
    for (std::size_t k = 0; k < unnamed.size(); ++k) {
        auto model = exampleModel();
        Body& body = *model->getTopSubsystem()->getBodyRefAt(0)->getBody();
        // Link 0 is the example's only frame, and the entries that change just the body ignore it.
        unnamed[k](body, *body.getLinkAt(0));
        EXPECT_EQ(model->writeToXML(target), PMIT_ERR_XML) << k;
    }
    // One comparison after the loop is enough, since a write that got through in any round would
    // have replaced the example text.
    EXPECT_EQ(cadtest::readFile(target), kExampleFile);
}

// Writing through a link must change the file behind it. Renaming a finished copy onto the link's
// own path would replace the link with a regular file and leave the real file with its old
// content.
TEST_F(Writer, ASymbolicLinkKeepsPointingToTheRewrittenFile) {
    cadtest::writeFile(path("real.xml"), "old");
    // The link target is relative and so is resolved from the directory of the link, not from the
    // working directory of the test.
    ASSERT_EQ(::symlink("real.xml", path("link.xml").c_str()), 0);
    ASSERT_EQ(exampleModel()->writeToXML(path("link.xml")), PMIT_OK);
    struct stat info;
    // lstat() looks at the link itself; stat() would follow it and report a regular file.
    ASSERT_EQ(::lstat(path("link.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(cadtest::readFile(path("real.xml")), kExampleFile);
}

}  // namespace
