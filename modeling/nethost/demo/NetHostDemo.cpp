// Shows libnethost as the host sees it: the library loaded by module name into the test host,
// its function table checked, row 6's reserved names printed, row 3's clear run and a sparse
// system solved through two of its linear-algebra records.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "nethost/linalg/demo/LinearAlgebraDemo.hpp"
#include "hostctx/demo/HostDemoMain.hpp"

namespace {

namespace cxe = corvex_standin::cxe;
using corvex_standin::cx::textOf;

// Rows of the table, counted from 1.
enum Row { ClearAll = 3, ReservedNames = 6 };

void check(cxe::CallResult const& r) {
    if (!r.ok())
        throw std::runtime_error(r.outcome() == cxe::CallResult::Outcome::HostError
                                     ? r.error().id + ": " + r.error().message
                                     : r.foreign());
}

int run() {
    cxe::Host host(NETHOST_LIBRARY_PATH, "ne_kqi");
    std::printf("libnethost loaded as ne_kqi: %zu rows\n", host.rowCount());
    if (host.rowCount() != 21) return 1;

    cxe::CallResult names = host.call(ReservedNames - 1, 1);
    check(names);
    cxArray const* cell = names.output(0);
    std::printf("row 6, the names schema items may not take (%zu x %zu):\n", cxGetM(cell), cxGetN(cell));
    for (std::size_t k = 0; k < cxGetNumberOfElements(cell); ++k)
        std::printf("  %s\n", textOf(cxGetCell(cell, k)).c_str());

    check(host.call(ClearAll - 1, 0));
    std::printf("row 3, clear all: done\n");

    // The linear-algebra records, taken from the module the host loaded: one sparse system
    // solved through the UMFPACK and the dense LU record, each with its residual.
    void* module = dlopen(NETHOST_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!module) throw std::runtime_error("libnethost is not loaded");
    using Getter = NeLinearAlgebra* (*)();
    auto const sparse = reinterpret_cast<Getter>(dlsym(module, "nek_get_umfpack_linear_algebra"));
    auto const full = reinterpret_cast<Getter>(dlsym(module, "nek_get_lapack_linear_algebra"));
    if (!sparse || !full) throw std::runtime_error("libnethost has no linear-algebra records");
    int const solved = network_engine::print_linear_algebra_demo(stdout, sparse(), full());
    dlclose(module);
    if (solved != 0) return 1;

    return cxGetNumberOfElements(cell) == 23 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_demo\n"
        "Loads libnethost into the test host by its module name ne_kqi, prints the reserved\n"
        "names of row 6, runs the clear of row 3 and solves a sparse system through the\n"
        "UMFPACK and the dense LU records, printing their residuals.\n"
        "Exit status: 0 when every step gives what it should; 1 when one does not; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    return hostctx_demo::runHostDemo(argc, argv, "pm_nethost_demo", usage, run);
}
