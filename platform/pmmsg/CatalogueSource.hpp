// The message catalogue source format and its compilation into the catalogue file the message
// table reads, for pmmsgc and its fuzz harness.
//
// Source: UTF-8 lines "id<TAB>template". Blank lines and lines starting with '#' are skipped.
// In a template "\n", "\t" and "\\" stand for a newline, a tab and a backslash. An id has three or
// more non-empty parts of letters, digits and '_' joined by ':' ("component:area:name", or
// with sub-areas "component:area:sub:name") and occurs once per file. Every line, the last
// included, ends with a line end, so that a file cut short is not taken for a shorter one.
//
// Output (all integers u32 little-endian): magic "PMMSG\0\0\0", version 1, entry count, then
// per entry the id length, the id bytes, the template length in bytes and the UTF-8 template,
// neither terminated.
#ifndef PMMSG_CATALOGUESOURCE_HPP
#define PMMSG_CATALOGUESOURCE_HPP

#include <istream>
#include <ostream>
#include <string>

namespace pmmsg {

// Compiles the source read from in into the bytes of its catalogue file (out). A source with
// any error gives false, after naming every bad line as "path:line: problem" on errors; out
// is then left empty.
bool compileCatalogue(const std::string& path, std::istream& in, std::string& out, std::ostream& errors);

}  // namespace pmmsg

#endif
