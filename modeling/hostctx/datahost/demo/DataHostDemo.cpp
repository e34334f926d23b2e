// Shows libdatahost as the host sees it: the library loaded by module name into the test host,
// a unit registry that the host names and the library runs, a unit defined and conversions
// asked for through the unit rows, and a "DataManager.Value" object with its display.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex/ut_output_file.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "hostctx/demo/HostDemoMain.hpp"

namespace {

namespace cxe = corvex_standin::cxe;
namespace interp = corvex_standin::interp;
namespace obd = corvex_standin::obd;
namespace fs = std::filesystem;

// Rows of the table, counted from 1.
enum Row { DefineFundamental = 1, DefineDerived = 3, Conversion = 6, Normalize = 10 };

using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;
// The new array has no owner yet. Each caller passes it to own(), to call(), or into a cell or
// struct that holds it from then on.
cxArray* text(char const* s) { return cxCreateString(s); }
cxArray* number(double v) { return cxCreateDoubleScalar(v); }

using corvex_standin::cx::textOf;

// Calls a row; the inputs are destroyed afterwards.
cxe::CallResult call(cxe::Host& host, int row, std::vector<cxArray*> inputs) {
    // Every input gets its owner before the row runs, so the arrays are destroyed on return and
    // also when the call throws.
    std::vector<Owned> held;
    for (cxArray* a : inputs) held.push_back(own(a));
    // The Row values count from 1 and the host's table from 0, so Conversion = 6 calls index 5.
    return host.call(static_cast<std::size_t>(row - 1), 1,
                     std::vector<cxArray const*>(inputs.begin(), inputs.end()));
}

// Turns a failed row into an exception: a host error becomes "id: message", any other failure the
// text of foreign().
void check(cxe::CallResult const& r) {
    if (!r.ok())
        throw std::runtime_error(r.outcome() == cxe::CallResult::Outcome::HostError
                                     ? r.error().id + ": " + r.error().message
                                     : r.foreign());
}

void printMatrix(char const* label, cxArray const* a) {
    std::printf("  %-34s [", label);
    std::size_t const m = cxGetM(a), n = cxGetN(a);
    for (std::size_t r = 0; r < m; ++r) {
        // Elements lie column by column: in a 2 x 2 matrix, row 0, column 1 is element 0 + 1 * 2 =
        // 2. The array must hold doubles.
        for (std::size_t c = 0; c < n; ++c) std::printf(c ? " %g" : "%g", cxGetPr(a)[r + c * m]);
        if (r + 1 < m) std::printf("; ");
    }
    std::printf("]\n");
}

// The unit registry the host names: one folder holding "demo_units.qs", whose function
// defines the units through the library's own rows.
void scriptRegistry(cxe::Host& host, std::string const& folder) {
    // The library makes a function handle from the folder and the name "demo_units", and a folder
    // without the registry file counts as failed. The file therefore has to exist, though the
    // units come from the function defined below.
    const std::string failed = utio::writeFile(folder + "/demo_units.qs", "% the demonstration's unit registry\n");
    if (!failed.empty()) throw std::runtime_error(failed);
    // Answers get_unit_context, which asks for two outputs: the cell of folders, then the registry
    // function's name. The folder is captured by value because the function is called after
    // scriptRegistry has returned.
    interp::definePrivate("dm_private", "dm_getunitregistries",
                          [folder](int nlhs, cxArray** plhs, int, cxArray**) {
                              plhs[0] = cxCreateCellMatrix(1, 1);
                              cxSetCell(plhs[0], 0, text(folder.c_str()));
                              if (nlhs > 1) plhs[1] = text("demo_units");
                          });
    // Runs inside get_unit_context, and its calls enter the library again through the rows. The
    // host is captured by reference and must outlive every call of this function.
    interp::define("demo_units", [&host](int, cxArray**, int, cxArray**) {
        std::printf("  the registry runs: length m, mass kg, time s, km = 1000 m, h = 3600 s\n");
        check(call(host, DefineFundamental, {text("length"), text("m")}));
        check(call(host, DefineFundamental, {text("mass"), text("kg")}));
        check(call(host, DefineFundamental, {text("time"), text("s")}));
        // Derived units come after the fundamental ones they are expressed in: km needs m, and h
        // needs s.
        check(call(host, DefineDerived, {text("km"), number(1000), text("m")}));
        check(call(host, DefineDerived, {text("h"), number(3600), text("s")}));
    });
}

// The value's display as the host prints it.
void show(OBInterface* object, char const* label) {
    std::printf("  %s:\n", label);
    // Empties the printf buffer first, so that the label stays ahead of the display even if disp
    // writes by another route.
    std::fflush(stdout);
    for (cxArray* r : obd::invoke(object, "disp", {})) cxDestroyArray(r);
}

int run() {
    cxe::Host host(DATAHOST_LIBRARY_PATH, "dm_kqi");
    std::printf("Data-manager host library \"dm_kqi\": %zu rows\n", host.rowCount());
    fs::path const folder =
        fs::temp_directory_path() / ("pm_datahost_demo_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Removes the folder on every way out of run, exceptions included. The error_code form keeps a
    // failed removal from throwing out of the destructor.
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove{folder};
    // Must come before the first row that needs units, since that row looks up the private
    // function and runs the registry.
    scriptRegistry(host, folder.string());

    // The first row that needs units makes the unit context, which runs the registry once.
    std::printf("Define the unit mph = 1 mile per hour (0.44704 m/s) through row 3\n");
    // 1609.344 / 3600 = 0.44704, the metres per second in one mile per hour.
    check(call(host, DefineDerived, {text("mph"), number(1609.344 / 3600), text("m/s")}));
    cxe::CallResult r = call(host, Conversion, {text("km"), text("m")});
    check(r);
    printMatrix("km -> m (factor, offset):", r.output(0));
    cxArray* targets = cxCreateCellMatrix(1, 2);
    cxSetCell(targets, 0, text("m/s"));
    cxSetCell(targets, 1, text("km/h"));
    // call() takes over the targets cell as well. By the definitions above, mph is 0.44704 m/s, or
    // 0.44704 * 3600 / 1000 = 1.609344 km/h.
    r = call(host, Conversion, {text("mph"), targets});
    check(r);
    printMatrix("mph -> {m/s, km/h}:", r.output(0));
    r = call(host, Normalize, {text("m*kg/s/s")});
    check(r);
    std::printf("  %-34s %s\n", "m*kg/s/s written back:", textOf(r.output(0)).c_str());

    std::printf("A DataManager.Value object: 5 km\n");
    Owned data = own(number(5));
    Owned unit = own(text("km"));
    Owned handle = own(obd::handleOf(obd::construct("DataManager.Value", {data.get(), unit.get()})));
    // A borrowed pointer: the handle keeps the object, so it must outlive each use of value.
    auto* value = static_cast<OBInterface*>(cxGetObjects(handle.get())[0]);
    show(value, "disp");
    Owned metres = own(text("m"));
    // The object holds 5 km, so asking for metres gives 5000.
    std::vector<cxArray*> v = obd::invoke(value, "value", {metres.get()});
    std::printf("  %-34s %g\n", "value(x, 'm'):", cxGetScalar(v.at(0)));
    cxDestroyArray(v.at(0));
    Owned ms = own(text("m/s"));
    std::vector<cxArray*> parts = obd::invoke(value, "cunit", {metres.get()});
    Owned inMetres = own(parts.at(0));
    show(static_cast<OBInterface*>(cxGetObjects(inMetres.get())[0]), "disp(cunit(x, 'm'))");
    try {
        // A length cannot be converted to a length per time, so this throws. Catching it here lets
        // the demonstration go on.
        obd::invoke(value, "value", {ms.get()});
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        std::printf("  value(x, 'm/s') is refused: %s\n    %s\n", e.GetIdentifier().c_str(),
                    e.GetMessage().c_str());
    }
    std::printf("A 2 x 2 value in h and an unresolved 1 x 3 one in kg\n");
    Owned grid = own(cxCreateDoubleMatrix(2, 2, cxREAL));
    double const hours[] = {0.5, 2, 1.25, 24};
    // Copied in column order, the hours form the rows [0.5 1.25] and [2 24].
    std::copy(hours, hours + 4, cxGetPr(grid.get()));
    Owned h = own(text("h"));
    Owned gridHandle = own(obd::handleOf(obd::construct("DataManager.Value", {grid.get(), h.get()})));
    show(static_cast<OBInterface*>(cxGetObjects(gridHandle.get())[0]), "disp");
    char const* fields[] = {"type", "dimension", "unit"};
    Owned record = own(cxCreateStructMatrix(1, 1, 3, fields));
    // Field numbers follow the order of fields: 0 is type, 1 dimension, 2 unit.
    cxSetFieldByNumber(record.get(), 0, 0, text("real"));
    cxArray* size = cxCreateDoubleMatrix(1, 2, cxREAL);
    cxGetPr(size)[0] = 1;
    cxGetPr(size)[1] = 3;
    // The record takes over size, which therefore gets no owner of its own.
    cxSetFieldByNumber(record.get(), 0, 1, size);
    cxSetFieldByNumber(record.get(), 0, 2, text("kg"));
    // A single struct argument selects the "DataTypeRec" constructor, which makes a value with a
    // type but no elements.
    Owned openHandle = own(obd::handleOf(obd::construct("DataManager.Value", {record.get()})));
    show(static_cast<OBInterface*>(cxGetObjects(openHandle.get())[0]), "disp");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_datahost_demo\n"
        "Loads libdatahost into the test host, lets it run a unit registry, defines a unit and\n"
        "converts km to m through its rows, then shows a DataManager.Value object and its display.\n"
        "Exit status: 0 when every step gives what it should; 1 when one does not; 2 for a\n"
        "command line it cannot use (it takes no arguments but --help).\n";
    // run returns 0 only when it reaches its end; a failed check leaves it as an exception.
    return hostctx_demo::runHostDemo(argc, argv, "pm_datahost_demo", usage, run);
}
