// Runs the built partrun program on a generated experiment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TinyExperiment.hpp"
#include "corvex/cx.h"
#include "corvex/cxd.h"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"
#include "tests/FailingWrites.hpp"
#include "tests/ProgramRun.hpp"

namespace {

typedef pm_test::ProgramRun Result;

// True when the path can be opened for reading, so a file without read permission counts as
// absent.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// A file that cannot be opened gives an empty string, not an error; callers that edit the text
// find out when their search in it fails.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test, and every parameter of a parameterized one, gets a new fixture object and so its own
// generated experiment. Tests can therefore overwrite the experiment's files without affecting
// each other, but several runs inside one test share the same folder and see each other's output.
class PartrunTest : public ::testing::Test {
protected:
    // The folder must be chosen first, because the experiment is written into it and files_ takes
    // its paths from there.
    void SetUp() override {
        dir_ = partdetect_test::scratch_dir();
        files_ = tiny_experiment::write(dir_, setup_);
    }
    // The folder of a failed test is kept, so its files can be examined.
    void TearDown() override { partdetect_test::remove_scratch_dir_if_passed(dir_); }

    // partrun with the arguments (words separated by spaces), run from the experiment's
    // directory.
    Result run(const std::string& args) {
        // Splitting at spaces means no single argument may contain one, the scratch folder's path
        // included. A test with unusual paths has to call run_program with a ready list instead.
        return pm_test::run_program(PARTRUN_PATH, pm_test::words(args), dir_);
    }

    // A complete mode 2 command line for the images first to last, both included. Callers append
    // further options, starting with a space.
    std::string detectArgs(int first, int last) {
        return "--conf-file " + files_.exp_file + " --mode 2 --first-idx " +
               std::to_string(first) + " --last-idx " + std::to_string(last) +
               " --rfconf-file " + files_.rfconf_file + " --classifier-xml " +
               files_.classifier_file;
    }

    // The path the program is expected to write for one image and part: image 1, part 0 gives
    // imgidx1-pidx0-o0-scoregrid.cxd.
    std::string gridFile(int img, int part) {
        return files_.scoregrid_dir + "/imgidx" + std::to_string(img) + "-pidx" +
               std::to_string(part) + "-o0-scoregrid.cxd";
    }

    tiny_experiment::Setup setup_;
    tiny_experiment::Files files_;
    std::string dir_;
};

TEST_F(PartrunTest, HelpListsTheOptionsAndEndsWithStatusOne) {
    // The experiment path is made up and the options mode 2 needs are missing, so an empty error
    // stream shows that help is answered before either is checked.
    const Result r = run("--help --conf-file /nowhere/exp.txt --mode 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Command line options"), std::string::npos);
    const char* options[] = {"--help", "--conf-file", "--mode", "--part-idx", "--first-idx",
                             "--last-idx", "--bootstrap", "--img-scoregrid", "--visualize",
                             "--rfconf-file", "--classifier-xml"};
    // Each search starts where the previous option was found, which checks the order as well as
    // the presence. After a miss the position stays put, so one absent option does not make the
    // following ones fail too.
    std::size_t at = 0;
    for (const char* o : options) {
        const std::size_t next = r.out.find(o, at);
        EXPECT_NE(next, std::string::npos) << o << " missing or out of order";
        at = next == std::string::npos ? at : next;
    }
    // The leading spaces and the padding are part of the expectation: this pins the table's
    // layout, not just its words.
    EXPECT_NE(r.out.find("  --mode arg            mode (0 - training, 1 - bootstrapping setup"),
              std::string::npos);
    EXPECT_FALSE(exists(dir_ + "/log/exp/params_cxd/num_parts.cxd"));  // nothing loaded
    // After the options: what the modes do and the exit statuses.
    EXPECT_NE(r.out.find("Modes 0 and 1 are not\nrun by this program"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status: 0 after a detection run; 1 after this help"),
              std::string::npos);
}

// name becomes part of the test's name, so it may hold only letters and digits. $DIR in args and
// expected stands for the scratch folder, which is not known until the test runs.
struct UsageCase {
    const char* name;
    const char* args;      // after the experiment's own arguments, or alone with a leading '!'
    const char* expected;  // on standard error
    int status = 2;        // 2 for a command line partrun cannot use, 1 for an input it cannot read
};

// Joins the fixture with the case table, so run, files_ and dir_ are available for each case with
// a freshly written experiment.
class PartrunUsage : public PartrunTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(PartrunUsage, BadCommandLinesFailBeforeLoadingTheExperiment) {
    const UsageCase& c = GetParam();
    std::string args = c.args;
    // Reading args[0] is defined even for the empty arguments of NoMode: a std::string yields a
    // null character there, and the experiment's option is put in front as usual.
    if (args[0] == '!')
        args = args.substr(1);
    else
        args = "--conf-file " + files_.exp_file + " " + args;
    std::string expected = c.expected;
    // Replaces every $DIR in both texts, as some cases name two files. The loop ends only because
    // the folder's own path does not contain the marker.
    for (std::string* text : {&args, &expected})
        for (std::string::size_type at; (at = text->find("$DIR")) != std::string::npos;)
            text->replace(at, 4, dir_);
    const Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Loading the experiment creates this folder, so its absence proves that the command line was
    // refused beforehand.
    EXPECT_FALSE(exists(dir_ + "/log")) << "the experiment was loaded";
}

// The last three cases give every required option, so they pass require and stop in requireFile
// with status 1; the others end with status 2. FolderForExperiment needs the leading '!' because
// it brings its own --conf-file, and the parser would refuse the option given twice. The function
// at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartrunUsage,
    ::testing::Values(
        UsageCase{"UnknownOption", "--mode 2 --bogus 1", "unrecognised option '--bogus'"},
        UsageCase{"WordForMode", "--mode two",
                  "the argument ('two') for option '--mode' is invalid"},
        UsageCase{"BoolWithoutValue", "--mode 2 --img-scoregrid", "--img-scoregrid"},
        // The option parser's own message of this option would never be finished.
        UsageCase{"PlaceholderInOption", "--mode 2 --%value%",
                  "the option '--%value%' or its value cannot be used"},
        UsageCase{"NoConfFile", "!--mode 2", "the option --conf-file is required"},
        UsageCase{"NoMode", "", "the option --mode is required"},
        UsageCase{"NoLastIdx", "--mode 2 --first-idx 0 --rfconf-file $DIR/rf.conf "
                               "--classifier-xml $DIR/forest.xml",
                  "the option --last-idx is required in mode 2"},
        UsageCase{"NoForest", "--mode 2 --first-idx 0 --last-idx 0 --rfconf-file $DIR/rf.conf",
                  "the option --classifier-xml is required in mode 2"},
        UsageCase{"MissingForestFile", "--mode 2 --first-idx 0 --last-idx 0 --rfconf-file "
                                       "$DIR/rf.conf --classifier-xml $DIR/none.xml",
                  "the forest classifier file given to --classifier-xml, $DIR/none.xml, does "
                  "not exist", 1},
        UsageCase{"FolderForForestFile", "--mode 2 --first-idx 0 --last-idx 0 --rfconf-file "
                                         "$DIR --classifier-xml $DIR/forest.xml",
                  "the forest configuration file given to --rfconf-file, $DIR, is a folder, "
                  "not a file", 1},
        UsageCase{"FolderForExperiment", "!--conf-file $DIR --mode 2 --first-idx 0 --last-idx 0 "
                                         "--rfconf-file $DIR/rf.conf --classifier-xml "
                                         "$DIR/forest.xml",
                  "the experiment file given to --conf-file, $DIR, is a folder, not a file",
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// None of these cases gives the forest options, so they also show that those are demanded in mode
// 2 alone. An unknown mode is noticed only in the switch, after loading, which is why mode 3
// leaves the same parameter files behind as modes 0 and 1.
TEST_F(PartrunTest, ModesWithoutWorkSaySoAndFail) {
    struct Case {
        const char* args;
        const char* expected;
    } cases[] = {
        {"--mode 0 --part-idx 1 --bootstrap 0", "partrun: mode 0 (training) is not available"},
        {"--mode 1 --first-idx 0 --last-idx 1", "mode 1 (bootstrapping setup) is not available"},
        {"--mode 3", "Unknown mode\n"},
    };
    for (const Case& c : cases) {
        const Result r = run("--conf-file " + files_.exp_file + " " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.args << ": " << r.err;
        // The experiment is loaded first; no detection follows.
        EXPECT_TRUE(exists(dir_ + "/log/exp/params_cxd/num_parts.cxd")) << c.args;
        EXPECT_FALSE(exists(gridFile(0, 0))) << c.args;
    }
}

TEST_F(PartrunTest, FailedChecksAndBadForestFilesEndWithAMessage) {
    // The images are numbered 0 and 1, so a last index of 2 equals the list size and is the
    // smallest value that lastidx < size refuses. The first index 0 is valid, which leaves the
    // stop to this check.
    Result r = run(detectArgs(0, 2));  // two test images only
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("check failed: lastidx < (int)test_annolist.size()"), std::string::npos)
        << r.err;

    // Leaves the file readable but without its Data group, so the stop comes from a missing
    // setting and not from a syntax error.
    tiny_experiment::writeText(files_.rfconf_file, "Forest: { numTrees = 3; };\n");
    r = run(detectArgs(0, 0));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("partrun: hyper-parameter file " + files_.rfconf_file +
                         ": the setting Data.trainData is missing"),
              std::string::npos)
        << r.err;

    // The configuration has to be made valid again before the classifier is broken; otherwise the
    // run would stop at the configuration once more and the classifier's message would not appear.
    tiny_experiment::writeText(files_.rfconf_file, tiny_experiment::hyperParameterText(5, 6));
    tiny_experiment::writeText(files_.classifier_file, "<?xml version=\"1.0\"?>\n<x>");
    r = run(detectArgs(0, 0));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("partrun: classifier file " + files_.classifier_file), std::string::npos)
        << r.err;
    // Covers all three runs at once, since they share the folder: none of them got as far as
    // writing a grid.
    EXPECT_FALSE(exists(gridFile(0, 0)));
}

// A classifier file that OpenCV's reader would crash on or trust past its tables stops the run
// before any image, naming the file and what is wrong with it.
struct BadForestCase {
    const char* name;
    const char* element;  // the first element of this name has its text replaced ("": the file)
    const char* text;
    const char* message;  // after "partrun: classifier file <path>: "
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// reports, instead of the raw bytes of the struct.
void PrintTo(const BadForestCase& c, std::ostream* os) { *os << c.name; }

class PartrunBadForest : public PartrunTest,
                         public ::testing::WithParamInterface<BadForestCase> {};

TEST_P(PartrunBadForest, TheRunStopsNamingTheFile) {
    const BadForestCase& c = GetParam();
    std::string forest = c.text;
    // An empty element name makes text the whole file. Otherwise the valid generated classifier is
    // kept except for one element, so the run stops at that change and not at something before it.
    if (*c.element != '\0') {
        forest = slurp(files_.classifier_file);
        // The closing bracket belongs to the search, so that "var" finds <var> and not <var_idx>.
        // It also means that only a tag written without attributes is found.
        const std::string open = std::string("<") + c.element + ">";
        const std::string::size_type from = forest.find(open);
        const std::string::size_type to = forest.find("</" + std::string(c.element) + ">", from);
        // Covers both tags: if the opening one is missing, from is npos and the search that starts
        // there fails as well.
        ASSERT_NE(to, std::string::npos) << c.element;
        // The closing tag is one character longer than the opening one, hence open.size() + 1. For
        // "var" that is 5 + 1 = 6, the length of </var>, so the text replaces the element with
        // both its tags.
        forest.replace(from, to + open.size() + 1 - from, c.text);
    }
    tiny_experiment::writeText(files_.classifier_file, forest);
    const Result r = run(detectArgs(0, 0));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("partrun: classifier file " + files_.classifier_file + ": " + c.message),
              std::string::npos)
        << r.err;
    // The program prints this word once the forest has been accepted, so its absence places the
    // stop inside the loading.
    EXPECT_EQ(r.out.find("loaded!"), std::string::npos);
    EXPECT_FALSE(exists(gridFile(0, 0)));
}

// The bad indices sit exactly on the limit: with 3456 features the last valid index is 3455, and
// with 37 classes it is 36. The truncated text has 14 characters, so its error is at column 15,
// just past the end. The matrix claims 2000000000 rows of 2 columns but holds two numbers, and
// must be refused as a wrong kind of setting rather than sized by its claim.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartrunBadForest,
    ::testing::Values(
        BadForestCase{"Truncated", "", "<?xml version=", "line 1, column 15: "},
        BadForestCase{"SplitPastTheFeatures", "var", "<var>3456</var>",
                      "tree 0, node 0, split 0: the variable index 3456 is not below the "
                      "feature count 3456"},
        BadForestCase{"LeafClassPastTheClasses", "norm_class_idx",
                      "<norm_class_idx>37</norm_class_idx>",
                      "tree 0, node 0: the class index 37 is not below the class count 37"},
        BadForestCase{"MatrixPastTheFile", "var_idx",
                      "<var_idx type_id=\"opencv-matrix\"><rows>2000000000</rows><cols>2</cols>"
                      "<dt>i</dt><data>0 1</data></var_idx>",
                      "the setting var_idx is not a list of integers"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop names the file (and line) at fault in the same line of standard error as the check.
struct BrokenFileCase {
    const char* name;
    const char* file;     // relative to the experiment's folder
    const char* text;     // written in its place; for exp.txt its lines set their keys
    const char* message;  // expected on the line of the failed check ($DIR: the folder)
    bool whole = false;   // exp.txt: the text replaces the file
};

// The text-format file with each "key: value" line of settings in place of the line that
// sets the same key, or after the last line.
std::string with_settings(std::string text, const std::string& settings) {
    // Settings are applied in order, so a later line replaces an earlier one with the same key.
    std::istringstream lines(settings);
    for (std::string line; std::getline(lines, line);) {
        // The colon is kept in the key so that a longer key with the same beginning does not
        // match. Each settings line needs one: without a colon the key is empty and the first line
        // of the text would be replaced.
        const std::string key = line.substr(0, line.find(':') + 1);
        // Searching for the key behind a line break finds it only at the start of a line. The
        // first line has no break before it and is compared separately; for the other lines the
        // position is moved past the break.
        std::string::size_type at = text.rfind("\n" + key);
        if (text.compare(0, key.size(), key) == 0) at = 0;
        else if (at != std::string::npos) ++at;
        if (at == std::string::npos) {
            // Appending relies on the text ending in a line break; without one, the new setting
            // would run into the last line.
            text += line + "\n";
        } else {
            // The line break itself is left in place, so replacing a setting does not shift the
            // lines after it. Line numbers in the expected messages depend on that.
            const std::string::size_type end = text.find('\n', at);
            text.replace(at, end == std::string::npos ? std::string::npos : end - at, line);
        }
    }
    return text;
}

void PrintTo(const BrokenFileCase& c, std::ostream* os) { *os << c.name; }

class PartrunBrokenFile : public PartrunTest,
                          public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(PartrunBrokenFile, TheStopNamesTheFile) {
    const BrokenFileCase& c = GetParam();
    std::string text = c.text;
    // The text is expanded too, not just the message, because a setting may itself need a path in
    // the scratch folder, as in FileAboveTheScoreGridFolder.
    for (std::string::size_type at; (at = text.find("$DIR")) != std::string::npos;)
        text.replace(at, 4, dir_);
    // For exp.txt the other settings have to stay valid, so the text is merged into the generated
    // file unless the case asks for a full replacement. The other files are replaced as a whole.
    if (std::string(c.file) == "exp.txt" && !c.whole) text = with_settings(slurp(files_.exp_file), text);
    partdetect_test::write_text(dir_ + "/" + c.file, text);
    const Result r = run(detectArgs(0, 0));
    EXPECT_EQ(r.status, 1);
    std::string message = c.message;
    for (std::string::size_type at; (at = message.find("$DIR")) != std::string::npos;)
        message.replace(at, 4, dir_);
    // Finds the line that carries the failed check by going back to the preceding line break, or
    // to the start of the output when there is none. The cut has no end, so stop_line runs on to
    // the end of standard error.
    const std::string::size_type stop = r.err.find("check failed");
    ASSERT_NE(stop, std::string::npos) << r.err;
    const std::string::size_type line = r.err.rfind('\n', stop);
    const std::string stop_line = r.err.substr(line == std::string::npos ? 0 : line + 1);
    // A reverse search limited to position 0 matches only at the start, so this demands that the
    // line begins with the program's name.
    EXPECT_EQ(stop_line.rfind("partrun: ", 0), 0u) << stop_line;
    EXPECT_NE(stop_line.find(message), std::string::npos) << stop_line;
    // The cause must be on standard error alone, where a caller who discards the progress output
    // still sees it.
    EXPECT_EQ(r.out.find("check failed"), std::string::npos) << "the cause is on stdout";
    EXPECT_FALSE(exists(gridFile(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartrunBrokenFile,
    ::testing::Values(
        BrokenFileCase{"ExperimentField", "exp.txt", "no_such_field: 1\n",
                       "$DIR/exp.txt:12:14: Message type \"ExpParam\" has no field named "
                       "\"no_such_field\""},
        BrokenFileCase{"EmptyTestList", "test.idl", "",
                       "no test image in $DIR/test.idl: an .al list holds <annotation> "
                       "elements"},
        BrokenFileCase{"TestListNamesAFolder", "test.idl", "\"config\": (1, 1, 20, 20);\n",
                       "$DIR/test.idl: image $DIR/config: $DIR/config is a folder, not a file"},
        BrokenFileCase{"NarrowPartWindow", "config/window_param.txt",
                       "part { part_id: 0 window_size_x: 40 window_size_y: 44 }\n"
                       "part { part_id: 1 window_size_x: 24 window_size_y: 44 }\n"
                       "part { part_id: 2 window_size_x: 40 window_size_y: 44 }\n"
                       "train_object_height: 100\n",
                       "config/window_param.txt: the window of part 1 (24 x 44 pixels) spans "
                       "4 x 6 descriptors"},
        BrokenFileCase{"EmptyExperiment", "exp.txt", "",
                       "$DIR/exp.txt: part_conf, the part configuration file, is not given "
                       "(PartExperiment.cpp:", true},
        BrokenFileCase{"EmptyPartConfiguration", "parts.txt", "",
                       "$DIR/parts.txt: no part is defined"},
        BrokenFileCase{"EmptyDetectorParameters", "abc.txt", "",
                       "$DIR/abc.txt: desc_step 0: the descriptors of a window lie desc_step "
                       "pixels apart, at least 1"},
        BrokenFileCase{"NoDescriptorSize", "abc.txt",
                       "desc_size: 0\ndesc_step: 8\nfeature_type: \"SHAPEv5\"\n",
                       "$DIR/abc.txt: desc_size 0: a descriptor spans 2 desc_size + 1 pixels at "
                       "object scale 1, desc_size at least 1"},
        BrokenFileCase{"PartFarOutsideItsWindow", "config/window_param.txt",
                       "part { part_id: 0 window_size_x: 40 window_size_y: 44 pos_offset_x: "
                       "2000000000 pos_offset_y: 22 }\n"
                       "part { part_id: 1 window_size_x: 40 window_size_y: 44 }\n"
                       "part { part_id: 2 window_size_x: 40 window_size_y: 44 }\n"
                       "train_object_height: 100\n",
                       "config/window_param.txt: pos_offset_x 2000000000 of part 0: the part "
                       "lies pos_offset_x pixels from its window's left edge, from 0 to the "
                       "window's 40"},
        BrokenFileCase{"PartAboveItsWindow", "config/window_param.txt",
                       "part { part_id: 0 window_size_x: 40 window_size_y: 44 }\n"
                       "part { part_id: 1 window_size_x: 40 window_size_y: 44 pos_offset_x: 40 "
                       "pos_offset_y: -1 }\n"
                       "part { part_id: 2 window_size_x: 40 window_size_y: 44 }\n"
                       "train_object_height: 100\n",
                       "config/window_param.txt: pos_offset_y -1 of part 1: the part lies "
                       "pos_offset_y pixels from its window's top edge, from 0 to the window's 44"},
        BrokenFileCase{"DescriptorTypeTheForestDoesNotScore", "abc.txt",
                       "desc_size: 10\ndesc_step: 8\n",
                       "$DIR/abc.txt: feature_type \"SHAPE\": the forest scores \"SHAPEv5\""},
        // 2 desc_size + 1 at the first scale, 0.9 in single precision, is past an int.
        BrokenFileCase{"DescriptorSizePastAnInt", "abc.txt",
                       "desc_size: 2000000000\ndesc_step: 8\nfeature_type: \"SHAPEv5\"\n",
                       "test image $DIR/img0.pgm: $DIR/abc.txt: desc_size 2000000000 at object "
                       "scale 0.9 gives descriptors of 36000000"},
        BrokenFileCase{"DescriptorsLargerThanTheImage", "abc.txt",
                       "desc_size: 100000\ndesc_step: 8\nfeature_type: \"SHAPEv5\"\n",
                       "test image $DIR/img0.pgm: $DIR/abc.txt: desc_size 100000 at object "
                       "scale 0.9 gives descriptors of 180001 pixels, which an image of 160 x "
                       "120 pixels cannot hold, even with its border (398 x 358)"},
        BrokenFileCase{"ScaleStepsPastMemory", "exp.txt", "num_scale_steps: 2000000000\n",
                       "test image $DIR/img0.pgm: $DIR/exp.txt: num_scale_steps 2000000000 and "
                       "num_rotation_steps 1 ask for 6000000000 score grids of 3 parts, which "
                       "for an image of 160 x 120 pixels take at least "},
        BrokenFileCase{"RotationStepsPastMemory", "exp.txt",
                       "max_part_rotation: 20\nnum_rotation_steps: 1000000000\n",
                       "$DIR/exp.txt: num_scale_steps 2 and num_rotation_steps 1000000000 ask "
                       "for 6000000000 score grids"},
        BrokenFileCase{"ScaleStepsPastAnInt", "exp.txt", "num_scale_steps: 3000000000\n",
                       "$DIR/exp.txt: num_scale_steps 3000000000 and num_rotation_steps 1: each "
                       "must be a count from 1 to 2147483647"},
        BrokenFileCase{"FileWhereTheScoreGridFolderGoes", "log/exp/test_scoregrid", "x",
                       "the score-grid folder $DIR/log/exp/test_scoregrid is a file, not a "
                       "folder (DenseDetection.cpp:"},
        BrokenFileCase{"FileAboveTheScoreGridFolder", "exp.txt",
                       "scoregrid_dir: \"$DIR/abc.txt/grids\"\n",
                       "the score-grid folder $DIR/abc.txt/grids cannot be made: $DIR/abc.txt is a "
                       "file, not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Name, class and dimensions of every variable of a data file, in file order.
std::vector<std::string> describeVariables(const std::string& path) {
    // Each entry reads like "cell_scoregrid cell 2 1 of single", so whole files can be compared as
    // lists of strings. A file that cannot be opened yields one entry with its path, which makes
    // the comparison fail with a readable reason.
    std::vector<std::string> out;
    CXDFile* f = cxdOpen(path.c_str(), "r");
    if (!f) return {"cannot open " + path};
    const char* name = nullptr;
    // The loop owns every array it is handed and destroys it in its step, also after the last
    // statement of the body. Whatever is needed later must therefore be copied into d.
    for (cxArray* a; (a = cxdGetNextVariable(f, &name)) != nullptr; cxDestroyArray(a)) {
        std::string d = std::string(name) + (cxIsCell(a)     ? " cell"
                                             : cxIsSingle(a) ? " single"
                                                             : " other");
        for (std::size_t i = 0; i < cxGetNumberOfDimensions(a); ++i)
            d += " " + std::to_string(cxGetDimensions(a)[i]);
        if (cxIsCell(a)) {  // the first cell's kind and the image grids' size
            const cxArray* c = cxGetCell(a, 0);
            // A cell that is empty, not of single class or not two-dimensional shows up as "of ?",
            // which matches none of the expected entries.
            d += c && cxIsSingle(c) && cxGetNumberOfDimensions(c) == 2 ? " of single" : " of ?";
            if (std::string(name) == "cell_img_scoregrid")
                d += " " + std::to_string(cxGetDimensions(c)[0]) + "x" +
                     std::to_string(cxGetDimensions(c)[1]);
        }
        out.push_back(d);
    }
    cxdClose(f);
    return out;
}

TEST_F(PartrunTest, DetectionWritesOneScoreGridFilePerImageAndPart) {
    const Result r = run(detectArgs(0, 1) + " --img-scoregrid 1");
    // Stops the test here on failure, because the checks below would only repeat that there is no
    // output.
    ASSERT_EQ(r.status, 0) << r.err;

    // The forest is loaded once, before the first image; one progress line per image.
    const auto loading = r.out.find("Loading the Forest classifier\nloaded!\n");
    // Must be found before its position is used: the next search starts one character behind it to
    // prove that the forest is not loaded a second time, and the comparisons order the other
    // messages around it.
    ASSERT_NE(loading, std::string::npos);
    EXPECT_EQ(r.out.find("Loading the Forest classifier", loading + 1), std::string::npos);
    EXPECT_LT(r.out.find("Calling partdetect_dense..."), loading);
    const auto first = r.out.find("computing features on image 0\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(loading, first);
    EXPECT_LT(first, r.out.find("computing features on image 1\n"));
    EXPECT_EQ(r.out.find("feature type: "), std::string::npos);

    // The leading 2 1 matches the generated experiment's two scale steps and one rotation step.
    // The image grids have the size of the test images, 160 x 120 pixels, written as rows before
    // columns. The order of the entries counts as well, since the file is read from front to back.
    const std::vector<std::string> expected = {
        "cell_scoregrid cell 2 1 of single",
        "cell_img_scoregrid cell 2 1 of single 120x160",
        "transform_Ti2 single 2 1 3 3",
        "transform_T2g single 2 1 3 3"};
    for (int img = 0; img < 2; ++img) {
        // Every part of the configuration, the last (not detected) one included.
        for (int part = 0; part < setup_.num_parts; ++part)
            EXPECT_EQ(describeVariables(gridFile(img, part)), expected) << img << " " << part;
        // The index one past the last part must have no file, so the program writes neither too
        // few parts nor too many.
        EXPECT_FALSE(exists(gridFile(img, setup_.num_parts)));
    }
}

// A run whose score grid a full disk cuts short stops naming the file; every grid of the earlier
// run stays as it was, and no new file is left beside them.
TEST_F(PartrunTest, ARunThatCannotWriteAScoreGridWholeKeepsTheEarlierGrids) {
    // The first run has no limit and provides the complete files that the second, limited run must
    // leave untouched.
    ASSERT_EQ(run(detectArgs(0, 1) + " --img-scoregrid 1").status, 0);
    std::vector<std::string> earlier;
    for (int img = 0; img < 2; ++img)
        for (int part = 0; part < setup_.num_parts; ++part) earlier.push_back(pm_test::file_bytes(gridFile(img, part)));
    // The limit can only cut a write short if a grid file is larger than it, so this guards the
    // test itself: with smaller files the second run would succeed and prove nothing.
    ASSERT_GT(earlier[0].size(), 600u);
    Result r;
    {
        // The limit lasts as long as this object, so the block confines it to the second run. The
        // result is declared outside in order to outlive the block.
        const pm_test::FileSizeLimit limit(600);
        r = run(detectArgs(0, 1) + " --img-scoregrid 1");
    }
    EXPECT_EQ(r.status, 1);
    // The first grid of the first image is the first one written, so the run has to stop there and
    // name that file.
    EXPECT_NE(r.err.find("cannot write " + gridFile(0, 0) + ": File too large"), std::string::npos) << r.err;
    // k walks through the saved contents in the order they were collected, image by image and part
    // by part; both loops must keep the same nesting.
    std::size_t k = 0;
    for (int img = 0; img < 2; ++img)
        for (int part = 0; part < setup_.num_parts; ++part)
            EXPECT_EQ(pm_test::file_bytes(gridFile(img, part)), earlier[k++]) << gridFile(img, part);
    // Besides the old grids being intact, nothing of the interrupted write may stay behind in the
    // folder.
    EXPECT_EQ(pm_test::new_files_left(dir_), std::vector<std::string>());
}

TEST_F(PartrunTest, WithoutImageGridsTheFilesHoldThreeVariables) {
    // The range 1 to 1 selects the second image alone, so this also checks that the run starts at
    // the first index and not at image 0.
    const Result r = run(detectArgs(1, 1));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(gridFile(0, 0)));
    const std::vector<std::string> vars = describeVariables(gridFile(1, 0));
    // Has to stop the test on a mismatch, since the entries are indexed right below.
    ASSERT_EQ(vars.size(), 3u);
    // The compared lengths include the space behind the name, so a longer name with the same
    // beginning would not pass.
    EXPECT_EQ(vars[0].substr(0, 15), "cell_scoregrid ");
    EXPECT_EQ(vars[1].substr(0, 14), "transform_Ti2 ");
    EXPECT_EQ(vars[2].substr(0, 14), "transform_T2g ");
}

// Follows the order of the checks in the program. First index 3 is beyond the size of 2 and is
// reported first, although the last index is below it too. First index 2 equals the size, passes
// that check and, with last index 1, is reported as an empty range. Last index -5 must be compared
// as a signed number to get the same message, not one about the list's size.
TEST_F(PartrunTest, IndexOptionsOutsideTheTestListsOrSelectingNoImageLeadTheStop) {
    struct Case {
        int first, last;
        const char* message;
    } cases[] = {
        {-1, 0, "partrun: --first-idx -1: the test lists of $EXP hold 2 images, numbered 0 to 1 "
                "(PartrunProgram.cpp:"},
        {3, 1, "partrun: --first-idx 3: the test lists of $EXP hold 2 images"},
        {0, 2, "partrun: --last-idx 2: the test lists of $EXP hold 2 images, numbered 0 to 1"},
        // Ranges that select no image.
        {1, 0, "partrun: --first-idx 1 and --last-idx 0 select no image: the run takes the test "
               "images from --first-idx to --last-idx, the last not below the first"},
        {0, -5, "partrun: --first-idx 0 and --last-idx -5 select no image"},
        {2, 1, "partrun: --first-idx 2 and --last-idx 1 select no image"},
    };
    for (const Case& c : cases) {
        const Result r = run(detectArgs(c.first, c.last));
        std::string message = c.message;
        // One replacement is enough, as no message holds the marker twice; those about empty
        // ranges do not hold it at all.
        if (message.find("$EXP") != std::string::npos)
            message.replace(message.find("$EXP"), 4, files_.exp_file);
        EXPECT_EQ(r.status, 1) << c.first << " " << c.last;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // Told before the forest is loaded.
        EXPECT_EQ(r.out.find("Loading the Forest classifier"), std::string::npos);
    }
}

// A test image that cannot be read or scored stops the run, the image leading the stop and
// its reader's reason given once, with the files the readers take.
TEST_F(PartrunTest, AnImageItCannotUseIsNamedWithTheReason) {
    // Every case overwrites the first test image, and the runs are limited to index 0, so the
    // damaged file is the one being read.
    const std::string image = files_.images[0];
    std::string png;
    {
        // A valid PNG of one pixel made by the library's own writer. It serves twice: whole, as an
        // image that reads well but is too small, and with its end cut off, as one that fails in
        // the decoder.
        qlt::ImageContent pixel(1, 1, "uchar");
        pixel.set(128.0f);
        ASSERT_TRUE(pixel.writePNG((dir_ + "/pixel.png").c_str()));
        png = slurp(dir_ + "/pixel.png");
    }
    const std::string formats = "; test images are read from PNG files of gray, RGB or palette "
                                "pixels without an alpha channel, binary PGM (P5) and binary "
                                "PPM (P6) files";
    // The JPEG bytes are given with their length of 6, because they contain a zero at which a
    // plain C string would end. Cutting 20 bytes from the PNG removes its 12-byte end chunk and
    // part of the chunk before, while the signature stays, so the file is still taken for a PNG.
    // For the single pixel, desc_size 10 at scale 0.9 gives 2 * 9 + 1 = 19 pixels.
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;  // after "partrun: test image <image>: "
    } cases[] = {
        {"empty", "", "unrecognize image format" + formats},
        {"jpeg", std::string("\xff\xd8\xff\xdb\x00\x43", 6), "unrecognize image format" + formats},
        {"cut PNG", png.substr(0, png.size() - 20),
         "PNG not loaded: libpng could not decode the file ("},
        {"one pixel", png,
         dir_ + "/abc.txt: desc_size 10 at object scale 0.9 gives descriptors of 19 pixels, "
                "which an image of 1 x 1 pixels cannot hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tiny_experiment::writeText(image, c.bytes);
        const Result r = run(detectArgs(0, 0));
        EXPECT_EQ(r.status, 1);
        // Image and reason are expected in one piece, so the path must come directly before the
        // reader's words.
        const std::string stop = "partrun: test image " + image + ": " + c.reason;
        EXPECT_NE(r.err.find(stop), std::string::npos) << r.err;
        // The reason stands once: not on a line of the reader's own before the stop.
        EXPECT_EQ(r.err.find(c.reason), r.err.rfind(c.reason)) << r.err;
        EXPECT_FALSE(exists(gridFile(0, 0)));
    }
}

// Every path of the run, from the experiment file to the score-grid files, is taken as the
// bytes it is: here they all lie in a folder whose name is not UTF-8.
TEST_F(PartrunTest, NamesThatAreNotUTF8AreReadAndWritten) {
    // The byte e9 opens a multi-byte sequence in UTF-8, but a hyphen follows it, and ff does not
    // occur in UTF-8 at all. Any conversion of the path through UTF-8 text would change the name
    // and miss the files.
    const std::string folder = dir_ + "/caf\xe9-\xff";
    const tiny_experiment::Files files = tiny_experiment::write(folder, setup_);
    // Passes a list of its own because detectArgs and gridFile refer to the fixture's experiment,
    // not to this second one in the oddly named folder.
    const Result r = pm_test::run_program(
        PARTRUN_PATH,
        {"--conf-file", files.exp_file, "--mode", "2", "--first-idx", "0", "--last-idx", "1",
         "--rfconf-file", files.rfconf_file, "--classifier-xml", files.classifier_file},
        dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int img = 0; img < 2; ++img)
        for (int part = 0; part < setup_.num_parts; ++part)
            EXPECT_EQ(describeVariables(files.scoregrid_dir + "/imgidx" + std::to_string(img) +
                                        "-pidx" + std::to_string(part) + "-o0-scoregrid.cxd")
                          .size(),
                      3u)
                << img << " " << part;
    // Shows that the parameter files written while loading the experiment end up in the same
    // folder, not in one with a converted name.
    EXPECT_TRUE(exists(folder + "/log/exp/params_cxd/num_parts.cxd"));
}

TEST_F(PartrunTest, AScoreGridFolderItCannotWriteIsNamedBeforeAnyImage) {
    // Permission bits do not hold back the superuser, so the run would succeed and the test would
    // fail for no fault of the program.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
    ::mkdir((dir_ + "/log").c_str(), 0755);
    ::mkdir((dir_ + "/log/exp").c_str(), 0755);
    // Makes the score-grid folder in advance without write permission. The two parents come first
    // and their results are not looked at: if either were missing, this call would fail and stop
    // the test.
    ASSERT_EQ(::mkdir(files_.scoregrid_dir.c_str(), 0555), 0);
    // Write permission is given back right after the run and before any expectation, so the folder
    // is left writable however the checks turn out.
    const Result r = run(detectArgs(0, 0));
    ::chmod(files_.scoregrid_dir.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("partrun: the score-grid folder " + files_.scoregrid_dir +
                         " cannot be written: Permission denied"),
              std::string::npos)
        << r.err;
    // The folder is tested ahead of the work: no image may have been started when the run stops.
    EXPECT_EQ(r.out.find("computing features on image"), std::string::npos);
}

}  // namespace
