// Control of the interpreter stand-in: the host-function registry, the call log, the host path
// and the dispatcher's scripted answers. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_INTERP_HPP
#define CORVEX_STANDIN_INTERP_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvex/interp.h"

namespace corvex_standin {
namespace interp {

// A host function: fills plhs[0..] (at least one slot) or throws an envelope for a host error.
using HostFunction = std::function<void(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs)>;

// Restores the built-in functions ("feval", "str2func", "cd", "fileparts") and clears the
// defined functions, the logs, the scripted outputs and the host path. Loaded libraries stay
// loaded and module-unload listeners stay registered (libraries add them once).
void reset();

// Registers fn under name, replacing a built-in or earlier definition of that name.
void define(const std::string& name, HostFunction fn);
// Removes a name, built-ins included; calls of it then search the host path.
void undefine(const std::string& name);
bool isDefined(const std::string& name);

// One entry per inCallFcn / inCallFcnWithTrap call, found or not, nested calls included.
struct CallRecord {
    std::string name;
    int nlhs;
    int nrhs;
};
const std::vector<CallRecord>& callLog();
void clearCallLog();

// ---- Host path
// Throws std::invalid_argument for an empty folder or one holding ':'.
void setPath(const std::vector<std::string>& folders);
const std::vector<std::string>& path();
// Whether path objects get a path manager (default true).
void setPathManagerAvailable(bool available);

// ---- Scripted ".p"/".qs" functions without a registered host function
struct ScriptCall {
    std::string folder;
    std::string name;
    int nlhs;
    std::vector<std::shared_ptr<cxArray>> inputs;  // persistent deep copies
};
const std::vector<ScriptCall>& scriptCalls();
// Outputs for calls of the script `name`: each call gets deep copies of the first nlhs
// (at least one when there are any). Takes ownership of the arrays. A call asking for more
// outputs than scripted raises "Corvex:interp:TooManyOutputs".
void setScriptOutputs(const std::string& name, std::vector<cxArray*> outputs);

// ---- Modules (the dispatcher's counts other than the use count)
void setModuleSecondCount(inModule* module, int count);
void setModuleState(inModule* module, int state);
// How often the module's library has been loaded (0 for scripts).
int moduleLoadCount(const inModule* module);

}  // namespace interp
}  // namespace corvex_standin

#endif
