// The interpreter stand-in's driver of function-file modules, and the functions that stand
// for the code of protected files. Only stand-ins, tests and demos include this header.
#ifndef CORVEX_STANDIN_MODULES_HPP
#define CORVEX_STANDIN_MODULES_HPP

#include <string>
#include <vector>

#include "corvex/modules.hpp"
#include "corvex_standin/interp.hpp"

namespace corvex_standin {
namespace interp {

// The host's side of the modules of function files. open(path) resolves a file to its module
// through the constructor __constructor_lm_<extension> (found among the loaded libraries) and
// makes the file's name a host function: calling it (through "feval" or any call by name)
// loads the module when it is not loaded and calls its first function handle. "clear" with the
// file's name or path clears it (the clear hook), and the next call loads it again. Reset
// discards every module (clear hook, then the module is deleted).
class INTERP_EXPORT Modules {
public:
    // The module of the file (made on the first open of its full path); not loaded yet.
    // Throws std::runtime_error when no library supplies the constructor for the extension.
    static Mlm_file* open(const std::string& path);
    // Loads when needed, then calls the module's first function handle.
    static void call(Mlm_file* module, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs);
    static bool isLoaded(const Mlm_file* module);
    // Calls the clear hook (when loaded) and marks the module unloaded.
    static void clear(Mlm_file* module);
    // Clears and deletes every module.
    static void discardAll();
    static int loadCount(const Mlm_file* module);
};

// Registers fn as the code of the protected files (".p") named name: calling such a file runs
// fn, whatever host function of that name is defined. Reset removes them.
INTERP_EXPORT void definePcode(const std::string& name, HostFunction fn);

// The names "ne_reserved" answers (a 1 x n cell); a reset restores {"across", "through"}.
INTERP_EXPORT void setReservedNames(const std::vector<std::string>& names);

}  // namespace interp
}  // namespace corvex_standin

#endif
