// Display-string tables of the settings enumerations and their lookup (implementation).
#ifndef MECH_DATA_IMPL_ENVIRONMENTENUMS_HPP
#define MECH_DATA_IMPL_ENVIRONMENTENUMS_HPP

#include <cstdint>
#include <map>
#include <string>

#include "coreutil/String.hpp"

namespace mech_env_impl {

// The text of value v of a table of n texts, null beyond it.
inline const char* textOf(const char* const* table, uint32_t n, uint32_t v) { return v < n ? table[v] : nullptr; }

// The value of text in the table (filled on first use), -1 for a text that is not in it.
inline int32_t valueOf(std::map<std::string, int32_t>& map, const char* const* table, uint32_t n,
                       const pmu::string& text) {
    if (map.empty())
        for (uint32_t v = 0; v < n; ++v) map.emplace(table[v], static_cast<int32_t>(v));
    auto it = map.find(std::string(text.data(), text.size()));
    return it == map.end() ? -1 : it->second;
}

}  // namespace mech_env_impl

// Defines NameToString and stringToName over a table.
#define MECH_ENV_ENUM_FUNCTIONS(toStringName, fromStringName, ...)                          \
    namespace {                                                                           \
    const char* const toStringName##Table[] = {__VA_ARGS__};                              \
    constexpr uint32_t toStringName##Count = sizeof toStringName##Table / sizeof(char*);  \
    std::map<std::string, int32_t> toStringName##Map;                                     \
    }                                                                                     \
    const char* toStringName(uint32_t value) {                                            \
        return mech_env_impl::textOf(toStringName##Table, toStringName##Count, value);    \
    }                                                                                     \
    int32_t fromStringName(const pmu::string& text) {                                     \
        return mech_env_impl::valueOf(toStringName##Map, toStringName##Table, toStringName##Count, text); \
    }

#endif
