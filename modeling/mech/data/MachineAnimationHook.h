/* The 64 bytes through which the outside engine reports a machine's integration steps to the
 * machine view (x86-64, natural alignment; shared by layout, every offset checked below). The
 * machine owns the record (its engine extension block) and frees the two pointer arrays and
 * the time with utFree. While enabled is 1 the engine writes, after each step, every body's
 * rotation through rotations[k] (rotationFormat 1: axis x, y, z and angle; 2: a 3x3 matrix,
 * nine doubles column by column) and its position (three doubles, m) through positions[k],
 * the time (s) through time, and calls step; pause and continue of the simulation it reports
 * through pauseContinue (0 pause, 1 continue). Both callbacks answer 0, or 1 after an error. */
#ifndef MECH_DATA_MACHINEANIMATIONHOOK_H
#define MECH_DATA_MACHINEANIMATIONHOOK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MECH_HOOK_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define MECH_HOOK_ASSERT(cond, text) _Static_assert(cond, text)
#endif

typedef struct MachineAnimationHook {
    uint8_t enabled;
    uint8_t reserved0[7];
    int (*step)(struct MachineAnimationHook* hook);
    int32_t recordSlot;     /* the visualization record's entry in its table */
    int32_t machineIndex;   /* the machine's number within the record, 0 to 63 */
    int32_t rotationFormat; /* 1 or 2, see above */
    int32_t reserved1;
    double** rotations;     /* one pointer per body, in the machine's body order */
    double** positions;
    double* time;
    int (*pauseContinue)(struct MachineAnimationHook* hook, int which);
} MachineAnimationHook;

MECH_HOOK_ASSERT(sizeof(MachineAnimationHook) == 64, "MachineAnimationHook is 64 bytes");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, step) == 8, "step at 8");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, recordSlot) == 16, "recordSlot at 16");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, machineIndex) == 20, "machineIndex at 20");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, rotationFormat) == 24, "rotationFormat at 24");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, rotations) == 32, "rotations at 32");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, positions) == 40, "positions at 40");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, time) == 48, "time at 48");
MECH_HOOK_ASSERT(offsetof(MachineAnimationHook, pauseContinue) == 56, "pauseContinue at 56");

#ifdef __cplusplus
}
#endif

#endif
