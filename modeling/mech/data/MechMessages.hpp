// The mechanics message table: every error, warning, settings label and block-class display
// name of the mechanics compiler, by id. An id is 0x2C0000 plus the row number plus 1.
#ifndef MECH_DATA_MECHMESSAGES_HPP
#define MECH_DATA_MECHMESSAGES_HPP

#include <cstdint>

#include "corvex/ut.h"
#include "mech/MechBuildExport.hpp"

enum MechMessageId : uint32_t {
    CC_FacilityBase = 0x2C0000,
#define MECH_MESSAGE(name, text) name,
#include "mech/data/MechMessages.def"
#undef MECH_MESSAGE
    CC_EndOfMessages
};

// The facility code in the upper 16 bits of every id.
constexpr uint32_t kMechMessageFacility = 0x2C;
// Number of rows of the table.
constexpr uint32_t kMechMessageCount = CC_EndOfMessages - CC_FacilityBase - 1;

// The table record handed to the host's message service: row count, facility, the ids (ended
// by 0xFFFFFFFF), the names and the texts (each ended by a null pointer) and an empty text.
extern "C" MECHBUILD_EXPORT const utMessageTable MechMessageTable;

// Hands the table to the host's message service (ut_mem_add_primary_message_table with the
// host's memory context). The library does this when it loads; registering again is harmless.
MECHBUILD_EXPORT void registerMechMessageTable();

#endif
