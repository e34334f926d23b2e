/* The machine's engine records as a C compiler lays them out; the test compares these figures
 * with the C++ view. */
#include <stddef.h>

#include "mech/data/EngineRecords.h"

/* The prototype gives this external function a declaration before its definition. A caller asks
   for one figure at a time by its position k in the table below, so the order of the entries is
   part of the contract with whoever compares them. */
size_t mechMachineRecordLayoutC(int k);

size_t mechMachineRecordLayoutC(int k) {
    const size_t figures[] = {sizeof(Branch),
                              offsetof(Branch, pred),
                              sizeof(Connect),
                              sizeof(Recursion),
                              offsetof(Recursion, trunkConnectors),
                              sizeof(MachineData),
                              offsetof(MachineData, redundancyAnalysisTolerance),
                              offsetof(MachineData, linPerturbationSize),
                              sizeof(WarningFlags),
                              sizeof(MechEngineError),
                              offsetof(MechEngineError, flag),
                              sizeof(Mechanism),
                              offsetof(Mechanism, nruntimeData),
                              offsetof(Mechanism, warningFlags),
                              offsetof(Mechanism, mapRuntimeData),
                              offsetof(Mechanism, engineErrorCallback),
                              offsetof(Mechanism, identifier)};
    /* The limit comes from the table itself, so a new entry needs no change here. With 17 entries,
       k = 16 gives the offset of identifier, while 17 and -1 give 0. */
    return k >= 0 && k < (int)(sizeof figures / sizeof figures[0]) ? figures[k] : 0;
}
