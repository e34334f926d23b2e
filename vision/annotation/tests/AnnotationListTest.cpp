/*
 * Exercises AnnotationList from lookup and editing up to loading and saving, together with the
 * conversion between home paths and "~". Lookup and edit tests share the four entries of
 * framedList, so the expected indexes depend on its order. The file tests write small files into a
 * scratch directory, and tests that depend on HOME set it through ScopedHome.
 */
#include "annotation/AnnotationList.hpp"

#include "TestFiles.hpp"
#include "common/Check.hpp"

#include <gtest/gtest.h>

using namespace annotest;

namespace {

// a.png (no frame), b.png@7, a.png@7, b.png@3, in this order.
AnnotationList framedList() {
    AnnotationList list;
    list.addAnnotation(Annotation("a.png"));
    Annotation b7("b.png");
    b7.setFrameNr(7);
    list.addAnnotation(b7);
    Annotation a7("a.png");
    a7.setFrameNr(7);
    // This is the only rectangle in the list, so a size of 1 identifies this entry in the lookup
    // test.
    a7.addAnnoRect(AnnoRect(1, 1, 2, 2));
    list.addAnnotation(a7);
    Annotation b3("b.png");
    b3.setFrameNr(3);
    list.addAnnotation(b3);
    return list;
}

TEST(AnnotationListLookup, ByNameAndFrame) {
    AnnotationList list = framedList();
    EXPECT_EQ(list.getIndexByName("a.png"), 0);
    EXPECT_EQ(list.getIndexByName("a.png", 7), 2);
    // Frame -1 matches any frame: the first b.png is found although it has frame 7.
    EXPECT_EQ(list.getIndexByName("b.png", -1), 1);
    EXPECT_EQ(list.getIndexByName("b.png", 3), 3);
    EXPECT_EQ(list.getIndexByName("b.png", 5), -1);
    EXPECT_EQ(list.getIndexByName("a.pn"), -1);  // exact, byte for byte
    EXPECT_EQ(list.getIndexByName("a.png "), -1);
    // The entry without frame number has the defined frame -1, so frame 0 finds nothing.
    EXPECT_EQ(list.getIndexByName("a.png", 0), -1);
    EXPECT_EQ(list.findByName("a.png", 7).size(), 1u);
}

TEST(AnnotationListLookup, NotFoundEntryStaysFresh) {
    AnnotationList list = framedList();
    // A failed lookup still returns a writable entry, which is not part of the list. The test
    // writes to it and then checks that the next failed lookup is empty again and that the list
    // neither grew nor knows the new name.
    Annotation& missing = list.findByName("nothing.png");
    EXPECT_EQ(missing.imageName(), "");
    EXPECT_EQ(missing.size(), 0u);
    missing.setImageName("written.png");
    missing.addAnnoRect(AnnoRect(1, 2, 3, 4));
    Annotation& again = list.findByName("other.png");
    EXPECT_EQ(again.imageName(), "");
    EXPECT_EQ(again.size(), 0u);
    const AnnotationList& constList = list;
    EXPECT_EQ(constList.findByName("x").imageName(), "");
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.getIndexByName("written.png"), -1);
}

TEST(AnnotationListEdit, AddRemoveMerge) {
    AnnotationList list = framedList();
    list.addAnnotationByName("a.png");  // present: nothing
    EXPECT_EQ(list.size(), 4u);
    // Name and frame are matched together. b.png exists with frames 7 and 3 but not 9, so an entry
    // is added at the end.
    list.addAnnotationByName("b.png", 9);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[4].hasFrameNr());
    EXPECT_EQ(list[4].frameNr(), 9);
    list.addAnnotationByName("c.png");
    EXPECT_FALSE(list[5].hasFrameNr());

    list.removeAnnotationByName("b.png");  // the first b.png, frame 7
    ASSERT_EQ(list.size(), 5u);
    // The later entries move up by one, so a.png with frame 7 is now at index 1. Indexes obtained
    // before a removal no longer hold.
    EXPECT_EQ(list[1].imageName(), "a.png");
    EXPECT_EQ(list[1].frameNr(), 7);
    list.removeAnnotationByName("zzz");
    EXPECT_EQ(list.size(), 5u);

    // Source and target are the same list here, so merging must cope with a source that grows
    // while it is read. The 5 entries become 10, not more.
    list.mergeAnnotationList(list);  // duplicates are not checked
    EXPECT_EQ(list.size(), 10u);
    std::vector<std::string> names{"first"};
    list.getFileList(names);  // appends
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "first");
    EXPECT_EQ(names[1], "a.png");
    EXPECT_EQ(list.fileList().size(), 10u);
}

TEST(HomePath, ConvertRelativeToHome) {
    struct Case {
        const char* home;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/home/u", "/home/u/img/a.png", "~/img/a.png"},
        {"/home/u/", "/home/u/img/a.png", "~/img/a.png"},
        {"/home/u", "/home/u", "/home/u"},                      // not longer than HOME
        {"/home/u", "/tmp/a.png", "/tmp/a.png"},                // elsewhere
        {"/home/u", "/home/user2/a.png", "/home/user2/a.png"},  // no "/" boundary
        {"/home/u", "relative/a.png", "relative/a.png"},
    };
    for (const Case& c : cases) {
        // HOME is set anew for each row, before either conversion runs.
        ScopedHome home(c.home);
        EXPECT_EQ(convertRelativeToHome(c.path), c.expected) << c.home << " " << c.path;
        // What is written reads back to the path itself.
        EXPECT_EQ(expandHomeTilde(convertRelativeToHome(c.path)), c.path);
    }
}

TEST(HomePath, UnsetOrEmptyHomeFailsClearly) {
    // nullptr stands for HOME unset and "" for HOME set but empty; both must fail alike. The cast
    // gives the two list elements one type, without which the loop would not compile.
    for (const char* value : {(const char*)nullptr, ""}) {
        ScopedHome home(value);
        try {
            convertRelativeToHome("/a.png");
            FAIL() << "no failure without HOME";
        } catch (const vision::CheckFailure& e) {
            // Only the mention of HOME is required, so the rest of the condition may be reworded.
            EXPECT_NE(e.condition().find("HOME"), std::string::npos) << e.condition();
        }
        EXPECT_EQ(expandHomeTilde("/a.png"), "/a.png");  // nothing to expand: HOME not needed
        EXPECT_THROW(expandHomeTilde("~/a.png"), vision::CheckFailure);
    }
}

class AnnotationListFiles : public ::testing::Test {
protected:
    // File names are appended directly, so the path from scratchDir has to end in "/".
    std::string dir = scratchDir();
};

TEST_F(AnnotationListFiles, LoadDispatchesOnTheExactExtension) {
    // The content is valid, so the list stays empty because of the upper-case extension alone. The
    // file name is recorded even though nothing was loaded.
    writeFile(dir + "Train.IDL", "\"/a.png\".\n");
    AnnotationList list;
    ::testing::internal::CaptureStdout();
    list.load(dir + "Train.IDL");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " WARNING: No valid file extension provided: .IDL!!!\n");
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.fileName(), "Train.IDL");

    mkdir((dir + "data").c_str(), 0755);
    writeFile(dir + "data/train.idl", "\"/a.png\";\n\"/b.png\".\n");
    list.load(dir + "data/train.idl");
    // The path is split after the last "/", and the directory keeps that slash.
    EXPECT_EQ(list.fileName(), "train.idl");
    EXPECT_EQ(list.directory(), dir + "data/");
    // Two entries from each of the two loads make 4; the same file is not recognised as already
    // loaded.
    list.load(dir + "data/train.idl");  // appends
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(AnnotationListFiles, LoadOfABareNameHasNoDirectory) {
    AnnotationList list;
    ::testing::internal::CaptureStdout();
    list.load("list");  // no "." at all: the extension is empty
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " WARNING: No valid file extension provided: !!!\n");
    EXPECT_EQ(list.fileName(), "list");
    EXPECT_EQ(list.directory(), "");
}

TEST_F(AnnotationListFiles, SaveChoosesTheFormat) {
    AnnotationList list;
    list.addAnnotationByName("/a.png");
    EXPECT_FALSE(list.save(dir + "list"));  // no ".": nothing written
    EXPECT_FALSE(fileExists(dir + "list"));
    ASSERT_TRUE(list.save(dir + "list.xml"));
    // The extension does not name the format as one might expect: ".xml" gets the quoted IDL text,
    // while ".al" gets the XML form.
    EXPECT_EQ(readFile(dir + "list.xml"), "\"/a.png\".\n");
    ASSERT_TRUE(list.save(dir + "list.al"));
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // file without fixing the rest.
    EXPECT_EQ(readFile(dir + "list.al").rfind("<annotationlist>\n", 0), 0u);
}

TEST_F(AnnotationListFiles, TildeExpansionWithoutHomeLeavesTheListUnchanged) {
    writeFile(dir + "t.idl", "\"~/a.png\".\n");
    AnnotationList list;
    list.addAnnotationByName("/kept.png");
    ScopedHome home(nullptr);
    // The failure must come before the list changes: the earlier entry is still alone and the file
    // name is still empty, so a caller can catch the exception and go on using the list.
    EXPECT_THROW(list.load(dir + "t.idl"), vision::CheckFailure);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].imageName(), "/kept.png");
    EXPECT_EQ(list.fileName(), "");
    // A list without "~" names loads without HOME.
    writeFile(dir + "abs.idl", "\"/b.png\".\n");
    list.load(dir + "abs.idl");
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(AnnotationListFiles, LoadExpandsTildeAlsoInEarlierEntries) {
    ScopedHome home("/home/u");
    AnnotationList list;
    // Adding by name stores "~/early.png" unexpanded; the later load expands it along with its own
    // entries. A name that is just "~" becomes HOME itself, without a trailing slash.
    list.addAnnotationByName("~/early.png");
    writeFile(dir + "t.idl", "\"~/a.png\";\n\"~\".\n");
    list.load(dir + "t.idl");
    EXPECT_EQ(list.fileList(),
              (std::vector<std::string>{"/home/u/early.png", "/home/u/a.png", "/home/u"}));
}

}  // namespace
