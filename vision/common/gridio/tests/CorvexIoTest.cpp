/*
 * Checks the corvex_io loaders and writers on files in a temporary folder made anew for each test.
 * Files written by corvex_io are read back through the plain cxd calls in readRaw, and most input
 * for the loaders is built by doubles and writeRaw, so that a storage error shared by a writer and
 * its loader can't cancel itself out. Stops are observed by catching vision::CheckFailure and
 * comparing its texts, while milder failures show as false or a null handle. TearDown then
 * requires that no host array is alive, which ties every test to the ownership rules as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/Check.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "corvex/cx.h"
#include "corvex/cxd.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxd.hpp"

namespace {

using boost_math::double_matrix;
using boost_math::double_vector;
typedef boost::multi_array<float, 3> FloatGrid3;
typedef boost::multi_array<float, 4> FloatGrid4;
typedef boost::multi_array<double, 3> DoubleGrid3;

// Runs fn and turns a failed check into its condition text, so that a stop can be compared as a
// string. "(none)" means that fn returned normally; an exception of another type passes through to
// the test framework.
std::string stopText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const vision::CheckFailure& e) {
        return e.condition();
    }
    return "(none)";
}

class GridIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps the tests of this fixture apart, and the process id keeps parallel
        // runs of the binary from sharing files.
        dir_ = ::testing::TempDir() + "gridio_" + info->name() + "_" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0700);
    }
    // Runs even when an ASSERT has ended the test body early. The array count is taken before the
    // folder is removed, and each test must have destroyed or handed over its arrays by then.
    void TearDown() override {
        EXPECT_EQ(corvex_standin::cx::liveArrays(), 0) << "host arrays leaked";
        std::error_code error;
        // The overload with an error code does not throw, so a folder that can't be removed
        // becomes a test failure with its path and message.
        std::filesystem::remove_all(dir_, error);
        EXPECT_FALSE(error) << dir_ << ": " << error.message();
    }
    // An empty name gives the folder itself with a trailing slash, which the "folder" case of the
    // stop tests relies on.
    QString path(const char* name) const { return QString::fromStdString(dir_ + "/" + name); }

    // The variables of a file as the platform reads them, for checks of the stored form.
    struct Stored {
        std::string name;
        cxClassID cls;
        std::vector<size_t> dims;
        std::vector<double> data;  // in storage order
    };
    // Reads the variables in file order until cxdGetNextVariable gives null. Each array belongs to
    // this function once it is returned, so its contents are copied into a Stored before it is
    // destroyed. Single values are widened to double, which is exact, so that callers can compare
    // both classes with ==.
    static std::vector<Stored> readRaw(const QString& file) {
        std::vector<Stored> out;
        CXDFile* f = cxdOpen(file.toStdString().c_str(), "r");
        // EXPECT is used because the ASSERT macros return without a value and can't stand in a
        // function that returns a vector. The explicit return takes over that role.
        EXPECT_NE(f, nullptr);
        if (!f) return out;
        const char* name;
        while (cxArray* a = cxdGetNextVariable(f, &name)) {
            Stored s{name, cxGetClassID(a),
                     std::vector<size_t>(cxGetDimensions(a),
                                         cxGetDimensions(a) + cxGetNumberOfDimensions(a)),
                     {}};
            const size_t n = cxGetNumberOfElements(a);
            for (size_t i = 0; i < n; ++i)
                s.data.push_back(s.cls == cxSINGLE_CLASS
                                     ? static_cast<const float*>(cxGetData(a))[i]
                                     : static_cast<const double*>(cxGetData(a))[i]);
            // An array without elements may be of any class, as none of its data was read.
            if (n > 0) {
                EXPECT_TRUE(s.cls == cxSINGLE_CLASS || s.cls == cxDOUBLE_CLASS);
            }
            out.push_back(s);
            cxDestroyArray(a);
        }
        cxdClose(f);
        return out;
    }
    // Writes raw host arrays (taking them over) into a plain file.
    static void writeRaw(const QString& file, std::vector<std::pair<std::string, cxArray*>> vars) {
        CXDFile* f = cxdOpen(file.toStdString().c_str(), "w");
        // ASSERT is possible here because the function returns void. It leaves only this helper;
        // the calling test goes on.
        ASSERT_NE(f, nullptr);
        for (auto& v : vars) {
            EXPECT_EQ(cxdPutVariable(f, v.first.c_str(), v.second), 0);
            // Putting a variable does not take over the array, so it is destroyed here, and the
            // caller must not use its pointer afterwards.
            cxDestroyArray(v.second);
        }
        EXPECT_EQ(cxdClose(f), 0);
    }
    // Makes a double array that the caller owns. The values are given in storage order, first
    // index fastest: dims {2, 2} with {1, 2, 3, 4} puts 2 at (1, 0) and 3 at (0, 1). There must be
    // no more values than the dims have elements.
    static cxArray* doubles(std::vector<size_t> dims, std::vector<double> values) {
        cxArray* a = cxCreateNumericArray(dims.size(), dims.data(), cxDOUBLE_CLASS, cxREAL);
        for (size_t i = 0; i < values.size(); ++i) cxGetPr(a)[i] = values[i];
        return a;
    }

    std::string dir_;
};

TEST_F(GridIoTest, FloatGridIsStoredColumnMajorAsSingle) {
    // Each value tells its own position, row in the tens and column in the units, so a transposed
    // or shifted element shows in the comparison.
    FloatGrid2 g(boost::extents[2][3]);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) g[i][j] = float(10 * i + j);
    CXDFile* f = corvex_io::cxd_open(path("g.cxd"), "wz");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(corvex_io::cxd_save_multi_array(f, "grid", g));
    // The same grid in Fortran order with index bases 1 is the same variable.
    FloatGrid2 fortran(boost::extents[boost::multi_array_types::extent_range(1, 3)]
                                     [boost::multi_array_types::extent_range(1, 4)],
                       boost::fortran_storage_order());
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) fortran[i + 1][j + 1] = g[i][j];
    EXPECT_TRUE(corvex_io::cxd_save_multi_array(f, "fortran", fortran));
    corvex_io::cxd_close(f);

    const auto raw = readRaw(path("g.cxd"));
    ASSERT_EQ(raw.size(), 2u);
    // Both variables must be stored alike, whatever the memory order and index bases of their
    // source. The columns (0, 10), (1, 11) and (2, 12) follow one another, where a plain copy of
    // the row-major memory would give 0, 1, 2, 10, 11, 12.
    for (const auto& s : raw) {
        EXPECT_EQ(s.cls, cxSINGLE_CLASS);
        EXPECT_EQ(s.dims, (std::vector<size_t>{2, 3}));
        EXPECT_EQ(s.data, (std::vector<double>{0, 10, 1, 11, 2, 12}));
    }
    // Loading by path opens the file itself. The target type is double although the variable is
    // single, so this passes through the conversion too; 12 is exact in both.
    const DoubleGrid2 d = corvex_io::cxd_load_multi_array<DoubleGrid2>(path("g.cxd"), "grid");
    ASSERT_EQ(d.shape()[0], 2u);
    ASSERT_EQ(d.shape()[1], 3u);
    EXPECT_EQ(d[1][2], 12);
}

TEST_F(GridIoTest, FourDimensionalTransformsRoundTrip) {
    // The first two extents differ from each other and from the others, so that mixing up those
    // indices changes the result.
    const size_t e[4] = {2, 3, 3, 3};
    FloatGrid4 T(boost::extents[2][3][3][3]);
    // The digits spell the four indices: T[1][2][0][1] is 1201.5. The values are small enough for
    // float to hold them exactly, including the half.
    for (size_t s = 0; s < e[0]; ++s)
        for (size_t r = 0; r < e[1]; ++r)
            for (size_t a = 0; a < 3; ++a)
                for (size_t b = 0; b < 3; ++b) T[s][r][a][b] = float(1000 * s + 100 * r + 10 * a + b) + 0.5f;
    CXDFile* f = corvex_io::cxd_open(path("t.cxd"), "wz");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(corvex_io::cxd_save_multi_array(f, "transform_Ti2", T));
    corvex_io::cxd_close(f);

    const auto raw = readRaw(path("t.cxd"));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].cls, cxSINGLE_CLASS);
    EXPECT_EQ(raw[0].dims, (std::vector<size_t>{2, 3, 3, 3}));
    // The position formula runs the first index fastest. For T[1][2][0][1] it gives 1 + 2 * (2 + 3
    // * (0 + 3 * 1)) = 23.
    for (size_t s = 0; s < e[0]; ++s)
        for (size_t r = 0; r < e[1]; ++r)
            for (size_t a = 0; a < 3; ++a)
                for (size_t b = 0; b < 3; ++b)
                    EXPECT_EQ(raw[0].data[s + e[0] * (r + e[1] * (a + e[2] * b))], T[s][r][a][b]);

    f = corvex_io::cxd_open(path("t.cxd"), "r");
    const FloatGrid4 back = corvex_io::cxd_load_multi_array<FloatGrid4>(f, "transform_Ti2");
    corvex_io::cxd_close(f);
    // Equality of multi_arrays compares the shapes as well as the elements.
    EXPECT_TRUE(back == T);
}

TEST_F(GridIoTest, LoadersConvertBetweenSingleAndDouble) {
    // One third has no exact binary form, so its float and double values differ and the rounding
    // can be seen.
    const double third = 1.0 / 3.0;
    writeRaw(path("c.cxd"), {{"d", doubles({2, 1, 2}, {third, 2, 3, 4})}});
    const FloatGrid3 asFloat = corvex_io::cxd_load_multi_array<FloatGrid3>(path("c.cxd"), "d");
    EXPECT_EQ(asFloat[0][0][0], static_cast<float>(third));  // rounded to float
    // Index (1, 0, 1) of a 2 x 1 x 2 array lies at 1 + 2 * (0 + 1 * 1) = 3 in storage order, which
    // is the fourth value.
    EXPECT_EQ(asFloat[1][0][1], 4.0f);

    FloatGrid2 g(boost::extents[1][2]);
    g[0][0] = 0.1f;
    g[0][1] = -7.25f;
    CXDFile* f = corvex_io::cxd_open(path("s.cxd"), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(corvex_io::cxd_save_multi_array(f, "g", g));
    corvex_io::cxd_close(f);
    const DoubleGrid2 asDouble = corvex_io::cxd_load_multi_array<DoubleGrid2>(path("s.cxd"), "g");
    // The expected value is the float 0.1f widened, not the literal 0.1: the digits lost in single
    // precision do not come back on loading.
    EXPECT_EQ(asDouble[0][0], static_cast<double>(0.1f));  // exact
    EXPECT_EQ(asDouble[0][1], -7.25);
}

TEST_F(GridIoTest, ScalarsVectorsAndMatricesByPath) {
    double_vector v(3);
    v(0) = 1.5;
    v(1) = -2;
    // Far beyond the range of float, so it survives only if the vector is stored and loaded as
    // double throughout.
    v(2) = 1e300;
    double_matrix m(2, 3);
    // An eighth is exact in binary, so the elements can be compared with == after the round trip.
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j) m(i, j) = 10.0 * i + j + 0.125;

    EXPECT_TRUE(corvex_io::cxd_save_double(path("num.cxd"), "num_parts", 5));
    // The second save by path starts the file afresh instead of adding to it, which is why exactly
    // one variable with the value 7 is expected below.
    EXPECT_TRUE(corvex_io::cxd_save_double(path("num.cxd"), "num_parts", 7));  // replaces
    EXPECT_TRUE(corvex_io::cxd_save_double_vector(path("v.cxd"), "v", v));
    EXPECT_TRUE(corvex_io::cxd_save_double_matrix(path("m.cxd"), "part_dims", m));

    const auto num = readRaw(path("num.cxd"));
    ASSERT_EQ(num.size(), 1u);
    EXPECT_EQ(num[0].cls, cxDOUBLE_CLASS);
    EXPECT_EQ(num[0].dims, (std::vector<size_t>{1, 1}));
    EXPECT_EQ(num[0].data, std::vector<double>{7});
    const auto rv = readRaw(path("v.cxd"));
    // A vector of length n is stored as an n x 1 column.
    EXPECT_EQ(rv[0].dims, (std::vector<size_t>{3, 1}));
    const auto rm = readRaw(path("m.cxd"));
    EXPECT_EQ(rm[0].dims, (std::vector<size_t>{2, 3}));
    // The matrix is row-major in memory but stored column by column, so 0.125 is followed by
    // 10.125 from the second row.
    EXPECT_EQ(rm[0].data, (std::vector<double>{0.125, 10.125, 1.125, 11.125, 2.125, 12.125}));

    double value = 0;
    EXPECT_TRUE(corvex_io::cxd_load_double(path("num.cxd"), "num_parts", value));
    EXPECT_EQ(value, 7);
    // Left without a size on purpose: the loader has to set it, as it does for m2 below.
    double_vector v2;
    EXPECT_TRUE(corvex_io::cxd_load_double_vector(path("v.cxd"), "v", v2));
    ASSERT_EQ(v2.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(v2(i), v(i));
    double_matrix m2;
    EXPECT_TRUE(corvex_io::cxd_load_double_matrix(path("m.cxd"), "part_dims", m2));
    ASSERT_EQ(m2.size1(), 2u);
    ASSERT_EQ(m2.size2(), 3u);
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j) EXPECT_EQ(m2(i, j), m(i, j));
}

TEST_F(GridIoTest, WritersOnAnOpenFileKeepTheirOrderAndShapes) {
    std::vector<float> sv = {1.5f, -2.5f};
    CXDFile* f = corvex_io::cxd_open(path("open.cxd"), "wz");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(corvex_io::cxd_save_double(f, "a", 2));
    EXPECT_TRUE(corvex_io::cxd_save_double_vector(f, "v", double_vector(4, 3.0)));
    EXPECT_TRUE(corvex_io::cxd_save_double_matrix(f, "m", double_matrix(2, 5, 1.0)));
    EXPECT_TRUE(corvex_io::cxd_save_std_vector(f, "sv", sv));
    // The braces make an empty float vector. It is still written, as a 0 x 1 variable, instead of
    // being left out.
    EXPECT_TRUE(corvex_io::cxd_save_std_vector(f, "empty", {}));
    corvex_io::cxd_close(f);

    const auto raw = readRaw(path("open.cxd"));
    ASSERT_EQ(raw.size(), 5u);
    // The list is in the order of the save calls, since variables must appear in the file as they
    // were put.
    const std::vector<std::pair<const char*, std::vector<size_t>>> expected = {
        {"a", {1, 1}}, {"v", {4, 1}}, {"m", {2, 5}}, {"sv", {2, 1}}, {"empty", {0, 1}}};
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(raw[i].name, expected[i].first);
        EXPECT_EQ(raw[i].dims, expected[i].second) << raw[i].name;
        // The last two come from float vectors and stay single; the scalar, vector and matrix
        // before them are double.
        EXPECT_EQ(raw[i].cls, i >= 3 ? cxSINGLE_CLASS : cxDOUBLE_CLASS) << raw[i].name;
    }
    EXPECT_EQ(raw[3].data, (std::vector<double>{1.5, -2.5}));
    EXPECT_TRUE(raw[4].data.empty());
}

TEST_F(GridIoTest, LoadingPrintsProgressAndReadsForward) {
    // The variable between lies on the way from A to B, so the loader has to skip it.
    writeRaw(path("abc.cxd"), {{"A", doubles({1, 1}, {1})},
                               {"between", doubles({1, 1}, {2})},
                               {"B", doubles({1, 2, 1}, {3, 4})}});
    CXDFile* f = corvex_io::cxd_open(path("abc.cxd"), "r");
    ASSERT_NE(f, nullptr);
    ::testing::internal::CaptureStdout();
    const DoubleGrid2 a = corvex_io::cxd_load_multi_array<DoubleGrid2>(f, "A");
    // The search goes on from the position after A. The "next variable" line names just the first
    // variable met, here between, even though the search continues beyond it.
    const DoubleGrid3 b = corvex_io::cxd_load_multi_array<DoubleGrid3>(f, "B");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "loading variable: A\n\tnext variable: A\n\tfound variable: A\n"
              "loading variable: B\n\tnext variable: between\n\tfound variable: B\n");
    EXPECT_EQ(a[0][0], 1);
    EXPECT_EQ(b[0][1][0], 4);
    corvex_io::cxd_close(f);

    // B and then A: A lies behind the position and is not found.
    f = corvex_io::cxd_open(path("abc.cxd"), "r");
    // The result is dropped; the call only moves the file position past B.
    corvex_io::cxd_load_multi_array<DoubleGrid3>(f, "B");
    EXPECT_EQ(stopText([&] { corvex_io::cxd_load_multi_array<DoubleGrid2>(f, "A"); }),
              "false && \"variable not found or could not open file\"");
    corvex_io::cxd_close(f);
}

TEST_F(GridIoTest, LoadStopsWithTheConditionTexts) {
    // One variable for each kind of stop: grid is sound, empty has a zero extent, and ints has a
    // class that the loaders refuse.
    writeRaw(path("x.cxd"), {{"grid", doubles({2, 2}, {1, 2, 3, 4})},
                             {"empty", doubles({0, 3}, {})},
                             {"ints", cxCreateNumericMatrix(2, 2, cxINT32_CLASS, cxREAL)}});
    const QString x = path("x.cxd");
    // The same file cut short in the middle of its last record.
    {
        std::ifstream in(x.toStdString(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a case opens the file.
        std::ofstream(path("cut.cxd").toStdString(), std::ios::binary)
            << bytes.substr(0, bytes.size() - 5);
    }
    const QString cut = path("cut.cxd");
    const std::string notFound = "false && \"variable not found or could not open file\"";
    // One call that has to stop. An empty output means that the printed text is not compared,
    // whereas reason is compared in each case, so its default demands an empty reason.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string condition;
        std::string output;  // what is printed first
        std::string reason = "";
    };
    // The condition notFound covers several causes, and the reason tells them apart: at a regular
    // end it names the last variable read, in a damaged file the last one still readable. The
    // "other case" entry shows that names are compared with regard to case.
    const std::vector<Case> cases = {
        {"missing variable", [&] { corvex_io::cxd_load_multi_array<FloatGrid2>(x, "nope"); },
         notFound, "loading variable: nope\n\tnext variable: grid\n",
         "the file has no variable nope after ints"},
        {"other case", [&] { corvex_io::cxd_load_multi_array<FloatGrid2>(x, "Grid"); },
         notFound, "loading variable: Grid\n\tnext variable: grid\n",
         "the file has no variable Grid after ints"},
        {"damaged file", [&] { corvex_io::cxd_load_multi_array<DoubleGrid2>(cut, "ints"); },
         notFound, "loading variable: ints\n\tnext variable: grid\n",
         "the file is damaged after the variable empty, where the variable ints was looked for"},
        {"folder", [&] { corvex_io::cxd_load_multi_array<FloatGrid2>(path(""), "grid"); },
         "f != 0", "", path("").toStdString() + " is a folder, not a file"},
        {"null handle",
         [&] { corvex_io::cxd_load_multi_array<FloatGrid2>(static_cast<CXDFile*>(nullptr), "g"); },
         notFound, "loading variable: g\n"},
        {"wrong dimensionality", [&] { corvex_io::cxd_load_multi_array<FloatGrid4>(x, "grid"); },
         "ndim == Array::dimensionality",
         "loading variable: grid\n\tnext variable: grid\n\tfound variable: grid\n"},
        {"no data", [&] { corvex_io::cxd_load_multi_array<FloatGrid2>(x, "empty"); }, "pA != 0",
         ""},
        {"integer class", [&] { corvex_io::cxd_load_multi_array<DoubleGrid2>(x, "ints"); },
         "cxIsSingle(var) || cxIsDouble(var)", ""},
        {"file missing",
         [&] { corvex_io::cxd_load_multi_array<FloatGrid2>(path("missing.cxd"), "grid"); },
         "f != 0", "error opening " + path("missing.cxd").toStdString() + "\n",
         path("missing.cxd").toStdString() + " does not exist"},
        {"matrix as vector",
         [&] {
             // A 2 x 2 variable has no extent of 1 and can't be taken as a row or a column.
             double_vector v;
             corvex_io::cxd_load_double_vector(x, "grid", v);
         },
         "false && \"found matrix instead of vector\"", ""},
        {"cube from a missing file",
         [&] {
             // Unlike the multi_array loader by path, which stops on "f != 0" for a missing file,
             // this one gets as far as the lookup and stops there.
             std::vector<double_matrix> ms;
             corvex_io::cxd_load_double_matrices(path("missing.cxd"), "cube", ms, false);
         },
         notFound, "loading variable: cube\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        // Both texts start anew for each case, so a call that does not stop shows up as "(none)"
        // and not as the result of the case before.
        std::string text = "(none)", reason;
        try {
            c.call();
        } catch (const vision::CheckFailure& e) {
            text = e.condition();
            reason = e.reason();
        }
        // The capture is ended after the catch, so it is closed whether or not the call stopped;
        // gtest allows only one capture of stdout at a time.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(text, c.condition) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        if (!c.output.empty()) {
            EXPECT_EQ(out, c.output) << c.what;
        }
    }
}

TEST_F(GridIoTest, ShapeRulesOfTheDoubleLoaders) {
    writeRaw(path("s.cxd"), {{"row", doubles({1, 4}, {1, 2, 3, 4})}});
    writeRaw(path("one.cxd"), {{"one", doubles({1, 1}, {9})}});
    writeRaw(path("col.cxd"), {{"col", doubles({2, 1}, {5, 6})}});
    ::testing::internal::CaptureStdout();

    // The same vector serves both loads, so its size has to follow the variable, from 4 down to 1.
    // Rows are accepted as vectors just like columns.
    double_vector v;
    EXPECT_TRUE(corvex_io::cxd_load_double_vector(path("s.cxd"), "row", v));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v(3), 4);
    EXPECT_TRUE(corvex_io::cxd_load_double_vector(path("one.cxd"), "one", v));
    EXPECT_EQ(v.size(), 1u);

    // A 2 x 1 variable is no scalar. The loader reports that by false instead of a stop and leaves
    // value alone, which the start value -1 makes visible.
    double value = -1;
    EXPECT_FALSE(corvex_io::cxd_load_double(path("col.cxd"), "col", value));
    EXPECT_EQ(value, -1);

    // Starts with more matrices than the variable yields: a two-dimensional variable counts as a
    // single slice, and the old entries must go.
    std::vector<double_matrix> ms(3, double_matrix(2, 2));
    corvex_io::cxd_load_double_matrices(path("col.cxd"), "col", ms, true);
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].size1(), 2u);
    EXPECT_EQ(ms[0](1, 0), 6);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(GridIoTest, CubeIsCutAlongItsThirdIndex) {
    DoubleGrid3 cube(boost::extents[2][3][4]);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k) cube[i][j][k] = 100 * i + 10 * j + k;
    CXDFile* f = corvex_io::cxd_open(path("cube.cxd"), "wz");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(corvex_io::cxd_save_multi_array(f, "cube", cube));
    corvex_io::cxd_close(f);

    // Starts with fewer matrices than the cube has slices, so the loader has to enlarge the list.
    std::vector<double_matrix> ms(1);
    ::testing::internal::CaptureStdout();
    corvex_io::cxd_load_double_matrices(path("cube.cxd"), "cube", ms, false);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(ms.size(), 4u);
    for (const auto& m : ms) {
        EXPECT_EQ(m.size1(), 2u);
        EXPECT_EQ(m.size2(), 3u);
    }
    // Slice k holds the elements (i, j, k): ms[3](1, 2) is 123, and ms[0](0, 1) is cube[0][1][0] =
    // 10.
    EXPECT_EQ(ms[3](1, 2), cube[1][2][3]);
    EXPECT_EQ(ms[0](0, 1), 10);
}

TEST_F(GridIoTest, WritersStopOnNullHandlesAndUnwritableFiles) {
    // The parent folders do not exist, so the file can't be created.
    const QString unwritable = path("no/such/dir/x.cxd");
    FloatGrid2 g(boost::extents[1][1]);
    // The casts select the CXDFile* overload of those writers that also take a path.
    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"close", [] { corvex_io::cxd_close(nullptr); }},
        {"double", [] { corvex_io::cxd_save_double(static_cast<CXDFile*>(nullptr), "a", 1); }},
        {"vector",
         [] { corvex_io::cxd_save_double_vector(static_cast<CXDFile*>(nullptr), "a", double_vector(1)); }},
        {"matrix",
         [] { corvex_io::cxd_save_double_matrix(static_cast<CXDFile*>(nullptr), "a", double_matrix(1, 1)); }},
        {"std vector", [] { corvex_io::cxd_save_std_vector(nullptr, "a", {1.0f}); }},
        {"multi_array", [&] { corvex_io::cxd_save_multi_array(nullptr, "a", g); }},
    };
    for (const auto& s : stops) EXPECT_EQ(stopText(s.second), "f != 0") << s.first;

    // The writers by path differ here: the scalar one stops when the file can't be opened, while
    // the vector and matrix ones return false. cxd_open itself gives null and leaves the decision
    // to its caller.
    EXPECT_EQ(stopText([&] { corvex_io::cxd_save_double(unwritable, "a", 1); }),
              "false && \"could not open file\"");
    EXPECT_FALSE(corvex_io::cxd_save_double_vector(unwritable, "v", double_vector(2)));
    EXPECT_FALSE(corvex_io::cxd_save_double_matrix(unwritable, "m", double_matrix(2, 2)));
    EXPECT_EQ(corvex_io::cxd_open(unwritable, "wz"), nullptr);
    EXPECT_EQ(corvex_io::cxd_open(path("missing.cxd"), "r"), nullptr);
}

TEST_F(GridIoTest, FailedPutIsReportedAsFailure) {
    FloatGrid2 g(boost::extents[2][2]);
    CXDFile* f = corvex_io::cxd_open(path("fail.cxd"), "wz");
    ASSERT_NE(f, nullptr);
    // Makes the next put fail. The setting is used up by that one put, so it is renewed before
    // each writer, and the save of "kept" succeeds without it. Host arrays made by a failing
    // writer must still be destroyed, or the count in TearDown is off.
    corvex_standin::cxd::failPutVariableAt(1);
    EXPECT_FALSE(corvex_io::cxd_save_multi_array(f, "g", g));
    corvex_standin::cxd::failPutVariableAt(1);
    EXPECT_FALSE(corvex_io::cxd_save_double(f, "a", 1));
    corvex_standin::cxd::failPutVariableAt(1);
    EXPECT_FALSE(corvex_io::cxd_save_std_vector(f, "sv", {1.0f}));
    EXPECT_TRUE(corvex_io::cxd_save_multi_array(f, "kept", g));
    corvex_io::cxd_close(f);
    const auto raw = readRaw(path("fail.cxd"));
    // The failed puts leave no trace in the file, and the handle stays usable after them.
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].name, "kept");

    const std::vector<std::pair<const char*, std::function<bool()>>> byPath = {
        {"double", [&] { return corvex_io::cxd_save_double(path("p1.cxd"), "a", 1); }},
        {"vector",
         [&] { return corvex_io::cxd_save_double_vector(path("p2.cxd"), "v", double_vector(2)); }},
        {"matrix",
         [&] { return corvex_io::cxd_save_double_matrix(path("p3.cxd"), "m", double_matrix(2, 2)); }},
    };
    for (const auto& w : byPath) {
        // Set inside the loop because each call uses it up.
        corvex_standin::cxd::failPutVariableAt(1);
        EXPECT_FALSE(w.second()) << w.first;
    }
}

}  // namespace
