// What a fit writes under RESULT_LOCATION once its search is done: the 3-D and 2-D model
// points (appended), the part-record script, the result files and the picture.
#ifndef CARFIT_FITOUTPUTS_HPP
#define CARFIT_FITOUTPUTS_HPP

#include "carfit/ParticleSearch.hpp"

#include <string>

#include <boost/program_options/variables_map.hpp>

namespace cv {
class Mat;
}

// The inputs of the output step that the search does not hold.
struct OutputInputs {
    std::string image_path;
    int pidx_table[64];
    // Geometric azimuths of the nine score-map candidates; rewritten by WriteResults.
    int azimuth_candidates[9];
    // The adjusted viewpoint rounded down to a multiple of 5.
    int base = 0;
    // File index of the first kept part scale.
    int start = 0;
};

// "global_scale = ...", the projected points as "partlocs" rows, then the visibility, part
// score and out-of-image flag of every part under its 1-based score-grid part number.
std::string part_script(double global_scale, const std::vector<point>& projected,
                        const std::vector<edge_ends>& parts, const int pidx_table[64],
                        const PartRecords& records);

// Writes the picture in the format its file's extension names (".png"), encoded in memory and
// written whole: an earlier file of the name stays unless the new one is complete. Throws
// FitError naming the file.
void write_picture(const std::string& path, const cv::Mat& picture);

// Renders the fit on a fresh canvas and writes every output file; the fitted particle's
// occluder becomes 0 when all its parts are visible. Throws FitError when the image cannot be
// loaded again or an output cannot be written.
void write_fit_outputs(const FitContext& context, SearchResult& result,
                       const boost::program_options::variables_map& options,
                       OutputInputs& inputs);

#endif
