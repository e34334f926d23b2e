// The error object a call throws by pointer, or null when it returns (tests own what they get).
#ifndef MECH_TESTS_CAUGHTERROR_HPP
#define MECH_TESTS_CAUGHTERROR_HPP

template <class Error, class Fn>
Error* caughtError(Fn fn) {
    try {
        fn();
    } catch (Error* e) {
        return e;
    }
    return nullptr;
}

#endif
