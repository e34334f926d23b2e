// The string search that reads annotation XML: elements are "<name>...</name>" without
// attributes, found at any depth; nothing is decoded.
#ifndef ANNOTATION_XMLELEMENTS_HPP
#define ANNOTATION_XMLELEMENTS_HPP

#include <string>
#include <vector>

#include "annotation/AnnoListExport.hpp"

// Texts of all elements of that name, each from its open tag through its close tag. An open
// tag without a close tag ends the scan.
ANNOLIST_EXPORT std::vector<std::string> getElements(const std::string& name,
                                                     const std::string& text);
// The content of an element text as getElements returns it (up to the end without close tag).
ANNOLIST_EXPORT std::string getElementDataString(const std::string& name,
                                                 const std::string& element);
// The content read as strtol in base 10 does (0 for nothing numeric).
ANNOLIST_EXPORT int getElementDataInt(const std::string& name, const std::string& element);
// The content read as strtod does, rounded to float.
ANNOLIST_EXPORT float getElementDataFloat(const std::string& name, const std::string& element);

#endif
