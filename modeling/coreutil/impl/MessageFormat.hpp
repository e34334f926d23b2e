// Template formatting shared by the message table and the message C functions, so that both
// agree on which "%s" takes an argument.
#ifndef PMU_IMPL_MESSAGEFORMAT_HPP
#define PMU_IMPL_MESSAGEFORMAT_HPP

#include <cstddef>

#include "coreutil/String.hpp"

namespace pmu {
namespace detail {

// The number of "%s" in text whose "%" does not follow another "%".
std::size_t countPlaceholders(wchar_t const* text);
// text with those "%s" replaced by args in order (missing ones empty), narrowed.
string formatTemplate(wchar_t const* text, vector<string> const& args);

}  // namespace detail
}  // namespace pmu

#endif
