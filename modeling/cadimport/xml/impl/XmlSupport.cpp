/*
 * Starts ICU and Xerces and converts between the model's UTF-8 strings and the XMLCh strings of
 * the DOM. ensureXmlLibraries has to run first, because Xerces needs its platform initialised
 * before any other use.
 */
#include "XmlSupport.hpp"

#include <unicode/uclean.h>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

namespace pmi_toolkit {

// Set by the first read or write; never reset.
bool icuInitialised = false;

namespace xmlsupport {
namespace {
bool xmlPlatformInitialised = false;
}

void ensureXmlLibraries() {
    if (!icuInitialised) {
        UErrorCode status = U_ZERO_ERROR;
        u_init(&status);
        icuInitialised = true;
    }
    if (!xmlPlatformInitialised) {
        xercesc::XMLPlatformUtils::Initialize();
        xmlPlatformInitialised = true;
    }
}

xercesc::DOMImplementation* lsImplementation() {
    // The registry takes the feature name as a null-terminated XMLCh string, so it is spelled with
    // Xerces character constants.
    static const XMLCh ls[] = {xercesc::chLatin_L, xercesc::chLatin_S, xercesc::chNull};
    return xercesc::DOMImplementationRegistry::getDOMImplementation(ls);
}

std::basic_string<XMLCh> toXml(const std::string& text) {
    if (text.empty())
        return std::basic_string<XMLCh>();
    xercesc::TranscodeFromStr converted(reinterpret_cast<const XMLByte*>(text.data()),
                                        text.size(), "UTF-8");
    // The transcoder owns its buffer and frees it on leaving scope, so the text is copied out
    // first.
    return std::basic_string<XMLCh>(converted.str(), converted.length());
}

std::string fromXml(const XMLCh* text) {
    if (!text || !*text)
        return std::string();
    xercesc::TranscodeToStr converted(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(converted.str()), converted.length());
}

}  // namespace xmlsupport
}  // namespace pmi_toolkit
