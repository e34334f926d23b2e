// Forward declarations for the XML read and write members of the mechanism classes, so that
// their headers need not pull in the DOM.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace pmi_toolkit {
struct ReadHelper;
}
