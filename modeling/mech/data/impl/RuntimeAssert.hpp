// Assertions of the run-time data: a failed invariant raises a PMAssertion with its
// condition text (or, forced, with a message) for the unit's source name.
#ifndef MECH_DATA_IMPL_RUNTIMEASSERT_HPP
#define MECH_DATA_IMPL_RUNTIMEASSERT_HPP

#include "mech/data/MechErrors.hpp"

namespace mech_runtime {

inline void require(bool ok, const char* source, int line, const char* condition, const char* message = nullptr) {
    if (!ok) throwAssertion(source, line, condition, message);
}

[[noreturn]] inline void fail(const char* source, int line, const char* message) {
    throwAssertion(source, line, nullptr, message);
}

}  // namespace mech_runtime

#endif
