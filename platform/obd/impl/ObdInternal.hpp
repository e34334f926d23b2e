// Declarations shared by the modules of the object-library stand-in.
#ifndef CORVEX_OBD_INTERNAL_HPP
#define CORVEX_OBD_INTERNAL_HPP

#include <string>

#include "corvex/obd.hpp"

namespace obdi {

// Raises a host error with the text shown literally.
[[noreturn]] void raise(const char* id, const std::string& text);
// The text of a char array, "" for anything else.
std::string textOf(const cxArray* a);
// The interface of a 1 x 1 object array, else null.
OBInterface* interfaceOf(const cxArray* a);
// A new 1 x 1 object array of the object's class holding the interface (one handle).
cxArray* handleOf(OBInterface* object);

// The live interfaces: made and destroyed.
void interfaceMade(OBInterface* object);
void interfaceGone(OBInterface* object);
bool isLiveInterface(const void* p);

}  // namespace obdi

// ---- Method dispatch of host object arrays and of the test API

#include <vector>

namespace obdi {

// Invokes method with the host arrays as its arguments (an object among them): through the
// first signature that takes them, each argument converted by its type, with as many result
// slots as the signature has results; the results the method reports come back converted (the
// caller owns them) and every value is freed. what names the method in errors.
std::vector<cxArray*> runMethod(OBMethodInfo* method, const std::vector<const cxArray*>& args,
                                const std::string& what);
// The object among the arguments whose class decides a call such as minus(3, object): the
// first whose class is inferior to no other argument's class; null without objects.
OBInterface* decidingObject(const std::vector<const cxArray*>& args);

}  // namespace obdi

// ---- Conversions through a data type, with the errors thrown by pointer turned into host errors

namespace obdi {

// The type's conversion of a host array into a new value, and of a value into a new host
// array. A CorvexConversionException* or GenericException* thrown inside becomes the host error
// "OBD:types:ConversionFailed" or "OBD:GenericException" with its text (the object deleted).
void* fromArray(OBDataType* type, const cxArray* a);
cxArray* toArray(OBDataType* type, const void* value);
// A 1 x 1 struct of the object's properties (class view, then its own), each read as the test
// API reads it (an absent value as []).
cxArray* propertyStruct(OBInterface* object);

// Runs a call into a class (a property's get or set, a method); an exception the class throws
// by pointer becomes the host error of its kind, the object deleted.
[[noreturn]] void raiseThrown(GenericException* e);
[[noreturn]] void raiseThrown(CorvexConversionException* e);
template <class Call>
auto classCall(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (GenericException* e) {
        raiseThrown(e);
    } catch (CorvexConversionException* e) {
        raiseThrown(e);
    }
}

}  // namespace obdi

#endif
