#include "Elements.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "datamgr/Context.hpp"

namespace data_manager {
namespace elements {

bool isValidType(pmu::DataTypeId::Type type) {
    int id = static_cast<int>(type);
    return id >= pmu::DataTypeId::LOGICAL && id <= pmu::DataTypeId::STRING;
}

unsigned long checkedCount(Context const& context, pmu::DataTypeId::Type type,
                           pmu::Dimension const& dimension) {
    unsigned long m = dimension.m();
    unsigned long n = dimension.n();
    std::size_t size = pmu::get_type_size(type);
    // Dividing finds the overflow without performing it. Testing n first avoids a division by
    // zero, and an m x 0 dimension passes with a count of 0.
    if (n != 0 && m > ULONG_MAX / n) {
        context.error("data_manager:value:InvalidDimension", std::to_string(m),
                      std::to_string(n), "", "");
    }
    unsigned long count = m * n;
    // The byte size must fit too: with 8-byte elements and a 64-bit size_t, a count above 2^61 - 1
    // is refused.
    if (size != 0 && count > SIZE_MAX / size) {
        context.error("data_manager:value:InvalidDimension", std::to_string(m),
                      std::to_string(n), "", "");
    }
    return count;
}

unsigned char* allocate(unsigned long count, pmu::DataTypeId::Type type) {
    return static_cast<unsigned char*>(
        pmu::Allocate::allocate(count == 0 ? 1 : count, pmu::get_type_size(type)));
}

void deallocate(unsigned char* block) { pmu::Allocate::deallocate(block); }

void toDoubles(unsigned long count, pmu::DataTypeId::Type type, void const* source,
               double* target) {
    if (count == 0) return;
    pmu::convert_data(count, type, source, pmu::DataTypeId::REAL, target);
}

void fromDoubles(unsigned long count, double const* source, pmu::DataTypeId::Type type,
                 void* target) {
    if (count == 0) return;
    // LOGICAL must skip the rounding: 0.3 would become 0 and so false, although it is not zero.
    if (type == pmu::DataTypeId::REAL || type == pmu::DataTypeId::LOGICAL) {
        pmu::convert_data(count, pmu::DataTypeId::REAL, source, type, target);
        return;
    }
    // convert_data truncates; values computed in double are rounded first.
    pmu::vector<double> rounded(source, source + count);
    // 2.7 becomes 3 and -2.5 becomes -3, where truncation would give 2 and -2.
    for (double& x : rounded) x = std::round(x);
    pmu::convert_data(count, pmu::DataTypeId::REAL, rounded.data(), type, target);
}

void convert(unsigned long count, pmu::DataTypeId::Type sourceType, void const* source,
             pmu::DataTypeId::Type targetType, void* target) {
    if (count == 0) return;
    pmu::vector<double> numbers(count);
    toDoubles(count, sourceType, source, numbers.data());
    fromDoubles(count, numbers.data(), targetType, target);
}

}  // namespace elements
}  // namespace data_manager
