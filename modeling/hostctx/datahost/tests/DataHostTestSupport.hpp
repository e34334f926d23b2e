// Shared by the tests of libdatahost: host arrays made and read in one line, the library
// loaded into the test host, and the unit registry the tests' process runs.
#ifndef DATA_MANAGER_TESTS_DATAHOSTTESTSUPPORT_HPP
#define DATA_MANAGER_TESTS_DATAHOSTTESTSUPPORT_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/cxe.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "testutil/ErrorOf.hpp"

extern "C" cxeGatewayFcn* QueryKQFcns_dm_kqi();
extern "C" KqFcnTable* QueryKQFcnTable_dm_kqi();

namespace datahost_test {

namespace fs = std::filesystem;
namespace interp = corvex_standin::interp;
using corvex_standin::hostErrorId;
using Vantrell::KqException::KqExceptionEnvelope;

using Owned = std::unique_ptr<cxArray, void (*)(cxArray*)>;
inline Owned own(cxArray* a) { return Owned(a, cxDestroyArray); }

inline cxArray* numeric(std::size_t m, std::size_t n, std::vector<double> const& values,
                        cxClassID c = cxDOUBLE_CLASS) {
    cxArray* a = cxCreateNumericMatrix(m, n, c, cxREAL);
    if (!values.empty())
        cxConvertBufferToType(cxGetData(a), c, values.data(), cxDOUBLE_CLASS, values.size());
    return a;
}
inline cxArray* row(std::vector<double> const& values) { return numeric(1, values.size(), values); }
inline cxArray* text(std::string const& s) { return cxCreateString(s.c_str()); }
// An m x n cell of texts, given column-major.
inline cxArray* cell(std::size_t m, std::size_t n, std::vector<std::string> const& texts) {
    cxArray* c = cxCreateCellMatrix(m, n);
    for (std::size_t k = 0; k < texts.size(); ++k) cxSetCell(c, k, text(texts[k]));
    return c;
}
inline cxArray* pair(cxArray* data, cxArray* unit) {
    cxArray* c = cxCreateCellMatrix(1, 2);
    cxSetCell(c, 0, data);
    cxSetCell(c, 1, unit);
    return c;
}

inline std::vector<double> valuesOf(cxArray const* a) {
    std::vector<double> v(a ? cxGetNumberOfElements(a) : 0);
    if (!v.empty())
        cxConvertBufferToType(v.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), v.size());
    return v;
}
inline std::string textOf(cxArray const* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}
inline std::vector<std::string> textsOf(cxArray const* a) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; a && cxIsCell(a) && k < cxGetNumberOfElements(a); ++k)
        texts.push_back(textOf(cxGetCell(a, k)));
    return texts;
}
inline std::vector<std::size_t> shapeOf(cxArray const* a) { return {cxGetM(a), cxGetN(a)}; }

// A folder of its own per test and process, removed at the end.
class TempFolder {
public:
    explicit TempFolder(std::string const& tag = "") {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name() + tag;
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = fs::path(::testing::TempDir()) / ("datahost_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string file(std::string const& name) const {
        fs::path const p = path_ / name;
        std::ofstream(p) << "% unit registry\n";
        return p.string();
    }

private:
    fs::path path_;
};

// Calls row `row` (counted from 1) of the table directly, as a registry running inside a host
// call does; a host error passes.
inline void callRowInside(std::size_t row, std::vector<cxArray*> inputs) {
    std::vector<Owned> held;
    for (cxArray* a : inputs) held.push_back(own(a));
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    QueryKQFcns_dm_kqi()[row - 1](0, out, static_cast<int>(inputs.size()),
                                  const_cast<cxArray const**>(inputs.data()));
    for (cxArray* a : out) cxDestroyArray(a);
}

// The units the tests' registry defines through rows 1 and 3.
inline void defineTestUnits() {
    for (auto const& f : std::vector<std::pair<std::string, std::string>>{
             {"length", "m"}, {"mass", "kg"}, {"time", "s"}, {"temperature", "K"}, {"angle", "rad"}})
        callRowInside(1, {text(f.first), text(f.second)});
    struct Derived {
        std::string name;
        std::vector<double> conversion;
        std::string definition;
    };
    for (Derived const& d : std::vector<Derived>{
             {"km", {1000}, "m"}, {"mm", {0.001}, "m"}, {"cm", {0.01}, "m"}, {"ms", {0.001}, "s"},
             {"degC", {1, 273.15}, "K"}, {"degF", {5.0 / 9.0, 459.67 * 5.0 / 9.0}, "K"},
             {"rpm", {2 * M_PI / 60}, "rad/s"}, {"N", {1}, "kg*m/s^2"}})
        callRowInside(3, {text(d.name), row(d.conversion), text(d.definition)});
}

// Sets up the host's unit registries: dm_getunitregistries names the folders and the registry
// name; each folder's "<name>.qs" runs the host function of that name.
inline void scriptRegistries(std::vector<std::string> const& folders, std::string const& name,
                             interp::HostFunction registry) {
    interp::definePrivate("dm_private", "dm_getunitregistries",
                          [folders, name](int nlhs, cxArray** plhs, int, cxArray**) {
                              std::vector<std::string> texts(folders);
                              plhs[0] = cell(texts.size(), 1, texts);
                              if (nlhs > 1) plhs[1] = text(name);
                          });
    if (registry) interp::define(name, std::move(registry));
}

// Every test's process gets the test units from one registry, whichever test first asks for
// the unit context (once the registries have run, nobody asks the host again).
class DataHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        registryFolder.file("pm_test_units.qs");
        scriptRegistries({registryFolder.str()}, "pm_test_units",
                         [](int, cxArray**, int, cxArray**) { defineTestUnits(); });
    }

    TempFolder registryFolder{"_registry"};
};

inline bool near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

}  // namespace datahost_test

#endif
