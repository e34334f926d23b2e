// What a name that is no variable stands for, and the calls of it: local functions of the
// running file, host functions, code files on the host path (package folders included),
// classes of the class systems, and the methods of objects.
#ifndef CORVEX_INTERP_CALLS_HPP
#define CORVEX_INTERP_CALLS_HPP

#include <memory>
#include <string>

#include "Evaluator.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/objects.hpp"

namespace interpi {
namespace lang {

using corvex_standin::interp::ObjectSystem;

struct Resolved {
    enum Kind { None, Host, File, Class } kind = None;
    std::string name;
    const corvex_standin::interp::HostFunction* host = nullptr;  // Host: the registry's entry
    corvex_standin::interp::HostFunction gateway;                // Host: a compiled file's
    std::string path;                                            // File
    ObjectSystem* system = nullptr;                              // Class
};

// The resolution of a (perhaps qualified) name, cached until the generation changes; never
// null (kind None when nothing has the name).
const Resolved* resolve(const std::string& name);

// The code a name resolved to runs when it is a code file's own (a script or function file);
// null for anything else.
std::shared_ptr<const Unit> codeOf(const Resolved& r);

// Calls what a name resolved to. Host functions give way to a method of that name of an
// argument's class.
Values callResolved(const Resolved& r, const Values& args, int nargout);

// The class system of an object value, or null.
ObjectSystem* systemOf(const Value& v);
// The method of the object (first argument) as obj.method(args) calls it.
Values invokeMethod(ObjectSystem* system, const Value& object, const std::string& method, const Values& args);
// A call name(args) handed to the class of an argument that has such a method; false when
// none has.
bool dispatchToObjects(const std::string& method, const Values& args, Values& out);

// The truth of a condition: plain values by the host's rule, objects through their class's
// "logical" method.
bool truthOf(const Value& v);

}  // namespace lang
}  // namespace interpi

#endif
