/*
 * Runs PartExperiment on real files in a scratch folder. The fixture writes the configurations,
 * the lists and a small image; a test then changes fields_, extra_ or a file and calls the
 * fixture's init, which writes the experiment file, captures the console and returns the text of
 * the failed check or an empty string. After that the tests look at the filled-in members, the
 * exported parameter files, and score grids, classifiers and marginals that go to disk and back.
 * Expected conditions are the source text of the checks, so the two must change together.
 */
#include "partdetect/partexp/PartExperiment.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "common/fsaux/Filesys.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;
using partdetect_test::read_text;
using partdetect_test::scratch_dir;
using partdetect_test::write_text;

namespace fs = std::filesystem;

namespace {

// Part 0 is the root and uses one point, part 1 spans two points, and part 2 is not detected.
// Parts 0 and 1 leave is_detect out and still count as detected, so two of the three appear in the
// exported dimensions.
const char* kParts =
    "part { part_id: 0 part_pos: 1 ext_x_pos: 5 ext_x_neg: 5 ext_y_pos: 5 ext_y_neg: 5 "
    "is_root: true }\n"
    "part { part_id: 1 part_pos: 1 part_pos: 2 ext_x_pos: 2 }\n"
    "part { part_id: 2 part_pos: 3 is_detect: false }\n";

// The rectangle is 40 wide and y2 high. The heights used below, 100 and 200, average to the
// training object height of 150 that the first test expects.
AnnoRect rect(int y2, const std::vector<AnnoPoint>& points) {
    AnnoRect r(0, 0, 40, y2);
    for (const AnnoPoint& p : points) r.addAnnoPoint(p);
    return r;
}

}  // namespace

// An experiment directory: exp/run1.exp.txt naming cfg/parts.txt and ./abc.txt beside it, a
// training list, and a test list whose image name is relative to the list. The process works
// in work/; the window parameters live beside the experiment, in exp/config/window_param.txt.
class Experiment : public ::testing::Test {
protected:
    // The working folder is kept apart from exp, so a configuration path resolved against the
    // wrong one of the two would not be found.
    void SetUp() override {
        root_ = scratch_dir();
        fs::create_directories(root_ + "/work");
        // Must be read before the change of folder, since TearDown goes back to it.
        old_cwd_ = fs::current_path();
        fs::current_path(root_ + "/work");

        write_text(root_ + "/exp/cfg/parts.txt", kParts);
        write_text(root_ + "/exp/abc.txt", "desc_size: 10\ndesc_step: 8\nfeature_type: \"SHAPEv5\"\n");

        // Part 0 (one point, grown by 5): window 10 x 10, offsets 5, 5. Part 1 (points 10 and
        // 20 apart, grown by 2 along +x): widths 12 and 22, min_x -5 and -10.
        AnnotationList train;
        Annotation a(root_ + "/train0.png");
        // Point 3 is given in this image only. It belongs to the undetected part, whose window
        // stays at zero.
        a.addAnnoRect(rect(100, {{1, 10, 10}, {2, 20, 10}, {3, 5, 5}}));
        train.addAnnotation(a);
        Annotation b(root_ + "/train1.png");
        b.addAnnoRect(rect(200, {{1, 10, 10}, {2, 30, 10}}));
        train.addAnnotation(b);
        ASSERT_TRUE(train.save(root_ + "/train.al"));

        // Width and height differ, so a grid with rows and columns swapped would show up in the
        // score-grid test.
        QImage img(20, 15, QImage::Format_Grayscale8);
        img.fill(100);
        fs::create_directories(root_ + "/lists");
        ASSERT_TRUE(img.save(QString::fromStdString(root_ + "/lists/img0.png")));
        AnnotationList test;
        test.addAnnotation(Annotation("img0.png"));
        ASSERT_TRUE(test.save(root_ + "/lists/test.al"));

        // The values are raw text of the experiment file, so strings bring their own quotes. A map
        // holds one value for a key, which is why tests that repeat a field put the lines into
        // extra_ instead.
        fields_ = {{"train_dataset", "\"" + root_ + "/train.al\""},
                   {"test_dataset", "\"" + root_ + "/lists/test.al\""},
                   {"log_dir", "\"" + root_ + "/log\""},
                   {"part_conf", "\"cfg/parts.txt\""},
                   {"abc_param", "\"./abc.txt\""},
                   {"min_object_scale", "0.8"},
                   {"max_object_scale", "1.2"},
                   {"num_scale_steps", "2"},
                   {"min_part_rotation", "-10"},
                   {"max_part_rotation", "10"},
                   {"num_rotation_steps", "1"}};
    }
    // The working folder belongs to the whole process and would otherwise stay changed for the
    // tests that follow.
    void TearDown() override { fs::current_path(old_cwd_); }

    std::string exp_file() const { return root_ + "/exp/run1.exp.txt"; }
    std::string window_file() const { return root_ + "/exp/config/window_param.txt"; }

    void write_experiment(const std::string& extra = "") {
        std::string text;
        for (const auto& f : fields_) text += f.first + ": " + f.second + "\n";
        write_text(exp_file(), text + extra);
    }

    // init with the console captured into out_; the condition text of a failed check, or "".
    std::string init(PartExperiment& exp) {
        // The file is written at each call, so changes a test makes to fields_ or extra_
        // beforehand take effect.
        write_experiment(extra_);
        testing::internal::CaptureStdout();
        // The capture has to end after the failure was caught, so that out_ also holds what was
        // printed before a stop.
        const std::string condition =
            failed_condition([&] { exp.init(QString::fromStdString(exp_file())); });
        out_ = testing::internal::GetCapturedStdout();
        return condition;
    }

    double load_double(const std::string& file, const char* name) {
        // A start value that no test expects, so a load that leaves the variable alone cannot pass
        // as a match.
        double v = -99;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(corvex_io::cxd_load_double(QString::fromStdString(file), name, v))
            << file << " " << name;
        testing::internal::GetCapturedStdout();
        return v;
    }

    // root_ is the scratch folder, out_ the console text of the last init, and extra_ the lines
    // added after the fields.
    std::string root_, out_, extra_;
    fs::path old_cwd_;
    std::map<std::string, std::string> fields_;
};

// Follows one complete init, from the defaults of the folders to the exported parameter files,
// with no window parameter file present at the start.
TEST_F(Experiment, InitFillsDefaultsLoadsListsAndEstimatesWindows) {
    PartExperiment exp;
    EXPECT_FALSE(exp.m_bExternalClassDir);
    EXPECT_EQ(exp.m_rootpart_idx, -1);
    ASSERT_EQ(init(exp), "") << out_;

    EXPECT_NE(out_.find("part configuration: " + root_ + "/exp/cfg/parts.txt\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("classifier parameters: " + root_ + "/exp/abc.txt\n"), std::string::npos);
    EXPECT_EQ(exp.m_part_conf.part_size(), 3);
    EXPECT_EQ(exp.m_abc_param.feature_type(), "SHAPEv5");

    // run1.exp.txt gives the subdirectory run1.
    EXPECT_EQ(exp.m_exp_param.log_subdir(), "run1");
    const std::string log = root_ + "/log/run1";
    EXPECT_FALSE(exp.m_bExternalClassDir);
    EXPECT_EQ(exp.m_exp_param.class_dir(), log + "/class");
    EXPECT_EQ(exp.m_exp_param.scoregrid_dir(), log + "/test_scoregrid");
    EXPECT_EQ(exp.m_exp_param.partprob_dir(), log + "/test_partprob");
    EXPECT_NE(out_.find("set class_dir to: " + log + "/class\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(log + "/class"));
    // init only settles the names of these two folders and does not create them.
    EXPECT_FALSE(fs::exists(log + "/test_scoregrid"));
    EXPECT_FALSE(fs::exists(log + "/test_partprob"));

    ASSERT_EQ(exp.m_train_annolist.size(), 2u);
    EXPECT_EQ(exp.m_validation_annolist.size(), 0u);
    ASSERT_EQ(exp.m_test_annolist.size(), 1u);
    // The list says img0.png, which does not exist in the working folder, so the name must have
    // been completed from the folder of the list.
    EXPECT_EQ(exp.m_test_annolist[0].imageName(), root_ + "/lists/img0.png");

    const PartWindowParam& wp = exp.m_window_param;
    // The mean of the two rectangle heights, (100 + 200) / 2.
    EXPECT_DOUBLE_EQ(wp.train_object_height(), 150);
    ASSERT_EQ(wp.part_size(), 3);
    EXPECT_EQ(wp.part(0).window_size_x(), 10);
    EXPECT_EQ(wp.part(0).window_size_y(), 10);
    EXPECT_EQ(wp.part(0).pos_offset_x(), 5);
    // The widths 12 and 22 average to 17. The left edges -5 and -10 average to -7.5, and the
    // offset is stored as the whole number 7.
    EXPECT_EQ(wp.part(1).window_size_x(), 17);
    EXPECT_EQ(wp.part(1).pos_offset_x(), 7);
    EXPECT_EQ(wp.part(2).window_size_x(), 0);
    EXPECT_NE(out_.find("WARNING: window parameters file not found\n"), std::string::npos);
    EXPECT_NE(out_.find("\nrecomputing part window size ...\n"), std::string::npos);
    // The file written beside the experiment must give the same message when read again, or the
    // next run would work with other windows.
    PartWindowParam stored;
    parse_message_from_text_file(QString::fromStdString(window_file()), stored);
    EXPECT_EQ(stored.SerializeAsString(), wp.SerializeAsString());
    EXPECT_EQ(exp.m_rootpart_idx, 0);

    const std::string params = log + "/params_cxd";
    EXPECT_NE(out_.find("saving Corvex visualization parameters in:  " + params + "\n"),
              std::string::npos);
    EXPECT_EQ(load_double(params + "/num_parts.cxd", "num_parts"), 2);
    EXPECT_EQ(load_double(params + "/rootpart_idx.cxd", "rootpart_idx"), 0);
    // The parameter is a float and the file holds a double, so 0.8 matches only in float
    // precision.
    EXPECT_FLOAT_EQ(load_double(params + "/scale_params.cxd", "min_object_scale"), 0.8f);
    EXPECT_FLOAT_EQ(load_double(params + "/scale_params.cxd", "max_object_scale"), 1.2f);
    EXPECT_EQ(load_double(params + "/scale_params.cxd", "num_scale_steps"), 2);
    EXPECT_EQ(load_double(params + "/rotation_params.cxd", "min_part_rotation"), -10);
    EXPECT_EQ(load_double(params + "/rotation_params.cxd", "max_part_rotation"), 10);
    EXPECT_EQ(load_double(params + "/rotation_params.cxd", "num_rotation_steps"), 1);
    boost_math::double_matrix dims;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(corvex_io::cxd_load_double_matrix(
        QString::fromStdString(params + "/part_dims.cxd"), "part_dims", dims));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(dims.size1(), 2u);  // the undetected part adds no row
    ASSERT_EQ(dims.size2(), 2u);
    EXPECT_EQ(dims(0, 0), 10);
    EXPECT_EQ(dims(0, 1), 10);
    EXPECT_EQ(dims(1, 0), 17);
    // Both points of part 1 have the same y and the part is not grown in that direction, so its
    // height is 0.
    EXPECT_EQ(dims(1, 1), 0);
}

// A field that is given but empty is not the same as one left out: it keeps its empty value and no
// default replaces it.
TEST_F(Experiment, DirectoriesAreDefaultedOnlyWhenAbsent) {
    fields_["class_dir"] = "\"" + root_ + "/ext/class\"";
    fields_["log_subdir"] = "\"\"";
    fields_["scoregrid_dir"] = "\"\"";
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    EXPECT_TRUE(exp.m_bExternalClassDir);
    EXPECT_NE(out_.find("class_dir: " + root_ + "/ext/class\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root_ + "/ext/class"));
    EXPECT_EQ(exp.m_exp_param.log_subdir(), "");
    EXPECT_EQ(exp.m_exp_param.scoregrid_dir(), "");
    // The empty log_subdir still gets its separators, which explains the double slash in the
    // expected path.
    EXPECT_EQ(exp.m_exp_param.partprob_dir(), root_ + "/log//test_partprob");
    EXPECT_TRUE(fs::exists(root_ + "/log/params_cxd/num_parts.cxd"));

    AdaBoostClassifier classifier;
    // The external folder is checked first, so an untrained classifier is enough to reach this
    // stop.
    EXPECT_EQ(failed_condition([&] { exp.saveClassifier(classifier, 0, 0); }),
              "!m_bExternalClassDir && \"can not update external parameters\"");
}

TEST_F(Experiment, WindowParametersFileWithFewerEntriesIsReplaced) {
    // One entry stands against three configured parts. The width 99 is a mark: if it were still
    // there afterwards, the old file would have been used.
    write_text(window_file(), "part { part_id: 0 window_size_x: 99 }\n");
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    EXPECT_NE(out_.find("\nloading window parameters from " + window_file() + "\n"),
              std::string::npos);
    ASSERT_EQ(exp.m_window_param.part_size(), 3);
    EXPECT_EQ(exp.m_window_param.part(0).window_size_x(), 10);
    PartWindowParam stored;
    parse_message_from_text_file(QString::fromStdString(window_file()), stored);
    EXPECT_EQ(stored.part_size(), 3);
}

// The second entry has no part_id and must be accepted by its position alone.
TEST_F(Experiment, MatchingWindowParametersFileIsUsedUnchanged) {
    const std::string text =
        "part { part_id: 0 window_size_x: 99 }\npart { window_size_x: 98 }\n"
        "part { part_id: 2 }\ntrain_object_height: 123\n";
    write_text(window_file(), text);
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    EXPECT_EQ(out_.find("recomputing"), std::string::npos);
    EXPECT_EQ(exp.m_window_param.part(0).window_size_x(), 99);
    EXPECT_EQ(exp.m_window_param.part(1).window_size_x(), 98);
    EXPECT_DOUBLE_EQ(exp.m_window_param.train_object_height(), 123);
    // Comparing the raw text shows that the file was not written again, even with the same content
    // in another layout.
    EXPECT_EQ(read_text(window_file()), text);
}

// Another experiment's file in the working directory, even one that matches this
// experiment's parts, is neither read nor replaced.
TEST_F(Experiment, WindowParametersOfTheWorkingDirectoryAreNotTaken) {
    const std::string other = "part { part_id: 0 window_size_x: 99 }\npart { part_id: 1 }\n"
                              "part { part_id: 2 }\n";
    // The relative name leads into the working folder, not to the folder of the experiment. The
    // ids match the configured parts, so only the place of the file can keep it from being used.
    write_text("config/window_param.txt", other);
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    EXPECT_NE(out_.find("qsWindowParamFile: " + window_file() + "\n"), std::string::npos)
        << out_;
    EXPECT_EQ(exp.m_window_param.part(0).window_size_x(), 10);
    EXPECT_EQ(read_text("config/window_param.txt"), other);
    PartWindowParam stored;
    parse_message_from_text_file(QString::fromStdString(window_file()), stored);
    EXPECT_EQ(stored.SerializeAsString(), exp.m_window_param.SerializeAsString());
}

// The number of entries is right here, and only the id at index 2 differs, 7 against 2. This
// reaches the comparison of ids, which the test with fewer entries does not.
TEST_F(Experiment, WindowParametersOfOtherPartIdsAreRecomputed) {
    write_text(window_file(),
               "part { part_id: 0 window_size_x: 99 }\npart { part_id: 1 }\n"
               "part { part_id: 7 }\n");
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    EXPECT_NE(out_.find("recomputing part window size"), std::string::npos);
    EXPECT_EQ(exp.m_window_param.part(0).window_size_x(), 10);
    EXPECT_EQ(exp.m_window_param.part(2).part_id(), 2);
}

// Parts 1 and 2 are both marked as root; the lower index is expected, with no stop for the second
// mark.
TEST_F(Experiment, TheFirstRootPartCounts) {
    write_text(root_ + "/exp/cfg/parts.txt",
               "part { part_id: 0 part_pos: 1 }\npart { part_id: 1 part_pos: 1 is_root: true }\n"
               "part { part_id: 2 part_pos: 1 is_root: true }\n");
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    EXPECT_EQ(exp.m_rootpart_idx, 1);
}

TEST_F(Experiment, DatasetTypesGoIntoEveryEntryOfTheirList) {
    // The field is removed because the extra lines name the list twice themselves. A third list
    // would no longer match the two types.
    fields_.erase("train_dataset");
    extra_ = "train_dataset: \"" + root_ + "/train.al\"\ntrain_dataset: \"" + root_ +
             "/train.al\"\ntrain_dataset_type: 4\ntrain_dataset_type: 7\n" +
             "validation_dataset: \"" + root_ + "/train.al\"\n";
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    // The list holds two images and is loaded twice, so entries 0 and 1 carry type 4 and entries 2
    // and 3 carry type 7.
    ASSERT_EQ(exp.m_train_annolist.size(), 4u);
    EXPECT_EQ(exp.m_train_annolist[1].datasetType(), 4);
    EXPECT_EQ(exp.m_train_annolist[2].datasetType(), 7);
    // The same validation entries are expected in both lists that the experiment keeps.
    EXPECT_EQ(exp.m_validation_annolist.size(), 2u);
    EXPECT_EQ(exp.m_validation_copy_annolist.size(), 2u);
    EXPECT_NE(out_.find("loaded 4 training images"), std::string::npos);
}

struct InitFailure {
    const char* label;
    // An empty string leaves all fields in place.
    const char* drop;   // field left out of the experiment file
    const char* extra;  // lines added to it ("@" stands for the experiment root)
    const char* condition;
};

// The fixture already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in Test a second time.
class ExperimentFailure : public Experiment, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(ExperimentFailure, StopsWithTheCondition) {
    const InitFailure& c = GetParam();
    if (*c.drop) fields_.erase(c.drop);
    extra_ = c.extra;
    // The search starts from the beginning after each replacement, so the root path itself must
    // not contain the sign or the loop would not end.
    for (std::size_t at; (at = extra_.find('@')) != std::string::npos;)
        extra_.replace(at, 1, root_);
    PartExperiment exp;
    EXPECT_EQ(init(exp), c.condition) << out_;
}

// A case that replaces a field drops it first and gives the new line as an extra, so the field
// does not appear twice. The case for types gives two of them for one list, and the empty test
// list is an existing file of another kind that yields no images. The labels become test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ExperimentFailure,
    ::testing::Values(
        InitFailure{"no_part_conf", "part_conf", "", "m_exp_param.part_conf().length() > 0"},
        InitFailure{"no_abc_param", "abc_param", "", "m_exp_param.abc_param().length() > 0"},
        InitFailure{"no_log_dir", "log_dir", "", "m_exp_param.log_dir().length() > 0"},
        InitFailure{"no_train_list", "train_dataset", "",
                    "m_exp_param.train_dataset_size() > 0"},
        InitFailure{"missing_part_conf", "part_conf", "part_conf: \"cfg/none.txt\"\n", "false"},
        InitFailure{"types_per_list", "", "train_dataset_type: 1\ntrain_dataset_type: 2\n",
                    "m_exp_param.train_dataset_type_size() == "
                    "m_exp_param.train_dataset_size()"},
        InitFailure{"missing_train_list", "train_dataset", "train_dataset: \"@/none.al\"\n",
                    "filesys::check_file(m_exp_param.train_dataset(listidx).c_str())"},
        InitFailure{"missing_validation_list", "", "validation_dataset: \"@/none.al\"\n",
                    "filesys::check_file(m_exp_param.validation_dataset(listidx).c_str())"},
        InitFailure{"missing_test_list", "test_dataset", "test_dataset: \"@/none.al\"\n",
                    "filesys::check_file(m_exp_param.test_dataset(listidx).c_str())"},
        InitFailure{"empty_test_list", "test_dataset", "test_dataset: \"@/exp/abc.txt\"\n",
                    "m_test_annolist.size() > 0"}),
    [](const ::testing::TestParamInfo<InitFailure>& info) { return info.param.label; });

// The stops of an experiment without one of the keys it needs name the file and the key.
TEST_F(Experiment, AMissingKeyIsNamedWithTheFile) {
    const std::map<std::string, std::string> reasons = {
        {"part_conf", "part_conf, the part configuration file, is not given"},
        {"abc_param", "abc_param, the detector parameter file, is not given"},
        {"log_dir", "log_dir, the folder of the outputs, is not given"},
        {"train_dataset", "train_dataset, a training list, is not given"}};
    // The full set is put back at the start of each pass, so exactly one key is missing at a time.
    const auto all = fields_;
    for (const auto& key : reasons) {
        fields_ = all;
        fields_.erase(key.first);
        write_experiment();
        PartExperiment exp;
        testing::internal::CaptureStdout();
        const partdetect_test::FailedCheck stop = partdetect_test::failed_check(
            [&] { exp.init(QString::fromStdString(exp_file())); });
        testing::internal::GetCapturedStdout();
        // The reason is compared here, not the condition, because it is the text that tells the
        // user which file and key to mend.
        EXPECT_EQ(stop.reason, exp_file() + ": " + key.second);
    }
}

// An experiment in a folder whose name is not UTF-8 is read and written there, and the
// experiment keeps the names of its files as their bytes.
TEST_F(Experiment, AFolderWhoseNameIsNotUTF8) {
    // The byte e9 at the end of a name, with nothing following it, is not valid UTF-8. A path that
    // went through a plain UTF-8 conversion would lose it and point to another folder.
    const std::string folder = root_ + "/exp\xe9";
    // The experiment file has to be written before the copy, since this test calls init on the
    // object directly and not through the fixture.
    write_experiment();
    fs::copy(root_ + "/exp", folder, fs::copy_options::recursive);
    PartExperiment exp;
    testing::internal::CaptureStdout();
    const std::string condition = failed_condition(
        [&] { exp.init(filesys::path_from_bytes(folder + "/run1.exp.txt")); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(condition, "");
    EXPECT_EQ(filesys::path_bytes(exp.m_exp_file), folder + "/run1.exp.txt");
    EXPECT_EQ(filesys::path_bytes(exp.m_abc_param_file), folder + "/abc.txt");
    EXPECT_EQ(exp.m_part_conf.part_size(), 3);
    EXPECT_TRUE(fs::exists(folder + "/config/window_param.txt"));
    // The window file must land in the copied folder only. One in the original folder would mean
    // that the name had been resolved against the wrong place.
    EXPECT_FALSE(fs::exists(window_file()));
}

TEST_F(Experiment, PartConfigurationWithoutPartsOrRootStops) {
    // An empty file is a valid configuration with no parts, so the parser accepts it and the
    // experiment's own check has to stop.
    write_text(root_ + "/exp/cfg/parts.txt", "");
    PartExperiment exp;
    EXPECT_EQ(init(exp), "m_part_conf.part_size() > 0 && \"missing part definitions\"");

    // Matching window parameters skip the estimate; the experiment's own root check stops.
    write_text(root_ + "/exp/cfg/parts.txt", "part { part_id: 0 part_pos: 1 }\n");
    write_text(window_file(), "part { part_id: 0 }\n");
    // A new object is used because the first one was left half set up by its stop.
    PartExperiment again;
    EXPECT_EQ(init(again), "m_rootpart_idx >=0 && \"missing root part\"");
}

TEST_F(Experiment, ScoreGridsSavedAndMappedIntoTheTestImage) {
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    const int S = 2, R = 1;
    std::vector<std::vector<FloatGrid2>> grids(S);
    // A boost multi_array starts with zeros, so only the diagonals and the shifts need to be set
    // below.
    FloatGrid4 Ti2(boost::extents[S][R][3][3]), T2g(boost::extents[S][R][3][3]);
    for (int s = 0; s < S; ++s) {
        FloatGrid2 g(boost::extents[2][3]);
        // Each cell gets its own value, so a cell that lands in the wrong place is noticed: scale
        // 1, row 1, column 0 holds 12.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) g[y][x] = 1 + s + 10 * y + x;
        g[1][2] = -1;  // equal to the forward fill: not carried
        grids[s].push_back(g);
        // Cell (x, y) lies at image point (2 x + 5, 2 y + 3 + s).
        for (int a = 0; a < 3; ++a) {
            // Doubling is put into one matrix and the shift into the other, so the test depends on
            // the order of the product. The other order would give 2 x + 10 instead of 2 x + 5.
            Ti2[s][0][a][a] = 1;
            T2g[s][0][a][a] = a < 2 ? 2 : 1;
        }
        Ti2[s][0][0][2] = 5;
        Ti2[s][0][1][2] = 3 + s;
    }
    testing::internal::CaptureStdout();
    // init has not created the score-grid folder, so this save must also make it.
    const std::string saved =
        failed_condition([&] { exp.saveScoreGrid(grids, Ti2, T2g, 0, 1, false); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(saved, "");
    QString file, var;
    exp.getScoreGridFileName(0, 1, false, file, var);
    EXPECT_EQ(file.toStdString(), root_ + "/log/run1/test_scoregrid/imgidx0-pidx1-o0-scoregrid.cxd");
    EXPECT_EQ(var.toStdString(), "cell_scoregrid");

    std::vector<std::vector<FloatGrid2>> mapped;
    testing::internal::CaptureStdout();
    const std::string condition =
        failed_condition([&] { exp.loadScoreGrid(mapped, 0, 1, false, false); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(condition, "");
    ASSERT_EQ(mapped.size(), 2u);
    for (int s = 0; s < S; ++s) {
        ASSERT_EQ(mapped[s].size(), 1u);
        const FloatGrid2& m = mapped[s][0];
        ASSERT_EQ(m.shape()[0], 15u);  // the test image's rows
        ASSERT_EQ(m.shape()[1], 20u);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) {
                float expected = -1;
                // Goes back from the image point to the cell. Integer division rounds towards
                // zero, so x = 4 would also give cell 0; the remainder test rejects it. For x = 3
                // the remainder is 0 but the cell is -1, which the test for x >= 5 rejects.
                const int gx = (x - 5) / 2, gy = (y - 3 - s) / 2;
                if ((x - 5) % 2 == 0 && (y - 3 - s) % 2 == 0 && x >= 5 && y >= 3 + s && gx < 3 &&
                    gy < 2)
                    expected = grids[s][0][gy][gx];
                ASSERT_EQ(m[y][x], expected) << "s " << s << " [" << y << "][" << x << "]";
            }
    }

    testing::internal::CaptureStdout();
    // The same vector is passed again, so the interpolated grids must replace the earlier ones and
    // not be added to them.
    exp.loadScoreGrid(mapped, 0, 1, false, true);
    testing::internal::GetCapturedStdout();
    // Half-way between cells (0, 0) and (1, 0) of scale 0; outside the grid 0.
    EXPECT_FLOAT_EQ(mapped[0][0][3][6], 1.5f);
    // This point lies exactly on cell (0, 0), so interpolation must return its value 1 unchanged.
    EXPECT_FLOAT_EQ(mapped[0][0][3][5], 1.0f);
    EXPECT_FLOAT_EQ(mapped[0][0][0][0], 0.0f);
}

TEST_F(Experiment, ScoreGridOfOtherScaleCountStops) {
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    // One scale is saved while the experiment has two. Saving accepts it because the transforms
    // agree with the grids; only loading compares with the experiment's step counts.
    std::vector<std::vector<FloatGrid2>> grids(1, std::vector<FloatGrid2>(1, FloatGrid2(boost::extents[2][2])));
    FloatGrid4 T(boost::extents[1][1][3][3]);
    for (int a = 0; a < 3; ++a) T[0][0][a][a] = 1;
    testing::internal::CaptureStdout();
    exp.saveScoreGrid(grids, T, T, 0, 0, false);
    std::vector<std::vector<FloatGrid2>> mapped;
    EXPECT_EQ(failed_condition([&] { exp.loadScoreGrid(mapped, 0, 0, false, true); }),
              "(int)score_grid.size() == nScales");
    // Part 5 was never saved, so opening its file for reading fails.
    EXPECT_EQ(failed_condition([&] { exp.loadScoreGrid(mapped, 0, 5, false, true); }), "f != 0");
    testing::internal::GetCapturedStdout();
}

// The external class folder keeps the expected paths short, and naming a file is allowed there
// because nothing is saved.
TEST_F(Experiment, ClassifierFileNames) {
    fields_["class_dir"] = "\"" + root_ + "/c\"";
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    const std::string c = root_ + "/c";
    // Types 0 and 1 give their names although neither file exists.
    EXPECT_EQ(exp.getClassFilename(3, 0).toStdString(), c + "/part3.class");
    EXPECT_EQ(exp.getClassFilename(3, 1).toStdString(), c + "/part3-bootstrap.class");

    testing::internal::CaptureStdout();
    EXPECT_EQ(exp.getClassFilename(3, 2).toStdString(), c + "/part3.class");
    // With bootstrapping off, the missing bootstrap file is no reason for a warning.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    exp.m_abc_param.set_bootstrap_fraction(0.5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(exp.getClassFilename(3, 2).toStdString(), c + "/part3.class");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: bootstrap classifier not found!!!\n");

    // An empty file is enough, since only its existence decides the name.
    write_text(c + "/part3-bootstrap.class", "");
    EXPECT_EQ(exp.getClassFilename(3, 2).toStdString(), c + "/part3-bootstrap.class");
    exp.m_abc_param.set_bootstrap_fraction(0);
    // With the fraction back at 0, the number of bootstrap samples alone must switch bootstrapping
    // on. Type 7 shows that other values than 2 choose in the same way.
    exp.m_abc_param.set_num_train_bootstrap(10);
    EXPECT_EQ(exp.getClassFilename(3, 7).toStdString(), c + "/part3-bootstrap.class");
}

TEST_F(Experiment, ClassifiersSavedAndLoadedThroughTheClassDirectory) {
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;

    std::vector<FeatureVector> samples;
    // The first value separates the two classes, 0 and 1 against 8 and 9. The second takes 5 and 4
    // in both and cannot tell them apart.
    const float values[4][2] = {{0, 5}, {1, 4}, {8, 5}, {9, 4}};
    for (int i = 0; i < 4; ++i) {
        FeatureVector v(2);
        v.setData(std::vector<float>(values[i], values[i] + 2), i < 2 ? 0 : 1, 1.0f);
        samples.push_back(v);
    }
    Data data(2, 2);
    data.addSampleVector(samples);
    AdaBoostClassifier trained;
    testing::internal::CaptureStdout();
    const bool bTrained = trained.trainClassifier(&data, 2, nullptr);
    const std::string saved = failed_condition([&] { exp.saveClassifier(trained, 1, 0); });
    // A separate object, so that what it holds afterwards can come only from the file.
    AdaBoostClassifier loaded;
    const std::string read = failed_condition([&] { exp.loadClassifier(loaded, 1, 0); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bTrained);
    ASSERT_EQ(saved, "");
    ASSERT_EQ(read, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(loaded.stumps().size(), trained.stumps().size());
    EXPECT_FLOAT_EQ(loaded.getNormalizer(), trained.getNormalizer());

    AdaBoostClassifier empty;
    // A classifier that was never trained reports failure on saving, and the experiment must turn
    // that into a stop.
    EXPECT_EQ(failed_condition([&] { exp.saveClassifier(empty, 2, 0); }),
              "bRes && \"could not save classifier\"");
    // No classifier was saved for part 4, so the stop must come from the file test and not from
    // the reading.
    EXPECT_EQ(failed_condition([&] { exp.loadClassifier(loaded, 4, 0); }),
              "filesys::check_file(qsClassFilename)");
    testing::internal::GetCapturedStdout();
}

TEST_F(Experiment, PartMarginalsAreReadFromTheLogDirectory) {
    PartExperiment exp;
    ASSERT_EQ(init(exp), "") << out_;
    // init does not make the folder of the marginals, so the first call stops before a file name
    // matters.
    EXPECT_EQ(failed_condition([&] { exp.loadPartMarginal(2, 1, 0, true); }),
              "filesys::check_dir(qsPartMarginalsDir)");

    const std::string dir = root_ + "/log/run1/part_marginals";
    fs::create_directories(dir);
    FloatGrid3 grid(boost::extents[2][3][4]);
    // Multiples of 0.5 are exact in a float, so the grid read back can be compared for equality.
    for (int i = 0; i < 24; ++i) grid.data()[i] = 0.5f * i;
    // The name is spelled out here on purpose apart from the tested code: image 2, scale 0,
    // flipped, part 1, while the call below passes the part before the scale.
    CXDFile* f = corvex_io::cxd_open(
        QString::fromStdString(dir + "/log_part_posterior_final_imgidx2_scaleidx0_o1_pidx1.cxd"),
        "wz");
    ASSERT_TRUE(f != nullptr);
    corvex_io::cxd_save_multi_array(f, "log_prob_grid", grid);
    corvex_io::cxd_close(f);
    testing::internal::CaptureStdout();
    const FloatGrid3 back = exp.loadPartMarginal(2, 1, 0, true);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(back == grid);
}
