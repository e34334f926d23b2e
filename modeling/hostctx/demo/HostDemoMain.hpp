// The command line and the failure ending the demos of the host libraries share: --help prints
// the usage on standard output (status 0), any other argument is refused by name (2), and a
// host error or another exception that escapes the demo is printed on standard error, led by
// the demo's name, with its id (1).
#ifndef HOSTCTX_DEMO_HOSTDEMOMAIN_HPP
#define HOSTCTX_DEMO_HOSTDEMOMAIN_HPP

#include <cstdio>
#include <exception>

#include "coreutil/DemoCommandLine.hpp"
#include "corvex/KqException.hpp"

namespace hostctx_demo {

// The demo's status: demo() after a command line without arguments.
template <class Demo>
int runHostDemo(int argc, char** argv, char const* name, char const* usage, Demo demo) {
    int const line = pmu::demoCommandLine(argc, argv, name, usage);
    if (line >= 0) return line;
    try {
        return demo();
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        std::fprintf(stderr, "%s: %s %s\n", name, e.GetIdentifier().c_str(), e.GetMessage().c_str());
    } catch (std::exception const& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    return 1;
}

}  // namespace hostctx_demo

#endif
