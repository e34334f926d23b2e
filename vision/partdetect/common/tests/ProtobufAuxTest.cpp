/*
 * Checks reading and writing of configuration messages as protobuf text files. Each test works in
 * a scratch folder, writes or prints a file there, and then looks at the parsed message, the
 * written text or the check that stopped the call. Two properties run through the tests: an unset
 * field reads as its default but stays distinguishable from a set one, and a successful parse
 * replaces the message while a failed one leaves it untouched.
 */
#include "partdetect/common/ProtobufAux.hpp"

#include <gtest/gtest.h>

#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_check;
using partdetect_test::failed_condition;
using partdetect_test::read_text;
using partdetect_test::scratch_dir;
using partdetect_test::write_text;

// Supplies the scratch folder. Helpers that touch files directly use dir_ as a std::string, while
// the functions under test take the QString made by path().
class ProtobufTextFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = scratch_dir(); }
    QString path(const std::string& name) const { return QString::fromStdString(dir_ + "/" + name); }
    std::string dir_;
};

TEST_F(ProtobufTextFile, PartConfigFieldsAndDefaultsAsWritten) {
    write_text(dir_ + "/parts.txt",
               "part {\n  part_id: 7\n  part_pos: 1\n  part_pos: 2\n  part_x_axis_from: 1\n"
               "  part_x_axis_to: 2\n  part_x_axis_offset: 12.5\n  ext_x_pos: 3\n"
               "  is_root: true\n}\n"
               "part { part_id: 8 part_pos: 3 is_detect: false }\n"
               "joint { child_idx: 1 parent_idx: 0 joint_pos: 4 }\n"
               "app_group { part_id: 7 part_id: 8 }\n");
    PartConfig conf;
    parse_message_from_text_file(path("parts.txt"), conf);
    ASSERT_EQ(conf.part_size(), 2);
    const PartDef& p0 = conf.part(0);
    EXPECT_EQ(p0.part_id(), 7);
    ASSERT_EQ(p0.part_pos_size(), 2);
    EXPECT_EQ(p0.part_pos(1), 2);
    EXPECT_FLOAT_EQ(p0.part_x_axis_offset(), 12.5f);
    EXPECT_TRUE(p0.is_root());
    // Without is_detect a part is detected; without is_root it is no root.
    EXPECT_FALSE(p0.has_is_detect());
    // is_detect defaults to true, so code that only reads the value cannot tell whether the file
    // set it; has_is_detect can.
    EXPECT_TRUE(p0.is_detect());
    EXPECT_FALSE(conf.part(1).is_detect());
    EXPECT_FALSE(conf.part(1).is_root());
    EXPECT_FALSE(conf.part(1).has_part_x_axis_from());
    ASSERT_EQ(conf.joint_size(), 1);
    // The type reads as "Gaussian" although the file does not mention it, which the next line
    // confirms.
    EXPECT_EQ(conf.joint(0).type(), "Gaussian");
    EXPECT_FALSE(conf.joint(0).has_type());
    ASSERT_EQ(conf.app_group_size(), 1);
    EXPECT_EQ(conf.app_group(0).part_id(1), 8);
}

TEST_F(ProtobufTextFile, EmptyExperimentFileGivesAllDefaults) {
    // An empty file is a valid text message with nothing set, so parsing must succeed.
    write_text(dir_ + "/empty.txt", "");
    ExpParam exp;
    // This value has to disappear: parsing clears the message first, so nothing from an earlier
    // use survives.
    exp.set_log_dir("stale");
    parse_message_from_text_file(path("empty.txt"), exp);
    EXPECT_FALSE(exp.has_log_dir());
    EXPECT_EQ(exp.train_dataset_size(), 0);
    EXPECT_FLOAT_EQ(exp.min_object_scale(), 1.0f);
    EXPECT_EQ(exp.num_scale_steps(), 1u);
    EXPECT_EQ(exp.num_rotation_steps(), 1u);
    EXPECT_EQ(exp.scorehist_nbins(), 20u);
    EXPECT_DOUBLE_EQ(exp.scorehist_minval(), -0.5);
    EXPECT_FLOAT_EQ(exp.object_height_width_ratio(), 2.5f);
}

// A field written with an empty or false value is present, and one left out is absent, even where
// both read the same. Callers that test has_... rely on this difference.
TEST_F(ProtobufTextFile, PresenceOfOptionalFieldsIsKept) {
    write_text(dir_ + "/exp.txt", "log_subdir: \"\"\nclass_dir: \"\"\n");
    ExpParam exp;
    parse_message_from_text_file(path("exp.txt"), exp);
    EXPECT_TRUE(exp.has_log_subdir());
    EXPECT_EQ(exp.log_subdir(), "");
    EXPECT_TRUE(exp.has_class_dir());
    EXPECT_FALSE(exp.has_scoregrid_dir());

    write_text(dir_ + "/abc.txt", "fit_sigmoid: false\n");
    AbcDetectorParam abc;
    parse_message_from_text_file(path("abc.txt"), abc);
    EXPECT_TRUE(abc.has_fit_sigmoid());
    EXPECT_FALSE(abc.fit_sigmoid());
    EXPECT_FALSE(abc.has_num_train_neg());
    // An absent count reads as -1, so it must not be used as a number without checking for
    // presence.
    EXPECT_EQ(abc.num_train_neg(), -1);
    EXPECT_EQ(abc.feature_type(), "SHAPE");
    EXPECT_EQ(abc.boosting_rounds(), 500);
    EXPECT_TRUE(abc.do_jitter());
    EXPECT_EQ(abc.feature_orisize(), 8);
}

TEST_F(ProtobufTextFile, PrintsPresentFieldsEvenAtTheirDefaultAndOmitsAbsentOnes) {
    PartWindowParam wp;
    PartWindowParam_PartParam* part = wp.add_part();
    part->set_part_id(3);
    part->set_window_size_x(0);  // present with its default value
    wp.set_train_object_height(200);
    print_message_to_text_file(path("wp.txt"), wp);
    // Protobuf prints fields by field number and not in the order they were set, which is why
    // window_size_x comes before part_id.
    EXPECT_EQ(read_text(dir_ + "/wp.txt"),
              "part {\n  window_size_x: 0\n  part_id: 3\n}\ntrain_object_height: 200\n");

    // Without offsets, an entry reads back as offset 0 and window height 0.
    PartWindowParam back;
    parse_message_from_text_file(path("wp.txt"), back);
    EXPECT_FALSE(back.part(0).has_pos_offset_x());
    EXPECT_EQ(back.part(0).pos_offset_x(), 0);
    EXPECT_EQ(back.part(0).window_size_y(), 0);
    EXPECT_TRUE(back.has_train_object_height());
    EXPECT_FALSE(back.has_bbox_offset_x());
}

TEST_F(ProtobufTextFile, WrittenWindowParametersReadBackEqual) {
    PartWindowParam wp;
    for (int i = 0; i < 3; ++i) {
        PartWindowParam_PartParam* part = wp.add_part();
        part->set_part_id(10 + i);
        part->set_window_size_x(40 + i);
        part->set_window_size_y(30);
        // Gives 0, -1 and -2, so both a zero that is set and negative offsets make the round trip.
        part->set_pos_offset_x(-i);
        part->set_pos_offset_y(15);
    }
    // 151.25 has an exact binary form, so the decimal text cannot introduce a rounding difference.
    wp.set_train_object_height(151.25);
    // Zero is set explicitly here: dropping these fields on the way would change the serialized
    // bytes compared below.
    wp.set_bbox_offset_x(0);
    wp.set_bbox_offset_y(0);
    print_message_to_text_file(path("wp.txt"), wp);
    PartWindowParam back;
    back.add_part();  // replaced, not merged
    parse_message_from_text_file(path("wp.txt"), back);
    EXPECT_EQ(back.SerializeAsString(), wp.SerializeAsString());
}

TEST_F(ProtobufTextFile, MissingFileNamesTheFileAndStops) {
    ExpParam exp;
    testing::internal::CaptureStdout();
    // failed_check returns the reason as well as the condition. The condition is a bare "false"
    // here, so only the reason identifies the problem.
    const partdetect_test::FailedCheck stop =
        failed_check([&] { parse_message_from_text_file(path("nothere.txt"), exp); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop.condition, "false");
    EXPECT_EQ(stop.reason, dir_ + "/nothere.txt does not exist");
    EXPECT_NE(out.find("file not found: " + dir_ + "/nothere.txt"), std::string::npos) << out;
}

// A folder is reported as a folder, not as a missing file.
TEST_F(ProtobufTextFile, FolderIsNamedAsAFolder) {
    ExpParam exp;
    testing::internal::CaptureStdout();
    const partdetect_test::FailedCheck stop =
        failed_check([&] { parse_message_from_text_file(QString::fromStdString(dir_), exp); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop.condition, "false");
    EXPECT_EQ(stop.reason, dir_ + " is a folder, not a file");
    // The folder case must not also print the message meant for missing files.
    EXPECT_EQ(out.find("file not found"), std::string::npos) << out;
}

// One malformed file. The label becomes part of the test name, so it may hold only letters, digits
// and underscores and must be unique.
struct BadTextCase {
    const char* label;
    const char* text;
    const char* where;  // file:line that the report must name
};

// Joins the scratch folder fixture with the parameter, so each malformed text runs as a test of
// its own.
class ProtobufBadText : public ProtobufTextFile,
                        public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(ProtobufBadText, ReportsFileAndLineAndLeavesMessageUnchanged) {
    write_text(dir_ + "/bad.txt", GetParam().text);
    ExpParam exp;
    exp.set_log_dir("kept");
    const partdetect_test::FailedCheck stop =
        failed_check([&] { parse_message_from_text_file(path("bad.txt"), exp); });
    EXPECT_EQ(stop.condition, "bRes && \"error while parsing protobuf file\"");
    // The reason names the file and line, and says what the parser found there.
    EXPECT_EQ(stop.reason.rfind(dir_ + "/bad.txt:" + GetParam().where, 0), 0u) << stop.reason;
    // The folder is followed by "/bad.txt:" and a part such as "2:", 11 characters together, so at
    // least 10 more must remain for the parser's description.
    EXPECT_GT(stop.reason.size(), dir_.size() + 20) << stop.reason;
    EXPECT_EQ(exp.log_dir(), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtobufBadText,
    ::testing::Values(BadTextCase{"syntax", "log_dir: \"a\"\nlog_dir \"b\n", "2:"},
                      BadTextCase{"unknown_field", "log_dir: \"a\"\n\nno_such_field: 1\n", "3:"},
                      BadTextCase{"wrong_type", "num_scale_steps: \"three\"\n", "1:"}),
    [](const ::testing::TestParamInfo<BadTextCase>& info) { return info.param.label; });

// The parent folders do not exist and are not created by the call, so opening the file fails. The
// reason must carry the full path.
TEST_F(ProtobufTextFile, UnwritableFileStops) {
    ExpParam exp;
    const partdetect_test::FailedCheck stop = failed_check(
        [&] { print_message_to_text_file(path("no/such/dir/exp.txt"), exp); });
    EXPECT_EQ(stop.condition, "bRes && \"error while saving protobuf file\"");
    EXPECT_EQ(stop.reason, dir_ + "/no/such/dir/exp.txt: cannot be written");
}
