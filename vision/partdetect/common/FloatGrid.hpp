// Float grids of the part detector, in C storage order with index bases 0. A FloatGrid2 is
// indexed [row y][column x]; a FloatGrid4 of transforms is indexed [scale][rotation][row][column].
// Header-only.
#ifndef PARTDETECT_COMMON_FLOATGRID_HPP
#define PARTDETECT_COMMON_FLOATGRID_HPP

#include <boost/multi_array.hpp>

// The same declaration as in common/gridio/CorvexIo.hpp; either header may come first.
typedef boost::multi_array<float, 2> FloatGrid2;
typedef boost::multi_array<float, 3> FloatGrid3;
typedef boost::multi_array<float, 4> FloatGrid4;

#endif
