/*
 * Pins down the XML form of an AnnotationList: the exact layout written, what a round trip keeps
 * or loses, and how a reader based on searching for tag strings treats unusual input. fullList and
 * kFullText are the same data as objects and as text, so a change to one needs the matching change
 * in the other. Reader cases come from a table of literal files, and the search functions below
 * the reader are also tested directly. Refused or failed saves are checked through the return
 * value, the message and, for refused texts, the absence of a file.
 */
#include "annotation/AnnotationList.hpp"
#include "annotation/XmlElements.hpp"

#include "TestFiles.hpp"

#include <gtest/gtest.h>

using namespace annotest;

namespace {

// The first entry fills the optional fields, so their elements must appear; the second leaves them
// at their defaults, so the same elements must be missing. The second name is relative on purpose,
// which lets the round trip show that XML loading adds no directory.
AnnotationList fullList() {
    AnnotationList list;
    Annotation a("/img/a.png");
    a.m_sPath = "p";
    a.m_sDimensions = "d";
    a.m_nImageWidth = 640;
    a.m_nImageHeight = 480;
    a.setFrameNr(3);
    AnnoRect r(1, 2, 3, 4, 0.5);
    r.m_nSilhouetteID = 2;
    r.m_vArticulationIDs = {4, 5};
    r.m_vViewpointIDs = {6};
    r.addAnnoPoint(AnnoPoint(1, 10, 11));
    r.addAnnoPoint(AnnoPoint(2, 20, 21));
    r.m_nObjPosX = 7;
    r.m_nObjPosY = 8;
    r.m_nObjectId = 9;
    // 0.25 is exact both in binary and in six digits, so it survives the text form and can be
    // compared for equality, as can the score 0.5.
    r.m_fMotionPhase = 0.25f;
    a.addAnnoRect(r);
    list.addAnnotation(a);
    Annotation b("b.png");
    b.addAnnoRect(AnnoRect(-5, 6, 7, 8));
    list.addAnnotation(b);
    return list;
}

// Compared byte for byte, so the uneven indentation inside the point and objpos elements is part
// of the expectation. The second annotation shows that unset fields produce no element at all,
// neither an empty one nor one holding -1.
const char* const kFullText =
    "<annotationlist>\n"
    "<annotation>\n"
    "    <image>\n"
    "        <name>/img/a.png</name>\n"
    "        <path>p</path>\n"
    "        <dimensions>d</dimensions>\n"
    "        <image_width>640</image_width>\n"
    "        <image_height>480</image_height>\n"
    "        <frameNr>3</frameNr>\n"
    "    </image>\n"
    "    <annorect>\n"
    "        <x1>1</x1>\n"
    "        <y1>2</y1>\n"
    "        <x2>3</x2>\n"
    "        <y2>4</y2>\n"
    "        <score>0.5</score>\n"
    "        <silhouette>\n"
    "            <id>2</id>\n"
    "        </silhouette>\n"
    "        <articulation>\n"
    "            <id>4</id>\n"
    "            <id>5</id>\n"
    "        </articulation>\n"
    "        <viewpoint>\n"
    "            <id>6</id>\n"
    "        </viewpoint>\n"
    "        <annopoints>\n"
    "          <point>\n"
    "          <id>1</id>\n"
    "          <x>10</x>\n"
    "          <y>11</y>\n"
    "          </point>\n"
    "          <point>\n"
    "          <id>2</id>\n"
    "          <x>20</x>\n"
    "          <y>21</y>\n"
    "          </point>\n"
    "        </annopoints>\n"
    "        <objpos>\n"
    "        <x>7</x>\n"
    "        <y>8</y>\n"
    "        </objpos>\n"
    "        <object_id>9</object_id>\n"
    "        <motion_phase>0.25</motion_phase>\n"
    "    </annorect>\n"
    "</annotation>\n"
    "<annotation>\n"
    "    <image>\n"
    "        <name>b.png</name>\n"
    "    </image>\n"
    "    <annorect>\n"
    "        <x1>-5</x1>\n"
    "        <y1>6</y1>\n"
    "        <x2>7</x2>\n"
    "        <y2>8</y2>\n"
    "    </annorect>\n"
    "</annotation>\n"
    "</annotationlist>\n";

// Compares floating-point fields exactly, so callers must use values that survive being written
// with six digits.
void expectSameRect(const AnnoRect& a, const AnnoRect& b) {
    EXPECT_EQ(a.m_x1, b.m_x1);
    EXPECT_EQ(a.m_y1, b.m_y1);
    EXPECT_EQ(a.m_x2, b.m_x2);
    EXPECT_EQ(a.m_y2, b.m_y2);
    EXPECT_EQ(a.m_dScore, b.m_dScore);
    EXPECT_EQ(a.m_nSilhouetteID, b.m_nSilhouetteID);
    EXPECT_EQ(a.m_vArticulationIDs, b.m_vArticulationIDs);
    EXPECT_EQ(a.m_vViewpointIDs, b.m_vViewpointIDs);
    // Stops this helper when the counts differ, which keeps the loop from indexing past the
    // shorter vector. It returns from the helper only; the calling test goes on.
    ASSERT_EQ(a.m_vAnnoPoints.size(), b.m_vAnnoPoints.size());
    for (size_t i = 0; i < a.m_vAnnoPoints.size(); ++i) {
        EXPECT_EQ(a.m_vAnnoPoints[i].id, b.m_vAnnoPoints[i].id);
        EXPECT_EQ(a.m_vAnnoPoints[i].x, b.m_vAnnoPoints[i].x);
        EXPECT_EQ(a.m_vAnnoPoints[i].y, b.m_vAnnoPoints[i].y);
    }
    EXPECT_EQ(a.m_nObjPosX, b.m_nObjPosX);
    EXPECT_EQ(a.m_nObjPosY, b.m_nObjPosY);
    EXPECT_EQ(a.m_nObjectId, b.m_nObjectId);
    EXPECT_EQ(a.m_fMotionPhase, b.m_fMotionPhase);
}

class XmlFile : public ::testing::Test {
protected:
    std::string dir = scratchDir();
};

TEST_F(XmlFile, WriterProducesTheFixedLayout) {
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(fullList().save(dir + "full.al"));
    // The opening message comes from saveXML although the test calls save, which shows that the
    // ".al" extension selects the XML writer. The whole text is compared, so any extra warning
    // would fail the test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "AnnotationList::saveXML( " + dir + "full.al )\nFinished AnnotationList::save( " +
                  dir + "full.al )\n");
    EXPECT_EQ(readFile(dir + "full.al"), kFullText);
}

TEST_F(XmlFile, RoundTripKeepsEverything) {
    AnnotationList list = fullList();
    ASSERT_TRUE(list.saveXML(dir + "a.al"));
    AnnotationList back;
    back.load(dir + "a.al");
    ASSERT_EQ(back.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].m_sName, list[i].m_sName);  // relative names stay relative
        EXPECT_EQ(back[i].m_sPath, list[i].m_sPath);
        EXPECT_EQ(back[i].m_sDimensions, list[i].m_sDimensions);
        EXPECT_EQ(back[i].m_nImageWidth, list[i].m_nImageWidth);
        EXPECT_EQ(back[i].m_nImageHeight, list[i].m_nImageHeight);
        EXPECT_EQ(back[i].m_bHasFrameNr, list[i].m_bHasFrameNr);
        EXPECT_EQ(back[i].m_nFrameNr, list[i].m_nFrameNr);
        // Has to hold before the loop below, which uses the loaded entry's count to index both
        // lists.
        ASSERT_EQ(back[i].size(), list[i].size());
        for (unsigned k = 0; k < back[i].size(); ++k) expectSameRect(back[i][k], list[i][k]);
    }
    ASSERT_TRUE(back.saveXML(dir + "b.al"));
    // Comparing the second file with the first also covers anything written to the file that the
    // field checks above leave out.
    EXPECT_EQ(readFile(dir + "b.al"), readFile(dir + "a.al"));
}

TEST_F(XmlFile, RoundTripLosesOnlyWhatTheFormatDrops) {
    AnnotationList list;
    Annotation a("/x.png");
    a.m_nImageWidth = 100;  // height 0: neither is written
    AnnoRect r(1, 2, 3, 4, 0.123456789);
    r.m_nObjPosX = 0;  // not positive: the position is not written
    r.m_nObjPosY = 5;
    r.m_fMotionPhase = 1.23456789f;
    a.addAnnoRect(r);
    list.addAnnotation(a);
    ASSERT_TRUE(list.saveXML(dir + "l.al"));
    AnnotationList back;
    back.loadXML(dir + "l.al");
    ASSERT_EQ(back.size(), 1u);
    // A width without a height is dropped as a pair, so the 100 set above comes back as 0.
    EXPECT_EQ(back[0].m_nImageWidth, 0);
    EXPECT_EQ(back[0].m_nImageHeight, 0);
    const AnnoRect& b = back[0][0];
    // The score is written as 0.123457, parsed as a float and widened to double. Comparing with
    // the double 0.123457 would fail, because the float lies slightly beside it.
    EXPECT_EQ(b.m_dScore, (double)0.123457f);  // six digits, then single precision
    EXPECT_EQ(b.m_fMotionPhase, 1.23457f);
    // Both coordinates fall back to -1: a position with x = 0 is left out whole, and the y of 5
    // goes with it.
    EXPECT_EQ(b.m_nObjPosX, -1);
    EXPECT_EQ(b.m_nObjPosY, -1);
}

struct ReaderCase {
    const char* what;
    const char* file;
    const char* name;  // of the first entry
    // A frame of -1 means that no frame number is expected. firstX1 and silhouette are compared
    // only when the first entry has boxes, and name, rectsOfFirst and frame only when there are
    // entries.
    int entries, rectsOfFirst, firstX1, silhouette, frame;
};

class XmlReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(XmlReader, ReadsWhatTheStringSearchFinds) {
    const ReaderCase& c = GetParam();
    std::string dir = scratchDir();
    writeFile(dir + "r.al", c.file);
    AnnotationList list;
    list.loadXML(dir + "r.al");
    // Fatal, because the lines below index the first entry; the early returns do the same for rows
    // that expect no entries or no boxes.
    ASSERT_EQ((int)list.size(), c.entries);
    if (!c.entries) return;
    EXPECT_EQ(list[0].m_sName, c.name);
    ASSERT_EQ((int)list[0].size(), c.rectsOfFirst);
    EXPECT_EQ(list[0].m_nFrameNr, c.frame);
    // Ties the flag to the number: the row with an empty frameNr element expects frame 0 and a set
    // flag, so the element's presence counts even without digits.
    EXPECT_EQ(list[0].m_bHasFrameNr, c.frame != -1);
    if (!c.rectsOfFirst) return;
    EXPECT_EQ(list[0][0].m_x1, c.firstX1);
    EXPECT_EQ(list[0][0].m_nSilhouetteID, c.silhouette);
}

// The results follow from searching for literal tags. An annorect with an attribute does not match
// "<annorect>" and its box is not found; of two silhouette ids the first wins; an annotation
// without its close tag is dropped while earlier ones stay. Text is kept raw, including spaces and
// entities, whereas numbers skip leading white space and read as 0 when no digits follow.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlReader,
    ::testing::Values(
        ReaderCase{"TwoSilhouetteIds",
                   "<annotation><image><name>n</name></image><annorect><x1>4</x1><silhouette>"
                   "<id>8</id><id>9</id></silhouette></annorect></annotation>",
                   "n", 1, 1, 4, 8, -1},
        ReaderCase{"AttributeHidesTheBox",
                   "<annotation><image><name>n</name></image><annorect a=\"1\"><x1>4</x1>"
                   "</annorect></annotation>",
                   "n", 1, 0, 0, 0, -1},
        ReaderCase{"SpacesKeptInTextsSkippedInNumbers",
                   "<annotation><image><name> n m </name></image><annorect><x1>\n  12 </x1>"
                   "</annorect></annotation>",
                   " n m ", 1, 1, 12, -1, -1},
        ReaderCase{"EntitiesNotDecoded",
                   "<annotation><image><name>a&amp;b</name></image></annotation>", "a&amp;b",
                   1, 0, 0, 0, -1},
        ReaderCase{"EmptyFrameNr",
                   "<annotation><image><name>n</name><frameNr></frameNr></image></annotation>",
                   "n", 1, 0, 0, 0, 0},
        ReaderCase{"NoListElement",
                   "<?xml version=\"1.0\"?>\n<annotation><image><name>a</name></image>"
                   "</annotation>\n<annotation><image><name>b</name></image></annotation>",
                   "a", 2, 0, 0, 0, -1},
        ReaderCase{"UnclosedAnnotationEndsTheFile",
                   "<annotation><image><name>a</name></image></annotation><annotation><image>"
                   "<name>b</name></image>",
                   "a", 1, 0, 0, 0, -1},
        ReaderCase{"NotANumber",
                   "<annotation><image><name>n</name></image><annorect><x1>abc</x1></annorect>"
                   "</annotation>",
                   "n", 1, 1, 0, -1, -1},
        ReaderCase{"Garbage", "<annotation><<<</annotation", "", 0, 0, 0, 0, -1},
        ReaderCase{"Empty", "", "", 0, 0, 0, 0, -1}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.what; });

TEST(XmlElements, FunctionsFollowTheStringSearch) {
    // Text between matches and elements of other names are passed over, and each result keeps its
    // own tags.
    EXPECT_EQ(getElements("a", "<a>1</a> x <a>2</a><b>3</b>"),
              (std::vector<std::string>{"<a>1</a>", "<a>2</a>"}));
    // An element nested in one of the same name is cut at the first close tag.
    EXPECT_EQ(getElements("a", "<a><a>1</a></a>"), (std::vector<std::string>{"<a><a>1</a>"}));
    // An element without a close tag is not returned here, whereas getElementDataString below
    // takes everything up to the end of the text.
    EXPECT_EQ(getElements("a", "<a>1</a><a>2"), (std::vector<std::string>{"<a>1</a>"}));
    EXPECT_EQ(getElementDataString("a", "<a>text</a>"), "text");
    EXPECT_EQ(getElementDataString("a", "<a>open"), "open");
    // Leading white space is skipped and parsing stops at the first character that is not part of
    // the number, so " -42x" gives -42.
    EXPECT_EQ(getElementDataInt("a", "<a> -42x</a>"), -42);
    EXPECT_EQ(getElementDataFloat("a", "<a>0.1</a>"), 0.1f);
}

TEST_F(XmlFile, KeyPointWithoutIdIsSkipped) {
    // The first point has no id; the second has a negative id and no coordinates. Both are
    // dropped, and the third shows that an id of 0 is valid.
    writeFile(dir + "k.al",
              "<annotation><image><name>n</name></image><annorect><annopoints>"
              "<point><x>1</x><y>2</y></point><point><id>-3</id></point>"
              "<point><id>0</id><x>5</x><y>6</y></point></annopoints></annorect></annotation>");
    AnnotationList list;
    ::testing::internal::CaptureStderr();
    list.loadXML(dir + "k.al");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("skipped"), std::string::npos);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0][0].numAnnoPoints(), 1);
    // An x of 5 identifies the survivor as the third point; the first would have given 1.
    EXPECT_EQ(list[0][0].m_vAnnoPoints[0].x, 5);
}

TEST_F(XmlFile, TildeNamesExpandedAndWrittenBack) {
    ScopedHome home("/home/u/");  // a trailing "/" must not double the slash
    AnnotationList list;
    list.addAnnotationByName("/home/u/img/a.png");
    list.addAnnotationByName("/home/user2/b.png");
    ASSERT_TRUE(list.save(dir + "t.al", true));
    std::string text = readFile(dir + "t.al");
    EXPECT_NE(text.find("<name>~/img/a.png</name>"), std::string::npos) << text;
    // "/home/user2" only begins with the same characters as HOME, so it must stay as it is.
    EXPECT_NE(text.find("<name>/home/user2/b.png</name>"), std::string::npos) << text;
    AnnotationList back;
    // Loads while HOME is still set, so "~/img/a.png" expands to the original name again.
    back.load(dir + "t.al");
    EXPECT_EQ(back.fileList(), list.fileList());
}

TEST_F(XmlFile, TextsHoldingALessThanSignAreRefused) {
    AnnotationList list;
    // The reader cuts a text at the first close tag, so this name would come back as "a"; the
    // writer refuses it instead.
    list.addAnnotationByName("a</name>b.png");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(list.saveXML(dir + "bad.al"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("nothing written"), std::string::npos);
    EXPECT_FALSE(fileExists(dir + "bad.al"));
    // Neither "&" nor ">" disturbs the search for tags, and the reader decodes no entities, so
    // writing them raw gives the same name back.
    list[0].m_sName = "a&b>.png";  // read back unchanged: accepted
    ASSERT_TRUE(list.saveXML(dir + "ok.al"));
    AnnotationList back;
    back.loadXML(dir + "ok.al");
    EXPECT_EQ(back.fileList(), list.fileList());
}

TEST_F(XmlFile, UnwritableFileIsReported) {
    ::testing::internal::CaptureStderr();
    // The parent directories do not exist, so opening the file fails.
    EXPECT_FALSE(fullList().saveXML(dir + "no/such/dir/x.al"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not write file"), std::string::npos);
    // The closing message must stay out after a failure, so its presence in a log means that the
    // file was written.
    EXPECT_EQ(err.find("Finished"), std::string::npos);
}

TEST(XmlConsole, DumpsLeaveOutWhatTheyShould) {
    AnnotationList list = fullList();
    ::testing::internal::CaptureStdout();
    // This box has both key points and an object position, so their absence below comes from the
    // dump itself and not from missing data.
    list[0][0].printXML();
    std::string rect = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rect.find("annopoints"), std::string::npos);
    EXPECT_EQ(rect.find("objpos"), std::string::npos);
    EXPECT_NE(rect.find("        <object_id>9</object_id>\n"), std::string::npos);
    ::testing::internal::CaptureStdout();
    list.printXML();
    std::string all = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(all.find("image_width"), std::string::npos);
    // Searching backwards from position 0 can match only at the start of the text, so this checks
    // that the dump begins with the list tag.
    EXPECT_EQ(all.rfind("<annotationlist>\n", 0), 0u);
    EXPECT_NE(all.find("        <frameNr>3</frameNr>\n"), std::string::npos);
}

}  // namespace
