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

}  // namespace obdi

#endif
