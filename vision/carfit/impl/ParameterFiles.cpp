/*
 * Fills a Parameters object and an image path from two text files. LoadParameters takes the file
 * names and two indices from the program options, reads the configuration file, insists that every
 * key of kFields was met, and then looks up one hypothesis in the image list. Configuration lines
 * may come in any order, while the image list is strictly positional and is walked from its top by
 * ListReader. Malformed lines end in a FitError that names the file and the line number.
 */
#include "carfit/ParameterFiles.hpp"

#include "RequiredOptions.hpp"
#include "TextFiles.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace {

std::string where(const std::string& path, int line) {
    return path + ":" + std::to_string(line) + ": ";
}

// Accepts a token only if strtol uses all of it and the result fits an int: "12" passes, while
// "12px", "1.5" and an empty token fail. errno is cleared first because strtol reports overflow
// there and does not reset it on success. On failure value keeps what it held.
bool parse_int(const std::string& token, int& value) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(token.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// The whole token must be a number here too: "0.5" passes, "0.5m" fails and leaves value as it
// was.
bool parse_float(const std::string& token, float& value) {
    if (token.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (*end != '\0') return false;
    value = static_cast<float>(v);
    return true;
}

enum class Kind { Real, Integer, Location };

// Ties a key to the Parameters member it sets. Only the member pointer that matches kind is set
// and the other two are null, so kind must be tested before one of them is used.
struct KeyField {
    const char* key;
    Kind kind;
    float Parameters::*real;
    int Parameters::*integer;
    char (Parameters::*location)[kLocationSize];
};

// Keys are searched for as substrings of a line, so no key may occur inside another.
// NO_OF_PART_SCALES: needs its colon for that reason: without it, a NO_OF_PART_SCALES_TO_LOAD line
// would also set NO_OF_SCALES. An entry added here also becomes a required key, through
// configuration_keys.
const KeyField kFields[] = {
    {"PART_SCALE_MIN", Kind::Real, &Parameters::PART_SCALE_MIN, nullptr, nullptr},
    {"PART_SCALE_MAX", Kind::Real, &Parameters::PART_SCALE_MAX, nullptr, nullptr},
    {"ELEVATION_MIN", Kind::Real, &Parameters::ELEVATION_MIN, nullptr, nullptr},
    {"ELEVATION_MAX", Kind::Real, &Parameters::ELEVATION_MAX, nullptr, nullptr},
    {"NO_OF_LAYERS", Kind::Integer, nullptr, &Parameters::NO_OF_LAYERS, nullptr},
    {"NO_OF_ROUNDS", Kind::Integer, nullptr, &Parameters::NO_OF_ROUNDS, nullptr},
    {"NO_OF_PART_SCALES:", Kind::Integer, nullptr, &Parameters::NO_OF_SCALES, nullptr},
    {"NO_OF_PART_SCALES_TO_LOAD", Kind::Integer, nullptr, &Parameters::NO_OF_PART_SCALES_TO_LOAD,
     nullptr},
    {"NO_OF_ROTATIONS", Kind::Integer, nullptr, &Parameters::NO_OF_ROTATIONS, nullptr},
    {"GLOBAL_SCALE_MAX", Kind::Real, &Parameters::GLOBAL_SCALE_MAX, nullptr, nullptr},
    {"GLOBAL_SCALE_MIN", Kind::Real, &Parameters::GLOBAL_SCALE_MIN, nullptr, nullptr},
    {"NO_OF_SAMPLING_PARTICLES", Kind::Integer, nullptr, &Parameters::NO_OF_SAMPLING_PARTICLES,
     nullptr},
    {"AZIMUTH_RANGE", Kind::Real, &Parameters::AZIMUTH_RANGE, nullptr, nullptr},
    {"SCOREMAP_LOCATION", Kind::Location, nullptr, nullptr, &Parameters::SCOREMAP_LOCATION},
    {"RESULT_LOCATION", Kind::Location, nullptr, nullptr, &Parameters::RESULT_LOCATION},
};

// Reads the image list line by line and reports where it stands.
class ListReader {
public:
    explicit ListReader(const std::string& path) : path_(path), in_(path) {
        if (!in_ || !carfit_text::readable_file(path))
            throw FitError(carfit_text::cannot_open("image list file", path));
    }

    // Drops a trailing carriage return, so files with Windows line ends read the same. line_ is
    // raised only after a successful read, which is why the end-of-file message names line_ + 1.
    std::string next(const char* what) {
        std::string line;
        if (!std::getline(in_, line))
            throw FitError(where(path_, line_ + 1) + "the image list ends where " +
                           std::string(what) + " was expected");
        ++line_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    // The line must hold exactly one integer: the attempt to read a second token rejects "3 4",
    // and an empty line fails in parse_int.
    int count(const char* what) {
        const std::string line = next(what);
        std::istringstream tokens(line);
        std::string token, extra;
        int value = 0;
        tokens >> token;
        if (!parse_int(token, value) || (tokens >> extra) || value < 0)
            throw FitError(where(path_, line_) + "expected " + what +
                           " (a non-negative integer), found '" + line + "'");
        return value;
    }

    // Takes the first five tokens and ignores what follows them. On a short line token stays
    // empty, which parse_int refuses.
    void five(const char* what, int v[5]) {
        const std::string line = next(what);
        std::istringstream tokens(line);
        for (int i = 0; i < 5; ++i) {
            std::string token;
            tokens >> token;
            if (!parse_int(token, v[i]))
                throw FitError(where(path_, line_) + "expected " + what +
                               " (five integers), found '" + line + "'");
        }
    }

    const std::string& path() const { return path_; }
    int line() const { return line_; }

private:
    std::string path_;
    std::ifstream in_;
    int line_ = 0;
};

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& configuration_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const KeyField& f : kFields) k.push_back(f.key);
        return k;
    }();
    return keys;
}

// Returns the distinct keys it found and leaves it to the caller to decide which were required.
// Values go into params as lines are read, so a FitError halfway leaves the earlier ones set.
std::vector<std::string> read_configuration_file(const std::string& path,
                                                 Parameters& params) try {
    std::ifstream in(path);
    if (!in || !carfit_text::readable_file(path))
        throw FitError(carfit_text::cannot_open("configuration file", path));
    std::vector<std::string> seen;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::printf("*%s%s*\n", line.c_str(), in.eof() ? "" : "\n");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const KeyField& f : kFields) {
            // The key may stand anywhere in the line, but the value is always the second token:
            // "NO_OF_ROUNDS 5" gives 5, while "NO_OF_ROUNDS = 5" takes "=" and fails.
            if (line.find(f.key) == std::string::npos) continue;
            std::istringstream tokens(line);
            std::string first, value;
            tokens >> first >> value;
            if (value.empty())
                throw FitError(where(path, number) + "key " + f.key + " has no value");
            switch (f.kind) {
            case Kind::Real:
                if (!parse_float(value, params.*(f.real)))
                    throw FitError(where(path, number) + "value '" + value + "' of key " + f.key +
                                   " is not a number");
                break;
            case Kind::Integer:
                if (!parse_int(value, params.*(f.integer)))
                    throw FitError(where(path, number) + "value '" + value + "' of key " + f.key +
                                   " is not an integer");
                break;
            case Kind::Location:
                // Refusing a size equal to kLocationSize keeps one character for the terminating
                // null, which the memcpy below copies with the text.
                if (value.size() >= kLocationSize)
                    throw FitError(where(path, number) + "location of key " + f.key +
                                   " is longer than " + std::to_string(kLocationSize - 1) +
                                   " characters");
                std::memcpy(params.*(f.location), value.c_str(), value.size() + 1);
                break;
            }
            // A repeated key overwrites the earlier value but is listed once.
            bool known = false;
            for (const std::string& s : seen) known = known || s == f.key;
            if (!known) seen.push_back(f.key);
        }
    }
    return seen;
} catch (const std::bad_alloc&) {
    out_of_memory_reading("configuration file", path);
}

// Expects two header lines, then for each image its path, its number of hypotheses and, for each
// hypothesis, a box line, a poselet count and that many poselet lines. Earlier images have to be
// walked through because their counts decide where the wanted one starts. Both indices start at 0.
// Reading stops after image image_no, so later lines are not checked.
std::string read_image_list(const std::string& path, int image_no, int hypo_no,
                            Parameters& params) try {
    if (image_no < 0) throw FitError("image-no " + std::to_string(image_no) + " is negative");
    if (hypo_no < 0) throw FitError("hypo-no " + std::to_string(hypo_no) + " is negative");
    ListReader list(path);
    list.next("the first header line");
    list.next("the second header line");
    std::string image_path;
    for (int i = 0; i <= image_no; ++i) {
        const std::string line = list.next("an image path");
        std::istringstream tokens(line);
        image_path.clear();
        tokens >> image_path;
        if (image_path.empty())
            throw FitError(where(path, list.line()) + "expected the path of image " +
                           std::to_string(i) + ", found an empty line");
        std::printf("** %s\n", image_path.c_str());
        const int hypotheses = list.count("the number of hypotheses");
        // Kept because the reader has moved past this line by the time the hypo-no check below
        // reports it.
        const int hypotheses_line = list.line();
        for (int h = 0; h < hypotheses; ++h) {
            if (i == image_no && h == hypo_no) {
                int box[5];
                list.five("a hypothesis box line", box);
                params.X1_fullbbx = static_cast<float>(box[0]);
                params.Y1_fullbbx = static_cast<float>(box[1]);
                params.X2_fullbbx = static_cast<float>(box[2]);
                params.Y2_fullbbx = static_cast<float>(box[3]);
                params.VIEWPOINT = box[4];
                // The viewpoint is an angle in whole degrees; more than a turn beyond 0..359
                // is refused, which keeps the fit's viewpoint arithmetic far from overflow.
                if (box[4] < -360 || box[4] > 720)
                    throw FitError(where(path, list.line()) + "viewpoint " +
                                   std::to_string(box[4]) + " lies outside -360..720 degrees");
                const int poselets = list.count("the number of poselet boxes");
                // Checked before the loop, in which j indexes the poselet arrays of params.
                if (poselets > kMaxPoselets)
                    throw FitError(where(path, list.line()) + std::to_string(poselets) +
                                   " poselet boxes; at most " + std::to_string(kMaxPoselets) +
                                   " are supported");
                params.NO_OF_POSELETS = poselets;
                for (int j = 0; j < poselets; ++j) {
                    int p[5];
                    list.five("a poselet box line", p);
                    params.X1_poseletbbx[j] = static_cast<float>(p[0]);
                    params.Y1_poseletbbx[j] = static_cast<float>(p[1]);
                    params.X2_poseletbbx[j] = static_cast<float>(p[2]);
                    params.Y2_poseletbbx[j] = static_cast<float>(p[3]);
                    params.POSELET_ID[j] = p[4];
                }
            } else {
                // Skipped box lines are not parsed, but the poselet count must be, as it tells how
                // many lines to pass over.
                list.next("a hypothesis box line");
                const int poselets = list.count("the number of poselet boxes");
                for (int j = 0; j < poselets; ++j) list.next("a poselet box line");
            }
        }
        // With 3 hypotheses, hypo-no 0 to 2 exist and 3 is refused here, once the image's lines
        // have been read without a match.
        if (i == image_no && hypo_no >= hypotheses)
            throw FitError(where(path, hypotheses_line) + "image " + std::to_string(i) +
                           " has " + std::to_string(hypotheses) + " hypotheses; hypo-no " +
                           std::to_string(hypo_no) + " does not exist");
    }
    return image_path;
} catch (const std::bad_alloc&) {
    out_of_memory_reading("image list file", path);
}

// A configuration file that lacks a key is refused before the image list is opened, and image_path
// is assigned only once the lookup has succeeded.
void ObjectAlignment::LoadParameters(Parameters& params,
                                     const boost::program_options::variables_map& options,
                                     std::string& image_path) {
    const std::string conf = carfit_required::required_string(options, "conf-file");
    const std::string list = carfit_required::required_string(options, "image-list-file");
    const int image_no = carfit_required::required_int(options, "image-no");
    const int hypo_no = carfit_required::required_int(options, "hypo-no");
    const std::vector<std::string> seen = read_configuration_file(conf, params);
    for (const std::string& key : configuration_keys()) {
        bool met = false;
        for (const std::string& s : seen) met = met || s == key;
        if (!met) throw FitError("configuration file '" + conf + "' has no key " + key);
    }
    image_path = read_image_list(list, image_no, hypo_no, params);
}
