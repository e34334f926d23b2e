// The command line and error reporting of the visualization demonstrations that write their
// pictures into a folder: [OUTPUT-FOLDER] (default: the current folder), --help, and the
// family's and the host's errors reported by their ids.
#ifndef PM_VIS_DEMO_FOLDERDEMOMAIN_HPP
#define PM_VIS_DEMO_FOLDERDEMOMAIN_HPP

#include <cstdio>
#include <exception>
#include <string>

#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"

namespace vis_demo {

// Runs run(folder) and returns its status: 0 after --help, 2 for an unknown option or a second
// argument, 1 when run throws.
template <class Run>
int folderDemoMain(int argc, char** argv, char const* name, char const* usage, Run&& run) {
    std::string folder = ".";
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n%s", name, arg.c_str(), usage);
            return 2;
        }
        if (k > 1) {
            std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", name, arg.c_str(), usage);
            return 2;
        }
        folder = arg;
    }
    try {
        return run(folder);
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        std::fprintf(stderr, "%s: %s: %s\n", name, e.GetIdentifier().c_str(), e.GetMessage().c_str());
    } catch (const pmu::MessageException& e) {
        std::fprintf(stderr, "%s: %s: %s\n", name, e.id(), e.message());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    return 1;
}

}  // namespace vis_demo

#endif
