/*
 * Builds the message table from MechMessages.def, which is expanded three times into parallel
 * arrays of ids, names and texts. Row k of the file is therefore entry k of each array, followed
 * by an end marker. A static initializer registers the table at load.
 */
#include "mech/data/MechMessages.hpp"

namespace {

const uint32_t kIds[] = {
#define MECH_MESSAGE(name, text) name,
#include "mech/data/MechMessages.def"
#undef MECH_MESSAGE
    0xFFFFFFFFu};

const char* const kNames[] = {
#define MECH_MESSAGE(name, text) #name,
#include "mech/data/MechMessages.def"
#undef MECH_MESSAGE
    nullptr};

const char* const kTexts[] = {
#define MECH_MESSAGE(name, text) text,
#include "mech/data/MechMessages.def"
#undef MECH_MESSAGE
    nullptr};

static_assert(sizeof kIds / sizeof kIds[0] == kMechMessageCount + 1, "one id per row");
static_assert(kMechMessageCount == 171, "the table has 171 rows");
// These two ids pin the numbering: 0xAB is 171, the row count, so a row inserted or removed before
// them breaks the build.
static_assert(CC_MaskStringTooLong == 0x2C0047 && CC_AngleDriverName == 0x2C00AB,
              "ids follow the rows");

}  // namespace

extern "C" const utMessageTable MechMessageTable = {kMechMessageCount, kMechMessageFacility,
                                                    kIds, kNames, kTexts, ""};

void registerMechMessageTable() {
    ut_mem_add_primary_message_table(utGetMemoryContext(), &MechMessageTable);
}

namespace {
// Until the domain registration does it, the library's load registers the table, so that every
// message the library formats resolves.
const bool registeredAtLoad = (registerMechMessageTable(), true);
}  // namespace
