// The text of an error the outside engine reports through a machine's engine-error record. The
// engine hands a printf-like format and up to five texts, but the format comes from outside
// the library: it is never given to a printf function. Only "%s" takes the next text (the
// empty text once the texts run out or at a null one) and "%%" gives "%"; every other
// character, any other '%' sequence included, is copied as it stands.
#ifndef MECH_MACHINE_ENGINEREPORT_HPP
#define MECH_MACHINE_ENGINEREPORT_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"

// Writes the text into out (size bytes, size > 0), cut to size - 1 characters and always
// NUL-terminated; a null format gives the empty text. Returns the length written.
MECHBUILD_EXPORT std::size_t formatEngineReport(const char* format, const char* const* args, std::size_t nargs,
                                                char* out, std::size_t size);

#endif
