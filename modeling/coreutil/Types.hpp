// Element types of the family's matrix values, their sizes and names, and conversion of
// element runs between them.
#ifndef PMU_TYPES_HPP
#define PMU_TYPES_HPP

#include <cstddef>

#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

// Element C types: LOGICAL one unsigned byte holding 0 or 1, REAL double, INTEGER 32-bit int,
// UINTEGER 32-bit unsigned int, STRING one char.
struct COREUTIL_EXPORT DataTypeId {
    enum Type { LOGICAL = 0, REAL = 1, INTEGER = 2, UINTEGER = 3, STRING = 4 };
};

// Bytes of one element; 0 (after an assertion) for an id outside the enumeration.
COREUTIL_EXPORT std::size_t get_type_size(DataTypeId::Type type);
// "LOGICAL" ... "STRING"; "" (after an assertion) for an id outside the enumeration.
COREUTIL_EXPORT char const* get_type_name(DataTypeId::Type type);
// The lower-case name; each text is made once and the same object is returned every time.
COREUTIL_EXPORT pmu::string const& get_type_name_lower(DataTypeId::Type type);

// Converts count elements of srcType at src into dstType at dst. Anything turns into LOGICAL
// as value != 0. REAL going to an integer type saturates at the target's range and gives 0
// for NaN. A STRING element converts as its character code 0..255. Bad type ids or null
// buffers are reported through pmu_assertion and nothing is written.
COREUTIL_EXPORT void convert_data(unsigned long count, DataTypeId::Type srcType, void const* src,
                                  DataTypeId::Type dstType, void* dst);

}  // namespace pmu

#endif
