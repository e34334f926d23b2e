// Raising the library's errors through a context.
#ifndef EQUATION_LANGUAGE_IMPL_ERRORS_HPP
#define EQUATION_LANGUAGE_IMPL_ERRORS_HPP

#include <cstdlib>

#include "eqlang/Context.hpp"

namespace equation_language {

// Reports id with two arguments (empty by default, the last two always empty) through the
// context's error, which does not return.
[[noreturn]] inline void raise_error(Context const& context, char const* id,
                                     pmu::string const& a1 = pmu::string(),
                                     pmu::string const& a2 = pmu::string()) {
    context.error(id, a1, a2, pmu::string(), pmu::string());
    // Context::error never returns; the compiler cannot see that through the virtual call.
    std::abort();
}

}  // namespace equation_language

#endif
