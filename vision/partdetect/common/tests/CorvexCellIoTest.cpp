/*
 * These tests write nested vectors of float grids to a cell array in a scratch file and read them
 * back, checking sizes, values, printed output and the conditions that stop bad calls. Most tests
 * write in an inner block, so the handle closes before the file is opened again, then call load(),
 * which reopens it and keeps what the loader printed. Layout and precision are checked with the
 * host library's own calls on one side, so that a mistake shared by writer and loader cannot
 * cancel out. Stops are observed through failed_condition, which yields the text of the condition
 * that failed.
 */
#include "partdetect/common/CorvexCellIo.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;
using partdetect_test::scratch_dir;

namespace {

// Owns an open file and hands it to FileCloser at the end of the scope. The inner blocks of the
// tests rely on this to finish writing before the same path is opened for reading.
typedef std::unique_ptr<CXDFile, corvex_io::detail::FileCloser> FilePtr;

// The value is base + 10 * row + column, so each element names its position as long as a grid has
// at most ten columns. Element (3, 6) of a 4 x 7 grid with base 0 is 36.
FloatGrid2 numbered_grid(std::size_t rows, std::size_t cols, float base) {
    FloatGrid2 g(boost::extents[rows][cols]);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < cols; ++x) g[y][x] = base + 10.0f * y + x;
    return g;
}

// Values must match exactly, without a tolerance. A failed ASSERT leaves only this helper, so the
// calling test carries on with its next grid.
void expect_equal(const FloatGrid2& a, const FloatGrid2& b) {
    ASSERT_EQ(a.shape()[0], b.shape()[0]);
    ASSERT_EQ(a.shape()[1], b.shape()[1]);
    EXPECT_TRUE(a == b);
}

}  // namespace

class CellIo : public ::testing::Test {
protected:
    void SetUp() override { file_ = scratch_dir() + "/cells.cxd"; }
    FilePtr open(const char* mode) { return FilePtr(cxdOpen(file_.c_str(), mode)); }

    // Opens the file itself, so a writing handle must be closed before the call. A failed load is
    // recorded but does not end the test, and the grids come back as they are; callers therefore
    // assert the sizes before they index.
    std::vector<std::vector<FloatGrid2>> load(const char* name) {
        FilePtr f = open("r");
        std::vector<std::vector<FloatGrid2>> grids;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(corvex_io::cxd_load_multi_array_vec2(f.get(), name, grids));
        last_stdout_ = testing::internal::GetCapturedStdout();
        return grids;
    }

    std::string file_;
    // Output of the latest load() only; each call overwrites it.
    std::string last_stdout_;
};

TEST_F(CellIo, RoundTripOfGridsOfDifferentSizes) {
    std::vector<std::vector<FloatGrid2>> grids(2);
    // Each cell has its own extents, from 2 x 3 up to 3 x 5, so a loader that took one size for
    // the whole array would fail.
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < 3; ++r) grids[s].push_back(numbered_grid(2 + s, 3 + r, 100.0f * r));
    {
        FilePtr f = open("wz");
        EXPECT_TRUE(corvex_io::cxd_save_multi_array_vec2(f.get(), "cell_scoregrid", grids));
    }
    const auto back = load("cell_scoregrid");
    ASSERT_EQ(back.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(back[s].size(), 3u);
        for (int r = 0; r < 3; ++r) expect_equal(back[s][r], grids[s][r]);
    }
    // The loader reports the extents of the cell array, 2 rows of 3 grids, and not those of a
    // single grid.
    EXPECT_NE(last_stdout_.find("extent of cell dim 0: 2\nextent of cell dim 1: 3\n"),
              std::string::npos)
        << last_stdout_;
}

// Reads the file with the host library instead of the loader: a writer and loader that both
// swapped rows and columns would still pass a round trip.
TEST_F(CellIo, HostLayoutIsRowsByColumnsColumnMajor) {
    std::vector<std::vector<FloatGrid2>> grids(1);
    grids[0].push_back(numbered_grid(4, 7, 0));
    {
        FilePtr f = open("w");
        corvex_io::cxd_save_multi_array_vec2(f.get(), "g", grids);
    }
    FilePtr f = open("r");
    const char* name = nullptr;
    corvex_io::cell_detail::ArrayPtr var(cxdGetNextVariable(f.get(), &name));
    ASSERT_TRUE(var != nullptr);
    EXPECT_STREQ(name, "g");
    ASSERT_TRUE(cxIsCell(var.get()));
    ASSERT_EQ(cxGetNumberOfDimensions(var.get()), 2u);
    EXPECT_EQ(cxGetDimensions(var.get())[0], 1u);
    EXPECT_EQ(cxGetDimensions(var.get())[1], 1u);
    const cxArray* cell = cxGetCell(var.get(), 0);
    ASSERT_TRUE(cxIsSingle(cell));
    EXPECT_EQ(cxGetDimensions(cell)[0], 4u);
    EXPECT_EQ(cxGetDimensions(cell)[1], 7u);
    const float* data = reinterpret_cast<const float*>(cxGetPr(cell));
    // Subscripts are (row, column). Row 1 of column 0 has linear index 1, which shows that the row
    // index runs fastest.
    const std::size_t subs[2] = {1, 0};
    EXPECT_EQ(cxCalcSingleSubscript(cell, 2, subs), 1u);
    EXPECT_FLOAT_EQ(data[1], grids[0][0][1][0]);  // element (1, 0)
    // Column 6 starts after 6 columns of 4 rows, at 24; row 3 makes it 27, the last of the 28
    // elements, with the value 36.
    EXPECT_FLOAT_EQ(data[4 * 6 + 3], grids[0][0][3][6]);
}

// Empty grids stand in the middle of one row and at the start of the other, so dropping one would
// shift its neighbours. The extents are compared too: 0 x 5 must not come back as 0 x 0.
TEST_F(CellIo, EmptyGridsKeepTheirPlace) {
    std::vector<std::vector<FloatGrid2>> grids(2);
    grids[0].push_back(numbered_grid(2, 2, 1));
    grids[0].push_back(FloatGrid2(boost::extents[0][5]));
    grids[0].push_back(numbered_grid(1, 3, 2));
    grids[1].push_back(FloatGrid2(boost::extents[0][0]));
    grids[1].push_back(numbered_grid(3, 1, 3));
    grids[1].push_back(numbered_grid(2, 2, 4));
    {
        FilePtr f = open("wz");
        corvex_io::cxd_save_multi_array_vec2(f.get(), "cell_scoregrid", grids);
    }
    const auto back = load("cell_scoregrid");
    ASSERT_EQ(back.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(back[s].size(), 3u) << "row " << s;
        for (int r = 0; r < 3; ++r) expect_equal(back[s][r], grids[s][r]);
    }
}

TEST_F(CellIo, DoublePrecisionCellsLoadAsFloat) {
    {
        // A 1 x 2 cell array is one row of two grids, hence the sizes 1 and 2 expected below.
        const std::size_t cell_dims[2] = {1, 2};
        cxArray* CA = cxCreateCellArray(2, cell_dims);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::size_t dims[2] = {2, 3};
            // The array is built by hand because the grids given to the writer hold floats, while
            // this case needs cells of doubles.
            cxArray* E = cxCreateNumericArray(2, dims, cxDOUBLE_CLASS, cxREAL);
            double* p = cxGetPr(E);
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t r = 0; r < 2; ++r) p[r + 2 * c] = 0.5 + i + 10.0 * r + c;
            cxSetCell(CA, i, E);  // column-major: cell (0, i)
        }
        FilePtr f = open("w");
        ASSERT_EQ(cxdPutVariable(f.get(), "cell_scoregrid", CA), 0);
        cxDestroyArray(CA);
    }
    const auto back = load("cell_scoregrid");
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(back[0][i].shape()[0], 2u);
        ASSERT_EQ(back[0][i].shape()[1], 3u);
        // Element (1, 2) of cell i was stored as 0.5 + i + 10 * 1 + 2, thus 12.5 for the first
        // cell and 13.5 for the second.
        EXPECT_FLOAT_EQ(back[0][i][1][2], 0.5f + i + 12.0f);
    }
}

TEST_F(CellIo, FindsAVariableAfterOthersAndStopsOnMissingOrWrongOnes) {
    std::vector<std::vector<FloatGrid2>> grids(1);
    grids[0].push_back(numbered_grid(2, 2, 7));
    {
        FilePtr f = open("wz");
        cxArray* scalar = cxCreateDoubleScalar(3.0);
        // Stored ahead of the grids so that the loader has to walk past another variable. It is a
        // scalar and not a cell, which serves the wrong-type case further down.
        cxdPutVariable(f.get(), "first", scalar);
        cxDestroyArray(scalar);
        corvex_io::cxd_save_multi_array_vec2(f.get(), "cell_scoregrid", grids);
    }
    const auto back = load("cell_scoregrid");
    ASSERT_EQ(back.size(), 1u);
    expect_equal(back[0][0], grids[0][0]);
    // The loader prints the names it meets on its way, beginning with the variable it skips.
    EXPECT_EQ(last_stdout_.substr(0, 6), "first\n");

    // A missing name, a variable of the wrong type and a null file all stop on this same
    // condition.
    const std::string not_found = "bRes && \"variable not found or could not open file\"";
    std::vector<std::vector<FloatGrid2>> out;
    {
        FilePtr f = open("r");
        testing::internal::CaptureStdout();
        EXPECT_EQ(failed_condition(
                      [&] { corvex_io::cxd_load_multi_array_vec2(f.get(), "missing", out); }),
                  not_found);
        // Google Test allows one capture of standard output at a time, so this one must end before
        // the next begins, even though its text is not needed.
        testing::internal::GetCapturedStdout();
    }
    {
        FilePtr f = open("r");
        testing::internal::CaptureStdout();
        EXPECT_EQ(failed_condition(
                      [&] { corvex_io::cxd_load_multi_array_vec2(f.get(), "first", out); }),
                  not_found);
        // The condition alone does not tell a wrong type from a missing name; the printed line
        // does.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("variable is not a cell array"),
                  std::string::npos);
    }
    EXPECT_EQ(failed_condition(
                  [&] { corvex_io::cxd_load_multi_array_vec2<FloatGrid2>(nullptr, "x", out); }),
              not_found);
}

TEST_F(CellIo, WriterChecks) {
    FilePtr f = open("w");
    std::vector<std::vector<FloatGrid2>> none;
    EXPECT_EQ(failed_condition([&] { corvex_io::cxd_save_multi_array_vec2(f.get(), "x", none); }),
              "vvA.size() > 0");
    // Row 0 has two grids and row 1 has one, so the check fails at the second row.
    std::vector<std::vector<FloatGrid2>> ragged(2);
    ragged[0].push_back(numbered_grid(1, 1, 0));
    ragged[0].push_back(numbered_grid(1, 1, 0));
    ragged[1].push_back(numbered_grid(1, 1, 0));
    EXPECT_EQ(
        failed_condition([&] { corvex_io::cxd_save_multi_array_vec2(f.get(), "x", ragged); }),
        "vvA[i1].size() == N2");
    // The data is still ragged here, yet the reported condition is the one on the file: the handle
    // is checked before the row lengths.
    EXPECT_EQ(failed_condition([&] { corvex_io::cxd_save_multi_array_vec2(nullptr, "x", ragged); }),
              "f != 0");
}

// A cell of N1 x 0 holds no grid, so the file does not bound N1: a forged count of rows is
// refused before any row is made, a plausible one still gives its empty rows.
TEST_F(CellIo, RowsOfACellWithoutGridsAreBounded) {
    // One count that must load and one, 2^40, that must be refused. The product of the dimensions
    // is 0 for both, so the array holds no cells however many rows it claims.
    for (const std::size_t rows : {std::size_t(3), std::size_t(1) << 40}) {
        {
            const std::size_t dims[2] = {rows, 0};
            corvex_io::cell_detail::ArrayPtr CA(cxCreateCellArray(2, dims));
            FilePtr f = open("wz");
            ASSERT_EQ(cxdPutVariable(f.get(), "cell_scoregrid", CA.get()), 0);
        }
        if (rows == 3) {
            const auto back = load("cell_scoregrid");
            ASSERT_EQ(back.size(), 3u);
            for (const auto& row : back) EXPECT_TRUE(row.empty());
            continue;
        }
        // load() expects success, so the refused case calls the loader directly and keeps its own
        // output vector to inspect.
        FilePtr f = open("r");
        std::vector<std::vector<FloatGrid2>> out;
        testing::internal::CaptureStdout();
        EXPECT_EQ(failed_condition([&] {
                      corvex_io::cxd_load_multi_array_vec2(f.get(), "cell_scoregrid", out);
                  }),
                  "N2 > 0 || N1 <= cell_detail::kMaxRowsWithoutGrids");
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.empty());
    }
}
