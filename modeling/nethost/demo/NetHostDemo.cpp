// Shows libnethost as the host sees it: the library loaded by module name into the test host,
// its function table checked, row 6's reserved names printed, row 3's clear run, a sparse
// system solved through two of its linear-algebra records, and the spring-mass-damper test
// system made into a "Dae" through "dae", kept by row 4 under a name and found again by
// nek_lookup_dae.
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
#include "corvex_standin/obd.hpp"
#include "hostctx/demo/HostDemoMain.hpp"
#include "nethost/linalg/demo/LinearAlgebraDemo.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/nettest/NeSpringMassDamper.h"

namespace {

namespace cxe = corvex_standin::cxe;
using corvex_standin::cx::textOf;

// Rows of the table, counted from 1.
enum Row { ClearAll = 3, DaeRegistry = 4, ReservedNames = 6 };

void check(cxe::CallResult const& r) {
    if (!r.ok())
        throw std::runtime_error(r.outcome() == cxe::CallResult::Outcome::HostError
                                     ? r.error().id + ": " + r.error().message
                                     : r.foreign());
}

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;
OBInterface* objectOf(cxArray const* handle) { return static_cast<OBInterface*>(cxGetObjects(handle)[0]); }
double scalar(cxArray const* a) {
    double d = 0;
    cxConvertBufferToType(&d, cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), 1);
    return d;
}

// The test system wrapped for the host as C callers do, its DAE made by "dae"(SolverParameters,
// "sparse", false), its sizes, its variables and XP0 at their initial values.
int printDae(cxe::Host& host, void* module) {
    using ToArray = cxArray* (*)(NeDynamicSystem*);
    auto const toArray = reinterpret_cast<ToArray>(dlsym(module, "ne_dynamic_system_to_cxarray"));
    if (!toArray) throw std::runtime_error("libnethost has no dynamic-system export");
    namespace obd = corvex_standin::obd;
    NeAllocator* allocator = ne_default_allocator();
    NeDynamicSystem* ds = create_spring_mass_damper_system(allocator, nullptr);
    int status = 1;
    {
        Owned system = own(toArray(ds));
        Owned parameters = own(obd::handleOf(obd::construct("RozizarAdizir.SolverParameters", {})));
        OBInterface::dispose(objectOf(parameters.get()));
        Owned sparse = own(cxCreateString("sparse"));
        Owned profiling = own(cxCreateLogicalScalar(false));
        std::vector<cxArray*> made = obd::invoke(objectOf(system.get()), "dae",
                                                 {parameters.get(), sparse.get(), profiling.get()});
        Owned dae = own(made.at(0));
        OBInterface* d = objectOf(dae.get());
        std::printf("the spring-mass-damper system's Dae:");
        for (char const* size : {"NumStates", "NumDifferentialStates", "NumInputs", "NumOutputs", "NumConstraints"})
            std::printf(" %s %g", size, scalar(own(obd::get(d, size)).get()));
        std::printf("\n");
        Owned variables = own(obd::get(d, "VariableData"));
        Owned x0 = own(cxCreateDoubleMatrix(cxGetNumberOfElements(variables.get()), 1, cxREAL));
        for (std::size_t k = 0; k < cxGetNumberOfElements(variables.get()); ++k) {
            double const ic = scalar(cxGetField(variables.get(), k, "ic"));
            cxGetPr(x0.get())[k] = ic;
            std::printf("  VariableData(%zu): path %s, index %g, ic %g\n", k + 1,
                        textOf(cxGetField(variables.get(), k, "path")).c_str(),
                        scalar(cxGetField(variables.get(), k, "index")), ic);
        }
        std::vector<cxArray*> in = obd::invoke(d, "inputs", {});
        Owned input = own(in.at(0));
        obd::set(objectOf(input.get()), "X", x0.get());
        std::vector<cxArray*> out = obd::invoke(d, "XP0", {input.get()});
        Owned xp0 = own(out.at(0));
        std::printf("  XP0 at the initial state:");
        for (std::size_t k = 0; k < cxGetNumberOfElements(xp0.get()); ++k) std::printf(" %g", cxGetPr(xp0.get())[k]);
        std::printf("\n");
        // k = 10, m = 1, b = 3 from x0 = 0.1, v0 = 0: XP0 = [v0, (-k x0 - b v0) / m].
        status = cxGetNumberOfElements(xp0.get()) == 2 && cxGetPr(xp0.get())[0] == 0 &&
                         cxGetPr(xp0.get())[1] == -1.0 ? 0 : 1;

        // Row 4 keeps the DAE under a name; C code finds its record by that name until a clear.
        using Lookup = NeDae* (*)(char const*);
        auto const lookup = reinterpret_cast<Lookup>(dlsym(module, "nek_lookup_dae"));
        Owned name = own(cxCreateString("smd"));
        check(host.call(DaeRegistry - 1, 1, {name.get(), dae.get()}));
        NeDae* found = lookup ? lookup("smd") : nullptr;
        std::printf("row 4 keeps it as \"smd\"; nek_lookup_dae(\"smd\") finds the record: %s (NumStates %u)\n",
                    found == objectOf(dae.get())->getObject() ? "yes" : "no", found ? found->NumStates : 0u);
        check(host.call(ClearAll - 1, 0));
        std::printf("after row 3 nek_lookup_dae(\"smd\") finds %s\n", lookup && lookup("smd") ? "a record" : "nothing");
        if (!found || found != objectOf(dae.get())->getObject() || lookup("smd")) status = 1;
    }
    allocator->mFreeFcn(allocator, ds);
    return status;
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
    int const made = printDae(host, module);
    dlclose(module);
    if (solved != 0 || made != 0) return 1;

    return cxGetNumberOfElements(cell) == 23 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_demo\n"
        "Loads libnethost into the test host by its module name ne_kqi, prints the reserved\n"
        "names of row 6, runs the clear of row 3 and solves a sparse system through the\n"
        "UMFPACK and the dense LU records, printing their residuals, and makes the\n"
        "spring-mass-damper test system's DAE, printing its sizes, variables and XP0.\n"
        "Exit status: 0 when every step gives what it should; 1 when one does not; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    return hostctx_demo::runHostDemo(argc, argv, "pm_nethost_demo", usage, run);
}
