/*
 * Tests the naming and writing of score grid files by saving known grids and reading them back
 * through the host API. Content builds grids and transforms whose values encode their indices,
 * save_scoregrid_file writes them, and read_all returns the stored variables in file order for
 * comparison with the source. The remaining checks cover inputs whose shapes disagree and a path
 * that cannot be created.
 */
#include "partdetect/partexp/ScoreGridFile.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvex/cx.h"
#include "corvex/cxd.h"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;
using partdetect_test::scratch_dir;

namespace {

// Lets ArrayPtr release an array through the API's own destroy call, since delete would not match
// how the API allocated it.
struct ArrayDeleter {
    void operator()(cxArray* a) const { cxDestroyArray(a); }
};
typedef std::unique_ptr<cxArray, ArrayDeleter> ArrayPtr;

struct Variable {
    std::string name;
    ArrayPtr array;
};

// Every variable of the file, in file order, read through the host API itself.
std::vector<Variable> read_all(const std::string& file) {
    std::vector<Variable> vars;
    CXDFile* f = cxdOpen(file.c_str(), "r");
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // A failed open gives an empty list, so the callers' ASSERT on the size stops them before they
    // index it.
    EXPECT_TRUE(f != nullptr) << file;
    if (!f) return vars;
    // The name is copied into a std::string on each pass, as the next call overwrites the pointer.
    // Each array goes straight into an ArrayPtr, so it is still readable after the file is closed.
    const char* name = nullptr;
    while (cxArray* a = cxdGetNextVariable(f, &name)) vars.push_back({name, ArrayPtr(a)});
    cxdClose(f);
    return vars;
}

std::vector<std::size_t> dims_of(const cxArray* a) {
    return std::vector<std::size_t>(cxGetDimensions(a),
                                    cxGetDimensions(a) + cxGetNumberOfDimensions(a));
}

// Input for S scales and R rotations. The score grids differ in shape from cell to cell, 2 + s
// rows by 3 + r columns, so a cell stored at the wrong (s, r) shows up in its dimensions alone.
struct Content {
    std::vector<std::vector<FloatGrid2>> grids, img_grids;
    FloatGrid4 Ti2, T2g;
    Content(int S, int R) : grids(S), img_grids(S), Ti2(boost::extents[S][R][3][3]),
                            T2g(boost::extents[S][R][3][3]) {
        for (int s = 0; s < S; ++s)
            for (int r = 0; r < R; ++r) {
                FloatGrid2 g(boost::extents[2 + s][3 + r]);
                for (std::size_t y = 0; y < g.shape()[0]; ++y)
                    for (std::size_t x = 0; x < g.shape()[1]; ++x) g[y][x] = s + 0.1f * r + y * x;
                grids[s].push_back(g);
                // Image grids have one fixed shape, 6 by 8, unlike any score grid of the sizes
                // used here, so the two cell variables cannot be confused.
                img_grids[s].push_back(FloatGrid2(boost::extents[6][8]));
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        // One decimal digit per index makes every element distinct: s=1, r=2, a=0,
                        // b=2 gives 1202. Swapped axes therefore change the values read back.
                        Ti2[s][r][a][b] = 1000.0f * s + 100.0f * r + 10.0f * a + b;
                        // The negated copy tells the two transforms apart if they are written
                        // under each other's names.
                        T2g[s][r][a][b] = -Ti2[s][r][a][b];
                    }
            }
    }
};

}  // namespace

TEST(ScoreGridFileName, NumbersWithoutPadding) {
    EXPECT_EQ(scoregrid_file_name("/s", 12, 3, false).toStdString(),
              "/s/imgidx12-pidx3-o0-scoregrid.cxd");
    EXPECT_EQ(scoregrid_file_name("dir/x", 0, 35, true).toStdString(),
              "dir/x/imgidx0-pidx35-o1-scoregrid.cxd");
}

TEST(ScoreGridFile, VariablesShapesAndElementOrder) {
    const std::string file = scratch_dir() + "/imgidx0-pidx1-o0-scoregrid.cxd";
    const int S = 2, R = 3;
    const Content c(S, R);
    save_scoregrid_file(QString::fromStdString(file), c.grids, &c.img_grids, c.Ti2, c.T2g);

    const std::vector<Variable> vars = read_all(file);
    // Fatal, because the code below indexes vars[0] to vars[3].
    ASSERT_EQ(vars.size(), 4u);
    EXPECT_EQ(vars[0].name, "cell_scoregrid");
    EXPECT_EQ(vars[1].name, "cell_img_scoregrid");
    EXPECT_EQ(vars[2].name, "transform_Ti2");
    EXPECT_EQ(vars[3].name, "transform_T2g");

    for (int v = 0; v < 2; ++v) {
        const cxArray* cells = vars[v].array.get();
        ASSERT_TRUE(cxIsCell(cells));
        EXPECT_EQ(dims_of(cells), (std::vector<std::size_t>{2, 3}));
    }
    // Cell (s, r) of the score grids: rows x columns, y fastest.
    const cxArray* cells = vars[0].array.get();
    for (std::size_t s = 0; s < (std::size_t)S; ++s)
        for (std::size_t r = 0; r < (std::size_t)R; ++r) {
            const std::size_t subs[2] = {s, r};
            const cxArray* g = cxGetCell(cells, cxCalcSingleSubscript(cells, 2, subs));
            ASSERT_TRUE(cxIsSingle(g));
            EXPECT_EQ(dims_of(g), (std::vector<std::size_t>{2 + s, 3 + r}));
            const float* p = reinterpret_cast<const float*>(cxGetPr(g));
            const std::size_t rows = 2 + s;
            // Element y=1, x=2 in column order. For s=0, r=1 the grid is 2 by 4, so index 1 + 2 *
            // 2 = 5 must hold 0.1 + 2 = 2.1; row order would put element [1][1], 1.1, there.
            EXPECT_FLOAT_EQ(p[1 + rows * 2], c.grids[s][r][1][2]);
        }
    const cxArray* img = cxGetCell(vars[1].array.get(), 0);
    EXPECT_EQ(dims_of(img), (std::vector<std::size_t>{6, 8}));

    for (int v = 2; v < 4; ++v) {
        const cxArray* T = vars[v].array.get();
        ASSERT_TRUE(cxIsSingle(T)) << vars[v].name;
        EXPECT_EQ(dims_of(T), (std::vector<std::size_t>{2, 3, 3, 3}));
        const float* p = reinterpret_cast<const float*>(cxGetPr(T));
        const FloatGrid4& expected = v == 2 ? c.Ti2 : c.T2g;
        // The first index runs fastest in the file, while the expected array is addressed by its
        // four indices. For s=1, r=2, a=0, b=2 the offset is 1 + 2 * (2 + 3 * (0 + 3 * 2)) = 41,
        // where Ti2 holds 1202.
        for (int s = 0; s < S; ++s)
            for (int r = 0; r < R; ++r)
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        ASSERT_FLOAT_EQ(p[s + S * (r + R * (a + 3 * b))], expected[s][r][a][b]);
    }
}

// A null image grid pointer leaves the variable out instead of storing an empty one, so the
// transforms move up to positions 1 and 2. Dimensions of size 1 must survive as 1 x 1 x 3 x 3.
TEST(ScoreGridFile, OneScaleOneRotationWithoutImageGrids) {
    const std::string file = scratch_dir() + "/one.cxd";
    const Content c(1, 1);
    save_scoregrid_file(QString::fromStdString(file), c.grids, nullptr, c.Ti2, c.T2g);
    const std::vector<Variable> vars = read_all(file);
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0].name, "cell_scoregrid");
    EXPECT_EQ(dims_of(vars[0].array.get()), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(vars[1].name, "transform_Ti2");
    EXPECT_EQ(dims_of(vars[1].array.get()), (std::vector<std::size_t>{1, 1, 3, 3}));
    EXPECT_EQ(vars[2].name, "transform_T2g");
    EXPECT_EQ(dims_of(vars[2].array.get()), (std::vector<std::size_t>{1, 1, 3, 3}));
}

TEST(ScoreGridFile, Checks) {
    const std::string dir = scratch_dir();
    const Content c(2, 3);
    const Content other(1, 3);
    // Each call replaces one argument with its one-scale counterpart, so just one condition can
    // fail. The expected strings are the condition's source text, and rewording a condition in
    // save_scoregrid_file means updating them here.
    EXPECT_EQ(failed_condition([&] {
                  save_scoregrid_file(QString::fromStdString(dir + "/a.cxd"), c.grids, nullptr,
                                      other.Ti2, c.T2g);
              }),
              "(int)Ti2.shape()[0] == S && (int)Ti2.shape()[1] == R && Ti2.shape()[2] == 3 && "
              "Ti2.shape()[3] == 3");
    EXPECT_EQ(failed_condition([&] {
                  save_scoregrid_file(QString::fromStdString(dir + "/a.cxd"), c.grids, nullptr,
                                      c.Ti2, other.T2g);
              }),
              "(int)T2g.shape()[0] == S && (int)T2g.shape()[1] == R && T2g.shape()[2] == 3 && "
              "T2g.shape()[3] == 3");
    EXPECT_EQ(failed_condition([&] {
                  save_scoregrid_file(QString::fromStdString(dir + "/a.cxd"), c.grids,
                                      &other.img_grids, c.Ti2, c.T2g);
              }),
              "(int)img_grids->size() == S");
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.cxd"));  // checked before the file opens
    // A file that cannot be created is named with the system's reason.
    const partdetect_test::FailedCheck unopened = partdetect_test::failed_check([&] {
        save_scoregrid_file(QString::fromStdString(dir + "/no/such/dir/a.cxd"), c.grids, nullptr,
                            c.Ti2, c.T2g);
    });
    EXPECT_EQ(unopened.condition, "created");
    EXPECT_EQ(unopened.reason, dir + "/no/such/dir/a.cxd cannot be created: No such file or "
                                     "directory");
}
