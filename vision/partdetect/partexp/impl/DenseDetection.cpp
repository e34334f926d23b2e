/*
 * Runs a dense part detection over a range of test images and writes one score-grid file per image
 * and part. For each scale the image is padded once, for each rotation one descriptor grid is
 * computed on the padded image, and the caller's scorer turns that grid into one score grid per
 * part. The grids and their transforms gather in per-image containers indexed by part, scale and
 * rotation, and are written after the image's last scale. Size and memory checks run ahead of the
 * allocations they guard, and a failed check during an image's computation is rethrown with the
 * image's name. The output folder is prepared by a separate function, whose returned path the
 * detection loop takes as its target.
 */
#include "partdetect/partexp/DenseDetection.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/OutputFolder.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/ScoreGridFile.hpp"

namespace {

// The outer vector gets its full scale count up front, while each row starts empty and grows by
// one grid per rotation, so the rotation index is the order of appending.
typedef std::vector<std::vector<FloatGrid2>> GridsBySR;  // [scale][rotation]

// Owns the loaded and the padded image, so both are released when a check throws halfway through
// an image.
typedef std::unique_ptr<qlt::ImageContent> ImagePtr;

// Narrows a 3 x 3 double matrix to float in the slot of scale s and rotation r; the array must
// already have its full extents, as nothing is resized here.
void store_matrix(FloatGrid4& arr, int s, int r, const boost_math::double_matrix& M) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) arr[s][r][i][j] = (float)M(i, j);
}

// "<file>: " when the file is known, else "".
std::string file_lead(const std::string& file) { return file.empty() ? "" : file + ": "; }

// Default stream formatting keeps six significant digits, so 1.25 stays "1.25" and 1234567 becomes
// "1.23457e+06".
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A count or size in pixels: whole numbers as they are up to 15 digits.
std::string count(double value) {
    // Larger values go to the short exponent form, so an absurd parameter such as 3e20 does not
    // fill the message with digits.
    if (std::abs(value) >= 1e15) return number(value);
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << value;
    return text.str();
}

// Bytes in words: "812 bytes", "3.5 GB".
std::string bytes_text(double bytes) {
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    // Divides by 1000 per unit and stops at the table's last entry: 3500000000 takes three
    // divisions and prints as "3.5 GB", while 812 takes none and prints without decimals.
    int unit = 0;
    while (bytes >= 1000 && unit < 6) bytes /= 1000, ++unit;
    std::ostringstream text;
    text << std::setprecision(unit ? 1 : 0) << std::fixed << bytes << " " << units[unit];
    return text.str();
}

// The machine's memory in bytes; 0 when the system does not tell.
double physical_memory() {
    // sysconf returns -1 for a value it cannot give, hence the test of both results; the product
    // is formed in double so that it cannot overflow a long.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? double(pages) * double(page) : 0;
}

// The scale and rotation counts of the experiment must leave room, in the machine's memory,
// for what one image's run keeps until its files are written: per part, scale and rotation a
// score grid of the feature grid's size and its two transforms, and with image grids one
// grid of the image's size. The feature grid holds at least one cell per window step squared
// of the image, whatever the rotation (the rotated frame's box is never smaller than the
// image), and its step is largest at the largest scale; so this is a lower bound of the need,
// checked before anything of the image is allocated.
void check_grid_memory(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                       unsigned num_parts, bool save_image_scoregrid, int width, int height,
                       const std::string& experiment_file) {
    const double memory = physical_memory();
    // With an unknown memory size there is nothing to compare against, so the check is skipped
    // rather than failed.
    if (memory <= 0) return;
    // Counts are held as double so that the product of scales, rotations and parts cannot wrap
    // around and slip under the limit.
    const double scales = exp_param.num_scale_steps();
    const double rotations = exp_param.num_rotation_steps();
    const double largest_scale =
        std::max(std::abs(exp_param.min_object_scale()), std::abs(exp_param.max_object_scale()));
    const double ratio = abc_param.window_desc_step_ratio();
    // Same rule as the window step in detect_dense, taken at the largest scale, where the grid is
    // coarsest. With ratio 0.5, desc_step 8 and scale 2 the step is 8 pixels, so a 640 x 480 image
    // counts 307200 / 64 = 4800 cells. Keep the two formulas in step, or this stops being a lower
    // bound.
    const double window_step =
        ratio > 0 ? std::max(1.0, ratio * std::abs(abc_param.desc_step()) * largest_scale) : 1.0;
    const double cells = std::max(1.0, double(width) * height / (window_step * window_step));
    // The 2 * 9 floats are the two 3 x 3 transforms. For 4800 cells the scores take 19200 bytes,
    // and an image grid of 640 x 480 adds 1228800, so 5 scales, 24 rotations and 10 parts need
    // about 1.5 GB with image grids but only about 23 MB without.
    const double per_grid = cells * sizeof(float) + sizeof(FloatGrid2) + 2 * 9 * sizeof(float) +
                            (save_image_scoregrid
                                 ? double(width) * height * sizeof(float) + sizeof(FloatGrid2)
                                 : 0.0);
    const double grids = scales * rotations * num_parts;
    const double grid_bytes = grids * per_grid;
    VISION_CHECK_BECAUSE(
        grid_bytes <= memory,
        file_lead(experiment_file) + "num_scale_steps " + count(scales) +
            " and num_rotation_steps " + count(rotations) + " ask for " + count(grids) +
            " score grids of " + std::to_string(num_parts) + " parts, which for an image of " +
            std::to_string(width) + " x " + std::to_string(height) + " pixels take at least " +
            bytes_text(grid_bytes) + ", more than the " + bytes_text(memory) +
            " of memory of this machine");
}

// The descriptor size and image border of one scale, in pixels. A stop names the detector
// parameter file when their values fit no int, or when the border that is to let windows
// reach the image's edges cannot make room for a single descriptor (add_image_border2 adds
// at most one pixel less than the image's smaller side): nothing of the image could be
// scored. Without a border such a scale keeps its grid without scores.
void scale_sizes(const AbcDetectorParam& abc_param, double scale, double max_diag,
                 bool add_border, int width, int height, const std::string& detector_file,
                 int& desc_size, int& border) {
    // Rounds to the nearest whole pixel, halves upwards: desc_size 10 at scale 1.25 gives 12.5 and
    // so 13. With a window diagonal of 100 the wanted border is then ceil(13 + 62.5) = 76.
    const double size = std::floor(abc_param.desc_size() * scale + 0.5);
    const double wanted = add_border ? std::ceil(size + 0.5 * scale * max_diag) : 0.0;
    const std::string where = file_lead(detector_file) + "desc_size " +
                              std::to_string(abc_param.desc_size()) + " at object scale " +
                              number(scale) + " gives descriptors of " + count(2 * size + 1) +
                              " pixels";
    // Must come before the casts below, since converting a double outside the range of int is
    // undefined. A descriptor spans 2 * size + 1 pixels, so that width has to fit as well; a NaN
    // fails the comparisons and stops here too.
    VISION_CHECK_BECAUSE(size >= 0 && 2 * size + 1 <= INT_MAX && wanted <= INT_MAX,
                         where + " and an image border of " + count(wanted) +
                             ", which are no sizes of an image");
    desc_size = (int)size;
    border = (int)wanted;
    if (!add_border) return;
    // Predicts the border that the padding will really add. A 100 x 60 image with a wanted border
    // of 76 gets 59, which makes it 218 x 178; size 13 needs 28 in each direction, so it passes.
    // This has to follow any change to the limit in add_image_border2.
    const double used = std::min<double>(border, std::max(0, std::min(width, height) - 1));
    const double bordered_width = width + 2 * used, bordered_height = height + 2 * used;
    VISION_CHECK_BECAUSE(bordered_width >= 2 * size + 2 && bordered_height >= 2 * size + 2,
                         where + ", which an image of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels cannot hold, even with its " +
                             "border (" + count(bordered_width) + " x " +
                             count(bordered_height) + ")");
}

}  // namespace

namespace part_detect {

// An existing folder skips the creation but still goes through the second check, because being
// there does not mean that files can be made in it.
QString prepare_scoregrid_dir(const ExpParam& exp_param) {
    const std::string dir = exp_param.scoregrid_dir();
    const QString qsScoreGridDir = filesys::path_from_bytes(dir);
    if (!filesys::check_dir(qsScoreGridDir)) {
        std::cout << "creating " << dir << std::endl;
        VISION_CHECK_BECAUSE(filesys::create_dir(qsScoreGridDir),
                             "the score-grid folder " + dir + " " +
                                 vision::output_folder_problem(dir));
    }
    // Before the first image is scored, so that no run ends at its first file.
    const std::string problem = vision::output_folder_problem(dir);
    VISION_CHECK_BECAUSE(problem.empty(), "the score-grid folder " + dir + " " + problem);
    std::cout << "saving scores to " << dir << std::endl;
    return qsScoreGridDir;
}

// Parts form the innermost loop because the padded image depends on the scale alone and the
// descriptor grid on scale and rotation, so all parts share them. The range includes lastidx, and
// a firstidx above it does nothing.
void detect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                  const PartWindowParam& window_param, const AnnotationList& test_annolist,
                  const QString& qsScoreGridDir, int firstidx, int lastidx, unsigned num_parts,
                  bool flip, bool save_image_scoregrid, bool add_border,
                  bool log_feature_type, const ParameterFiles& files,
                  const PartScorer& score_part) {
    const int num_scales = (int)exp_param.num_scale_steps();
    const int num_rotations = (int)exp_param.num_rotation_steps();

    // One border per scale serves all parts, so it is sized for the longest window diagonal;
    // windows of 30 x 40 and 20 x 20 give 50.
    double max_diag = 0;
    for (unsigned p = 0; p < num_parts; ++p) {
        const long wx = window_param.part(p).window_size_x();
        const long wy = window_param.part(p).window_size_y();
        max_diag = std::max(max_diag, std::sqrt((double)(wx * wx + wy * wy)));
    }

    for (int imgidx = firstidx; imgidx <= lastidx; ++imgidx) {
        std::cout << "computing features on image " << imgidx << std::endl;
        if (log_feature_type)
            std::cout << "feature type: " << abc_param.feature_type() << std::endl;

        const std::string& image_name = test_annolist[imgidx].imageName();
        // Declared outside the try block because the writing loop after it still needs them, and
        // inside the image loop so that each image starts with empty containers.
        std::vector<GridsBySR> grids;
        std::vector<GridsBySR> img_grids;
        std::vector<FloatGrid4> Ti2, T2g;
        int img_width = 0, img_height = 0;
        try {
            // A stop while the image is read or scored names the image.
            std::string problem;
            ImagePtr qltimg(qlt::load_convert_gray_image(image_name.c_str(), problem));
            VISION_CHECK_BECAUSE(qltimg != 0, problem + "; test images are read from " +
                                                  qlt::READABLE_IMAGE_FILES);
            // The size before padding, which the memory check, the border limit and the image
            // grids all refer to.
            img_width = (int)qltimg->width;
            img_height = (int)qltimg->height;
            check_grid_memory(exp_param, abc_param, num_parts, save_image_scoregrid, img_width,
                              img_height, files.experiment);

            grids.assign(num_parts, GridsBySR(num_scales));
            // Stays empty when no image grids are wanted, so its elements may be touched only
            // under save_image_scoregrid.
            img_grids.assign(save_image_scoregrid ? num_parts : 0, GridsBySR(num_scales));
            // Transforms are stored by index, unlike the grids, so every part gets an array of
            // full extents before the loops.
            const FloatGrid4 no_transforms(boost::extents[num_scales][num_rotations][3][3]);
            Ti2.assign(num_parts, no_transforms);
            T2g.assign(num_parts, no_transforms);

            for (int s = 0; s < num_scales; ++s) {
                const double scale = value_from_index(exp_param.min_object_scale(),
                                                      exp_param.max_object_scale(), num_scales, s);
                int desc_size = 0, border = 0;
                scale_sizes(abc_param, scale, max_diag, add_border, img_width, img_height,
                            files.detector, desc_size, border);
                // The border really added, which can be smaller than the one asked for. The
                // translation below must use this value, otherwise all stored positions shift by
                // the difference.
                int used_border = 0;
                ImagePtr bordered(add_image_border2(qltimg.get(), border, used_border));
                VISION_CHECK(bordered != nullptr);

                const double desc_step = abc_param.desc_step() * scale;
                const double ratio = abc_param.window_desc_step_ratio();
                // Windows move at least one pixel. With desc_step 8, scale 1.25 and ratio 0.5 the
                // scaled descriptor step is 10, the window step 5 and grid_step 2, meaning that
                // neighbouring descriptors of a window lie two grid cells apart. A ratio of 0.05
                // would give half a pixel and is raised to 1, so grid_step becomes 10.
                const double window_step = ratio > 0 ? std::max(1.0, ratio * desc_step) : 1.0;
                const double grid_step = desc_step / window_step;
                std::cout << "desc_step: " << desc_step << ", desc_size: " << desc_size
                          << ", window_step: " << window_step << ", grid_step: " << grid_step
                          << std::endl;

                // Takes padded coordinates back to the loaded image: with a used border of 59,
                // padded point (59, 59) becomes (0, 0).
                const boost_math::double_matrix Tb =
                    hc::get_translation_matrix(-used_border, -used_border);

                for (int r = 0; r < num_rotations; ++r) {
                    const double rotation = value_from_index(exp_param.min_part_rotation(),
                                                             exp_param.max_part_rotation(),
                                                             num_rotations, r);
                    std::cout << "scale: " << scale << ", rotation: " << rotation
                              << ", flip: " << (flip ? 1 : 0) << std::endl;
                    // Degrees to radians; from here on the axes and the debug prefix use radians,
                    // while the log line above shows degrees.
                    const double rad = rotation * 0.017453292519943295;

                    boost_math::double_vector x_axis(2), y_axis(2);
                    x_axis(0) = std::cos(rad);
                    x_axis(1) = std::sin(rad);
                    y_axis(0) = -std::sin(rad);
                    y_axis(1) = std::cos(rad);
                    // Negating the x axis alone mirrors the frame instead of turning it: at 30
                    // degrees x changes from (0.87, 0.5) to (-0.87, -0.5) and y stays (-0.5,
                    // 0.87).
                    if (flip) {
                        x_axis(0) = -x_axis(0);
                        x_axis(1) = -x_axis(1);
                    }

                    std::cout << "Starting feature grid computation ..." << std::endl;
                    FeatureGrid feature_grid((int)bordered->width, (int)bordered->height, x_axis,
                                             y_axis, window_step, desc_size);
                    // Keeps the debug names of different images, scales, rotations and
                    // orientations apart, for example "/imgidx3-scale1.25-rot0.523599-o0".
                    const QString qsDebugPrefix =
                        qsScoreGridDir + "/imgidx" + QString::number(imgidx) + "-scale" +
                        QString::number(scale, 'g', 6) + "-rot" + QString::number(rad, 'g', 6) +
                        "-o" + QString::number(flip ? 1 : 0);
                    qlt::ImageContent* ori_img = 0;
                    qlt::ImageContent* edge_img = 0;
                    qlt::ImageContent* ori_tiles = 0;
                    qlt::ImageContent* edge_tiles = 0;
                    unsigned columns = 0, rows = 0;
                    computeDescriptorGrid(bordered.get(), feature_grid,
                                          QString::fromStdString(abc_param.feature_type()), false,
                                          ori_img, edge_img, ori_tiles, edge_tiles, false,
                                          qsDebugPrefix, columns, rows);
                    std::cout << "Done feature grid computation" << std::endl;

                    for (unsigned p = 0; p < num_parts; ++p) {
                        std::cout << " Starting score grid computation for part " << p << "..."
                                  << std::endl;
                        // A new object per part, since its grid is moved away at the end of this
                        // loop body.
                        ScoreGrid score_grid;
                        score_part(p, grid_step, scale, feature_grid, score_grid);
                        std::cout << " Done score grid computation" << std::endl;

                        // The right factor applies first: Ti2 leads from frame 2 into the padded
                        // image, then Tb removes the border. The file therefore holds positions in
                        // the image as loaded, and readers need not know the border.
                        const boost_math::double_matrix Ti2_image =
                            boost::numeric::ublas::prod(Tb, score_grid.Ti2);
                        store_matrix(Ti2[p], s, r, Ti2_image);
                        store_matrix(T2g[p], s, r, score_grid.T2g);
                        if (save_image_scoregrid) {
                            FloatGrid2 img_grid(boost::extents[img_height][img_width]);
                            // The full path from a grid cell to an image pixel: T2g into frame 2,
                            // then the border-corrected Ti2.
                            const boost_math::double_matrix Tig =
                                boost::numeric::ublas::prod(Ti2_image, score_grid.T2g);
                            multi_array_op::transform_grid_fixed_size(
                                score_grid.grid, img_grid, Tig, 0.0f, multi_array_op::TM_BILINEAR);
                            img_grids[p][s].push_back(std::move(img_grid));
                        }
                        // Has to stay after the resampling, which reads the grid that this line
                        // moves out.
                        grids[p][s].push_back(std::move(score_grid.grid));
                    }
                }
            }
        } catch (const vision::CheckFailure& e) {
            // Ends the whole run, not just this image; exceptions of other types pass through
            // without the image's name.
            throw e.ledBy("test image " + image_name);
        }

        // Reached once all scales and rotations of the image are done, so an image that fails
        // while being scored leaves no partial set of files. It lies outside the try block, so a
        // stop while writing is not reported as a problem of the test image.
        for (unsigned p = 0; p < num_parts; ++p) {
            const QString qsFile = scoregrid_file_name(qsScoreGridDir, imgidx, (int)p, flip);
            std::cout << "saving scoregrid and transformations to " << filesys::path_bytes(qsFile)
                      << std::endl;
            save_scoregrid_file(qsFile, grids[p], save_image_scoregrid ? &img_grids[p] : nullptr,
                                Ti2[p], T2g[p]);
        }
    }
}

}  // namespace part_detect
