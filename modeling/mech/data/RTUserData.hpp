// One tunable run-time parameter of a machine: the block that owns it, the C identifiers of
// that block in generated code, the parameter's name and the range of its values in the
// machine's run-time parameter vector; the ordering and numbering of a machine's entries, and
// the writing of a machine's parameter structure through an emitter.
#ifndef MECH_DATA_RTUSERDATA_HPP
#define MECH_DATA_RTUSERDATA_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class MECHBUILD_EXPORT RTUserData {
public:
    // An entry with an empty block path.
    RTUserData();
    // From the block's full path, the parameter's name (at most 32 characters, else the
    // assertion "utStrlen(pn) < 33") and the first and end index of its values. The block's
    // identifier is made from the last name of the path: leading blanks skipped, "_" before a
    // digit that would start it, letters, digits and "_" kept, every other run of characters
    // one "_" (none at the start), at most 27 characters; a name that leaves nothing gives "_", a C keyword gets a "_" after
    // it. The member name is made from the parameter's name by the same rule (at most 32
    // characters).
    RTUserData(const char* blockPath, const char* parameterName, unsigned long first, unsigned long end);

    // -1: the identifier is the base identifier; otherwise "<base>_<n>", the base shortened
    // where the whole would pass 31 characters.
    void setSuffix(std::int64_t n);
    // The parameter's value on its block ("get_param" of the block path and the parameter's
    // name) as text; host errors raise PMCorvexError.
    void getDialogValue(pmu::string& value) const;

    pmu::string blockPath;
    char baseIdentifier[33];
    char identifier[33];
    char parameterName[33];
    std::uint64_t first;
    std::uint64_t end;
    std::int64_t suffix;
    // The C member of the parameter in its block's structure; unique within the block once
    // sortUserData has run.
    char memberName[33];
};

using RTUserDataList = pmu::vector<RTUserData>;

// Orders the entries by identifier, block path and parameter name. Blocks sharing an
// identifier I become I_0, I_1, ... in the order of their paths, a number skipped where the
// identifier would be that of another block of the machine; within a block, member names
// that coincide get "_1", "_2", ... after the first.
MECHBUILD_EXPORT void sortUserData(RTUserDataList& entries);

// Writer of machine parameter structures.
class MECHBUILD_EXPORT RTDataEmitter {
public:
    virtual ~RTDataEmitter();
    // name: the machine's root block path; identifier: the machine identifier.
    virtual void beginMachine(const char* name, const char* identifier) = 0;
    virtual void beginBlock(const char* blockPath, const char* blockIdentifier) = 0;
    // One member of the current block with its values' range in the parameter vector.
    virtual void addParameter(const char* memberName, std::uint64_t first, std::uint64_t end) = 0;
    virtual void endBlock() = 0;
    virtual void endMachine() = 0;
};

// One machine: its blocks in the order of the sorted entries, each with its parameters.
MECHBUILD_EXPORT void emitRuntimeParameters(const pmu::string& rootFullName, const pmu::string& machineIdentifier,
                                            RTDataEmitter& emitter, const RTUserDataList& entries);

#endif
