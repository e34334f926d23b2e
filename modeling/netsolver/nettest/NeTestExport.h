/* Export macro of the spring-mass-damper test system library. */
#ifndef NE_TEST_EXPORT_H
#define NE_TEST_EXPORT_H

#define NETEST_EXPORT __attribute__((visibility("default")))

#endif
