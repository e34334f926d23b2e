#include "coreutil/Types.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "coreutil/pmu.h"

namespace pmu {

namespace {

constexpr int kTypeCount = 5;

bool validType(DataTypeId::Type type) {
    return static_cast<int>(type) >= 0 && static_cast<int>(type) < kTypeCount;
}

// The C element type of each type id and how a value is stored into it.
template <int Id>
struct Element;

template <>
struct Element<DataTypeId::LOGICAL> {
    using Type = unsigned char;
    static Type fromDouble(double v) { return v != 0.0 ? 1 : 0; }
    static Type fromInteger(std::int64_t v) { return v != 0 ? 1 : 0; }
};

template <>
struct Element<DataTypeId::REAL> {
    using Type = double;
    static Type fromDouble(double v) { return v; }
    static Type fromInteger(std::int64_t v) { return static_cast<double>(v); }
};

// Turns a double into an integer type without undefined behaviour: out-of-range values
// saturate and NaN gives 0.
template <class T>
T saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // max() of a 32-bit type is exactly representable, so this bound is exact.
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

template <>
struct Element<DataTypeId::INTEGER> {
    using Type = std::int32_t;
    static Type fromDouble(double v) { return saturate<Type>(v); }
    static Type fromInteger(std::int64_t v) { return static_cast<Type>(v); }
};

template <>
struct Element<DataTypeId::UINTEGER> {
    using Type = std::uint32_t;
    static Type fromDouble(double v) { return saturate<Type>(v); }
    static Type fromInteger(std::int64_t v) { return static_cast<Type>(v); }
};

// A character element holds its code as an unsigned byte whatever the signedness of char.
template <>
struct Element<DataTypeId::STRING> {
    using Type = char;
    static Type fromDouble(double v) { return static_cast<char>(saturate<unsigned char>(v)); }
    static Type fromInteger(std::int64_t v) {
        return static_cast<char>(static_cast<unsigned char>(v));
    }
};

// Integer sources convert through int64_t (exact for every integer element type), REAL
// through double. A LOGICAL byte other than 0 reads as 1, so a stray byte never spreads.
template <int Src>
std::int64_t asInteger(typename Element<Src>::Type v) {
    if constexpr (Src == DataTypeId::STRING)
        return static_cast<unsigned char>(v);
    else if constexpr (Src == DataTypeId::LOGICAL)
        return v != 0 ? 1 : 0;
    else
        return static_cast<std::int64_t>(v);
}

template <int Src, int Dst>
void convertRun(unsigned long count, void const* src, void* dst) {
    using S = typename Element<Src>::Type;
    using D = typename Element<Dst>::Type;
    S const* in = static_cast<S const*>(src);
    D* out = static_cast<D*>(dst);
    for (unsigned long k = 0; k < count; ++k) {
        if constexpr (Src == DataTypeId::REAL)
            out[k] = Element<Dst>::fromDouble(in[k]);
        else
            out[k] = Element<Dst>::fromInteger(asInteger<Src>(in[k]));
    }
}

using Converter = void (*)(unsigned long, void const*, void*);

template <int Src>
constexpr Converter row[kTypeCount] = {
    &convertRun<Src, DataTypeId::LOGICAL>, &convertRun<Src, DataTypeId::REAL>,
    &convertRun<Src, DataTypeId::INTEGER>, &convertRun<Src, DataTypeId::UINTEGER>,
    &convertRun<Src, DataTypeId::STRING>};

// Indexed [source][destination].
Converter const* const converters[kTypeCount] = {
    row<DataTypeId::LOGICAL>, row<DataTypeId::REAL>, row<DataTypeId::INTEGER>,
    row<DataTypeId::UINTEGER>, row<DataTypeId::STRING>};

}  // namespace

std::size_t get_type_size(DataTypeId::Type type) {
    static const std::size_t sizes[kTypeCount] = {1, 8, 4, 4, 1};
    if (!validType(type)) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        return 0;
    }
    return sizes[type];
}

char const* get_type_name(DataTypeId::Type type) {
    static char const* const names[kTypeCount] = {"LOGICAL", "REAL", "INTEGER", "UINTEGER",
                                                  "STRING"};
    if (!validType(type)) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        return "";
    }
    return names[type];
}

pmu::string const& get_type_name_lower(DataTypeId::Type type) {
    // Made on first use and kept for the process; the extra last entry answers bad ids.
    static pmu::string const* const names =
        new pmu::string[kTypeCount + 1]{"logical", "real", "integer", "uinteger", "string", ""};
    if (!validType(type)) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        return names[kTypeCount];
    }
    return names[type];
}

void convert_data(unsigned long count, DataTypeId::Type srcType, void const* src,
                  DataTypeId::Type dstType, void* dst) {
    if (!validType(srcType) || !validType(dstType)) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        return;
    }
    if (count == 0) return;
    if (!src || !dst) {
        pmu_assertion("null element buffer", __FILE__, __LINE__);
        return;
    }
    converters[srcType][dstType](count, src, dst);
}

}  // namespace pmu
