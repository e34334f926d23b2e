// The writer of protected-code files: the host-language text generated from a language file,
// tokenized by the host's tokenizer, its names and string literals gathered in seven name
// tables, packed with the token stream, compressed, scrambled and written after a 32-byte
// header. The scramble only keeps the text out of plain sight; it protects nothing.
#ifndef DNVL_PROTECTEDFILEWRITER_HPP
#define DNVL_PROTECTEDFILEWRITER_HPP

#include "coreutil/String.hpp"
#include "lang/langhost/LangHostExport.hpp"

namespace dnvl {

// Writes the protected file of text to path, or raises a host error (and writes nothing):
// "CORVEX:qvrFile" for a text the host's compiler produced, "CORVEX:NullChar" for a string
// literal (single- or double-quoted) holding a NUL byte, "CORVEX:screen" for a token the host
// cannot store, "CORVEX:pcodeTooLarge" for a text whose names or lengths the format cannot
// hold, "CORVEX:pcodeCompress" when the body cannot be compressed, and
// "CORVEX:unableToOpenPfile" when the file cannot be created ("cannot open pcode output file")
// or written ("cannot write pcode output file: " and the system's reason).
LANGHOST_EXPORT void writeProtectedFile(pmu::string const& text, pmu::string const& path);

}  // namespace dnvl

#endif
