// What a call raises, for the mechanics tests: whether it raises a PMAssertion, and the message
// of the ErrExcept it raises. The raised object is deleted. Header-only.
#ifndef MECH_TESTSUPPORT_RAISEDERRORS_HPP
#define MECH_TESTSUPPORT_RAISEDERRORS_HPP

#include <functional>
#include <string>

#include "mech/data/MechErrors.hpp"

namespace mechtest {

inline bool raisesAssertion(const std::function<void()>& f) {
    try {
        f();
    } catch (PMAssertion* a) {
        delete a;
        return true;
    }
    return false;
}

// The message of the ErrExcept the call raises ("(empty)" for an empty one), or "" when it
// raises none.
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (ErrExcept* e) {
        std::string text = e->getMessage();
        delete e;
        return text.empty() ? "(empty)" : text;
    }
    return "";
}

}  // namespace mechtest

#endif
