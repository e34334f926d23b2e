/*
 * Loads part score grids from disk and resamples them to the size of the image being fitted. A
 * model vertex is turned into a part number through the pidx table, the part number and image
 * number name a file, and load_score_maps reads that file's grids and transforms for a window of
 * consecutive part scales. Window positions count from start, so users of the maps must add start
 * to get back to the file's scale numbers.
 */
#include "carfit/ScoreMaps.hpp"

#include "carfit/FitError.hpp"

#include "common/Check.hpp"
#include "common/InputFile.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// Closes the handle on every way out of a scope, including the throws of the checks during
// loading.
struct CxdCloser {
    void operator()(CXDFile* f) const { corvex_io::cxd_close(f); }
};
typedef std::unique_ptr<CXDFile, CxdCloser> CxdPtr;

CxdPtr open_score_grid(const std::string& path) {
    CxdPtr f(corvex_io::cxd_open(filesys::path_from_bytes(path), "r"));
    // The path is examined only after the open has failed, to find a reason for the message; if
    // none is found, the file is reported as not being a data file.
    if (!f) {
        const std::string problem = vision::input_file_problem(path);
        throw FitError("cannot open score-grid file '" + path + "': it " +
                       (problem.empty() ? "is not a data file" : problem) +
                       " (check failed: f != 0)");
    }
    return f;
}

[[noreturn]] void bad_file(const std::string& path, const std::string& what) {
    throw FitError("score-grid file '" + path + "': " + what);
}

// load_score_maps indexes both transforms by scale and rotation and uses each entry as a 3 x 3
// matrix, so all four extents must match before that.
void check_transforms(const FloatGrid4& T, const char* name, const Parameters& params,
                      const std::string& path) {
    const auto* e = T.shape();
    if (static_cast<int>(e[0]) != params.NO_OF_SCALES ||
        static_cast<int>(e[1]) != params.NO_OF_ROTATIONS || e[2] != 3 || e[3] != 3)
        bad_file(path, std::string(name) + " is " + std::to_string(e[0]) + " x " +
                           std::to_string(e[1]) + " x " + std::to_string(e[2]) + " x " +
                           std::to_string(e[3]) + "; expected " +
                           std::to_string(params.NO_OF_SCALES) + " x " +
                           std::to_string(params.NO_OF_ROTATIONS) + " x 3 x 3");
}

// Multi-array assignment needs equal shapes: the target takes the loaded array's first.
void take(FloatGrid4& to, const FloatGrid4& from) {
    to.resize(std::vector<std::size_t>(from.shape(), from.shape() + 4));
    to = from;
}

}  // namespace

// Maps model vertices to part numbers; -1 marks a vertex without a part. Class 0 yields the
// numbers 0 to 35 once each (vertex 16 becomes 18, while 16 and 17 come from vertices 48 and 32),
// class 1 the numbers 0 to 20. Any other class leaves the table at -1, so load_score_maps refuses
// its parts.
void make_pidx_table(int object_class, int pidx_table[64]) {
    for (int v = 0; v < 64; ++v) pidx_table[v] = -1;
    if (object_class == 0) {
        for (int v = 0; v <= 15; ++v) pidx_table[v] = v;
        for (int v = 16; v <= 31; ++v) pidx_table[v] = v + 2;
        pidx_table[32] = 17;
        pidx_table[40] = 35;
        pidx_table[48] = 16;
        pidx_table[56] = 34;
    } else if (object_class == 1) {
        for (int v = 0; v <= 13; ++v) pidx_table[v] = v;
        pidx_table[20] = 17;
        pidx_table[26] = 18;
        pidx_table[32] = 19;
        pidx_table[38] = 20;
        pidx_table[45] = 15;
        pidx_table[51] = 16;
        pidx_table[63] = 14;
    }
}

// Centres the window on nearest_scale and slides it back where it would leave the range. With 5 of
// 10 scales, nearest 5 gives start 3 (3 to 7), nearest 1 gives 0, and nearest 9 would end at 11,
// so start becomes 5. Asking for more scales than exist gives a negative start, 12 of 10 giving
// -2, which load_score_maps rejects.
int part_scale_window_start(int nearest_scale, int scales_to_load, int no_of_scales) {
    const int half = static_cast<int>(scales_to_load * 0.5);
    int start = nearest_scale - half;
    int end = half + nearest_scale;
    if (start < 0) {
        start = 0;
        end = scales_to_load - 1;
    }
    if (end >= no_of_scales) start = no_of_scales - scales_to_load;
    return start;
}

// Image 7 and part 3 give "imgidx7-pidx3-o0-scoregrid.cxd" directly after the location, with no
// separator added.
std::string score_grid_file_name(const Parameters& params, int image_no, int part) {
    return std::string(params.SCOREMAP_LOCATION) + "imgidx" + std::to_string(image_no) +
           "-pidx" + std::to_string(part) + "-o0-scoregrid.cxd";
}

// Fills score_maps[k].scale[j].rotation[0].pixel for part k and scale start + j. Other rotations
// keep their default images.
void load_score_maps(const Parameters& params, int image_no, const std::vector<edge_ends>& parts,
                     const int pidx_table[64], int start, int width, int height,
                     std::vector<SCALES>& score_maps) {
    const int to_load = params.NO_OF_PART_SCALES_TO_LOAD;
    if (start < 0 || to_load < 0 || start + to_load > params.NO_OF_SCALES)
        throw FitError("the part-scale window " + std::to_string(start) + " + " +
                       std::to_string(to_load) + " lies outside the " +
                       std::to_string(params.NO_OF_SCALES) + " part scales");
    if (width < 1 || height < 1) throw FitError("the image to fit is empty");
    // Earlier contents are dropped here, so a throw while reading a later part leaves the maps of
    // the parts before it loaded and the rest without pixels.
    score_maps.assign(parts.size(), SCALES());
    for (SCALES& s : score_maps) {
        s.scale.assign(to_load, ROTATIONS());
        for (ROTATIONS& r : s.scale) r.rotation.assign(params.NO_OF_ROTATIONS, FLOAT_IMAGE());
    }
    std::printf("NO_OF_PARTS = %d\n", static_cast<int>(parts.size()));
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const int vertex = parts[k].end_a;
        const int part = (vertex >= 0 && vertex < 64) ? pidx_table[vertex] : -1;
        // Built before the part number is checked, because the error message quotes the name that
        // would have been read.
        const std::string path = score_grid_file_name(params, image_no, part);
        if (part < 0)
            throw FitError("part " + std::to_string(k) + " (model vertex " +
                           std::to_string(vertex) + ") has no score-grid file for this object "
                           "class; it would read '" + path + "'");
        std::vector<std::vector<FloatGrid2>> score_grid;
        FloatGrid4 Ti2, T2g;
        // A lookup searches forward from the file's position: each variable is looked up in a
        // file opened anew, so that the three may be stored in any order.
        try {
            {
                CxdPtr f = open_score_grid(path);
                corvex_io::cxd_load_multi_array_vec2(f.get(), "cell_scoregrid", score_grid);
            }
            {
                CxdPtr f = open_score_grid(path);
                take(Ti2, corvex_io::cxd_load_multi_array<FloatGrid4>(f.get(), "transform_Ti2"));
            }
            {
                CxdPtr f = open_score_grid(path);
                take(T2g, corvex_io::cxd_load_multi_array<FloatGrid4>(f.get(), "transform_T2g"));
            }
        } catch (const vision::CheckFailure& e) {
            bad_file(path, (e.reason().empty() ? "" : e.reason() + " ") + "(check failed: " +
                               e.condition() + ")");
        } catch (const std::bad_alloc&) {
            out_of_memory_reading("score-grid file", path);
        }
        // The file must hold all part scales, not just the window, because the grids are indexed
        // by the absolute scale number s.
        if (static_cast<int>(score_grid.size()) != params.NO_OF_SCALES)
            bad_file(path, "check failed: (int)score_grid.size() == params.NO_OF_SCALES (it "
                           "holds " + std::to_string(score_grid.size()) +
                           " part scales, NO_OF_PART_SCALES: is " +
                           std::to_string(params.NO_OF_SCALES) + ")");
        for (std::size_t s = 0; s < score_grid.size(); ++s)
            if (static_cast<int>(score_grid[s].size()) != params.NO_OF_ROTATIONS)
                bad_file(path, "check failed: (int)score_grid[" + std::to_string(s) +
                                   "].size() == params.NO_OF_ROTATIONS (it holds " +
                                   std::to_string(score_grid[s].size()) +
                                   " rotations, NO_OF_ROTATIONS is " +
                                   std::to_string(params.NO_OF_ROTATIONS) + ")");
        check_transforms(Ti2, "transform_Ti2", params, path);
        check_transforms(T2g, "transform_T2g", params, path);

        for (int j = 0; j < to_load; ++j) {
            const int s = start + j;
            boost_math::double_matrix A, B;
            multi_array_op::array_to_matrix(Ti2[s][0], A);
            multi_array_op::array_to_matrix(T2g[s][0], B);
            // Matrix order matters: applied to a column vector, this product uses the T2g matrix
            // first and the Ti2 matrix second.
            const boost_math::double_matrix T = boost::numeric::ublas::prod(A, B);
            FloatGrid2 image_grid(boost::extents[height][width]);
            try {
                multi_array_op::transform_grid_fixed_size(score_grid[s][0], image_grid, T, 0.0f,
                                                          multi_array_op::TM_BILINEAR);
            } catch (const vision::CheckFailure& e) {
                bad_file(path, "the transform of part scale " + std::to_string(s) +
                                   " cannot map the grid into the image (check failed: " +
                                   e.condition() + ")");
            }
            // Copies height * width values, 307200 for a 640 x 480 image, so maps of different
            // parts can be compared pixel by pixel at the same index.
            score_maps[k].scale[j].rotation[0].pixel.assign(
                image_grid.data(), image_grid.data() + image_grid.num_elements());
        }
    }
}
