// Host arrays built from ranges: a real matrix from doubles or unsigned 64-bit integers and a
// cell array from strings, in an m-by-n shape filled in column order. One of m and n may be -1
// and is then inferred from the range's length; cells beyond the range stay 0 (or empty).
// The variants taking a cleaner register the new array with it; the others hand it over.
#ifndef MECH_DATA_CXBUILDER_HPP
#define MECH_DATA_CXBUILDER_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "mech/MechBuildExport.hpp"

class CxArrayCleaner;

MECHBUILD_EXPORT cxArray* createDoubleMatrix(const double* begin, const double* end, int m, int n);
MECHBUILD_EXPORT cxArray* createDoubleMatrix(CxArrayCleaner& cleaner, const double* begin, const double* end,
                                             int m, int n);
MECHBUILD_EXPORT cxArray* createDoubleMatrix(const uint64_t* begin, const uint64_t* end, int m, int n);
MECHBUILD_EXPORT cxArray* createDoubleMatrix(CxArrayCleaner& cleaner, const uint64_t* begin,
                                             const uint64_t* end, int m, int n);
MECHBUILD_EXPORT cxArray* createCellArrayOfStrings(const pmu::string* begin, const pmu::string* end, int m,
                                                   int n);
MECHBUILD_EXPORT cxArray* createCellArrayOfStrings(CxArrayCleaner& cleaner, const pmu::string* begin,
                                                   const pmu::string* end, int m, int n);

#endif
