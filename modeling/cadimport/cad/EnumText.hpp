// Conversions between the toolkit's enumerations and their fixed texts. Texts are compared
// byte for byte (case included, nothing trimmed); they are the vocabulary of the mechanism
// file and of the host bindings.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"

#include <string>

namespace pmi_toolkit {
namespace util {

// Text to value; an unlisted text gives -1.
CADTOOLKIT_EXPORT PmitMassUnit fromStrToMassUnit(const std::string& text);
CADTOOLKIT_EXPORT PmitLengthUnit fromStrToLengthUnit(const std::string& text);
CADTOOLKIT_EXPORT PmitSAreaUnit fromStrToSAreaUnit(const std::string& text);
CADTOOLKIT_EXPORT PmitVolUnit fromStrToVolUnit(const std::string& text);
CADTOOLKIT_EXPORT PmitInertiaUnit fromStrToInertiaUnit(const std::string& text);
CADTOOLKIT_EXPORT PmitAngleUnit fromStrToAngleUnit(const std::string& text);
CADTOOLKIT_EXPORT PmitRotType fromStrToRotType(const std::string& text);
// Text to value; an unlisted text gives 0 (no kind). "Weld" gives 7.
CADTOOLKIT_EXPORT PmitJointType fromStrToJointType(const std::string& text);
CADTOOLKIT_EXPORT PmitPrimType fromStrToPrimType(const std::string& text);

// Value to text; an unlisted value gives the empty text.
CADTOOLKIT_EXPORT std::string fromMassUnitToStr(PmitMassUnit value);
CADTOOLKIT_EXPORT std::string fromLengthUnitToStr(PmitLengthUnit value);
CADTOOLKIT_EXPORT std::string fromSAreaUnitToStr(PmitSAreaUnit value);
CADTOOLKIT_EXPORT std::string fromVolUnitToStr(PmitVolUnit value);
CADTOOLKIT_EXPORT std::string fromInertiaUnitToStr(PmitInertiaUnit value);
CADTOOLKIT_EXPORT std::string fromAngleUnitToStr(PmitAngleUnit value);
CADTOOLKIT_EXPORT std::string fromRotTypeToStr(PmitRotType value);
// 7 (weld) gives "SimpleJoint": a weld is written as a simple joint with one weld primitive.
CADTOOLKIT_EXPORT std::string fromJointTypeToStr(PmitJointType value);
CADTOOLKIT_EXPORT std::string fromPrimTypeToStr(PmitPrimType value);
// 0 gives the empty text; an unlisted value gives "Unknown Error".
CADTOOLKIT_EXPORT std::string fromErrorToStr(PmitError value);

}  // namespace util
}  // namespace pmi_toolkit
