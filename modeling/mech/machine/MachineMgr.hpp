// A small process-wide registry of machines by the model name of their kernels.
#ifndef MECH_MACHINE_MACHINEMGR_HPP
#define MECH_MACHINE_MACHINEMGR_HPP

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"

class Machine;

class MECHBUILD_EXPORT MachineMgr {
public:
    // Creates the empty list when there is none.
    static void initialize();
    // Files the machine under its kernel's model name (front of that entry's list, or a new
    // entry at the front).
    static void addMachine(Machine* machine);
    // Deletes the machines filed under id and drops the entry.
    static void removeMachines(const char* id);
    // The machines filed under id (null when none), for inspection.
    static const pmu::list<Machine*>* findMachines(const char* id);
};

#endif
