// The message id of the family error a call raises, for tests. Header-only; it needs the
// foundation library's exceptions.
#ifndef PMTEST_ERROROF_HPP
#define PMTEST_ERROROF_HPP

#include <functional>
#include <string>

#include "coreutil/Exception.hpp"

namespace pmtest {

// The id of the family exception that f raises, "" when it returns.
inline std::string errorOf(std::function<void()> const& f) {
    try {
        f();
    } catch (pmu::Exception const& e) {
        return e.id();
    }
    return "";
}

}  // namespace pmtest

#endif
