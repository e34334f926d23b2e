/*
 * Checks how score grids are read from file and resampled into maps of image size. write_file()
 * makes a small grid file whose values encode scale, row and column, so a sampled pixel shows
 * where it came from; load_error() runs load_score_maps on it, fills maps and turns a FitError
 * into its text. The tests share one file path and rewrite the file between steps, so the order of
 * steps within a test matters. The error tests compare the messages closely, because these have to
 * name the file and the reason.
 */
#include "partdetect/testsupport/PartTestSupport.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ScoreMaps.hpp"

#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/FloatGrid.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ScoreMapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = partdetect_test::scratch_dir() + "/";
        params = Parameters();
        // The file is expected to hold two scales of which one is loaded, so the start of the
        // window decides which one is seen.
        params.NO_OF_SCALES = 2;
        params.NO_OF_PART_SCALES_TO_LOAD = 1;
        params.NO_OF_ROTATIONS = 1;
        std::snprintf(params.SCOREMAP_LOCATION, sizeof params.SCOREMAP_LOCATION, "%s",
                      dir.c_str());
        make_pidx_table(0, pidx);
        edge_ends part;
        // The model vertex is 16, but the file is named after the number pidx gives for it, 18.
        part.end_a = part.end_b = 16;  // score-grid part 18
        parts.push_back(part);
    }

    // Grid of scale s: 4 rows x 5 columns holding 100 s + 10 y + x. Ti2 shifts by (2, 1), T2g
    // scales by 2, so grid cell (x, y) lies at image pixel (2 x + 2, 2 y + 1).
    void write_file(int scales, bool with_t2g = true, const char* mode = "wz") {
        std::vector<std::vector<FloatGrid2>> cells(scales);
        FloatGrid4 Ti2(boost::extents[scales][1][3][3]), T2g(boost::extents[scales][1][3][3]);
        for (int s = 0; s < scales; ++s) {
            FloatGrid2 g(boost::extents[4][5]);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) g[y][x] = 100.0f * s + 10.0f * y + x;
            cells[s].push_back(g);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    Ti2[s][0][i][j] = i == j ? 1.0f : 0.0f;
                    // T2g acts first and Ti2 second: cell (4, 3) goes to (8, 6) and then to (10,
                    // 7). In the other order the shift would be doubled as well.
                    T2g[s][0][i][j] = i == j ? (i < 2 ? 2.0f : 1.0f) : 0.0f;
                }
            Ti2[s][0][0][2] = 2.0f;
            Ti2[s][0][1][2] = 1.0f;
        }
        CXDFile* f = corvex_io::cxd_open(QString::fromStdString(file()), mode);
        ASSERT_NE(f, nullptr);
        corvex_io::cxd_save_multi_array_vec2(f, "cell_scoregrid", cells);
        // The variables are written in the order in which the loader looks for them; its messages
        // place transform_T2g after transform_Ti2.
        corvex_io::cxd_save_multi_array(f, "transform_Ti2", Ti2);
        if (with_t2g) corvex_io::cxd_save_multi_array(f, "transform_T2g", T2g);
        corvex_io::cxd_close(f);
    }

    // Has to agree with score_grid_file_name for image 3 and part 18, which the first test checks.
    std::string file() const { return dir + "imgidx3-pidx18-o0-scoregrid.cxd"; }

    // Returns "(no error)" on success, so a test can compare one string either way. The maps are
    // 12 x 10 pixels. Both paths end the capture, so calls may follow one another.
    std::string load_error(int start = 1) {
        ::testing::internal::CaptureStdout();
        try {
            load_score_maps(params, 3, parts, pidx, start, 12, 10, maps);
        } catch (const FitError& e) {
            ::testing::internal::GetCapturedStdout();
            return e.what();
        }
        ::testing::internal::GetCapturedStdout();
        return "(no error)";
    }

    std::string dir;
    Parameters params;
    int pidx[64];
    std::vector<edge_ends> parts;
    std::vector<SCALES> maps;
};

TEST_F(ScoreMapFiles, GridsAreResampledBilinearlyIntoTheImage) {
    write_file(2);
    EXPECT_EQ(score_grid_file_name(params, 3, 18), file());
    // Loads the maps as well as checking for an error, so it has to come before maps is read.
    ASSERT_EQ(load_error(1), "(no error)");
    ASSERT_EQ(maps.size(), 1u);
    ASSERT_EQ(maps[0].scale.size(), 1u);
    ASSERT_EQ(maps[0].scale[0].rotation.size(), 1u);
    const std::vector<float>& px = maps[0].scale[0].rotation[0].pixel;
    ASSERT_EQ(px.size(), 120u);
    // Rows of 12 pixels, 120 in all.
    auto at = [&](int x, int y) { return px[y * 12 + x]; };
    EXPECT_FLOAT_EQ(at(2, 1), 100) << "cell (0, 0) of file scale 1";
    EXPECT_FLOAT_EQ(at(3, 1), 100.5);
    EXPECT_FLOAT_EQ(at(4, 3), 111);
    // Pixel (3, 2) lies at cell (0.5, 0.5), the mean of 100, 101, 110 and 111.
    EXPECT_FLOAT_EQ(at(3, 2), 105.5);
    EXPECT_FLOAT_EQ(at(10, 7), 134) << "the last cell itself";
    // Pixel 11 would be cell 4.5, and there is no column 5 to blend with, so it stays 0 instead of
    // repeating the last value.
    EXPECT_FLOAT_EQ(at(11, 7), 0) << "beyond the last column";
    EXPECT_FLOAT_EQ(at(0, 0), 0) << "outside the grid";
}

TEST_F(ScoreMapFiles, WindowStartSelectsTheFileScale) {
    write_file(2, true, "w");
    params.NO_OF_PART_SCALES_TO_LOAD = 2;
    params.NO_OF_ROTATIONS = 1;
    ASSERT_EQ(load_error(0), "(no error)");
    // Loaded scale k comes from file scale start + k. Cell (0, 0) holds 100 times the file scale,
    // so a start of 0 gives 0 and 100; the start of 1 above gave 100 for the first loaded scale.
    EXPECT_FLOAT_EQ(maps[0].scale[0].rotation[0].pixel[1 * 12 + 2], 0);
    EXPECT_FLOAT_EQ(maps[0].scale[1].rotation[0].pixel[1 * 12 + 2], 100);
}

TEST_F(ScoreMapFiles, BadFilesAreNamed) {
    EXPECT_EQ(load_error(), "cannot open score-grid file '" + file() +
                                "': it does not exist (check failed: f != 0)");
    // A folder under the file's own name also fails to open, but the message has to tell this
    // apart from a path that does not exist. It must be removed again before a file can be written
    // there.
    std::filesystem::create_directory(file());
    EXPECT_EQ(load_error(), "cannot open score-grid file '" + file() +
                                "': it is a folder, not a file (check failed: f != 0)");
    std::filesystem::remove(file());
    // Three scales against NO_OF_SCALES = 2: both numbers appear in the message.
    write_file(3);
    EXPECT_EQ(load_error(),
              "score-grid file '" + file() +
                  "': check failed: (int)score_grid.size() == params.NO_OF_SCALES (it holds 3 "
                  "part scales, NO_OF_PART_SCALES: is 2)");
    write_file(2, false);
    const std::string missing = load_error();
    EXPECT_EQ(missing, "score-grid file '" + file() +
                           "': the file has no variable transform_T2g after transform_Ti2 "
                           "(check failed: false && \"variable not found or could not open "
                           "file\")");
    // A file cut short: the reader's stop is reported as damage, not as a missing variable.
    write_file(2, true, "w");
    // Cutting 20 bytes off the end hits transform_T2g, the variable written last, and leaves the
    // ones before it readable.
    std::filesystem::resize_file(file(), std::filesystem::file_size(file()) - 20);
    EXPECT_NE(load_error().find("': the file is damaged after the variable transform_Ti2, where "
                                "the variable transform_T2g was looked for (check failed: "),
              std::string::npos);
    // A whole file again, so that the rotation count is the one thing that does not fit.
    write_file(2);
    params.NO_OF_ROTATIONS = 2;
    EXPECT_NE(load_error().find("(int)score_grid[0].size() == params.NO_OF_ROTATIONS"),
              std::string::npos);
    // Put back so that the next failure comes from the part alone. The message names the position
    // in the part list, 0, as well as the vertex.
    params.NO_OF_ROTATIONS = 1;
    parts[0].end_a = parts[0].end_b = 33;  // a car wheel rim vertex: no score-grid part
    EXPECT_NE(load_error().find("part 0 (model vertex 33) has no score-grid file"),
              std::string::npos);
}

// A 50-byte file whose cell of 2^40 x 0 holds no grid is refused at once, naming the file,
// instead of growing 2^40 empty rows.
TEST_F(ScoreMapFiles, AForgedEmptyCellIsRefusedWithTheFileName) {
    {
        // The 1 has to be widened before the shift, since 1 << 40 does not fit an int. With 0
        // columns the cell has no elements, which is why the file stays so small in spite of its
        // row count.
        const std::size_t dims[2] = {std::size_t(1) << 40, 0};
        cxArray* cell = cxCreateCellArray(2, dims);
        CXDFile* f = corvex_io::cxd_open(QString::fromStdString(file()), "w");
        ASSERT_NE(f, nullptr);
        // The cell is the one variable written: the load is refused on it, before the transforms
        // are needed.
        EXPECT_EQ(cxdPutVariable(f, "cell_scoregrid", cell), 0);
        corvex_io::cxd_close(f);
        // Writing the variable does not take over the array, so it is released here.
        cxDestroyArray(cell);
    }
    // 1099511627776 is 2^40. The limit on rows applies to a cell without grids, as the check N2 >
    // 0 || N1 <= kMaxRowsWithoutGrids shows.
    EXPECT_EQ(load_error(), "score-grid file '" + file() +
                                "': the cell 'cell_scoregrid' has no grids but 1099511627776 "
                                "rows, more than 65536 (check failed: N2 > 0 || N1 <= "
                                "cell_detail::kMaxRowsWithoutGrids)");
}

}  // namespace
