/*
 * Pins down the IDL text form of an AnnotationList from both sides. Writer tests build a list in
 * memory, save it and compare the file byte for byte; reader tests write literal text, load it and
 * check either single fields or the one-line picture that render makes. Round trips join the two
 * by saving, loading and saving again. Tests work in a scratch directory, set HOME explicitly
 * where "~" matters, and capture standard error where a message is part of the expected behaviour.
 */
#include "annotation/AnnotationList.hpp"

#include "TestFiles.hpp"
#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace annotest;

namespace {

// Every entry in IDL notation, joined by "|": a compact picture of what was read.
std::string render(const AnnotationList& list) {
    std::ostringstream out;
    for (unsigned i = 0; i < list.size(); ++i) {
        if (i) out << "|";
        list[i].writeIDL(out, false);
    }
    return out.str();
}

// The first entry has one box with a score and one that has only a silhouette id; the second has a
// frame number and no boxes. The exact text expected from the writer depends on these values, and
// MissingFileLoadsNothing relies on there being two entries.
AnnotationList exampleList() {
    AnnotationList list;
    Annotation a("img/0001.png");
    a.addAnnoRect(AnnoRect(10, 20, 110, 220, 0.75));
    AnnoRect noScore(5, 6, 7, 8);
    noScore.m_nSilhouetteID = 3;
    a.addAnnoRect(noScore);
    list.addAnnotation(a);
    Annotation b("img/a.png");
    b.setFrameNr(5);
    list.addAnnotation(b);
    return list;
}

class IdlFile : public ::testing::Test {
protected:
    // Evaluated while the fixture is being constructed, when the running test is already known, so
    // the path holds the test's name. It ends in "/", so file names are appended directly.
    std::string dir = scratchDir();
};

TEST_F(IdlFile, WriterProducesTheExactLines) {
    ASSERT_TRUE(exampleList().saveIDL(dir + "out.idl"));
    // ";" ends an entry that has a successor and "." ends the last one. A box without a score is
    // written with -1, "/3" is its silhouette id, and an entry without boxes has no colon after
    // its name.
    EXPECT_EQ(readFile(dir + "out.idl"),
              "\"img/0001.png\": (10, 20, 110, 220):0.75, (5, 6, 7, 8):-1/3;\n"
              "\"img/a.png@5\".\n");
}

TEST_F(IdlFile, ScoresUseDefaultStreamFormatting) {
    AnnotationList list;
    Annotation a("/s.png");
    // Default streams keep six significant digits and switch to exponents for very small or large
    // values: 0.00001 becomes 1e-05 and 123456789 becomes 1.23457e+08.
    for (double s : {0.123456789, 0.00001, 123456789.0, 0.5}) a.addAnnoRect(AnnoRect(1, 2, 3, 4, s));
    list.addAnnotation(a);
    ASSERT_TRUE(list.saveIDL(dir + "s.idl"));
    EXPECT_EQ(readFile(dir + "s.idl"),
              "\"/s.png\": (1, 2, 3, 4):0.123457, (1, 2, 3, 4):1e-05, (1, 2, 3, 4):1.23457e+08, "
              "(1, 2, 3, 4):0.5.\n");
    AnnotationList back;
    back.load(dir + "s.idl");
    ASSERT_EQ(back.size(), 1u);
    // The digits beyond the sixth are lost in the file, so the value read back is the rounded one
    // and not 0.123456789.
    EXPECT_DOUBLE_EQ(back[0][0].m_dScore, 0.123457);
}

TEST_F(IdlFile, ExampleLinesParseExactly) {
    writeFile(dir + "list.idl",
              "\"img/0001.png\": (10, 20, 110, 220):0.75, (5, 6, 7, 8):-1/3;\n"
              "\"img/a.png@5\".\n");
    AnnotationList list;
    list.load(dir + "list.idl");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.fileName(), "list.idl");
    // The directory keeps its trailing "/", and the relative image names below are expected with
    // exactly this prefix.
    EXPECT_EQ(list.directory(), dir);
    const Annotation& a = list[0];
    EXPECT_EQ(a.imageName(), dir + "img/0001.png");
    EXPECT_FALSE(a.hasFrameNr());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].m_x1, 10);
    EXPECT_EQ(a[0].m_y1, 20);
    EXPECT_EQ(a[0].m_x2, 110);
    EXPECT_EQ(a[0].m_y2, 220);
    EXPECT_EQ(a[0].m_dScore, 0.75);
    // A box without a "/id" part reads as silhouette -1, while the second box shows that a score
    // of -1 does not stop its id 3 from being read.
    EXPECT_EQ(a[0].m_nSilhouetteID, -1);
    EXPECT_EQ(a[1].m_dScore, -1.0);
    EXPECT_EQ(a[1].m_nSilhouetteID, 3);
    // The "@5" is cut off the name and becomes the frame number.
    EXPECT_EQ(list[1].imageName(), dir + "img/a.png");
    EXPECT_TRUE(list[1].hasFrameNr());
    EXPECT_EQ(list[1].frameNr(), 5);
    EXPECT_EQ(list[1].size(), 0u);
}

TEST_F(IdlFile, RoundTripReproducesTheFile) {
    AnnotationList list;
    // Entry i gets i boxes, so the first has none; entries 1 and 3 get frame numbers 10 and 30.
    // The names are absolute because loading would put the list's directory before relative ones,
    // and the comparison would fail.
    for (int i = 0; i < 4; ++i) {
        Annotation a("/data/seq" + std::to_string(i) + ".png");
        if (i % 2) a.setFrameNr(10 * i);
        for (int k = 0; k < i; ++k) {
            // Multiples of 0.25 survive the six-digit text unchanged, so the pictures can be
            // compared exactly. For i = 3 the scores are -1, 0.25 and 0.5, and the second box also
            // has a silhouette id.
            AnnoRect r(i + k, -k, 100 + i, 200 - k, k == 0 ? -1.0 : 0.25 * k);
            if (k == 1) r.m_nSilhouetteID = 7;
            a.addAnnoRect(r);
        }
        list.addAnnotation(a);
    }
    ASSERT_TRUE(list.save(dir + "a.idl"));
    AnnotationList back;
    back.load(dir + "a.idl");
    EXPECT_EQ(render(back), render(list));
    // Saving what was loaded must give the same bytes, which shows that reading and writing settle
    // after one pass.
    ASSERT_TRUE(back.save(dir + "b.idl"));
    EXPECT_EQ(readFile(dir + "b.idl"), readFile(dir + "a.idl"));
}

struct TolerantCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* what;
    const char* file;
    const char* read;  // entries as render() shows them
};

class IdlTolerantReader : public ::testing::TestWithParam<TolerantCase> {};

TEST_P(IdlTolerantReader, ReadsTheVariant) {
    // The test name includes the suffix of the case, so each row of the table gets its own
    // directory.
    std::string dir = scratchDir();
    writeFile(dir + "t.idl", GetParam().file);
    AnnotationList list;
    list.load(dir + "t.idl");
    EXPECT_EQ(render(list), GetParam().read);
}

// Names are absolute, so the expected pictures do not depend on the scratch directory. A missing
// score reads as -1, a box that is opened but not closed is dropped while the one before it stays,
// and a slash directly before "@" is removed. In the last row only the line with a complete,
// non-empty quoted name survives.
INSTANTIATE_TEST_SUITE_P(
    Table, IdlTolerantReader,
    ::testing::Values(
        TolerantCase{"NoFinalLineFeed", "\"/a.png\": (1, 2, 3, 4):0.5;\n\"/b.png\": (5, 6, 7, 8):1.",
                     "\"/a.png\": (1, 2, 3, 4):0.5|\"/b.png\": (5, 6, 7, 8):1"},
        TolerantCase{"CrLf", "\"/a.png\": (1, 2, 3, 4):0.5;\r\n\"/b.png@3\".\r\n",
                     "\"/a.png\": (1, 2, 3, 4):0.5|\"/b.png@3\""},
        TolerantCase{"EmptyLines", "\n\"/a.png\";\n\n\"/b.png\".\n", "\"/a.png\"|\"/b.png\""},
        TolerantCase{"NoSpaces", "\"/a.png\":(1,2,3,4):0.5/2,(5,6,7,8):0.25.\n",
                     "\"/a.png\": (1, 2, 3, 4):0.5/2, (5, 6, 7, 8):0.25"},
        TolerantCase{"ExtraSpaces", "\"/a.png\":   ( 1 , 2 ,3 , 4 ):0.5.\n",
                     "\"/a.png\": (1, 2, 3, 4):0.5"},
        TolerantCase{"BoxesWithoutComma", "\"/a.png\": (1, 2, 3, 4):0.5 (5, 6, 7, 8):0.25.\n",
                     "\"/a.png\": (1, 2, 3, 4):0.5, (5, 6, 7, 8):0.25"},
        TolerantCase{"BoxWithoutScore", "\"/a.png\": (1, 2, 3, 4).\n", "\"/a.png\": (1, 2, 3, 4):-1"},
        TolerantCase{"OpenWithoutClose", "\"/a.png\": (1, 2, 3, 4):0.5, (9, 9.\n",
                     "\"/a.png\": (1, 2, 3, 4):0.5"},
        TolerantCase{"FrameAfterSlash", "\"/seq/@12\": (1, 2, 3, 4):1.\n",
                     "\"/seq@12\": (1, 2, 3, 4):1"},
        TolerantCase{"NegativeCorners", "\"/a.png\": (-1, -2, 3, 4):-0.5/-3.\n",
                     "\"/a.png\": (-1, -2, 3, 4):-0.5/-3"},
        TolerantCase{"EmptyFile", "", ""},
        TolerantCase{"Garbage", "\"\";\nno quotes (at all;\n\"\n(((\n\"/ok.png\".\n",
                     "\"/ok.png\""}),
    [](const ::testing::TestParamInfo<TolerantCase>& info) { return info.param.what; });

TEST_F(IdlFile, RelativeNamesGetTheListDirectory) {
    ScopedHome home("/home/u");
    // The list lies one level below the scratch directory, so the test shows that the prefix comes
    // from the list's own location.
    mkdir((dir + "data").c_str(), 0755);
    writeFile(dir + "data/list.idl", "\"a.png\";\n\"/abs/b.png\";\n\"~/c.png\".\n");
    AnnotationList list;
    list.load(dir + "data/list.idl");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].imageName(), dir + "data/a.png");
    EXPECT_EQ(list[1].imageName(), "/abs/b.png");
    EXPECT_EQ(list[2].imageName(), "/home/u/c.png");
}

TEST_F(IdlFile, EmptyNameLineIsSkippedWithItsLineNumber) {
    writeFile(dir + "e.idl", "\"/a.png\";\n\"\";\n\"/b.png\".\n");
    AnnotationList list;
    ::testing::internal::CaptureStderr();
    list.load(dir + "e.idl");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(render(list), "\"/a.png\"|\"/b.png\"");
    // The count in the message includes the refused line, so it says 3 although two entries are
    // kept. Line numbers start at 1.
    EXPECT_NE(err.find("Number of images: 3\n"), std::string::npos) << err;
    EXPECT_NE(err.find(dir + "e.idl, line 2"), std::string::npos) << err;
}

TEST_F(IdlFile, MessagesOnStandardError) {
    writeFile(dir + "m.idl", "");
    AnnotationList list;
    ::testing::internal::CaptureStderr();
    list.loadIDL(dir + "m.idl");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "AnnotationList::loadIDL( " + dir + "m.idl )\nNumber of images: 0\n"
              "Finished AnnotationList::loadIDL( " + dir + "m.idl )\n");
    // An empty list still saves successfully and creates a file of zero bytes.
    ASSERT_TRUE(list.saveIDL(dir + "empty.idl"));
    EXPECT_TRUE(fileExists(dir + "empty.idl"));
    EXPECT_EQ(readFile(dir + "empty.idl"), "");
}

TEST_F(IdlFile, MissingFileLoadsNothing) {
    AnnotationList list = exampleList();
    ::testing::internal::CaptureStderr();
    list.load(dir + "missing.idl");
    std::string err = ::testing::internal::GetCapturedStderr();
    // A failed open leaves the two earlier entries in place; load does not clear the list first.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_NE(err.find("could not open file '" + dir + "missing.idl'"), std::string::npos) << err;
}

TEST_F(IdlFile, HomeAsTildeRoundTrip) {
    ScopedHome home("/home/u");
    AnnotationList list;
    list.addAnnotationByName("/home/u/img/a.png");
    // Shares its first characters with HOME, so a plain prefix comparison would wrongly shorten
    // it; the match has to end at a "/".
    list.addAnnotationByName("/home/user2/b.png");  // not under /home/u
    list.addAnnotationByName("/home/u");             // HOME itself
    ASSERT_TRUE(list.save(dir + "h.idl", true));
    EXPECT_EQ(readFile(dir + "h.idl"), "\"~/img/a.png\";\n\"/home/user2/b.png\";\n\"/home/u\".\n");
    AnnotationList back;
    // HOME must still be set here, because the "~" in the file is expanded again while loading.
    back.load(dir + "h.idl");
    EXPECT_EQ(back.fileList(), list.fileList());
}

TEST_F(IdlFile, HomeUnsetFailsWithoutWritingAFile) {
    AnnotationList list;
    list.addAnnotationByName("/home/u/img/a.png");
    ScopedHome home(nullptr);
    EXPECT_THROW(list.save(dir + "h.idl", true), vision::CheckFailure);
    // The exception has to come before the file is opened, otherwise an empty or partial file
    // would remain.
    EXPECT_FALSE(fileExists(dir + "h.idl"));
    EXPECT_TRUE(list.save(dir + "h.idl", false));  // no HOME needed without the flag
}

TEST_F(IdlFile, NamesThatWouldCorruptTheLineAreRefused) {
    // Each name would read back differently: "@" starts a frame number, a quote followed by a
    // colon ends the name early, a line feed splits the entry, and an entry with an empty name is
    // skipped by the reader.
    for (const char* bad : {"a@b.png", "say\":x.png", "two\nlines.png", ""}) {
        AnnotationList list;
        list.addAnnotation(Annotation(bad));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(list.saveIDL(dir + "bad.idl")) << bad;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be stored"),
                  std::string::npos);
        EXPECT_FALSE(fileExists(dir + "bad.idl")) << bad;
    }
}

TEST_F(IdlFile, UnwritableFileIsReported) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(exampleList().saveIDL(dir + "no/such/dir/x.idl"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not write file"),
              std::string::npos);
}

}  // namespace
