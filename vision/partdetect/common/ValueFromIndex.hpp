// The step values of the detector's scale and rotation ranges. Header-only: the detector
// libraries, the experiment library and the fitting program compile in the same rule.
#ifndef PARTDETECT_COMMON_VALUEFROMINDEX_HPP
#define PARTDETECT_COMMON_VALUEFROMINDEX_HPP

#include "common/Check.hpp"

// The centre of bin idx of num_steps equal bins of [min, max]; with min == max only idx 0
// exists and gives min. Stops on "idx == 0" or "idx >= 0 && idx < num_steps".
inline double value_from_index(double min, double max, double num_steps, int idx) {
    if (min == max) {
        VISION_CHECK(idx == 0);
        return min;
    }
    VISION_CHECK(idx >= 0 && idx < num_steps);
    return min + ((max - min) / num_steps) * (idx + 0.5);
}

#endif
