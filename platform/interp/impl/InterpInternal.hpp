// Declarations shared by the modules of the interpreter stand-in.
#ifndef CORVEX_INTERP_INTERNAL_HPP
#define CORVEX_INTERP_INTERNAL_HPP

#include <map>
#include <string>

#include "corvex/interp.h"
#include "corvex_standin/interp.hpp"

namespace interpi {

using corvex_standin::interp::HostFunction;

// The gateway type of ".cxea64" files (their corvexGateway export).
using Gateway = void (*)(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs);

// Raises a host error with the text shown literally.
[[noreturn]] void raise(const char* id, const std::string& text);

// Whether path names an existing regular file (symbolic links followed).
bool isRegularFile(const std::string& path);

// Text of a char array; false when a is not one (code units above 255 become '?').
bool textOf(const cxArray* a, std::string& text);
// Text of input i of a host function, or a host error naming the function.
std::string textInput(const char* function, int nrhs, cxArray** prhs, int i);
// Raises the host's argument-count errors for a host function.
void checkCounts(const char* function, int nlhs, int maxOut, int nrhs, int minIn, int maxIn);

// Runs fn as a host call of the interpreter does: output slots cleared first; outputs that
// alias an input are duplicated and all outputs become temporaries of the current host call;
// after a failure the outputs written so far are destroyed and the failure passes on.
void invoke(const HostFunction& fn, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs);
void invokeGateway(Gateway gateway, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs);

// The registered function of a name, or null.
const HostFunction* findDefined(const std::string& name);
// Loads (once per path, for the life of the process) the gateway of a ".cxea64" file; raises
// "Corvex:interp:InvalidExtensionFile" when it cannot be loaded or lacks the gateway.
Gateway extensionGateway(const std::string& fullpath);
// Loads a library and finds its gateway; returns null and sets reason on failure.
void* loadExtension(const std::string& fullpath, Gateway& gateway, std::string& reason);

// A named function handle: feval of it calls the function of that name, or, for a group, the
// private function of that name in the group.
cxArray* createNamedHandle(const std::string& name, const std::string& group = std::string());
// Whether a function handle is a named one (of a function, not of a private group's).
bool isNamedHandle(const cxArray* handle);

// Calls a private function as a host function is called (recorded as "group/name").
void callPrivate(const std::string& group, const std::string& name, int nlhs, cxArray** plhs,
                 int nrhs, cxArray** prhs);

// The built-in host functions, those of the stand-ins above this one included.
std::map<std::string, HostFunction> builtins();
std::map<std::string, HostFunction>& extraBuiltins();
void addIndexingBuiltins(std::map<std::string, HostFunction>& functions);
void addPrivateGroups(std::map<std::string, HostFunction>& functions);
// The function of a private group: group(name) gives a handle to the group's function name.
HostFunction groupFunction(const std::string& group);
// Adds a call to the call log.
void logCall(const std::string& name, int nlhs, int nrhs);

// Counts the changes of what names resolve to: definitions, the built-ins, the host path.
unsigned long registryGeneration();
void registryChanged();

// What the host path finds for a name that is not registered: a host function of a code
// file or class that the interpreter resolves (empty when nothing has the name).
HostFunction pathFunction(const std::string& name);

// Whether the registered function of that name is the one the module driver defined for a
// language file (calling it through a code file of the same name would call itself).
bool definedByModule(const std::string& name);

// Module resets, called by corvex_standin::interp::reset().
void resetPath();
void resetDispatcher();
void resetPrivate();

}  // namespace interpi

// ---- The network engine's private group

namespace interpi {

// The functions of "ne_private" with their default answers.
std::map<std::string, HostFunction> nePrivateDefaults();

// What the equation-module functions answer: the folder of compiled equation libraries (with
// its trailing '/') and the module name of a library item's source file.
std::string equationModuleFolder();
std::string equationModuleName(const std::string& sourcePath);
// Forgets the scripted currency and folder (called by corvex_standin::interp::reset()).
void resetEquationModules();

}  // namespace interpi

// ---- Modules of function files, protected-file code and the file built-ins

namespace interpi {

// The function standing for the code of protected files of that name, or null.
const HostFunction* findPcode(const std::string& name);
// Clears the module of a language file named by its name or full path; false for none.
bool clearModuleNamed(const std::string& text);
// Unloads the dispatcher's function object of a full path; false when there is none.
bool unloadFunctionObject(const std::string& path);
// What "clear" does to a name: the module of a language file of that name or path is
// cleared, else the function object of a protected file of that path is unloaded.
void clearFunctionNamed(const std::string& name);
// Discards every module (called first by the interpreter's reset).
void resetModules();
void addFileBuiltins(std::map<std::string, HostFunction>& functions);

}  // namespace interpi

// ---- The fakes of the library-item builder functions

namespace interpi {

// Replaces the defaults of "ne_setupinfo", "ne_prefinishbuilder", "ne_postfinishbuilder" and
// "ne_updatedependency" by the recording fakes of LibraryItemFunctions.cpp.
void addLibraryItemFakes(std::map<std::string, HostFunction>& group);
// Forgets the current file name, the scripted info fields and the recorded calls.
void resetLibraryItemFunctions();

}  // namespace interpi

#endif
