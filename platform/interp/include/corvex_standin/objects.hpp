// The class systems that host-language code reaches through the interpreter stand-in: each
// one answers for its own objects (construction by qualified class name, properties, methods
// and the dispatch of a function call to the method of an argument's class). Only stand-ins
// include this header.
#ifndef CORVEX_STANDIN_OBJECTS_HPP
#define CORVEX_STANDIN_OBJECTS_HPP

#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/interp_export.h"

namespace corvex_standin {
namespace interp {

// Arrays given to a system stay the caller's; arrays it returns are the caller's. Failures
// are host errors (envelopes).
class INTERP_EXPORT ObjectSystem {
public:
    virtual ~ObjectSystem();
    // Whether the array is one of this system's objects.
    virtual bool owns(const cxArray* object) const = 0;
    // Whether a class of that full name ("App.Class", "package.Class") exists.
    virtual bool isClass(const std::string& fullName) const = 0;
    virtual cxArray* construct(const std::string& fullName, const std::vector<const cxArray*>& args) = 0;
    virtual bool hasProperty(const cxArray* object, const std::string& name) const = 0;
    virtual bool hasMethod(const cxArray* object, const std::string& name) const = 0;
    virtual cxArray* get(const cxArray* object, const std::string& name) = 0;
    virtual void set(const cxArray* object, const std::string& name, const cxArray* value) = 0;
    // object.method(args...) and method(object, args...): the results the method gives.
    virtual std::vector<cxArray*> invoke(const cxArray* object, const std::string& method,
                                         const std::vector<const cxArray*>& args) = 0;
    // A call method(args...) in which some argument may be one of this system's objects:
    // false, with nothing done, when no argument's class has the method; otherwise the
    // method the system's dispatch rules choose runs and its results go to out.
    virtual bool dispatch(const std::string& method, const std::vector<const cxArray*>& args,
                          std::vector<cxArray*>& out) = 0;
};

// Adds a system for the life of the process (libraries add theirs from static initialisers).
INTERP_EXPORT void addObjectSystem(ObjectSystem* system);
// The system that owns the array, or null.
INTERP_EXPORT ObjectSystem* objectSystemOf(const cxArray* object);
INTERP_EXPORT const std::vector<ObjectSystem*>& objectSystems();

}  // namespace interp
}  // namespace corvex_standin

#endif
