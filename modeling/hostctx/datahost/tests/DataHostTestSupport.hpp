// Shared by the tests of libdatahost (beside what libhostctx's tests share): cells and pairs of
// host arrays, rows of the library's table called from inside a host call, and the unit
// registry the tests' process runs.
#ifndef DATA_MANAGER_TESTS_DATAHOSTTESTSUPPORT_HPP
#define DATA_MANAGER_TESTS_DATAHOSTTESTSUPPORT_HPP

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "corvex/cxe.h"
#include "hostctx/tests/HostCtxTestSupport.hpp"

extern "C" cxeGatewayFcn* QueryKQFcns_dm_kqi();
extern "C" KqFcnTable* QueryKQFcnTable_dm_kqi();

namespace datahost_test {

using namespace hostctx_test;
namespace interp = corvex_standin::interp;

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
inline std::vector<std::string> textsOf(cxArray const* a) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; a && cxIsCell(a) && k < cxGetNumberOfElements(a); ++k)
        texts.push_back(textOf(cxGetCell(a, k)));
    return texts;
}
inline std::vector<std::size_t> shapeOf(cxArray const* a) { return {cxGetM(a), cxGetN(a)}; }

// An empty registry file in the folder folder/sub (made), whose path is returned.
inline std::string registryFile(TempFolder const& temp, std::string const& sub, std::string const& name) {
    return temp.file(sub + "/" + name + ".qs", "% unit registry\n");
}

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
        registryFile(registries, "units", "pm_test_units");
        scriptRegistries({registries.str() + "/units"}, "pm_test_units",
                         [](int, cxArray**, int, cxArray**) { defineTestUnits(); });
    }

    TempFolder registries;
};

inline bool near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

}  // namespace datahost_test

#endif
