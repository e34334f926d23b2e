// The command line and the failure ending the mechanics demos share: --help prints the usage on
// standard output (status 0), any other argument is refused with the usage on standard error
// (2), and a mechanics error that escapes the demo ends it with its message (1). Header-only.
#ifndef MECH_DEMO_MECHDEMOMAIN_HPP
#define MECH_DEMO_MECHDEMOMAIN_HPP

#include <cstdio>

#include "coreutil/DemoCommandLine.hpp"
#include "mech/data/MechErrors.hpp"

namespace mechdemo {

// The demo's status: run() after a command line without arguments.
inline int runDemo(int argc, char** argv, const char* name, const char* usage, int (*run)()) {
    const int status = pmu::demoCommandLine(argc, argv, name, usage);
    if (status >= 0) return status;
    try {
        return run();
    } catch (ErrExcept* e) {
        std::fprintf(stderr, "%s: %s\n", name, e->getMessage());
        delete e;
    } catch (PMAssertion* a) {
        delete a;
    }
    return 1;
}

}  // namespace mechdemo

#endif
