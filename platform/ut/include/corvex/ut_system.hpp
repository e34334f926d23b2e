// Host system services: the real-time clock, the performance counter, the process id and the
// user's preferences folder.
#ifndef CORVEX_UT_SYSTEM_HPP
#define CORVEX_UT_SYSTEM_HPP

#include <cstdint>

#include "corvex/ut_export.h"

extern "C" {
/* Seconds since the epoch of the host's real-time clock. */
UT_EXPORT double utRealtime(void);
/* The host's performance counter (nanoseconds of a monotonic clock); the flag asks for a
 * fresh reading and is otherwise ignored. */
UT_EXPORT std::uint64_t utPERFtic(bool refresh);
/* The user's preferences folder, made first when create is true; NULL when there is none (no
 * folder is set and no home folder is known) or it cannot be made. The text stays valid until
 * the next call. */
UT_EXPORT const char* svGetPreferencesDirectory(bool create);
}

namespace Vantrell {
namespace System {
// The id of the running process.
UT_EXPORT std::uint32_t CurrentProcessId();
}  // namespace System
}  // namespace Vantrell

#endif
