// C++ helpers around the engine records: the text of a host character array, and host strings
// kept for the process.
#ifndef MECH_DATA_ENGINEDATA_HPP
#define MECH_DATA_ENGINEDATA_HPP

#include "corvex/cx.h"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/EngineRecords.h"

// Appends the text of a host character array to out; nothing for a non-text array or an empty
// text. The host's buffer is always released.
MECHBUILD_EXPORT void cxArrayToString(const cxArray* array, pmu::string& out);

// A host string of the text that stays alive for the process (its scope made 0); out of
// memory raises the library's allocation error.
MECHBUILD_EXPORT cxArray* createPersistentString(const char* text);

#endif
