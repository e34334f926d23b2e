/*
 * Converts single elements between the five element types behind untyped pointers. Callers fetch
 * the converter for the type they hold from get_type_conversion and then name the other type by
 * the method they call. Each method goes through convert, which picks a Convert specialization;
 * those from double to a narrower type pass through truncate first, the rest are plain casts.
 */
#include "eqlang/TypeConversion.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "coreutil/pmu.h"

namespace equation_language {

namespace {

// Truncation toward zero that saturates instead of overflowing, since an out-of-range
// floating conversion has no defined result in C++.
template <class I>
I truncate(double x) {
    // NaN fails both range checks below and would reach the cast, so it is caught first.
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    // For 64 bits the maximum rounds up to 2^63 as a double, so >= is needed: 2^63 itself no
    // longer fits.
    if (x >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
}

// The plain conversion between two element C types.
template <class To, class From>
struct Convert {
    static To apply(From v) { return static_cast<To>(v); }
};
template <>
struct Convert<int, double> {
    static int apply(double v) { return truncate<std::int32_t>(v); }
};
template <>
struct Convert<unsigned int, double> {
    // Going through 64 bits makes the result wrap modulo 2^32 instead of saturating at zero: -1.7
    // truncates to -1 and becomes 4294967295.
    static unsigned int apply(double v) { return static_cast<unsigned int>(truncate<std::int64_t>(v)); }
};
template <>
struct Convert<unsigned char, double> {
    // Keeps the low eight bits of the truncated number, so this is no truth test: 0.5 gives 0 and
    // 256.0 gives 0 as well.
    static unsigned char apply(double v) { return static_cast<unsigned char>(truncate<std::int64_t>(v)); }
};
template <>
struct Convert<char, double> {
    static char apply(double v) { return static_cast<char>(truncate<std::int64_t>(v)); }
};

template <class To, class From>
void convert(void const* from, void* to) {
    *static_cast<To*>(to) = Convert<To, From>::apply(*static_cast<From const*>(from));
}

}  // namespace

TypeConversion::~TypeConversion() = default;

template <class T>
void TypeConversionTempl<T>::toLogical(void const* value, void* result) const {
    convert<unsigned char, T>(value, result);
}
// In the from methods the destination comes first and the source second, the reverse of convert.
template <class T>
void TypeConversionTempl<T>::fromLogical(void* value, void const* source) const {
    convert<T, unsigned char>(source, value);
}
template <class T>
void TypeConversionTempl<T>::toReal(void const* value, void* result) const {
    convert<double, T>(value, result);
}
template <class T>
void TypeConversionTempl<T>::fromReal(void* value, void const* source) const {
    convert<T, double>(source, value);
}
template <class T>
void TypeConversionTempl<T>::toInteger(void const* value, void* result) const {
    convert<int, T>(value, result);
}
template <class T>
void TypeConversionTempl<T>::fromInteger(void* value, void const* source) const {
    convert<T, int>(source, value);
}
template <class T>
void TypeConversionTempl<T>::toUInteger(void const* value, void* result) const {
    convert<unsigned int, T>(value, result);
}
template <class T>
void TypeConversionTempl<T>::fromUInteger(void* value, void const* source) const {
    convert<T, unsigned int>(source, value);
}
// Yields one character, not decimal text: 65.0 becomes the character with code 65.
template <class T>
void TypeConversionTempl<T>::toString(void const* value, void* result) const {
    convert<char, T>(value, result);
}
template <class T>
void TypeConversionTempl<T>::fromString(void* value, void const* source) const {
    convert<T, char>(source, value);
}

// The member bodies exist only in this source file, so each element type has to be instantiated
// here.
template class TypeConversionTempl<unsigned char>;
template class TypeConversionTempl<double>;
template class TypeConversionTempl<int>;
template class TypeConversionTempl<unsigned int>;
template class TypeConversionTempl<char>;

TypeConversion const& get_type_conversion(pmu::DataTypeId::Type type) {
    // Indexed by the type id, so the entries must keep the order of the enumeration. They are
    // created once, on first use, and are not deleted, which keeps the returned references valid.
    static TypeConversion const* const table[] = {
        new TypeConversionTempl<unsigned char>(), new TypeConversionTempl<double>(),
        new TypeConversionTempl<int>(), new TypeConversionTempl<unsigned int>(),
        new TypeConversionTempl<char>()};
    if (type < pmu::DataTypeId::LOGICAL || type > pmu::DataTypeId::STRING) {
        // The assertion may return, hence the REAL converter as a fallback instead of a read
        // outside the table.
        pmu_assertion("invalid element type for a type conversion", __FILE__, __LINE__);
        return *table[pmu::DataTypeId::REAL];
    }
    return *table[type];
}

std::size_t type_id_to_type_size(pmu::DataTypeId::Type type) { return pmu::get_type_size(type); }

pmu::string type_id_to_string(pmu::DataTypeId::Type type) { return pmu::get_type_name_lower(type); }

}  // namespace equation_language
