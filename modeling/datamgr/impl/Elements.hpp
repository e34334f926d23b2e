// Element runs of values: sizes, allocation and conversion through double.
#ifndef DATA_MANAGER_IMPL_ELEMENTS_HPP
#define DATA_MANAGER_IMPL_ELEMENTS_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/Types.hpp"

namespace data_manager {

class Context;

namespace elements {

bool isValidType(pmu::DataTypeId::Type type);
// The element count of dimension; "data_manager:value:InvalidDimension" (rows, columns)
// through context when the elements of type would not fit in memory.
unsigned long checkedCount(Context const& context, pmu::DataTypeId::Type type,
                           pmu::Dimension const& dimension);
// A zero-filled block for count elements, never null (at least one byte).
unsigned char* allocate(unsigned long count, pmu::DataTypeId::Type type);
void deallocate(unsigned char* block);

void toDoubles(unsigned long count, pmu::DataTypeId::Type type, void const* source,
               double* target);
// Integer and character targets take the nearest integer (halves away from zero),
// saturated, NaN giving 0; LOGICAL takes value != 0.
void fromDoubles(unsigned long count, double const* source, pmu::DataTypeId::Type type,
                 void* target);
// Between any two element types through double: exact for every 32-bit integer, character and
// logical element, rounded and saturated as fromDoubles otherwise (so -1 never wraps to a huge
// unsigned value, as a plain cast would).
void convert(unsigned long count, pmu::DataTypeId::Type sourceType, void const* source,
             pmu::DataTypeId::Type targetType, void* target);

}  // namespace elements
}  // namespace data_manager

#endif
