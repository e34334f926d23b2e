/*
 * Writes what a finished search found: the vertices in space and in the image, a script with part
 * locations and scores, the result records and a picture. The winning particle is posed once more
 * on a freshly loaded canvas, and that posed model supplies the vertices for the text files and
 * the box for drawing the occluder. The search result is read throughout, but its winning particle
 * may be changed before the records are written.
 */
#include "carfit/FitOutputs.hpp"

#include "OccluderMask.hpp"
#include "RequiredOptions.hpp"
#include "TextFiles.hpp"

#include "carfit/FitError.hpp"
#include "common/OutputFile.hpp"

#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using carfit_text::format;

// Returns the script as text and touches no file. Coordinates lose their fraction, so 12.9 is
// written as 12.
std::string part_script(double global_scale, const std::vector<point>& projected,
                        const std::vector<edge_ends>& parts, const int pidx_table[64],
                        const PartRecords& records) {
    std::string s = format("global_scale = %f\n", global_scale);
    s += "partlocs = [];\n";
    for (const point& p : projected)
        s += format("partlocs = [partlocs;%d,%d];\n", static_cast<int>(p.x), static_cast<int>(p.y));
    s += "visibility = zeros(36,1);\n";
    for (std::size_t k = 0; k < parts.size() && k < static_cast<std::size_t>(kMaxParts); ++k) {
        // The range test guards the 64-entry table. Its entries count from 0 and the script from
        // 1, so an entry of 4 becomes visibility(5).
        const int v = parts[k].end_a;
        const int n = (v >= 0 && v < 64 ? pidx_table[v] : -1) + 1;
        s += format("visibility(%d) = %d;\n", n, records.visibility[k]);
        s += format("partscore(%d) = %f;\n", n, records.partscore[k]);
        s += format("out_of_imbound(%d) = %d;\n", n, records.out_of_imbound[k]);
    }
    return s;
}

void write_picture(const std::string& path, const cv::Mat& picture) {
    // A dot counts as the start of an extension only after the last slash: "out.d/pic" has none,
    // and "out.d/pic.png" gives ".png".
    const std::string::size_type dot = path.rfind('.');
    const std::string::size_type slash = path.rfind('/');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
    // The picture is encoded in memory first, so a failing encoder leaves an existing file at that
    // path untouched.
    std::vector<unsigned char> encoded;
    bool saved = false;
    try {
        // The encoder can fail by exception or by returning false; both become a FitError naming
        // the path.
        saved = cv::imencode(extension, picture, encoded);
    } catch (const cv::Exception& e) {
        throw FitError("cannot write picture '" + path + "': " + e.what());
    }
    if (!saved) throw FitError("cannot write picture '" + path + "'");
    // write_file returns the error text, which is empty on success.
    const std::string failed = vision::write_file(path, std::string(encoded.begin(), encoded.end()));
    if (!failed.empty()) throw FitError(failed);
}

void write_fit_outputs(const FitContext& context, SearchResult& result,
                       const boost::program_options::variables_map& options,
                       OutputInputs& inputs) {
    const Parameters& params = context.params;
    const int image_no = carfit_required::required_int(options, "image-no");
    const int hypo_no = carfit_required::required_int(options, "hypo-no");
    const int invert_vp = carfit_required::required_int(options, "invert-vp");
    const std::string location = params.RESULT_LOCATION;
    const int fit_index = result.fit_index;

    // imread reports failure as an empty image, not as an exception, hence the test below.
    const cv::Mat image = cv::imread(inputs.image_path, cv::IMREAD_COLOR);
    if (image.empty()) throw FitError("cannot load image '" + inputs.image_path + "' again");
    cv::Mat canvas = make_canvas(image);

    // A copy, so the occluder drawn below stays the one the search chose even if the stored
    // particle is changed later.
    CarConfiguration working = result.particles[fit_index];
    PosedModel model;
    pose_configuration(context, working, true, canvas, true, model);

    // The file names below hold only the image number, so this line tells which hypothesis and
    // viewpoint choice the vertices after it belong to.
    const std::string header = format("%d %d %d\n", image_no, hypo_no, invert_vp);
    std::string geom3d = header;
    for (std::size_t v = 0; v < model.mesh.vertices.size(); ++v) {
        const point& p = model.mesh.vertices[v];
        geom3d += format("%d\t%f\t%f\t%f\n", static_cast<int>(v), p.x, p.y, p.z);
    }
    carfit_text::append(format("%sgeom3d_locs_image_%d.txt", location.c_str(), image_no), geom3d);

    // The occluder mask is stretched over the bounding box of the posed model, so its size is
    // needed to find the cell of a pixel.
    const double box_w = model.x_right - model.x_left;
    const double box_h = model.y_bottom - model.y_top;
    // Every third pixel in both directions is looked up in the mask, and covered ones get a small
    // blue circle in OpenCV's channel order.
    for (int y = static_cast<int>(model.y_top); y < model.y_bottom; y += 3) {
        for (int x = static_cast<int>(model.x_left); x < model.x_right; x += 3) {
            const int gx = carfit_mask::mask_cell(x - model.x_left, box_w);
            const int gy = carfit_mask::mask_cell(y - model.y_top, box_h);
            if (context.occluders.covered(working.occluder, gx, gy))
                cv::circle(canvas, cv::Point(x, y), 1, cv::Scalar(255, 0, 0, 0), 1, cv::LINE_8, 0);
        }
    }

    std::string geom2d = header;
    for (std::size_t v = 0; v < model.projected.size(); ++v)
        geom2d += format("%d\t%f\t%f\n", static_cast<int>(v), model.projected[v].x,
                         model.projected[v].y);
    carfit_text::append(format("%sgeom2d_locs_image_%d.txt", location.c_str(), image_no), geom2d);

    const PartRecords& records = result.records[fit_index];
    // The name holds image and hypothesis but not the viewpoint choice, so runs that differ only
    // in invert-vp share this file.
    carfit_text::replace(format("%spartdet_im%d_hyp%d.qs", location.c_str(), image_no, hypo_no),
                         part_script(context.global_scale, model.projected, context.parts,
                                     inputs.pidx_table, records));

    // Visibility flags are summed: if the sum equals the number of parts, nothing is hidden and
    // the winner's occluder is reset to 0. This has to precede WriteResults, which is given the
    // particles.
    int visible_parts = 0;
    for (std::size_t k = 0; k < context.parts.size(); ++k) visible_parts += records.visibility[k];
    if (visible_parts == static_cast<int>(context.parts.size()))
        result.particles[fit_index].occluder = 0;

    const PointBounds bounds = bounds_of(model.projected, -100000.0f);
    for (std::size_t k = 0; k < context.parts.size(); ++k) {
        std::printf("+++++ scale_pp = %d, particle_number = %d\n", records.scale_pp[k], fit_index);
        std::fflush(stdout);
    }

    // One row of part scales per particle, in the order of the records, so that fit_index selects
    // the same particle in both.
    PartScaleTable scale_pp(result.records.size());
    for (std::size_t i = 0; i < result.records.size(); ++i) scale_pp[i] = result.records[i].scale_pp;
    const int elevations[2] = {7, 15};
    ObjectAlignment::WriteResults(params, options, context.parts, result.particles, fit_index,
                                  context.global_scale,
                                  static_cast<float>(context.global_scale + 0.8),
                                  inputs.azimuth_candidates, elevations, inputs.base,
                                  inputs.pidx_table, model.projected, scale_pp, inputs.start,
                                  bounds.min_x, bounds.min_y, bounds.max_x, bounds.max_y);

    const std::string picture =
        format("%simage_%d_%d_%d.png", location.c_str(), image_no, hypo_no, invert_vp);
    std::printf("\n%s", picture.c_str());
    std::fflush(stdout);
    // Comes last, so a picture that cannot be written does not prevent the text results.
    write_picture(picture, canvas);
    std::printf("image written\n");
    std::fflush(stdout);
}
