// Reading host arrays in the tests: the text of a character array, the values of a real one.
#ifndef MECH_TESTS_HOSTARRAYTEXT_HPP
#define MECH_TESTS_HOSTARRAYTEXT_HPP

#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"

using corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

using corvex_standin::cx::textOf;

inline std::vector<double> numbersOf(const cxArray* a) {
    const double* p = cxGetPr(a);
    return p ? std::vector<double>(p, p + cxGetNumberOfElements(a)) : std::vector<double>();
}

#endif
