// The unit registry of libnethost's demos: the host names one folder, whose registry script
// runs a host function that defines the units through the data manager's unit rows.
#ifndef NETHOST_DEMO_DEMOUNITS_HPP
#define NETHOST_DEMO_DEMOUNITS_HPP

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/cxe.h"
#include "corvex/ut_output_file.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"

extern "C" cxeGatewayFcn* QueryKQFcns_dm_kqi();

namespace nethost_demo {

// Calls a unit row of the data manager's table (counted from 1) as a registry does; the inputs
// are destroyed.
inline void unitRow(int row, std::vector<cxArray*> inputs) {
    std::vector<corvex_standin::cx::OwnedArray> held;
    for (cxArray* a : inputs) held.push_back(corvex_standin::cx::own(a));
    cxArray* out[1] = {nullptr};
    QueryKQFcns_dm_kqi()[row - 1](0, out, static_cast<int>(inputs.size()), const_cast<cxArray const**>(inputs.data()));
    cxDestroyArray(out[0]);
}

// The newton (kg*m/s^2), for the registry's more.
inline void defineNewton() {
    unitRow(3, {cxCreateString("N"), cxCreateDoubleScalar(1), cxCreateString("kg*m/s^2")});
}

// The registry "<demo>_units" in a folder of the demo's own below the temporary folder, which
// goes with the object: length m, mass kg and time s, then what more defines.
class DemoUnits {
public:
    explicit DemoUnits(std::string const& demo, std::function<void()> more = {})
        : fFolder((std::filesystem::temp_directory_path() / (demo + "_" + std::to_string(::getpid()))).string()) {
        namespace interp = corvex_standin::interp;
        std::string const name = demo + "_units";
        std::filesystem::create_directories(fFolder);
        const std::string failed = utio::writeFile(fFolder + "/" + name + ".qs", "% the demonstration's unit registry\n");
        if (!failed.empty()) throw std::runtime_error(failed);
        std::string const folder = fFolder;
        interp::definePrivate("dm_private", "dm_getunitregistries", [folder, name](int nlhs, cxArray** plhs, int, cxArray**) {
            plhs[0] = cxCreateCellMatrix(1, 1);
            cxSetCell(plhs[0], 0, cxCreateString(folder.c_str()));
            if (nlhs > 1) plhs[1] = cxCreateString(name.c_str());
        });
        interp::define(name, [more](int, cxArray**, int, cxArray**) {
            unitRow(1, {cxCreateString("length"), cxCreateString("m")});
            unitRow(1, {cxCreateString("mass"), cxCreateString("kg")});
            unitRow(1, {cxCreateString("time"), cxCreateString("s")});
            if (more) more();
        });
    }
    ~DemoUnits() {
        std::error_code ec;
        std::filesystem::remove_all(fFolder, ec);
    }
    DemoUnits(DemoUnits const&) = delete;
    DemoUnits& operator=(DemoUnits const&) = delete;

    // Where the demo may keep files of its own.
    std::string const& folder() const { return fFolder; }

private:
    std::string fFolder;
};

}  // namespace nethost_demo

#endif
