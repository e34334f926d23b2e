// Conversions between the toolkit's enumerations and their fixed texts. Texts are compared
// byte for byte (case included, nothing trimmed); they are the vocabulary of the mechanism
// file and of the host bindings.
#pragma once

#include "cadimport/cad/PmitTypes.h"

#include <string>

namespace pmi_toolkit {
namespace util {

// Text to value; an unlisted text gives -1.
PmitMassUnit fromStrToMassUnit(const std::string& text);
PmitLengthUnit fromStrToLengthUnit(const std::string& text);
PmitSAreaUnit fromStrToSAreaUnit(const std::string& text);
PmitVolUnit fromStrToVolUnit(const std::string& text);
PmitInertiaUnit fromStrToInertiaUnit(const std::string& text);
PmitAngleUnit fromStrToAngleUnit(const std::string& text);
PmitRotType fromStrToRotType(const std::string& text);
// Text to value; an unlisted text gives 0 (no kind). "Weld" gives 7.
PmitJointType fromStrToJointType(const std::string& text);
PmitPrimType fromStrToPrimType(const std::string& text);

// Value to text; an unlisted value gives the empty text.
std::string fromMassUnitToStr(PmitMassUnit value);
std::string fromLengthUnitToStr(PmitLengthUnit value);
std::string fromSAreaUnitToStr(PmitSAreaUnit value);
std::string fromVolUnitToStr(PmitVolUnit value);
std::string fromInertiaUnitToStr(PmitInertiaUnit value);
std::string fromAngleUnitToStr(PmitAngleUnit value);
std::string fromRotTypeToStr(PmitRotType value);
// 7 (weld) gives "SimpleJoint": a weld is written as a simple joint with one weld primitive.
std::string fromJointTypeToStr(PmitJointType value);
std::string fromPrimTypeToStr(PmitPrimType value);
// 0 gives the empty text; an unlisted value gives "Unknown Error".
std::string fromErrorToStr(PmitError value);

}  // namespace util
}  // namespace pmi_toolkit
