// The command line and the failure ending the kernel's demos share: --help prints the usage on
// standard output (status 0), any other argument is refused by name with the usage on standard
// error (2), and a family or build exception that escapes the demo ends it with its id (1).
#ifndef NETKERNEL_DEMO_DEMOMAIN_HPP
#define NETKERNEL_DEMO_DEMOMAIN_HPP

#include <cstdio>
#include <string>

#include "coreutil/Exception.hpp"
#include "netkernel/network/BuildException.hpp"

namespace netkernel_demo {

// The demo's status: demo() after a command line without arguments.
template <class Demo>
int runDemo(int argc, char** argv, char const* name, char const* usage, Demo demo) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", name, argv[1], usage);
        return 2;
    }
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
