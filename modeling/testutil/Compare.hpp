// Tolerant comparison of reals for tests.
#ifndef PMTEST_COMPARE_HPP
#define PMTEST_COMPARE_HPP

#include "testutil/TestUtilExport.hpp"

namespace pmtest {

// |a - b| <= absTol + relTol * max(|a|, |b|). NaN is never close; infinities are close only
// to an equal infinity.
TESTUTIL_EXPORT bool close(double a, double b, double absTol, double relTol);

}  // namespace pmtest

#endif
