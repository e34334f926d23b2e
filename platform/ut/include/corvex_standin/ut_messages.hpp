// Control of the host utility stand-in's message service: the tables libraries registered.
// Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_UT_MESSAGES_HPP
#define CORVEX_STANDIN_UT_MESSAGES_HPP

#include <cstdint>

#include "corvex/ut.h"

namespace corvex_standin {
namespace ut {

// The first registered table of the facility, null when none is registered.
UT_EXPORT const utMessageTable* messageTableOfFacility(uint32_t facility);

}  // namespace ut
}  // namespace corvex_standin

#endif
