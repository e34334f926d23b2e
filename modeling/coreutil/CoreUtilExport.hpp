/* The export macro of libcoreutil: the library's symbols are hidden unless marked with it.
 * Plain preprocessor text, so that the C interface (pmu.h) includes it too. */
#ifndef PMU_COREUTILEXPORT_HPP
#define PMU_COREUTILEXPORT_HPP

#define COREUTIL_EXPORT __attribute__((visibility("default")))

#endif
