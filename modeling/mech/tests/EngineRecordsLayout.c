/* The engine records as a C compiler lays them out: the header compiles as plain C and its
 * layout checks hold there too. The test compares these figures with the C++ view. */
#include <stddef.h>

#include "mech/data/EngineRecords.h"

/* Gives the C compiler's sizes and member offsets of the engine records, one figure per call, so
   that a C++ test can compare them with its own. The function returns plain numbers because a C++
   caller can't see the C view of a struct directly. */
size_t mechEngineRecordLayoutC(int k);

size_t mechEngineRecordLayoutC(int k) {
    /* The position in this list is the key: the expected values in the C++ test follow the same
       order, so an entry added, removed or moved here must change there too. */
    const size_t figures[] = {sizeof(pmArrayRead),
                              offsetof(pmArrayRead, type),
                              offsetof(pmArrayRead, n),
                              offsetof(pmArrayRead, real),
                              sizeof(AxisRead),
                              offsetof(AxisRead, subaxis),
                              sizeof(NameArrayRead),
                              offsetof(NameArrayRead, type),
                              sizeof(IndexArrayRead),
                              offsetof(IndexArrayRead, index),
                              sizeof(MechanismServices),
                              offsetof(MechanismServices, exports),
                              sizeof(Sensor),
                              offsetof(Sensor, transform2D),
                              sizeof(Joint),
                              offsetof(Joint, pred),
                              sizeof(GeneralJointEngine),
                              offsetof(GeneralJointEngine, sensor),
                              sizeof(Constraint),
                              offsetof(Constraint, compile),
                              sizeof(GearConstraintEngine),
                              offsetof(GearConstraintEngine, foundHolonomicWalkPath),
                              sizeof(LinearDriverConstraintEngine),
                              offsetof(CVConstraintEngine, axis),
                              sizeof(DisassembledConstraintEngine)};
    /* There are 25 figures, so k runs from 0 to 24; a negative or larger k gives 0, which is not
       the value of a listed figure. */
    return k >= 0 && k < (int)(sizeof figures / sizeof figures[0]) ? figures[k] : 0;
}
