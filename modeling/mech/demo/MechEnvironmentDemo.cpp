// pm_mech_environment_demo: the default machine environment as its host object reports it
// through "disp", and the group and label the host's settings dialog shows for two settings.
#include <cstdio>

#include "coreutil/DemoCommandLine.hpp"
#include "corvex/cx.h"
#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex_standin/obd.hpp"
#include "mech/data/EnvironmentClasses.hpp"

namespace {

const char kUsage[] =
    "usage: pm_mech_environment_demo\n"
    "Creates a host object of class MECH.MachineEnvironment, shows it with its \"disp\" method,\n"
    "then asks the feature KinetraEnvironmentInfo for the group and label of two settings.\n"
    "Exit status: 0 on success; 1 when the class or the feature is missing; 2 for a command line\n"
    "it cannot use (it takes no arguments but --help).\n";

// Asks the host function "feature" for a struct describing one setting and prints its Group and
// Label. If the call fails or gives no struct, it prints nothing and the demo goes on.
void showInfo(const char* property) {
    cxArray* in[2] = {cxCreateString("KinetraEnvironmentInfo"), cxCreateString(property)};
    cxArray* out = nullptr;
    if (inCallFcn(1, &out, 2, in, "feature") == 0 && out && cxIsStruct(out)) {
        // Both texts start empty, so the print below has a terminated string to begin with.
        char group[128] = "", label[128] = "";
        cxGetString(cxGetField(out, 0, "Group"), group, sizeof group);
        cxGetString(cxGetField(out, 0, "Label"), label, sizeof label);
        std::printf("    %-18s group \"%s\", label \"%s\"\n", property, group, label);
    }
    // The result and both arguments belong to this function and are released on success and
    // failure alike.
    cxDestroyArray(out);
    cxDestroyArray(in[0]);
    cxDestroyArray(in[1]);
}

}  // namespace

int main(int argc, char** argv) {
    int status = pmu::demoCommandLine(argc, argv, "pm_mech_environment_demo", kUsage);
    // A negative status means the command line was accepted and the demo should run.
    if (status >= 0) return status;
    // The getter is called before the lookup by name, so the class has been requested by the time
    // it is searched for.
    if (!getMachineEnvironmentClass() || !OBApplication::getClassFromFullName("MECH.MachineEnvironment")) {
        std::fprintf(stderr, "pm_mech_environment_demo: the class MECH.MachineEnvironment is missing\n");
        return 1;
    }
    OBInterface* environment = corvex_standin::obd::construct("MECH.MachineEnvironment", {});
    cxArray* handle = corvex_standin::obd::handleOf(environment);
    OBInterface::dispose(environment);
    // What counts here is the text disp prints; its result arrays are only released. The handle is
    // destroyed after this call, not before.
    for (cxArray* result : corvex_standin::obd::invoke(environment, "disp", {})) cxDestroyArray(result);
    cxDestroyArray(handle);
    std::printf("Settings dialog texts:\n");
    showInfo("Gravity");
    showInfo("DefaultBodyColor");
    return 0;
}
