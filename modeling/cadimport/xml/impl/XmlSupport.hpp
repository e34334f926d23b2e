// Internal helpers shared by the mechanism file writer and reader.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMImplementation;
XERCES_CPP_NAMESPACE_END

namespace pmi_toolkit {

// Whether ICU has been initialised in this process; shared by the reader and the writer.
extern bool icuInitialised;

namespace xmlsupport {

// Initialises ICU (u_init) and the XML platform, each once per process.
void ensureXmlLibraries();

// The DOM implementation with the Load and Save features, which reads and writes files.
xercesc::DOMImplementation* lsImplementation();

// The model's byte strings are taken as UTF-8 on both sides of the DOM, whatever the
// process locale, so a file written under one locale reads back the same under another.
std::basic_string<XMLCh> toXml(const std::string& text);
std::string fromXml(const XMLCh* text);

}  // namespace xmlsupport
}  // namespace pmi_toolkit
