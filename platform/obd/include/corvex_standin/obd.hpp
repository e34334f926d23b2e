// Test API of the object-library stand-in: construct objects, read and write properties and
// invoke methods the way the host's object library does (host arrays converted through the data
// types, values released afterwards). Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_OBD_HPP
#define CORVEX_STANDIN_OBD_HPP

#include <string>
#include <vector>

#include "corvex/obd.hpp"

namespace corvex_standin {
namespace obd {

// Data types, classes and applications stay registered across resets (libraries register them
// once). The stand-in makes "saveobj" of the interpreter give a 1 x 1 struct of an object's
// properties in class order (an absent value as []); a plain value stays its own saved form.

// A new interface that the class's construction hook makes from the arguments, through the
// first constructor signature that takes them (see invoke); without arguments and without a
// signature for none, the hook of construction without arguments. "OBD:class:UnknownClass",
// "OBD:method:NoMatchingSignature" or "OBD:class:NotConstructed" otherwise. The caller owns
// the interface: OBInterface::dispose gives it up, or a handle made with handleOf followed by
// dispose leaves it to the handle (an interface the class hands to the host's handles already
// belongs to them).
OBD_API OBInterface* construct(const std::string& fullName, const std::vector<const cxArray*>& args);

// The property's value as a host array (the caller owns it); "OBD:property:UnknownProperty"
// or "OBD:property:GetAccessDenied".
OBD_API cxArray* get(OBInterface* object, const std::string& property);
// Stores a host array into the property; "OBD:property:SetAccessDenied" for a private set.
OBD_API void set(OBInterface* object, const std::string& property, const cxArray* value);

// Invokes a method of the object's class view. The argument list is the object's own handle
// followed by args. The signatures that take the arguments are those whose argument count
// matches (a repeating last argument takes any number of further arguments) and whose
// interface-typed arguments get objects of their class (or a subclass) or an empty array,
// which the method sees as a null object. Of those the one whose objects' classes are nearest
// to the classes it wants is chosen (an empty array fits worse than a "Corvex array"
// argument); of equally near ones the first. Each argument is converted by its type, the
// method is invoked with as many result slots as the signature has results, and the results
// it reports are converted back; every value is freed afterwards. The caller owns the results.
OBD_API std::vector<cxArray*> invoke(OBInterface* object, const std::string& method,
                                     const std::vector<const cxArray*>& args);

// The host handle of an interface, as the object library makes it (the caller owns it); the
// handle holds the interface while it exists.
OBD_API cxArray* handleOf(OBInterface* object);

// Invokes a method as the host dispatches a call such as minus(3, object): the method is looked
// up in the class view of the first argument that is an object whose class is inferior to no
// other argument's class (OBClass::setInferiorClasses), and the arguments are passed
// as they stand (the object wherever it is). Signatures, conversions and results as invoke;
// "OBD:method:UnknownMethod" when no argument is an object with that method.
OBD_API std::vector<cxArray*> callMethod(const std::string& method,
                                         const std::vector<const cxArray*>& args);

}  // namespace obd
}  // namespace corvex_standin

#endif
