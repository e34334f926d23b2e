// car_demo_train: trains the demo's part forest (and, on request, AdaBoost part classifiers)
// from the annotated training images of an experiment. Run it in the scene folder, where the
// experiment's relative paths are found.
//
//   car_demo_train --conf-file EXP --rfconf-file HYPER --classifier-xml FOREST
//                  [--negatives N] [--abc-parts all|P,P,...]
//
// The training files named by the hyper-parameter file (Data.trainData, Data.trainLabels) are
// written, the forest trains on them and is saved as FOREST, the classifier file partrun's
// option "classifier-xml" reads. With --abc-parts the AdaBoost classifiers of those parts are
// trained too and saved where the experiment keeps its classifiers.
//
// Exit status: 0 after training, 1 on a failure (the message names it), 2 on a usage error.
#include "demo/PartTraining.hpp"

#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan/ClassifierTraining.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <boost/program_options.hpp>

namespace po = boost::program_options;

namespace {

// None of the options is marked required for the library. main checks the three file names itself
// after looking at --help, so --help works without them. The int type of "negatives" makes a value
// such as "ten" fail while the command line is parsed.
po::options_description options() {
    po::options_description d("Command line options");
    d.add_options()("help", "produce help message")(
        "conf-file", po::value<std::string>(), "experiment file (ExpParam text)")(
        "rfconf-file", po::value<std::string>(), "forest hyper-parameter file (libconfig)")(
        "classifier-xml", po::value<std::string>(), "forest classifier file to write")(
        "negatives", po::value<int>(), "negatives per training image and scale (default 40)")(
        "abc-parts", po::value<std::string>(),
        "AdaBoost classifiers to train as well: \"all\" or part numbers separated by commas");
    return d;
}

// "12.3 s": the time since start.
std::string seconds_since(std::chrono::steady_clock::time_point start) {
    // The size passed to snprintf bounds the text, so a very long run would be cut short instead
    // of overrunning the buffer. The steady clock keeps the figure right when the system time is
    // changed.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const po::options_description description = options();
    po::variables_map vm;
    // An unknown option, a missing value or a badly typed one throws here. This try is separate
    // from the one around the training so that such errors exit with 2 and not 1.
    try {
        po::store(po::parse_command_line(argc, argv, description), vm);
        po::notify(vm);
    } catch (const std::exception& e) {
        std::cerr << "car_demo_train: " << e.what() << "\n" << description << "\n";
        return 2;
    }
    if (vm.count("help")) {
        std::cout << description << "\n"
                  << "Run it in the scene folder, where the experiment's relative paths are\n"
                     "found. It prints a line per stage with its counts and times.\n"
                     "Exit status: 0 after training; 1 when it fails (the message names why);\n"
                     "2 for a command line it cannot use.\n";
        return 0;
    }
    // Stops at the first name missing, in this order. The later as<std::string>() calls rely on
    // this check, since they throw for an option that was not given.
    for (const char* required : {"conf-file", "rfconf-file", "classifier-xml"})
        if (!vm.count(required)) {
            std::cerr << "car_demo_train: --" << required << " is required\n"
                      << description << "\n";
            return 2;
        }
    car_demo::ExampleOptions example_options;
    // Without the option, the default that ExampleOptions carries stays in force.
    if (vm.count("negatives")) {
        example_options.negatives_per_image = vm["negatives"].as<int>();
        if (example_options.negatives_per_image < 1) {
            std::cerr << "car_demo_train: --negatives must be at least 1\n";
            return 2;
        }
    }
    std::vector<int> abc_parts;
    if (vm.count("abc-parts")) {
        const std::string list = vm["abc-parts"].as<std::string>();
        if (list == "all") {
            for (int p = 0; p < 36; ++p) abc_parts.push_back(p);
        } else {
            // Example "3,7", size 3: at 0 gives item "3" and moves to 2; there no comma is left,
            // so the item is "7" and at becomes 4, which ends the loop. The test is <= and not <
            // so that "3,", size 2, still reads an empty item at 2 and is refused, as is an empty
            // list.
            std::size_t at = 0;
            while (at <= list.size()) {
                // find gives npos, the largest size_t, when no comma remains; min turns that into
                // the end of the list.
                const std::size_t comma = std::min(list.find(',', at), list.size());
                const std::string item = list.substr(at, comma - at);
                char* end = nullptr;
                const long p = std::strtol(item.c_str(), &end, 10);
                // The empty test is needed because strtol reads "" as 0 with end on the
                // terminator, which would pass for part 0. The *end test refuses "3x". A number
                // too large for long comes back as the largest long and fails the range test.
                if (item.empty() || *end != '\0' || p < 0 || p >= 36) {
                    std::cerr << "car_demo_train: --abc-parts " << list
                              << ": expected \"all\" or part numbers 0 .. 35 separated by commas\n";
                    return 2;
                }
                abc_parts.push_back(static_cast<int>(p));
                at = comma + 1;
            }
        }
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        PartExperiment experiment;
        experiment.init(QString::fromStdString(vm["conf-file"].as<std::string>()));
        const unsigned images = experiment.m_train_annolist.size();
        std::cout << "collecting the forest's examples: the windows the detection run scores, "
                     "in "
                  << images << " training images at " << experiment.m_exp_param.num_scale_steps()
                  << " scales" << std::endl;
        // About four progress lines, and one for the last image.
        const unsigned every = std::max(1u, (images + 3) / 4);
        // With 10 images every is 13 / 4 = 3, so lines appear after images 3, 6, 9 and 10. The
        // lower bound of 1 keeps the remainder from dividing by zero. The lambda holds references
        // to every and start, locals of this try block, so it must not be called after the block
        // ends.
        example_options.progress = [&](unsigned done, unsigned total, std::size_t windows) {
            if (done % every == 0 || done == total)
                std::cout << "  " << done << " of " << total << " images: " << windows
                          << " windows (" << seconds_since(start) << ")" << std::endl;
        };
        const car_demo::Examples examples =
            car_demo::collect_forest_examples(experiment, example_options);
        const std::vector<int> counts = car_demo::class_counts(examples);
        std::cout << "forest examples: " << examples.labels.size() << " windows of "
                  << examples.samples.size2() << " features from "
                  << experiment.m_train_annolist.size() << " images; per part:";
        // The last count belongs to the negatives, so the loop stops one short of it and back()
        // prints it separately.
        for (std::size_t c = 0; c + 1 < counts.size(); ++c) std::cout << " " << counts[c];
        std::cout << "; negatives (class 36): " << counts.back() << " (" << seconds_since(start)
                  << ")" << std::endl;
        car_demo::train_forest(examples, vm["rfconf-file"].as<std::string>(),
                               vm["classifier-xml"].as<std::string>(),
                               [&](const std::string& step) {
                                   std::cout << step << " (at " << seconds_since(start) << ")"
                                             << std::endl;
                               });
        std::cout << "forest written to " << vm["classifier-xml"].as<std::string>() << " after "
                  << seconds_since(start) << std::endl;
        // Parts are trained in the order given, and a number listed twice is trained twice. An
        // exception at one part skips the remaining ones and exits with 1, although the forest has
        // already been written.
        for (int p : abc_parts) {
            std::cout << "training the AdaBoost classifier of part " << p << std::endl;
            part_detect::abc_train_class(experiment, p, false, false);
            std::cout << "AdaBoost classifier of part " << p << " written to "
                      << experiment.getClassFilename(p, 0).toStdString() << " after "
                      << seconds_since(start) << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << "car_demo_train: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
