// The command line of the demonstration programs that take no arguments: --help prints the
// usage on standard output, any other argument is refused by name with the usage on standard
// error.
#ifndef CORE_UTIL_DEMOCOMMANDLINE_HPP
#define CORE_UTIL_DEMOCOMMANDLINE_HPP

#include <cstdio>
#include <cstring>

namespace pmu {

// The status to end with (0 after --help, 2 for any other argument), or -1 when the command
// line is empty and the demonstration is to run.
inline int demoCommandLine(int argc, char** argv, char const* name, char const* usage) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", name, argv[1], usage);
        return 2;
    }
    return -1;
}

}  // namespace pmu

#endif
