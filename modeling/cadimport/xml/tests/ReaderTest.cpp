/*
 * Checks how a mechanism file becomes a KNModel: what a complete file yields, which faults end the
 * read and with what message, and which odd values are let through. Most tests take baseFile, swap
 * one fragment with variant and pass the text to readText, which writes model.xml in the test's
 * directory and reads it back. The find strings repeat the base text exactly, so an edit to the
 * base file or its fragments must be carried over to them. The older layout has its own text.
 */
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/xml/ReadHelper.hpp"

#include "TestFiles.hpp"

#include <gtest/gtest.h>

using namespace pmi_toolkit;

namespace {

const std::string kBodyFrame =
    "<Frame ref=\"3\"><name>\"F\"</name><nodeID>\"FID\"</nodeID><position>1,2,3</position>"
    "<positionOrigin>\"WORLD\"</positionOrigin><positionUnits>\"mm\"</positionUnits>"
    "<orientation>1,0,0,0,1,0,0,0,1</orientation><orientationType>\"Euler X-Y-Z\""
    "</orientationType><orientationUnits>\"deg\"</orientationUnits>"
    "<orientationReferenceFrame>\"WORLD\"</orientationReferenceFrame></Frame>";
const std::string kMaterial =
    "<MaterialProp><color>0.1,0.2,0.3</color><ambient>0.4</ambient><diffuse>0.5</diffuse>"
    "<specular>0.6</specular><shininess>0.7</shininess><transparency>0.8</transparency>"
    "<emission>0.9</emission></MaterialProp>";
const std::string kGroundFrame =
    "<frame><Frame ref=\"5\"><name>\"GF\"</name><nodeID>\"\"</nodeID><position>0,0,0</position>"
    "<positionOrigin>\"WORLD\"</positionOrigin><positionUnits>\"m\"</positionUnits>"
    "<orientation>1,0,0,0,1,0,0,0,1</orientation><orientationType>\"3x3 Transform\""
    "</orientationType><orientationUnits>\"rad\"</orientationUnits>"
    "<orientationReferenceFrame>\"WORLD\"</orientationReferenceFrame></Frame></frame>";
// A Frame element with a ref and no content is a reference, not a definition. The base side points
// to the body's frame, the follower side to the ground's.
const std::string kBase =
    "<base><JointSide><name>\"\"</name><connection><Frame ref=\"3\"></Frame></connection>"
    "</JointSide></base>";
const std::string kFollower =
    "<follower><JointSide><name>\"\"</name><connection><Frame ref=\"5\"></Frame></connection>"
    "</JointSide></follower>";

// A small hand-written file in the current layout: one body with a frame (ref 3) and a
// material, one simple joint from that frame to the ground's frame (ref 5), one ground.
std::string baseFile() {
    // Joints are written before grounds, so the follower's ref 5 appears ahead of the frame it
    // names. Binding must not depend on the frame having come earlier in the file.
    return "<?xml version=\"1.0\"?>\n<TorvanicXMLFile>"
           "<formatVersion>\"1.0.4\"</formatVersion><internalVersion>1</internalVersion>"
           "<createdUsing>\"u\"</createdUsing><createdFrom>\"f\"</createdFrom>"
           "<createdOn>\"o\"</createdOn><createdBy>\"b\"</createdBy><name>\"M\"</name>"
           "<Kinetra><name>\"M\"</name><nodeID>\"MID\"</nodeID>"
           "<bodies><Body><name>\"B\"</name><nodeID>\"BID\"</nodeID><status>\"\"</status>"
           "<mass>2</mass><massUnits>\"kg\"</massUnits><inertia>1,0,0,0,1,0,0,0,1</inertia>"
           "<inertiaUnits>\"kg*m^2\"</inertiaUnits><volume>1</volume>"
           "<volumeUnits>\"m^3\"</volumeUnits><surfaceArea>1</surfaceArea>"
           "<surfaceAreaUnits>\"m^2\"</surfaceAreaUnits><frames>" +
           kBodyFrame + "</frames><geometryFileName>\"b.stl\"</geometryFileName>" + kMaterial +
           "</Body></bodies>"
           "<joints><SimpleJoint><name>\"J\"</name><nodeID>\"JID\"</nodeID>"
           "<status>\"st\"</status>" +
           kBase + kFollower +
           "<primitives><Primitive><name>\"revolute\"</name><nodeID>\"\"</nodeID>"
           "<referenceFrame>\"WORLD\"</referenceFrame><axis>0,0,2</axis></Primitive>"
           "</primitives></SimpleJoint></joints>"
           "<grounds><Ground><name>\"G\"</name><nodeID>\"GID\"</nodeID><status>\"\"</status>" +
           kGroundFrame +
           "</Ground></grounds><subsystems></subsystems><connectionPorts></connectionPorts>"
           "<id>0</id></Kinetra></TorvanicXMLFile>\n";
}

// Replaces the first match only. A fragment that is not found fails the test and leaves the base
// file unchanged, so an outdated find string cannot go unnoticed.
std::string variant(const std::string& find, const std::string& replace) {
    std::string text = baseFile();
    const size_t at = text.find(find);
    EXPECT_NE(at, std::string::npos) << find;
    if (at != std::string::npos)
        text.replace(at, find.size(), replace);
    return text;
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override { dir = cadtest::makeTestDir(); }
    boost::shared_ptr<KNModel> readText(const std::string& text, std::string* message = nullptr) {
        const std::string file = dir + "/model.xml";
        cadtest::writeFile(file, text);
        PmitError error = -1;
        auto model = KNModel::readFromXML(&error, file);
        // Every read through this helper also checks that code and model agree: PMIT_OK with a
        // model, PMIT_ERR_XML without one.
        EXPECT_EQ(error, model ? PMIT_OK : PMIT_ERR_XML);
        if (message) {
            message->clear();
            readModelDocument(file, *message);
        }
        return model;
    }
    // Checks nothing itself, so callers must first assert that there is a model, and its top
    // subsystem needs at least one body.
    boost::shared_ptr<Body> firstBody(const boost::shared_ptr<KNModel>& model) {
        return model->getTopSubsystem()->getBodyRefAt(0)->getBody();
    }
    std::string dir;
};

TEST_F(Reader, TheHandWrittenFileReads) {
    auto model = readText(baseFile());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getName(), "M");
    EXPECT_EQ(model->createdBy, "b");
    auto top = model->getTopSubsystem();
    EXPECT_EQ(top->getNodeID(), "MID");
    auto body = firstBody(model);
    EXPECT_EQ(body->getNodeID(), "BID");
    EXPECT_EQ(body->getFileName(), "b.stl");
    ASSERT_NE(body->getMatProp(), nullptr);
    EXPECT_EQ(body->getMatProp()->emission, 0.9);
    auto frame = body->getLinkAt(0);
    // The ref in the file is one above the ID in memory, so ref 3 gives ID 2. By the same rule the
    // ground's ref 5 gives 4, which fits the next free ID of 5 checked at the end.
    EXPECT_EQ(frame->getID(), 2);
    EXPECT_EQ(frame->getPositionUnits(), PMIT_LENGTH_MM);
    EXPECT_EQ(frame->getOrientationType(), PMIT_ROT_EULER_XYZ);
    EXPECT_EQ(frame->getOrientationUnits(), PMIT_ANGLE_DEG);
    auto joint = top->getJointAt(0);
    EXPECT_EQ(joint->getStatus(), "st");
    EXPECT_EQ(joint->getBaseFrame()->getFrame(), frame);
    EXPECT_EQ(joint->getFollowerFrame()->getFrame(), top->getGroundAt(0)->getFrame());
    // The axis is written as 0,0,2 but expected back with 1.0 as its third component, which is the
    // same direction at unit length.
    EXPECT_EQ(joint->getPrimitiveAt(0)->getAxis()[2], 1.0);
    EXPECT_EQ(joint->getPrimitiveAt(0)->getType(), PMIT_PRIM_REVOLUTE);
    EXPECT_EQ(model->getNextFrameId(), 5);
}

TEST_F(Reader, MalformedValuesEndTheReadWithTheirMessage) {
    // Rows cover absent and empty elements, a child element in place of text, too few values and
    // text that does not start with a number. Messages are compared exactly, including the space
    // before the colon, which some have and others lack. A find string with ref 3 followed by a
    // name hits the frame's definition, while one followed by the closing tag hits the joint's
    // reference, and the two give different messages.
    const struct {
        std::string find, replace, message;
    } cases[] = {
        {"<mass>2</mass>", "", "Error reading mass for body : B"},
        {"<mass>2</mass>", "<mass/>", "Error reading mass for body : B"},
        {"<mass>2</mass>", "<mass><x/></mass>", "Error reading mass for body : B"},
        {"<inertia>1,0,0,0,1,0,0,0,1</inertia>", "<inertia>1,0,0</inertia>",
         "Error reading inertia for body : B"},
        {"<volume>1</volume>", "<volume>x</volume>", "Error reading volume for body : B"},
        {"<surfaceArea>1</surfaceArea>", "", "Error reading surfaceArea for body : B"},
        {"<position>1,2,3</position>", "<position>1,2</position>",
         "Error reading position value for frame: F"},
        {"<orientation>1,0,0,0,1,0,0,0,1</orientation>",
         "<orientation>[1,0,0;0,1,0;0,0,1]</orientation>",
         "Error reading orientation value for frame : F"},
        {"<Frame ref=\"3\"><name>", "<Frame ref=\"x\"><name>", "Error reading id value for frame: F"},
        {"<Frame ref=\"3\"></Frame>", "<Frame ref=\"abc\"></Frame>",
         "Error reading id value for frameref."},
        {"<axis>0,0,2</axis>", "<axis>0,0</axis>", "Error reading axis for primitive : revolute"},
        {"<internalVersion>1</internalVersion>", "<internalVersion>abc</internalVersion>",
         "Error reading internal version of file."},
        {kGroundFrame, "", "Error reading frame for ground : G"},
        {kGroundFrame, "<frame></frame>", "Error reading frame for ground : G"},
        {kBase, "<base></base>", "Error reading frame reference of joint side."},
        {kBase, "", "Error reading frame reference of joint side."},
        {"<connection><Frame ref=\"5\"></Frame></connection>", "<connection/>",
         "Error reading frame reference of joint side."},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(readText(variant(c.find, c.replace), &message)) << c.replace;
        EXPECT_EQ(message, c.message) << c.replace;
    }
}

TEST_F(Reader, FilesThatYieldNoModel) {
    // Versions behave as if compared as text: after the shared "1.0." the 1 of 1.0.10 sorts before
    // the 4 of 1.0.4. The find strings that join the name to Kinetra hit the file's own name and
    // not the identical one inside Kinetra.
    const struct {
        std::string find, replace;
    } cases[] = {
        {"<formatVersion>\"1.0.4\"</formatVersion>", ""},
        {"<formatVersion>\"1.0.4\"</formatVersion>", "<formatVersion>\"\"</formatVersion>"},
        {"<formatVersion>\"1.0.4\"</formatVersion>", "<formatVersion/>"},
        // 1.0.10 sorts below 1.0.4 and selects the older layout, which this file is not in.
        {"<formatVersion>\"1.0.4\"</formatVersion>", "<formatVersion>\"1.0.10\"</formatVersion>"},
        {"<formatVersion>\"1.0.4\"</formatVersion>", "<formatVersion>\"1.0.3\"</formatVersion>"},
        {"<name>\"M\"</name><Kinetra>", "<Kinetra>"},
        {"<name>\"M\"</name><Kinetra>", "<name>\"\"</name><Kinetra>"},
        {"<Kinetra>", "<Other>"},
    };
    for (const auto& c : cases) {
        std::string text = variant(c.find, c.replace);
        // The closing tag, ten characters long, is renamed as well. The file then stays well
        // formed and fails for want of a Kinetra element, not as broken XML.
        if (c.find == "<Kinetra>")
            text.replace(text.find("</Kinetra>"), 10, "</Other>");
        EXPECT_FALSE(readText(text)) << c.replace;
    }
    // Versions that sort above 1.0.4 still select the current layout.
    EXPECT_TRUE(readText(variant("\"1.0.4\"</formatVersion>", "\"1.0.5\"</formatVersion>")));
    EXPECT_TRUE(readText(variant("\"1.0.4\"</formatVersion>", "\"2\"</formatVersion>")));
}

TEST_F(Reader, LenientValues) {
    // Quote removal takes exactly one enclosing pair.
    const struct {
        const char* written;
        const char* read;
    } names[] = {{"\"Part1\"", "Part1"}, {"\"\"", ""}, {"\"", "\""}, {" \"B\"", " \"B\""},
                 {"Plain", "Plain"},     {"\"\"\"\"", "\"\""}, {"", ""}};
    // A lone quote has no partner and stays, a leading space keeps the quotes from enclosing the
    // text, and four quotes lose just the outer two.
    for (const auto& n : names) {
        auto model = readText(variant("<name>\"B\"</name>", std::string("<name>") + n.written +
                                                                "</name>"));
        ASSERT_TRUE(model) << n.written;
        EXPECT_EQ(firstBody(model)->getName(), n.read);
    }
    auto model = readText(variant("<nodeID>\"BID\"</nodeID>", "<nodeID/>"));
    ASSERT_TRUE(model);
    EXPECT_EQ(firstBody(model)->getNodeID(), "");

    // Unknown words do not end the read: an unknown unit becomes -1, and the unknown primitive
    // name below becomes type 0.
    model = readText(variant("<positionUnits>\"mm\"</positionUnits>",
                             "<positionUnits>\"furlong\"</positionUnits>"));
    ASSERT_TRUE(model);
    EXPECT_EQ(firstBody(model)->getLinkAt(0)->getPositionUnits(), -1);

    model = readText(variant("<name>\"revolute\"</name>", "<name>\"hinge\"</name>"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getTopSubsystem()->getJointAt(0)->getPrimitiveAt(0)->getType(), 0);

    // Text after a number is ignored, so 1.5kg gives 1.5. A value with no leading number, such as
    // x for the volume, ends the read instead.
    model = readText(variant("<mass>2</mass>", "<mass>1.5kg</mass>"));
    ASSERT_TRUE(model);
    EXPECT_EQ(firstBody(model)->getMass(), 1.5);

    // Any root element name will do.
    std::string renamed = baseFile();
    renamed.replace(renamed.find("<TorvanicXMLFile>"), 17, "<Anything>");
    renamed.replace(renamed.find("</TorvanicXMLFile>"), 18, "</Anything>");
    EXPECT_TRUE(readText(renamed));
}

TEST_F(Reader, InternalVersionGatesMaterials) {
    // MaterialProp stays in the file in each row, so the version alone decides whether the body
    // gets a material. A missing version acts like 0, and 2x passes on its leading digit.
    const struct {
        const char* element;
        bool material;
    } cases[] = {{"", false},
                 {"<internalVersion>0</internalVersion>", false},
                 {"<internalVersion>1</internalVersion>", true},
                 {"<internalVersion>2x</internalVersion>", true}};
    for (const auto& c : cases) {
        auto model = readText(variant("<internalVersion>1</internalVersion>", c.element));
        ASSERT_TRUE(model) << c.element;
        EXPECT_EQ(firstBody(model)->getMatProp() != nullptr, c.material) << c.element;
    }
}

TEST_F(Reader, FrameReferenceBinding) {
    // Returns the frame bound to one side of the first joint, or null if the reference found no
    // frame.
    auto frameOf = [](const boost::shared_ptr<KNModel>& model, bool base) {
        auto joint = model->getTopSubsystem()->getJointAt(0);
        return (base ? joint->getBaseFrame() : joint->getFollowerFrame())->getFrame();
    };
    // A leading space in a ref does not prevent the match with ref 5. For 5abc the test asks only
    // that some frame is bound.
    auto model = readText(variant("<Frame ref=\"5\"></Frame>", "<Frame ref=\" 5\"></Frame>"));
    ASSERT_TRUE(model);
    EXPECT_EQ(frameOf(model, false), model->getTopSubsystem()->getGroundAt(0)->getFrame());

    model = readText(variant("<Frame ref=\"5\"></Frame>", "<Frame ref=\"5abc\"></Frame>"));
    ASSERT_TRUE(model);
    EXPECT_TRUE(frameOf(model, false));

    // A ref that matches no frame is not an error: the model loads with the base side unbound, and
    // the follower side still binds. 4294967295 is the largest unsigned 32-bit value and must not
    // end up at an existing frame.
    for (const char* ref : {"99", "0", "", "4294967295"}) {
        model = readText(variant("<Frame ref=\"3\"></Frame>",
                                 std::string("<Frame ref=\"") + ref + "\"></Frame>"));
        ASSERT_TRUE(model) << ref;
        EXPECT_FALSE(frameOf(model, true)) << ref;
        EXPECT_TRUE(frameOf(model, false)) << ref;
    }

    // Two frames with one id: references bind to the one read last.
    std::string second = kBodyFrame;
    second.replace(second.find("\"F\""), 3, "\"F2\"");
    model = readText(variant(kBodyFrame, kBodyFrame + second));
    ASSERT_TRUE(model);
    EXPECT_EQ(frameOf(model, true)->getName(), "F2");
}

TEST_F(Reader, OlderLayout) {
    // Version 1.0 sorts below 1.0.4 and selects the older layout. Here the model's name is in
    // modelName, its node ID sits directly under the root, and a subsystem element wraps the top
    // subsystem, which has a name of its own. With no frames in the file, the next frame ID is 0.
    const std::string older =
        "<root><formatVersion>\"1.0\"</formatVersion><modelName>\"Old\"</modelName>"
        "<nodeID>\"OID\"</nodeID><createdBy>\"someone\"</createdBy><subsystem><Subsystem>"
        "<name>\"Top\"</name><nodeID>\"TID\"</nodeID><bodies></bodies></Subsystem></subsystem>"
        "</root>";
    auto model = readText(older);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getName(), "Old");
    EXPECT_EQ(model->getNodeID(), "OID");
    EXPECT_EQ(model->createdBy, "someone");
    EXPECT_EQ(model->getTopSubsystem()->getName(), "Top");
    EXPECT_EQ(model->getTopSubsystem()->getParent(), model);
    EXPECT_EQ(model->getNextFrameId(), 0);

    // Both tags of the wrapper are renamed to keep the XML well formed, so the missing subsystem
    // is what ends the read. The search is case-sensitive and leaves the inner Subsystem alone.
    std::string noSubsystem = older;
    noSubsystem.replace(noSubsystem.find("<subsystem>"), 11, "<subsystemX>");
    noSubsystem.replace(noSubsystem.find("</subsystem>"), 12, "</subsystemX>");
    EXPECT_FALSE(readText(noSubsystem));
    std::string noName = older;
    noName.replace(noName.find("\"Old\""), 5, "\"\"");
    EXPECT_FALSE(readText(noName));
}

// Calls readFromXML directly, since readText passes a real pointer. The missing file forces a
// failure, the case in which there is an error to report and nowhere to store it.
TEST_F(Reader, ErrorPointerMayBeNull) {
    EXPECT_FALSE(KNModel::readFromXML(nullptr, dir + "/missing.xml"));
}

}  // namespace
