/*
 * Checks the path, list and box helpers on small inputs with results worked out by hand. Paths run
 * through a table of cases, while the list tests create real files in a scratch folder, because
 * convertFullPath asks the file system which name exists. Failed checks are caught with helpers
 * that return the text of the condition, so rewording a check in the tested code changes the
 * expected strings here.
 */
#include "partdetect/partexp/PartExpAux.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "annotation/AnnotationList.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;
using partdetect_test::scratch_dir;
using partdetect_test::write_text;

// The reference is a file, not a folder; the result is expected to start with that file's folder
// unless the path is absolute.
struct PathCase {
    const char* path;
    const char* ref;
    const char* resolved;
};

class CompleteRelativePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CompleteRelativePath, ResolvesAgainstTheReferenceDirectory) {
    EXPECT_EQ(complete_relative_path(GetParam().path, GetParam().ref).toStdString(),
              GetParam().resolved);
}

// The cases pin some less obvious results: surrounding blanks and line ends are dropped, ".."
// stays in the path, and a reference without a folder gives "./parts.txt".
INSTANTIATE_TEST_SUITE_P(
    Table, CompleteRelativePath,
    ::testing::Values(PathCase{"parts.txt", "/data/exp/e.txt", "/data/exp/parts.txt"},
                      PathCase{"./cfg/parts.txt", "/data/exp/e.txt", "/data/exp/cfg/parts.txt"},
                      PathCase{"./parts.txt", "/data/exp/e.txt", "/data/exp/parts.txt"},
                      PathCase{"/abs/parts.txt", "/data/exp/e.txt", "/abs/parts.txt"},
                      PathCase{"  parts.txt\n", "/data/exp/e.txt", "/data/exp/parts.txt"},
                      PathCase{"cfg/parts.txt", "/data/exp/e.txt", "/data/exp/cfg/parts.txt"},
                      PathCase{"cfg/sub/parts.txt", "/data/exp/e.txt",
                               "/data/exp/cfg/sub/parts.txt"},
                      PathCase{"../parts.txt", "/data/exp/e.txt", "/data/exp/../parts.txt"},
                      PathCase{"parts.txt", "e.txt", "./parts.txt"},
                      PathCase{"cfg/parts.txt", "rel/e.txt", "rel/cfg/parts.txt"}));

TEST(ConvertFullPath, PrefixesNamesThatAreOnlyFoundBesideTheList) {
    const std::string dir = scratch_dir();
    write_text(dir + "/lists/a.png", "x");
    // This file lies outside the folder of the list, so it can be found only by the full name it
    // is given below.
    write_text(dir + "/elsewhere.png", "x");
    write_text(dir + "/lists/test.al", "");
    AnnotationList list;
    list.addAnnotation(Annotation("a.png"));
    list.addAnnotation(Annotation(dir + "/elsewhere.png"));
    convertFullPath(QString::fromStdString(dir + "/lists/test.al"), list);
    EXPECT_EQ(list[0].imageName(), dir + "/lists/a.png");
    // A name that exists as written must come back unchanged.
    EXPECT_EQ(list[1].imageName(), dir + "/elsewhere.png");

    // The first two names are full paths by now and pass the second conversion as they are, so the
    // stop comes from the third.
    list.addAnnotation(Annotation("missing.png"));
    testing::internal::CaptureStdout();
    const partdetect_test::FailedCheck stop = partdetect_test::failed_check(
        [&] { convertFullPath(QString::fromStdString(dir + "/lists/test.al"), list); });
    EXPECT_EQ(stop.condition, "false");
    // One message names the list, the image and the path tried.
    EXPECT_EQ(stop.reason, dir + "/lists/test.al: image missing.png: " + dir +
                               "/lists/missing.png does not exist");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("file not found: " + dir +
                                                          "/lists/missing.png"),
              std::string::npos);

    // A missing list stops before any image name is looked at.
    EXPECT_EQ(failed_condition(
                  [&] { convertFullPath(QString::fromStdString(dir + "/none.al"), list); }),
              "filesys::check_file(qsAnnoListFile) && \"annotation file not found\"");
}

TEST(AppendAnnoList, AppendsCopiesInOrder) {
    AnnotationList dst, src;
    dst.addAnnotation(Annotation("first.png"));
    // The second entry carries a type and a rectangle to show that a whole annotation is appended,
    // not just its name.
    Annotation typed("second.png");
    typed.setDatasetType(3);
    typed.addAnnoRect(AnnoRect(1, 2, 3, 4));
    src.addAnnotation(typed);
    src.addAnnotation(Annotation("third.png"));
    appendAnnoList(dst, src);
    ASSERT_EQ(dst.size(), 3u);
    EXPECT_EQ(dst[1].imageName(), "second.png");
    EXPECT_EQ(dst[1].datasetType(), 3);
    EXPECT_EQ(dst[1].size(), 1u);
    EXPECT_EQ(dst[2].imageName(), "third.png");
    EXPECT_EQ(src.size(), 2u);
}

// The window is 40 by 30 with offsets 10 and 5, so it reaches 30 and 25 forward and 10 and 5 back
// before scaling.
TEST(BBoxFromPos, WindowAtTheStepScaleAndRotation) {
    ExpParam exp;
    exp.set_min_object_scale(0.8f);
    exp.set_max_object_scale(1.2f);
    exp.set_num_scale_steps(2);
    exp.set_min_part_rotation(0);
    exp.set_max_part_rotation(90);
    exp.set_num_rotation_steps(1);
    PartWindowParam_PartParam part;
    part.set_window_size_x(40);
    part.set_window_size_y(30);
    part.set_pos_offset_x(10);
    part.set_pos_offset_y(5);
    PartBBox box;
    bbox_from_pos(exp, part, 1, 0, 12, 34, box);
    // Step values lie in the middle of equal parts of the range. Two steps over 0.8 to 1.2 are 0.2
    // wide each, so index 1 gives 0.8 + 1.5 * 0.2 = 1.1.
    const double s = value_from_index(0.8f, 1.2f, 2, 1);  // 1.1 in the fields' precision
    EXPECT_NEAR(s, 1.1, 1e-6);
    EXPECT_DOUBLE_EQ(box.part_pos(0), 12);
    EXPECT_DOUBLE_EQ(box.part_pos(1), 34);
    // A single step over 0 to 90 degrees falls in the middle, at 45.
    const double r = 45 * 0.017453292519943295;
    EXPECT_DOUBLE_EQ(box.part_x_axis(0), std::cos(r));
    EXPECT_DOUBLE_EQ(box.part_x_axis(1), std::sin(r));
    EXPECT_DOUBLE_EQ(box.part_y_axis(0), -std::sin(r));
    EXPECT_DOUBLE_EQ(box.part_y_axis(1), std::cos(r));
    EXPECT_DOUBLE_EQ(box.max_x, 30 * s);
    EXPECT_DOUBLE_EQ(box.min_x, -10 * s);
    EXPECT_DOUBLE_EQ(box.max_y, 25 * s);
    EXPECT_DOUBLE_EQ(box.min_y, -5 * s);
    // Scale index 2 is one past the end for two steps. The condition caught is that of
    // value_from_index, which does the range check for bbox_from_pos.
    EXPECT_EQ(failed_condition([&] { bbox_from_pos(exp, part, 2, 0, 0, 0, box); }),
              "idx >= 0 && idx < num_steps");
}
