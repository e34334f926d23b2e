/* Export and linkage macros shared by every header of the network-engine utility library. */
#ifndef NE_UTIL_EXPORT_H
#define NE_UTIL_EXPORT_H

#define NEU_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define NEU_BEGIN_DECLS extern "C" {
#define NEU_END_DECLS }
/* Layout checks beside the records: C11 spells the keyword differently from C++. */
#define NEU_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define NEU_BEGIN_DECLS
#define NEU_END_DECLS
#define NEU_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#endif
