// Control of the host system services of the utility stand-in: fixed clock, counter and process
// id values, and the preferences folder. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_UT_SYSTEM_HPP
#define CORVEX_STANDIN_UT_SYSTEM_HPP

#include <cstdint>
#include <string>

#include "corvex/ut_export.h"
#include "corvex/ut_system.hpp"

namespace corvex_standin {
namespace ut {

// Makes utRealtime answer value until a reset; the real clock otherwise.
UT_EXPORT void setRealtime(double value);
// Makes utPERFtic answer value until a reset.
UT_EXPORT void setPerfTic(std::uint64_t value);
// Makes CurrentProcessId answer id until a reset; getpid() otherwise.
UT_EXPORT void setProcessId(std::uint32_t id);
// The preferences folder svGetPreferencesDirectory answers: folder when set (an empty text
// stands for a host without one); otherwise $CORVEX_PREFDIR, else $HOME/.corvex-standin/prefs.
// A reset returns to the environment's folder.
UT_EXPORT void setPreferencesDirectory(const std::string& folder);

}  // namespace ut
}  // namespace corvex_standin

#endif
