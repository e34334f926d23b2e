// One tunable run-time parameter of a machine: the block that owns it, the C identifiers of
// that block in generated code, the parameter's name and the range of its values in the
// machine's run-time parameter vector.
#ifndef MECH_CODEGEN_RTUSERDATA_HPP
#define MECH_CODEGEN_RTUSERDATA_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class MECHBUILD_EXPORT RTUserData {
public:
    // An entry with an empty block path.
    RTUserData();
    // From the block's full path, the parameter's name (at most 32 characters, else the
    // assertion "utStrlen(pn) < 33") and the first and end index of its values. The block's
    // identifier is made from the last name of the path: leading blanks skipped, "_" before a
    // leading digit, letters, digits and "_" kept, every other run of characters one "_", at
    // most 27 characters.
    RTUserData(const char* blockPath, const char* parameterName, unsigned long first, unsigned long end);

    // -1: the identifier is the base identifier; otherwise "<base>_<n>".
    void setSuffix(std::int64_t n);

    pmu::string blockPath;
    char baseIdentifier[33];
    char identifier[33];
    char parameterName[33];
    std::uint64_t first;
    std::uint64_t end;
    std::int64_t suffix;
};

#endif
