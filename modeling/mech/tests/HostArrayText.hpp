// Reading host arrays in the tests: the text of a character array, the values of a real one.
#ifndef MECH_TESTS_HOSTARRAYTEXT_HPP
#define MECH_TESTS_HOSTARRAYTEXT_HPP

#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"

using OwnedArray = std::unique_ptr<cxArray, void (*)(cxArray*)>;
inline OwnedArray own(cxArray* a) { return OwnedArray(a, cxDestroyArray); }

inline std::string textOf(const cxArray* a) {
    std::string t;
    for (std::size_t k = 0; a && cxIsChar(a) && k < cxGetNumberOfElements(a); ++k)
        t += static_cast<char>(cxGetChars(a)[k]);
    return t;
}

inline std::vector<double> numbersOf(const cxArray* a) {
    const double* p = cxGetPr(a);
    return p ? std::vector<double>(p, p + cxGetNumberOfElements(a)) : std::vector<double>();
}

#endif
