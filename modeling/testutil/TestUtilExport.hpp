// The export macro of libtestutil: the library's symbols are hidden unless marked with it.
#ifndef PMTEST_TESTUTILEXPORT_HPP
#define PMTEST_TESTUTILEXPORT_HPP

#define TESTUTIL_EXPORT __attribute__((visibility("default")))

#endif
