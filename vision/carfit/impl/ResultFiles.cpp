/*
 * Records one fitted particle as text. WriteResults checks its indices, builds two strings in
 * memory, one with the raw fit values and one listing the visible parts, and passes them on for
 * writing at the very end. A fit or part that fails a check therefore leaves neither file with a
 * partial entry, although progress lines may already have been printed.
 */
#include "RequiredOptions.hpp"
#include "TextFiles.hpp"

#include "carfit/FitError.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <cmath>
#include <cstdio>

using carfit_text::format;

using carfit_required::required_int;

void ObjectAlignment::WriteResults(const Parameters& params,
                                   const boost::program_options::variables_map& options,
                                   const std::vector<edge_ends>& parts,
                                   const std::vector<CarConfiguration>& particles, int fit_index,
                                   float global_scale, float perspective,
                                   int azimuth_candidates[9], const int elevations[2], int base,
                                   const int pidx_table[64], const std::vector<point>& projected,
                                   const PartScaleTable& scale_pp, int start, float min_x,
                                   float min_y, float max_x, float max_y) {
    const int image_no = required_int(options, "image-no");
    const int hypo_no = required_int(options, "hypo-no");
    const int invert_vp = required_int(options, "invert-vp");
    if (fit_index < 0 || static_cast<std::size_t>(fit_index) >= particles.size() ||
        static_cast<std::size_t>(fit_index) >= scale_pp.size())
        throw FitError("the fitted particle " + std::to_string(fit_index) + " does not exist");
    // The part loop below reads one scale_pp entry per part, so the count is bounded first.
    if (parts.size() > 36) throw FitError("more than 36 parts cannot be recorded");
    const CarConfiguration& fit = particles[fit_index];
    const int K = fit.shape_count;
    // values holds the K shape coefficients, then azimuth at K and elevation at K + 1; both are
    // read below.
    if (K < 0 || static_cast<std::size_t>(K) + 1 >= fit.values.size())
        throw FitError("the fitted configuration holds no azimuth and elevation");

    // File names are joined on without a separator, so a directory given here has to end with its
    // own.
    const std::string location = params.RESULT_LOCATION;
    const std::string result_path = location + "result_new2.txt";
    const std::string partlocs_path = format("%spartlocs_image_%d.txt", location.c_str(), image_no);

    std::string record = format("%d %d %d\n", image_no, hypo_no, invert_vp);
    std::string partlocs =
        format("Image_No : %d\nHypothesis_No:  %d\nInverted Angle: %d\n", image_no, hypo_no,
               invert_vp);
    partlocs += format("No_of_visible_parts: %d\n", static_cast<int>(parts.size()));
    partlocs += format("Global_scale: %f\n", global_scale);

    for (int k = 0; k < 9; ++k) std::printf("Azim range = %d\n", azimuth_candidates[k]);
    const float azimuth = fit.values[K];
    std::printf("Particular angle = %f\n", azimuth);
    // Picks the candidate with the smallest absolute difference. The strict comparison keeps the
    // earlier one on a tie: for azimuth 15, candidates 10 and 20 in that order give 10.
    int nearest = 0;
    float best = std::fabs(static_cast<float>(azimuth_candidates[0]) - azimuth);
    for (int k = 1; k < 9; ++k) {
        const float d = std::fabs(static_cast<float>(azimuth_candidates[k]) - azimuth);
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    // nearest is an index chosen against the values passed in; the folder name below reads that
    // index after the array has gone through this call, so moving either step can change the name.
    azimuth_candidates_around(base, azimuth_candidates);
    const float elevation = fit.values[K + 1];
    // 10.9 takes the first elevation, 11.0 the second.
    const int e = (elevation < 11.0f) ? elevations[0] : elevations[1];
    const std::string folder = format("%sexp_car_az_%d_el_%d/test_scoregrid",
                                      params.SCOREMAP_LOCATION, azimuth_candidates[nearest], e);
    partlocs += format("Scoremaps_used: %s\n", folder.c_str());
    partlocs += format("Perspective_effect: %f\n", perspective);
    partlocs += "part_id\tx\ty\tscale\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int v = parts[i].end_a;
        if (v < 0 || v >= 64 || static_cast<std::size_t>(v) >= projected.size())
            throw FitError("part " + std::to_string(i) + " names vertex " + std::to_string(v) +
                           ", which the model does not have");
        // scale_pp counts from the start of the loaded scale window, so start is added to record
        // the scale's number among all part scales: entry 2 in a window from 3 is written as 5.
        // Coordinates lose their fraction.
        partlocs += format("%d\t%d\t%d\t%d\n", pidx_table[v], static_cast<int>(projected[v].x),
                           static_cast<int>(projected[v].y), scale_pp[fit_index][i] + start);
    }

    for (float value : fit.values) {
        std::printf("%f\n", value);
        record += format("%f\n", value);
    }
    // The record has no field names, so a reader depends on this order. Its length follows the
    // configuration: 8 values give 1 + 8 + 3 + 4 + 1 = 17 lines.
    record += format("%f\n%f\n%f\n", fit.offset_x, fit.offset_y, fit.score);
    record += format("%f\n%f\n%f\n%f\n", min_x, min_y, max_x, max_y);
    record += format("%d\n", fit.occluder);

    carfit_text::append(partlocs_path, partlocs);
    carfit_text::append(result_path, record);
}
