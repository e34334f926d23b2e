// Shared by the IDL and XML formats: number reading with strtol/strtod semantics from a
// position, and whole-file reading and writing.
#ifndef ANNOTATION_IMPL_TEXTNUMBERS_HPP
#define ANNOTATION_IMPL_TEXTNUMBERS_HPP

#include <string>

namespace annolist_detail {

// Base-10 integer at pos (leading white space skipped, stops at the first non-digit); 0 when
// nothing numeric or pos is outside the text; clamped to the int range.
int readInt(const std::string& text, std::string::size_type pos);
// Number at pos as strtod reads it; 0 when nothing numeric or pos is outside the text.
double readDouble(const std::string& text, std::string::size_type pos);
// Whole contents of a file as bytes; false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& contents);
// Replaces the file with contents, as bytes; false when it cannot be opened or written.
bool writeWholeFile(const std::string& path, const std::string& contents);

}  // namespace annolist_detail

#endif
