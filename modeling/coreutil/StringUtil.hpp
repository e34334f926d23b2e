// Small text helpers of the family.
#ifndef PMU_STRINGUTIL_HPP
#define PMU_STRINGUTIL_HPP

#include <cstddef>

#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

// Copy with the ASCII letters A-Z made lower case; every other byte is kept.
COREUTIL_EXPORT pmu::string lower(const pmu::string& text);

// Copies text into buffer, cut to size - 1 characters, and ends it with a zero byte. True
// when the whole text fitted; size 0 (or a null buffer) writes nothing and gives false.
COREUTIL_EXPORT bool fill(const pmu::string& text, char* buffer, std::size_t size);

}  // namespace pmu

#endif
