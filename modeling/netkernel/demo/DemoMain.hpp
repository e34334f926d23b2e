// The command line and the failure ending the kernel's demos share: --help prints the usage on
// standard output (status 0), any other argument is refused by name with the usage on standard
// error (2), and a family or build exception that escapes the demo ends it with its id (1).
#ifndef NETKERNEL_DEMO_DEMOMAIN_HPP
#define NETKERNEL_DEMO_DEMOMAIN_HPP

#include <cstdio>

#include "coreutil/DemoCommandLine.hpp"
#include "coreutil/Exception.hpp"
#include "netkernel/network/BuildException.hpp"

namespace netkernel_demo {

// The demo's status: demo() after a command line without arguments.
template <class Demo>
int runDemo(int argc, char** argv, char const* name, char const* usage, Demo demo) {
    int const status = pmu::demoCommandLine(argc, argv, name, usage);
    if (status >= 0) return status;
    try {
        return demo();
    } catch (pmu::Exception const& e) {
        std::fprintf(stderr, "error %s: %s\n", e.id(), e.message());
        return 1;
    } catch (network_engine::BuildException* e) {
        for (unsigned long i = 0; i < e->getNurAderuzides(); ++i)
            std::fprintf(stderr, "build error %s\n", e->getException(i)->getId().c_str());
        network_engine::Base::destroy(e);
        return 1;
    }
}

}  // namespace netkernel_demo

#endif
