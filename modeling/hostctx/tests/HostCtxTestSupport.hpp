// Shared by the tests of libhostctx: host arrays made and read in one line, the ids of family
// and host errors, temporary folders, and the library loaded into the test host.
#ifndef PMC_TESTS_HOSTCTXTESTSUPPORT_HPP
#define PMC_TESTS_HOSTCTXTESTSUPPORT_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "testutil/ErrorOf.hpp"

namespace hostctx_test {

namespace fs = std::filesystem;
using Vantrell::KqException::KqExceptionEnvelope;
using corvex_standin::hostErrorId;
using pmtest::errorOf;

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// An m x n array of class c holding values column-major.
inline cxArray* numeric(std::size_t m, std::size_t n, std::vector<double> const& values,
                        cxClassID c = cxDOUBLE_CLASS) {
    cxArray* a = cxCreateNumericMatrix(m, n, c, cxREAL);
    if (!values.empty())
        cxConvertBufferToType(cxGetData(a), c, values.data(), cxDOUBLE_CLASS, values.size());
    return a;
}
// An m x n real sparse array with room for nzmax entries: column starts jc (n + 1 of them), row
// indices ir and values pr of the stored entries.
inline cxArray* sparse(std::size_t m, std::size_t n, std::size_t nzmax, std::vector<size_t> const& jc,
                       std::vector<size_t> const& ir, std::vector<double> const& pr) {
    cxArray* a = cxCreateSparse(m, n, nzmax, cxREAL);
    std::copy(jc.begin(), jc.end(), cxGetJc(a));
    std::copy(ir.begin(), ir.end(), cxGetIr(a));
    std::copy(pr.begin(), pr.end(), cxGetPr(a));
    return a;
}
inline cxArray* row(std::vector<double> const& values) { return numeric(1, values.size(), values); }
inline cxArray* text(std::string const& s) { return cxCreateString(s.c_str()); }

inline std::vector<double> valuesOf(cxArray const* a) {
    std::vector<double> v(cxGetNumberOfElements(a));
    if (!v.empty())
        cxConvertBufferToType(v.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), v.size());
    return v;
}

using corvex_standin::cx::textOf;

using corvex_standin::interp::makeParenSubscript;
using corvex_standin::interp::makeSubscript;

// A folder of its own per test and process, removed at the end.
class TempFolder {
public:
    TempFolder() {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = fs::path(::testing::TempDir()) /
                ("hostctx_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string file(std::string const& relative, std::string const& content = "") const {
        fs::path const p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

private:
    fs::path path_;
};

// libhostctx loaded by the test host; rows are numbered from 0 (row 1 of the table is call(0)).
class HostCtxTest : public ::testing::Test {
protected:
    HostCtxTest() : host(HOSTCTX_LIBRARY_PATH, "pm_kq_context") {}

    // Calls table row `row` (counted from 1) with one output asked for.
    corvex_standin::cxe::CallResult callRow(std::size_t row, std::vector<cxArray const*> inputs) {
        return host.call(row - 1, 1, inputs);
    }
    // The id of the host error of a call, "" when it returned; a foreign escape fails the test.
    static std::string errorId(corvex_standin::cxe::CallResult const& r) {
        EXPECT_NE(r.outcome(), corvex_standin::cxe::CallResult::Outcome::ForeignException)
            << r.foreign();
        return r.ok() ? "" : r.error().id;
    }

    corvex_standin::cxe::Host host;
};

}  // namespace hostctx_test

#endif
