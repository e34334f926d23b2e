// What the parts of the machine view share inside the library.
#ifndef MECH_VIEW_IMPL_VIEWINTERNAL_HPP
#define MECH_VIEW_IMPL_VIEWINTERNAL_HPP

#include <cstdint>

class MechVisRec;
struct MachineAnimationHook;

namespace mechview {

// The record takes the first empty entry of the animation record table: its index, or -1 when
// the table is full. releaseSlot empties the record's entry (none: nothing).
int64_t takeSlot(MechVisRec* record);
void releaseSlot(MechVisRec* record);

// The engine's reports through the hook end: enabled cleared, its arrays and time freed and
// nulled, its record slot -1 (null: nothing).
void disableHook(MachineAnimationHook* hook);

}  // namespace mechview

#endif
