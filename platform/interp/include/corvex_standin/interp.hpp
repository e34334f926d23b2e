// Control of the interpreter stand-in: the host-function registry, the call log, the host path
// and the dispatcher's scripted answers. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_INTERP_HPP
#define CORVEX_STANDIN_INTERP_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvex/interp.h"
#include "corvex/interp_export.h"

namespace corvex_standin {
namespace interp {

// A host function: fills plhs[0..] (at least one slot) or throws an envelope for a host error.
using HostFunction = std::function<void(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs)>;

// Restores the built-in functions and the private functions' defaults, clears the defined
// functions, the logs and the scripted outputs, and restores the default host path. Loaded
// libraries stay loaded and module-unload listeners stay registered (libraries add them once).
//
// Built-in functions: "feval", "str2func", "cd", "fileparts"; "subsref" and "subsasgn" with
// "()" subscripts on numeric, logical and char arrays (never changing an input); "builtin"
// (the built-in function of a name, whatever is defined over it); "saveobj" (a plain value
// itself, an object a struct of its class name unless the object library's stand-in answers);
// "ne_corvexroot" ($CORVEX_ROOT, else the stand-ins' folder); "pmzf_blocknametovarname" and
// "pm_genvarname" (names made host variable names; the second also unique against its second
// input and each other); and the private groups below.
INTERP_EXPORT void reset();

// Makes fn the built-in function of that name (replacing the interpreter's own): reset
// restores it and "builtin" reaches it. Stand-ins above this one register theirs from their
// static initialisers.
INTERP_EXPORT void addBuiltin(const std::string& name, HostFunction fn);

// Registers fn under name, replacing a built-in or earlier definition of that name.
INTERP_EXPORT void define(const std::string& name, HostFunction fn);
// Removes a name, built-ins included; calls of it then search the host path.
INTERP_EXPORT void undefine(const std::string& name);
INTERP_EXPORT bool isDefined(const std::string& name);

// The host's subscript struct (as its "substruct" makes it): 1 x n with the fields "type" and
// "subs", one element per level (type, subs); takes the subs arrays.
INTERP_EXPORT cxArray* makeSubscript(const std::vector<std::pair<std::string, cxArray*>>& levels);
// One "()" level whose subs is a 1 x n cell of the subscripts (taken).
INTERP_EXPORT cxArray* makeParenSubscript(const std::vector<cxArray*>& subscripts);

// ---- Private functions
// The group functions "pm_private", "dm_private" and "nezf_private" take a function name and
// give a named handle (class 16) to the group's function; "feval" of the handle calls it,
// recorded in the call log as "group/name". Defaults: "pm_private": "pm_profilersupport"
// (records only); "dm_private": "dm_getunitregistries" (a 0 x 1 cell of folders and an empty
// registry name), "dm_checkwitherror" and "dm_checkwithwarning" (the value to check, input 3
// of feval(handle, function, value, ...), unchanged);
// "nezf_private": "nezf_cgsupport" (three empty texts), "nezf_ublockerrorblock" (its first
// input's text); "ne_private": "ne_runstartup", "ne_setupinfo", "ne_prefinishbuilder",
// "ne_postfinishbuilder", "ne_updatedependency" and "ne_buildimpl" (record only),
// "ne_postprocesscg" (records its texts, below), "ne_pre_dc_diagnose" and "ne_pre_transient_diagnose" (status 0, [], ""),
// "ne_linearize" (status 0, [], "", ""), "ne_computationalunits" ({"m", "s", "kg"}), and the
// three functions of compiled equation libraries below. Asking a group for a name it lacks
// raises "Corvex:interp:UndefinedFunction".
// Defining a function of a new group defines that group's function too.
INTERP_EXPORT void definePrivate(const std::string& group, const std::string& name, HostFunction fn);
INTERP_EXPORT void undefinePrivate(const std::string& group, const std::string& name);

// ---- Compiled equation libraries of library items
// Each takes a library item's info object (an object of the object library; anything else
// stands for an item without a source file):
// "ne_ismodulecurrent"(info): a logical scalar, false unless setModuleCurrent(true);
// "ne_getmodulepath"(info): the module folder (made when missing) and the item's module name;
// "ne_buildmodule"(info): gcc, run with an argument vector, compiles <folder><name>.c with the
// library entry of the run-time support (<rt>/ne_kqi_entry.c) into <folder><name>.so, linked
// against the loaded library that exports the builder interface when there is one;
// "Corvex:interp:ne_buildmodule:NoSource" without the source, ":CompileFailed" with gcc's
// output in the text when it fails.
// The default "ne_setupinfo" names the same files in "GeneratedEqnSource" and "GeneratedEqnLib".
// The folder is the one set here, else $TMPDIR/ne_modules/ (/tmp without TMPDIR), read at each
// call; the module name is moduleName of the item's "SourceFile". A reset makes modules stale
// and forgets the folder.
INTERP_EXPORT void setModuleCurrent(bool current);
INTERP_EXPORT void setModuleFolder(const std::string& folder);
// The module folder, ending in '/' (the form the C emitter takes).
INTERP_EXPORT std::string moduleFolder();
// "ne_module" for an empty path; otherwise the file name up to its first '.', cut to 40
// characters, every character other than a letter, digit or '_' made '_', "m_" in front when it
// does not begin with a letter, then '_' and eight hex digits of a hash of the whole path (two
// files of one name in different folders get different modules): "/lib/spring.ssc" gives
// "spring_" followed by the hash.
INTERP_EXPORT std::string moduleName(const std::string& sourcePath);

// One entry per inCallFcn / inCallFcnWithTrap call, found or not, nested calls included. The
// log keeps the latest calls: when it holds kCallLogLimit entries, the older half goes.
constexpr std::size_t kCallLogLimit = std::size_t(1) << 14;
struct INTERP_EXPORT CallRecord {
    std::string name;
    int nlhs;
    int nrhs;
};
INTERP_EXPORT const std::vector<CallRecord>& callLog();
INTERP_EXPORT void clearCallLog();

// ---- A bound on the work of code from anywhere (the fuzzing harness)
// While positive, interpreted code that takes more than this many steps (statements, rounds of
// loops, operators) from one entry into the interpreter raises "Corvex:interp:StepLimit"; 0,
// the default after a reset, is no bound.
INTERP_EXPORT void setStepLimit(long steps);

// ---- Host path
// Throws std::invalid_argument for an empty folder or one holding ':'.
INTERP_EXPORT void setPath(const std::vector<std::string>& folders);
INTERP_EXPORT const std::vector<std::string>& path();
// The path after a reset: the build's folder of compiled message catalogues.
INTERP_EXPORT const std::vector<std::string>& defaultPath();
// Whether path objects get a path manager (default true).
INTERP_EXPORT void setPathManagerAvailable(bool available);

// ---- Scripted ".p"/".qs" functions without a registered host function
struct INTERP_EXPORT ScriptCall {
    std::string folder;
    std::string name;
    int nlhs;
    std::vector<std::shared_ptr<cxArray>> inputs;  // persistent deep copies
};
INTERP_EXPORT const std::vector<ScriptCall>& scriptCalls();
// Outputs for calls of the script `name`: each call gets deep copies of the first nlhs
// (at least one when there are any). Takes ownership of the arrays. A call asking for more
// outputs than scripted raises "Corvex:interp:TooManyOutputs".
INTERP_EXPORT void setScriptOutputs(const std::string& name, std::vector<cxArray*> outputs);

// ---- Modules (the dispatcher's counts other than the use count)
INTERP_EXPORT void setModuleSecondCount(inModule* module, int count);
INTERP_EXPORT void setModuleState(inModule* module, int state);
// How often the module's library has been loaded (0 for scripts).
INTERP_EXPORT int moduleLoadCount(const inModule* module);

// ---- "set"
// The built-in set(handle, name, value, name, value, ...) stores each value, in order, into the
// property of that name of the object behind handle. Objects belong to an object system (the
// object library's stand-in), which installs the setter: it returns false for a handle that is
// none of its objects and raises the host error of a refused set. Without a setter that takes
// the handle: "Corvex:interp:set:InvalidHandle". Other argument errors:
// "Corvex:interp:NotEnoughInputs", "Corvex:interp:set:InvalidArguments" (a name without a
// value) and "Corvex:interp:InvalidInput" (a name that is not a character array). The setter
// stays installed across resets.
using PropertySetter =
    std::function<bool(const cxArray* handle, const std::string& name, const cxArray* value)>;
INTERP_EXPORT void setPropertySetter(PropertySetter setter);

}  // namespace interp
}  // namespace corvex_standin

#endif

// ---- Host functions around library items
#ifndef CORVEX_STANDIN_INTERP_LIBRARY_ITEMS
#define CORVEX_STANDIN_INTERP_LIBRARY_ITEMS

namespace corvex_standin {
namespace interp {

// "pm_qsfilename" (no input, one output) answers the file name set here ("" after a reset): the
// file of the host-language code that runs now. "edit"(file) and "clear"(names...) record and do
// nothing else. The private fakes "ne_setupinfo"(path, info), "ne_prefinishbuilder"(builder),
// "ne_postfinishbuilder"(finished) and "ne_updatedependency"(sub, super) record too; the default
// "ne_setupinfo" fills the info object through its properties (host "set"): "SourceFile" the path
// and "Directory" its folder (the part before the last '/', "" without one), "GeneratedEqnSource"
// and "GeneratedEqnLib" <moduleFolder()><moduleName(path)>.c and .so, plus the fields set with
// setSetupInfoField, in order of setting. Inputs that are no text and no object are passed
// over (the call is still recorded).
INTERP_EXPORT void setCurrentFileName(const std::string& name);
// Adds a field that the default "ne_setupinfo" sets after those four; the
// array is taken. A reset forgets the fields, the file name and the recorded calls.
INTERP_EXPORT void setSetupInfoField(const std::string& field, cxArray* value);

// One recorded call of those functions, by name ("pm_qsfilename", "edit", "clear",
// "ne_setupinfo", "ne_prefinishbuilder", "ne_postfinishbuilder", "ne_updatedependency"), with its
// inputs described: a text as it stands, an object as "<object ClassName>" (the class of the
// array), anything else as "<class>". "ne_postprocesscg"(files, header) of "ne_private" is
// recorded here too, the elements of its cell of file names (source, header) taking the
// cell's place: three texts.
struct INTERP_EXPORT LibraryCall {
    std::string name;
    std::vector<std::string> inputs;
};
INTERP_EXPORT const std::vector<LibraryCall>& libraryCalls();
INTERP_EXPORT void clearLibraryCalls();

}  // namespace interp
}  // namespace corvex_standin

#endif

// ---- Command distributor
#ifndef CORVEX_STANDIN_INTERP_CMDDISTRIBUTOR
#define CORVEX_STANDIN_INTERP_CMDDISTRIBUTOR

#include <cstddef>

namespace corvex_standin {
namespace interp {

// Runs the requests posted to cmddistributor::CmdDistributor::instance() so far, in the order
// posted, and drops them; the test host runs them after each of its calls. Requests that
// these post wait for the next run. A request that raises a host error (or any exception) is
// recorded in requestFailures and the next one runs. Returns how many ran. A reset drops the
// queue unrun.
INTERP_EXPORT int runPendingRequests();
INTERP_EXPORT std::size_t pendingRequests();
// Requests posted since the last reset.
INTERP_EXPORT long postedRequests();
// The command texts of the requests that ran (the stand-in interprets none of them).
INTERP_EXPORT const std::vector<std::string>& requestCommands();
INTERP_EXPORT const std::vector<std::string>& requestFailures();

}  // namespace interp
}  // namespace corvex_standin

#endif
