/*
 * Turns a command line into a detection run over a range of test images, and failures into a line
 * on standard error and an exit status. run_partrun is the entry: it calls run, which parses the
 * options, checks what the mode needs, loads the experiment and then acts on the mode. Problems
 * travel as exceptions, of which UsageError gives status 2 and the other standard ones status 1.
 * Loading the experiment creates directories and files, so the option and file checks have to stay
 * ahead of it.
 */
#include "partrun/PartrunProgram.hpp"

#include <iostream>
#include <stdexcept>
#include <string>

#include <QString>
#include <boost/program_options.hpp>

#include "common/Check.hpp"
#include "common/InputFile.hpp"
#include "common/OptionError.hpp"
#include "common/fsaux/Filesys.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan_forest/ForestPartDetect.hpp"

namespace po = boost::program_options;

namespace {

// Thrown for a command line the program cannot use; main reports it with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown for an input named on the command line that cannot be read; status 1.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kHelpNote =
    "Mode 2 runs the forest detection over the test images first-idx to last-idx of the\n"
    "experiment and writes one score-grid file per image and part. Modes 0 and 1 are not\n"
    "run by this program: they load the experiment and end with status 1.\n"
    "Exit status: 0 after a detection run; 1 after this help, in modes 0 and 1, for an\n"
    "unknown mode and when the run stops on an error; 2 for a command line it cannot use.\n";

// Tests presence alone. Without it, reading an absent option with as<>() would throw a bare cast
// error and end in status 1 without naming the option.
void require(const po::variables_map& vm, const char* option, const char* why) {
    if (!vm.count(option))
        throw UsageError(std::string("the option --") + option + " is required " + why);
}

// The option must already have passed require, since its value is read unconditionally. An empty
// problem means the file can be used; otherwise the text completes the sentence, as in "...,
// /x/none.xml, does not exist".
void requireFile(const po::variables_map& vm, const char* option, const char* what) {
    const std::string path = vm[option].as<std::string>();
    const std::string problem = vision::input_file_problem(path);
    if (!problem.empty())
        throw InputError(std::string("the ") + what + " given to --" + option + ", " + path +
                         ", " + problem);
}

// Why an image index of the command line names no test image of the experiment.
std::string index_problem(const char* option, int index, const PartExperiment& part_exp) {
    // With no images, n - 1 would wrap around to a huge unsigned number, so that case has its own
    // wording. Two images read "2 images, numbered 0 to 1".
    const std::size_t n = part_exp.m_test_annolist.size();
    return std::string("--") + option + " " + std::to_string(index) + ": the test lists of " +
           filesys::path_bytes(part_exp.m_exp_file) + " hold " +
           (n == 0 ? std::string("no image")
                   : std::to_string(n) + (n == 1 ? " image" : " images") + ", numbered 0 to " +
                         std::to_string(n - 1));
}

int run(int argc, const char* const argv[]) {
    po::options_description desc("Command line options");
    desc.add_options()
        ("help", "produce help message")
        ("conf-file", po::value<std::string>(), "configuration file")
        ("mode", po::value<int>(), "mode (0 - training, 1 - bootstrapping setup, 2 - testing)")
        ("part-idx", po::value<int>(), "part index (applies only to training mode)")
        ("first-idx", po::value<int>(),
         "first image index (applies only to testing/bootstrapping setup mode)")
        ("last-idx", po::value<int>(),
         "last image index (applies only to testing/bootstrapping setup mode)")
        ("bootstrap", po::value<bool>(), "use bootstrapping (applies only to training mode)")
        ("img-scoregrid", po::value<bool>(),
         "save image score grids (applies only to testing mode)")
        ("visualize", po::value<bool>(),
         "disables actual training, visualizing features instead (applies only to training "
         "mode)")
        ("rfconf-file", po::value<std::string>(),
         "random forest configuration file (for e.g. randomForest2593_30_15.conf)")
        ("classifier-xml", po::value<std::string>(),
         "classifier xml file (for e.g. classifier_c2593_t30_d15.xml)");

    // Parser errors are converted here, where argc and argv are at hand for the message, and so
    // end in status 2 rather than 1.
    po::variables_map vm;
    try {
        po::store(po::parse_command_line(argc, argv, desc), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        throw UsageError(vision::option_error_text(e, argc, argv));
    }
    // Help comes before the required options and files are looked at, so it works beside a path
    // that does not exist. A command line that fails to parse is still refused first.
    if (vm.count("help")) {
        std::cout << desc << std::endl << kHelpNote;
        return 1;
    }

    // Everything a mode needs is checked before the experiment is loaded, which creates
    // directories and files.
    require(vm, "conf-file", "(the experiment file)");
    require(vm, "mode", "(2 runs the detection)");
    const int mode = vm["mode"].as<int>();
    // All missing options are reported before any file is examined: a command line with both
    // faults ends in status 2, not 1.
    if (mode == 2) {
        require(vm, "first-idx", "in mode 2");
        require(vm, "last-idx", "in mode 2");
        require(vm, "rfconf-file", "in mode 2");
        require(vm, "classifier-xml", "in mode 2");
    }
    // Every mode needs this file because the experiment is loaded ahead of the switch, even for a
    // mode that turns out to be unknown.
    requireFile(vm, "conf-file", "experiment file");
    if (mode == 2) {
        requireFile(vm, "rfconf-file", "forest configuration file");
        requireFile(vm, "classifier-xml", "forest classifier file");
    }

    PartExperiment part_exp;
    part_exp.init(filesys::path_from_bytes(vm["conf-file"].as<std::string>()));

    switch (mode) {
        case 2: {
            const bool img_scoregrid =
                vm.count("img-scoregrid") ? vm["img-scoregrid"].as<bool>() : false;
            const int firstidx = vm["first-idx"].as<int>();
            const int lastidx = vm["last-idx"].as<int>();
            // The run's own checks of the range, led by the option at fault and made before the
            // forest is loaded.
            const AnnotationList& test_annolist = part_exp.m_test_annolist;
            // A first index equal to the list size passes here and is left to the checks below.
            // With 2 images, 2 to 2 stops at the last index and 2 to 1 at the empty range. The
            // cast keeps the comparisons signed; otherwise a last index of -5 would convert to a
            // huge value and be reported as too large.
            VISION_CHECK_BECAUSE(firstidx >= 0 && firstidx <= (int)test_annolist.size(),
                                 index_problem("first-idx", firstidx, part_exp));
            VISION_CHECK_BECAUSE(lastidx < (int)test_annolist.size(),
                                 index_problem("last-idx", lastidx, part_exp));
            // After this check 0 <= firstidx <= lastidx < size holds. It also catches a negative
            // last index, which the check above lets through.
            VISION_CHECK_BECAUSE(firstidx <= lastidx,
                                 "--first-idx " + std::to_string(firstidx) + " and --last-idx " +
                                     std::to_string(lastidx) +
                                     " select no image: the run takes the test images from "
                                     "--first-idx to --last-idx, the last not below the first");
            // Both ends of the range are included, so equal indices select one image. Status 0 is
            // reached only when this call returns without throwing.
            part_detect::partdetect(part_exp, firstidx, lastidx, false, img_scoregrid,
                                    vm["rfconf-file"].as<std::string>(),
                                    vm["classifier-xml"].as<std::string>());
            return 0;
        }
        case 1:
        case 0:
            // Training and the bootstrapping setup are library services that this program
            // does not run; succeeding here would report work that was never done.
            std::cerr << "partrun: mode " << mode << " ("
                      << (mode == 0 ? "training" : "bootstrapping setup")
                      << ") is not available in this program: the experiment was loaded, "
                         "nothing else was done"
                      << std::endl;
            return 1;
        default:
            std::cerr << "Unknown mode" << std::endl;
            return 1;
    }
}

}  // namespace

// The handler for std::exception has to stay last, because UsageError derives from it and would
// otherwise lose its status 2. InputError has no handler of its own and ends there, with status 1.
int run_partrun(int argc, const char* const argv[]) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "partrun: " << e.what() << " (partrun --help lists the options)"
                  << std::endl;
        return 2;
    } catch (const vision::CheckFailure& e) {
        // Sends buffered progress text out first, so that it stands before the error where both
        // streams go to one terminal or log.
        std::cout.flush();
        std::cerr << "partrun: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "partrun: " << e.what() << std::endl;
    }
    return 1;
}
