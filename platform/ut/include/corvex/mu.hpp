// Host numeric utilities: scalar functions of the host's math library.
#ifndef CORVEX_MU_HPP
#define CORVEX_MU_HPP

#include "corvex/ut_export.h"

namespace mu {

// Sine of an angle in degrees. Multiples of 30 degrees whose sine is 0, 1/2 or 1 give that value
// exactly (sind(30) is 0.5, sind(180) is 0); non-finite angles give NaN.
UT_EXPORT double DoubleScalarSinD(double degrees);

}  // namespace mu

#endif
